/*
 * Adds up, block by block, the power of each spectrum bin and how often that bin was a clear local
 * peak, then turns the two totals into a list of lasting resonances. An analyser has to come from
 * new_resonance_analyser, which sizes the buffers the other functions check. Processing leaves the
 * input in place, so a feeder that did not empty it would have the same samples counted again. The
 * search reads the totals without changing them and can run between blocks. Single blocks and the
 * final mean share one baseline routine.
 */
#include "analysis/resonances.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include <fmt/format.h>

#include "analysis/audible_floor.hpp"
#include "analysis/median.hpp"
#include "core/fft.hpp"
#include "core/float_cast.hpp"

namespace daw::analysis {

namespace {

struct ScanRange {
    std::size_t begin, end;
};

// A full-scale sine's power in its bin of the Hann-windowed transform: (N / 4)^2.
const double kFullScaleBinDb = 20.0 * std::log10(static_cast<double>(kResonanceBlock) / 4.0);

double bin_width(std::uint32_t rate) { return static_cast<double>(rate) / static_cast<double>(kResonanceBlock); }

// Bins from about 60 Hz up to 12 kHz, end excluded. At 48 kHz a bin is 2.93 Hz wide, which gives
// 20 to 4096. The limits 2 and 8190 keep both neighbours of a scanned bin inside the 8192 bins, so
// the peak tests need no bounds checks.
ScanRange scan_range(double bw) {
    std::size_t begin = std::max<std::size_t>(core::saturating_cast<std::size_t>(std::floor(60.0 / bw)), 2);
    std::size_t end = std::min<std::size_t>(core::saturating_cast<std::size_t>(std::floor(12000.0 / bw)), 8190);
    return {begin, end};
}

std::size_t nearest(double x) { return core::saturating_cast<std::size_t>(std::round(x)); }

// Expects note numbers with 69 as A4: 69 % 12 = 9 picks A, and 69 / 12 - 1 = 4. Negative numbers
// need the extra arithmetic because C++ division rounds toward zero; -1 becomes B in octave -2.
std::string note_name(std::int64_t note) {
    static constexpr std::array<const char*, 12> kNames{"C", "C#", "D", "D#", "E", "F",
                                                        "F#", "G", "G#", "A", "A#", "B"};
    std::int64_t pitch_class = ((note % 12) + 12) % 12;
    std::int64_t octave = (note >= 0 ? note / 12 : -((-note + 11) / 12)) - 1;
    return fmt::format("{}{}", kNames[static_cast<std::size_t>(pitch_class)], octave);
}

}  // namespace

ResonanceAnalyser new_resonance_analyser(std::uint32_t sample_rate) {
    ResonanceAnalyser a;
    a.input.reserve(kResonanceBlock);
    a.window.resize(kResonanceBlock);
    // Dividing by the block length, not by one less, gives the periodic Hann window. Its
    // coefficients average one half, which the full-scale bin level above relies on.
    for (std::size_t n = 0; n < kResonanceBlock; ++n) {
        a.window[n] = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(n) /
                                             static_cast<float>(kResonanceBlock));
    }
    a.work.resize(kResonanceBlock);
    a.power_sums.assign(kResonanceBins, 0.0);
    a.peak_counts.assign(kResonanceBins, 0);
    a.sample_rate = sample_rate;
    return a;
}

void process_resonance_block(ResonanceAnalyser& a) {
    if (a.input.empty() || a.window.size() != kResonanceBlock) return;
    std::size_t n = std::min(a.input.size(), kResonanceBlock);
    double energy = 0.0;
    for (std::size_t i = 0; i < n; ++i) energy += static_cast<double>(a.input[i]) * a.input[i];
    // The sum is divided by the whole block even for short input, so padding counts as silence and
    // a quarter-full block needs four times the power to pass. NaN energy fails the test as well.
    if (!(energy / static_cast<double>(kResonanceBlock) >= 1e-8)) return;

    std::vector<std::complex<float>>& buffer = a.work;
    buffer.assign(kResonanceBlock, std::complex<float>{});
    for (std::size_t i = 0; i < n; ++i) buffer[i] = {a.window[i] * a.input[i], 0.0f};
    // Runs in place. The input is real, so the upper half of the spectrum mirrors the lower, and
    // reading the first kResonanceBins bins is enough.
    core::ComplexFft<float>(kResonanceBlock).forward(buffer.data(), buffer.data());

    std::vector<double> levels(kResonanceBins);
    for (std::size_t k = 0; k < kResonanceBins; ++k) {
        float re = buffer[k].real(), im = buffer[k].imag();
        float power = re * re + im * im;
        a.power_sums[k] += static_cast<double>(power);
        levels[k] = 10.0 * std::log10(std::fmax(static_cast<double>(power), 1e-20));
    }
    double bw = bin_width(a.sample_rate);
    std::vector<double> baseline = spectral_baseline(levels, bw);
    ScanRange range = scan_range(bw);
    for (std::size_t i = range.begin; i < range.end; ++i) {
        // Equal neighbours pass, so both bins of a flat top are counted. The 8 dB is fixed here;
        // the caller's prominence limit acts later, on the averaged spectrum.
        if (levels[i] >= levels[i - 1] && levels[i] >= levels[i + 1] && levels[i] - baseline[i] >= 8.0) {
            ++a.peak_counts[i];
        }
    }
    // Quiet blocks have returned by now, so persistence is a share of the blocks loud enough to
    // judge and pauses do not lower it.
    ++a.counted_blocks;
}

