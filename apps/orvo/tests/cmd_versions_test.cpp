/*
 * Checks how project versions are saved, numbered, listed and refused, by running the program in
 * temporary folders and looking at its output and the Versions folder. Versions are made in two
 * ways, by the collect command and by save_version() in a script. The tests then cover two
 * programs saving at once, a save that fails because of its path length, labels that are long in
 * bytes, and bad arguments or files.
 */
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <fmt/format.h>

#include "cli_support.hpp"
#include "orvo/commands.hpp"

namespace {

using orvo::test::run_orvo;
using orvo::test::TempDir;

// Collect saves a version before it touches any files, even when there is nothing to collect, so
// two runs leave versions 001 and 002.
TEST(VersionsCommand, ListsVersionsSavedByCollect) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"new", "p.orvo"}, dir.path).exit_code, 0);
    auto none = run_orvo({"versions", "p.orvo"}, dir.path);
    EXPECT_EQ(none.exit_code, 0) << none.err;
    EXPECT_EQ(none.out, "No versions saved (save_version() in a script or the window saves one)\n");

    auto first = run_orvo({"collect", "p.orvo"}, dir.path);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.out, "Saved version 001 (before collecting files)\nCollected 0 file(s), 0 bytes; saved " +
                             (dir.path / "p.orvo").string() + "\n");
    // The flags stand on both sides of the project path, which checks that their position does not
    // matter.
    auto second = run_orvo({"collect", "--move-unused", "p.orvo", "--remove-unused"}, dir.path);
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_TRUE(second.out.starts_with("Saved version 002 (before collecting files)\n")) << second.out;

    auto listed = run_orvo({"versions", "p.orvo"}, dir.path);
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    // The times differ from run to run, so only their shape is checked. The match must cover the
    // whole text, which rules out a third version or a heading. The list shows plain 1 and 2 where
    // the save messages say 001 and 002.
    const std::regex line(
        R"(  1  \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC  before collecting files\n  2  \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC  before collecting files\n)");
    EXPECT_TRUE(std::regex_match(listed.out, line)) << listed.out;
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Two programs saving versions of one project at once: neither replaces the other's versions
// nor takes a number the other took, with one label for both and with labels of their own.
TEST(VersionsCommand, TwoProgramsSavingAtOnceKeepEveryVersionUnderItsOwnNumber) {
    for (const bool same_label : {true, false}) {
        TempDir dir;
        // The project sits one folder below the working directory, so that a Versions folder made
        // in the wrong place can be told from the right one.
        std::filesystem::create_directory(dir.path / "song");
        ASSERT_EQ(run_orvo({"new", "song/p.orvo"}, dir.path).exit_code, 0);
        // Doubled braces are how the format string writes a single brace into the script. The
        // script range 0..25 leaves out 25, so each program saves 25 versions.
        for (const char* name : {"a", "b"})
            write_text(dir.path / fmt::format("{}.rhai", name),
                       fmt::format("load_project(\"song/p.orvo\");\nfor i in 0..25 {{ add_track(\"{0}\" + i); "
                                   "save_version(\"{1}\"); }}\n",
                                   name, same_label ? "step" : name));
        const auto runs = orvo::test::run_orvo_together({{"run", "a.rhai"}, {"run", "b.rhai"}}, dir.path);
        // Stops here on failure, since walking a folder that was never made would throw.
        for (const auto& run : runs) ASSERT_EQ(run.exit_code, 0) << run.err;

        std::set<std::string> numbers;
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path / "song" / "Versions")) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() != ".orvo") continue;
            ++files;
            // The number is the text before the first space, so "007 step.orvo" gives "007".
            numbers.insert(name.substr(0, name.find(' ')));
        }
        // Fifty files show that nothing was overwritten, and fifty different numbers that none was
        // used twice. Numbers padded to three digits sort as text in number order, so a highest
        // value of "050" also means there are no gaps.
        EXPECT_EQ(files, 50u) << same_label;
        EXPECT_EQ(numbers.size(), 50u) << same_label;
        EXPECT_EQ(*numbers.rbegin(), "050");
        EXPECT_FALSE(std::filesystem::exists(dir.path / "Versions")) << "versions belong beside the project";
    }
}

