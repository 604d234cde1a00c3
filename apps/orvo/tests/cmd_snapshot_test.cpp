#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <zip.h>

#include "graph/wav_writer.hpp"

#include "cli_support.hpp"
#include "orvo/commands.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/cpr_bytes.hpp"

namespace {

using orvo::test::run_orvo;
using orvo::test::TempDir;

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SnapshotCommand, PrintsOrWritesTheSnapshot) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"demo", "p.orvo"}, dir.path).exit_code, 0);
    auto printed = run_orvo({"snapshot", "p.orvo"}, dir.path);
    EXPECT_EQ(printed.exit_code, 0) << printed.err;
    EXPECT_TRUE(printed.out.starts_with("{\n  \"format\": \"plovatek.snapshot/1\",\n")) << printed.out;
    EXPECT_TRUE(printed.out.ends_with("\n  \"midi_mappings\": 0\n}\n"));
    EXPECT_NE(printed.out.find("\"name\": \"Backing\""), std::string::npos);

    // Flags may stand anywhere after the word; with an output file nothing is printed.
    auto flagged = run_orvo({"snapshot", "p.orvo", "out.json", "--midi-notes"}, dir.path);
    EXPECT_EQ(flagged.exit_code, 0) << flagged.err;
    EXPECT_EQ(flagged.out, "");
    EXPECT_EQ(slurp(dir / "out.json") + "\n", printed.out);
    auto before = run_orvo({"snapshot", "--plugin-params", "p.orvo", "out2.json"}, dir.path);
    EXPECT_EQ(before.exit_code, 0) << before.err;
    EXPECT_EQ(slurp(dir / "out2.json") + "\n", printed.out);
}

// One second of a sine of `hz` as a mono float WAV file.
std::string sine_wav(double hz) {
    std::string wav;
    auto header = daw::graph::wav_header(daw::graph::RenderFormat::Float32, 1, 48000, 48000 * 4);
    wav.assign(header.begin(), header.end());
    for (int i = 0; i < 48000; ++i) {
        const float v = 0.5f * static_cast<float>(std::sin(2 * M_PI * hz * i / 48000.0));
        wav.append(reinterpret_cast<const char*>(&v), 4);
    }
    return wav;
}

// A DAWproject archive with one track playing one second of a sine of `hz`, held as `entry`, from
// the archive (or, with another `clip_file`, a file the archive does not hold).
void write_archive(const std::filesystem::path& path, const std::string& clip_file, const std::string& entry,
                   double hz) {
    const std::string wav = sine_wav(hz);
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<Project version="1.0"><Application name="Test" version="1"/><Structure>
<Track id="t" name="Sine" contentType="audio"><Channel role="regular"/></Track></Structure>
<Arrangement><Lanes timeUnit="seconds" track="t"><Clips><Clip time="0" duration="1">
<Audio sampleRate="48000" channels="1" duration="1"><File path=")" + clip_file +
                            R"("/></Audio></Clip></Clips></Lanes></Arrangement></Project>)";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    zip_file_add(archive, "project.xml", zip_source_buffer(archive, xml.data(), xml.size(), 0), 0);
    zip_file_add(archive, entry.c_str(), zip_source_buffer(archive, wav.data(), wav.size(), 0), 0);
    ASSERT_EQ(zip_close(archive), 0);
}

void write_song_archive(const std::filesystem::path& path, const std::string& clip_file = "audio/sine.wav") {
    write_archive(path, clip_file, "audio/sine.wav", 440);
}

TEST(SnapshotCommand, ImportsADawprojectArchiveForSnapshotAndMeasure) {
    TempDir dir;
    write_song_archive(dir / "Song.DAWPROJECT");
    auto printed = run_orvo({"snapshot", "Song.DAWPROJECT"}, dir.path);
    ASSERT_EQ(printed.exit_code, 0) << printed.err;
    auto snapshot = nlohmann::json::parse(printed.out);
    EXPECT_EQ(snapshot["project"]["name"], "Song");
    EXPECT_NE(printed.out.find("\"name\": \"Sine\""), std::string::npos) << printed.out;
    EXPECT_TRUE(std::filesystem::exists(dir / "Audio" / "sine.wav"));

    auto measured = run_orvo({"measure", "Song.DAWPROJECT"}, dir.path);
    ASSERT_EQ(measured.exit_code, 0) << measured.err;
    EXPECT_NEAR(nlohmann::json::parse(measured.out)["seconds"].get<double>(), 1.0, 1e-9);

    // What the import did not carry over is said, as a script's load_project says it.
    write_song_archive(dir / "gone.dawproject", "audio/gone.wav");
    auto noted = run_orvo({"snapshot", "gone.dawproject"}, dir.path);
    ASSERT_EQ(noted.exit_code, 0) << noted.err;
    EXPECT_EQ(noted.err, "Warning: gone.dawproject: not carried over: audio file audio/gone.wav is missing\n");

    std::ofstream(dir / "broken.dawproject") << "text";
    auto broken = run_orvo({"snapshot", "broken.dawproject"}, dir.path);
    EXPECT_EQ(broken.err, "Error: not a DAWproject file: broken.dawproject: Not a zip archive\n");
}

