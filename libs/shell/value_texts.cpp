/*
 * Turns parameter values, pitches and times into short display texts. Labels and templates that
 * hold translatable words or units go through the translation lookup at each call, so they follow
 * the current language. Percent, cent and clock forms are formatted directly. The video time line
 * is put together from the clock text and translated templates.
 */
#include "shell/value_texts.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "core/unicode.hpp"
#include "core/white_space.hpp"
#include "shell/translation.hpp"

namespace daw::shell {

namespace {

constexpr std::array<std::string_view, 6> kNoteParamLabels{"Flat.", "Vib.", "Form.", "Tilt.", "Vol.", "Quant."};

}  // namespace

// The clamp keeps the index inside the six labels for any kind.
std::string_view note_param_label(std::uint8_t kind) { return tr(kNoteParamLabels[kind < 5 ? kind : 5]); }

std::string note_param_value_text(std::uint8_t kind, double value) {
    switch (kind) {
        case 2: return fmt::format("{:+.0f} ¢", value);
        // The number is formatted first because tr_format fills its places with plain "{}", which
        // would lose the sign and the fixed decimals.
        case 3: return tr_format("{} st", fmt::format("{:+.2f}", value));
        case 4: return tr_format("{} dB", fmt::format("{:+.1f}", value));
        default: return fmt::format("{:.0f} %", value * 100);
    }
}

std::string parameter_line(const plugin::ParamInfo& parameter) {
    // Trimming only decides whether the text is blank; the text itself is shown with its spaces.
    if (parameter.text && !core::trim_white_space(*parameter.text).empty()) {
        return fmt::format("{}: {}", parameter.name, *parameter.text);
    }
    if (parameter.stepped) {
        // Through an integer, so that -0.4 reads 0 rather than -0.
        return fmt::format("{}: {}", parameter.name, std::llround(parameter.value));
    }
    return fmt::format("{}: {:.2f}", parameter.name, parameter.value);
}

std::string key_label(int pitch) {
    static constexpr std::array<std::string_view, 12> kClasses{"C",       "C\u266F", "D", "D\u266F", "E",       "F",
                                                               "F\u266F", "G",       "G\u266F", "A", "A\u266F", "B"};
    // The remainder of a negative number is negative in C++, hence the second step: pitch -1 gives
    // 11, "B". Subtracting the class below makes the division exact, so (-1 - 11) / 12 - 1 is -2.
    const int pitch_class = ((pitch % 12) + 12) % 12;
    return fmt::format("{}{}", kClasses[static_cast<std::size_t>(pitch_class)], (pitch - pitch_class) / 12 - 1);
}

std::string minutes_seconds_text(double seconds) {
    // NaN and infinities become 0, and the cap keeps the cast to an integer in range. Rounding
    // comes before the split, so 119.6 reads "2:00", not "1:60".
    const double whole = std::isfinite(seconds) ? std::round(std::max(seconds, 0.0)) : 0.0;
    const auto total = static_cast<std::uint64_t>(std::min(whole, 1e15));
    return fmt::format("{}:{:02}", total / 60, total % 60);
}

std::string video_job_time_text(double fraction, double elapsed_seconds) {
    std::string text = tr_format("{} so far", minutes_seconds_text(elapsed_seconds));
    // The lower bound also keeps the division away from zero. At 0.25 after 30 seconds, 30 / 0.25
    // - 30 leaves 90, "1:30".
    if (fraction > 0.02 && fraction < 0.999) {
        const double left = std::max(elapsed_seconds / fraction - elapsed_seconds, 0.0);
        text += tr_format(" · about {} left", minutes_seconds_text(left));
    }
    return text;
}

// Names that differ only in case compare as equivalent, neither before the other.
bool plugin_name_less(std::string_view a, std::string_view b) { return core::to_lower(a) < core::to_lower(b); }

}  // namespace daw::shell
