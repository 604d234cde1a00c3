#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "measure/level_helpers.hpp"

namespace {

using namespace daw;
using analysis::EnvelopeChoice;
using analysis::HitEnvelope;

TEST(LevelHelpers, ScaleBySqrt2IsSinglePrecisionAndKeepsTheOrder) {
    EXPECT_TRUE(measure::scale_by_sqrt2({}).empty());
    const std::vector<float> in{0.5f, -1.0f, 0.0f, 0.25f};
    const std::vector<float> out = measure::scale_by_sqrt2(in);
    EXPECT_EQ(out, (std::vector<float>{0.70710677f, -1.4142135f, 0.0f, 0.35355338f}));
}

// 10 ms frames. A is 1 for the first 100 ms and 16 after; B is 1 throughout, with band 0 like
// the overall envelope and band 1 silent.
HitEnvelope envelope_a() {
    HitEnvelope e;
    e.frame_seconds = 0.01;
    for (int i = 0; i < 40; ++i) e.overall.push_back(i < 10 ? 1.0f : 16.0f);
    e.bands = {e.overall, std::vector<float>(40, 4.0f)};
    return e;
}

HitEnvelope envelope_b() {
    HitEnvelope e;
    e.frame_seconds = 0.01;
    e.overall.assign(40, 1.0f);
    e.bands = {e.overall, std::vector<float>(40, 0.0f)};
    return e;
}

TEST(LevelHelpers, BandLevelDifferenceOverTheWindowAroundAHit) {
    const HitEnvelope a = envelope_a(), b = envelope_b();
    HitEnvelope louder = b;
    for (float& v : louder.overall) v *= 4.0f;
    struct Case {
        std::string what;
        const HitEnvelope* first;
        const HitEnvelope* second;
        EnvelopeChoice band;
        double lead, hit;
        std::optional<double> db;
    };
    for (const Case& c : std::vector<Case>{
             // Frames 15 to 22 all at 16 against 1.
             {"well after the step", &a, &b, EnvelopeChoice::overall(), 0.05, 0.2, 10.0 * std::log10(16.0)},
             {"the other way round", &b, &a, EnvelopeChoice::overall(), 0.05, 0.2, -10.0 * std::log10(16.0)},
             // Frames 5 to 12: five at 1, three at 16.
             {"across the step", &a, &b, EnvelopeChoice::overall(), 0.05, 0.1, 10.0 * std::log10(53.0 / 8.0)},
             {"the lead widens the window", &a, &b, EnvelopeChoice::overall(), 0.1, 0.1, 10.0 * std::log10(58.0 / 13.0)},
             {"four times the power", &louder, &b, EnvelopeChoice::overall(), 0.05, 0.2, 6.0206},
             {"band 0", &a, &b, EnvelopeChoice::of_band(0), 0.05, 0.2, 10.0 * std::log10(16.0)},
             {"a band silent in the second", &a, &b, EnvelopeChoice::of_band(1), 0.05, 0.2, std::nullopt},
             // Silence in the first reads as the floor of the second's material.
             {"a band silent in the first", &b, &a, EnvelopeChoice::of_band(1), 0.05, 0.2, 10.0 * std::log10(1e-3 / 4.0)},
             {"a band the envelopes lack", &a, &b, EnvelopeChoice::of_band(5), 0.05, 0.2, std::nullopt},
             {"a window ending before the first frame", &a, &b, EnvelopeChoice::overall(), 0.05, -0.1, std::nullopt},
             {"a window starting after the last frame", &a, &b, EnvelopeChoice::overall(), 0.05, 1.0, std::nullopt},
         }) {
        const std::optional<double> got = measure::band_level_difference_db(*c.first, *c.second, c.band, c.lead, c.hit, 1e-3);
        ASSERT_EQ(got.has_value(), c.db.has_value()) << c.what;
        if (c.db) {
            EXPECT_NEAR(*got, *c.db, 1e-4) << c.what;
        }
    }
}

}  // namespace
