// collect: a safety version, then the project's outside audio copied into its "Audio" folder,
// optionally unused sources dropped and unused files moved aside, and the project saved.
#include "orvo/commands.hpp"
#include "orvo/project_io.hpp"

#include "core/atomic_file.hpp"
#include "core/read_file.hpp"
#include "script/collect.hpp"
#include "script/session.hpp"
#include "script/session_save.hpp"
#include "script/versions.hpp"

#include <fmt/format.h>
#include <system_error>

namespace orvo {

namespace ds = daw::script;

CommandResult cmd_collect(const Args& args) {
    bool remove_unused = false;
    bool move_unused = false;
    std::optional<std::string> project;
    for (const std::string& arg : args) {
        if (arg == "--remove-unused") {
            remove_unused = true;
        } else if (arg == "--move-unused") {
            move_unused = true;
        } else if (looks_like_option(arg)) {
            return std::unexpected(unknown_option_error("collect", arg));
        } else {
            if (project) return std::unexpected(usage_error("collect", fmt::format("one project only, not also '{}'", arg)));
            project = arg;
        }
    }
    if (!project) return std::unexpected(missing_arguments("collect", 0));

    const auto canonical = canonical_project_path(*project);
    if (!canonical) return std::unexpected(canonical.error());
    const std::filesystem::path& path = *canonical;
    if (auto readable = daw::core::open_regular_file(path); !readable) return std::unexpected(readable.error().text);
    // Held until the collected project is saved, so a concurrent edit of the file is not lost.
    auto lock = daw::core::FileLock::acquire(path);
    if (!lock) return std::unexpected(lock.error().message());
    if (auto writable = daw::core::check_replaceable(path); !writable) return std::unexpected(writable.error().message());
    auto session = ds::open_project_session_b(path);
    if (!session) return std::unexpected(session.error().message());

    auto version = ds::save_version(*session, "before collecting files");
    if (!version) return std::unexpected(version.error().message());
    fmt::print("Saved version {:03} ({})\n", version->number, version->label);
    std::fflush(stdout);

    auto collected = ds::collect_files(*session, ds::kCollectFolder);
    if (!collected) return std::unexpected(collected.error().message());
    for (const ds::CollectedSource& copy : collected->redirected)
        fmt::print("Copied {} -> {}\n", ds::display_path(copy.from), ds::display_path(copy.to));
    for (const std::filesystem::path& missing : collected->missing)
        fmt::print("Missing (not copied): {}\n", ds::display_path(missing));
    for (const ds::UncollectedSource& other : collected->unusable) fmt::print("Not copied: {}\n", other.reason);
    std::fflush(stdout);

    if (remove_unused) {
        auto removed = ds::remove_unused_sources(*session);
        if (!removed) return std::unexpected(removed.error().message());
        for (const std::filesystem::path& source : *removed)
            fmt::print("Removed unused source {}\n", ds::display_path(source));
        std::fflush(stdout);
    }
    if (auto saved = ds::save_project_under_lock(*session, path); !saved) return std::unexpected(saved.error().message());
    if (move_unused) {
        auto moved = ds::move_unused_files(*session);
        if (!moved) return std::unexpected(moved.error().message());
        for (const auto& [from, to] : *moved)
            fmt::print("Moved unused {} -> {}\n", ds::display_path(from), ds::display_path(to));
    }
    fmt::print("Collected {} file(s), {} bytes; saved {}\n", collected->redirected.size(), collected->bytes,
               ds::display_path(path));
    std::fflush(stdout);
    return {};
}

}  // namespace orvo
