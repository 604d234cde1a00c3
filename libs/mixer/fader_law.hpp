#pragma once
// The one level law of every fader, level slider and fader scale, the keys under which a gesture's
// value waits in the window's pending values, and the level texts the mixer shows.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "model/edit.hpp"

namespace daw::mixer {

struct FaderBreakpoint {
    float position;  // 0 at the bottom, 1 at the top
    double db;
};

// Nine breakpoints from the top: the musically useful range gets most of the travel.
inline constexpr std::array<FaderBreakpoint, 9> kFaderLaw{{
    {1.0f, 12.0}, {0.88f, 6.0}, {0.75f, 0.0}, {0.62f, -6.0}, {0.5f, -12.0},
    {0.36f, -20.0}, {0.24f, -30.0}, {0.12f, -42.0}, {0.0f, -60.0},
}};
inline constexpr double kFaderMinDb = -60.0;
inline constexpr double kFaderMaxDb = 12.0;

// Clamped to -60..+12 dB; NaN gives the bottom.
float fader_position_from_db(double db);
// Clamped to 0..1; NaN gives -60 dB.
double fader_db_from_position(float position);

// A vertical fader drag: the new level after moving `dy` points downwards on a fader `height`
// points high (the travel is the height less 14; at most one position per point).
double fader_drag(double shown_db, float dy, float height);
// A horizontal level-slider drag over a travel of `width` points, `fine` for Shift (a fifth).
double level_slider_drag(double shown_db, float dx, float width, bool fine);
// The same for a pan slider, pan -1..+1.
double pan_slider_drag(double shown_pan, float dx, float width, bool fine);
// The strip's pan control dragged `dx` points sideways: the whole width spans left to right.
double pan_knob_drag(double pan, float dx, float width);

// The pending-value key of a target: its variant name and, for the per-track and per-clip
// kinds, the ID ("TrackGainDb 3"). Every control of one target uses the same key.
std::string value_target_key(const model::ValueTarget& target);

// "+0.0", "-6.5": a sign and one decimal.
std::string signed_db_text(double db);
// The peak readout: "-∞ dB" for 0.000001 and below (and for NaN), else signed dB of the peak.
std::string peak_db_text(double peak);

}  // namespace daw::mixer
