// run: a Rhai script against a project of its own.
#include "orvo/commands.hpp"

#include "core/file_kind.hpp"
#include "core/number_parse.hpp"
#include "orvo/project_io.hpp"
#include "script/script_engine.hpp"

#include <cstdio>
#include <fmt/format.h>
#include <optional>

namespace orvo {
namespace {

// Native calls (renders, imports) count as one script operation however long they take, so a
// run also has a wall-clock limit.
constexpr double kDefaultTimeLimitSeconds = 600.0;

struct RunArgs {
    std::string path;
    double seconds = kDefaultTimeLimitSeconds;
};

std::expected<RunArgs, std::string> parse_run_args(const Args& args) {
    RunArgs out;
    bool have_path = false, have_limit = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--time-limit") {
            if (have_limit) return std::unexpected(repeated_option_error(arg));
            if (i + 1 >= args.size())
                return std::unexpected(std::string("--time-limit expects a value"));
            const std::string& text = args[++i];
            auto seconds = daw::core::parse_f64(text);
            if (!seconds) return std::unexpected(number_argument_error(arg, text, seconds.error()));
            if (!(*seconds >= 0.0)) return std::unexpected(std::string("--time-limit expects seconds from 0"));
            out.seconds = *seconds;
            have_limit = true;
        } else if (looks_like_option(arg)) {
            return std::unexpected(unknown_option_error("run", arg));
        } else if (!have_path) {
            out.path = arg;
            have_path = true;
        } else {
            return std::unexpected(usage_error("run", fmt::format("one script only, not also '{}'", arg)));
        }
    }
    if (!have_path) return std::unexpected(missing_arguments("run", 0));
    return out;
}

// What a file that failed as a script is instead, from its first bytes: audio, an archive or a
// project, whose bytes the script reader can only call a syntax error.
std::optional<std::string> other_file_kind(const std::string& path) {
    const auto head = regular_file_head(path, 64);
    if (!head) return std::nullopt;
    if (const auto kind = daw::core::file_kind(std::string_view(*head).substr(0, daw::core::kFileKindHeadBytes)))
        return std::string(daw::core::file_kind_text(*kind));
    if (without_spaces(*head).starts_with("(format_version:"))
        return std::string("an .orvo project (orvo info shows what it holds)");
    return std::nullopt;
}

}  // namespace

CommandResult cmd_run(const Args& args) {
    auto parsed = parse_run_args(args);
    if (!parsed) return std::unexpected(parsed.error());
    const std::string& path = parsed->path;
    auto project = daw::script::run_script_file(path, daw::script::ScriptTimeLimit{parsed->seconds});
    if (!project) {
        if (auto kind = other_file_kind(path))
            return std::unexpected(fmt::format("{}: not a Rhai script but {}", path, *kind));
        return std::unexpected(fmt::format("script {}: {}", path, project.error().message()));
    }
    const std::string line = fmt::format("Executed {}: project '{}' ({}, {})\n", path, project->name,
                                         counted(project->tracks.size(), "track"), counted(project->audio_sources.size(), "source"));
    std::fwrite(line.data(), 1, line.size(), stdout);
    return {};
}

}  // namespace orvo
