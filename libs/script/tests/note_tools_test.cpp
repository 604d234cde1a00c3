// Note detection on sox-made signals, the pitch-track cache, the note corrections, cutting and
// joining notes, scales, and moving notes through the warp map.
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "script/clip_settings.hpp"
#include "script/note_edits.hpp"
#include "script/note_midi.hpp"
#include "script/note_timing.hpp"
#include "script/pitch_notes.hpp"
#include "script/pitch_tracks.hpp"
#include "model/edit.hpp"
#include "model/time_curves.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "ops_fixture.hpp"
#include "testsupport/audio_fixture.hpp"

namespace daw::script::testing {
namespace {

// A sung-like line: A3 held for 1 s with a slight vibrato, a 0.2 s glide up, C4 held for 1 s.
void write_glide(const fs::path& folder) {
    const auto f = [&](const char* name) { return (folder / name).string(); };
    sox(fmt::format("-n -r 48000 -c 1 '{}' synth 1 sine 220 vol 0.4", f("a.wav")));
    sox(fmt::format("-n -r 48000 -c 1 '{}' synth 0.2 sine 220-261.63 vol 0.4", f("g.wav")));
    sox(fmt::format("-n -r 48000 -c 1 '{}' synth 1 sine 261.63 vol 0.4", f("c.wav")));
    sox(fmt::format("'{}' '{}' '{}' '{}'", f("a.wav"), f("g.wav"), f("c.wav"), f("Glide.wav")));
}

m::PitchNote note(double start, double end, double pitch, std::uint8_t voice = 0) {
    m::PitchNote n;
    n.start_sec = start;
    n.end_sec = end;
    n.pitch_midi = pitch;
    n.voice_id = voice;
    return n;
}

struct AudioFixture {
    TempFolder dir;
    ScriptSession session = make_session(m::project_new("Song", 48000, 120.0), dir.path);
    m::TrackId track{1};

