#pragma once
// The tree-walking evaluator and the native function registry (internal to the engine).
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory_resource>
#include <memory>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <unordered_map>
#include <vector>

#include "rhai/ast.hpp"
#include "rhai/engine.hpp"

namespace rhai {

struct Overload {
    std::span<const Kind> kinds;  // in the registry's arena
    // A function without state of its own is a plain function and the word it was registered
    // with, which costs a registration nothing to keep; a closure is kept in `fn`.
    PlainFn plain = nullptr;
    const void* data = nullptr;
    NativeFn fn;
    bool changes_first = false;  // called as a method, it may change the object it is called on
    // Called as a method, it works on a copy that is stored back afterwards, so that the
    // functions it calls meanwhile still see the object.
    bool stores_back = false;
    // The object's tag goes with the change (`set_tag` sets it, `take` hands it on with the value):
    // the language changes the value in place, so the tag the script set stays.
    bool moves_tag = false;
    // `x.name` calls it as a property getter: only the library's functions the language names
    // getters; a function the host registers is a plain function.
    bool getter = false;
    // A host's function names itself in the runtime errors it raises, which the language's
    // own library leaves unnamed.
    bool named = false;

    Result<Value> call(CallContext& ctx, std::span<Value> args) const { return plain ? plain(data, ctx, args) : fn(ctx, args); }
};

// A captureless lambda, which is called without the state it does not have.
template <class F>
concept StatelessFn = std::is_empty_v<F> && std::is_default_constructible_v<F> &&
                      std::is_invocable_v<const F&, CallContext&, std::span<Value>>;

template <StatelessFn F>
Result<Value> call_stateless(const void*, CallContext& ctx, std::span<Value> args) {
    return F{}(ctx, args);
}

// The functions of a library or host by name. A program registers hundreds at every start, so
// names, kinds and groups live in one arena that is let go of at once.
struct Registry {
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using Group = std::pmr::vector<Overload>;

    Registry() = default;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    std::pmr::monotonic_buffer_resource arena{16 * 1024};
    std::pmr::unordered_map<std::pmr::string, Group, Hash, std::equal_to<>> fns{&arena};
    // Names whose form (name and kinds) was registered again, once per replacement.
    std::vector<std::string> replaced;

    // `named`: a host's function (see Overload::named).
    void add_plain(std::string_view name, std::span<const Kind> kinds, PlainFn fn, const void* data,
                   bool changes_first = false, bool named = false);
    void add_closure(std::string_view name, std::span<const Kind> kinds, NativeFn fn, bool changes_first = false,
                     bool named = false);
    template <class F>
    void add(std::string_view name, std::span<const Kind> kinds, F&& fn) {
        using Fn = std::remove_cvref_t<F>;
        if constexpr (StatelessFn<Fn>) add_plain(name, kinds, &call_stateless<Fn>, nullptr);
        else add_closure(name, kinds, NativeFn(std::forward<F>(fn)));
    }
    template <class F>
    void add(std::string_view name, std::initializer_list<Kind> kinds, F&& fn) {
        add(name, std::span<const Kind>(kinds.begin(), kinds.size()), std::forward<F>(fn));
    }
    Group& at(std::string_view name) { return fns.find(name)->second; }
    const Group* find(std::string_view name) const {
        auto it = fns.find(name);
        return it == fns.end() ? nullptr : &it->second;
    }

private:
    Overload& place(std::string_view name, std::span<const Kind> kinds, bool changes_first, bool named);
};

// The language's standard packages, built once and shared by every engine.
const Registry& standard_registry();
void register_core(Registry& r);
void register_strings(Registry& r);
void register_arrays(Registry& r);
void register_maths(Registry& r);
void register_blobs(Registry& r);

bool kind_fits(Kind k, const Value& v);
const Overload* select_overload(std::span<const Overload> group, std::span<const Value> args);

// An error on its way out of the evaluator.
struct Failure {
    Error error;
};

[[noreturn]] void raise(ErrorKind kind, std::string message, Position pos = {});

enum class Flow : std::uint8_t { None, Break, Continue, Return };

using DynVars = std::map<std::string, Value, std::less<>>;

// A list of a few plain items on the stack, moving to the heap past N: what a walk to a place
// records at each level, which a nested place rarely takes more than N of.
template <class T, std::size_t N>
class ShortList {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    void push_back(const T& v) {
        if (n_ < N) {
            inline_[n_] = v;
        } else {
            if (n_ == N) heap_.assign(inline_, inline_ + N);
            heap_.push_back(v);
        }
        ++n_;
    }
    template <class... A>
    void emplace_back(A&&... a) {
        push_back(T{std::forward<A>(a)...});
    }
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    void clear() {
        n_ = 0;
        heap_.clear();
    }
    T* begin() { return n_ <= N ? inline_ : heap_.data(); }
    T* end() { return begin() + n_; }
    T& operator[](std::size_t i) { return begin()[i]; }
    T& back() { return begin()[n_ - 1]; }

private:
    T inline_[N];
    std::size_t n_ = 0;
    std::vector<T> heap_;
};

struct Frame {
    std::size_t base = 0;
    std::size_t outer_base = 0;                 // eval: the calling frame's base
    const std::vector<Value>* captures = nullptr;
    Value* this_ptr = nullptr;
    bool this_constant = false;                 // a method called on a constant: `this` cannot change
    const AstData* ast = nullptr;
    Frame* caller = nullptr;                    // eval: the frame it runs for
    bool is_eval = false;
    // `f!(...)`: the caller's variables by name, in its frame at `outer_base`
    const std::vector<std::pair<std::string, int>>* caller_names = nullptr;
    std::unique_ptr<DynVars> dyn;               // variables made by eval, and the host's scope
    std::vector<std::string> constants;         // the host's constants among them
};

class Interpreter {
public:
    Interpreter(const Engine& engine, const AstData& root);
    ~Interpreter();

