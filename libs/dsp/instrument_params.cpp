/*
 * Describes the parameters of three instruments as constant rows and converts their values between
 * numbers and text. Each row packs its unit and a stepped flag into one word, which decides how a
 * value is rounded and printed and which typed suffixes it accepts. Raw numbers and typed numbers
 * go through the same limiting step. Reading tries the row's value names before a number with a
 * suffix, and printing likewise prefers a name. The tables are const and the functions keep no
 * state, so calls can come in any order.
 */
#include "dsp/instrument_params.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/white_space.hpp"

namespace daw::dsp {
namespace {

using U = ParamUnit;
constexpr std::uint32_t kStep = kParamStepped << 8;

// The unit fills the low byte and the flag sits in the second, where ParamSpec::flags() looks for
// it. A stepped Semitones row has unit 5, so its word is 5 | 0x100 = 0x105.
constexpr std::uint32_t kind(U unit, bool stepped = false) {
    return static_cast<std::uint32_t>(unit) | (stepped ? kStep : 0u);
}

// A name's position is the value it stands for, so a list needs max + 1 entries: four waves for
// 0..3. Rows hold spans of these arrays, not copies, so the arrays need static storage.
constexpr std::array<std::string_view, 4> kWaves{"Saw", "Square", "Sine", "Noise"};
constexpr std::array<std::string_view, 2> kFilterTypes{"Low-pass", "High-pass"};
constexpr std::array<std::string_view, 2> kSlopes{"12 dB", "24 dB"};

constexpr ParamSpec row(std::string_view name, std::string_view group, double min, double max, double def,
                        std::uint32_t id, std::uint32_t k, std::span<const std::string_view> names = {}) {
    return ParamSpec{name, group, names, min, max, def, id, k};
}

// find_param indexes by id - 1, so a row moved or inserted without renumbering would make lookups
// return the wrong parameter. Stepped rows have whole-number limits, which keeps a rounded value
// inside them. Leaving out a row still compiles: the array is then filled up with empty specs of
// id 0.
const std::array<ParamSpec, kSynthParamCount> kSynth{
    row("Osc 1 Wave", "Oscillators", 0, 3, 0, 1, kind(U::None, true), kWaves),
    row("Osc 2 Wave", "Oscillators", 0, 3, 0, 2, kind(U::None, true), kWaves),
    row("Osc 2 Level", "Oscillators", 0, 1, 0, 3, kind(U::Percent)),
    row("Osc 2 Semitones", "Oscillators", -24, 24, 0, 4, kind(U::Semitones, true)),
    row("Osc 2 Fine", "Oscillators", -100, 100, 0, 5, kind(U::Cents)),
    row("Noise Level", "Oscillators", 0, 1, 0, 6, kind(U::Percent)),
    row("Pulse Width", "Oscillators", 0.05, 0.95, 0.5, 7, kind(U::Percent)),
    row("Octave", "Oscillators", -3, 3, 0, 8, kind(U::Octaves, true)),
    row("Filter Type", "Filter", 0, 1, 0, 9, kind(U::None, true), kFilterTypes),
    row("Filter Slope", "Filter", 0, 1, 0, 10, kind(U::None, true), kSlopes),
    row("Cutoff", "Filter", 20, 20000, 6000, 11, kind(U::Hertz)),
    row("Resonance", "Filter", 0, 1, 0.1, 12, kind(U::Percent)),
    row("Filter Env Amount", "Filter", -8, 8, 0, 13, kind(U::Octaves)),
    row("Key Tracking", "Filter", 0, 1, 0, 14, kind(U::Percent)),
    row("Velocity to Cutoff", "Filter", 0, 4, 0, 15, kind(U::Octaves)),
    row("Amp Attack", "Amp envelope", 0, 10, 0.005, 16, kind(U::Seconds)),
    row("Amp Decay", "Amp envelope", 0.001, 10, 0.3, 17, kind(U::Seconds)),
    row("Amp Sustain", "Amp envelope", 0, 1, 0.8, 18, kind(U::Percent)),
    row("Amp Release", "Amp envelope", 0.001, 10, 0.15, 19, kind(U::Seconds)),
    row("Filter Attack", "Filter envelope", 0, 10, 0.005, 20, kind(U::Seconds)),
    row("Filter Decay", "Filter envelope", 0.001, 10, 0.3, 21, kind(U::Seconds)),
    row("Filter Sustain", "Filter envelope", 0, 1, 0, 22, kind(U::Percent)),
    row("Filter Release", "Filter envelope", 0.001, 10, 0.15, 23, kind(U::Seconds)),
    row("LFO Rate", "LFO", 0.05, 20, 5, 24, kind(U::Hertz)),
    row("LFO to Pitch", "LFO", 0, 100, 0, 25, kind(U::Cents)),
    row("LFO to Cutoff", "LFO", 0, 4, 0, 26, kind(U::Octaves)),
    row("Voices", "Voice", 1, 16, 8, 27, kind(U::None, true)),
    row("Glide", "Voice", 0, 2, 0, 28, kind(U::Seconds)),
    row("Velocity to Level", "Voice", 0, 1, 1, 29, kind(U::Percent)),
    row("Width", "Voice", 0, 1, 0.5, 30, kind(U::Percent)),
    row("Bend Range", "Voice", 0, 24, 2, 31, kind(U::Semitones, true)),
    row("Drive", "Voice", 0, 1, 0, 32, kind(U::Percent)),
    row("Volume", "Voice", -48, 12, -6, 33, kind(U::Decibels)),
};

// Volume takes the first row, so macro n has id n + 1: Macro 8 is id 9.
const std::array<ParamSpec, kPatchParamCount> kPatch{
    row("Volume", "Patch", -48, 12, -6, 1, kind(U::Decibels)),
    row("Macro 1", "Patch", 0, 1, 0.5, 2, kind(U::Percent)),
    row("Macro 2", "Patch", 0, 1, 0.5, 3, kind(U::Percent)),
    row("Macro 3", "Patch", 0, 1, 0.5, 4, kind(U::Percent)),
    row("Macro 4", "Patch", 0, 1, 0.5, 5, kind(U::Percent)),
    row("Macro 5", "Patch", 0, 1, 0.5, 6, kind(U::Percent)),
    row("Macro 6", "Patch", 0, 1, 0.5, 7, kind(U::Percent)),
    row("Macro 7", "Patch", 0, 1, 0.5, 8, kind(U::Percent)),
    row("Macro 8", "Patch", 0, 1, 0.5, 9, kind(U::Percent)),
};

// Names repeat between tables (Volume is id 27 here, 33 in kSynth and 1 in kPatch), so an id or a
// name identifies a parameter only together with its table.
const std::array<ParamSpec, kDrumParamCount> kDrums{
    row("Kick Tune", "Kick", 30, 120, 52, 1, kind(U::Hertz)),
    row("Kick Decay", "Kick", 0.05, 2, 0.5, 2, kind(U::Seconds)),
    row("Kick Punch", "Kick", 0, 1, 0.5, 3, kind(U::Percent)),
    row("Kick Click", "Kick", 0, 1, 0.3, 4, kind(U::Percent)),
    row("Kick Drive", "Kick", 0, 1, 0, 5, kind(U::Percent)),
    row("Kick Level", "Kick", -48, 12, 0, 6, kind(U::Decibels)),
    row("Snare Tune", "Snare", 100, 400, 185, 7, kind(U::Hertz)),
    row("Snare Decay", "Snare", 0.05, 1, 0.2, 8, kind(U::Seconds)),
    row("Snare Snappy", "Snare", 0, 1, 0.6, 9, kind(U::Percent)),
    row("Snare Level", "Snare", -48, 12, 0, 10, kind(U::Decibels)),
    row("Side Stick Tune", "Side Stick", 200, 1500, 520, 11, kind(U::Hertz)),
    row("Side Stick Level", "Side Stick", -48, 12, -3, 12, kind(U::Decibels)),
    row("Clap Tone", "Clap", 500, 4000, 1200, 13, kind(U::Hertz)),
    row("Clap Decay", "Clap", 0.05, 1, 0.25, 14, kind(U::Seconds)),
    row("Clap Level", "Clap", -48, 12, -2, 15, kind(U::Decibels)),
    row("Hat Tune", "Hi-hats", 0.5, 2, 1, 16, kind(U::Ratio)),
    row("Closed Hat Decay", "Hi-hats", 0.01, 0.5, 0.06, 17, kind(U::Seconds)),
    row("Open Hat Decay", "Hi-hats", 0.05, 2, 0.5, 18, kind(U::Seconds)),
    row("Hat Level", "Hi-hats", -48, 12, -4, 19, kind(U::Decibels)),
    row("Cymbal Tune", "Cymbals", 0.5, 2, 1, 20, kind(U::Ratio)),
    row("Cymbal Decay", "Cymbals", 0.2, 6, 1.8, 21, kind(U::Seconds)),
    row("Cymbal Level", "Cymbals", -48, 12, -6, 22, kind(U::Decibels)),
    row("Tom Tune", "Toms", 0.5, 2, 1, 23, kind(U::Ratio)),
    row("Tom Decay", "Toms", 0.05, 1.5, 0.4, 24, kind(U::Seconds)),
    row("Tom Level", "Toms", -48, 12, -2, 25, kind(U::Decibels)),
    row("Velocity to Level", "Kit", 0, 1, 1, 26, kind(U::Percent)),
    row("Volume", "Kit", -48, 12, -8, 27, kind(U::Decibels)),
};

// Bytes outside A to Z stay as they are, so multi-byte UTF-8 characters pass through whole, and
// the locale plays no part.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// An optional sign, digits with an optional point and at least one digit, an optional exponent.
bool is_decimal_number(std::string_view s) {
    // One index moves through the text and must end exactly at its end. That refuses "1.2.3" and
    // "1-2", of which std::from_chars would quietly read the first part. A capital E is not
    // recognised, as the caller has already lowered the text.
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // Counted over both sides of the point, so "5." and ".5" pass and "." does not.
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && s[i] == 'e') {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exponent;
        if (exponent == 0) return false;
    }
    return i == s.size();
}

// What a number typed with this suffix is multiplied by for a row of this unit; none when the
// suffix names another kind of amount ("2 s" for a frequency) or no unit at all ("12 apples").
std::optional<double> unit_factor(ParamUnit unit, std::string_view suffix) {
    struct Suffix {
        ParamUnit unit;
        std::string_view word;
        double factor;
    };
    // The words are in lower case because the caller lowers the text first. ParamUnit::None has no
    // entry, so a row without a unit refuses every suffix. With "x" listed for Percent at factor
    // 1, "0.5x" means the same as "50%".
    static constexpr Suffix kSuffixes[] = {
        {U::Hertz, "hz", 1.0},      {U::Hertz, "k", 1000.0},     {U::Hertz, "khz", 1000.0},
        {U::Seconds, "s", 1.0},     {U::Seconds, "sec", 1.0},    {U::Seconds, "ms", 0.001},
        {U::Decibels, "db", 1.0},   {U::Percent, "%", 0.01},     {U::Semitones, "st", 1.0},
        {U::Semitones, "semi", 1.0}, {U::Cents, "ct", 1.0},      {U::Cents, "cents", 1.0},
        {U::Octaves, "oct", 1.0},   {U::Ratio, "x", 1.0},        {U::Percent, "x", 1.0},
    };
    // A bare number on a percent row counts as percent: "50" gives 0.5 and "0.5" gives 0.005.
    if (suffix.empty()) return unit == U::Percent ? 0.01 : 1.0;
    for (const Suffix& s : kSuffixes)
        if (s.unit == unit && s.word == suffix) return s.factor;
    return std::nullopt;
}

double limited(const ParamSpec& spec, double v) {
    // std::fmax returns the other argument when one is NaN, so NaN would come out as min;
    // clamp_param catches it before calling. Rounding follows limiting: on a stepped 0..3 row, 3.7
    // becomes 3 and 2.5 becomes 3.
    v = std::fmax(v, spec.min);
    v = std::fmin(v, spec.max);
    return spec.stepped() ? std::round(v) : v;
}

}  // namespace

