/*
 * Turns a stereo sample stream into third-octave power frames and does arithmetic on such frames.
 * Samples gather in a window; a full window is transformed, summed into bands for left, right and
 * their cross term, and then moved on by one hop. Blocks carry their song position, so gaps become
 * silence and repeated stretches are skipped, and finishing pads the result to the announced
 * length. The remaining functions add, subtract, scale and compare finished frames, whose values
 * are powers, so gains applied to them are power factors too.
 */
#include "analysis/bands.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace daw::analysis {

namespace {

constexpr std::size_t kWindow = kThirdOctaveFft;
// Frame lists are reserved up front only up to this many frames (about 5.5 hours at 100 ms);
// a longer announced range still works, the lists then grow as frames arrive.
constexpr std::uint64_t kReserveLimit = 200000;

BandFrame zero_frame() { return BandFrame(kThirdOctaveBands, 0.0f); }

}  // namespace

// The hop is 100 ms, 4800 samples at 48 kHz, held between 1 and the window length: a hop of 0
// would never move on, and a longer one would drop more samples than the buffer holds. Only whole
// windows count, so 48000 samples at 48 kHz give 39808 / 4800 + 1 = 9 frames, and a range shorter
// than the window gives none.
BandFramesAnalyser::BandFramesAnalyser(std::uint32_t sample_rate, std::uint64_t start, std::uint64_t length)
    : fft_(kWindow), bins_(third_octave_bins(sample_rate)), total_(start) {
    double hop = std::round(static_cast<double>(sample_rate) * 0.1);
    hop_ = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(std::max(hop, 0.0)), 1, kWindow);
    max_frames_ = length < kWindow ? 0 : (length - kWindow) / hop_ + 1;

    left_buffer_.reserve(kWindow);
    right_buffer_.reserve(kWindow);
    window_.resize(kWindow);
    for (std::size_t n = 0; n < kWindow; ++n) {
        // A Hann window that reaches 0 at both its first and its last sample.
        window_[n] = 0.5f - 0.5f * std::cos(6.2831855f * static_cast<float>(n) / 8191.0f);
    }
    work_.resize(kWindow);
    std::size_t reserve = std::min(max_frames_, kReserveLimit);
    left_frames_.reserve(reserve);
    right_frames_.reserve(reserve);
    cross_frames_.reserve(reserve);
}

void BandFramesAnalyser::push(float left, float right) {
    // Once the announced frames are done, further samples are ignored and the position stands
    // still.
    if (left_frames_.size() >= max_frames_) return;
    left_buffer_.push_back(left);
    right_buffer_.push_back(right);
    if (left_buffer_.size() < kWindow) return;

    analyse_window();
    std::size_t drop = static_cast<std::size_t>(hop_);
    left_buffer_.erase(left_buffer_.begin(), left_buffer_.begin() + static_cast<std::ptrdiff_t>(drop));
    right_buffer_.erase(right_buffer_.begin(), right_buffer_.begin() + static_cast<std::ptrdiff_t>(drop));
    // Moves by as much as was dropped, so total_ remains the song position of the first buffered
    // sample.
    total_ += hop_;
}

// Takes samples up to the end of the current window and returns how many, so the caller must come
// back with the rest. With 8000 samples buffered in a window of 8192, a run of 1000 gives up 192
// and leaves 808. The buffer is never full between calls, so a result of 0 means an empty input or
// that all frames are done.
std::size_t BandFramesAnalyser::push_run(std::span<const float> left, std::span<const float> right) {
    if (left_frames_.size() >= max_frames_) return 0;
    // Up to the end of the window: the same samples push() would add one at a time.
    const std::size_t take = std::min({left.size(), right.size(), kWindow - left_buffer_.size()});
    left_buffer_.insert(left_buffer_.end(), left.begin(), left.begin() + static_cast<std::ptrdiff_t>(take));
    right_buffer_.insert(right_buffer_.end(), right.begin(), right.begin() + static_cast<std::ptrdiff_t>(take));
    if (left_buffer_.size() == kWindow) {
        analyse_window();
        std::size_t drop = static_cast<std::size_t>(hop_);
        left_buffer_.erase(left_buffer_.begin(), left_buffer_.begin() + static_cast<std::ptrdiff_t>(drop));
        right_buffer_.erase(right_buffer_.begin(), right_buffer_.begin() + static_cast<std::ptrdiff_t>(drop));
        total_ += hop_;
    }
    return take;
}

