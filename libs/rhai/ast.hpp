#pragma once
// The compiled form of a script: a tree of nodes with variables resolved to frame slots.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rhai/error.hpp"
#include "rhai/value.hpp"

namespace rhai {

// Marks the slot of a constant in a list of visible names (Expr::visible).
inline constexpr int kConstantSlot = 1 << 30;

enum class Op : std::uint8_t {
    None, Add, Sub, Mul, Div, Mod, Pow, Shl, Shr, BitAnd, BitOr, BitXor,
    Eq, Ne, Lt, Le, Gt, Ge, In, NotIn, Range, RangeIncl, Coalesce,
};

enum class EK : std::uint8_t {
    // expressions
    Const, Interp, ArrayLit, MapLit, Local, Capture, Outer, DynVar, GlobalVar, This,
    ModulePath,  // `m::x` or `m::f(..)` (flag): no module is ever imported
    Prop, Index, Call, MethodCall, Neg, Not, Plus, Binary, And, Or, Coalesce, Assign, Closure,
    Block, If, Switch,
    // statements
    Let, While, Loop, Do, For, Break, Continue, Return, Throw, Try, Import, Nop,
};

// Calls the evaluator treats itself because they reach into the running script.
enum class Special : std::uint8_t { None, Eval, IsDefVar, IsDefFn, MakeFnPtr, Call, Curry, IsShared };

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct SwitchArm {
    std::vector<Value> patterns;  // constants; ranges match integers inside them
    ExprPtr guard;
    ExprPtr body;
};

struct CaptureSource {
    bool from_capture = false;  // the enclosing closure's own capture, else its frame slot
    int index = 0;
    bool copy = false;  // a constant: the closure gets its value, a variable of its own each call
};

struct Expr {
    EK kind = EK::Nop;
    Op op = Op::None;
    Special special = Special::None;
    bool flag = false;  // Prop/Index/MethodCall: `?.`/`?[`; Let: const; Do: until; Call: `f!()`
    bool literal = false;  // a literal as written (not a value worked out while compiling)
    bool inner_block = false;  // eval: called in a block inside the function's or script's own
    // Binary: the right operand may change the left's variable, which is read first; Call: the
    // variable given first is read after the other arguments; Interp: constants only
    bool ordered = false;
    // Prop/Index/MethodCall in a chain with a `?.` or `?[` before them: 1, and 2 for the chain's end
    std::uint8_t chain = 0;
    std::uint16_t depth = 1;
    // Operations counted each time the node is evaluated, before its parts (which count their
    // own); calls add theirs when they run.
    std::uint8_t ops = 0;
    Position pos;
    std::int32_t slot = -1;
    std::int32_t slot2 = -1;
    Value value;
    std::string name;
    std::vector<ExprPtr> kids;
    std::vector<std::string> keys;                          // MapLit
    std::unique_ptr<std::vector<SwitchArm>> arms;           // Switch
    ExprPtr default_arm;                                    // Switch
    std::shared_ptr<FnDef> closure;                         // Closure
    std::vector<CaptureSource> capture_sources;             // Closure
    // eval / is_def_var: the names in scope and their slots, a constant's marked by kConstantSlot
    std::unique_ptr<std::vector<std::pair<std::string, int>>> visible;
    const FnDef* script_fn = nullptr;                       // Call resolved at compile time
};

struct FnDef {
    std::string name;
    std::vector<std::string> params;
    int max_slots = 0;
    int capture_count = 0;
    bool uses_this = false;
    std::string this_type;  // a method of one type only (`fn string.calc()`): its type name
    // A closure's names that no scope around it declares: each must be a variable, or a script
    // function, when the closure is made.
    std::vector<std::pair<std::string, Position>> externals;
    ExprPtr body;
    Position pos;
};

struct AstData {
    std::string source;
    std::vector<std::shared_ptr<FnDef>> functions;
    std::unordered_map<std::string, std::vector<const FnDef*>> by_name;
    ExprPtr main;
    int main_slots = 0;
    std::unordered_map<std::string, int> global_consts;  // top-level constants by slot
    // The script defines functions or closures: then its top-level constants are `global::`
    // once declared, in its own code too, as the language keeps them for the functions.
    bool global_namespace = false;
    std::vector<std::pair<std::string, int>> top_names;  // top-level variables at the end
    // A function of that name and arity, other than a method of one type only.
    const FnDef* find(const std::string& name, std::size_t arity) const {
        auto it = by_name.find(name);
        if (it == by_name.end()) return nullptr;
        for (const FnDef* f : it->second)
            if (f->params.size() == arity && f->this_type.empty()) return f;
        return nullptr;
    }
    // A function of that name and arity for a `this` of `this_type`: the method of that type only
    // before one of any type.
    const FnDef* find(const std::string& name, std::size_t arity, std::string_view this_type) const {
        if (by_name.empty()) return nullptr;  // most method calls, in scripts without functions
        auto it = by_name.find(name);
        if (it == by_name.end()) return nullptr;
        const FnDef* any_type = nullptr;
        for (const FnDef* f : it->second)
            if (f->params.size() == arity) {
                if (f->this_type == this_type) return f;
                if (f->this_type.empty() && !any_type) any_type = f;
            }
        return any_type;
    }
};

struct CompileOptions {
    std::uint32_t max_expr_depth = 64;
    std::uint32_t max_function_expr_depth = 32;
    // For `eval`: variables already in the calling frame, and the first free slot.
    const std::vector<std::pair<std::string, int>>* outer = nullptr;
    int first_slot = 0;
    // Leave out the statements that change nothing, as the language's optimiser does for a
    // script (not for the text `eval` runs).
    bool optimize = true;
};

// The lowest address the native stack of this thread may reach before compiling or running
// refuses to go deeper (null when unknown).
const char* native_stack_floor();

// Whether a text can name a function.
bool valid_function_name(std::string_view s);
// The compiler's objection to a keyword or reserved symbol given as a function's name (`Fn("if")`);
// empty for any other text.
std::string refused_function_name(std::string_view name);

// The value of an operator on two constants, where the language computes it while compiling:
// the operators it works itself, when they do not fail.
std::optional<Value> fold_constants(Op op, const Value& a, const Value& b);

Result<std::shared_ptr<AstData>> parse_script(std::string_view text, std::string source, const CompileOptions& opts);

}  // namespace rhai
