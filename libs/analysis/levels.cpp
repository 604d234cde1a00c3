/*
 * Turns samples into mean powers and those into decibel levels or gains. Power frames come either
 * from whole channels at once or from EnergyBins, which new_energy_bins sizes,
 * accumulate_band_energy fills block by block and energy_bins_powers finally divides out. Both
 * ways use the same frame length, so their series line up. window_levels reads such a series, and
 * short_term_peak_level reduces its windows to one figure. level_envelope stands apart and works
 * on the samples directly.
 */
#include "analysis/levels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/float_cast.hpp"

namespace daw::analysis {
namespace {

// Window and step lengths in frames: seconds / period to the nearest integer, at least 1.
std::size_t frames_for(double seconds, double frame_seconds) {
    // With 5 ms frames, 0.4 s gives 80 and 0.1 s gives 20. The minimum of 1 keeps window_levels
    // from dividing by a step of 0.
    return std::max<std::size_t>(core::saturating_cast<std::size_t>(std::round(seconds / frame_seconds)), 1);
}

}  // namespace

// Running sums of squares make each window one subtraction, whatever its length. At 44100 Hz half
// is 661, so a full window holds 1322 samples. At the ends the window is cut to the samples
// present and the mean is taken over those alone, so the level does not sag there.
std::vector<double> level_envelope(std::span<const float> samples, std::uint32_t sample_rate, std::uint64_t hop) {
    const std::uint64_t h = std::max<std::uint64_t>(hop, 1);
    const std::size_t n = samples.size();
    const std::size_t half =
        std::max<std::size_t>(static_cast<std::size_t>(static_cast<double>(sample_rate) * 0.03 * 0.5), 1);
    std::vector<double> prefix(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = samples[i];
        prefix[i + 1] = prefix[i] + x * x;
    }
    // Rounds up, so a last partial hop still gets a value: 10 samples with a hop of 4 give
    // positions 0, 4 and 8.
    const std::size_t count = n / h + (n % h != 0 ? 1 : 0);
    std::vector<double> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t c = i * h;
        const std::size_t hi = std::min(n, c + half);
        const std::size_t lo = c > half ? c - half : 0;
        const double width = hi > lo ? static_cast<double>(hi - lo) : 1.0;
        const double mean = (prefix[hi] - prefix[lo]) / width;
        // Ten times the logarithm of the mean square equals twenty times that of the RMS. The
        // added 1e-12 puts silence at -120 dB instead of minus infinity.
        double value = 10.0 * std::log10(mean + 1e-12);
        if (!(value >= -120.0)) value = -120.0;  // also catches NaN
        out.push_back(value);
    }
    return out;
}

std::vector<float> stereo_power_frames(std::span<const float> left, std::span<const float> right,
                                       std::uint32_t sample_rate) {
    // 48000 Hz gives 240 samples. new_energy_bins must round the same way for the two kinds of
    // frames to match.
    const std::size_t block =
        std::max<std::size_t>(core::saturating_cast<std::size_t>(std::round(sample_rate * 0.005)), 1);
    const std::size_t m = std::min(left.size(), right.size());
    const std::size_t frames = m / block + (m % block != 0 ? 1 : 0);
    std::vector<double> sums(frames, 0.0);
    for (std::size_t i = 0; i < m; ++i) {
        const float power = left[i] * left[i] + right[i] * right[i];
        sums[i / block] += static_cast<double>(power) * 0.5;
    }
    std::vector<float> out(frames);
    for (std::size_t f = 0; f < frames; ++f) out[f] = static_cast<float>(sums[f] / static_cast<double>(block));
    return out;
}

EnergyBins new_energy_bins(std::uint32_t sample_rate, std::uint64_t start, std::uint64_t total) {
    EnergyBins bins;
    bins.hop = std::max<std::uint64_t>(core::saturating_cast<std::uint64_t>(std::round(sample_rate * 0.005)), 1);
    // A partial last frame gets a bin of its own: 500 samples with a hop of 240 make 3 bins. A
    // total of 0 makes none, and accumulating then adds nothing.
    bins.bin_count = total / bins.hop + (total % bins.hop != 0 ? 1 : 0);
    bins.start = start;
    bins.bins.assign(bins.bin_count, 0.0);
    return bins;
}

