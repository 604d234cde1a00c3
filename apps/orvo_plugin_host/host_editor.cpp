/*
 * Keeps the top-level X11 windows that hold plug-in editors, all on one process-wide display
 * connection that opens with the first window. X events are drained into a queue shared by the
 * windows; pump_editor_events later takes out one window's entries and applies them to its
 * EditorView. The set of living windows in Ui guards the calls that act on an existing window, so
 * an id no longer in it is left alone. None of this state is locked, so it has to stay on one
 * thread.
 */
#include "orvo_plugin_host/host_editor.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace daw::host {
namespace {

// One pending event of one window; width and height are filled in for Resize and stay zero for
// Close.
struct Queued {
    enum class Kind { Close, Resize };
    Window window = 0;
    Kind kind = Kind::Close;
    std::uint32_t width = 0, height = 0;
};

// Main-thread state of the window code.
struct Ui {
    // Null until the first editor window is asked for; the other functions take null to mean that
    // there is nothing to do.
    Display* display = nullptr;
    Atom wm_protocols = 0, wm_delete = 0, net_wm_name = 0, utf8_string = 0, opacity = 0;
    std::set<Window> windows;  // ours and still existing
    std::vector<Queued> queue;
    // The size last queued for each window, so that a ConfigureNotify for a mere move or restack
    // queues nothing.
    std::vector<std::pair<Window, EditorSize>> last_size;
};

Ui& ui() {
    static Ui state;
    return state;
}

// A plug-in's or the owner's vanished window must not end the host: Xlib's default handler exits.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Opens the connection on first use and keeps it. A failed open leaves the pointer null, so the
// next call tries again.
Display* display_or_null() {
    Ui& u = ui();
    if (u.display) return u.display;
    u.display = XOpenDisplay(nullptr);
    if (!u.display) return nullptr;
    XSetErrorHandler(ignore_x_error);
    u.wm_protocols = XInternAtom(u.display, "WM_PROTOCOLS", False);
    u.wm_delete = XInternAtom(u.display, "WM_DELETE_WINDOW", False);
    u.net_wm_name = XInternAtom(u.display, "_NET_WM_NAME", False);
    u.utf8_string = XInternAtom(u.display, "UTF8_STRING", False);
    u.opacity = XInternAtom(u.display, "_NET_WM_WINDOW_OPACITY", False);
    return u.display;
}

// Without an Xft.dpi resource the result is 96, which is also the floor: 144 becomes a scale of
// 1.5 in create_editor_window, while 72 still gives 1.0.
double screen_dpi(Display* d) {
    double dpi = 96.0;
    if (const char* resources = XResourceManagerString(d)) {
        XrmInitialize();
        if (XrmDatabase db = XrmGetStringDatabase(resources)) {
            char* type = nullptr;
            XrmValue value{};
            // The value points into the database, so it is converted before the database is
            // destroyed.
            if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) dpi = std::atof(value.addr);
            XrmDestroyDatabase(db);
        }
    }
    return std::max(dpi, 96.0);
}

// Equal minimum and maximum sizes are how a window manager is told that the user cannot resize a
// window.
void set_fixed_size(Display* d, Window w, std::uint32_t width, std::uint32_t height) {
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = static_cast<int>(width);
    hints->min_height = hints->max_height = static_cast<int>(height);
    XSetWMNormalHints(d, w, hints);
    XFree(hints);
}

// The owner's window in screen coordinates; none when it is gone or unknown.
std::optional<ScreenBox> owner_box(Display* d, std::optional<std::uint64_t> owner) {
    if (!owner) return std::nullopt;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, static_cast<Window>(*owner), &a)) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame, so the window's corner is translated to the root instead.
    if (!XTranslateCoordinates(d, static_cast<Window>(*owner), a.root, 0, 0, &x, &y, &child)) return std::nullopt;
    return ScreenBox{x, y, a.width, a.height};
}

