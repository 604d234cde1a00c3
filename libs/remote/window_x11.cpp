#include "remote/window_x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xcomposite.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "core/shared_library.hpp"
#include "core/thread_name.hpp"
#include "core/wait_clock.hpp"
#include "platform/cursor.hpp"

namespace daw::remote {

namespace {

using Kind = TouchRequest::Kind;

struct XState {
    std::mutex mutex;
    Display* display = nullptr;
    bool tried = false;
    bool composite = false, xtest = false;
    Atom net_wm_name = 0, utf8_string = 0;
    std::set<Window> redirected;
};

// The Composite and XTest client libraries are opened with the connection, when a phone first
// watches a plug-in's window, rather than at start (see core/shared_library.hpp). Without them
// the pictures come from the screen only and touches are not passed on.
#define DAW_COMPOSITE_FUNCTIONS(X) X(XCompositeQueryExtension) X(XCompositeRedirectWindow) X(XCompositeNameWindowPixmap)
#define DAW_XTEST_FUNCTIONS(X) \
    X(XTestQueryExtension) X(XTestFakeMotionEvent) X(XTestFakeButtonEvent) X(XTestFakeRelativeMotionEvent)

struct Composite {
    DAW_COMPOSITE_FUNCTIONS(DAW_LIBRARY_MEMBER)
};
struct XTest {
    DAW_XTEST_FUNCTIONS(DAW_LIBRARY_MEMBER)
};
struct XExtensions {
    std::optional<Composite> composite;
    std::optional<XTest> xtest;
};

// A library that cannot be opened leaves its half empty.
template <class Table, class Fill>
std::optional<Table> optional_table(const char* file, Fill fill) {
    auto loaded = core::try_load_library_table<Table>(file, fill);
    if (!loaded) return std::nullopt;
    return std::move(*loaded);
}

XExtensions load_extensions() {
    return {optional_table<Composite>("libXcomposite.so.1", DAW_LIBRARY_FILL(Composite, DAW_COMPOSITE_FUNCTIONS)),
            optional_table<XTest>("libXtst.so.6", DAW_LIBRARY_FILL(XTest, DAW_XTEST_FUNCTIONS))};
}

// Opened once, under the connection's lock the first time; read only after.
const XExtensions& extensions() {
    static const XExtensions loaded = load_extensions();
    return loaded;
}

XState& x_state() {
    static XState* state = new XState;  // never destroyed: release threads may outlive main
    return *state;
}

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The process's connection, locked; empty without a display. X errors (a window that vanished
// between two calls) are ignored while it is held, and the previous handler comes back after.
class XLock {
public:
    XLock() : lock_(x_state().mutex) {
        XState& s = x_state();
        if (!s.tried) {
            s.tried = true;
            // This connection lives on the phone's view threads while the window's own is used on
            // the main thread; Xlib shares state between connections and is only safe across
            // threads once XInitThreads has run, before this connection is opened.
            XInitThreads();
            s.display = XOpenDisplay(nullptr);
            if (s.display) {
                int event = 0, error = 0, major = 0, minor = 0;
                const XExtensions& e = extensions();
                s.composite = e.composite && e.composite->XCompositeQueryExtension(s.display, &event, &error) != 0;
                s.xtest = e.xtest && e.xtest->XTestQueryExtension(s.display, &event, &error, &major, &minor) != 0;
                s.net_wm_name = XInternAtom(s.display, "_NET_WM_NAME", False);
                s.utf8_string = XInternAtom(s.display, "UTF8_STRING", False);
            }
        }
        if (s.display) previous_ = XSetErrorHandler(ignore_x_error);
    }
    ~XLock() {
        if (Display* d = x_state().display) {
            XSync(d, False);
            XSetErrorHandler(previous_);
        }
    }
    XLock(const XLock&) = delete;
    XLock& operator=(const XLock&) = delete;
    Display* display() const { return x_state().display; }
    XState& state() const { return x_state(); }

private:
    std::lock_guard<std::mutex> lock_;
    XErrorHandler previous_ = nullptr;
};

bool viewable(Display* d, Window w, XWindowAttributes* out = nullptr) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a)) return false;
    if (out) *out = a;
    return a.map_state == IsViewable;
}

