#pragma once
// The small vertical slider beside the timeline that magnifies the clips' waveforms, so that
// quiet recordings can be seen: ×1 at the bottom of its track up to a maximum at the top, equal
// distances multiplying the value by equal factors. The rules apart from the drawing, then the
// widget itself.
#include <optional>
#include <string>

#include "arrange/clips.hpp"

namespace daw::shell {
struct ThemePalette;
class A11yTree;
}  // namespace daw::shell

namespace daw::arrange {

// The track runs from 6 points below the rectangle's top (`g`) to 6 above its bottom (`h`).
struct WaveSizeTrack {
    double g = 0, h = 0;
    static WaveSizeTrack of(const Rect& r) { return {r.top + 6, r.bottom - 6}; }
};
// The value at pointer height y: max^fraction, the fraction held within the track.
float waveform_size_at(const WaveSizeTrack& track, double y, float max);
// Where the handle's centre lies for a value.
double waveform_size_handle_y(const WaveSizeTrack& track, float value, float max);
// "Waveform size ×8.0 (+18.0618 dB): …", translated.
std::string waveform_size_hover(float value);
// The handle's palette colour number: 12 while hovered or dragged, 16 above ×1.01, else 13.
int waveform_size_handle_colour(float value, bool hot);

// What happened this frame: a double click sets ×1, a click or drag sets the value under the
// pointer. `changed` only when the value differs from the old one.
struct WaveSizeAction {
    bool double_click = false;
    std::optional<double> pointer_y;  // pressed or dragging, with a known position
};
struct WaveSizeResult {
    bool changed = false;
    float value = 1.0f;
};
WaveSizeResult waveform_size_apply(const WaveSizeTrack& track, float value, float max, const WaveSizeAction& action);

// Draws the slider at `rect` and reads the pointer on it.
WaveSizeResult waveform_size_slider(const Rect& rect, float value, float max, const shell::ThemePalette& palette,
                                    shell::A11yTree* a11y);

}  // namespace daw::arrange
