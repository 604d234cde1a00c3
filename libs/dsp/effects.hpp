#pragma once
// Signal blocks of the built-in track effects: equalizer and cut-filter sections, a biquad
// cascade, the crossover that folds the low end to mono, fractional delays and the compressor.
// Constructors validate and may refuse; the per-sample operations allocate nothing, cannot fail
// and run inside the block loop (real-time or offline).
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace daw::dsp {

struct EffectError {
    std::string message() const { return "invalid effect parameters"; }
    bool operator==(const EffectError&) const = default;
};

template <class T>
using EffectResult = std::expected<T, EffectError>;

using StereoFrame = std::pair<float, float>;

// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2], coefficients divided by a0.
struct BiquadSection {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    bool active = false;  // false: identity, passes the signal and is skipped

    static BiquadSection identity() { return {}; }
    bool operator==(const BiquadSection&) const = default;
};

struct BiquadCascade {
    std::vector<BiquadSection> sections;        // active sections in processing order
    std::vector<std::array<double, 4>> states;  // left s1, s2, right s1, s2 per section
};

struct MonoCrossover {
    BiquadCascade high_pass;  // fourth-order Butterworth, run on the side signal only
};

struct FractionalDelay {
    bool all_pass = false;
    double coefficient = 0.0;
    std::vector<float> ring;  // the integer part of the delay
    std::uint64_t cursor = 0;
    double x1 = 0.0, y1 = 0.0;
};

struct StereoDelay {
    FractionalDelay left;
    FractionalDelay right;
};

struct CompressorCoefficients {
    double threshold_db = 0.0;
    double ratio = 1.0;
    double attack = 0.0;
    double release = 0.0;
    double makeup_db = 0.0;
    // A peak under this level is surely under the threshold, so the detector needs no logarithm.
    double below_threshold = 0.0;
    bool active = false;  // false: identity, skipped

    static CompressorCoefficients identity() { return {}; }
};

EffectResult<BiquadSection> peak_eq_coefficients(std::uint32_t sample_rate, double frequency_hz, double gain_db,
                                                 double q);
EffectResult<BiquadSection> shelf_coefficients(std::uint32_t sample_rate, double frequency_hz, double gain_db, double q,
                                               bool high);
EffectResult<std::vector<BiquadSection>> cut_filter_sections(std::uint32_t sample_rate, double frequency_hz,
                                                             std::uint32_t slope_db, bool low_pass);

BiquadCascade new_biquad_cascade(const std::vector<BiquadSection>& sections);
StereoFrame process_biquads(BiquadCascade& cascade, float left, float right);
void reset_biquads(BiquadCascade& cascade);

std::optional<MonoCrossover> mono_below_crossover(std::uint32_t sample_rate, double frequency_hz);
StereoFrame fold_mono_below(MonoCrossover& crossover, float left, float right);

FractionalDelay new_fractional_delay(double delay_samples);
StereoDelay new_stereo_delay(double left_samples, double right_samples);
StereoFrame process_delay(StereoDelay& delay, float left, float right);
bool delay_is_identity(const StereoDelay& delay);
void reset_delay(StereoDelay& delay);
// The whole frames of a delay's line: what it gives as silence when it starts empty.
std::uint64_t delay_ring_frames(double delay_samples);
// `to` goes on from what `from` was given: its line holds `from`'s newest inputs, as many of them
// as `from` holds (the older ones as silence); of the same shape, all of `from`'s state. No allocation.
void seed_delay(StereoDelay& to, const StereoDelay& from);

EffectResult<CompressorCoefficients> compressor_coefficients(std::uint32_t sample_rate, double threshold_db,
                                                             double ratio, double attack_ms, double release_ms,
                                                             double makeup_db);
// `gain_db` is the smoothed gain state (starts at 0 dB), read and updated.
StereoFrame compressor_step(const CompressorCoefficients& c, double& gain_db, float left, float right);
// The gain (dB) a compressor running on a steady signal of these frames' peak settles at: where one
// that starts while the material plays begins, instead of attacking from no reduction at all.
double compressor_settled_gain(const CompressorCoefficients& c, std::span<const float> left,
                               std::span<const float> right);

}  // namespace daw::dsp
