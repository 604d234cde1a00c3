/*
 * Checks the arithmetic of level probes and peak meters directly, with no processor. A probe
 * covers a span of frames and adds up the blocks fed to it at absolute positions, so later
 * expectations depend on earlier calls. Meters hold the highest value raised until a take clears
 * them.
 */
#include "graph/probes.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace daw::graph {
namespace {

TEST(ChainProbe, WindowsAndRows) {
    struct Case {
        std::uint64_t frames;
        double seconds;
        std::uint64_t window;
        std::size_t windows;
    };
    // The window is seconds times rate, at least one frame even for zero or NaN, and the count
    // rounds up: 4801 / 4800 gives 2. An empty span still has one window.
    for (const Case& c : std::vector<Case>{
             {1, 0.1, 4800, 1},
             {4801, 0.1, 4800, 2},
             {10, 0.0, 1, 10},
             {10, std::numeric_limits<double>::quiet_NaN(), 1, 10},
             {0, 0.1, 4800, 1},
         }) {
        const ChainProbe p = new_chain_probe(ProbeTarget::master(), 0, 0, c.frames, 48000, c.seconds);
        EXPECT_EQ(p.window, c.window);
        EXPECT_EQ(p.window_count(), c.windows);
    }
    EXPECT_EQ(new_chain_probe(ProbeTarget::master(), 0, 0, 10, 48000, 0.1).rows.size(), 1u);
    EXPECT_EQ(new_chain_probe(ProbeTarget::of_track(3), 2, 0, 10, 48000, 0.1).rows.size(), 5u);
}

TEST(ChainProbe, LevelsAndPreRoll) {
    ChainProbe p = new_chain_probe(ProbeTarget::master(), 0, 100, 40, 10, 1.0);  // windows of 10 frames
    ASSERT_EQ(p.window_count(), 4u);
    std::vector<float> ones(10, 1.0f), zeros(10, 0.0f), loud(20, 5.0f);
    p.accumulate(0, 80, loud, loud);  // all pre-roll
    EXPECT_EQ(p.rows[0].counts[0], 0u);
    EXPECT_EQ(p.rows[0].peaks[0], 0.0f);
    EXPECT_FALSE(probe_level_db(p.rows[0], 0).has_value());
    p.accumulate(0, 100, ones, ones);
    p.accumulate(0, 110, zeros, zeros);
    p.accumulate(0, 120, ones, zeros);
    EXPECT_NEAR(*probe_level_db(p.rows[0], 0), 0.0, 1e-12);
    // Measured silence reads as a finite floor; a window with no frames has no level.
    EXPECT_EQ(*probe_level_db(p.rows[0], 1), -300.0);
    // Both channels share one mean square: (1 + 0) / 2 = 0.5, about -3.01 dB.
    EXPECT_NEAR(*probe_level_db(p.rows[0], 2), -3.0103, 1e-4);
    EXPECT_FALSE(probe_level_db(p.rows[0], 3).has_value());
    EXPECT_FALSE(probe_level_db(p.rows[0], 9).has_value());
    // A block straddling a window boundary and the end of the probe.
    std::vector<float> half(25, 0.5f);
    // Of frames 125 to 149, five join the ten already in window 2, ten fill window 3 and the last
    // ten are dropped.
    p.accumulate(0, 125, half, half);
    EXPECT_EQ(p.rows[0].counts[2], 15u);
    EXPECT_EQ(p.rows[0].counts[3], 10u);
    EXPECT_EQ(p.rows[0].peaks[3], 0.5f);
    p.accumulate(7, 100, ones, ones);  // no such row
    p.accumulate_at(0, -5, loud, loud);  // wholly before the probe
    EXPECT_EQ(p.rows[0].peaks[0], 1.0f);
}

TEST(TrackPeakMeters, RaiseAndTake) {
    const std::vector<std::uint64_t> ids{4, 9};
    auto meters = new_track_peak_meters(ids);
    raise_peak_cell((*meters)[1].left, 0.5f);
    raise_peak_cell((*meters)[1].left, 0.25f);
    raise_peak_cell((*meters)[1].right, std::numeric_limits<float>::quiet_NaN());
    auto first = take_track_peaks(*meters);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(std::get<0>(first[1]), 9u);
    EXPECT_EQ(std::get<1>(first[1]), std::bit_cast<std::uint32_t>(0.5f));
    EXPECT_EQ(std::get<2>(first[1]), 0u);
    // The first take left each cell at zero.
    for (const auto& [id, l, r] : take_track_peaks(*meters)) {
        EXPECT_EQ(l, 0u);
        EXPECT_EQ(r, 0u);
    }
}

}  // namespace
}  // namespace daw::graph