// A save that fails leaves no Versions folder it made behind.
TEST(VersionsCommand, AFailedSaveLeavesNoVersionsFolder) {
    TempDir dir;
    // A folder so deep that "Versions" fits in a path but no version's file does.
    std::filesystem::path deep = dir.path;
    while (deep.native().size() < 4000) deep /= std::string(std::min<std::size_t>(200, 3999 - deep.native().size()), 'd');
    // The loop above ends at 4000 bytes, in names of at most 200 so that each folder can be made.
    // Adding "/Versions" gives 4009, which fits the Linux path limit of 4096, but "/001 ", 80
    // letters and ".orvo" add 90 more and reach 4099.
    std::filesystem::create_directories(deep);
    ASSERT_LT((deep / "Versions").native().size(), 4050u);
    write_text(deep / "fail.rhai", "add_track(\"A\");\nsave_version(\"" + std::string(80, 'x') + "\");\n");
    const auto run = run_orvo({"run", "fail.rhai"}, deep);
    EXPECT_NE(run.exit_code, 0);
    // The system's own wording shows that the save failed for its path length and not for some
    // other reason.
    EXPECT_NE(run.err.find("File name too long"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(deep / "Versions"));
}

// Long characters in a label still give a file the file system takes.
TEST(VersionsCommand, ALabelOfLongCharactersSaves) {
    TempDir dir;
    std::string label;
    // Each character is four bytes of UTF-8, so the label has 80 characters but 320 bytes, more
    // than the 255 bytes common file systems allow in a name.
    for (int i = 0; i < 80; ++i) label += "\xF0\x9D\x84\x9E";
    write_text(dir.path / "long.rhai", "add_track(\"A\");\nprint(save_version(\"" + label + "\").label);\n");
    const auto run = run_orvo({"run", "long.rhai"}, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The file name keeps 200 bytes of the label, exactly 50 whole characters, and comes to 209
    // bytes with the number and the extension.
    EXPECT_TRUE(std::filesystem::exists(dir.path / "Versions" / ("001 " + label.substr(0, 200) + ".orvo")));
}

TEST(VersionsCommand, UsageAndMissingProject) {
    TempDir dir;
    for (const auto& [args, problem] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"versions"}, "missing <project.orvo>"},
             {{"versions", "a.orvo", "b.orvo"}, "too many arguments from 'b.orvo' on"},
             {{"collect"}, "missing <project.orvo>"},
             {{"collect", "a.orvo", "b.orvo"}, "one project only, not also 'b.orvo'"},
             {{"collect", "--move-unused"}, "missing <project.orvo>"}}) {
        auto r = run_orvo(args, dir.path);
        EXPECT_EQ(r.exit_code, 1);
        // The first argument is the command name, so it supplies both the prefix and the matching
        // usage text.
        EXPECT_EQ(r.err, "Error: orvo " + args[0] + ": " + problem + "\n" + orvo::command_usage(args[0]) + "\n");
    }
    EXPECT_EQ(run_orvo({"versions", "none.orvo"}, dir.path).err, "Error: none.orvo: No such file or directory\n");
    // A file that is no project has no versions to list: said as every other command says it.
    for (const std::string text : {"a note\n", "{\"tracks\": []}\n", ""}) {
        // Opening the file again empties it, so each text replaces the one before.
        std::ofstream(dir.path / "other.orvo") << text;
        auto r = run_orvo({"versions", "other.orvo"}, dir.path);
        EXPECT_EQ(r.exit_code, 1) << text;
        // Nothing may reach the normal output, not even the message about having no versions,
        // which is meant for a real project.
        EXPECT_EQ(r.out, "") << text;
        EXPECT_TRUE(r.err.starts_with("Error: ") && r.err.find("not a project file") != std::string::npos) << text << r.err;
    }
    EXPECT_EQ(run_orvo({"collect", "none.orvo"}, dir.path).err, "Error: none.orvo: No such file or directory\n");
}

}  // namespace
