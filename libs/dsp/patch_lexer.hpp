#pragma once
// Lexing of patch texts: lines, comments, numbers with units, names, punctuation and the
// end-of-statement markers that decide where statements stop.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/patch_lang.hpp"

namespace daw::dsp::patch_detail {

struct Token {
    enum class Kind : std::uint8_t { Ident, Number, Punct, End };
    Kind kind = Kind::End;
    std::string text;   // Ident: the name
    double number = 0;  // Number: the value with its unit applied
    char punct = 0;     // Punct: one of + - * / ^ ( ) , =
    std::uint64_t line = 0;
    std::uint64_t column = 0;

    bool is_punct(char c) const { return kind == Kind::Punct && punct == c; }
};

std::expected<std::vector<Token>, PatchError> lex_patch(std::string_view text);

// `c` quoted as a character literal, with the usual escapes for quotes and invisible characters.
std::string quote_char(char32_t c);

}  // namespace daw::dsp::patch_detail
