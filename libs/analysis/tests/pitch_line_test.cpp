#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/pitch_line.hpp"

namespace daw::analysis {
namespace {

double hz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

// 10 ms frames (hop 480 at 48 kHz) whose sung pitch is given per frame; NaN for unvoiced.
PitchLineTrack track_of(const std::vector<double>& midi) {
    PitchLineTrack t{{}, 480, 48000};
    for (double m : midi) t.f0_hz.push_back(std::isnan(m) ? std::nullopt : std::optional<double>(hz(m)));
    return t;
}

std::vector<double> vibrato_line(std::size_t frames, double centre) {
    std::vector<double> m(frames);
    for (std::size_t i = 0; i < frames; ++i) m[i] = centre + 0.2 * std::sin(2.0 * std::numbers::pi * 5.0 * i * 0.01);
    return m;
}

TEST(PitchLine, FillsGapsBetweenVoicedFrames) {
    const auto filled = fill_pitch_gaps({{false, 0}, {true, 60}, {false, 0}, {true, 62}, {false, 0}});
    ASSERT_TRUE(filled.has_value());
    EXPECT_EQ(*filled, (std::vector<double>{60, 60, 61, 62, 62}));
    EXPECT_FALSE(fill_pitch_gaps({{false, 1}, {false, 2}}).has_value());
    EXPECT_FALSE(fill_pitch_gaps({}).has_value());
}

TEST(PitchLine, StraighteningRemovesTheDeviationWithFadedEdges) {
    const std::vector<double> sung = vibrato_line(60, 60.3);
    const PitchLineTrack track = track_of(sung);
    const std::vector<double> curve = pitch_line_notes(track, {{0.1, 0.5, 60.0, 1.0, 1.0, 0.0}});
    ASSERT_EQ(curve.size(), 60u);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(curve[i], 0.0);
    for (std::size_t i = 50; i < 60; ++i) EXPECT_EQ(curve[i], 0.0);
    const double d0 = sung[10] - 60.0;
    EXPECT_NEAR(curve[10], -d0 * (0.5 - 0.5 * std::cos(0.25 * std::numbers::pi)), 1e-9);  // 20 ms fade
    for (std::size_t i = 12; i < 48; ++i) EXPECT_NEAR(curve[i], -(sung[i] - 60.0), 1e-9);
}

TEST(PitchLine, VibratoZeroKeepsTheLocalMean) {
    const std::vector<double> sung = vibrato_line(100, 60.3);
    const std::vector<double> curve = pitch_line_notes(track_of(sung), {{0.0, 1.0, 60.0, 0.0, 0.0, 0.0}});
    // Inside, the corrected pitch is the 27-frame local mean of the sung deviation.
    for (std::size_t i = 20; i < 80; ++i) {
        double mean = 0.0;
        for (std::size_t k = i - 13; k <= i + 13; ++k) mean += sung[k] - 60.0;
        mean /= 27.0;
        EXPECT_NEAR(sung[i] - 60.0 + curve[i], mean, 1e-9);
    }
}

TEST(PitchLine, TiltRampsEvenOverSilence) {
    const std::vector<double> silent(50, NAN);
    const std::vector<double> curve = pitch_line_notes(track_of(silent), {{0.0, 0.5, 60.0, 0.0, 1.0, 2.0}});
    EXPECT_NEAR(curve[25], (25.5 / 50.0 - 0.5) * 2.0, 1e-12);
    EXPECT_NEAR(curve[47], (47.5 / 50.0 - 0.5) * 2.0, 1e-12);
    EXPECT_LT(curve[5], -0.75);
    // A note that changes nothing is skipped; with nothing voiced, straightening has no line.
    EXPECT_EQ(pitch_line_notes(track_of(silent), {{0.0, 0.5, 60.0, 0.0, 1.0, 0.0}}), std::vector<double>(50, 0.0));
    EXPECT_EQ(pitch_line_notes(track_of(silent), {{0.0, 0.5, 60.0, 1.0, 1.0, 0.0}}), std::vector<double>(50, 0.0));
}

TEST(PitchLine, ShiftsAreClampedToAnOctave) {
    const std::vector<double> curve = pitch_line_notes(track_of(std::vector<double>(40, 80.0)), {{0.0, 0.4, 60.0, 1.0, 1.0, 0.0}});
    EXPECT_EQ(curve[20], -12.0);
    std::vector<double> line(40, 0.0);
    pitch_line(track_of(std::vector<double>(40, 40.0)), line, {{{{0.0, 0.0}, {0.39, 0.0}}, 60.0, 0.0}},
               [](double) { return 0.0; });
    EXPECT_EQ(line[20], 12.0);
}

TEST(PitchLine, DrawnLinesFadeUnlessTheyJoin) {
    const PitchLineTrack track = track_of(std::vector<double>(60, 59.5));
    auto zero = [](double) { return 0.0; };
    // A line from 0.1 s to 0.3005 s at the note's pitch: the sung 59.5 needs +0.5.
    const DrawnNote first{{{0.1, 0.0}, {0.2, 0.0}, {0.3005, 0.0}}, 60.0, 0.0};
    const DrawnNote joining{{{0.31, 0.05}, {0.5, 0.0}}, 60.0, 0.0};   // starts within a frame, 0.05 apart
    const DrawnNote apart{{{0.35, 0.0}, {0.5, 0.0}}, 60.0, 0.0};

    std::vector<double> joined(60, 0.0);
    pitch_line(track, joined, {first, joining}, zero);
    EXPECT_NEAR(joined[30], 0.5, 1e-12);  // no fade at the joined end
    EXPECT_NEAR(joined[10], 0.0, 1e-12);  // the free start fades in from nothing
    EXPECT_NEAR(joined[20], 0.5, 1e-12);

    std::vector<double> alone(60, 0.0);
    pitch_line(track, alone, {first, apart}, zero);
    EXPECT_LT(alone[30], 0.01);
    EXPECT_NEAR(alone[20], 0.5, 1e-12);

    // The reference is subtracted, and the shift of the note moves the line.
    std::vector<double> shifted(60, 0.0);
    pitch_line(track, shifted, {{{{0.0, 0.0}, {0.59, 0.0}}, 60.0, 0.25}}, [](double) { return 0.5; });
    EXPECT_NEAR(shifted[30], 0.5 + 0.25 - 0.5, 1e-12);
    // Interpolated between points.
    std::vector<double> ramp(60, 0.0);
    pitch_line(track, ramp, {{{{0.0, 0.0}, {0.2, 1.0}, {0.59, 1.0}}, 59.5, 0.0}}, zero);
    EXPECT_NEAR(ramp[10], 0.5, 1e-9);
}

}  // namespace
}  // namespace daw::analysis
