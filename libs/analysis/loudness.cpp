#include "analysis/loudness.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/true_peak.hpp"
#include "core/fft.hpp"
#include "core/float_cast.hpp"
#include "core/target_clones.hpp"
#include "core/thread_name.hpp"
#include "core/thread_pool.hpp"
#include "dsp/k_weighting.hpp"

namespace daw::analysis {
namespace {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();
// A block handed to the meter is long enough to share out from about a second and a half on.
constexpr std::size_t kParallelBlock = 1 << 16;
// The most frames the meter measures in one step, a block of the pipeline's: its copies of the
// blocks in measuring stay a few megabytes.
constexpr std::size_t kMeterStep = std::size_t{1} << 16;
constexpr double kLufsOffset = 0.691;
constexpr std::size_t kSpectrumSize = 16384;
constexpr std::size_t kSpectrumBins = kSpectrumSize / 2 + 1;
constexpr double kThirdOctaveEdge = 1.122462048309373;  // 2^(1/6)
constexpr std::array<double, 31> kSpectrumCentres = {
    20,   25,   31.5, 40,   50,   63,   80,   100,  125,  160,   200,   250,   315,   400,   500,  630,
    800,  1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};

double lufs(double energy) { return 10.0 * std::log10(energy) - kLufsOffset; }
double db_power(double power) { return power > 0.0 ? 10.0 * std::log10(power) : kMinusInf; }
double db_amplitude(double amplitude) { return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : kMinusInf; }

// Mean of each run of `width` consecutive energies, moved by one.
std::vector<double> block_energies(const std::vector<double>& e, std::size_t width) {
    std::vector<double> blocks;
    if (e.size() < width) return blocks;
    blocks.reserve(e.size() - width + 1);
    for (std::size_t i = 0; i + width <= e.size(); ++i) {
        double sum = 0.0;
        for (std::size_t k = 0; k < width; ++k) sum += e[i + k];
        blocks.push_back(sum / static_cast<double>(width));
    }
    return blocks;
}

std::optional<double> max_loudness(const std::vector<double>& blocks) {
    double largest = 0.0;
    bool any = false;
    for (double b : blocks) {
        if (std::isnan(b)) continue;
        if (!any || b > largest) largest = b;
        any = true;
    }
    if (!any || !(largest > 0.0)) return std::nullopt;
    return lufs(largest);
}

// Index into k ascending values for fraction q: q * (k - 1) to the nearest integer, halves away
// from zero (the loudness range's 10th and 95th percentiles).
std::size_t loudness_range_percentile_index(std::size_t k, double q) {
    return static_cast<std::size_t>(std::round(q * static_cast<double>(k - 1)));
}

std::optional<double> loudness_range(const std::vector<double>& short_term) {
    std::vector<double> survivors;
    for (double s : short_term)
        if (s > kAbsoluteGateEnergy) survivors.push_back(s);
    if (survivors.empty()) return std::nullopt;
    double sum = 0.0;
    for (double s : survivors) sum += s;
    const double relative_gate = 0.01 * (sum / static_cast<double>(survivors.size()));
    std::vector<double> values;
    for (double s : survivors)
        if (s > 0.0 && s > relative_gate) values.push_back(lufs(s));
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t k = values.size();
    return values[loudness_range_percentile_index(k, 0.95)] - values[loudness_range_percentile_index(k, 0.1)];
}

// Frames times the window. Built for wider instruction sets too, chosen at run time; every build
// multiplies the same pairs.
DAW_ISA_BODY
void window_frames_body(double* out, const double* window, const float* frames, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) out[k] = static_cast<double>(frames[k]) * window[k];
}
void window_frames(double* out, const double* window, const float* frames, std::size_t count) {
    core::Avx512OrAvx2<&window_frames_body>::call(out, window, frames, count);
}

// |Z[k]|^2 for each bin k of a channel's transform Z, the real part squared plus the imaginary
// part squared, as std::norm has them; with `add`, added to what `part` holds (the other
// channel's), which gives |L[k]|^2 + |R[k]|^2 as one expression would.
DAW_ISA_BODY
void channel_powers_body(const double* z, double* part, std::size_t bins, bool add) {
    if (add)
        for (std::size_t k = 0; k < bins; ++k) part[k] = part[k] + (z[2 * k] * z[2 * k] + z[2 * k + 1] * z[2 * k + 1]);
    else
        for (std::size_t k = 0; k < bins; ++k) part[k] = z[2 * k] * z[2 * k] + z[2 * k + 1] * z[2 * k + 1];
}
void channel_powers(const double* z, double* part, std::size_t bins, bool add) {
    core::Avx512OrAvx2<&channel_powers_body>::call(z, part, bins, add);
}

// The third-octave bands below the Nyquist frequency, their levels not yet known.
std::vector<SpectrumBand> spectrum_bands(double fs) {
    std::vector<SpectrumBand> bands;
    for (double c : kSpectrumCentres)
        if (c < fs / 2.0) bands.push_back({c, c / kThirdOctaveEdge, c * kThirdOctaveEdge, kMinusInf});
    return bands;
}

// The bins whose powers a band's level sums, [first, last]: those between its edges, or the one
// nearest its centre when none lies between them. `bw` is the width of a bin.
std::pair<std::uint64_t, std::uint64_t> band_bins(const SpectrumBand& band, double bw) {
    constexpr std::uint64_t kLastBin = kSpectrumBins - 1;
    const auto first = core::saturating_cast<std::uint64_t>(std::ceil(band.low_hz / bw));
    const auto last = std::min(kLastBin, core::saturating_cast<std::uint64_t>(std::floor(band.high_hz / bw)));
    if (last >= first) return {first, last};
    const auto nearest = std::min(kLastBin, core::saturating_cast<std::uint64_t>(std::round(band.centre_hz / bw)));
    return {nearest, nearest};
}

double bin_width(std::uint32_t sample_rate) { return static_cast<double>(sample_rate) / static_cast<double>(kSpectrumSize); }

// The bins any band reads: from 0 up to the last of them. Above 48 kHz that is well under half
// of them, and the powers of the others are neither computed nor kept.
std::size_t spectrum_bins_read(std::uint32_t sample_rate) {
    std::size_t bins = 0;
    for (const SpectrumBand& band : spectrum_bands(static_cast<double>(sample_rate)))
        bins = std::max(bins, static_cast<std::size_t>(band_bins(band, bin_width(sample_rate)).second) + 1);
    return bins;
}

// One block's share of the long-term spectrum: the frames held from before it, the number of
// transforms it completes and their powers, one run of bins each, there from a transform's run
// to its adding.
struct SpectrumBlock {
    std::vector<float> held_left, held_right;
    std::span<const float> left, right;
    bool mono = false;  // both channels the same frames: one transform serves both
    std::size_t transforms = 0;
    std::vector<std::unique_ptr<double[]>> parts;
};

// Runs of bins for transforms' powers, kept for the next transforms once added: the memory they
// take is that of the transforms between their run and their adding, which follows close behind,
// not that of every transform of the blocks in measuring.
class PartPool {
public:
    explicit PartPool(std::size_t bins) : bins_(bins) {}

