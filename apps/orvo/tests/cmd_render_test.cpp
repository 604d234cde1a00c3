#include "cli_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using orvo::test::run_orvo;
using orvo::test::TempDir;

namespace {

TEST(RenderCommand, ArgumentErrorsComeBeforeTheProjectIsOpened) {
    TempDir dir;
    struct Case {
        std::vector<std::string> options;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"--start", "-1"}, "--start expects seconds from 0"},
        {{"--start", "inf"}, "--start expects seconds from 0"},
        {{"--pre-roll"}, "--pre-roll expects seconds from 0"},
        {{"--pre-roll", "soon"}, "--pre-roll expects seconds from 0"},
        {{"--format", "wav"}, "--format expects float32, pcm24 or pcm16"},
        {{"--format"}, "--format expects float32, pcm24 or pcm16"},
        {{"--format", "pcm16", "--format", "pcm16"}, "--format was specified more than once"},
        {{"--format", "pcm16", "--format"}, "--format was specified more than once"},
        {{"1", "2"}, "unexpected extra render argument"},
        {{"1", "x"}, "unexpected extra render argument"},
        {{"x"}, "expected a duration in seconds or --format"},
        {{"0"}, "duration must be finite and positive"},
        {{"-1"}, "duration must be finite and positive"},
        {{"inf"}, "duration must be finite and positive"},
        {{"nan"}, "duration must be finite and positive"},
        {{"\xff"}, "render option must be valid text"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", "missing.orvo", "out.wav"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto run = run_orvo(args, dir.path);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "Error: " + c.error + "\n") << c.options.front();
        EXPECT_EQ(run.out, "");
    }
    // -0 is not below 0, and a later --start replaces an earlier one: the project is opened.
    auto run = run_orvo({"render", "missing.orvo", "out.wav", "--start", "5", "--start", "-0"}, dir.path);
    EXPECT_EQ(run.err, "Error: No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
}

TEST(RenderCommand, NeedsAProjectAndAnOutput) {
    auto run = run_orvo({"render", "only.orvo"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.starts_with("Error: Plovatek Sonavel\nUsage:\n")) << run.err;
}

}  // namespace
