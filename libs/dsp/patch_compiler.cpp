/*
 * Turns the text of a patch into a flat program of instructions over numbered slots. The text is
 * lexed once, then each statement is parsed into an expression tree and compiled straight away, so
 * an expression sees just the names bound before it. Compiling an expression yields an operand,
 * either a number known at once or the slot that will hold the result, and instructions are
 * appended after those that fill their inputs. Outputs and settings are collected along the way
 * and resolved after the last statement. The first error ends the compilation.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "core/closest_name.hpp"
#include "core/number_text.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "dsp/patch_lang.hpp"
#include "dsp/patch_lexer.hpp"
#include "dsp/patch_parser.hpp"

namespace daw::dsp {
namespace {

using patch_detail::Expr;
using patch_detail::Parser;
using patch_detail::Token;

// The result of compiling an expression; is_const tells which of value and slot counts. Constants
// stay in double precision until slot_of has to place them in a slot.
struct Operand {
    bool is_const = true;
    double value = 0;
    std::uint16_t slot = 0;

    static Operand constant(double v) { return {true, v, 0}; }
    static Operand in_slot(std::uint16_t s) { return {false, 0, s}; }
};

struct Pos {
    std::uint64_t line = 0, column = 0;
};

Pos pos_of(const Token& t) { return {t.line, t.column}; }
Pos pos_of(const Expr& e) { return {e.line, e.column}; }

PatchError fail(std::string message, Pos at) { return PatchError{std::move(message), at.line, at.column}; }

// Rounds to single precision the way the hardware does, without the undefined conversion of a
// finite double beyond the float range.
float to_f32(double v) {
    // The largest float is 2^128 - 2^104 and the next step would be 2^128, so the midpoint lies
    // 2^103 above it. 3.4028235e38 is just past the largest float but below the midpoint and gives
    // the largest float; 1e39 gives infinity. NaN and infinities skip this branch and convert
    // directly.
    constexpr double kMax = std::numeric_limits<float>::max();
    // Halfway between the largest float and the next power of two: from here on, infinity.
    constexpr double kOverflow = kMax + 0x1p103;
    if (std::isfinite(v) && std::abs(v) > kMax) {
        const float big = std::abs(v) >= kOverflow ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::max();
        return v < 0 ? -big : big;
    }
    return static_cast<float>(v);
}

// The closest acceptable candidate to an unknown name, as "; did you mean x?", or "".
template <class Range>
std::string suggestion(std::string_view unknown, const Range& candidates) {
    // The two lists run in parallel: the comparison uses the lowered spelling, and the index it
    // returns picks the original one for the message.
    std::vector<std::string> names;
    std::vector<std::string> lowered;
    for (std::string_view candidate : candidates) {
        names.emplace_back(candidate);
        lowered.push_back(core::to_lower(candidate));
    }
    const auto best = core::closest_name(core::to_lower(unknown), lowered);
    if (!best) return {};
    return fmt::format("; did you mean {}?", names[*best]);
}

// An assignment to out, left or right, kept with its position because a wrong combination of them
// shows up only after the last statement.
struct Output {
    std::string name;
    Operand operand;
    Pos at;
};

// Serves for one compilation, as run() moves the finished patch out. It keeps a reference to the
// tokens, which must outlive it.
class Compiler {
public:
    explicit Compiler(const std::vector<Token>& tokens) : tokens_(tokens), parser_(tokens) {
        // Slot numbers follow the order of binding: the inputs from 0 in the order of
        // patch_inputs(), then m1 to m8. Computed values and constants start at kPatchFixedSlots,
        // so that they never overwrite these.
        for (const PatchInput& input : patch_inputs()) bind(std::string(input.name), Operand::in_slot(next_input_slot_++));
        for (int m = 1; m <= 8; ++m) bind(fmt::format("m{}", m), Operand::in_slot(next_input_slot_++));
        bind("pi", Operand::constant(3.141592653589793));
        next_slot_ = kPatchFixedSlots;
    }

    std::expected<CompiledPatch, PatchError> run(std::string_view text);

private:
    std::expected<void, PatchError> statement();
    std::expected<Operand, PatchError> compile(const Expr& e);
    std::expected<Operand, PatchError> compile_call(const Expr& e);
    std::expected<Operand, PatchError> emit_op(PatchOpCode code, std::span<const Operand> args, Pos at);
    std::expected<Operand, PatchError> emit_node(PatchNodeKind kind, std::span<const Operand> args, Pos at);
    std::expected<std::uint16_t, PatchError> take_slot(Pos at);
    std::expected<std::uint16_t, PatchError> slot_of(const Operand& operand, Pos at);

    // Bindings are appended, never replaced, and lookup searches from the newest back. After "a =
    // 1", the line "a = a + 1" therefore reads 1 and binds 2, while expressions compiled earlier
    // keep the operand they took. A pointer from lookup must not be held across a bind, which can
    // reallocate the vector.
    void bind(std::string name, Operand operand) { bindings_.emplace_back(std::move(name), operand); }
    const Operand* lookup(std::string_view name) const {
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
            if (it->first == name) return &it->second;
        return nullptr;
    }
    // Must cover the names the constructor binds, or a patch could redefine one of them. "m9" and
    // "m10" are free for use.
    static bool is_input_name(std::string_view name) {
        for (const PatchInput& input : patch_inputs())
            if (input.name == name) return true;
        if (name == "pi") return true;
        return name.size() == 2 && name[0] == 'm' && name[1] >= '1' && name[1] <= '8';
    }

    const std::vector<Token>& tokens_;
    Parser parser_;
    CompiledPatch patch_;
    std::vector<std::pair<std::string, Operand>> bindings_;
    // Checked settings in the order written; run() applies them in that order, so the last of a
    // repeated setting holds.
    std::vector<std::pair<const PatchSetting*, double>> settings_;
    std::vector<Output> outputs_;
    // Keyed by the bits of the float, so 0.0 and -0.0 get slots of their own although they compare
    // equal.
    std::unordered_map<std::uint32_t, std::uint16_t> constant_slots_;
    std::uint16_t next_input_slot_ = 0;
    std::uint64_t next_slot_ = 0;
    std::size_t comb_count_ = 0;
};

// Both emitters take their destination here just before they append, so this one test also bounds
// the program's length. The narrowing to 16 bits relies on kPatchMaxSlots being at most 65536.
std::expected<std::uint16_t, PatchError> Compiler::take_slot(Pos at) {
    if (next_slot_ >= kPatchMaxSlots || patch_.program.size() >= kPatchMaxInstructions)
        return std::unexpected(fail("the patch is too long", at));
    return static_cast<std::uint16_t>(next_slot_++);
}

// Gives an operand a place that instructions can read. A constant is rounded to float before the
// search, so 0.1 and 0.10000000001 become the same float and share a slot. The position is needed
// only when a new slot cannot be had.
std::expected<std::uint16_t, PatchError> Compiler::slot_of(const Operand& operand, Pos at) {
    if (!operand.is_const) return operand.slot;
    const float value = to_f32(operand.value);
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    if (auto it = constant_slots_.find(bits); it != constant_slots_.end()) return it->second;
    auto slot = take_slot(at);
    if (!slot) return slot;
    constant_slots_.emplace(bits, *slot);
    patch_.constants.push_back(PatchConstant{*slot, value});
    return slot;
}

// With nothing but constants the operation is worked out now, in double precision, and costs
// neither a slot nor an instruction: 2 * 3 becomes the constant 6. Otherwise one instruction is
// appended whose result gets a fresh slot.
std::expected<Operand, PatchError> Compiler::emit_op(PatchOpCode code, std::span<const Operand> args, Pos at) {
    const bool all_const = std::all_of(args.begin(), args.end(), [](const Operand& o) { return o.is_const; });
    if (all_const) {
        const auto arg = [&](std::size_t i) { return i < args.size() ? args[i].value : 0.0; };
        const double value = apply_patch_op<double>(code, arg(0), arg(1), arg(2));
        if (!std::isfinite(value)) return std::unexpected(fail("this works out to a number that is not finite", at));
        return Operand::constant(value);
    }
    // There is room for three inputs, so a function listed as an operation must not take more.
    // Places left over hold 0, which is also the number of a real slot.
    std::array<std::uint16_t, 3> slots{};
    for (std::size_t i = 0; i < args.size(); ++i) {
        auto slot = slot_of(args[i], at);
        if (!slot) return std::unexpected(slot.error());
        slots[i] = *slot;
    }
    auto dest = take_slot(at);
    if (!dest) return std::unexpected(dest.error());
    patch_.program.emplace_back(PatchOperation{code, *dest, slots[0], slots[1], slots[2]});
    return Operand::in_slot(*dest);
}

// Unlike an operation, a node is never folded, even when its arguments are all constants: it is
// given a node index and must run.
std::expected<Operand, PatchError> Compiler::emit_node(PatchNodeKind kind, std::span<const Operand> args, Pos at) {
    if (patch_.node_kinds.size() >= kPatchMaxNodes)
        return std::unexpected(fail(fmt::format("at most {} oscillators, filters and envelopes", kPatchMaxNodes), at));
    // Combs share one buffer, each with its own stretch of kPatchCombSamples: the first starts at
    // 0, the second at kPatchCombSamples. Other kinds keep offset 0. The count is not taken back
    // if a later step fails, as that failure ends the compilation.
    std::uint64_t offset = 0;
    if (kind == PatchNodeKind::Comb) {
        if (comb_count_ >= kPatchMaxCombs) return std::unexpected(fail(fmt::format("at most {} combs", kPatchMaxCombs), at));
        offset = comb_count_ * kPatchCombSamples;
        ++comb_count_;
    }
    PatchNode node;
    node.kind = kind;
    for (std::size_t i = 0; i < args.size() && i < node.inputs.size(); ++i) {
        auto slot = slot_of(args[i], at);
        if (!slot) return std::unexpected(slot.error());
        node.inputs[i] = *slot;
    }
    auto dest = take_slot(at);
    if (!dest) return std::unexpected(dest.error());
    node.dest = *dest;
    // Taken before the two lists below grow, so the index points at this node's own entries.
    // node_kinds and node_offsets must always grow together.
    node.node_index = static_cast<std::uint16_t>(patch_.node_kinds.size());
    patch_.program.emplace_back(node);
    patch_.node_kinds.push_back(kind);
    patch_.node_offsets.push_back(offset);
    return Operand::in_slot(*dest);
}

std::expected<Operand, PatchError> Compiler::compile_call(const Expr& e) {
    const PatchFunction* function = find_patch_function(e.name);
    if (!function) {
        std::vector<std::string_view> names;
        for (const PatchFunction& f : patch_functions()) names.push_back(f.name);
        return std::unexpected(fail(fmt::format("unknown function {}{}", e.name, suggestion(e.name, names)), pos_of(e)));
    }
    const std::size_t given = e.children.size();
    if (given < function->required_count() || given > function->arg_count)
        return std::unexpected(fail(fmt::format("{} takes ({}), not {} argument(s)", function->name,
                                                patch_argument_text(*function), given),
                                    pos_of(e)));
    // The room for four arguments sets the upper limit for arg_count in the function table.
    std::array<Operand, 4> args{};
    for (std::size_t i = 0; i < given; ++i) {
        auto operand = compile(*e.children[i]);
        if (!operand) return operand;
        args[i] = *operand;
    }
    // Arguments left out come from the table, so every argument after the required ones must have
    // a default there. With one of three given, places 1 and 2 are filled here.
    for (std::size_t i = given; i < function->arg_count; ++i) args[i] = Operand::constant(*function->args[i].default_value);
    const std::span<const Operand> used(args.data(), function->arg_count);
    // The code field belongs to one of two enumerations, and is_node decides which.
    if (function->is_node) return emit_node(static_cast<PatchNodeKind>(function->code), used, pos_of(e));
    return emit_op(static_cast<PatchOpCode>(function->code), used, pos_of(e));
}

std::expected<Operand, PatchError> Compiler::compile(const Expr& e) {
    switch (e.kind) {
        case Expr::Kind::Number:
            return Operand::constant(e.number);
        case Expr::Kind::Name: {
            // A bound name wins over the checks below, which serve to explain a failure: functions
            // and settings are known words in the wrong place, and anything else gets a suggestion
            // from the names bound so far.
            if (const Operand* bound = lookup(e.name)) return *bound;
            if (find_patch_function(e.name))
                return std::unexpected(fail(fmt::format("{} is a function: write {}(…)", e.name, e.name), pos_of(e)));
            if (find_patch_setting(e.name))
                return std::unexpected(fail(fmt::format("{} is a setting, not a signal", e.name), pos_of(e)));
            std::vector<std::string_view> names;
            names.reserve(bindings_.size());
            for (const auto& binding : bindings_) names.push_back(binding.first);
            return std::unexpected(fail(fmt::format("unknown name {}{}", e.name, suggestion(e.name, names)), pos_of(e)));
        }
        case Expr::Kind::Neg: {
            auto child = compile(*e.children[0]);
            if (!child) return child;
            const Operand args[1] = {*child};
            return emit_op(PatchOpCode::Neg, args, Pos{});
        }
        case Expr::Kind::Op: {
            // The left side is compiled first, so its instructions and slots precede those of the
            // right side.
            auto left = compile(*e.children[0]);
            if (!left) return left;
            auto right = compile(*e.children[1]);
            if (!right) return right;
            PatchOpCode code = PatchOpCode::Add;
            switch (e.op) {
                case '+': code = PatchOpCode::Add; break;
                case '-': code = PatchOpCode::Sub; break;
                case '*': code = PatchOpCode::Mul; break;
                case '/': code = PatchOpCode::Div; break;
                // Any operator not listed above compiles as a power, so a new one in the parser
                // needs its own case here.
                default: code = PatchOpCode::Pow; break;
            }
            const Operand args[2] = {*left, *right};
            return emit_op(code, args, pos_of(e));
        }
        case Expr::Kind::Call:
            return compile_call(e);
    }
    return Operand::constant(0);
}

// Handles one line from its name to its End token. The name and '=' are read here directly from
// the tokens; the parser is then placed behind them for the expression, and stays at the End token
// for run() to skip.
std::expected<void, PatchError> Compiler::statement() {
    const Token& first = tokens_[parser_.position()];
    const Pos start = pos_of(first);
    if (first.kind != Token::Kind::Ident)
        return std::unexpected(fail("a line starts with a name: `name = expression`", start));
    std::size_t pos = parser_.position() + 1;
    std::string name = first.text;
    bool knob = false;
    // "param" is a keyword only in front of another name, so "param = 1" is still an ordinary
    // assignment.
    if (name == "param" && pos < tokens_.size() && tokens_[pos].kind == Token::Kind::Ident) {
        knob = true;
        name = tokens_[pos].text;
        ++pos;
    }
    // When the text stops after the name, the last token stands in so that the error has a
    // position.
    const Token& eq = pos < tokens_.size() ? tokens_[pos] : tokens_.back();
    if (pos >= tokens_.size() || !eq.is_punct('='))
        return std::unexpected(fail(fmt::format("expected '=' after {}", name), pos_of(eq)));
    parser_.set_position(pos + 1);
    auto expr = parser_.parse_sum();
    if (!expr) return std::unexpected(expr.error());
    if (parser_.at_end() || parser_.token_or_last().kind != Token::Kind::End)
        return std::unexpected(fail("unexpected text after the expression", pos_of(parser_.token_or_last())));

    if (is_input_name(name))
        return std::unexpected(fail(fmt::format("{} is an input; give the result another name", name), start));
    if (find_patch_function(name))
        return std::unexpected(fail(fmt::format("{} is a function; give the result another name", name), start));

    // Compiled before the name is bound, so an expression that mentions its own name reads the
    // earlier binding.
    auto operand = compile(**expr);
    if (!operand) return std::unexpected(operand.error());

    if (knob) {
        if (!operand->is_const)
            return std::unexpected(fail(fmt::format("the default of {} must be a number", name), start));
        if (patch_.params.size() >= kPatchMaxParams)
            return std::unexpected(fail(fmt::format("at most {} params", kPatchMaxParams), start));
        // A param may not reuse any bound name, whereas an ordinary assignment may bind one again.
        if (lookup(name)) return std::unexpected(fail(fmt::format("{} is already a name", name), start));
        // The count before the push gives the slot: the first param reads kPatchFirstMacroSlot,
        // the second the one after it.
        const auto slot = static_cast<std::uint16_t>(kPatchFirstMacroSlot + patch_.params.size());
        // A default outside 0..1 is limited without an error: 3 becomes 1. The name is copied here
        // because the bind below moves it away.
        patch_.params.push_back(PatchParam{name, std::clamp(operand->value, 0.0, 1.0)});
        bind(std::move(name), Operand::in_slot(slot));
        return {};
    }
    if (const PatchSetting* setting = find_patch_setting(name)) {
        if (!operand->is_const)
            return std::unexpected(fail(fmt::format("{} must be a number, not a signal", name), start));
        // Written as a negated range test so that NaN would be refused too.
        if (!(operand->value >= setting->smallest && operand->value <= setting->largest))
            return std::unexpected(fail(fmt::format("{} is {}..{}", name, core::shortest_text(setting->smallest),
                                                    core::shortest_text(setting->largest)),
                                        start));
        settings_.emplace_back(setting, operand->value);
        return {};
    }
    if (name == "out" || name == "left" || name == "right") {
        // The last assignment to an output counts, and its position is the one errors report. The
        // name is also bound below, so later lines can read it like any other.
        std::erase_if(outputs_, [&](const Output& o) { return o.name == name; });
        outputs_.push_back(Output{name, *operand, start});
    }
    bind(std::move(name), *operand);
    return {};
}

std::expected<CompiledPatch, PatchError> Compiler::run(std::string_view text) {
    patch_.source = std::string(text);
    while (!parser_.at_end()) {
        if (tokens_[parser_.position()].kind == Token::Kind::End) {
            parser_.set_position(parser_.position() + 1);
            continue;
        }
        if (auto done = statement(); !done) return std::unexpected(done.error());
    }

    // The pointers returned stay valid because outputs_ no longer changes after the last
    // statement.
    const auto find_output = [&](std::string_view name) -> const Output* {
        for (const Output& o : outputs_)
            if (o.name == name) return &o;
        return nullptr;
    };
    const Output* out = find_output("out");
    const Output* left = find_output("left");
    const Output* right = find_output("right");
    if (out && (left || right))
        return std::unexpected(fail("set either out or left and right, not both", out->at));
    if (out) {
        // A constant output such as "out = 0" gets its slot here, which is why slot_count is read
        // further down.
        auto slot = slot_of(out->operand, out->at);
        if (!slot) return std::unexpected(slot.error());
        patch_.left = patch_.right = *slot;
    } else if (left && right) {
        auto l = slot_of(left->operand, left->at);
        if (!l) return std::unexpected(l.error());
        auto r = slot_of(right->operand, right->at);
        if (!r) return std::unexpected(r.error());
        patch_.left = *l;
        patch_.right = *r;
    } else if (left || right) {
        return std::unexpected(fail("set both left and right (or out for both)", (left ? left : right)->at));
    } else {
        const Pos at = tokens_.empty() ? Pos{1, 1} : pos_of(tokens_.back());
        return std::unexpected(fail("a patch sets out = … (or left and right)", at));
    }

    for (const auto& [setting, value] : settings_) {
        // The limits were checked before this rounding; 7.6 voices become 8.
        if (setting->name == "voices") patch_.voices = static_cast<std::uint64_t>(std::round(value));
        if (setting->name == "glide") patch_.glide = value;
        if (setting->name == "bend_range") patch_.bend_range = value;
    }
    // Must come after the last slot_of call, or the slot of a constant output would be left out of
    // the count.
    patch_.slot_count = next_slot_;
    patch_.comb_buffer_len = comb_count_ * kPatchCombSamples;
    // patch_ is a member, so without the move it would be copied.
    return std::move(patch_);
}

}  // namespace

std::string PatchError::to_string() const { return fmt::format("line {}, column {}: {}", line, column, message); }

std::expected<CompiledPatch, PatchError> compile_patch(std::string_view text) {
    auto tokens = patch_detail::lex_patch(text);
    if (!tokens) return std::unexpected(tokens.error());
    // The compiler refers to the tokens, which live until this function returns; the result keeps
    // its own copy of the text.
    Compiler compiler(*tokens);
    return compiler.run(text);
}

}  // namespace daw::dsp
