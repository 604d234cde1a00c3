/*
 * Checks how much the dips between hits fill up from a dry record to a heard one. Level envelopes
 * are built frame by frame with a chosen peak and valley, so depth in dB follows directly from
 * their ratio. band_smear is tested on one chosen envelope, for its values, its floor and the
 * intervals it accepts. smear_profile is then tested on which of the overall and band results it
 * picks.
 */
#include "analysis/smear.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace daw::analysis {
namespace {

constexpr double kPeriod = 0.005;

// Hits every `spacing` seconds: a frame at `peak` for 30 ms, then `valley` until the next hit.
std::vector<float> hit_train(std::size_t hits, double spacing, float peak, float valley) {
    // Rounded because the quotient of two decimal fractions may land just under a whole number;
    // 0.5 s gives 100 frames. The spacing must cover at least the six peak frames, or the last hit
    // would write past the end.
    auto per = static_cast<std::size_t>(std::lround(spacing / kPeriod));
    std::vector<float> e(hits * per, valley);
    for (std::size_t h = 0; h < hits; ++h) {
        for (std::size_t i = 0; i < 6; ++i) e[h * per + i] = peak;
    }
    return e;
}

HitEnvelope record(std::vector<float> overall, std::vector<std::vector<float>> bands = {}) {
    HitEnvelope env;
    // Has to run before `overall` is moved from, since the seven default bands are copies of it.
    if (bands.empty()) bands.assign(7, overall);
    env.overall = std::move(overall);
    env.bands = std::move(bands);
    env.frame_seconds = kPeriod;
    return env;
}

std::vector<double> hit_times(std::size_t count, double spacing) {
    std::vector<double> t;
    // Multiplying instead of adding up keeps rounding errors from growing along the list, so the
    // times stay on the frames where hit_train puts its peaks.
    for (std::size_t i = 0; i < count; ++i) t.push_back(static_cast<double>(i) * spacing);
    return t;
}

TEST(BandSmear, FilledValleysLoseDepth) {
    // Envelope values are powers, so depth is 10 log10(peak / valley): 1e-3 gives 30 dB and 1e-2
    // gives 20 dB. The peaks are equal, so the 10 dB of lost depth is also the rise of the valley.
    HitEnvelope dry = record(hit_train(6, 0.5, 1.0f, 1e-3f));
    HitEnvelope heard = record(hit_train(6, 0.5, 1.0f, 1e-2f));
    std::optional<BandSmear> s = band_smear(dry, heard, hit_times(6, 0.5), EnvelopeChoice::overall());
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->band);
    // Six hits enclose five intervals; the stretch after the last hit is not counted.
    EXPECT_EQ(s->interval_count, 5u);
    EXPECT_NEAR(s->dry_depth_db, 30.0, 1e-5);
    EXPECT_NEAR(s->heard_depth_db, 20.0, 1e-5);
    EXPECT_NEAR(s->depth_loss_db, 10.0, 1e-5);
    EXPECT_NEAR(s->valley_rise_db, 10.0, 1e-5);
    std::optional<BandSmear> band = band_smear(dry, heard, hit_times(6, 0.5), EnvelopeChoice::of_band(4));
    ASSERT_TRUE(band);
    EXPECT_EQ(band->band, "upper_mid");
}

TEST(BandSmear, ValleysReadNoDeeperThanSixtyDecibelsUnderTheLoudestDryFrame) {
    // Dry gaps of digital silence against gaps filled to 20 dB under the hits, and gaps 70 dB
    // down against gaps 65 dB down: both sides read the floor, so nothing is lost.
    struct Case {
        float dry_valley, heard_valley;
        double dry_depth, heard_depth;
    };
    // With a peak of 1 the floor is 1e-6. A dry valley of 0 reads as 60 dB, not as infinitely
    // deep, and loses 40 dB against 1e-2. In the second case 1e-7 and 3.16e-7 both lie under the
    // floor, so their real 5 dB difference disappears.
    for (const Case& c : {Case{0.0f, 1e-2f, 60.0, 20.0}, Case{1e-7f, 3.16e-7f, 60.0, 60.0}}) {
        const std::optional<BandSmear> s = band_smear(record(hit_train(6, 0.5, 1.0f, c.dry_valley)),
                                                      record(hit_train(6, 0.5, 1.0f, c.heard_valley)), hit_times(6, 0.5),
                                                      EnvelopeChoice::overall());
        ASSERT_TRUE(s);
        EXPECT_NEAR(s->dry_depth_db, c.dry_depth, 1e-5) << c.dry_valley;
        EXPECT_NEAR(s->heard_depth_db, c.heard_depth, 1e-5) << c.dry_valley;
        EXPECT_NEAR(s->depth_loss_db, c.dry_depth - c.heard_depth, 1e-5) << c.dry_valley;
    }
}

