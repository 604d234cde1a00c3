/*
 * Checks that project validation accepts a project or refuses it with the exact message expected,
 * by changing small things in a valid fixture. run_cases sends each changed project down three
 * paths: the whole check, the check after an edit, which is also given the project before it, and
 * a ValidationIndex prepared with that earlier project. One expected string serves the three, so a
 * path that skips unchanged records must still agree with the full walk. The later tables start
 * from larger projects with long sequences and change them in one place. Where a change breaks
 * several rules, the string also fixes which one is met first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "model/validate.hpp"
#include "model_fixture.hpp"

namespace daw::model {
namespace {

using testing::test_clip;
using testing::test_insert;
using testing::test_project;
using testing::test_source;
using testing::test_video_source;

// A NaN makes ordered comparisons false, so a bound written as a refusal, such as x < 0, lets it
// through. The NaN cases hold the rules to refusing it all the same.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// Infinity is greater than 0, so it tells a rule that asks for finite values from one that asks
// only for positive ones.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Sets the span and the pitch and leaves the other fields at the defaults of PitchNote, so a case
// that wants a bad vibrato sets that field on the result.
PitchNote note(double start, double end, double pitch) {
    PitchNote n;
    n.start_sec = start;
    n.end_sec = end;
    n.pitch_midi = pitch;
    return n;
}

// Turns a result into one string: "ok" for a project that passes, else the error's message. A
// table row can then state a pass or one exact failure in the same field.
std::string message_of(const Project& p) {
    auto r = validate_project(p);
    return r ? std::string("ok") : r.error().message();
}

// The answer for a project made from `before`, which shares with it every record not changed.
std::string message_after(const Project& p, const Project& before) {
    // The changed project goes first and the earlier one second; swapped, the check would judge
    // the project as it was before the edit.
    auto r = validate_project_after(p, before);
    return r ? std::string("ok") : r.error().message();
}

// The base of the tables below: a row expects the message of its own change, which means little if
// the fixture already fails by itself. When this test fails, start here and not with the tables.
TEST(Validation, FixtureIsValid) { EXPECT_EQ(message_of(test_project()), "ok"); }

// One row of a table. The change works in place on a copy of the base project and may set several
// fields, since some rules can be reached only when others are met.
struct Case {
    const char* what;
    std::function<void(Project&)> change;
    std::string message;  // "ok" for a project that must pass
};

// The answer of an index kept between edits, which has learnt `before`.
std::string message_of_index(const Project& p, const Project& before) {
    // A fresh index for each call, so nothing learnt in one row reaches the next. prepare comes
    // first because the index has to know `before` when validate is asked about the step from
    // there to `p`.
    ValidationIndex index;
    index.prepare(before);
    auto r = index.validate(p, before);
    return r ? std::string("ok") : r.error().message();
}

// Each case also through validation after an edit of the fixture, which must say the same.
void run_cases(const std::vector<Case>& cases, const Project& before = test_project()) {
    for (const Case& c : cases) {
        // The copy shares its untouched records with `before`. A project built anew with equal
        // values would not, and the checks after an edit would then have no unchanged records to
        // pass over.
        Project p = before;
        c.change(p);
        // EXPECT rather than ASSERT lets the other paths and rows run after a mismatch, and `what`
        // names the row that differed.
        EXPECT_EQ(message_of(p), c.message) << c.what;
        EXPECT_EQ(message_after(p, before), c.message) << c.what << " (after an edit)";
        EXPECT_EQ(message_of_index(p, before), c.message) << c.what << " (through an index)";
    }
}

// The prefix belongs to broken rules. Messages about a record that cannot be found, such as
// "source 9 was not found", come without it, so those rows spell out their text.
std::string invalid(const std::string& rule) { return "invalid project: " + rule; }

// The first row breaks three rules at once, with a rate of 0, a tempo of -1 and nine pinned
// tracks, and the sample rate is reported because it is checked before the others. The locator
// rows give the range 0 <= left < right with a finite right end: (5, 5) fails as equal, and -0
// counts as 0. Pinned tracks need not exist, so 7, 8 and 9 pass; a fourth one is too many.
TEST(Validation, ProjectHeaderViewAndSongParts) {
    run_cases({
        {"sample rate 0 wins over everything", [](Project& p) { p.sample_rate = 0; p.tempo_bpm = -1; p.view.pinned.assign(9, TrackId{1}); },
         invalid("sample rate must be positive")},
        {"locators (0, 5)", [](Project& p) { p.view.locators = {{0.0, 5.0}}; }, "ok"},
        {"locators (-0, 5)", [](Project& p) { p.view.locators = {{-0.0, 5.0}}; }, "ok"},
        {"locators (5, 5)", [](Project& p) { p.view.locators = {{5.0, 5.0}}; }, invalid("the left locator must come before the right one")},
        {"locators (-1, 5)", [](Project& p) { p.view.locators = {{-1.0, 5.0}}; }, invalid("the left locator must come before the right one")},
        {"locators (0, inf)", [](Project& p) { p.view.locators = {{0.0, kInf}}; }, invalid("the left locator must come before the right one")},
        {"three pinned unknown tracks", [](Project& p) { p.view.pinned = {TrackId{7}, TrackId{8}, TrackId{9}}; }, "ok"},
        {"four pinned", [](Project& p) { p.view.pinned.assign(4, TrackId{1}); }, invalid("at most three tracks are pinned")},
        {"tempo 0", [](Project& p) { p.tempo_bpm = 0.0; }, invalid("tempo must be finite and positive")},
        {"tempo inf", [](Project& p) { p.tempo_bpm = kInf; }, invalid("tempo must be finite and positive")},
        {"master gain", [](Project& p) { p.master_gain_db = 24.5f; }, invalid("gain must be finite and between -120 and 24 dB")},
        {"time signature 4/1", [](Project& p) { p.time_signature = {4, 1}; }, invalid("a time signature is 1..32 notes of 1/2, 1/4, 1/8, 1/16 or 1/32")},
        {"257 song parts", [](Project& p) {
             // Parts p0 to p256 have different names and good spans, such as p3 from 3 to 4, so
             // the count of 257 is the one rule broken.
             for (int i = 0; i < 257; ++i) p.parts.push_back({"p" + std::to_string(i), double(i), double(i) + 1});
         }, invalid("a project has at most 256 song parts")},
        {"blank part name", [](Project& p) { p.parts = {{"  \t", 0, 1}}; }, invalid("a song part's name has 1 to 64 characters")},
        {"64 two-byte characters", [](Project& p) {
             // In UTF-8 this letter takes two bytes, so the name is 128 bytes long and still
             // passes: the limit of 64 counts characters. A limit on bytes would refuse names
             // beyond 32 such letters.
             std::string name;
             for (int i = 0; i < 64; ++i) name += "я";
             p.parts = {{name, 0, 1}};
         }, "ok"},
        {"65 characters", [](Project& p) { p.parts = {{std::string(65, 'a'), 0, 1}}; }, invalid("a song part's name has 1 to 64 characters")},
        {"part end before start", [](Project& p) { p.parts = {{"A", 2, 1}}; }, invalid("a song part needs 0 <= start < end")},
        {"part start negative", [](Project& p) { p.parts = {{"A", -1, 1}}; }, invalid("a song part needs 0 <= start < end")},
        {"part NaN", [](Project& p) { p.parts = {{"A", kNan, 1}}; }, invalid("a song part needs 0 <= start < end")},
        {"names differing in case", [](Project& p) { p.parts = {{"Verse", 0, 1}, {"verse", 1, 2}}; }, "ok"},
        {"same names", [](Project& p) { p.parts = {{"Verse", 0, 1}, {"Verse", 1, 2}}; }, invalid("song part names must differ")},
    });
}

// A part named by a role or a part level must exist, and a project with no parts gets no
// exemption. Reference paths are compared with their separators made alike and a trailing one
// dropped, so refs\a.wav and refs/a.wav/ are one recording, while a difference in letter case
// makes two. An hour is 3600 s, so a shift of 3600.5 is refused.
TEST(Validation, RolesNotesPartLevelsAndReferences) {
    run_cases({
        {"33 roles", [](Project& p) { p.tracks[0].roles.assign(33, TrackRole{Role::fixed(RoleKind::Mic), {}}); }, invalid("a track has at most 32 roles")},
        {"blank custom role", [](Project& p) { p.tracks[0].roles = {{Role::other(" "), {}}}; }, invalid("a role's name has 1 to 64 characters")},
        {"role names missing part, no parts at all", [](Project& p) { p.tracks[0].roles = {{Role::fixed(RoleKind::Mic), "Chorus"}}; },
         invalid("a track role names a song part that does not exist")},
        {"same role twice", [](Project& p) {
             // Neither role names a part. Having none counts as the same part, so the second is a
             // repeat.
             p.tracks[0].roles = {{Role::other("Lead"), {}}, {Role::other("Lead"), {}}};
         }, invalid("a track has each role once per part")},
        {"same role in two parts", [](Project& p) {
             // Both parts must be there first, or the roles would fail for naming a missing part.
             // The role then stands once for A and once for B.
             p.parts = {{"A", 0, 1}, {"B", 1, 2}};
             p.tracks[0].roles = {{Role::fixed(RoleKind::Mic), "A"}, {Role::fixed(RoleKind::Mic), "B"}};
         }, "ok"},
        {"bad clip role", [](Project& p) { p.clip_roles[ClipId{99}] = Role::other(std::string(65, 'x')); }, invalid("a role's name has 1 to 64 characters")},
        {"note of 4000", [](Project& p) { p.tracks[0].note = std::string(4000, 'n'); }, "ok"},
        {"note of 4001", [](Project& p) { p.tracks[0].note = std::string(4001, 'n'); }, invalid("a note holds at most 4000 characters")},
        {"master insert note of 4001", [](Project& p) {
             // The limit of 4000 characters holds for the note of a plugin insert as it does for
             // that of a track, and the walk reaches the master's inserts to find it.
             PluginInsert i = test_insert(5);
             i.note = std::string(4001, 'n');
             p.master_inserts.push_back(i);
         }, invalid("a note holds at most 4000 characters")},
        {"part level unknown part", [](Project& p) { p.tracks[0].part_levels["X"] = 1.0f; }, invalid("a part level names a song part that does not exist")},
        {"part level 24", [](Project& p) { p.parts = {{"A", 0, 1}}; p.tracks[0].part_levels["A"] = 24.0f; }, "ok"},
        {"part level 24.5", [](Project& p) { p.parts = {{"A", 0, 1}}; p.tracks[0].part_levels["A"] = 24.5f; }, invalid("a part level is within ±24 dB")},
        {"part level NaN", [](Project& p) { p.parts = {{"A", 0, 1}}; p.tracks[0].part_levels["A"] = std::nanf(""); }, invalid("a part level is within ±24 dB")},
        {"65 references", [](Project& p) {
             // Paths r0 to r64 differ and the shifts are 0, so only the count is out of bounds.
             for (int i = 0; i < 65; ++i) p.references.push_back({"r" + std::to_string(i), 0.0});
         }, invalid("a project keeps at most 64 reference alignments")},
        {"reference shift over an hour", [](Project& p) { p.references = {{"a.wav", 3600.5}}; }, invalid("a reference shift is finite and within an hour")},
        {"reference empty path", [](Project& p) { p.references = {{"", 1}}; }, invalid("each reference recording is aligned once")},
        {"reference separators differ", [](Project& p) { p.references = {{"refs\\a.wav", 1}, {"refs/a.wav/", 2}}; }, invalid("each reference recording is aligned once")},
        {"reference case differs", [](Project& p) { p.references = {{"refs/a.wav", 1}, {"refs/A.wav", 2}}; }, "ok"},
    });
}

// An audio source may lack a content hash but not a path, a rate or channels. Empty master
// automation passes, unlike an empty mixer lane of a track, which a later table refuses. Once the
// master has points, both their values and their order in time are judged.
TEST(Validation, SourcesMasterAndInserts) {
    run_cases({
        {"duplicate audio source", [](Project& p) { p.audio_sources.push_back(test_source()); }, invalid("duplicate audio source ID")},
        {"source rate 0", [](Project& p) { p.audio_sources[0].sample_rate = 0; }, invalid("source sample rate must be positive")},
        {"source channels 0", [](Project& p) { p.audio_sources[0].channels = 0; }, invalid("source must have audio channels")},
        {"source path empty", [](Project& p) { p.audio_sources[0].path.clear(); }, invalid("source path is empty")},
        {"empty content hash", [](Project& p) { p.audio_sources[0].content_hash = ""; }, "ok"},
        {"duplicate video source", [](Project& p) { p.video_sources = {test_video_source(), test_video_source()}; }, invalid("duplicate video source ID")},
        {"video path empty", [](Project& p) { auto v = test_video_source(); v.path.clear(); p.video_sources = {v}; }, invalid("video source path is empty")},
        {"video width 0", [](Project& p) { auto v = test_video_source(); v.width = 0; p.video_sources = {v}; }, invalid("a video has a picture size")},
        {"video rate 0", [](Project& p) { auto v = test_video_source(); v.frame_rate = 0; p.video_sources = {v}; }, invalid("a video has a frame rate and a length")},
        {"empty master automation", [](Project& p) { p.master_automation.clear(); }, "ok"},
        {"master automation range", [](Project& p) { p.master_automation = {{0, 0, 0}, {1, 30, 0}}; }, invalid("master automation values are out of range")},
        {"master automation order", [](Project& p) { p.master_automation = {{2, 0, 0}, {1, 0, 0}}; }, invalid("automation points must be in time order")},
        {"17 master inserts", [](Project& p) {
             // The ids run from 1 to 17 so that none repeats among them; one id used over and over
             // would break the duplicate rule as well as the limit of 16.
             for (std::uint64_t i = 1; i <= 17; ++i) p.master_inserts.push_back(test_insert(i));
         }, invalid("the master holds at most 16 plugin inserts")},
        {"duplicate insert on different tracks", [](Project& p) {
             // Instruments and inserts draw on one set of ids for the whole project, so 4 as the
             // instrument of the first track clashes with 4 among the inserts of the second.
             p.tracks[0].instrument = test_insert(4);
             p.tracks[1].inserts.push_back(test_insert(4));
         }, invalid("duplicate plugin insert ID")},
        {"insert without plugin id", [](Project& p) { auto i = test_insert(4); i.plugin.id.clear(); p.master_inserts.push_back(i); },
         invalid("a plugin insert needs a plugin ID and bundle path")},
        {"insert NaN parameter", [](Project& p) { auto i = test_insert(4); i.params[3] = kNan; p.master_inserts.push_back(i); },
         invalid("plugin parameter values must be finite")},
        {"17 track inserts", [](Project& p) {
             // A track has a limit of 16 of its own, apart from the master's, with a message that
             // names the track.
             for (std::uint64_t i = 1; i <= 17; ++i) p.tracks[0].inserts.push_back(test_insert(i));
         }, invalid("a track holds at most 16 plugin inserts")},
    });
}

// Clip kinds are kept apart in both directions: no audio clip on a video track and no video clip
// on an audio track. The numeric rows step just past a limit, such as a pan of 1.01 against 1 or a
// gain of -120.5 against -120, so that a bound moved by a little more is noticed.
TEST(Validation, TrackFirstPass) {
    run_cases({
        {"MIDI, audio and video clip share an id across tracks", [](Project& p) {
             // Clip ids are one set for the different kinds of clip. The fixture's audio clip has
             // id 10, and this MIDI clip takes 10 on another track.
             MidiClip m;
             m.id = ClipId{10};
             m.duration_sec = 1;
             p.tracks[1].midi_clips.push_back(m);
             // Track 2 is a bus in the fixture, and a bus holds no clips. With the bus cleared,
             // the repeated id is what the row breaks.
             p.tracks[1].bus.reset();
         }, invalid("duplicate clip ID")},
        {"MIDI clip velocity 0", [](Project& p) {
             MidiClip m;
             m.id = ClipId{11};
             m.duration_sec = 1;
             // The velocity range is open at the bottom, so exactly 0 is refused while 1 would
             // still be inside.
             m.notes.push_back(MidiNote{0, 1, 60, 0.0f, 0});
             p.tracks[0].midi_clips.push_back(m);
         }, invalid("MIDI velocity must be above 0 and at most 1")},
        {"video track with audio clip", [](Project& p) { p.tracks[0].video = true; }, invalid("a video track holds only video clips")},
        {"video clip on audio track", [](Project& p) {
             // The source is added so that the clip's reference can be resolved; what is wrong is
             // then the kind of track it lies on.
             p.video_sources = {test_video_source()};
             p.tracks[0].video_clips.push_back(VideoClip{ClipId{20}, "v", VideoSourceId{1}, 0, 0, 10});
         }, invalid("video clips go on video tracks only")},
        {"video clip missing source", [](Project& p) {
             Track v = track_new(TrackId{4}, "Video");
             v.video = true;
             v.inserts.push_back(test_insert(8));  // inserts are allowed on a video track
             // Source 5 is not in the project, and the message gives that id rather than the
             // clip's.
             v.video_clips.push_back(VideoClip{ClipId{20}, "v", VideoSourceId{5}, 0, 0, 10});
             p.tracks.push_back(v);
         }, "video source 5 was not found"},
        {"video clip past its video by 1e-7", [](Project& p) {
             p.video_sources = {test_video_source()};
             Track v = track_new(TrackId{4}, "Video");
             v.video = true;
             // 10 and 50 + 1e-7 add up to 1e-7 s more than the 60 s of the video. That much passes
             // as rounding; the next row goes over by 1e-5 and is refused, so the tolerance lies
             // between the two.
             v.video_clips.push_back(VideoClip{ClipId{20}, "v", VideoSourceId{1}, 0, 10, 50 + 1e-7});
             p.tracks.push_back(v);
         }, "ok"},
        {"video clip past its video by 1e-5", [](Project& p) {
             p.video_sources = {test_video_source()};
             Track v = track_new(TrackId{4}, "Video");
             v.video = true;
             v.video_clips.push_back(VideoClip{ClipId{20}, "v", VideoSourceId{1}, 0, 10, 50 + 1e-5});
             p.tracks.push_back(v);
         }, invalid("clip extends beyond its video")},
        {"EQ enabled at Nyquist", [](Project& p) {
             // The rule is about an equalizer in use, so it has to be switched on for the band to
             // matter. The band sits exactly on Nyquist, 24000 Hz here, and equality already
             // counts as too high.
             p.tracks[0].effects.equalizer.enabled = true;
             p.tracks[0].effects.equalizer.bands[2].frequency_hz = 24000;
         }, invalid("enabled EQ frequency must be below Nyquist")},
        {"duplicate track id", [](Project& p) { p.tracks.push_back(track_new(TrackId{2}, "again")); }, invalid("duplicate track ID")},
        {"track gain", [](Project& p) { p.tracks[0].gain_db = -120.5f; }, invalid("gain must be finite and between -120 and 24 dB")},
        {"pan", [](Project& p) { p.tracks[0].pan = 1.01f; }, invalid("pan must be between -1 and 1")},
    });
}

// The fixture's clip lasts 4 s and its source 10 s, so an offset of 6 just fits, 6 + 1e-10 passes
// as rounding and 6.001 does not. With a warp map the source time of its points counts instead of
// the clip's length: {11, 4} needs 11 s of source for a 4 s clip and runs out.
TEST(Validation, AudioClipChecks) {
    run_cases({
        {"missing source", [](Project& p) { p.tracks[0].clips[0].source_id = AudioSourceId{9}; }, "source 9 was not found"},
        {"negative start", [](Project& p) { p.tracks[0].clips[0].timeline_start_sec = -1; }, invalid("invalid clip start")},
        {"-0 start", [](Project& p) { p.tracks[0].clips[0].timeline_start_sec = -0.0; }, "ok"},
        {"NaN offset", [](Project& p) { p.tracks[0].clips[0].source_offset_sec = kNan; }, invalid("invalid source offset")},
        {"zero duration", [](Project& p) { p.tracks[0].clips[0].duration_sec = 0; }, invalid("clip duration must be positive")},
        {"end overflows", [](Project& p) {
             // Each number is finite, just under the largest double of about 1.8e308, but their
             // sum of 3.4e308 becomes infinity. The message shows that the overflow is met before
             // the clip is compared with its 10 s source.
             p.tracks[0].clips[0].timeline_start_sec = 1.7e308;
             p.tracks[0].clips[0].duration_sec = 1.7e308;
         }, invalid("clip end overflows")},
        {"clip gain", [](Project& p) { p.tracks[0].clips[0].gain_db = 24.01f; }, invalid("gain must be finite and between -120 and 24 dB")},
        {"negative fade", [](Project& p) { p.tracks[0].clips[0].fade_out_sec = -1; }, invalid("fades are lengths from 0 s")},
        {"one warp point", [](Project& p) { p.tracks[0].clips[0].warp_map.points = {{0, 0}}; }, invalid("warp map needs at least two points")},
        {"identity warp", [](Project& p) { p.tracks[0].clips[0].warp_map.points = {{0, 0}, {4, 4}}; }, "ok"},
        {"span equals the source", [](Project& p) { p.tracks[0].clips[0].source_offset_sec = 6; }, "ok"},
        {"span past the source by 1e-10", [](Project& p) { p.tracks[0].clips[0].source_offset_sec = 6 + 1e-10; }, "ok"},
        {"span past the source", [](Project& p) { p.tracks[0].clips[0].source_offset_sec = 6.001; }, invalid("clip extends beyond its audio source")},
        {"warped span past the source", [](Project& p) { p.tracks[0].clips[0].warp_map.points = {{0, 0}, {11, 4}}; }, invalid("clip extends beyond its audio source")},
        {"transpose 1500", [](Project& p) { p.tracks[0].clips[0].transpose_cents = 1500; }, invalid("clip transposition must be -1200..1200 cents")},
        {"pitch follow strength", [](Project& p) { p.tracks[0].clips[0].pitch_follow = PitchFollow{ClipId{5}, 1.5}; }, invalid("pitch follow strength must be 0..1")},
        {"follows itself", [](Project& p) { p.tracks[0].clips[0].level_follow = LevelFollow{ClipId{10}, 0.5}; }, invalid("a clip cannot follow itself")},
        {"pitch note outside span", [](Project& p) {
             // The note starts within the clip's 4 s but ends at 4.5, so both ends have to be
             // tested.
             p.tracks[0].clips[0].pitch_map.notes = {note(3, 4.5, 60)};
         }, invalid("pitch note is outside the source span")},
        {"pitch not finite", [](Project& p) { p.tracks[0].clips[0].pitch_map.notes = {note(1, 2, kNan)}; }, invalid("pitch must be finite")},
        {"vibrato 3", [](Project& p) {
             // The note is good otherwise, from 1 to 2 s at pitch 60, so of the limits named in
             // the message only vibrato is broken, with 3 against 2.
             PitchNote n = note(1, 2, 60);
             n.vibrato = 3;
             p.tracks[0].clips[0].pitch_map.notes = {n};
         }, invalid("straighten must be 0..1, vibrato 0..2 and formant shift -1200..1200 cents")},
    });
}

// These rules need more than one record to judge: a mapping against the other mappings, a track
// against those it feeds or sits in, a clip against its guide. In the fixture track 2 is a bus and
// track 3 a folder, so 2 serves as a good target for a send, and 3 as a wrong one for an output.
// Each of the two is in turn the wrong kind where the other is wanted.
TEST(Validation, MappingsRoutingFoldersAndSidechains) {
    run_cases({
        {"mapping controller 130", [](Project& p) { p.midi_mappings = {MidiMapping{130, {}, MidiTarget::gain(TrackId{1})}}; },
         invalid("MIDI mappings use controllers 0..129 and channels 0..15")},
        {"controller on all channels and channel 3", [](Project& p) {
             // A mapping without a channel listens on all of them, so it overlaps the one on
             // channel 3 and controller 7 would move gain and pan together.
             p.midi_mappings = {MidiMapping{7, {}, MidiTarget::gain(TrackId{1})}, MidiMapping{7, 3, MidiTarget::pan(TrackId{1})}};
         }, invalid("a MIDI controller drives one target")},
        {"same controller on different channels", [](Project& p) {
             // Channels 2 and 3 do not overlap, so controller 7 may drive gain on one and pan on
             // the other.
             p.midi_mappings = {MidiMapping{7, 2, MidiTarget::gain(TrackId{1})}, MidiMapping{7, 3, MidiTarget::pan(TrackId{1})}};
         }, "ok"},
        {"one target twice", [](Project& p) {
             // The controllers differ, 7 and 8, so the rule of the rows above is met. Parameter 2
             // of insert 1 would still take values from both, which the reverse rule refuses.
             p.midi_mappings = {MidiMapping{7, {}, MidiTarget::plugin_param(InsertId{1}, 2)},
                                MidiMapping{8, {}, MidiTarget::plugin_param(InsertId{1}, 2)}};
         }, invalid("a target is driven by one MIDI controller")},
        {"track id 0", [](Project& p) { p.tracks[2].id = TrackId{0}; }, invalid("track ID 0 belongs to the master")},
        {"bus with a clip", [](Project& p) { p.tracks[0].bus = BusKind::Effect; }, invalid("a bus track holds no clips or instrument and is not a folder")},
        {"nine sends", [](Project& p) { p.tracks[0].sends.assign(9, TrackSend{TrackId{2}, 0}); }, invalid("a track has at most 8 sends")},
        {"routes to itself", [](Project& p) { p.tracks[1].output = TrackId{2}; }, invalid("a track cannot route to itself")},
        {"output to missing track", [](Project& p) { p.tracks[0].output = TrackId{7}; }, "bus track 7 was not found"},
        {"output to non-bus", [](Project& p) { p.tracks[0].output = TrackId{3}; }, invalid("outputs and sends go to bus tracks")},
        {"empty mixer lane", [](Project& p) { p.tracks[0].automation[MixerParam::volume()] = {}; }, invalid("an automation lane holds 1 to 10000 points")},
        {"mute lane 0.5", [](Project& p) { p.tracks[0].automation[MixerParam::mute()] = {{0, 0.5, 0}}; }, "ok"},
        {"pan lane 1.5", [](Project& p) { p.tracks[0].automation[MixerParam::pan()] = {{0, 1.5, 0}}; }, invalid("mixer automation values are out of range")},
        {"send gain", [](Project& p) { p.tracks[0].sends = {{TrackId{2}, 30}}; }, invalid("gain must be finite and between -120 and 24 dB")},
        {"two sends to one bus", [](Project& p) { p.tracks[0].sends = {{TrackId{2}, 0}, {TrackId{2}, -3}}; }, invalid("a track sends to a bus once")},
        {"folder with plugin", [](Project& p) { p.tracks[2].inserts.push_back(test_insert(4)); }, invalid("a folder track holds no clips, instrument or plugins")},
        {"parent missing", [](Project& p) { p.tracks[0].parent = TrackId{8}; }, "folder track 8 was not found"},
        {"parent not a folder", [](Project& p) { p.tracks[0].parent = TrackId{2}; }, invalid("a track can only be put inside a folder track")},
        {"A in B in A", [](Project& p) {
             // Folder 3 goes into folder 4 and folder 4 into folder 3. The walk up from track 3
             // goes 3, 4, 3 and returns to where it began, which gives the message of a track
             // inside itself.
             Track b = track_new(TrackId{4}, "B");
             b.folder = true;
             b.parent = TrackId{3};
             p.tracks.push_back(b);
             p.tracks[2].parent = TrackId{4};
         }, invalid("a track cannot be inside itself")},
        {"walk from C finds the cycle", [](Project& p) {
             // Order C (the audio track, inside A), ..., A (folder 3) and B (folder 4) inside each other.
             Track b = track_new(TrackId{4}, "B");
             // The audio track is first in the list, and its walk goes 1, 3, 4, 3: it enters a
             // loop that never comes back to track 1. A walk that looked only for its own start
             // would not end here, so the loop has to be noticed in another way, and it has its
             // own message.
             b.folder = true;
             b.parent = TrackId{3};
             p.tracks.push_back(b);
             p.tracks[2].parent = TrackId{4};
             p.tracks[0].parent = TrackId{3};
         }, invalid("folder tracks form a cycle")},
        {"master side-chained from 0", [](Project& p) {
             // Id 0 stands for the master, so this insert on the master would listen to the master
             // itself.
             auto i = test_insert(4);
             i.sidechain = Sidechain{TrackId{0}, true};
             p.master_inserts.push_back(i);
         }, invalid("a plugin side-chains another track")},
        {"side-chain source missing", [](Project& p) {
             // The message tells what the missing track was wanted for: a side-chain source here,
             // a bus for an output and a folder for a parent.
             auto i = test_insert(4);
             i.sidechain = Sidechain{TrackId{9}, true};
             p.tracks[0].inserts.push_back(i);
         }, "side-chain source track 9 was not found"},
        {"side-chain from folder", [](Project& p) {
             // Track 3 exists, so the row gets past the lookup and fails because a folder carries
             // no signal.
             auto i = test_insert(4);
             i.sidechain = Sidechain{TrackId{3}, true};
             p.tracks[0].inserts.push_back(i);
         }, invalid("a folder track has no signal to side-chain")},
        {"bus loop", [](Project& p) {
             // Track 2 outputs to bus 4 while bus 4 sends back to track 2. Outputs and sends are
             // followed alike, so one of each closes the loop.
             Track b = track_new(TrackId{4}, "Bus B");
             b.bus = BusKind::Effect;
             b.sends = {{TrackId{2}, 0}};
             p.tracks.push_back(b);
             p.tracks[1].output = TrackId{4};
         }, invalid("buses and side-chains cannot route back into themselves")},
        {"side-chain loop", [](Project& p) {
             // Track 1 feeds bus 2, and an insert on track 1 listens to bus 2. The side-chain
             // counts as a way from 2 to 1, so the signal goes 1, 2, 1 although bus 2 has no
             // output or send back to track 1.
             p.tracks[0].output = TrackId{2};
             auto i = test_insert(4);
             i.sidechain = Sidechain{TrackId{2}, false};
             p.tracks[0].inserts.push_back(i);
         }, invalid("buses and side-chains cannot route back into themselves")},
        {"pitch follow of a level follower", [](Project& p) {
             // Clip 10 takes its pitch from clip 11, which follows clip 12 in level only. The two
             // kinds of following are judged apart, so clip 11 may still be a pitch guide.
             p.tracks[0].clips.push_back(test_clip(11, 4));
             p.tracks[0].clips.push_back(test_clip(12, 8, 2));
             p.tracks[0].clips[0].pitch_follow = PitchFollow{ClipId{11}, 1};
             p.tracks[0].clips[1].level_follow = LevelFollow{ClipId{12}, 1};
         }, "ok"},
        {"pitch follow of a pitch follower", [](Project& p) {
             // Here clip 11 guides clip 10 and itself follows clip 12 in pitch. The chain 10, 11,
             // 12 is longer than the one step allowed.
             p.tracks[0].clips.push_back(test_clip(11, 4));
             p.tracks[0].clips.push_back(test_clip(12, 8, 2));
             p.tracks[0].clips[0].pitch_follow = PitchFollow{ClipId{11}, 1};
             p.tracks[0].clips[1].pitch_follow = PitchFollow{ClipId{12}, 1};
         }, invalid("a pitch-follow guide cannot itself follow another clip")},
    });
}

// After an edit, a track left as it was is not checked again on its own, but what it links to,
// the identifiers it holds, its source and the sample rate and song parts it depends on are.
TEST(Validation, AfterAnEditUnchangedTracksStillMeetTheirChangedSurroundings) {
    // Unlike Case, a row brings its own starting project, since each needs a different link in
    // place before the edit breaks it from outside the audio track.
    struct LinkCase {
        const char* what;
        std::function<void(Project&)> prepare;  // the valid project before the edit
        std::function<void(Project&)> edit;     // leaves the audio track (position 0) as it was
        std::string message;
    };
    // Returns the record inside the sequence, so a row can fill in the added track in place. The
    // rows finish with the reference before they touch another track.
    auto add_track = [](Project& p, std::uint64_t id) -> Track& {
        p.tracks.push_back(track_new(TrackId{id}, "Added"));
        return p.tracks.back();
    };
    for (const LinkCase& c : std::vector<LinkCase>{
             {"its bus is no longer a bus", [](Project& p) { p.tracks[0].output = TrackId{2}; },
              [](Project& p) { p.tracks[1].bus.reset(); }, invalid("outputs and sends go to bus tracks")},
             {"its folder is no longer a folder", [](Project& p) { p.tracks[0].parent = TrackId{3}; },
              [](Project& p) { p.tracks[2].folder = false; }, invalid("a track can only be put inside a folder track")},
             {"a new track repeats its clip ID", [](Project&) {},
              [&](Project& p) { add_track(p, 4).clips.push_back(test_clip(10)); }, invalid("duplicate clip ID")},
             {"a new track repeats its insert ID", [](Project& p) { p.tracks[0].inserts.push_back(test_insert(5)); },
              [&](Project& p) { add_track(p, 4).inserts.push_back(test_insert(5)); },
              invalid("duplicate plugin insert ID")},
             {"a new track repeats its track ID", [](Project&) {}, [&](Project& p) { add_track(p, 1); },
              invalid("duplicate track ID")},
             {"its source got shorter", [](Project&) {},
              [](Project& p) { p.audio_sources[0].duration_frames = 48000; },
              invalid("clip extends beyond its audio source")},
             {"the sample rate puts its EQ above Nyquist",
              [](Project& p) {
                  // 5000 Hz is valid at the fixture's rate. The edit lowers the rate to 8000 Hz,
                  // whose Nyquist is 4000 Hz, so the untouched track now breaks the rule.
                  p.tracks[0].effects.equalizer.enabled = true;
                  p.tracks[0].effects.equalizer.bands[0].frequency_hz = 5000.0;
              },
              [](Project& p) { p.sample_rate = 8000; }, invalid("enabled EQ frequency must be below Nyquist")},
             {"the song part of its role is gone",
              [](Project& p) {
                  // The role needs its part to exist before the edit. Clearing the list then
                  // leaves an unchanged track with a name that matches nothing.
                  p.parts = {SongPart{"Verse", 0.0, 10.0}};
                  p.tracks[0].roles.push_back(TrackRole{Role::other("Lead"), "Verse"});
              },
              [](Project& p) { p.parts.clear(); }, invalid("a track role names a song part that does not exist")},
             {"its side-chain source became a folder",
              [&](Project& p) {
                  // The fixture has three tracks, so the new one has id 4 but position 3, and the
                  // edit makes a folder of position 3. The insert that listens to it stays
                  // unchanged on the audio track.
                  add_track(p, 4);
                  PluginInsert insert = test_insert(5);
                  insert.sidechain = Sidechain{TrackId{4}};
                  p.tracks[0].inserts.push_back(insert);
              },
              [](Project& p) { p.tracks[3].folder = true; }, invalid("a folder track has no signal to side-chain")},
             {"a changed bus closes a loop with an unchanged one",
              [&](Project& p) {
                  // Bus 2 outputs to bus 4 and stays that way; the edit adds only the way from 4
                  // back to 2. A check limited to the changed track's own fields would see a plain
                  // output to a bus and miss the loop.
                  Track& fx = add_track(p, 4);
                  fx.bus = BusKind::Effect;
                  p.tracks[1].output = TrackId{4};
              },
              [](Project& p) { p.tracks[3].output = TrackId{2}; },
              invalid("buses and side-chains cannot route back into themselves")},
         }) {
        Project before = test_project();
        c.prepare(before);
        // Stops the test if the preparation is already invalid, for the edit could then prove
        // nothing.
        ASSERT_EQ(message_of(before), "ok") << c.what;
        Project p = before;
        c.edit(p);
        // The rows mean something only while the audio track is still the same record as in
        // `before`. If an edit replaced it, the track would be checked again as a changed one, and
        // a link that was passed over would not show.
        ASSERT_TRUE(p.tracks.shares_element_with(before.tracks, 0)) << c.what;
        // The whole check comes first as the reference; the check after the edit has to give the
        // same message.
        EXPECT_EQ(message_of(p), c.message) << c.what;
        EXPECT_EQ(message_after(p, before), c.message) << c.what;
    }
}

// A track of many clips checked where an edit changed it: whatever the edit put in still meets
// the clips it did not touch, on its own track and on others.
TEST(Validation, AnEditOfALongTrackIsCheckedAgainstItsUnchangedClips) {
    Project before = test_project();
    // Clips 101 to 200 follow the fixture's clip 10, which is at position 0, so clip 100 + k is at
    // position k and starts at 4k s. Clip 150, for example, is at position 50 and starts at 200 s.
    for (std::uint64_t k = 1; k <= 100; ++k) before.tracks[0].clips.push_back(test_clip(100 + k, 4.0 * k, 4.0));
    MidiClip midi;
    // The id lies outside 101 to 200 and on another track, for the row that repeats it from the
    // long track.
    midi.id = ClipId{500};
    midi.duration_sec = 1.0;
    Track keys = track_new(TrackId{4}, "Keys");
    keys.midi_clips.push_back(midi);
    before.tracks.push_back(keys);
    Clip guided = test_clip(150, 4.0 * 50, 4.0);
    // There is no clip 999 yet, and the project still passes, as the assertion below shows. The
    // last row adds 999 as a follower, and the untouched clip 150 then has a guide that follows.
    guided.pitch_follow = PitchFollow{ClipId{999}, 1.0};
    // Replaces the clip that has the same id, so no id is repeated or lost.
    before.tracks[0].clips[50] = guided;
    ASSERT_EQ(message_of(before), "ok");
    auto warped = [](std::uint64_t id) {
        Clip c = test_clip(id, 500.0, 4.0);
        // Source time goes 0, 2, 1 and so falls at the last point, while timeline time rises to 4,
        // the clip's length. Both ends are right, which leaves the order as the rule broken.
        c.warp_map.points = {WarpPoint{0.0, 0.0}, WarpPoint{2.0, 1.0}, WarpPoint{1.0, 4.0}};
        return c;
    };
    // Serves both directions of the guide rule. With (303, 150) the new clip's guide is a follower
    // already; with (999, 10) its guide follows nothing, but clip 150 follows the new clip, so the
    // search must also look for who points at it.
    auto following = [](std::uint64_t id, std::uint64_t guide) {
        Clip c = test_clip(id, 500.0, 4.0);
        c.pitch_follow = PitchFollow{ClipId{guide}, 1.0};
        return c;
    };
    run_cases(
        {
            {"a clip added at the end", [](Project& p) { p.tracks[0].clips.push_back(test_clip(300, 500.0)); }, "ok"},
            {"a clip taken from the middle", [](Project& p) { p.tracks[0].clips.erase_at(40); }, "ok"},
            {"a clip moved to the front", [](Project& p) { p.tracks[0].clips.move_to(70, 0); }, "ok"},
            {"an added clip repeats one of its track",
             [](Project& p) { p.tracks[0].clips.push_back(test_clip(160, 500.0)); }, invalid("duplicate clip ID")},
            {"an added clip repeats a MIDI clip of another track",
             [](Project& p) { p.tracks[0].clips.insert_at(30, test_clip(500, 500.0)); }, invalid("duplicate clip ID")},
            {"a clip moved to another track",
             [](Project& p) {
                 // Copied out before the erase takes it away, and read through a const project so
                 // that reading asks for no writable record. Clip 160 leaves one track and joins
                 // another, so its id still occurs once; counting its old place as well would
                 // report a duplicate that is not there.
                 const Clip moved = std::as_const(p).tracks[0].clips[60];
                 p.tracks[0].clips.erase_at(60);
                 p.tracks[3].clips.push_back(moved);
             },
             "ok"},
            {"an added clip runs past its source",
             [](Project& p) { p.tracks[0].clips.insert_at(20, test_clip(301, 0.0, 4000.0)); },
             invalid("clip extends beyond its audio source")},
            {"an added clip has a warp map out of order", [&](Project& p) { p.tracks[0].clips.push_back(warped(302)); },
             invalid("warp points must increase strictly")},
            {"an added clip follows a clip that follows",
             [&](Project& p) { p.tracks[0].clips.push_back(following(303, 150)); },
             invalid("a pitch-follow guide cannot itself follow another clip")},
            {"an added clip that follows is followed already",
             [&](Project& p) { p.tracks[0].clips.insert_at(10, following(999, 10)); },
             invalid("a pitch-follow guide cannot itself follow another clip")},
        },
        before);
}

// A note's order is judged against its neighbours, so the unchanged notes next to an edit have to
// be read again along with the changed one.
TEST(Validation, AChangedMidiClipIsCheckedWithItsUnchangedNotes) {
    Project before = test_project();
    Track keys = track_new(TrackId{4}, "Keys");
    for (std::uint64_t k = 0; k < 3; ++k) {
        MidiClip midi;
        midi.id = ClipId{500 + k};
        midi.timeline_start_sec = 10.0 * static_cast<double>(k);
        midi.duration_sec = 8.0;
        // Starts run from 0 to 5.98 s in steps of 0.02, inside the clip's 8 s. Notes 149 and 150
        // start at 2.98 and 3.00, so a note put in at 150 fits with 2.995 and is out of order with
        // 3.5. Note 298 moved to 6.0 passes note 299 at 5.98.
        for (int i = 0; i < 300; ++i) midi.notes.push_back(MidiNote{i * 0.02, 0.1, 60, 0.5f, 0});
        keys.midi_clips.push_back(midi);
    }
    before.tracks.push_back(keys);
    // The position of the track just added, which the rows capture by reference; that holds
    // because run_cases returns before this scope ends.
    const std::size_t t = before.tracks.size() - 1;
    ASSERT_EQ(message_of(before), "ok");
    const std::string order = invalid("MIDI notes must be in start order");
    run_cases(
        {
            {"a note added in its place",
             [&](Project& p) { p.tracks[t].midi_clips[1].notes.insert_at(150, MidiNote{2.995, 0.1, 62, 0.5f, 0}); },
             "ok"},
            {"a note taken out", [&](Project& p) { p.tracks[t].midi_clips[1].notes.erase_at(10); }, "ok"},
            {"a note added before an earlier one",
             [&](Project& p) { p.tracks[t].midi_clips[1].notes.insert_at(150, MidiNote{3.5, 0.1, 62, 0.5f, 0}); },
             order},
            {"a note moved past the next one", [&](Project& p) { p.tracks[t].midi_clips[2].notes[299 - 1].start_sec = 6.0; },
             order},
            {"a note too loud", [&](Project& p) { p.tracks[t].midi_clips[0].notes[0].velocity = 1.5f; },
             invalid("MIDI velocity must be above 0 and at most 1")},
        },
        before);
}

// A long warp map of one of several clips changed in one place: the change is read with its
// neighbours, and fails as the whole project's check does.
TEST(Validation, AChangedWarpMapIsCheckedWithItsUnchangedPoints) {
    Project before = test_project();
    for (std::uint64_t k = 1; k <= 3; ++k) {
        // Clips 11 to 13 land at positions 1 to 3, behind the fixture's own clip, which is why the
        // rows count clips from 1.
        Clip clip = test_clip(10 + k, 5.0 * static_cast<double>(k), 4.0);
        // 401 points, 0.01 s apart from 0 to 4.00, end exactly at the clip's 4 s. Position 200
        // lies between 1.99 and 2.00, so 1.995 fits there and 2.5 does not. Point 399 moved to 4.0
        // equals point 400 on the timeline, which strict growth refuses, and without point 400 the
        // map ends at 3.99, short of the clip.
        for (int i = 0; i <= 400; ++i) clip.warp_map.points.push_back(WarpPoint{i * 0.01, i * 0.01});
        before.tracks[0].clips.push_back(clip);
    }
    ASSERT_EQ(message_of(before), "ok");
    const std::string order = invalid("warp points must increase strictly");
    // Returns a reference, so a row edits the project's own points; by value the edit would be
    // lost with a copy.
    auto points = [](Project& p, std::size_t clip) -> CowSeq<WarpPoint>& { return p.tracks[0].clips[clip].warp_map.points; };
    run_cases(
        {
            {"a point added in its place", [&](Project& p) { points(p, 2).insert_at(200, WarpPoint{1.995, 1.995}); }, "ok"},
            {"a point taken out", [&](Project& p) { points(p, 1).erase_at(10); }, "ok"},
            {"a point added before an earlier one",
             [&](Project& p) { points(p, 2).insert_at(200, WarpPoint{2.5, 2.5}); }, order},
            {"a point moved onto the next one", [&](Project& p) { points(p, 3)[399].timeline_sec = 4.0; }, order},
            {"the first point moved", [&](Project& p) { points(p, 1)[0].source_sec = 0.001; },
             invalid("warp must start at zero")},
            {"the last point taken out", [&](Project& p) { points(p, 3).erase_at(400); },
             invalid("warp endpoint must match clip duration")},
            {"a point past the source", [&](Project& p) {
                 // Source time still grows, from 3.99 to 20, and the timeline end still matches
                 // the clip. What fails is the reach, 20 s into a source of 10 s.
                 points(p, 2)[400].source_sec = 20.0;
             }, invalid("clip extends beyond its audio source")},
        },
        before);
}

// Long lanes of a track, of its instrument and of the master, each changed in one place: the
// change is read with its neighbours, and fails as the whole project's check does.
TEST(Validation, AChangedLaneIsCheckedWithItsUnchangedPoints) {
    Project before = test_project();
    std::vector<AutomationPoint> ramp;
    // 600 points from 0 to 5.99 s. Position 300 lies between 2.99 and 3.00, so a point at 2.995
    // fits there and one at 3.5 does not.
    for (int i = 0; i < 600; ++i) ramp.push_back({i * 0.01, -6.0, 0.0});
    before.master_automation = ramp;
    Track& track = before.tracks[0];
    track.automation[MixerParam::volume()] = ramp;
    // The mute points share the time 1.0, which shows that times in a lane must not fall but need
    // not rise. In the same way a master point at 0 may go in before the one already at 0.
    track.automation[MixerParam::mute()] = std::vector<AutomationPoint>(ramp.size(), AutomationPoint{1.0, 1.0, 0.0});
    // Inserts 90, 91 and 92 get ids of their own, since a repeated one would make the base project
    // invalid.
    track.instrument = test_insert(90);
    track.instrument->automation[3] = ramp;
    track.inserts.push_back(test_insert(91));
    track.inserts[0].automation[4] = ramp;
    before.master_inserts.push_back(test_insert(92));
    before.master_inserts[0].automation[5] = ramp;
    ASSERT_EQ(message_of(before), "ok");
    // The order rule has one message for mixer, plugin and master lanes. The range rule has this
    // one for mixer lanes, and the master's lane has another.
    const std::string order = invalid("automation points must be in time order");
    const std::string range = invalid("mixer automation values are out of range");
    // The helpers return references into the project, so that a row's edit stays in it.
    auto volume = [](Project& p) -> AutomationLane& { return p.tracks[0].automation[MixerParam::volume()]; };
    auto mute = [](Project& p) -> AutomationLane& { return p.tracks[0].automation[MixerParam::mute()]; };
    // The arrow needs an instrument, which `before` has and its copies keep. A value of 1e6 passes
    // in this lane while 30 fails in the volume lane, but the rules on order and curve hold here
    // too.
    auto plugin = [](Project& p) -> AutomationLane& { return p.tracks[0].instrument->automation[3]; };
    run_cases(
        {
            {"a volume point in its place", [&](Project& p) { volume(p).insert_at(300, {2.995, 0, 0}); }, "ok"},
            {"a volume point taken out", [&](Project& p) { volume(p).erase_at(10); }, "ok"},
            {"a volume point before an earlier one", [&](Project& p) { volume(p).insert_at(300, {3.5, 0, 0}); }, order},
            {"a volume point too loud", [&](Project& p) { volume(p).insert_at(300, {2.995, 30, 0}); }, range},
            {"a mute point at one half", [&](Project& p) { mute(p)[200].value = 0.5; }, "ok"},
            {"a mute point past one", [&](Project& p) { mute(p)[599].value = 2; }, range},
            {"a new pan lane out of range", [&](Project& p) { p.tracks[0].automation[MixerParam::pan()] = {{0, 2, 0}}; },
             range},
            {"a master point in its place", [&](Project& p) { p.master_automation.insert_at(0, {0, 3, 0}); }, "ok"},
            {"a master point too loud", [&](Project& p) { p.master_automation[400].value = 25; },
             invalid("master automation values are out of range")},
            {"a master point moved past the next one", [&](Project& p) { p.master_automation[100].time_sec = 1.5; },
             order},
            {"an instrument point in its place", [&](Project& p) { plugin(p).push_back({6, 1e6, 0}); }, "ok"},
            {"an instrument point with a bad curve", [&](Project& p) { plugin(p)[5].curve = -2; },
             invalid("an automation curve is between -1 and 1")},
            {"an instrument point before an earlier one", [&](Project& p) { plugin(p).insert_at(0, {0.2, 0, 0}); },
             order},
            {"an insert point in its place", [&](Project& p) { p.tracks[0].inserts[0].automation[4].erase_at(0); }, "ok"},
            {"an insert point not finite", [&](Project& p) { p.tracks[0].inserts[0].automation[4][599].value = kNan; },
             invalid("automation points need finite values at times from 0 s")},
            {"a master insert point in its place", [&](Project& p) { p.master_inserts[0].automation[5].push_back({9, 0, 0}); },
             "ok"},
            {"a master insert point before an earlier one",
             [&](Project& p) { p.master_inserts[0].automation[5].insert_at(1, {0.5, 0, 0}); }, order},
        },
        before);
}

// Both changes break a rule, a pan of 5 against 1 and a note of 5000 characters against 4000, but
// only one error comes back. Which one depends on the order of the walk and not on the order of
// the assignments; moving the note check behind the pan check would change the message expected
// here.
TEST(Validation, ReportsOnlyTheFirstFailureInWalkOrder) {
    Project p = test_project();
    p.tracks[0].pan = 5.0f;     // step 17
    p.tracks[0].note = std::string(5000, 'x');  // step 10 comes first
    EXPECT_EQ(message_of(p), invalid("a note holds at most 4000 characters"));
}

}  // namespace
}  // namespace daw::model
