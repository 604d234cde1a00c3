#pragma once
// The rules every valid project obeys. validate_project walks the whole project in a fixed
// order and returns the first rule that fails; it changes nothing.
#include "model/error.hpp"
#include "model/project.hpp"

namespace daw::model {

inline constexpr std::size_t kMaxPinnedTracks = 3;
inline constexpr std::size_t kMaxSongParts = 256;
inline constexpr std::size_t kMaxRolesPerTrack = 32;
inline constexpr std::size_t kMaxNoteChars = 4000;
inline constexpr std::size_t kMaxReferences = 64;
inline constexpr std::size_t kMaxInserts = 16;
inline constexpr std::size_t kMaxSends = 8;
inline constexpr std::size_t kMaxMidiMappings = 4096;

Result<void> validate_project(const Project& project);

// validate_project for a project made from `before`, a project that passed validation, with the
// same answer. A track that is still the very record `before` holds at the same position, with
// the same sample rate and song parts around it, is not checked again on its own (it passed those
// checks then and cannot have changed since: the two projects share it, and a change through
// either copies it first); its links to the rest of the project are checked as every track's are.
Result<void> validate_project_after(const Project& project, const Project& before);

}  // namespace daw::model
