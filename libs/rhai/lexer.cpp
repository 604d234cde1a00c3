/*
 * Turns script text into a flat list of tokens, each with a source position. `tokenize` skips
 * blanks, lets the first characters of what follows choose a reader, and repeats; the readers
 * share one `Lexer` cursor and leave it just past the token they return. The first malformed token
 * stops the work: its message becomes a `LexError` token in the list instead of a separate error
 * result. An interpolated string is only cut into parts here, and the expressions in it are kept
 * as raw text with their positions. `token_text` goes the other way, from a token to words that
 * can be shown.
 */
#include "rhai/lexer.hpp"

#include "core/utf8.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <unordered_map>

namespace rhai {
namespace {

// A cursor over the source. `i` counts bytes while `pos` counts lines and characters, so the two
// must move together. The text is only viewed, so it has to outlive the cursor.
struct Lexer {
    std::string_view src;
    std::size_t i = 0;
    Position pos;

    // Past the end this gives a NUL instead of reading out of bounds, which lets the readers look
    // two or three characters ahead without a length check. A NUL byte in the script looks the
    // same, so loops that may run to the end ask `at_end` as well.
    char peek(std::size_t k = 0) const { return i + k < src.size() ? src[i + k] : '\0'; }
    bool at_end() const { return i >= src.size(); }
    // Moves one byte, not one character. UTF-8 continuation bytes leave the column alone, so a
    // two-byte letter takes two calls but adds one column. At the end it does nothing, so a caller
    // may step over a pair of characters without checking that both are there.
    void advance() {
        if (at_end()) return;
        char c = src[i++];
        if (c == '\n') {
            ++pos.line;
            pos.column = 1;
        } else if (!daw::core::is_utf8_continuation(c)) {
            ++pos.column;
        }
    }
    // Only builds the error; the cursor stays where it is and the caller hands the error on.
    Error fail(std::string msg, Position p) const { return Error::make(ErrorKind::Syntax, std::move(msg), p); }
};

// ASCII letters and the underscore only. Every byte of a non-ASCII letter fails these ranges, so
// such a letter outside a string or comment ends up in `lex_punct` and is reported as unexpected.
bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }

// Built once, on first use. The views point at string literals, which live as long as the program.
// `token_text` searches the same table by kind, so a keyword added here can be shown without a
// second entry.
const std::unordered_map<std::string_view, Tok>& keywords() {
    static const std::unordered_map<std::string_view, Tok> k = {
        {"let", Tok::Let},       {"const", Tok::Const},     {"if", Tok::If},         {"else", Tok::Else},
        {"switch", Tok::Switch}, {"do", Tok::Do},           {"while", Tok::While},   {"until", Tok::Until},
        {"loop", Tok::Loop},     {"for", Tok::For},         {"in", Tok::In},         {"break", Tok::Break},
        {"continue", Tok::Continue}, {"return", Tok::Return}, {"throw", Tok::Throw}, {"try", Tok::Try},
        {"catch", Tok::Catch},   {"fn", Tok::Fn},           {"private", Tok::Private}, {"import", Tok::Import},
        {"export", Tok::Export}, {"as", Tok::As},           {"true", Tok::True},     {"false", Tok::False},
        {"this", Tok::This},
    };
    return k;
}

// Reads an escape after the backslash; false when malformed. The error quotes the escape as
// far as it was read, the character that broke it included. Of the quotes only the literal's
// own (`quote`) may be escaped.
bool read_escape(Lexer& lx, std::string& out, Position at, Error& err, char quote) {
    // The caller has already stepped over the backslash, so one byte back is where the quoted text
    // begins.
    const std::size_t from = lx.i - 1;
    // Quotes up to and including the whole character at the cursor: for `\x4g` the cursor stands
    // on `g` and the message shows `\x4g`. At the end of the text there is no such character and
    // only what was read is shown. It returns false so that callers can return its result
    // directly.
    auto bad = [&] {
        std::size_t end = lx.i;
        if (!lx.at_end()) daw::core::next_code_point(lx.src, end);
        err = lx.fail("Invalid escape sequence: '" + std::string(lx.src.substr(from, end - from)) + "'", at);
        return false;
    };
    char c = lx.peek();
    lx.advance();
    // Reads exactly `digits` hex digits; fewer is an error, and further ones are ordinary text.
    // `\x41B` gives `A` from 4 * 16 + 1 = 65, then a plain `B`. Eight digits just fill 32 bits, so
    // `v` can't wrap before the range check below.
    auto hex = [&](int digits) -> bool {
        char32_t v = 0;
        for (int k = 0; k < digits; ++k) {
            char h = lx.peek();
            int d = (h >= '0' && h <= '9') ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
            if (d < 0) return bad();
            v = v * 16 + static_cast<char32_t>(d);
            lx.advance();
        }
        // Surrogates and values above the last code point are no characters and have no valid
        // UTF-8 form. All digits were good here, so the message quotes the escape alone and not
        // the character after it, as `bad` would.
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
            err = lx.fail("Invalid escape sequence: '" + std::string(lx.src.substr(from, lx.i - from)) + "'", at);
            return false;
        }
        // The value is a code point and not a raw byte: `\xE9` adds the two UTF-8 bytes of U+00E9.
        daw::core::append_utf8(out, v);
        return true;
    };
    switch (c) {
    case 'n': out += '\n'; return true;
    case 't': out += '\t'; return true;
    case 'r': out += '\r'; return true;
    case '\\': out += '\\'; return true;
    case '"':
    case '\'':
        // The other kind of quote needs no escape in this literal, so `\'` in a double-quoted
        // string falls out of the switch and is refused.
        if (c != quote) break;
        out += c;
        return true;
    case 'x': return hex(2);
    case 'u': return hex(4);
    case 'U': return hex(8);
    // Nothing is added to `out`: neither the line break nor the blanks after it become part of the
    // string.
    case '\n':
        // A backslash at the end of a line continues the string on the next; leading blanks go.
        while (lx.peek() == ' ' || lx.peek() == '\t') lx.advance();
        return true;
    default: break;
    }
    // `advance` above went one byte past the backslash, which may be the middle of a longer
    // character. Going back to its first byte lets `bad` decode and quote it whole.
    lx.i = from + 1;
    return bad();
}

