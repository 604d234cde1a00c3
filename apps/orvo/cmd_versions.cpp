// versions: the saved versions of a project, oldest number first.
#include "orvo/commands.hpp"
#include "orvo/project_io.hpp"

#include "script/session.hpp"
#include "script/versions.hpp"

#include <cstdio>
#include <fmt/format.h>
#include <system_error>

namespace orvo {

CommandResult cmd_versions(const Args& args) {
    if (args.empty()) return std::unexpected(missing_arguments("versions", 0));
    if (args.size() > 1) return std::unexpected(usage_error("versions", fmt::format("too many arguments from '{}' on", args[1])));
    const auto canonical = canonical_project_path(args[0]);
    if (!canonical) return std::unexpected(canonical.error());
    const std::filesystem::path& path = *canonical;
    const std::filesystem::path folder = path.parent_path();
    if (folder.empty()) return std::unexpected(std::string("the project has no folder"));
    // Versions sit beside the project they belong to: a file that is no project has none, and
    // saying "No versions saved" would read as if it were one.
    if (auto loaded = orvo::load_project_file(path); !loaded) return std::unexpected(loaded.error().message());
    auto versions = daw::script::list_versions(folder);
    if (!versions) return std::unexpected(versions.error().message());
    if (versions->empty()) {
        std::fputs("No versions saved (save_version() in a script or the window saves one)\n", stdout);
        return {};
    }
    for (const daw::script::VersionEntry& entry : *versions)
        fmt::print("{:>3}  {}  {}\n", entry.number, daw::script::utc_date_text(entry.saved), entry.label);
    return {};
}

}  // namespace orvo
