/*
 * Compiles small patch texts that must fail and pins the exact message, line and column of each
 * error. A table pairs a text with its expected error, and one loop runs compile_patch over every
 * row. The rows also fix which fault is reported when a text has several, such as a stray
 * character winning over an earlier grammar fault. A second test pins how an error prints as one
 * string, and the last feeds in nesting 100000 levels deep, which must come back as an ordinary
 * error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/patch_lang.hpp"

namespace daw::dsp {
namespace {

std::string repeated_lines(std::string_view line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += line;
        text += '\n';
    }
    return text;
}

TEST(PatchErrors, EveryMessageWithItsPosition) {
    struct Case {
        std::string text;
        std::string message;
        // Lines and columns count from 1, and columns count characters, not bytes: in "ä = 1 $"
        // the ä takes two bytes, yet the '$' is at column 7. Two rows expect 0, 0, so those errors
        // carry no position.
        std::uint64_t line, column;
    };
    const std::string units = "ms, s, hz, khz, db, st, ct, %";
    const std::vector<Case> cases = {
        // Lexing
        {"x = 1.2.3", "1.2.3 is not a number", 1, 5},
        {"x = 2x", "unknown unit x after 2; units are " + units, 1, 5},
        {"x = 1.5KX", "unknown unit kx after 1.5; units are " + units, 1, 5},
        {"out = 1 $ 2", "unexpected '$'", 1, 9},
        {"ä = 1 $", "unexpected '$'", 1, 7},
        {"out = 1\r\nx = 1 $", "unexpected '$'", 2, 7},
        {"out = '", "unexpected '\\''", 1, 7},
        {"out = \\", "unexpected '\\\\'", 1, 7},
        {std::string("out = \x01", 7), "unexpected '\\u{1}'", 1, 7},
        {"out = 1 \u0301", "unexpected '\\u{301}'", 1, 9},
        {"out = \u00ad1", "unexpected '\\u{ad}'", 1, 7},
        {"out = \u00a71", "unexpected '\u00a7'", 1, 7},
        {"out = 1 +\nx = ?\n", "unexpected '?'", 2, 5},
        {"out = \xff", "the patch text is not UTF-8", 1, 7},
        // Lexing errors come before parse errors anywhere in the text.
        {"= 1\nx = 2 @", "unexpected '@'", 2, 7},
        // Grammar
        {"out = * 2", "unexpected '*'", 1, 7},
        {"out = ", "the expression ends too soon", 1, 5},
        {"out = 1 +\n\n", "the expression ends too soon", 1, 9},
        {"out = (1 + 2", "expected ')'", 1, 12},
        {"out = sine(1 2)", "expected ',' or ')' in the arguments", 1, 14},
        {"1 = 2", "a line starts with a name: `name = expression`", 1, 1},
        {"out 1", "expected '=' after out", 1, 5},
        {"param x 1", "expected '=' after x", 1, 9},
        {"param", "expected '=' after param", 1, 6},
        {"out = 1 ms", "unexpected text after the expression", 1, 9},
        // Statements
        {"out = 1\npitch = 1", "pitch is an input; give the result another name", 2, 1},
        {"param pitch = 0.5", "pitch is an input; give the result another name", 1, 1},
        {"m3 = 1", "m3 is an input; give the result another name", 1, 1},
        {"pi = 3", "pi is an input; give the result another name", 1, 1},
        {"saw = 1", "saw is a function; give the result another name", 1, 1},
        {"param a = vel", "the default of a must be a number", 1, 1},
        {"param a = 0\nparam b = 0\nparam c = 0\nparam d = 0\n"
             "param e = 0\nparam f = 0\nparam g = 0\nparam h = 0\nparam i = 0\n",
         "at most 8 params", 9, 1},
        {"x = 1\nparam x = 0.5", "x is already a name", 2, 1},
        {"param y = 0.5\nparam y = 0.5", "y is already a name", 2, 1},
        {"voices = vel", "voices must be a number, not a signal", 1, 1},
        {"voices = 0.5", "voices is 1..16", 1, 1},
        {"glide = 6", "glide is 0..5", 1, 1},
        {"bend_range = 1e999", "bend_range is 0..24", 1, 1},
        // Expressions
        {"out = saw", "saw is a function: write saw(…)", 1, 7},
        {"out = voices", "voices is a setting, not a signal", 1, 7},
        {"out = pich", "unknown name pich; did you mean pitch?", 1, 7},
        {"out = Pitc", "unknown name Pitc; did you mean pitch?", 1, 7},
        {"osc = 1\nout = ocs * 2", "unknown name ocs; did you mean osc?", 2, 7},
        {"out = qqqqq", "unknown name qqqqq", 1, 7},
        {"out = sin(1)", "unknown function sin; did you mean min?", 1, 7},
        {"out = 1 + lp2(vel, 3)", "unknown function lp2; did you mean lp?", 1, 11},
        {"out = sine()", "sine takes (freq, pm = 0), not 0 argument(s)", 1, 7},
        {"out = noise(1)", "noise takes (), not 1 argument(s)", 1, 7},
        {"out = comb(1, 2, 3, 4, 5)", "comb takes (input, freq, feedback = 0.9, damp = 0.2), not 5 argument(s)", 1, 7},
        {"out = pow(-1, 0.5)", "this works out to a number that is not finite", 1, 7},
        {"out = 1e308 * 10", "this works out to a number that is not finite", 1, 13},
        {"x = -1e999", "this works out to a number that is not finite", 0, 0},
        {repeated_lines("x = noise()", 257), "at most 256 oscillators, filters and envelopes", 257, 5},
        {repeated_lines("c = comb(0, 100)", 9), "at most 8 combs", 9, 5},
        {repeated_lines("x = vel + 1", 4097), "the patch is too long", 4097, 9},
        {repeated_lines("x = vel + 1", 4096) + "x = -vel", "the patch is too long", 0, 0},
        {repeated_lines("x = vel + 1", 4096) + "\nout = 2", "the patch is too long", 4098, 1},
        // Outputs
        {"out = 1\nleft = 1", "set either out or left and right, not both", 1, 1},
        {"x = 1\nright = 1\nright = 2", "set both left and right (or out for both)", 3, 1},
        {"x = 1", "a patch sets out = … (or left and right)", 1, 6},
        {"", "a patch sets out = … (or left and right)", 1, 1},
        {"# only comments\n// here too\n", "a patch sets out = … (or left and right)", 1, 1},
    };
    for (const Case& c : cases) {
        // Some rows hold thousands of lines, so the trace shows just the first 60 characters.
        // Starting at 0 also suits the empty text, where substr gives an empty string.
        SCOPED_TRACE(c.text.substr(0, 60));
        const auto result = compile_patch(c.text);
        // Must come before the reads of error(), which is there only when compiling failed. A text
        // that compiles ends the whole test here, so later rows do not run.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, c.message);
        EXPECT_EQ(result.error().line, c.line);
        EXPECT_EQ(result.error().column, c.column);
    }
}

TEST(PatchErrors, PrintsPositionThenMessage) {
    EXPECT_EQ(compile_patch("out = pich").error().to_string(),
              "line 1, column 7: unknown name pich; did you mean pitch?");
}

// Each text reaches its depth through a different piece of grammar, because a limit on one route
// would not cover the others. A recursive parser without a limit would run out of stack on them.
// The accepted case at the end keeps the limit from being set below 100 brackets.
TEST(PatchErrors, DeepNestingIsRefusedNotOverflowed) {
    // The brackets are balanced, so depth is the one thing wrong with the text.
    const std::string brackets = "out = " + std::string(100000, '(') + "1" + std::string(100000, ')');
    const std::string signs = "out = " + std::string(100000, '-') + "1";
    const std::string powers = [] {
        std::string t = "out = 1";
        for (int i = 0; i < 100000; ++i) t += "^1";
        return t;
    }();
    // A flat sum has no brackets but still counts as nested, since every + takes the whole sum so
    // far as its left side. It also has far more than the 4096 operations a patch may hold, so the
    // test fixes that depth is reported rather than length.
    const std::string chain = [] {
        std::string t = "out = vel";
        for (int i = 0; i < 100000; ++i) t += "+1";
        return t;
    }();
    const std::string calls = "out = " + [] {
        std::string t;
        for (int i = 0; i < 100000; ++i) t += "abs(";
        return t;
    }() + "1" + std::string(100000, ')');
    for (const std::string& text : {brackets, signs, powers, chain, calls}) {
        const auto result = compile_patch(text);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, "the expression is nested too deeply");
        // The column is not compared, as the place where the limit is met differs between the five
        // shapes.
        EXPECT_EQ(result.error().line, 1u);
    }
    // Moderate nesting is fine.
    EXPECT_TRUE(compile_patch("out = " + std::string(100, '(') + "vel" + std::string(100, ')')).has_value());
}

}  // namespace
}  // namespace daw::dsp
