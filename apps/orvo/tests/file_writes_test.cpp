// How the commands write files: through links, into pipes in place, never over a read-only file
// or their own input, never losing a concurrent change, and never reporting success for output
// that could not be written.
#include "cli_support.hpp"
#include "orvo/project_io.hpp"

#include "core/atomic_file.hpp"
#include "graph/wav_writer.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using orvo::test::run_orvo;
using orvo::test::TempDir;

// Reads in binary, so comparisons are byte for byte. A file that cannot be opened gives an empty
// string, not an error.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Writes a mono 32-bit float file at 48000 Hz. Each frame takes 4 bytes, so 480 frames are 1920
// bytes of data, or 10 ms.
void write_wav(const fs::path& path, std::uint32_t frames) {
    auto bytes = daw::graph::wav_header(daw::graph::RenderFormat::Float32, 1, 48000, frames * 4);
    // Zero bytes are 0.0 as a float, so the added data is silence.
    bytes.resize(bytes.size() + frames * 4, 0);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Lists hidden names too, which is what lets the tests notice leftover temporaries. Sorted,
// because a directory iterator promises no order.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Every command that reads a project, changes it and saves it.
std::vector<std::vector<std::string>> project_edits(const std::string& project) {
    // The import row reads tone.wav, so a test must write that file into the folder before it runs
    // these.
    return {{"eq", project, "1", "1", "1000", "3", "1"},
            {"compress", project, "1", "-20", "4", "10", "100", "0"},
            {"import", project, "tone.wav"},
            {"collect", project}};
}

TEST(FileWrites, EveryProjectEditReplacesALinksTargetAndKeepsTheLink) {
    for (const auto& args : project_edits("link.orvo")) {
        TempDir dir;
        fs::create_directories(dir / "real");
        ASSERT_EQ(run_orvo({"demo", "real/p.orvo"}, dir.path).exit_code, 0);
        write_wav(dir / "tone.wav", 480);
        // The target is relative to the folder of the link, not to the one the test runs in.
        fs::create_symlink("real/p.orvo", dir / "link.orvo");
        const std::string before = slurp(dir / "real" / "p.orvo");
        auto run = run_orvo(args, dir.path);
        ASSERT_EQ(run.exit_code, 0) << args[0] << ": " << run.err;
        // A save that moved its new file onto the name it was given would leave a regular file
        // here and the old project untouched in real/.
        EXPECT_TRUE(fs::is_symlink(dir / "link.orvo")) << args[0];
        EXPECT_TRUE(orvo::load_project_file(dir / "real" / "p.orvo")) << args[0];
        // collect may find nothing to bring into the demo project, so its save need not change the
        // bytes.
        if (args[0] != "collect") {
            EXPECT_NE(slurp(dir / "real" / "p.orvo"), before) << args[0];
        }
    }
}

TEST(FileWrites, AWriterKilledMidSaveLeavesThePreviousProjectWhole) {
    TempDir dir;
    write_wav(dir / "tone.wav", 480);
    // Adds saving from a script to the writers tested, next to the direct commands.
    std::ofstream(dir / "edit.rhai") << "load_project(\"p.orvo\");\nadd_track(\"Killed\");\nsave_project(\"p.orvo\");\n";
    auto writers = project_edits("p.orvo");
    writers.push_back({"run", "edit.rhai"});
    for (const auto& args : writers) {
        // Adds the command's name to every failure reported in this round of the loop.
        SCOPED_TRACE(args[0]);
        // Each writer starts from a new demo project, not from what the eq run below made of the
        // last one.
        fs::remove(dir / "p.orvo");
        ASSERT_EQ(run_orvo({"demo", "p.orvo"}, dir.path).exit_code, 0);
        const std::string before = slurp(dir / "p.orvo");
        auto run = orvo::test::run_orvo_killed_mid_save(args, dir.path);
        // A process ended by a signal is reported as a shell does it, 128 plus the signal's
        // number: 137 for SIGKILL. Any other status means that the writer was not killed during
        // its save, and the checks below would prove nothing.
        ASSERT_EQ(run.exit_code, 128 + SIGKILL) << run.err;
        // Being loadable is not enough: the file must hold exactly the bytes it had before.
        EXPECT_EQ(slurp(dir / "p.orvo"), before);
        // What the killed writer left goes with the next one.
        ASSERT_EQ(run_orvo({"eq", "p.orvo", "1", "1", "1000", "3", "1"}, dir.path).exit_code, 0);
        // Finds the mark anywhere in a name, so it covers the temporaries of all the writers
        // above.
        for (const std::string& name : names_in(dir.path)) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    }
}

TEST(FileWrites, SnapshotWritesIntoAFifoInPlaceAndThroughLinks) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"demo", "p.orvo"}, dir.path).exit_code, 0);
    // The printed snapshot is the reference for both files written below.
    auto printed = run_orvo({"snapshot", "p.orvo"}, dir.path);
    ASSERT_EQ(printed.exit_code, 0) << printed.err;

    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    // The reader is there before the writer, so neither waits; the snapshot fits the pipe.
    const int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto piped = run_orvo({"snapshot", "p.orvo", "fifo"}, dir.path);
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    std::string received;
    char buf[4096];
    // The command has ended, so no writer holds the pipe: once it is drained, read returns 0 and
    // the loop stops.
    for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) received.append(buf, static_cast<std::size_t>(n));
    ::close(reader);
    // Standard output gets a line break after the snapshot, and a file does not.
    EXPECT_EQ(received + "\n", printed.out);
    // The bytes must go into the pipe itself; a new file moved to its name would leave the waiting
    // reader with nothing.
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));

    // An existing file is replaced only if it is a snapshot. This one has spaces around the colon
    // and another version number, so it has to be recognised by its format entry and not by its
    // exact bytes.
    std::ofstream(dir / "real.json") << "{ \"format\" : \"plovatek.snapshot/0\" }";
    fs::create_symlink("real.json", dir / "out.json");
    ASSERT_EQ(run_orvo({"snapshot", "p.orvo", "out.json"}, dir.path).exit_code, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "out.json"));
    EXPECT_EQ(slurp(dir / "real.json") + "\n", printed.out);
}