    std::unique_ptr<double[]> take() {
        {
            std::lock_guard hold(lock_);
            if (!free_.empty()) {
                std::unique_ptr<double[]> part = std::move(free_.back());
                free_.pop_back();
                return part;
            }
        }
        return std::make_unique_for_overwrite<double[]>(bins_);
    }
    void give(std::unique_ptr<double[]> part) {
        std::lock_guard hold(lock_);
        free_.push_back(std::move(part));
    }

private:
    std::size_t bins_;
    std::mutex lock_;
    std::vector<std::unique_ptr<double[]>> free_;
};

// The long-term spectrum: Hann-windowed transforms of 16384 frames, moved by half of that,
// their powers summed in order. Blocks may be of any size: a transform runs as soon as its frames
// are there, and only the frames of the next, unfinished one are held. The transforms a block
// completes are independent of each other and of later blocks, so they may run on several
// threads while later blocks come; their powers are added in order afterwards, so the sums do
// not depend on that.
class SpectrumPass {
public:
    // One channel's windowed frames and their transform at a time, in buffers FFTW works on
    // directly.
    struct Workspace {
        core::FftBuffer<double> frames{kSpectrumSize / 2}, transformed{kSpectrumBins};
    };

    explicit SpectrumPass(std::uint32_t sample_rate)
        : window_(kSpectrumSize), fft_(kSpectrumSize, core::RealFft<double>::BuffersOnly{}), bins_(spectrum_bins_read(sample_rate)), power_(bins_, 0.0),
          parts_(bins_) {
        for (std::size_t k = 0; k < kSpectrumSize; ++k) {
            window_[k] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(k) /
                                              static_cast<double>(kSpectrumSize));
            w2_ += window_[k] * window_[k];
        }
    }

    // Takes the next block: hands `block` the frames held and the transforms it completes, which
    // run() computes (in any order, on any threads) and add() adds up, and keeps the frames of
    // the next transform. The frames must stay unchanged while the block's transforms run.
    void begin(SpectrumBlock& block, std::span<const float> left, std::span<const float> right) {
        const std::size_t n = std::min(left.size(), right.size());
        block.left = left.first(n);
        block.right = right.first(n);
        std::swap(block.held_left, held_left_);
        std::swap(block.held_right, held_right_);
        const std::size_t held = block.held_left.size();
        block.transforms = held + n >= kSpectrumSize ? (held + n - kSpectrumSize) / kHop + 1 : 0;
        block.parts.resize(block.transforms);
        const std::size_t next = block.transforms * kHop;  // where the next transform starts
        const auto keep = [&](const std::vector<float>& before, std::span<const float> frames, std::vector<float>& kept) {
            kept.clear();
            if (next < held) kept.insert(kept.end(), before.begin() + static_cast<std::ptrdiff_t>(next), before.end());
            kept.insert(kept.end(), frames.begin() + static_cast<std::ptrdiff_t>(next > held ? next - held : 0), frames.end());
        };
        keep(block.held_left, block.left, held_left_);
        keep(block.held_right, block.right, held_right_);
        block.mono = left.data() == right.data() && block.held_left == block.held_right;
    }

    // Transform `index` of the block: the frames held, then the block's.
    void run(SpectrumBlock& block, std::size_t index, Workspace& z) {
        const std::size_t at = index * kHop;
        block.parts[index] = parts_.take();
        double* part = block.parts[index].get();
        const auto channel = [&](const std::vector<float>& held, std::span<const float> frames, bool add) {
            const std::size_t from_held = at < held.size() ? held.size() - at : 0;
            if (from_held > 0) load(z, 0, held.data() + at, std::min(from_held, kSpectrumSize));
            if (from_held < kSpectrumSize)
                load(z, from_held, frames.data() + (at + from_held - held.size()), kSpectrumSize - from_held);
            transform(z, part, add);
        };
        channel(block.held_left, block.left, false);
        // Of one channel read as both, twice its own powers: exactly the sum of the same two.
        if (block.mono)
            for (std::size_t k = 0; k < bins_; ++k) part[k] = part[k] + part[k];
        else
            channel(block.held_right, block.right, true);
    }

    // Adds the block's transforms, in order.
    void add(SpectrumBlock& block) {
        for (std::size_t t = 0; t < block.transforms; ++t) {
            add_power(std::span(block.parts[t].get(), bins_));
            parts_.give(std::move(block.parts[t]));
        }
    }

    std::vector<SpectrumBand> finish(std::uint32_t sample_rate) {
        // A recording shorter than one transform is measured once, padded with silence.
        if (count_ == 0) {
            Workspace z;  // zeros past the frames held
            std::vector<double> part(bins_);
            load(z, 0, held_left_.data(), held_left_.size());
            transform(z, part.data(), false);
            load(z, 0, held_right_.data(), held_right_.size());
            transform(z, part.data(), true);
            add_power(part);
        }
        const double bw = bin_width(sample_rate);
        const double scale =
            2.0 / (w2_ * static_cast<double>(kSpectrumSize) * static_cast<double>(std::max<std::size_t>(count_, 1)));
        std::vector<SpectrumBand> bands = spectrum_bands(static_cast<double>(sample_rate));
        for (SpectrumBand& band : bands) {
            const auto [first, last] = band_bins(band, bw);
            double sum = 0.0;
            if (first == last) sum = power_[first];
            else
                for (std::uint64_t k = first; k <= last; ++k) sum += power_[k];
            band.level_db = db_power(2.0 * scale * sum);
        }
        return bands;
    }

private:
    static constexpr std::size_t kHop = kSpectrumSize / 2;

    // Windowed frames of a channel into places [at, at + count) of the transform.
    void load(Workspace& z, std::size_t at, const float* frames, std::size_t count) const {
        window_frames(z.frames.reals() + at, window_.data() + at, frames, count);
    }

    // The powers of the frames loaded into `part`, or added to it.
    void transform(Workspace& z, double* part, bool add) const {
        fft_.forward(z.frames, z.transformed);
        channel_powers(z.transformed.reals(), part, bins_, add);
    }

    void add_power(std::span<const double> part) {
        for (std::size_t k = 0; k < bins_; ++k) power_[k] += part[k];
        count_ += 2;
    }

