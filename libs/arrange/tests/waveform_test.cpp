/*
 * Checks the waveform's peaks, columns and sample lines against slow scans of the same audio.
 * overview_of builds the peak pyramid that the drawing code reads, while brute and
 * columns_by_peak_range get their answers from the raw samples. WaveformColumnCache is in turn
 * compared with waveform_columns, and its count of computed columns shows what was reused. Order
 * matters in the cache tests: a frame's clips are drawn first, and end_frame then closes that
 * frame. The last tests cover the faded parts of a clip body, the vertical scale, the colour and
 * the stereo lanes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "arrange/waveform.hpp"

namespace daw::arrange {
namespace {

// Takes one vector of samples per channel. The rate matters only to tests that convert between
// time and samples.
graph::SharedOverview overview_of(std::vector<std::vector<float>> channels, std::uint32_t rate = 48000) {
    auto audio = std::make_shared<graph::DecodedAudio>();
    audio->channels = std::move(channels);
    audio->sample_rate = rate;
    return graph::build_overview(audio);
}

// Reference result for peak_range over the half-open range from a to b. The end is cut to the
// sample count and NaN samples are skipped. Because lo starts above hi, a range without a usable
// sample still has lo > hi at the end and gives {0, 0}.
graph::MinMax brute(const std::vector<float>& s, std::uint64_t a, std::uint64_t b) {
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    for (std::uint64_t i = a; i < std::min<std::uint64_t>(b, s.size()); ++i) {
        if (std::isnan(s[i])) continue;
        lo = std::min(lo, s[i]);
        hi = std::max(hi, s[i]);
    }
    return lo <= hi ? graph::MinMax{lo, hi} : graph::MinMax{0, 0};
}

TEST(Waveform, PeakRangeEqualsTheSamplesExtremes) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-1, 1);
    std::vector<float> samples(10'000);
    for (float& s : samples) s = value(rng);
    // A stride of 97 puts at most one NaN in a block of 64 samples, so blocks with and without one
    // are both read.
    for (std::size_t i = 300; i < 2000; i += 97) samples[i] = std::nanf("");
    const auto cache = overview_of({samples});
    // Positions run 100 past the last sample, so some ranges overhang the end or lie wholly beyond
    // it.
    std::uniform_int_distribution<std::uint64_t> pos(0, 10'100);
    for (int i = 0; i < 2000; ++i) {
        std::uint64_t a = pos(rng), b = pos(rng);
        if (a > b) std::swap(a, b);
        EXPECT_EQ(peak_range(*cache, 0, a, b), brute(samples, a, b)) << a << ".." << b;
    }
    EXPECT_EQ(peak_range(*cache, 1, 0, 100), (graph::MinMax{0, 0}));  // no such channel
    EXPECT_EQ(peak_range(*cache, 0, 10'000, 20'000), (graph::MinMax{0, 0}));
    // 70 samples make one whole block of 64 and a remainder, all NaN, so neither part may leak an
    // infinity or a NaN.
    EXPECT_EQ(peak_range(*overview_of({std::vector<float>(70, std::nanf(""))}), 0, 0, 70), (graph::MinMax{0, 0}));
}

TEST(Waveform, PeakRangeReadsTheLargestWholeBlocks) {
    // Silent audio whose pyramid entries carry their own level and index, so the result shows
    // which entries were read.
    auto cache = std::make_shared<graph::WaveformOverview>(*overview_of({std::vector<float>(64 * 16, 0.0f)}));
    // Entry j of level k holds ±(100k + j), so 201 can only be entry 1 of level 2. The 16 blocks
    // of level 0 halve to 8, 4, 2 and 1, which makes level 4 the top.
    for (std::size_t k = 0; k < cache->channels[0].size(); ++k)
        for (std::size_t j = 0; j < cache->channels[0][k].size(); ++j)
            cache->channels[0][k][j] = {-float(k * 100 + j), float(k * 100 + j)};
    // The range lies within samples 128 ... 191 but does not fill them, so the entry ±2 would be
    // too wide; the raw samples are silent.
    EXPECT_EQ(peak_range(*cache, 0, 130, 190), (graph::MinMax{0, 0}));      // inside block 2: raw samples
    EXPECT_EQ(peak_range(*cache, 0, 128, 192), (graph::MinMax{-2, 2}));     // exactly block 2
    // The range is blocks 2 ... 7. Entry 1 of level 1 covers blocks 2 and 3, entry 1 of level 2
    // covers blocks 4 ... 7, and the wider extreme, 201, wins.
    EXPECT_EQ(peak_range(*cache, 0, 128, 128 + 64 * 6), (graph::MinMax{-201, 201}));  // level 1 #1, level 2 #1
    EXPECT_EQ(peak_range(*cache, 0, 0, 64 * 16), (graph::MinMax{-400, 400}));          // the top entry
}

TEST(Waveform, ColumnsCoverEachPixelAndMergeChannels) {
    // 1 s at 1000 Hz: left channel a ramp up, right channel its negative.
    std::vector<float> left(1000), right(1000);
    for (int i = 0; i < 1000; ++i) left[i] = i / 1000.0f, right[i] = -i / 1000.0f;
    const auto cache = overview_of({left, right}, 1000);
    WaveformPlacement p;
    p.clip_left = 100;
    p.clip_right = 200;
    p.span_left = 150;
    p.span_right = 1e9;
    p.pixels_per_second = 100;  // 10 samples a pixel
    p.centre_y = 50;
    p.half_height = 10;
    p.one_channel = true;
    std::vector<WaveColumn> columns;
    waveform_columns(*cache, p, columns);
    // The span reaches far past the clip, so the clip's right edge limits the run: 150 ... 199.
    ASSERT_EQ(columns.size(), 50u);
    EXPECT_EQ(columns[0].x, 150);
    // Column 150 covers samples 500 ... 509.
    EXPECT_FLOAT_EQ(columns[0].top, 50 - 0.509f * 10);
    EXPECT_FLOAT_EQ(columns[0].bottom, 50 - 0.5f * 10);
    p.one_channel = false;
    columns.clear();
    waveform_columns(*cache, p, columns);
    // With both channels merged, the right one reaches −0.509 in this column and pulls the bottom
    // below the centre line.
    EXPECT_FLOAT_EQ(columns[0].bottom, 50 + 0.509f * 10);
    EXPECT_FALSE(draws_samples(*cache, 999));
    // The switch comes at one sample per point: 1000 samples a second at 1000 points a second.
    EXPECT_TRUE(draws_samples(*cache, 1000));
}

// Each column x covers the samples from floor((offset + (x − clip left) / zoom) × rate) to the
// next column's first (at least one).
std::vector<WaveColumn> columns_by_peak_range(const graph::WaveformOverview& cache, const WaveformPlacement& p) {
    // Scans the raw samples and never calls peak_range, so an error in the pyramid cannot hide in
    // both results.
    std::vector<WaveColumn> out;
    const double rate = cache.audio->sample_rate;
    auto first_sample = [&](double x) {
        // The first column is the floor of a sub-pixel edge and can lie left of the clip, giving a
        // negative position. Clamping to 0 comes before the cast, because converting a negative
        // double below −1 to an unsigned type is undefined.
        return std::uint64_t(std::max(std::floor((p.offset_sec + (x - p.clip_left) / p.pixels_per_second) * rate), 0.0));
    };
    for (double x = std::floor(std::max(p.clip_left, p.span_left)); x < std::ceil(std::min(p.clip_right, p.span_right)); ++x) {
        // When zoomed in past one sample a column, both neighbours can start at the same sample;
        // s0 + 1 keeps the range from being empty.
        const std::uint64_t s0 = first_sample(x), s1 = std::max(first_sample(x + 1), s0 + 1);
        float lo = std::numeric_limits<float>::infinity(), hi = -lo;
        for (std::size_t c = 0; c < cache.channels.size(); ++c) {
            if (p.one_channel && c != p.channel) continue;
            const std::vector<float>& samples = cache.audio->channels[c];
            for (std::uint64_t i = s0; i < std::min<std::uint64_t>(s1, samples.size()); ++i)
                if (!std::isnan(samples[i])) lo = std::min(lo, samples[i]), hi = std::max(hi, samples[i]);
        }
        const graph::MinMax m = lo <= hi ? graph::MinMax{lo, hi} : graph::MinMax{0, 0};
        // y grows downwards, so the largest sample gives the top and the smallest the bottom.
        out.push_back({float(x), p.centre_y - m.max * p.half_height, p.centre_y - m.min * p.half_height});
    }
    return out;
}

// Compares floats exactly, with no tolerance: cached and directly computed columns have to agree
// to the last bit.
bool same_columns(const std::vector<WaveColumn>& a, const std::vector<WaveColumn>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const WaveColumn& x, const WaveColumn& y) {
               return x.x == y.x && x.top == y.top && x.bottom == y.bottom;
           });
}

// Sets only the horizontal edges; zoom, centre and height keep their defaults until the caller
// sets them.
WaveformPlacement placement(double clip_left, double clip_right, double span_left, double span_right) {
    WaveformPlacement p;
    p.clip_left = clip_left;
    p.clip_right = clip_right;
    p.span_left = span_left;
    p.span_right = span_right;
    return p;
}

TEST(Waveform, ColumnsAtAnyZoomAndPhaseEqualTheirSamplesExtremes) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> value(-1, 1);
    std::vector<float> left(40'000), right(40'000);
    for (float& s : left) s = value(rng);
    for (float& s : right) s = value(rng) * 0.5f;
    // Only the left channel has this gap, so a merged column there must take its extremes from the
    // right.
    for (std::size_t i = 1000; i < 1200; ++i) left[i] = std::nanf("");
    const auto cache = overview_of({left, right}, 8000);
    std::uniform_real_distribution<double> unit(0, 1);
    for (const double zoom : {7.0, 61.3, 250.0, 1999.0}) {  // about 1100 down to 4 samples a column
        for (int round = 0; round < 6; ++round) {
            WaveformPlacement p;
            // The audio lasts 40000 / 8000 = 5 s, whereas 700 points at zoom 7 span 100 s, so many
            // columns lie past its end and must come out flat.
            p.offset_sec = unit(rng) * 2;
            p.clip_left = -300 + unit(rng) * 600;  // sub-pixel edges
            p.clip_right = p.clip_left + 700;
            p.span_left = p.clip_left + unit(rng) * 100;
            p.span_right = p.clip_right - unit(rng) * 100;
            p.pixels_per_second = zoom;
            p.centre_y = 40;
            p.half_height = 30;
            // Rounds 0 and 3 merge both channels; rounds 1 and 5 draw channel 1, rounds 2 and 4
            // channel 0.
            p.one_channel = round % 3 != 0;
            p.channel = std::size_t(round % 2);
            std::vector<WaveColumn> columns;
            waveform_columns(*cache, p, columns);
            EXPECT_TRUE(same_columns(columns, columns_by_peak_range(*cache, p))) << zoom << " round " << round;
        }
    }
}

TEST(Waveform, ColumnCacheRedrawsAnUnchangedClipWithoutComputing) {
    std::vector<float> samples(48'000);
    // The sine is scaled by a ramp that restarts every 977 samples, so columns vary and one reused
    // at the wrong place is likely to show.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(float(i) * 0.01f) * float(i % 977) / 977.0f;
    const auto cache = overview_of({samples}, 48'000);
    WaveformPlacement p = placement(10.25, 900.25, 0, 400);
    p.pixels_per_second = 800;
    p.centre_y = 20;
    p.half_height = 10;
    // Draws one clip as a frame would: the cache supplies the run, and run_columns applies centre
    // and height afterwards. That split is what lets a taller clip reuse its columns.
    auto drawn = [&](WaveformColumnCache& columns_of, std::uint64_t clip = 1) {
        std::vector<WaveColumn> out;
        const ColumnRun run = columns_of.columns(clip, 0, cache, p);
        run_columns(run, std::max(p.clip_left, p.span_left), std::min(p.clip_right, p.span_right), p.centre_y,
                    p.half_height, out);
        return out;
    };
    auto uncached = [&] {
        std::vector<WaveColumn> out;
        waveform_columns(*cache, p, out);
        return out;
    };
    WaveformColumnCache columns_of;
    EXPECT_TRUE(same_columns(drawn(columns_of), uncached()));
    const std::uint64_t first = columns_of.computed_columns();
    // The clip starts at 10.25 and the span ends at 400, so columns 10 ... 399 are computed.
    EXPECT_EQ(first, 390u);
    columns_of.end_frame();

    // The same frame again, and one with the clip taller: nothing computed.
    EXPECT_TRUE(same_columns(drawn(columns_of), uncached()));
    p.half_height = 25;
    EXPECT_TRUE(same_columns(drawn(columns_of), uncached()));
    EXPECT_EQ(columns_of.computed_columns(), first);

    // Scrolled 30 whole pixels left: only the 30 new columns at the right.
    p.clip_left -= 30;
    p.clip_right -= 30;
    EXPECT_TRUE(same_columns(drawn(columns_of), uncached()));
    // The old columns 10 ... 399 now sit at −20 ... 369, which leaves 370 ... 399 to compute. This
    // works because the shift is a whole number of pixels, so each column still covers the same
    // samples.
    EXPECT_EQ(columns_of.computed_columns(), first + 30);

    // A sub-pixel scroll, a new zoom and another clip compute their columns again.
    for (auto change : std::vector<std::function<void()>>{[&] { p.clip_left += 0.5; }, [&] { p.pixels_per_second = 900; }}) {
        // The changes add up: p is captured by reference, so the new zoom is tried with the
        // half-pixel shift still in place.
        const std::uint64_t before = columns_of.computed_columns();
        change();
        EXPECT_TRUE(same_columns(drawn(columns_of), uncached()));
        EXPECT_GT(columns_of.computed_columns(), before);
    }
    const std::uint64_t before_other = columns_of.computed_columns();
    // The drawn columns are dropped; only the counter matters, which shows that clip 2 does not
    // borrow clip 1's columns.
    drawn(columns_of, 2);
    EXPECT_GT(columns_of.computed_columns(), before_other);

    // A frame without clip 2 forgets it.
    columns_of.end_frame();
    // This frame draws clip 1 alone, so closing it discards the columns clip 2 left from the frame
    // before.
    drawn(columns_of, 1);
    columns_of.end_frame();
    const std::uint64_t before_return = columns_of.computed_columns();
    drawn(columns_of, 2);
    EXPECT_GT(columns_of.computed_columns(), before_return);
}

TEST(Waveform, ANewZoomDraftsWideColumnsThatLaterFramesMakeExact) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(-1, 1);
    std::vector<float> samples(2'000'000);
    // Products of two such values gather near zero, so large peaks are rare and the extremes
    // differ from column to column.
    for (float& s : samples) s = value(rng) * value(rng);
    const auto cache = overview_of({samples}, 48'000);
    WaveformPlacement p = placement(0.5, 6000.5, 0, 6000);
    p.centre_y = 0;
    p.half_height = 1;  // a column's top and bottom are −max and −min
    const auto exact = [&] {
        std::vector<WaveColumn> out;
        waveform_columns(*cache, p, out);
        return out;
    };
    const auto shown = [&](WaveformColumnCache& columns_of) {
        std::vector<WaveColumn> out;
        run_columns(columns_of.columns(1, 0, cache, p), p.span_left, p.span_right, p.centre_y, p.half_height, out);
        return out;
    };
    struct Case {
        double pixels_per_second;  // 48000 / pixels per second samples a column
        bool drafted;
    };
    // These zooms give 240, 128 and 127 samples a column. Drafting thus begins at 128, which is
    // two blocks of 64.
    for (const Case& c : {Case{200, true}, Case{48'000.0 / 128, true}, Case{48'000.0 / 127, false}}) {
        p.pixels_per_second = c.pixels_per_second;
        // A new cache for each zoom, so the first frame has no columns to reuse.
        WaveformColumnCache columns_of;
        const auto want = exact();
        const auto first = shown(columns_of);
        ASSERT_EQ(first.size(), want.size());
        EXPECT_EQ(columns_of.drafts_left(), c.drafted) << c.pixels_per_second;
        EXPECT_EQ(same_columns(first, want), !c.drafted);
        for (std::size_t i = 0; i < want.size(); ++i) {  // a draft holds the exact extremes
            // With the centre at 0, top is −max, so a draft may only reach further out than the
            // exact column. It can overstate a peak but never hide one.
            EXPECT_LE(first[i].top, want[i].top);
            EXPECT_GE(first[i].bottom, want[i].bottom);
        }
        // Each later frame makes up to its share of drafted columns exact.
        std::size_t frames = 0;
        // The limit of 100 frames ends the test if refining makes no progress.
        while (columns_of.drafts_left() && frames < 100) {
            // The frame drawn last is still open, so it is closed before the next one is drawn.
            columns_of.end_frame();
            shown(columns_of);
            ++frames;
        }
        // The division rounds up, since a last, partly filled share still takes a frame of its
        // own.
        EXPECT_EQ(frames, c.drafted ? (want.size() + WaveformColumnCache::kRefinePerFrame - 1) / WaveformColumnCache::kRefinePerFrame
                                    : 0u);
        EXPECT_TRUE(same_columns(shown(columns_of), want));
    }
}

TEST(Waveform, ZoomedInEverySampleIsAPoint) {
    const auto cache = overview_of({{0.0f, 0.5f, -0.5f, 1.0f, 0.25f}}, 1000);
    WaveformPlacement p;
    p.clip_left = 0;
    p.clip_right = 10'000;
    p.span_left = 1500;
    p.span_right = 3200;  // samples 1 ... 3, with one more on either side
    p.pixels_per_second = 1'000'000;  // 1000 points a sample
    p.centre_y = 0;
    p.half_height = 10;
    const auto lines = waveform_samples(*cache, p);
    ASSERT_EQ(lines.size(), 1u);
    // Samples 0 and 4 lie outside the span but are included, so the line runs on through both
    // visible edges.
    ASSERT_EQ(lines[0].size(), 5u);
    EXPECT_EQ(lines[0][1].x, 1000);
    // Sample 1 is 0.5, and 0.5 × 10 above a centre of 0 is −5.
    EXPECT_EQ(lines[0][1].y, -5);
}

TEST(Waveform, ClipBodyPartsShowCoveredPartsFaded) {
    // A clip from x 0 to 100 at 10 points a second starting at 0 s; heard 2 ... 5 s and 7 ... 8 s.
    const auto parts = clip_body_parts(0, 100, 0, 10, {{2, 5}, {7, 8}}, 0.3f);
    // 2 s × 10 points gives the edge at 20, and so on. The parts join without gaps or overlaps
    // from 0 to 100.
    EXPECT_EQ(parts, (std::vector<BodyPart>{{0, 20, 0.3f}, {20, 50, 1}, {50, 70, 0.3f}, {70, 80, 1}, {80, 100, 0.3f}}));
    // A range covering the whole clip leaves no empty faded parts at its ends.
    EXPECT_EQ(clip_body_parts(0, 100, 0, 10, {{0, 10}}, 0.3f), (std::vector<BodyPart>{{0, 100, 1}}));
}

TEST(Waveform, ScaleColourAndLanes) {
    EXPECT_DOUBLE_EQ(waveform_scale(0, 1), 1);
    EXPECT_DOUBLE_EQ(waveform_scale(20, 1), 4);  // ×10 held to ×4
    // The limit of ×4 applies to the decibel gain alone; the second factor multiplies afterwards,
    // so the result may exceed 4.
    EXPECT_DOUBLE_EQ(waveform_scale(20, 2), 8);
    // Each channel, alpha included, moves 18 % of the way to 255: 100 + 155 × 0.18 = 127.9, so
    // 128.
    EXPECT_EQ(lighten_for_waveform({0, 100, 255, 200}), (Colour{46, 128, 255, 210}));
    const auto stereo = overview_of({{0.0f}, {0.0f}});
    const auto mono = overview_of({{0.0f}});
    EXPECT_TRUE(split_stereo_lanes(stereo.get(), 24));
    EXPECT_FALSE(split_stereo_lanes(stereo.get(), 23.5));
    EXPECT_FALSE(split_stereo_lanes(mono.get(), 100));
    EXPECT_FALSE(split_stereo_lanes(nullptr, 100));
}

}  // namespace
}  // namespace daw::arrange