// A snapshot replaces an older snapshot or an empty file, never a file of the user's that the
// output name happens to hit.
// Every writer, from the command line and from a script, refuses at once what it cannot write a
// file into: a named pipe that no program reads (its open would wait for one for ever), a folder,
// and a device that takes nothing. Each is left as it was.
TEST(FileWrites, EveryWriterRefusesANamedPipeAFolderAndADeviceAtOnce) {
    // Gives the scripts something to write, and `c` is the clip that export_midi_clip takes.
    const std::string prelude = "let t = add_track(\"A\");\nlet c = add_midi_clip(t, 0.0, 1.0);\n";
    struct Writer {
        std::string name;  // the output's file name
        std::vector<std::string> command;  // "OUT" stands for the output; "SCRIPT" for a script run
        std::string script;
    };
    // Four commands and seven scripts, each against three kinds of output, make 33 runs.
    const std::vector<Writer> writers = {
        {"out.json", {"snapshot", "p.orvo", "OUT"}, ""},
        {"out.wav", {"render", "p.orvo", "OUT", "1"}, ""},
        {"out.wav", {"transform", "in.wav", "OUT"}, ""},
        {"out.orvo", {"new", "OUT"}, ""},
        {"out.json", {"run", "SCRIPT"}, "save_snapshot(\"OUT\");"},
        {"out.mid", {"run", "SCRIPT"}, "export_midi(\"OUT\");"},
        {"out.mid", {"run", "SCRIPT"}, "export_midi_clip(c, \"OUT\");"},
        {"out.orvo", {"run", "SCRIPT"}, "save_project(\"OUT\");"},
        {"out.wav", {"run", "SCRIPT"}, "render_wav(\"OUT\", 1.0);"},
        {"out.flac", {"run", "SCRIPT"}, "export_mix(\"OUT\", #{end: 1.0});"},
        {"out.dawproject", {"run", "SCRIPT"}, "export_dawproject(\"OUT\");"},
    };
    enum class Kind { Fifo, Folder, Device };
    for (const Writer& w : writers) {
        for (const Kind kind : {Kind::Fifo, Kind::Folder, Kind::Device}) {
            // A new folder for every run, so that the listing at the end shows what this one
            // writer left.
            TempDir dir;
            ASSERT_EQ(run_orvo({"demo", "p.orvo"}, dir.path).exit_code, 0);
            write_wav(dir / "in.wav", 4800);
            const fs::path out = dir / w.name;
            if (kind == Kind::Fifo) {
                ASSERT_EQ(::mkfifo(out.c_str(), 0644), 0);
            } else if (kind == Kind::Folder) {
                fs::create_directory(out);
            } else {
                // /dev/full can be opened for writing but fails each write with "No space left on
                // device".
                fs::create_symlink("/dev/full", out);
            }
            std::vector<std::string> args = w.command;
            for (std::string& arg : args) {
                // Replaces whole arguments only. In a script the word stands inside the code, so
                // it is searched for below.
                if (arg == "OUT") arg = w.name;
                if (arg == "SCRIPT") arg = "write.rhai";
            }
            std::string script = w.script;
            // Replaces the first occurrence, which is enough because no script names its output
            // twice; 3 is the length of "OUT".
            if (const auto at = script.find("OUT"); at != std::string::npos) script.replace(at, 3, w.name);
            // Written for the direct commands as well, which ignore it, so that the folder listing
            // expected below is the same for every writer.
            std::ofstream(dir / "write.rhai") << prelude << script << "\n";
            const std::string what = fmt::format("{} {} into a {}", fmt::join(args, " "), script,
                                                 kind == Kind::Fifo ? "named pipe" : kind == Kind::Folder ? "folder" : "device");
            // Under a time limit, because opening a pipe that nobody reads would block the writer.
            auto run = orvo::test::run_orvo_within(args, dir.path);
            ASSERT_FALSE(run.timed_out) << what;
            EXPECT_EQ(run.exit_code, 1) << what << ": " << run.err;
            // The wording may differ between writers, so only the start is fixed.
            EXPECT_TRUE(run.err.starts_with("Error: ")) << what << ": " << run.err;
            if (kind == Kind::Fifo) {
                EXPECT_TRUE(fs::is_fifo(out)) << what;
            } else if (kind == Kind::Folder) {
                // Empty as well as present: nothing may have been written inside the folder
                // either.
                EXPECT_TRUE(fs::is_directory(out) && fs::is_empty(out)) << what;
            } else {
                // The link must still lead to the device; a writer that replaced the link would
                // have reported success.
                EXPECT_EQ(fs::read_symlink(out), "/dev/full") << what;
            }
            // In sorted order, since every output name begins with "out" and so falls between
            // in.wav and p.orvo. A fifth name would be a leftover temporary.
            EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"in.wav", w.name, "p.orvo", "write.rhai"})) << what;
        }
    }
}

