// How the commands read the files they are given and the files a project names: only regular
// files, within a size limit, and every failure names the file.
#include "cli_support.hpp"

#include "graph/wav_writer.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using orvo::test::run_orvo;
using orvo::test::run_orvo_within;
using orvo::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Writes 4800 stereo frames, a tenth of a second at 48000 Hz, all at the level 0.25. A failed
// ASSERT leaves this helper but not the test that called it.
void write_tone(const fs::path& path) {
    auto w = daw::graph::WavWriter::create(path, ".tmp-", 2, 48000, daw::graph::RenderFormat::Pcm16);
    ASSERT_TRUE(w);
    // Interleaved samples, two for each frame: 9600 values, while the writer is given the count in
    // frames.
    std::vector<float> s(4800 * 2, 0.25f);
    ASSERT_TRUE(w->write_interleaved(s.data(), 4800));
    ASSERT_TRUE(w->finish());
}

// A project whose only source, "v.wav", is then replaced by `what` ("" removes it).
void project_with_source(const TempDir& dir, const std::string& what) {
    ASSERT_EQ(run_orvo({"new", "p.orvo"}, dir.path).exit_code, 0);
    write_tone(dir / "v.wav");
    ASSERT_EQ(run_orvo({"import", "p.orvo", "v.wav"}, dir.path).exit_code, 0);
    // The project keeps referring to v.wav by name, so whatever stands at that path from here on
    // is what later commands meet.
    fs::remove(dir / "v.wav");
    if (what == "fifo") {
        // With no writer at the other end, an ordinary open for reading would wait without end.
        ASSERT_EQ(::mkfifo((dir / "v.wav").c_str(), 0600), 0);
    } else if (what == "device") {
        // /dev/zero never ends, so a reader that went by the file name alone would go on reading.
        fs::create_symlink("/dev/zero", dir / "v.wav");
    }
}

TEST(FileReading, AProjectFileOverTheSizeLimitIsRefusedUnread) {
    TempDir dir;
    std::ofstream(dir / "big.orvo").close();
    // The 64-bit type is needed: 200 << 30 does not fit a 32-bit int.
    fs::resize_file(dir / "big.orvo", std::uint64_t{200} << 30);  // sparse: no disk space taken
    for (const std::string command : {"info", "eq"}) {
        std::vector<std::string> args{command, "big.orvo"};
        // eq needs a band and a setting, or it would stop at its arguments before looking at the
        // file.
        if (command == "eq") args.insert(args.end(), {"1", "off"});
        auto run = run_orvo(args, dir.path);
        EXPECT_EQ(run.exit_code, 1) << command;
        EXPECT_EQ(run.err, "Error: big.orvo: file exceeds the 1 GiB size limit\n") << command;
    }
    // snapshot reports the full path, whereas info and eq repeat the name as typed.
    auto session = run_orvo({"snapshot", "big.orvo"}, dir.path);
    EXPECT_EQ(session.err, "Error: " + (dir / "big.orvo").string() + ": file exceeds the 1 GiB size limit\n");
}

TEST(FileReading, WhatIsNotARegularFileIsRefusedAtOnce) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"new", "p.orvo"}, dir.path).exit_code, 0);
    // One pipe for each kind of input: project, script and audio. None gets a writer, so a command
    // that simply opened one would hang.
    for (const char* name : {"f.orvo", "f.rhai", "f.wav"}) ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
    fs::create_directory(dir / "d.orvo");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Expected names follow the command: import, collect and snapshot give a project's full path,
    // the others repeat what was typed, and run puts "script" in front. Where both inputs of
    // import are unusable, as with d.orvo and f.wav, the project is the one reported.
    for (const Case& c : std::vector<Case>{
             {{"info", "f.orvo"}, "f.orvo: not a regular file"},
             {{"info", "/dev/zero"}, "/dev/zero: not a regular file"},
             {{"info", "."}, ".: is a folder, not a file"},
             // commands that change a project name a folder in its place before they lock or write it
             {{"eq", "d.orvo", "1", "off"}, "d.orvo: is a folder, not a file"},
             {{"compress", "d.orvo", "1", "off"}, "d.orvo: is a folder, not a file"},
             {{"import", "d.orvo", "f.wav"}, (dir / "d.orvo").string() + ": is a folder, not a file"},
             {{"collect", "d.orvo"}, (dir / "d.orvo").string() + ": is a folder, not a file"},
             {{"import", "p.orvo", "."}, ".: is a folder, not a file"},
             {{"snapshot", "f.orvo"}, (dir / "f.orvo").string() + ": not a regular file"},
             {{"run", "f.rhai"}, "script f.rhai: not a regular file"},
             {{"run", "/dev/zero"}, "script /dev/zero: not a regular file"},
             {{"send", "f.rhai"}, "f.rhai: not a regular file"},
             {{"import", "p.orvo", "f.wav"}, "f.wav: not a regular file"},
             {{"import", "p.orvo", "/dev/zero"}, "/dev/zero: not a regular file"},
             {{"measure", "f.wav"}, "f.wav: not a regular file"},
             {{"transform", "f.wav", "o.wav"}, "f.wav: not a regular file"},
         }) {
        // Runs under a time limit, so that a command waiting on a pipe or reading a device fails
        // the test instead of stalling it.
        auto run = run_orvo_within(c.args, dir.path);
        EXPECT_FALSE(run.timed_out) << c.args[1];
        EXPECT_EQ(run.exit_code, 1) << c.args[1];
        EXPECT_EQ(run.err, "Error: " + c.err + "\n");
    }
}