// Appends one frame to each of the three lists, which keeps them equally long; the frame limit can
// therefore be checked on the left list alone.
void BandFramesAnalyser::analyse_window() {
    // Both real channels share one complex transform: z = L + iR.
    for (std::size_t n = 0; n < kWindow; ++n) {
        work_[n] = {window_[n] * left_buffer_[n], window_[n] * right_buffer_[n]};
    }
    fft_.forward(work_.data(), work_.data());

    BandFrame left(kThirdOctaveBands, 0.0f), right(kThirdOctaveBands, 0.0f);
    std::vector<float> cross(kThirdOctaveBands, 0.0f);
    for (std::size_t k = 0; k < kThirdOctaveBands; ++k) {
        for (std::uint64_t b = bins_[k].first; b < bins_[k].second; ++b) {
            std::complex<float> x = work_[b];
            // For real input the mirrored bin is the conjugate, so half the sum of x and y is the
            // left spectrum and their difference over 2i the right. The modulo maps bin 0 onto
            // itself instead of one past the end.
            std::complex<float> y = std::conj(work_[(kWindow - b) % kWindow]);
            std::complex<float> l = (x + y) / 2.0f;
            std::complex<float> d = x - y;
            // For d = 4 + 6i this gives 3 - 2i.
            std::complex<float> r{d.imag() / 2.0f, -d.real() / 2.0f};  // d / 2i
            left[k] += std::norm(l);
            right[k] += std::norm(r);
            // The real part is positive where the channels agree in phase and negative where they
            // oppose; for identical channels it equals the power of either.
            cross[k] += (l * std::conj(r)).real();
        }
    }
    left_frames_.push_back(std::move(left));
    right_frames_.push_back(std::move(right));
    cross_frames_.push_back(std::move(cross));
}

// Empties the analyser, hence the rvalue qualifier. Samples still waiting in an unfilled window
// are not analysed; frames that never came are padded with zeros, so the result has exactly
// max_frames_ entries.
BandFramesWithCross BandFramesAnalyser::finish() && {
    BandFramesWithCross out;
    out.frames.left = std::move(left_frames_);
    out.frames.right = std::move(right_frames_);
    out.cross = std::move(cross_frames_);
    auto max = static_cast<std::size_t>(max_frames_);
    if (out.frames.left.size() < max) {
        BandFrames padded = new_band_frames(max);
        accumulate_band_frames(padded, out.frames);
        out.frames = std::move(padded);
    }
    // Read after the padding, so the band count is right even when no window was ever filled.
    std::size_t bands = out.frames.left.empty() ? 0 : out.frames.left.front().size();
    out.cross.resize(max, std::vector<float>(bands, 0.0f));
    return out;
}

BandFramesAnalyser band_frames_analyser(std::uint32_t sample_rate, std::uint64_t start, std::uint64_t length) {
    return BandFramesAnalyser(sample_rate, start, length);
}

void push_stereo_sample(BandFramesAnalyser& analyser, float left, float right) { analyser.push(left, right); }

void push_stereo_block(BandFramesAnalyser& analyser, std::uint64_t block_start, std::span<const float> left,
                       std::span<const float> right) {
    std::size_t count = std::min(left.size(), right.size());
    std::size_t i = 0;
    while (i < count) {
        if (analyser.frame_count() >= analyser.max_frames()) return;
        std::uint64_t index = block_start + i;
        if (index < analyser.next_index()) {  // already covered
            const std::uint64_t covered = analyser.next_index() - index;
            // Compared in 64 bits before narrowing, and capped at what is left of the block. With
            // the next index at 1000, a block of 300 samples starting at 900 skips its first 100.
            i += covered < count - i ? static_cast<std::size_t>(covered) : count - i;
            continue;
        }
        while (analyser.next_index() < index) {
            analyser.push(0.0f, 0.0f);
            // This exit is needed inside the loop: after the last frame push() changes nothing,
            // and the gap would never close.
            if (analyser.frame_count() >= analyser.max_frames()) return;
        }
        // The run starts exactly at the analyser's next index here, and at least one sample is
        // taken, so the loop moves on.
        i += analyser.push_run(left.subspan(i, count - i), right.subspan(i, count - i));
    }
}

