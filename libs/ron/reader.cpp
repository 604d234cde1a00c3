/*
 * Turns RON text into values by moving one cursor, pos_, over a view of the text. A caller runs
 * begin, then the typed reads, then end; the templates in reader.hpp build records, lists, tuples
 * and options from the small steps defined here. Most steps start with peek, which passes
 * whitespace and comments, so pos_ then stands on the token that an error should point at. The
 * first failure is kept in failed_, error_pos_ and error_, and from then on peek answers '\0' and
 * the reads give up. Opening a nested value adds one to depth_ and closing it takes one off, which
 * bounds the recursion.
 */
#include "ron/reader.hpp"

#include <charconv>
#include <cstdlib>

#include "core/utf8.hpp"

namespace daw::ron {
namespace {

// Plain ASCII comparisons, independent of the locale: a byte of a multi-byte UTF-8 character
// matches none of them, so identifiers are ASCII.
bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives letters values past 15 as well ('F' is 15, 'g' is 16, 'z' is 35) and 99 for anything else,
// so callers must compare the result with their base before using it.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// NotInteger and OutOfRange are kept apart because callers treat them differently: skip_value
// tries a float after NotInteger but accepts an integer that is merely too large.
enum class IntResult { Ok, NotInteger, OutOfRange };

// An integer token without its sign: decimal, or 0x / 0o / 0b digits; "_" may follow any digit.
IntResult parse_magnitude(std::string_view tok, std::uint64_t& out) {
    int base = 10;
    if (tok.size() >= 2 && tok[0] == '0' && (tok[1] == 'x' || tok[1] == 'o' || tok[1] == 'b')) {
        // The prefix letters are lower case, while hexadecimal digits may have either case: "0x1F"
        // gives 1 * 16 + 15 = 31.
        base = tok[1] == 'x' ? 16 : tok[1] == 'o' ? 8 : 2;
        tok.remove_prefix(2);
    }
    // The first character must be a digit of the base, which refuses an empty token, a bare "0x",
    // and a leading underscore as in "_1" or "0x_1".
    if (tok.empty() || digit_value(tok[0]) >= base) return IntResult::NotInteger;
    std::uint64_t v = 0;
    bool overflow = false;
    for (char c : tok) {
        if (c == '_') continue;
        const int d = digit_value(c);
        if (d >= base) return IntResult::NotInteger;
        // Tests before multiplying, since the product itself would wrap unnoticed. In base 10 with
        // v at 1844674407370955161, a next digit of 5 just fits and a 6 overflows. The loop goes
        // on after an overflow so that a bad character further on still gives NotInteger: a
        // 30-digit number with ".5" at its end is a float, not an integer out of range.
        if (v > (std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base))
            overflow = true;
        v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    }
    out = v;
    return overflow ? IntResult::OutOfRange : IntResult::Ok;
}

// digits ["." digits*] [("e"|"E") ["+"|"-"] digits], without a sign.
bool is_float_grammar(std::string_view tok) {
    std::size_t i = 0;
    const std::size_t n = tok.size();
    // At least one digit must come before the point, so ".5" is refused while "1." passes. The
    // exponent likewise needs a digit, so "1e" and "1e+" are refused.
    if (i >= n || !is_digit(tok[i])) return false;
    while (i < n && is_digit(tok[i])) ++i;
    if (i < n && tok[i] == '.') {
        ++i;
        while (i < n && is_digit(tok[i])) ++i;
    }
    if (i < n && (tok[i] == 'e' || tok[i] == 'E')) {
        ++i;
        if (i < n && (tok[i] == '+' || tok[i] == '-')) ++i;
        if (i >= n || !is_digit(tok[i])) return false;
        while (i < n && is_digit(tok[i])) ++i;
    }
    return i == n;
}

// Parses straight into F, so a float is rounded once from the decimal text instead of going
// through a double. The token must be complete: text left over after the number makes it fail, and
// out is then unchanged.
template <class F>
bool parse_float(std::string_view tok, F& out) {
    bool negative = false;
    std::string_view body = tok;
    // The sign is taken off here because std::from_chars does not accept a leading "+". It is put
    // back at the end by negation, which also keeps the sign of "-0.0".
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body == "inf") {
        out = negative ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
        return true;
    }
    if (body == "NaN") {
        out = std::numeric_limits<F>::quiet_NaN();
        return true;
    }
    // std::from_chars is looser than RON and would also take spellings such as "infinity" or
    // "nan", so the grammar is checked first. "inf" and "NaN" in exactly this case were handled
    // above.
    if (!is_float_grammar(body)) return false;
    F v{};
    auto res = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    // std::from_chars leaves v unchanged when the result is out of range, so the number is parsed
    // again with the C functions, which need a terminated string and therefore a copy.
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity, underflow as zero (or the nearest subnormal).
        std::string copy(body);
        if constexpr (std::is_same_v<F, float>)
            v = std::strtof(copy.c_str(), nullptr);
        else
            v = std::strtod(copy.c_str(), nullptr);
    } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
        return false;
    }
    out = negative ? -v : v;
    return true;
}

}  // namespace