std::span<const ParamSpec> synth_param_table() { return kSynth; }
std::span<const ParamSpec> patch_param_table() { return kPatch; }
std::span<const ParamSpec> drum_param_table() { return kDrums; }

const ParamSpec* find_param(std::span<const ParamSpec> table, std::uint32_t id) {
    // The lower test keeps id 0 from wrapping round in id - 1.
    return id >= 1 && id <= table.size() ? &table[id - 1] : nullptr;
}

double clamp_param(const ParamSpec& spec, double x) {
    if (std::isnan(x)) return spec.default_value;
    return limited(spec, x);
}

std::string param_value_to_text(const ParamSpec& spec, double x) {
    const double v = clamp_param(spec, x);
    // Converting a negative double such as -24 to an unsigned type is undefined, hence the test. A
    // row without names has an empty list, so it falls through to its unit's layout.
    const auto index = v <= 0.0 ? 0u : static_cast<std::uint64_t>(v);
    if (index < spec.value_names.size()) return std::string(spec.value_names[index]);
    switch (spec.unit()) {
        case U::None: return spec.stepped() ? fmt::format("{:.0f}", v) : fmt::format("{:.2f}", v);
        case U::Hertz: return v >= 1000.0 ? fmt::format("{:.2f} kHz", v / 1000.0) : fmt::format("{:.1f} Hz", v);
        case U::Seconds:
            // Precision follows size: 0.005 prints as "5.0 ms", 0.25 as "250 ms" and 1.5 as "1.50
            // s".
            if (v < 0.1) return fmt::format("{:.1f} ms", v * 1000.0);
            if (v < 1.0) return fmt::format("{:.0f} ms", v * 1000.0);
            return fmt::format("{:.2f} s", v);
        case U::Decibels: return fmt::format("{:.1f} dB", v);
        // Whole percents drop detail: 0.333 prints as "33%", which reads back as 0.33.
        case U::Percent: return fmt::format("{:.0f}%", v * 100.0);
        case U::Semitones: return fmt::format("{:+.0f} st", v);
        case U::Cents: return fmt::format("{:+.0f} ct", v);
        case U::Octaves: return spec.stepped() ? fmt::format("{:+.0f} oct", v) : fmt::format("{:+.2f} oct", v);
        case U::Ratio: return fmt::format("\u00d7{:.2f}", v);
    }
    // Reached when the low byte of kind matches no enumerator, as the switch has a case for each.
    return fmt::format("{:.2f}", v);
}