    Value run_main(Scope* scope);
    // Runs `body` (a call from the host) with an empty top-level frame.
    Value call_top(const std::function<Value()>& body);
    Value call_named(std::string_view name, std::vector<Value>& args, Position pos);
    // `first`, when given, takes back the first argument as a native function left it.
    Value call_fn_ptr(const FnPtr& fp, std::span<Value> args, Position pos, Value* first = nullptr);
    // The same for a pointer its caller holds where the script cannot change it while it runs (a
    // library function's callback): it is not copied first.
    Value call_held_fn_ptr(const FnPtr& fp, std::span<Value> args, Position pos, Value* first = nullptr);
    // Calls a script function through a pointer with `self` as `this`.
    Value call_with_this(const FnPtr& fp, std::span<Value> args, Value* self, Position pos);
    // The script function a pointer reaches with that many arguments of its own, if any.
    const FnDef* script_target(const FnPtr& fp, std::size_t nargs) const;

    const Engine& engine() const { return engine_; }
    const Limits& limits() const { return limits_; }
    // When the run's time limit ends it, if it has one.
    std::optional<std::chrono::steady_clock::time_point> deadline() const { return deadline_; }
    const AstData& root() const { return root_; }
    void note_fatal(const Error& e) {
        if (!fatal_) fatal_ = e;
    }
    // The value with everything inside it against the size limits.
    void check_size(const Value& v, Position pos) const;
    void check_sizes(const DataSizes& sizes, Position pos) const;
    std::string display(const Value& v, bool debug, Position pos, bool literal = false) const;
    // Cycles through shared cells would otherwise outlive the run: cells the result no longer
    // reaches are emptied when the run ends.
    void sweep_cells(const Value& result, const Scope* scope);

private:
    friend class Eval;
    const Engine& engine_;
    const AstData& root_;
    Limits limits_;
    std::uint64_t max_ops_;
    std::uint64_t ops_ = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::int64_t memory_base_ = 0;
    std::int64_t max_memory_ = INT64_MAX;
    std::uint32_t depth_ = 0;
    std::vector<Value> stack_;
    Frame* fr_ = nullptr;
    Frame* root_frame_ = nullptr;
    std::vector<bool> global_set_;  // the top-level constants declared so far, by slot (see read_global)
    Flow flow_ = Flow::None;
    bool chain_cut_ = false;
    bool read_only_seen_ = false;  // a constant was handed on: assignments look for it
    // A value read from a variable is the variable's value alone, never its constancy.
    static Value taken(Value v) {
        v.set_read_only(false);
        return v;
    }
    bool place_read_only(const Expr& target, const std::vector<Value>& keys);  // a `?.` met unit: the rest of its chain gives unit
    std::string_view assigned_type_;  // the type of the value an assignment stores, for its errors
    bool this_constant_ = false;       // the next script call is a method on a constant
    bool element_of_constant_ = false; // an assignment to a constant's element runs its checks
    Value flow_value_;
    std::optional<Error> fatal_;
    std::vector<Error> caught_;  // the errors of the catch blocks running, innermost last
    const char* stack_floor_ = nullptr;
    std::vector<WeakCell> cells_;
    std::vector<std::shared_ptr<AstData>> eval_asts_;
    // What an eval's variables in an inner block hid, given back when that block ends: a slot of
    // the frame (`name` empty) or a variable by name, which `had` tells whether it was there.
    struct Shadowed {
        Frame* frame;
        std::string name;
        std::size_t slot;
        Value old;
        bool had;
    };
    std::vector<Shadowed> shadowed_;
    void unshadow(std::size_t mark);

