/*
 * Checks the functions that turn points, notes, parts and fades into a value at a given time. The
 * tests feed small inputs and sample at the corners and just beside them, because that is where
 * the rules part: hold the end value or give none outside the range, take the first or the last
 * point at a shared time. Lanes, note curves and drawn lines each have their own reader, and those
 * readers do not agree on these edge rules, so they cannot be swapped for one another.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/time_curves.hpp"
#include "model_fixture.hpp"

namespace daw::model {
namespace {

// At the midpoint, curve 1 gives (e^3 - 1) / (e^6 - 1), about 0.0474, and curve -1 mirrors it to 1
// - 0.0474 = 0.9526. A curve as small as 5e-7 has to read as a straight line, since a formula of
// this form tends to 0 / 0 near zero. Positions outside 0 to 1 are clamped.
TEST(TimeCurves, AutomationCurveShapes) {
    EXPECT_EQ(automation_curve(0.5, 0.0), 0.5);
    EXPECT_NEAR(automation_curve(0.5, 1.0), (std::exp(3.0) - 1) / (std::exp(6.0) - 1), 1e-15);
    EXPECT_NEAR(automation_curve(0.5, 1.0), 0.0474, 1e-4);
    EXPECT_NEAR(automation_curve(0.5, -1.0), 0.9526, 1e-4);
    EXPECT_EQ(automation_curve(0.25, 5e-7), 0.25);
    EXPECT_EQ(automation_curve(1.5, 0.7), 1.0);
    EXPECT_EQ(automation_curve(-1.0, 0.7), 0.0);
}

TEST(TimeCurves, LaneReadings) {
    const std::vector<AutomationPoint> lane{{0, 0, 0}, {2, 1, 0}};
    EXPECT_EQ(lane_value_at(lane, -1), 0.0);
    EXPECT_EQ(lane_value_at(lane, 1), 0.5);
    EXPECT_EQ(lane_value_at(lane, 5), 1.0);
    // Two points at one time make a jump. This reader still gives the first point's value at
    // exactly 1 and the second one's only after it, while automation_value_at below takes the last
    // point.
    const std::vector<AutomationPoint> step{{1, 0, 0}, {1, 1, 0}};
    EXPECT_EQ(lane_value_at(step, 1), 0.0);
    EXPECT_EQ(lane_value_at(step, 1.5), 1.0);
    const std::vector<AutomationPoint> one{{3, 7, 0}};
    EXPECT_EQ(lane_value_at(one, 0), 7.0);
    EXPECT_EQ(lane_value_at(one, 9), 7.0);

    // The bend of a segment comes from the point that starts it, so the 1 on the first point
    // shapes the rise from 0 to 10.
    const std::vector<AutomationPoint> curved{{0, 0, 1}, {1, 10, 0}, {1, 20, 0}, {2, 30, 0}};
    EXPECT_NEAR(automation_value_at(curved, 0.5), 10 * automation_curve(0.5, 1), 1e-12);
    EXPECT_EQ(automation_value_at(curved, 1.0), 20.0);  // jumps to the last point at a shared time
    EXPECT_EQ(automation_value_at(curved, 1.5), 25.0);
    EXPECT_EQ(automation_value_at(curved, 9), 30.0);
}

TEST(TimeCurves, PartLevelsFadeAroundTheirParts) {
    // The fade is centred on each edge of the part and reaches 0.3 s to both sides: 0 at 9.7, half
    // of 6 at 10, the full 6 from 10.3.
    const std::vector<PartLevelSpan> parts{{10, 20, 6}};
    auto at = [&](double t) { return lane_value_with_part_levels(nullptr, 0.0, parts, t); };
    EXPECT_EQ(at(9.7), 0.0);
    EXPECT_NEAR(at(10), 3.0, 1e-12);
    EXPECT_EQ(at(10.3), 6.0);
    EXPECT_EQ(at(19.7), 6.0);
    EXPECT_NEAR(at(20), 3.0, 1e-12);
    EXPECT_EQ(at(20.3), 0.0);
    // In a short part the reach shrinks to a quarter of the length, 0.4 / 4 = 0.1, so the full
    // level still holds from 0.1 to 0.3 and the two fades do not meet.
    const std::vector<PartLevelSpan> short_part{{0, 0.4, 6}};
    EXPECT_LT(lane_value_with_part_levels(nullptr, 0.0, short_part, 0.05), 6.0);
    EXPECT_EQ(lane_value_with_part_levels(nullptr, 0.0, short_part, 0.1), 6.0);
    EXPECT_EQ(lane_value_with_part_levels(nullptr, 0.0, short_part, 0.3), 6.0);
    EXPECT_LT(lane_value_with_part_levels(nullptr, 0.0, short_part, 0.35), 6.0);
}

TEST(TimeCurves, TrackVolumeLane) {
    Project p = project_new("v", 48000, 120);
    Track t = track_new(TrackId{1}, "t");
    t.gain_db = -6.0f;
    EXPECT_FALSE(track_volume_lane(p, t));
    p.parts = {{"Chorus", 10, 20}};
    // A level of 0 dB changes nothing and a level for a part that does not exist is ignored, so no
    // lane results.
    t.part_levels = {{"Chorus", 0.0f}, {"Missing", 4.0f}};
    EXPECT_FALSE(track_volume_lane(p, t));
    t.part_levels = {{"Chorus", 3.0f}};
    auto lane = track_volume_lane(p, t);
    ASSERT_TRUE(lane);
    ASSERT_EQ(lane->size(), 4u);
    const double times[] = {9.7, 10.3, 19.7, 20.3};
    // The part level is added to the track gain: -6 outside, -6 + 3 = -3 inside.
    const double values[] = {-6, -3, -3, -6};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR((*lane)[i].time_sec, times[i], 1e-12);
        EXPECT_NEAR((*lane)[i].value, values[i], 1e-12);
        EXPECT_EQ((*lane)[i].curve, 0.0);
    }
    // A length of 1 gives a reach of 0.25, which puts the corners at -0.25, 0.25, 0.75 and 1.25.
    p.parts = {{"Chorus", 0, 1}};
    lane = track_volume_lane(p, t);
    ASSERT_EQ(lane->size(), 3u);  // -0.25 is dropped
    EXPECT_EQ((*lane)[0].time_sec, 0.25);
    EXPECT_EQ((*lane)[1].time_sec, 0.75);
    EXPECT_EQ((*lane)[2].time_sec, 1.25);
}

PitchNote note(double start, double end, double cents, std::uint8_t voice = 0) {
    PitchNote n;
    n.start_sec = start;
    n.end_sec = end;
    n.pitch_midi = 60;
    n.shift_cents = cents;
    n.voice_id = voice;
    return n;
}

TEST(TimeCurves, SingleNoteRisesAndFalls) {
    // The shift of 300 cents reads as 3 semitones, and the glide is at half of that, 1.5, on the
    // note's start.
    const std::vector<PitchNote> notes{note(1, 2, 300), note(1.2, 1.4, 500, 1)};
    NoteCurve curve = note_curve_at(notes, 10);
    ASSERT_EQ(curve.steps.size(), 1u);  // the second voice adds nothing
    ASSERT_EQ(curve.glides.size(), 2u);
    EXPECT_NEAR(curve.glides[0].width, 0.066, 1e-12);
    EXPECT_EQ(curve.glides[0].center, 1.0);
    EXPECT_EQ(curve.glides[1].center, 2.0);
    EXPECT_EQ(segment_value_at(curve, 0.9), 0.0);
    EXPECT_NEAR(segment_value_at(curve, 1.0), 1.5, 1e-12);
    EXPECT_EQ(segment_value_at(curve, 1.5), 3.0);
    EXPECT_EQ(segment_value_at(curve, 2.1), 0.0);

    // A note ending exactly at the span does not fall there.
    curve = note_curve_at(notes, 2.0);
    EXPECT_EQ(curve.glides.size(), 1u);
}

TEST(TimeCurves, NeighbouringNotesGlide) {
    // A gap of 0.02 s is bridged by one glide in its middle, (2 + 2.02) / 2 = 2.01, going straight
    // from 2 to 4 semitones. With the 0.1 s gap further down the curve returns to 0 between the
    // notes.
    const std::vector<PitchNote> close{note(1, 2, 200), note(2.02, 3, 400)};
    NoteCurve curve = note_curve_at(close, 10);
    ASSERT_EQ(curve.glides.size(), 3u);  // rise, glide in the gap, fall
    EXPECT_NEAR(curve.glides[1].center, 2.01, 1e-12);
    // The second operand comes to 1.0, so the width set by the jump, 0.054, is the one that
    // counts.
    EXPECT_NEAR(curve.glides[1].width, std::min(0.054, 0.02 + 0.49 * 2), 1e-12);
    EXPECT_EQ(curve.glides[1].from, 2.0);
    EXPECT_EQ(curve.glides[1].to, 4.0);

    const std::vector<PitchNote> apart{note(1, 2, 200), note(2.1, 3, 400)};
    curve = note_curve_at(apart, 10);
    ASSERT_EQ(curve.glides.size(), 4u);  // rise, fall at 2, rise at 2.1, fall at 3
    EXPECT_EQ(curve.glides[1].center, 2.0);
    EXPECT_EQ(curve.glides[1].to, 0.0);
    EXPECT_EQ(curve.glides[2].center, 2.1);
    EXPECT_EQ(curve.glides[2].from, 0.0);
}

TEST(TimeCurves, DrawnLinesAndNeighbours) {
    // Unlike a lane, a drawn line has no value outside its points, not even 1e-12 past the last
    // one.
    const std::vector<std::pair<double, double>> line{{1, 0}, {2, 2}, {2, 4}, {3, 0}};
    EXPECT_EQ(drawn_curve_value_at(line, 1), 0.0);
    EXPECT_EQ(drawn_curve_value_at(line, 1.5), 1.0);
    EXPECT_EQ(drawn_curve_value_at(line, 3), 0.0);
    EXPECT_FALSE(drawn_curve_value_at(line, 3 + 1e-12));
    EXPECT_FALSE(drawn_curve_value_at(line, 0.5));
    EXPECT_EQ(drawn_curve_value_at(std::vector<std::pair<double, double>>{{1, 5}}, 1), 5.0);
    EXPECT_FALSE(drawn_curve_value_at({}, 1));

    // The bounds are the midpoints to the nearest notes of the same voice, (1 + 3) / 2 = 2. Where
    // there is no such note they lie 0.25 s beyond the note, but not below zero: 0.1 - 0.25
    // becomes 0.
    const std::vector<PitchNote> notes{note(0.1, 1, 0), note(1.5, 2, 0, 1), note(3, 4, 0)};
    EXPECT_EQ(voice_neighbours(notes, 0), (std::pair<double, double>{0.0, 2.0}));
    EXPECT_EQ(voice_neighbours(notes, 2), (std::pair<double, double>{2.0, 4.25}));
    EXPECT_EQ(voice_neighbours(notes, 1), (std::pair<double, double>{1.25, 2.25}));
}

TEST(TimeCurves, PitchShapingFadesAndOpacity) {
    Clip c = testing::test_clip(1, 0, 4);
    EXPECT_FALSE(needs_pitch_shaping(c));
    // Following with an amount of 0 does not count as shaping, and neither does a plain shift of a
    // note; the changed vibrato does.
    c.pitch_follow = PitchFollow{ClipId{2}, 0.0};
    EXPECT_FALSE(needs_pitch_shaping(c));
    c.pitch_follow.reset();
    c.pitch_map.notes = {note(0, 1, 200)};
    EXPECT_FALSE(needs_pitch_shaping(c));
    c.pitch_map.notes[0].vibrato = 1.2;
    EXPECT_TRUE(needs_pitch_shaping(c));

    WarpMap identity = identity_warp_map(3.5);
    EXPECT_EQ(identity.points, (CowSeq<WarpPoint>{{0, 0}, {3.5, 3.5}}));

    // Both fades cannot fit in 4 s. The fade-in is served first and the fade-out gets what is
    // left, 4 - 3 = 1, or nothing once the fade-in fills the clip.
    c.fade_in_sec = 3;
    c.fade_out_sec = 3;
    FadeLengths f = clip_fade_lengths(c);
    EXPECT_EQ(f.fade_in, 3.0);
    EXPECT_EQ(f.fade_out, 1.0);
    c.fade_in_sec = 6;
    f = clip_fade_lengths(c);
    EXPECT_EQ(f.fade_in, 4.0);
    EXPECT_EQ(f.fade_out, 0.0);

    VideoClip v;
    // The clip covers 10 up to but not including 14, so two clips that touch are not both visible
    // at the seam.
    v.timeline_start_sec = 10;
    v.duration_sec = 4;
    EXPECT_EQ(video_clip_opacity_at(v, 9.99), 0.0);
    EXPECT_EQ(video_clip_opacity_at(v, 10), 1.0);
    EXPECT_EQ(video_clip_opacity_at(v, 13.999), 1.0);
    EXPECT_EQ(video_clip_opacity_at(v, 14), 0.0);
    v.fade_in_sec = 2;
    EXPECT_EQ(video_clip_opacity_at(v, 11), 0.5);
    v.muted = true;
    EXPECT_EQ(video_clip_opacity_at(v, 12), 0.0);
}

}  // namespace
}  // namespace daw::model
