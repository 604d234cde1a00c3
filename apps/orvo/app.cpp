#include "orvo/app.hpp"

#include "orvo/commands.hpp"

#include "assist/registrations.hpp"
#include "core/utf8.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <iostream>
#include <functional>
#include <string_view>

namespace orvo {
namespace {

constexpr std::string_view kUsage =
    "Plovatek Sonavel\n"
    "Usage:\n"
    "  orvo new <project.orvo>\n"
    "  orvo demo <project.orvo>\n"
    "  orvo info <project.orvo>\n"
    "orvo run <script.rhai> [--time-limit seconds]   (default 600 s)\n"
    "orvo snapshot <project.orvo|.cpr|.dawproject> [output.json] [--midi-notes] [--plugin-params]\n"
    "orvo send [--session <id|project>] [--batch | --check] <script.rhai> | -e <code> | -\n"
    "(Rhai into a running window; --batch: one undo, all or nothing; --check: what it would change)\n"
    "orvo measure <audio|project> [--start s] [--end s] [--track id] [--reference audio [--shift s]]\n"
    "(loudness, peaks, image and spectrum as JSON; with --reference: the mix against it)\n"
    "orvo versions <project.orvo>   (saved versions)\n"
    "orvo collect <project.orvo> [--remove-unused] [--move-unused]   (audio into the project folder)\n"
    "orvo sessions [--json]   (the running windows: session ID, project, file)\n"
    "orvo cancel [--session <id|project>]   (stop the render running in a window)\n"
    "orvo devices\n"
    "  orvo play <project.orvo> [--device index] [--buffer frames] [--duration seconds] [--interactive]\n"
    "orvo import <project.orvo> <audio-file>\n"
    "  orvo check-audio <project.orvo>\n"
    "  orvo check-graph <project.orvo>\n"
    "orvo render <project.orvo> <output.wav> [seconds] [--start s] [--pre-roll s] [--format float32|pcm24|pcm16]\n"
    "orvo eq <project.orvo> <track-id> <band 1..8> <Hz> <dB> <Q>\n"
    "orvo eq <project.orvo> <track-id> off\n"
    "orvo compress <project.orvo> <track-id> <threshold-dB> <ratio> <attack-ms> <release-ms> <makeup-dB>\n"
    "orvo compress <project.orvo> <track-id> off\n"
    "orvo transform <audio-file> <output.wav> [--stretch ratio] [--semitones n] [--sample-rate Hz] "
    "[--algorithm spectral|voice]\n"
    "orvo analyze-pitch <mono-audio> <new-folder> [--start seconds] [--duration seconds] [--min-hz Hz] "
    "[--max-hz Hz]\n"
    "orvo plugins [--rescan] [folder | bundle.clap | bundle.vst3 ...]\n"
    "orvo gui [project.orvo]\n"
    "Native desktop app: sonavel [project.orvo]";

// What the entry itself requires of the arguments after the command word.
enum class Arity {
    One,       // exactly one, which must be valid text; the handler gets it
    Two,       // exactly two; the handler gets both
    Rest,      // anything; the handler gets the arguments after the word
    All,       // anything; the handler gets the whole list
    Optional,  // none or exactly one
    Session,   // none, or exactly "--session" and one value
};

struct Command {
    std::string_view word;
    Arity arity;
    // Empty until the subsystem behind the command is built: the word then answers like an
    // unknown word.
    std::function<CommandResult(const Args&)> handler;
};

const std::vector<Command>& command_table() {
    static const std::vector<Command> table = {
        {"new", Arity::One, cmd_new},
        {"demo", Arity::One, cmd_demo},
        {"info", Arity::One, cmd_info},
        {"run", Arity::Rest, cmd_run},
        {"snapshot", Arity::Rest, cmd_snapshot},
        {"send", Arity::Rest, cmd_send},
        {"measure", Arity::Rest, cmd_measure},
        {"versions", Arity::Rest, cmd_versions},
        {"collect", Arity::Rest, cmd_collect},
        {"sessions", Arity::Rest, cmd_sessions},
        {"cancel", Arity::Session, cmd_cancel},
        {"devices", Arity::All, cmd_devices},
        {"play", Arity::All, cmd_play},
        {"import", Arity::Two, cmd_import},
        {"check-audio", Arity::One, cmd_check_audio},
        {"check-graph", Arity::One, cmd_check_graph},
        {"render", Arity::Rest, cmd_render},
        {"eq", Arity::All, cmd_effects},
        {"compress", Arity::All, cmd_effects},
        {"transform", Arity::Rest, cmd_transform},
        {"analyze-pitch", Arity::Rest, cmd_analyze_pitch},
        {"plugins", Arity::Rest, cmd_plugins},
        {"gui", Arity::Optional, {}},
    };
    return table;
}

// The arguments the handler is given, or nothing when the count does not fit.
std::optional<Args> handler_arguments(const Command& command, const Args& args) {
    Args rest(args.begin() + 1, args.end());
    switch (command.arity) {
        case Arity::One:
            if (rest.size() != 1 || !daw::core::is_valid_utf8(args[0])) return std::nullopt;
            return rest;
        case Arity::Two:
            if (rest.size() != 2) return std::nullopt;
            return rest;
        case Arity::Rest: return rest;
        case Arity::All: return args;
        case Arity::Optional:
            if (rest.size() > 1) return std::nullopt;
            return rest;
        case Arity::Session:
            if (rest.empty()) return rest;
            if (rest.size() == 2 && rest[0] == "--session") return Args{rest[1]};
            return std::nullopt;
    }
    return std::nullopt;
}

CommandResult dispatch(const Args& args) {
    const std::string& word = args[0];
    for (const Command& command : command_table()) {
        if (command.word.size() != word.size() || command.word != word) continue;
        if (!command.handler) break;
        auto given = handler_arguments(command, args);
        if (!given) break;
        return command.handler(*given);
    }
    return std::unexpected(std::string(kUsage));
}

// A report that could not be written (a full disk, a closed pipe) fails the command: a truncated
// output must not come with an exit status of 0.
CommandResult finish_standard_output() {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error_number = errno;
    std::cout.flush();
    if (flushed && !std::ferror(stdout) && std::cout.good()) return {};
    if (!flushed && error_number != 0)
        return std::unexpected(fmt::format("cannot write to standard output: {}", std::strerror(error_number)));
    return std::unexpected(std::string("cannot write to standard output"));
}

}  // namespace

std::string_view usage_text() { return kUsage; }

int run_main(const Args& args) {
    daw::assist::install_script_functions();
    CommandResult result;
    if (args.empty() || (args.size() == 1 && (args[0] == "-h" || args[0] == "--help"))) {
        std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
        std::fputc('\n', stdout);
    } else {
        result = dispatch(args);
    }
    if (auto written = finish_standard_output(); result && !written) result = std::move(written);
    if (!result) {
        std::fprintf(stderr, "Error: %s\n", result.error().c_str());
        std::fflush(stderr);
        return 1;
    }
    return 0;
}

}  // namespace orvo
