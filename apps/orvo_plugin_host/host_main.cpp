#include "orvo_plugin_host/host_main.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "orvo_plugin_host/host_clap.hpp"
#include "orvo_plugin_host/host_editor.hpp"
#include "orvo_plugin_host/host_vst3.hpp"

namespace daw::host {

namespace {

pid_t g_parent = 0;

void on_parent_signal(int) {
    // The signal also comes when only the thread that started us ends; the process behind it
    // must be gone too.
    if (::getppid() == g_parent) return;
    constexpr std::string_view kText = "orvo-plugin-host: the DAW ended\n";
    (void)!::write(STDERR_FILENO, kText.data(), kText.size());
    _exit(1);
}

// Pages the host has touched stay in memory: on a machine short of memory, the plug-in's code or
// data dropped and read back from disk in the middle of a block would stall it past its slack.
// Locked only as they are first touched, so a plug-in's large reservations cost nothing, and only
// where no limit applies, since past a limit every later allocation would fail.
bool may_lock_without_limit() {
    rlimit allowed{};
    if (getrlimit(RLIMIT_MEMLOCK, &allowed) == 0 && allowed.rlim_cur == RLIM_INFINITY) return true;
    // The capability to lock memory (bit 14) lifts the limit.
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return false;
    char line[256];
    unsigned long long effective = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "CapEff: %llx", &effective) == 1;
    std::fclose(status);
    return found && (effective >> 14 & 1u) != 0;
}

void keep_pages_resident() {
    if (may_lock_without_limit()) (void)::mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT);
}

}  // namespace

void end_with_parent() {
    g_parent = ::getppid();
    struct sigaction action {};
    action.sa_handler = on_parent_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGHUP, &action, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGHUP);
    // A parent that died before the request above was made sends nothing.
    if (::getppid() != g_parent) exit_process(1);
}

void exit_process(int code) {
    std::fflush(stderr);
    _exit(code);
}

std::expected<std::vector<plugin::PluginDescriptor>, std::string> host_scan_bundle(const std::filesystem::path& path) {
    init_process_ui();
    if (plugin::is_vst3_bundle_path(path)) return scan_vst3_bundle(path);
    return list_clap_plugins(path);
}

int host_main(int argc, char** argv) {
    // A plug-in that hangs must not keep its host alive once the program that started it is gone.
    end_with_parent();
    // A closed client pipe must end in a write error, not in a signal.
    signal(SIGPIPE, SIG_IGN);
    // Only the protocol writer reaches the real standard output; whatever a plug-in prints goes to
    // the error stream.
    std::fflush(stdout);
    const int protocol_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    dup2(STDERR_FILENO, STDOUT_FILENO);

    const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
    if (args.size() == 1 && args[0] == "serve") {
        if (protocol_fd < 0) exit_process(1);
        keep_pages_resident();
        auto served = host_serve_loop(protocol_fd);
        if (served) exit_process(0);
        std::fprintf(stderr, "orvo-plugin-host: %s\n", served.error().c_str());
        exit_process(1);
    }
    if (args.size() == 2 && args[0] == "scan") {
        auto scanned = host_scan_bundle(std::filesystem::path(std::string(args[1])));
        const plugin::Response answer = scanned ? plugin::Response(plugin::responses::Scanned{std::move(*scanned)})
                                                : plugin::Response(plugin::responses::Error{scanned.error()});
        if (protocol_fd < 0 || !plugin::write_host_frame(protocol_fd, answer)) exit_process(1);
        exit_process(0);
    }
    std::fputs(std::string(kUsage).c_str(), stderr);
    if (protocol_fd >= 0) close(protocol_fd);
    return 2;
}

}  // namespace daw::host