std::string title_of(const XLock& x, Window w) {
    Display* d = x.display();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // 512 UTF-16 units of the longest title read are at most 2048 bytes of UTF-8.
    if (XGetWindowProperty(d, w, x.state().net_wm_name, 0, 512, False, x.state().utf8_string, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 8)
        title.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    if (!title.empty()) return title;
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

std::vector<Window> children_top_first(Display* d, Window parent) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned int n = 0;
    std::vector<Window> out;
    if (!XQueryTree(d, parent, &root, &up, &children, &n)) return out;
    for (unsigned int i = n; i-- > 0;) out.push_back(children[i]);
    if (children) XFree(children);
    return out;
}

// The child of the root that holds the window (the window itself, or its manager's frame).
Window top_level_of(Display* d, Window w) {
    const Window root = DefaultRootWindow(d);
    for (int depth = 0; depth < 64; ++depth) {
        Window r = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, w, &r, &parent, &children, &n)) return 0;
        if (children) XFree(children);
        if (parent == root || parent == 0) return w;
        w = parent;
    }
    return 0;
}

struct ScreenPoint {
    int x = 0, y = 0;
};

void expose_tree(Display* d, Window w) {
    XClearArea(d, w, 0, 0, 0, 0, True);
    for (Window child : children_top_first(d, w)) expose_tree(d, child);
}

// Where the touch lands on the screen; none when the window's size is out of range.
std::optional<ScreenPoint> screen_point(Display* d, Window w, double fx, double fy) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a)) return std::nullopt;
    const auto pixel = touch_pixel(a.width, a.height, fx, fy);
    if (!pixel) return std::nullopt;
    int sx = 0, sy = 0;
    Window child = 0;
    if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), pixel->x, pixel->y, &sx, &sy, &child)) return std::nullopt;
    return ScreenPoint{sx, sy};
}

WindowPicture picture_of(XImage* image, std::uint32_t width, std::uint32_t height) {
    WindowPicture p;
    p.width = width;
    p.height = height;
    p.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    const auto shift_of = [](unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return shift;
    };
    const int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask), bs = shift_of(image->blue_mask);
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
                        image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    std::uint8_t* out = p.rgb.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(image->data) + static_cast<std::size_t>(y) * image->bytes_per_line;
        for (std::uint32_t x = 0; x < width; ++x) {
            if (direct) {
                const std::uint8_t* px = row + static_cast<std::size_t>(x) * 4;  // blue, green, red, unused
                *out++ = px[2];
                *out++ = px[1];
                *out++ = px[0];
            } else {
                const unsigned long v = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
                *out++ = static_cast<std::uint8_t>((v & image->red_mask) >> rs);
                *out++ = static_cast<std::uint8_t>((v & image->green_mask) >> gs);
                *out++ = static_cast<std::uint8_t>((v & image->blue_mask) >> bs);
            }
        }
    }
    return p;
}

// The detached cursor and let-go threads, counted so that close_window_system can cut their
// waits short and see them end: one that woke after the connection closed would open another
// to a display going away, and Xlib ends the process when that connection is lost under it.
struct HelperThreads {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t running = 0;
    bool closing = false;
};
HelperThreads& helper_threads() {
    static HelperThreads* helpers = new HelperThreads;  // never destroyed, as the threads may outlive main
    return *helpers;
}

// Waits for the span, or less once the window system closes.
void helper_wait(std::chrono::nanoseconds span) {
    HelperThreads& h = helper_threads();
    std::unique_lock lock(h.mutex);
    h.changed.wait_for(lock, span, [&] { return h.closing; });
}

class HelperClock final : public core::WaitClock {
public:
    time_point now() noexcept override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::nanoseconds span) override { helper_wait(span); }
};

void helper_ended() {
    HelperThreads& h = helper_threads();
    std::lock_guard lock(h.mutex);
    --h.running;
    h.changed.notify_all();
}

