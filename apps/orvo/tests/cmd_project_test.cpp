#include "cli_support.hpp"
#include "orvo/project_io.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using orvo::test::run_orvo;
using orvo::test::TempDir;

namespace {

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(ProjectCommands, NewWritesTheEmptyProjectFile) {
    TempDir dir;
    auto run = run_orvo({"new", "song.orvo"}, dir.path);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Saved song.orvo (0 tracks)\n");
    EXPECT_EQ(read_all(dir / "song.orvo"),
              "(\r\n    format_version: 30,\r\n    project: (\r\n        name: \"Plovatek Sonavel\",\r\n"
              "        sample_rate: 48000,\r\n        tempo_bpm: 120.0,\r\n        master_gain_db: 0.0,\r\n"
              "        audio_sources: [],\r\n        tracks: [],\r\n    ),\r\n)");
    // Nothing but the project is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);

    auto again = run_orvo({"new", "song.orvo"}, dir.path);
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.err, "Error: song.orvo: destination already exists; choose another filename (it is left as it is)\n");

    auto info = run_orvo({"info", "song.orvo"}, dir.path);
    EXPECT_EQ(info.out, "Plovatek Sonavel | 48000 Hz | 120 BPM | master 0 dB\n0 tracks, 0 audio sources\n");

    // A bare name is the project's name: the file gets the extension the other commands look for.
    auto bare = run_orvo({"new", "tune"}, dir.path);
    EXPECT_EQ(bare.out, "Saved tune.orvo (0 tracks)\n") << bare.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "tune.orvo"));
    EXPECT_FALSE(std::filesystem::exists(dir / "tune"));
}

// A file made at the path after `new` checked it and before its project is in place is kept:
// the new project is refused as one that found the file there.
TEST(ProjectCommands, NewNeverReplacesAFileMadeWhileItWrites) {
    TempDir dir;
    for (const char* command : {"new", "demo"}) {
        const std::filesystem::path project = dir / (std::string(command) + ".orvo");
        auto run = orvo::test::run_orvo_paused_mid_save({command, project.filename().string()}, dir.path,
                                                        [&] { std::ofstream(project, std::ios::binary) << "theirs"; });
        EXPECT_EQ(run.exit_code, 1) << command;
        EXPECT_EQ(run.out, "") << command;
        EXPECT_EQ(run.err, "Error: " + project.filename().string() +
                               ": destination already exists; choose another filename (it is left as it is)\n");
        EXPECT_EQ(read_all(project), "theirs") << command;
    }
    // Nothing but the two files is left in the folder: the temporaries went.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);
}

TEST(ProjectCommands, DemoAndInfo) {
    TempDir dir;
    auto run = run_orvo({"demo", (dir / "demo.orvo").string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Saved " + (dir / "demo.orvo").string() + " (3 tracks)\n");
    auto info = run_orvo({"info", (dir / "demo.orvo").string()});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    const std::string track_tail = " | EQ enabled=false | compressor enabled=false\n";
    EXPECT_EQ(info.out,
              "Plovatek Sonavel | 48000 Hz | 120 BPM | master 0 dB\n"
              "3 tracks, 0 audio sources\n"
              "  [1] Lead | 0 dB | pan 0 | mute false | solo false | 0 clips\n"
              "    EQ enabled=false | compressor enabled=false\n"
              "  [2] Backing | -6 dB | pan -0.3 | mute false | solo false | 0 clips\n"
              "    EQ enabled=false | compressor enabled=false\n"
              "  [3] Music | 0 dB | pan 0 | mute false | solo false | 0 clips\n"
              "    EQ enabled=false | compressor enabled=false\n");
}

TEST(ProjectCommands, InfoRefusesBadFilesWithOneErrorLine) {
    TempDir dir;
    struct Case { const char* name; std::string bytes; };
    for (const Case& c : std::vector<Case>{
             {"binary.orvo", std::string("\xff\xfe(", 3)},
             {"garbage.orvo", "not ron at all"},
             {"version.orvo", "(format_version: 31, project: ())"},
             {"deep.orvo", std::string(5000, '[')},
         }) {
        std::ofstream(dir / c.name, std::ios::binary) << c.bytes;
        auto run = run_orvo({"info", (dir / c.name).string()});
        EXPECT_EQ(run.exit_code, 1) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err.rfind("Error: ", 0), 0u) << c.name;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
    }
    auto missing = run_orvo({"info", (dir / "missing.orvo").string()});
    EXPECT_EQ(missing.err, "Error: " + (dir / "missing.orvo").string() + ": No such file or directory\n");
    auto no_folder = run_orvo({"new", (dir / "no" / "x.orvo").string()});
    EXPECT_EQ(no_folder.err,
              "Error: cannot create file: " + (dir / "no" / "x.orvo").string() + ": No such file or directory\n");
}

TEST(ProjectCommands, SaveNeverReusesAStaleTemporaryFile) {
    TempDir dir;
    auto project = daw::model::project_new("P", 48000, 120.0);
    ASSERT_TRUE(orvo::save_project_to(project, dir / "a.orvo"));
    // Stale files of a killed earlier process with this ID (IDs are reused in containers) hold
    // the names the next saves would try first: the save takes a free name and leaves them be.
    std::vector<std::filesystem::path> stale;
    for (int n = 0; n < 512; ++n) {
        stale.push_back(dir / "a.orvo");
        stale.back() += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(n);
        std::ofstream(stale.back()) << "stale";
    }
    project.name = "Second";
    auto second = orvo::save_project_to(project, dir / "a.orvo");
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(orvo::load_project_file(dir / "a.orvo")->name, "Second");
    for (const auto& p : stale) EXPECT_EQ(read_all(p), "stale");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 513);
}
