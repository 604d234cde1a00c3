/*
 * Turns patch text into the flat token list that the parser walks by index. lex_patch first
 * refuses text that is not UTF-8, then takes one line at a time: it cuts the comment, decodes the
 * rest to code points so that columns count characters, and emits numbers, names and punctuation.
 * Units are applied while a number is read, so later stages see plain values such as 0.005 for
 * 5ms. A bracket depth carried across lines decides whether a line end also ends the statement.
 * The first error stops the lexing.
 */
#include "dsp/patch_lexer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"

namespace daw::dsp::patch_detail {
namespace {

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_punct(char32_t c) {
    return c == U'+' || c == U'-' || c == U'*' || c == U'/' || c == U'^' || c == U'(' || c == U')' ||
           c == U',' || c == U'=';
}

PatchError error_at(std::string message, std::uint64_t line, std::uint64_t column) {
    return PatchError{std::move(message), line, column};
}

// A number text of digits, dots and an optional exponent, read as the standard decimal
// conversion does: values beyond the double range become infinity, tiny ones zero.
std::optional<double> read_number(std::string_view text) {
    double value = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // Stopping short means that the text as a whole is no number: 1.2.3 is read only up to the
    // second dot.
    if (res.ptr != text.data() + text.size()) return std::nullopt;
    if (res.ec == std::errc()) return value;
    if (res.ec != std::errc::result_out_of_range) return std::nullopt;
    // Out of range: decide between overflow and underflow from the decimal magnitude.
    const std::size_t e_pos = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, e_pos);
    std::int64_t exponent = 0;
    if (e_pos != std::string_view::npos) {
        std::size_t i = e_pos + 1;
        bool negative = false;
        // Reading text[i] stays in range because lex_patch takes an `e` into the number only when
        // a digit follows it, with or without a sign.
        if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
        for (; i < text.size(); ++i) {
            // The cap keeps a very long exponent from overflowing: 2^40 * 10 + 9 still fits in 64
            // bits.
            exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), std::int64_t{1} << 40);
        }
        if (negative) exponent = -exponent;
    }
    const std::size_t dot = mantissa.find('.');
    const std::int64_t int_digits = static_cast<std::int64_t>(dot == std::string_view::npos ? mantissa.size() : dot);
    std::int64_t index = 0;  // position of the first non-zero digit among all mantissa digits
    for (char c : mantissa) {
        if (c == '.') continue;
        if (c != '0') break;
        ++index;
    }
    // The power of ten of the first non-zero digit. For 1e400 it is 1 - 0 - 1 + 400 = 400, so
    // infinity; for 0.001e-400 it is 1 - 3 - 1 - 400 = -403, so zero.
    const std::int64_t magnitude = int_digits - index - 1 + exponent;
    return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

// npos is the largest size_t, so min picks the earlier marker, and a line with neither gives npos,
// which substr takes as the whole line.
std::size_t comment_start(std::string_view line) {
    const std::size_t hash = line.find('#');
    const std::size_t slashes = line.find("//");
    return std::min(hash, slashes);
}

}  // namespace

std::string quote_char(char32_t c) {
    std::string out = "'";
    switch (c) {
        case U'\0': out += "\\0"; break;
        case U'\t': out += "\\t"; break;
        case U'\r': out += "\\r"; break;
        case U'\n': out += "\\n"; break;
        case U'\\': out += "\\\\"; break;
        case U'\'': out += "\\'"; break;
        default:
            if (core::needs_unicode_escape(c)) {
                out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
            } else {
                core::append_utf8(out, c);
            }
    }
    out += "'";
    return out;
}