std::vector<double> spectral_baseline(std::span<const double> levels_db, [[maybe_unused]] double bin_width) {
    std::size_t len = levels_db.size();
    std::vector<double> prefix(len + 1, 0.0);
    // Prefix sums make the mean of a range two lookups, however wide it is. The floor at -200 dB
    // matters here: one minus infinity would turn the later differences into NaN.
    for (std::size_t i = 0; i < len; ++i) prefix[i + 1] = prefix[i] + std::fmax(levels_db[i], -200.0);
    auto sum = [&](std::size_t from, std::size_t to) { return prefix[to] - prefix[from]; };

    const double third_down = std::pow(2.0, -1.0 / 3.0), third_up = std::pow(2.0, 1.0 / 3.0);
    const double inner_down = std::pow(2.0, -1.0 / 24.0), inner_up = std::pow(2.0, 1.0 / 24.0);
    std::vector<double> baseline(len);
    for (std::size_t n = 0; n < len; ++n) {
        // The ranges are ratios of the bin number, so the bin width drops out. Bin 1000 averages
        // 794 to 971 and 1030 to 1260, 409 bins in total, and skips the middle so that a peak does
        // not raise its own baseline.
        double m = static_cast<double>(std::max<std::size_t>(n, 1));
        std::size_t lo = std::min(n, nearest(m * third_down));
        std::size_t hi = std::max(std::min(nearest(m * third_up) + 1, len), n + 1);
        std::size_t il = std::min(std::max(nearest(m * inner_down), lo), n);
        std::size_t ih = nearest(m * inner_up) + 1;
        ih = ih > n ? std::min(ih, hi) : n + 1;
        std::size_t count = (il - lo) + (hi - ih);
        // Bins 0 and 1 have no surroundings left after rounding and take their own level, which
        // makes their prominence 0.
        baseline[n] = count == 0 ? levels_db[n] : (sum(lo, il) + sum(ih, hi)) / static_cast<double>(count);
    }
    return baseline;
}

std::vector<Resonance> find_resonances(const ResonanceAnalyser& a, double least_prominence_db,
                                       double least_persistence) {
    if (a.counted_blocks < 4 || a.power_sums.size() != kResonanceBins || a.peak_counts.size() != kResonanceBins) {
        return {};
    }
    double blocks = static_cast<double>(a.counted_blocks);
    std::vector<double> mean(kResonanceBins);
    for (std::size_t k = 0; k < kResonanceBins; ++k) {
        mean[k] = 10.0 * std::log10(std::fmax(a.power_sums[k] / blocks, 1e-20));
    }
    double bw = bin_width(a.sample_rate);
    std::vector<double> baseline = spectral_baseline(mean, bw);
    ScanRange range = scan_range(bw);
    const double loudest = *std::max_element(mean.begin(), mean.end()) - kFullScaleBinDb;

    std::vector<Resonance> found;
    for (std::size_t j = range.begin; j < range.end; ++j) {
        if (!(mean[j] >= mean[j - 1] && mean[j] >= mean[j + 1])) continue;
        if (!audible(mean[j] - kFullScaleBinDb, loudest)) continue;
        double prominence = mean[j] - baseline[j];
        if (!(prominence >= least_prominence_db)) continue;
        // A peak may sit one bin off in some blocks, so the best count of the three bins is used.
        // Taking the largest, not the sum, keeps the share at 1 or below: counts of 3, 5 and 2 in
        // 10 blocks give 0.5.
        std::uint32_t count = std::max({a.peak_counts[j - 1], a.peak_counts[j], a.peak_counts[j + 1]});
        double persistence = static_cast<double>(count) / blocks;
        if (!(persistence >= least_persistence)) continue;

        // The width spans the bins around the peak that stay within 3 dB of it, stopping at the
        // scan range; three such bins at 48 kHz give about 8.8 Hz.
        double edge = mean[j] - 3.0;
        std::size_t lo = j, hi = j;
        while (lo > range.begin && mean[lo - 1] > edge) --lo;
        while (hi + 1 < range.end && mean[hi + 1] > edge) ++hi;

        double f = static_cast<double>(j) * bw;
        // The frequency is the bin's centre, with no interpolation. Bin 150 at 48 kHz is 439.45
        // Hz, pitch 68.98, so it is named A4 at about -2.2 cents.
        double pitch = 12.0 * std::log2(f / 440.0) + 69.0;
        auto note = core::saturating_cast<std::int64_t>(std::round(pitch));
        found.push_back({note_name(note), f, prominence, persistence, static_cast<double>(hi - lo + 1) * bw,
                         (pitch - static_cast<double>(note)) * 100.0});
    }
    std::stable_sort(found.begin(), found.end(), [](const Resonance& x, const Resonance& y) {
        return total_order_less(y.prominence, x.prominence);
    });

    std::vector<Resonance> kept;
    for (Resonance& r : found) {
        // Drops a peak within a semitone of one already kept: 460 Hz goes when 440 Hz is kept, 470
        // Hz stays. The sort has to come first, so that the most prominent of a cluster is the one
        // that survives.
        bool near_kept = std::any_of(kept.begin(), kept.end(), [&](const Resonance& k) {
            return std::abs(std::log2(k.frequency / r.frequency)) <= 1.0 / 12.0;
        });
        if (!near_kept) kept.push_back(std::move(r));
    }
    return kept;
}

}  // namespace daw::analysis
