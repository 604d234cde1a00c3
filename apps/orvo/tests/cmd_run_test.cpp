#include <fstream>
#include <gtest/gtest.h>

#include "cli_support.hpp"
#include "orvo/commands.hpp"

namespace {

using orvo::test::run_orvo;
using orvo::test::TempDir;

void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(RunCommand, ReportsTheProjectTheScriptLeaves) {
    TempDir dir;
    std::filesystem::create_directories(dir / "scripts");
    write(dir / "scripts" / "mix.rhai",
          "let lead = add_track(\"Lead\");\n"
          "let verb = add_fx_track(\"Verb\");\n"
          "set_send(lead, verb, -12);\n"
          "set_project_name(\"Demo\");\n"
          "say(\"tracks: \" + track_count());\n"
          "save_snapshot(\"mix.json\");\n");
    // Printed as typed; relative paths inside the script resolve against its own folder.
    auto ok = run_orvo({"run", "scripts/mix.rhai"}, dir.path);
    EXPECT_EQ(ok.exit_code, 0) << ok.err;
    EXPECT_EQ(ok.out, "tracks: 2\nExecuted scripts/mix.rhai: project 'Demo' (2 tracks, 0 sources)\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "scripts" / "mix.json"));

    write(dir / "empty.rhai", "");
    auto empty = run_orvo({"run", "empty.rhai"}, dir.path);
    EXPECT_EQ(empty.out, "Executed empty.rhai: project 'Scripted project' (0 tracks, 0 sources)\n");
}

TEST(RunCommand, FailuresNameTheScript) {
    TempDir dir;
    write(dir / "bad.rhai", "add_track(\"A\");\nremove_track(9);\n");
    write(dir / "open.rhai", "begin_batch();\nadd_track(\"A\");\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    for (const Case& c : std::vector<Case>{
             {{"run", "bad.rhai"}, "Error: script bad.rhai: Runtime error: track 9 was not found (line 2, position 1)\n"
                                    "in call to function 'remove_track'\n"},
             {{"run", "open.rhai"}, "Error: script open.rhai: a batch was not committed: its edits were rolled back\n"},
             {{"run", "none.rhai"}, "Error: script none.rhai: No such file or directory\n"},
         }) {
        auto r = run_orvo(c.args, dir.path);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    auto usage = run_orvo({"run", "a.rhai", "b.rhai"}, dir.path);
    EXPECT_EQ(usage.exit_code, 1);
    EXPECT_EQ(usage.err, "Error: orvo run: one script only, not also 'b.rhai'\n" + orvo::command_usage("run") + "\n");
}

// A limit of 0 s ends any script that runs at all; the flag may stand before or after the path.
TEST(RunCommand, TimeLimit) {
    TempDir dir;
    write(dir / "loop.rhai", "let n = 0;\nloop { n += 1; }\n");
    write(dir / "quick.rhai", "add_track(\"A\");\n");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"run", "--time-limit", "0", "loop.rhai"},
             {"run", "loop.rhai", "--time-limit", "0"},
         }) {
        auto r = run_orvo(args, dir.path);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(r.err.starts_with("Error: script loop.rhai: the script ran longer than 0 s")) << r.err;
    }
    // A sleep ends with its limit, not ten minutes later.
    write(dir / "sleep.rhai", "sleep_ms(600000);\n7\n");
    auto slept = run_orvo({"run", "sleep.rhai", "--time-limit", "0.5"}, dir.path);
    EXPECT_EQ(slept.exit_code, 1);
    EXPECT_TRUE(slept.err.starts_with("Error: script sleep.rhai: the script ran longer than 0.5 s")) << slept.err;
    auto quick = run_orvo({"run", "quick.rhai", "--time-limit", "1e6"}, dir.path);
    EXPECT_EQ(quick.exit_code, 0) << quick.err;
    EXPECT_EQ(quick.out, "Executed quick.rhai: project 'Scripted project' (1 track, 0 sources)\n");

    // Files of other kinds given as the script are named for what they are.
    ASSERT_EQ(run_orvo({"new", "song.orvo"}, dir.path).exit_code, 0);
    write(dir / "take.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16));
    // A function a letter off, or one called with the wrong arguments, says so.
    write(dir / "typo.rhai", "let lead = add_trak(\"Lead\");\n");
    write(dir / "count.rhai", "let lead = add_track(\"Lead\");\nset_gain(lead);\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    for (const Case& c : std::vector<Case>{
             {{"run", "song.orvo"}, "song.orvo: not a Rhai script but an .orvo project (orvo info shows what it holds)"},
             {{"run", "take.wav"}, "take.wav: not a Rhai script but WAV audio"},
             {{"run", "typo.rhai"},
              "script typo.rhai: Function not found: add_trak (&str | ImmutableString | String) (line 1, position 12); "
              "did you mean add_track?"},
             {{"run", "count.rhai"},
              "script count.rhai: Function not found: set_gain (i64) (line 2, position 1); set_gain is there, but not for "
              "these arguments: check their number and kinds"},
             {{"run", "quick.rhai", "--time-limt", "5"},
              "orvo run: unknown option '--time-limt'; did you mean '--time-limit'?\n" + orvo::command_usage("run")},
             {{"run", "quick.rhai", "--time-limit"}, "--time-limit expects a value"},
             {{"run", "--time-limit", "soon", "quick.rhai"}, "--time-limit 'soon' is not a number: invalid float literal"},
             {{"run", "--time-limit", "", "quick.rhai"},
              "--time-limit '' is not a number: cannot parse float from empty string"},
             {{"run", "--time-limit", "-1", "quick.rhai"}, "--time-limit expects seconds from 0"},
             {{"run", "--time-limit", "nan", "quick.rhai"}, "--time-limit expects seconds from 0"},
             {{"run", "--time-limit", "1", "--time-limit", "2", "quick.rhai"}, "--time-limit was specified more than once"},
         }) {
        auto r = run_orvo(c.args, dir.path);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "Error: " + c.err + "\n");
        EXPECT_EQ(r.out, "");
    }
    auto usage = run_orvo({"run", "--time-limit", "5"}, dir.path);
    EXPECT_EQ(usage.err, "Error: orvo run: missing <script.rhai>\n" + orvo::command_usage("run") + "\n");
}

}  // namespace}  // namespace