void start_named_thread(const char* name, std::function<void()> body) {
    {
        HelperThreads& h = helper_threads();
        std::lock_guard lock(h.mutex);
        ++h.running;
    }
    try {
        std::thread([name, body = std::move(body)] {
            core::set_current_thread_name(name);
            body();
            helper_ended();
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the cursor stays where the touch left it; nothing else depends on it.
        helper_ended();
    }
}

HeldWindows& held_windows() {
    static HeldWindows* held = new HeldWindows;
    return *held;
}

// Where the desktop cursor was before the phone took it, and the last point injected.
struct CursorSlot {
    std::mutex mutex;
    bool active = false;
    ScreenPoint saved, last;
};
CursorSlot& cursor_slot() {
    static CursorSlot* slot = new CursorSlot;
    return *slot;
}

// Saves the cursor (unless a gesture holds it already), holds the window, and tells whether the
// window is the one under the point.
bool store_cursor_slot(ScreenPoint point, Window window) {
    bool on_top = false;
    ScreenPoint cursor;
    {
        XLock x;
        Display* d = x.display();
        if (!d) return false;
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        if (XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask)) cursor = {rx, ry};
        int tx = 0, ty = 0;
        Window under = 0;
        XTranslateCoordinates(d, DefaultRootWindow(d), DefaultRootWindow(d), point.x, point.y, &tx, &ty, &under);
        on_top = under != 0 && under == top_level_of(d, window);
    }
    {
        CursorSlot& slot = cursor_slot();
        std::lock_guard lock(slot.mutex);
        if (!slot.active) slot.saved = cursor;
        slot.active = true;
        slot.last = point;
    }
    hold_remote_window(window);
    return on_top;
}

void take_cursor_slot(Window window) {
    std::optional<platform::ScreenPoint> back;
    {
        CursorSlot& slot = cursor_slot();
        std::lock_guard lock(slot.mutex);
        if (slot.active) back = platform::ScreenPoint{slot.saved.x, slot.saved.y};
        slot.active = false;
    }
    start_named_thread("sonavel-remote-cursor", [back] {
        HelperClock clock;
        platform::delayed_set_cursor(back, clock);
    });
    schedule_window_release(window, std::chrono::milliseconds(250));
}

void fake_move(Display* d, ScreenPoint p) { extensions().xtest->XTestFakeMotionEvent(d, -1, p.x, p.y, CurrentTime); }

void fake_wheel(Display* d, int steps) {
    const unsigned int button = steps > 0 ? 4 : 5;
    for (int i = 0; i < std::abs(steps); ++i) {
        extensions().xtest->XTestFakeButtonEvent(d, button, True, CurrentTime);
        extensions().xtest->XTestFakeButtonEvent(d, button, False, CurrentTime);
    }
}

}  // namespace

std::optional<WindowHandle> find_window_titled(std::string_view title) {
    XLock x;
    Display* d = x.display();
    if (!d || title.empty()) return std::nullopt;
    for (Window w : children_top_first(d, DefaultRootWindow(d))) {
        if (!viewable(d, w)) continue;
        if (title_of(x, w) == title) return w;
        // Under a window manager the top level is its frame; the client is inside.
        for (Window inner : children_top_first(d, w))
            if (viewable(d, inner) && title_of(x, inner) == title) return inner;
    }
    return std::nullopt;
}

bool window_usable(WindowHandle window) {
    XLock x;
    return x.display() && viewable(x.display(), window);
}

bool window_released(WindowHandle window) {
    XLock x;
    XWindowAttributes a{};
    return x.display() && XGetWindowAttributes(x.display(), window, &a) && a.override_redirect;
}

std::optional<WindowPicture> remote_window_bitmap(WindowHandle window) {
    XLock x;
    Display* d = x.display();
    if (!d) return std::nullopt;
    XWindowAttributes a{};
    if (!viewable(d, window, &a)) return std::nullopt;
    if (a.width < 1 || a.height < 1 || a.width > 8192 || a.height > 8192) return std::nullopt;
    // Straight from the screen: the window opened for the phone lies on top (it is raised while
    // the phone works it). A window partly off the screen cannot be read that way; its
    // Composite-redirected pixmap can, once the window has drawn itself into it.
    XImage* image =
        XGetImage(d, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!image && x.state().composite) {
        if (x.state().redirected.insert(window).second) {
            extensions().composite->XCompositeRedirectWindow(d, window, CompositeRedirectAutomatic);
            expose_tree(d, window);
            return std::nullopt;
        }
        if (const Pixmap pixmap = extensions().composite->XCompositeNameWindowPixmap(d, window)) {
            image = XGetImage(d, pixmap, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                              ZPixmap);
            XFreePixmap(d, pixmap);
        }
    }
    if (!image) return std::nullopt;
    WindowPicture picture = picture_of(image, static_cast<std::uint32_t>(a.width), static_cast<std::uint32_t>(a.height));
    XDestroyImage(image);
    return picture;
}

void inject_touch_input(WindowHandle window, double fx, double fy, Kind kind, int steps) {
    std::optional<ScreenPoint> point;
    {
        XLock x;
        if (!x.display() || !x.state().xtest) return;
        point = screen_point(x.display(), window, fx, fy);
    }
    if (!point) return;
    switch (kind) {
        case Kind::Down: {
            if (!store_cursor_slot(*point, window)) {
                take_cursor_slot(window);  // another window lies over the editor there
                return;
            }
            XLock x;
            fake_move(x.display(), *point);
            extensions().xtest->XTestFakeButtonEvent(x.display(), 1, True, CurrentTime);
            return;
        }
        case Kind::Move: {
            int dx = 0, dy = 0;
            {
                CursorSlot& slot = cursor_slot();
                std::lock_guard lock(slot.mutex);
                if (!slot.active) return;
                dx = point->x - slot.last.x;
                dy = point->y - slot.last.y;
                slot.last = *point;
            }
            XLock x;
            extensions().xtest->XTestFakeRelativeMotionEvent(x.display(), dx, dy, CurrentTime);
            return;
        }
        case Kind::Up: {
            {
                XLock x;
                extensions().xtest->XTestFakeButtonEvent(x.display(), 1, False, CurrentTime);
            }
            take_cursor_slot(window);
            return;
        }
        case Kind::Wheel: {
            if (store_cursor_slot(*point, window)) {
                XLock x;
                fake_move(x.display(), *point);
                fake_wheel(x.display(), steps);
            }
            take_cursor_slot(window);
            return;
        }
    }
}

