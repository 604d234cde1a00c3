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

}  // namespace daw::model
