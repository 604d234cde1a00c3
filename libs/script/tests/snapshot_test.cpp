/*
 * Checks the JSON description of a project, from the digits of single numbers up to the saved
 * file. Projects are built by hand and passed to build_snapshot, and its members are compared as
 * compact text, so the order of members, the form of numbers and the absence of optional members
 * are all pinned down. project_snapshot_json gives the indented form, and save_snapshot_file
 * writes that same text to disk.
 */
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>

#include "core/json_text.hpp"
#include "script/snapshot.hpp"
#include "testsupport/script_fixture.hpp"

namespace daw::script {
namespace {

using namespace testing;
using core::Json;

// Lists the members in the order the object yields them, so comparing the result checks the order
// as well as the names.
std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.as_object()) out.push_back(key);
    return out;
}

std::string text(const Json& value) { return core::json_compact(value); }

// A missing member is reported as a failure, and a null value is returned so that no null pointer
// is read. That value is static because the function returns a reference; in the other case the
// reference leads into the object, which must outlive it.
const Json& at(const Json& object, std::string_view key) {
    const Json* found = object.find(key);
    EXPECT_NE(found, nullptr) << key;
    static const Json null;
    return found ? *found : null;
}

// Doubles are written with the fewest digits that identify them. Whole values keep ".0", so they
// still read as floating point. Plain digits reach from 1e-5 to 1e15 in these cases, while 1e-6
// and 1e16 use an exponent. JSON has no form for NaN or infinity, so both become null.
TEST(JsonNumbers, ShortestDigitsPlainOrExponent) {
    struct Case {
        double value;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{120.0, "120.0"},
                                           {-6.0, "-6.0"},
                                           {12.5, "12.5"},
                                           {0.00025, "0.00025"},
                                           {0.0, "0.0"},
                                           {-0.0, "-0.0"},
                                           {1e-5, "0.00001"},
                                           {1e15, "1000000000000000.0"},
                                           {1e16, "1e+16"},
                                           {2.5e20, "2.5e+20"},
                                           {1e-6, "1e-6"},
                                           {1.5e-7, "1.5e-7"},
                                           {0.1, "0.1"},
                                           {std::numeric_limits<double>::quiet_NaN(), "null"},
                                           {-std::numeric_limits<double>::infinity(), "null"}}) {
        EXPECT_EQ(text(Json::number(c.value)), c.text) << c.value;
    }
    // A 32-bit float is shortened at its own precision: 0.1f gives 0.1 and not the longer digits
    // of its widened value. It also changes to an exponent at other points than a double does:
    // 1e-6f stays plain and 1e13f does not.
    EXPECT_EQ(text(Json::number(0.1f)), "0.1");
    EXPECT_EQ(text(Json::number(1e-6f)), "0.000001");
    EXPECT_EQ(text(Json::number(1e12f)), "1000000000000.0");
    EXPECT_EQ(text(Json::number(1e13f)), "1e+13");
    EXPECT_EQ(text(Json::integer(-3)), "-3");
    // The largest unsigned 64-bit value must keep all its digits, which a detour through a double
    // would lose.
    EXPECT_EQ(text(Json::unsigned_integer(18446744073709551615ull)), "18446744073709551615");
    EXPECT_EQ(text(Json::string("a\"b\\c\n\t\x01\x7f\xc3\xa9")), "\"a\\\"b\\\\c\\n\\t\\u0001\x7f\xc3\xa9\"");
    // 1 and 1.0 are different JSON values; a 32-bit float equals its widened value.
    EXPECT_NE(Json::integer(1), Json::number(1.0));
    // Equality looks at the widened value and not at the text, so two equal numbers can still
    // print with different digits.
    EXPECT_EQ(Json::number(0.1f), Json::number(static_cast<double>(0.1f)));
}