    std::vector<double> window_;
    double w2_ = 0.0;
    core::RealFft<double> fft_;
    std::size_t bins_;  // of them, those the bands read
    std::vector<double> power_;
    std::size_t count_ = 0;
    PartPool parts_;
    std::vector<float> held_left_, held_right_;  // frames from the next transform's start on
};

typedef double Double4 __attribute__((vector_size(32)));

// The sums of squares of both channels and of their products, each added frame after frame as
// on its own, side by side in one vector's lanes: a frame costs one addition's latency. Built for
// wider instruction sets too, chosen at run time, where the lanes are one instruction.
DAW_ISA_BODY
void add_channel_sums_body(const float* left, const float* right, std::size_t n, std::array<double, 3>& sums) {
    Double4 sum = {sums[0], sums[1], sums[2], 0.0};
    for (std::size_t i = 0; i < n; ++i) {
        const double l = left[i], r = right[i];
        sum += Double4{l, r, l, 0.0} * Double4{l, r, r, 0.0};
    }
    sums = {sum[0], sum[1], sum[2]};
}
void add_channel_sums(const float* left, const float* right, std::size_t n, std::array<double, 3>& sums) {
    core::Avx2<&add_channel_sums_body>::call(left, right, n, sums);
}

// The plain channel sums and peaks. They take a pass of their own beside the filter's, on a
// cache line of their own so that the two passes do not contend for it.
struct alignas(64) ChannelStatistics {
    // The largest magnitude is the same whatever order the samples are compared in.
    void add(std::span<const float> left, std::span<const float> right) {
        const std::size_t n = std::min(left.size(), right.size());
        std::array<double, 3> sums = {ss_left, ss_right, cross};
        add_channel_sums(left.data(), right.data(), n, sums);
        ss_left = sums[0];
        ss_right = sums[1];
        cross = sums[2];
        const double pl = sample_peak(left.first(n)), pr = sample_peak(right.first(n));
        pk_left = pl > pk_left ? pl : pk_left;
        pk_right = pr > pk_right ? pr : pk_right;
    }

    double ss_left = 0.0, ss_right = 0.0, cross = 0.0, pk_left = 0.0, pk_right = 0.0;
};

// Frames a piece of the filter's pass aims at, and the steps of 100 ms its filter runs before
// the piece from zeros. The filter's slowest pole, the high-pass's, lets what it started from
// fall by e every 4 ms at any rate (200 frames at 48 kHz), so after 0.3 s it is some e^-70 of
// where it began: far under the last bit of a double. What is left between the piece's state
// and the one pass's is the rounding of the last bits, which the two runs keep apart at about
// 1e-13 of the state instead of dying out (the first piece starts at the recording's start, as
// the one pass does). Pieces of 2^17 frames put a tenth more filtering on the free processors.
constexpr std::size_t kPieceFrames = std::size_t{1} << 17;
constexpr std::size_t kWarmSteps = 3;

// One piece of the filter's pass: its frames, after those its filter warms up on, copied from
// the blocks it spans; and what measuring it found.
struct FilterPiece {
    // One channel read as both, or the first two, or all; buffers past `width` are spare.
    std::vector<std::vector<float>> channels;
    std::size_t width = 0;
    std::size_t warm = 0;  // frames of each before the piece's own
    std::vector<double> energies;              // of the first two channels, one per 100 ms
    std::vector<std::vector<double>> group_energies;  // of each group of a recording of more than two
    std::vector<double> warmed;                // what the warm-up gave, not kept
    ChannelStatistics statistics;

    std::size_t frames() const { return width == 0 ? 0 : channels.front().size(); }
    std::span<const float> channel(std::size_t c) const { return channels[std::min(c, width - 1)]; }
    // Uses `wanted` channels, the first copied to the second where it was read as both.
    void widen(std::size_t wanted) {
        if (channels.size() < wanted) channels.resize(wanted);
        if (width == 1 && wanted > 1) channels[1].assign(channels[0].begin(), channels[0].end());
        width = std::max(width, wanted);
    }
};

// The channels of a recording of more than two: K-weighted energies of each channel weighed by
// where it plays (a weight of 0, the low-frequency channel, leaves it to the peaks), and the
// peaks of the channels after the first two, which the stereo passes measure.
struct SurroundPass {
    // Channels a and b (a alone when equal) through one filter, their energies times `weight`.
    struct Group {
        double weight;
        std::size_t a, b;
        std::vector<double> energies;  // the filter's, in pieces as the first two channels'
    };

    SurroundPass(std::uint32_t rate, std::span<const double> weights) {
        if (weights.size() <= 2) return;
        channels = weights.size();
        // The first two at 1 are the stereo pass's energies as they are.
        stereo_energies = weights[0] == 1.0 && weights[1] == 1.0;
        std::vector<std::size_t> loud;
        for (std::size_t c = stereo_energies ? 2 : 0; c < weights.size(); ++c)
            if (weights[c] > 0.0) loud.push_back(c);
        for (std::size_t i = 0; i < loud.size(); ++i) {
            const bool pair = i + 1 < loud.size() && weights[loud[i]] == weights[loud[i + 1]];
            // One channel through both sides of the filter counts twice.
            groups.push_back({pair ? weights[loud[i]] : 0.5 * weights[loud[i]], loud[i], loud[pair ? i + 1 : i], {}});
            i += pair;
        }
        for (std::size_t c = 2; c < weights.size(); ++c) true_peak.emplace_back(rate);
        peaks.assign(weights.size() - 2, 0.0);
    }

    void add(std::span<const std::span<const float>> all) {
        for (std::size_t c = 2; c < channels; ++c) {
            const double pk = sample_peak(all[c]);
            peaks[c - 2] = pk > peaks[c - 2] ? pk : peaks[c - 2];
            true_peak[c - 2].add(all[c]);
        }
    }

    // The weighted sum of every channel's energies, the stereo pass's first where it counts.
    std::vector<double> energies(const std::vector<double>& stereo) const {
        std::vector<double> out = stereo_energies ? stereo : std::vector<double>(stereo.size(), 0.0);
        for (const Group& g : groups)
            for (std::size_t i = 0; i < out.size() && i < g.energies.size(); ++i)
                out[i] += g.weight * g.energies[i];
        return out;
    }

    std::size_t channels = 0;  // 0 for mono and stereo
    bool stereo_energies = false;
    std::vector<Group> groups;
    std::vector<TruePeakMeter> true_peak;
    std::vector<double> peaks;  // sample peaks of the channels after the first two
};

