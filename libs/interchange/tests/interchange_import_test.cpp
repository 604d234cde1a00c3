#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "interchange/interchange_import.hpp"
#include "interchange/interchange_notes.hpp"
#include "graph/audio_cache.hpp"
#include "model/project_file.hpp"
#include "script/batch.hpp"
#include "script/session_edits.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/script_fixture.hpp"
#include "catalog_fixture.hpp"

namespace {

using namespace daw;
using interchange::ExportNote;
using interchange::ImportNote;
using script::testing::make_session;
using script::testing::TempFolder;
using script::testing::write_test_wav;
namespace fs = std::filesystem;
namespace m = daw::model;

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

void write_project(const fs::path& path, const m::Project& project) {
    auto text = m::write_project_file(project);
    ASSERT_TRUE(text.has_value());
    write_text(path, *text);
}

TEST(InterchangeNotes, EveryKindHasItsText) {
    using IK = ImportNote::Kind;
    struct ImportCase { ImportNote note; std::string text; };
    for (const ImportCase& c : std::vector<ImportCase>{
             {ImportNote::named(IK::PluginNotInstalled, "Lead", "Bright"), "Lead: plugin Bright is not installed"},
             {ImportNote::named(IK::DeviceCannotRun, "Lead", "Old"), "Lead: Old cannot run here (VST2, AU or note effect)"},
             {ImportNote::named(IK::ForeignBuiltIn, "Lead", "Compressor"), "Lead: the other DAW's built-in Compressor"},
             {ImportNote::named(IK::TooManyPlugins, "Lead"), "Lead: plugins beyond the first 16"},
             {ImportNote::named(IK::BusChannel, "VCA 1"), "FX/group channel VCA 1 (no buses yet)"},
             {ImportNote::named(IK::SendsNotCarried, "Lead"), "Lead: sends (no buses yet)"},
             {ImportNote::named(IK::MixAutomation, "Lead"), "Lead: volume, pan or mute automation"},
             {ImportNote::named(IK::MissingAudio, "audio/a.wav"), "audio file audio/a.wav is missing"},
             {ImportNote::counted(IK::Fades, 3), "fades on 3 clip(s)"},
             {ImportNote::counted(IK::LoopRepeats, 1), "repeats of 1 looped clip(s)"},
             {ImportNote::counted(IK::MutedClips, 2), "2 muted clip(s)"},
             {ImportNote::tempo_changes(120.0), "tempo changes (kept 120 BPM)"},
             {ImportNote::tempo_changes(133.5), "tempo changes (kept 133.5 BPM)"},
             {ImportNote::time_signature(300, 4), "time signature 300/4"},
             {ImportNote::counted(IK::UnreadMarkers, 5), "5 marker(s)"},
             {ImportNote::counted(IK::StretchedClips, 4),
              "4 clip(s) transposed beyond an octave or stretched beyond 0.5\u20132\u00d7"},
             {ImportNote::named(IK::OutsideAudio, "/samples/a.wav"),
              "audio file /samples/a.wav is used from outside the project's folder"},
         })
        EXPECT_EQ(c.note.text(), c.text);

    using EK = ExportNote::Kind;
    struct ExportCase { ExportNote note; std::string text; };
    for (const ExportCase& c : std::vector<ExportCase>{
             {ExportNote::counted(EK::RenderedClips, 9),
              "9 clip(s) with note edits, transposition or event volume, as rendered audio"},
             {ExportNote::named(EK::FaderCapped, "Bass"), "Bass: fader above +6 dB, set to +6 dB"},
             {ExportNote::named(EK::SplitAudioAndMidi, "Keys"), "Keys: audio and MIDI clips, split into two tracks"},
             {ExportNote::named(EK::DefaultPluginState, "Keys", "Synth"), "Keys: Synth opens with its default settings"},
             {ExportNote::counted(EK::MidiLearnLeftOut, 3), "3 MIDI learn assignment(s)"},
             {ExportNote::counted(EK::BuiltInAsPlugins, 2),
              "built-in filters, EQ and compressor of 2 track(s) as DAWproject Equalizer and Compressor devices"},
             {ExportNote::named(EK::BuiltInLeftOut, "Bass", "Pro-Q 4, Pro-C 3"),
              "Bass: built-in EQ or compressor left out (Pro-Q 4, Pro-C 3 not installed)"},
             {ExportNote::named(EK::ChannelFeaturesLeftOut, "Bass"),
              "Bass: bus delay, right channel delay, polarity or mono low end left out"},
         })
        EXPECT_EQ(c.note.text(), c.text);
}

TEST(ImportPipeline, NamesAndKindsComeFromTheFileName) {
    TempFolder dir;
    struct Case { std::string file; std::string name; interchange::ProjectFileKind kind; };
    for (const Case& c : std::vector<Case>{
             {"x.cpr", "x", interchange::ProjectFileKind::Cpr},
             {"x.y.cpr", "x.y", interchange::ProjectFileKind::Cpr},
             {"Song.DawProject", "Song", interchange::ProjectFileKind::Dawproject},
             {"song.dawproject.zip", "song.dawproject", interchange::ProjectFileKind::Own},
             {".dawproject", ".dawproject", interchange::ProjectFileKind::Own},
             {"notes.txt", "notes", interchange::ProjectFileKind::Own},
         }) {
        write_text(dir.path / c.file, "x");
        auto start = interchange::start_import(dir.path / c.file, "DAWproject");
        ASSERT_TRUE(start.has_value()) << c.file;
        EXPECT_EQ(start->name, c.name);
        EXPECT_EQ(start->folder, dir.path);
        EXPECT_EQ(interchange::project_file_kind(dir.path / c.file), c.kind) << c.file;
    }
    EXPECT_EQ(interchange::start_import(dir.path / "missing.cpr", "Cubase").error().kind, script::AppError::Kind::Io);
}

TEST(ImportPipeline, DecodedSourcesTakeTheirPositionsAndFailuresBecomeNotesInOrder) {
    TempFolder dir;
    write_test_wav(dir.path / "a.wav", 48000, 24000);
    write_test_wav(dir.path / "c.wav", 24000, 24000);
    write_text(dir.path / "b.wav", "not audio");
    auto start = interchange::start_import(dir.path / "a.wav", "x");
    ASSERT_TRUE(start.has_value());
    auto scratch = interchange::scratch_session(*start);
    ASSERT_TRUE(scratch.has_value());

    m::Project project = m::project_new("x", 48000, 120.0);
    std::vector<ImportNote> notes;
    auto table = interchange::decode_import_sources(
        *scratch, {{0, dir.path / "a.wav"}, {1, dir.path / "b.wav"}, {3, dir.path / "missing.wav"}, {4, dir.path / "c.wav"}},
        48000, project, notes);

    ASSERT_EQ(project.audio_sources.size(), 2u);
    EXPECT_EQ(project.audio_sources[0].id, m::AudioSourceId{1});
    EXPECT_EQ(project.audio_sources[1].id, m::AudioSourceId{5});
    EXPECT_EQ(project.audio_sources[1].sample_rate, 24000u);
    EXPECT_FALSE(project.audio_sources[0].content_hash.empty());
    ASSERT_EQ(table.size(), 2u);
    EXPECT_DOUBLE_EQ(table.at(0).seconds, 0.5);
    EXPECT_DOUBLE_EQ(table.at(4).seconds, 1.0);
    EXPECT_EQ(table.at(4).id, m::AudioSourceId{5});
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].text(), "audio file " + (dir.path / "b.wav").string() + " is missing");
    EXPECT_EQ(notes[1].text(), "audio file " + (dir.path / "missing.wav").string() + " is missing");

    // The new session takes the decoded audio over and the plug-in list as its catalog; an
    // invalid project makes no session.
    const std::vector<tools::PluginDescriptor> listed{
        daw::interchange::testing::installed(m::PluginFormat::Clap, "/b.clap", "com.x.bright", "Bright")};
    auto finished = interchange::finish_import(project, *start, std::move(*scratch), listed);
    ASSERT_TRUE(finished.has_value()) << finished.error().message();
    EXPECT_TRUE(finished->audio_cache && !finished->audio_cache->entries.empty());
    EXPECT_EQ(finished->plugin_catalog, listed);

    m::Project invalid = m::project_new("x", 48000, 120.0);
    invalid.tracks.push_back(m::track_new(m::TrackId{1}, "a"));
    invalid.tracks.push_back(m::track_new(m::TrackId{1}, "b"));
    auto refused = interchange::finish_import(invalid, *start, *interchange::scratch_session(*start), {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, script::AppError::Kind::Model);
    EXPECT_EQ(refused.error().message(), "invalid project: duplicate track ID");
}

