// Any bytes as the recent-projects list must read without a crash or hang, within the list's
// limits and without two equal paths, and the text the list writes must read back to the same list.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "shell/recent.hpp"

namespace shell = daw::shell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const shell::RecentProjects read = shell::parse_recent_projects(text);
    if (read.projects.size() > shell::kMaxRecentProjects) std::abort();
    std::set<std::string> seen;
    for (const auto& project : read.projects)
        if (project.empty() || !seen.insert(project.native()).second) std::abort();
    const std::string written = shell::recent_projects_text(read);
    const shell::RecentProjects again = shell::parse_recent_projects(written);
    if (again.projects != read.projects || again.folder != read.folder) std::abort();
    if (shell::recent_projects_text(again) != written) std::abort();
    return 0;
}
