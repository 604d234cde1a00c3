#pragma once
// The window's keyboard shortcut tests: each reads this frame's input events, consumes the key
// presses it recognises (so no later test or widget sees them) and returns flags; the frame
// decides what they do. A shortcut matches only a press with exactly its modifiers (Space alone
// also takes Shift+Space).
#include <cstdint>
#include <optional>
#include <vector>

#include "shell/input_queue.hpp"

namespace daw::shell {

struct FileKeys {
    bool open = false, save = false, save_as = false, import = false, undo = false, redo = false;
    bool play_stop = false, play_pause = false, to_start = false, export_dawproject = false;
    bool operator==(const FileKeys&) const = default;
};
// Ctrl+O; Ctrl+Shift+S; Ctrl+S; Ctrl+I; without text focus Ctrl+Z, Ctrl+Y, Space, Ctrl+Space,
// Home; then Ctrl+E.
FileKeys global_file_keys(InputFrame& input, bool text_focus);

// 2, 3, 7, 8 (without Ctrl): tools 1 to 4 (time stretch, scissors, mute, colour); the first found.
std::optional<std::uint8_t> tool_keys(InputFrame& input);

struct SelectDeleteKeys {
    bool select_all = false, remove = false;
    bool operator==(const SelectDeleteKeys&) const = default;
};
// Ctrl+A; Delete, and Backspace only when no Delete was pressed.
SelectDeleteKeys select_and_delete_keys(InputFrame& input);

struct StartScreenKeys {
    bool open = false, new_project = false, close = false;
    bool operator==(const StartScreenKeys&) const = default;
};
StartScreenKeys start_screen_keys(InputFrame& input);

struct ClipboardKeys {
    bool remove = false, copy = false, cut = false, paste = false;
    bool operator==(const ClipboardKeys&) const = default;
};
// With `selection`: Delete (or, when none, Backspace) without modifiers, Ctrl+C and Ctrl+X; with
// `clipboard`: Ctrl+V.
ClipboardKeys clipboard_keys(InputFrame& input, bool selection, bool clipboard);

struct TimelineKeys {
    bool shift_h = false, shift_g = false, shift_f = false, h = false, g = false;
    bool ctrl_down = false, ctrl_up = false, alt_s = false;
    bool operator==(const TimelineKeys&) const = default;
};
// Nothing while a text field has the focus. The Russian-layout letters (Р, П, А, р, п) count too.
TimelineKeys timeline_keys(InputFrame& input, bool text_focus);

// F (or "а"), C (or "с"), P (or "з"): only without text focus and with no modifier held
// (`held_mods`: the modifiers held now). The key is consumed; the letter is only looked at.
bool auto_scroll_key(InputFrame& input, bool text_focus, int held_mods);
bool metronome_key(InputFrame& input, bool text_focus, int held_mods);
bool loop_key(InputFrame& input, bool text_focus, int held_mods);

struct AltTap {
    bool alt_held = false;
    bool clean = false;  // focused, no other input this frame, no Ctrl, Shift or Super held
    bool f10 = false;
};
// Consumes F10 (no modifiers). `pointer_input`: a button press or wheel this frame.
AltTap alt_tap(InputFrame& input, bool focused, int held_mods, bool pointer_input);

// The Alt-menu gesture: `alt_state` 2 idle, 1 a clean Alt press, 0 a spoiled one. Returns true
// when the accessible menu should toggle this frame.
bool step_alt_gesture(std::uint8_t& alt_state, const AltTap& tap);

// At least one Delete press this frame (read, not consumed).
bool delete_presses(const InputFrame& input);

// The keyboard-help action number of the spoken menu.
inline constexpr std::uint8_t kKeyboardHelpAction = 23;
// Adds the keyboard-help action once for a typed "?" (removing that text event).
void help_key(InputFrame& input, std::vector<std::uint8_t>& actions);

}  // namespace daw::shell
