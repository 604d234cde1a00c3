/*
 * Checks the alignment of a dub to a guide recording stage by stage: samples become per-frame
 * features, two feature sets become a path that gives a dub position for each guide frame, and the
 * path becomes warp points plus a start shift. The feature and warp tests run on generated audio
 * at one sample rate, while the path tests use hand-made frames whose right answer can be counted.
 * Errors are compared by exact code, so the order in which the arguments are checked is part of
 * what is held fixed. The expected frame numbers rest on the default hop of 5 ms.
 */
#include "analysis/align_features.hpp"
#include "analysis/align_path.hpp"
#include "analysis/align_warp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace daw::analysis {
namespace {

// At the default 5 ms hop one frame is 80 samples here, so a second is 200 frames. The delays,
// frame indices and shifts expected below follow from that.
constexpr std::uint32_t kRate = 16000;

// Tone bursts of changing pitch with short gaps: every frame has a clear neighbourhood.
std::vector<float> melody(double seconds, std::size_t delay = 0) {
    // The delay is silence put in front and added to the length, so the notes themselves are the
    // same as without it.
    std::vector<float> x(static_cast<std::size_t>(seconds * kRate) + delay, 0.0f);
    // The fixed seed gives the same pitches on every call, so two melodies of equal length differ
    // by their delay alone. The delay tests depend on this.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pick(200.0, 3000.0);
    const std::size_t note = kRate / 8;  // 125 ms
    // Only whole notes are written; a remainder shorter than 125 ms stays silent.
    for (std::size_t start = 0; start + note <= x.size() - delay; start += note) {
        const double f = pick(rng);
        // The last 20 ms of each note stay silent: of 2000 samples 1680 sound. The envelope below
        // rises over 40 samples (2.5 ms).
        for (std::size_t i = 0; i < note - kRate / 50; ++i) {
            const double env = std::min(1.0, static_cast<double>(i) / 40.0);
            x[delay + start + i] = static_cast<float>(0.3 * env * std::sin(2.0 * std::numbers::pi * f * static_cast<double>(i) / kRate));
        }
    }
    return x;
}

// Calls that break two rules at once show which check comes first: an empty buffer at a bad rate
// reports the rate, and an empty buffer with a bad hop reports the parameters. The buffer is
// reported only when both of those pass.
TEST(AlignFeatures, ValidationOrder) {
    const std::vector<float> ok(1000, 0.1f);
    AlignOptions opt;
    EXPECT_EQ(alignment_features(ok, 7999, opt).error(), AlignError::SampleRate);
    EXPECT_EQ(alignment_features({}, 384001, opt).error(), AlignError::SampleRate);
    AlignOptions bad = opt;
    bad.hop_ms = 0.5;
    EXPECT_EQ(alignment_features({}, kRate, bad).error(), AlignError::Parameters);
    bad = opt;
    bad.timing = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(alignment_features(ok, kRate, bad).error(), AlignError::Parameters);
    bad = opt;
    bad.max_points = 4098;
    EXPECT_EQ(alignment_features(ok, kRate, bad).error(), AlignError::Parameters);
    EXPECT_EQ(alignment_features({}, kRate, opt).error(), AlignError::InvalidBuffer);
    std::vector<float> nan = ok;
    // Infinity stands in for any non-finite sample here; a single one amid good samples rejects
    // the whole buffer.
    nan[500] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(alignment_features(nan, kRate, opt).error(), AlignError::InvalidBuffer);
    AlignOptions small = opt;
    // One less than the 1000 samples passed, so the limit is crossed by the smallest possible
    // step.
    small.max_samples = 999;
    EXPECT_EQ(alignment_features(ok, kRate, small).error(), AlignError::Limit);
    EXPECT_EQ(align_error_text(AlignError::NoCommonMaterial),
              "the dub and the guide share no audible material within the maximum offset");
}

TEST(AlignFeatures, MelBands) {
    const auto b48 = mel_band_edges(48000, 1024);
    ASSERT_EQ(b48.size(), 32u);
    EXPECT_EQ(b48.front().front().first, 2u);  // 80 Hz / 46.875 Hz, rounded up
    EXPECT_GE(b48.back().back().first, 255u);  // at 12000 Hz, the weight falls to 0
    EXPECT_LE(b48.back().back().first, 256u);
    const auto b8 = mel_band_edges(8000, 256);
    EXPECT_EQ(b8.back().back().first, 115u);  // below 3600 Hz at 31.25 Hz per bin
    // At 31.25 Hz per bin the low bands are narrow, yet each must still hold at least one bin.
    for (const auto& band : b8) EXPECT_FALSE(band.empty());
}

TEST(AlignFeatures, FramesSilenceAndTones) {
    const AlignOptions opt;
    // A single sample still makes one frame, and 5 ms at 48000 Hz is a hop of 240.
    const auto one = alignment_features(std::vector<float>{0.5f}, 48000, opt);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->frame_count(), 1u);
    EXPECT_EQ(one->hop_frames, 240u);

