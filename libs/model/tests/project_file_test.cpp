/*
 * Checks that a project survives being written as text and read back, and that bad text or a bad
 * project gives one exact error. full_project supplies a project with nearly everything set, for
 * the round trip and for edits made to its written text; minimal supplies a one-line text whose
 * columns can be counted, for the error positions. Reading goes through stages that the tests tell
 * apart: a header pass that finds the version, the decoding of the records and then validation.
 * Writing validates too, so an invalid project yields the same error from either side.
 */
#include <gtest/gtest.h>

#include "model/project_file.hpp"
#include "model/validate.hpp"
#include "model_fixture.hpp"

namespace daw::model {
namespace {

using testing::test_clip;
using testing::test_insert;
using testing::test_project;
using testing::test_source;
using testing::test_video_source;

// A project that uses every record kind and every optional key.
Project full_project() {
    Project p = test_project();
    // Letters outside ASCII, quotes and a tab make the name depend on correct escaping in both
    // directions.
    p.name = "Полный \"проект\"\t1";
    p.master_gain_db = -1.5f;
    AudioSource second = test_source(2, 960000);
    second.content_hash = "sha256:" + std::string(64, 'a');
    p.audio_sources.push_back(second);

    Track& audio = p.tracks[0];
    Clip& clip = audio.clips[0];
    clip.gain_db = -3.0f;
    clip.warp_map.points = {WarpPoint{0.0, 0.0}, WarpPoint{2.0, 2.5}, WarpPoint{4.0, 4.0}};
    PitchNote note;
    note.start_sec = 0.5;
    note.end_sec = 1.0;
    note.pitch_midi = 60.25;
    note.shift_cents = 100.0;
    note.voice_id = 1;
    note.straighten = 0.5;
    note.vibrato = 0.75;
    note.formant_cents = 10.0;
    note.tilt = 1.0;
    note.gain_db = -2.0;
    note.drawn = {{0.6, 0.5}, {0.7, -0.5}};
    clip.pitch_map.notes = {note};
    clip.algorithm = ClipAlgorithm::Voice;
    // Refers to clip 11, which is added to the track only further down. The order does not matter
    // here, because validation runs on the finished project.
    clip.pitch_follow = PitchFollow{ClipId{11}, 0.5};
    clip.level_follow = LevelFollow{ClipId{11}, 0.25};
    clip.transpose_cents = 50.0;
    clip.muted = true;
    clip.fade_in_sec = 0.1;
    clip.fade_out_sec = 0.2;
    audio.clips.push_back(test_clip(11, 5.0, 4.0, 2));

    audio.effects.equalizer.enabled = true;
    audio.effects.equalizer.bands[0].shape = BandShape::LowShelf;
    audio.effects.equalizer.bands[2].shape = BandShape::HighShelf;
    audio.effects.compressor.enabled = true;
    audio.effects.prep = SignalPrep{true, true, 12.0, -3.0, 120.0, CutFilter{40.0, 12}, CutFilter{12000.0, 24}};

    PluginInsert insert = test_insert(100);
    insert.bypass = true;
    insert.params = {{5, 0.5}, {2, 1.0}};
    // The bytes are chosen so that the text is easy to check: 0, 1, 2 encode to AAEC and 253, 254,
    // 255 to /f7/, which also covers a character that is neither a letter nor a digit.
    insert.state = PluginState(std::vector<std::uint8_t>{0, 1, 2, 253, 254, 255});
    insert.automation = {{5, AutomationLane{{0.0, 0.5, 0.0}, {1.0, 1.0, 0.5}}}};
    // Track 4 is created below; without it this reference would point at nothing.
    insert.sidechain = Sidechain{TrackId{4}, false};
    insert.note = "side";
    audio.inserts.push_back(insert);
    PluginInsert empty_state = test_insert(103);
    // A state that is present but empty must be written as Some("") and not be lost as if there
    // were no state.
    empty_state.state = PluginState{};
    audio.inserts.push_back(empty_state);
    audio.instrument = test_insert(101);
    audio.instrument->plugin.format = PluginFormat::Vst3;
    audio.instrument->plugin.path = "/usr/lib/vst3/Synth.vst3";

    MidiClip midi;
    midi.id = ClipId{20};
    midi.name = "keys";
    midi.timeline_start_sec = 1.0;
    midi.duration_sec = 2.0;
    // Times of notes and controls are small here; the whole clip lasts 2 s.
    midi.notes = {MidiNote{0.0, 0.5, 60, 0.75f, 0}, MidiNote{0.5, 0.5, 64, 1.0f, 9}};
    midi.controls = {MidiControl{0.0, 1, 0.5f, 0}, MidiControl{0.25, kControllerPitchBend, 1.0f, 2}};
    midi.muted = true;
    audio.midi_clips.push_back(midi);

    audio.parent = TrackId{3};
    audio.color = Color{255, 128, 0};
    audio.output = TrackId{2};
    audio.input = TrackInput{2, 1};
    audio.sends = {TrackSend{TrackId{2}, -6.0f, true, true}};
    audio.automation = {{MixerParam::send(TrackId{2}), AutomationLane{{0.0, 0.5, 0.0}}},
                        {MixerParam::volume(), AutomationLane{{0.0, 0.8, -0.5}, {2.0, 0.3, 0.0}}}};
    audio.roles = {TrackRole{Role::fixed(RoleKind::LeadVocal), "Verse"}, TrackRole{Role::other("Хор"), std::nullopt}};
    audio.part_levels = {{"Verse", -3.0f}};
    audio.note = "line one\nline two";
    audio.mono = true;

    Track side = track_new(TrackId{4}, "Side");
    side.bus = BusKind::Effect;
    p.tracks.push_back(side);

    Track video = track_new(TrackId{5}, "Video");
    video.video = true;
    VideoClip vc;
    vc.id = ClipId{30};
    vc.name = "film";
    vc.source_id = VideoSourceId{1};
    vc.timeline_start_sec = 0.0;
    vc.source_offset_sec = 1.0;
    vc.duration_sec = 10.0;
    vc.fade_in_sec = 0.5;
    vc.fade_out_sec = 0.5;
    vc.muted = true;
    video.video_clips.push_back(vc);
    p.tracks.push_back(video);

    // The three mappings cover a given channel, no channel, which is written as None, and a target
    // inside a plugin. The last one names insert 100 and its parameter 5, both set up above.
    p.midi_mappings = {MidiMapping{7, 0, MidiTarget::gain(TrackId{1})},
                       MidiMapping{10, std::nullopt, MidiTarget::pan(TrackId{1})},
                       MidiMapping{kControllerAftertouch, 3, MidiTarget::plugin_param(InsertId{100}, 5)}};
    // Clip 11 is given first on purpose for the check of the text, which expects 10 before 11.
    p.clip_colors = {{ClipId{11}, Color{1, 2, 3}}, {ClipId{10}, Color{255, 0, 0}}};
    p.master_inserts.push_back(test_insert(102));
    p.master_automation = AutomationLane{{0.0, 0.0, 0.0}, {4.0, -6.0, 0.25}};
    p.parts = {SongPart{"Verse", 0.0, 8.0}, SongPart{"Chorus", 8.0, 16.0}};
    p.clip_roles = {{ClipId{10}, Role::fixed(RoleKind::LeadVocal)}, {ClipId{11}, Role::other("x")}};
    p.references = {ReferenceAlignment{"refs/mix.wav", 0.125}};
    p.grid_offset_sec = 0.25;
    p.time_signature = TimeSignature{3, 4};
    p.view.locators = std::pair{1.0, 2.5};
    p.view.pinned = {TrackId{1}};
    p.view.automation_off = {TrackId{2}};
    p.view.automation_write = {TrackId{1}};
    VideoSource vs = test_video_source();
    vs.proxy = "video/film.proxy.mp4";
    p.video_sources.push_back(vs);
    return p;
}

// Everything stays on one line, so each error position is 1:column. The version starts at column
// 18. With a two-digit version, project_extra starts at column 131, and a key after its leading
// comma and blank at 133, which is where the repeated tempo_bpm is reported. Changing this text
// shifts the columns expected below.
std::string minimal(std::string_view version, std::string_view project_extra = "") {
    return "(format_version: " + std::string(version) +
           ", project: (name: \"x\", sample_rate: 48000, tempo_bpm: 120.0, master_gain_db: 0.0, audio_sources: [], "
           "tracks: []" +
           std::string(project_extra) + "))";
}

TEST(ProjectFile, EveryRecordRoundTripsByteForByte) {
    const Project p = full_project();
    // Validated on its own first, so that a mistake in the test data shows up here and not as a
    // failure of the writer.
    ASSERT_TRUE(validate_project(p)) << validate_project(p).error().message();
    auto text = write_project_file(p);
    ASSERT_TRUE(text) << text.error().message();
    auto back = read_project_file(*text);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_TRUE(*back == p);
    auto again = write_project_file(*back);
    ASSERT_TRUE(again);
    // Comparing the texts as well as the projects shows that writing is stable: the same content
    // gives the same bytes after a trip through the reader.
    EXPECT_EQ(*again, *text);

    // Layout: starts and ends with the record's parentheses, CR LF only, no trailing blanks.
    EXPECT_TRUE(text->starts_with("(\r\n    format_version: 30,\r\n    project: (\r\n        name: "));
    EXPECT_TRUE(text->ends_with("\r\n    ),\r\n)"));
    // Checks both directions, a CR before each LF and an LF after each CR, so a stray one of
    // either kind fails.
    for (std::size_t i = 0; i < text->size(); ++i) {
        if ((*text)[i] == '\n') {
            ASSERT_TRUE(i > 0 && (*text)[i - 1] == '\r') << i;
        }
        if ((*text)[i] == '\r') {
            ASSERT_TRUE(i + 1 < text->size() && (*text)[i + 1] == '\n') << i;
            ASSERT_NE((*text)[i - 1], ' ') << i;
        }
    }
    // A few forms worth pinning down.
    for (std::string_view piece : {
             "\r\n        clip_colors: {\r\n            (10): (255, 0, 0),\r\n            (11): (1, 2, 3),\r\n        },",
             "\r\n                        state: Some(\"AAEC/f7/\"),",
             "\r\n                        state: Some(\"\"),",
             "\r\n                instrument: Some((\r\n                    id: (101),",
             "\r\n                color: Some((255, 128, 0)),",
             "\r\n                automation: {\r\n                    Volume: [",
             "\r\n                    Send((2)): [",
             "\r\n                        role: Other(\"Хор\"),",
             "\r\n                target: PluginParam(\r\n                    insert_id: (100),\r\n                    param_id: 5,\r\n                ),",
             "\r\n                channel: None,",
             "\r\n                                    drawn: [\r\n                                        (0.6, 0.5),",
             "\r\n        grid_offset_sec: 0.25,",
             "\r\n            locators: Some((1.0, 2.5)),",
         }) {
        // Searching for pieces that include their line breaks and indentation pins the layout of
        // nested records too, without fixing the whole text of the large project.
        EXPECT_NE(text->find(piece), std::string::npos) << piece;
    }
}

// Compares the entire text, so a key that starts being written at its default value fails here.
// Whole numbers in float fields keep their decimal, as in 96.0.
TEST(ProjectFile, NewProjectWritesSixKeys) {
    auto text = write_project_file(project_new("Song", 44100, 96.0));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "(\r\n    format_version: 30,\r\n    project: (\r\n        name: \"Song\",\r\n"
              "        sample_rate: 44100,\r\n        tempo_bpm: 96.0,\r\n        master_gain_db: 0.0,\r\n"
              "        audio_sources: [],\r\n        tracks: [],\r\n    ),\r\n)");
}

TEST(ProjectFile, VersionsAndEnvelope) {
    // The version is read as an ordinary integer, so the hexadecimal 0x1E is accepted as 30.
    for (std::string_view v : {"1", "30", "0x1E"}) EXPECT_TRUE(read_project_file(minimal(v))) << v;
    // Older files lack later keys: a version-1 text with the minimal keys reads with defaults.
    auto old = read_project_file(minimal("1"));
    ASSERT_TRUE(old);
    // Keys that are absent take the same defaults that project_new gives.
    EXPECT_TRUE(*old == project_new("x", 48000, 120.0));

    // All three fit an unsigned 32-bit integer and are therefore refused as unsupported. One more
    // than the largest, 4294967296, is a decoding error instead, as the table in the next test
    // shows.
    for (std::uint32_t v : {0u, 31u, 4294967295u}) {
        auto r = read_project_file(minimal(std::to_string(v)));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), ProjectModelError::unsupported_version(v));
    }
    // Version 31 with a text where a number belongs is unsupported; version 30 reads it and fails.
    EXPECT_EQ(read_project_file(minimal("31", ", grid_offset_sec: \"x\"")).error().kind,
              ProjectModelError::Kind::UnsupportedVersion);
    EXPECT_EQ(read_project_file(minimal("30", ", grid_offset_sec: \"x\"")).error().kind, ProjectModelError::Kind::Decode);
    // Not well-formed fails in the header pass whatever the version.
    EXPECT_EQ(read_project_file(minimal("31", ", parts: [").substr(0, 120)).error().kind,
              ProjectModelError::Kind::Decode);

    // Keys in either order, unknown keys of any shape, comments around the record.
    EXPECT_TRUE(read_project_file(
        "// saved\n/* by /* nested */ */(project: (name: \"x\", sample_rate: 48000, tempo_bpm: 120.0, master_gain_db: "
        "0.0, audio_sources: [], tracks: [], later: {\"k\": [(a: 1)]}), extra: Some([1, 2]), format_version: 30,)\n"
        "// end\n"));
}

