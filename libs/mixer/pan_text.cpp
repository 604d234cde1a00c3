/*
 * Converts pan and level values to and from the text of the mixer's fields. Parsing trims the
 * blanks, takes off a side letter or a unit, hands the rest to parse_decimal and clamps what comes
 * back; a refusal travels up as nullopt. Formatting rounds to a whole number first and picks the
 * wording by its sign. The field functions work in pan x 100, while the spoken and compact ones
 * take -1..+1 and scale it themselves.
 */
#include "mixer/pan_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "shell/translation.hpp"

namespace daw::mixer {

namespace {

std::string_view trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

enum class Side { None, Left, Right, Centre };

// The side a leading letter names, in either case, Latin or Cyrillic; `rest` is what follows it.
Side leading_side(std::string_view text, std::string_view& rest) {
    struct Letter { std::string_view bytes; Side side; };
    static constexpr Letter kLetters[] = {
        {"L", Side::Left}, {"l", Side::Left}, {"\xD0\x9B", Side::Left}, {"\xD0\xBB", Side::Left},         // Л л
        {"R", Side::Right}, {"r", Side::Right}, {"\xD0\x9F", Side::Right}, {"\xD0\xBF", Side::Right},     // П п
        {"C", Side::Centre}, {"c", Side::Centre}, {"\xD0\xA6", Side::Centre}, {"\xD1\x86", Side::Centre},  // Ц ц
    };
    for (const Letter& l : kLetters) {
        // A Cyrillic letter is two bytes in UTF-8, so whole byte prefixes are compared and the cut
        // uses the entry's own length: "Л 10" leaves " 10".
        if (text.starts_with(l.bytes)) {
            rest = text.substr(l.bytes.size());
            return l.side;
        }
    }
    return Side::None;
}

// Halves round away from zero: 0.5 gives 1 and -0.5 gives -1.
long long rounded(double v) { return std::llround(v); }

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
    const bool plus = text.starts_with('+');
    // from_chars takes a leading minus but no plus, so the plus comes off here; the next check
    // then refuses "+-5".
    if (plus) text.remove_prefix(1);
    if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Stopping short of the end refuses "12x"; from_chars also reads "inf" and "nan", which the
    // isfinite test turns away.
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string pan_field_text(double pan_percent) {
    const long long n = rounded(pan_percent);
    // Testing the rounded number keeps -0.4 from showing as "L 0".
    if (n == 0) return "C";
    return n < 0 ? fmt::format("L {}", -n) : fmt::format("R {}", n);
}

std::optional<double> parse_pan_field(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    std::optional<double> value;
    std::string_view rest;
    switch (leading_side(text, rest)) {
        case Side::Left:
        case Side::Right: {
            const bool left = leading_side(text, rest) == Side::Left;
            rest = trim(rest);
            // A letter alone means fully to that side: "L" gives -100, "R 25" gives 25.
            const std::optional<double> n = rest.empty() ? std::optional<double>(100.0) : parse_decimal(rest);
            if (!n) return std::nullopt;
            value = left ? -*n : *n;
            break;
        }
        case Side::Centre:
            // Centre takes no amount, so "C 5" is refused.
            if (!rest.empty()) return std::nullopt;
            value = 0.0;
            break;
        case Side::None:
            value = parse_decimal(text);
            break;
    }
    if (!value) return std::nullopt;
    return std::clamp(*value, -100.0, 100.0);
}

std::string pan_spoken_text(double pan) {
    const long long n = rounded(pan * 100.0);
    if (n == 0) return std::string(shell::tr("center"));
    return n < 0 ? shell::tr_format("{}% left", -n) : shell::tr_format("{}% right", n);
}

std::string pan_compact_text(double pan) {
    const long long n = rounded(pan * 100.0);
    if (n == 0) return "C";
    return n < 0 ? fmt::format("L{}", -n) : fmt::format("R{}", n);
}

std::optional<double> parse_level_field(std::string_view text, double lo, double hi) {
    text = trim(text);
    // The second trim drops the blank before the unit: "-6 dB" becomes "-6".
    if (text.ends_with("dB") || text.ends_with("db") || text.ends_with("DB")) text = trim(text.substr(0, text.size() - 2));
    // A typed U+2212 minus reads as the ASCII one.
    std::string ascii;
    // `text` ends up viewing `ascii`, which therefore has to be declared outside this block.
    if (text.starts_with("\xE2\x88\x92")) {
        ascii = "-" + std::string(text.substr(3));
        text = ascii;
    }
    const std::optional<double> value = parse_decimal(text);
    if (!value) return std::nullopt;
    // std::clamp requires lo <= hi, which callers must ensure.
    return std::clamp(*value, lo, hi);
}

}  // namespace daw::mixer
