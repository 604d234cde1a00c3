/*
 * Checks clip handling in the order a mouse gesture uses it. Clip times become boxes on screen,
 * and boxes become grab zones. A drag struct then holds the original values beside live ones,
 * which update calls rewrite and a release call turns into an optional GUI command. An empty
 * optional means there is nothing to send. The release tests set the live fields by hand, so they
 * do not depend on the update arithmetic.
 */
#include <gtest/gtest.h>

#include "arrange/clips.hpp"
#include "arrange/release.hpp"
#include "arrange/tests/arrange_fixture.hpp"
#include "remote/arrange_utils.hpp"

namespace daw::arrange {
namespace {

using testing::audio_clip;
using testing::midi_clip;
using testing::project_with_tracks;
namespace cmd = gui::cmd;

// Large enough that zones stay uncut; the one check on cutting passes smaller lanes of its own.
const Rect kLanes{0, 0, 10'000, 10'000};

TEST(Clips, BoxesAndZones) {
    const TimeMap map{200, 0, 10};
    // At 10 points a second from x = 200, start 1.0 gives 210, and the width is raised to 2
    // points. Vertically, 62 + 40 puts the row at 102 to 164, and the box stays 3 points inside
    // it: 105 to 161.
    const Rect box = clip_box(map, Row{62, 62}, 40, 1.0, 0.0001);  // 0.001 points wide
    EXPECT_EQ(box, (Rect{210, 105, 212, 161}));
    // The offset is held at -1e12 points before the 200 is added, so an extreme start time cannot
    // produce a coordinate of its own size.
    EXPECT_EQ(clip_box(map, Row{0, 62}, 0, -1e300, 1).left, 200 - 1e12);

    // 20 points wide: edges of 5 and a body of 10; 100 points wide: edges of 6.
    EXPECT_EQ(audio_clip_zones({0, 0, 20, 10}, true, kLanes),
              (std::vector<ZoneSpan>{{Zone::Body, 5, 15}, {Zone::LeftEdge, 0, 5}, {Zone::RightEdge, 15, 20}}));
    // Index 1 relies on the list order: body first, then left edge, then right edge.
    EXPECT_EQ(audio_clip_zones({0, 0, 100, 10}, true, kLanes)[1], (ZoneSpan{Zone::LeftEdge, 0, 6}));
    EXPECT_EQ(audio_clip_zones({0, 0, 100, 10}, false, kLanes), (std::vector<ZoneSpan>{{Zone::Body, 0, 100}}));
    // Cut to the lanes: the left edge is gone.
    EXPECT_EQ(audio_clip_zones({0, 0, 100, 10}, true, {50, 0, 1000, 1000}).size(), 2u);
    // MIDI: a right edge of 4 points on a 16-point clip and no left edge.
    EXPECT_EQ(midi_clip_zones({0, 0, 16, 10}, kLanes),
              (std::vector<ZoneSpan>{{Zone::Body, 0, 12}, {Zone::RightEdge, 12, 16}}));
    EXPECT_EQ(zone_at(midi_clip_zones({0, 0, 16, 10}, kLanes), 13), Zone::RightEdge);

    model::Clip warped = audio_clip(1, 0, 4);
    // The map bends: 3 s of source play in 2 s (speed 1.5), then 1 s in 2 s (speed 0.5). Such a
    // clip has edges only when the second argument is true, while an unwarped one has them either
    // way.
    warped.warp_map.points = {{0, 0}, {3, 2}, {4, 4}};
    EXPECT_FALSE(audio_clip_has_edges(warped, false));
    EXPECT_TRUE(audio_clip_has_edges(warped, true));
    EXPECT_TRUE(audio_clip_has_edges(audio_clip(2, 0, 4), false));
}

TEST(Clips, AudioDragMovesTrimsAndStretches) {
    model::Clip clip = audio_clip(1, 10, 4);
    clip.source_offset_sec = 1;
    const double sample = 1.0 / 48000;
    struct Case { Zone zone; bool stretch; double dx, step; double start, offset, length; };
    // The clip spans 10 to 14 s. Trimming the left edge keeps the end at 14 and moves start and
    // offset together: a drag of -5 would need offset -4, so it stops at offset 0, start 9, length
    // 5. Stretching leaves the offset at 1: a drag of -10 asks for length 14, is held at 8, and
    // the start becomes 14 - 8 = 6.
    for (const Case& c : {
             Case{Zone::Body, false, 2.3, 0.5, 12.5, 1, 4},       // lands on the grid
             Case{Zone::Body, false, -20, 0.5, 0, 1, 4},          // never before 0
             Case{Zone::LeftEdge, false, -5, 0.5, 9, 0, 5},       // not earlier than the source start
             Case{Zone::LeftEdge, false, 9, sample, 14 - sample, 5 - sample, sample},  // at least one sample
             Case{Zone::RightEdge, false, 30, 0.5, 10, 1, 19},    // the source is 20 s long
             Case{Zone::RightEdge, false, -9, sample, 10, 1, sample},
             Case{Zone::LeftEdge, true, -10, 0.5, 6, 1, 8},       // stretch: at most twice as long
             Case{Zone::RightEdge, true, -3, 0.5, 10, 1, 2},      // at least half as long
         }) {
        // A fresh drag for each case, since the update writes its results into the struct.
        AudioDrag drag = audio_drag_start(clip, model::TrackId{1}, c.zone, c.stretch, 0);
        audio_clip_drag_update(drag, c.dx, c.step, 20, sample);
        EXPECT_NEAR(drag.new_start, c.start, 1e-9) << int(c.zone) << " " << c.dx;
        EXPECT_NEAR(drag.new_offset, c.offset, 1e-9) << int(c.zone) << " " << c.dx;
        EXPECT_NEAR(drag.new_length, c.length, 1e-9) << int(c.zone) << " " << c.dx;
    }
}

TEST(Clips, StretchLimitsFollowTheWarpSpeeds) {
    model::Clip clip = audio_clip(1, 0, 3);
    EXPECT_EQ(remote::stretch_factor_limits(clip), (std::pair{0.5, 2.0}));
    // The lower limit is 1.5 / 2 = 0.75, because a shorter clip would play faster than 2. The
    // upper one would be 1.5 / 0.5 = 3, but the factor itself stops at 2.
    clip.warp_map.points = {{0, 0}, {3, 2}};  // speed 1.5: stretched by f it plays at 1.5 / f
    const auto [shortest, longest] = remote::stretch_factor_limits(clip);
    EXPECT_DOUBLE_EQ(shortest, 1.5 / 2.0);
    EXPECT_DOUBLE_EQ(longest, 2.0);
    // Crossing limits (speed 5) leave the length alone instead of failing.
    clip.warp_map.points = {{0, 0}, {10, 2}};
    // Speed 5 needs a factor of at least 5 / 2 = 2.5, above the largest allowed 2, so no length
    // fits and the 3 s stay.
    AudioDrag drag = audio_drag_start(clip, model::TrackId{1}, Zone::RightEdge, true, 0);
    audio_clip_drag_update(drag, 2, 0.5, 100, 1e-5);
    EXPECT_EQ(drag.new_length, 3);
}

TEST(Clips, MidiAndVideoDrags) {
    // Original start and length (4, 2) come first, then the live pair that updates overwrite.
    MidiDrag midi{model::ClipId{1}, {}, {}, 4, 2, 4, 2, 0, Zone::RightEdge};
    midi_drag_update(midi, -10, std::nullopt);
    // Without a grid the shortest length is 0.01 s; with one, as below, it is a whole grid step.
    EXPECT_DOUBLE_EQ(midi.new_length, 0.01);
    midi_drag_update(midi, -10, 2.0);  // a one-bar grid at 120 BPM
    EXPECT_DOUBLE_EQ(midi.new_length, 2.0);
    midi.zone = Zone::Body;
    midi_drag_update(midi, 0.7, 0.5);
    EXPECT_DOUBLE_EQ(midi.new_start, 4.5);

    VideoDrag video{model::ClipId{2}, {}, {}, 5, 1, 3, 5, 1, 3, 0, Zone::RightEdge};
    video_drag_update(video, -10, std::nullopt, 10);
    EXPECT_NEAR(video.new_length, 0.04, 1e-12);
    video_drag_update(video, 100, std::nullopt, 10);
    // The source lasts 10 s and the clip begins 1 s into it, which leaves 9.
    EXPECT_DOUBLE_EQ(video.new_length, 9);
    video.zone = Zone::LeftEdge;
    video_drag_update(video, -3, std::nullopt, 10);
    EXPECT_DOUBLE_EQ(video.new_start, 4);
    EXPECT_DOUBLE_EQ(video.new_offset, 0);
    // Updates count from the original values, not the last live ones: the offset allows 1 s to the
    // left, so 3 + 1 = 4, although the previous call had left a length of 9.
    EXPECT_DOUBLE_EQ(video.new_length, 4);
}

TEST(Clips, GainHandle) {
    // Upward movement is negative and raises the gain by 0.25 a point, or 0.05 with the fine flag.
    // The result is held between -60 and 24: 20 + 10 gives 24, and -50 - 25 gives -60.
    EXPECT_DOUBLE_EQ(gain_drag_step(0, -40, false), 10);
    EXPECT_DOUBLE_EQ(gain_drag_step(0, -40, true), 2);
    EXPECT_DOUBLE_EQ(gain_drag_step(20, -40, false), 24);
    EXPECT_DOUBLE_EQ(gain_drag_step(-50, 100, false), -60);
    // The value is rounded to one decimal before the comparison, so -3.04 becomes the old -3.0 and
    // nothing is sent.
    EXPECT_EQ(gain_release(-3.04, -3.0), std::nullopt);
    EXPECT_EQ(gain_release(-3.06, -3.0), -3.1);
    EXPECT_EQ(signed_one_decimal(1.5), "+1.5");
    EXPECT_EQ(signed_one_decimal(-6.0), "-6.0");
    // Rounding gives a negative zero, which must not show as "-0.0".
    EXPECT_EQ(signed_one_decimal(-0.01), "+0.0");
    // 35 × 40 shows fades only; 100 × 28 fades only; 25 high neither.
    EXPECT_FALSE(shows_gain_handle({0, 0, 35, 40}));
    EXPECT_TRUE(shows_fades({0, 0, 35, 40}));
    EXPECT_FALSE(shows_gain_handle({0, 0, 100, 28}));
    EXPECT_TRUE(shows_fades({0, 0, 100, 28}));
    EXPECT_FALSE(shows_fades({0, 0, 100, 25}));
    EXPECT_TRUE(shows_gain_handle({0, 0, 36, 30}));
}

TEST(Clips, FadeHandles) {
    const Rect box{100, 0, 500, 60};  // 10 s at 40 points a second
    Fades live{0, 3};
    // The pointer is at (500 - 100) / 40 = 10 s, but the fade-out takes 3 of the 10 s, so the
    // fade-in stops at 7.
    live = fade_drag(FadeKind::In, live, 500, box, 40, 10);  // past the fade-out start
    EXPECT_DOUBLE_EQ(live.in, 7);
    live = fade_drag(FadeKind::Out, live, 480, box, 40, 10);
    EXPECT_DOUBLE_EQ(live.out, 0.5);
    EXPECT_EQ(fade_drag(FadeKind::In, {0, 12}, 300, box, 40, 10).in, 0);  // the other fade is longer than the clip
    // Fades are rounded to milliseconds before they are compared with the old ones, so 0.0004
    // alone counts as no change.
    EXPECT_EQ(fade_release({0.0004, 1.23456}, {0, 0}), (Fades{0, 1.235}));
    EXPECT_EQ(fade_release({0.0004, 0}, {0, 0}), std::nullopt);
    // The centre lies 5 points beyond the fade's end, towards the middle of the clip: 100 + 40 + 5
    // = 145, and for the fade-out 500 - 80 - 5 = 415.
    EXPECT_EQ(fade_handle_centre(FadeKind::In, {1, 2}, box, 40), (std::pair{145.0, 20.0}));
    EXPECT_EQ(fade_handle_centre(FadeKind::Out, {1, 2}, box, 40), (std::pair{415.0, 20.0}));
}

TEST(Clips, RubberBandTakesClipsWhoseBoxesMeetIt) {
    model::Project p = project_with_tracks(3);
    p.tracks[0].clips.push_back(audio_clip(1, 0, 1));
    p.tracks[1].clips.push_back(audio_clip(2, 5, 0.001));  // 2 points wide at any zoom
    p.tracks[2].midi_clips.push_back(midi_clip(3, 0, 10));
    TimelineView view;
    // Clip 3 overlaps the first band in time, so only its row height of 0 keeps it out of the
    // result.
    view.track_heights[model::TrackId{3}] = 0;  // hidden
    const auto rows = track_row_layout(view, p);
    const TimeMap map{0, 0, 10};
    const auto entries = clip_entries(p);
    EXPECT_EQ(clips_in_rect({0, 0, 1000, 1000}, entries, p, rows, 0, map),
              (std::vector<model::ClipId>{model::ClipId{1}, model::ClipId{2}}));
    // Clip 2 covers x 50 to 52 through its minimum width, so a band from 51 meets it and one from
    // 53 does not.
    EXPECT_EQ(clips_in_rect({51, 0, 60, 1000}, entries, p, rows, 0, map), (std::vector<model::ClipId>{model::ClipId{2}}));
    EXPECT_TRUE(clips_in_rect({53, 0, 60, 1000}, entries, p, rows, 0, map).empty());
    EXPECT_TRUE(clips_in_rect({0, 60, 1000, 64}, entries, p, rows, 0, map).empty());  // between the boxes
}

TEST(ClipRelease, AudioDragsSendOneCommandOrNone) {
    model::Project p = project_with_tracks(2);
    p.tracks[0].clips.push_back(audio_clip(1, 2, 4));
    p.tracks[0].clips.push_back(audio_clip(2, 8, 4));
    p.tracks[1].midi_clips.push_back(midi_clip(3, 8, 4));
    const ClipSelection selected{model::ClipId{1}, model::ClipId{2}, model::ClipId{3}};
    const model::TrackId t1{1}, t2{2};

    AudioDrag drag = audio_drag_start(p.tracks[0].clips[0], t1, Zone::Body, false, 0);
    EXPECT_FALSE(audio_drag_release(p, {}, drag, true, false));  // back on its place
    // Setting the live start directly tests the release without the snapping of an update.
    drag.new_start = 4;
    auto sent = audio_drag_release(p, {}, drag, true, false);
    ASSERT_TRUE(sent);
    // Points into sent, so it must not be used after sent is assigned again below.
    const auto* move = std::get_if<cmd::MoveClip>(&sent->value);
    ASSERT_TRUE(move);
    EXPECT_EQ(move->start, 4);
    EXPECT_FALSE(audio_drag_release(p, {}, drag, false, false));  // released outside the rows

    // The dragged clip is part of the selection, so all three clips move, the MIDI clip on the
    // other track included.
    sent = audio_drag_release(p, selected, drag, true, false);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(std::holds_alternative<cmd::MoveClips>(sent->value));
    EXPECT_EQ(std::get<cmd::MoveClips>(sent->value).moves.size(), 3u);
    sent = audio_drag_release(p, {}, drag, true, true);
    ASSERT_TRUE(sent && std::holds_alternative<cmd::CopyClips>(sent->value));

    // Below the last track: a new track modelled on the origin, MIDI clips left out.
    drag.below_last_track = true;
    // Back at the original start: the drop below the last track is enough to send a command, even
    // with the rows flag false.
    drag.new_start = 2;
    sent = audio_drag_release(p, selected, drag, false, false);
    ASSERT_TRUE(sent);
    const auto& to_new = std::get<cmd::ClipsToNewTrack>(sent->value);
    EXPECT_EQ(to_new.clips.size(), 2u);
    EXPECT_EQ(to_new.track, t1);

    // Edges trim; with the stretch tool they size; unchanged edges send nothing.
    drag = audio_drag_start(p.tracks[0].clips[0], t1, Zone::RightEdge, false, 0);
    EXPECT_FALSE(audio_drag_release(p, {}, drag, true, false));
    drag.new_length = 3;
    sent = audio_drag_release(p, {}, drag, true, false);
    ASSERT_TRUE(sent && std::holds_alternative<cmd::TrimClip>(sent->value));
    // The same changed length now gives a different command, chosen by the stretch flag alone.
    drag.stretch = true;
    sent = audio_drag_release(p, {}, drag, true, false);
    ASSERT_TRUE(sent && std::holds_alternative<cmd::SizeClip>(sent->value));
    (void)t2;
}

TEST(ClipRelease, MidiAndVideoDrags) {
    model::Project p = project_with_tracks(2);
    p.tracks[0].midi_clips.push_back(midi_clip(3, 8, 4));
    MidiDrag midi{model::ClipId{3}, model::TrackId{1}, model::TrackId{1}, 8, 4, 8, 4, 0, Zone::Body};
    EXPECT_FALSE(midi_drag_release(p, {}, midi, true));
    midi.target = model::TrackId{2};  // straight down, same start
    auto sent = midi_drag_release(p, {}, midi, false);
    ASSERT_TRUE(sent && std::holds_alternative<cmd::MoveMidiClip>(sent->value));
    sent = midi_drag_release(p, {}, midi, true);
    ASSERT_TRUE(sent && std::holds_alternative<cmd::CopyClips>(sent->value));
    midi.state = MidiDrag::State::BelowLastTrack;
    // Track and start both match the origin again, so only the state can cause the command.
    midi.target = midi.origin;
    sent = midi_drag_release(p, {}, midi, false);  // even without a change of start
    ASSERT_TRUE(sent && std::holds_alternative<cmd::ClipsToNewTrack>(sent->value));

    // The project holds no clip 9; the commands expected here follow from the drag's own fields.
    VideoDrag video{model::ClipId{9}, model::TrackId{1}, model::TrackId{1}, 5, 0, 3, 5, 0, 3, 0, Zone::Body};
    video.mode = VideoDrag::Mode::Copy;  // same track and start: still a copy
    sent = video_drag_release(p, {}, video);
    ASSERT_TRUE(sent && std::holds_alternative<cmd::CopyClips>(sent->value));
    video.mode = VideoDrag::Mode::Move;
    EXPECT_FALSE(video_drag_release(p, {}, video));
    video.zone = Zone::LeftEdge;
    video.new_start = 4;
    sent = video_drag_release(p, {}, video);
    ASSERT_TRUE(sent && std::holds_alternative<cmd::TrimClip>(sent->value));
}

}  // namespace
}  // namespace daw::arrange
