#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/dynamics.hpp"

namespace daw::analysis {
namespace {

constexpr double kFrame = 0.005;

// Notes of `on` seconds at power `level` separated by `off` seconds at power `floor`, on 5 ms frames.
std::vector<float> notes(int count, double on, double off, float level, float floor, double lead = 0.2) {
    std::vector<float> p(static_cast<std::size_t>(std::round(lead / kFrame)), floor);
    for (int k = 0; k < count; ++k) {
        p.insert(p.end(), static_cast<std::size_t>(std::round(on / kFrame)), level);
        p.insert(p.end(), static_cast<std::size_t>(std::round(off / kFrame)), floor);
    }
    return p;
}

TEST(Dynamics, NeedsTwentyActiveWindows) {
    // 80-frame windows moved by 20: 440 frames give 19 windows, 460 give 20.
    EXPECT_FALSE(measure_stem_dynamics(std::vector<float>(440, 0.1f), kFrame, -40.0).has_value());
    EXPECT_TRUE(measure_stem_dynamics(std::vector<float>(460, 0.1f), kFrame, -40.0).has_value());
    EXPECT_FALSE(measure_stem_dynamics(std::vector<float>(2000, 0.1f), kFrame, -5.0).has_value());  // below threshold
    EXPECT_FALSE(measure_stem_dynamics({}, kFrame, -40.0).has_value());
}

TEST(Dynamics, SteadyToneHasNoCrestOrSpreadAndOneHitWhereItStarts) {
    const std::optional<DynamicsProfile> d = measure_stem_dynamics(std::vector<float>(1000, 0.1f), kFrame, -40.0);
    ASSERT_TRUE(d.has_value());
    EXPECT_NEAR(d->crest_db, 0.0, 1e-6);
    EXPECT_NEAR(d->spread_db, 0.0, 1e-6);
    EXPECT_EQ(d->hit_count, 1u);  // out of the silence before it, as after a pause
    EXPECT_DOUBLE_EQ(d->hits_per_second, 1.0 / d->active_seconds);
    EXPECT_FALSE(d->attack_db || d->depth_db || d->tail_db);
    EXPECT_NEAR(d->active_seconds, 0.1 * 47, 1e-9);  // (1000 - 80) / 20 + 1 windows
}

TEST(Dynamics, SpreadIgnoresWindowsFarBelowTheLoudHalf) {
    std::vector<float> p(400, 1.0f);
    p.resize(800, 0.001f);  // 30 dB down
    const std::optional<DynamicsProfile> d = measure_stem_dynamics(p, kFrame, -40.0);
    ASSERT_TRUE(d.has_value());
    EXPECT_LT(d->spread_db, 10.0);
}

TEST(Dynamics, NotesGiveHitsAttackGapDepthAndTail) {
    // Ten 200 ms notes with 200 ms gaps 40 dB down: the gaps fall 40 dB from the heads, and what
    // follows each note's end lies 40 dB under the note (less the 50 ms of gap before the end).
    // Gaps under the threshold, of noise or of digital silence, read as the threshold.
    struct Case {
        float gap;
        double threshold, depth, tail;
    };
    for (const Case& c : {Case{1e-4f, -50.0, 40.0, -39.0}, Case{1e-4f, -30.0, 30.0, -29.0}, Case{0.0f, -30.0, 30.0, -29.0}}) {
        const std::optional<DynamicsProfile> d = measure_stem_dynamics(notes(10, 0.2, 0.2, 1.0f, c.gap), kFrame, c.threshold);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->hit_count, 10u);
        EXPECT_NEAR(d->hits_per_second, 10.0 / d->active_seconds, 1e-12);
        ASSERT_TRUE(d->attack_db.has_value());
        EXPECT_NEAR(*d->attack_db, 0.0, 0.5);  // flat notes: the head is no louder than the body
        ASSERT_TRUE(d->depth_db.has_value());
        EXPECT_NEAR(*d->depth_db, c.depth, 0.5);
        EXPECT_GE(d->end_count, 8u);
        ASSERT_TRUE(d->tail_db.has_value());
        EXPECT_NEAR(*d->tail_db, c.tail, 1.0);
    }
}

TEST(Dynamics, ShortGapsGiveNoAttackOrDepthAndQuietHitsDoNotCount) {
    // Hits 90 ms apart: an attack needs 90 ms to the next hit (after a 10 ms margin), a gap depth
    // 150 ms from the note end; only the last note has room for either.
    const std::optional<DynamicsProfile> close = measure_stem_dynamics(notes(40, 0.05, 0.04, 1.0f, 1e-4f), kFrame, -30.0);
    ASSERT_TRUE(close.has_value());
    EXPECT_EQ(close->hit_count, 40u);
    EXPECT_LE(close->end_count, 1u);
    EXPECT_FALSE(close->attack_db.has_value());
    EXPECT_FALSE(close->depth_db.has_value());  // gaps under 120 ms

    // Loud notes at 0 dB alternate with notes at -25 dB under a threshold of -20 dB.
    std::vector<float> mixed(40, 1e-4f);
    for (int k = 0; k < 10; ++k) {
        for (const float level : {1.0f, 0.003f}) {
            mixed.insert(mixed.end(), 40, level);
            mixed.insert(mixed.end(), 40, 1e-4f);
        }
    }
    const std::optional<DynamicsProfile> d = measure_stem_dynamics(mixed, kFrame, -20.0);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->hit_count, 10u);
}

TEST(BandEnergyPercentiles, LoudestQuarterMedian) {
    auto scan_of = [](int count) {
        HarshnessScan scan;
        for (int k = count; k >= 1; --k) scan.harsh.push_back({0.0, 0.01, static_cast<double>(k)});
        return scan;
    };
    EXPECT_FALSE(band_energy_percentiles(scan_of(7)).has_value());
    EXPECT_EQ(band_energy_percentiles(scan_of(8)), 8.0);  // keeps 8 and 7
    EXPECT_EQ(band_energy_percentiles(scan_of(9)), 8.0);  // keeps 9, 8 and 7
}

}  // namespace
}  // namespace daw::analysis
