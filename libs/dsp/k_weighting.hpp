#pragma once
// The K-weighting pre-filter of ITU-R BS.1770 (a high shelf of about +4 dB followed by a
// high-pass near 38 Hz), designed for any sample rate from the standard's analog prototype.
// Shared by the loudness meter and the reference player, so both weigh a signal identically.
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace daw::dsp {

// One second-order stage, normalised (a0 = 1):
// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
struct KWeightingStage {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

struct KWeightingCoefficients {
    KWeightingStage shelf;
    KWeightingStage high_pass;
};

// The two stages for `sample_rate`, through the bilinear transform with the prewarped tangent
// tan(pi f0 / rate). At 48000 Hz they agree with the standard's published table.
// Rates below 8000 Hz (including 0) are designed as 8000 Hz, so the result is always a stable
// filter: the shelf's corner must stay below Nyquist.
KWeightingCoefficients k_weighting_coefficients(std::uint32_t sample_rate);

struct KWeightingState;

// One channel of the filter: both stages with their states (transposed direct form II).
class KWeightingChannel {
public:
    KWeightingChannel() = default;
    explicit KWeightingChannel(const KWeightingCoefficients& c) : c_(c) {}
    double process(double x);
    void reset() { s_ = {}; }

private:
    friend struct KWeightingLanes;
    KWeightingCoefficients c_;
    std::array<double, 4> s_{};  // shelf s1, s2, high-pass s1, s2
};

// The stereo filter state.
struct KWeightingState {
    KWeightingChannel left;
    KWeightingChannel right;
};

// A stereo K-weighting filter for `sample_rate`, all states zero. It cannot fail.
KWeightingState k_weighting_filter(std::uint32_t sample_rate);

// Passes one stereo sample through both stages of each channel (double precision) and returns
// (yL^2 + yR^2, yR^2) of the filtered outputs. The state carries over between calls.
std::pair<double, double> k_weighting_step(KWeightingState& state, float left, float right);

// The first value of k_weighting_step for each frame in turn, exactly, into out (as many frames as
// the shortest of the three); both channels run side by side, so it takes about half the time.
void k_weighting_energies(KWeightingState& state, std::span<const float> left, std::span<const float> right,
                          std::span<double> out);

// Runs of a fixed number of frames, continued from one call of k_weighting_means to the next.
struct KWeightingMeans {
    std::size_t frames = 0;  // in a run
    double sum = 0.0;        // of the values of the run begun
    std::size_t in_run = 0;  // frames of it
};

// The mean of the first value of k_weighting_step over each run completed, appended to `list`;
// each run's values are added one after the other, so the means are exactly those of adding
// k_weighting_energies' values in order.
void k_weighting_means(KWeightingState& state, KWeightingMeans& means, std::span<const float> left,
                       std::span<const float> right, std::vector<double>& list);

}  // namespace daw::dsp