    const auto silence = alignment_features(std::vector<float>(8000, 0.0f), kRate, opt);
    ASSERT_TRUE(silence.has_value());
    EXPECT_EQ(silence->frame_count(), 100u);
    for (std::size_t j = 0; j < silence->frame_count(); ++j) {
        EXPECT_EQ(silence->activity[j], 0.0f);
        EXPECT_EQ(silence->onset[j], 0.0f);
    }
    for (float b : silence->bands) EXPECT_EQ(b, 0.0f);

    std::vector<float> tone(kRate);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 500.0 * static_cast<double>(i) / kRate));
    const auto t = alignment_features(tone, kRate, opt);
    ASSERT_TRUE(t.has_value());
    // Ten frames (50 ms) are left out at each end, where the tone starts and stops. In between a
    // steady tone must count as fully active and show no onset at all.
    for (std::size_t j = 10; j + 10 < t->frame_count(); ++j) {
        EXPECT_EQ(t->activity[j], 1.0f) << j;
        EXPECT_EQ(t->onset[j], 0.0f) << j;
    }
}

TEST(AlignFeatures, PlacedOnTheTimeline) {
    const auto dub = alignment_features(melody(1.0), kRate, AlignOptions{});
    ASSERT_TRUE(dub.has_value());
    const double frame_s = static_cast<double>(dub->hop_frames) / kRate;
    // Each pair is (source seconds, clip seconds); the map below with 0.9 against 0.0 shows which
    // side is which.
    const std::vector<std::pair<double, double>> identity = {{0.0, 0.0}, {1.0, 1.0}};
    // The clip begins at frame 3 of a 250-frame timeline. One second of dub is 200 frames, so it
    // covers frames 3 to 202 and the rest must stay silent.
    const auto placed = features_on_timeline(*dub, 250, 3, frame_s, 0.0, 1.0, identity);
    ASSERT_EQ(placed.frame_count(), 250u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(placed.activity[i], 0.0f);  // before the clip
    for (std::size_t i = 3; i < 203; ++i) {
        EXPECT_EQ(placed.activity[i], dub->activity[i - 3]);
        EXPECT_EQ(placed.bands[i * kAlignBands + 5], dub->bands[(i - 3) * kAlignBands + 5]);
    }
    for (std::size_t i = 203; i < 250; ++i) EXPECT_EQ(placed.activity[i], 0.0f);  // past the clip

    // A map that plays the source from 0.9 s: past 0.1 s into the clip the source has ended.
    const std::vector<std::pair<double, double>> late = {{0.9, 0.0}, {1.9, 1.0}};
    const auto cut = features_on_timeline(*dub, 100, 0, frame_s, 0.0, 1.0, late);
    // Frame 5 is 0.025 s into the clip, which the map sends to 0.925 s of the source, frame 185.
    // Frame 60 lands at 1.2 s, past the one-second source.
    EXPECT_EQ(cut.activity[5], dub->activity[185]);
    EXPECT_EQ(cut.activity[60], 0.0f);

    AlignmentFeatures f = *dub;
    // An offset past the end is held to the frame count.
    f.set_start_offset(1000000);
    EXPECT_EQ(f.start_offset, f.frame_count());
}

// Features made by hand: frame i has one band lit, i mod 32 (pattern p shifts it).
AlignmentFeatures synthetic(std::size_t frames, auto source_of) {
    AlignmentFeatures f;
    f.hop_frames = 40;
    f.sample_rate = 8000;
    f.bands.assign(frames * kAlignBands, 0.0f);
    f.activity.assign(frames, 1.0f);
    f.level_weight.assign(frames, 1.0f);
    f.onset.assign(frames, 0.0f);
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t g = source_of(i);
        // 7 and 32 share no factor, so any 32 consecutive source numbers light 32 different bands,
        // and neighbouring frames lie 7 bands apart. Frames 32 apart look alike.
        f.bands[i * kAlignBands + (g * 7) % kAlignBands] = 2.0f;
    }
    return f;
}

