/*
 * Builds whole project files as bytes, writes them to a temporary folder and imports them,
 * checking the session, the notes and the errors that come back. One built song serves two
 * purposes: as it stands it mixes material that can be kept with material that must be left out
 * and noted, and with its MIDI part moved before the start it becomes a project the model refuses.
 * A project with an empty track list pins the defaults.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "interchange/cpr_import.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/cpr_bytes.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
using namespace cpr_test;
namespace m = daw::model;
namespace fs = std::filesystem;

// The stream is a temporary, so it closes at the end of the statement and the bytes are written
// out before an import opens the file. Binary mode keeps bytes that look like line ends from being
// translated.
void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

// A song at 100 BPM: "Drums" with clips on a found file, a missing one and one that does not
// decode, and a VST3 insert; "Keys" with a MIDI part starting at `midi_start` ticks.
Bytes song(double midi_start = 0.0) {
    ObjectStream s;
    // The 3 counts the entries that follow: the tempo track, Drums and Keys. A track added here
    // needs the count raised with it.
    const Arrangement a = begin_arrangement(s, 3);
    tempo_track(s, {}, 100.0f, 1);
    const std::size_t drums = s.begin("MAudioTrackEvent");
    const std::size_t node = begin_list_node(s, "Drums", 3);
    audio_event(s, 0, 22050, 0, ClipFile{"Kick", "kick.wav", "/nowhere", 44100.0f});
    audio_event(s, 480, 22050, 0, ClipFile{"Gone", "gone.wav", "/nowhere", 44100.0f});
    audio_event(s, 960, 22050, 0, ClipFile{"Broken", "broken.wav", "/nowhere", 44100.0f});
    s.end(node);
    const std::size_t channel = begin_channel(s, 1);
    // Each count must match the members written after it: the slot's 2 are State and Plugin, and
    // the Plugin's 2 are Plugin UID and Plugin Name.
    member_list(s, "InsertFolder", 1);
    member_list_array(s, "Slot", 1).u32(2);
    member_int(s, "State", 1);
    member_list(s, "Plugin", 2);
    member_list(s, "Plugin UID", 1);
    member_string(s, "GUID", "0123456789ABCDEF0011223344556677");
    member_string(s, "Plugin Name", "Verb");
    s.end(channel);
    s.end(drums);
    const std::size_t keys = s.begin("MInstrumentTrackEvent");
    const std::size_t keys_node = begin_list_node(s, "Keys", 1);
    midi_part(s, midi_start, 1920, 0, "Chords", {{0x90, 0, 0, 60, 100, 480}});
    s.end(keys_node);
    s.end(keys);
    s.end(a.list);
    end_arrangement(s, a);
    return project_file(s);
}

TEST(CprImport, ImportsTracksAudioAndNotes) {
    script::testing::TempFolder dir;
    // The clip gives /nowhere as its folder, so the import has to find kick.wav by name in the
    // Audio folder beside the project.
    script::testing::write_test_wav(dir.path / "Audio" / "kick.wav", 44100, 44100);
    std::ofstream(dir.path / "Audio" / "broken.wav") << "not audio";
    write_file(dir.path / "Take three.final.cpr", song());

    interchange::ImportOptions options;
    // An empty catalog means no plugin counts as installed, so the result does not depend on the
    // machine that runs the test.
    options.catalog = std::vector<tools::PluginDescriptor>{};
    auto imported = interchange::import_cpr(dir.path / "Take three.final.cpr", options);
    ASSERT_TRUE(imported) << imported.error().message();
    const m::Project& p = imported->session.project();
    // Only the last extension is removed; the dot inside the name stays.
    EXPECT_EQ(p.name, "Take three.final");
    EXPECT_EQ(p.sample_rate, 44100u);
    EXPECT_EQ(p.tempo_bpm, 100.0);
    ASSERT_EQ(p.audio_sources.size(), 1u);
    EXPECT_EQ(p.audio_sources[0].id, m::AudioSourceId{1});
    ASSERT_EQ(p.tracks.size(), 2u);
    const m::Track& drums = p.tracks[0];
    EXPECT_EQ(drums.name, "Drums");
    ASSERT_EQ(drums.clips.size(), 1u);
    EXPECT_EQ(drums.clips[0].name, "Kick");
    // 22050 samples at 44100 Hz last half a second.
    EXPECT_DOUBLE_EQ(drums.clips[0].duration_sec, 0.5);
    EXPECT_TRUE(drums.inserts.empty());
    const m::Track& keys = p.tracks[1];
    ASSERT_EQ(keys.midi_clips.size(), 1u);
    EXPECT_EQ(keys.midi_clips[0].name, "Chords");
    EXPECT_DOUBLE_EQ(keys.midi_clips[0].duration_sec, 2.4);  // four beats at 100 BPM
    EXPECT_EQ(keys.midi_clips[0].notes.size(), 1u);

    std::vector<std::string> notes;
    for (const interchange::ImportNote& note : imported->notes) notes.push_back(note.text());
    // The order is checked too: audio files first, then plugins. The file that does not decode is
    // reported under the path where it was found, the absent one under the path stored in its
    // clip.
    EXPECT_EQ(notes, (std::vector<std::string>{"audio file /nowhere/gone.wav is missing",
                                               "audio file " + (dir.path / "Audio" / "broken.wav").string() + " is missing",
                                               "Drums: plugin Verb is not installed"}));
    // The decoded audio came along with the session.
    EXPECT_TRUE(imported->session.audio_cache);
}

TEST(CprImport, ProjectWithoutAudioOrPlugins) {
    script::testing::TempFolder dir;
    ObjectStream s;
    const Arrangement a = begin_arrangement(s, 0);
    s.end(a.list);
    end_arrangement(s, a);
    write_file(dir.path / "empty.cpr", project_file(s));
    auto imported = interchange::import_cpr(dir.path / "empty.cpr");
    ASSERT_TRUE(imported) << imported.error().message();
    // With no audio and no tempo track to go by, the rate falls back to 48000 Hz and the tempo to
    // 120 BPM.
    EXPECT_EQ(imported->session.project().sample_rate, 48000u);
    EXPECT_EQ(imported->session.project().tempo_bpm, 120.0);
    EXPECT_TRUE(imported->session.project().audio_sources.empty());
    EXPECT_TRUE(imported->notes.empty());
}

TEST(CprImport, Refusals) {
    script::testing::TempFolder dir;
    std::ofstream(dir.path / "text.cpr") << "not a project";
    write_file(dir.path / "early.cpr", song(-960));  // a MIDI part before the song's start
    struct Case {
        std::string file;
        script::AppError::Kind kind;
        std::string message;
    };
    // One case for each stage that can fail: opening the file, recognising its contents, and
    // building the model. In early.cpr the part starts at -960 ticks, two beats before the start
    // or -1.2 s at 100 BPM, which parses well and is refused only by the model.
    for (const Case& c : std::vector<Case>{
             {"missing.cpr", script::AppError::Kind::Io, (dir.path / "missing.cpr").string() + ": No such file or directory"},
             {"text.cpr", script::AppError::Kind::Invalid, "not a Cubase project (.cpr)"},
             {"early.cpr", script::AppError::Kind::Model, "invalid project: invalid clip start"},
         }) {
        auto imported = interchange::import_foreign_project(dir.path / c.file);
        ASSERT_FALSE(imported) << c.file;
        EXPECT_EQ(imported.error().kind, c.kind) << c.file;
        EXPECT_EQ(imported.error().message(), c.message) << c.file;
    }
}

}  // namespace
