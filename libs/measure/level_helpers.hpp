#pragma once
// Small level computations the measurement reports share: the gain a one-channel source gets
// when it is checked as a pair, and the level of one signal against another at a hit.
#include <optional>
#include <span>
#include <vector>

#include "analysis/band_envelopes.hpp"
#include "analysis/perception.hpp"
#include "model/project.hpp"

namespace daw::measure {

// √2 rounded to single precision: +3.01 dB.
inline constexpr float kSqrt2Float = 1.4142135f;
// How far after a hit its level is still taken.
inline constexpr double kHitLevelAfterSeconds = 0.03;

// Each sample times √2 in single precision: what a one-channel source weighs when the same
// samples are measured as both channels of a pair.
std::vector<float> scale_by_sqrt2(std::span<const float> samples);

// Every clip of the track plays a one-channel source (or it has none): the render places it in
// the middle, 3 dB down on each side.
bool plays_mono(const model::Project& project, const model::Track& track);

// The level of `a` against `b` in dB at the hit at `hit_seconds`, from the chosen envelope's
// mean power from `lead_seconds` before the hit to 30 ms after it, each power at least
// `floor_power` (the power under which `b`'s material is silent). Nothing when the window holds no
// frame of either envelope, or `b` is silent there.
std::optional<double> band_level_difference_db(const analysis::HitEnvelope& a, const analysis::HitEnvelope& b,
                                               analysis::EnvelopeChoice band, double lead_seconds, double hit_seconds,
                                               double floor_power);

}  // namespace daw::measure