// Keeps a view and copies no text, so the text must outlive the reader, including any later call
// of error(), which walks the text again. The options are the reader's own copy, which
// attributes() may change.
Reader::Reader(std::string_view text, ReadOptions options) : text_(text), options_(options) {}

bool Reader::fail(std::string_view message) { return fail_at(pos_, message); }

// Later failures are ignored, so a caller that adds a general message on its way out, as
// record_fields does with "invalid value", does not hide the precise one. Returning false lets
// callers write "return fail_at(...)".
bool Reader::fail_at(std::size_t at, std::string_view message) {
    if (!failed_) {
        failed_ = true;
        // Clamped to the end of the text because error() indexes and slices the text up to this
        // offset.
        error_pos_ = std::min(at, text_.size());
        error_ = message;
    }
    return false;
}

Error Reader::error() const {
    if (!failed_) return {};
    std::uint32_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < error_pos_; ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    const auto column = static_cast<std::uint32_t>(1 + core::utf8_length(text_.substr(line_start, error_pos_ - line_start)));
    return Error{error_, line, column};
}

// Called once for each opened parenthesis, bracket or brace and paired with leave() when it
// closes. With a limit of 128 the 128th level is accepted and the 129th fails. Failure paths do
// not restore depth_, since nothing more is read after a failure.
bool Reader::enter() {
    if (++depth_ > options_.depth_limit) return fail("exceeded recursion limit");
    return true;
}

// Moves pos_ to the next character that is neither whitespace nor part of a comment, or to the end
// of the text. It returns false for just one reason, a block comment left open.
bool Reader::skip_blank() {
    const std::size_t n = text_.size();
    while (pos_ < n) {
        const char c = text_[pos_];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            ++pos_;
        } else if (c == '/' && pos_ + 1 < n && text_[pos_ + 1] == '/') {
            const std::size_t nl = text_.find('\n', pos_);
            pos_ = nl == std::string_view::npos ? n : nl + 1;
        } else if (c == '/' && pos_ + 1 < n && text_[pos_ + 1] == '*') {
            const std::size_t start = pos_;
            pos_ += 2;
            std::size_t level = 1;
            while (level > 0) {
                if (pos_ + 1 >= n) {
                    pos_ = n;
                    return fail_at(start, "unclosed block comment");
                }
                if (text_[pos_] == '*' && text_[pos_ + 1] == '/') {
                    --level;
                    pos_ += 2;
                } else if (text_[pos_] == '/' && text_[pos_ + 1] == '*') {
                    ++level;
                    pos_ += 2;
                } else {
                    ++pos_;
                }
            }
        } else {
            break;
        }
    }
    return true;
}

// '\0' can mean a failure, the end of the text or a real NUL byte, so callers that need to tell
// them apart check failed_ and pos_. Blanks are consumed even though the character itself is not.
char Reader::peek() {
    if (failed_ || !skip_blank()) return '\0';
    return pos_ < text_.size() ? text_[pos_] : '\0';
}

