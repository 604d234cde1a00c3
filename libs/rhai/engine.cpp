/*
 * Keeps named native functions in overload groups, picks the form that fits a call's arguments,
 * and lets a host compile and run scripts against them. A host's own functions go into its
 * engine's registry, while the standard ones sit in one shared constant registry. Each run or call
 * builds a new Interpreter, so operation counts and recorded fatal errors don't carry over to the
 * next. Inside a run, failures travel as thrown Failure objects. They become Result errors at two
 * borders: where a native function calls back into the script, and where the run returns to the
 * host.
 */
#include "rhai/engine.hpp"

#include <algorithm>
#include <cstdio>
#include <new>
#include <set>

#include "rhai/interp.hpp"

namespace rhai {

// ---------------------------------------------------------------- registry and dispatch

Overload& Registry::place(std::string_view name, std::span<const Kind> kinds, bool changes_first, bool named) {
    // The name and the kinds decide which form is meant. A second registration with the same kinds
    // takes over the old form's slot, so its position in the group stays. Assigning a blank
    // Overload first clears the old function, data and flags, while the kinds span is kept because
    // its storage already lies in the arena.
    auto entry = fns.find(name);
    if (entry == fns.end()) entry = fns.try_emplace(std::pmr::string(name, &arena)).first;
    Group& group = entry->second;
    for (Overload& o : group) {
        if (std::ranges::equal(o.kinds, kinds)) {
            replaced.emplace_back(name);
            const std::span<const Kind> kept = o.kinds;
            o = Overload();
            o.kinds = kept;
            o.changes_first = changes_first;
            o.named = named;
            return o;
        }
    }
    // A form without parameters still asks for one slot, so the arena is never asked for zero
    // bytes. The span stored below keeps the true count.
    Kind* kept = static_cast<Kind*>(arena.allocate(std::max<std::size_t>(kinds.size(), 1), alignof(Kind)));
    std::ranges::copy(kinds, kept);
    Overload& o = group.emplace_back();
    o.kinds = std::span<const Kind>(kept, kinds.size());
    o.changes_first = changes_first;
    o.named = named;
    return o;
}

// Only the data pointer is stored, so what it points to must live as long as the form can be
// called.
void Registry::add_plain(std::string_view name, std::span<const Kind> kinds, PlainFn fn, const void* data,
                         bool changes_first, bool named) {
    Overload& o = place(name, kinds, changes_first, named);
    o.plain = fn;
    o.data = data;
}

void Registry::add_closure(std::string_view name, std::span<const Kind> kinds, NativeFn fn, bool changes_first,
                           bool named) {
    place(name, kinds, changes_first, named).fn = std::move(fn);
}

// No conversion happens here: each kind other than Any asks exactly one question of the flattened
// value. The final return covers a Kind outside the listed ones.
bool kind_fits(Kind k, const Value& value) {
    const Value& v = value.flat();
    switch (k) {
    case Kind::Any: return true;
    case Kind::Int: return v.is_int();
    case Kind::Float: return v.is_float();
    case Kind::Bool: return v.is_bool();
    case Kind::String: return v.is_string();
    case Kind::Array: return v.is_array();
    case Kind::Map: return v.is_map();
    case Kind::FnPtr: return v.is_fn_ptr();
    case Kind::Char: return v.is_char();
    case Kind::Unit: return v.is_unit();
    case Kind::Range: return v.is_range();
    case Kind::Timestamp: return v.is_timestamp();
    case Kind::Blob: return v.is_blob();
    }
    return false;
}

// The form whose kinds fit the values, preferring the most exact kinds over "any value".
const Overload* select_overload(std::span<const Overload> group, std::span<const Value> args) {
    // For a call with two integers, (Any, Any) scores 0, (Int, Any) scores 1 and (Int, Int) scores
    // 2 and wins. Starting at -1 lets a form made only of Any be chosen at score 0. On equal
    // scores, as with (Int, Any) and (Any, Int), the form registered first stays. Null means that
    // no form fits.
    const Overload* best = nullptr;
    int best_score = -1;
    for (const Overload& o : group) {
        if (o.kinds.size() != args.size()) continue;
        int score = 0;
        bool fits = true;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (!kind_fits(o.kinds[i], args[i])) {
                fits = false;
                break;
            }
            if (o.kinds[i] != Kind::Any) ++score;
        }
        if (fits && score > best_score) {
            best = &o;
            best_score = score;
            if (static_cast<std::size_t>(score) == args.size()) break;  // nothing fits better
        }
    }
    return best;
}