void post_touch_messages(WindowHandle window, double fx, double fy, Kind kind, int steps) {
    if ((kind == Kind::Down || kind == Kind::Wheel) && (window_released(window) || window_hold_generation(window)))
        hold_remote_window(window);
    {
        XLock x;
        Display* d = x.display();
        if (!d) return;
        const auto point = screen_point(d, window, fx, fy);
        if (!point) return;
        const Window root = DefaultRootWindow(d);
        // The deepest viewable window under the point, from the editor down.
        Window target = window;
        for (int depth = 0; depth < 64; ++depth) {
            int cx = 0, cy = 0;
            Window child = 0;
            if (!XTranslateCoordinates(d, root, target, point->x, point->y, &cx, &cy, &child) || child == 0) break;
            target = child;
        }
        int tx = 0, ty = 0;
        Window ignored = 0;
        XTranslateCoordinates(d, root, target, point->x, point->y, &tx, &ty, &ignored);
        const auto send = [&](int type, unsigned int button, unsigned int state) {
            XEvent e{};
            if (type == MotionNotify) {
                e.xmotion = XMotionEvent{MotionNotify, 0, True, d, target, root, 0, CurrentTime, tx, ty,
                                         point->x, point->y, state, NotifyNormal, True};
                XSendEvent(d, target, True, PointerMotionMask | ButtonMotionMask | Button1MotionMask, &e);
            } else {
                e.xbutton = XButtonEvent{type, 0, True, d, target, root, 0, CurrentTime, tx, ty,
                                         point->x, point->y, state, button, True};
                XSendEvent(d, target, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
            }
        };
        switch (kind) {
            case Kind::Down:
                send(MotionNotify, 0, 0);
                send(ButtonPress, Button1, 0);
                break;
            case Kind::Move: send(MotionNotify, 0, Button1Mask); break;
            case Kind::Up: send(ButtonRelease, Button1, Button1Mask); break;
            case Kind::Wheel:
                for (int i = 0; i < std::abs(steps); ++i) {
                    const unsigned int button = steps > 0 ? Button4 : Button5;
                    send(ButtonPress, button, 0);
                    send(ButtonRelease, button, steps > 0 ? Button4Mask : Button5Mask);
                }
                break;
        }
    }
    if (kind == Kind::Up || kind == Kind::Wheel) schedule_window_release(window, std::chrono::milliseconds(250));
}

void hold_remote_window(WindowHandle window) {
    held_windows().hold(window);
    {
        XLock x;
        if (x.display()) XRaiseWindow(x.display(), window);
    }
    schedule_window_release(window, std::chrono::seconds(8));
}

void schedule_window_release(WindowHandle window, std::chrono::milliseconds delay) {
    const auto generation = held_windows().generation(window);
    if (!generation) return;
    start_named_thread("sonavel-remote-letgo", [window, generation = *generation, delay] {
        helper_wait(delay);
        held_windows().release_if_current(window, generation, [window] {
            // A window opened for the phone goes back under the desktop's windows; one the user
            // opened stays where it is.
            XLock x;
            XWindowAttributes a{};
            if (x.display() && XGetWindowAttributes(x.display(), window, &a) && a.override_redirect)
                XLowerWindow(x.display(), window);
        });
    });
}

std::optional<std::uint64_t> window_hold_generation(WindowHandle window) { return held_windows().generation(window); }

}  // namespace daw::remote

namespace daw::remote {

void close_window_system() {
    {
        // The waiting threads do their work at once, on a display that is still there.
        HelperThreads& h = helper_threads();
        std::unique_lock lock(h.mutex);
        h.closing = true;
        h.changed.notify_all();
        h.changed.wait(lock, [&] { return h.running == 0; });
        h.closing = false;
    }
    XState& s = x_state();
    std::lock_guard lock(s.mutex);
    if (s.display) XCloseDisplay(s.display);
    s.display = nullptr;
    s.tried = false;
    s.redirected.clear();
}

}  // namespace daw::remote