bool Reader::eat(char c) {
    if (peek() == c && pos_ < text_.size()) {
        ++pos_;
        return true;
    }
    return false;
}

bool Reader::expect(char c) {
    if (eat(c)) return true;
    // peek may have failed on an unclosed comment; that error stands and no message about the
    // missing character is built.
    if (failed_) return false;
    if (pos_ >= text_.size()) return fail(std::string("unexpected end of text, expected `") + c + "`");
    return fail(std::string("expected `") + c + "`");
}

// Checking the whole text first lets the later code cut it at ASCII characters and copy the pieces
// as valid UTF-8 without checking again.
bool Reader::begin() {
    const std::size_t bad = core::first_invalid_utf8(text_);
    if (bad != std::string_view::npos) return fail_at(bad, "invalid UTF-8");
    return attributes();
}

// Reads any number of heads such as "#![enable(implicit_some, unwrap_newtypes)]", with blanks
// allowed between the tokens. Extensions are switched on and not off, so those set in the options
// stay on whatever the text says. An empty list fails, because a name is expected after the
// parenthesis.
bool Reader::attributes() {
    while (peek() == '#') {
        const std::size_t at = pos_;
        ++pos_;
        if (!expect('!') || !expect('[')) return false;
        std::string_view word;
        if (!identifier(word)) return false;
        if (word != "enable") return fail_at(at, "malformed extension attribute");
        if (!expect('(')) return false;
        for (;;) {
            // peek is called for its effect of passing the blanks, so that name_at is the start of
            // the name itself.
            const std::size_t name_at = (peek(), pos_);
            std::string_view name;
            if (!identifier(name)) return false;
            if (name == "implicit_some")
                options_.implicit_some = true;
            else if (name == "unwrap_newtypes")
                options_.unwrap_newtypes = true;
            else if (name == "unwrap_variant_newtypes")
                options_.unwrap_variant_newtypes = true;
            else
                return fail_at(name_at, "unknown extension `" + std::string(name) + "`");
            const char c = peek();
            if (c == ',') {
                ++pos_;
                // Allows one trailing comma, as in "enable(implicit_some,)"; otherwise the loop
                // goes round for another name.
                if (peek() == ')') break;
            } else if (c == ')') {
                break;
            } else {
                return fail("expected `,` or `)` in extension attribute");
            }
        }
        if (!expect(')') || !expect(']')) return false;
    }
    return ok();
}

bool Reader::end() {
    if (failed_ || !skip_blank()) return false;
    if (pos_ < text_.size()) return fail("unexpected text after the value");
    return true;
}

// out is a view into the text, valid as long as the text is. Blanks before the identifier are
// consumed, those after it are not.
bool Reader::identifier(std::string_view& out) {
    const char c = peek();
    if (failed_) return false;
    if (!is_ident_start(c)) return fail(pos_ >= text_.size() ? "unexpected end of text, expected an identifier"
                                                             : "expected an identifier");
    const std::size_t start = pos_;
    ++pos_;
    while (pos_ < text_.size() && is_ident_char(text_[pos_])) ++pos_;
    out = text_.substr(start, pos_ - start);
    return true;
}

// Looks ahead for "name :" and puts pos_ back on the start of the name, so the caller can still
// read it. This tells a field such as "(x: 1)" from a value such as "(x)".
bool Reader::at_key() {
    if (failed_ || !is_ident_start(peek())) return false;
    const std::size_t save = pos_;
    while (pos_ < text_.size() && is_ident_char(text_[pos_])) ++pos_;
    const bool key = peek() == ':';
    pos_ = save;
    return key;
}

bool Reader::read_bool(bool& out) {
    const char c = peek();
    if (failed_) return false;
    const std::size_t at = pos_;
    if (!is_ident_start(c)) return fail("expected a boolean");
    std::string_view word;
    if (!identifier(word)) return false;
    if (word == "true")
        out = true;
    else if (word == "false")
        out = false;
    else
        return fail_at(at, "expected a boolean");
    return true;
}