void accumulate_band_energy(EnergyBins& bins, std::uint64_t position, std::span<const float> left,
                            std::span<const float> right) {
    const std::size_t m = std::min(left.size(), right.size());
    std::size_t i = 0;
    // Skipping to the first frame also keeps the unsigned difference d below from wrapping.
    if (position < bins.start) {
        const std::uint64_t skip = bins.start - position;
        if (skip >= m) return;
        i = static_cast<std::size_t>(skip);
    }
    // One division per frame rather than per sample; the sums add the same powers in the same order.
    while (i < m) {
        const std::uint64_t d = position + i - bins.start;
        const std::uint64_t frame = d / bins.hop;
        if (frame >= bins.bin_count) break;
        // Samples left in the current frame. With a hop of 240 and a block starting 200 samples
        // after bins.start, room is 40: the first 40 samples go to frame 0 and the next to frame
        // 1.
        const std::uint64_t room = (frame + 1) * bins.hop - d;
        const std::size_t stop = room < m - i ? i + static_cast<std::size_t>(room) : m;
        // Continues from the stored sum, so a frame split between blocks adds up; a range handed
        // in twice counts twice.
        double sum = bins.bins[frame];
        for (; i < stop; ++i) {
            const float power = (left[i] * left[i] + right[i] * right[i]) * 0.5f;
            sum += power;
        }
        bins.bins[frame] = sum;
    }
}

std::vector<float> energy_bins_powers(const EnergyBins& bins) {
    std::vector<float> out;
    out.reserve(bins.bins.size());
    // Divides by the full hop even where a frame received fewer samples, as stereo_power_frames
    // does with its last one.
    for (double sum : bins.bins) out.push_back(static_cast<float>(sum / static_cast<double>(bins.hop)));
    return out;
}

std::vector<WindowLevel> window_levels(std::span<const float> powers, double frame_seconds) {
    const std::size_t win = frames_for(0.4, frame_seconds);
    const std::size_t step = frames_for(0.1, frame_seconds);
    const std::size_t n = powers.size();
    std::vector<WindowLevel> out;
    // Without this return the unsigned n - win below would wrap.
    if (n < win) return out;
    // Only full windows count: 200 frames with win 80 and step 20 give 120 / 20 + 1 = 7, and so do
    // 219.
    const std::size_t count = (n - win) / step + 1;
    out.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        double sum = 0.0;
        double peak = 0.0;
        for (std::size_t i = k * step; i < k * step + win; ++i) {
            sum += powers[i];
            if (powers[i] > peak) peak = powers[i];  // NaN compares false
        }
        const double mean = sum / static_cast<double>(win);
        // The peak is the loudest power frame of the window, not a sample peak. The floor of 1e-20
        // puts silence at -200 dB.
        out.emplace_back(10.0 * std::log10(std::max(mean, 1e-20)), 10.0 * std::log10(std::max(peak, 1e-20)));
    }
    return out;
}

double short_term_peak_level(std::span<const float> powers, double frame_seconds) {
    double best = -std::numeric_limits<double>::infinity();
    // A window whose mean is NaN never compares greater, so it is passed over.
    for (const WindowLevel& w : window_levels(powers, frame_seconds))
        if (w.first > best) best = w.first;
    return best;
}

std::vector<float> target_gain_curve(std::span<const float> target,
                                     std::span<const std::optional<std::vector<float>>> series) {
    // The curve is as long as the longest present series; shorter ones add nothing past their end,
    // and with none present it is empty.
    std::size_t length = 0;
    for (const auto& s : series)
        if (s) length = std::max(length, s->size());
    std::vector<float> sum(length, 0.0f);
    for (const auto& s : series) {
        if (!s) continue;
        for (std::size_t i = 0; i < s->size(); ++i) sum[i] += (*s)[i];
    }
    float largest = 0.0f;
    for (float v : sum)
        if (v > largest) largest = v;
    // Frames at or below a billionth of the loudest sum keep a gain of 1, so near-silence is not
    // boosted. When all sums are 0 the floor is 0 too, and the strict comparison still prevents a
    // division by zero.
    const float floor = 1e-9f * largest;
    constexpr float kLimit = 251.1887f;  // +24 dB in power
    std::vector<float> gains(length, 1.0f);
    for (std::size_t i = 0; i < length; ++i) {
        // A target of 0.5 over a sum of 0.25 gives 2, about +3 dB; a target of 0 gives the lower
        // limit, not 0. Frames past the target's end stay at 1.
        if (i < target.size() && sum[i] > floor) gains[i] = std::clamp(target[i] / sum[i], 1.0f / kLimit, kLimit);
    }
    return gains;
}

}  // namespace daw::analysis
