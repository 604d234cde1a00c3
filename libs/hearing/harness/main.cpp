// hearing_window_harness: the hearing view in a bare X11 window, on a real control worker, with its
// accessibility tree exported to screen readers. Keys typed into the window run the keyboard
// commands and the hearing view's lists; every sentence said is also printed as "said: ...".
// Used by the screen-reader test until the view runs inside the full window.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "gui/window_runner.hpp"
#include "gui/worker.hpp"
#include "hearing/accessible_tree.hpp"
#include "hearing/actions.hpp"
#include "hearing/lists.hpp"

namespace {

using namespace daw::hearing;

// Translates an unshifted X keysym to the key code used by the bindings; a key with no code gives
// nullopt and produces no key event. The bare numbers are positions in the kNamedKeys table of
// keys.cpp, for example 19 for Comma and 30 for Equals, so they must change together with it.
std::optional<std::uint8_t> key_of(KeySym sym) {
    if (sym >= XK_a && sym <= XK_z) return static_cast<std::uint8_t>(keys::kA + (sym - XK_a));
    if (sym >= XK_0 && sym <= XK_9) return static_cast<std::uint8_t>(keys::kDigit0 + (sym - XK_0));
    if (sym >= XK_F1 && sym <= XK_F35) return keys::function_key(static_cast<int>(sym - XK_F1) + 1);
    switch (sym) {
    case XK_Down: return keys::kDown;
    case XK_Left: return keys::kLeft;
    case XK_Right: return keys::kRight;
    case XK_Up: return keys::kUp;
    case XK_Escape: return keys::kEscape;
    case XK_Tab: return keys::kTab;
    case XK_BackSpace: return keys::kBackspace;
    case XK_Return: return keys::kEnter;
    case XK_space: return keys::kSpace;
    case XK_Insert: return keys::kInsert;
    case XK_Delete: return keys::kDelete;
    case XK_Home: return keys::kHome;
    case XK_End: return keys::kEnd;
    case XK_Prior: return keys::kPageUp;
    case XK_Next: return keys::kPageDown;
    case XK_comma: return 19;
    case XK_backslash: return 20;
    case XK_slash: return keys::kSlash;
    case XK_bracketleft: return 24;
    case XK_bracketright: return 25;
    case XK_grave: return 26;
    case XK_minus: return 27;
    case XK_period: return 28;
    case XK_equal: return 30;
    case XK_semicolon: return 31;
    default: return std::nullopt;
    }
}

// Typing goes into the field; the bare window draws nothing and has no rows to click.
struct BareView : ListView {
    void text_field(HearingScreen& screen, std::vector<InputEvent>& events) override {
        apply_typing(screen.text, events);
    }
    // No row is ever reported as clicked, so choices in a list can come only from the key events.
    std::optional<std::size_t> rows(const std::string&, const std::vector<ListEntry>&, std::size_t, bool) override {
        return std::nullopt;
    }
    bool close_clicked() override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
    // Without this, writing to a pipe or socket whose reader has gone would kill the process; now
    // the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    std::optional<std::string> project;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A trailing --project with no file falls through to the usage text and exit code 2. If it
        // is given twice, the last one wins.
        if (arg == "--project" && i + 1 < argc) project = argv[++i];
        else {
            std::fprintf(stderr, "usage: hearing_window_harness [--project FILE]\n");
            return 2;
        }
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "Error: no X display\n");
        return 1;
    }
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

    // Installed before the first command is sent, so that a sentence said in answer to it already
    // reaches announce.
    daw::gui::set_say_sink(&announce);
    HearingWindow window;
    // Uses try_send, so a full queue comes back as "full" instead of holding up the loop; nullopt
    // means the command was sent. The lambda refers to handle, which must outlive window.
    window.sender = [&](daw::gui::GuiCommand command) -> std::optional<std::string> {
        if (auto error = handle->commands.try_send(command))
            return std::string(*error == daw::gui::SendError::Full ? "full" : "closed");
        return std::nullopt;
    };
    install_key_bindings(window, load_key_bindings());
    // Has to follow the sender assignment above, because the command travels through it.
    if (project) send_command(window, daw::gui::cmd::OpenProject{*project});

    const Window xwindow = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, 0, 0);
    XStoreName(display, xwindow, "Sonavel");
    // Key releases are needed to recognise Alt pressed and let go alone. Structure events are read
    // and dropped by the loop.
    XSelectInput(display, xwindow, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(display, xwindow);
    XFlush(display);

    auto bridge = ScreenReaderBridge::start("sonavel", "Sonavel");
    // Tells the reader of stdout the window id to send keys to. The flush matters because output
    // to a pipe is otherwise held in a buffer.
    std::printf("ready %lu%s\n", static_cast<unsigned long>(xwindow), bridge ? "" : " (no accessibility bus)");
    std::fflush(stdout);

    BareView view;
    std::string last_said;
    // True from an Alt press until some other key is pressed. It outlives one pass, since press
    // and release may arrive in different passes.
    bool alt_alone = false;
    while (true) {
        std::vector<InputEvent> events;
        bool menu = false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        // Xlib may already hold events it has read, which poll on the socket can't see, so poll
        // runs only when the queue is empty. The 15 ms limit keeps worker updates and speech
        // moving while no key is pressed.
        if (XPending(display) == 0) (void)::poll(&fd, 1, 15);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != KeyPress && event.type != KeyRelease) continue;
            // Index 0 ignores Shift, so the question mark key of a US layout arrives as slash plus
            // the shift flag, the form that "Shift+Slash" in the bindings expects.
            const KeySym sym = XLookupKeysym(&event.xkey, 0);
            const bool pressed = event.type == KeyPress;
            if (sym == XK_Alt_L || sym == XK_Alt_R) {
                // Alt down and up with nothing between opens the menu. With Alt+L, the L clears
                // alt_alone and the release does nothing.
                if (pressed) alt_alone = true;
                else if (alt_alone) menu = true;
                continue;
            }
            if (pressed) alt_alone = false;
            // Plain F10 is the menu key. Shift+F10 must pass, because it is a binding of its own
            // (context_menu).
            if (pressed && sym == XK_F10 && !(event.xkey.state & (ShiftMask | ControlMask | Mod1Mask))) {
                menu = true;
                continue;
            }
            if (auto key = key_of(sym)) {
                InputEvent input;
                input.key = *key;
                input.pressed = pressed;
                input.ctrl = event.xkey.state & ControlMask;
                input.shift = event.xkey.state & ShiftMask;
                input.alt = event.xkey.state & Mod1Mask;
                input.command = event.xkey.state & Mod4Mask;
                events.push_back(input);
            }
            // One press can yield both a key event and a text event, in that order. Ctrl and Alt
            // combinations yield no text, so shortcuts don't type into a field.
            if (pressed && !(event.xkey.state & (ControlMask | Mod1Mask))) {
                char text[16];
                const int length = XLookupString(&event.xkey, text, sizeof text, nullptr, nullptr);
                // Control characters such as Return, Tab and Backspace are dropped here, as they
                // already went in as keys. XLookupString doesn't terminate the buffer, hence the
                // use of length.
                if (length > 0 && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7f) {
                    InputEvent typed;
                    typed.kind = InputEvent::Kind::Text;
                    typed.text.assign(text, static_cast<std::size_t>(length));
                    events.push_back(typed);
                }
            }
        }
        window.now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        bool closed = false;
        // Takes everything waiting and keeps only the newest update, so a slow pass doesn't fall
        // behind the worker.
        while (true) {
            auto update = handle->updates.try_recv();
            if (!update) break;
            window.update = std::move(*update);
        }
        // Looked at after the updates are drained, and acted on at the foot of the loop, so the
        // last state is still spoken and published before leaving.
        if (handle->end->ended) closed = true;
        observe_transport(window.speech, observation_of(window.update), window.status_error);
        // Cleared once handed over, so one error isn't observed again on the next pass.
        window.status_error.reset();
        const auto live = drain_announcements(window.speech, announcement_queue(), nullptr);
        // The same text twice in a row is printed once.
        if (live && live->text != last_said) {
            last_said = live->text;
            std::printf("said: %s\n", live->text.c_str());
            std::fflush(stdout);
        }
        if (menu) menu_key(window);
        // An open screen takes all events of the pass; the command bindings apply only without
        // one. The false lets arrow keys match there too.
        if (window.screen) {
            hearing_frame(window, events, view);
        } else {
            for (const BoundCommand& command : match_key_presses(events, window.key_bindings, false))
                run_bound_command(window, command);
        }
        // Published after the commands have run, so the tree shows their effect on the window in
        // the same pass.
        if (bridge) {
            bridge->publish(hearing_nodes(window, live));
            bridge->pump();
        }
        if (closed) break;
    }
    return 0;
}