// Takes the longest run that could belong to a number and leaves judging it to the parsers.
// "12abc" is thus one bad token reported at its start, not a 12 followed by stray text.
bool Reader::number_token(std::size_t& start, std::size_t& stop) {
    const char c0 = peek();
    if (failed_) return false;
    start = pos_;
    const std::size_t n = text_.size();
    std::size_t i = pos_;
    if (c0 == '+' || c0 == '-') ++i;
    // Takes the whole word after an optional sign, so "-info" is refused as one token instead of
    // being read as "-inf" with an "o" left over.
    if (i < n && is_ident_start(text_[i])) {
        // inf, NaN
        while (i < n && is_ident_char(text_[i])) ++i;
    } else if (i + 1 < n && text_[i] == '0' && (text_[i + 1] == 'x' || text_[i + 1] == 'o' || text_[i + 1] == 'b')) {
        // Prefixed integers have their own branch so that a hexadecimal "e" is not taken for an
        // exponent: "0x1e+3" stops before the "+".
        i += 2;
        while (i < n && is_ident_char(text_[i])) ++i;
    } else {
        while (i < n && (is_digit(text_[i]) || text_[i] == '_')) ++i;
        if (i < n && text_[i] == '.') {
            ++i;
            while (i < n && (is_digit(text_[i]) || text_[i] == '_')) ++i;
        }
        if (i < n && (text_[i] == 'e' || text_[i] == 'E')) {
            ++i;
            if (i < n && (text_[i] == '+' || text_[i] == '-')) ++i;
        }
        while (i < n && is_ident_char(text_[i])) ++i;
    }
    stop = i;
    // Nothing but a sign, or nothing at all, is no number. pos_ has not moved yet, so the error
    // falls on the start of the token.
    if (stop == start || (stop == start + 1 && (c0 == '+' || c0 == '-')))
        return fail(pos_ >= n ? "unexpected end of text, expected a number" : "expected a number");
    pos_ = stop;
    return true;
}

// Accepts 0 to max and leaves out unchanged on failure. A sign is refused, even "+", and "1.5" is
// taken as one token and refused as not being an integer.
bool Reader::read_unsigned(std::uint64_t max, std::uint64_t& out) {
    const char c = peek();
    if (failed_) return false;
    if (!is_digit(c)) return fail(c == '+' || c == '-' ? "expected an unsigned integer" : "expected an integer");
    std::size_t start = 0, stop = 0;
    if (!number_token(start, stop)) return false;
    std::uint64_t v = 0;
    switch (parse_magnitude(text_.substr(start, stop - start), v)) {
        case IntResult::NotInteger: return fail_at(start, "expected an integer");
        case IntResult::OutOfRange: return fail_at(start, "integer out of range");
        case IntResult::Ok: break;
    }
    // Narrower types are checked here: 300 fits the 64-bit magnitude but fails when max is 255.
    if (v > max) return fail_at(start, "integer out of range");
    out = v;
    return true;
}

bool Reader::read_signed(std::int64_t min, std::int64_t max, std::int64_t& out) {
    const char c = peek();
    if (failed_) return false;
    if (!is_digit(c) && c != '+' && c != '-') return fail("expected an integer");
    std::size_t start = 0, stop = 0;
    if (!number_token(start, stop)) return false;
    std::string_view tok = text_.substr(start, stop - start);
    bool negative = false;
    if (tok[0] == '+' || tok[0] == '-') {
        negative = tok[0] == '-';
        tok.remove_prefix(1);
    }
    std::uint64_t mag = 0;
    switch (parse_magnitude(tok, mag)) {
        case IntResult::NotInteger: return fail_at(start, "expected an integer");
        case IntResult::OutOfRange: return fail_at(start, "integer out of range");
        case IntResult::Ok: break;
    }
    if (negative) {
        // The magnitude of min, formed without negating min itself, which would overflow for the
        // lowest 64-bit value. For min = -128 this is -(-127) + 1 = 128.
        const std::uint64_t limit = static_cast<std::uint64_t>(-(min + 1)) + 1;
        if (mag > limit) return fail_at(start, "integer out of range");
        // Subtracts one before the conversion and again after it, so that the lowest 64-bit value
        // is reached without overflow: 128 gives -127 - 1 = -128. Zero needs its own case because
        // mag - 1 would wrap.
        out = mag == 0 ? 0 : -static_cast<std::int64_t>(mag - 1) - 1;
    } else {
        if (mag > static_cast<std::uint64_t>(max)) return fail_at(start, "integer out of range");
        out = static_cast<std::int64_t>(mag);
    }
    return true;
}

