#pragma once
// The script engine: registration of native functions, compiling scripts and running them.
//
//   rhai::Engine engine;
//   engine.register_fn("gain", {rhai::Kind::Int, rhai::Kind::Any},
//                      [](rhai::CallContext&, std::span<rhai::Value> a) -> rhai::Result<rhai::Value> {...});
//   auto ast = engine.compile(text);          // syntax error with position, nothing run
//   auto result = engine.run(*ast, scope);    // the script's value, or the error that ended it
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/wait_clock.hpp"
#include "rhai/error.hpp"
#include "rhai/value.hpp"

namespace rhai {

// Declared kind of a native function's parameter. A value fits a kind when it is of that type;
// Any accepts every value. An integer never fits Float, nor a float Int.
enum class Kind : std::uint8_t { Int, Float, Bool, String, Array, Map, FnPtr, Char, Unit, Range, Timestamp, Blob, Any };

// Exceeding a limit fails the run; `try` cannot catch it. Operations are counted as the language
// counts them: each statement, constant, variable read, operator, property, index and call (a
// library function or a script function counts one more when it runs), so that a script meets the
// operation limit at the same place.
struct Limits {
    std::uint64_t max_operations = 1'000'000;  // 0: unlimited
    std::uint32_t max_call_depth = 64;
    std::size_t max_string_size = 1'048'576;   // bytes; 0: unlimited
    std::size_t max_array_size = 100'000;      // 0: unlimited
    std::size_t max_map_size = 100'000;        // 0: unlimited
    std::size_t max_memory = 256u << 20;       // bytes of strings, arrays and maps a run holds; 0: unlimited
    std::uint32_t max_expr_depth = 64;         // nesting at the top level of a script
    std::uint32_t max_function_expr_depth = 32;
    // Wall-clock seconds a run may take, read from the engine's clock; none: unlimited. Native
    // calls count as one operation however long they take, so the time is checked with the
    // operation count and again after every native call.
    std::optional<double> max_seconds;
    // With `max_seconds`: the run ends here instead of `max_seconds` after its start, so that a
    // host that stops its own long operations at the same moment meets the same end.
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

// The clock's reading `seconds` from now (negative counts as 0); none for no limit or a limit
// too far away for the clock's count (about thirty years or more).
std::optional<std::chrono::steady_clock::time_point> deadline_after(daw::core::WaitClock& clock,
                                                                    std::optional<double> seconds);

struct AstData;
// A compiled script. Cheap to copy; shares the compiled form.
class Ast {
public:
    Ast() = default;
    explicit Ast(std::shared_ptr<AstData> data) : data_(std::move(data)) {}
    const std::shared_ptr<AstData>& data() const { return data_; }
    // Names of the script's own functions with their parameter counts.
    std::vector<std::pair<std::string, std::size_t>> functions() const;

private:
    std::shared_ptr<AstData> data_;
};

// Variables handed in by the host; a run updates them in place and adds the script's top-level
// variables.
class Scope {
public:
    void set(std::string name, Value value, bool constant = false);
    const Value* get(std::string_view name) const;
    std::size_t size() const { return vars_.size(); }
    struct Var {
        std::string name;
        Value value;
        bool constant = false;
    };
    std::vector<Var>& vars() { return vars_; }
    const std::vector<Var>& vars() const { return vars_; }

private:
    std::vector<Var> vars_;
};

class Engine;
class Interpreter;

// What a native function sees of the running script: calls back into script functions and
// function pointers (sharing the run's operation count and call depth), the limits, the engine.
class CallContext {
public:
    CallContext(Interpreter& interp, Position pos) : interp_(interp), pos_(pos) {}
    Result<Value> call_fn_ptr(const FnPtr& fn, std::vector<Value> args);
    // The same with arguments the caller keeps (a comparer's pair on the stack); they are moved from.
    Result<Value> call_fn_ptr_args(const FnPtr& fn, std::span<Value> args);
    // Calls a script function through the pointer with `self` as `this`; a native function gets
    // `self` as its first argument, and may change it, as a method call would.
    Result<Value> call_fn_ptr_on(const FnPtr& fn, Value& self, std::vector<Value> args);
    Result<Value> call_fn(std::string_view name, std::vector<Value> args);
    // A library function that takes any failure of its callback as an answer (a sort's comparer,
    // as the language's sort takes it) sees the operation and call-depth limits' failures too,
    // which then do not end the run; the others still do.
    void forgive_limits() { forgiving_ = true; }
    const Limits& limits() const;
    const Engine& engine() const;
    Position position() const { return pos_; }
    Interpreter& interpreter() { return interp_; }

private:
    Interpreter& interp_;
    Position pos_;
    bool forgiving_ = false;
};

using NativeFn = std::function<Result<Value>(CallContext&, std::span<Value>)>;
// A native function without a closure: called with the word it was registered with.
using PlainFn = Result<Value> (*)(const void* data, CallContext&, std::span<Value>);

struct Registry;

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Limits& limits() { return limits_; }
    const Limits& limits() const { return limits_; }
    void set_limits(const Limits& limits) { limits_ = limits; }
    // The clock a run's time limit is read from (the steady clock unless a test gives its own);
    // it must outlive the engine's runs.
    void set_clock(daw::core::WaitClock& clock) { clock_ = &clock; }
    daw::core::WaitClock& clock() const { return *clock_; }

