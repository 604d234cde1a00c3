/*
 * Checks the export of a session to a DAWproject archive, mostly by exporting it, importing the
 * result and comparing the two projects. The helpers build one project that uses many features of
 * the model and compare lanes, tracks and references without relying on ids, since an imported
 * project has its own. Audio files have to be in the temporary folder before an export, because
 * clips are read from the paths in their sources. The remaining tests cover what the report names,
 * how a failed export leaves the destination and the script functions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "interchange/dawproject_archive.hpp"
#include "interchange/dawproject_export.hpp"
#include "interchange/dawproject_import.hpp"
#include "interchange/fn_interchange.hpp"
#include "tools/vst3_preset.hpp"
#include "model/time_curves.hpp"
#include "dawproject_fixture.hpp"
#include "script/session_import.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/ended_process.hpp"
#include "testsupport/script_fixture.hpp"
#include "catalog_fixture.hpp"

namespace {

using namespace daw;
using namespace daw::interchange;
using namespace daw::tools;
using interchange::testing::clip_of;
using interchange::testing::source_of;
using script::testing::make_session;
using script::testing::TempFolder;
using script::testing::write_test_wav;
namespace fs = std::filesystem;
namespace m = daw::model;

// Reads in binary, so that archives and WAV files can be compared byte for byte. A file that
// cannot be opened gives an empty string.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Temporaries of exports left in a folder.
std::vector<std::string> partial_files(const fs::path& folder) {
    // A directory iterator has no defined order, so the names are sorted before they are returned
    // and tests can compare them with a fixed list.
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".partial") != std::string::npos)
            out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Keeps the order of the notes, so a comparison with a list of texts also checks the order in
// which the export reports them.
std::vector<std::string> texts(const std::vector<ExportNote>& notes) {
    std::vector<std::string> out;
    for (const ExportNote& note : notes) out.push_back(note.text());
    return out;
}

// The archive passes `unzip -t`, and its two documents pass the published schemas.
void expect_valid_archive(const fs::path& archive_path) {
    // The path stands in single quotes for the shell, so it must not hold a single quote itself.
    // The exit status is 0 only when each entry unpacks and matches its checksum.
    EXPECT_EQ(std::system(("unzip -tqq '" + archive_path.string() + "' > /dev/null").c_str()), 0) << archive_path;
    auto archive = DawprojectArchive::open(archive_path);
    ASSERT_TRUE(archive.has_value());
    // An ASSERT here leaves only this helper. The calling test records the failure and goes on
    // with its next line.
    for (const auto& [entry, schema] : {std::pair{"project.xml", "Project.xsd"}, std::pair{"metadata.xml", "MetaData.xsd"}}) {
        auto text = archive->read_entry(entry);
        ASSERT_TRUE(text.has_value()) << entry;
        interchange::testing::expect_schema_valid(*text, schema);
    }
}

// The path is built from the name, "Wide" giving "/plugins/Wide". The entries of catalog() use the
// same paths, ids and names, which lets an imported insert compare equal to the one exported.
m::PluginInsert plugin(std::uint64_t id, m::PluginFormat format, const std::string& plugin_id, const std::string& name) {
    m::PluginInsert out;
    out.id = m::InsertId{id};
    out.plugin = m::PluginRef{format, "/plugins/" + name, plugin_id, name};
    return out;
}

// Shared by the insert in rich_project() and its entry in catalog(); the two must stay the same
// for the import to give back an equal plugin reference.
const std::string kVst3Id = "0123456789ABCDEF0011223344556677";

// Lists the three plugins that rich_project() uses. A plugin added there needs an entry here too,
// because the round trip expects an import without notes and with equal references.
std::vector<PluginDescriptor> catalog() {
    return {daw::interchange::testing::installed(m::PluginFormat::Clap, "/plugins/Bright", "com.x.bright", "Bright"),
            daw::interchange::testing::installed(m::PluginFormat::Vst3, "/plugins/Wide", kVst3Id, "Wide"),
            daw::interchange::testing::installed(m::PluginFormat::Clap, "/plugins/Limiter", "com.x.limit", "Limiter")};
}

// Everything the format can carry, on a session in a folder with its audio files.
m::Project rich_project(const fs::path& folder) {
    // Both files last 2 s: 96000 frames at 48000 Hz and 88200 at 44100 Hz. Only the second differs
    // from the project's rate, so one export covers both the copied and the converted case.
    write_test_wav(folder / "drums.wav", 48000, 96000, 1.0f);
    write_test_wav(folder / "bass.wav", 44100, 88200, 2.0f);
    m::Project p = m::project_new("Rich", 48000, 133.5);
    p.time_signature = {6, 8};
    p.master_gain_db = -3.0f;
    // Points start with the time in seconds and the level in dB, so the master goes from -3 dB at
    // 0 s to -6 dB at 4 s.
    p.master_automation = std::vector<m::AutomationPoint>{{0, -3, 0}, {4, -6, 0}};
    // Rate and frame count repeat what was written to the file above; source_of() does not look at
    // the file.
    p.audio_sources.push_back(source_of(1, folder / "drums.wav", 48000, 1, 96000));
    p.audio_sources.push_back(source_of(2, folder / "bass.wav", 44100, 1, 88200));

    // Tracks refer to each other by id, so the numbers 1 to 6 matter: the drums below name their
    // parent, output and send target before two of those tracks have been made.
    m::Track band = m::track_new(m::TrackId{1}, "Band");
    band.folder = true;
    band.color = m::Color{10, 20, 30};
    // The ampersand and the quotes have to be escaped in XML and come back unchanged. The line
    // break in the note below is a similar case.
    m::Track drums = m::track_new(m::TrackId{2}, "Drums & \"Kit\"");
    drums.parent = m::TrackId{1};
    drums.gain_db = -4.5f;
    drums.pan = -0.25f;
    drums.soloed = true;
    drums.note = "first line\nsecond";
    drums.output = m::TrackId{5};
    drums.sends = {{m::TrackId{4}, -9.0f, true, true}};
    // Starts at 0.5 s on the timeline, 0.25 s into the source, and lasts 1 s. Its warp map is the
    // one-to-one map from clip_of().
    m::Clip groove = clip_of(10, "Groove", 1, 0.5, 0.25, 1.0);
    groove.fade_in_sec = 0.125;
    groove.fade_out_sec = 0.25;
    drums.clips.push_back(groove);
    // Replaces the one-to-one map: the last point pairs 1.0 with 2.0, the clip's whole length, so
    // the material is stretched to twice its duration.
    m::Clip warped = clip_of(11, "Stretched", 1, 2.0, 0.5, 2.0);
    warped.warp_map.points = std::vector<m::WarpPoint>{{0, 0}, {0.5, 1.0}, {1.0, 2.0}};
    warped.fade_out_sec = 0.3;
    drums.clips.push_back(warped);
    drums.automation[m::MixerParam::volume()] = std::vector<m::AutomationPoint>{{0, -4.5, 0}, {2, -12, 0}};
    drums.automation[m::MixerParam::pan()] = std::vector<m::AutomationPoint>{{0, -0.25, 0}, {1, 0.5, 0}};
    // Two points share the time 3 s, with the values 0 and 1 in that order. This makes a step
    // instead of a ramp, and it survives only if both points are kept in order.
    drums.automation[m::MixerParam::mute()] = std::vector<m::AutomationPoint>{{0, 0, 0}, {3, 0, 0}, {3, 1, 0}};
    // Keyed by the id of the send's target, so it belongs to the send to track 4 set above.
    drums.automation[m::MixerParam::send(m::TrackId{4})] = std::vector<m::AutomationPoint>{{1, -9, 0}, {2, -20, 0}};
    m::PluginInsert bright = plugin(1, m::PluginFormat::Clap, "com.x.bright", "Bright");
    bright.bypass = true;
    bright.note = "presence";
    // The bytes are opaque to the test, which only expects to get the same ones back.
    bright.state = std::vector<std::uint8_t>{1, 2, 3, 4};
    bright.automation[7] = std::vector<m::AutomationPoint>{{0, 0.25, 0}, {1, 0.75, 0}};
    drums.inserts.push_back(bright);

    m::Track bass = m::track_new(m::TrackId{3}, "Bass");
    bass.muted = true;
    bass.color = m::Color{255, 0, 16};
    bass.clips.push_back(clip_of(12, "Line", 2, 0.0, 0.0, 1.5));
    // The built-in effects go out as the format's own devices: filters and bands of each shape,
    // and a compressor; on the bus a switched-off equalizer whose bands were moved.
    bass.effects.prep.high_pass = m::CutFilter{40.0, 18};
    bass.effects.prep.low_pass = m::CutFilter{9000.0, 48};
    bass.effects.equalizer = m::EqualizerSettings{
        true, {{80.0, 3.5, 0.7, m::BandShape::LowShelf}, {400.0, -4.25, 2.5, m::BandShape::Peak},
               {6000.0, 1.5, 0.5, m::BandShape::HighShelf}}};
    bass.effects.compressor = m::CompressorSettings{true, -24.0, 3.0, 5.0, 120.0, 2.5};

    m::Track verb = m::track_new(m::TrackId{4}, "Verb");
    verb.bus = m::BusKind::Effect;
    verb.gain_db = -2.0f;
    // Bass and this bus are the only tracks here whose effects are changed, and they are the 2
    // tracks that the export's note counts.
    verb.effects.equalizer.bands[0].gain_db = 6.0;
    verb.effects.compressor.ratio = 8.0;
    // The drums are routed here through their output, so this track has to keep the id 5.
    m::Track group = m::track_new(m::TrackId{5}, "Group");
    group.bus = m::BusKind::Group;
    group.pan = 0.5f;

    m::Track keys = m::track_new(m::TrackId{6}, "Keys");
    m::PluginInsert wide = plugin(2, m::PluginFormat::Vst3, kVst3Id, "Wide");
    wide.state = std::vector<std::uint8_t>{'P', 'V', '3', 'S', 2, 0, 0, 0, 7, 8, 1, 0, 0, 0, 9};
    keys.instrument = wide;
    m::MidiClip riff;
    riff.id = m::ClipId{13};
    riff.name = "Riff";
    riff.timeline_start_sec = 1.0;
    riff.duration_sec = 2.0;
    riff.notes = std::vector<m::MidiNote>{{0, 0.5, 60, 0.8f, 0}, {0.5, 1.0, 64, 0.5f, 2}};
    // Controller changes, channel pressure and pitch bend, each lane on its own channel.
    riff.controls = std::vector<m::MidiControl>{{0, 7, 0.5f, 0}, {1, 128, 0.25f, 1}, {1, 129, 0.75f, 0}};
    keys.midi_clips.push_back(riff);

    // Keys stands after the two buses here, while an import lists the buses last. For this reason
    // the round trip looks tracks up by name and not by index.
    for (const m::Track& t : {band, drums, bass, verb, group, keys}) p.tracks.push_back(t);
    m::PluginInsert limiter = plugin(3, m::PluginFormat::Clap, "com.x.limit", "Limiter");
    limiter.state = std::vector<std::uint8_t>{5, 5};
    limiter.automation[1] = std::vector<m::AutomationPoint>{{0, 0.5, 0}};
    p.master_inserts.push_back(limiter);
    // Only this clip has a colour of its own. The others have no entry, and the round trip checks
    // that none appears for them.
    p.clip_colors[m::ClipId{11}] = m::Color{0, 128, 255};
    // Intro ends at 1 s, exactly where Verse starts, so its end can be recovered from the start of
    // the next part. The last part has no such neighbour.
    p.parts = {{"Intro", 0, 1}, {"Verse", 1, 3.5}};
    return p;
}

// Gives the first track of that name, so names in a compared project should be unique.
const m::Track& by_name(const m::Project& p, const std::string& name) {
    for (const m::Track& t : p.tracks)
        if (t.name == name) return t;
    // The result is a reference, so the fallback must outlive the call; hence the static. The
    // failure is recorded without stopping the test, which then compares against an empty track.
    static const m::Track none;
    ADD_FAILURE() << "no track " << name;
    return none;
}

// Makes references comparable between two projects whose ids may differ. No reference gives an
// empty string and an id without a track gives "?", so a dangling reference does not pass for
// none.
std::string name_of(const m::Project& p, std::optional<m::TrackId> id) {
    if (!id) return "";
    for (const m::Track& t : p.tracks)
        if (t.id == *id) return t.name;
    return "?";
}

// The sizes are asserted first, because the loop indexes both lanes by the length of one. Times
// may differ by 1e-9 s and values by 1e-4; the third number of a point is not compared.
void expect_lane_near(const m::AutomationLane& got, const m::AutomationLane& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].time_sec, want[i].time_sec, 1e-9) << what << " " << i;
        EXPECT_NEAR(got[i].value, want[i].value, 1e-4) << what << " " << i;
    }
}

// Works on export_project_copy() alone, without writing an archive: part levels have to be turned
// into volume automation in the copy, while the project passed in stays as it is.
TEST(DawprojectExport, PartLevelsTravelInTheVolumeLane) {
    m::Project p = m::project_new("Parts", 48000, 120.0);
    p.parts = {{"Verse", 0, 10}, {"Chorus", 10, 20}};
    m::Track loud = m::track_new(m::TrackId{1}, "Loud");
    // Loud has a level for Chorus only, which runs from 10 to 20 s. The baked lane must therefore
    // read 0 dB at 5 s, inside Verse, and -6 dB at 15 s.
    loud.part_levels = {{"Chorus", -6.0f}};
    m::Track zero = m::track_new(m::TrackId{2}, "Zero");
    // A level of 0 dB changes nothing, so the volume lane set on the next line has to come out
    // with its single point and no additions.
    zero.part_levels = {{"Verse", 0.0f}};
    zero.automation.insert_or_assign(m::MixerParam::volume(), m::AutomationLane{m::AutomationPoint{1.0, -3.0, 0.0}});
    m::Track plain = m::track_new(m::TrackId{3}, "Plain");
    // The control case: the same lane as Zero, but no part levels at all.
    plain.automation = zero.automation;
    for (const m::Track& t : {loud, zero, plain}) p.tracks.push_back(t);

    const m::Project copy = export_project_copy(p);
    const m::AutomationLane& baked = copy.tracks[0].automation.at(m::MixerParam::volume());
    ASSERT_FALSE(baked.empty());
    EXPECT_EQ(m::automation_value_at(baked, 5.0), 0.0);
    EXPECT_EQ(m::automation_value_at(baked, 15.0), -6.0);
    // The levels now live in the lanes. If they also stayed in the copy, they would be there
    // twice.
    for (const m::Track& t : copy.tracks) EXPECT_TRUE(t.part_levels.empty()) << t.name;
    // Nothing to bake: the lanes stay as they were.
    EXPECT_EQ(copy.tracks[1].automation, zero.automation);
    EXPECT_EQ(copy.tracks[2].automation, plain.automation);
    // Shows that the baking was done on a copy and not on the caller's project.
    EXPECT_EQ(p.tracks[0].part_levels.size(), 1u);
}

// The format has no place for video, so the export must succeed and say what it left out. No
// film.mp4 is written to the folder, and the export does not fail for want of it.
TEST(DawprojectExport, AVideoTrackIsNamedInTheReport) {
    TempFolder dir;
    m::Project p = m::project_new("Film", 48000, 120.0);
    p.video_sources.push_back(m::VideoSource{m::VideoSourceId{1}, dir.path / "film.mp4", std::nullopt, 64, 36, 25.0, 2.0});
    m::Track picture = m::track_new(m::TrackId{1}, "Picture");
    picture.video = true;
    picture.video_clips.push_back(m::VideoClip{m::ClipId{1}, "film", m::VideoSourceId{1}, 0.0, 0.0, 2.0});
    p.tracks.push_back(picture);
    script::ScriptSession session = make_session(p, dir.path);
    auto notes = export_dawproject_op(session, "Film.dawproject");
    ASSERT_TRUE(notes.has_value()) << notes.error().message();
    EXPECT_EQ(texts(*notes), std::vector<std::string>{"Picture: video clips left out (the format holds no video)"});
}

// The full round trip: export, check the archive from outside, import it from another folder and
// compare it with the original field by field. The comparison walks the original's tracks, so
// whatever rich_project() sets on a track should have a matching check in the loop.
TEST(DawprojectExport, ARichProjectComesBackThroughTheArchive) {
    TempFolder dir;
    script::ScriptSession session = make_session(rich_project(dir.path), dir.path);
    // Held by value, so that the comparison after the export would reveal a session that was
    // changed by it.
    const m::Project original = session.project();
    auto notes = export_dawproject_op(session, "Rich.dawproject");
    ASSERT_TRUE(notes.has_value()) << notes.error().message();
    // The report is expected in full. Anything else in the project that was left out would add a
    // line and fail here.
    EXPECT_EQ(texts(*notes), std::vector<std::string>{
                                 "built-in filters, EQ and compressor of 2 track(s) as DAWproject Equalizer and Compressor devices"});
    EXPECT_EQ(session.project(), original);
    EXPECT_EQ(partial_files(dir.path), std::vector<std::string>{});
    expect_valid_archive(dir.path / "Rich.dawproject");

    // The import puts its audio into an "Audio" folder beside the archive. Importing from a folder
    // of its own keeps those files apart from the ones the project was made with.
    fs::create_directories(dir.path / "back");
    fs::copy_file(dir.path / "Rich.dawproject", dir.path / "back" / "Rich.dawproject");
    ImportOptions options;
    options.catalog = catalog();
    auto imported = import_dawproject(dir.path / "back" / "Rich.dawproject", options);
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(imported->notes.empty()) << imported->notes.front().text();
    const m::Project& p = imported->session.project();

    EXPECT_EQ(p.name, "Rich");
    EXPECT_EQ(p.sample_rate, 48000u);
    EXPECT_EQ(p.tempo_bpm, 133.5);
    EXPECT_EQ(p.time_signature, (m::TimeSignature{6, 8}));
    EXPECT_NEAR(p.master_gain_db, -3.0f, 1e-4);
    expect_lane_near(p.master_automation, original.master_automation, "master");
    ASSERT_EQ(p.master_inserts.size(), 1u);
    EXPECT_EQ(p.master_inserts[0].plugin, original.master_inserts[0].plugin);
    EXPECT_EQ(p.master_inserts[0].state, original.master_inserts[0].state);
    EXPECT_EQ(p.master_inserts[0].automation, original.master_inserts[0].automation);

    // Folders and tracks come first, buses after them.
    std::vector<std::string> names;
    for (const m::Track& t : p.tracks) names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Band", "Drums & \"Kit\"", "Bass", "Keys", "Verb", "Group"}));
    for (const m::Track& want : original.tracks) {
        const m::Track& got = by_name(p, want.name);
        // Levels and pans are compared within a tolerance, flags, colours and notes exactly.
        EXPECT_NEAR(got.gain_db, want.gain_db, 1e-4) << want.name;
        EXPECT_NEAR(got.pan, want.pan, 1e-6) << want.name;
        EXPECT_EQ(got.muted, want.muted) << want.name;
        EXPECT_EQ(got.soloed, want.soloed) << want.name;
        EXPECT_EQ(got.folder, want.folder) << want.name;
        EXPECT_EQ(got.bus, want.bus) << want.name;
        EXPECT_EQ(got.color, want.color) << want.name;
        EXPECT_EQ(got.note, want.note) << want.name;
        EXPECT_EQ(got.effects, want.effects) << want.name;
        // Parent, output and send targets are compared by track name, since an id has meaning only
        // within its own project.
        EXPECT_EQ(name_of(p, got.parent), name_of(original, want.parent)) << want.name;
        EXPECT_EQ(name_of(p, got.output), name_of(original, want.output)) << want.name;
        ASSERT_EQ(got.sends.size(), want.sends.size()) << want.name;
        for (std::size_t i = 0; i < got.sends.size(); ++i) {
            EXPECT_EQ(name_of(p, got.sends[i].target), name_of(original, want.sends[i].target));
            EXPECT_NEAR(got.sends[i].gain_db, want.sends[i].gain_db, 1e-4);
            EXPECT_EQ(got.sends[i].pre_fader, want.sends[i].pre_fader);
            EXPECT_EQ(got.sends[i].muted, want.sends[i].muted);
        }
        ASSERT_EQ(got.automation.size(), want.automation.size()) << want.name;
        // Steps through both containers together. This is sound because their sizes were just
        // asserted to be equal, so w cannot run past its end.
        for (auto [g, w] = std::pair{got.automation.begin(), want.automation.begin()}; g != got.automation.end(); ++g, ++w) {
            // Compares the kind only: a send's parameter also carries the target's id, which may
            // be numbered differently after the import.
            EXPECT_EQ(g->first.kind, w->first.kind);
            expect_lane_near(g->second, w->second, want.name);
        }
        ASSERT_EQ(got.inserts.size(), want.inserts.size()) << want.name;
        for (std::size_t i = 0; i < got.inserts.size(); ++i) {
            EXPECT_EQ(got.inserts[i].plugin, want.inserts[i].plugin);
            EXPECT_EQ(got.inserts[i].bypass, want.inserts[i].bypass);
            EXPECT_EQ(got.inserts[i].note, want.inserts[i].note);
            EXPECT_EQ(got.inserts[i].state, want.inserts[i].state);
            EXPECT_EQ(got.inserts[i].automation, want.inserts[i].automation);
        }
        // Asserted before the contents are read, so that want.instrument holds a value whenever
        // got.instrument does.
        ASSERT_EQ(got.instrument.has_value(), want.instrument.has_value()) << want.name;
        if (got.instrument) {
            EXPECT_EQ(got.instrument->plugin, want.instrument->plugin);
            EXPECT_EQ(got.instrument->state, want.instrument->state);
        }

        ASSERT_EQ(got.clips.size(), want.clips.size()) << want.name;
        for (std::size_t i = 0; i < got.clips.size(); ++i) {
            const m::Clip& g = got.clips[i];
            const m::Clip& w = want.clips[i];
            EXPECT_EQ(g.name, w.name);
            EXPECT_NEAR(g.timeline_start_sec, w.timeline_start_sec, 1e-9) << w.name;
            EXPECT_NEAR(g.source_offset_sec, w.source_offset_sec, 1e-9) << w.name;
            EXPECT_NEAR(g.duration_sec, w.duration_sec, 1e-9) << w.name;
            EXPECT_EQ(g.fade_in_sec, w.fade_in_sec) << w.name;
            EXPECT_EQ(g.fade_out_sec, w.fade_out_sec) << w.name;
            ASSERT_EQ(g.warp_map.points.size(), w.warp_map.points.size()) << w.name;
            for (std::size_t k = 0; k < g.warp_map.points.size(); ++k) {
                EXPECT_NEAR(g.warp_map.points[k].source_sec, w.warp_map.points[k].source_sec, 1e-9) << w.name;
                EXPECT_NEAR(g.warp_map.points[k].timeline_sec, w.warp_map.points[k].timeline_sec, 1e-9) << w.name;
            }
            // Each clip is looked up under its own id in its own project, because the two ids need
            // not agree.
            auto colour = original.clip_colors.find(w.id);
            auto back = p.clip_colors.find(g.id);
            // Presence must match first: a clip without a colour has to come back without one. The
            // condition below then guards the iterators, since this check does not stop the test
            // on failure.
            EXPECT_EQ(colour == original.clip_colors.end(), back == p.clip_colors.end()) << w.name;
            if (colour != original.clip_colors.end() && back != p.clip_colors.end()) {
                EXPECT_EQ(back->second, colour->second);
            }
        }
        ASSERT_EQ(got.midi_clips.size(), want.midi_clips.size()) << want.name;
        for (std::size_t i = 0; i < got.midi_clips.size(); ++i) {
            EXPECT_EQ(got.midi_clips[i].name, want.midi_clips[i].name);
            // EXPECT_DOUBLE_EQ allows only a few units in the last place, a tighter bound than the
            // 1e-9 used for audio clips.
            EXPECT_DOUBLE_EQ(got.midi_clips[i].timeline_start_sec, want.midi_clips[i].timeline_start_sec);
            EXPECT_DOUBLE_EQ(got.midi_clips[i].duration_sec, want.midi_clips[i].duration_sec);
            EXPECT_EQ(got.midi_clips[i].notes, want.midi_clips[i].notes);
            EXPECT_EQ(got.midi_clips[i].controls, want.midi_clips[i].controls) << want.midi_clips[i].name;
        }
    }

    // The file at the project's rate is copied unchanged; the other is converted to it.
    const fs::path audio = dir.path / "back" / "Audio";
    EXPECT_EQ(file_text(audio / "drums.wav"), file_text(dir.path / "drums.wav"));
    ASSERT_EQ(p.audio_sources.size(), 2u);
    EXPECT_EQ(p.audio_sources[1].path, audio / "bass.wav");
    EXPECT_EQ(p.audio_sources[1].sample_rate, 48000u);
    // 88200 frames at 44100 Hz last 2 s, which at 48000 Hz is 96000 frames.
    EXPECT_EQ(p.audio_sources[1].duration_frames, 96000u);

    // Markers come back as parts with the same starts; each part ends where the next begins.
    ASSERT_EQ(p.parts.size(), 2u);
    EXPECT_EQ(p.parts[0], (m::SongPart{"Intro", 0, 1}));
    EXPECT_EQ(p.parts[1].name, "Verse");
    // The end of the last part is not compared, as a marker gives only a start.
    EXPECT_EQ(p.parts[1].start_sec, 1.0);
}

// Covers edits that have no direct counterpart in the format. Some are rendered into audio, some
// are turned into other values, and the rest are named in the report.
TEST(DawprojectExport, EditsTheFormatCannotCarryAreRenderedOrNoted) {
    TempFolder dir;
    write_test_wav(dir.path / "a.wav", 48000, 4800);
    m::Project p = m::project_new("Song", 48000, 120);
    p.audio_sources.push_back(source_of(1, dir.path / "a.wav", 48000, 1, 4800));
    m::Track t = m::track_new(m::TrackId{1}, "Vox");
    // Nine clips of 0.1 s, laid end to end, each playing the whole source of 4800 frames at 48
    // kHz.
    for (std::uint64_t i = 0; i < 9; ++i) {
        m::Clip c = clip_of(i + 1, "Take", 1, static_cast<double>(i) * 0.1, 0, 0.1);
        // The clip's own gain is what makes the export render it, which gives the "9 clip(s)" in
        // the report.
        c.gain_db = -3.0f;
        c.fade_out_sec = i == 0 ? 0.5 : 0.0;  // longer than the clip: as the render plays it
        t.clips.push_back(c);
    }
    t.effects.compressor.enabled = true;
    t.effects.prep.invert_left = true;
    // 4800 samples at 48 kHz are 0.1 s. The delay is not reported as lost, because it moves the
    // clips instead.
    t.effects.prep.delay_samples = 4800;
    m::Track muted = m::track_new(m::TrackId{2}, "Muted clip");
    // The muted clip is not among the 9 rendered ones; it turns up later in the import's note.
    m::Clip off = clip_of(20, "Off", 1, 0, 0, 0.1);
    off.muted = true;
    off.fade_in_sec = 0.01;
    muted.clips.push_back(off);
    p.tracks.push_back(t);
    p.tracks.push_back(muted);
    // Three assignments over two tracks, which the report counts together as 3.
    p.midi_mappings = {{1, std::nullopt, m::MidiTarget::gain(m::TrackId{1})},
                       {2, std::nullopt, m::MidiTarget::pan(m::TrackId{1})},
                       {3, std::nullopt, m::MidiTarget::gain(m::TrackId{2})}};
    script::ScriptSession session = make_session(p, dir.path);

    // The extension is accepted in capitals, and the file keeps the spelling that was asked for.
    auto notes = export_dawproject_op(session, "song.DAWPROJECT");
    ASSERT_TRUE(notes.has_value()) << notes.error().message();
    // The whole list is compared, so a change to the wording or the order of the notes has to be
    // made here as well.
    EXPECT_EQ(texts(*notes), (std::vector<std::string>{
                                 "Vox: bus delay, right channel delay, polarity or mono low end left out",
                                 "built-in filters, EQ and compressor of 1 track(s) as DAWproject Equalizer and "
                                 "Compressor devices",
                                 "9 clip(s) with note edits, transposition or event volume, as rendered audio",
                                 "3 MIDI learn assignment(s)"}));
    expect_valid_archive(dir.path / "song.DAWPROJECT");
    EXPECT_EQ(partial_files(dir.path), std::vector<std::string>{});

    auto imported = import_dawproject(dir.path / "song.DAWPROJECT");
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
    std::vector<std::string> import_notes;
    for (const ImportNote& note : imported->notes) import_notes.push_back(note.text());
    EXPECT_EQ(import_notes, std::vector<std::string>{"1 muted clip(s)"});
    const m::Track& vox = imported->session.project().tracks[0];
    ASSERT_EQ(vox.clips.size(), 9u);
    EXPECT_EQ(vox.effects.compressor, session.project().tracks[0].effects.compressor);
    // The polarity switch is named in the report as left out, so the imported track has it off.
    EXPECT_FALSE(vox.effects.prep.invert_left);
    // The channel delay became a later start: 4800 samples at 48 kHz.
    EXPECT_NEAR(vox.clips[0].timeline_start_sec, 0.1, 1e-12);
    // A rendered clip keeps its fade, which its audio does not hold.
    EXPECT_EQ(vox.clips[0].fade_out_sec, 0.1);
    // The first clip asked for a fade of 0.5 s but lasts only 0.1 s, so its fade came back cut to
    // 0.1 s. This clip had none and must not gain one.
    EXPECT_EQ(vox.clips[1].fade_out_sec, 0.0);
    // The nine takes shared one source and one name before the export. Each was rendered to a file
    // of its own, so there are now nine sources.
    EXPECT_EQ(imported->session.project().audio_sources.size(), 9u);
    // The rendered take carries its gain.
    auto archive = DawprojectArchive::open(dir.path / "song.DAWPROJECT");
    auto rendered = archive->read_entry("audio/Take (Sonavel 1).wav");
    ASSERT_TRUE(rendered.has_value());
    // 68 bytes before the samples and 4800 mono frames of 4 bytes: 19268 bytes.
    EXPECT_EQ(rendered->size(), 68u + 4800u * 4u);
}

// Covers which names are accepted, that equal projects give equal archives, and that a failed
// export does not touch an archive already in place.
TEST(DawprojectExport, TheDestinationIsReplacedOnlyByACompleteArchive) {
    TempFolder dir;
    write_test_wav(dir.path / "a.wav", 48000, 4800);
    m::Project p = m::project_new("Song", 48000, 120);
    p.audio_sources.push_back(source_of(1, dir.path / "a.wav", 48000, 1, 4800));
    // No gone.wav is written. No clip of this project uses the source, so the exports from this
    // session succeed in spite of it.
    p.audio_sources.push_back(source_of(2, dir.path / "gone.wav", 44100, 1, 4410));
    m::Track t = m::track_new(m::TrackId{1}, "T");
    t.clips.push_back(clip_of(1, "a", 1, 0, 0, 0.1));
    p.tracks.push_back(t);
    script::ScriptSession session = make_session(p, dir.path);

    // Another extension, none at all, a bare extension without a name before it, and the right one
    // followed by another: what counts is the last extension, and it needs a name.
    for (const char* name : {"song.zip", "song", ".dawproject", "Mix.dawproject.zip"}) {
        auto refused = export_dawproject_op(session, name);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message(), "export_dawproject requires a .dawproject filename");
    }
    fs::create_directories(dir.path / "out");
    // A relative name is taken from the session's folder, as the later reads from dir.path show;
    // the next call passes a full path.
    ASSERT_TRUE(export_dawproject_op(session, "out/first.dawproject").has_value());
    ASSERT_TRUE(export_dawproject_op(session, dir.path / "out" / "second.dawproject").has_value());
    // The same project gives the same bytes: every entry has the same fixed time.
    EXPECT_EQ(file_text(dir.path / "out" / "first.dawproject"), file_text(dir.path / "out" / "second.dawproject"));

    // A clip on a source whose file is gone makes the export fail; the old archive stays.
    m::Project with_gone = p;
    // Uses source 2, whose file does not exist, so only this copy of the project fails to export.
    with_gone.tracks[0].clips.push_back(clip_of(2, "gone", 2, 0, 0, 0.1));
    script::ScriptSession broken = make_session(with_gone, dir.path);
    // Read before the failing call, to be compared with what the file holds after it.
    const std::string before = file_text(dir.path / "out" / "first.dawproject");
    auto failed = export_dawproject_op(broken, "out/first.dawproject");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, script::AppError::Kind::Audio) << failed.error().message();
    EXPECT_EQ(file_text(dir.path / "out" / "first.dawproject"), before);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path / "out")) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // The complete listing is compared, so a temporary file left by the failed export would show
    // up here under any name.
    EXPECT_EQ(left, (std::vector<std::string>{"first.dawproject", "second.dawproject"}));

    // A replaced archive keeps its permission bits: a private one stays private.
    for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0664)}) {
        // 0664 is the telling case: under a usual umask of 022 a newly made file could not have
        // the group's write bit, so the mode has to be taken over from the old file.
        fs::permissions(dir.path / "out" / "first.dawproject", mode);
        ASSERT_TRUE(export_dawproject_op(session, "out/first.dawproject").has_value());
        EXPECT_EQ(fs::status(dir.path / "out" / "first.dawproject").permissions(), mode);
    }
}

// A disk that cannot take the archive, or a folder that cannot be written, fails with the name
// of the file asked for and what to do, and leaves nothing there.
TEST(DawprojectExport, AWriteTheDiskRefusesNamesTheFileAndWhatToDo) {
    TempFolder dir;
    write_test_wav(dir.path / "a.wav", 48000, 96000);
    m::Project p = m::project_new("Song", 48000, 120);
    p.audio_sources.push_back(source_of(1, dir.path / "a.wav", 48000, 1, 96000));
    m::Track t = m::track_new(m::TrackId{1}, "T");
    t.clips.push_back(clip_of(1, "a", 1, 0, 0, 2.0));
    p.tracks.push_back(t);
    // Only a mount point. The disk is mounted over it in the child process, and the parent goes on
    // seeing an empty folder.
    const fs::path disk = dir.path / "disk";
    fs::create_directories(disk);
    // The expected messages hold this full path, so the error must name the requested file and not
    // the temporary one that could not be written.
    const std::string target = (disk / "song.dawproject").string();
    struct Case {
        const char* options;
        unsigned long flags;
        std::string error;
    };
    // The first disk is writable but has just 64 KiB, less than the archive of this 2 s clip
    // needs. The second has more room but is read-only, so not even the temporary file can be
    // made.
    for (const Case& c : std::vector<Case>{
             {"size=64k", 0,
              "cannot write " + target + ": Write error: No space left on device; free space on that disk or export to "
                                         "another folder"},
             {"size=1m", MS_RDONLY,
              "cannot write " + target + ": Failure to create temporary file: Read-only file system; export to a "
                                         "folder you can write to"},
         }) {
        SCOPED_TRACE(c.options);
        // The child reports through its returned string. A failed EXPECT inside it would be
        // recorded in the child's memory only and be lost to this test.
        const std::string outcome = interchange::testing::in_child([&] {
            if (!interchange::testing::mount_own_disk(disk, c.options, c.flags)) return std::string("cannot mount");
            script::ScriptSession session = make_session(p, dir.path);
            auto exported = export_dawproject_op(session, disk / "song.dawproject");
            // Counted inside the child, while the disk is still mounted there; the parent cannot
            // see what is on it.
            return (exported ? std::string("exported") : exported.error().message()) + " | " +
                   std::to_string(interchange::testing::entries_in(disk));
        });
        // Mounting needs rights that many environments do not grant. The macro returns from the
        // whole test, so the second case is skipped along with the first.
        if (outcome == "cannot mount") GTEST_SKIP() << "no tmpfs can be mounted here";
        // The trailing 0 is the number of entries on the disk: neither an archive nor a temporary
        // file may remain.
        EXPECT_EQ(outcome, c.error + " | 0");
    }
}

// Temporary files carry the id of the process that writes them. An export removes those whose
// process has ended and must leave those of a running one.
TEST(DawprojectExport, AnExportClearsWhatKilledExportsLeftAndNoLiveOnes) {
    TempFolder dir;
    script::ScriptSession session = make_session(m::project_new("Song", 48000, 120), dir.path);
    const std::string dead = std::to_string(testsupport::ended_process());
    // Uses the id of the test process itself, which is certainly running while the export looks at
    // the file.
    const std::string live = "other.dawproject.partial." + std::to_string(::getpid()) + ".Zz99Yy";
    // Ended processes are represented in both forms of the name, with and without the part after
    // the process id.
    for (const std::string& name : {"song.dawproject.partial." + dead, "song.dawproject.partial." + dead + ".Ab12Cd", live})
        std::ofstream(dir.path / name) << "half an archive";
    ASSERT_TRUE(export_dawproject_op(session, "song.dawproject").has_value());
    // Exactly one file remains, so the export also removed its own temporary file.
    EXPECT_EQ(partial_files(dir.path), std::vector<std::string>{live});
    expect_valid_archive(dir.path / "song.dawproject");
}

// Goes through the script engine instead of calling the export directly, and loads the written
// archive back into the same session.
TEST(DawprojectExport, ScriptFunctionsExportAndLoad) {
    TempFolder dir;
    write_test_wav(dir.path / "a.wav", 48000, 4800);
    script::ScriptSession session = make_session(m::project_new("Song", 48000, 120.0), dir.path);
    ASSERT_TRUE(script::import_files(session, {{std::nullopt, "a.wav"}}, 0.0));
    // The session is moved into the shared one here. From now on the test reaches it only through
    // the lock.
    script::SharedSession shared = script::share_session(std::move(session));
    rhai::Engine engine;
    script::Registrar r{engine, shared};
    register_interchange_functions(r);

    auto notes = engine.eval("export_dawproject(\"song.dawproject\")");
    ASSERT_TRUE(notes) << notes.error().to_string();
    ASSERT_TRUE(notes->is_array());
    // Nothing in this project had to be left out or converted, so the script gets an empty array
    // and not an error or a unit value.
    EXPECT_TRUE(notes->as_array().empty());
    auto refused = engine.eval("export_dawproject(\"song.zip\")");
    ASSERT_FALSE(refused);
    // Searched for within the text, because the engine's error may put words of its own around the
    // message.
    EXPECT_NE(refused.error().to_string().find("export_dawproject requires a .dawproject filename"), std::string::npos);

    ASSERT_TRUE(engine.eval("load_project(\"song.dawproject\")")) << "load";
    auto guard = shared.lock();
    ASSERT_TRUE(guard.has_value());
    // The session began as "Song". The lower-case name matches the archive's file name and shows
    // that the project was really replaced.
    EXPECT_EQ((*guard)->project().name, "song");
    EXPECT_EQ((*guard)->project().tracks.size(), 1u);
    EXPECT_TRUE((*guard)->controller.can_undo());
}

}  // namespace
