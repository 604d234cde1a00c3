#include "rhai/lexer.hpp"

#include "core/utf8.hpp"

#include <charconv>
#include <cmath>
#include <unordered_map>

namespace rhai {
namespace {

struct Lexer {
    std::string_view src;
    std::size_t i = 0;
    Position pos;

    char peek(std::size_t k = 0) const { return i + k < src.size() ? src[i + k] : '\0'; }
    bool at_end() const { return i >= src.size(); }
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
    Error fail(std::string msg, Position p) const { return Error::make(ErrorKind::Syntax, std::move(msg), p); }
};

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }

const std::unordered_map<std::string_view, Tok>& keywords() {
    static const std::unordered_map<std::string_view, Tok> k = {
        {"let", Tok::Let},       {"const", Tok::Const},     {"if", Tok::If},         {"else", Tok::Else},
        {"switch", Tok::Switch}, {"do", Tok::Do},           {"while", Tok::While},   {"until", Tok::Until},
        {"loop", Tok::Loop},     {"for", Tok::For},         {"in", Tok::In},         {"break", Tok::Break},
        {"continue", Tok::Continue}, {"return", Tok::Return}, {"throw", Tok::Throw}, {"try", Tok::Try},
        {"catch", Tok::Catch},   {"fn", Tok::Fn},           {"private", Tok::Private}, {"import", Tok::Import},
        {"export", Tok::Export}, {"as", Tok::As},           {"true", Tok::True},     {"false", Tok::False},
        {"this", Tok::This},     {"global", Tok::Global},
    };
    return k;
}

// Reads an escape after the backslash; false when malformed.
bool read_escape(Lexer& lx, std::string& out, Position at, Error& err) {
    char c = lx.peek();
    lx.advance();
    auto hex = [&](int digits) -> bool {
        char32_t v = 0;
        for (int k = 0; k < digits; ++k) {
            char h = lx.peek();
            int d = (h >= '0' && h <= '9') ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
            if (d < 0) {
                err = lx.fail("Invalid escape sequence in string", at);
                return false;
            }
            v = v * 16 + static_cast<char32_t>(d);
            lx.advance();
        }
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
            err = lx.fail("Invalid Unicode escape in string", at);
            return false;
        }
        daw::core::append_utf8(out, v);
        return true;
    };
    switch (c) {
    case 'n': out += '\n'; return true;
    case 't': out += '\t'; return true;
    case 'r': out += '\r'; return true;
    case '0': out += '\0'; return true;
    case '\\': out += '\\'; return true;
    case '"': out += '"'; return true;
    case '\'': out += '\''; return true;
    case '`': out += '`'; return true;
    case '$': out += '$'; return true;
    case 'x': return hex(2);
    case 'u': return hex(4);
    case 'U': return hex(8);
    case '\n':
        // A backslash at the end of a line continues the string on the next; leading blanks go.
        while (lx.peek() == ' ' || lx.peek() == '\t') lx.advance();
        return true;
    default:
        err = lx.fail("Invalid escape sequence in string", at);
        return false;
    }
}

