#include "shell/frame_logic.hpp"

#include <fmt/format.h>

#include "gui/control_pipes.hpp"
#include "gui/handler.hpp"
#include "gui/text.hpp"

namespace daw::shell {

std::size_t take_updates(WindowState& state) {
    std::size_t count = 0;
    while (auto update = state.control.updates.try_recv()) {
        ++count;
        if (update->finished_commands >= state.commands_sent) state.idle_position = update->last_position;
        for (const script::LiveTrackPeaks& levels : update->track_peaks) {
            auto& peak = state.peaks[levels.track];
            peak.first = std::max(peak.first, levels.left);
            peak.second = std::max(peak.second, levels.right);
        }
        gui::set_render_cancel_slot(update->progress);
        state.update = std::move(*update);
    }
    return count;
}

std::string window_title_for(const gui::GuiUpdate& update) {
    if (!update.snapshot) return kAppName;
    return fmt::format("{}{} — {}", update.snapshot->name, update.unsaved ? " *" : "", kAppName);
}

void open_project_command(WindowState& state, const std::filesystem::path& path) {
    auto text = gui::path_as_text(path);
    if (!text) {
        state.start_error = text.error();
        show_start_screen(state);
        return;
    }
    if (!send_command(state, gui::cmd::OpenProject{path})) {
        state.start_error = state.window_notice;
        show_start_screen(state);
        return;
    }
    state.start_error.reset();
    state.screen = Screen::Waiting;
    state.awaited_command = state.commands_sent;
}

void show_start_screen(WindowState& state) {
    state.screen = Screen::Start;
    state.start_opened_unsaved = state.update.unsaved;
}

void update_screen(WindowState& state) {
    switch (state.screen) {
        case Screen::Waiting:
            if (state.update.finished_commands >= state.commands_sent &&
                state.update.finished_commands >= state.awaited_command) {
                if (state.update.status_text) {
                    state.start_error = state.update.status_text;
                    show_start_screen(state);
                } else {
                    state.screen = Screen::Project;
                }
            }
            break;
        case Screen::Start:
            if (state.update.unsaved && !state.start_opened_unsaved) state.screen = Screen::Project;
            break;
        case Screen::Project: break;
    }
}

}  // namespace daw::shell