TEST(BandSmear, NeedsFourMeasuredIntervals) {
    HitEnvelope dry = record(hit_train(6, 0.5, 1.0f, 1e-3f));
    // Four hits make three intervals, one too few; five hits make exactly the four that are
    // needed.
    EXPECT_FALSE(band_smear(dry, dry, hit_times(4, 0.5), EnvelopeChoice::overall()));
    EXPECT_TRUE(band_smear(dry, dry, hit_times(5, 0.5), EnvelopeChoice::overall()));
    // A heard record that ends early cannot measure the later intervals.
    HitEnvelope short_heard = record(std::vector<float>(dry.overall.begin(), dry.overall.begin() + 300));
    EXPECT_FALSE(band_smear(dry, short_heard, hit_times(6, 0.5), EnvelopeChoice::overall()));
}

TEST(BandSmear, IntervalBoundsAreIncluded) {
    // A flat envelope has no depth, yet it still gives a result, so the hit spacing alone decides
    // the outcome here. Its 10 s reach past the last hit in both lists and in the 2.01 s case.
    HitEnvelope dry = record(std::vector<float>(2000, 0.5f));
    // Doubling keeps these differences exact: 0.12, 0.12, 0.24, 0.48 and 2, 2, 2, 2.
    for (std::vector<double> hits : {std::vector<double>{0.0, 0.12, 0.24, 0.48, 0.96},
                                     std::vector<double>{0.0, 2.0, 4.0, 6.0, 8.0}}) {
        auto s = band_smear(dry, dry, hits, EnvelopeChoice::overall());
        ASSERT_TRUE(s) << hits[1];
        // Five hits give exactly four intervals, so leaving out a single one at 0.12 s or 2 s
        // would make the result absent.
        EXPECT_EQ(s->interval_count, 4u);
    }
    // Just outside either bound every interval is dropped, so no result is left.
    for (double spacing : {0.11, 2.01}) {
        EXPECT_FALSE(band_smear(dry, dry, hit_times(5, spacing), EnvelopeChoice::overall())) << spacing;
    }
}

// The seven bands are copies of the overall envelope and lose the same 0 dB. An empty band name in
// the result stands for the overall envelope.
TEST(SmearProfile, IdenticalRecordsLetTheOverallResultWinTheTie) {
    HitEnvelope dry = record(hit_train(6, 0.5, 1.0f, 1e-3f));
    std::optional<BandSmear> s = smear_profile(dry, dry, hit_times(6, 0.5));
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->band);
    EXPECT_EQ(s->depth_loss_db, 0.0);
    EXPECT_EQ(s->valley_rise_db, 0.0);
}

TEST(SmearProfile, ShallowBandsNeverWin) {
    std::vector<float> deep_dry = hit_train(6, 0.5, 1.0f, 1e-3f), deep_heard = hit_train(6, 0.5, 1.0f, 2e-3f);
    std::vector<float> shallow_dry = hit_train(6, 0.5, 1.0f, 0.3f), shallow_heard = hit_train(6, 0.5, 0.3f, 0.3f);
    // The bands start out identical in both records and the overall envelope stays so, which
    // leaves bands 1 and 5 as the ones with any loss.
    std::vector<std::vector<float>> dry_bands(7, deep_dry), heard_bands(7, deep_dry);
    dry_bands[1] = shallow_dry;  // 5.2 dB deep, loses all of it
    heard_bands[1] = shallow_heard;
    dry_bands[5] = deep_dry;  // 30 dB deep, loses 3 dB
    heard_bands[5] = deep_heard;
    HitEnvelope dry = record(deep_dry, dry_bands), heard = record(deep_dry, heard_bands);
    std::optional<BandSmear> s = smear_profile(dry, heard, hit_times(6, 0.5));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->band, "presence");
    // Doubling the valley power costs 10 log10(2) = 3.0103 dB. Band 1 loses more, 5.2 dB, but is
    // too shallow to be chosen.
    EXPECT_NEAR(s->depth_loss_db, 3.0103, 1e-3);
    EXPECT_FALSE(smear_profile(dry, heard, hit_times(3, 0.5)));
}

}  // namespace
}  // namespace daw::analysis
