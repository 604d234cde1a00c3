/*
 * Hand-made band powers with known answers check how well a track is heard under a masker. A test
 * builds left and right frames, calibrates a MaskingModel from one set of them at 80 dB, and
 * passes that model on with track and masker frames to the margin, summary, boost or ride
 * functions. The model has to come first because it carries the spreading matrix and the hearing
 * thresholds on the power scale of those frames. The gain curve and polyline tests at the end work
 * on plain lists and need no model.
 */
#include "analysis/audibility.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace daw::analysis {
namespace {

// n frames with the given power in each listed band, both channels.
BandFrames frames_with(std::size_t n, std::vector<std::pair<std::size_t, float>> bands) {
    // Bands that are not listed keep their value from new_band_frames, which the tests rely on as
    // silence.
    BandFrames f = new_band_frames(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (auto [k, p] : bands) f.left[i][k] = f.right[i][k] = p;
    }
    return f;
}

std::vector<std::size_t> all_frames(std::size_t n) {
    std::vector<std::size_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = i;
    return v;
}

TEST(MaskingModel, SpreadsUpwardsMoreThanDownwards) {
    MaskingModel m = audibility_masking(frames_with(1, {{16, 1.0f}}), 80.0);
    ASSERT_EQ(m.spreading.size(), kThirdOctaveBands);
    auto z = [](double f) { return 26.81 * f / (1960.0 + f) - 0.53; };
    auto c = third_octave_centres();
    // The distance in Bark between the 1000 Hz and 1260 Hz bands, about 9.96 - 8.53 = 1.43.
    // Masking falls by 10 dB per Bark upwards and 25 dB downwards, so the neighbour above gets
    // about -14 dB and the one below about -36 dB. The first index is the masked band, the second
    // the masking one.
    double d = z(c[17]) - z(c[16]);
    EXPECT_EQ(m.spreading[16][16], 1.0f);
    EXPECT_FLOAT_EQ(m.spreading[17][16], static_cast<float>(std::pow(10.0, -d)));       // masked above
    EXPECT_FLOAT_EQ(m.spreading[16][17], static_cast<float>(std::pow(10.0, -2.5 * d)));  // masked below
    EXPECT_EQ(m.spreading[0][28], 0.0f);  // beyond 60 dB
    // The loudest calibrating frame, cross-fed (1 + 0.25), sets the power scale.
    EXPECT_NEAR(m.thresholds[16], std::pow(10.0, (2.4 - 80.0) / 10.0) * 1.25118864, 1e-12);

    // With nothing to calibrate on, the power scale falls back to 1e-30 instead of 0, so the
    // thresholds stay above zero.
    MaskingModel silent = audibility_masking(new_band_frames(3), 80.0);
    EXPECT_DOUBLE_EQ(silent.thresholds[0], std::pow(10.0, (68.7 - 80.0) / 10.0) * 1e-30);
}

TEST(MaskingModel, SpreadFramesApplyTheMatrixToCrossFedFrames) {
    // An identity matrix spreads nothing between bands, which leaves the cross-feed as the one
    // visible effect: 4.0 on the left reaches the right at -6 dB, about 1.005.
    std::vector<std::vector<float>> identity(kThirdOctaveBands, std::vector<float>(kThirdOctaveBands, 0.0f));
    for (std::size_t k = 0; k < kThirdOctaveBands; ++k) identity[k][k] = 1.0f;
    BandFrames f = new_band_frames(1);
    f.left[0][3] = 4.0f;
    BandFrames spread = spread_band_frames(f, identity);
    EXPECT_FLOAT_EQ(spread.left[0][3], 4.0f);
    EXPECT_FLOAT_EQ(spread.right[0][3], 4.0f * 0.25118864f);
}

TEST(Audibility, SilentTrackAndSilentMasker) {
    BandFrames track = frames_with(4, {{16, 1.0f}}), silence = new_band_frames(4);
    MaskingModel m = audibility_masking(track, 80.0);
    // The silent track's power ratio is floored at 1e-30, that is -300 dB, and -300 / 0.23 gives
    // -1304.35. The margin therefore stays finite instead of becoming minus infinity.
    EXPECT_NEAR(band_masking_margin(m, silence, track, 0, 0.0), 10.0 * std::log10(1e-30) / 0.23, 1e-9);
    EXPECT_NEAR(band_masking_margin(m, silence, track, 0, 0.0), -1304.35, 0.01);
    auto frames = all_frames(4);
    EXPECT_EQ(audibility_summary(m, silence, track, std::nullopt, frames, 0.0).audible_ratio, 0.0);
    AudibilitySummary alone = audibility_summary(m, track, silence, std::nullopt, frames, 0.0);
    EXPECT_DOUBLE_EQ(alone.audible_ratio, 1.0);
    EXPECT_EQ(alone.evaluated_frames, 4u);
    EXPECT_EQ(alone.top_band, 16u);
    // Nothing is lost to a silent masker, so no band is named as masked, and without a contributor
    // list the shares stay empty.
    EXPECT_FALSE(alone.most_masked_band);
    EXPECT_DOUBLE_EQ(alone.clear_share, 1.0);
    EXPECT_TRUE(alone.contributor_shares.empty());
    // Frames the track does not have are not evaluated.
    std::vector<std::size_t> beyond{2, 9};
    EXPECT_EQ(audibility_summary(m, track, silence, std::nullopt, beyond, 0.0).evaluated_frames, 1u);
}

TEST(Audibility, MaskingLossIsSharedByContributors) {
    BandFrames track = frames_with(2, {{10, 0.01f}, {20, 1.0f}});
    BandFrames a = frames_with(2, {{10, 3.0f}}), b = frames_with(2, {{10, 1.0f}});
    // The masker has to be the sum of the parts, since the shares divide its masking among them.
    // In band 10 the parts hold 3 and 1 of a total of 4, hence 0.75 and 0.25. Band 20 lies too far
    // above band 10 to be reached by the spreading, so it stays clear and is the top band.
    BandFrames masker = a;
    accumulate_band_frames(masker, b);
    MaskingModel m = audibility_masking(masker, 80.0);
    std::vector<BandFrames> parts{a, b};
    AudibilitySummary s = audibility_summary(m, track, masker, std::span<const BandFrames>(parts), all_frames(2), 0.0);
    ASSERT_EQ(s.contributor_shares.size(), 2u);
    EXPECT_NEAR(s.contributor_shares[0], 0.75, 1e-12);
    EXPECT_NEAR(s.contributor_shares[1], 0.25, 1e-12);
    EXPECT_EQ(s.most_masked_band, 10u);
    EXPECT_EQ(s.top_band, 20u);
    EXPECT_GT(s.audible_ratio, 0.0);
    EXPECT_LT(s.audible_ratio, 1.0);
    EXPECT_LT(s.clear_share, 1.0);
}

TEST(Audibility, ABandUnderTheTracksAudibleFloorIsNeverTheOneNamed) {
    // A track's body in one band and a trace of it in another, which a loud masker covers: the
    // trace is named as the covered band only where a listener could hear it at all, within 60 dB
    // of the track's loudest band and above -90 dBFS.
    struct Case {
        std::size_t body, trace;
        double body_dbfs, trace_under_db;
        bool named;
    };
    // The cases test the two floors apart. A trace 75 dB under a body at -6 dBFS sits at -81 dBFS
    // and fails by the 60 dB rule alone; one 20 dB under a body at -75 dBFS sits at -95 dBFS and
    // fails by the -90 dBFS rule alone.
    const std::vector<Case> cases = {
        {3, 21, -12.0, 100.0, false}, {5, 24, -30.0, 100.0, false}, {8, 18, -6.0, 75.0, false},
        {4, 26, -20.0, 62.0, false},  {6, 20, -20.0, 40.0, true},   {9, 23, -40.0, 25.0, true},
        {7, 17, -70.0, 15.0, true},   {7, 17, -75.0, 20.0, false},  {2, 22, -3.0, 55.0, true},
    };
    // Turns a level into the band power of a Hann-windowed sine over 8192 samples: (8192 A / 4)^2
    // x 1.5 equals A^2 x 8192 x 3072 / 4, so 0 dBFS is a sine of amplitude 1.
    const auto power = [](double dbfs) {
        return static_cast<float>(std::pow(10.0, dbfs / 10.0) * 8192.0 * 3072.0 / 4.0);
    };
    for (const Case& c : cases) {
        const double trace = c.body_dbfs - c.trace_under_db;
        BandFrames track = frames_with(4, {{c.body, power(c.body_dbfs)}, {c.trace, power(trace)}});
        BandFrames masker = frames_with(4, {{c.trace, power(trace + 40.0)}});
        MaskingModel m = audibility_masking(masker, 80.0);
        const AudibilitySummary s = audibility_summary(m, track, masker, std::nullopt, all_frames(4), 0.0);
        ASSERT_TRUE(s.top_band) << c.body << " " << c.trace;
        // An empty optional compares unequal to a band index, so an unnamed case passes both when
        // no band is named and when another one is.
        EXPECT_EQ(s.most_masked_band == c.trace, c.named)
            << "body " << c.body << " at " << c.body_dbfs << " dBFS, trace " << c.trace << " " << c.trace_under_db
            << " dB under it";
        if (!c.named) {
            EXPECT_NE(s.top_band, c.trace);
        }
    }
}

TEST(Audibility, BoostForAudibility) {
    BandFrames track = frames_with(3, {{12, 0.01f}}), masker = frames_with(3, {{12, 1.0f}});
    MaskingModel m = audibility_masking(masker, 80.0);
    auto frames = all_frames(3);
    auto ratio = [&](double g) { return audibility_summary(m, track, masker, std::nullopt, frames, g).audible_ratio; };
    EXPECT_EQ(boost_for_audibility(m, track, masker, frames, ratio(0.0)), (AudibilityBoost{true, 0.0}));
    // When even 24 dB falls short, value holds the audible ratio reached at 24 dB, not a gain.
    // Callers have to look at reached before they read value as decibels.
    EXPECT_EQ(boost_for_audibility(m, track, masker, frames, 1.0), (AudibilityBoost{false, ratio(24.0)}));
    double wanted = ratio(10.0);
    AudibilityBoost boost = boost_for_audibility(m, track, masker, frames, wanted);
    EXPECT_TRUE(boost.reached);
    EXPECT_GE(ratio(boost.value), wanted);
    EXPECT_NEAR(boost.value, 10.0, 0.1);
}

TEST(Ride, OneActiveFrameBisectsToJustBelowZero) {
    BandFrames track = frames_with(3, {{16, 0.1f}}), masker = frames_with(3, {{16, 1.0f}});
    MaskingModel m = audibility_masking(masker, 80.0);
    RideGains r = ride_gains(m, track, masker, {false, true, false}, 0.5, 6.0);
    // The single active frame is its own median and needs no gain. Halving the 6 dB below zero
    // seven times leaves -6 / 128 = -0.046875, which the strength of 0.5 then scales.
    EXPECT_EQ(r.gains, (std::vector<std::optional<double>>{std::nullopt, -0.046875 * 0.5, std::nullopt}));
    EXPECT_DOUBLE_EQ(r.median_margin, band_masking_margin(m, track, masker, 1, 0.0));
    RideGains none = ride_gains(m, track, masker, {false, false}, 1.0, 6.0);
    // The result is as long as the activity list, here two entries for a track of three frames.
    EXPECT_EQ(none.gains, (std::vector<std::optional<double>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(none.median_margin, 0.0);
    // A non-finite range still ends.
    EXPECT_EQ(ride_gains(m, track, masker, {true}, 1.0, NAN).gains.size(), 1u);
}

TEST(Ride, QuietFramesAreRaisedAndLoudOnesLowered) {
    BandFrames track = new_band_frames(3), masker = frames_with(3, {{16, 1.0f}});
    // The three frames lie at -40, -10 and +20 dB against the masker. The outer ones are 30 dB
    // away from the median frame, far outside the 6 dB range, so their gains stop at its ends.
    track.left[0][16] = track.right[0][16] = 1e-4f;
    track.left[1][16] = track.right[1][16] = 0.1f;
    track.left[2][16] = track.right[2][16] = 100.0f;
    MaskingModel m = audibility_masking(masker, 80.0);
    RideGains r = ride_gains(m, track, masker, {true, true, true}, 1.0, 6.0);
    EXPECT_EQ(r.gains[0], 6.0);
    EXPECT_EQ(r.gains[2], -6.0);
    EXPECT_NEAR(*r.gains[1], 0.0, 0.1);
}

TEST(Ride, GainCurveInterpolatesAndSmooths) {
    std::vector<std::optional<double>> one{std::nullopt, 2.5, std::nullopt};
    EXPECT_EQ(ride_gain_curve(one, 3), (std::vector<double>{2.5, 2.5, 2.5}));
    std::vector<std::optional<double>> two{std::nullopt, 0.0, std::nullopt, std::nullopt, 3.0, std::nullopt};
    EXPECT_EQ(ride_gain_curve(two, 0), (std::vector<double>{0.0, 0.0, 1.0, 2.0, 3.0, 3.0}));
    // A smoothing length of 2 averages each frame with one neighbour on either side: (0 + 0 + 1) /
    // 3 = 1/3 at index 1 and (2 + 3 + 3) / 3 = 8/3 at index 4. At the ends the window is cut
    // short, so 0 and 3 survive.
    EXPECT_EQ(ride_gain_curve(two, 2), (std::vector<double>{0.0, 1.0 / 3.0, 1.0, 2.0, 8.0 / 3.0, 3.0}));
    EXPECT_EQ(ride_gain_curve(std::vector<std::optional<double>>(2), 4), (std::vector<double>{0.0, 0.0}));
    EXPECT_TRUE(ride_gain_curve({}, 4).empty());
}

TEST(Polyline, KeepsOnlyPointsOffTheLine) {
    std::vector<PolylinePoint> line{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    EXPECT_EQ(simplify_polyline(line, 0.01), (std::vector<PolylinePoint>{{0, 0}, {3, 3}}));
    std::vector<PolylinePoint> two{{0, 5}, {1, 7}};
    EXPECT_EQ(simplify_polyline(two, 0.0), two);
    // Against the line from (0, 0) to (2, 3), the point at x = 1 is 0.05 off and is dropped at a
    // tolerance of 0.1. Against the line from (2, 3) to (4, 0), the point at x = 3 is 1.5 off and
    // stays.
    std::vector<PolylinePoint> bump{{0, 0}, {1, 1.55}, {2, 3}, {3, 0.0}, {4, 0}};
    EXPECT_EQ(simplify_polyline(bump, 0.1), (std::vector<PolylinePoint>{{0, 0}, {2, 3}, {3, 0}, {4, 0}}));
    // Without rising x the reference is the first point's level.
    std::vector<PolylinePoint> vertical{{1, 0}, {1, 0.5}, {1, 0}};
    EXPECT_EQ(simplify_polyline(vertical, 0.4).size(), 3u);
}

}  // namespace
}  // namespace daw::analysis
