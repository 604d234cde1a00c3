/*
 * Keeps one map for the whole process, from resolved path to the version last noted there, and
 * compares later reads with it; the mutex guards the map, while files are read and paths resolved
 * outside it.
 */
#include "script/file_versions.hpp"

#include <map>
#include <mutex>
#include <optional>

#include "model/project_load.hpp"

namespace daw::script {

namespace fs = std::filesystem;

namespace {

struct Versions {
    std::mutex mutex;
    std::map<fs::path, core::FileVersion> read;
};

Versions& versions() {
    static Versions kept;
    return kept;
}

std::optional<fs::path> resolved(const fs::path& file) {
    std::error_code ec;
    // Also accepts a path whose last parts do not exist yet.
    fs::path path = fs::weakly_canonical(file, ec);
    if (ec) return std::nullopt;
    return path;
}

}  // namespace

void note_project_file(const fs::path& file, const core::FileVersion& version) {
    const auto path = resolved(file);
    if (!path) return;
    std::lock_guard lock(versions().mutex);
    versions().read[*path] = version;
}

bool saved_since_read(const fs::path& file, const core::FileVersion& found) {
    const auto path = resolved(file);
    if (!path) return false;
    std::lock_guard lock(versions().mutex);
    const auto read = versions().read.find(*path);
    // A path without a note gives false, so a first save is not held up.
    return read != versions().read.end() && read->second != found;
}

bool project_file_saved_elsewhere(const fs::path& file) {
    auto now = core::read_file_version(file, model::kMaxProjectFileBytes);
    // The outer test covers a failed read, the inner one a missing file.
    return now && *now && saved_since_read(file, **now);
}

void keep_edits_over_file(const fs::path& file) {
    auto now = core::read_file_version(file, model::kMaxProjectFileBytes);
    if (now && *now) note_project_file(file, **now);
}

}  // namespace daw::script