    AudioFixture() { track = add_track(session, "Vox").value(); }
    m::ClipId import(const std::string& file) {
        auto clip = import_clip(session, track, dir.path / file, 0.0);
        EXPECT_TRUE(clip) << clip.error().message();
        return clip.value_or(m::ClipId{0});
    }
    m::ClipId clip_with_notes(const std::string& file, std::vector<m::PitchNote> notes) {
        const m::ClipId id = import(file);
        EXPECT_TRUE(set_clip_pitch_notes(session, id, std::move(notes)));
        return id;
    }
};

TEST(NoteDetection, FindsTheNotesOfASungLikeGlide) {
    AudioFixture f;
    write_glide(f.dir.path);
    const m::ClipId clip = f.import("Glide.wav");
    auto notes = detect_notes_op(f.session, clip, analysis::NoteOptions{});
    ASSERT_TRUE(notes) << notes.error().message();
    ASSERT_GE(notes->size(), 2u);
    const m::PitchNote& a3 = notes->front();
    const m::PitchNote& c4 = notes->back();
    EXPECT_NEAR(a3.pitch_midi, 57.0, 0.05);
    EXPECT_NEAR(c4.pitch_midi, 60.0, 0.05);
    EXPECT_LT(a3.start_sec, 0.06);
    EXPECT_NEAR(a3.end_sec, 1.05, 0.1);
    EXPECT_NEAR(c4.start_sec, 1.15, 0.1);
    EXPECT_NEAR(c4.end_sec, 2.2, 0.06);
    // The glide itself is at most a short passing note, never part of a held one.
    for (std::size_t i = 1; i + 1 < notes->size(); ++i) EXPECT_LT((*notes)[i].end_sec - (*notes)[i].start_sec, 0.2);
    EXPECT_EQ(c4.vibrato, 1.0);  // neutral edits
    // Detection stores nothing; the track is kept for the next call.
    EXPECT_TRUE(f.session.project().tracks[0].clips[0].pitch_map.notes.empty());
    auto again = clip_pitch_track(f.session, clip);
    ASSERT_TRUE(again && again->key);
    EXPECT_EQ(find_cached_pitch_track(f.session, *again->key), again->track);
}

TEST(NoteDetection, RecentTracksKeepTheEightNewest) {
    AudioFixture f;
    sox(fmt::format("-n -r 48000 -c 1 '{}' synth 1 sine 220", (f.dir.path / "s.wav").string()));
    std::vector<m::ClipId> clips;
    for (int i = 0; i < 9; ++i) clips.push_back(f.import("s.wav"));
    std::vector<PitchTrackKey> keys;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        // Nine different spans of one source give nine analyses.
        m::Clip c = f.session.project().tracks[0].clips[i];
        c.source_offset_sec = 0.05 * static_cast<double>(i);
        c.duration_sec = 0.3;
        c.warp_map = m::identity_warp_map(0.3);
        auto replaced = apply_session_edit(f.session, m::edits::ReplaceClip{c});
        ASSERT_TRUE(replaced) << replaced.error().message();
        auto track = clip_pitch_track(f.session, clips[i]);
        ASSERT_TRUE(track && track->key);
        keys.push_back(*track->key);
    }
    EXPECT_EQ(find_cached_pitch_track(f.session, keys[0]), nullptr);
    for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_NE(find_cached_pitch_track(f.session, keys[i]), nullptr) << i;
}

TEST(NoteDetection, RefusesWhatItCannotAnalyse) {
    AudioFixture f;
    sox(fmt::format("-n -r 48000 -c 2 '{}' synth 1 sine 220", (f.dir.path / "stereo.wav").string()));
    const m::ClipId stereo = f.import("stereo.wav");
    EXPECT_EQ(detect_notes_op(f.session, stereo, {}).error().message(), "note detection accepts mono clips only");
    EXPECT_EQ(detect_notes_op(f.session, m::ClipId{99}, {}).error().message(), "clip 99 not found");
    analysis::NoteOptions bad;
    bad.split_cents = 5;
    sox(fmt::format("-n -r 48000 -c 1 '{}' synth 1 sine 220", (f.dir.path / "mono.wav").string()));
    const m::ClipId mono = f.import("mono.wav");
    EXPECT_EQ(detect_notes_op(f.session, mono, bad).error().message(), "invalid pitch analysis parameters");
    EXPECT_EQ(detect_voices_op(f.session, mono, 0.05).error().message(), "min_ms is 100 to 10000");
    EXPECT_EQ(detect_voices_op(f.session, mono, 0.4).error().message(),
              fmt::format("clip {} has no analysed notes; apply detect_notes first", mono.value));
}

// "Lead" holds clip 10 over a 10 s source, take.wav in the session's folder (write_take makes
// it); notes as given.
m::Project project_with_notes(std::vector<m::PitchNote> notes) {
    m::Project p = mix_project();
    m::AudioSource source;
    source.id = m::AudioSourceId{1};
    source.path = "take.wav";
    source.sample_rate = 48000;
    source.channels = 1;
    source.duration_frames = 480000;
    p.audio_sources.push_back(source);
    m::Clip clip = make_audio_clip(m::ClipId{10}, "Take", m::AudioSourceId{1}, 0.0, 0.0, 10.0);
    clip.pitch_map.notes = std::move(notes);
    clip.algorithm = m::ClipAlgorithm::Voice;  // straightening and formants need it
    p.tracks[0].clips.push_back(clip);
    return p;
}

// Edits are tried on a prepared copy, which reads the source.
OpsFixture& write_take(OpsFixture& f) {
    sox(fmt::format("-n -r 48000 -c 1 '{}' synth 10 sine 261.63 vol 0.3", (f.dir.path / "take.wav").string()));
    return f;
}

m::Project three_notes() {
    return project_with_notes({note(0.0, 1.0, 60), note(1.0, 2.0, 62), note(1.2, 1.8, 66, 1)});
}

TEST(NoteEdits, RefuseOutOfRangeValuesAndSecondVoiceEdits) {
    expect_errors(
        {
            {"vibrato(10, 2.01)", "vibrato must be 0..2"},
            {"straighten(99, 1.5)", "straighten must be 0..1"},  // the range before the clip
            {"note_tilt(10, 2, 3)",
             "a second voice's notes take a shift and a gain only (no straighten, vibrato, formants, tilt or pencil)"},
            {"note_gain(10, 5, -6)", "note 5 does not exist or is not analysed"},
            {"note_gain(10, -1, -6)", "note index must be nonnegative and fit usize"},
            {"shift_formants(10, 1300)", "formant shift must be -1200..1200 cents"},
            {"reset_notes(10, [0, \"x\"])", "note indices are integers"},
            {"split_note(10, 0, 0.005)", "split point must be at least 10 ms inside the note"},
            {"merge_notes(10, 2)", "note 2 has no analysed next note to merge"},
            {"quantize_pitch(10, \"H major\", 1)",
             "unknown scale \"H major\"; use e.g. \"A minor\", \"F# major\", \"E minor pentatonic\" or \"chromatic\""},
            {"quantize_pitch(10, \"C major\", 1.5)", "strength must be 0..1"},
            {"move_note(10, 0, 1.0)",
             "note timing change exceeds the 0.5..2 stretch limit of the neighbouring material (or the note touches "
             "the clip edge)"},
            {"set_note_duration(10, 1, 0)", "note duration must be positive"},
        },
        three_notes);
}

TEST(NoteEdits, SetFieldsAndCountResets) {
    OpsFixture f(three_notes());
    write_take(f);
    auto edited = f.eval("tilt_notes(10, 3); vibrato(10, 2); note_gain(10, 2, -6); shift_note(10, 1, 700)");
    ASSERT_TRUE(edited) << edited.error().to_string();
    auto notes = f.project().tracks[0].clips[0].pitch_map.notes.vec();
    EXPECT_EQ(notes[0].tilt, 3.0);
    EXPECT_EQ(notes[2].tilt, 0.0);  // the second voice is left alone
    EXPECT_EQ(notes[2].gain_db, -6.0);
    EXPECT_EQ(f.undo_steps(), 4u);
    EXPECT_EQ(f.error_of("shift_note(10, 1, 700)"),
              "pitch notes must not overlap within a voice, voice_id 0 or 1, shift -1200..1200 cents, straighten 0..1, "
              "vibrato 0..2 and formants -1200..1200 cents");
    ASSERT_TRUE(f.eval("draw_note(10, 0, [[0.6, 1.0], [0.2, 0.5]])"));
    auto drawing = f.eval("note_drawing(10, 0)");
    ASSERT_TRUE(drawing);
    EXPECT_EQ(drawing->flat().as_array()[0].flat().as_array()[0].as_float(), 0.2);  // stored in time order
    auto reset = f.eval("reset_notes(10, [1, 1, 2])");
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->as_int(), 2);
    auto all = f.eval("reset_notes(10)");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->as_int(), 1);  // note 0 still had its tilt, vibrato and drawing
    const std::size_t steps = f.undo_steps();
    EXPECT_EQ(f.eval("reset_notes(10)")->as_int(), 0);
    EXPECT_EQ(f.undo_steps(), steps);
}