BandFramesWithCross finish_band_frames_with_cross(BandFramesAnalyser&& analyser) { return std::move(analyser).finish(); }

BandFrames finish_band_frames(BandFramesAnalyser&& analyser) { return std::move(analyser).finish().frames; }

BandFrames new_band_frames(std::size_t frames) {
    return BandFrames{ChannelFrames(frames, zero_frame()), ChannelFrames(frames, zero_frame())};
}

namespace {

void add_channel(ChannelFrames& acc, const ChannelFrames& other) {
    std::size_t frames = std::min(acc.size(), other.size());
    // Touches just the frames and bands both sides have; growing the accumulator is left to the
    // caller.
    for (std::size_t i = 0; i < frames; ++i) {
        std::size_t bands = std::min(acc[i].size(), other[i].size());
        for (std::size_t k = 0; k < bands; ++k) acc[i][k] += other[i][k];
    }
}

}  // namespace

// Adds powers band by band, first growing the accumulator with silent frames if the other is
// longer. The left lengths decide and the right channel grows by the same number, so both channels
// of a set should be equally long.
void accumulate_band_frames(BandFrames& accumulator, const BandFrames& other) {
    if (accumulator.left.size() < other.left.size()) {
        std::size_t shortfall = other.left.size() - accumulator.left.size();
        accumulator.left.resize(accumulator.left.size() + shortfall, zero_frame());
        accumulator.right.resize(accumulator.right.size() + shortfall, zero_frame());
    }
    add_channel(accumulator.left, other.left);
    add_channel(accumulator.right, other.right);
}

void accumulate_band_frames_with_cross(BandFramesWithCross& accumulator, const BandFramesWithCross& other) {
    accumulate_band_frames(accumulator.frames, other.frames);
    CrossFrames& acc = accumulator.cross;
    if (acc.size() < other.cross.size()) {
        // Reading the front is sound because the other list is longer than this one and so cannot
        // be empty.
        std::size_t bands = other.cross.front().size();
        acc.resize(other.cross.size(), std::vector<float>(bands, 0.0f));
    }
    for (std::size_t i = 0; i < std::min(acc.size(), other.cross.size()); ++i) {
        if (acc[i].size() < other.cross[i].size()) acc[i].resize(other.cross[i].size(), 0.0f);
        std::size_t bands = std::min(acc[i].size(), other.cross[i].size());
        for (std::size_t k = 0; k < bands; ++k) acc[i][k] += other.cross[i][k];
    }
}

// Mixes a quarter of each channel's power into the other: left 1 and right 0 become 1 and about
// 0.25. Both sums read the untouched input, so the feed does not feed back. Frames or bands that
// one channel lacks are dropped from both.
BandFrames cross_feed_band_frames(const BandFrames& frames) {
    constexpr float kGain = 0.25118864f;  // -6 dB in power
    std::size_t count = std::min(frames.left.size(), frames.right.size());
    BandFrames out{ChannelFrames(count), ChannelFrames(count)};
    for (std::size_t i = 0; i < count; ++i) {
        const BandFrame& l = frames.left[i];
        const BandFrame& r = frames.right[i];
        std::size_t bands = std::min(l.size(), r.size());
        out.left[i].resize(bands);
        out.right[i].resize(bands);
        for (std::size_t k = 0; k < bands; ++k) {
            out.left[i][k] = l[k] + kGain * r[k];
            out.right[i][k] = r[k] + kGain * l[k];
        }
    }
    return out;
}

