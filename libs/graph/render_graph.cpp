/*
 * Turns pan positions and decibels into linear gains, with exact results at the pan extremes and
 * zero below a decibel floor.
 */
#include "graph/render_graph.hpp"

#include <cmath>

namespace daw::graph {

PanGains pan_gains(float pan) {
    constexpr float kQuarterPi = 0.7853982f;
    constexpr float kHalfPi = 1.5707964f;
    if (pan <= -1.0f) return {1.0f, 0.0f, 1.0f, 0.0f};
    if (pan >= 1.0f) return {0.0f, 1.0f, 0.0f, 1.0f};
    PanGains g;
    // NaN stays in the middle branch and yields NaN gains, as the arithmetic gives.
    const float theta = (pan + 1.0f) * kQuarterPi;
    // Equal power: the centre gives about 0.707 on both sides.
    g.mono_left = std::cos(theta);
    g.mono_right = std::sin(theta);
    // Stereo only lowers the side panned away from: pan 0.5 gives left about 0.707, right 1.
    const float c = std::cos(std::fabs(pan) * kHalfPi);
    if (pan < 0.0f) {
        g.stereo_left = 1.0f;
        g.stereo_right = c;
    } else {
        g.stereo_left = c;
        g.stereo_right = 1.0f;
    }
    return g;
}

float db_to_gain(float db) {
    if (db <= -120.0f) return 0.0f;
    return std::pow(10.0f, db * 0.05f);
}

float envelope_db_to_gain(double db) {
    const float v = static_cast<float>(db);
    // Compared after rounding to float, the precision the gain is computed in.
    if (static_cast<double>(v) <= -119.99999618530273) return 0.0f;
    return std::pow(10.0f, 0.05f * v);
}

}  // namespace daw::graph
