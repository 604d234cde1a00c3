#pragma once
// The window's input-event queue: the key, character and scroll events of one frame in arrival
// order, fed by the native window's callbacks. A handler that acts on an event consumes it, so a
// later handler (a view, a global shortcut, the text field) does not act on it again. Key codes
// and modifier bits are GLFW's (GLFW_KEY_*, GLFW_MOD_*).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace daw::shell {

inline constexpr int kModShift = 0x1, kModCtrl = 0x2, kModAlt = 0x4, kModSuper = 0x8;
inline constexpr int kModMask = kModShift | kModCtrl | kModAlt | kModSuper;

struct InputEvent {
    enum class Kind : std::uint8_t { KeyPress, KeyRepeat, KeyRelease, Char, Scroll };
    Kind kind = Kind::KeyPress;
    int key = 0;            // key events: the key code
    int mods = 0;           // key and scroll events: the modifier bits held
    char32_t codepoint = 0; // Char
    double dx = 0, dy = 0;  // Scroll
    bool consumed = false;
};

// A key with the exact modifiers that must be held (Ctrl+Z is not Ctrl+Shift+Z).
struct KeyChord {
    int key = 0;
    int mods = 0;
    bool operator==(const KeyChord&) const = default;
};

class InputFrame {
public:
    // Filled between frames by the native window's callbacks.
    void push(InputEvent event) { events_.push_back(event); }
    // Called once a frame has handled its events.
    void clear() { events_.clear(); }

    const std::vector<InputEvent>& events() const { return events_; }
    std::vector<InputEvent>& events() { return events_; }

    // Consumes the first unconsumed press (or repeat, when `repeats`) of the chord; true when found.
    bool take_key(KeyChord chord, bool repeats = false);
    // Whether an unconsumed press of the chord is queued, without consuming it.
    bool has_key(KeyChord chord, bool repeats = false) const;
    // Consumes every unconsumed typed character and returns them in order.
    std::u32string take_text();
    // Consumes the vertical scroll of unconsumed scroll events held with exactly `mods`.
    std::optional<double> take_scroll(int mods = 0);
    // Marks every key press consumed (a text field holds the keyboard focus this frame).
    void consume_all_keys();

private:
    std::vector<InputEvent> events_;
};

}  // namespace daw::shell