std::optional<double> param_text_to_value(const ParamSpec& spec, std::string_view text) {
    text = core::trim_white_space(text);
    // Names go first because some look like numbers: "24 dB" on the slope row means value 1, and
    // read as a number it would be refused for its suffix.
    for (std::size_t i = 0; i < spec.value_names.size(); ++i) {
        if (equals_ignoring_ascii_case(text, spec.value_names[i])) return static_cast<double>(i);
    }
    // Ratio values are printed with this sign in front of the number, so it is removed here and
    // not looked up as a suffix.
    constexpr std::string_view kTimes = "\u00d7";
    while (text.starts_with(kTimes)) text.remove_prefix(kTimes.size());
    std::string s(text);
    // A comma is taken as the decimal point, never as a thousands separator: "1,500" reads as 1.5.
    for (char& c : s) c = c == ',' ? '.' : ascii_lower(c);

    // Gathers characters that can occur in a number, in whatever order, and leaves the order to
    // is_decimal_number. "250ms" splits into "250" and "ms".
    std::size_t run = 0;
    while (run < s.size() && ((s[run] >= '0' && s[run] <= '9') || s[run] == '+' || s[run] == '-' || s[run] == '.' ||
                              s[run] == 'e')) {
        ++run;
    }
    // This view and the suffix point into s, so s must not change from here on.
    const std::string_view number(s.data(), run);
    if (!is_decimal_number(number)) return std::nullopt;
    const std::string_view suffix = core::trim_white_space(std::string_view(s).substr(run));
    std::string_view digits = number;
    // std::from_chars takes a leading minus but no plus, and texts such as "+7 st" from
    // param_value_to_text carry one.
    if (digits.front() == '+') digits.remove_prefix(1);
    double value = 0.0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (parsed.ec == std::errc::result_out_of_range) {
        // Too large is infinite and rejected below; too small is zero.
        if (number.find("e-") == std::string_view::npos) return std::nullopt;
        value = 0.0;
    }

    const std::optional<double> factor = unit_factor(spec.unit(), suffix);
    if (!factor) return std::nullopt;
    value *= *factor;
    // A finite number can still overflow through its factor: "1e308 khz" becomes infinite.
    if (!std::isfinite(value)) return std::nullopt;
    // A value beyond the row's range is limited, not refused: "50 khz" for Cutoff gives 20000.
    return limited(spec, value);
}

}  // namespace daw::dsp