// Each row pins the kind of error and the full message with its position. A missing field is
// reported at the closing parenthesis of its record, column 20 for the 20 characters of
// "(format_version: 30)", and a duplicate field at its second key.
TEST(ProjectFile, BadInputGivesOneClearError) {
    using K = ProjectModelError::Kind;
    struct Case {
        std::string text;
        K kind;
        std::string_view message;
    };
    // 200 nested lists. The first bracket lands at column 140 in the row that uses this, and the
    // error is expected at column 267, which is the 128th bracket. Even under an unknown key,
    // where the value is not kept, the depth is limited.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    for (const Case& c : std::vector<Case>{
             {"", K::Decode, "1:1: expected a record in parentheses"},
             {"(format_version: 30, project: (\xff))", K::Decode, "1:32: invalid UTF-8"},
             {"format_version = 30", K::Decode, "1:1: expected a record in parentheses"},
             {"ProjectFile(format_version: 30)", K::Decode, "1:1: the top-level record must not carry a name"},
             {"[1, 2]", K::Decode, "1:1: expected a record in parentheses"},
             {minimal("30") + " ()", K::Decode, "1:134: unexpected text after the value"},
             {minimal("-1"), K::Decode, "1:18: expected an unsigned integer"},
             {minimal("4294967296"), K::Decode, "1:18: integer out of range"},
             {minimal("30.0"), K::Decode, "1:18: expected an integer"},
             {"(project: ())", K::Decode, "1:13: missing field `format_version` in VersionHeader"},
             {"(format_version: 30, format_version: 30)", K::Decode,
              "1:22: duplicate field `format_version` in VersionHeader"},
             {"(format_version: 30)", K::Decode, "1:20: missing field `project` in ProjectFile"},
             {"(format_version: 30, project: (name: \"x\"))", K::Decode, "1:41: missing field `sample_rate` in Project"},
             {minimal("30", ", tempo_bpm: 1.0"), K::Decode, "1:133: duplicate field `tempo_bpm` in Project"},
             {minimal("30", ", grid_offset_sec: \"x\""), K::Decode, "1:150: expected a float"},
             {minimal("30", ", time_signature: (numerator: 300, denominator: 4)"), K::Decode,
              "1:161: integer out of range"},
             {minimal("30", ", parts: [(name: \"v\", start_sec: 0.0)]"), K::Decode,
              "1:167: missing field `end_sec` in SongPart"},
             {minimal("30", ", later: " + deep), K::Decode, "1:267: exceeded recursion limit"},
             {minimal("30", ", clip_roles: {(1): Bass}"), K::Decode,
              "1:151: unknown variant `Bass`, expected one of `LeadVocal`, `Double`, `Harmony`, `BackingVocal`, "
              "`AdLib`, `Di`, `Mic`, `Reference`, `Other`"},
             {minimal("30", ", clip_colors: {TrackId(1): (1, 2, 3)}"), K::Decode, "1:147: expected ClipId, found `TrackId`"},
             {minimal("30", ", clip_colors: {(1): (1, 2)}"), K::Decode, "1:157: expected a tuple of 3 members, found 2"},
             {minimal("30", ", time_signature: (numerator: 0, denominator: 3)"), K::Invalid, ""},
         }) {
        auto r = read_project_file(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().kind, c.kind) << c.text << " -> " << r.error().message();
        // An empty expected message means that only the kind is compared. The time signature row
        // uses it: the text decodes, and validation then refuses the values.
        if (!c.message.empty()) {
            EXPECT_EQ(r.error().message(), c.message) << c.text;
        }
    }
}