    // `print(text)`; the default writes the text and a newline to standard output.
    void on_print(std::function<void(std::string_view text)> hook) { print_ = std::move(hook); }
    // `debug(value)`: the value's debug text, the script's source name (may be empty) and the
    // position of the call (may be unknown).
    void on_debug(std::function<void(std::string_view text, std::string_view source, Position pos)> hook) {
        debug_ = std::move(hook);
    }

    // Registers a native function. A later registration with the same name and kinds replaces
    // the earlier one. With `changes_first`, a method call `x.f(a)` on a variable (or a property
    // or element of one) hands over the variable's own value, and what the function leaves in
    // its first argument is stored back; otherwise the function gets a copy.
    void register_fn(std::string name, std::vector<Kind> params, NativeFn fn, bool changes_first = false);
    // The same for a plain function, which is handed `data` at every call: a host that registers
    // hundreds of functions at every start keeps no closure for each.
    void register_fn(std::string_view name, std::span<const Kind> params, PlainFn fn, const void* data,
                     bool changes_first = false);

    // What the host's plain functions share (its session), kept as long as the engine.
    void set_host_data(std::shared_ptr<const void> data) { host_data_ = std::move(data); }
    const void* host_data() const { return host_data_.get(); }

    // The names of the registered native functions, sorted; and the name of each registration
    // that replaced an earlier form of the same name and kinds, in the order they happened.
    std::vector<std::string> function_names() const;
    // Every registered form: the name and its parameters' kinds, sorted by name.
    std::vector<std::pair<std::string, std::vector<Kind>>> function_forms() const;
    const std::vector<std::string>& replaced_functions() const;

    Result<Ast> compile(std::string_view text, std::string source_name = {}) const;
    // Runs a compiled script; the value of its last statement, or of a top-level `return`.
    Result<Value> run(const Ast& ast, Scope& scope) const;
    Result<Value> run(const Ast& ast) const;
    Result<Value> eval(std::string_view text) const;  // compile and run
    // Calls a function of a compiled script, or a function pointer, with a fresh operation count.
    Result<Value> call_fn(const Ast& ast, std::string_view name, std::vector<Value> args) const;
    Result<Value> call_fn_ptr(const Ast& ast, const FnPtr& fn, std::vector<Value> args) const;

    // Internal: the registry and hooks, read by the interpreter.
    const Registry& registry() const { return *registry_; }
    void emit_print(std::string_view text) const;
    void emit_debug(std::string_view text, std::string_view source, Position pos) const;

private:
    Limits limits_;
    daw::core::WaitClock* clock_ = &daw::core::steady_wait_clock();
    std::unique_ptr<Registry> registry_;
    std::shared_ptr<const void> host_data_;
    std::function<void(std::string_view)> print_;
    std::function<void(std::string_view, std::string_view, Position)> debug_;
};

// A pointer to the function of that name, as `Fn(name)` makes it; a text that cannot name a
// function is refused with the function-not-found error ("Invalid function name: ...").
Result<FnPtr> make_fn_ptr(std::string_view name);

// The default `debug` line: "source @ line:column | text", with the parts that are unknown left out.
std::string debug_line(std::string_view text, std::string_view source, Position pos);

}  // namespace rhai