// Puts a window that is about to be shown beside its owner, and tells a window manager that the
// position was asked for. False when the owner is not known.
bool place_beside_owner(Display* d, Window w, std::optional<std::uint64_t> owner) {
    const std::optional<ScreenBox> box = owner_box(d, owner);
    XWindowAttributes a{};
    if (!box || !XGetWindowAttributes(d, w, &a)) return false;
    const int screen = DefaultScreen(d);
    const ScreenPoint at = editor_window_origin(*box, static_cast<std::uint32_t>(std::max(a.width, 1)),
                                                static_cast<std::uint32_t>(std::max(a.height, 1)),
                                                DisplayWidth(d, screen), DisplayHeight(d, screen));
    XMoveWindow(d, w, at.x, at.y);
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return true;
    long supplied = 0;
    // The existing hints are read first because setting them replaces the whole property: the
    // limits from set_fixed_size would be lost otherwise.
    XGetWMNormalHints(d, w, hints, &supplied);
    hints->flags |= USPosition | PPosition;
    hints->x = at.x;
    hints->y = at.y;
    XSetWMNormalHints(d, w, hints);
    XFree(hints);
    return true;
}

// Drains the connection into the queue; size changes are queued only when the size really changed.
void drain_x_events() {
    Ui& u = ui();
    if (!u.display) return;
    while (XPending(u.display) > 0) {
        XEvent e;
        XNextEvent(u.display, &e);
        if (e.type == ClientMessage && e.xclient.message_type == u.wm_protocols &&
            static_cast<Atom>(e.xclient.data.l[0]) == u.wm_delete) {
            if (u.windows.contains(e.xclient.window)) u.queue.push_back({e.xclient.window, Queued::Kind::Close});
        } else if (e.type == ConfigureNotify && u.windows.contains(e.xconfigure.window)) {
            const EditorSize size{static_cast<std::uint32_t>(std::max(e.xconfigure.width, 0)),
                                  static_cast<std::uint32_t>(std::max(e.xconfigure.height, 0))};
            auto known = std::ranges::find(u.last_size, e.xconfigure.window, &std::pair<Window, EditorSize>::first);
            if (known == u.last_size.end() || known->second != size) {
                if (known == u.last_size.end()) u.last_size.emplace_back(e.xconfigure.window, size);
                else known->second = size;
                u.queue.push_back({e.xconfigure.window, Queued::Kind::Resize, size.width, size.height});
            }
        } else if (e.type == DestroyNotify) {
            // Once the window is gone its id must not be used again, and pump_editor_events
            // reports the loss by returning false.
            u.windows.erase(e.xdestroywindow.window);
        }
    }
}

// Drops the window from all three records. The server may hand the same id to a later window,
// which a leftover Close would shut at once.
void forget(Window w) {
    Ui& u = ui();
    u.windows.erase(w);
    std::erase_if(u.queue, [w](const Queued& q) { return q.window == w; });
    std::erase_if(u.last_size, [w](const auto& p) { return p.first == w; });
}

}  // namespace

// XInitThreads has to run before other Xlib calls in the process; call_once lets both the scan and
// the load path ask for it.
void init_process_ui() {
    static std::once_flag once;
    std::call_once(once, [] { XInitThreads(); });
}

void pump_window_messages() { drain_x_events(); }

// The window is sized, placed and given to the plug-in before it is mapped, so it first appears
// with its editor inside. If the plug-in refuses, the window and its records are removed and the
// plug-in's error is returned.
std::expected<EditorWindow, std::string> create_editor_window(EditorView& view, const std::string& title,
                                                              std::optional<std::uint64_t> owner, bool hidden) {
    Display* d = display_or_null();
    if (!d) return std::unexpected("cannot open the X display");
    Ui& u = ui();
    const bool resizable = view.can_resize();
    const int screen = DefaultScreen(d);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x101217;
    attributes.event_mask = StructureNotifyMask;
    // Override-redirect keeps the window manager away from a hidden window; show_editor_window
    // takes it back.
    attributes.override_redirect = hidden ? True : False;
    const Window w = XCreateWindow(d, RootWindow(d, screen), 0, 0, kDefaultEditorWidth, kDefaultEditorHeight, 0,
                                   CopyFromParent, InputOutput, CopyFromParent,
                                   CWBackPixel | CWEventMask | CWOverrideRedirect, &attributes);
    if (w == 0) return std::unexpected("cannot create the editor window");
    u.windows.insert(w);
    XStoreName(d, w, title.c_str());
    // Window managers (and the window tests) tell a plug-in's editor from the program's own windows by its class.
    char res_name[] = "orvo_plugin_host", res_class[] = "PlovatekPluginEditor";
    XClassHint class_hint{res_name, res_class};
    XSetClassHint(d, w, &class_hint);
    XChangeProperty(d, w, u.net_wm_name, u.utf8_string, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    Atom protocols[] = {u.wm_delete};
    XSetWMProtocols(d, w, protocols, 1);
    if (owner && !hidden) XSetTransientForHint(d, w, static_cast<Window>(*owner));
    if (hidden) {
        // Nearly transparent where a compositor honours the opacity; never activated.
        const unsigned long alpha = 0xFFFFFFFFul / 255;
        // Xlib takes format 32 data as an array of long whatever the size of long, hence the type
        // of alpha. 0xFFFFFFFF / 255 is 0x01010101, one step of 255 above fully transparent.
        XChangeProperty(d, w, u.opacity, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&alpha), 1);
    }

    // The scale goes first, so that the size asked for next can already take it into account.
    view.set_scale(screen_dpi(d) / 96.0);
    const EditorSize size = view.get_size().value_or(EditorSize{kDefaultEditorWidth, kDefaultEditorHeight});
    XResizeWindow(d, w, std::max(size.width, 1u), std::max(size.height, 1u));
    if (!resizable) set_fixed_size(d, w, std::max(size.width, 1u), std::max(size.height, 1u));
    if (!hidden) place_beside_owner(d, w, owner);
    // The plug-in may use a connection of its own, so the server must know the window before its
    // id is handed over.
    XSync(d, False);
    if (auto attached = view.attach(w); !attached) {
        XDestroyWindow(d, w);
        XSync(d, False);
        forget(w);
        return std::unexpected(attached.error());
    }
    XMapRaised(d, w);
    XSync(d, False);
    return EditorWindow{w, owner, hidden, resizable};
}