bool Reader::read_float(float& out) {
    const char c = peek();
    if (failed_) return false;
    // 'i' and 'N' let "inf" and "NaN" through; other words with these initials are refused by
    // parse_float. An integer such as "3" is a valid float, but "0x10" is not.
    if (!is_digit(c) && c != '+' && c != '-' && c != 'i' && c != 'N') return fail("expected a float");
    std::size_t start = 0, stop = 0;
    if (!number_token(start, stop)) return false;
    const std::string_view tok = text_.substr(start, stop - start);
    if (tok.find('_') != std::string_view::npos) return fail_at(start, "floats may not contain underscores");
    if (!parse_float(tok, out)) return fail_at(start, "expected a float");
    return true;
}

bool Reader::read_double(double& out) {
    const char c = peek();
    if (failed_) return false;
    if (!is_digit(c) && c != '+' && c != '-' && c != 'i' && c != 'N') return fail("expected a float");
    std::size_t start = 0, stop = 0;
    if (!number_token(start, stop)) return false;
    const std::string_view tok = text_.substr(start, stop - start);
    // The float grammar would refuse an underscore anyway; testing for it first gives a message
    // that names the cause, since "1_000" is valid as an integer.
    if (tok.find('_') != std::string_view::npos) return fail_at(start, "floats may not contain underscores");
    if (!parse_float(tok, out)) return fail_at(start, "expected a float");
    return true;
}

// Appends the decoded character to out and leaves pos_ after the escape. Errors point at the
// backslash, not at the character inside the escape that was wrong.
bool Reader::read_escape(std::string& out) {
    // pos_ stands on the backslash.
    const std::size_t at = pos_;
    const std::size_t n = text_.size();
    if (pos_ + 1 >= n) return fail_at(at, "unterminated text");
    const char e = text_[pos_ + 1];
    pos_ += 2;
    switch (e) {
        case '"': out += '"'; return true;
        case '\'': out += '\''; return true;
        case '\\': out += '\\'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case '0': out += '\0'; return true;
        case 'x': {
            if (pos_ + 2 > n || digit_value(text_[pos_]) >= 16 || digit_value(text_[pos_ + 1]) >= 16)
                return fail_at(at, "invalid escape");
            // The two digits name a code point, not a raw byte, so "\xe9" appends the two UTF-8
            // bytes of U+00E9 and the result stays valid UTF-8.
            core::append_utf8(out, static_cast<char32_t>(digit_value(text_[pos_]) * 16 + digit_value(text_[pos_ + 1])));
            pos_ += 2;
            return true;
        }
        case 'u': {
            if (pos_ >= n || text_[pos_] != '{') return fail_at(at, "invalid escape");
            ++pos_;
            std::uint32_t cp = 0;
            std::size_t digits = 0;
            // Reads up to seven digits although six are the limit: the seventh shows that there
            // are too many, and stopping there keeps cp within 28 bits, so it cannot overflow.
            while (pos_ < n && digit_value(text_[pos_]) < 16 && digits < 7) {
                cp = cp * 16 + static_cast<std::uint32_t>(digit_value(text_[pos_]));
                ++pos_;
                ++digits;
            }
            if (digits == 0 || digits > 6 || pos_ >= n || text_[pos_] != '}') return fail_at(at, "invalid escape");
            ++pos_;
            // Surrogates and values above 0x10ffff are not characters and have no valid UTF-8
            // form.
            if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return fail_at(at, "invalid Unicode escape");
            core::append_utf8(out, cp);
            return true;
        }
        default:
            return fail_at(at, "invalid escape");
    }
}

