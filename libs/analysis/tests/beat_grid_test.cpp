#include <gtest/gtest.h>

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
