#pragma once
// The host program's entry, its scan command and its serve loop.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin/protocol.hpp"

namespace daw::host {

inline constexpr std::string_view kUsage = "usage: orvo-plugin-host scan <bundle.clap|bundle.vst3> | serve\n";

// The program: returns only on a bad command line (2); every other path ends the process.
int host_main(int argc, char** argv);

// Ends the process when the process that started it ends, whatever the plug-in is doing then.
void end_with_parent();

// How long a host whose input has ended may take to shut its plug-in down: as long as the client
// waits for the answer to a Shutdown request.
inline constexpr std::chrono::milliseconds kShutdownGrace{3'000};

// Flushes the error stream and ends the process at once: no exit handlers, no plug-in unload code.
[[noreturn]] void exit_process(int code);

std::expected<std::vector<plugin::PluginDescriptor>, std::string> host_scan_bundle(const std::filesystem::path& path);

// Serves requests from standard input; answers go to `out_fd`.
std::expected<void, std::string> host_serve_loop(int out_fd);

}  // namespace daw::host
