/*
 * Turns one frame's queued key and character events into plain flags, and leaves acting on them to
 * the caller. Most tests take their presses out of the shared InputFrame, so where two functions
 * want the same chord, such as Ctrl+O or Delete, the one called first gets it. The Alt gesture
 * needs two calls per frame: alt_tap condenses the input into an AltTap, then step_alt_gesture
 * folds that into a state byte which the caller keeps between frames.
 */
#include "shell/shortcut_keys.hpp"

#include <algorithm>

#include <GLFW/glfw3.h>

namespace daw::shell {

namespace {

KeyChord ctrl(int key) { return {key, kModCtrl}; }

// A press and the letter it types are joined into one result, so seeing both in the same frame
// still reports a single hit.
bool key_or_letter(InputFrame& input, int key, char32_t letter, bool text_focus, int held_mods) {
    // The letter test carries no modifiers of its own, so the modifiers held now have to rule out
    // chords here.
    if (text_focus || (held_mods & kModMask)) return false;
    const bool pressed = input.take_key({key, 0});
    return pressed || input.has_char(letter);
}

}  // namespace

FileKeys global_file_keys(InputFrame& input, bool text_focus) {
    FileKeys keys;
    keys.open = input.take_key(ctrl(GLFW_KEY_O));
    keys.save_as = input.take_key({GLFW_KEY_S, kModCtrl | kModShift});
    keys.save = input.take_key(ctrl(GLFW_KEY_S));
    keys.import = input.take_key(ctrl(GLFW_KEY_I));
    // With text focus these presses stay in the input, so a text field can still use Ctrl+Z, Space
    // or Home.
    if (!text_focus) {
        keys.undo = input.take_key(ctrl(GLFW_KEY_Z));
        keys.redo = input.take_key(ctrl(GLFW_KEY_Y));
        // Shift+Space plays or stops as Space does; Ctrl+Space is its own shortcut.
        keys.play_stop = input.take_key({GLFW_KEY_SPACE, 0}) || input.take_key({GLFW_KEY_SPACE, kModShift});
        keys.play_pause = input.take_key(ctrl(GLFW_KEY_SPACE));
        keys.to_start = input.take_key({GLFW_KEY_HOME, 0});
    }
    keys.export_dawproject = input.take_key(ctrl(GLFW_KEY_E));
    return keys;
}

std::optional<std::uint8_t> tool_keys(InputFrame& input) {
    constexpr int kKeys[] = {GLFW_KEY_2, GLFW_KEY_3, GLFW_KEY_7, GLFW_KEY_8};
    // Priority follows the table, not the order of pressing: with 3 and 8 in one frame, index 1
    // matches first, tool 2 is returned and the 8 stays in the input.
    for (std::uint8_t i = 0; i < 4; ++i)
        if (input.take_key({kKeys[i], 0})) return std::uint8_t(i + 1);
    return std::nullopt;
}

SelectDeleteKeys select_and_delete_keys(InputFrame& input) {
    SelectDeleteKeys keys;
    keys.select_all = input.take_key(ctrl(GLFW_KEY_A));
    // The short circuit leaves a Backspace in the input when Delete was found in the same frame.
    keys.remove = input.take_key({GLFW_KEY_DELETE, 0}) || input.take_key({GLFW_KEY_BACKSPACE, 0});
    return keys;
}

StartScreenKeys start_screen_keys(InputFrame& input) {
    StartScreenKeys keys;
    keys.open = input.take_key(ctrl(GLFW_KEY_O));
    keys.new_project = input.take_key(ctrl(GLFW_KEY_N));
    keys.close = input.take_key({GLFW_KEY_ESCAPE, 0});
    return keys;
}

ClipboardKeys clipboard_keys(InputFrame& input, bool selection, bool clipboard) {
    ClipboardKeys keys;
    // Without a selection these chords are not taken, so a later test can still receive them.
    if (selection) {
        keys.remove = input.take_key({GLFW_KEY_DELETE, 0}) || input.take_key({GLFW_KEY_BACKSPACE, 0});
        keys.copy = input.take_key(ctrl(GLFW_KEY_C));
        keys.cut = input.take_key(ctrl(GLFW_KEY_X));
    }
    if (clipboard) keys.paste = input.take_key(ctrl(GLFW_KEY_V));
    return keys;
}

TimelineKeys timeline_keys(InputFrame& input, bool text_focus) {
    TimelineKeys keys;
    if (text_focus) return keys;
    // Shift types a capital on the Russian layout, so callers pass the capital here, while plain H
    // and G below look for the small letter.
    auto shifted = [&](int key, char32_t letter) {
        return input.take_key({key, kModShift}) || input.has_char(letter);
    };
    keys.shift_h = shifted(GLFW_KEY_H, U'Р');
    keys.shift_g = shifted(GLFW_KEY_G, U'П');
    keys.shift_f = shifted(GLFW_KEY_F, U'А');
    keys.h = input.take_key({GLFW_KEY_H, 0}) || input.has_char(U'р');
    keys.g = input.take_key({GLFW_KEY_G, 0}) || input.has_char(U'п');
    keys.ctrl_down = input.take_key(ctrl(GLFW_KEY_DOWN));
    keys.ctrl_up = input.take_key(ctrl(GLFW_KEY_UP));
    keys.alt_s = input.take_key({GLFW_KEY_S, kModAlt});
    return keys;
}

bool auto_scroll_key(InputFrame& input, bool text_focus, int held_mods) {
    return key_or_letter(input, GLFW_KEY_F, U'а', text_focus, held_mods);
}
bool metronome_key(InputFrame& input, bool text_focus, int held_mods) {
    return key_or_letter(input, GLFW_KEY_C, U'с', text_focus, held_mods);
}
bool loop_key(InputFrame& input, bool text_focus, int held_mods) {
    return key_or_letter(input, GLFW_KEY_P, U'з', text_focus, held_mods);
}

AltTap alt_tap(InputFrame& input, bool focused, int held_mods, bool pointer_input) {
    AltTap tap;
    tap.f10 = input.take_key({GLFW_KEY_F10, 0});
    tap.alt_held = held_mods & kModAlt;
    bool other_input = pointer_input;
    // The Alt keys' own presses and repeats are exempt, or holding Alt would spoil its own
    // gesture.
    for (const InputEvent& e : input.events())
        if (e.kind == InputEvent::Kind::Char || e.kind == InputEvent::Kind::Scroll ||
            ((e.kind == InputEvent::Kind::KeyPress || e.kind == InputEvent::Kind::KeyRepeat) &&
             e.key != GLFW_KEY_LEFT_ALT && e.key != GLFW_KEY_RIGHT_ALT))
            other_input = true;
    // Alt is left out of this mask because a clean tap has to remain clean while Alt is down.
    tap.clean = focused && !other_input && !(held_mods & (kModCtrl | kModShift | kModSuper));
    return tap;
}

// Example: from 2, a clean frame with Alt held gives 1, and a clean release then toggles and
// returns to 2. If a letter arrives in between, the state drops to 0 and the release only resets
// it to 2. F10 toggles at once, whatever the state.
bool step_alt_gesture(std::uint8_t& alt_state, const AltTap& tap) {
    bool toggle = tap.f10;
    if (tap.alt_held) {
        // Zero is kept until Alt is released, so clean frames later in the same hold can't revive
        // a spoiled gesture.
        if (alt_state != 0) alt_state = tap.clean ? 1 : 0;
    } else {
        if (alt_state == 1 && tap.clean) toggle = true;
        alt_state = 2;
    }
    return toggle;
}

bool delete_presses(const InputFrame& input) { return input.count_presses(GLFW_KEY_DELETE) > 0; }

void help_key(InputFrame& input, std::vector<std::uint8_t>& actions) {
    // The character is taken before the list is checked, so it is consumed even when the action is
    // already listed.
    if (!input.take_char(U'?')) return;
    if (std::find(actions.begin(), actions.end(), kKeyboardHelpAction) == actions.end())
        actions.push_back(kKeyboardHelpAction);
}

}  // namespace daw::shell
