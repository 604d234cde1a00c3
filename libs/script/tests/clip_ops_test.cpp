/*
 * Runs the clip operations on a small project that mixes audio, MIDI and video clips, and checks
 * the resulting tracks, the ids handed out, the undo steps and the exact error texts. clip_project
 * builds the data and OpsFixture holds a session on it; operations are called directly or through
 * script text. Many expected ids follow from the data: the highest clip id is 12 and the highest
 * track id 6, so the first new ones are 13 and 7. Adding a clip or track to clip_project shifts
 * those expectations.
 */
#include <gtest/gtest.h>

#include "model/time_curves.hpp"
#include "script/clip_ops.hpp"
#include "script/session_edits.hpp"
#include "testsupport/audio_fixture.hpp"
#include "ops_fixture.hpp"

namespace daw::script {
namespace {

using namespace testing;

constexpr m::Color kRed{255, 0, 0};

// mix_project plus a video track 5 and a plain track 6; a ten-second source 1 played by audio
// clip 10 on track 1 (coloured, with a role), MIDI clip 11 on track 2, video clip 12 on track 5.
m::Project clip_project() {
    m::Project p = mix_project();
    m::Track video = track(5, "Video");
    video.video = true;
    p.tracks.push_back(video);
    p.tracks.push_back(track(6, "Keys"));
    m::AudioSource source;
    source.id = m::AudioSourceId{1};
    source.path = "/media/take.wav";
    source.sample_rate = 48000;
    source.channels = 2;
    // 480000 frames at 48000 per second make the ten seconds that the trim and source_duration
    // checks count on.
    source.duration_frames = 480000;
    p.audio_sources.push_back(source);
    // The last number is the length: four seconds, which is where the warp maps in the trim test
    // end.
    m::Clip audio = make_audio_clip(m::ClipId{10}, "Take", m::AudioSourceId{1}, 1.0, 0.5, 4.0);
    audio.fade_in_sec = 0.1;
    audio.gain_db = -3.0f;
    p.tracks[0].clips.push_back(audio);
    m::MidiClip midi;
    midi.id = m::ClipId{11};
    midi.name = "Riff";
    midi.duration_sec = 2.0;
    midi.notes = {m::MidiNote{0.0, 0.5, 60, 0.8f, 0}};
    p.tracks[1].midi_clips.push_back(midi);
    m::VideoSource vs;
    vs.id = m::VideoSourceId{1};
    vs.path = "/media/film.mp4";
    vs.width = 640;
    vs.height = 360;
    vs.frame_rate = 25.0;
    vs.duration_sec = 30.0;
    p.video_sources.push_back(vs);
    m::VideoClip vc;
    vc.id = m::ClipId{12};
    vc.name = "Film";
    vc.source_id = m::VideoSourceId{1};
    vc.duration_sec = 5.0;
    // Index 4 is the track with id 5; the tests look tracks up by id through the fixture instead.
    p.tracks[4].video_clips.push_back(vc);
    // Colours and roles live in maps of the project keyed by clip id, not in the clips, so
    // removing a clip has to clear its entries here as well.
    p.clip_colors.insert_or_assign(m::ClipId{10}, kRed);
    p.clip_colors.insert_or_assign(m::ClipId{12}, kRed);
    p.clip_roles.insert_or_assign(m::ClipId{10}, m::Role::fixed(m::RoleKind::Double));
    return p;
}

TEST(ClipOps, AddClipTakesIdsEvenWhenRefused) {
    OpsFixture f(clip_project());
    ScriptSession& s = f.session();
    auto first = add_clip(s, m::TrackId{6}, m::AudioSourceId{1}, "a", 0, 2, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value, 13u);
    // A length of zero is refused only after id 14 has been taken, so the next clip gets 15 and 14
    // stays a gap.
    auto refused = add_clip(s, m::TrackId{6}, m::AudioSourceId{1}, "b", 0, 0, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "invalid project: clip duration must be positive");
    auto third = add_clip(s, m::TrackId{6}, m::AudioSourceId{1}, "c", 3, 2, 1);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->value, 15u);
    // The refused clip left nothing on the track, so the third call's clip is the second in the
    // list.
    const m::Clip& c = f.track(6).clips[1];
    EXPECT_EQ(c.gain_db, 0.0f);
    EXPECT_EQ(c.source_offset_sec, 1.0);
    EXPECT_EQ(c.warp_map, m::identity_warp_map(2.0));
    EXPECT_EQ(f.undo_steps(), 2u);
}

TEST(ClipOps, TrimRefusesWarpedClips) {
    struct Case {
        std::vector<m::WarpPoint> warp;
        bool ok;
    };
    // An empty map and a map whose points all stay in place count as unwarped. Moving the middle
    // point from 2 to 2.5 is enough to have the trim refused.
    for (const Case& c : std::vector<Case>{
             {{}, true},
             {{{0, 0}, {2, 2}, {4, 4}}, true},
             {{{0, 0}, {2, 2.5}, {4, 4}}, false},
         }) {
        m::Project p = clip_project();
        p.tracks[0].clips[0].warp_map.points = c.warp;
        OpsFixture f(p);
        auto r = trim_clip(f.session(), m::ClipId{10}, 2, 1, 3);
        EXPECT_EQ(r.has_value(), c.ok);
        if (c.ok) {
            const m::Clip& clip = f.track(1).clips[0];
            EXPECT_EQ(clip.timeline_start_sec, 2.0);
            EXPECT_EQ(clip.source_offset_sec, 1.0);
            // The trim writes a new identity map for the new length of three seconds, also where
            // the map was empty before.
            EXPECT_EQ(clip.warp_map, m::identity_warp_map(3.0));
        } else {
            EXPECT_EQ(r.error().message(), "trimming analyzed or warped clips is not supported yet");
        }
    }
    OpsFixture f(clip_project());
    // Clip 11 exists but holds MIDI, and a trim reports such a clip as not found.
    EXPECT_EQ(trim_clip(f.session(), m::ClipId{11}, 0, 0, 1).error().message(), "clip 11 not found");
    // Offset 8 plus length 4 reaches 12 seconds, past the end of the ten-second source.
    EXPECT_EQ(trim_clip(f.session(), m::ClipId{10}, 0, 8, 4).error().message(),
              "invalid project: clip extends beyond its audio source");
    ASSERT_TRUE(trim_clip(f.session(), m::ClipId{12}, 1, 2, 3));
    EXPECT_EQ(f.track(5).video_clips[0].source_offset_sec, 2.0);
    EXPECT_EQ(f.track(5).video_clips[0].name, "Film");
}

TEST(ClipOps, SelectionsAreOneStep) {
    OpsFixture f(clip_project());
    ScriptSession& s = f.session();
    // An empty selection is a success that changes nothing and leaves no undo step.
    ASSERT_TRUE(set_clip_color(s, {}, kRed));
    ASSERT_TRUE(set_clips_gain(s, {}, -6));
    EXPECT_EQ(f.undo_steps(), 0u);
    // One call clears colours across the three kinds of clip; clip 11 had no colour, which is no
    // error.
    ASSERT_TRUE(set_clip_color(s, {m::ClipId{10}, m::ClipId{11}, m::ClipId{12}}, std::nullopt));
    EXPECT_TRUE(f.project().clip_colors.empty());
    // One unknown id refuses the whole selection, so clip 11 is not coloured either.
    EXPECT_EQ(set_clip_color(s, {m::ClipId{11}, m::ClipId{99}}, kRed).error().message(), "clip 99 was not found");
    EXPECT_TRUE(f.project().clip_colors.empty());
    ASSERT_TRUE(session_remove_clips(s, {m::ClipId{10}, m::ClipId{11}, m::ClipId{12}}));
    // Clearing the colours and removing the clips are one step each; the refused call adds none.
    EXPECT_EQ(f.undo_steps(), 2u);
    EXPECT_TRUE(f.track(1).clips.empty() && f.track(2).midi_clips.empty() && f.track(5).video_clips.empty());
    EXPECT_TRUE(f.project().clip_roles.empty());
}

TEST(ClipOps, CopyMoveAndRemoveAnyKind) {
    OpsFixture f(clip_project());
    ScriptSession& s = f.session();
    auto copies = copy_clips_to_tracks(s, {{m::ClipId{10}, m::TrackId{6}, 7.0}, {m::ClipId{11}, m::TrackId{6}, 9.0}});
    ASSERT_TRUE(copies);
    // Audio and MIDI copies draw on the same id counter, in the order of the request.
    EXPECT_EQ(*copies, (std::vector<m::ClipId>{m::ClipId{13}, m::ClipId{14}}));
    EXPECT_EQ(f.undo_steps(), 1u);
    const m::Clip& audio = f.track(6).clips[0];
    EXPECT_EQ(audio.name, "Take");
    EXPECT_EQ(audio.timeline_start_sec, 7.0);
    EXPECT_EQ(audio.fade_in_sec, 0.1);
    EXPECT_EQ(audio.gain_db, -3.0f);
    EXPECT_EQ(f.track(6).midi_clips[0].notes, f.track(2).midi_clips[0].notes);

    // The first request is valid, but the unknown clip in the second stops both, and the step
    // count stays at one.
    auto unknown = copy_clips_to_tracks(s, {{m::ClipId{10}, m::TrackId{6}, 0}, {m::ClipId{77}, m::TrackId{6}, 0}});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "clip 77 not found");
    EXPECT_EQ(copy_clips_to_tracks(s, {{m::ClipId{10}, m::TrackId{9}, 0}}).error().message(), "track 9 not found");
    EXPECT_EQ(f.undo_steps(), 1u);