// Reads a quoted text with escapes, or a raw text without them. out is cleared first and may hold
// the part read so far when the call fails.
bool Reader::read_text(std::string& out) {
    const char c = peek();
    if (failed_) return false;
    out.clear();
    const std::size_t n = text_.size();
    const std::size_t start = pos_;
    if (c == 'r' && pos_ + 1 < n && (text_[pos_ + 1] == '"' || text_[pos_ + 1] == '#')) {
        ++pos_;
        std::size_t hashes = 0;
        while (pos_ < n && text_[pos_] == '#') {
            ++hashes;
            ++pos_;
        }
        if (pos_ >= n || text_[pos_] != '"') return fail_at(start, "malformed raw text");
        ++pos_;
        const std::size_t body = pos_;
        for (;;) {
            const std::size_t q = text_.find('"', pos_);
            if (q == std::string_view::npos) {
                pos_ = n;
                return fail_at(start, "unterminated raw text");
            }
            std::size_t k = 0;
            while (k < hashes && q + 1 + k < n && text_[q + 1 + k] == '#') ++k;
            // A quote ends the raw text when at least as many "#" follow it as stood before the
            // opening quote. In r#"a"b"# the quote before b has none and is skipped as content,
            // and the last one has its "#", which gives a"b.
            if (k == hashes) {
                out.assign(text_.data() + body, q - body);
                pos_ = q + 1 + hashes;
                return true;
            }
            pos_ = q + 1;
        }
    }
    if (c != '"') return fail(pos_ >= n ? "unexpected end of text, expected a text" : "expected a text");
    ++pos_;
    for (;;) {
        // Copies the stretch up to the next quote or backslash in one go. Stopping at these bytes
        // is correct in UTF-8, where an ASCII byte is not part of a longer character. Line breaks
        // are kept as they stand.
        std::size_t run = pos_;
        while (run < n && text_[run] != '"' && text_[run] != '\\') ++run;
        out.append(text_.data() + pos_, run - pos_);
        pos_ = run;
        if (pos_ >= n) return fail_at(start, "unterminated text");
        if (text_[pos_] == '"') {
            ++pos_;
            return true;
        }
        if (!read_escape(out)) return false;
    }
}

bool Reader::read_path(std::filesystem::path& out) {
    std::string s;
    if (!read_text(s)) return false;
    out = std::filesystem::path(std::move(s));
    return true;
}

// index is the position of the name in names, so the caller's order of names must match its
// switch. The variant's data, if there is any, is left for the caller to read.
bool Reader::variant(std::span<const std::string_view> names, std::size_t& index) {
    const std::size_t at = (peek(), pos_);
    std::string_view name;
    if (!identifier(name)) return false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            index = i;
            return true;
        }
    }
    std::string message = "unknown variant `" + std::string(name) + "`, expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) message += ", ";
        message += '`';
        message += names[i];
        message += '`';
    }
    return fail_at(at, message);
}

// Pairs with close_payload, which leaves the level entered here; in a struct variant record_tail
// does that instead.
bool Reader::open_payload() {
    if (!expect('(')) return false;
    return enter();
}

bool Reader::close_payload() {
    eat(',');
    if (!expect(')')) return false;
    leave();
    return true;
}

