#pragma once
// The drawing of the shell's own buttons (their colour and size rules are skin.hpp's). Only for
// drawing code: they lay out in the toolkit's current window and publish themselves into the
// accessibility tree of the window being drawn.
#include <cstdint>
#include <string_view>

#include "shell/skin.hpp"

namespace daw::shell {

struct FrameContext;

// The pill-shaped bar button: an optional 16-point icon (kNoIcon for none) and an optional text
// (already translated; "Text##key" keys it apart from others showing the same text), `height`
// points high. `enabled` narrows the surrounding enabled state: a button in a greyed-out area
// stays greyed out. True on a click while enabled; the toolkit's last item is the button, so hover
// texts follow it as for any other item. A negative `corner` rounds the ends fully (the pill).
bool icon_button(FrameContext& ctx, std::uint8_t icon, std::string_view text, ButtonTone tone, float height,
                 bool enabled = true, float corner = -1.0f);

// The on/off switch: a track with a gliding knob and the label (already translated; "##" keys
// it) at its right. A click, or activation from the keyboard, flips `value` and returns true.
// `enabled` narrows the surrounding enabled state as for icon_button.
bool skin_toggle_switch(FrameContext& ctx, bool& value, std::string_view label, bool enabled = true);

}  // namespace daw::shell
