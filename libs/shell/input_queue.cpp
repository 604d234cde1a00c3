/*
 * Lets handlers query and claim one frame's input events, and turns a mouse button's presses into
 * per-frame states. A claimed event stays queued with its consumed flag set, so the take and has
 * calls pass over it while count_presses and quiet still see it. ButtonFrames::frame carries state
 * between calls, so it runs once per button per frame.
 */
#include "shell/input_queue.hpp"

namespace daw::shell {

namespace {

bool is_press(const InputEvent& e) {
    return e.kind == InputEvent::Kind::KeyPress || e.kind == InputEvent::Kind::KeyRepeat;
}

}  // namespace

bool chord_matches(KeyChord chord, int mods) {
    // Bits outside kModMask are ignored. A chord of kModCtrl (2) matches held Super (8), but not
    // Ctrl with Shift (3), which fails the Shift test.
    const int want = chord.mods & kModMask, held = mods & kModMask;
    if ((want & kModAlt) != (held & kModAlt) || (want & kModShift) != (held & kModShift)) return false;
    // Ctrl and Super count as one command modifier.
    const bool want_ctrl = want & (kModCtrl | kModSuper), held_ctrl = held & (kModCtrl | kModSuper);
    return want_ctrl == held_ctrl;
}

template <class Match>
bool InputFrame::take_matching(int key, Match match) {
    // The loop goes on after a match, so a press and its repeats queued in one frame act once.
    bool found = false;
    for (InputEvent& e : events_)
        if (!e.consumed && is_press(e) && e.key == key && match(e.mods)) {
            e.consumed = true;
            found = true;
        }
    return found;
}

bool InputFrame::take_key(KeyChord chord) {
    return take_matching(chord.key, [&](int mods) { return chord_matches(chord, mods); });
}

bool InputFrame::has_key(KeyChord chord) const {
    for (const InputEvent& e : events_)
        if (!e.consumed && is_press(e) && e.key == chord.key && chord_matches(chord, e.mods)) return true;
    return false;
}

std::size_t InputFrame::count_presses(int key) const {
    std::size_t n = 0;
    for (const InputEvent& e : events_)
        if (e.kind == InputEvent::Kind::KeyPress && e.key == key) ++n;
    return n;
}

bool InputFrame::has_char(char32_t c) const {
    for (const InputEvent& e : events_)
        if (!e.consumed && e.kind == InputEvent::Kind::Char && e.codepoint == c) return true;
    return false;
}

bool InputFrame::take_char(char32_t c) {
    for (InputEvent& e : events_)
        if (!e.consumed && e.kind == InputEvent::Kind::Char && e.codepoint == c) {
            e.consumed = true;
            return true;
        }
    return false;
}

std::u32string InputFrame::take_text() {
    std::u32string text;
    for (InputEvent& e : events_)
        if (!e.consumed && e.kind == InputEvent::Kind::Char) {
            e.consumed = true;
            text.push_back(e.codepoint);
        }
    return text;
}

std::optional<double> InputFrame::take_scroll(int mods) {
    // Stays empty when no event matched, unlike a sum of 0 from opposite turns.
    std::optional<double> sum;
    for (InputEvent& e : events_)
        if (!e.consumed && e.kind == InputEvent::Kind::Scroll && (e.mods & kModMask) == mods) {
            e.consumed = true;
            sum = sum.value_or(0.0) + e.dy;
        }
    return sum;
}

void InputFrame::consume_all_keys() {
    // Char events are left alone, so take_text can still collect them.
    for (InputEvent& e : events_)
        if (is_press(e)) e.consumed = true;
}

bool InputFrame::quiet() const {
    for (const InputEvent& e : events_)
        if (e.kind != InputEvent::Kind::KeyRelease) return false;
    return true;
}

ButtonFrame ButtonFrames::frame(bool held, bool after_first_click) {
    ButtonFrame f;
    // presses_ is kept here, so pending() stays true and the next call shows the press.
    if (presses_ > 0 && shown_down_) {
        // Released and pressed again since the toolkit last saw it held: it sees the release now.
        held_back_close_ = after_first_click;
        f.at = release_at_;
    } else if (presses_ > 0) {
        f.down = true;
        // Two presses read as one, or a press held back right after the click before it.
        f.double_click = presses_ >= 2 || held_back_close_;
        presses_ = 0;
        held_back_close_ = false;
        f.at = press_at_;
    } else {
        // A click pressed and released between two frames shows down in the branch above, then up
        // here with its release position, since held is already false.
        f.down = held;
        if (shown_down_ && !held) f.at = release_at_;
    }
    shown_down_ = f.down;
    return f;
}

}  // namespace daw::shell