// A project file in a folder of its own, with one relative source and a clip of ID 500.
struct LoadFixture {
    LoadFixture() : session(make_session(m::project_new("Current", 48000, 120.0), dir.path)) {
        fs::create_directories(dir.path / "other");
        m::Project p = m::project_new("Loaded", 48000, 120.0);
        m::AudioSource source;
        source.id = m::AudioSourceId{3};
        source.path = "take.wav";
        source.sample_rate = 48000;
        source.channels = 1;
        source.duration_frames = 4800;
        p.audio_sources.push_back(source);
        m::Track t = m::track_new(m::TrackId{7}, "Lead");
        m::Clip clip;
        clip.id = m::ClipId{500};
        clip.name = "take";
        clip.source_id = source.id;
        clip.duration_sec = 0.1;
        t.clips.push_back(clip);
        p.tracks.push_back(t);
        write_project(dir.path / "other" / "loaded.txt", p);
    }
    TempFolder dir;
    script::ScriptSession session;
};

TEST(LoadProject, ReplacesTheProjectAsOneUndoStepAndRaisesTheCounters) {
    LoadFixture f;
    f.session.next_clip_id = 40;
    f.session.next_track_id = 100;
    ASSERT_TRUE(interchange::import_project_file(f.session, "other/loaded.txt").has_value());
    const m::Project& p = f.session.project();
    EXPECT_EQ(p.name, "Loaded");
    EXPECT_EQ(p.audio_sources[0].path, f.dir.path / "other" / "take.wav");
    EXPECT_EQ(f.session.next_clip_id, 501);
    EXPECT_EQ(f.session.next_track_id, 100);
    EXPECT_EQ(f.session.next_source_id, 4);
    EXPECT_EQ(f.session.analysis_undo.size(), 1u);
    EXPECT_EQ(f.session.base_folder, f.dir.path);
    ASSERT_TRUE(script::session_undo(f.session));
    EXPECT_EQ(f.session.project().name, "Current");

    // The kind comes from the file a link leads to, not from the link's name.
    fs::create_symlink(f.dir.path / "other" / "loaded.txt", f.dir.path / "link.cpr");
    ASSERT_TRUE(interchange::import_project_file(f.session, "link.cpr").has_value());
    EXPECT_EQ(f.session.project().name, "Loaded");
    ASSERT_TRUE(script::session_undo(f.session));

    // Inside a batch the load becomes part of the batch and pushes nothing on the session's ring.
    const std::size_t ring = f.session.analysis_undo.size();
    script::begin_session_batch(f.session);
    ASSERT_TRUE(interchange::import_project_file(f.session, f.dir.path / "other" / "loaded.txt").has_value());
    EXPECT_EQ(f.session.analysis_undo.size(), ring);
    ASSERT_TRUE(script::rollback_batch_in_session(f.session).has_value());
    EXPECT_EQ(f.session.project().name, "Current");
}

