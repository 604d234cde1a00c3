#include "analysis/harshness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/median.hpp"

namespace daw::analysis {
namespace {

constexpr std::uint32_t kRate = 48000;

void add_sine(std::vector<float>& x, double hz, double amplitude, double from_s, double to_s) {
    auto from = static_cast<std::size_t>(from_s * kRate), to = std::min(x.size(), static_cast<std::size_t>(to_s * kRate));
    for (std::size_t i = from; i < to; ++i) {
        x[i] += static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
    }
}

// A voice-like body at 500 Hz, silenced where events are placed.
std::vector<float> body(double seconds) {
    std::vector<float> x(static_cast<std::size_t>(seconds * kRate), 0.0f);
    add_sine(x, 500.0, 0.5, 0.0, seconds);
    return x;
}

void silence(std::vector<float>& x, double from_s, double to_s) {
    for (auto i = static_cast<std::size_t>(from_s * kRate); i < static_cast<std::size_t>(to_s * kRate); ++i) x[i] = 0;
}

TEST(MedianOf, TakesTheUpperMiddle) {
    EXPECT_EQ(median_of({3.0, 1.0, 2.0}), 2.0);
    EXPECT_EQ(median_of({4.0, 1.0, 3.0, 2.0}), 3.0);
    EXPECT_EQ(median_of({7.0}), 7.0);
    EXPECT_EQ(median_of({}), 0.0);
    std::vector<double> with_nan{NAN, 1.0, -INFINITY};
    sort_total_order(with_nan);
    EXPECT_EQ(with_nan[0], -INFINITY);
    EXPECT_TRUE(std::isnan(with_nan[2]));
}

TEST(HarshnessScan, AbsentForSilenceAndTooLittleVoicedMaterial) {
    EXPECT_FALSE(harshness_scan(std::vector<float>(kRate * 2, 0.0f), kRate));
    EXPECT_FALSE(harshness_scan({}, kRate));
    EXPECT_FALSE(harshness_scan(body(2.0), 0));
    // 199 voiced frames of 5 ms are too few; 200 are enough.
    EXPECT_FALSE(harshness_scan(body(0.995), kRate));
    std::optional<HarshnessScan> enough = harshness_scan(body(1.0), kRate);
    ASSERT_TRUE(enough);
    EXPECT_NEAR(enough->median_voiced_db, 10.0 * std::log10(0.125), 0.01);
    EXPECT_NEAR(enough->voiced_seconds, 1.0, 1e-9);
    EXPECT_TRUE(enough->harsh.empty());
    EXPECT_TRUE(enough->plosive.empty());
    EXPECT_FALSE(enough->centroid_hz);
}

TEST(HarshnessScan, ToneWithoutBodyIsNoVoice) {
    // Under 150 Hz there is no top either, yet no voice: only a tone with its power in the body
    // counts as voiced.
    struct Case {
        double hz;
        double voiced_seconds;  // 0: no scan
    };
    for (const Case& c : {Case{80.0, 0.0}, Case{120.0, 0.0}, Case{220.0, 10.0}, Case{1000.0, 10.0}}) {
        std::vector<float> x(static_cast<std::size_t>(10 * kRate), 0.0f);
        add_sine(x, c.hz, 0.5, 0.0, 10.0);
        const std::optional<HarshnessScan> scan = harshness_scan(x, kRate);
        EXPECT_NEAR(scan ? scan->voiced_seconds : 0.0, c.voiced_seconds, 0.01) << c.hz;
    }
}

TEST(HarshnessScan, NonFiniteSamplesNeverLeakIntoTheFigures) {
    std::vector<float> x = body(2.0);
    x[1000] = NAN;
    x[50000] = INFINITY;
    std::optional<HarshnessScan> scan = harshness_scan(x, kRate);
    if (scan) {
        EXPECT_TRUE(std::isfinite(scan->median_voiced_db));
        EXPECT_TRUE(std::isfinite(scan->voiced_seconds));
        for (const LevelEvent& e : scan->harsh) EXPECT_FALSE(std::isnan(e.level));
    }
}

TEST(HarshnessScan, FindsHarshBurstsAndTheirCentroid) {
    std::vector<float> x = body(3.0);
    silence(x, 1.0, 1.1);
    add_sine(x, 6000.0, 0.5, 1.0, 1.1);
    silence(x, 2.0, 2.01);  // 10 ms: too short for an event
    add_sine(x, 6000.0, 0.5, 2.0, 2.01);
    std::optional<HarshnessScan> scan = harshness_scan(x, kRate);
    ASSERT_TRUE(scan);
    ASSERT_EQ(scan->harsh.size(), 1u);
    EXPECT_NEAR(scan->harsh[0].start, 1.0, 0.011);
    EXPECT_NEAR(scan->harsh[0].duration, 0.1, 0.021);
    // As loud as the body, less what the presence band's skirts take off a 6 kHz tone.
    EXPECT_GT(scan->harsh[0].level, -6.0);
    EXPECT_LT(scan->harsh[0].level, 0.5);
    ASSERT_TRUE(scan->centroid_hz);
    EXPECT_NEAR(*scan->centroid_hz, 6000.0, 100.0);
    EXPECT_TRUE(scan->plosive.empty());
}

TEST(HarshnessScan, FindsPlosiveBursts) {
    std::vector<float> x = body(3.0);
    silence(x, 1.5, 1.55);
    add_sine(x, 40.0, 0.9, 1.5, 1.55);
    std::optional<HarshnessScan> scan = harshness_scan(x, kRate);
    ASSERT_TRUE(scan);
    ASSERT_EQ(scan->plosive.size(), 1u);
    EXPECT_NEAR(scan->plosive[0].start, 1.5, 0.02);
    EXPECT_GT(scan->plosive[0].level, -10.0);
    EXPECT_TRUE(scan->harsh.empty());
}

TEST(HarshnessScan, EventsAtTheEdges) {
    // A plosive in the first frames has little or nothing before it (the band filter needs a
    // few milliseconds to respond).
    std::vector<float> start = body(2.0);
    silence(start, 0.0, 0.04);
    add_sine(start, 40.0, 0.9, 0.0, 0.04);
    std::optional<HarshnessScan> at_start = harshness_scan(start, kRate);
    ASSERT_TRUE(at_start);
    ASSERT_EQ(at_start->plosive.size(), 1u);
    EXPECT_LE(at_start->plosive[0].start, 0.015);

    // A harsh event centred in the first 1024 samples is analysed from sample 0.
    std::vector<float> early = body(2.0);
    silence(early, 0.0, 0.03);
    add_sine(early, 6000.0, 0.5, 0.0, 0.03);
    std::optional<HarshnessScan> first = harshness_scan(early, kRate);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->harsh.size(), 1u);
    ASSERT_TRUE(first->centroid_hz);

    // One whose window would run past the end stays an event but shapes no centroid.
    std::vector<float> late = body(2.0);
    silence(late, 1.97, 2.0);
    add_sine(late, 6000.0, 0.5, 1.97, 2.0);
    std::optional<HarshnessScan> last = harshness_scan(late, kRate);
    ASSERT_TRUE(last);
    ASSERT_EQ(last->harsh.size(), 1u);
    EXPECT_FALSE(last->centroid_hz);
}

}  // namespace
}  // namespace daw::analysis