TEST(NoteEdits, SplitAndMergeMeasureTheirPitchAgain) {
    AudioFixture f;
    sox(fmt::format("-n -r 48000 -c 1 '{}' trim 0 5", (f.dir.path / "quiet.wav").string()));
    m::PitchNote drawn = note(1.0, 2.0, 60);
    drawn.drawn = {{1.2, 0.5}, {1.8, 1.5}};
    const m::ClipId clip = f.clip_with_notes("quiet.wav", {drawn, note(2.0, 5.0, 64)});
    ASSERT_TRUE(split_note_op(f.session, clip, 0, 1.5));
    auto notes = analysed_notes_of_clip(f.session, clip);
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->size(), 3u);
    EXPECT_EQ((*notes)[0].drawn.back(), (std::pair{1.5, 1.0}));
    EXPECT_EQ((*notes)[1].drawn.front(), (std::pair{1.5, 1.0}));
    EXPECT_EQ((*notes)[1].pitch_midi, 60.0);  // no voiced frame: the pitch stays
    ASSERT_TRUE(merge_notes_op(f.session, clip, 1));
    notes = analysed_notes_of_clip(f.session, clip);
    // 0.5 s at 60 and 3 s at 64 over silence: the duration-weighted mean.
    EXPECT_NEAR((*notes)[1].pitch_midi, (0.5 * 60 + 3 * 64) / 3.5, 1e-12);
    EXPECT_EQ(set_note_edges_op(f.session, clip, 0, 1.0, 1.019).error().message(), "a note must stay at least 20 ms long");
    ASSERT_TRUE(set_note_edges_op(f.session, clip, 1, 0.5, 4.0));  // the start stops at the previous note's end
    EXPECT_EQ(analysed_notes_of_clip(f.session, clip)->at(1).start_sec, 1.5);
}

