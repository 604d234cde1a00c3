/*
 * Holds the vocabulary of the patch language as fixed tables: inputs, settings, units and
 * functions. The accessors hand out spans over them, in the row order that the help text prints,
 * and the find functions search by exact name. A function row carries its arguments with their
 * defaults and either a node kind or an opcode. Unit names are tabled for display only; the
 * arithmetic is in apply_patch_unit, which the lexer calls when letters or a percent sign follow a
 * number.
 */
#include "dsp/patch_tables.hpp"

#include "core/number_text.hpp"
#include "core/unicode.hpp"

namespace daw::dsp {
namespace {

// The size is written by hand, here and in the tables below. Too small a number does not compile,
// and too large a one leaves a nameless last row that the help text would print.
constexpr std::array<PatchInput, 9> kInputs{{
    {"pitch", "the note's frequency in Hz, with pitch bend and glide"},
    {"key", "the note's MIDI key with pitch bend and glide (69 = A4)"},
    {"vel", "velocity 0..1"},
    {"gate", "1 while the key (or the sustain pedal) holds the note, then 0"},
    {"time", "seconds since the note began"},
    {"mod", "mod wheel (CC 1) 0..1"},
    {"at", "aftertouch 0..1"},
    {"bend", "pitch bend -1..1"},
    {"rnd", "a random number 0..1 drawn for each note"},
}};

// The numbers are the smallest, the largest and the default value. The defaults 8, 0 and 2 are
// repeated as member initialisers in CompiledPatch and PatchRuntime, and the limit of 16 voices
// equals PatchRuntime::kVoices, the size of the voice array, so these have to change together.
constexpr std::array<PatchSetting, 3> kSettings{{
    {"voices", 1, 16, 8, "how many notes sound at once; 1 is mono legato"},
    {"glide", 0, 5, 0, "seconds a mono voice takes to slide to a new note"},
    {"bend_range", 0, 24, 2, "semitones of a full pitch bend"},
}};

// A new unit needs a row here and a branch in apply_patch_unit; with the row alone it is listed to
// users and still refused.
constexpr std::array<PatchUnit, 8> kUnits{{
    {"ms", "milliseconds, as seconds: 5ms = 0.005"},
    {"s", "seconds"},
    {"hz", "hertz"},
    {"khz", "kilohertz: 2khz = 2000 (also 2k)"},
    {"db", "decibels as a gain: -6db = 0.5"},
    {"st", "semitones as a ratio: 7st = 1.498"},
    {"ct", "cents as a ratio"},
    {"%", "percent: 30% = 0.3"},
}};

// An empty default marks the argument as required.
constexpr PatchArg req(std::string_view name) { return {name, std::nullopt}; }
constexpr PatchArg opt(std::string_view name, double value) { return {name, value}; }

// `count` tells how many of the four entries are real. The `true` marks the byte after it as a
// PatchNodeKind; op() stores a PatchOpCode in the same place with `false`, and the byte alone
// would not tell which of the two it is.
constexpr PatchFunction node(std::string_view name, std::array<PatchArg, 4> args, std::uint8_t count,
                             PatchNodeKind kind, std::string_view description) {
    return {name, args, count, true, static_cast<std::uint8_t>(kind), description};
}
constexpr PatchFunction op(std::string_view name, std::array<PatchArg, 4> args, std::uint8_t count,
                           PatchOpCode code, std::string_view description) {
    return {name, args, count, false, static_cast<std::uint8_t>(code), description};
}

using K = PatchNodeKind;
using O = PatchOpCode;

// In each row the required arguments come before those with a default. sine and lfo share K::Sine,
// so they differ in name and description alone. st is both a function and a unit: `st(7)` lexes as
// a name and a bracket, `7st` as one number.
const std::array<PatchFunction, 34> kFunctions{{
    node("sine", {req("freq"), opt("pm", 0)}, 2, K::Sine, "sine; pm shifts the phase in cycles (FM)"),
    node("lfo", {req("freq"), opt("pm", 0)}, 2, K::Sine, "the same as sine, for slow modulation"),
    node("saw", {req("freq")}, 1, K::Saw, "band-limited saw -1..1"),
    node("square", {req("freq"), opt("width", 0.5)}, 2, K::Square, "band-limited pulse, width 0.01..0.99"),
    node("tri", {req("freq")}, 1, K::Tri, "triangle -1..1"),
    node("phasor", {req("freq")}, 1, K::Phasor, "ramp 0..1 (the raw phase)"),
    node("noise", {}, 0, K::Noise, "white noise -1..1, its own sequence for each note"),
    node("adsr", {req("attack"), req("decay"), req("sustain"), req("release")}, 4, K::Adsr,
         "envelope 0..1 on the gate: linear attack, decay to sustain and release falling 60 dB in their times"),
    node("ar", {req("attack"), req("release")}, 2, K::Ar,
         "envelope 0..1: attack while the gate is on, release after"),
    node("ad", {req("attack"), req("decay")}, 2, K::Ad,
         "envelope 0..1 from the note's start, whatever the gate: attack, then a 60 dB fall in decay"),
    node("decay", {req("time")}, 1, K::Decay, "1 at the note's start, falling 60 dB in time"),
    node("lp", {req("input"), req("cutoff"), opt("res", 0)}, 3, K::Lp,
         "12 dB/oct low-pass; res 0..1 (0 Butterworth, 1 Q 30)"),
    node("hp", {req("input"), req("cutoff"), opt("res", 0)}, 3, K::Hp, "12 dB/oct high-pass"),
    node("bp", {req("input"), req("cutoff"), opt("res", 0)}, 3, K::Bp, "band-pass, peak 0 dB at Q 0.7"),
    node("notch", {req("input"), req("cutoff"), opt("res", 0)}, 3, K::Notch, "band-stop"),
    node("lp24", {req("input"), req("cutoff"), opt("res", 0)}, 3, K::Lp24, "24 dB/oct low-pass"),
    node("hp24", {req("input"), req("cutoff"), opt("res", 0)}, 3, K::Hp24, "24 dB/oct high-pass"),
    node("slew", {req("input"), req("time")}, 2, K::Slew, "smooths the input with a time constant (s)"),
    node("comb", {req("input"), req("freq"), opt("feedback", 0.9), opt("damp", 0.2)}, 4, K::Comb,
         "feedback delay of 1/freq (down to 10 Hz); damp 0..1 darkens the repeats; noise into it plucks a string"),
    op("abs", {req("x")}, 1, O::Abs, "absolute value"),
    op("tanh", {req("x")}, 1, O::Tanh, "soft clipping"),
    op("drive", {req("x"), req("amount")}, 2, O::Drive,
       "soft clipping that keeps full scale: amount 0 is clean, 1 is hard"),
    op("exp", {req("x")}, 1, O::Exp, "e to the x"),
    op("sqrt", {req("x")}, 1, O::Sqrt, "square root (0 below 0)"),
    op("floor", {req("x")}, 1, O::Floor, "round down"),
    op("db", {req("x")}, 1, O::Db, "decibels to gain: db(-6) = 0.5"),
    op("st", {req("x")}, 1, O::St, "semitones to a frequency ratio: st(12) = 2"),
    op("min", {req("a"), req("b")}, 2, O::Min, "the smaller"),
    op("max", {req("a"), req("b")}, 2, O::Max, "the larger"),
    op("pow", {req("a"), req("b")}, 2, O::Pow, "a to the b"),
    op("gt", {req("a"), req("b")}, 2, O::Gt, "1 when a > b, else 0"),
    op("lt", {req("a"), req("b")}, 2, O::Lt, "1 when a < b, else 0"),
    op("clamp", {req("x"), req("low"), req("high")}, 3, O::Clamp, "x kept within low..high"),
    op("mix", {req("a"), req("b"), req("t")}, 3, O::Mix, "a at t = 0, b at t = 1"),
}};

}  // namespace

std::span<const PatchInput> patch_inputs() { return kInputs; }
std::span<const PatchSetting> patch_settings() { return kSettings; }
std::span<const PatchUnit> patch_units() { return kUnits; }
std::span<const PatchFunction> patch_functions() { return kFunctions; }

// Case matters here, unlike for units: `LP` is not found. The result points into the static table,
// so the caller does not free it, and it is null for an unknown name.
const PatchFunction* find_patch_function(std::string_view name) {
    for (const PatchFunction& f : kFunctions)
        if (f.name == name) return &f;
    return nullptr;
}

const PatchSetting* find_patch_setting(std::string_view name) {
    for (const PatchSetting& s : kSettings)
        if (s.name == name) return &s;
    return nullptr;
}

// Each test compares the whole unit, so their order does not matter and `%%` is refused. 5ms gives
// 0.005, 2khz gives 2000 and 1200ct gives 2. An unknown unit gives nullopt, which the lexer turns
// into an error that quotes patch_unit_list.
std::optional<double> apply_patch_unit(std::string_view unit, double x) {
    // `unit` is compared against lower-case names, so only it is folded.
    if (core::equal_ascii_nocase(unit, "ms")) return x / 1000.0;
    if (core::equal_ascii_nocase(unit, "s") || core::equal_ascii_nocase(unit, "hz")) return x;
    if (core::equal_ascii_nocase(unit, "khz") || core::equal_ascii_nocase(unit, "k")) return x * 1000.0;
    if (core::equal_ascii_nocase(unit, "db")) return std::pow(10.0, x / 20.0);
    if (core::equal_ascii_nocase(unit, "st")) return std::pow(2.0, x / 12.0);
    if (core::equal_ascii_nocase(unit, "ct")) return std::pow(2.0, x / 1200.0);
    if (unit == "%") return x / 100.0;
    return std::nullopt;
}

std::string_view patch_unit_list() {
    // Built at the first call and kept, because the returned view needs a string that outlives the
    // call.
    static const std::string list = [] {
        std::string out;
        for (const PatchUnit& u : kUnits) {
            if (!out.empty()) out += ", ";
            out += u.name;
        }
        return out;
    }();
    return list;
}

// For comb this gives `input, freq, feedback = 0.9, damp = 0.2`; for noise, which takes no
// arguments, it gives an empty text, so the help shows `noise()`.
std::string patch_argument_text(const PatchFunction& function) {
    std::string out;
    for (const PatchArg& arg : function.arguments()) {
        if (!out.empty()) out += ", ";
        out += arg.name;
        if (arg.default_value) {
            out += " = ";
            out += core::shortest_text(*arg.default_value);
        }
    }
    return out;
}

}  // namespace daw::dsp
