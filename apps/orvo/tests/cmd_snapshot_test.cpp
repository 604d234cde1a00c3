#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "cli_support.hpp"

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

TEST(SnapshotCommand, Refusals) {
    TempDir dir;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"snapshot"}, {"snapshot", "--midi-notes"}, {"snapshot", "a.orvo", "b.json", "c.json"}}) {
        auto r = run_orvo(args, dir.path);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(r.err.starts_with("Error: Plovatek Sonavel\nUsage:")) << r.err;
    }
    auto missing = run_orvo({"snapshot", "none.orvo"}, dir.path);
    EXPECT_EQ(missing.err, "Error: none.orvo: No such file or directory\n");
}

}  // namespace