TEST(Snapshot, EmptyProject) {
    TempFolder dir;
    ScriptSession s = make_session(m::project_new("Empty", 44100, 90.0), dir.path);
    Json doc = build_snapshot(s, s.project(), {});
    // Even an empty project has the full set of sections, with empty lists for tracks and sources.
    EXPECT_EQ(keys(doc), (std::vector<std::string>{"format", "units", "project", "master", "tracks", "sources",
                                                   "midi_mappings"}));
    EXPECT_EQ(text(at(doc, "units")),
              R"({"time":"seconds","level":"dB","pan":"-1 left .. 1 right","mute_automation":"0 sounds, 1 muted"})");
    // The folder is put into the expected text without escaping, so this relies on a temporary
    // path without quotes, backslashes or control characters.
    EXPECT_EQ(text(at(doc, "project")),
              R"({"name":"Empty","folder":")" + dir.path.string() +
                  R"(","sample_rate":44100,"tempo_bpm":90.0,"grid_offset_sec":0.0,"length_sec":0.0,"tracks":0,)"
                  R"("audio_clips":0,"midi_clips":0,"solo_active":false,"parts":[],"references":[]})");
    EXPECT_EQ(text(at(doc, "master")), R"({"volume_db":0.0,"inserts":[],"latency_samples":0})");

    auto pretty = project_snapshot_json(s, {});
    ASSERT_TRUE(pretty);
    // The indented form uses two spaces per level, keeps an empty list on one line and ends
    // without a newline.
    EXPECT_TRUE(pretty->starts_with("{\n  \"format\": \"plovatek.snapshot/1\",\n  \"units\": {\n    \"time\""));
    EXPECT_NE(pretty->find("\n  \"tracks\": [],\n"), std::string::npos);
    EXPECT_TRUE(pretty->ends_with("\n  \"midi_mappings\": 0\n}"));

    // A folder whose name is not UTF-8 still gives valid text.
    std::filesystem::create_directories(dir.path / "raw\xff");
    ScriptSession raw = make_session(m::project_new("Raw", 48000, 120.0), dir.path / "raw\xff");
    const Json raw_doc = build_snapshot(raw, raw.project(), {});
    // The single byte 0xFF is replaced by U+FFFD, which is EF BF BD in UTF-8; the rest of the path
    // is kept. The test needs a file system that accepts such a name.
    EXPECT_EQ(at(at(raw_doc, "project"), "folder").as_string(), (dir.path / "raw").string() + "\xef\xbf\xbd");
}

// Builds the routing that the derived members are read from. Kick plays into Drums, Drums into
// Band and Band into the master, and Kick also has a send straight to Band. Beside them stands a
// soloed folder with a muted, automated track inside.
m::Project routed_project() {
    m::Project p = m::project_new("Routing", 48000, 120.0);
    m::Track band = track(1, "Band");
    band.bus = m::BusKind::Group;
    m::Track drums = track(2, "Drums");
    drums.bus = m::BusKind::Group;
    drums.output = m::TrackId{1};
    m::Track kick = track(3, "Kick");
    kick.output = m::TrackId{2};
    // The last field switches the send off; the snapshot writes it the other way round, as "on"
    // being false.
    kick.sends.push_back(m::TrackSend{m::TrackId{1}, -6.0f, false, true});
    kick.gain_db = 0.1f;
    kick.color = m::Color{31, 138, 60};
    m::Track folder = track(4, "Folder");
    folder.folder = true;
    folder.soloed = true;
    m::Track inside = track(5, "Inside");
    inside.parent = m::TrackId{4};
    inside.muted = true;
    inside.automation[m::MixerParam::mute()] = m::AutomationLane{{0.0, 1.0, 0.0}};
    inside.automation[m::MixerParam::volume()] = m::AutomationLane{{1.0, -3.0, 0.5}};
    inside.automation[m::MixerParam::pan()] = m::AutomationLane{{2.0, 0.25, 0.0}};
    inside.effects.equalizer.bands[0].shape = m::BandShape::LowShelf;
    for (m::Track* t : {&band, &drums, &kick, &folder, &inside}) p.tracks.push_back(*t);
    return p;
}

