/*
 * Turns stereo peaks down by a gain computed from the incoming frame but applied to the one
 * `look_ahead` frames older, so the gain starts to fall before the peak is heard. Ring, held peak
 * and envelope persist between calls, so a signal may be cut into blocks anywhere.
 */
#include "nexus/legacy_limiter.hpp"

#include <algorithm>
#include <cmath>

namespace daw::nexus {
namespace {

// e^z by its series to the seventh power, as the limiter's release always used.
float exp_series(float z) noexcept {
    const float z2 = z * z, z3 = z2 * z, z4 = z3 * z, z5 = z4 * z, z6 = z5 * z, z7 = z6 * z;
    return 1.0f + z + z2 * 0.5f + z3 * 0.16666667f + z4 * 0.041666668f + z5 * 0.008333334f + z6 * 0.0013888889f +
           z7 * 0.0001984127f;
}

}  // namespace

void LegacyLimiter::reset() noexcept {
    for (auto& frame : ring_) frame = {0.0f, 0.0f};
    write_ = hold_ = 0;
    held_peak_ = envelope_ = settings_.initial_level;
    release_coef_ = settings_.initial_release_coef;
    release_ms_ = 0.0f;
}

const char* LegacyLimiter::process(std::span<float> left, std::span<float> right) noexcept {
    if (left.size() != right.size()) return "limiter output lengths differ";
    const LegacyLimiterSettings& s = settings_;
    for (std::size_t i = 0; i < left.size(); ++i) {
        const float l = left[i] * s.input_gain, r = right[i] * s.input_gain;
        float p = std::fabs(l);
        if (std::fabs(r) > p) p = std::fabs(r);
        // The threshold is the floor of the peak, so in quiet passages the envelope settles there
        // and the gain at `output_gain`.
        if (s.threshold > p) p = s.threshold;
        ++hold_;
        if (hold_ >= s.look_ahead || p > held_peak_) {
            held_peak_ = p;
            hold_ = 0;
        }
        const float c = envelope_ < held_peak_ ? s.attack_coef : release_coef_;
        envelope_ = (envelope_ - held_peak_) * c + held_peak_;
        const float g = s.threshold / envelope_ * s.output_gain;
        // The unsigned wrap is harmless because 2048 divides 2^64: 0 - 100 lands on slot 1948.
        // Reading before the store below also allows a delay of the full 2048 frames.
        const auto& delayed = ring_[(write_ - s.look_ahead) % kRing];
        left[i] = delayed[0] * g;
        right[i] = delayed[1] * g;
        ring_[write_] = {l, r};
        write_ = (write_ + 1) % kRing;
        if (s.automatic_release) {
            const float x = std::clamp(std::log10(g) * -0.8333333f, 0.0f, 1.0f);
            // Runs from 0.1 ms at no reduction (x = 0) to 650.1 ms at x = 1. The release time
            // jumps up to a longer target but creeps down to a shorter one.
            const float target = (4550.0f * x - 4550.0f) / (7.0f - 6.0f * x) + 650.1f;
            if (release_ms_ < target) release_ms_ = target;
            else release_ms_ += (target + 1.0f - release_ms_) * 0.0020863414f;
            const float z = -0.6931472f / (release_ms_ * 0.001f * 44100.0f);
            release_coef_ = std::isfinite(z) ? exp_series(z) : 0.0f;
        }
    }
    return nullptr;
}

}  // namespace daw::nexus
