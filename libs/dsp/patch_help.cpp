/*
 * Builds the two texts that users of the patch language can ask for: a reference and a ready-made
 * example patch. The reference is put together at each call from the tables behind patch_inputs,
 * patch_settings, patch_functions and patch_units, so a new table row shows up in it without a
 * change here. An example is looked up in two steps, first in the preset list of the "patch"
 * instrument and then in the array of texts below. No state is kept between calls.
 */
#include <array>

#include "core/number_text.hpp"
#include "dsp/instrument_names.hpp"
#include "dsp/patch_lang.hpp"

namespace daw::dsp {
namespace {

struct Example {
    std::string_view name;
    std::string_view text;
};

// Each name must be spelled exactly as in the preset list of the "patch" instrument, or
// builtin_patch_text finds no text for it. In saws the power binds tighter than the product, so
// with cutoff at 0.5 the filter sits at 100 + 0.25 * 12000 = 3100 Hz.
constexpr std::array<Example, 6> kExamples{{
    {"saws",
     "# two detuned saws through a low-pass\n"
     "param cutoff = 0.5\n"
     "param res = 0.2\n"
     "env = adsr(5ms, 300ms, 0.7, 200ms)\n"
     "osc = saw(pitch) * 0.5 + saw(pitch * 1.003) * 0.5\n"
     "out = lp(osc, 100hz + cutoff ^ 2 * 12khz, res) * env * (0.4 + 0.6 * vel) * 0.5\n"},
    {"pluck",
     "# plucked string: a burst of noise rings in a tuned comb\n"
     "param tone = 0.6\n"
     "param ring = 0.5\n"
     "burst = lp(noise(), 2khz + tone * 10khz) * decay(15ms) * vel\n"
     "string = comb(burst, pitch, 0.985 + ring * 0.014, 0.6 - tone * 0.5)\n"
     "out = string * ar(1ms, 150ms) * 0.6\n"},
    {"bell",
     "# two-operator FM bell\n"
     "param index = 0.5\n"
     "modulator = sine(pitch * 3.5) * (0.2 + index * 1.5) * decay(1.5s)\n"
     "out = sine(pitch, modulator) * decay(3s) * ar(1ms, 1s) * vel * 0.4\n"},
    {"sub",
     "# mono sub bass with glide and drive\n"
     "voices = 1\n"
     "glide = 40ms\n"
     "param grit = 0.3\n"
     "env = adsr(3ms, 200ms, 0.8, 80ms)\n"
     "osc = sine(pitch) + 0.3 * tri(pitch * 2)\n"
     "out = drive(osc * 0.6, grit) * env * 0.7\n"},
    {"wide_pad",
     "# three detuned saws spread left and right, slow swell\n"
     "param bright = 0.4\n"
     "param spread = 0.6\n"
     "d = 0.004 + spread * 0.01\n"
     "a = saw(pitch * (1 - d))\n"
     "b = saw(pitch)\n"
     "c = saw(pitch * (1 + d))\n"
     "env = adsr(600ms, 1s, 0.8, 1.2s)\n"
     "f = 300hz + bright * 6khz + lfo(0.2) * 300\n"
     "left = lp(a + 0.7 * b, f, 0.1) * env * 0.25\n"
     "right = lp(c + 0.7 * b, f, 0.1) * env * 0.25\n"},
    {"kick",
     "# a kick drum on any key: falling sine and a click\n"
     "voices = 4\n"
     "param punch = 0.5\n"
     "p = 45hz + 200hz * decay(60ms) * (0.5 + punch)\n"
     "body = tanh(sine(p) * decay(500ms) * 2)\n"
     "out = (body + noise() * decay(5ms) * 0.2 * punch) * vel * 0.8\n"},
}};

}  // namespace

std::string patch_help_text() {
    std::string out =
        "A patch is lines of `name = expression` (+ - * / ^, brackets, calls); # starts a comment.\n"
        "out = … is the voice's sound (or left = … and right = …).\n"
        "param name = 0.3 declares a knob 0..1 (Macro 1, 2, … in that order; m1..m8 also work).\n"
        "\n"
        "Inputs:\n";
    for (const PatchInput& input : patch_inputs()) {
        out += "  ";
        out += input.name;
        out += " — ";
        out += input.description;
        out += '\n';
    }
    // The macros and pi have no row in the inputs table, so they are written out by hand.
    out += "  m1..m8 — the macro knobs 0..1\n";
    out += "  pi\n";
    out += "\nSettings (numbers):\n";
    for (const PatchSetting& s : patch_settings()) {
        out += "  ";
        out += s.name;
        // Gives, for example, `voices = 8 (1..16)` and then the description.
        out += " = " + core::shortest_text(s.default_value);
        out += " (" + core::shortest_text(s.smallest) + ".." + core::shortest_text(s.largest) + ") — ";
        out += s.description;
        out += '\n';
    }
    out += "\nFunctions:\n";
    for (const PatchFunction& f : patch_functions()) {
        out += "  ";
        out += f.name;
        out += '(';
        out += patch_argument_text(f);
        out += ") — ";
        out += f.description;
        out += '\n';
    }
    out += "\nNumber units:\n";
    for (const PatchUnit& u : patch_units()) {
        out += "  ";
        out += u.name;
        out += " — ";
        out += u.description;
        out += '\n';
    }
    return out;
}

std::optional<std::string> builtin_patch_text(std::string_view name) {
    const InstrumentEntry* patch = builtin_instrument_kind("patch");
    const NamedEntry* entry = patch ? find_named_entry(patch->presets, name) : nullptr;
    // A null entry covers both a missing instrument kind and a name that no preset matches.
    if (!entry) return std::nullopt;
    // Compares with the registry's own spelling, not the caller's, so whatever spelling the lookup
    // accepted leads to the same text.
    for (const Example& e : kExamples)
        if (e.name == entry->name) return std::string(e.text);
    // Reached when a preset is listed without a text in kExamples.
    return std::nullopt;
}

}  // namespace daw::dsp
