#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <GLFW/glfw3.h>

#include "shell/input_queue.hpp"
#include "shell/view_host.hpp"

namespace daw::shell {
namespace {

InputEvent press(int key, int mods = 0, InputEvent::Kind kind = InputEvent::Kind::KeyPress) {
    InputEvent e;
    e.kind = kind;
    e.key = key;
    e.mods = mods;
    return e;
}

TEST(InputFrame, TakingAKeyConsumesEveryMatchingPressButNoRelease) {
    InputFrame input;
    input.push(press(GLFW_KEY_Z, kModCtrl | kModShift));
    input.push(press(GLFW_KEY_Z, kModCtrl, InputEvent::Kind::KeyRelease));
    input.push(press(GLFW_KEY_Z, kModCtrl, InputEvent::Kind::KeyRepeat));

    EXPECT_TRUE(input.has_key({GLFW_KEY_Z, kModCtrl | kModShift}));
    EXPECT_TRUE(input.take_key({GLFW_KEY_Z, kModCtrl}));  // Shift is not named, so it is ignored
    EXPECT_FALSE(input.take_key({GLFW_KEY_Z, kModCtrl}));
    EXPECT_EQ(input.count_presses(GLFW_KEY_Z), 1u);  // repeats and releases are not new presses

    InputFrame held;
    held.push(press(GLFW_KEY_A));
    EXPECT_FALSE(held.quiet());
    held.consume_all_keys();
    EXPECT_FALSE(held.has_key({GLFW_KEY_A, 0}));
}

TEST(InputFrame, TextAndScrollAreConsumedInOrder) {
    InputFrame input;
    for (char32_t c : {U'п', U'a'}) {
        InputEvent e;
        e.kind = InputEvent::Kind::Char;
        e.codepoint = c;
        input.push(e);
    }
    InputEvent scroll;
    scroll.kind = InputEvent::Kind::Scroll;
    scroll.dy = 1.5;
    input.push(scroll);
    scroll.mods = kModCtrl;
    scroll.dy = -2.0;
    input.push(scroll);

    EXPECT_EQ(input.take_text(), U"пa");
    EXPECT_EQ(input.take_text(), U"");
    EXPECT_EQ(input.take_scroll(kModCtrl), -2.0);
    EXPECT_EQ(input.take_scroll(), 1.5);
    EXPECT_EQ(input.take_scroll(), std::nullopt);
}

TEST(ViewHost, MenusKeepTheirOrderAndItemsSortStably) {
    ViewHost host;
    host.add_menu_item({"Track", "B", "", 5, {}, {}, {}});
    host.add_menu_item({"Tools", "X", "", 0, {}, {}, {}});
    host.add_menu_item({"Track", "A", "", 1, {}, {}, {}});
    host.add_menu_item({"Track", "C", "", 5, {}, {}, {}});
    const auto menus = host.menus();
    EXPECT_EQ(menus, (std::vector<std::string>{"File", "Edit", "View", "Track", "Window", "Help", "Tools"}));
    std::string order;
    for (const MenuItemView* item : host.items_of("Track")) order += item->label;
    EXPECT_EQ(order, "ABC");
}

TEST(ViewHost, AToolWindowIdHasOneOwner) {
    ViewHost host;
    EXPECT_TRUE(host.add_tool_window({kVersionsWindow, "Versions", 460, 520, {}}));
    EXPECT_FALSE(host.add_tool_window({kVersionsWindow, "Versions", 380, 160, {}}));
    EXPECT_TRUE(host.add_tool_window({kStemsWindow, "Stems", 380, 220, {}}));
    ASSERT_EQ(host.tool_windows().size(), 2u);
    EXPECT_EQ(host.tool_windows()[0].width, 460.0f);
}

// What the toolkit sees of one button frame by frame when presses come between frames: "p" is a
// press, "D"/"U" a frame held/not held now, lower case the same long after a first click; each
// frame shows "d" (down), "u" (up) or "2" (down, completing a double click).
std::string shown_frames(std::string_view steps) {
    ButtonFrames button;
    std::string shown;
    for (char c : steps) {
        if (c == 'p') {
            button.pressed();
            continue;
        }
        const ButtonFrame f = button.frame(c == 'D' || c == 'd', c == 'D' || c == 'U');
        shown += f.double_click ? '2' : f.down ? 'd' : 'u';
    }
    return shown;
}

TEST(ButtonFrames, EveryPressReachesTheToolkitInAFrameOfItsOwn) {
    struct Case {
        std::string_view steps, shown;
    };
    for (const Case& c : {
             Case{"pUU", "du"},           // a click quicker than a frame still shows down once
             Case{"pDDU", "ddu"},         // held, then let go
             Case{"ppUU", "2u"},          // two presses before one frame: the double click they were
             Case{"pUpUUU", "du2u"},      // the second press came while the first was shown: the
                                          // release shows first, then the press as a double click
             Case{"pDpDDDU", "du2du"},    // ...also while the second press is still held
             Case{"pupuuu", "dudu"},      // long after the first click: two clicks
         })
        EXPECT_EQ(shown_frames(c.steps), c.shown) << c.steps;

    // A held-back press says so, so that the window draws the frame that shows it without waiting
    // for another event.
    ButtonFrames b;
    b.pressed();
    EXPECT_TRUE(b.frame(false, true).down);
    b.pressed();
    EXPECT_FALSE(b.frame(false, true).down);
    EXPECT_TRUE(b.pending());
    EXPECT_TRUE(b.frame(false, true).down);
    EXPECT_FALSE(b.pending());
}

TEST(ButtonFrames, APressAndAReleaseAreShownWhereTheyHappened) {
    const auto place = [](const ButtonFrame& f) { return f.at ? std::pair{f.at->x, f.at->y} : std::pair{-1.0, -1.0}; };
    ButtonFrames b;
    // Pressed and let go before a frame, and the pointer moved on before the next: the release is
    // not shown where the pointer went.
    // The modifier keys go with them: a Shift pressed after the release is not part of the click.
    b.pressed({10, 20, 0});
    b.released({12, 22, 0});
    EXPECT_EQ(place(b.frame(false, false)), (std::pair{10.0, 20.0}));
    const ButtonFrame release = b.frame(false, true);
    EXPECT_EQ(place(release), (std::pair{12.0, 22.0}));
    EXPECT_EQ(release.at->mods, 0);
    b.pressed({1, 1, GLFW_MOD_CONTROL});
    EXPECT_EQ(b.frame(true, false).at->mods, GLFW_MOD_CONTROL);
    b.released({1, 1, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT});
    EXPECT_EQ(b.frame(false, false).at->mods, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
    EXPECT_FALSE(b.frame(false, true).at);  // nothing happening: the pointer as it is
    // Held across frames, then let go.
    b.pressed({1, 1});
    EXPECT_EQ(place(b.frame(true, false)), (std::pair{1.0, 1.0}));
    EXPECT_FALSE(b.frame(true, false).at);
    b.released({5, 6});
    EXPECT_EQ(place(b.frame(false, false)), (std::pair{5.0, 6.0}));
    // A release shown ahead of a press held back: each where it came.
    b.pressed({7, 7});
    EXPECT_TRUE(b.frame(true, false).down);
    b.released({8, 8});
    b.pressed({9, 9});
    const ButtonFrame early = b.frame(true, true);
    EXPECT_FALSE(early.down);
    EXPECT_EQ(place(early), (std::pair{8.0, 8.0}));
    EXPECT_EQ(place(b.frame(true, true)), (std::pair{9.0, 9.0}));
}

}  // namespace
}  // namespace daw::shell
