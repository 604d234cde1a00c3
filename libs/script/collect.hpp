#pragma once
// Keeping a project folder self-contained and tidy: audio files outside the folder are copied
// into it, audio files that neither the project nor a saved version uses are found and moved
// into "Unused", and sources that no clip uses are dropped from the project. Nothing here
// deletes a file. Callers hold the session lock.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "script/session.hpp"

namespace daw::script {

inline constexpr const char* kUnusedFolder = "Unused";
inline constexpr const char* kCollectFolder = "Audio";

struct CollectedSource {
    fs::path from;
    fs::path to;
    bool copied = false;  // false: an identical file was already there
};

// A source outside the project folder whose file is there but is not the one the project
// recorded (another file, or a damaged one): not copied, and why in the words of a render's
// refusal of it.
struct UncollectedSource {
    fs::path path;
    std::string reason;
};

struct CollectResult {
    std::vector<CollectedSource> redirected;
    std::vector<fs::path> missing;
    std::vector<UncollectedSource> unusable;
    std::uint64_t bytes = 0;
};

// Copies every source file outside the project folder into `folder` (relative to it) and points
// the sources at the copies, as one undo step when any source moved. A file that is not the
// source's own (replaced or damaged) is not copied: the copy would pass for the song's audio.
AppResult<CollectResult> collect_files(ScriptSession& session, const fs::path& folder);
// Audio files in the project folder that no source of the project or of a saved version uses.
AppResult<std::vector<fs::path>> unused_files(const ScriptSession& session);
// Moves the unused files into "Unused", keeping their folders; returns (from, to) pairs.
AppResult<std::vector<std::pair<fs::path, fs::path>>> move_unused_files(const ScriptSession& session);
// Drops the sources no clip uses, as one undo step; returns their paths.
AppResult<std::vector<fs::path>> remove_unused_sources(ScriptSession& session);

}  // namespace daw::script