TEST(Snapshot, TrackDerivations) {
    TempFolder dir;
    ScriptSession s = make_session(routed_project(), dir.path);
    // An output naming no track cannot pass validation; the builder falls back all the same.
    m::Project with_lost = s.project();
    m::Track lost_track = track(6, "Lost");
    lost_track.output = m::TrackId{42};
    with_lost.tracks.push_back(lost_track);
    // The project is an argument of its own, so the builder can be given one that a session would
    // refuse to open. The session still supplies the base folder and the plugin failures.
    Json doc = build_snapshot(s, with_lost, {});
    const Json::Array& tracks = at(doc, "tracks").as_array();
    ASSERT_EQ(tracks.size(), 6u);
    const Json& band = tracks[0];
    const Json& kick = tracks[2];
    const Json& inside = tracks[4];
    const Json& lost = tracks[5];
    // Members such as parent, inputs and automation are left out of a track that has none, whereas
    // prep and inserts are present even when empty.
    EXPECT_EQ(keys(kick), (std::vector<std::string>{"id", "index", "name", "kind", "color", "volume_db", "pan", "muted",
                                                    "soloed", "muted_effectively", "soloed_effectively", "output",
                                                    "path", "sends", "prep", "roles", "eq", "compressor", "inserts",
                                                    "latency_samples"}));
    EXPECT_EQ(text(at(kick, "color")), "\"#1f8a3c\"");
    EXPECT_EQ(text(at(kick, "volume_db")), "0.1");
    EXPECT_EQ(text(at(kick, "output")), R"({"id":2,"name":"Drums"})");
    // The path follows the outputs from track to track until the master, and leaves out the track
    // it starts from.
    EXPECT_EQ(text(at(kick, "path")), R"(["Drums","Band","master"])");
    EXPECT_EQ(text(at(kick, "sends")), R"([{"bus":1,"bus_name":"Band","level_db":-6.0,"pre_fader":false,"on":false}])");
    EXPECT_EQ(text(at(kick, "prep")), "{}");
    EXPECT_EQ(text(at(band, "kind")), "\"group\"");
    // Band is fed by Drums through its output and by Kick through its send. The send is listed
    // although it is switched off.
    EXPECT_EQ(text(at(band, "inputs")), "[2,3]");
    EXPECT_EQ(at(tracks[1], "inputs"), Json::array({Json::unsigned_integer(3)}));
    // Output 42 matches no track, so the track is shown as going to the master, with 0 as the
    // identifier.
    EXPECT_EQ(text(at(lost, "output")), R"({"id":0,"name":"master"})");
    EXPECT_EQ(text(at(lost, "path")), R"(["master"])");
    // A mute lane takes the place of the track's own flag; the folder's solo reaches inside.
    EXPECT_EQ(text(at(inside, "muted")), "true");
    // The flag itself reads true, but with a mute lane present it does not count here; the lane is
    // reported under automation.
    EXPECT_EQ(text(at(inside, "muted_effectively")), "false");
    EXPECT_EQ(text(at(inside, "soloed")), "false");
    EXPECT_EQ(text(at(inside, "soloed_effectively")), "true");
    EXPECT_EQ(text(at(inside, "parent")), "4");
    // The lanes come out in alphabetical order, though they were added as mute, volume, pan.
    EXPECT_EQ(keys(at(inside, "automation")), (std::vector<std::string>{"mute", "pan", "volume"}));
    // A point is written as its time and value. Its third number, 0.5 here, is left out.
    EXPECT_EQ(text(at(at(inside, "automation"), "volume")), "[[1.0,-3.0]]");
    // Only the first band was given another shape; a band that keeps the default has no shape
    // member.
    EXPECT_EQ(text(at(inside, "eq")),
              R"({"enabled":false,"bands":[{"frequency_hz":120.0,"gain_db":0.0,"q":1.0,"shape":"LowShelf"},)"
              R"({"frequency_hz":1000.0,"gain_db":0.0,"q":1.0},{"frequency_hz":3000.0,"gain_db":0.0,"q":1.0}]})");
    EXPECT_EQ(text(at(at(doc, "project"), "solo_active")), "true");
}

