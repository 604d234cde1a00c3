#pragma once
// The session operations only the window's control worker calls: adding dropped or chosen audio
// files as clips, and replacing a track's signal preparation only when it changed. Each is at
// most one undo step. Callers hold the session lock.
#include <atomic>
#include <cstdint>
#include <vector>

#include "model/effects.hpp"
#include "script/session_import.hpp"

namespace daw::script {

// The window's progress of a file import: it sets `total` before the call and clears both after.
struct ImportProgress {
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint64_t> done{0};
};

using FileToAdd = ImportEntry;
using AddedFiles = ImportResult;

// Imports every file and adds one clip each at `start_sec`, on its target track or on a new track
// named after the file; files that fail are listed and never stop the others.
AppResult<AddedFiles> add_files_as_clips(ScriptSession& session, const std::vector<FileToAdd>& files, double start_sec,
                                         ImportProgress& import_progress);

// Applies the track's new preparation unless it equals the current one (numbers by value, so a
// NaN always counts as a change).
AppResult<void> set_track_prep_if_changed(ScriptSession& session, model::TrackId track, const model::SignalPrep& prep);

}  // namespace daw::script