// Skips a quoted run inside an interpolated expression so that braces in it are not counted.
// Nesting is bounded: the parser refuses deeper expressions anyway.
bool skip_quoted(Lexer& lx, char q, int depth = 0) {
    if (depth > 64) return false;
    lx.advance();
    while (!lx.at_end()) {
        char c = lx.peek();
        // Two bytes are passed so that an escaped quote can't end the run. In a back-tick string
        // these are the backslash and the `$`; the `{` left over is then plain text, since no `$`
        // stands before it any more.
        if (c == '\\' && (q != '`' || (lx.peek(1) == '$' && lx.peek(2) == '{'))) {  // back-tick strings escape only `${`
            lx.advance();
            lx.advance();
            continue;
        }
        // A doubled quote needs no case here: the first one ends this run and the caller, meeting
        // the second, starts another, so the same text is skipped in the end.
        if (c == q) {
            lx.advance();
            return true;
        }
        if (q == '`' && c == '$' && lx.peek(1) == '{') {
            lx.advance();
            lx.advance();
            int depth = 1;
            while (!lx.at_end() && depth > 0) {
                char d = lx.peek();
                if (d == '"' || d == '\'' || d == '`') {
                    if (!skip_quoted(lx, d, depth + 1)) return false;
                    continue;
                }
                if (d == '{') ++depth;
                if (d == '}') --depth;
                lx.advance();
            }
            continue;
        }
        lx.advance();
    }
    return false;
}