TEST(LoadProject, FailuresLeaveTheSessionAsItWas) {
    LoadFixture f;
    m::Project huge = m::project_new("Huge", 48000, 120.0);
    huge.tracks.push_back(m::track_new(m::TrackId{std::uint64_t{1} << 63}, "far"));
    write_project(f.dir.path / "huge.orvo", huge);
    write_text(f.dir.path / "real.bak", "not a project");
    write_text(f.dir.path / "song.CPR", "not a project");

    struct Case { std::string path; script::AppError::Kind kind; std::string message; };
    for (const Case& c : std::vector<Case>{
             {"missing.dawproject", script::AppError::Kind::Io, (f.dir.path / "missing.dawproject").string() + ": No such file or directory"},
             {"missing.cpr", script::AppError::Kind::Io, (f.dir.path / "missing.cpr").string() + ": No such file or directory"},
             {"huge.orvo", script::AppError::Kind::Invalid, "project ID exceeds Rhai's signed 64-bit range"},
             {"song.CPR", script::AppError::Kind::Invalid, "not a Cubase project (.cpr)"},
         }) {
        auto loaded = interchange::import_project_file(f.session, c.path);
        ASSERT_FALSE(loaded.has_value()) << c.path;
        EXPECT_EQ(loaded.error().kind, c.kind) << c.path;
        EXPECT_EQ(loaded.error().message(), c.message);
    }
    auto bak = interchange::import_project_file(f.session, "real.bak");
    ASSERT_FALSE(bak.has_value());
    EXPECT_EQ(bak.error().kind, script::AppError::Kind::Model);
    EXPECT_EQ(f.session.project().name, "Current");
    EXPECT_FALSE(f.session.controller.can_undo());
    EXPECT_TRUE(f.session.analysis_undo.empty());
}

}  // namespace
