#include "shell/input_queue.hpp"

namespace daw::shell {

namespace {

bool matches(const InputEvent& e, KeyChord chord, bool repeats) {
    if (e.consumed || e.key != chord.key || (e.mods & kModMask) != chord.mods) return false;
    return e.kind == InputEvent::Kind::KeyPress || (repeats && e.kind == InputEvent::Kind::KeyRepeat);
}

}  // namespace

bool InputFrame::take_key(KeyChord chord, bool repeats) {
    for (InputEvent& e : events_)
        if (matches(e, chord, repeats)) {
            e.consumed = true;
            return true;
        }
    return false;
}

bool InputFrame::has_key(KeyChord chord, bool repeats) const {
    for (const InputEvent& e : events_)
        if (matches(e, chord, repeats)) return true;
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
    std::optional<double> sum;
    for (InputEvent& e : events_)
        if (!e.consumed && e.kind == InputEvent::Kind::Scroll && (e.mods & kModMask) == mods) {
            e.consumed = true;
            sum = sum.value_or(0.0) + e.dy;
        }
    return sum;
}

void InputFrame::consume_all_keys() {
    for (InputEvent& e : events_)
        if (e.kind != InputEvent::Kind::Scroll) e.consumed = true;
}

}  // namespace daw::shell