// Splits the string into text and expression parts in source order: `a${b}c` between back-ticks
// gives text `a`, expression `b`, text `c`. The flag that opens each part is true for an
// expression, and only those carry a position.
Result<Token> lex_backtick(Lexer& lx, Position start) {
    Token t;
    t.kind = Tok::Interp;
    t.pos = start;
    lx.advance();  // `
    // The text is taken as written; a line break right after the opening back-tick is not part of it.
    if (lx.peek() == '\n') lx.advance();
    else if (lx.peek() == '\r' && lx.peek(1) == '\n') {
        lx.advance();
        lx.advance();
    }
    std::string cur;
    while (true) {
        if (lx.at_end()) return std::unexpected(lx.fail("Open string is not terminated", start));
        char c = lx.peek();
        if (c == '`') {
            lx.advance();
            if (lx.peek() != '`') break;
            // The second back-tick must be looked for before the string is taken as closed; a
            // single one leaves the loop with the cursor already past it.
            cur += '`';  // a doubled back-tick stands for one
            lx.advance();
            continue;
        }
        // a back-tick string keeps its backslashes, except one before `${`, which it then keeps as text
        if (c == '\\' && lx.peek(1) == '$' && lx.peek(2) == '{') {
            // The three characters are taken together. Were the `$` left to the next round, it
            // would open an expression.
            cur += "${";
            lx.advance();
            lx.advance();
            lx.advance();
            continue;
        }
        if (c == '$' && lx.peek(1) == '{') {
            // Text is flushed before the expression to keep the order. An empty run is dropped, so
            // two expressions side by side have no text part between them.
            if (!cur.empty()) t.parts.push_back({false, std::move(cur), {}});
            // A moved-from string has no promised content, so it is emptied before text is
            // gathered again.
            cur.clear();
            lx.advance();
            lx.advance();
            // Taken after `${`, so it is the position of the first character of the stored
            // expression text.
            Position expr_pos = lx.pos;
            std::size_t begin = lx.i;
            // Counts open braces, the one of `${` included, so that a block or map inside doesn't
            // end the expression: in `${ #{a: 1} }` the count goes 1, 2, 1, 0.
            int depth = 1;
            while (true) {
                if (lx.at_end()) return std::unexpected(lx.fail("Open string is not terminated", expr_pos));
                char d = lx.peek();
                // Quoted runs go by whole, or a `}` inside a string would close the expression too
                // early.
                if (d == '"' || d == '\'' || d == '`') {
                    if (!skip_quoted(lx, d)) return std::unexpected(lx.fail("Open string is not terminated", expr_pos));
                    continue;
                }
                if (d == '{') ++depth;
                // Leaves the cursor on the closing brace, so the slice below ends just before it.
                if (d == '}' && --depth == 0) break;
                lx.advance();
            }
            t.parts.push_back({true, std::string(lx.src.substr(begin, lx.i - begin)), expr_pos});
            lx.advance();  // }
            continue;
        }
        cur += c;
        lx.advance();
    }
    // An empty string still gets one empty text part, so an `Interp` token has at least one part.
    if (!cur.empty() || t.parts.empty()) t.parts.push_back({false, std::move(cur), {}});
    return t;
}

