#pragma once
// The rules every valid project obeys. validate_project walks the whole project in a fixed
// order and returns the first rule that fails; it changes nothing.
#include <memory>
#include <optional>
#include <utility>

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

// What validation learnt of one valid project: where each track identifier is, which clip and
// insert identifiers are taken, which clips follow or guide others, the source tables. Kept
// between edits, it lets the check of a project made from that one read only the tracks that
// differ (and the records they link to), so that an edit costs what it changes. A change of the
// sources, the sample rate or the song parts, a track identifier that goes, a track that stops
// or starts being a bus or a folder, or many changed tracks are checked whole.
class ValidationIndex {
public:
    ValidationIndex();
    ~ValidationIndex();
    ValidationIndex(ValidationIndex&&) noexcept;
    ValidationIndex& operator=(ValidationIndex&&) noexcept;

    // validate_project's answer for `after`, a project made from `before`, which is valid and is
    // the project the index describes (a new index learns it first).
    Result<void> validate(const Project& after, const Project& before);
    // The valid project `after` takes the place of `before` without a check (undo, redo, rollback).
    void moved(const Project& after, const Project& before);

    // Learns `project`, valid, unless the index describes it already.
    void prepare(const Project& project);
    // In the project described: the position of the track, and of the track holding the audio
    // clip, with the identifier; empty when unknown.
    std::optional<std::size_t> track_position(TrackId id) const;
    std::optional<std::size_t> audio_clip_track(ClipId id) const;
    // The position of that track and of the clip in its list, found without a walk of the list;
    // a hint for the project described, which the caller checks against the list it reads.
    std::optional<std::pair<std::size_t, std::size_t>> audio_clip_place(ClipId id) const;
    // The same for a MIDI clip and a video clip.
    std::optional<std::pair<std::size_t, std::size_t>> midi_clip_place(ClipId id) const;
    std::optional<std::pair<std::size_t, std::size_t>> video_clip_place(ClipId id) const;
    // How many parents, outputs, sends, send lanes and side-chains of the project described
    // name the track; empty when unknown.
    std::optional<std::size_t> links_to(TrackId id) const;
    // How many audio clips of the project described follow the clip's pitch or level; empty
    // when unknown.
    std::optional<std::size_t> followers_of(ClipId id) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace daw::model