TEST(FileWrites, SnapshotLeavesTheUsersOtherFilesAlone) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"demo", "p.orvo"}, dir.path).exit_code, 0);
    // data.json is JSON with a "format" entry, but not a snapshot's, so it must stay. tone.wav
    // gives its length of 16 because a plain literal would be cut at the first zero byte.
    for (const auto& [name, bytes, replaced] : std::vector<std::tuple<std::string, std::string, bool>>{
             {"empty.json", "", true},
             {"notes.txt", "lyrics, second verse\n", false},
             {"data.json", "{\"format\": \"my own\"}", false},
             {"tone.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), false},
         }) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        auto run = run_orvo({"snapshot", "p.orvo", name}, dir.path);
        EXPECT_EQ(run.exit_code, replaced ? 0 : 1) << name;
        if (replaced) {
            EXPECT_TRUE(slurp(dir / name).starts_with("{\n  \"format\": \"plovatek.snapshot/")) << name;
            // The checks below are for refused outputs, which must keep their bytes.
            continue;
        }
        EXPECT_EQ(slurp(dir / name), bytes) << name;
        EXPECT_EQ(run.err, "Error: " + name + " already exists and is no snapshot, so it is left as it is; give a name "
                                              "that is not taken\n");
    }
    // The refused runs must leave no temporaries either, so just the five known files remain.
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"data.json", "empty.json", "notes.txt", "p.orvo", "tone.wav"}));
}