// Called with the cursor on a digit. A sign is never part of the number; it is a token of its own.
Result<Token> lex_number(Lexer& lx, Position start) {
    Token t;
    t.pos = start;
    std::size_t begin = lx.i;
    auto bad = [&](std::string what) { return std::unexpected(lx.fail(std::move(what), start)); };
    if (lx.peek() == '0' && (lx.peek(1) == 'x' || lx.peek(1) == 'X' || lx.peek(1) == 'o' || lx.peek(1) == 'O' ||
                             lx.peek(1) == 'b' || lx.peek(1) == 'B')) {
        // Setting this bit turns an ASCII capital into its small letter, so `0X` and `0x` go the
        // same way.
        char base_c = static_cast<char>(lx.peek(1) | 0x20);
        int base = base_c == 'x' ? 16 : base_c == 'o' ? 8 : 2;
        lx.advance();
        lx.advance();
        // the digits of the base, and separators; what follows is the next token
        auto digit = [&](char c) {
            if (c == '_') return true;
            if (base == 16) return std::isxdigit(static_cast<unsigned char>(c)) != 0;
            return c >= '0' && c < static_cast<char>('0' + base);
        };
        std::string digits;
        // `0b102` stops at the 2: it gives the binary number `10`, and then `2` as a token of its
        // own.
        while (digit(lx.peek())) {
            if (lx.peek() != '_') digits += lx.peek();
            lx.advance();
        }
        std::uint64_t v = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
        // Besides a prefix with no digits, this refuses values that need more than 64 bits; unlike
        // decimal numbers, these don't turn into floats.
        if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size())
            return bad("Invalid number: '" + digits + "'");
        t.kind = Tok::Int;
        // The bits are kept as they are: `0xFFFFFFFFFFFFFFFF` becomes -1.
        t.int_value = static_cast<std::int64_t>(v);  // hex literals may spell negative numbers
        t.text = std::string(1, base_c) + digits;     // a minus before it makes no number of it
        return t;
    }
    bool is_float = false;
    auto digits_run = [&] {
        while ((lx.peek() >= '0' && lx.peek() <= '9') || lx.peek() == '_') lx.advance();
    };
    digits_run();
    // The digit after the point is checked first, so `1.5` is one number while in `1..5` the
    // number ends before the points.
    if (lx.peek() == '.' && lx.peek(1) >= '0' && lx.peek(1) <= '9') {
        is_float = true;
        lx.advance();
        digits_run();
    } else if (lx.peek() == '.' && lx.peek(1) != '.' && !is_ident_start(lx.peek(1))) {
        is_float = true;  // `1.` is a float; `1..` a range and `1.abs()` a method call
        lx.advance();
    }
    // The `e` is taken only if a digit follows, with or without a sign between. Otherwise it
    // starts the next token: `2em` is the number `2` and the word `em`.
    if ((lx.peek() == 'e' || lx.peek() == 'E') &&
        ((lx.peek(1) >= '0' && lx.peek(1) <= '9') ||
         ((lx.peek(1) == '+' || lx.peek(1) == '-') && lx.peek(2) >= '0' && lx.peek(2) <= '9'))) {
        is_float = true;
        lx.advance();
        if (lx.peek() == '+' || lx.peek() == '-') lx.advance();
        digits_run();
    }
    // `from_chars` knows no separators, so `1_000` is handed over as `1000`.
    std::string text;
    for (char c : lx.src.substr(begin, lx.i - begin))
        if (c != '_') text += c;
    if (is_float) {
        double v = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec == std::errc::result_out_of_range) v = text.find_first_of("eE") != std::string::npos && text.find("-") != std::string::npos ? 0.0 : HUGE_VAL;
        else if (ec != std::errc() || p != text.data() + text.size()) return bad("Invalid number: '" + text + "'");
        t.kind = Tok::Float;
        t.float_value = v;
    } else {
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        // On overflow `from_chars` still passes over all the digits, so `p` at the end shows that
        // size was the only trouble. 9223372036854775808, one above the largest integer, lands
        // here and becomes a float that keeps its digits in `text`.
        if (ec == std::errc::result_out_of_range && p == text.data() + text.size()) {
            // A whole number too large for an integer is a float, as the language reads it.
            double f = 0;
            if (std::from_chars(text.data(), text.data() + text.size(), f).ec == std::errc::result_out_of_range) f = HUGE_VAL;
            t.kind = Tok::Float;
            t.float_value = f;
            t.text = text;  // the digits, for the one integer that fits only with its minus sign
            return t;
        }
        if (ec != std::errc() || p != text.data() + text.size()) return bad("Invalid number: '" + text + "'");
        t.kind = Tok::Int;
        t.int_value = v;
    }
    return t;
}