// The K-weighted 100 ms energies and the plain channel sums, in pieces on a fixed grid from the
// recording's first frame: whatever blocks it comes in, the pieces and so the figures are the
// same, and the pieces a block completes are measured on any threads, while only adding their
// results up follows the recording's order. A piece is whole steps of 100 ms long, so no step's
// sum spans two pieces.
class FilterPass {
public:
    FilterPass(std::uint32_t sample_rate, const SurroundPass& surround)
        : rate_(sample_rate), steps_(sample_rate / 10), surround_(surround) {
        piece_ = steps_ == 0 ? kPieceFrames : std::max<std::size_t>(kPieceFrames / steps_, 1) * steps_;
        warm_ = kWarmSteps * steps_;
        current_ = take();
    }

    // The pieces the next `frames` frames complete, told on the thread handing blocks over,
    // which leaves the copying into pieces to gather().
    std::size_t plan(std::size_t frames) {
        const std::size_t before = planned_ / piece_;
        planned_ += frames;
        return planned_ / piece_ - before;
    }

    // Copies the block's frames into the piece being gathered, and hands `completed` each piece
    // they complete, to be measured by run() and added by add(). Blocks are gathered in order.
    void gather(std::span<const float> left, std::span<const float> right, std::span<const std::span<const float>> all,
               std::vector<std::unique_ptr<FilterPiece>>& completed) {
        completed.clear();
        const bool mono = left.data() == right.data();
        std::size_t at = 0;
        const std::size_t n = std::min(left.size(), right.size());
        while (at < n) {
            FilterPiece& piece = *current_;
            const std::size_t count = std::min(n - at, current_->warm + piece_ - piece.frames());
            append(piece, left.subspan(at, count), right.subspan(at, count), all, at, mono, warm_ + piece_);
            at += count;
            if (piece.frames() < piece.warm + piece_) break;
            std::unique_ptr<FilterPiece> next = take();
            next->warm = warm_;
            next->widen(piece.width);
            for (std::size_t c = 0; c < piece.width; ++c)
                next->channels[c].assign(piece.channels[c].end() - static_cast<std::ptrdiff_t>(warm_), piece.channels[c].end());
            completed.push_back(std::exchange(current_, std::move(next)));
        }
    }

    // Measures a piece; any thread, any order.
    void run(FilterPiece& piece) const {
        if (piece.frames() <= piece.warm) return;
        const auto channel = [&](std::size_t c) { return piece.channel(c); };
        filter(piece, channel(0), channel(1), piece.energies);
        const std::size_t n = piece.frames() - piece.warm;
        piece.statistics.add(channel(0).subspan(piece.warm, n), channel(1).subspan(piece.warm, n));
        piece.group_energies.resize(surround_.groups.size());
        for (std::size_t g = 0; g < surround_.groups.size(); ++g)
            filter(piece, channel(surround_.groups[g].a), channel(surround_.groups[g].b), piece.group_energies[g]);
    }

    // Adds a piece's results to the recording's, in the recording's order, and keeps the piece
    // for those to come.
    void add(std::unique_ptr<FilterPiece> piece, SurroundPass& surround) {
        energies.insert(energies.end(), piece->energies.begin(), piece->energies.end());
        statistics.ss_left += piece->statistics.ss_left;
        statistics.ss_right += piece->statistics.ss_right;
        statistics.cross += piece->statistics.cross;
        statistics.pk_left = std::max(statistics.pk_left, piece->statistics.pk_left);
        statistics.pk_right = std::max(statistics.pk_right, piece->statistics.pk_right);
        for (std::size_t g = 0; g < piece->group_energies.size(); ++g) {
            auto& to = surround.groups[g].energies;
            to.insert(to.end(), piece->group_energies[g].begin(), piece->group_energies[g].end());
        }
        give(std::move(piece));
    }

    // Measures and adds the piece the recording ended in.
    void finish(SurroundPass& surround) {
        run(*current_);
        add(std::exchange(current_, nullptr), surround);
    }

    std::vector<double> energies;
    ChannelStatistics statistics;

private:
    // The frames of a block into the piece; the first channel alone while every block so far
    // read it as both.
    static void append(FilterPiece& piece, std::span<const float> left, std::span<const float> right,
                       std::span<const std::span<const float>> all, std::size_t at, bool mono, std::size_t full) {
        piece.widen(all.size() > 2 ? all.size() : mono ? 1 : 2);
        const auto put = [&](std::size_t c, std::span<const float> from) {
            piece.channels[c].reserve(full);
            piece.channels[c].insert(piece.channels[c].end(), from.begin(), from.end());
        };
        put(0, left);
        if (piece.width > 1) put(1, right);
        for (std::size_t c = 2; c < piece.width; ++c) put(c, all[c].subspan(at, left.size()));
    }

    // Channels a and b of the piece through a filter begun from zeros before its warm-up.
    void filter(FilterPiece& piece, std::span<const float> a, std::span<const float> b, std::vector<double>& out) const {
        dsp::KWeightingState state = dsp::k_weighting_filter(rate_);
        dsp::KWeightingMeans means{.frames = steps_};
        out.clear();
        if (piece.warm > 0) {
            piece.warmed.clear();
            dsp::k_weighting_means(state, means, a.first(piece.warm), b.first(piece.warm), piece.warmed);
            means = {.frames = steps_};
        }
        dsp::k_weighting_means(state, means, a.subspan(piece.warm), b.subspan(piece.warm), out);
    }

    std::unique_ptr<FilterPiece> take() {
        std::lock_guard hold(lock_);
        if (free_.empty()) return std::make_unique<FilterPiece>();
        std::unique_ptr<FilterPiece> piece = std::move(free_.back());
        free_.pop_back();
        return piece;
    }
    void give(std::unique_ptr<FilterPiece> piece) {
        for (auto& c : piece->channels) c.clear();
        piece->width = 0;
        piece->warm = 0;
        piece->statistics = {};
        std::lock_guard hold(lock_);
        free_.push_back(std::move(piece));
    }

    std::uint32_t rate_;
    std::size_t steps_, piece_ = 0, warm_ = 0;
    std::size_t planned_ = 0;  // frames told to plan()
    const SurroundPass& surround_;
    std::unique_ptr<FilterPiece> current_;  // being gathered
    std::mutex lock_;
    std::vector<std::unique_ptr<FilterPiece>> free_;
};

// What measuring a recording keeps from block to block.
struct Passes {
    Passes(std::uint32_t rate, std::span<const double> weights)
        : surround(rate, weights), filter(rate, surround), spectrum(rate), true_peak{TruePeakMeter(rate), TruePeakMeter(rate)} {}
    SurroundPass surround;
    FilterPass filter;
    SpectrumPass spectrum;
    std::array<TruePeakMeter, 2> true_peak;
    std::array<double, 2> found_peak{};  // the largest the blocks' own true-peak parts found
};

// Samples of a channel one true-peak part measures.
constexpr std::size_t kPeakPart = std::size_t{1} << 16;

