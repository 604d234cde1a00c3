#pragma once
// Loudness of a stereo recording after ITU-R BS.1770 and EBU R128 / Tech 3342, with peaks,
// channel statistics and a long-term third-octave spectrum, measured in one call.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "analysis/measurement.hpp"

namespace daw::analysis {

// Energy of a block at -70 LUFS: blocks at or below it are gated out.
inline constexpr double kAbsoluteGateEnergy = 1.1724653045822981e-7;

// One second-order section in direct form I with 64-bit coefficients and state.
struct BiquadSection {
    double a1 = 0.0, a2 = 0.0;  // feedback, normalised so that a0 = 1
    double x1 = 0.0, x2 = 0.0;  // the last two inputs
    double y1 = 0.0, y2 = 0.0;  // the last two outputs
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;

    double process(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    bool operator==(const BiquadSection&) const = default;
};

// Measures the first min(left, right) frames. A rate below 10 Hz leaves no 100 ms step to measure
// with and gives the record of an empty recording.
Measurement measure_loudness(std::span<const float> left, std::span<const float> right,
                             std::uint32_t sample_rate);

// Measures a recording of more than two channels: its loudness from every channel, each channel's
// K-weighted energy times its weight (0 leaves a channel out of the loudness but not of the
// peaks); the stereo figures come from the first two. Fewer than three channels, or a weight list
// of another length, measure as the stereo form does (a single channel as both).
Measurement measure_loudness(std::span<const std::vector<float>> channels, std::span<const double> weights,
                             std::uint32_t sample_rate);

// Plans the meter's transform, which every meter then takes from the cache: a caller may run it
// on a thread of its own while it opens what it measures (tens of milliseconds of a short file).
void prepare_loudness_meter();

// Measures a recording handed over block by block, of any sizes, with the figures
// measure_loudness gives for the whole recording, to the last bit. It keeps the 100 ms energies
// and the passes' running state, not the recording.
class LoudnessMeter {
public:
    // `channel_weights`, one per channel of a recording of more than two, makes its loudness
    // that of every channel as the weights have it; add_filled then lends a buffer for each.
    explicit LoudnessMeter(std::uint32_t sample_rate, std::vector<double> channel_weights = {});
    LoudnessMeter(LoudnessMeter&&) noexcept;
    LoudnessMeter& operator=(LoudnessMeter&&) noexcept;
    ~LoudnessMeter();

    // Adds the next min(left, right) frames. With `beside`, or for a long block, the block is
    // copied and measured on threads named "loudness-N", and `beside` runs on the calling thread
    // while they measure it (the decoding of the next block, say).
    void add(std::span<const float> left, std::span<const float> right, const std::function<void()>& beside = {});
    // The frames [from, to) of a block that a fill wrote, to be measured.
    struct Filled {
        std::size_t from = 0, to = 0;
    };
    // Lends `fill` buffers of `frames` frames for each of `channels` channels (1 or 2, a single
    // one measured as both; every channel of the weights, when they were given) and measures the frames it names as the next ones. The measuring goes
    // on after the call returns, on the threads named "loudness-N", so that the caller fills the
    // next block meanwhile, with no copy between them. `fill` runs on the calling thread.
    void add_filled(std::size_t channels, std::size_t frames,
                    const std::function<Filled(std::span<const std::span<float>>)>& fill);
    // The measurement of everything added; nothing may be added afterwards.
    Measurement finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Gated loudness (absolute gate -70 LUFS, relative gate -10 LU) of 400 ms block energies:
// K-weighted mean squares summed over the channels.
std::optional<double> gated_integrated_loudness(std::span<const double> block_energies);

// Loudness of the first series minus that of the second, from pairs of 100 ms energies, over the
// 400 ms runs where both are above the absolute gate.
std::optional<double> paired_loudness_difference(std::span<const std::pair<double, double>> pairs);

}  // namespace daw::analysis