Token make_token(Tok kind, Position pos, std::string text = {}) {
    Token t;
    t.kind = kind;
    t.pos = pos;
    t.text = std::move(text);
    return t;
}

// White space and comments, including a "#!" line at the very start.
void skip_blank(Lexer& lx) {
    while (!lx.at_end()) {
        char c = lx.peek();
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            lx.advance();
        } else if (c == '/' && lx.peek(1) == '/') {
            while (!lx.at_end() && lx.peek() != '\n') lx.advance();
        } else if (c == '/' && lx.peek(1) == '*') {
            lx.advance();
            lx.advance();
            int depth = 1;
            while (depth > 0) {
                if (lx.at_end()) return;  // an open comment runs to the end of the script
                if (lx.peek() == '/' && lx.peek(1) == '*') {
                    ++depth;
                    lx.advance();
                } else if (lx.peek() == '*' && lx.peek(1) == '/') {
                    --depth;
                    lx.advance();
                }
                lx.advance();
            }
        } else {
            break;
        }
    }
    return;
}

// A keyword or an identifier.
Result<Token> lex_word(Lexer& lx, Position p) {
    Token t;
    t.pos = p;
    std::size_t b = lx.i;
    while (is_ident_char(lx.peek())) lx.advance();
    // The whole run is taken before the lookup, so `format` is one identifier and not the keyword
    // `for` with a rest.
    std::string_view word = lx.src.substr(b, lx.i - b);
    auto k = keywords().find(word);
    if (k != keywords().end()) {
        t.kind = k->second;
    } else {
        t.kind = Tok::Ident;
        t.text = std::string(word);
    }
    return t;
}

// A raw string: #"..."#, with as many # on each side.
Result<Token> lex_raw_string(Lexer& lx, Position p) {
    std::size_t hashes = 0;
    // The count decides what closes the string. Two or more hashes with no quote after them also
    // come here and are refused.
    while (lx.peek() == '#') {
        ++hashes;
        lx.advance();
    }
    if (lx.peek() != '"') return std::unexpected(lx.fail("Invalid raw string", p));
    lx.advance();
    std::string s;
    while (true) {
        if (lx.at_end()) return std::unexpected(lx.fail("Open string is not terminated", p));
        // A quote with too few hashes after it is content: `##"a"#b"##` holds `a"#b`. Line breaks
        // and backslashes are kept as written too.
        if (lx.peek() == '"') {
            std::size_t k = 0;
            while (k < hashes && lx.peek(1 + k) == '#') ++k;
            if (k == hashes) {
                // One step for the quote and one for each hash, hence `<=`. Hashes beyond the
                // opening count are left for the next token.
                for (std::size_t j = 0; j <= hashes; ++j) lx.advance();
                break;
            }
        }
        s += lx.peek();
        lx.advance();
    }
    return make_token(Tok::Str, p, std::move(s));
}

// A quoted string on one line, with escapes.
Result<Token> lex_string(Lexer& lx, Position p) {
    lx.advance();
    std::string s;
    while (true) {
        // A bare line break ends the string with an error at its opening quote; one after a
        // backslash is taken by `read_escape` and never gets here.
        if (lx.at_end() || lx.peek() == '\n') return std::unexpected(lx.fail("Open string is not terminated", p));
        char d = lx.peek();
        if (d == '"') {
            lx.advance();
            if (lx.peek() != '"') break;
            s += '"';  // a doubled quote stands for one
            lx.advance();
            continue;
        }
        if (d == '\\') {
            // Taken before the backslash is passed, so the error points at the escape and not at
            // the start of the string.
            Position at = lx.pos;
            lx.advance();
            Error err;
            if (!read_escape(lx, s, at, err, '"')) return std::unexpected(err);
            continue;
        }
        s += d;
        lx.advance();
    }
    return make_token(Tok::Str, p, std::move(s));
}

