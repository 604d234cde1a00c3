#pragma once
// Tokens of the script language.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rhai/error.hpp"

namespace rhai {

enum class Tok : std::uint8_t {
    End, Int, Float, Str, Char, Interp, Ident,
    // keywords
    Let, Const, If, Else, Switch, Do, While, Until, Loop, For, In, Break, Continue, Return, Throw,
    Try, Catch, Fn, Private, Import, Export, As, True, False, This, Global,
    // punctuation
    LParen, RParen, LBracket, RBracket, LBrace, RBrace, MapStart, Comma, Semi, Colon, DoubleColon,
    Arrow, Dot, QDot, QBracket, Question, DoubleQuestion, Range, RangeIncl,
    Plus, Minus, Star, Slash, Percent, Pow, Shl, Shr, Amp, Pipe, Caret, Bang,
    Eq, Ne, Lt, Le, Gt, Ge, AndAnd, OrOr, NotIn,
    Assign, PlusAssign, MinusAssign, StarAssign, SlashAssign, PercentAssign, PowAssign, ShlAssign,
    ShrAssign, AndAssign, OrAssign, XorAssign, CoalesceAssign,
};

// One part of a backtick string: literal text, or the source of an embedded `${...}` expression.
struct InterpPart {
    bool is_expr = false;
    std::string text;
    Position pos;
};

struct Token {
    Tok kind = Tok::End;
    Position pos;
    std::string text;  // identifier name, string contents
    std::int64_t int_value = 0;
    double float_value = 0.0;
    std::vector<InterpPart> parts;  // Interp
};

// Splits a script into tokens; a malformed token is a syntax error at its position.
Result<std::vector<Token>> tokenize(std::string_view text, Position start = {1, 1});

std::string_view token_text(Tok t);

}  // namespace rhai