    m::Track second_video = track(7, "Video 2");
    second_video.video = true;
    ASSERT_TRUE(add_track_below(s, second_video, std::nullopt));
    // Adding the video track made a step of its own, so the count is taken after it and the two
    // moves below must add exactly one.
    const std::size_t steps = f.undo_steps();
    ASSERT_TRUE(move_clips_to_tracks(s, {{m::ClipId{12}, m::TrackId{7}, 2.0}, {m::ClipId{10}, m::TrackId{2}, 3.0}}));
    EXPECT_EQ(f.undo_steps(), steps + 1);
    EXPECT_EQ(f.track(7).video_clips[0].timeline_start_sec, 2.0);
    EXPECT_EQ(f.track(2).clips[0].timeline_start_sec, 3.0);
    // Moving says "was not found" where copying says "not found"; the texts are compared exactly,
    // so the two wordings must stay apart.
    EXPECT_EQ(move_clips_to_tracks(s, {{m::ClipId{77}, m::TrackId{2}, 0}}).error().message(), "clip 77 was not found");

    // an ID names the MIDI clip that holds it before an audio clip
    ASSERT_TRUE(remove_clip(s, m::ClipId{11}));
    EXPECT_FALSE(find_midi_clip(s, m::ClipId{11}));
    EXPECT_EQ(remove_clip(s, m::ClipId{77}).error().message(), "clip 77 was not found");
    ASSERT_TRUE(remove_clip(s, m::ClipId{12}));
    EXPECT_FALSE(f.project().clip_colors.contains(m::ClipId{12}));
}