// Skips a quoted run inside an interpolated expression so that braces in it are not counted.
// Nesting is bounded: the parser refuses deeper expressions anyway.
bool skip_quoted(Lexer& lx, char q, int depth = 0) {
    if (depth > 64) return false;
    lx.advance();
    while (!lx.at_end()) {
        char c = lx.peek();
        if (c == '\\' && q != '`') {  // back-tick strings have no escapes
            lx.advance();
            lx.advance();
            continue;
        }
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
        if (lx.at_end()) return std::unexpected(lx.fail("Unterminated string", start));
        char c = lx.peek();
        if (c == '`') {
            lx.advance();
            if (lx.peek() != '`') break;
            cur += '`';  // a doubled back-tick stands for one
            lx.advance();
            continue;
        }
        if (c == '$' && lx.peek(1) == '{') {
            if (!cur.empty()) t.parts.push_back({false, std::move(cur), {}});
            cur.clear();
            lx.advance();
            lx.advance();
            Position expr_pos = lx.pos;
            std::size_t begin = lx.i;
            int depth = 1;
            while (true) {
                if (lx.at_end()) return std::unexpected(lx.fail("Unterminated string interpolation", expr_pos));
                char d = lx.peek();
                if (d == '"' || d == '\'' || d == '`') {
                    if (!skip_quoted(lx, d)) return std::unexpected(lx.fail("Unterminated string", expr_pos));
                    continue;
                }
                if (d == '{') ++depth;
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
    if (!cur.empty() || t.parts.empty()) t.parts.push_back({false, std::move(cur), {}});
    return t;
}

Result<Token> lex_number(Lexer& lx, Position start) {
    Token t;
    t.pos = start;
    std::size_t begin = lx.i;
    auto bad = [&](const char* what) { return std::unexpected(lx.fail(what, start)); };
    if (lx.peek() == '0' && (lx.peek(1) == 'x' || lx.peek(1) == 'X' || lx.peek(1) == 'o' || lx.peek(1) == 'O' ||
                             lx.peek(1) == 'b' || lx.peek(1) == 'B')) {
        char base_c = static_cast<char>(lx.peek(1) | 0x20);
        int base = base_c == 'x' ? 16 : base_c == 'o' ? 8 : 2;
        lx.advance();
        lx.advance();
        std::string digits;
        while (is_ident_char(lx.peek())) {
            if (lx.peek() != '_') digits += lx.peek();
            lx.advance();
        }
        if (digits.empty()) return bad("Invalid number literal");
        std::uint64_t v = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
        if (ec != std::errc() || p != digits.data() + digits.size()) return bad("Invalid number literal");
        t.kind = Tok::Int;
        t.int_value = static_cast<std::int64_t>(v);  // hex literals may spell negative numbers
        return t;
    }
    bool is_float = false;
    auto digits_run = [&] {
        while ((lx.peek() >= '0' && lx.peek() <= '9') || lx.peek() == '_') lx.advance();
    };
    digits_run();
    if (lx.peek() == '.' && lx.peek(1) >= '0' && lx.peek(1) <= '9') {
        is_float = true;
        lx.advance();
        digits_run();
    } else if (lx.peek() == '.' && lx.peek(1) != '.' && !is_ident_start(lx.peek(1))) {
        is_float = true;  // `1.` is a float; `1..` a range and `1.abs()` a method call
        lx.advance();
    }
    if ((lx.peek() == 'e' || lx.peek() == 'E') &&
        ((lx.peek(1) >= '0' && lx.peek(1) <= '9') ||
         ((lx.peek(1) == '+' || lx.peek(1) == '-') && lx.peek(2) >= '0' && lx.peek(2) <= '9'))) {
        is_float = true;
        lx.advance();
        if (lx.peek() == '+' || lx.peek() == '-') lx.advance();
        digits_run();
    }
    if (is_ident_char(lx.peek())) return bad("Invalid number literal");
    std::string text;
    for (char c : lx.src.substr(begin, lx.i - begin))
        if (c != '_') text += c;
    if (is_float) {
        double v = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec == std::errc::result_out_of_range) v = text.find_first_of("eE") != std::string::npos && text.find("-") != std::string::npos ? 0.0 : HUGE_VAL;
        else if (ec != std::errc() || p != text.data() + text.size()) return bad("Invalid number literal");
        t.kind = Tok::Float;
        t.float_value = v;
    } else {
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec == std::errc::result_out_of_range && p == text.data() + text.size()) {
            // A whole number too large for an integer is a float, as the language reads it.
            double f = 0;
            if (std::from_chars(text.data(), text.data() + text.size(), f).ec == std::errc::result_out_of_range) f = HUGE_VAL;
            t.kind = Tok::Float;
            t.float_value = f;
            return t;
        }
        if (ec != std::errc() || p != text.data() + text.size()) return bad("Integer literal is too large");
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
Result<void> skip_blank(Lexer& lx) {
    while (!lx.at_end()) {
        char c = lx.peek();
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            lx.advance();
        } else if (c == '/' && lx.peek(1) == '/') {
            while (!lx.at_end() && lx.peek() != '\n') lx.advance();
        } else if (c == '/' && lx.peek(1) == '*') {
            Position at = lx.pos;
            lx.advance();
            lx.advance();
            int depth = 1;
            while (depth > 0) {
                if (lx.at_end()) return std::unexpected(lx.fail("Unterminated comment", at));
                if (lx.peek() == '/' && lx.peek(1) == '*') {
                    ++depth;
                    lx.advance();
                } else if (lx.peek() == '*' && lx.peek(1) == '/') {
                    --depth;
                    lx.advance();
                }
                lx.advance();
            }
        } else if (c == '#' && lx.peek(1) == '!' && lx.i == 0) {
            while (!lx.at_end() && lx.peek() != '\n') lx.advance();
        } else {
            break;
        }
    }
    return {};
}

// A keyword or an identifier.
Result<Token> lex_word(Lexer& lx, Position p) {
    Token t;
    t.pos = p;
    std::size_t b = lx.i;
    while (is_ident_char(lx.peek())) lx.advance();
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
    while (lx.peek() == '#') {
        ++hashes;
        lx.advance();
    }
    if (lx.peek() != '"') return std::unexpected(lx.fail("Invalid raw string", p));
    lx.advance();
    std::string s;
    while (true) {
        if (lx.at_end()) return std::unexpected(lx.fail("Unterminated string", p));
        if (lx.peek() == '"') {
            std::size_t k = 0;
            while (k < hashes && lx.peek(1 + k) == '#') ++k;
            if (k == hashes) {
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
        if (lx.at_end() || lx.peek() == '\n') return std::unexpected(lx.fail("Unterminated string", p));
        char d = lx.peek();
        if (d == '"') {
            lx.advance();
            if (lx.peek() != '"') break;
            s += '"';  // a doubled quote stands for one
            lx.advance();
            continue;
        }
        if (d == '\\') {
            Position at = lx.pos;
            lx.advance();
            Error err;
            if (!read_escape(lx, s, at, err)) return std::unexpected(err);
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
        if (!read_escape(lx, s, at, err)) return std::unexpected(err);
    } else if (!lx.at_end() && lx.peek() != '\'' && lx.peek() != '\n') {
        std::size_t end = lx.i;
        daw::core::next_code_point(lx.src, end);
        while (lx.i < end) {
            s += lx.peek();
            lx.advance();
        }
    }
    if (lx.peek() != '\'' || s.empty()) return std::unexpected(lx.fail("Invalid character literal", p));
    lx.advance();
    std::size_t end = 0;
    const char32_t ch = daw::core::next_code_point(s, end);
    if (end != s.size()) return std::unexpected(lx.fail("Invalid character literal", p));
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
    static const P puncts[] = {
        {"..=", Tok::RangeIncl}, {"**=", Tok::PowAssign}, {"<<=", Tok::ShlAssign}, {">>=", Tok::ShrAssign},
        {"?\?=", Tok::CoalesceAssign}, {"!in", Tok::NotIn},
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
    daw::core::append_utf8(shown, daw::core::next_code_point(lx.src, at));
    return std::unexpected(lx.fail("Unexpected character '" + shown + "'", p));
}

// One token, after white space and comments.
Result<Token> lex_token(Lexer& lx, Position p) {
    const char c = lx.peek();
    if (c >= '0' && c <= '9') return lex_number(lx, p);
    if (is_ident_start(c)) return lex_word(lx, p);
    if (c == '#' && (lx.peek(1) == '"' || lx.peek(1) == '#')) return lex_raw_string(lx, p);
    if (c == '"') return lex_string(lx, p);
    if (c == '`') return lex_backtick(lx, p);
    if (c == '\'') return lex_char(lx, p);
    return lex_punct(lx, p);
}

}  // namespace

Result<std::vector<Token>> tokenize(std::string_view text, Position start) {
    Lexer lx{text, 0, start};
    std::vector<Token> out;
    while (true) {
        if (auto blank = skip_blank(lx); !blank) return std::unexpected(blank.error());
        Position p = lx.pos;
        if (lx.at_end()) {
            out.push_back(make_token(Tok::End, p));
            return out;
        }
        Result<Token> t = lex_token(lx, p);
        if (!t) return std::unexpected(t.error());
        out.push_back(std::move(*t));
    }
}

std::string_view token_text(Tok t) {
    switch (t) {
    case Tok::End: return "end of script";
    case Tok::Int: case Tok::Float: return "number";
    case Tok::Str: case Tok::Interp: return "string";
    case Tok::Char: return "character";
    case Tok::Ident: return "identifier";
    case Tok::LParen: return "(";
    case Tok::RParen: return ")";
    case Tok::LBracket: return "[";
    case Tok::RBracket: return "]";
    case Tok::LBrace: return "{";
    case Tok::RBrace: return "}";
    case Tok::Comma: return ",";
    case Tok::Semi: return ";";
    case Tok::Colon: return ":";
    case Tok::Assign: return "=";
    default: return "symbol";
    }
}

}  // namespace rhai