// Called before each item and once more at the end: it consumes the separating comma or the
// closing character and reports through more whether an item follows. When more is true, pos_
// stands on the item's first character, which record_key relies on. A trailing comma is accepted;
// in "[1,,2]" the second comma is passed on as the start of an item, for the item's reader to
// refuse.
bool Reader::next_item(char close, bool& more, bool first) {
    char c = peek();
    if (failed_) return false;
    if (!first) {
        if (c == ',') {
            ++pos_;
            c = peek();
            if (failed_) return false;
        } else if (c != close) {
            if (pos_ >= text_.size()) return fail(std::string("unexpected end of text, expected `") + close + "`");
            return fail(std::string("expected `,` or `") + close + "`");
        }
    }
    if (c == close) {
        ++pos_;
        more = false;
        return true;
    }
    if (pos_ >= text_.size()) return fail(std::string("unexpected end of text, expected `") + close + "`");
    more = true;
    return true;
}

bool Reader::record_head(std::string_view type_name) {
    const char c = peek();
    if (failed_) return false;
    if (is_ident_start(c)) {
        const std::size_t at = pos_;
        std::string_view name;
        if (!identifier(name)) return false;
        if (peek() != '(') return ok() && fail_at(at, "expected a record in parentheses");
        // depth_ is still 0 here only for the outermost value, because this record's own enter()
        // comes at the end of the function.
        if (depth_ == 0 && !options_.top_level_name) return fail_at(at, "the top-level record must not carry a name");
        if (name != type_name)
            return fail_at(at, "expected a " + std::string(type_name) + " record, found `" + std::string(name) + "`");
    }
    if (peek() != '(') return ok() && fail("expected a record in parentheses");
    ++pos_;
    return enter();
}

namespace {
std::string field_message(std::string_view what, std::string_view key, std::string_view type_name) {
    std::string m = std::string(what) + " `" + std::string(key) + "`";
    if (!type_name.empty()) m += " in " + std::string(type_name);
    return m;
}
}  // namespace

// Finds the next known key and leaves pos_ at its value, which the caller must read before calling
// again. seen collects the keys for record_tail, and keys may have at most kMaxKeys entries, since
// an index beyond the bitset makes test() throw.
bool Reader::record_key(std::string_view type_name, std::span<const Key> keys, std::bitset<kMaxKeys>& seen,
                        std::size_t& index, bool& done, bool first) {
    for (;;) {
        bool more = false;
        if (!next_item(')', more, first)) return false;
        if (!more) {
            done = true;
            return true;
        }
        first = false;
        const std::size_t at = pos_;
        std::string_view key;
        if (!is_ident_start(text_[pos_])) return fail("expected a key");
        if (!identifier(key) || !expect(':')) return false;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].name == key) {
                if (seen.test(i)) return fail_at(at, field_message("duplicate field", key, type_name));
                seen.set(i);
                index = i;
                return true;
            }
        }
        // The key is unknown: its value is checked and dropped, and the loop goes on to the next
        // field. Such keys are not recorded, so a repeated unknown key is no error.
        if (!skip_value()) return false;
    }
}

// Runs after next_item has consumed the ")", so pos_ - 1 puts a missing field's error on that
// parenthesis. The first missing key in declaration order is reported. leave() closes the level
// opened by record_head or open_payload.
bool Reader::record_tail(std::string_view type_name, std::span<const Key> keys, const std::bitset<kMaxKeys>& seen) {
    leave();
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i].required && !seen.test(i))
            return fail_at(pos_ - 1, field_message("missing field", keys[i].name, type_name));
    return true;
}

// Steps over the comma before every member but the first and checks that a member follows. For a
// pair, "(1,)" reaches the ")" with index 1 and reports 2 expected, 1 found.
bool Reader::tuple_member(std::size_t index, std::size_t count) {
    char c = peek();
    if (failed_) return false;
    if (index > 0) {
        if (c == ',') {
            ++pos_;
            c = peek();
            if (failed_) return false;
        } else if (c != ')') {
            return fail("expected `,` in tuple");
        }
    }
    if (c == ')')
        return fail("expected a tuple of " + std::to_string(count) + " members, found " + std::to_string(index));
    return true;
}

// Takes an optional trailing comma first, so "(1, 2,)" is a valid pair, while in "(1, 2, 3)" the 3
// stands where the ")" must be.
bool Reader::tuple_tail(std::size_t count) {
    eat(',');
    if (peek() != ')') {
        if (failed_) return false;
        return fail("expected a tuple of " + std::to_string(count) + " members, found more");
    }
    ++pos_;
    leave();
    return true;
}

