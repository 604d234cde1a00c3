// The hearing side's seams with the desktop window: the exported form of the window's tree, and
// the frame's input handed to the bindings and lists and taken back.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "hearing/screen_reader.hpp"
#include "hearing/shell_link.hpp"
#include "shell/a11y.hpp"

namespace daw::hearing {
namespace {

using shell::Role;
namespace st = shell::node_state;

TEST(ScreenReaderExport, NodesKeepTheirParentsStatesAndNumbers) {
    shell::A11yTree tree;
    tree.begin_frame(1);
    // A pushed node becomes the parent of everything published until its pop. The two pops below
    // close list and dialog, so the fader that follows is a top node again.
    tree.push(Role::Dialog, "hearing", "Menu", {10, 80, 480, 300});
    tree.push(Role::List, "list", "Menu", {10, 100, 460, 240});
    tree.publish(Role::ListRow, "New project", "New project", {10, 100, 460, 24}, {}, st::kSelected | st::kFocused);
    tree.publish(Role::ListRow, "Recent projects", "Recent projects", {10, 124, 460, 24});
    tree.pop();
    tree.pop();
    tree.publish(Role::Fader, "gain", "Drums volume", {0, 0, 20, 100}, "-6.5 dB");
    tree.publish(Role::Fader, "silent", "Bass volume", {0, 0, 20, 100}, "-inf dB", st::kDisabled);
    tree.publish(Role::Toggle, "mute", "Mute", {0, 0, 20, 20}, "on", st::kChecked);
    tree.publish(Role::Status, "speech-1", "Muted", {});

    const std::vector<AccessibleNode> nodes = accessible_nodes(tree.nodes());
    // The export keeps publishing order: dialog, list, two rows, two faders, toggle and status.
    // The indexes below rely on it.
    ASSERT_EQ(nodes.size(), 8u);
    const AccessibleNode &dialog = nodes[0], &list = nodes[1], &first = nodes[2], &second = nodes[3];
    EXPECT_EQ(dialog.parent, 0u) << "a top node hangs under the window's frame";
    // Zero stands for the window's frame as a parent, so no node may have it as its own id.
    EXPECT_NE(dialog.id, 0u);
    EXPECT_EQ(list.parent, dialog.id);
    EXPECT_EQ(first.parent, list.id);
    EXPECT_EQ(second.parent, list.id);
    EXPECT_NE(first.id, second.id);
    EXPECT_TRUE(first.selectable && first.selected && first.focused && first.focusable);
    EXPECT_FALSE(second.selected || second.focused);
    EXPECT_EQ(first.y, 100);
    EXPECT_EQ(first.width, 460);

    EXPECT_EQ(nodes[4].number, -6.5);
    EXPECT_EQ(nodes[4].value, "-6.5 dB");
    EXPECT_EQ(nodes[5].number, std::nullopt) << "minus infinity has no number to report";
    EXPECT_FALSE(nodes[5].enabled);
    EXPECT_TRUE(nodes[6].checkable && nodes[6].checked);
    EXPECT_EQ(nodes[6].number, std::nullopt) << "only value controls carry a number";
    // The status node carries the spoken sentence and is the one that interrupts; a fader's
    // changing value must not announce itself.
    EXPECT_EQ(nodes[7].live, LiveSetting::Assertive);
    EXPECT_EQ(nodes[4].live, LiveSetting::Off);

    // The same tree next frame gives the same identities; a new sentence gets a new one.
    tree.begin_frame(2);
    tree.publish(Role::Status, "speech-2", "Unmuted", {});
    EXPECT_NE(accessible_nodes(tree.nodes())[0].id, nodes[7].id);
}

TEST(ScreenReaderExport, LeadingNumbers) {
    struct Case {
        std::string_view text;
        std::optional<double> number;
    };
    // A sign or a blank may come before the number, and whatever follows it is ignored. "-inf" has
    // to be left out explicitly, since common number parsers would accept it as minus infinity.
    for (const Case& c : std::vector<Case>{{"-6.5 dB", -6.5}, {"+3 dB", 3.0}, {"50 %", 50.0}, {" 0.25", 0.25},
                                           {"-inf dB", std::nullopt}, {"center", std::nullopt}, {"", std::nullopt}})
        EXPECT_EQ(leading_number(c.text), c.number) << c.text;
}

// Sets only key and modifiers. The event's remaining defaults must describe a key going down, as
// the routed event is expected to be pressed.
shell::InputEvent press(int key, int mods = 0) {
    shell::InputEvent e;
    e.key = key;
    e.mods = mods;
    return e;
}

TEST(WindowInput, KeysAndTextReachTheHearingSideAndWhatItTakesIsConsumed) {
    shell::InputFrame input;
    input.push(press(GLFW_KEY_DOWN));
    input.push(press(GLFW_KEY_F10));                   // kept for the window's menu key
    input.push(press(GLFW_KEY_F5, shell::kModShift));
    shell::InputEvent typed;
    typed.kind = shell::InputEvent::Kind::Char;
    typed.codepoint = U'\u00e9';
    input.push(typed);
    shell::InputEvent taken = press(GLFW_KEY_A);
    taken.consumed = true;                             // another handler had it already
    input.push(taken);
    input.push(press(GLFW_KEY_LEFT_SHIFT));            // no key number: not routed

    const RoutedInput routed = route_input(input, shell::KeyChord{GLFW_KEY_F10, 0});
    // Six events went in and three come out: Down, Shift+F5 and the typed character. F10 was
    // reserved, A was already consumed and Left Shift has no number. The routed indexes therefore
    // differ from those in the input frame, where Shift+F5 is number 2 and the character number 3.
    ASSERT_EQ(routed.events.size(), 3u);
    EXPECT_EQ(routed.events[0].key, keys::kDown);
    EXPECT_TRUE(routed.events[0].pressed);
    EXPECT_EQ(routed.events[1].key, keys::function_key(5));
    EXPECT_TRUE(routed.events[1].shift);
    EXPECT_FALSE(routed.events[1].ctrl);
    EXPECT_EQ(routed.events[2].kind, InputEvent::Kind::Text);
    // Text is handed over as UTF-8, so the single code point U+00E9 arrives as two bytes.
    EXPECT_EQ(routed.events[2].text, "\xC3\xA9");

    // The bindings took Shift+F5; Down and the text stay for the window.
    std::vector<InputEvent> remaining{routed.events[0], routed.events[2]};
    consume_taken(input, routed, remaining);
    // Kept as a reference on purpose: the checks after the second call have to see its marks on
    // the same events.
    const auto& events = input.events();
    EXPECT_FALSE(events[0].consumed);
    EXPECT_FALSE(events[1].consumed);
    EXPECT_TRUE(events[2].consumed);
    EXPECT_FALSE(events[3].consumed);

    // An open list takes everything it was given.
    consume_taken(input, routed, {});
    EXPECT_TRUE(events[0].consumed && events[3].consumed);
    EXPECT_FALSE(events[1].consumed) << "F10 was never handed over";
}

TEST(WindowInput, KeyNumbersMatchTheBindingsNames) {
    struct Case {
        int toolkit;
        std::string_view name;
    };
    // Each toolkit key goes through the hearing side's number to the name used in bindings. Both
    // Enter keys must end up with one name, so a binding for Enter works from the keypad too.
    for (const Case& c : std::vector<Case>{{GLFW_KEY_UP, "Up"}, {GLFW_KEY_ENTER, "Enter"}, {GLFW_KEY_KP_ENTER, "Enter"},
                                           {GLFW_KEY_PAGE_DOWN, "PageDown"}, {GLFW_KEY_SLASH, "Slash"},
                                           {GLFW_KEY_COMMA, "Comma"}, {GLFW_KEY_SEMICOLON, "Semicolon"},
                                           {GLFW_KEY_7, "7"}, {GLFW_KEY_M, "M"}, {GLFW_KEY_F12, "F12"},
                                           {GLFW_KEY_GRAVE_ACCENT, "Backtick"}, {GLFW_KEY_EQUAL, "Equals"}}) {
        const auto key = hearing_key(c.toolkit);
        // Stops the test before the empty optional would be dereferenced in the next line.
        ASSERT_TRUE(key) << c.name;
        EXPECT_EQ(key_name(*key), c.name);
    }
    // Modifiers have no number of their own; they arrive only as flags on other keys.
    EXPECT_EQ(hearing_key(GLFW_KEY_LEFT_CONTROL), std::nullopt);
}

}  // namespace
}  // namespace daw::hearing
