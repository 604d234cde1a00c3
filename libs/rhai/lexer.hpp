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
    Try, Catch, Fn, Private, Import, Export, As, True, False, This,
    // punctuation
    LParen, RParen, LBracket, RBracket, LBrace, RBrace, MapStart, Comma, Semi, Colon, DoubleColon,
    Arrow, Dot, QDot, QBracket, Question, DoubleQuestion, Range, RangeIncl,
    Plus, Minus, Star, Slash, Percent, Pow, Shl, Shr, Amp, Pipe, Caret, Bang,
    Eq, Ne, Lt, Le, Gt, Ge, AndAnd, OrOr, NotIn,
    Assign, PlusAssign, MinusAssign, StarAssign, SlashAssign, PercentAssign, PowAssign, ShlAssign,
    ShrAssign, AndAssign, OrAssign, XorAssign,
    // a symbol the language keeps for itself (`text` holds it), and a malformed token whose
    // error (`text`) the parser raises when it reaches it
    Reserved, LexError,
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
    std::string text;  // identifier name, string contents, reserved symbol, lexing error
    std::int64_t int_value = 0;
    double float_value = 0.0;
    std::vector<InterpPart> parts;  // Interp
};

// Splits a script into tokens. A malformed token ends the list as a LexError token, so that the
// parser meets the error where the language would.
std::vector<Token> tokenize(std::string_view text, Position start = {1, 1});

// The token as the language quotes it in an error ("Unexpected 'let'").
std::string token_text(const Token& t);

}  // namespace rhai