std::expected<std::vector<Token>, PatchError> lex_patch(std::string_view text) {
    if (const std::size_t bad = core::first_invalid_utf8(text); bad != std::string_view::npos) {
        const std::string_view before = text.substr(0, bad);
        const std::size_t line_start = before.rfind('\n');
        const std::uint64_t line = 1 + static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'));
        const std::string_view in_line =
            line_start == std::string_view::npos ? before : before.substr(line_start + 1);
        return std::unexpected(error_at("the patch text is not UTF-8", line, core::utf8_length(in_line) + 1));
    }

    std::vector<Token> tokens;
    // Not reset at a line end, so an unclosed bracket joins the lines after it into the same
    // statement.
    std::int64_t depth = 0;
    std::uint64_t line_no = 0;
    std::vector<char32_t> chars;
    std::size_t start = 0;
    // With <= an empty text, or the empty piece after a final line feed, still gets its pass; the
    // loop then leaves through the has_feed check.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        const bool has_feed = end != std::string_view::npos;
        if (!has_feed) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Dropped so that the End column does not count the carriage return of a CRLF line end.
        if (has_feed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++line_no;
        start = end + 1;

        chars.clear();
        const std::string_view code = line.substr(0, comment_start(line));
        for (std::size_t p = 0; p < code.size();) chars.push_back(core::next_code_point(code, p));

        const std::size_t n = chars.size();
        std::size_t i = 0;
        while (i < n) {
            const char32_t c = chars[i];
            const std::uint64_t column = i + 1;
            if (core::is_unicode_white_space(c)) {
                ++i;
                continue;
            }
            // A dot starts a number only before a digit, so .5 is a number and a lone dot is
            // reported as unexpected.
            if (is_digit(c) || (c == U'.' && i + 1 < n && is_digit(chars[i + 1]))) {
                const std::size_t first = i;
                while (i < n && (is_digit(chars[i]) || chars[i] == U'.')) ++i;
                // An `e` without digits behind it is left for the unit scan below: 5e is the
                // number 5 with the unknown unit e.
                if (i < n && (chars[i] == U'e' || chars[i] == U'E')) {
                    std::size_t j = i + 1;
                    if (j < n && (chars[j] == U'+' || chars[j] == U'-')) ++j;
                    if (j < n && is_digit(chars[j])) {
                        i = j;
                        while (i < n && is_digit(chars[i])) ++i;
                    }
                }
                std::string number_text;
                for (std::size_t k = first; k < i; ++k) number_text.push_back(static_cast<char>(chars[k]));
                std::optional<double> value = read_number(number_text);
                if (!value)
                    return std::unexpected(error_at(fmt::format("{} is not a number", number_text), line_no, column));
                // The unit has to touch the number: in `5 ms` the blank ends the number and ms
                // becomes a name.
                const std::size_t unit_first = i;
                while (i < n && (is_ascii_letter(chars[i]) || chars[i] == U'%')) ++i;
                if (i > unit_first) {
                    std::string unit;
                    for (std::size_t k = unit_first; k < i; ++k) unit.push_back(static_cast<char>(chars[k]));
                    value = apply_patch_unit(unit, *value);
                    if (!value)
                        return std::unexpected(error_at(fmt::format("unknown unit {} after {}; units are {}",
                                                                    core::ascii_lower(unit), number_text,
                                                                    patch_unit_list()),
                                                        line_no, column));
                }
                Token t;
                t.kind = Token::Kind::Number;
                t.number = *value;
                t.line = line_no;
                t.column = column;
                tokens.push_back(std::move(t));
                continue;
            }
            if (core::is_alphabetic(c) || c == U'_') {
                Token t;
                t.kind = Token::Kind::Ident;
                t.line = line_no;
                t.column = column;
                while (i < n && (core::is_alphabetic(chars[i]) || core::is_numeric(chars[i]) || chars[i] == U'_'))
                    core::append_utf8(t.text, chars[i++]);
                tokens.push_back(std::move(t));
                continue;
            }
            if (is_punct(c)) {
                if (c == U'(') ++depth;
                if (c == U')') --depth;
                Token t;
                t.kind = Token::Kind::Punct;
                t.punct = static_cast<char>(c);
                t.line = line_no;
                t.column = column;
                tokens.push_back(std::move(t));
                ++i;
                continue;
            }
            return std::unexpected(error_at(fmt::format("unexpected {}", quote_char(c)), line_no, column));
        }

        if (depth <= 0 && !tokens.empty()) {
            const Token& last = tokens.back();
            // A line that ends in an operator, a comma or an open bracket goes on in the next one.
            // Starting a line with an operator does not have that effect: `a = 1` has already
            // ended before a `+ 2` below it.
            const bool continues = last.kind == Token::Kind::Punct && last.punct != ')';
            // A blank or comment-only line adds no second End, as the last token already is one.
            if (!continues && last.kind != Token::Kind::End) {
                Token t;
                t.kind = Token::Kind::End;
                t.line = line_no;
                t.column = core::utf8_length(line) + 1;
                tokens.push_back(std::move(t));
            }
        }
        if (!has_feed) break;
    }
    // Closes a text that stops inside a bracket or after an operator, so a non-empty list always
    // finishes with End. A text without tokens gives an empty list.
    if (!tokens.empty() && tokens.back().kind != Token::Kind::End) {
        Token t;
        t.kind = Token::Kind::End;
        t.line = tokens.back().line;
        t.column = tokens.back().column;
        tokens.push_back(std::move(t));
    }
    return tokens;
}

}  // namespace daw::dsp::patch_detail