// A character literal: one character or one escape between single quotes.
Result<Token> lex_char(Lexer& lx, Position p) {
    lx.advance();
    std::string s;
    if (lx.peek() == '\\') {
        Position at = lx.pos;
        lx.advance();
        Error err;
        if (!read_escape(lx, s, at, err, '\'')) return std::unexpected(err);
    } else if (!lx.at_end() && lx.peek() != '\'' && lx.peek() != '\n') {
        // One whole character is copied byte by byte through `advance`, which keeps the column
        // right.
        std::size_t end = lx.i;
        daw::core::next_code_point(lx.src, end);
        while (lx.i < end) {
            s += lx.peek();
            lx.advance();
        }
    }
    // more than one character before the closing quote is refused with all of them
    while (!lx.at_end() && lx.peek() != '\'' && lx.peek() != '\n') {
        s += lx.peek();
        lx.advance();
    }
    if (lx.peek() != '\'') return std::unexpected(lx.fail("Invalid character: '" + s + "'", p));
    lx.advance();
    std::size_t end = 0;
    const char32_t ch = s.empty() ? 0 : daw::core::next_code_point(s, end);
    // Decoding must use up all of `s`. For `'ab'` it ends at 1 of 2 bytes and is refused, while a
    // single two-byte letter ends at 2 of 2. The empty literal `''` is refused here as well.
    if (s.empty() || end != s.size()) return std::unexpected(lx.fail("Invalid character: '" + s + "'", p));
    Token t = make_token(Tok::Char, p);
    t.int_value = ch;
    return t;
}