TEST(FileWrites, ReadOnlyProjectsAreRefusedAndOthersKeepTheirModeAndOwner) {
    for (const auto& args : project_edits("p.orvo")) {
        TempDir dir;
        ASSERT_EQ(run_orvo({"demo", "p.orvo"}, dir.path).exit_code, 0);
        write_wav(dir / "tone.wav", 480);
        // For root, mode 0444 does not stop a write, so the program has to look at the mode itself
        // for this to hold under every user.
        ASSERT_EQ(::chmod((dir / "p.orvo").c_str(), 0444), 0);
        const std::string before = slurp(dir / "p.orvo");
        auto refused = run_orvo(args, dir.path);
        EXPECT_EQ(refused.exit_code, 1) << args[0];
        // Only the ending is compared, since the project's path may be printed in full before it.
        EXPECT_TRUE(refused.err.starts_with("Error: ") && refused.err.ends_with("p.orvo is read-only\n"))
            << args[0] << ": " << refused.err;
        EXPECT_EQ(slurp(dir / "p.orvo"), before) << args[0];
        EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"p.orvo", "tone.wav"})) << args[0];

        // A mode other than the usual 0644, so a save that created its file with default
        // permissions would show.
        ASSERT_EQ(::chmod((dir / "p.orvo").c_str(), 0640), 0);
        const bool root = ::geteuid() == 0;
        if (root) {
            // Only root may give a file to another user. The two ids differ from each other, so
            // swapping owner and group would be noticed.
            ASSERT_EQ(::chown((dir / "p.orvo").c_str(), 4321, 4322), 0);
        }
        auto saved = run_orvo(args, dir.path);
        ASSERT_EQ(saved.exit_code, 0) << args[0] << ": " << saved.err;
        struct stat st {};
        ASSERT_EQ(::stat((dir / "p.orvo").c_str(), &st), 0);
        // The mask drops the file type, which st_mode also holds, and keeps the permission bits.
        EXPECT_EQ(st.st_mode & 07777, 0640u) << args[0];
        if (root) {
            // A file newly created by root would belong to root, so the save has to carry over the
            // owner and the group.
            EXPECT_EQ(st.st_uid, 4321u) << args[0];
            EXPECT_EQ(st.st_gid, 4322u) << args[0];
        }
    }
}

TEST(FileWrites, ConcurrentImportsIntoOneProjectKeepEveryTrack) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"new", "p.orvo"}, dir.path).exit_code, 0);
    std::vector<std::vector<std::string>> imports;
    for (int i = 0; i < 12; ++i) {
        // 48 frames are 1 ms of audio, so the runs spend their time on the project file and
        // overlap there.
        write_wav(dir / ("t" + std::to_string(i) + ".wav"), 48);
        imports.push_back({"import", "p.orvo", "t" + std::to_string(i) + ".wav"});
    }
    // Starts all twelve together and returns when they have ended, with the results in the order
    // of the commands: runs[i] belongs to t<i>.wav.
    auto runs = orvo::test::run_orvo_together(imports, dir.path);
    auto project = orvo::load_project_file(dir / "p.orvo");
    ASSERT_TRUE(project);
    std::set<std::string> tracks;
    // A track is named after its file without the extension, so t3.wav becomes t3.
    for (const auto& t : project->tracks) tracks.insert(t.name);
    // Each import waits for the one before it to save, so all of them succeed; a success whose
    // track is missing would be a lost update.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].exit_code, 0) << runs[i].err;
        EXPECT_TRUE(tracks.contains("t" + std::to_string(i))) << "import " << i << " reported success";
    }
    // A new project has no tracks, so exactly twelve also rules out an import that was saved
    // twice.
    EXPECT_EQ(project->tracks.size(), runs.size());
}