TEST(AlignTake, IdenticalDelayedAndStretchedDubs) {
    AlignOptions opt;  // 300 ms at 8000 Hz with a 40-sample hop: A = 60
    const auto guide = synthetic(30, [](std::size_t i) { return i; });
    const auto same = align_take(guide, guide, opt);
    ASSERT_TRUE(same.has_value());
    for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ((*same)[i], static_cast<double>(i));

    // Four lead-in frames come before the copy of the guide. Source 1000 lights the same band as
    // source 8, so the lead-in resembles guide frames 8 to 11 and not the opening ones, and guide
    // frame i belongs at i + 4.
    const auto late = synthetic(40, [](std::size_t i) { return i < 4 ? 1000 + i : i - 4; });
    const auto delayed = align_take(guide, late, opt);
    ASSERT_TRUE(delayed.has_value());
    for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ((*delayed)[i], static_cast<double>(i + 4));

    const auto slow = synthetic(60, [](std::size_t i) { return i / 2; });
    const auto s = align_take(guide, slow, opt);
    ASSERT_TRUE(s.has_value());
    // Each guide frame appears twice, so 29 steps of the guide cover 58 dub frames. The tolerance
    // of 1 leaves open which twin the path picks at either end.
    EXPECT_NEAR(s->back() - s->front(), 58.0, 1.0);

    // The dub holds only the even guide frames. An odd one falls between two dub frames, so the
    // path must contain fractional positions; the last guide frame, 29, would sit at 14.5.
    const auto fast = synthetic(15, [](std::size_t i) { return 2 * i; });
    const auto f = align_take(guide, fast, opt);
    ASSERT_TRUE(f.has_value());
    bool halves = false;
    for (double v : *f) halves = halves || v != std::floor(v);
    EXPECT_TRUE(halves);
    EXPECT_NEAR(f->back(), 14.5, 1.0);
}

TEST(AlignTake, OneFrameGuideAndErrors) {
    AlignOptions opt;
    const auto guide = synthetic(1, [](std::size_t) { return 5; });
    const auto dub = synthetic(20, [](std::size_t i) { return i == 9 ? 5 : 6; });
    const auto one = align_take(guide, dub, opt);
    ASSERT_TRUE(one.has_value());
    // Only dub frame 9 lights the guide's band: source 5 gives band 3, source 6 gives band 10.
    EXPECT_EQ(*one, std::vector<double>{9.0});

    AlignmentFeatures other = dub;
    other.hop_frames = 41;
    EXPECT_EQ(align_take(guide, other, opt).error(), AlignError::SampleRate);
    AlignmentFeatures empty = synthetic(0, [](std::size_t i) { return i; });
    EXPECT_EQ(align_take(empty, dub, opt).error(), AlignError::InvalidBuffer);
    AlignmentFeatures broken = dub;
    // The per-frame arrays must agree in length; one missing onset value makes the features
    // invalid.
    broken.onset.pop_back();
    EXPECT_EQ(align_take(guide, broken, opt).error(), AlignError::InvalidBuffer);
    AlignOptions tight = opt;
    // The search reaches 60 frames to either side, so a guide frame takes 2 x 60 + 1 = 121 cells.
    // The limit is inclusive: 121 passes and 120 does not.
    tight.max_cells = 120;  // one frame needs 121 cells
    EXPECT_EQ(align_take(guide, dub, tight).error(), AlignError::Limit);
    tight.max_cells = 121;
    EXPECT_TRUE(align_take(guide, dub, tight).has_value());
    AlignOptions bad = opt;
    bad.onset_weight = 11.0;
    EXPECT_EQ(align_take(guide, dub, bad).error(), AlignError::Parameters);
}

// What one run of the first two stages leaves for the warp tests. The path has one entry per guide
// frame, counted in dub frames, and `samples` is the length of the guide, not of the delayed dub.
struct Aligned {
    AlignmentFeatures guide, dub;
    std::vector<double> path;
    std::uint64_t samples = 0;
};

Aligned align_real(std::size_t delay_samples) {
    AlignOptions opt;
    const auto g = melody(2.0);
    const auto d = melody(2.0, delay_samples);
    Aligned a;
    a.guide = *alignment_features(g, kRate, opt);
    a.dub = *alignment_features(d, kRate, opt);
    a.path = *align_take(a.guide, a.dub, opt);
    a.samples = g.size();
    return a;
}

