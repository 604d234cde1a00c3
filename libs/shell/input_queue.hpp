#pragma once
// The window's input-event queue: the key, character and scroll events of one frame in arrival
// order, fed by the native window's callbacks. A handler that acts on a key press consumes it, so
// a later handler (a view, a global shortcut, a text field) does not act on it again. Key codes
// and modifier bits are GLFW's (GLFW_KEY_*, GLFW_MOD_*).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daw::shell {

inline constexpr int kModShift = 0x1, kModCtrl = 0x2, kModAlt = 0x4, kModSuper = 0x8;
inline constexpr int kModMask = kModShift | kModCtrl | kModAlt | kModSuper;

struct InputEvent {
    enum class Kind : std::uint8_t { KeyPress, KeyRepeat, KeyRelease, Char, Scroll, MouseButton };
    Kind kind = Kind::KeyPress;
    int key = 0;            // key events: the key code; MouseButton: the button
    int mods = 0;           // key, scroll and button events: the modifier bits held
    char32_t codepoint = 0; // Char
    double dx = 0, dy = 0;  // Scroll
    bool consumed = false;
};

// A key and the modifiers its shortcut names ("Ctrl+Shift+S" is {S, kModCtrl | kModShift}).
struct KeyChord {
    int key = 0;
    int mods = 0;
    bool operator==(const KeyChord&) const = default;
};

// Whether a press with `mods` matches the shortcut: every modifier the shortcut names is held and
// no other (Ctrl and Super count as one), so Ctrl+E never fires on Ctrl+Alt+E nor 1 on Alt+1.
bool chord_matches(KeyChord chord, int mods);

class InputFrame {
public:
    // Filled between frames by the native window's callbacks.
    void push(InputEvent event) { events_.push_back(event); }
    void clear() { events_.clear(); }

    const std::vector<InputEvent>& events() const { return events_; }
    std::vector<InputEvent>& events() { return events_; }

    // Consumes every unconsumed press (and repeat) of the chord; true when any was found.
    bool take_key(KeyChord chord);
    // Whether an unconsumed press of the chord is queued, without consuming it.
    bool has_key(KeyChord chord) const;
    // How many presses of the key (any modifiers, consumed or not) this frame holds.
    std::size_t count_presses(int key) const;
    // Whether the frame's typed text holds exactly this one character as an event (looked at
    // only: the Russian-layout letters of a few shortcuts).
    bool has_char(char32_t c) const;
    // Removes one typed character event (the "?" of the keyboard help); true when found.
    bool take_char(char32_t c);
    // Consumes every unconsumed typed character and returns them in order.
    std::u32string take_text();
    // Consumes the vertical scroll of unconsumed scroll events held with exactly `mods`.
    std::optional<double> take_scroll(int mods = 0);
    // Marks every key press consumed (a text field holds the keyboard focus this frame).
    void consume_all_keys();
    // No key press, typed text, button press or wheel this frame.
    bool quiet() const;

private:
    template <class Match>
    bool take_matching(int key, Match match);
    std::vector<InputEvent> events_;
};

// Where the pointer was, and which modifier keys were down (the window system's bits), at a
// button's press or release.
struct PointerAt {
    double x = 0, y = 0;
    int mods = 0;
};

// One mouse button as the toolkit is to see it each frame. The toolkit reads a button once a
// frame, as held or not; a release and a new press between two frames (a double click into a busy
// window) would read as the button still held, and the new press would be lost. Such a press is
// held back for a frame, which shows the release first.
struct ButtonFrame {
    bool down = false;
    bool double_click = false;  // this frame's press completes a double click the toolkit may not see
    // The pointer and the modifier keys at the press or release this frame shows. The toolkit
    // reads both as they are when the frame begins: a click that came while the window was busy
    // would land wherever the pointer went since (a menu entry there would be chosen), and would
    // count a Shift pressed after it.
    std::optional<PointerAt> at;
};

class ButtonFrames {
public:
    // From the native window's button callback.
    void pressed(PointerAt at = {}) {
        ++presses_;
        press_at_ = at;
    }
    void released(PointerAt at = {}) { release_at_ = at; }
    // The frame about to start. `held`: the button is down now; `after_first_click`: the toolkit's
    // last click was a first one, seen in the last frame (a press since then came while that frame
    // was drawn, however long it took) or within the double-click time.
    ButtonFrame frame(bool held, bool after_first_click);
    // A press is still to be shown: the frame after this one must come without waiting for an event.
    bool pending() const { return presses_ > 0; }

private:
    int presses_ = 0;          // presses not yet shown
    bool shown_down_ = false;  // what the last frame showed
    bool held_back_close_ = false;  // a press held back came right after a first click
    std::optional<PointerAt> press_at_, release_at_;  // where the last press and its release came
};

}  // namespace daw::shell