// One block being measured: its frames and what its parts need.
struct BlockWork {
    std::vector<float> left_copy, right_copy;  // the frames, when the block outlives its caller's
    std::span<const float> left, right;
    // Of more than two channels: every channel's frames (the first two are left and right).
    std::vector<std::vector<float>> more_copy;
    std::vector<std::span<const float>> all;
    SpectrumBlock spectrum;
    std::vector<std::unique_ptr<FilterPiece>> pieces;  // of the filter's pass, that the block completes
    std::size_t piece_count = 0;                       // of them, known before they are gathered
    std::array<TruePeakStretch, 2> stretch;
    std::size_t peak_parts = 0;  // per channel

    std::span<const float> channel(std::size_t c) const { return c == 0 ? left : right; }
};

// The parts of measuring a block. The first four follow each other from block to block: each is
// a copy or a sum in order, or a recurrence. The others are independent of each other and of
// other blocks; the filter's pieces may start once the block's frames are gathered into them.
enum class Part { Gather, FilterSum, SpectrumSum, Surround, Transform, Filter, Peak };
constexpr std::size_t kInOrder = 4;

// What comes before a block's parts, in block order, on the thread handing the blocks over.
void begin_block(Passes& passes, BlockWork& block) {
    passes.spectrum.begin(block.spectrum, block.left, block.right);
    block.piece_count = passes.filter.plan(std::min(block.left.size(), block.right.size()));
    for (std::size_t c = 0; c < 2; ++c) block.stretch[c] = passes.true_peak[c].add_joining(block.channel(c));
    block.peak_parts = (block.left.size() + kPeakPart - 1) / kPeakPart;
}

// Part `part` (its `index`-th, for the independent ones); a true-peak part returns the largest of
// `peak` and what it finds.
double run_part(Passes& passes, BlockWork& block, Part part, std::size_t index, SpectrumPass::Workspace& z, double peak) {
    switch (part) {
        case Part::Gather: passes.filter.gather(block.left, block.right, block.all, block.pieces); break;
        case Part::FilterSum:
            for (auto& piece : block.pieces) passes.filter.add(std::move(piece), passes.surround);
            block.pieces.clear();
            break;
        case Part::Filter: passes.filter.run(*block.pieces[index]); break;
        case Part::SpectrumSum: passes.spectrum.add(block.spectrum); break;
        case Part::Surround:
            if (!block.all.empty()) passes.surround.add(block.all);
            break;
        case Part::Transform: passes.spectrum.run(block.spectrum, index, z); break;
        case Part::Peak: {
            const std::size_t c = index % 2, first = index / 2 * kPeakPart;
            return passes.true_peak[c].measure_part(block.channel(c), block.stretch[c], first, first + kPeakPart, peak);
        }
    }
    return peak;
}

// A short block measured on the calling thread, its parts one after the other.
void measure_here(Passes& passes, BlockWork& block, SpectrumPass::Workspace& z) {
    begin_block(passes, block);
    run_part(passes, block, Part::Gather, 0, z, 0.0);
    for (std::size_t p = 0; p < block.pieces.size(); ++p) run_part(passes, block, Part::Filter, p, z, 0.0);
    run_part(passes, block, Part::FilterSum, 0, z, 0.0);
    run_part(passes, block, Part::Surround, 0, z, 0.0);
    for (std::size_t t = 0; t < block.spectrum.transforms; ++t) run_part(passes, block, Part::Transform, t, z, 0.0);
    run_part(passes, block, Part::SpectrumSum, 0, z, 0.0);
    for (std::size_t i = 0; i < 2 * block.peak_parts; ++i)
        passes.found_peak[i % 2] = run_part(passes, block, Part::Peak, i, z, passes.found_peak[i % 2]);
}

