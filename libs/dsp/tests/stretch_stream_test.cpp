/*
 * These tests hold the streaming time stretch to two references. The last resampling stage is fed
 * in pieces and compared with a double-precision version computed over the whole signal, and
 * time_pitch_stream is compared sample for sample with time_pitch. The callbacks that feed and
 * collect the audio also count how far reading runs ahead of writing, which shows that the stream
 * does not hold the whole input. A final test makes the callbacks refuse and the input go bad, and
 * separates a stop, which gives the value false, from an error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "dsp/time_pitch.hpp"
#include "dsp/time_pitch_stages.hpp"
#include "dsp_test_signals.hpp"

namespace daw::dsp {
namespace {

using Kind = TimePitchError::Kind;
// Large enough that no case here reaches it; the longest output is 640000 frames. The one test of
// the limit passes its own small number.
constexpr std::uint64_t kLimit = 1ull << 30;

// The squeeze as it was computed in double precision over the whole stretched signal at once:
// the reference the single-precision stream must stay within 1e-6 of.
std::vector<float> squeeze_in_double(const std::vector<float>& y, std::size_t count) {
    // Needs a non-empty y and a count above zero, because each length is divided by the other and
    // the clamp below needs a last index of at least 0.
    constexpr int kTaps = 128;
    constexpr std::size_t kPhases = 1024;
    const double pi = std::numbers::pi;
    const std::size_t len = y.size();
    const double step = static_cast<double>(len) / static_cast<double>(count);
    // The cutoff drops with the output rate when the signal gets shorter. Squeezing 30011 samples
    // to 15006 gives about 0.47, while lengthening them leaves it at 0.94.
    const double fc = 0.94 * std::min(1.0, static_cast<double>(count) / static_cast<double>(len));
    // One row more than there are phases, so that the interpolation can read row + 1 even from the
    // last phase.
    std::vector<double> table((kPhases + 1) * kTaps);
    for (std::size_t r = 0; r <= kPhases; ++r) {
        for (int i = 0; i < kTaps; ++i) {
            // Tap 63 of row 0 lies exactly on the read position, so d is 0 and the sinc takes its
            // limit, fc. Tap 127 of that row has d = -64, the edge of the window, and gets the
            // weight 0.
            const double d = 63.0 + static_cast<double>(r) / kPhases - i;
            const double window = 0.42 + 0.5 * std::cos(d * pi / 64.0) + 0.08 * std::cos(d * pi / 32.0);
            const double sinc = std::fabs(d) < 1e-12 ? fc : std::sin(pi * fc * d) / (pi * d);
            table[r * kTaps + static_cast<std::size_t>(i)] = std::fabs(d) < 64.0 ? window * sinc : 0.0;
        }
    }
    const auto last = static_cast<std::int64_t>(len) - 1;
    std::vector<float> out(count);
    for (std::size_t j = 0; j < count; ++j) {
        const double p = static_cast<double>(j) * step;
        const double whole = std::floor(p);
        const auto base = static_cast<std::int64_t>(whole) - 63;
        // The fraction of the read position picks a row and a blend between two rows. With a step
        // of 0.5, output 3 reads at 1.5: whole is 1, position is 512, row is 512 and t is 0.
        const double position = (p - whole) * kPhases;
        const auto row = std::min(static_cast<std::size_t>(position), kPhases - 1);
        const double t = position - static_cast<double>(row);
        double sum = 0.0, weights = 0.0;
        for (int i = 0; i < kTaps; ++i) {
            const double lo = table[row * kTaps + static_cast<std::size_t>(i)], hi = table[(row + 1) * kTaps + static_cast<std::size_t>(i)];
            const double w = lo + t * (hi - lo);
            // Taps that fall outside the signal repeat its first or last sample, so the ends do
            // not fade towards silence.
            sum += static_cast<double>(y[static_cast<std::size_t>(std::clamp<std::int64_t>(base + i, 0, last))]) * w;
            weights += w;
        }
        // Dividing by the summed weights keeps the gain at 1 for each fraction: a constant input
        // comes out as the same constant.
        out[j] = static_cast<float>(sum / weights);
    }
    return out;
}

// A tone with noise bursts, which exercises every part of the kernel.
std::vector<float> program(std::size_t frames, std::uint32_t rate) {
    // The fixed seed makes repeated calls give the same signal. A burst covers the first 200
    // samples of each 3000.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-0.6f, 0.6f);
    std::vector<float> x = testing::sine_wave(330, rate, frames, 0.4);
    for (std::size_t i = 0; i < frames; ++i)
        if (i % 3000 < 200) x[i] += noise(rng);
    return x;
}

TEST(TimePitchStream, SqueezeStaysWithinAMillionthOfTheDoublePrecisionResult) {
    const std::vector<float> y = program(30011, 44100);
    for (const double ratio : {0.5, 0.6299, 0.8909, 0.99, 1.0, 1.0595, 1.4983, 2.0}) {
        const auto count = static_cast<std::size_t>(std::round(static_cast<double>(y.size()) / ratio));
        const std::vector<float> want = squeeze_in_double(y, count);
        std::vector<float> got;
        const SampleWriter write = [&](std::span<const float> b) {
            got.insert(got.end(), b.begin(), b.end());
            return true;
        };
        // The piece lengths run 1, 10, 37, 118, 361, 1090, 3277, 4838 and so on, so the joins fall
        // at unrelated places in the filter. The last piece is cut to what is left of y.
        detail::SqueezeResampler squeeze(y.size(), count);
        // Pushed in uneven pieces, as the vocoder hands them on.
        for (std::size_t at = 0, piece = 1; at < y.size(); at += piece, piece = piece * 3 % 5000 + 7)
            ASSERT_TRUE(squeeze.push(std::span(y).subspan(at, std::min(piece, y.size() - at)), write).value());
        ASSERT_TRUE(squeeze.finish(write).value());
        ASSERT_EQ(got.size(), count) << ratio;
        double worst = 0.0;
        for (std::size_t j = 0; j < count; ++j) worst = std::max(worst, static_cast<double>(std::fabs(got[j] - want[j])));
        EXPECT_LT(worst, 1e-6) << ratio;
    }
}

// The result is true after a complete run, false when a callback stopped it, and an error when the
// input or the parameters were refused.
struct Streamed {
    std::vector<float> out;
    std::uint64_t most_ahead = 0;  // input read beyond the input position of what was written
    TimePitchResult<bool> result;
};

Streamed stream(const std::vector<float>& x, std::uint32_t rate, const TimePitchParams& params,
                std::optional<std::span<const FrameAnchor>> anchors = std::nullopt) {
    Streamed s;
    std::size_t read = 0;
    const double per_output = 1.0 / params.time_ratio;
    const SampleReader reader = [&](std::span<float> into) {
        // There is no bound check here, so this relies on the stream never asking for more than
        // x.size() samples in total.
        std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(read), into.size(), into.begin());
        read += into.size();
        // Turns the output length back into an input position by the average ratio: at ratio 2,
        // 1000 written samples stand for 500 read ones.
        const auto written = static_cast<std::uint64_t>(static_cast<double>(s.out.size()) * per_output);
        // With anchors the average can run past the real position. In the map used below, output
        // 150000 counts as input 120000 although it comes from input 100000. The comparison keeps
        // the unsigned difference from wrapping in such a case.
        s.most_ahead = std::max(s.most_ahead, read > written ? read - written : 0);
        return true;
    };
    const SampleWriter writer = [&](std::span<const float> b) {
        s.out.insert(s.out.end(), b.begin(), b.end());
        return true;
    };
    s.result = time_pitch_stream(x.size(), rate, params, reader, writer, anchors);
    return s;
}

TEST(TimePitchStream, GivesTheWholeSignalsResultHoldingOnlyAFewBlocks) {
    const std::vector<float> x = program(8000 * 40, 8000);
    // The last anchor must agree with the ratio of the anchored case: 320000 * 1.25 = 400000.
    const std::vector<FrameAnchor> anchors{{0, 0}, {100000, 150000}, {x.size(), 400000}};
    struct Case {
        TimePitchParams params;
        bool anchored;
    };
    // The rows take in the plain copy, pure stretches, a stretch with a shift, a shift alone, and
    // a warp map combined with a shift.
    for (const Case& c : std::vector<Case>{{{1.0, 0.0, kLimit}, false},
                                           {{0.5, 0.0, kLimit}, false},
                                           {{2.0, -12.0, kLimit}, false},
                                           {{1.0, 5.0, kLimit}, false},
                                           {{1.25, 3.0, kLimit}, true}}) {
        std::optional<std::span<const FrameAnchor>> map;
        if (c.anchored) map = anchors;
        const Streamed s = stream(x, 8000, c.params, map);
        ASSERT_TRUE(s.result.value()) << c.params.time_ratio;
        // Exact equality, not a tolerance: where the stream cuts its blocks must not change even
        // the rounding of a sample.
        EXPECT_EQ(s.out, time_pitch(x, 8000, c.params, map).value()) << c.params.time_ratio << " " << c.params.semitones;
        // A few read blocks ahead of the output, however long the input: far below its 320000.
        EXPECT_LT(s.most_ahead, 80000u) << c.params.time_ratio << " " << c.params.semitones;
    }
}

// The returned reader refers to x, which must outlive it. The position belongs to the closure, so
// a new call starts again at sample 0.
SampleReader reader_of(const std::vector<float>& x) {
    return [&x, at = std::size_t{0}](std::span<float> into) mutable {
        std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(at), into.size(), into.begin());
        at += into.size();
        return true;
    };
}

TEST(TimePitchStream, StopsWhenTheReaderOrWriterDoesAndRefusesBadInputWhereItIsRead) {
    const std::vector<float> x = program(100000, 8000);
    std::size_t writes = 0;
    // Accepts the first block and refuses the second. A count of exactly 2 afterwards proves that
    // the writer was not called a third time.
    const SampleWriter refuse_second = [&](std::span<const float>) { return ++writes < 2; };
    for (const double semitones : {0.0, 4.0}) {
        writes = 0;
        EXPECT_FALSE(time_pitch_stream(x.size(), 8000, {1.5, semitones, kLimit}, reader_of(x), refuse_second).value());
        EXPECT_EQ(writes, 2u) << "nothing written after the refusal";
    }
    const SampleWriter keep = [](std::span<const float>) { return true; };
    const SampleReader fails = [](std::span<float>) { return false; };
    EXPECT_FALSE(time_pitch_stream(x.size(), 8000, {1.5, 0.0, kLimit}, fails, keep).value());

    std::vector<float> late_nan = x;
    // The bad sample sits three from the end, so it is met only when the stream has read nearly
    // everything. Ratio 1.0 is in the list because the plain copy has to check its samples too.
    late_nan[late_nan.size() - 3] = std::numeric_limits<float>::quiet_NaN();
    for (const double ratio : {0.5, 1.0, 2.0})
        EXPECT_EQ(time_pitch_stream(x.size(), 8000, {ratio, 0.0, kLimit}, reader_of(late_nan), keep).error().kind,
                  Kind::InvalidBuffer) << ratio;
    // This reader refuses at once, which would give the value false. Getting an error instead
    // shows that the length and the limit are checked before the first read.
    EXPECT_EQ(time_pitch_stream(0, 8000, {1.0, 0.0, kLimit}, fails, keep).error().kind, Kind::InvalidBuffer);
    EXPECT_EQ(time_pitch_stream(10, 8000, {1.0, 0.0, 9}, fails, keep).error().kind, Kind::TooLarge);
}

}  // namespace
}  // namespace daw::dsp