    template <class F>
    Result<Value> callback(Position pos, bool forgiving, F&& body);

    // The shared variables whose method-call chains are under way, with the call depth each
    // started at: a function called from inside such a chain may not touch that variable.
    struct ChainLock {
        const void* cell;
        std::uint32_t depth;
    };
    std::vector<ChainLock> chain_locks_;
    void check_unlocked(const Value& v, Position pos) const {
        if (!chain_locks_.empty() && v.is_shared()) check_unlocked_cell(v, pos);
    }
    void check_unlocked_cell(const Value& v, Position pos) const;
    void check_captures_unlocked(const FnPtr& fp, Position pos) const;
    const Value* chain_cell(const Expr& obj) const;

    // Counted at nearly every node: the common case stays inline, the checks out of line.
    [[gnu::always_inline]] void tick(Position pos, std::uint64_t n = 1) {
        const std::uint64_t before = ops_;
        ops_ += n;
        if (ops_ > max_ops_ || (before >> 6) != (ops_ >> 6)) [[unlikely]]
            ticked_past(pos, before);
    }
    void ticked_past(Position pos, std::uint64_t before);
    // Copying a function pointer's bound arguments counts one operation for each 64 of them, so
    // that a pointer curried again and again cannot spend time the operation limit does not see.
    void tick_curry(const FnPtr& fp, Position pos) {
        if (fp.curry.size() >= 64) tick(pos, fp.curry.size() / 64);
    }
    void check_memory(Position pos) const;
    void check_time(Position pos) const {
        if (deadline_ && engine_.clock().now() >= *deadline_) time_exceeded(pos);
    }
    [[noreturn]] void time_exceeded(Position pos) const;
    void check_stack(Position pos) const;

