// Pictures of plug-in windows for the phone: the PNG and its box filter, the fingerprint, where
// touches land, window holds, and the X11 side on a display of the test's own.
#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "remote/window_x11.hpp"
#include "testsupport/virtual_display.hpp"
#include "testsupport/wait.hpp"

// Last: Xlib defines short names as macros.
#include <X11/Xlib.h>

namespace daw::remote {
namespace {

WindowPicture pattern(std::uint32_t width, std::uint32_t height) {
    WindowPicture p;
    p.width = width;
    p.height = height;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            p.rgb.push_back(static_cast<std::uint8_t>((x % 4) * 10 + y % 4));
            p.rgb.push_back(static_cast<std::uint8_t>(x % 251));
            p.rgb.push_back(200);
        }
    return p;
}

WindowPicture decode(const std::string& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    WindowPicture out;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return out;
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return {};
    out.width = image.width;
    out.height = image.height;
    return out;
}

TEST(ViewPictures, WideWindowsAreReducedByABoxFilter) {
    struct Case {
        std::uint32_t width, height, wanted;
        std::uint32_t out_width, out_height;  // 0: no picture
    };
    for (const Case& c : std::vector<Case>{
             {2000, 8, 1280, 1000, 4},  // 2 × 2000 > 3 × 1280: halved
             {1900, 8, 1280, 1900, 8},  // 2 × 1900 ≤ 3 × 1280: as it is
             {200, 4, 10, 50, 1},       // the wanted width is at least 64: a factor of 4
             {200, 3, 10, 0, 0},        // a factor of 4 is more than the height
         }) {
        const auto png = encode_view_png(pattern(c.width, c.height), c.wanted);
        if (c.out_width == 0) {
            EXPECT_FALSE(png) << c.width << "x" << c.height;
            continue;
        }
        ASSERT_TRUE(png);
        const WindowPicture got = decode(*png);
        EXPECT_EQ(got.width, c.out_width);
        EXPECT_EQ(got.height, c.out_height);
    }
    // Each channel is the block's mean with the remainder dropped: red of a 4 × 4 block holds
    // (0 + 10 + 20 + 30) × 4 + (0 + 1 + 2 + 3) × 4 = 264, and 264 / 16 is 16.
    const WindowPicture reduced = decode(*encode_view_png(pattern(200, 4), 10));
    ASSERT_EQ(reduced.rgb.size(), 50u * 3);
    EXPECT_EQ(reduced.rgb[0], 16);
    EXPECT_EQ(reduced.rgb[1], 1);  // green of columns 0..3: 6 / 4
    EXPECT_EQ(reduced.rgb[2], 200);
    // Not reduced, the pixels come back exactly.
    const WindowPicture same = pattern(30, 7);
    EXPECT_EQ(decode(*encode_view_png(same, 1280)).rgb, same.rgb);
}

TEST(ViewPictures, TheFingerprintFollowsThePictureAndTheWantedWidth) {
    const WindowPicture a = pattern(100, 20);
    WindowPicture sampled = a, unsampled = a;
    sampled.rgb[7] ^= 1;     // the 8th byte of the first chunk is read
    unsampled.rgb[1] ^= 1;   // the 2nd is not
    const std::uint64_t base = picture_fingerprint(a, 1280);
    EXPECT_EQ(picture_fingerprint(a, 1280), base);
    EXPECT_NE(picture_fingerprint(sampled, 1280), base);
    EXPECT_EQ(picture_fingerprint(unsampled, 1280), base);
    EXPECT_NE(picture_fingerprint(a, 1281), base);
    WindowPicture turned = a;
    std::swap(turned.width, turned.height);
    EXPECT_NE(picture_fingerprint(turned, 1280), base);
}

TEST(ViewPictures, TouchesLandOnWholePixelsOfTheWindow) {
    struct Case {
        std::int64_t width, height;
        double x, y;
        std::optional<PixelPoint> pixel;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : std::vector<Case>{
             {300, 200, 1.0, 1.0, PixelPoint{299, 199}},
             {300, 200, -0.5, 0.5, PixelPoint{0, 100}},  // 99.5 rounds away from zero
             {4, 4, 0.5, nan, PixelPoint{2, 0}},
             {300, 200, 2.0, -1e300, PixelPoint{299, 0}},
             {0, 200, 0.5, 0.5, std::nullopt},
             {300, 8193, 0.5, 0.5, std::nullopt},
             {8192, 1, 1.0, 0.0, PixelPoint{8191, 0}},
         })
        EXPECT_EQ(touch_pixel(c.width, c.height, c.x, c.y), c.pixel) << c.width << "x" << c.height << " " << c.x;
}

TEST(ViewPictures, PictureMessagesStartWithTheInsertOrTheVideoMark) {
    EXPECT_EQ(plugin_picture_message(0x1'0000'0102ull, "PNG"), std::string("\x02\x01\x00\x00PNG", 7));
    EXPECT_EQ(video_picture_message("JPG"), std::string("\xFF\xFF\xFF\xFFJPG", 7));
}

TEST(HeldWindows, OnlyTheNewestHoldIsLetGo) {
    HeldWindows held;
    int let_go = 0;
    const std::uint64_t first = held.hold(7);
    const std::uint64_t second = held.hold(7);  // a second touch renews the hold
    EXPECT_GT(second, first);
    EXPECT_FALSE(held.release_if_current(7, first, [&] { ++let_go; }));
    EXPECT_EQ(held.generation(7), second);
    EXPECT_TRUE(held.release_if_current(7, second, [&] { ++let_go; }));
    EXPECT_EQ(let_go, 1);
    EXPECT_FALSE(held.generation(7));
    EXPECT_FALSE(held.release_if_current(7, second, [&] { ++let_go; }));
}

// ---- X11, on an Xvfb of the test's own

struct TestWindows {
    Display* d = nullptr;
    ~TestWindows() {
        close_window_system();  // before the display goes
        if (d) XCloseDisplay(d);
    }
    Window make(const char* title, int x, int y, unsigned long colour, bool map) {
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, 300, 200, 0, 0, colour);
        XStoreName(d, w, title);
        if (map) XMapRaised(d, w);
        XSync(d, False);
        return w;
    }
    // The next event of the kind on the window, waiting as long as it takes up to a generous limit.
    std::optional<XEvent> next(int type, Window w) {
        std::optional<XEvent> found;
        testsupport::eventually([&] {
            while (XPending(d) > 0) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == type && e.xany.window == w) {
                    found = e;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
};

bool viewable_now(Display* d, Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

TEST(WindowView, EditorsAreFoundCopiedAndTouchedByTitle) {
    testsupport::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", display.name().c_str(), 1);
    TestWindows t;
    t.d = XOpenDisplay(display.name().c_str());
    ASSERT_TRUE(t.d);
    const char* title = "Gain \u2014 Bass";
    t.make(title, 500, 400, 0x000000, false);  // not shown: never chosen
    const Window editor = t.make(title, 50, 40, 0x30A060, true);
    t.make("Gain \u2014 Lead", 600, 500, 0x0000FF, true);
    ASSERT_TRUE(testsupport::eventually([&] { return viewable_now(t.d, editor); }));
    XSelectInput(t.d, editor, ButtonPressMask | ButtonReleaseMask);
    XSync(t.d, False);

    EXPECT_EQ(find_window_titled(title), editor);
    EXPECT_FALSE(find_window_titled("Gain \u2014 Bas"));
    EXPECT_TRUE(window_usable(editor));
    EXPECT_FALSE(window_released(editor));

    std::optional<WindowPicture> picture;
    ASSERT_TRUE(testsupport::eventually([&] {
        picture = remote_window_bitmap(editor);
        return picture && picture->rgb.size() == 300u * 200 * 3 && picture->rgb[0] == 0x30;
    }));
    EXPECT_EQ(picture->width, 300u);
    EXPECT_EQ(picture->height, 200u);
    EXPECT_EQ((std::vector<std::uint8_t>(picture->rgb.end() - 3, picture->rgb.end())),
              (std::vector<std::uint8_t>{0x30, 0xA0, 0x60}));

    const Window cover = t.make("cover", 0, 0, 0xFF0000, true);
    ASSERT_TRUE(testsupport::eventually([&] { return viewable_now(t.d, cover); }));

    // Events sent to the window under the point, in the window's own pixels.
    post_touch_messages(editor, 0.5, 0.5, TouchRequest::Kind::Down, 0);
    auto press = t.next(ButtonPress, editor);
    ASSERT_TRUE(press);
    EXPECT_TRUE(press->xbutton.send_event);
    EXPECT_EQ(press->xbutton.button, 1u);
    EXPECT_EQ(press->xbutton.x, 150);
    EXPECT_EQ(press->xbutton.y, 100);
    EXPECT_EQ(press->xbutton.x_root, 200);
    post_touch_messages(editor, 0.0, 1.0, TouchRequest::Kind::Wheel, -2);
    for (int i = 0; i < 2; ++i) {
        auto wheel = t.next(ButtonPress, editor);
        ASSERT_TRUE(wheel);
        EXPECT_EQ(wheel->xbutton.button, 5u);  // towards the user
        EXPECT_EQ(wheel->xbutton.y, 199);
    }

    // Real input: nothing while another window lies over the editor at the point. Events sent
    // to the cover afterwards come first, so no real click reached it.
    XSelectInput(t.d, cover, ButtonPressMask);
    XSync(t.d, False);
    Window root = 0, child = 0;
    int start_x = 0, start_y = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(t.d, DefaultRootWindow(t.d), &root, &child, &start_x, &start_y, &wx, &wy, &mask);
    inject_touch_input(editor, 0.5, 0.5, TouchRequest::Kind::Down, 0);
    post_touch_messages(cover, 0.5, 0.5, TouchRequest::Kind::Down, 0);
    auto on_cover = t.next(ButtonPress, cover);
    ASSERT_TRUE(on_cover);
    EXPECT_TRUE(on_cover->xbutton.send_event);
    // The refused touch puts the cursor back too; let that happen before the next gesture, or it
    // could move the cursor off the editor between its motion and its press. Waiting for the
    // thread by its name cannot tell: a thread that has not named itself yet is not seen.
    close_window_system();

    XUnmapWindow(t.d, cover);
    XSync(t.d, False);
    ASSERT_TRUE(testsupport::eventually([&] { return !viewable_now(t.d, cover); }));
    inject_touch_input(editor, 0.1, 0.1, TouchRequest::Kind::Down, 0);
    inject_touch_input(editor, 0.1, 0.1, TouchRequest::Kind::Up, 0);
    auto real = t.next(ButtonPress, editor);
    ASSERT_TRUE(real);
    EXPECT_FALSE(real->xbutton.send_event);
    EXPECT_EQ(real->xbutton.x, 30);  // round(299 × 0.1)
    EXPECT_EQ(real->xbutton.y, 20);
    ASSERT_TRUE(t.next(ButtonRelease, editor));
    EXPECT_TRUE(window_hold_generation(editor));
    // The desktop cursor goes back where it was.
    EXPECT_TRUE(testsupport::eventually([&] {
        int x = 0, y = 0;
        XQueryPointer(t.d, DefaultRootWindow(t.d), &root, &child, &x, &y, &wx, &wy, &mask);
        return x == start_x && y == start_y;
    }));
    // Closing the connection does the editor's pending let-go at once, so that no thread of it
    // connects to the display once the display has gone.
    close_window_system();
    EXPECT_FALSE(window_hold_generation(editor));
}

}  // namespace
}  // namespace daw::remote