namespace {

// The registrations must come before the flag loops, which change forms already in place.
// Registering a form again after them would reset its flags.
void fill_standard_registry(Registry& reg) {
    register_core(reg);
    register_strings(reg);
    register_arrays(reg);
    register_maths(reg);
    register_blobs(reg);
    // `exit(value)` ends the run there; the run succeeds with that value.
    auto exit = [](CallContext&, std::span<Value> a) -> Result<Value> {
        // Exit travels as an error so that it unwinds the script like a failure. guarded()
        // recognises the kind and hands the carried value back as a success; without an argument
        // that value is a default Value.
        Error e = Error::make(ErrorKind::Exit, "Exit");
        e.value = a.empty() ? Value() : a[0];
        return std::unexpected(std::move(e));
    };
    reg.add("exit", {}, exit);
    reg.add("exit", {Kind::Any}, exit);
    // The functions that change the string, array or map they are called on.
    static const char* const changing[] = {
        "push", "append", "insert", "pop", "shift", "remove", "clear", "truncate", "chop", "reverse",
        "pad", "splice", "retain", "drain", "dedup", "sort", "sort_desc", "sort_by", "set", "mixin", "fill_with",
        "order", "order_desc", "order_by",  // they sort a copy, but the language counts them as changing
        "make_upper", "make_lower", "trim", "crop", "replace", "set_bit", "set_bits", "set_tag", "take",
        "write_le", "write_be", "write_utf8", "write_ascii", "write",
    };
    for (const char* name : changing)
        for (Overload& o : reg.at(name)) o.changes_first = true;
    for (Overload& o : reg.at("for_each")) o.stores_back = true;
    for (const char* name : {"set_tag", "take"})
        for (Overload& o : reg.at(name)) o.moves_tag = true;
    static const std::set<std::string_view> getters = {
        "tag", "bits", "is_even", "is_odd", "is_zero", "ceiling", "floor", "fraction", "int", "round", "is_finite",
        "is_infinite", "is_nan", "bytes", "chars", "len", "is_empty", "start", "end", "is_exclusive", "is_inclusive",
        "is_anonymous", "name", "elapsed",
    };
    // Only forms with exactly one parameter become getters, so a form that shares a listed name
    // but takes more arguments stays an ordinary function.
    for (auto& [name, group] : reg.fns)
        for (Overload& o : group) o.getter = o.kinds.size() == 1 && getters.contains(name);
    // Here the flag depends on the first kind, so forms of split on other kinds, such as strings,
    // are left as they were. Reading kinds[0] requires that every split form has at least one
    // parameter.
    for (Overload& o : reg.at("split"))
        if (o.kinds[0] == Kind::Array || o.kinds[0] == Kind::Blob) o.changes_first = true;
}

// Filling in the constructor lets the shared object be const and built in place, which matters
// because its kinds spans point into its own arena.
struct StandardRegistry : Registry {
    StandardRegistry() { fill_standard_registry(*this); }
};

}  // namespace

const Registry& standard_registry() {
    // Built on the first call; the language makes this initialisation happen once even when
    // threads race for it.
    static const StandardRegistry r;
    return r;
}

// ---------------------------------------------------------------- host-side types

std::vector<std::pair<std::string, std::size_t>> Ast::functions() const {
    // Each pair holds a function's name and its parameter count. An Ast without data gives an
    // empty list.
    std::vector<std::pair<std::string, std::size_t>> out;
    if (data_)
        for (const auto& f : data_->functions) out.emplace_back(f->name, f->params.size());
    return out;
}

// An existing variable is overwritten even when it was constant, and its constant mark is replaced
// too.
void Scope::set(std::string name, Value value, bool constant) {
    for (Var& v : vars_) {
        if (v.name == name) {
            v.value = std::move(value);
            v.constant = constant;
            return;
        }
    }
    vars_.push_back({std::move(name), std::move(value), constant});
}

// The pointer leads into the scope itself, so a later set() can change or move what it points to.
// Null means the name is absent.
const Value* Scope::get(std::string_view name) const {
    for (const Var& v : vars_)
        if (v.name == name) return &v.value;
    return nullptr;
}