TEST(Scales, ParseAndPullPitches) {
    const std::vector<int> c_major{0, 2, 4, 5, 7, 9, 11};
    for (const char* text : {"A minor", "a MINOR", "  A \t minor  "}) EXPECT_EQ(parse_scale(text).value(), c_major) << text;
    EXPECT_EQ(parse_scale("F# major").value(), (std::vector<int>{1, 3, 5, 6, 8, 10, 11}));
    EXPECT_EQ(parse_scale("Bb major").value(), (std::vector<int>{0, 2, 3, 5, 7, 9, 10}));
    EXPECT_EQ(parse_scale("E minor pentatonic").value(), (std::vector<int>{2, 4, 7, 9, 11}));
    EXPECT_EQ(parse_scale("A harmonic minor").value(), (std::vector<int>{0, 2, 4, 5, 8, 9, 11}));
    EXPECT_EQ(parse_scale("Cb major").value()[6], 11);
    for (const char* text : {"H major", "A dorian", "A", "A minor blues", ""}) EXPECT_FALSE(parse_scale(text)) << text;
    EXPECT_EQ(nearest_scale_pitch(c_major, 61.3), 62.0);
    EXPECT_EQ(nearest_scale_pitch(parse_scale("chromatic").value(), 60.5), 60.0);

    for (const auto& [strength, shift] : {std::pair{1.0, 70.0}, {0.5, 35.0}}) {
        OpsFixture f(project_with_notes({note(0, 1, 61.3), note(1, 2, 61.0)}));
        write_take(f);
        // The second note sounds 62 with its shift and is not counted.
        ASSERT_TRUE(set_note_shift_op(f.session(), m::ClipId{10}, 1, 100));
        auto count = quantize_pitch_op(f.session(), m::ClipId{10}, "C major", strength);
        ASSERT_TRUE(count);
        EXPECT_EQ(*count, 1u);
        EXPECT_NEAR(f.project().tracks[0].clips[0].pitch_map.notes[0].shift_cents, shift, 1e-9);
    }
    OpsFixture f(project_with_notes({note(0, 1, 61.3)}));
    EXPECT_EQ(quantize_pitch_op(f.session(), m::ClipId{10}, "C major", 0.0).value(), 0u);
    EXPECT_EQ(f.undo_steps(), 0u);
}

TEST(NoteTiming, ReshapesTheWarpMapAroundTheNote) {
    const std::vector<m::PitchNote> notes{note(1.0, 2.0, 60), note(3.0, 4.0, 62)};
    const std::vector<m::WarpPoint> identity{{0, 0}, {10, 10}};
    using P = std::vector<std::pair<double, double>>;
    struct Case {
        NoteTimingKind kind;
        double amount;
        P expected;
    };
    for (const Case& c : std::vector<Case>{
             {NoteTimingKind::Move, 0.1, {{0, 0}, {2, 2}, {2.97, 3.07}, {4.03, 4.13}, {10, 10}}},
             {NoteTimingKind::Move, 1.0, {{0, 0}, {1, 1}, {2.97, 3.97}, {4.03, 5.03}, {10, 10}}},
             {NoteTimingKind::SetDuration, 1.5, {{0, 0}, {3.03, 3.03}, {4, 4.5}, {10, 10}}},
             {NoteTimingKind::MoveStart, -0.2, {{0, 0}, {2, 2}, {2.97, 2.77}, {3.03, 2.83}, {4, 4}, {10, 10}}},
         }) {
        auto points = change_note_timing(notes, identity, 48000, 1, c.kind, c.amount);
        ASSERT_TRUE(points) << points.error().message();
        ASSERT_EQ(points->size(), c.expected.size()) << c.amount;
        for (std::size_t i = 0; i < points->size(); ++i) {
            EXPECT_NEAR((*points)[i].source_sec, c.expected[i].first, 1e-9) << c.amount << " " << i;
            EXPECT_NEAR((*points)[i].timeline_sec, c.expected[i].second, 1e-9) << c.amount << " " << i;
        }
    }
    for (double shift : {-2.5, 5.0}) EXPECT_FALSE(change_note_timing(notes, identity, 48000, 1, NoteTimingKind::Move, shift));
    EXPECT_EQ(change_note_timing(notes, identity, 48000, 1, NoteTimingKind::Move, INFINITY).error().message(),
              "note shift must be finite");

    OpsFixture f(project_with_notes(notes));
    write_take(f);
    ASSERT_TRUE(f.eval("move_note(10, 1, 0.1)"));
    auto times = f.eval("note_timeline(10, 1)");
    ASSERT_TRUE(times);
    EXPECT_NEAR(times->flat().as_array()[0].as_float(), 3.1, 1e-9);
    EXPECT_NEAR(times->flat().as_array()[1].as_float(), 4.1, 1e-9);
    EXPECT_EQ(f.project().tracks[0].clips[0].duration_sec, 10.0);
}

}  // namespace
}  // namespace daw::script::testing

