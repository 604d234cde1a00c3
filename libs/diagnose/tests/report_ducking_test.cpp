#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "diagnose/report_ducking.hpp"
#include "measure/report_frame.hpp"

namespace {

using namespace daw;

TEST(MedianValue, TakesTheMiddleOnTheTotalOrder) {
    EXPECT_EQ(measure::median_value({3.0, 1.0, 2.0}), 2.0);
    EXPECT_EQ(measure::median_value({4.0, 1.0, 3.0, 2.0}), 2.5);
    EXPECT_EQ(measure::median_value({7.0}), 7.0);
    EXPECT_FALSE(measure::median_value({}));
    EXPECT_EQ(measure::median_value({std::numeric_limits<double>::quiet_NaN(), 1.0, -1.0}), 1.0);
}

// A level of -20 dB in 5 ms blocks with a dip of `depth` dB for 60 ms from the hit at 1 s.
std::vector<double> dipped(double depth) {
    std::vector<double> c(400, -20.0);
    for (std::size_t i = 200; i < 212; ++i) c[i] = -20.0 + depth;
    return c;
}

TEST(MeasureDip, MeasuresDepthAndRecoveryAgainstTheLevelJustBefore) {
    auto dip = diagnose::measure_dip(dipped(-6.0), 0.005, 1.0, false);
    ASSERT_TRUE(dip);
    EXPECT_NEAR(dip->depth_db, -6.0, 1e-9);
    EXPECT_TRUE(dip->came_back);
    // The after-curve averages neighbours: block 211 reads -23, still down; block 212 is back.
    EXPECT_NEAR(dip->recovery_ms, 60.0, 1e-9);

    // Louder after the hit is no dip; a curve that never returns has no recovery.
    EXPECT_EQ(diagnose::measure_dip(dipped(3.0), 0.005, 1.0, false)->depth_db, 0.0);
    std::vector<double> stays = dipped(-6.0);
    for (std::size_t i = 212; i < stays.size(); ++i) stays[i] = -26.0;
    EXPECT_FALSE(diagnose::measure_dip(stays, 0.005, 1.0, false)->came_back);

    // Too little before the hit, a baseline under -60 dB, or a hit past the end give nothing.
    std::vector<double> gaps = dipped(-6.0);
    for (std::size_t i = 188; i < 199; ++i) gaps[i] = std::nan("");
    EXPECT_FALSE(diagnose::measure_dip(gaps, 0.005, 1.0, false));
    EXPECT_FALSE(diagnose::measure_dip(std::vector<double>(400, -70.0), 0.005, 1.0, false));
    EXPECT_FALSE(diagnose::measure_dip(dipped(-6.0), 0.005, 2.5, false));
    // Gains are averaged as they are, so a gain curve below -60 still counts.
    EXPECT_TRUE(diagnose::measure_dip(std::vector<double>(400, -70.0), 0.005, 1.0, true));
}

}  // namespace