TEST(AlignWarp, IdenticalAndDelayedDubs) {
    const AlignOptions opt;
    const Aligned same = align_real(0);
    const auto r = alignment_warp_points(same.guide, same.dub, same.path, same.samples, opt);
    ASSERT_TRUE(r.has_value());
    const double end = static_cast<double>(same.samples) / kRate;
    // A path without drift needs no inner points, so the map is just its two ends.
    EXPECT_EQ(r->points, (std::vector<std::pair<double, double>>{{0.0, 0.0}, {end, end}}));
    EXPECT_EQ(r->start_shift_sec, 0.0);
    EXPECT_EQ(r->max_shift_ms, 0.0);

    const Aligned late = align_real(4 * 80);  // four hops of 5 ms
    // Ten frames at each end are left out; between them the path must hit the four-frame delay
    // exactly.
    for (std::size_t i = 10; i < late.path.size() - 10; ++i) EXPECT_EQ(late.path[i], static_cast<double>(i + 4));
    const auto d = alignment_warp_points(late.guide, late.dub, late.path, late.samples, opt);
    ASSERT_TRUE(d.has_value());
    EXPECT_DOUBLE_EQ(d->start_shift_sec, 320.0 / kRate);
    // A constant delay goes wholly into the start shift, 320 samples or 20 ms, and the map stays
    // the identity. Putting it in the points as well would correct it twice.
    EXPECT_EQ(d->points, (std::vector<std::pair<double, double>>{{0.0, 0.0}, {end, end}}));
    EXPECT_NEAR(d->max_shift_ms, 20.0, 1e-9);

    AlignOptions loose = opt;
    // With timing at 0 nothing is corrected: the same 20 ms delay gives no shift and an identity
    // map.
    loose.timing = 0.0;
    const auto z = alignment_warp_points(late.guide, late.dub, late.path, late.samples, loose);
    ASSERT_TRUE(z.has_value());
    EXPECT_EQ(z->start_shift_sec, 0.0);
    EXPECT_EQ(z->points, (std::vector<std::pair<double, double>>{{0.0, 0.0}, {end, end}}));
}

TEST(AlignWarp, SegmentsKeepTheirRatioAndLimitsHold) {
    const AlignOptions opt;
    const Aligned a = align_real(0);
    // A path that drifts: 1.3 dub frames per guide frame over the middle.
    std::vector<double> path(a.path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        const double fi = static_cast<double>(i);
        // The three pieces join without a jump: the middle climbs from 100 to 230 over 100 frames.
        // The lag thus grows to 30 frames (150 ms), within the 300 ms maximum, and then holds.
        path[i] = fi < 100 ? fi : (fi < 200 ? 100 + 1.3 * (fi - 100) : 230 + (fi - 200));
    }
    const auto r = alignment_warp_points(a.guide, a.guide, path, a.samples, opt);
    ASSERT_TRUE(r.has_value());
    // The path bends, so at least one point must lie between the ends.
    ASSERT_GE(r->points.size(), 3u);
    for (std::size_t i = 1; i < r->points.size(); ++i) {
        const double dx = (r->points[i].first - r->points[i - 1].first) * kRate;
        const double dy = (r->points[i].second - r->points[i - 1].second) * kRate;
        // Points advance by at least one sample on both axes, which also keeps the ratios below
        // from dividing by zero.
        EXPECT_GE(dx, 1.0);
        EXPECT_GE(dy, 1.0);
        EXPECT_GT(dy / dx, 0.5);
        EXPECT_LT(dy / dx, 2.0);
    }
    AlignOptions two = opt;
    // Two points hold only the ends, too few for the bends; the call must fail with an error and
    // not return a coarser map.
    two.max_points = 2;
    EXPECT_EQ(alignment_warp_points(a.guide, a.guide, path, a.samples, two).error(), AlignError::Limit);
}

TEST(AlignWarp, Errors) {
    const AlignOptions opt;
    const Aligned a = align_real(0);
    const auto silent = *alignment_features(std::vector<float>(a.samples, 0.0f), kRate, opt);
    EXPECT_EQ(alignment_warp_points(a.guide, silent, a.path, a.samples, opt).error(), AlignError::NoCommonMaterial);
    EXPECT_EQ(alignment_warp_points(a.guide, a.dub, a.path, 0, opt).error(), AlignError::InvalidBuffer);
    // One entry short of the guide's frame count is enough to be refused.
    std::vector<double> short_path(a.path.begin(), a.path.end() - 1);
    EXPECT_EQ(alignment_warp_points(a.guide, a.dub, short_path, a.samples, opt).error(), AlignError::InvalidBuffer);
    AlignOptions bad = opt;
    bad.tolerance_ms = 0.0;
    EXPECT_EQ(alignment_warp_points(a.guide, a.dub, a.path, a.samples, bad).error(), AlignError::Parameters);
    std::vector<double> nan_path = a.path;
    // A path of the right length without one usable position counts as finding nothing in common,
    // not as a bad buffer.
    for (double& v : nan_path) v = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(alignment_warp_points(a.guide, a.dub, nan_path, a.samples, opt).error(), AlignError::NoCommonMaterial);
}

}  // namespace
}  // namespace daw::analysis