TEST(FileWrites, SnapshotRefusesAnOutputThatIsItsInput) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"demo", "p.orvo"}, dir.path).exit_code, 0);
    fs::create_symlink("p.orvo", dir / "link.orvo");
    // A hard link is the same file under a second name with no link to follow, so comparing
    // resolved paths would miss it; the files themselves must be compared.
    fs::create_hard_link(dir / "p.orvo", dir / "hard.orvo");
    // The folder has to exist for ./sub/../p.orvo to lead back to the project.
    fs::create_directories(dir / "sub");
    const std::string before = slurp(dir / "p.orvo");
    for (const auto& [input, output] : std::vector<std::pair<std::string, std::string>>{
             {"p.orvo", "p.orvo"},
             {"p.orvo", "./sub/../p.orvo"},
             {"p.orvo", (dir / "p.orvo").string()},
             {"p.orvo", "link.orvo"},
             {"link.orvo", "p.orvo"},
             {"p.orvo", "hard.orvo"},
         }) {
        auto run = run_orvo({"snapshot", input, output}, dir.path);
        EXPECT_EQ(run.exit_code, 1) << output;
        // The message repeats the output as it was typed, even where the input is the link.
        EXPECT_EQ(run.err, "Error: output " + output + " is the same file as the input\n");
    }
    EXPECT_EQ(slurp(dir / "p.orvo"), before);
    EXPECT_TRUE(fs::is_symlink(dir / "link.orvo"));
}

TEST(FileWrites, OutputThatCannotBeWrittenFailsTheCommand) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"demo", "p.orvo"}, dir.path).exit_code, 0);
    // Covers long and short output, and a command whose main work is to change the project: it too
    // must fail when its report cannot be written.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"snapshot", "p.orvo"}, {"info", "p.orvo"}, {"--help"}, {"eq", "p.orvo", "1", "off"}}) {
        // /dev/full accepts the open and fails the writes, so the error can surface as late as the
        // last flush; the exit status must still show it.
        auto run = orvo::test::run_orvo_with_stdout(args, "/dev/full", dir.path);
        EXPECT_EQ(run.exit_code, 1) << args[0];
        EXPECT_EQ(run.err, "Error: cannot write to standard output: No space left on device\n") << args[0];
    }
}

// A reader that stops reading early (`orvo measure x.wav | head -1`) ends the command as it ends a
// Unix tool, without a word and with the status a shell gives one ended by SIGPIPE.
TEST(FileWrites, AReaderThatClosesEarlyEndsTheCommandQuietly) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"demo", "p.orvo"}, dir.path).exit_code, 0);
    write_wav(dir / "in.wav", 48000);
    // Commands with different kinds of output, including one that needs no file and one that lists
    // sessions.
    const std::vector<std::vector<std::string>> commands = {
        {"measure", "in.wav"}, {"snapshot", "p.orvo"}, {"--help"}, {"sessions", "--json"}};
    for (const std::vector<std::string>& args : commands) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ::close(ends[0]);
        // The path names this process's own descriptor, so the write end is kept open until the
        // run is over. With the read end closed already, the first write meets a broken pipe.
        auto run = orvo::test::run_orvo_with_stdout(args, "/dev/fd/" + std::to_string(ends[1]), dir.path);
        ::close(ends[1]);
        // 141 is 128 plus 13, the number of SIGPIPE.
        EXPECT_EQ(run.exit_code, 141) << args[0];
        EXPECT_EQ(run.err, "") << args[0];
    }
    // A reader that goes after the first line: whether the program had written all by then or not,
    // nothing is said.
    const std::string line = std::string("'") + ORVO_BINARY + "' measure in.wav | head -1 > first.txt";
    // Which side finishes first varies from run to run, so the pipeline is tried three times.
    for (int round = 0; round < 3; ++round) {
        auto shell = orvo::test::run_program("/bin/sh", {"-c", "cd '" + dir.path.string() + "' && " + line});
        // A plain shell pipeline has the status of its last command, here head, so this does not
        // show how orvo itself ended; the empty error output does.
        EXPECT_EQ(shell.exit_code, 0);
        EXPECT_EQ(shell.err, "");
        // The measurement is printed as JSON over several lines, and the first holds only the
        // opening brace.
        EXPECT_EQ(slurp(dir / "first.txt"), "{\n");
    }
    // The command's own error is still told when its reader is gone too.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    // The input does not exist, so the command fails before it has results to print: it must end
    // with its own status 1, not 141.
    auto missing = orvo::test::run_orvo_with_stdout({"measure", "none.wav"}, "/dev/fd/" + std::to_string(ends[1]), dir.path);
    ::close(ends[1]);
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(missing.err.starts_with("Error: ")) << missing.err;
}

