#include "shell/file_drag_watch.hpp"

#include <mutex>
#include <vector>

// Before the X headers, whose macros (None, Bool) would clash with its names.
#include "shell/file_drop.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>

// glfw3native.h wants the XRandR headers for types this file does not use.
extern "C" Display* glfwGetX11Display(void);
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace daw::shell {
namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

struct Watch {
    Display* display = nullptr;
    Window window = 0;
    Atom enter = 0, position = 0, leave = 0, drop = 0, type_list = 0, uri_list = 0;
    WireToEvent previous = nullptr;
    std::mutex mutex;
    std::vector<XClientMessageEvent> seen;  // guarded by mutex
    // Window thread only.
    bool accept = false;
    std::optional<ScreenPoint> last_point;
};

Watch* g_watch = nullptr;  // made once, lives as long as the process

// Called by Xlib, under its display lock, for every client message it reads: it may not call
// Xlib, so it only keeps the drag messages for apply_file_drags.
Bool on_client_message(Display* display, XEvent* event, xEvent* wire) {
    const Bool kept = g_watch->previous(display, event, wire);
    if (display != g_watch->display || (event->type & 0x7f) != ClientMessage) return kept;
    const XClientMessageEvent& m = event->xclient;
    const Atom t = m.message_type;
    if (m.window == g_watch->window &&
        (t == g_watch->enter || t == g_watch->position || t == g_watch->leave || t == g_watch->drop)) {
        std::lock_guard lock(g_watch->mutex);
        g_watch->seen.push_back(m);
    }
    return kept;
}

// The types the drag offers: up to three in the enter message, else in the source's type list.
bool offers_file_list(const Watch& w, const XClientMessageEvent& m) {
    if ((m.data.l[1] & 1) == 0) {
        for (int i = 2; i < 5; ++i)
            if (Atom(m.data.l[i]) == w.uri_list) return true;
        return false;
    }
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(w.display, Window(m.data.l[0]), w.type_list, 0, 64, False, XA_ATOM, &actual, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (actual == XA_ATOM && format == 32) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == w.uri_list;
        }
        XFree(data);
    }
    return found;
}

std::optional<ScreenPoint> window_point(const Watch& w, long packed_root) {
    const int root_x = int((packed_root >> 16) & 0xffff), root_y = int(packed_root & 0xffff);
    int x = 0, y = 0;
    Window child = None;
    if (!XTranslateCoordinates(w.display, DefaultRootWindow(w.display), w.window, root_x, root_y, &x, &y, &child))
        return std::nullopt;
    return ScreenPoint{float(x), float(y)};
}

}  // namespace

bool watch_file_drags(GLFWwindow* window) {
    if (g_watch) return true;
    Display* display = glfwGetX11Display();
    const unsigned long id = window ? glfwGetX11Window(window) : 0;
    if (!display || !id) return false;
    auto* w = new Watch;
    w->display = display;
    w->window = id;
    w->enter = XInternAtom(display, "XdndEnter", False);
    w->position = XInternAtom(display, "XdndPosition", False);
    w->leave = XInternAtom(display, "XdndLeave", False);
    w->drop = XInternAtom(display, "XdndDrop", False);
    w->type_list = XInternAtom(display, "XdndTypeList", False);
    w->uri_list = XInternAtom(display, "text/uri-list", False);
    g_watch = w;
    // Xlib takes the display's lock for the swap itself.
    w->previous = XESetWireToEvent(display, ClientMessage, on_client_message);
    return true;
}

void apply_file_drags(DropState& state) {
    if (!g_watch) return;
    Watch& w = *g_watch;
    std::vector<XClientMessageEvent> seen;
    {
        std::lock_guard lock(w.mutex);
        seen.swap(w.seen);
    }
    for (const XClientMessageEvent& m : seen) {
        if (m.message_type == w.enter) {
            w.accept = offers_file_list(w, m);
            w.last_point.reset();
            state.hover(std::nullopt);
        } else if (m.message_type == w.position) {
            if (!w.accept) continue;
            w.last_point = window_point(w, m.data.l[2]);
            state.hover(w.last_point);
        } else {
            w.accept = false;
            state.hover(std::nullopt);
        }
    }
}

std::optional<ScreenPoint> last_file_drag_point() { return g_watch ? g_watch->last_point : std::nullopt; }

}  // namespace daw::shell
