#include "shell/window_state.hpp"

#include "gui/text.hpp"

namespace daw::shell {

void WindowState::repaint_after(std::chrono::steady_clock::duration delay) {
    const auto at = std::chrono::steady_clock::now() + delay;
    if (!repaint_at || at < *repaint_at) repaint_at = at;
}

WindowState window_state_new(gui::ControlHandle control, gui::GuiUpdate first) {
    WindowState state;
    state.control = std::move(control);
    state.commands_sent = first.finished_commands;
    state.update = std::move(first);
    return state;
}

bool send_command(WindowState& state, gui::GuiCommand command) {
    if (state.before_send) state.before_send(state, command);
    const bool counted = gui::counts_as_finished(command.index());
    if (auto error = state.control.commands.try_send(std::move(command))) {
        // An uncounted command (a preview, a live automation write) is sent again soon or not
        // missed: its loss is no news for the user.
        if (counted) state.window_notice = gui::tr_format("Control queue: {}. Please retry.", gui::send_error_text(*error));
        return false;
    }
    if (counted) ++state.commands_sent;
    return true;
}

bool worker_caught_up(const WindowState& state) { return state.update.finished_commands >= state.commands_sent; }

void push_toast(WindowState& state, std::string text) {
    state.toasts.push_back(Toast{std::move(text), std::chrono::steady_clock::now()});
}

void announce(WindowState& state, std::string text, std::uint64_t after_command) {
    state.announcements.push_back(Announcement{std::move(text), after_command});
}

const model::Project* shown_project(const WindowState& state) { return state.update.snapshot.get(); }

}  // namespace daw::shell