// Punctuation, longest match first.
Result<Token> lex_punct(Lexer& lx, Position p) {
    struct P {
        std::string_view s;
        Tok k;
    };
    // The first match wins, so a symbol must stand before its own beginnings: `**=` before `**`,
    // and that before `*`.
    static const P puncts[] = {
        {"..=", Tok::RangeIncl}, {"**=", Tok::PowAssign}, {"<<=", Tok::ShlAssign}, {">>=", Tok::ShrAssign},
        {"!in", Tok::NotIn},
        {"#{", Tok::MapStart},   {"::", Tok::DoubleColon}, {"=>", Tok::Arrow},   {"?.", Tok::QDot},
        {"?[", Tok::QBracket},   {"??", Tok::DoubleQuestion}, {"..", Tok::Range}, {"**", Tok::Pow},
        {"<<", Tok::Shl},        {">>", Tok::Shr},         {"==", Tok::Eq},      {"!=", Tok::Ne},
        {"<=", Tok::Le},         {">=", Tok::Ge},          {"&&", Tok::AndAnd},  {"||", Tok::OrOr},
        {"+=", Tok::PlusAssign}, {"-=", Tok::MinusAssign}, {"*=", Tok::StarAssign}, {"/=", Tok::SlashAssign},
        {"%=", Tok::PercentAssign}, {"&=", Tok::AndAssign}, {"|=", Tok::OrAssign}, {"^=", Tok::XorAssign},
        {"(", Tok::LParen},      {")", Tok::RParen},       {"[", Tok::LBracket}, {"]", Tok::RBracket},
        {"{", Tok::LBrace},      {"}", Tok::RBrace},       {",", Tok::Comma},    {";", Tok::Semi},
        {":", Tok::Colon},       {".", Tok::Dot},          {"?", Tok::Question}, {"+", Tok::Plus},
        {"-", Tok::Minus},       {"*", Tok::Star},         {"/", Tok::Slash},    {"%", Tok::Percent},
        {"&", Tok::Amp},         {"|", Tok::Pipe},         {"^", Tok::Caret},    {"!", Tok::Bang},
        {"=", Tok::Assign},      {"<", Tok::Lt},           {">", Tok::Gt},
    };
    // Symbols of other languages, refused with a hint, and symbols the language keeps.
    static const std::pair<std::string_view, std::string_view> improper[] = {
        {"===", "'===' is not a valid operator. This is not JavaScript! Should it be '=='?"},
        {"!==", "'!==' is not a valid operator. This is not JavaScript! Should it be '!='?"},
        {"::<", "'::<>' is not a valid symbol. This is not Rust! Should it be '::'?"},
        {"->", "'->' is not a valid symbol. This is not C or C++!"},
        {"<-", "'<-' is not a valid symbol. This is not Go! Should it be '<='?"},
        {":=", "':=' is not a valid assignment operator. This is not Go or Pascal! Should it be simply '='?"},
        {":;", "':;' is not a valid symbol. Should it be '::'?"},
        {"(*", "'(* .. *)' is not a valid comment format. This is not Pascal! Should it be '/* .. */'?"},
        {"*)", "'(* .. *)' is not a valid comment format. This is not Pascal! Should it be '/* .. */'?"},
    };
    // These go before the other tables, where `===` would match as `==` and leave a stray `=`. The
    // test doesn't look at meaning: `a<-1` is refused, and `a < -1` is read as a comparison.
    for (const auto& [sym, why] : improper)
        if (lx.src.substr(lx.i, sym.size()) == sym) return std::unexpected(lx.fail(std::string(why), p));
    static constexpr std::string_view reserved[] = {"...", "++", "--", "|>", "<|", "!.", "@", "#!", "#", "$", "~", "?"};
    auto reserved_at = [&](std::string_view sym) {
        if (lx.src.substr(lx.i, sym.size()) != sym) return false;
        // `?.`, `?[` and `??` are operators
        return sym != "?" || (lx.peek(1) != '.' && lx.peek(1) != '[' && lx.peek(1) != '?');
    };
    for (std::string_view sym : reserved) {
        // `#{` opens a map and is left to the operator table. The other reserved symbols must be
        // caught first, or `++` would pass as two plus signs.
        if (!reserved_at(sym) || (sym == "#" && lx.peek(1) == '{')) continue;
        for (std::size_t k = 0; k < sym.size(); ++k) lx.advance();
        return make_token(Tok::Reserved, p, std::string(sym));
    }
    for (const P& pp : puncts) {
        if (lx.src.substr(lx.i, pp.s.size()) == pp.s) {
            // `!in` only when a whole word follows
            if (pp.k == Tok::NotIn && is_ident_char(lx.peek(3))) continue;
            for (std::size_t k = 0; k < pp.s.size(); ++k) lx.advance();
            return make_token(pp.k, p);
        }
    }
    std::size_t at = lx.i;
    std::string shown;
    // Decodes the whole character so the message shows it and not just its first byte. The cursor
    // stays put, as `tokenize` stops at the error.
    daw::core::append_utf8(shown, daw::core::next_code_point(lx.src, at));
    return std::unexpected(lx.fail("Unexpected '" + shown + "'", p));
}

// One token, after white space and comments.
Result<Token> lex_token(Lexer& lx, Position p) {
    const char c = lx.peek();
    if (c >= '0' && c <= '9') return lex_number(lx, p);
    if (is_ident_start(c)) return lex_word(lx, p);
    // Must be tested before punctuation, where a lone `#` is a reserved symbol. `#{` doesn't match
    // here and goes on to `lex_punct`.
    if (c == '#' && (lx.peek(1) == '"' || lx.peek(1) == '#')) return lex_raw_string(lx, p);
    if (c == '"') return lex_string(lx, p);
    if (c == '`') return lex_backtick(lx, p);
    if (c == '\'') return lex_char(lx, p);
    return lex_punct(lx, p);
}

}  // namespace