TEST(Snapshot, ClipsSourcesAndInserts) {
    TempFolder dir;
    // Four bytes are no playable audio, but the snapshot checks only that the file exists. The
    // rate, channels and length come from the project's record: 480000 frames at 48000 make 10.0
    // seconds.
    std::ofstream(dir.path / "take.wav") << "RIFF";
    m::Project p = m::project_new("Clips", 48000, 120.0);
    p.audio_sources.push_back(m::AudioSource{m::AudioSourceId{1}, "take.wav", 48000, 2, 480000, ""});
    m::Track t = track(1, "Vox");
    m::Clip plain = make_audio_clip(m::ClipId{7}, "a", m::AudioSourceId{1}, 1.0, 0.0, 2.0);
    // Negative zero counts as no transposition, so the first clip's text below has no
    // transpose_cents member instead of one reading -0.0.
    plain.transpose_cents = -0.0;
    m::Clip bent = make_audio_clip(m::ClipId{8}, "b", m::AudioSourceId{1}, 4.0, 0.0, 3.5);
    bent.transpose_cents = 0.5;
    bent.warp_map.points = std::vector<m::WarpPoint>{{0.0, 0.0}, {3.0, 3.5}};
    m::PitchNote note;
    note.end_sec = 1.0;
    note.pitch_midi = 60.0;
    m::PitchNote edited = note;
    // The vibrato is what makes this note count as edited. The plain note beside it does not
    // count, so edited_notes is 1 out of two.
    edited.vibrato = 0.5;
    bent.pitch_map.notes = std::vector<m::PitchNote>{note, edited};
    t.clips.push_back(plain);
    t.clips.push_back(bent);
    m::PluginInsert insert;
    insert.id = m::InsertId{3};
    insert.plugin = m::PluginRef{m::PluginFormat::Vst3, "/fx.vst3", "id", "Fx"};
    // Given as 5 and then 2, the parameters are written in order of their identifiers. The lane on
    // 5 is what marks that one as automated.
    insert.params = {{5, 0.25}, {2, 1.0}};
    insert.automation[5] = m::AutomationLane{{0.0, 0.5, 0.0}};
    t.inserts.push_back(insert);
    p.tracks.push_back(t);
    p.clip_roles[m::ClipId{8}] = m::Role::fixed(m::RoleKind::LeadVocal);
    ScriptSession s = make_session(p, dir.path);
    s.plugin_failures[m::InsertId{3}] = "the plugin stopped (crashed)";
    // A rate of 0 cannot pass validation; the builder divides by 1 all the same.
    m::Project with_raw = s.project();
    with_raw.audio_sources.push_back(m::AudioSource{m::AudioSourceId{2}, "/nowhere/raw.wav", 0, 1, 300, ""});
    Json doc = build_snapshot(s, with_raw, {});
    const Json& vox = at(doc, "tracks").as_array()[0];
    const Json::Array& clips = at(vox, "clips").as_array();
    EXPECT_EQ(text(clips[0]),
              R"({"id":7,"name":"a","start_sec":1.0,"end_sec":3.0,"duration_sec":2.0,"source":1,"source_file":"take.wav",)"
              R"("offset_sec":0.0,"gain_db":0.0,"muted":false,"roles":[],"pitch_notes":0,"edited_notes":0,)"
              R"("algorithm":"spectral"})");
    EXPECT_EQ(text(at(clips[1], "transpose_cents")), "0.5");
    EXPECT_EQ(text(at(clips[1], "warp")), "[[0.0,0.0],[3.0,3.5]]");
    EXPECT_EQ(text(at(clips[1], "role")), "\"lead_vocal\"");
    EXPECT_EQ(text(at(clips[1], "edited_notes")), "1");
    // The project's length is the latest end of a clip: the second starts at 4.0 and lasts 3.5
    // seconds, while the first is over at 3.0.
    EXPECT_EQ(text(at(at(doc, "project"), "length_sec")), "7.5");
    // One of these raw strings needs the delimiter x because its text contains a closing bracket
    // followed by a quote, which would end a plain raw string early.
    EXPECT_EQ(text(at(vox, "inserts")),
              R"([{"id":3,"name":"Fx","format":"vst3","plugin_id":"id","bundle":"/fx.vst3","bypass":false,)"
              R"x("running":false,"failure":"the plugin stopped (crashed)","latency_samples":0,"has_state":false,)x"
              R"("params":[{"id":2,"value":1.0,"automated":false},{"id":5,"value":0.25,"automated":true}],)"
              R"("automation":{"5":[[0.0,0.5]]}}])");
    const Json::Array& sources = at(doc, "sources").as_array();
    // A source under the base folder also gets its relative path; the one outside has no such
    // member. The clips listed are those that use the source.
    EXPECT_EQ(text(sources[0]), R"({"id":1,"path":")" + (dir.path / "take.wav").string() +
                                    R"(","relative":"take.wav","file":"take.wav","exists":true,"sample_rate":48000,)"
                                    R"("channels":2,"duration_sec":10.0,"clips":[7,8]})");
    // With the divisor raised to 1, 300 frames give 300.0 seconds, while the sample rate is still
    // written as the recorded 0.
    EXPECT_EQ(text(sources[1]), R"({"id":2,"path":"/nowhere/raw.wav","file":"raw.wav","exists":false,)"
                                R"("sample_rate":0,"channels":1,"duration_sec":300.0,"clips":[]})");
}