bool Reader::skip_inner(char close) {
    // After the opening character: items up to `close`. Inside parentheses an item may be a
    // field ("key: value"); inside braces every item is "key: value".
    if (!enter()) return false;
    bool first = true;
    for (;;) {
        bool more = false;
        if (!next_item(close, more, first)) return false;
        if (!more) break;
        first = false;
        if (close == ')' && at_key()) {
            std::string_view key;
            if (!identifier(key) || !expect(':')) return false;
        } else if (close == '}') {
            // A map key may be any value, not just an identifier, and is skipped like one.
            if (!skip_value() || !expect(':')) return false;
        }
        if (!skip_value()) return false;
    }
    leave();
    return true;
}

bool Reader::skip_char() {
    // pos_ stands on the opening apostrophe.
    const std::size_t start = pos_;
    const std::size_t n = text_.size();
    ++pos_;
    if (pos_ >= n) return fail_at(start, "unterminated character");
    if (text_[pos_] == '\\') {
        std::string scratch;
        if (!read_escape(scratch)) return false;
    } else if (text_[pos_] == '\'') {
        // Without this test the second apostrophe of an empty pair would be taken as the character
        // itself.
        return fail_at(start, "empty character");
    } else {
        // Called to move pos_ past one whole character, which may take several bytes; the closing
        // apostrophe must come right after it.
        core::next_code_point(text_, pos_);
    }
    if (pos_ >= n || text_[pos_] != '\'') return fail_at(start, "expected `'`");
    ++pos_;
    return true;
}

// Checks a value of unknown type by its first character and drops it. Texts are decoded into a
// scratch string, so a bad escape fails here just as it would in a text that is kept.
bool Reader::skip_value() {
    const char c = peek();
    if (failed_) return false;
    const std::size_t n = text_.size();
    if (pos_ >= n) return fail("unexpected end of text, expected a value");
    switch (c) {
        case '(': ++pos_; return skip_inner(')');
        case '[': ++pos_; return skip_inner(']');
        case '{': ++pos_; return skip_inner('}');
        case '"': {
            std::string scratch;
            return read_text(scratch);
        }
        case '\'': return skip_char();
        default: break;
    }
    if (is_digit(c) || c == '+' || c == '-') {
        std::size_t start = 0, stop = 0;
        if (!number_token(start, stop)) return false;
        std::string_view tok = text_.substr(start, stop - start);
        if (tok[0] == '+' || tok[0] == '-') tok.remove_prefix(1);
        std::uint64_t mag = 0;
        // Integers are tried first because hexadecimal digits and underscores are not valid in a
        // float. An integer too large for 64 bits is still well-formed and passes, as its value is
        // not needed.
        if (parse_magnitude(tok, mag) != IntResult::NotInteger) return true;
        if (tok.find('_') != std::string_view::npos) return fail_at(start, "floats may not contain underscores");
        double d = 0;
        if (!parse_float(tok, d)) return fail_at(start, "invalid number");
        return true;
    }
    if (is_ident_start(c)) {
        // Must come before the identifier case, or the "r" or "b" would be read as a name and the
        // quote left behind.
        if ((c == 'r' || c == 'b') && pos_ + 1 < n && (text_[pos_ + 1] == '"' || (c == 'r' && text_[pos_ + 1] == '#'))) {
            if (c == 'b') ++pos_;  // a byte text reads like a text
            std::string scratch;
            return read_text(scratch);
        }
        std::string_view name;
        if (!identifier(name)) return false;
        // A name followed by "(" covers named records, "Some(...)" and variants with data; a name
        // alone covers true, None, inf, NaN and plain variants.
        if (peek() == '(') {
            ++pos_;
            return skip_inner(')');
        }
        return ok();
    }
    return fail("expected a value");
}

}  // namespace daw::ron
