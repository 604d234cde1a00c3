// gui: the desktop window. The window's libraries (the toolkit, OpenGL, the numerics library that
// must not load at start-up) stay out of the console programs: this process becomes the desktop
// program beside it, which keeps its process ID (so `orvo sessions` lists this very process), its
// standard streams and its exit status, and returns when the window closes.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <system_error>
#include <unistd.h>

#include "core/utf8.hpp"
#include "orvo/commands.hpp"
#include "platform/spawn.hpp"

namespace orvo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDesktopProgram = "sonavel";

std::expected<fs::path, std::string> find_desktop_program() {
    auto self = daw::platform::current_executable();
    if (!self) return std::unexpected(fmt::format("cannot find the program's own folder: {}", self.error().message()));
    // Installed, the programs sit side by side; in a build tree each has a folder of its own.
    const fs::path dir = self->parent_path();
    const fs::path candidates[] = {dir / kDesktopProgram, dir.parent_path() / kDesktopProgram / kDesktopProgram};
    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return std::unexpected(fmt::format("cannot find the desktop program {}", daw::core::display_path(candidates[0])));
}

}  // namespace

CommandResult cmd_gui(const Args& args) {
    auto program = find_desktop_program();
    if (!program) return std::unexpected(program.error());
    // The desktop program knows it runs `orvo gui` by these first two words: it then reports a
    // failed start as every command here does.
    std::vector<std::string> words{"orvo", "gui"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    ::execv(program->c_str(), argv.data());
    const int error_number = errno;
    return std::unexpected(
        fmt::format("cannot start {}: {}", daw::core::display_path(*program), std::strerror(error_number)));
}

}  // namespace orvo