    Value eval(const Expr& e);
    static bool peekable(const Expr& e) { return e.kind == EK::Const || e.kind == EK::Local; }
    const Value* peek(const Expr& e) const {
        if (e.kind == EK::Const) return &e.value;
        const Value& v = stack_[fr_->base + static_cast<std::size_t>(e.slot)];
        return v.is_shared() ? &v.shared_get() : &v;
    }
    const Value* property_in_place(const Expr& k) const;
    // What an operand read in place counts: its own operations and, for a property, its map's.
    static unsigned in_place_ops(const Expr& k) { return k.ops + (k.kind == EK::Prop ? k.kids[0]->ops : 0u); }
    Value eval_block(const Expr& e);
    Value eval_statements(const Expr& e);  // a block's, its variables left as they are
    Value eval_binary(const Expr& e);
    void constant_property(const Expr& e);
    Value eval_unary(const Expr& e);
    Value eval_literal(const Expr& e);
    void eval_throw(const Expr& e);
    Value eval_call(const Expr& e);
    Value eval_method(const Expr& e);
    struct MethodCall;
    Value eval_curry_or_shared(const Expr& e, std::span<Value> args);
    bool read_method_object(MethodCall& m);
    Value call_pointer_as_method(MethodCall& m, const FnPtr& fp, std::span<Value> rest);
    Value call_pointer_on_object(MethodCall& m, const FnPtr& fp, std::span<Value> rest);
    // `site`: the call naming the function, when it is the method's own name
    Value call_native_method(MethodCall& m, const std::string& name, std::span<Value> all, const Expr* site = nullptr);
    Value eval_special(const Expr& e);
    Value eval_assign(const Expr& e);
    bool assigned_constant(const Expr& e);
    bool assign_local(const Expr& e, Value& rhs);
    void assign_to_place(const Expr& e, Value rhs);
    struct PlaceSizes;
    void set_place(const Expr& e, std::vector<Value>& keys, Value rhs, PlaceSizes& sizes);
    void op_assign_place(const Expr& e, std::vector<Value>& keys, Value rhs, PlaceSizes& sizes);
    bool assign_scalar_element(const Expr& target, const std::vector<Value>& keys, Value& rhs);
    bool op_assign_scalar(const Expr& e, const std::vector<Value>& keys, const Value& rhs);
    Value eval_for(const Expr& e);
    Value eval_loop(const Expr& e);
    Value eval_switch(const Expr& e);
    Value eval_try(const Expr& e);
    Value eval_closure(const Expr& e);
    Value eval_prop(const Expr& e);
    bool chain_ends(const Expr& e, const Value& obj);
    bool assignment_skipped(const Expr& target);
    Value eval_index(const Expr& e);
    Value eval_interp(const Expr& e);
    Value eval_eval(const Expr& e);
    Value run_eval_text(const Expr& e, const std::string& text);
    // The caller's slot of the latest visible variable of that name, or -1; `same_block` tells
    // whether it was declared in the block of the eval call.
    int visible_slot(const Expr& e, const std::string& name, bool& same_block) const;
    void make_eval_variable(const Expr& e, const std::string& name, const Value& made, Frame& caller, const AstData& ast);
    Value read_dyn(const std::string& name, Position pos);
    bool is_script_function(const std::string& name) const;
    bool contains(const Value& container, const Value& item, Position pos);
    bool constant_element(const Expr& e, const Expr& root);
    // A variable the compiled code could not place: made by eval, the host's, or the caller's
    // in a `f!(...)` call; null when there is none. `constant` tells whether it is the host's constant.
    Value* find_dyn(const std::string& name, bool* constant = nullptr);
    bool is_host_constant(const Expr& place) const;
    Value read_global(const std::string& name, Position pos);

    Value call_script(const FnDef& def, std::size_t base, Value* this_ptr, const std::vector<Value>* captures,
                      const AstData* ast, Position pos, const Expr* caller_scope = nullptr);
    Value call_script_args(const FnDef& def, std::span<Value> args, Value* this_ptr,
                           const std::vector<Value>* captures, const AstData* ast, Position pos);
    Value call_native(std::span<const Overload> group, std::string_view name, std::span<Value> args, Position pos,
                      const Overload** chosen = nullptr);
    // The form already chosen; `counted`: the call counts as an operation of its own.
    // `name`: the function's, for the runtime errors of a host's function.
    Value invoke(const Overload& overload, std::span<Value> args, Position pos, bool counted = true,
                 std::string_view name = {});
    const Registry::Group* find_native(std::string_view name) const;
    // The same for the name a call site gives, looked up once a run: the registries stay as they
    // are while a script runs, and the nodes of its code (and of the text it evals) stay too.
    const Registry::Group* find_native_at(const Expr& site);
    struct NativeSite {
        const Expr* site = nullptr;
        const Registry::Group* group = nullptr;
    };
    std::array<NativeSite, 256> native_sites_{};
    const FnDef* find_script(const std::string& name, std::size_t arity) const;
    // A script function for a `this` of that type: a method of that type only before one of any type.
    const FnDef* find_method(const std::string& name, std::size_t arity, const Value& self) const;
    void store_first_argument(const Expr& call, Value v);
    [[noreturn]] static void refuse_on_constant(const std::string& name, Position pos);
    static bool first_is_variable(const Expr& call);
    [[noreturn]] void not_found(std::string_view name, std::span<const Value> args, Position pos) const;
    [[noreturn]] void not_fn_ptr(const Value& v, Position pos) const;
    Value dispatch(const std::string& name, std::span<Value> args, Position pos, const Expr* site);

