#pragma once
// The typed forms of pan and level values in the mixer's number fields. Three different pan texts
// exist on purpose: "C"/"L 30" in these fields, "center"/"30% left" for screen readers, and the
// compact strip readout "L30".
#include <optional>
#include <string>
#include <string_view>

#include "shell/display_names.hpp"

namespace daw::mixer {

// Pan x 100 as the number field shows it: "C", "L 30", "R 100" (nearest whole number).
std::string pan_field_text(double pan_percent);
// What a typed pan means, as pan x 100 within -100..+100: "L", "R 25", "Л 10", "C", "-40".
// Empty or unreadable text gives nothing, and the value stays as it was.
std::optional<double> parse_pan_field(std::string_view text);

// "center", "30% left", "100% right": the spoken form of a pan -1..+1.
std::string pan_spoken_text(double pan);
// The strip readout: "C", "L30", "R100".
std::string pan_compact_text(double pan);

// A typed level in dB (an optional " dB" after the number), clamped to lo..hi; unreadable text
// gives nothing.
std::optional<double> parse_level_field(std::string_view text, double lo, double hi);

// Texts longer than `max_chars` characters keep max_chars - 1 of them and get "…" (the shell's
// shortened labels, under the name the panels use).
inline std::string truncate_with_ellipsis(std::string_view text, std::size_t max_chars) {
    return shell::shorten_label(text, max_chars);
}

// A decimal number filling the whole text (a leading + allowed); NaN and infinities refused.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace daw::mixer
