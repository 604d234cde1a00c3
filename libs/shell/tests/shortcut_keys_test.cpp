/*
 * Each test packs key presses and typed letters into an InputFrame, hands it to one of the
 * shortcut functions and checks both the answer and what is left in the frame. What is left
 * matters because several functions look at the same frame in turn: a key that one has consumed is
 * gone for the next, and a key it leaves must still be found. Modifiers come in two ways, as part
 * of a press and as a separate held value. The Alt gesture also needs a state that lasts over
 * several frames.
 */
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include "shell/shortcut_keys.hpp"

namespace daw::shell {
namespace {

// Kind is left at its default, which stands for a key press; typed below has to set it.
InputEvent press(int key, int mods = 0) {
    InputEvent e;
    e.key = key;
    e.mods = mods;
    return e;
}
// A typed letter carries no key and no modifiers, so a function can learn of Alt or Ctrl only from
// the held value it is given.
InputEvent typed(char32_t c) {
    InputEvent e;
    e.kind = InputEvent::Kind::Char;
    e.codepoint = c;
    return e;
}
// Events keep their order of arrival, which the tool test below relies on.
InputFrame frame(const std::vector<InputEvent>& events) {
    InputFrame input;
    for (const InputEvent& e : events) input.push(e);
    return input;
}

// Extra modifiers spoil a match just as missing ones do. Ctrl+E therefore does not fire while
// Ctrl+Alt is held, which leaves Ctrl+Alt+E free for an action of its own.
TEST(ShortcutKeys, AChordMatchesOnlyWithExactlyItsModifiers) {
    struct Case {
        KeyChord chord;
        int held;
        bool matches;
    };
    for (const Case& c : std::vector<Case>{
             {{GLFW_KEY_SPACE, 0}, 0, true},
             {{GLFW_KEY_SPACE, 0}, kModShift, false},
             {{GLFW_KEY_SPACE, 0}, kModCtrl, false},
             {{GLFW_KEY_SPACE, 0}, kModAlt, false},
             {{GLFW_KEY_1, 0}, kModAlt, false},
             {{GLFW_KEY_1, kModAlt}, kModAlt, true},
             {{GLFW_KEY_E, kModCtrl}, kModCtrl | kModAlt, false},
             {{GLFW_KEY_E, kModCtrl | kModAlt}, kModCtrl | kModAlt, true},
             {{GLFW_KEY_E, kModCtrl | kModAlt}, kModCtrl, false},
             {{GLFW_KEY_S, kModCtrl}, kModCtrl | kModShift, false},
             {{GLFW_KEY_S, kModCtrl | kModShift}, kModCtrl, false},
             {{GLFW_KEY_S, kModCtrl | kModShift}, kModCtrl | kModShift, true},
             {{GLFW_KEY_H, 0}, kModShift, false},
             {{GLFW_KEY_UP, kModShift}, kModShift | kModAlt, false},
             {{GLFW_KEY_S, kModAlt}, 0, false},
             {{GLFW_KEY_S, kModCtrl}, kModSuper, true},           // either command modifier
             {{GLFW_KEY_S, kModCtrl}, kModCtrl | 0x10, true},     // Caps Lock is no modifier
         }) {
        EXPECT_EQ(chord_matches(c.chord, c.held), c.matches) << c.chord.key << " " << c.chord.mods << " " << c.held;
    }
}

// The whole FileKeys record is compared, so a press that raises a second flag fails as well:
// Ctrl+Shift+S must give save_as without save.
TEST(ShortcutKeys, FileKeysTakeSaveAsBeforeSaveAndLeaveTypingKeysToTextFields) {
    struct Case {
        std::vector<InputEvent> events;
        bool text_focus;
        FileKeys expected;
    };
    FileKeys save_as;
    save_as.save_as = true;
    FileKeys save;
    save.save = true;
    FileKeys play;
    play.play_stop = true;
    FileKeys pause;
    pause.play_pause = true;
    FileKeys open_only;
    open_only.open = true;
    // One frame can hold several presses, and each raises its own flag; none hides the others.
    FileKeys undo_redo_home;
    undo_redo_home.undo = undo_redo_home.redo = undo_redo_home.to_start = true;
    FileKeys dawproject;
    dawproject.export_dawproject = true;
    // In the last case a text field has focus: undo and Space belong to the field, while Ctrl+O
    // still opens.
    for (const Case& c : std::vector<Case>{
             {{press(GLFW_KEY_E, kModCtrl)}, false, dawproject},
             {{press(GLFW_KEY_E, kModCtrl | kModAlt)}, false, FileKeys{}},  // the export window's
             {{press(GLFW_KEY_S, kModCtrl | kModShift)}, false, save_as},
             {{press(GLFW_KEY_S, kModCtrl)}, false, save},
             {{press(GLFW_KEY_SPACE, kModShift)}, false, play},
             {{press(GLFW_KEY_SPACE, kModCtrl)}, false, pause},
             {{press(GLFW_KEY_Z, kModCtrl), press(GLFW_KEY_Y, kModCtrl), press(GLFW_KEY_HOME)}, false, undo_redo_home},
             {{press(GLFW_KEY_Z, kModCtrl), press(GLFW_KEY_SPACE), press(GLFW_KEY_O, kModCtrl)}, true, open_only},
         }) {
        InputFrame input = frame(c.events);
        EXPECT_EQ(global_file_keys(input, c.text_focus), c.expected);
    }
    InputFrame mixdown = frame({press(GLFW_KEY_E, kModCtrl | kModAlt)});
    (void)global_file_keys(mixdown, false);
    // A chord that is not a file key must stay in the frame, or the window it belongs to would
    // never see it.
    EXPECT_TRUE(mixdown.has_key({GLFW_KEY_E, kModCtrl | kModAlt}));
    // What a text field keeps is still there for it.
    InputFrame input = frame({press(GLFW_KEY_SPACE)});
    (void)global_file_keys(input, true);
    EXPECT_TRUE(input.has_key({GLFW_KEY_SPACE, 0}));
}

TEST(ShortcutKeys, ALetterKeyOrItsRussianLetterActsOnlyWithoutModifiersAndFocus) {
    struct Case {
        std::vector<InputEvent> events;
        bool text_focus;
        int held;
        bool fires;
    };
    for (const Case& c : std::vector<Case>{
             {{press(GLFW_KEY_F)}, false, 0, true},
             {{typed(U'а')}, false, 0, true},      // a Russian layout that reports no key
             {{typed(U'а')}, true, 0, false},      // typing into a field
             {{press(GLFW_KEY_F, kModAlt)}, false, kModAlt, false},
             {{press(GLFW_KEY_G)}, false, 0, false},
         }) {
        InputFrame input = frame(c.events);
        EXPECT_EQ(auto_scroll_key(input, c.text_focus, c.held), c.fires);
    }
    // The letter з sits on the P key of the Russian layout, so this frame holds one press for the
    // metronome and both forms of the loop key.
    InputFrame both = frame({press(GLFW_KEY_C), press(GLFW_KEY_P), typed(U'з')});
    EXPECT_TRUE(metronome_key(both, false, 0));
    EXPECT_FALSE(metronome_key(both, false, 0));  // consumed
    // The metronome took only its own press, so the loop key still fires from the same frame.
    EXPECT_TRUE(loop_key(both, false, 0));
    EXPECT_TRUE(both.has_char(U'з'));  // letters are only looked at
}

// These functions differ in how much they take from a frame: one tool per call, one delete key,
// but all start screen keys at once.
TEST(ShortcutKeys, ToolsSelectionStartScreenAndClipboard) {
    InputFrame tools = frame({press(GLFW_KEY_7), press(GLFW_KEY_3)});
    // The result is a tool index and not the digit: key 3 gives 2 and key 7 gives 3. Each call
    // consumes one press, so a caller gets the second tool only by asking again.
    EXPECT_EQ(tool_keys(tools), 2);  // in test order, not arrival order: 3 before 7
    EXPECT_EQ(tool_keys(tools), 3);
    EXPECT_EQ(tool_keys(tools), std::nullopt);
    InputFrame ctrl_digit = frame({press(GLFW_KEY_2, kModCtrl)});
    // A digit with Ctrl is another chord and picks no tool.
    EXPECT_EQ(tool_keys(ctrl_digit), std::nullopt);

    InputFrame both = frame({press(GLFW_KEY_DELETE), press(GLFW_KEY_BACKSPACE)});
    EXPECT_TRUE(select_and_delete_keys(both).remove);
    EXPECT_TRUE(both.has_key({GLFW_KEY_BACKSPACE, 0}));  // Backspace only when no Delete

    InputFrame start = frame({press(GLFW_KEY_ESCAPE), press(GLFW_KEY_N, kModCtrl)});
    // Escape and Ctrl+N are both reported from the one frame.
    EXPECT_EQ(start_screen_keys(start), (StartScreenKeys{false, true, true}));

    InputFrame clip = frame({press(GLFW_KEY_C, kModCtrl), press(GLFW_KEY_V, kModCtrl | kModShift)});
    // Ctrl+Shift+V is not paste, so only the copy is reported here.
    EXPECT_EQ(clipboard_keys(clip, true, true), (ClipboardKeys{false, true, false, false}));
    InputFrame no_selection = frame({press(GLFW_KEY_C, kModCtrl), press(GLFW_KEY_V, kModCtrl)});
    // Without a selection Ctrl+C does nothing, while paste needs none and still works.
    EXPECT_EQ(clipboard_keys(no_selection, false, true), (ClipboardKeys{false, false, false, true}));
}

TEST(ShortcutKeys, TimelineKeysTakeShiftedLettersFirstAndNothingWhileTyping) {
    InputFrame input = frame({press(GLFW_KEY_H, kModShift), press(GLFW_KEY_G), press(GLFW_KEY_DOWN, kModCtrl)});
    const TimelineKeys keys = timeline_keys(input, false);
    EXPECT_TRUE(keys.shift_h);
    EXPECT_FALSE(keys.h);  // Shift+H is never H
    EXPECT_TRUE(keys.g);
    EXPECT_TRUE(keys.ctrl_down);
    InputFrame typing = frame({press(GLFW_KEY_H)});
    // With a text field in focus the whole record stays empty, so no single key slips through.
    EXPECT_EQ(timeline_keys(typing, true), TimelineKeys{});
    InputFrame russian = frame({typed(U'Р')});
    // The capital letter itself tells that Shift was down, since a typed event carries no
    // modifiers.
    EXPECT_TRUE(timeline_keys(russian, false).shift_h);
}

TEST(ShortcutKeys, AltAloneTogglesTheMenuAndAnythingElseSpoilsTheTap) {
    struct Step {
        std::vector<InputEvent> events;
        int held;
        bool toggles;
    };
    // Plays one frame per step and returns whether each one toggled the menu. The state lives
    // outside the loop because a tap spans frames: the press comes in one and the release in a
    // later one.
    auto run = [](std::vector<Step> steps) {
        std::uint8_t state = 2;
        std::vector<bool> out;
        for (const Step& s : steps) {
            InputFrame input = frame(s.events);
            out.push_back(step_alt_gesture(state, alt_tap(input, true, s.held, false)));
        }
        return out;
    };
    // The menu toggles on release, not on press. The second step has no events at all, so the
    // release is seen only from held falling to 0.
    EXPECT_EQ(run({{{press(GLFW_KEY_LEFT_ALT, kModAlt)}, kModAlt, false}, {{}, 0, true}}), (std::vector<bool>{false, true}));
    // Alt+Tab-like use: another key while Alt is held spoils it until Alt is released.
    EXPECT_EQ(run({{{press(GLFW_KEY_LEFT_ALT, kModAlt)}, kModAlt, false},
                   {{press(GLFW_KEY_I, kModAlt)}, kModAlt, false},
                   {{}, kModAlt, false},
                   {{}, 0, false}}),
              (std::vector<bool>{false, false, false, false}));
    // F10 needs no release and toggles in the frame of its press.
    EXPECT_EQ(run({{{press(GLFW_KEY_F10)}, 0, true}}), (std::vector<bool>{true}));
}

TEST(ShortcutKeys, HelpKeyAddsItsActionOnceAndDeleteIsOnlyCounted) {
    InputFrame input = frame({typed(U'?'), press(GLFW_KEY_DELETE)});
    // The action is already in the list, so a second entry would make the size 2. The question
    // mark is consumed even though nothing is added.
    std::vector<std::uint8_t> actions{kKeyboardHelpAction};
    help_key(input, actions);
    EXPECT_EQ(actions.size(), 1u);
    EXPECT_FALSE(input.has_char(U'?'));
    // Asking about Delete leaves the press in the frame, so the function that does the deleting
    // can still take it.
    EXPECT_TRUE(delete_presses(input));
    EXPECT_TRUE(input.has_key({GLFW_KEY_DELETE, 0}));
}

}  // namespace
}  // namespace daw::shell