// A function a native function calls back (a sort's comparer, a map's mapper) runs on a copy of
// the run's operation count, as the language runs it: its operations, and those of anything it
// calls or evaluates, count from where the run stood against the run's limit, and are forgotten
// when it returns. The run's time limit still ends a library call whose callbacks never stop.
template <class F>
Result<Value> Interpreter::callback(Position pos, bool forgiving, F&& body) {
    // If the run stands at 500 operations and the callback uses 40, the limit is tested against
    // counts up to 540, and then the count goes back to 500.
    const std::uint64_t ops = ops_;
    const bool had_fatal = fatal_.has_value();
    try {
        Result<Value> r = body();
        ops_ = ops;
        // Elapsed time, unlike the count, isn't rolled back. This check is inside the try, so a
        // Failure from it drops the result and is handled below like one from the body.
        check_time(pos);
        return r;
    } catch (Failure& f) {
        ops_ = ops;
        // Forgiveness covers only these two kinds. A fatal error recorded before the callback
        // began is kept, since it belongs to the surrounding run. Any other uncatchable error is
        // noted on the interpreter, because the native function receives a plain error result and
        // could discard it.
        const bool forgiven =
            forgiving && (f.error.kind == ErrorKind::TooManyOperations || f.error.kind == ErrorKind::StackOverflow);
        if (forgiven && !had_fatal) fatal_.reset();  // what failed inside it failed only the callback
        else if (!forgiven && !f.error.catchable()) note_fatal(f.error);
        return std::unexpected(std::move(f.error));
    }
}

Result<Value> CallContext::call_fn_ptr(const FnPtr& fn, std::vector<Value> args) {
    return interp_.callback(pos_, forgiving_, [&]() -> Result<Value> { return interp_.call_held_fn_ptr(fn, args, pos_); });
}

Result<Value> CallContext::call_fn_ptr_args(const FnPtr& fn, std::span<Value> args) {
    return interp_.callback(pos_, forgiving_, [&]() -> Result<Value> { return interp_.call_held_fn_ptr(fn, args, pos_); });
}

Result<Value> CallContext::call_fn_ptr_on(const FnPtr& fn, Value& self, std::vector<Value> args) {
    return interp_.callback(pos_, forgiving_, [&]() -> Result<Value> {
        // The script function is looked up by the argument count without self, which is then bound
        // as `this`. Failing that, self goes in front: with one argument, the call is made with
        // two. The pointer to the original self is passed only when nothing is curried, as curried
        // values come ahead of the arguments and self would no longer be first.
        if (interp_.script_target(fn, args.size())) return interp_.call_with_this(fn, args, &self, pos_);
        args.insert(args.begin(), self);
        return interp_.call_fn_ptr(fn, args, pos_, fn.curry.empty() ? &self : nullptr);
    });
}

Result<Value> CallContext::call_fn(std::string_view name, std::vector<Value> args) {
    return interp_.callback(pos_, forgiving_, [&]() -> Result<Value> { return interp_.call_named(name, args, pos_); });
}

const Limits& CallContext::limits() const { return interp_.limits(); }
const Engine& CallContext::engine() const { return interp_.engine(); }

Result<FnPtr> make_fn_ptr(std::string_view name) {
    // Only the name is tested. Nothing looks the function up here, so the pointer may name one
    // that isn't defined.
    if (!valid_function_name(name))
        return std::unexpected(Error::make(ErrorKind::FunctionNotFound, "Invalid function name: " + std::string(name)));
    FnPtr fp;
    fp.name = std::string(name);
    return fp;
}

std::string debug_line(std::string_view text, std::string_view source, Position pos) {
    std::string where;
    if (pos.known()) where = pos.column ? std::to_string(pos.line) + ":" + std::to_string(pos.column) : std::to_string(pos.line);
    std::string out;
    if (!source.empty() && !where.empty()) out = std::string(source) + " @ " + where + " | ";
    else if (!source.empty()) out = std::string(source) + " | ";
    else if (!where.empty()) out = where + " | ";
    out += text;
    return out;
}

// ---------------------------------------------------------------- engine

Engine::Engine() : registry_(std::make_unique<Registry>()) {
    print_ = [](std::string_view text) {
        // Written by length, because a string_view needn't end in a zero byte.
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
    };
    debug_ = [](std::string_view text, std::string_view source, Position pos) {
        std::string line = debug_line(text, source, pos);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    };
}

Engine::~Engine() = default;

// Goes to this engine's own registry, never the shared standard one. Repeating a name with the
// same kinds replaces the earlier form and records the name.
void Engine::register_fn(std::string name, std::vector<Kind> params, NativeFn fn, bool changes_first) {
    registry_->add_closure(name, params, std::move(fn), changes_first, true);
}

void Engine::register_fn(std::string_view name, std::span<const Kind> params, PlainFn fn, const void* data,
                         bool changes_first) {
    registry_->add_plain(name, params, fn, data, changes_first, true);
}

