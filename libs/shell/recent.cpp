/*
 * Keeps the list of recent projects as a small line-based text file and turns it into rows for
 * display. Loading reads the file and parses it into a RecentProjects that remembers its own path;
 * add_recent_project edits that list in memory and writes it back whole. Parsing and writing apply
 * matching rules about line breaks, so a list that was read survives the next save unchanged. File
 * errors are not reported to callers: a failed read gives an empty list.
 */
#include "shell/recent.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/read_file.hpp"
#include "model/path_eq.hpp"
#include "shell/user_folders.hpp"

namespace daw::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFolder = "folder\t";
constexpr std::string_view kProject = "project\t";
// 1 MiB, the size limit handed to the file read.
constexpr std::uint64_t kMaxRecentBytes = 1 << 20;

// A path whose name holds a line break cannot be one line of the file; it is left out rather
// than let it add lines of its own.
bool fits_one_line(const fs::path& path) { return path.native().find_first_of("\r\n") == std::string::npos; }

}  // namespace

RecentProjects parse_recent_projects(std::string_view text) {
    RecentProjects list;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a final newline `end` is npos, and substr then takes the rest of the text as the
        // last line.
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A path holding a carriage return could never be written back as a line: read as none, so
        // that the list read is the list the next save keeps.
        if (line.find('\r') != std::string_view::npos) continue;
        // A prefix with nothing after it is ignored, as is a line with neither prefix. If several
        // folder lines occur, the last one wins.
        if (line.starts_with(kFolder) && line.size() > kFolder.size()) {
            list.folder = fs::path(std::string(line.substr(kFolder.size())));
        } else if (line.starts_with(kProject) && line.size() > kProject.size()) {
            const fs::path project(std::string(line.substr(kProject.size())));
            const bool listed = std::any_of(list.projects.begin(), list.projects.end(),
                                            [&](const fs::path& p) { return model::paths_equal(p, project); });
            // The first of several equal paths stays, which keeps its most recent position;
            // projects beyond the limit are dropped from the old end.
            if (!listed && list.projects.size() < kMaxRecentProjects) list.projects.push_back(project);
        }
    }
    return list;
}

std::string recent_projects_text(const RecentProjects& list) {
    std::string out;
    // Paths are written as their bytes: a name that is not UTF-8 still reopens.
    if (list.folder && fits_one_line(*list.folder)) out.append(kFolder).append(list.folder->native()).append("\n");
    for (const fs::path& project : list.projects) {
        if (fits_one_line(project)) out.append(kProject).append(project.native()).append("\n");
    }
    return out;
}

RecentProjects load_recent_projects() { return load_recent_projects_from(recent_projects_path()); }

RecentProjects load_recent_projects_from(std::optional<fs::path> path) {
    RecentProjects list;
    if (path) {
        if (const auto text = core::read_file(*path, kMaxRecentBytes)) list = parse_recent_projects(*text);
    }
    // Set even when nothing could be read, so a first save can create the file.
    list.path = std::move(path);
    return list;
}

void save_recent_projects(const RecentProjects& list) {
    if (!list.path) return;
    std::error_code ec;
    // The error is ignored here because a folder that could not be made shows up as a failed
    // write, which is ignored too.
    fs::create_directories(list.path->parent_path(), ec);
    (void)core::write_file_atomic(*list.path, recent_projects_text(list));
}

fs::path without_extended_prefix(const fs::path& path) {
    const std::string& text = path.native();
    // Tested before the shorter prefix, which also matches such a path and would leave
    // "UNC\server\share" behind. Dropping 8 characters and putting two backslashes back turns
    // "\\?\UNC\server\share" into "\\server\share".
    if (text.starts_with(R"(\\?\UNC\)")) return fs::path(R"(\\)" + text.substr(8));
    if (text.starts_with(R"(\\?\)")) return fs::path(text.substr(4));
    return path;
}

void add_recent_project(RecentProjects& list, const fs::path& project) {
    // A copy, so `project` may refer to an element of list.projects even though the erase and
    // insert below move those elements.
    const fs::path path = without_extended_prefix(project);
    if (!list.projects.empty() && model::paths_equal(list.projects.front(), path)) return;
    std::erase_if(list.projects, [&](const fs::path& p) { return model::paths_equal(p, path); });
    list.projects.insert(list.projects.begin(), path);
    if (list.projects.size() > kMaxRecentProjects) list.projects.resize(kMaxRecentProjects);
    save_recent_projects(list);
}

std::vector<RecentEntry> recent_entries(const RecentProjects& list) {
    std::vector<RecentEntry> rows;
    rows.reserve(list.projects.size());
    for (const fs::path& project : list.projects) {
        RecentEntry row{project, std::nullopt};
        // A file that cannot be inspected still gets its row, with no time.
        struct stat st{};
        if (::stat(project.c_str(), &st) == 0) {
            row.modified = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

fs::path new_projects_folder(const RecentProjects& list) { return list.folder ? *list.folder : projects_folder(); }

}  // namespace daw::shell
