// remote_harness: the phone remote's server on loopback in front of a window's bridge without
// the window. Prints "port <n> code <code> url <page address> secret <s>" once it listens and runs until
// standard input closes; "secret" is the one the page address carries. A line "code CODE" on
// standard input starts the server again with that code, as the window's "New code" does, and
// prints the line again.
//   --code CODE      the pairing code (default: a fresh one)
//   --lang ru        the welcome tells the phone to speak Russian
//   --osc            take OSC on the same port number
//   --osc-edits      let OSC record and undo
//   --project FILE   open this project first
//   --track NAME     add an audio track of this name first (repeatable)
//   --plugin BUNDLE ID  add this plug-in to the first track (after the tracks)
//   --short          short limits (head 2 s, pairing 3 s, wrong-code pause 50 ms, lock-out 2 s,
//                    no quiet time before a silent connection gives way)
// remote_harness --qr TEXT FILE writes the QR code of TEXT as a PGM picture (5 pixels a module,
// a quiet zone of 4 modules) and exits. The ready line also names the page address ("none"
// without a network).
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "gui/worker.hpp"
#include "remote/qr.hpp"
#include "remote/server.hpp"
#include "remote/state.hpp"

namespace {

int write_qr(const std::string& text, const std::filesystem::path& file) {
    auto code = daw::remote::qr_encode(text);
    if (!code) {
        std::fprintf(stderr, "Error: too long for a QR code\n");
        return 1;
    }
    constexpr std::uint32_t kScale = 5, kQuiet = 4;
    const std::uint32_t side = (code->side + 2 * kQuiet) * kScale;
    std::string pixels(static_cast<std::size_t>(side) * side, '\xff');
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            const std::uint32_t mx = x / kScale, my = y / kScale;
            if (mx >= kQuiet && my >= kQuiet && mx < code->side + kQuiet && my < code->side + kQuiet &&
                code->dark(mx - kQuiet, my - kQuiet))
                pixels[static_cast<std::size_t>(y) * side + x] = 0;
        }
    const std::filesystem::path temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary);
        out << "P5\n" << side << " " << side << "\n255\n" << pixels;
        if (!out.flush()) return 1;
    }
    std::filesystem::rename(temporary, file);
    return 0;
}

// Starts the server anew and prints the ready line.
bool start(const daw::remote::RemoteSettings& settings, const daw::gui::Sender<daw::gui::GuiCommand>& commands) {
    auto status = daw::remote::start_remote_server(settings, commands);
    if (!status) {
        std::fprintf(stderr, "Error: %s\n", status.error().c_str());
        return false;
    }
    const auto server = daw::remote::running_remote_server();
    std::printf("port %u code %s url %s secret %s\n", static_cast<unsigned>(status->port), settings.code.c_str(),
                status->page_url.value_or("none").c_str(), server ? server->settings().secret.c_str() : "none");
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 4 && std::string(argv[1]) == "--qr") return write_qr(argv[2], argv[3]);
    daw::remote::RemoteSettings settings;
    settings.bind_address = "127.0.0.1";
    std::optional<std::string> project;
    std::vector<std::string> tracks;
    std::vector<std::pair<std::string, std::string>> plugins;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--code" && i + 1 < argc) settings.code = argv[++i];
        else if (arg == "--lang" && i + 1 < argc) settings.lang = [lang = std::string(argv[++i])] { return lang; };
        else if (arg == "--osc") settings.osc = true;
        else if (arg == "--osc-edits") settings.osc_record_undo = true;
        else if (arg == "--project" && i + 1 < argc) project = argv[++i];
        else if (arg == "--track" && i + 1 < argc) tracks.emplace_back(argv[++i]);
        else if (arg == "--plugin" && i + 2 < argc) {
            plugins.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        }
        else if (arg == "--short") {
            settings.limits.head_deadline = std::chrono::milliseconds(2000);
            settings.limits.pairing_deadline = std::chrono::milliseconds(3000);
            settings.limits.wrong_code_pause = std::chrono::milliseconds(50);
            settings.limits.lockout = std::chrono::milliseconds(2000);
            settings.limits.quiet_before_giving_way = std::chrono::milliseconds(0);
            settings.limits.request_quiet_when_crowded = std::chrono::milliseconds(0);
            settings.limits.hello_quiet_when_crowded = std::chrono::milliseconds(0);
        } else {
            std::fprintf(stderr, "usage: remote_harness [--code CODE] [--lang ru] [--osc] [--osc-edits] [--project FILE] [--track NAME] [--plugin BUNDLE ID] [--short]\n");
            return 2;
        }
    }
    if (settings.code.empty()) settings.code = daw::remote::make_pairing_code();
    auto backend = daw::gui::new_gui_backend();
    if (!backend) {
        std::fprintf(stderr, "Error: %s\n", backend.error().c_str());
        return 1;
    }
    auto handle = daw::gui::control_worker_spawn(std::move(*backend), nullptr);
    if (!handle) {
        std::fprintf(stderr, "Error: %s\n", handle.error().c_str());
        return 1;
    }
    if (project) (void)handle->commands.try_send(daw::gui::cmd::OpenProject{*project});
    for (const std::string& name : tracks) (void)handle->commands.try_send(daw::gui::cmd::AddTrack{std::nullopt, name, false});
    for (const auto& [bundle, id] : plugins)
        (void)handle->commands.try_send(daw::gui::cmd::AddPluginInsert{bundle, id, daw::model::TrackId{1}});
    if (!start(settings, handle->commands)) return 1;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.starts_with("code ")) continue;
        settings.code = line.substr(5);
        if (!start(settings, handle->commands)) return 1;
    }
    daw::remote::stop_remote_server();
    return 0;
}
