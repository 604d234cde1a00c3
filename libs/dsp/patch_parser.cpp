/*
 * Builds an expression tree by recursive descent: sums call products, products call unary, unary
 * calls primary, and primary goes back to sums for brackets and arguments. All of them share pos_,
 * which after a success stands on the first token outside the expression, so the caller has to
 * check what follows. Two limits of kMaxExprDepth work side by side: depth_ bounds the parser's
 * recursion, and each node's height bounds the tree, since a long operator chain grows the tree
 * without recursing. The tokens are held by reference and must outlive the parser.
 */
#include "dsp/patch_parser.hpp"

#include <fmt/format.h>

namespace daw::dsp::patch_detail {
namespace {

constexpr std::string_view kTooDeep = "the expression is nested too deeply";

// Counts one level of parser recursion for as long as it lives.
class DepthGuard {
public:
    explicit DepthGuard(std::size_t& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    // A copy would lower the counter twice for one increment.
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    std::size_t& depth_;
};

}  // namespace

PatchError Parser::error_at(std::string message, const Token& at) const {
    return PatchError{std::move(message), at.line, at.column};
}

// Once the tokens are used up the position is that of the last one, so the token list must not be
// empty.
PatchError Parser::error(std::string message) const { return error_at(std::move(message), token_or_last()); }

std::expected<ExprPtr, PatchError> Parser::binary(char op, const Token& at, ExprPtr left, ExprPtr right) {
    auto node = std::make_unique<Expr>();
    node->kind = Expr::Kind::Op;
    node->op = op;
    node->line = at.line;
    node->column = at.column;
    // The heights are read before the moves below empty left and right. A leaf has height 1, so a
    // chain of 256 plain terms just passes and one of 257 is refused.
    node->height = 1 + std::max(left->height, right->height);
    if (node->height > kMaxExprDepth) return std::unexpected(error_at(std::string(kTooDeep), at));
    node->children.push_back(std::move(left));
    node->children.push_back(std::move(right));
    return node;
}

std::expected<ExprPtr, PatchError> Parser::parse_sum() {
    auto left = parse_product();
    if (!left) return left;
    while (!at_end() && (tokens_[pos_].is_punct('+') || tokens_[pos_].is_punct('-'))) {
        const Token& op = tokens_[pos_++];
        auto right = parse_product();
        if (!right) return right;
        // Folding into the left operand groups from the left: 8 - 3 - 2 is (8 - 3) - 2 = 3.
        left = binary(op.punct, op, std::move(*left), std::move(*right));
        if (!left) return left;
    }
    return left;
}

std::expected<ExprPtr, PatchError> Parser::parse_product() {
    auto left = parse_unary();
    if (!left) return left;
    while (!at_end() && (tokens_[pos_].is_punct('*') || tokens_[pos_].is_punct('/'))) {
        const Token& op = tokens_[pos_++];
        auto right = parse_unary();
        if (!right) return right;
        left = binary(op.punct, op, std::move(*left), std::move(*right));
        if (!left) return left;
    }
    return left;
}

// The sign is taken before the power, so -2 ^ 2 is -(2 ^ 2) = -4. The exponent is itself a unary,
// so 2 ^ -1 is accepted and 2 ^ 3 ^ 2 groups from the right as 2 ^ 9 = 512. Leading plus signs
// leave no node.
std::expected<ExprPtr, PatchError> Parser::parse_unary() {
    while (!at_end() && tokens_[pos_].is_punct('+')) ++pos_;
    if (!at_end() && tokens_[pos_].is_punct('-')) {
        const Token& minus = tokens_[pos_++];
        // Puts the count back on each way out of this block, errors included.
        DepthGuard guard(depth_);
        if (depth_ > kMaxExprDepth) return std::unexpected(error_at(std::string(kTooDeep), minus));
        auto child = parse_unary();
        if (!child) return child;
        auto node = std::make_unique<Expr>();
        node->kind = Expr::Kind::Neg;
        node->height = 1 + (*child)->height;
        if (node->height > kMaxExprDepth) return std::unexpected(error_at(std::string(kTooDeep), minus));
        node->children.push_back(std::move(*child));
        return node;
    }
    auto base = parse_primary();
    if (!base) return base;
    if (!at_end() && tokens_[pos_].is_punct('^')) {
        const Token& caret = tokens_[pos_++];
        DepthGuard guard(depth_);
        if (depth_ > kMaxExprDepth) return std::unexpected(error_at(std::string(kTooDeep), caret));
        auto exponent = parse_unary();
        if (!exponent) return exponent;
        return binary('^', caret, std::move(*base), std::move(*exponent));
    }
    return base;
}

std::expected<ExprPtr, PatchError> Parser::parse_primary() {
    if (at_end()) return std::unexpected(error("the expression ends too soon"));
    const Token& t = tokens_[pos_];
    switch (t.kind) {
        case Token::Kind::End:
            return std::unexpected(error("the expression ends too soon"));
        case Token::Kind::Number: {
            ++pos_;
            auto node = std::make_unique<Expr>();
            node->kind = Expr::Kind::Number;
            node->number = t.number;
            node->line = t.line;
            node->column = t.column;
            return node;
        }
        case Token::Kind::Ident: {
            ++pos_;
            auto node = std::make_unique<Expr>();
            node->name = t.text;
            node->line = t.line;
            node->column = t.column;
            if (at_end() || !tokens_[pos_].is_punct('(')) {
                node->kind = Expr::Kind::Name;
                return node;
            }
            node->kind = Expr::Kind::Call;
            ++pos_;
            // Raised once for the whole argument list, so nesting counts and the number of
            // arguments does not.
            DepthGuard guard(depth_);
            if (depth_ > kMaxExprDepth) return std::unexpected(error_at(std::string(kTooDeep), t));
            if (!at_end() && tokens_[pos_].is_punct(')')) {
                ++pos_;
                return node;
            }
            for (;;) {
                // An argument must follow a comma: in `f(a,)` parse_sum meets the closing bracket
                // and reports it as unexpected.
                auto arg = parse_sum();
                if (!arg) return arg;
                node->height = std::max(node->height, 1 + (*arg)->height);
                if (node->height > kMaxExprDepth) return std::unexpected(error_at(std::string(kTooDeep), t));
                node->children.push_back(std::move(*arg));
                if (!at_end() && tokens_[pos_].is_punct(',')) {
                    ++pos_;
                    continue;
                }
                if (!at_end() && tokens_[pos_].is_punct(')')) {
                    ++pos_;
                    return node;
                }
                return std::unexpected(error(fmt::format("expected {}", "',' or ')' in the arguments")));
            }
        }
        case Token::Kind::Punct: {
            if (t.punct != '(') return std::unexpected(error(fmt::format("unexpected '{}'", t.punct)));
            ++pos_;
            // Brackets add no node and so no height; this count alone bounds a text like
            // ((((x)))).
            DepthGuard guard(depth_);
            if (depth_ > kMaxExprDepth) return std::unexpected(error_at(std::string(kTooDeep), t));
            auto inner = parse_sum();
            if (!inner) return inner;
            if (at_end() || !tokens_[pos_].is_punct(')')) return std::unexpected(error(fmt::format("expected {}", "')'")));
            ++pos_;
            return inner;
        }
    }
    // Every case above returns, so only a kind outside the enum gets here.
    return std::unexpected(error("the expression ends too soon"));
}

}  // namespace daw::dsp::patch_detail
