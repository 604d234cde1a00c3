// sonavel_bridge_harness: a window's backend without the window. Runs the control worker on an
// untitled session (or the project file given with --project) and serves the window's control
// sockets until standard input closes. Prints "ready <socket name>" once the sockets listen.
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "gui/control_pipes.hpp"
#include "gui/gui_command.hpp"
#include "gui/worker.hpp"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::optional<std::string> project;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--project" && i + 1 < argc) project = argv[++i];
        else {
            std::fprintf(stderr, "usage: sonavel_bridge_harness [--project FILE]\n");
            return 2;
        }
    }
    auto backend = daw::gui::new_gui_backend();
    if (!backend) {
        std::fprintf(stderr, "Error: %s\n", backend.error().c_str());
        return 1;
    }
    {
        auto guard = backend->session.lock();
        if (guard) daw::gui::set_render_cancel_slot((*guard)->progress);
    }
    auto handle = daw::gui::control_worker_spawn(std::move(*backend), nullptr);
    if (!handle) {
        std::fprintf(stderr, "Error: %s\n", handle.error().c_str());
        return 1;
    }
    if (project) (void)handle->commands.try_send(daw::gui::cmd::OpenProject{*project});
    const std::string name = daw::gui::own_control_socket();
    auto pipes = daw::gui::ControlPipes::start(handle->requests, name, std::string(daw::platform::kSharedControlSocket));
    if (!pipes) {
        std::fprintf(stderr, "Error: %s\n", pipes.error().c_str());
        return 1;
    }
    std::printf("ready %s\n", name.c_str());
    std::fflush(stdout);
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    pipes->reset();  // the sockets go first, then the worker with the handle
    return 0;
}
