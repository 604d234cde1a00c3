#pragma once
// Expression trees of the patch language, parsed by precedence climbing over the token list.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "dsp/patch_lexer.hpp"

namespace daw::dsp::patch_detail {

// Deeper nesting than this (brackets, signs, powers, calls, or a chain of operators) is refused,
// so that no text can exhaust the stack of the parser or the compiler.
inline constexpr std::size_t kMaxExprDepth = 256;

struct Expr {
    enum class Kind : std::uint8_t { Number, Name, Neg, Op, Call };
    Kind kind = Kind::Number;
    double number = 0;
    std::string name;  // Name and Call
    char op = 0;       // Op: + - * / ^
    std::vector<std::unique_ptr<Expr>> children;
    std::uint64_t line = 0, column = 0;  // none for Neg
    std::size_t height = 1;
};

using ExprPtr = std::unique_ptr<Expr>;

class Parser {
public:
    explicit Parser(const std::vector<Token>& tokens) : tokens_(tokens) {}

    std::size_t position() const { return pos_; }
    void set_position(std::size_t pos) { pos_ = pos; }
    bool at_end() const { return pos_ >= tokens_.size(); }
    const Token& token_or_last() const { return at_end() ? tokens_.back() : tokens_[pos_]; }

    std::expected<ExprPtr, PatchError> parse_sum();

private:
    std::expected<ExprPtr, PatchError> parse_product();
    std::expected<ExprPtr, PatchError> parse_unary();
    std::expected<ExprPtr, PatchError> parse_primary();
    std::expected<ExprPtr, PatchError> binary(char op, const Token& at, ExprPtr left, ExprPtr right);
    PatchError error(std::string message) const;
    PatchError error_at(std::string message, const Token& at) const;

    const std::vector<Token>& tokens_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
};

}  // namespace daw::dsp::patch_detail
