#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/description_hits.hpp"

namespace daw::analysis {
namespace {

std::vector<double> every(double step, double until) {
    std::vector<double> out;
    for (double t = 0.0; t < until - 1e-9; t += step) out.push_back(t);
    return out;
}

TEST(OnsetPeriodicity, ShortestClearLagWins) {
    const std::vector<std::uint8_t> active(1001, 1);  // 10 s
    const Periodicity half = onset_periodicity(every(0.5, 10.0), 10.0, active);
    ASSERT_TRUE(half.period_sec);
    EXPECT_NEAR(*half.period_sec, 0.5, 1e-12);
    EXPECT_NEAR(half.strength, 0.95, 0.02);
    const Periodicity quarter = onset_periodicity(every(0.25, 10.0), 10.0, active);
    ASSERT_TRUE(quarter.period_sec);
    EXPECT_NEAR(*quarter.period_sec, 0.25, 1e-12);

    // Under 3 s of active frames nothing is periodic, whatever the hits; a long claimed duration
    // does not grow the curve past the flags.
    EXPECT_EQ(onset_periodicity(every(0.5, 10.0), 10.0, std::vector<std::uint8_t>(299, 1)), Periodicity{});
    EXPECT_EQ(onset_periodicity(every(0.5, 10.0), 1e15, active), half);
    EXPECT_EQ(onset_periodicity({}, 10.0, active), Periodicity{});
}

TEST(FramePeriodicity, ConstantAndMismatchedLengths) {
    EXPECT_EQ(frame_periodicity(std::vector<double>(500, 3.0), std::vector<std::uint8_t>(500, 1)), Periodicity{});
    EXPECT_EQ(frame_periodicity(std::vector<double>(500, std::nan("")), std::vector<std::uint8_t>(500, 1)),
              Periodicity{});
    std::vector<double> saw(400);
    for (std::size_t i = 0; i < saw.size(); ++i) saw[i] = static_cast<double>(i % 40);
    const Periodicity p = frame_periodicity(saw, std::vector<std::uint8_t>(1000, 1));  // flags longer than values
    ASSERT_TRUE(p.period_sec);
    EXPECT_NEAR(*p.period_sec, 0.4, 0.015);
}

TEST(HitRate, CountsPerActiveSecond) {
    std::vector<float> env(2000, 1e-6f);  // 10 s at 5 ms
    for (std::size_t i = 100; i < env.size(); i += 100) env[i] = 1.0f;
    auto [hits, rate] = hit_rate(env, 0.005, 5.0);
    EXPECT_EQ(hits.size(), 19u);
    EXPECT_NEAR(hits[0], 0.5, 1e-9);
    EXPECT_NEAR(rate, 19.0 / 5.0, 1e-12);
    EXPECT_EQ(hit_rate(env, 0.005, 0.0).second, 0.0);
}

TEST(HitDecays, FallAfterAQuarterSecond) {
    std::vector<double> db(100, -60.0);
    db[10] = -10.0;
    db[12] = -5.0;  // the loudest of the hit's first six frames
    db[60] = -35.0;
    const std::vector<HitDecay> decays = hit_decays(std::vector<double>{0.05, 0.3}, 0.005, db, 50, -80.0);
    // The second hit at frame 60 needs frame 110: beyond the envelope.
    ASSERT_EQ(decays.size(), 1u);
    EXPECT_EQ(decays[0], (HitDecay{30.0, false}));
    EXPECT_EQ(hit_decays(std::vector<double>{0.05}, 0.005, db, 50, -35.0), (std::vector<HitDecay>{{30.0, true}}));
    EXPECT_TRUE(hit_decays(std::vector<double>{0.05}, 0.0, db, 50, -80.0).empty());
}

}  // namespace
}  // namespace daw::analysis