TEST(FileWrites, LeftWavTemporariesGoWithTheNextWriterInTheirFolderWhateverTheirAge) {
    TempDir dir;
    write_wav(dir / "in.wav", 4800);
    const auto two_days_ago = fs::file_time_type::clock::now() - std::chrono::hours(48);
    // `old` sets the entry's time back two days, and `removed` says whether the next writer must
    // clear it away.
    struct Entry {
        std::string name;
        bool folder, old, removed;
    };
    // Taken from the program's own constant, so the names here stay right if the tag changes.
    const std::string tag(daw::core::kOwnTemporaryTag);
    // To be removed, a name needs the .orvo- prefix with a known kind, exactly six characters and
    // the tag. Four (Ab12) or seven (AbC1234) keep the entry, as does a missing tag. Age plays no
    // part: AbC123 is two days old and XyZ789 is new, and both go.
    const std::vector<Entry> entries = {
        {".orvo-transform-AbC123" + tag, false, true, true},
        {".orvo-transform-XyZ789" + tag, false, false, true},  // held by no writer, however new
        {".orvo-export-QwE456" + tag, false, false, true},
        {".orvo-transform-Ab12" + tag, false, true, false},  // not our name pattern
        {".orvo-transform-AbC1234" + tag, false, true, false},
        {".orvo-transform-Dir456" + tag, true, true, true},  // a killed writer's folder
        {".orvo-transform-AbC123", false, true, false},  // no tag: it could be the user's
        {".transform-AbC123" + tag, false, true, false},
        {"notes-AbC123", false, true, false},
    };
    for (const Entry& e : entries) {
        if (e.folder)
            fs::create_directory(dir / e.name);
        else
            std::ofstream(dir / e.name) << "partial";
        // Set after the content is written, because writing would make the time current again.
        if (e.old) fs::last_write_time(dir / e.name, two_days_ago);
    }
    // One transform has to clear the export temporary too, not just those of its own kind.
    auto run = run_orvo({"transform", "in.wav", "out.wav"}, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Checks both directions at once: what should go is gone, and the rest is still there.
    for (const Entry& e : entries) EXPECT_EQ(fs::exists(dir / e.name), !e.removed) << e.name;
    EXPECT_TRUE(fs::exists(dir / "out.wav"));
}

// Entries of the user's whose names only look like the program's hidden temporaries stay, with
// what they hold, through every kind of write into their folder.
TEST(FileWrites, TheUsersLookAlikeEntriesSurviveRenderSaveAndExport) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"demo", "song.orvo"}, dir.path).exit_code, 0);
    // "Summer" has six characters like the random part of a real temporary, and the folder has
    // content, so a removal by pattern alone would lose the photo inside.
    fs::create_directory(dir / ".orvo-photos-Summer");
    std::ofstream(dir / ".orvo-photos-Summer" / "beach.jpg") << "a photo";
    // The last two match a temporary's name in everything but the tag, so the tag alone must save
    // them.
    const std::vector<std::string> files = {".orvo-old-backup", ".orvo-notes-draft1", ".orvo-export-Ab12Cd",
                                            ".orvo-import-Xy34Zw"};
    // Each file holds its own name, so one comparison later shows that it still exists, is
    // unchanged and was not swapped with another.
    for (const std::string& name : files) std::ofstream(dir / name) << name;
    std::ofstream(dir / "export.rhai") << "load_project(\"song.orvo\");\nexport_mix(\"mix.flac\", #{end: 1.0});\n"
                                          "export_dawproject(\"song.dawproject\");\n";
    // A render, a project save and two exports from a script, all writing into the same folder;
    // the entries are checked after each run, so a failure names the command that did it.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"render", "song.orvo", "mix.wav", "1"}, {"eq", "song.orvo", "1", "off"}, {"run", "export.rhai"}}) {
        auto run = run_orvo(args, dir.path);
        ASSERT_EQ(run.exit_code, 0) << args[0] << ": " << run.err;
        EXPECT_EQ(slurp(dir / ".orvo-photos-Summer" / "beach.jpg"), "a photo") << args[0];
        for (const std::string& name : files) EXPECT_EQ(slurp(dir / name), name) << args[0];
    }
    // Confirms that the runs really wrote here, without which the surviving entries would prove
    // little.
    for (const char* written : {"mix.wav", "mix.flac", "song.dawproject"}) EXPECT_TRUE(fs::exists(dir / written));
}

}  // namespace