// Measures the blocks of a long recording on worker threads while the caller fetches the next
// ones. Each block is copied and cut into many short parts that any thread takes from a shared
// queue, and up to kBlocks blocks are in measuring at once: on a busy machine a thread that
// loses its processor holds up only its own part, while the others go on with later blocks,
// where rounds of fixed shares would wait for it. The parts in block order take turns per pass:
// whoever ends one takes the pass's next block, if it is there, without waking anyone. Threads
// with nothing to take sleep; the caller takes parts only at the end, or when no worker started.
class MeterPipeline {
public:
    MeterPipeline(Passes& passes, std::size_t workers) : passes_(passes), workspaces_(workers + 1) {
        for (std::size_t t = 0; t < workers; ++t) {
            try {
                threads_.emplace_back([this, t] { work(t); });
            } catch (const std::system_error&) {
                break;  // the threads running and the caller share the parts
            } catch (const std::bad_alloc&) {
                break;
            }
        }
    }
    MeterPipeline(const MeterPipeline&) = delete;
    MeterPipeline& operator=(const MeterPipeline&) = delete;
    ~MeterPipeline() {
        {
            std::lock_guard hold(lock_);
            ending_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    // The next free block, once there is one, for the caller to fill; rethrows the first failure
    // of a part. The caller fetching blocks is a chain of its own, which on a busy machine gets
    // a processor's share like any other thread: while there are workers it takes no parts, so
    // that the share goes to fetching.
    BlockWork& lend() {
        std::unique_lock hold(lock_);
        Block& block = blocks_[handed_ % kBlocks];
        help_until(hold, [&] { return !block.busy; }, threads_.empty());
        return block.work;
    }

    // Measures the block lent, its frames set, and hands out its parts.
    void hand_over() {
        BlockWork& w = blocks_[handed_ % kBlocks].work;
        begin_block(passes_, w);
        std::unique_lock hold(lock_);
        Block& block = blocks_[handed_ % kBlocks];
        block.busy = true;
        block.transforms_left = w.spectrum.transforms;
        block.pieces_left = w.piece_count;
        block.gathered = false;
        block.holds = kInOrder + w.spectrum.transforms + w.piece_count + 2 * w.peak_parts;
        const std::size_t slot = handed_ % kBlocks;
        ++handed_;
        for (std::size_t i = 0; i < 2 * w.peak_parts; ++i) queue_.push_back({Part::Peak, slot, i});
        // A part for each transform: beside busy work of the same session the meter's share of the
        // processors follows how many of its threads have a part to run, and with all of a block's
        // transforms in one part a 60-minute file took a third longer beside twelve busy loops.
        for (std::size_t t = 0; t < w.spectrum.transforms; ++t) queue_.push_back({Part::Transform, slot, t});
        for (std::size_t p = 0; p < kInOrder; ++p) offer(static_cast<Part>(p));
        // One worker is woken, and only when no awake one will take these parts once its own
        // ends (one running parts in block order goes on with the next of its pass instead): it
        // wakes the next, which keeps the waking off the thread fetching blocks. A woken thread
        // may take the processor of the one that woke it: beside busy loops, a caller waking a
        // worker for each part spent longer handing blocks over than decoding them.
        const std::size_t sleepers = sleeping_ + in_order_running_ >= threads_.size() ? wake_later(1) : 0;
        hold.unlock();
        notify(sleepers);
    }

    // Copies the frames into the next free block and hands it over.
    void add(std::span<const float> left, std::span<const float> right) {
        BlockWork& w = lend();
        const bool one = left.data() == right.data() && left.size() == right.size();
        w.left_copy.assign(left.begin(), left.end());
        w.right_copy.assign(right.begin(), one ? right.begin() : right.end());
        w.left = w.left_copy;
        w.right = one ? w.left : w.right_copy;
        hand_over();
    }

    // Waits, taking parts too, until every block handed over is measured; rethrows the first
    // failure of a part.
    void drain() {
        std::unique_lock hold(lock_);
        help_until(hold, [&] { return measured_ == handed_; }, true);
    }

private:
    // Beside busy loops ten blocks, about 4 MiB less, took a fifth longer than sixteen.
    static constexpr std::size_t kBlocks = 16;
    struct Task {
        Part part;
        std::size_t block;
        std::size_t index;
    };
    struct Block {
        BlockWork work;
        bool busy = false;
        std::size_t transforms_left = 0;
        std::size_t pieces_left = 0;  // of the filter's pass
        bool gathered = false;        // the pieces' frames copied, the pieces queued
        std::size_t holds = 0;        // parts not yet ended
    };

    void work(std::size_t thread) {
        core::set_current_thread_name("loudness-" + std::to_string(thread));
        std::unique_lock hold(lock_);
        for (;;) {
            if (ending_) return;
            if (!take_and_run(hold, thread)) {
                ++sleeping_;
                wake_.wait(hold);
                --sleeping_;
            }
        }
    }

    // Runs the next part, if there is one, outside the lock. A worker goes straight on with a
    // part in block order that its part's end made ready: such a part never waits in the queue
    // for a thread to wake, which on a busy machine may take longer than the part itself. The
    // caller takes one part at a time, so that it comes back to fetching blocks, and leaves the
    // parts in block order to the workers, when there are any, so that no pass waits on it.
    bool take_and_run(std::unique_lock<std::mutex>& hold, std::size_t thread) {
        const bool goes_on = thread + 1 < workspaces_.size();
        const bool in_order_too = goes_on || threads_.empty();
        std::deque<Task>& from = in_order_too && !first_.empty() ? first_ : queue_;
        if (from.empty()) return false;
        std::optional<Task> task = from.front();
        from.pop_front();
        // Others are woken only for parts this thread leaves behind.
        std::size_t sleepers = !first_.empty() || !queue_.empty() ? wake_later(1) : 0;
        bool caller_due = false;  // a block ended while the caller waited for one
        while (task) {
            const std::size_t channel = task->index % 2;
            double found = task->part == Part::Peak ? passes_.found_peak[channel] : 0.0;
            const bool in_order = static_cast<std::size_t>(task->part) < kInOrder;
            in_order_running_ += in_order;
            hold.unlock();
            notify(std::exchange(sleepers, 0));
            if (std::exchange(caller_due, false)) caller_.notify_one();
            std::exception_ptr failed;
            try {
                found = run_part(passes_, blocks_[task->block].work, task->part, task->index, workspaces_[thread], found);
            } catch (...) {
                failed = std::current_exception();
            }
            hold.lock();
            in_order_running_ -= in_order;
            if (failed && !failure_) {
                failure_ = failed;
                if (caller_waiting_) caller_.notify_one();
            }
            task = end(*task, found, goes_on && !failure_ && !ending_, caller_due);
            sleepers = wake_later(std::exchange(to_wake_, 0));
        }
        notify(sleepers);
        if (caller_due) caller_.notify_one();
        if (!in_order_too && !first_.empty()) wake(1);
        return true;
    }

    // Ends a part; with `go_on`, a part in block order it makes ready is returned rather than
    // queued. `caller_due` is set when the part ends a block the caller is waiting for, for the
    // caller to be woken once the lock is let go of.
    std::optional<Task> end(const Task& task, double found, bool go_on, bool& caller_due) {
        Block& block = blocks_[task.block];
        std::optional<Task> next;
        std::optional<Task>* keep = go_on ? &next : nullptr;
        if (task.part == Part::Peak) {
            double& peak = passes_.found_peak[task.index % 2];
            peak = found > peak ? found : peak;
        } else if (task.part == Part::Transform) {
            if (--block.transforms_left == 0) offer(Part::SpectrumSum, keep);
        } else if (task.part == Part::Filter) {
            if (--block.pieces_left == 0) offer(Part::FilterSum, keep);
        } else {
            if (task.part == Part::Gather) {
                // The pieces go with the parts in block order, which are taken first: the sums
                // wait for them in order.
                for (std::size_t p = 0; p < block.work.pieces.size(); ++p) first_.push_back({Part::Filter, task.block, p});
                block.gathered = true;
                to_wake_ += block.work.pieces.size();
                offer(Part::FilterSum, keep);
            }
            const auto p = static_cast<std::size_t>(task.part);
            in_order_busy_[p] = false;
            ++in_order_next_[p];
            offer(task.part, keep);
        }
        if (--block.holds == 0) {
            block.busy = false;
            ++measured_;
            caller_due = caller_due || caller_waiting_;
        }
        return next;
    }

    // Queues the pass's part of its next block, once that block is there and the part before
    // it has ended; into `keep` instead, when it is given and empty.
    void offer(Part part, std::optional<Task>* keep = nullptr) {
        const auto p = static_cast<std::size_t>(part);
        if (in_order_busy_[p] || in_order_next_[p] >= handed_) return;
        const std::size_t slot = in_order_next_[p] % kBlocks;
        if (part == Part::SpectrumSum && blocks_[slot].transforms_left > 0) return;
        if (part == Part::FilterSum && (!blocks_[slot].gathered || blocks_[slot].pieces_left > 0)) return;
        in_order_busy_[p] = true;
        if (keep && !*keep) *keep = Task{part, slot, 0};
        else first_.push_back({part, slot, 0});
    }

    void wake(std::size_t parts) { notify(wake_later(parts)); }

    // The workers to wake for `parts` more parts, which notify() wakes once the lock is let go
    // of: a thread woken while it is held would at once wait for it again, two switches where
    // one does. The caller, when it takes parts, is woken at once.
    std::size_t wake_later(std::size_t parts) {
        if (caller_waiting_ && caller_takes_parts_) caller_.notify_one();
        return std::min(parts, sleeping_);
    }
    void notify(std::size_t sleepers) {
        for (std::size_t i = 0; i < sleepers; ++i) wake_.notify_one();
    }

    // The caller waits until `done` holds, with `take_parts` taking parts meanwhile.
    template <class Done>
    void help_until(std::unique_lock<std::mutex>& hold, Done done, bool take_parts) {
        caller_takes_parts_ = take_parts;
        while (!failure_ && !done()) {
            if (take_parts && take_and_run(hold, workspaces_.size() - 1)) continue;
            caller_waiting_ = true;
            caller_.wait(hold);
            caller_waiting_ = false;
        }
        // A part this thread queued on its way out is left to the others.
        if (!first_.empty() || !queue_.empty()) wake(1);
        if (failure_) std::rethrow_exception(failure_);
    }

    Passes& passes_;
    std::vector<SpectrumPass::Workspace> workspaces_;  // one per worker, the caller's last
    std::array<Block, kBlocks> blocks_;
    std::uint64_t handed_ = 0;    // blocks handed over
    std::uint64_t measured_ = 0;  // of them ended
    std::array<std::uint64_t, kInOrder> in_order_next_{};  // each pass's next block
    std::array<bool, kInOrder> in_order_busy_{};
    std::deque<Task> first_;  // the parts in block order, taken first: they set the pace
    std::deque<Task> queue_;
    std::mutex lock_;
    std::condition_variable wake_;    // parts to take, or the end
    std::condition_variable caller_;  // a block ended, or parts to take
    std::size_t sleeping_ = 0;
    std::size_t to_wake_ = 0;  // parts queued by a part's end, for sleepers to take
    std::size_t in_order_running_ = 0;  // threads running parts in block order
    bool caller_waiting_ = false;
    bool caller_takes_parts_ = false;
    bool ending_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

// Workers beside the caller: enough to keep the parts of a few blocks going at once.
std::size_t meter_workers() {
    const std::size_t cores = core::available_parallelism();
    return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 1, 8);
}

// 2.-7. The figures from the passes' results; `n` frames were measured.
Measurement complete_measurement(std::uint32_t sample_rate, std::size_t n, const std::vector<double>& energies,
                                 const ChannelStatistics& stats, std::vector<SpectrumBand> spectrum, double true_peak_left, double true_peak_right) {
    Measurement m;
    m.sample_rate = sample_rate;
    m.frames = n;
    m.spectrum = std::move(spectrum);

    // 2.-5. Blocks, gating, maxima and range.
    const std::vector<double> momentary = block_energies(energies, 4);
    const std::vector<double> short_term = block_energies(energies, 30);
    m.integrated_lufs = gated_integrated_loudness(momentary);
    m.momentary_max_lufs = max_loudness(momentary);
    m.short_term_max_lufs = max_loudness(short_term);
    m.loudness_range_lu = loudness_range(short_term);

    // 6. Short-term loudness per whole second; the first two seconds average what there is.
    if (n > 0) {
        const std::size_t seconds = n / sample_rate;
        m.short_term_lufs.reserve(seconds);
        for (std::size_t s = 1; s <= seconds; ++s) {
            const std::size_t end = std::min(10 * s, energies.size());
            const std::size_t start = 10 * s >= 30 ? 10 * s - 30 : 0;
            double mean = 0.0;
            if (end > start) {
                for (std::size_t k = start; k < end; ++k) mean += energies[k];
                mean /= static_cast<double>(end - start);
            }
            std::optional<double> entry;
            if (mean > 0.0 && lufs(mean) > -70.0) entry = lufs(mean);
            m.short_term_lufs.push_back(entry);
        }
    }

    // 7. Channel statistics.
    const double count = static_cast<double>(n);
    const double ms_left = n > 0 ? stats.ss_left / count : 0.0;
    const double ms_right = n > 0 ? stats.ss_right / count : 0.0;
    const double mean_cross = n > 0 ? stats.cross / count : 0.0;
    m.correlation =
        (ms_left > 0.0 && ms_right > 0.0) ? std::clamp(mean_cross / std::sqrt(ms_left * ms_right), -1.0, 1.0) : 0.0;
    m.rms_left_db = db_power(ms_left);
    m.rms_right_db = db_power(ms_right);
    m.sample_peak_left_db = db_amplitude(stats.pk_left);
    m.sample_peak_right_db = db_amplitude(stats.pk_right);
    m.true_peak_left_dbtp = db_amplitude(true_peak_left);
    m.true_peak_right_dbtp = db_amplitude(true_peak_right);
    m.crest_db = db_amplitude(std::max(stats.pk_left, stats.pk_right)) - db_amplitude(std::sqrt((ms_left + ms_right) / 2.0));
    const double mid = (ms_left + ms_right + 2.0 * mean_cross) / 4.0;
    const double side = std::max((ms_left + ms_right - 2.0 * mean_cross) / 4.0, 0.0);
    m.mid_rms_db = db_power(mid);
    m.side_rms_db = db_power(side);
    m.side_to_mid_db = m.side_rms_db - m.mid_rms_db;
    return m;
}

}  // namespace

std::optional<double> gated_integrated_loudness(std::span<const double> block_energies) {
    double sum = 0.0;
    std::size_t count = 0;
    for (double b : block_energies) {
        if (b > kAbsoluteGateEnergy) {
            sum += b;
            ++count;
        }
    }
    if (count == 0) return std::nullopt;
    const double relative = 0.1 * (sum / static_cast<double>(count));
    double kept = 0.0;
    std::size_t kept_count = 0;
    for (double b : block_energies) {
        if (b > kAbsoluteGateEnergy && b > relative) {
            kept += b;
            ++kept_count;
        }
    }
    if (kept_count == 0) return std::nullopt;
    const double mean = kept / static_cast<double>(kept_count);
    if (!(mean > 0.0)) return std::nullopt;
    return lufs(mean);
}

std::optional<double> paired_loudness_difference(std::span<const std::pair<double, double>> pairs) {
    std::vector<double> first;
    std::vector<double> second;
    for (std::size_t i = 0; i + 4 <= pairs.size(); ++i) {
        double a = 0.0;
        double b = 0.0;
        for (std::size_t k = 0; k < 4; ++k) {
            a += pairs[i + k].first;
            b += pairs[i + k].second;
        }
        a /= 4.0;
        b /= 4.0;
        if (a > kAbsoluteGateEnergy && b > kAbsoluteGateEnergy) {
            first.push_back(a);
            second.push_back(b);
        }
    }
    const std::optional<double> a = gated_integrated_loudness(first);
    const std::optional<double> b = gated_integrated_loudness(second);
    if (!a || !b) return std::nullopt;
    return *a - *b;
}

// The meter shares the spectrum's transforms out over several threads, which a single pass
// over the whole recording cannot; its figures are exactly those of one pass.
Measurement measure_loudness(std::span<const float> left, std::span<const float> right,
                             std::uint32_t sample_rate) {
    LoudnessMeter meter(sample_rate);
    meter.add(left, right);
    return meter.finish();
}

Measurement measure_loudness(std::span<const std::vector<float>> channels, std::span<const double> weights,
                             std::uint32_t sample_rate) {
    if (channels.size() <= 2 || weights.size() != channels.size())
        return channels.empty() ? measure_loudness(std::span<const float>(), std::span<const float>(), sample_rate)
                                : measure_loudness(channels.front(), channels[channels.size() > 1 ? 1 : 0], sample_rate);
    std::size_t n = channels.front().size();
    for (const auto& c : channels) n = std::min(n, c.size());
    LoudnessMeter meter(sample_rate, std::vector<double>(weights.begin(), weights.end()));
    for (std::size_t at = 0; at < n || at == 0; at += kMeterStep) {
        const std::size_t count = std::min(kMeterStep, n - at);
        meter.add_filled(channels.size(), count, [&](std::span<const std::span<float>> to) -> LoudnessMeter::Filled {
            for (std::size_t c = 0; c < to.size(); ++c)
                std::copy_n(channels[c].begin() + static_cast<std::ptrdiff_t>(at), count, to[c].begin());
            return {0, count};
        });
        if (n == 0) break;
    }
    return meter.finish();
}

void prepare_loudness_meter() { core::RealFft<double>(kSpectrumSize, core::RealFft<double>::BuffersOnly{}); }

struct LoudnessMeter::State {
    State(std::uint32_t rate, std::vector<double> channel_weights)
        : sample_rate(rate), weights(std::move(channel_weights)), passes(rate, weights) {}
    std::uint32_t sample_rate;
    std::vector<double> weights;  // of a recording of more than two channels, else empty
    std::size_t frames = 0;
    Passes passes;
    // For blocks measured on the calling thread.
    BlockWork here;
    std::optional<SpectrumPass::Workspace> workspace;
    // Started with the first block measured on workers; from then on every block goes through it.
    std::optional<MeterPipeline> pipeline;
};

LoudnessMeter::LoudnessMeter(std::uint32_t sample_rate, std::vector<double> channel_weights)
    : state_(std::make_unique<State>(sample_rate, channel_weights.size() > 2 ? std::move(channel_weights)
                                                                           : std::vector<double>{})) {}
LoudnessMeter::LoudnessMeter(LoudnessMeter&&) noexcept = default;
LoudnessMeter& LoudnessMeter::operator=(LoudnessMeter&&) noexcept = default;
LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(std::span<const float> left, std::span<const float> right, const std::function<void()>& beside) {
    State& s = *state_;
    // As in measure_loudness: a rate below 10 Hz measures nothing.
    const std::size_t n = s.sample_rate / 10 == 0 ? 0 : std::min(left.size(), right.size());
    // Long blocks go in steps, so that the blocks in measuring stay a few megabytes; the work
    // beside runs once the first step is handed over.
    for (std::size_t at = 0; at < n; at += kMeterStep) {
        const std::span<const float> l = left.subspan(at, std::min(kMeterStep, n - at));
        const std::span<const float> r = right.subspan(at, std::min(kMeterStep, n - at));
        if (!s.pipeline && (beside || l.size() >= kParallelBlock)) s.pipeline.emplace(s.passes, meter_workers());
        if (s.pipeline) {
            s.pipeline->add(l, r);
        } else {
            if (!s.workspace) s.workspace.emplace();
            s.here.left = l;
            s.here.right = r;
            measure_here(s.passes, s.here, *s.workspace);
        }
        if (at == 0 && beside) beside();
    }
    if (n == 0 && beside) beside();
    s.frames += n;
}

void LoudnessMeter::add_filled(std::size_t channels, std::size_t frames,
                               const std::function<Filled(std::span<const std::span<float>>)>& fill) {
    State& s = *state_;
    if (!s.pipeline) s.pipeline.emplace(s.passes, meter_workers());
    BlockWork& w = s.pipeline->lend();
    const bool surround = !s.weights.empty();
    if (surround) channels = s.weights.size();
    w.left_copy.resize(frames);
    w.right_copy.resize(channels > 1 ? frames : 0);
    w.more_copy.resize(surround ? channels - 2 : 0);
    std::vector<std::span<float>> buffers{std::span(w.left_copy), std::span(w.right_copy)};
    for (auto& more : w.more_copy) {
        more.resize(frames);
        buffers.emplace_back(more);
    }
    const Filled filled = fill(std::span(buffers).first(surround ? channels : std::clamp<std::size_t>(channels, 1, 2)));
    // As in measure_loudness: a rate below 10 Hz measures nothing.
    const std::size_t to = s.sample_rate / 10 == 0 ? 0 : std::min(filled.to, frames);
    const std::size_t from = std::min(filled.from, to);
    if (from == to) return;
    w.left = std::span<const float>(w.left_copy).subspan(from, to - from);
    w.right = channels > 1 ? std::span<const float>(w.right_copy).subspan(from, to - from) : w.left;
    w.all.clear();
    if (surround) {
        w.all = {w.left, w.right};
        for (const auto& more : w.more_copy) w.all.push_back(std::span<const float>(more).subspan(from, to - from));
    }
    s.pipeline->hand_over();
    s.frames += to - from;
}

Measurement LoudnessMeter::finish() {
    State& s = *state_;
    if (s.pipeline) {
        s.pipeline->drain();
        s.pipeline.reset();
    }
    Passes& p = s.passes;
    p.filter.finish(p.surround);
    for (std::size_t c = 0; c < 2; ++c) p.true_peak[c].raise(p.found_peak[c]);
    std::vector<SpectrumBand> spectrum;
    if (s.sample_rate / 10 > 0) spectrum = p.spectrum.finish(s.sample_rate);
    if (p.surround.channels == 0)
        return complete_measurement(s.sample_rate, s.frames, p.filter.energies, p.filter.statistics, std::move(spectrum),
                                    p.true_peak[0].finish(), p.true_peak[1].finish());
    Measurement m = complete_measurement(s.sample_rate, s.frames, p.surround.energies(p.filter.energies), p.filter.statistics,
                                         std::move(spectrum), p.true_peak[0].finish(), p.true_peak[1].finish());
    m.channels = static_cast<std::uint32_t>(p.surround.channels);
    double sample = 0.0, peak = 0.0;
    for (std::size_t c = 0; c < p.surround.peaks.size(); ++c) {
        sample = std::max(sample, p.surround.peaks[c]);
        peak = std::max(peak, p.surround.true_peak[c].finish());
    }
    m.sample_peak_further_db = db_amplitude(sample);
    m.true_peak_further_dbtp = db_amplitude(peak);
    return m;
}

}  // namespace daw::analysis
