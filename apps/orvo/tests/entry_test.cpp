#include "cli_support.hpp"
#include "orvo/commands.hpp"

#include <core/number_parse.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using orvo::test::run_orvo;

namespace {

std::string usage() { return std::string(orvo::usage_text()); }

}  // namespace

TEST(Entry, HelpPrintsUsageOnStandardOutput) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-h"}, {"--help"}}) {
        auto run = run_orvo(args);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out, usage() + "\n");
        EXPECT_EQ(run.err, "");
    }
    std::string text = usage();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 29) << "thirty lines";
    EXPECT_EQ(text.substr(0, 23), "Plovatek Sonavel\nUsage:");
}

TEST(Entry, MalformedCommandLinesGiveTheUsageAsError) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help", "new"},
             {"-h", "x"},
             {"NEW", "a.orvo"},
             {"new"},
             {"new", "a.orvo", "b.orvo"},
             {"import", "a.orvo"},
             {"import", "a.orvo", "b.wav", "c"},
             {"gui", "a", "b"},
             {"cancel", "--session"},
             {"cancel", "x"},
             {"frobnicate"},
             {"\xff\xfe", "a.orvo"},
         }) {
        auto run = run_orvo(args);
        EXPECT_EQ(run.exit_code, 1) << args[0];
        EXPECT_EQ(run.err, "Error: " + usage() + "\n") << args[0];
        EXPECT_EQ(run.out, "");
    }
}

// The front program runs the window commands itself and hands every other command to the full
// program beside it; alone in a folder it still answers send, and says what it cannot start.
TEST(Entry, TheFrontRunsWindowCommandsAndHandsTheRestOn) {
    orvo::test::TempDir dir;
    std::filesystem::copy_file(ORVO_BINARY, dir / "orvo");
    std::filesystem::permissions(dir / "orvo", std::filesystem::perms::owner_all);
    const auto send = orvo::test::run_program(dir / "orvo", {"send"});
    EXPECT_EQ(send.exit_code, 1);
    EXPECT_EQ(send.err, "Error: " + usage() + "\n");
    const auto info = orvo::test::run_program(dir / "orvo", {"info", "a.orvo"});
    EXPECT_EQ(info.exit_code, 1);
    EXPECT_EQ(info.err, "Error: cannot start " + (dir / "orvo-core").string() + ": No such file or directory\n");

    // Beside the full program, the same command line reaches it with its arguments.
    const auto full = orvo::test::run_orvo({"info", (dir / "missing.orvo").string()});
    EXPECT_EQ(full.exit_code, 1);
    EXPECT_NE(full.err.find("missing.orvo"), std::string::npos) << full.err;
}

TEST(NumberParsing, StandardTexts) {
    using daw::core::parse_f64;
    using daw::core::parse_u64;
    struct IntCase { const char* text; std::uint64_t value; const char* error; };
    for (const IntCase& c : std::vector<IntCase>{
             {"42", 42, nullptr},
             {"+7", 7, nullptr},
             {"", 0, "cannot parse integer from empty string"},
             {"+", 0, "invalid digit found in string"},
             {"-1", 0, "invalid digit found in string"},
             {"1.5", 0, "invalid digit found in string"},
             {"18446744073709551615", 18446744073709551615ull, nullptr},
             {"18446744073709551616", 0, "number too large to fit in target type"},
         }) {
        auto r = parse_u64(c.text);
        if (c.error) {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        } else {
            ASSERT_TRUE(r) << c.text;
            EXPECT_EQ(*r, c.value);
        }
    }
    struct FloatCase { const char* text; double value; const char* error; };
    for (const FloatCase& c : std::vector<FloatCase>{
             {"-0.3", -0.3, nullptr},
             {"1e3", 1000.0, nullptr},
             {".5", 0.5, nullptr},
             {"5.", 5.0, nullptr},
             {"+2.5E-1", 0.25, nullptr},
             {"-inf", -INFINITY, nullptr},
             {"Infinity", INFINITY, nullptr},
             {"1e999", INFINITY, nullptr},
             {"", 0, "cannot parse float from empty string"},
             {"abc", 0, "invalid float literal"},
             {" 1", 0, "invalid float literal"},
             {"1e", 0, "invalid float literal"},
             {"0x10", 0, "invalid float literal"},
             {".", 0, "invalid float literal"},
         }) {
        auto r = parse_f64(c.text);
        if (c.error) {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        } else {
            ASSERT_TRUE(r) << c.text;
            EXPECT_EQ(*r, c.value) << c.text;
        }
    }
    EXPECT_TRUE(std::isnan(*parse_f64("NaN")));
}
