#pragma once
// The projects the window opened or saved most recently, and the folder last chosen for new
// projects, kept in recent-projects.txt in the per-user folder: "folder<TAB>path" first when one
// was chosen, then one "project<TAB>path" line per project, most recent first. The list is read
// once per window and written through a temporary file and a rename whenever it changes.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daw::shell {

inline constexpr std::size_t kMaxRecentProjects = 20;

struct RecentProjects {
    std::vector<std::filesystem::path> projects;  // most recent first, no two equal as paths
    std::optional<std::filesystem::path> path;    // where the list is saved; none: never saved
    std::optional<std::filesystem::path> folder;  // the projects folder the user chose
    bool operator==(const RecentProjects&) const = default;
};

// One row of the start screen's list: the project and when its file last changed, or none when
// the file cannot be inspected (deleted, on a missing drive).
struct RecentEntry {
    std::filesystem::path path;
    std::optional<std::chrono::system_clock::time_point> modified;
    bool operator==(const RecentEntry&) const = default;
};

// Never fails: an unreadable file gives an empty list (with `path` set).
RecentProjects load_recent_projects();
RecentProjects load_recent_projects_from(std::optional<std::filesystem::path> path);
RecentProjects parse_recent_projects(std::string_view text);
std::string recent_projects_text(const RecentProjects& list);
// Writes the file when `path` is set (creating its folder); failures keep the old file.
void save_recent_projects(const RecentProjects& list);

// Puts the path first (dropping its other copies, keeping 20) and saves, unless it is first
// already, which changes and writes nothing. The extended-length prefixes "\\?\UNC\" (which
// becomes "\\") and "\\?\" are taken off first.
void add_recent_project(RecentProjects& list, const std::filesystem::path& project);
std::filesystem::path without_extended_prefix(const std::filesystem::path& path);

// The start screen's rows, in list order.
std::vector<RecentEntry> recent_entries(const RecentProjects& list);
// Where new projects go: the folder the user chose, else projects_folder().
std::filesystem::path new_projects_folder(const RecentProjects& list);

}  // namespace daw::shell
