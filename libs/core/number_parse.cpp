/*
 * Parses whole strings as numbers and reports failure as a message. The integer parsers strip the
 * sign and leave digits and range to magnitude, passing the largest value their type allows; the
 * float parsers check the grammar first and let the C library convert. Blanks or trailing
 * characters are refused throughout.
 */
#include "core/number_parse.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "core/unicode.hpp"

namespace daw::core {
namespace {

constexpr const char* kIntEmpty = "cannot parse integer from empty string";
constexpr const char* kIntDigit = "invalid digit found in string";
constexpr const char* kIntLarge = "number too large to fit in target type";
constexpr const char* kIntSmall = "number too small to fit in target type";
constexpr const char* kFloatEmpty = "cannot parse float from empty string";
constexpr const char* kFloatInvalid = "invalid float literal";

bool digit(char c) { return c >= '0' && c <= '9'; }

// Expects the sign to be gone and a limit of at least 9, as limit - d would wrap below that.
std::expected<std::uint64_t, std::string> magnitude(std::string_view digits, std::uint64_t limit) {
    // The callers have refused empty text, so this is a sign with nothing after it.
    if (digits.empty()) return std::unexpected(kIntDigit);
    std::uint64_t value = 0;
    // Overflow is remembered rather than returned at once, so that a bad character further on is
    // still reported as an invalid digit.
    bool too_large = false;
    for (char c : digits) {
        if (!digit(c)) return std::unexpected(kIntDigit);
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Asks whether value * 10 + d would pass the limit without computing it. For 4294967295
        // and value 429496729, d = 5 gives a bound of 429496729 and fits; d = 6 gives 429496728
        // and does not.
        if (!too_large && (value > (limit - d) / 10)) too_large = true;
        if (!too_large) value = value * 10 + d;
    }
    if (too_large) return std::unexpected(kIntLarge);
    return value;
}

// The decimal grammar: digits [. digits] or . digits, then an optional exponent.
bool decimal_form(std::string_view s) {
    std::size_t i = 0, n = s.size();
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < n && digit(s[i])) ++i, ++int_digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && digit(s[i])) ++i, ++frac_digits;
    }
    // Accepts "5." and ".5" but not a lone point.
    if (int_digits + frac_digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < n && digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == n;
}

}  // namespace

std::expected<std::uint64_t, std::string> parse_u64(std::string_view text) {
    if (text.empty()) return std::unexpected(kIntEmpty);
    // Only one plus is taken off; a second sign, or any minus, fails as an invalid digit.
    if (text.front() == '+') text.remove_prefix(1);
    return magnitude(text, std::numeric_limits<std::uint64_t>::max());
}

std::expected<std::uint32_t, std::string> parse_u32(std::string_view text) {
    if (text.empty()) return std::unexpected(kIntEmpty);
    if (text.front() == '+') text.remove_prefix(1);
    auto v = magnitude(text, std::numeric_limits<std::uint32_t>::max());
    if (!v) return std::unexpected(v.error());
    // Lossless, because magnitude has already held the value to 32 bits.
    return static_cast<std::uint32_t>(*v);
}

std::expected<std::int64_t, std::string> parse_i64(std::string_view text) {
    if (text.empty()) return std::unexpected(kIntEmpty);
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The negative side reaches one further: 2^63 against 2^63 - 1.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    auto v = magnitude(text, limit);
    if (!v) {
        // magnitude knows nothing of the sign, so its message is turned round here.
        if (negative && v.error() == kIntLarge) return std::unexpected(kIntSmall);
        return std::unexpected(v.error());
    }
    // 2^63 has no positive int64_t counterpart to negate, so the minimum is returned directly.
    if (negative) return *v == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                         : -static_cast<std::int64_t>(*v);
    return static_cast<std::int64_t>(*v);
}

namespace {

template <class F>
std::expected<F, std::string> parse_float(std::string_view text) {
    if (text.empty()) return std::unexpected(kFloatEmpty);
    std::string_view body = text;
    bool negative = false;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (equal_ascii_nocase(body, "inf") || equal_ascii_nocase(body, "infinity"))
        return negative ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
    // The sign is dropped for NaN: "-nan" and "nan" give the same value.
    if (equal_ascii_nocase(body, "nan")) return std::numeric_limits<F>::quiet_NaN();
    // strtod alone would also take hexadecimal and leading blanks, and would stop quietly at
    // trailing characters.
    if (!decimal_form(body)) return std::unexpected(kFloatInvalid);
    // strtod and strtof round correctly, turning overflow into an infinity and underflow into
    // zero, as the decimal reading must.
    std::string copy(body);
    F value;
    // Each width has its own call, since going through double would round a float twice.
    if constexpr (std::is_same_v<F, double>) value = std::strtod(copy.c_str(), nullptr);
    else value = std::strtof(copy.c_str(), nullptr);
    // Negating afterwards keeps the sign of zero, so "-0" gives -0.0.
    return negative ? -value : value;
}

}  // namespace

std::expected<double, std::string> parse_f64(std::string_view text) { return parse_float<double>(text); }
std::expected<float, std::string> parse_f32(std::string_view text) { return parse_float<float>(text); }

}  // namespace daw::core