namespace daw::script::testing {
namespace {

const m::MidiClip& midi_clip_of(const m::Project& p, std::size_t track_index) { return p.tracks[track_index].midi_clips[0]; }

TEST(NotesToMidi, NotesBecomeKeysVelocitiesAndBends) {
    m::PitchNote quiet = note(3.0, 4.0, 64);
    quiet.gain_db = -60;
    m::PitchNote loud = note(5.0, 6.0, 67);
    loud.gain_db = 6;
    OpsFixture f(project_with_notes({note(1.0, 2.0, 60.3), quiet, loud}));
    const std::size_t steps = f.undo_steps();
    auto made = f.eval("extract_midi(10, #{bend: \"static\", notes: [0, 2, 0]})");
    ASSERT_TRUE(made) << made.error().to_string();
    EXPECT_EQ(f.undo_steps(), steps + 1);
    const m::Project p = f.project();
    ASSERT_EQ(p.tracks[1].name, "Lead MIDI");  // right after the audio track
    const m::MidiClip& clip = midi_clip_of(p, 1);
    EXPECT_EQ(clip.name, "Take MIDI");
    EXPECT_EQ(made->flat().as_map().at("clip").as_int(), static_cast<std::int64_t>(clip.id.value));
    ASSERT_EQ(clip.notes.size(), 2u);
    EXPECT_EQ(clip.notes[0].key, 60);
    EXPECT_FLOAT_EQ(clip.notes[0].velocity, 100.0f / 127.0f);
    EXPECT_EQ(clip.notes[1].velocity, 1.0f);  // +6 dB is limited
    ASSERT_EQ(clip.controls.size(), 10u);
    EXPECT_EQ(clip.controls[2].controller, 6);
    EXPECT_FLOAT_EQ(clip.controls[2].value, 2.0f / 127.0f);
    EXPECT_EQ(clip.controls[6].controller, 129);
    EXPECT_NEAR(clip.controls[6].value, 0.575, 1e-6);
    EXPECT_EQ(clip.controls[6].time_sec, 1.0);
    EXPECT_EQ(clip.controls[7].value, 0.5f);
    EXPECT_EQ(clip.controls[7].time_sec, 2.0);

    ASSERT_TRUE(f.eval("extract_midi(10, [1])"));
    EXPECT_FLOAT_EQ(midi_clip_of(f.project(), 1).notes[0].velocity, 1.0f / 127.0f);  // -60 dB
}

TEST(NotesToMidi, BendModeWordsAreTrimmedAndCaseBlind) {
    using script::PitchBendMode;
    const std::pair<const char*, PitchBendMode> cases[] = {
        {" static\t", PitchBendMode::Static}, {"STATIC", PitchBendMode::Static},
        {"Continuous", PitchBendMode::Continuous}, {"\u00a0curve\u2003", PitchBendMode::Continuous},
        {"NOTES", PitchBendMode::Off}, {" none ", PitchBendMode::Off},
    };
    for (const auto& [text, mode] : cases) {
        auto parsed = script::parse_pitch_bend_mode(text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error().message();
        EXPECT_EQ(*parsed, mode) << text;
    }
    EXPECT_FALSE(script::parse_pitch_bend_mode("\u00c9tatic"));  // a non-ASCII capital is compared as written
    EXPECT_FALSE(script::parse_pitch_bend_mode("   "));
}

TEST(NotesToMidi, RefusesAndChangesNothing) {
    expect_errors(
        {
            {"extract_midi(10, #{bend: \"smooth\"})", "pitch bend \"smooth\": use \"off\", \"static\" or \"continuous\""},
            {"extract_midi(10, #{bend: \" \\\"a\\\\b\\n\"})",
             "pitch bend \" \\\"a\\\\b\\n\": use \"off\", \"static\" or \"continuous\""},
            {"extract_midi(10, #{bend: \"\"})", "pitch bend \"\": use \"off\", \"static\" or \"continuous\""},
            {"extract_midi(10, #{bend_range: 24.5})", "pitch bend range must be 1..24 semitones"},
            {"extract_midi(10, #{bend: 1})", "extract_midi bend is a name"},
            {"extract_midi(10, #{notes: 1})", "extract_midi notes are a list of indices"},
            {"extract_midi(10, #{tempo: 1})", "unknown extract_midi option tempo (notes, bend, bend_range)"},
            {"extract_midi(10, [5])", "note 5 does not exist or is not analysed"},
            {"extract_midi(10, [1])", "none of the chosen notes sounds inside the clip"},
            {"quantize_to_midi(10, 2, 1)", "track 2 has no MIDI notes to follow"},
            {"quantize_to_midi(10, 9, 1)", "track 9 not found"},
            {"quantize_to_midi(10, 2, 1.5)", "strength must be 0..1"},
        },
        // The second note lasts less than a millisecond: nothing of it sounds.
        [] { return project_with_notes({note(1.0, 2.0, 60), note(9.9995, 10.0, 60)}); });
}

TEST(NotesToMidi, QuantizingPullsNotesToTheOverlappingKey) {
    m::Project p = project_with_notes({note(1.0, 2.0, 62.4), note(3.0, 4.0, 60)});
    m::MidiClip keys;
    keys.id = m::ClipId{20};
    keys.name = "Keys";
    keys.timeline_start_sec = 0.0;
    keys.duration_sec = 10.0;
    // Key 50 over the first note; over the second, 64 and 65 overlap equally: the later wins.
    keys.notes = std::vector<m::MidiNote>{{0.5, 2.0, 50, 0.8f, 0}, {3.0, 0.5, 64, 0.8f, 0}, {3.5, 0.5, 65, 0.8f, 0}};
    p.tracks[1].midi_clips.push_back(keys);
    OpsFixture f(p);
    write_take(f);
    EXPECT_EQ(quantize_to_midi_op(f.session(), m::ClipId{10}, m::TrackId{2}, 0.0, std::nullopt).value(), 0u);
    EXPECT_EQ(f.undo_steps(), 0u);
    ASSERT_EQ(quantize_to_midi_op(f.session(), m::ClipId{10}, m::TrackId{2}, 1.0, std::nullopt).value(), 2u);
    const auto notes = f.project().tracks[0].clips[0].pitch_map.notes.vec();
    EXPECT_NEAR(notes[0].shift_cents, -40.0, 1e-9);  // 62.4 to 62, an octave of 50
    EXPECT_NEAR(notes[1].shift_cents, 500.0, 1e-9);  // 60 to 65
}

TEST(NotesToMidi, ContinuousBendsFollowTheSungPitch) {
    AudioFixture f;
    sox(fmt::format("-n -r 48000 -c 1 '{}' synth 1 sine {} vol 0.4", (f.dir.path / "sharp.wav").string(),
                    440.0 * std::pow(2.0, (60.3 - 69.0) / 12.0)));
    const m::ClipId clip = f.import("sharp.wav");
    auto notes = detect_notes_op(f.session, clip, {});
    ASSERT_TRUE(notes && notes->size() == 1u);
    ASSERT_TRUE(set_clip_pitch_notes_op(f.session, clip, *notes));
    ExtractMidiOptions options;
    options.bend = PitchBendMode::Continuous;
    auto made = extract_midi_op(f.session, clip, options);
    ASSERT_TRUE(made) << made.error().message();
    const m::MidiClip& midi = f.session.project().tracks[1].midi_clips[0];
    EXPECT_EQ(midi.notes[0].key, 60);
    ASSERT_GT(midi.controls.size(), 7u);
    for (std::size_t i = 6; i + 1 < midi.controls.size(); ++i) EXPECT_NEAR(midi.controls[i].value, 0.575, 0.005) << i;
    EXPECT_EQ(midi.controls.back().value, 0.5f);
}

}  // namespace
}  // namespace daw::script::testing