// Two imports into one "Audio" folder at the same moment, as two windows or scripts opening
// archives beside each other: each round's two runs start together, and whichever order their
// steps meet in, both succeed with the files as one after the other would leave them.
TEST(SnapshotCommand, TwoImportsIntoOneAudioFolderAtOnceBothSucceed) {
    for (int round = 0; round < 4; ++round) {
        TempDir dir;
        write_archive(dir / "song.dawproject", "audio/a.wav", "audio/a.wav", 440);
        write_archive(dir / "copy.dawproject", "audio/a.wav", "audio/a.wav", 440);
        auto same = orvo::test::run_orvo_together({{"snapshot", "song.dawproject"}, {"snapshot", "song.dawproject"}},
                                                  dir.path);
        for (const auto& run : same) EXPECT_EQ(run.exit_code, 0) << run.err;
        auto equal = orvo::test::run_orvo_together({{"snapshot", "song.dawproject"}, {"snapshot", "copy.dawproject"}},
                                                   dir.path);
        for (const auto& run : equal) EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(slurp(dir / "Audio" / "a.wav"), sine_wav(440));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "Audio"), {}), 1) << "one file, no temporary";

        TempDir other;
        write_archive(other / "low.dawproject", "audio/a.wav", "audio/a.wav", 220);
        write_archive(other / "high.dawproject", "audio/a.wav", "audio/a.wav", 880);
        auto both = orvo::test::run_orvo_together({{"snapshot", "low.dawproject"}, {"snapshot", "high.dawproject"}},
                                                  other.path);
        for (const auto& run : both) EXPECT_EQ(run.exit_code, 0) << run.err;
        std::vector<std::string> files = {slurp(other / "Audio" / "a.wav"), slurp(other / "Audio" / "a (2).wav")};
        std::sort(files.begin(), files.end());
        std::vector<std::string> expected = {sine_wav(220), sine_wav(880)};
        std::sort(expected.begin(), expected.end());
        EXPECT_TRUE(files == expected) << "each archive's own a.wav, under a name of its own";
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(other / "Audio"), {}), 2);
        // Each snapshot names the file its own archive holds.
        for (std::size_t i = 0; i < both.size(); ++i) {
            const std::string mine = i == 0 ? sine_wav(220) : sine_wav(880);
            const std::string name = slurp(other / "Audio" / "a.wav") == mine ? "a.wav" : "a (2).wav";
            EXPECT_NE(both[i].out.find("Audio/" + name), std::string::npos) << both[i].out;
        }
    }
}

TEST(SnapshotCommand, ImportsCubaseProjectsForSnapshotAndMeasure) {
    TempDir dir;
    daw::script::testing::write_test_wav(dir.path / "Audio" / "loop.wav", 48000, 48000);
    cpr_test::ObjectStream s;
    const cpr_test::Arrangement a = cpr_test::begin_arrangement(s, 1);
    const std::size_t track = s.begin("MAudioTrackEvent");
    const std::size_t node = cpr_test::begin_list_node(s, "Loop track", 1);
    cpr_test::audio_event(s, 0, 48000, 0, cpr_test::ClipFile{"Loop", "loop.wav"});
    s.end(node);
    s.end(track);
    s.end(a.list);
    cpr_test::end_arrangement(s, a);
    const cpr_test::Bytes bytes = cpr_test::project_file(s);
    std::ofstream(dir / "song.cpr", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    auto printed = run_orvo({"snapshot", "song.cpr"}, dir.path);
    EXPECT_EQ(printed.exit_code, 0) << printed.err;
    EXPECT_NE(printed.out.find("\"name\": \"Loop track\""), std::string::npos) << printed.out;
    auto measured = run_orvo({"measure", "song.cpr"}, dir.path);
    EXPECT_EQ(measured.exit_code, 0) << measured.err;
    EXPECT_NE(measured.out.find("\"integrated_lufs\""), std::string::npos) << measured.out;
}

TEST(SnapshotCommand, ReadsWhatAScriptExported) {
    TempDir dir;
    write_song_archive(dir / "in.dawproject");
    std::ofstream(dir / "export.rhai") << "load_project(\"in.dawproject\");\n"
                                          "let bass = add_track(\"Bass\");\n"
                                          "set_gain(bass, 9);\n"
                                          "print(export_dawproject(\"out.dawproject\"));\n";
    auto run = run_orvo({"run", "export.rhai"}, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("[\"Bass: fader above +6 dB, set to +6 dB\"]\n")) << run.out;
    EXPECT_EQ(std::system(("unzip -tqq '" + (dir / "out.dawproject").string() + "' > /dev/null").c_str()), 0);
    auto printed = run_orvo({"snapshot", "out.dawproject"}, dir.path);
    ASSERT_EQ(printed.exit_code, 0) << printed.err;
    EXPECT_NE(printed.out.find("\"name\": \"Sine\""), std::string::npos);
    EXPECT_NE(printed.out.find("\"name\": \"Bass\""), std::string::npos);
}

TEST(SnapshotCommand, Refusals) {
    TempDir dir;
    const std::string missing_input = "missing <project.orvo|.cpr|.dawproject>";
    for (const auto& [args, problem] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"snapshot"}, missing_input},
             {{"snapshot", "--midi-notes"}, missing_input},
             {{"snapshot", "a.orvo", "b.json", "c.json"}, "too many arguments from 'c.json' on"}}) {
        auto r = run_orvo(args, dir.path);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "Error: orvo snapshot: " + problem + "\n" + orvo::command_usage("snapshot") + "\n");
    }
    auto missing = run_orvo({"snapshot", "none.orvo"}, dir.path);
    EXPECT_EQ(missing.err, "Error: none.orvo: No such file or directory\n");
}

}  // namespace
