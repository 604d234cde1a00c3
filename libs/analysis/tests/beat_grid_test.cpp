#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "analysis/beat_grid.hpp"

namespace daw::analysis {
namespace {

TEST(FitBeatGrid, FindsTheSubdivision) {
    std::vector<double> eighths;
    for (int i = 0; i < 16; ++i) eighths.push_back(i * 0.25);
    GridFit fit = fit_beat_grid(eighths, 120.0, 0.0, 0, 10.0);
    EXPECT_EQ(fit.subdivision, 2u);
    ASSERT_EQ(fit.grid_hits.size(), 16u);
    EXPECT_EQ(fit.grid_hits[3].grid_sec, 0.75);
    EXPECT_EQ(fit.lean_ms, 0.0);

    // Hits at random-ish fifths of a beat reach 70% on none of the grids.
    std::vector<double> fifths;
    for (int i = 0; i < 20; ++i) fifths.push_back(i * 0.1);
    EXPECT_EQ(fit_beat_grid(fifths, 120.0, 0.0, 0, 10.0).subdivision, 4u);
    EXPECT_EQ(fit_beat_grid(fifths, 120.0, 0.0, 5, 10.0).subdivision, 5u);

    GridFit none = fit_beat_grid({}, 120.0, 0.0, 0, 10.0);
    EXPECT_EQ(none.subdivision, 4u);
    EXPECT_TRUE(none.grid_hits.empty());
    EXPECT_EQ(none.lean_ms, 0.0);
}

TEST(FitBeatGrid, LeanSpreadAndLooseHits) {
    GridFit fit = fit_beat_grid(std::vector<double>{0.51, 1.02}, 120.0, 0.0, 1, 5.0);
    EXPECT_NEAR(fit.lean_ms, 20.0, 1e-9);    // upper median
    EXPECT_NEAR(fit.spread_ms, 10.0, 1e-9);  // upper median of 10 and 0
    EXPECT_NEAR(fit.worst_ms, 10.0, 1e-9);
    EXPECT_EQ(fit.loose_fraction, 0.5);
    EXPECT_NEAR(fit.grid_hits[0].deviation_ms, 10.0, 1e-9);
    EXPECT_EQ(fit.grid_hits[1].grid_sec, 1.0);
}

TEST(TempoDrift, GroupsOfSixteenBeats) {
    std::vector<double> hits;
    for (int k = 0; k < 16; ++k) hits.push_back(k * 0.5);             // group 0 on time
    for (int k = 16; k < 32; ++k) hits.push_back(k * 0.5 + 0.02);     // group 1 late by 20 ms
    for (int k = 32; k < 35; ++k) hits.push_back(k * 0.5 + 0.05);     // group 2: too few hits
    hits.push_back(-0.5);                                            // group -1: one hit
    TempoDrift d = measure_tempo_drift(hits, 120.0, 0.0);
    EXPECT_EQ(d.groups, 2u);
    EXPECT_NEAR(d.drift_ms, 20.0, 1e-6);

    // Sixteenths between the beats (a clave's stroke a quarter beat early) are no beats played off.
    std::vector<double> sixteenths;
    for (int k = 0; k < 32; ++k) sixteenths.push_back(k * 0.5 + (k >= 16 && k % 4 != 0 ? -0.125 : 0.0));
    EXPECT_EQ(measure_tempo_drift(sixteenths, 120.0, 0.0).drift_ms, 0.0);

    TempoDrift one = measure_tempo_drift(std::vector<double>{0.0, 0.5, 1.0, 1.5}, 120.0, 0.0);
    EXPECT_EQ(one.groups, 1u);
    EXPECT_EQ(one.drift_ms, 0.0);
    EXPECT_EQ(measure_tempo_drift({}, 120.0, 0.0), TempoDrift{});
}

// Hits `per_beat` to the beat of a tempo that follows `bpm(t)`, from 0.3 s for `seconds`,
// each up to `jitter` s off its place, keeping one hit in `every`.
std::vector<double> hits_of(const std::function<double(double)>& bpm, double seconds, double jitter, int per_beat,
                            int every = 1) {
    std::vector<double> out;
    std::uint32_t state = 99;
    std::size_t k = 0;
    for (double t = 0.3; t < seconds; t += 60.0 / bpm(t) / per_beat, ++k) {
        state = state * 1664525u + 1013904223u;
        const double off = (static_cast<double>(state >> 8) / (1 << 24) * 2.0 - 1.0) * jitter;
        if (k % static_cast<std::size_t>(every) == 0) out.push_back(t + off);
    }
    return out;
}

// A take whose tempo breathes has stretches of other tempos than the whole; a steady one, however
// loosely played, however sparse its hits, has none further off than its looseness.
TEST(StretchTempos, BreathingTakesSpanTheirTemposAndSteadyOnesKeepTheirs) {
    struct Case {
        const char* name;
        std::function<double(double)> bpm;
        double whole;  // the tempo the take is read at
        double jitter;
        int per_beat, every;
        double low, high;  // the tempo's own range
    };
    const auto line = [](double from, double to, double seconds) {
        return [=](double t) { return from + (to - from) * std::min(t / seconds, 1.0); };
    };
    const auto arc = [](double from, double peak, double seconds) {
        return [=](double t) { return peak - (peak - from) * std::fabs(2.0 * t / seconds - 1.0); };
    };
    for (const Case& c : std::vector<Case>{
             {"84 to 108 and back", arc(84.0, 108.0, 60.0), 96.0, 0.004, 2, 1, 84.0, 108.0},
             {"a push from 100 to 118", line(100.0, 118.0, 50.0), 109.0, 0.006, 1, 1, 100.0, 118.0},
             {"a ritardando from 140 to 120", line(140.0, 120.0, 45.0), 130.0, 0.003, 2, 1, 120.0, 140.0},
             {"a sinking swell", [](double t) { return 90.0 - 8.0 * std::sin(M_PI * t / 40.0); }, 86.0, 0.0, 2, 1, 82.0, 90.0},
             {"steady 97, loose", [](double) { return 97.0; }, 97.0, 0.012, 2, 1, 97.0, 97.0},
             {"steady 133, kicks every other beat", [](double) { return 133.0; }, 133.0, 0.005, 1, 2, 133.0, 133.0},
             {"steady 72 on the beats", [](double) { return 72.0; }, 72.0, 0.008, 1, 1, 72.0, 72.0},
         }) {
        const std::vector<double> hits = hits_of(c.bpm, 50.0, c.jitter, c.per_beat, c.every);
        const auto range = stretch_tempo_range(hits, c.whole);
        ASSERT_TRUE(range) << c.name;
        const double margin = 0.03 * c.whole;
        EXPECT_GE(range->first, c.low - margin) << c.name;
        EXPECT_LE(range->second, c.high + margin) << c.name;
        if (c.low == c.high) {
            EXPECT_LE(std::max(std::fabs(range->first / c.whole - 1.0), std::fabs(range->second / c.whole - 1.0)), 0.02)
                << c.name;
        } else {
            // The stretches, some seconds long, reach well toward the tempo's ends.
            EXPECT_GT(range->second - range->first, 0.5 * (c.high - c.low)) << c.name;
        }
    }
    EXPECT_FALSE(stretch_tempo_range({}, 100.0));
    EXPECT_FALSE(stretch_tempo_range(std::vector<double>{1.0, 2.0, 3.0}, 100.0));
}

TEST(FindDownbeat, StrongestPositionWithAClearMargin) {
    std::vector<std::pair<double, double>> hits;
    // 3 beats per bar at 60 BPM, offset 10 s; hits start 2 s before the offset: beat -2 is position 1.
    for (int k = -2; k < 22; ++k) hits.emplace_back(10.0 + k, ((k % 3) + 3) % 3 == 1 ? 10.0 : 5.0);
    EXPECT_EQ(find_downbeat(hits, 60.0, 10.0, 3, 1.5), 1u);
    EXPECT_EQ(find_downbeat(hits, 60.0, 10.0, 3, 6.0), std::nullopt);  // margin not reached
    EXPECT_EQ(find_downbeat(hits, 60.0, 10.0, 1, 1.5), 0u);
    EXPECT_EQ(find_downbeat({}, 60.0, 10.0, 1, 1.5), 0u);
    EXPECT_EQ(find_downbeat({}, 60.0, 10.0, 4, 1.5), std::nullopt);

    // Only one position has 4 hits: the runner-up mean is minus infinity, a clear winner.
    std::vector<std::pair<double, double>> sparse{{0.0, 1.0}, {4.0, 1.0}, {8.0, 1.0}, {12.0, 1.0}, {1.0, 9.0}};
    EXPECT_EQ(find_downbeat(sparse, 60.0, 0.0, 4, 1.5), 0u);
    // A huge bar length needs no memory per position.
    EXPECT_EQ(find_downbeat(sparse, 60.0, 0.0, std::numeric_limits<std::uint32_t>::max(), 1.5), std::nullopt);
}

}  // namespace
}  // namespace daw::analysis