// Lists only what was registered on this engine, without the standard functions. Sorting makes the
// order independent of the map's.
std::vector<std::string> Engine::function_names() const {
    std::vector<std::string> names;
    names.reserve(registry_->fns.size());
    for (const auto& [name, forms] : registry_->fns) names.emplace_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::pair<std::string, std::vector<Kind>>> Engine::function_forms() const {
    std::vector<std::pair<std::string, std::vector<Kind>>> forms;
    for (const auto& [name, group] : registry_->fns)
        for (const Overload& o : group) forms.emplace_back(name, std::vector<Kind>(o.kinds.begin(), o.kinds.end()));
    std::sort(forms.begin(), forms.end());
    return forms;
}

// A name is added at each replacement, so it can appear more than once.
const std::vector<std::string>& Engine::replaced_functions() const { return registry_->replaced; }

void Engine::emit_print(std::string_view text) const {
    if (print_) print_(text);
}
void Engine::emit_debug(std::string_view text, std::string_view source, Position pos) const {
    if (debug_) debug_(text, source, pos);
}

Result<Ast> Engine::compile(std::string_view text, std::string source_name) const {
    // The depth limits are read at compile time, so changing them later doesn't affect an Ast that
    // is already compiled.
    CompileOptions opts;
    opts.max_expr_depth = limits_.max_expr_depth;
    opts.max_function_expr_depth = limits_.max_function_expr_depth;
    auto parsed = parse_script(text, std::move(source_name), opts);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return Ast(std::move(*parsed));
}

namespace {

// The body returns a plain Value and reports failure by throwing. Everything caught is stored
// first instead of returned at once, so that sweep_cells runs after success and failure alike,
// while the interpreter, the result and the scope still exist. After a failure it sees an empty
// result.
template <class F>
Result<Value> guarded(Interpreter& in, const Scope* scope, F&& body) {
    Value result;
    Error error;
    bool ok = false;
    try {
        result = body();
        ok = true;
    } catch (Failure& f) {
        if (f.error.kind == ErrorKind::Exit) {
            result = std::move(f.error.value);
            ok = true;
        } else {
            error = std::move(f.error);
        }
    } catch (const std::bad_alloc&) {
        error = Error::make(ErrorKind::DataTooLarge, "Out of memory");
    } catch (const std::length_error&) {
        // Standard containers throw length_error when asked for more than their maximum size, so
        // it is reported just like a failed allocation.
        error = Error::make(ErrorKind::DataTooLarge, "Out of memory");
    }
    in.sweep_cells(result, scope);
    if (!ok) return std::unexpected(std::move(error));
    return result;
}

}  // namespace

std::optional<std::chrono::steady_clock::time_point> deadline_after(daw::core::WaitClock& clock,
                                                                    std::optional<double> seconds) {
    // NaN fails the comparison and means no limit, as does a limit that would overflow the count.
    if (!seconds || !(*seconds < 1e9)) return std::nullopt;
    // A limit of 0.5 gives a deadline half a second from now, and -3 is raised to 0, so the
    // deadline is now. With a nanosecond clock, 1e9 seconds would be 1e18 ticks, within the
    // roughly 9.2e18 of a signed 64-bit count.
    return clock.now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(std::max(*seconds, 0.0)));
}

Result<Value> Engine::run(const Ast& ast, Scope& scope) const {
    if (!ast.data()) return std::unexpected(Error::make(ErrorKind::Runtime, "Script is not compiled"));
    Interpreter in(*this, *ast.data());
    return guarded(in, &scope, [&] { return in.run_main(&scope); });
}

Result<Value> Engine::run(const Ast& ast) const {
    // The scope lives only for this call, so the caller gets nothing back but the result.
    Scope scope;
    return run(ast, scope);
}

// Parse errors and run errors come back through the same Result; after a parse error nothing is
// run.
Result<Value> Engine::eval(std::string_view text) const {
    auto ast = compile(text);
    if (!ast) return std::unexpected(std::move(ast.error()));
    return run(*ast);
}

Result<Value> Engine::call_fn(const Ast& ast, std::string_view name, std::vector<Value> args) const {
    if (!ast.data()) return std::unexpected(Error::make(ErrorKind::Runtime, "Script is not compiled"));
    Interpreter in(*this, *ast.data());
    // There is no host scope, hence the null pointer, and no script position for a call made by
    // the host, hence the empty one. An `exit` inside the function still counts as success with
    // its value.
    return guarded(in, nullptr, [&] { return in.call_top([&] { return in.call_named(name, args, {}); }); });
}

// The Ast must be passed along because the interpreter is built on its data; the function pointer
// alone isn't enough.
Result<Value> Engine::call_fn_ptr(const Ast& ast, const FnPtr& fn, std::vector<Value> args) const {
    if (!ast.data()) return std::unexpected(Error::make(ErrorKind::Runtime, "Script is not compiled"));
    Interpreter in(*this, *ast.data());
    return guarded(in, nullptr, [&] { return in.call_top([&] { return in.call_fn_ptr(fn, args, {}); }); });
}

}  // namespace rhai
