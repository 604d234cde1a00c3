/*
 * Compiles small patch texts and checks the resulting program: its instructions, constants, slots,
 * settings and node layout. Values live in numbered slots. Built-in signals and macros hold the
 * low ones, and constants and results take new ones from 17 up in the order the compiler meets
 * them, so the expected numbers depend on evaluation order. Constant expressions are folded away
 * and leave no instructions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dsp/patch_lang.hpp"

namespace daw::dsp {
namespace {

// Uses EXPECT because the fatal ASSERT macros work only in functions returning void. After a
// failed compile the caller goes on with an empty patch, so indexing into its constants or program
// is valid only if the text compiled.
CompiledPatch compiled(std::string_view text) {
    auto result = compile_patch(text);
    EXPECT_TRUE(result.has_value()) << text << ": " << (result ? "" : result.error().to_string());
    return result ? *result : CompiledPatch{};
}

// The single constant a folded `out = ...` patch plays.
float folded(std::string_view expression) {
    const CompiledPatch p = compiled("out = " + std::string(expression));
    EXPECT_TRUE(p.program.empty()) << expression;
    EXPECT_EQ(p.constants.size(), 1u) << expression;
    // NAN equals nothing, so a patch without constants cannot match an expected value by accident.
    return p.constants.empty() ? NAN : p.constants[0].value;
}

TEST(PatchCompile, ConstantOutputTakesTheFirstFreeSlot) {
    const CompiledPatch p = compiled("out = 0");
    // Slots below 17 are reserved for inputs; the tests below meet vel at 2, gate at 3, at at 6
    // and the first macro at 9.
    EXPECT_EQ(p.left, 17);
    EXPECT_EQ(p.right, 17);
    EXPECT_TRUE(p.program.empty());
    EXPECT_EQ(p.constants, (std::vector<PatchConstant>{{17, 0.0f}}));
    // One more than the highest slot used, here 17, so it can size the slot storage.
    EXPECT_EQ(p.slot_count, 18u);
    EXPECT_EQ(p.source, "out = 0");
    EXPECT_EQ(p.voices, 8u);
    EXPECT_EQ(p.glide, 0.0);
    EXPECT_EQ(p.bend_range, 2.0);
}

TEST(PatchCompile, NodeTakesItsArgumentsThenItsDestination) {
    const CompiledPatch p = compiled("out = sine(440)");
    ASSERT_EQ(p.program.size(), 1u);
    // 440 goes to slot 17, the omitted second argument gets its default 0 in slot 18, and the
    // result follows in 19. Inputs the node does not use stay 0.
    EXPECT_EQ(std::get<PatchNode>(p.program[0]), (PatchNode{PatchNodeKind::Sine, 19, {17, 18, 0, 0}, 0}));
    EXPECT_EQ(p.constants, (std::vector<PatchConstant>{{17, 440.0f}, {18, 0.0f}}));
    EXPECT_EQ(p.node_kinds, std::vector<PatchNodeKind>{PatchNodeKind::Sine});
    EXPECT_EQ(p.node_offsets, std::vector<std::uint64_t>{0});
    EXPECT_EQ(p.left, 19);
    EXPECT_EQ(p.slot_count, 20u);
}

TEST(PatchCompile, OperationsOnSignalsAreEmittedInEvaluationOrder) {
    const CompiledPatch p = compiled("out = vel * 2 + 2 * -gate");
    // Each result gets a fresh slot, and operands are emitted before the operation that reads
    // them. The constant 2 is stored once, which is why both multiplications read slot 17.
    const std::vector<PatchInstruction> expected = {
        PatchOperation{PatchOpCode::Mul, 18, 2, 17, 0},   // vel * 2, the 2 in slot 17
        PatchOperation{PatchOpCode::Neg, 19, 3, 0, 0},    // -gate
        PatchOperation{PatchOpCode::Mul, 20, 17, 19, 0},  // 2 shares slot 17
        PatchOperation{PatchOpCode::Add, 21, 18, 20, 0},
    };
    EXPECT_EQ(p.program, expected);
    EXPECT_EQ(p.constants, (std::vector<PatchConstant>{{17, 2.0f}}));
    EXPECT_EQ(p.left, 21);
    EXPECT_EQ(p.slot_count, 22u);
}

TEST(PatchCompile, ZeroAndNegativeZeroAreDistinctConstants) {
    const CompiledPatch p = compiled("out = max(vel, 0) + min(vel, -0)");
    // 0 and -0 compare equal, so sharing constants by plain equality would merge them and lose the
    // sign.
    ASSERT_EQ(p.constants.size(), 2u);
    EXPECT_FALSE(std::signbit(p.constants[0].value));
    EXPECT_TRUE(std::signbit(p.constants[1].value));
}

TEST(PatchCompile, FoldsConstantsInDoublePrecision) {
    struct Case {
        std::string_view expression;
        double value;
    };
    // Power binds tighter than the minus sign and groups to the right: -2^2 is -(2^2) and 2^3^2 is
    // 2^9. A unit also binds before the sign, so "-6db" is minus the gain of 6 dB, unlike db(-6).
    // Division by zero and the root of a negative give 0. Large arguments are capped: exp at 80,
    // st at 20 octaves, db at a gain of 1e6. 12st and 1200ct are each a ratio of 2, which adds up
    // to 4.
    for (const Case& c : std::vector<Case>{
             {"-2^2", -4},
             {"2^-1", 0.5},
             {"2^3^2", 512},
             {"8/2/2", 2},
             {"1 - 2 - 3", -4},
             {"1/0", 0},
             {"sqrt(-1)", 0},
             {"-6db", -std::pow(10.0, 0.3)},
             {"db(-6)", std::pow(10.0, -0.3)},
             {"2k", 2000},
             {"2KHz", 2000},
             {"30%", 0.3},
             {"5ms + 1s", 1.005},
             {"12st + 1200ct", 4},
             {".5e1", 5},
             {"pi", 3.141592653589793},
             {"+ + 3", 3},
             {"abs(-3) + floor(-1.5)", 1},
             {"exp(1000)", std::exp(80.0)},
             {"tanh(0)", 0},
             {"st(12)", 2},
             {"st(1e9)", std::pow(2.0, 20.0)},
             {"db(200)", 1e6},
             {"min(1, 2) + max(1, 2)", 3},
             {"gt(2, 1) + lt(2, 1)", 1},
             {"clamp(5, 0, 1) + clamp(-5, 0, 1)", 1},
             {"mix(0, 10, 0.25)", 2.5},
             {"drive(0.5, 0)", 0.5},
             {"drive(0.5, 1)", std::tanh(4.5) / std::tanh(9.0)},
             {"pow(2, 10)", 1024},
         }) {
        // The expected double is narrowed to float first, because constants are stored as floats.
        EXPECT_FLOAT_EQ(folded(c.expression), static_cast<float>(c.value)) << c.expression;
    }
}

TEST(PatchCompile, HugeLiteralsBecomeInfiniteConstantsUntilFolded) {
    const CompiledPatch p = compiled("x = 1e999\nout = x");
    ASSERT_EQ(p.constants.size(), 1u);
    EXPECT_TRUE(std::isinf(p.constants[0].value));
    // A finite double beyond the float range rounds to the largest float or to infinity.
    EXPECT_EQ(folded("3.4028235e38"), std::numeric_limits<float>::max());
    EXPECT_TRUE(std::isinf(folded("1e300")));
    // A literal too small for a double becomes zero and is not an error.
    EXPECT_EQ(folded("1e-999"), 0.0f);
}

TEST(PatchCompile, StatementsContinueAcrossLinesAndStopAtComments) {
    // A trailing operator or an open bracket carries the statement on to the next line.
    EXPECT_EQ(folded("1 +\n  2"), 3.0f);
    EXPECT_EQ(folded("max(1,\n  2\n)"), 2.0f);
    EXPECT_EQ(compiled("x = 1 // note\nout = x").constants[0].value, 1.0f);
    EXPECT_EQ(compiled("x = 1 # note\r\nout = x").constants[0].value, 1.0f);
    EXPECT_EQ(compiled("\n\n  out = vel   \n\n").left, 2);
}

TEST(PatchCompile, LaterAssignmentsHideEarlierOnes) {
    // Assigning again only points the name at another slot, so x ends as gate's slot 3.
    EXPECT_EQ(compiled("x = vel\nx = gate\nout = x").left, 3);
    // A statement naming `param` directly binds an ordinary name.
    EXPECT_EQ(compiled("param = vel\nout = param").left, 2);
    // Names are Unicode words.
    EXPECT_EQ(compiled("größe_2 = at\nout = größe_2").left, 6);
}

TEST(PatchCompile, SettingsTakeTheLastValidValue) {
    // Fractions are rounded, so 2.5 gives 3 voices.
    EXPECT_EQ(compiled("voices = 2.5\nout = 0").voices, 3u);
    const CompiledPatch p = compiled("voices = 2\nvoices = 16\nglide = 40ms\nbend_range = 24\nout = 0");
    EXPECT_EQ(p.voices, 16u);
    // Times are held in seconds, so 40ms becomes 0.04.
    EXPECT_DOUBLE_EQ(p.glide, 0.04);
    EXPECT_EQ(p.bend_range, 24.0);
    EXPECT_EQ(p.slot_count, 18u);  // settings take no slots
}

TEST(PatchCompile, KnobsDriveMacroSlotsInDeclarationOrder) {
    const CompiledPatch p = compiled("param a = 2\nparam b = 25%\nparam c = -1\nout = a + b * c");
    // Knob defaults are limited to 0..1: 2 becomes 1 and -1 becomes 0.
    EXPECT_EQ(p.params, (std::vector<PatchParam>{{"a", 1.0}, {"b", 0.25}, {"c", 0.0}}));
    // The knobs sit in slots 9, 10 and 11. The product comes first by precedence and takes slot
    // 17, as there are no constants to occupy it.
    const std::vector<PatchInstruction> expected = {
        PatchOperation{PatchOpCode::Mul, 17, 10, 11, 0},
        PatchOperation{PatchOpCode::Add, 18, 9, 17, 0},
    };
    EXPECT_EQ(p.program, expected);
    // m1..m8 stay readable alongside the knob names.
    EXPECT_EQ(compiled("param a = 0.5\nout = m1").left, 9);
}

TEST(PatchCompile, OutputsResolveToSlots) {
    const CompiledPatch twice = compiled("out = 1\nout = vel");
    EXPECT_EQ(twice.left, 2);
    EXPECT_EQ(twice.right, 2);
    // The overridden "out = 1" leaves nothing behind: a constant that no output needs is not kept.
    EXPECT_TRUE(twice.constants.empty());
    const CompiledPatch stereo = compiled("left = 0.5\nright = vel");
    EXPECT_EQ(stereo.left, 17);
    EXPECT_EQ(stereo.right, 2);
    // An output is also a name the following lines can use.
    EXPECT_EQ(compiled("left = vel\nright = left").right, 2);
}

TEST(PatchCompile, CombsShareOneVoiceBuffer) {
    const CompiledPatch p = compiled("a = comb(noise(), 100)\nb = comb(noise(), 200, 0.5)\nout = a + b");
    const std::vector<PatchNodeKind> kinds = {PatchNodeKind::Noise, PatchNodeKind::Comb, PatchNodeKind::Noise,
                                              PatchNodeKind::Comb};
    EXPECT_EQ(p.node_kinds, kinds);
    // The second comb starts where the first one's 19204 entries end; with equal offsets they
    // would overwrite each other's delay lines. Nodes without a buffer carry offset 0.
    EXPECT_EQ(p.node_offsets, (std::vector<std::uint64_t>{0, 0, 0, 19204}));
    EXPECT_EQ(p.comb_buffer_len, 2u * 19204u);
    const auto& second = std::get<PatchNode>(p.program[3]);
    // The index counts all nodes in program order, noises included, so it also addresses
    // node_kinds and node_offsets.
    EXPECT_EQ(second.node_index, 3);
    // input, freq, feedback given, damp defaulted to 0.2 and sharing the first comb's constant
    const auto& first = std::get<PatchNode>(p.program[1]);
    EXPECT_EQ(second.inputs[0], std::get<PatchNode>(p.program[2]).dest);
    EXPECT_EQ(second.inputs[3], first.inputs[3]);
    // Searched by slot, so the test does not depend on the order of the constants.
    const auto damp = std::find_if(p.constants.begin(), p.constants.end(),
                                   [&](const PatchConstant& c) { return c.slot == first.inputs[3]; });
    ASSERT_NE(damp, p.constants.end());
    EXPECT_EQ(damp->value, 0.2f);
}

TEST(PatchCompile, IsAPureFunctionOfTheText) {
    const std::string text = "param t = 0.3\nout = lp(saw(pitch), 2k * (1 + t), 0.2) * adsr(1ms, 2, 0.5, 0.3)";
    // Two runs must agree in full; state left over from the first, such as a running slot counter,
    // would show up here.
    EXPECT_EQ(compiled(text), compiled(text));
}

}  // namespace
}  // namespace daw::dsp
