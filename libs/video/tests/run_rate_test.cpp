#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "video/run_rate.hpp"

namespace daw::video {
namespace {

// Bytes a picture takes at a setting, over its share, as a 1080p clip's at the export's rate: a
// noisy clip's fall 4-fold within a step where the noise stops being coded, gently above it and
// below it up to 32 times the share; a clean clip's halve every six steps.
double noisy(double q) {
    const double x = q - 29.7;
    return x > 0.0 ? std::exp2(-0.28 * x) : x > -1.2 ? std::exp2(-2.0 * x) : std::min(32.0, std::exp2(2.4 - 0.6 * (x + 1.2)));
}
double clean(double q) { return std::exp2(-0.17 * (q - 19.5)); }

struct Outcome {
    double rate = 0.0;         // of all the pictures, over their shares
    double largest = 0.0;      // the largest picture after the runs' first 25, over its share
    double settled_from = 0.0, settled_to = 0.0;  // the settings of the last half
};

// Four runs' encoders, each taking a setting for a picture two pictures after it is set, whose
// pictures come out in turn; `bytes(q, t)` at `t` from 0 to 1 through the export.
Outcome encode(RunRate& rate, const std::function<double(double, double)>& bytes, double share) {
    constexpr int kRuns = 4, kPictures = 225, kDelay = 2;
    std::vector<std::deque<double>> held(kRuns);
    std::uint32_t noise = 12345;
    Outcome out{0.0, 0.0, 1e9, -1e9};
    double spent = 0.0;
    int made = 0;
    for (int i = 0; i < kPictures + kDelay; ++i)
        for (int r = 0; r < kRuns; ++r) {
            if (i < kPictures) held[r].push_back(rate.quality(static_cast<std::size_t>(i), 20));
            if (held[r].size() <= kDelay && i < kPictures) continue;
            const double q = held[r].front();
            held[r].pop_front();
            noise = noise * 1664525u + 1013904223u;
            const double jitter = 0.85 + 0.3 * (noise >> 8) / double(1 << 24);
            const double t = (r * kPictures + i) / double(kRuns * kPictures);
            const double b = bytes(q, t) * jitter * (i == 0 ? 4.0 : 1.0);
            rate.encoded(q, static_cast<std::size_t>(b * share), i == 0);
            spent += b;
            ++made;
            if (i > 25) out.largest = std::max(out.largest, b);
            if (i > kPictures / 2) {
                out.settled_from = std::min(out.settled_from, q);
                out.settled_to = std::max(out.settled_to, q);
            }
        }
    out.rate = spent / made;
    return out;
}

TEST(RunRate, KeepsTheRateOfRunsOnHardAndEasyPicturesWithoutStarvingOrBursts) {
    struct Case {
        std::string name;
        std::function<double(double, double)> bytes;
        double right;  // the setting at which a picture takes its share (the last one's)
        bool trial;
    };
    const Case cases[] = {
        {"noisy", [](double q, double) { return noisy(q); }, 29.7, true},
        {"clean", [](double q, double) { return clean(q); }, 19.5, true},
        {"harder later", [](double q, double t) { return std::exp2(-0.22 * (q - 24.0 - 4.0 * t)); }, 28.0, true},
        {"clean, then noisy", [](double q, double t) { return t < 0.5 ? clean(q) : noisy(q); }, 29.7, true},
        {"noisy without a trial", [](double q, double) { return noisy(q); }, 29.7, false},
    };
    constexpr double kShare = 31000.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunRate rate(kShare);
        if (c.trial) rate.begin({c.bytes(RunRate::kTrialLow, 0.0) * kShare}, {c.bytes(RunRate::kTrialHigh, 0.0) * kShare});
        else rate.begin({}, {});
        const Outcome out = encode(rate, c.bytes, kShare);
        EXPECT_NEAR(out.rate, 1.0, 0.05);
        EXPECT_LT(out.largest, 4.0);
        EXPECT_GT(out.settled_from, c.right - 2.0);
        EXPECT_LT(out.settled_to, c.right + 2.0);
    }
}

TEST(RunRate, RunsWaitForTheTrialOnlyOnceTheirLookaheadIsFullAndAFixedRateStays) {
    RunRate rate(1000.0);
    const double guess = rate.quality(19, 20);  // a run's first pictures do not wait for the trial
    double waited = -1.0;
    std::thread run([&] { waited = rate.quality(20, 20); });
    rate.begin({4000.0}, {250.0});  // four times the share at the low trial, a quarter at the high
    run.join();
    EXPECT_NEAR(waited, (RunRate::kTrialLow + RunRate::kTrialHigh) / 2.0, 1e-9);
    EXPECT_NE(waited, guess);

    const auto fixed = RunRate::fixed(31.0);
    for (int i = 0; i < 50; ++i) fixed->encoded(31.0, 1000000, false);
    EXPECT_EQ(fixed->quality(100, 20), 31.0);
}

// The trial's own figures for three 1080p clips: only where a doubling of the bits buys little
// quality do the pictures count as noise.
TEST(RunRate, PicturesCountAsNoiseOnlyWhereTheirBitsBuyLittleQuality) {
    struct Case {
        const char* name;
        RunRate::TrialPictures low, high;
        bool noise;
    };
    const Case cases[] = {
        {"clean moving pictures", {7878.0, 40.495}, {3652.0, 37.577}, false},
        {"fast motion", {8114.0, 40.768}, {5148.0, 37.276}, false},
        {"strong noise", {67592.0, 28.642}, {8014.0, 27.945}, true},
        {"noise without a PSNR", {67592.0, 0.0}, {8014.0, 0.0}, false},
        {"no trial", {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunRate rate(31104.0);
        EXPECT_FALSE(rate.codes_noise());  // until the trial has chosen
        rate.begin(c.low, c.high);
        EXPECT_EQ(rate.codes_noise(), c.noise);
    }
}

}  // namespace
}  // namespace daw::video