    // The keys of a place being assigned, in a list an earlier assignment left (with its room):
    // a loop setting elements then asks the allocator for nothing. Assignments nest (an index
    // may call a function that assigns), so each takes a list of its own.
    std::vector<std::vector<Value>> spare_keys_;
    struct KeyList {
        Interpreter& in;
        std::vector<Value> keys;
        bool leased = false;
        // A place without an index has no keys, and takes no list.
        KeyList(Interpreter& i, const Expr& place) : in(i) {
            for (const Expr* p = &place; p->kind == EK::Prop || p->kind == EK::Index; p = p->kids[0].get())
                leased = leased || p->kind == EK::Index;
            if (leased && !in.spare_keys_.empty()) {
                keys = std::move(in.spare_keys_.back());
                in.spare_keys_.pop_back();
            }
        }
        ~KeyList() {
            if (!leased) return;
            keys.clear();
            if (keys.capacity() <= 16) in.spare_keys_.push_back(std::move(keys));
        }
        KeyList(const KeyList&) = delete;
        KeyList& operator=(const KeyList&) = delete;
    };

    // Places that can be assigned: resolved after the index values are known.
    bool is_place(const Expr& e) const;
    void collect_keys(const Expr& e, std::vector<Value>& keys);
    // The data sizes of the arrays and maps on the way to a place being changed, kept up to date
    // through the change: what each level's item held before, recorded before the change, is
    // replaced by what it holds after, from the innermost level out (when the change is done, or
    // else as the change is left).
    struct PlaceSizes {
        enum class Mode : std::uint8_t { Keep, Record, Settle } mode = Mode::Keep;
        ShortList<DataSizes, 4> before;
        struct Level {
            Value* container;
            Value* item;
        };
        ShortList<Level, 4> levels;  // Settle: each container and its item
        Interpreter* in = nullptr;
        const Expr* target = nullptr;
        const std::vector<Value>* keys = nullptr;
        ~PlaceSizes();
    };
    // Records the sizes on the way to `target` (a property or an index), and the levels the walk
    // passed; the item there, if any.
    Value* record_place(PlaceSizes& sizes, const Expr& target, const std::vector<Value>& keys);
    // Brings them up to date after the change; the innermost array or map on the way, if any.
    Value* settle_place(PlaceSizes& sizes);
    // The same from the levels a walk has recorded, none of which the change moved.
    Value* settle_levels(PlaceSizes& sizes);
    void settle_assigned(PlaceSizes& sizes, const Expr& target, Position pos);
    Value* walk(const Expr& e, const std::vector<Value>& keys, std::size_t& k, bool create,
                PlaceSizes* sizes = nullptr, bool inner = false);
    Value* root_ref(const Expr& e);
    Value* variable_ref(const Expr& e);
    void assign_to_value_read(const Expr& target, const Value& v);
    Value index_object_read(const Expr& target, const Value& v, const std::vector<Value>& keys);
    void assign_place(const Expr& target, Value v, std::vector<Value>& keys, Position at,
                      PlaceSizes* sizes = nullptr);
    void assign_span(Value& base, const Value& range, const Value& v, Position pos);
    // The value whose tag `e` reads, when `e` is `x.tag` of a place holding no map.
    Value* tag_of_value(const Expr& e, const std::vector<Value>& keys, PlaceSizes* sizes);
    bool assign_tag_bits(const Expr& target, const Value& v, const std::vector<Value>& keys, Position at,
                         PlaceSizes* sizes);

    Value binary(Op op, const Value& a, const Value& b, Position pos);
    // `a op= b`: the operator, or the language's own op-assignment where it has one.
    Value op_assign(Op op, const Value& a, const Value& b, Position pos);
    std::optional<Value> compare(Op op, const Value& a, const Value& b, Position pos);
    bool script_equal(const Value& a, const Value& b, Position pos) const;
    std::optional<Value> blob_add(const Value& a, const Value& b, Position pos);
    Value make_shared_slot(Value& slot);
    Value index_value(const Value& obj, const Value& idx, Position pos, Position idx_pos);
    Value property_value(const Value& obj, const std::string& name, Position pos);

    friend class CallContext;
};

Error in_function_call(const FnDef& def, Error inner, Position pos);
// Whether the language works the operator on these values itself rather than through a
// function of its library (which counts as one more operation).
bool builtin_operator(Op op, const Value& a, const Value& b);
std::optional<Value> integer_binary(Op op, std::int64_t x, std::int64_t y, Position pos);
std::string fn_not_found_text(std::string_view name, std::span<const Value> args);
std::string_view op_name(Op op);
// `a - b` of two timestamps: seconds, negative when `b` is the later.
double timestamp_difference(const Value& a, const Value& b);

}  // namespace rhai