TEST(ClipOps, FileAsNewTrack) {
    OpsFixture f(clip_project());
    ScriptSession& s = f.session();
    // 96000 frames at 48000 per second give the clip its length of two seconds.
    write_test_wav(f.dir.path / "audio" / "drums.wav", 48000, 96000);
    // The path is relative to the project folder, and the file name without its extension names
    // both the track and the clip.
    auto added = add_file_as_track(s, "audio/drums.wav", 4.0);
    ASSERT_TRUE(added) << added.error().message();
    EXPECT_EQ(added->value, 7u);
    const m::Track& t = f.track(7);
    EXPECT_EQ(t.name, "drums");
    ASSERT_EQ(t.clips.size(), 1u);
    EXPECT_EQ(t.clips[0].id, m::ClipId{13});
    EXPECT_EQ(t.clips[0].name, "drums");
    EXPECT_EQ(t.clips[0].source_id, m::AudioSourceId{2});
    EXPECT_EQ(t.clips[0].timeline_start_sec, 4.0);
    EXPECT_EQ(t.clips[0].source_offset_sec, 0.0);
    EXPECT_EQ(t.clips[0].duration_sec, 2.0);
    // The new source, track and clip are undone together.
    EXPECT_EQ(f.undo_steps(), 1u);

    auto missing = add_file_as_track(s, "audio/none.wav", 0.0);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, AppError::Kind::Audio);
    EXPECT_EQ(f.undo_steps(), 1u);
    // The failed call used up one ID of each counter.
    EXPECT_EQ(s.next_track_id, 9);
    EXPECT_EQ(s.next_clip_id, 15);
}

