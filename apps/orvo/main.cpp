// orvo: the small front program. The commands that only talk to running windows (send, sessions,
// cancel) run here, so a script sent from a terminal or an editor does not wait for the audio,
// video and numerics libraries to load, and gui hands the process to the desktop program; every
// other command runs in the full program beside it, which replaces this process (same process ID,
// arguments, standard streams and exit status).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "orvo/front.hpp"
#include "platform/spawn.hpp"

namespace {

constexpr const char* kFullProgram = "orvo-core";

bool is_window_command(const std::string& word) {
    for (const orvo::Command& command : orvo::window_command_table())
        if (command.word == word) return true;
    return false;
}

int run_full_program(char** argv) {
    auto self = daw::platform::current_executable();
    if (!self) {
        std::fprintf(stderr, "Error: cannot find the program's own folder: %s\n", self.error().message().c_str());
        return 1;
    }
    const std::string full = (self->parent_path() / kFullProgram).string();
    ::execv(full.c_str(), argv);
    const int error_number = errno;
    std::fprintf(stderr, "Error: cannot start %s: %s\n", full.c_str(), std::strerror(error_number));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    return orvo::guarded_main(argc, argv, [&](const orvo::Args& args) {
        if (!args.empty() && is_window_command(args[0])) return orvo::run_commands(args, orvo::window_command_table());
        std::fflush(stdout);
        return run_full_program(argv);
    });
}
