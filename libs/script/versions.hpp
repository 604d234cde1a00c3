#pragma once
// Saved versions: complete project files in the folder "Versions" of the project folder, named
// by a running number and a file-safe label, saved, listed, compared with the current project
// and restored as one undoable edit. Also the small path and file routines that versions and
// the project-folder housekeeping share. Callers hold the session lock.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "script/batch.hpp"
#include "script/session.hpp"

namespace daw::script {

inline constexpr const char* kVersionsFolder = "Versions";

struct VersionEntry {
    std::string label;
    fs::path path;
    std::chrono::system_clock::time_point saved;
    std::uint32_t number = 0;
};

// The versions of the project folder in number order; a missing folder lists nothing.
AppResult<std::vector<VersionEntry>> list_versions(const fs::path& base_folder);
// A label safe inside a file name; "version" when nothing is left.
std::string version_label(std::string_view text);
// A file name made from free text by the same rules, without a limit on its characters (its
// bytes still fit a file name); "untitled" when nothing is left.
std::string safe_file_name(std::string_view text);
// "{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC"; times before 1970 count as 1970.
std::string utc_date_text(std::chrono::system_clock::time_point time);
// The folder joined with the name, or the first free "{stem} {n}{extension}" for n = 2, 3, ...;
// only a name that does not exist is free, and a failure to look is an error.
AppResult<fs::path> numbered_file_name(const fs::path& folder, const std::string& name);
// Both files' metadata readable, their lengths equal and their canonical paths (links resolved)
// equal: the one file under two names. A copy with the same bytes is another file.
bool same_file(const fs::path& a, const fs::path& b);
// The rest of `path` below `folder` when the folder is a leading part of it, component by
// component (the folder itself gives an empty rest).
std::optional<fs::path> path_below(const fs::path& path, const fs::path& folder);

// The folder whose "Versions" folder holds the session project's versions: that of the project
// file it was loaded from or saved to, else the base folder.
const fs::path& project_home(const ScriptSession& session);

// Takes the next number under a lock on the Versions folder that every program saving a version
// there holds, and writes a file that never replaces one, so that two programs saving at once
// keep every version under numbers of their own. A failed save leaves no Versions folder it made.
AppResult<VersionEntry> save_version(ScriptSession& session, std::string_view label);
struct LoadedVersion {
    VersionEntry entry;
    model::Project project;  // source paths resolved against the Versions folder
};
AppResult<LoadedVersion> load_version(const ScriptSession& session, std::uint32_t number);
// From version `number` to version `other`, or to the current project.
AppResult<std::vector<ChangeEntry>> compare_version(ScriptSession& session, std::uint32_t number,
                                                    std::optional<std::uint32_t> other);
AppResult<void> restore_version(ScriptSession& session, std::uint32_t number, bool keep_current);

}  // namespace daw::script