TEST(ClipOps, ScriptFunctions) {
    OpsFixture f(clip_project());
    // Moving a clip within its track keeps its place in the list, while bringing it to the front
    // puts it last: [13, 14] becomes [14, 13]. Colours may have spaces around them, repeated #
    // signs and mixed case. The pattern K* finds the clips through their track's name, Keys; the
    // single ? finds nothing although the clips are called a and b, so clip names are not what is
    // matched.
    auto r = f.eval(R"(
        let a = add_clip(6, 1, "a", 0, 2);
        let b = add_clip(6, 1, "b", 2, 2, 1.5);
        assert(a == 13 && b == 14, "ids");
        move_clip(a, 6, 5);
        assert(clip_ids(6) == [13, 14], "same track keeps place");
        bring_clip_to_front(a);
        assert(clip_ids(6) == [14, 13], "front");
        set_clip_gain(a, -6);
        set_clip_color(a, "  ##00ff7F ");
        set_clip_color(a, "#");
        assert(!clip_muted(10) && clip_fades(10).fade_in == 0.1, "reads");
        assert(find_clips("K*") == [14, 13] && find_clips("?").len() == 0, "patterns");
        assert(source_duration(1) == 10.0, "source");
        trim_clip(10, 0, 0, 2);
        remove_clip(b);
    )");
    ASSERT_TRUE(r) << r.error().to_string();
    // Some rows fix the order of the checks: for the unknown clip 99 a bad colour is reported
    // first, while an empty colour passes and the missing clip is reported. Clip 11 fails as "not
    // found" or as "not an audio clip", depending on the function called.
    expect_errors(
        {
            {"add_clip(-1, 1, \"x\", 0, 1)", "IDs cannot be negative"},
            {"add_clip(6, 1, \"x\", -1, 1)", "invalid project: invalid clip start"},
            {"add_clip(6, 1, \"x\", \"s\", 1)", "expected a number (integer or float), not the text \"s\""},
            {"move_clip(10, 9, 0)", "track 9 was not found"},
            {"trim_clip(11, 0, 0, 1)", "clip 11 not found"},
            {"remove_clip(99)", "clip 99 was not found"},
            {"clip_muted(11)", "clip 11 not found"},
            {"set_clip_gain(10, 25)", "invalid project: gain must be between -120 and 24 dB"},
            {"set_clip_color(10, \"#00ff7\")", "colour \"#00ff7\" is not \"#rrggbb\""},
            {"set_clip_color(99, \"red\")", "colour \"red\" is not \"#rrggbb\""},
            {"set_clip_color(99, \"\")", "clip 99 was not found"},
            {"clip_muted(12)", "clip 12 not found"},
            {"clip_fades(11)", "clip 11 is not an audio clip"},
            {"clip_ids(9)", "track 9 not found"},
            {"source_duration(2)", "source 2 not found"},
        },
        clip_project);
}

}  // namespace
}  // namespace daw::script