// `start` is the position given to the first character, so a piece cut from a larger script can
// report places in the whole. The tokens own their strings, so `text` need not outlive the call.
// The list is never empty: `End` closes it, even for an empty script.
std::vector<Token> tokenize(std::string_view text, Position start) {
    Lexer lx{text, 0, start};
    std::vector<Token> out;
    while (true) {
        skip_blank(lx);
        Position p = lx.pos;
        // Asked only after the blanks are gone, so trailing spaces or comments don't reach
        // `lex_token`.
        if (lx.at_end()) {
            out.push_back(make_token(Tok::End, p));
            return out;
        }
        Result<Token> t = lex_token(lx, p);
        if (!t) {
            // Tokens read before the error stay in the list. The position is the error's own,
            // which may lie inside the token, as with a bad escape in a string.
            out.push_back(make_token(Tok::LexError, t.error().position, t.error().message));
            out.push_back(make_token(Tok::End, lx.pos));
            return out;
        }
        out.push_back(std::move(*t));
    }
}

// Words for showing a token, not its exact source: `0xFF` gives `255`, and a float gives just
// `number`.
std::string token_text(const Token& t) {
    switch (t.kind) {
    case Tok::End: return "end of script";
    case Tok::Int: return std::to_string(t.int_value);
    case Tok::Float: return "number";
    case Tok::Str: return t.text;
    case Tok::Interp: return "string";
    case Tok::Char: return "character";
    case Tok::Ident:
    case Tok::Reserved:
    case Tok::LexError: return t.text;
    default: break;
    }
    // Searches by value, which the table isn't keyed for. Each kind stands there once, so the
    // unordered walk still gives one answer.
    for (const auto& [word, kind] : keywords())
        if (kind == t.kind) return std::string(word);
    // The counterpart of the table in `lex_punct`. A symbol added there but not here is shown only
    // as `symbol`.
    static const std::pair<Tok, std::string_view> symbols[] = {
        {Tok::LParen, "("}, {Tok::RParen, ")"}, {Tok::LBracket, "["}, {Tok::RBracket, "]"}, {Tok::LBrace, "{"},
        {Tok::RBrace, "}"}, {Tok::MapStart, "#{"}, {Tok::Comma, ","}, {Tok::Semi, ";"}, {Tok::Colon, ":"},
        {Tok::DoubleColon, "::"}, {Tok::Arrow, "=>"}, {Tok::Dot, "."}, {Tok::QDot, "?."}, {Tok::QBracket, "?["},
        {Tok::Question, "?"}, {Tok::DoubleQuestion, "??"}, {Tok::Range, ".."}, {Tok::RangeIncl, "..="},
        {Tok::Plus, "+"}, {Tok::Minus, "-"}, {Tok::Star, "*"}, {Tok::Slash, "/"}, {Tok::Percent, "%"},
        {Tok::Pow, "**"}, {Tok::Shl, "<<"}, {Tok::Shr, ">>"}, {Tok::Amp, "&"}, {Tok::Pipe, "|"},
        {Tok::Caret, "^"}, {Tok::Bang, "!"}, {Tok::Eq, "=="}, {Tok::Ne, "!="}, {Tok::Lt, "<"}, {Tok::Le, "<="},
        {Tok::Gt, ">"}, {Tok::Ge, ">="}, {Tok::AndAnd, "&&"}, {Tok::OrOr, "||"}, {Tok::NotIn, "!in"},
        {Tok::Assign, "="}, {Tok::PlusAssign, "+="}, {Tok::MinusAssign, "-="}, {Tok::StarAssign, "*="},
        {Tok::SlashAssign, "/="}, {Tok::PercentAssign, "%="}, {Tok::PowAssign, "**="}, {Tok::ShlAssign, "<<="},
        {Tok::ShrAssign, ">>="}, {Tok::AndAssign, "&="}, {Tok::OrAssign, "|="}, {Tok::XorAssign, "^="},
    };
    for (const auto& [kind, text] : symbols)
        if (kind == t.kind) return std::string(text);
    return "symbol";
}

}  // namespace rhai