// Frames and bands without a matching gain pass through unchanged.
BandFrames apply_band_gains(const BandFrames& frames, const BandFrames& gains) {
    auto apply = [](const ChannelFrames& in, const ChannelFrames& g) {
        ChannelFrames out = in;
        for (std::size_t i = 0; i < std::min(out.size(), g.size()); ++i) {
            std::size_t bands = std::min(out[i].size(), g[i].size());
            for (std::size_t k = 0; k < bands; ++k) out[i][k] *= g[i][k];
        }
        return out;
    };
    return BandFrames{apply(frames.left, gains.left), apply(frames.right, gains.right)};
}

void subtract_band_frames(BandFrames& frames, const BandFrames& other) {
    auto subtract = [](ChannelFrames& acc, const ChannelFrames& o) {
        for (std::size_t i = 0; i < std::min(acc.size(), o.size()); ++i) {
            std::size_t bands = std::min(acc[i].size(), o[i].size());
            // Held at 0 since a power cannot be negative; fmax also turns a NaN difference into 0.
            for (std::size_t k = 0; k < bands; ++k) acc[i][k] = std::fmax(acc[i][k] - o[i][k], 0.0f);
        }
    };
    subtract(frames.left, other.left);
    subtract(frames.right, other.right);
}

namespace {

double frame_total(const BandFrame& frame) {
    double sum = 0.0;
    for (float v : frame) sum += static_cast<double>(v);
    return sum;
}

}  // namespace

// Marks frames whose power over both channels lies within range_db of the loudest; a range of 30
// keeps those with at least a thousandth of it. Silent material gives no active frame.
std::vector<bool> active_band_frames(const BandFrames& frames, double range_db) {
    std::size_t count = std::min(frames.left.size(), frames.right.size());
    std::vector<double> totals(count);
    double loudest = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        totals[i] = frame_total(frames.left[i]) + frame_total(frames.right[i]);
        if (totals[i] > loudest) loudest = totals[i];
    }
    std::vector<bool> active(count, false);
    if (!(loudest > 0.0)) return active;
    double least = loudest * std::pow(10.0, -range_db / 10.0);
    // The test against 0 keeps silent frames out even when a huge range makes the limit underflow
    // to 0.
    for (std::size_t i = 0; i < count; ++i) active[i] = totals[i] > 0.0 && totals[i] >= least;
    return active;
}

// Gives the power factors that bring the sum of the parts to the target, each within 24 dB up or
// down. A sum of 2 against a target of 8 gives 4, about +6 dB.
BandFrames band_gains_to_target(const BandFrames& target, std::span<const BandFrames> parts) {
    BandFrames sum = new_band_frames(target.left.size());
    for (const BandFrames& part : parts) accumulate_band_frames(sum, part);

    float peak = 0.0f;
    for (const ChannelFrames* channel : {&sum.left, &sum.right}) {
        for (const BandFrame& frame : *channel) {
            for (float v : frame) peak = std::max(peak, v);  // NaN never raises it
        }
    }
    constexpr float kLimit = 251.1887f;  // +24 dB in power
    // Bands 90 dB or more under the peak of both channels keep a gain of 1, as dividing by so
    // little would only amplify residue.
    float floor = peak * 1e-9f;
    // Copied for its shape; fill overwrites the values.
    BandFrames gains = sum;
    auto fill = [&](ChannelFrames& g, const ChannelFrames& summed, const ChannelFrames& wanted) {
        for (std::size_t i = 0; i < summed.size(); ++i) {
            for (std::size_t k = 0; k < summed[i].size(); ++k) {
                float s = summed[i][k];
                // Where the target has no such frame or band, the sum serves as its own target and
                // the gain becomes 1.
                float t = i < wanted.size() && k < wanted[i].size() ? wanted[i][k] : s;
                g[i][k] = (s <= floor || peak <= 0.0f) ? 1.0f : std::clamp(t / s, 1.0f / kLimit, kLimit);
            }
        }
    };
    fill(gains.left, sum.left, target.left);
    fill(gains.right, sum.right, target.right);
    return gains;
}

// Returns 0 for no frames or silent ones; a frame with a NaN total fails the comparison and is
// passed over.
double peak_frame_total(const ChannelFrames& frames) {
    double peak = 0.0;
    for (const BandFrame& frame : frames) {
        double total = frame_total(frame);
        if (total > peak) peak = total;
    }
    return peak;
}

}  // namespace daw::analysis
