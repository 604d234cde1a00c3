#include "orvo/front.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <iostream>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/utf8.hpp"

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

// The arguments the handler is given, or the error of a count that does not fit.
std::expected<Args, std::string> handler_arguments(const Command& command, const Args& args) {
    Args rest(args.begin() + 1, args.end());
    const auto too_many = [&](std::size_t allowed) {
        return std::unexpected(usage_error(command.word, fmt::format("too many arguments from '{}' on", rest[allowed])));
    };
    switch (command.arity) {
        case Arity::One:
            if (rest.empty()) return std::unexpected(missing_arguments(command.word, 0));
            if (rest.size() > 1) return too_many(1);
            return rest;
        case Arity::Two:
            if (rest.size() < 2) return std::unexpected(missing_arguments(command.word, rest.size()));
            if (rest.size() > 2) return too_many(2);
            return rest;
        case Arity::Rest: return rest;
        case Arity::All: return args;
        case Arity::Optional:
            if (rest.size() > 1) return too_many(1);
            return rest;
        case Arity::Session:
            if (rest.empty()) return rest;
            if (rest.size() == 2 && rest[0] == "--session") return Args{rest[1]};
            if (rest[0] == "--session" && rest.size() == 1)
                return std::unexpected(usage_error(command.word, "--session needs a session ID or a project"));
            if (rest[0] != "--session") return std::unexpected(usage_error(command.word, fmt::format("unknown argument '{}'", rest[0])));
            return too_many(2);
    }
    return std::unexpected(std::string(kUsage));
}

CommandResult dispatch(const Args& args, const std::vector<Command>& table) {
    const std::string& word = args[0];
    if (word == "-h" || word == "--help")
        return std::unexpected(fmt::format("{} takes nothing after it\n('orvo --help' lists every command)", word));
    for (const Command& command : table) {
        if (command.word.size() != word.size() || command.word != word) continue;
        if (!command.handler) break;
        auto given = handler_arguments(command, args);
        if (!given) return std::unexpected(std::move(given.error()));
        return command.handler(*given);
    }
    return std::unexpected(unknown_command_error(daw::core::is_valid_utf8(word) ? word : std::string("(not text)")));
}

// The status of a Unix tool ended by a write to a pipe nobody reads any more (128 + SIGPIPE), as
// a shell reports `yes | head -1`.
constexpr int kReaderGoneStatus = 128 + SIGPIPE;

// Whether standard output is a pipe or socket whose reader has closed it.
bool reader_gone(int error_number) {
    if (error_number == EPIPE) return true;
    struct stat status {};
    if (::fstat(STDOUT_FILENO, &status) != 0 || !(S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) return false;
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    return ::poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP)) != 0;
}

struct OutputEnd {
    bool reader_gone = false;  // its reader stopped reading early (`orvo measure x.wav | head -1`)
    CommandResult written;
};

// A report that could not be written (a full disk) fails the command: a truncated output must not
// come with an exit status of 0. A reader that stopped reading early is no fault of the command's.
OutputEnd finish_standard_output() {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error_number = errno;
    std::cout.flush();
    if (flushed && !std::ferror(stdout) && std::cout.good()) return {};
    if (reader_gone(error_number)) return {true, {}};
    if (!flushed && error_number != 0)
        return {false, std::unexpected(fmt::format("cannot write to standard output: {}", std::strerror(error_number)))};
    return {false, std::unexpected(std::string("cannot write to standard output"))};
}

void print_error(const char* text) {
    std::fprintf(stderr, "Error: %s\n", text);
    std::fflush(stderr);
}

// The last word on a fault nothing else caught: every library returns its errors, so reaching
// this is a defect, but the user still gets one line and exit status 1.
void report_fault() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        print_error(e.what());
    } catch (...) {
        print_error("an unexpected fault ended the program");
    }
}

[[noreturn]] void on_terminate() noexcept {
    if (std::current_exception())
        report_fault();
    else
        print_error("an unexpected fault ended the program");
    std::_Exit(1);
}

}  // namespace

std::string_view usage_text() { return kUsage; }

int run_commands(const Args& args, const std::vector<Command>& table) {
    CommandResult result;
    if (args.empty() || (args.size() == 1 && (args[0] == "-h" || args[0] == "--help"))) {
        std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
        std::fputc('\n', stdout);
    } else {
        result = dispatch(args, table);
    }
    OutputEnd output = finish_standard_output();
    if (result && !output.written) result = std::move(output.written);
    if (!result) {
        print_error(result.error().c_str());
        return 1;
    }
    // Ended without a word, as a Unix tool is by SIGPIPE, but by a normal exit: SIGPIPE is ignored
    // so that no write of the program's is cut off half-way.
    return output.reader_gone ? kReaderGoneStatus : 0;
}

int guarded_main(int argc, char** argv, const std::function<int(const Args&)>& run) {
    std::signal(SIGPIPE, SIG_IGN);
    // An exception escaping another thread (or a noexcept function) ends up here.
    std::set_terminate(on_terminate);
    try {
        return run(Args(argv + 1, argv + argc));
    } catch (...) {
        report_fault();
        return 1;
    }
}

}  // namespace orvo