TEST(Snapshot, MidiNotesOnlyWhenAsked) {
    TempFolder dir;
    m::Project p = m::project_new("Midi", 48000, 120.0);
    m::Track t = track(1, "Keys");
    m::MidiClip clip;
    clip.id = m::ClipId{4};
    clip.name = "m";
    clip.duration_sec = 2.0;
    clip.notes = std::vector<m::MidiNote>{{0.0, 0.5, 64, 0.5f, 0}, {0.5, 0.5, 60, 1.0f, 1}};
    m::MidiClip empty = clip;
    empty.id = m::ClipId{5};
    empty.notes = {};
    t.midi_clips.push_back(clip);
    t.midi_clips.push_back(empty);
    p.tracks.push_back(t);
    ScriptSession s = make_session(p, dir.path);
    const Json plain = build_snapshot(s, s.project(), {});
    const Json& keys_track = at(plain, "tracks").as_array()[0];
    // The track has MIDI clips and was given no plugin here, and it is still described as an
    // instrument track.
    EXPECT_EQ(text(at(keys_track, "kind")), "\"instrument\"");
    const Json::Array& clips = at(keys_track, "midi_clips").as_array();
    // The range runs from the lowest to the highest key, whatever order the notes are stored in;
    // here the higher one comes first.
    EXPECT_EQ(text(at(clips[0], "key_range")), "[60,64]");
    EXPECT_EQ(clips[0].find("note_list"), nullptr);
    const Json notes = build_snapshot(s, s.project(), {.midi_notes = true});
    const Json::Array& with = at(at(notes, "tracks").as_array()[0], "midi_clips").as_array();
    // Each note is written as its five fields in stored order.
    EXPECT_EQ(text(at(with[0], "note_list")), "[[0.0,0.5,64,0.5,0],[0.5,0.5,60,1.0,1]]");
    // A clip without notes has neither member, even when the notes were asked for, so a reader has
    // to expect both to be absent.
    EXPECT_EQ(with[1].find("note_list"), nullptr);
    EXPECT_EQ(with[1].find("key_range"), nullptr);
}

// A relative name is resolved against the session's base folder and not the working directory, and
// the file holds exactly the text of project_snapshot_json. Missing folders are not created, so
// that case is an Io error.
TEST(Snapshot, SavedRelativeToTheBaseFolder) {
    TempFolder dir;
    ScriptSession s = make_session(two_tracks(), dir.path);
    ASSERT_TRUE(save_snapshot_file(s, "snap.json", {}));
    std::ifstream in(dir.path / "snap.json");
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), project_snapshot_json(s, {}).value());
    auto bad = save_snapshot_file(s, "no/such/folder/x.json", {});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, AppError::Kind::Io);
}

}  // namespace
}  // namespace daw::script