TEST(ProjectFile, RecordSpecificForms) {
    const Project p = full_project();
    const std::string text = *write_project_file(p);
    // Changes the first match only, so the search text must be long enough to hit the intended
    // place. The lambda returns a value, which rules out a fatal assertion inside it; the explicit
    // test for npos keeps replace from being called with a position that does not exist.
    auto replaced = [&](std::string_view from, std::string_view to) {
        std::string t = text;
        const std::size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) t.replace(at, from.size(), to);
        return read_project_file(t);
    };
    // EQ bands as a parenthesised sequence read like the list; a record-like value fails.
    const std::string bands_open = "bands: [";
    std::string tuple_bands = text;
    // Swaps just the two brackets around the list. open + size - 1 is the position of the [
    // itself, and since each swap replaces one character by another, close stays valid.
    const std::size_t open = tuple_bands.find(bands_open);
    const std::size_t close = tuple_bands.find("],", open);
    tuple_bands[open + bands_open.size() - 1] = '(';
    tuple_bands[close] = ')';
    auto from_tuple = read_project_file(tuple_bands);
    ASSERT_TRUE(from_tuple) << from_tuple.error().message();
    EXPECT_TRUE(*from_tuple == p);
    // Moves the real list under an unknown key, old, so the text stays well formed and only the
    // value of bands is wrong.
    auto record_bands = replaced("bands: [", "bands: (x: 1), old: [");
    ASSERT_FALSE(record_bands);
    EXPECT_NE(record_bands.error().message().find("invalid type, expected a list of EQ bands"), std::string::npos);

    // The blank inside the text makes it invalid base64.
    auto bad_state = replaced("state: Some(\"AAEC/f7/\")", "state: Some(\"AA EC\")");
    ASSERT_FALSE(bad_state);
    EXPECT_NE(bad_state.error().message().find("invalid base64 plugin state"), std::string::npos);

    // Record names on nested records, the identifier's own name, implicit Some.
    auto named = replaced("    project: (", "    project: Project(");
    // A record may carry its own type name, but as the next check shows, not the name of another
    // type.
    EXPECT_TRUE(named) << (named ? "" : named.error().message());
    EXPECT_FALSE(replaced("    project: (", "    project: Track("));
    // The name on the following line is part of the search, because the first "id: (1)," in the
    // text belongs to an audio source and not to the track.
    EXPECT_TRUE(replaced("id: (1),\r\n                name: \"Audio\"", "id: TrackId(1),\r\n                name: \"Audio\""));
    // An audio source identifier given the track identifier's name is refused.
    EXPECT_FALSE(replaced("                id: (1),", "                id: TrackId(1),"));
    // Only the colour loses its Some. The other optional values keep theirs, so the reader must
    // take both forms while the extension is on.
    std::string implicit = "#![enable(implicit_some)]\r\n" + text;
    const std::string color = "color: Some((255, 128, 0)),";
    implicit.replace(implicit.find(color), color.size(), "color: (255, 128, 0),");
    auto with_implicit = read_project_file(implicit);
    ASSERT_TRUE(with_implicit) << with_implicit.error().message();
    EXPECT_TRUE(*with_implicit == p);
    // An extension the reader does not know is an error and is not skipped.
    EXPECT_EQ(read_project_file("#![enable(fancy)]\r\n" + text).error().kind, ProjectModelError::Kind::Decode);
}

TEST(ProjectFile, ValidationAndEncodingFailures) {
    Project p = full_project();
    // Breaks one rule of an otherwise valid project, so the error can be compared with what
    // validate_project gives directly.
    p.tracks[0].pan = 1.5f;
    auto written = write_project_file(p);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), validate_project(p).error());

    // The same project read from a file is refused with the same error.
    std::string text = *write_project_file(full_project());
    const std::string pan = "pan: 0.0,";
    // 1.5 is exact in binary, so the value read from the text equals the 1.5f set above and the
    // two errors can match in full. The first pan in the text is the one of the first track.
    text.replace(text.find(pan), pan.size(), "pan: 1.5,");
    EXPECT_EQ(read_project_file(text).error(), validate_project(p).error());

    Project bad_path = full_project();
    // The byte 0xff cannot occur in UTF-8. The expected failure is one of encoding, not of
    // validation.
    bad_path.references[0].path = "refs/\xff.wav";
    auto encoded = write_project_file(bad_path);
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error(), ProjectModelError::encode("path contains invalid UTF-8 characters"));
}

}  // namespace
}  // namespace daw::model