TEST(FileReading, ASourceThatCannotBeReadIsNamedByItsIdAndFile) {
    // `source` is passed to project_with_source, and `reason` is the text after the source's id
    // and name.
    struct Case {
        std::string source;
        std::string reason;
    };
    // A file that is missing comes with what to do about it.
    for (const Case& c : std::vector<Case>{{"", "No such file or directory (the audio file is missing: put it back at "
                                                "that path; \"orvo collect\" copies a project's audio from outside "
                                                "its folder into it, so that the audio moves with the project)"},
                                           {"fifo", "not a regular file"},
                                           {"device", "not a regular file"}}) {
        // A new folder for each case, so that the project and its v.wav are built afresh.
        TempDir dir;
        project_with_source(dir, c.source);
        // Four commands that reach the audio in different ways must all report it in the same
        // words.
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"check-audio", "p.orvo"}, {"check-graph", "p.orvo"}, {"render", "p.orvo", "o.wav"},
                 {"measure", "p.orvo"}}) {
            auto run = run_orvo_within(args, dir.path);
            EXPECT_FALSE(run.timed_out) << args[0] << " " << c.source;
            EXPECT_EQ(run.exit_code, 1);
            // The import was the project's first, so its source has id 1.
            EXPECT_EQ(run.err, "Error: source 1 (v.wav): " + c.reason + "\n") << args[0];
        }
    }
}

// A source file this user may not read is named with what to do, by every command that reads it.
// Root reads any file: there the commands run without the capabilities that let it.
TEST(FileReading, ASourceThisUserMayNotReadIsNamedWithWhatToDo) {
    TempDir dir;
    project_with_source(dir, "");
    // Puts the audio file back, so that the permissions removed next are the only thing wrong with
    // it.
    write_tone(dir / "v.wav");
    fs::permissions(dir / "v.wav", fs::perms::none);
    std::vector<std::string> prefix;
    // Root passes file permission checks by its capabilities. Emptying both the bounding and the
    // inheritable set keeps the program from regaining them when it is started, so mode 000 holds
    // for it too.
    if (::geteuid() == 0) {
        if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "root reads every file, and setpriv is not here";
        // The list ends with the program's path, so the orvo arguments can simply be appended to
        // it.
        prefix = {"--bounding-set=-all", "--inh-caps=-all", "--", ORVO_BINARY};
    }
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"check-audio", "p.orvo"}, {"render", "p.orvo", "o.wav"}, {"measure", "p.orvo"}}) {
        std::vector<std::string> line = prefix;
        // run_program is given no folder to run in here, so file arguments become full paths; the
        // command word stays as it is.
        for (const std::string& arg : args) line.push_back(arg.ends_with(".orvo") || arg.ends_with(".wav") ? (dir / arg).string() : arg);
        const auto run = prefix.empty() ? run_orvo(args, dir.path) : orvo::test::run_program("/usr/bin/setpriv", line);
        // A message from setpriv itself means that the capabilities could not be dropped here,
        // which says nothing about orvo, so the test is skipped.
        if (run.err.find("setpriv:") != std::string::npos) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.exit_code, 1) << args[0];
        // The source is still called v.wav although the project was given by its full path: the
        // name comes from the project file.
        EXPECT_EQ(run.err, "Error: source 1 (v.wav): Permission denied (the file may not be read by this user: give this "
                           "user permission to read it and to enter its folder, then try again)\n")
            << args[0];
    }
}

TEST(FileReading, ACorruptVersionFileIsNamed) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"new", "p.orvo"}, dir.path).exit_code, 0);
    fs::create_directory(dir / "Versions");
    // The leading 001 is the version's number, by which the script below asks for it.
    const fs::path version = dir / "Versions" / "001 old.orvo";
    std::ofstream(version) << "garbage";
    const std::string error = "Error: " + version.string() + ": not a project file (1:1: expected a record in parentheses)\n";
    // collect has to read the saved versions as well as the project, so one it cannot parse stops
    // the command.
    EXPECT_EQ(run_orvo({"collect", "--move-unused", "p.orvo"}, dir.path).err, error);
    // The script loads no project itself; run in this folder, the call still finds version 1 under
    // Versions.
    std::ofstream(dir / "compare.rhai") << "compare_version(1);";
    // the script sees the failure as a runtime error of the call, and the run reports it as the language does
    EXPECT_EQ(run_orvo({"run", "compare.rhai"}, dir.path).err,
              "Error: script compare.rhai: Runtime error: " + version.string() +
                  ": not a project file (1:1: expected a record in parentheses) (line 1, position 1)\n"
                  "in call to function 'compare_version'\n");
}

}  // namespace