void show_editor_window(EditorWindow& window) {
    Display* d = ui().display;
    if (!d || !ui().windows.contains(window.window)) return;
    if (window.hidden) {
        window.hidden = false;
        // A window manager looks at override-redirect when a window is mapped, so the window is
        // unmapped, changed and mapped again.
        XUnmapWindow(d, window.window);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = False;
        XChangeWindowAttributes(d, window.window, CWOverrideRedirect, &attributes);
        XDeleteProperty(d, window.window, ui().opacity);
        if (window.owner) XSetTransientForHint(d, window.window, static_cast<Window>(*window.owner));
        // A hidden window was created at 0, 0 and never placed; without a known owner it gets this
        // fixed spot.
        if (!place_beside_owner(d, window.window, window.owner)) XMoveWindow(d, window.window, 80, 80);
    }
    XMapRaised(d, window.window);
    XSync(d, False);
}

bool pump_editor_events(EditorWindow& window, EditorView& view) {
    Ui& u = ui();
    drain_x_events();
    if (!u.windows.contains(window.window)) return false;
    std::vector<Queued> mine;
    // This window's entries are moved out first, so the shared queue is not being walked while
    // plug-in code runs; other windows' entries stay for their own pump.
    std::erase_if(u.queue, [&](const Queued& q) {
        if (q.window != window.window) return false;
        mine.push_back(q);
        return true;
    });
    for (const Queued& q : mine) {
        if (q.kind == Queued::Kind::Close) return false;
        if (q.width == 0 || q.height == 0 || !window.resizable) continue;
        const EditorSize fitted = view.check_size(q.width, q.height);
        view.set_size(fitted.width, fitted.height);
        // If 701 by 500 is asked for and the view fits 700 by 500, the window is resized to match.
        // The size event this causes comes back here and settles once check_size returns its input
        // unchanged.
        if (fitted != EditorSize{q.width, q.height}) set_client_size(window.window, fitted.width, fitted.height);
    }
    return true;
}

void destroy_editor_window(EditorWindow& window) {
    Display* d = ui().display;
    if (!d) return;
    if (ui().windows.contains(window.window)) XDestroyWindow(d, window.window);
    XSync(d, False);
    forget(window.window);
}

void set_client_size(unsigned long window, std::uint32_t width, std::uint32_t height) {
    Display* d = ui().display;
    if (!d || !ui().windows.contains(window)) return;
    // X refuses a zero width or height, so each is at least 1.
    XResizeWindow(d, window, std::max(width, 1u), std::max(height, 1u));
    XSync(d, False);
}

// Asks the server for the current size; a window that is gone gives 0 by 0.
EditorSize client_size(const EditorWindow& window) {
    Display* d = ui().display;
    XWindowAttributes a{};
    if (!d || !ui().windows.contains(window.window) || !XGetWindowAttributes(d, window.window, &a)) return {};
    return {static_cast<std::uint32_t>(std::max(a.width, 0)), static_cast<std::uint32_t>(std::max(a.height, 0))};
}

}  // namespace daw::host
