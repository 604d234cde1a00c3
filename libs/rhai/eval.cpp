// The evaluator: walks the node tree, with the operation count, call depth, value sizes and
// native stack checked as it goes.
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "core/number_text.hpp"
#include "core/utf8.hpp"
#include "rhai/format.hpp"
#include "rhai/interp.hpp"
#include "rhai/stdlib.hpp"

namespace rhai {

void raise(ErrorKind kind, std::string message, Position pos) {
    throw Failure{Error::make(kind, std::move(message), pos)};
}

std::string_view op_name(Op op) {
    switch (op) {
    case Op::Add: return "+";
    case Op::Sub: return "-";
    case Op::Mul: return "*";
    case Op::Div: return "/";
    case Op::Mod: return "%";
    case Op::Pow: return "**";
    case Op::Shl: return "<<";
    case Op::Shr: return ">>";
    case Op::BitAnd: return "&";
    case Op::BitOr: return "|";
    case Op::BitXor: return "^";
    case Op::Eq: return "==";
    case Op::Ne: return "!=";
    case Op::Lt: return "<";
    case Op::Le: return "<=";
    case Op::Gt: return ">";
    case Op::Ge: return ">=";
    case Op::In: return "in";
    case Op::NotIn: return "!in";
    case Op::Range: return "..";
    case Op::RangeIncl: return "..=";
    case Op::Coalesce: return "??";
    case Op::None: return "=";
    }
    return "?";
}

std::string fn_not_found_text(std::string_view name, std::span<const Value> args) {
    std::string s = "Function not found: ";
    s += name;
    s += " (";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) s += ", ";
        // the language names the string parameter by the forms it takes
        s += args[i].is_string() ? "&str | ImmutableString | String" : args[i].type_name();
    }
    s += ")";
    return s;
}

namespace {

std::int64_t index_from(std::int64_t i, std::size_t len, bool& ok) {
    auto n = static_cast<std::int64_t>(len);
    if (i < 0) i += n;
    ok = i >= 0 && i < n;
    return i;
}

[[noreturn]] void out_of_bounds(ErrorKind kind, std::int64_t i, std::size_t len, Position pos) {
    throw Failure{Error::bounds(kind, i, static_cast<std::int64_t>(len), pos)};
}

// An error of a helper, placed where the script met it.
[[noreturn]] void raise_at(Error e, Position pos) {
    e.position = pos;
    throw Failure{std::move(e)};
}

[[noreturn]] void mismatch(std::string_view requested, const Value& actual, Position pos) {
    throw Failure{Error::mismatch_of(requested, actual, pos)};
}

[[noreturn]] void unknown_property(const std::string& name, const Value& obj, Position pos) {
    raise(ErrorKind::DotExpr, "Unknown property '" + name + "' - a getter is not registered for type '" + obj.type_name() + "'",
          pos);
}

[[noreturn]] void no_setter(const std::string& name, const Value& obj, std::string_view assigned, Position pos) {
    raise(ErrorKind::DotExpr, "No writable property '" + name + "' - a setter is not registered for type '" + obj.type_name() +
                                  "' to handle '" + std::string(assigned) + "'",
          pos);
}

// The language's one property setter on values other than maps: every value's tag, set from an integer.
bool has_setter(const std::string& name, std::string_view assigned) { return name == "tag" && assigned == "i64"; }

// An integer index into `len` items, from the end when negative; an error when outside them.
std::size_t position_in(const Value& idx, std::size_t len, ErrorKind kind, Position pos) {
    if (!idx.is_int()) throw Failure{Error::mismatch_of("i64", idx, pos)};
    bool ok;
    const std::int64_t i = index_from(idx.as_int(), len, ok);
    if (!ok) out_of_bounds(kind, idx.as_int(), len, pos);
    return static_cast<std::size_t>(i);
}

// A value without a payload, which no other holder shares.
bool is_scalar(const Value& v) {
    const Type t = v.type();
    return t == Type::Unit || t == Type::Bool || t == Type::Int || t == Type::Float || t == Type::Char;
}

// A condition that is not a bool.
void need_bool(const Value& v, Position pos) {
    if (!v.is_bool()) mismatch("bool", v, pos);
}

}  // namespace

extern "C" void* __libc_stack_end;  // the loader's record of where the main thread's stack began

namespace {

// The lowest address of the main thread's stack as the thread library finds it (the top of the
// stack's mapping less the stack's limit), but without reading the process's memory map, where a
// program that runs one script would spend a tenth of its start: the kernel puts the program's
// file name at the top of that mapping. Null elsewhere or without a limit.
const char* main_thread_stack_low() {
    if (::getpid() != ::gettid()) return nullptr;
    rlimit limit{};
    if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return nullptr;
    const auto* name = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    if (!name || name < static_cast<const char*>(__libc_stack_end)) return nullptr;
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t top = (reinterpret_cast<std::uintptr_t>(name) + std::strlen(name) + 1 + page - 1) & ~(page - 1);
    if (limit.rlim_cur >= top) return nullptr;
    return reinterpret_cast<const char*>(top - limit.rlim_cur);
}

const char* thread_stack_floor() {
    std::size_t size = 0;
    const char* low = main_thread_stack_low();
    if (low) {
        size = static_cast<std::size_t>(static_cast<const char*>(__libc_stack_end) - low);
    } else {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0) return nullptr;
        void* addr = nullptr;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr) low = static_cast<const char*>(addr);
        pthread_attr_destroy(&attr);
        if (!low) return nullptr;
    }
    return low + std::min<std::size_t>(size / 2, 256 * 1024);
}

}  // namespace

const char* native_stack_floor() {
    // Leave room below the deepest call for natives and the error path; each thread looks its
    // stack up once.
    thread_local const char* floor = thread_stack_floor();
    return floor;
}

Interpreter::Interpreter(const Engine& engine, const AstData& root)
    : engine_(engine), root_(root), limits_(engine.limits()) {
    max_ops_ = limits_.max_operations == 0 ? UINT64_MAX : limits_.max_operations;
    if (limits_.max_string_size == 0) limits_.max_string_size = SIZE_MAX;
    if (limits_.max_array_size == 0) limits_.max_array_size = SIZE_MAX;
    if (limits_.max_map_size == 0) limits_.max_map_size = SIZE_MAX;
    if (limits_.max_memory != 0) max_memory_ = static_cast<std::int64_t>(std::min<std::size_t>(limits_.max_memory, INT64_MAX / 2));
    memory_base_ = Value::live_bytes();
    stack_.reserve(256);
    stack_floor_ = native_stack_floor();
    deadline_ = limits_.max_seconds && limits_.deadline ? limits_.deadline
                                                        : deadline_after(engine_.clock(), limits_.max_seconds);
}

void Interpreter::ticked_past(Position pos, std::uint64_t before) {
    if (ops_ > max_ops_) raise(ErrorKind::TooManyOperations, "Too many operations", pos);
    if ((before >> 6) != (ops_ >> 6)) {
        check_memory(pos);
        check_time(pos);
    }
}

void Interpreter::time_exceeded(Position pos) const {
    raise(ErrorKind::TimeLimit, "the script ran longer than " + daw::core::shortest_text(*limits_.max_seconds) + " s",
          pos);
}

Interpreter::~Interpreter() = default;

void Interpreter::check_stack(Position pos) const {
    char probe = 0;
    if (stack_floor_ && &probe < stack_floor_) raise(ErrorKind::StackOverflow, "Stack overflow", pos);
}

void Interpreter::check_memory(Position pos) const {
    if (Value::live_bytes() - memory_base_ > max_memory_)
        raise(ErrorKind::DataTooLarge, "Script data exceeds the memory limit of " + std::to_string(max_memory_) + " bytes", pos);
}

void Interpreter::check_size(const Value& value, Position pos) const {
    const Value& v = value.flat();
    if (!v.payload()) return;  // numbers and the like hold no memory that could grow
    v.recount();
    check_memory(pos);
    check_sizes(v.data_sizes(), pos);
}

void Interpreter::check_sizes(const DataSizes& sizes, Position pos) const {
    if (sizes.arrays > limits_.max_array_size) throw Failure{Error::too_large("array", pos)};
    if (sizes.maps > limits_.max_map_size) throw Failure{Error::too_large("map", pos)};
    if (sizes.strings > limits_.max_string_size) throw Failure{Error::too_large("string", pos)};
}

std::string Interpreter::display(const Value& v, bool debug, Position pos, bool literal) const {
    std::string out;
    switch (format_value(out, v, debug, limits_.max_string_size, 0, literal)) {
    case FormatStatus::Ok: return out;
    case FormatStatus::TooLong:
        throw Failure{Error::too_large("string", pos)};
    case FormatStatus::TooDeep: raise(ErrorKind::NestingTooDeep, "Value is nested too deeply to be shown", pos);
    }
    return out;
}

// ---------------------------------------------------------------- running

Value Interpreter::run_main(Scope* scope) {
    Frame top;
    top.ast = &root_;
    top.base = 0;
    if (scope && scope->size()) {
        top.dyn = std::make_unique<DynVars>();
        for (auto& var : scope->vars()) {
            (*top.dyn)[var.name] = var.value;
            if (var.constant) top.constants.push_back(var.name);
        }
    }
    stack_.resize(static_cast<std::size_t>(root_.main_slots));
    if (root_.global_namespace) global_set_.assign(static_cast<std::size_t>(root_.main_slots), false);
    fr_ = &top;
    root_frame_ = &top;
    Value result;
    try {
        result = eval(*root_.main);
        if (flow_ == Flow::Return) result = std::move(flow_value_);
        flow_ = Flow::None;
    } catch (...) {
        fr_ = nullptr;
        root_frame_ = nullptr;
        throw;
    }
    if (scope) {
        for (auto& var : scope->vars()) {
            auto it = top.dyn ? top.dyn->find(var.name) : DynVars::iterator{};
            if (top.dyn && it != top.dyn->end()) var.value = it->second.flattened();
        }
        if (top.dyn)
            for (auto& [name, value] : *top.dyn)
                if (!scope->get(name)) scope->set(name, value.flattened());
        for (const auto& [name, slot] : root_.top_names) scope->set(name, stack_[static_cast<std::size_t>(slot)].flattened());
    }
    fr_ = nullptr;
    root_frame_ = nullptr;
    return result.flattened();
}

namespace {

// Calls `visit` for each value directly inside `v`.
template <class F>
void for_children(const Value& v, F&& visit) {
    switch (v.type()) {
    case Type::Shared: visit(v.shared_get()); break;
    case Type::Array:
        for (const Value& e : v.as_array()) visit(e);
        break;
    case Type::Map:
        for (const auto& [k, e] : v.as_map()) visit(e);
        break;
    case Type::FnPtr:
        for (const Value& e : v.as_fn_ptr().curry) visit(e);
        for (const Value& e : v.as_fn_ptr().captures) visit(e);
        break;
    default: break;
    }
}

// Payloads reachable from the roots, the roots' own payloads included.
std::unordered_set<const void*> reachable(std::vector<const Value*> todo) {
    std::unordered_set<const void*> seen;
    while (!todo.empty()) {
        const Value* v = todo.back();
        todo.pop_back();
        if (!v->payload() || !seen.insert(v->payload()).second) continue;
        for_children(*v, [&](const Value& c) { todo.push_back(&c); });
    }
    return seen;
}

}  // namespace

void Interpreter::sweep_cells(const Value& result, const Scope* scope) {
    if (cells_.empty()) return;
    std::vector<const Value*> roots{&result};
    if (scope)
        for (const auto& var : scope->vars()) roots.push_back(&var.value);
    std::unordered_set<const void*> seen = reachable(roots);
    // A cell the result no longer reaches is garbage; a cell that reaches itself would keep
    // itself alive after the run. Both are emptied (a returned closure on such a cycle then
    // sees unit in that variable).
    std::vector<Value> dropped;
    for (auto& w : cells_) {
        std::shared_ptr<void> cell = w.lock();
        if (!cell) continue;
        auto* inner = static_cast<Value*>(cell.get());
        bool clear = !seen.count(cell.get()) || reachable({inner}).count(cell.get()) > 0;
        if (!clear) continue;
        dropped.push_back(std::move(*inner));
        *inner = Value();
    }
    cells_.clear();
}

// ---------------------------------------------------------------- evaluation

Value Interpreter::eval(const Expr& e) {
    if (e.ops) tick(e.pos, e.ops);
    switch (e.kind) {
    case EK::Const: return e.value;
    case EK::Local: return taken(stack_[fr_->base + static_cast<std::size_t>(e.slot)].flat());
    case EK::Capture: {
        const Value& cell = (*fr_->captures)[static_cast<std::size_t>(e.slot)];
        check_unlocked(cell, e.pos);
        return taken(cell.flat());
    }
    case EK::Outer: return taken(stack_[fr_->outer_base + static_cast<std::size_t>(e.slot)].flat());
    case EK::DynVar: return taken(read_dyn(e.name, e.pos));
    case EK::GlobalVar: return read_global(e.name, e.pos);
    case EK::This:
        if (!fr_->this_ptr) raise(ErrorKind::UnboundThis, "'this' not bound", e.pos);
        return taken(fr_->this_ptr->flat());
    case EK::Block: return eval_block(e);
    case EK::Binary: return eval_binary(e);
    case EK::And: {
        Value a = eval(*e.kids[0]);
        if (flow_ != Flow::None) return Value();
        need_bool(a, e.kids[0]->pos);
        if (!a.as_bool()) return Value(false);
        Value b = eval(*e.kids[1]);
        if (flow_ != Flow::None) return Value();
        need_bool(b, e.kids[1]->pos);
        return b;
    }
    case EK::Or: {
        Value a = eval(*e.kids[0]);
        if (flow_ != Flow::None) return Value();
        need_bool(a, e.kids[0]->pos);
        if (a.as_bool()) return Value(true);
        Value b = eval(*e.kids[1]);
        if (flow_ != Flow::None) return Value();
        need_bool(b, e.kids[1]->pos);
        return b;
    }
    case EK::Coalesce: {
        Value a = eval(*e.kids[0]);
        if (flow_ != Flow::None || !a.is_unit()) return a;
        return eval(*e.kids[1]);
    }
    case EK::Neg:
    case EK::Plus:
    case EK::Not: return eval_unary(e);
    case EK::Interp: return eval_interp(e);
    case EK::ArrayLit:
    case EK::MapLit: return eval_literal(e);
    case EK::Prop: return eval_prop(e);
    case EK::Index: return eval_index(e);
    case EK::Call: return eval_call(e);
    case EK::MethodCall: return eval_method(e);
    case EK::Assign: return eval_assign(e);
    case EK::Closure: return eval_closure(e);
    case EK::If: {
        Value c = eval(*e.kids[0]);
        if (flow_ != Flow::None) return Value();
        need_bool(c, e.kids[0]->pos);
        if (c.as_bool()) return eval(*e.kids[1]);
        if (e.kids.size() > 2) return eval(*e.kids[2]);
        return Value();
    }
    case EK::Switch: return eval_switch(e);
    case EK::Let: {
        Value v = e.kids.empty() ? Value() : eval(*e.kids[0]);
        v.set_read_only(false);
        stack_[fr_->base + static_cast<std::size_t>(e.slot)] = std::move(v);
        if (e.flag && fr_ == root_frame_ && !global_set_.empty()) global_set_[static_cast<std::size_t>(e.slot)] = true;
        return Value();
    }
    case EK::While:
    case EK::Loop:
    case EK::Do: return eval_loop(e);
    case EK::For: return eval_for(e);
    case EK::Break:
        flow_value_ = e.kids.empty() ? Value() : eval(*e.kids[0]);
        flow_ = Flow::Break;
        return Value();
    case EK::Continue: flow_ = Flow::Continue; return Value();
    case EK::Return: {
        Value v = e.kids.empty() ? Value() : eval(*e.kids[0]);
        if (flow_ != Flow::None) return Value();
        flow_value_ = std::move(v);
        flow_ = Flow::Return;
        return Value();
    }
    case EK::Throw: eval_throw(e); return Value();
    case EK::Try: return eval_try(e);
    case EK::Import: {
        Value path = eval(*e.kids[0]);
        if (!path.is_string()) mismatch("string", path, e.kids[0]->pos);
        raise(ErrorKind::ModuleNotFound, "Module not found: " + path.as_string(), e.kids[0]->pos);
    }
    case EK::ModulePath: raise(ErrorKind::ModuleNotFound, "Module not found: " + e.name, e.pos);
    case EK::Nop: return Value();
    }
    return Value();
}

// `x.name` of a map in a local variable, read where it is as evaluating it would read it (unit
// where the map has no such property); null for anything else.
const Value* Interpreter::property_in_place(const Expr& k) const {
    if (k.kind != EK::Prop || k.chain || k.flag || k.kids[0]->kind != EK::Local) return nullptr;
    const Value* map = peek(*k.kids[0]);
    if (!map->is_map()) return nullptr;
    static const Value unit;
    const Value* v = map->as_map().get(k.name);
    return v ? &v->flat() : &unit;
}

Value Interpreter::eval_binary(const Expr& e) {
    // Constants and local variables are read in place rather than copied. Reading them has
    // no side effects, so the other operand may be evaluated first, unless it may change the
    // variable on the left.
    const Expr& ka = *e.kids[0];
    const Expr& kb = *e.kids[1];
    Value ta, tb;
    // A property is read in its map, which the other operand cannot change; a variable only
    // after the other operand, whose evaluation may move the stack.
    const Value* pa = e.ordered || ka.kind != EK::Prop ? nullptr : property_in_place(ka);
    const bool peek_a = pa || (peekable(ka) && !e.ordered);
    if (!peek_a) {
        ta = eval(ka);
        if (flow_ != Flow::None) return Value();
        pa = &ta;
    }
    const Value* pb = peekable(kb) ? peek(kb) : kb.kind == EK::Prop ? property_in_place(kb) : nullptr;
    const bool peek_b = pb;
    if (!pb) {
        tb = eval(kb);
        if (flow_ != Flow::None) return Value();
        pb = &tb;
    }
    if (!pa) pa = peek(ka);
    // operands read in place count as they would when evaluated
    if (const unsigned read = (peek_a ? in_place_ops(ka) : 0u) + (peek_b ? in_place_ops(kb) : 0u)) tick(e.pos, read);
    const Value& a = *pa;
    const Value& b = *pb;
    if (a.is_int() && b.is_int()) {
        std::int64_t x = a.as_int(), y = b.as_int(), r = 0;
        switch (e.op) {
        case Op::Add:
            if (__builtin_add_overflow(x, y, &r)) break;
            return Value(r);
        case Op::Sub:
            if (__builtin_sub_overflow(x, y, &r)) break;
            return Value(r);
        case Op::Mul:
            if (__builtin_mul_overflow(x, y, &r)) break;
            return Value(r);
        case Op::Lt: return Value(x < y);
        case Op::Le: return Value(x <= y);
        case Op::Gt: return Value(x > y);
        case Op::Ge: return Value(x >= y);
        case Op::Eq: return Value(x == y);
        case Op::Ne: return Value(x != y);
        default: break;
        }
        // The language's own integer operators fail at no position: a caught error has no line.
        if (auto r = integer_binary(e.op, x, y, Position{})) return std::move(*r);
    }
    if (!builtin_operator(e.op, a, b)) tick(e.pos);
    return binary(e.op, a, b, e.pos);
}

Value Interpreter::eval_unary(const Expr& e) {
    Value a = eval(*e.kids[0]);
    if (flow_ != Flow::None) return Value();
    switch (e.kind) {
    case EK::Neg:
        if (a.is_int()) {
            if (a.as_int() == INT64_MIN) raise(ErrorKind::Arithmetic, "Negation overflow: -" + a.to_display(), e.pos);
            return Value(-a.as_int());
        }
        if (a.is_float()) return Value(-a.as_float());
        break;
    case EK::Plus:
        if (a.is_int() || a.is_float()) return a;
        break;
    default:
        if (a.is_bool()) return Value(!a.as_bool());
        break;
    }
    Value arg[1] = {a};
    return dispatch(e.kind == EK::Neg ? "-" : e.kind == EK::Plus ? "+" : "!", arg, e.pos, nullptr);
}

Value Interpreter::eval_literal(const Expr& e) {
    // The limits hold after each item, so that the first to pass one names it.
    DataSizes total;
    auto add = [&](const Value& item, bool in_map) {
        total += Value::item_sizes(item, in_map);
        check_sizes(total, e.pos);
    };
    if (e.kind == EK::ArrayLit) {
        if (e.kids.size() > limits_.max_array_size)
            throw Failure{Error::too_large("array", e.pos)};
        Array a;
        a.reserve(e.kids.size());
        for (const auto& k : e.kids) {
            a.push_back(eval(*k));
            if (flow_ != Flow::None) return Value();
            a.back().set_read_only(false);
            add(a.back(), false);
        }
        return Value(std::move(a));
    }
    if (e.kids.size() > limits_.max_map_size)
        throw Failure{Error::too_large("map", e.pos)};
    Map m;
    m.reserve(e.kids.size());
    for (std::size_t i = 0; i < e.kids.size(); ++i) {
        auto [it, added] = m.insert_or_assign(e.keys[i], eval(*e.kids[i]));
        if (flow_ != Flow::None) return Value();
        it->second.set_read_only(false);
        if (added) add(it->second, true);
    }
    return Value(std::move(m));
}

void Interpreter::eval_throw(const Expr& e) {
    if (e.flag && !caught_.empty()) {
        // `throw;` in a catch block throws the caught error again, from here
        Error again = caught_.back();
        again.position = e.pos;
        throw Failure{std::move(again)};
    }
    Value v = e.kids.empty() ? Value() : eval(*e.kids[0]);
    if (flow_ != Flow::None) return;
    Error err;
    err.kind = ErrorKind::Runtime;
    err.message = display(v, false, e.pos);
    err.value = std::move(v);
    err.position = e.pos;
    throw Failure{std::move(err)};
}

Value Interpreter::eval_block(const Expr& e) {
    struct Unshadow {
        Interpreter& in;
        std::size_t mark;
        ~Unshadow() {
            if (in.shadowed_.size() > mark) in.unshadow(mark);
        }
    } unshadow{*this, shadowed_.size()};
    Value v;
    for (const auto& s : e.kids) {
        v = eval(*s);
        if (flow_ != Flow::None) return Value();
    }
    return v;
}

Value Interpreter::eval_interp(const Expr& e) {
    std::string out;
    for (const auto& k : e.kids) {
        if (k->kind == EK::Const && k->value.is_string()) {
            if (k->ops) tick(k->pos, k->ops);
            out += k->value.as_string();
        } else {
            Value v = eval(*k);
            if (flow_ != Flow::None) return Value();
            // the compiler writes a text of constants itself, lists and maps in its own form
            const bool literal = e.ordered && (v.is_array() || v.is_map());
            if (v.is_string()) out += v.as_string();
            else out += display(v, false, k->pos, literal);
        }
        if (out.size() > limits_.max_string_size) check_size(Value(out), e.pos);
    }
    return Value(std::move(out));
}

Value* Interpreter::find_dyn(const std::string& name, bool* constant) {
    for (Frame* f = fr_; f; f = f->is_eval || f->caller_names ? f->caller : nullptr) {
        if (f->dyn) {
            auto it = f->dyn->find(name);
            if (it != f->dyn->end()) {
                if (constant) *constant = std::find(f->constants.begin(), f->constants.end(), name) != f->constants.end();
                return &it->second;
            }
        }
        if (f->caller_names)
            for (auto it = f->caller_names->rbegin(); it != f->caller_names->rend(); ++it)
                if (it->first == name) return &stack_[f->outer_base + static_cast<std::size_t>(it->second & ~kConstantSlot)];
    }
    return nullptr;
}

bool Interpreter::is_script_function(const std::string& name) const {
    return root_.by_name.count(name) || (fr_->ast && fr_->ast->by_name.count(name));
}

Value Interpreter::read_dyn(const std::string& name, Position pos) {
    if (const Value* v = find_dyn(name)) return v->flat();
    // A script function's bare name is a pointer to it.
    if (is_script_function(name)) {
        FnPtr fp;
        fp.name = name;
        return Value(std::move(fp));
    }
    raise(ErrorKind::VariableNotFound, "Variable not found: " + name, pos);
}

bool Interpreter::is_host_constant(const Expr& place) const {
    const Expr* root = &place;
    while (root->kind == EK::Prop || root->kind == EK::Index) root = root->kids[0].get();
    if (root->kind != EK::DynVar || !root_frame_) return false;
    bool constant = false;
    const_cast<Interpreter*>(this)->find_dyn(root->name, &constant);
    return constant;
}

Value Interpreter::read_global(const std::string& name, Position pos) {
    // `global::` names the script's top-level constants once declared, where the script has
    // functions; a script without any has no such namespace
    const Frame* f = fr_;
    while (f && f->is_eval) f = f->caller;
    if (f == root_frame_ && !root_.global_namespace) raise(ErrorKind::VariableNotFound, "Variable not found: global::" + name, pos);
    auto handed = [&](const Value& constant) {
        Value v = constant.flat();
        v.set_read_only(true);
        read_only_seen_ = true;
        return v;
    };
    auto it = root_.global_consts.find(name);
    const auto slot = it == root_.global_consts.end() ? global_set_.size() : static_cast<std::size_t>(it->second);
    if (root_frame_ && slot < global_set_.size() && global_set_[slot]) return handed(stack_[root_frame_->base + slot]);
    if (root_frame_ && root_frame_->dyn) {
        auto d = root_frame_->dyn->find(name);
        if (d != root_frame_->dyn->end()) return handed(d->second);
    }
    raise(ErrorKind::VariableNotFound, "Variable not found: global::" + name, pos);
}

// ---------------------------------------------------------------- loops

Value Interpreter::eval_loop(const Expr& e) {
    const Expr& body = *e.kids[e.kind == EK::Do ? 0 : e.kids.size() - 1];
    auto cond_true = [&](const Expr& c) {
        Value v = eval(c);
        if (flow_ != Flow::None) return false;
        need_bool(v, c.pos);
        return v.as_bool();
    };
    // a loop without a condition counts each empty turn; a condition counts for itself
    const bool empty_loop = e.kind == EK::Loop && body.kids.empty();
    while (true) {
        if (empty_loop) tick(body.pos);
        if (e.kind == EK::While && !cond_true(*e.kids[0])) break;
        if (flow_ != Flow::None) return Value();
        eval(body);
        if (flow_ == Flow::Break) {
            flow_ = Flow::None;
            return std::move(flow_value_);
        }
        if (flow_ == Flow::Continue) {
            flow_ = Flow::None;
            // the language goes straight back to a `do` loop's body, its condition untested
            if (e.kind == EK::Do) continue;
        }
        if (flow_ == Flow::Return) return Value();
        if (e.kind == EK::Do) {
            bool c = cond_true(*e.kids[1]);
            if (flow_ != Flow::None) return Value();
            if (c == e.flag) break;  // `while` stops on false, `until` on true
        }
    }
    return Value();
}

Value Interpreter::eval_for(const Expr& e) {
    // `for x in range(from, to, step)` walks the numbers without making them into an array.
    const Expr& src = *e.kids[0];
    Value it;
    std::int64_t step_from = 0, step_to = 0, stride = 0;
    if (src.kind == EK::Call && src.name == "range" && src.kids.size() == 3 && !find_script("range", 3)) {
        Value args[3];
        for (std::size_t i = 0; i < 3; ++i) {
            args[i] = eval(*src.kids[i]);
            if (flow_ != Flow::None) return Value();
        }
        if (args[0].is_int() && args[1].is_int() && args[2].is_int()) {
            if (src.ops) tick(src.pos, src.ops);
            tick(src.pos);  // the call of `range` this stands for
            step_from = args[0].as_int();
            step_to = args[1].as_int();
            stride = args[2].as_int();
            if (stride == 0) throw Failure{stdlib::zero_step(src.pos)};
        } else {
            it = dispatch("range", args, src.pos, nullptr);
        }
    } else {
        it = eval(src);
    }
    if (flow_ != Flow::None) return Value();
    const Expr& body = *e.kids[1];
    auto var = static_cast<std::size_t>(e.slot);
    std::int64_t counter = 0;
    // Returns false when the loop ends.
    // The loop variables are one variable each for the whole loop: closures that capture them
    // all see their latest values.
    stack_[fr_->base + var] = Value();
    if (e.slot2 >= 0) stack_[fr_->base + static_cast<std::size_t>(e.slot2)] = Value();
    auto set = [this](std::size_t slot, Value&& v) {
        Value& cell = stack_[fr_->base + slot];
        if (cell.is_shared()) cell.shared_ref() = std::move(v);
        else cell = std::move(v);
    };
    const bool block = body.kind == EK::Block;
    const bool empty = block && body.kids.empty();
    Value broke;
    auto step = [&](Value&& v) -> bool {
        if (empty) tick(e.pos);
        set(var, std::move(v));
        if (e.slot2 >= 0) set(static_cast<std::size_t>(e.slot2), Value(counter++));
        if (block) eval_block(body);
        else eval(body);
        if (flow_ == Flow::None) return true;
        if (flow_ == Flow::Continue) {
            flow_ = Flow::None;
            return true;
        }
        if (flow_ == Flow::Break) {
            flow_ = Flow::None;
            broke = std::move(flow_value_);  // `break value` is the loop's value
        }
        return false;
    };
    if (stride != 0) {
        Iter::ints(step_from, step_to, stride).walk(step);
        return broke;
    }
    switch (it.type()) {
    case Type::Range:
        for (std::int64_t i = it.range_start(); i < it.range_end(); ++i)
            if (!step(Value(i))) break;
        break;
    case Type::RangeInclusive:
        for (std::int64_t i = it.range_start(); i <= it.range_end(); ++i) {
            if (!step(Value(i))) break;
            if (i == INT64_MAX) break;
        }
        break;
    case Type::Array: {
        Value hold = it;  // the loop walks the array as it was when the loop began
        const Array& a = hold.as_array();
        for (const Value& v : a)
            if (!step(Value(v))) break;
        break;
    }
    case Type::Blob: {
        Value hold = it;
        for (std::uint8_t byte : hold.as_blob())
            if (!step(Value(static_cast<std::int64_t>(byte)))) break;
        break;
    }
    case Type::String: {
        Value hold = it;
        const std::string& s = hold.as_string();
        for (std::size_t i = 0; i < s.size();) {
            const char32_t c = daw::core::next_code_point(s, i);
            if (!step(Value::character(c))) break;
        }
        break;
    }
    case Type::Iter: {
        Value hold = it;
        hold.as_iter().walk(step);
        break;
    }
    default: raise(ErrorKind::For, "For loop expects iterable type", e.kids[0]->pos);
    }
    return broke;
}

Value Interpreter::eval_switch(const Expr& e) {
    Value v = eval(*e.kids[0]);
    if (flow_ != Flow::None) return Value();
    for (const SwitchArm& arm : *e.arms) {
        bool hit = false;
        for (const Value& p : arm.patterns) {
            if (p.is_range() && !v.is_range()) {
                // a range holds the integers and the floats between its ends
                if (v.is_int() || v.is_float()) {
                    const double x = v.is_int() ? static_cast<double>(v.as_int()) : v.as_float();
                    const auto lo = static_cast<double>(p.range_start());
                    const auto hi = static_cast<double>(p.range_end());
                    hit = v.is_int() ? v.as_int() >= p.range_start() &&
                                           (p.type() == Type::Range ? v.as_int() < p.range_end() : v.as_int() <= p.range_end())
                                     : x >= lo && (p.type() == Type::Range ? x < hi : x <= hi);
                }
            } else {
                // a case is found by its value and type: `1` is not `1.0`, nor `'a'` "a"; a float
                // by its bits, so that -0.0 is not 0.0
                hit = p.type() == v.type() &&
                      (v.is_float() ? std::bit_cast<std::uint64_t>(p.as_float()) == std::bit_cast<std::uint64_t>(v.as_float())
                                    : p == v);
            }
            if (hit) break;
        }
        if (!hit) continue;
        if (arm.guard) {
            Value g = eval(*arm.guard);
            if (flow_ != Flow::None) return Value();
            need_bool(g, arm.guard->pos);
            if (!g.as_bool()) continue;
        }
        return eval(*arm.body);
    }
    if (e.default_arm) return eval(*e.default_arm);
    return Value();
}

Value Interpreter::eval_try(const Expr& e) {
    std::size_t height = stack_.size();
    Frame* frame = fr_;
    std::uint32_t depth = depth_;
    try {
        return eval(*e.kids[0]);
    } catch (Failure& f) {
        if (!f.error.catchable()) throw;
        fr_ = frame;
        stack_.resize(height);
        depth_ = depth;
        flow_ = Flow::None;
        Value caught = f.error.caught_value();
        stack_[fr_->base + static_cast<std::size_t>(e.slot)] = std::move(caught);
        caught_.push_back(std::move(f.error));
    }
    struct Pop {
        std::vector<Error>& errors;
        ~Pop() { errors.pop_back(); }
    } pop{caught_};
    return eval(*e.kids[1]);
}

// ---------------------------------------------------------------- closures

Value Interpreter::make_shared_slot(Value& slot) {
    if (!slot.is_shared()) {
        slot = Value::shared(std::move(slot));
        cells_.push_back(slot.weak_payload());
    }
    return slot;
}

Value Interpreter::eval_closure(const Expr& e) {
    FnPtr fp;
    fp.name = e.closure->name;
    fp.fn = e.closure;
    for (const auto& [name, pos] : e.closure->externals)
        if (!find_dyn(name) && !is_script_function(name)) raise(ErrorKind::VariableNotFound, "Variable not found: " + name, pos);
    for (const CaptureSource& src : e.capture_sources) {
        Value& from = src.from_capture ? const_cast<Value&>((*fr_->captures)[static_cast<std::size_t>(src.index)])
                                       : stack_[fr_->base + static_cast<std::size_t>(src.index)];
        check_unlocked(from, e.pos);
        fp.captures.push_back(src.copy ? from.flat() : make_shared_slot(from));
    }
    return Value(std::move(fp));
}

// ---------------------------------------------------------------- properties and indexing

Value Interpreter::property_value(const Value& obj, const std::string& name, Position pos) {
    if (obj.is_map()) {
        const Value* v = obj.as_map().get(name);
        return v ? v->flat() : Value();
    }
    // Other values: a one-argument function of that name serves as a property getter.
    Value arg[1] = {obj};
    if (const auto* group = find_native(name))
        if (const Overload* o = select_overload(*group, arg); o && o->getter) return invoke(*o, arg, pos, false);
    unknown_property(name, obj, pos);
}

bool Interpreter::chain_ends(const Expr& e, const Value& obj) {
    if (e.chain && chain_cut_) {
        if (e.chain == 2) chain_cut_ = false;
        return true;
    }
    if (e.flag && obj.is_unit()) {
        chain_cut_ = e.chain != 2;
        return true;
    }
    return false;
}

Value Interpreter::eval_prop(const Expr& e) {
    // a map in a variable is read where it is, without a copy of its handle
    if (const Expr& k = *e.kids[0]; peekable(k) && !e.chain && !e.flag) {
        if (k.ops) tick(k.pos, k.ops);
        const Value* map = peek(k);
        if (map->is_map()) {
            const Value* v = map->as_map().get(e.name);
            return v ? v->flat() : Value();
        }
        return property_value(taken(*map), e.name, e.pos);
    }
    Value obj = eval(*e.kids[0]);
    if (flow_ != Flow::None) return Value();
    if ((e.chain || e.flag) && chain_ends(e, obj)) return Value();
    return property_value(obj, e.name, e.pos);
}

Value Interpreter::index_value(const Value& obj, const Value& idx, Position pos, Position idx_pos) {
    switch (obj.type()) {
    case Type::Array:
        return obj.as_array()[position_in(idx, obj.as_array().size(), ErrorKind::IndexOutOfBounds, idx_pos)].flat();
    case Type::Map: {
        if (!idx.is_string()) throw Failure{Error::mismatch_of("string", idx, idx_pos)};
        auto it = obj.as_map().find(idx.as_string());
        return it == obj.as_map().end() ? Value() : it->second.flat();
    }
    case Type::String: {
        if (idx.is_range()) {
            const std::string& s = obj.as_string();
            auto span = stdlib::string_read_span(idx, daw::core::utf8_length(s));
            if (!span) raise_at(std::move(span.error()), idx_pos);
            std::size_t b = daw::core::utf8_offset(s, span->first);
            std::size_t len = daw::core::utf8_offset(std::string_view(s).substr(b), span->second);
            return Value(s.substr(b, len));
        }
        if (!idx.is_int()) mismatch("i64", idx, idx_pos);
        const std::string& s = obj.as_string();
        std::int64_t i = idx.as_int();
        std::size_t len = daw::core::utf8_length(s);
        bool ok;
        i = index_from(i, len, ok);
        if (!ok) out_of_bounds(ErrorKind::StringBounds, idx.as_int(), len, idx_pos);
        std::size_t off = daw::core::utf8_offset(s, static_cast<std::size_t>(i));
        return Value::character(daw::core::next_code_point(s, off));
    }
    case Type::Blob:
        return Value(static_cast<std::int64_t>(obj.as_blob()[position_in(idx, obj.as_blob().size(), ErrorKind::IndexOutOfBounds, idx_pos)]));
    case Type::Int: {
        if (idx.is_range()) {
            auto s = stdlib::bit_span_of_index(idx);
            if (!s) raise_at(std::move(s.error()), idx_pos);
            return Value(stdlib::read_indexed_bits(obj.as_int(), s->first, s->second));
        }
        if (!idx.is_int()) mismatch("i64", idx, idx_pos);
        auto i = stdlib::bit_number(idx.as_int());
        if (!i) raise_at(std::move(i.error()), idx_pos);
        return Value(((static_cast<std::uint64_t>(obj.as_int()) >> *i) & 1) != 0);
    }
    default: {
        Value args[2] = {obj, idx};
        if (const auto* group = find_native("index$get"); group && select_overload(*group, args))
            return call_native(*group, "index$get", args, pos);
        throw Failure{Error::indexing(obj.type_name() + " [" + idx.type_name() + "]", pos)};
    }
    }
}

Value Interpreter::eval_index(const Expr& e) {
    Value obj = eval(*e.kids[0]);
    if (flow_ != Flow::None) return Value();
    if ((e.chain || e.flag) && chain_ends(e, obj)) return Value();
    Value idx = eval(*e.kids[1]);
    if (flow_ != Flow::None) return Value();
    return index_value(obj, idx, e.pos, e.kids[1]->pos);
}

bool Interpreter::is_place(const Expr& e) const {
    switch (e.kind) {
    case EK::Local:
    case EK::Capture:
    case EK::Outer:
    case EK::DynVar:
    case EK::This: return true;
    case EK::Prop:
    case EK::Index: return !e.flag && is_place(*e.kids[0]);
    default: return false;
    }
}

void Interpreter::collect_keys(const Expr& e, std::vector<Value>& keys) {
    if (e.kind == EK::Index) {
        collect_keys(*e.kids[0], keys);
        keys.push_back(eval(*e.kids[1]));
    } else if (e.kind == EK::Prop) {
        collect_keys(*e.kids[0], keys);
    }
}

Value* Interpreter::root_ref(const Expr& e) {
    Value* v = nullptr;
    switch (e.kind) {
    case EK::Local: v = &stack_[fr_->base + static_cast<std::size_t>(e.slot)]; break;
    case EK::Capture:
        v = &const_cast<Value&>((*fr_->captures)[static_cast<std::size_t>(e.slot)]);
        check_unlocked(*v, e.pos);
        break;
    case EK::Outer: v = &stack_[fr_->outer_base + static_cast<std::size_t>(e.slot)]; break;
    case EK::This: v = fr_->this_ptr; break;
    case EK::DynVar:
        v = find_dyn(e.name);
        if (!v) raise(ErrorKind::VariableNotFound, "Variable not found: " + e.name, e.pos);
        break;
    default: return nullptr;
    }
    if (!v) raise(ErrorKind::UnboundThis, "'this' not bound", e.pos);
    return v->is_shared() ? &v->shared_ref() : v;
}

// The storage a place names. With `create`, a missing map property is added (as unit).
// Returns nullptr when the place cannot hold a reference (a character of a string, a bit).
Value* Interpreter::walk(const Expr& e, const std::vector<Value>& keys, std::size_t& k, bool create,
                         PlaceSizes* sizes) {
    if (e.kind != EK::Prop && e.kind != EK::Index) return root_ref(e);
    if (sizes && !sizes->in) sizes = nullptr;
    Value* base = walk(*e.kids[0], keys, k, create, sizes);
    if (!base) return nullptr;
    if (base->is_shared()) base = &base->shared_ref();
    using Mode = PlaceSizes::Mode;
    // The item reached from `base`, with the sizes the walk keeps (`item` null: none there).
    auto reached = [&](Value* item, bool in_map) -> Value* {
        if (!sizes) return item;
        if (sizes->mode == Mode::Record) sizes->before.push_back(item ? Value::item_sizes(*item, in_map) : DataSizes{});
        if (sizes->mode != Mode::Keep && item) sizes->levels.emplace_back(base, item);
        return item;
    };
    auto container_mut = [&](auto& plain, auto& kept) -> decltype(auto) {
        if (!sizes) return plain();
        if (sizes->mode == Mode::Record) base->data_sizes();  // summed now, kept from here on
        return kept();
    };
    auto map_of = [&]() -> Map& {
        auto plain = [&]() -> Map& { return base->map_mut(); };
        auto kept = [&]() -> Map& { return base->map_mut_sized(); };
        return container_mut(plain, kept);
    };
    auto item_in_map = [&](Map& m, const std::string& key, Position pos) -> Value* {
        auto it = m.find(key);
        if (it == m.end()) {
            if (!create) return reached(nullptr, true);
            if (m.size() >= limits_.max_map_size)
                throw Failure{Error::too_large("map", pos)};
            it = m.emplace(key, Value()).first;
            base->count_delta(128 + static_cast<std::int64_t>(key.size()));
        }
        Value* r = it->second.is_shared() ? &it->second.shared_ref() : &it->second;
        return reached(r, true);
    };
    if (e.kind == EK::Prop) {
        // a property of another value is read by its getter and written by its setter
        if (!base->is_map() && create && !has_setter(e.name, assigned_type_)) no_setter(e.name, *base, assigned_type_, e.pos);
        if (!base->is_map()) return nullptr;
        return item_in_map(map_of(), e.name, e.pos);
    }
    const Value& idx = keys[k++];
    if (base->is_array()) {
        if (!idx.is_int()) throw Failure{Error::mismatch_of("i64", idx, e.kids[1]->pos)};
        auto plain = [&]() -> Array& { return base->array_mut(); };
        auto kept = [&]() -> Array& { return base->array_mut_sized(); };
        Array& a = container_mut(plain, kept);
        bool ok;
        std::int64_t i = index_from(idx.as_int(), a.size(), ok);
        if (!ok) out_of_bounds(ErrorKind::IndexOutOfBounds, idx.as_int(), a.size(), e.kids[1]->pos);
        Value* r = &a[static_cast<std::size_t>(i)];
        return reached(r->is_shared() ? &r->shared_ref() : r, false);
    }
    if (base->is_map()) {
        if (!idx.is_string()) throw Failure{Error::mismatch_of("string", idx, e.kids[1]->pos)};
        return item_in_map(map_of(), idx.as_string(), e.pos);
    }
    if (base->is_string() || base->is_int() || base->is_blob()) return nullptr;
    // an assignment names the type it would have stored
    const std::string stored = create ? " = " + std::string(assigned_type_) : std::string();
    throw Failure{Error::indexing(base->type_name() + " [" + idx.type_name() + "]" + stored, e.pos)};
}

Interpreter::PlaceSizes::~PlaceSizes() {
    if (!in || mode == Mode::Settle) return;
    // a call that changed nothing, or a change that failed on the way
    try {
        in->settle_place(*this);
    } catch (...) {
        try {
            std::size_t k = 0;
            in->walk(*target, *keys, k, false);  // every level sums its items afresh
        } catch (...) {
        }
    }
}

Value* Interpreter::record_place(PlaceSizes& sizes, const Expr& target, const std::vector<Value>& keys) {
    if (target.kind != EK::Prop && target.kind != EK::Index) return nullptr;
    sizes.in = this;
    sizes.target = &target;
    sizes.keys = &keys;
    sizes.mode = PlaceSizes::Mode::Record;
    Value* item = nullptr;
    try {
        std::size_t k = 0;
        item = walk(target, keys, k, false, &sizes);
    } catch (const Failure&) {
        // the change's own walk meets the same fault, and reports it as the change sees it
        sizes.in = nullptr;
        return nullptr;
    }
    sizes.mode = PlaceSizes::Mode::Keep;
    return item;
}

// A property set is a call on the object that holds it, which the limits then hold, as the
// language does; an element set by index is not checked until its container is next used.
void Interpreter::settle_assigned(PlaceSizes& sizes, const Expr& target, Position pos) {
    Value* object = settle_place(sizes);
    if (object && target.kind == EK::Prop) check_size(*object, pos);
}

Value* Interpreter::settle_place(PlaceSizes& sizes) {
    if (!sizes.in) return nullptr;
    sizes.mode = PlaceSizes::Mode::Settle;
    sizes.levels.clear();
    std::size_t k = 0;
    walk(*sizes.target, *sizes.keys, k, false, &sizes);
    return settle_levels(sizes);
}

Value* Interpreter::settle_levels(PlaceSizes& sizes) {
    sizes.mode = PlaceSizes::Mode::Settle;
    if (sizes.levels.size() == sizes.before.size()) {
        for (std::size_t i = sizes.levels.size(); i-- > 0;) {
            auto [container, item] = sizes.levels[i];
            container->add_item_sizes(Value::item_sizes(*item, container->is_map()), sizes.before[i]);
        }
    } else {
        for (auto [container, item] : sizes.levels) container->forget_sizes();
    }
    return sizes.levels.empty() ? nullptr : sizes.levels.back().container;
}

// `s[a..b] = text` replaces those characters; `x[a..b] = n` sets those bits.
void Interpreter::assign_span(Value& base, const Value& range, const Value& v, Position pos) {
    if (base.is_int()) {
        if (!v.is_int()) mismatch("integer", v, pos);
        auto s = stdlib::bit_span_of_index(range);
        if (!s) raise_at(std::move(s.error()), pos);
        base = Value(stdlib::write_bits(base.as_int(), s->first, s->second, v.as_int()));
        return;
    }
    if (!base.is_string()) throw Failure{Error::mismatch_of("i64", range, pos)};
    // any value stands in a string range as its text
    const std::string text = v.is_string() ? v.as_string() : display(v, false, pos);
    auto span = stdlib::string_write_span(range, daw::core::utf8_length(base.as_string()));
    if (!span) raise_at(std::move(span.error()), pos);
    const std::string& s = base.as_string();
    base = Value(s.substr(0, daw::core::utf8_offset(s, span->first)) + text + s.substr(daw::core::utf8_offset(s, span->second)));
    check_size(base, pos);
}

// `x.tag[i] = b` and `x.tag[a..b] = n`: the bits of a copy of the tag, which then is the tag.
bool Interpreter::assign_tag_bits(const Expr& target, const Value& v, const std::vector<Value>& keys, Position at,
                                  PlaceSizes* sizes) {
    if (target.kind != EK::Index || target.kids[0]->kind != EK::Prop || target.kids[0]->name != "tag") return false;
    std::size_t k = 0;
    Value* owner = walk(*target.kids[0]->kids[0], keys, k, false, sizes);
    if (!owner || owner->is_map()) return false;
    const Value& idx = keys.back();
    const Position idx_pos = target.kids[1]->pos;
    Value bits(static_cast<std::int64_t>(owner->tag()));
    if (idx.is_range()) {
        assign_span(bits, idx, v, idx_pos);
    } else {
        if (!idx.is_int()) mismatch("i64", idx, idx_pos);
        auto bit = stdlib::bit_number(idx.as_int());
        if (!bit) raise_at(std::move(bit.error()), idx_pos);
        if (!v.is_bool()) mismatch("bool", v, at);
        auto word = static_cast<std::uint64_t>(bits.as_int());
        word = v.as_bool() ? (word | (1ULL << *bit)) : (word & ~(1ULL << *bit));
        bits = Value(static_cast<std::int64_t>(word));
    }
    auto tag = stdlib::tag_value(bits.as_int());
    if (!tag) raise_at(std::move(tag.error()), target.pos);
    owner->set_tag(*tag);
    return true;
}

Value* Interpreter::tag_of_value(const Expr& e, const std::vector<Value>& keys, PlaceSizes* sizes) {
    if (e.kind != EK::Prop || e.name != "tag") return nullptr;
    std::size_t k = 0;
    Value* owner = walk(*e.kids[0], keys, k, false, sizes);
    return owner && !owner->is_map() ? owner : nullptr;
}

void Interpreter::assign_place(const Expr& target, Value v, std::vector<Value>& keys, Position at,
                               PlaceSizes* sizes) {
    if (assign_tag_bits(target, v, keys, at, sizes)) return;
    std::size_t k = 0;
    const std::string assigned = v.type_name();
    assigned_type_ = assigned;
    Value* p = walk(target, keys, k, true, sizes);
    if (p) {
        // the language keeps a string in an element or property as text alone
        if (v.is_string() && (target.kind == EK::Prop || target.kind == EK::Index)) v.set_read_only(false);
        *p = std::move(v);
        return;
    }
    // A property by its setter, a character of a string or a bit of an integer: change the value itself.
    std::size_t k2 = 0;
    Value* base = target.kind == EK::Prop || target.kind == EK::Index ? walk(*target.kids[0], keys, k2, false, sizes) : nullptr;
    if (!base && target.kind == EK::Prop && tag_of_value(*target.kids[0], keys, sizes)) {
        // `x.tag.tag = n` tags the copy the tag is read as, which goes back as the same number
        if (auto tag = stdlib::tag_value(v.as_int()); !tag) raise_at(std::move(tag.error()), target.pos);
        return;
    }
    if (!base) raise(ErrorKind::TypeMismatch, "Cannot assign to this expression", target.pos);
    if (target.kind == EK::Prop) {
        auto tag = stdlib::tag_value(v.as_int());
        if (!tag) raise_at(std::move(tag.error()), target.pos);
        base->set_tag(*tag);
        return;
    }
    const Value& idx = keys.back();
    const Position idx_pos = target.kids[1]->pos;
    if (idx.is_range()) {
        assign_span(*base, idx, v, idx_pos);
        return;
    }
    if (!idx.is_int()) mismatch("i64", idx, idx_pos);
    if (base->is_blob()) {
        const std::size_t i = position_in(idx, base->as_blob().size(), ErrorKind::IndexOutOfBounds, idx_pos);
        if (!v.is_int()) mismatch("INT", v, at);
        base->blob_mut()[i] = static_cast<std::uint8_t>(v.as_int() & 0xff);
        return;
    }
    if (base->is_int()) {
        auto bit = stdlib::bit_number(idx.as_int());
        if (!bit) raise_at(std::move(bit.error()), idx_pos);
        const std::size_t i = *bit;
        if (!v.is_bool()) mismatch("bool", v, at);
        auto bits = static_cast<std::uint64_t>(base->as_int());
        bits = v.as_bool() ? (bits | (1ULL << i)) : (bits & ~(1ULL << i));
        *base = Value(static_cast<std::int64_t>(bits));
        return;
    }
    std::string& s = base->string_mut();
    std::size_t len = daw::core::utf8_length(s);
    bool ok;
    index_from(idx.as_int(), len, ok);
    if (!ok) out_of_bounds(ErrorKind::StringBounds, idx.as_int(), len, idx_pos);
    if (!v.is_char()) mismatch("char", v, at);
    // The language writes `s[-n]` at character n, not n from the end (and nowhere for -len).
    const auto i = static_cast<std::size_t>(idx.as_int() < 0 ? -idx.as_int() : idx.as_int());
    if (i >= len) return;
    const std::size_t off = daw::core::utf8_offset(s, i);
    std::size_t end = off;
    daw::core::next_code_point(s, end);
    std::string c;
    daw::core::append_utf8(c, v.as_char());
    s.replace(off, end - off, c);
    check_size(*base, target.pos);
}

// `x?.a = v` and `x?[i] = v` do nothing when what comes before a `?` is unit.
bool Interpreter::assignment_skipped(const Expr& target) {
    std::vector<const Expr*> safe;
    for (const Expr* t = &target; t->kind == EK::Prop || t->kind == EK::Index; t = t->kids[0].get())
        if (t->flag) safe.push_back(t);
    for (auto it = safe.rbegin(); it != safe.rend(); ++it) {
        Value before = eval(*(*it)->kids[0]);
        chain_cut_ = false;
        if (flow_ != Flow::None || before.is_unit()) return true;
    }
    return false;
}

// A constant's property other than a map's: its setter would change the constant, where there is one.
void Interpreter::constant_property(const Expr& e) {
    const Expr& target = *e.kids[0];
    const Value base = eval(*target.kids[0]).flat();
    if (flow_ != Flow::None || base.is_map()) return;
    if (e.op != Op::None) property_value(base, target.name, target.pos);
    const std::string assigned = e.op != Op::None ? std::string("i64") : eval(*e.kids[1]).type_name();
    if (!has_setter(target.name, assigned)) no_setter(target.name, base, assigned, target.pos);
    raise(ErrorKind::NonPureMethodCallOnConstant, "Cannot modify property '" + target.name + "' of constant", target.pos);
}

// An element of a constant, set as the language does it: the index is checked and the value
// converted as for a variable's; then a BLOB's byte is set all the same, a character of a string
// or a bit of an integer only on a copy, and an array's element or a map's entry is refused.
// False where the element is not the constant's own.
bool Interpreter::constant_element(const Expr& e, const Expr& root) {
    const Expr& target = *e.kids[0];
    if (target.kind != EK::Index || target.kids[0].get() != &root || target.flag) return false;
    if (root.kind != EK::Local && root.kind != EK::Capture && root.kind != EK::Outer) return false;
    const Value saved = *root_ref(root);
    const Type type = saved.type();
    struct Bypass {
        Interpreter& in;
        const Expr& root;
        const Value& saved;
        bool keep = false;
        ~Bypass() {
            in.element_of_constant_ = false;
            if (!keep) *in.root_ref(root) = saved;  // the stack may have moved: found again
        }
    } bypass{*this, root, saved};
    element_of_constant_ = true;
    eval_assign(e);
    if (type == Type::Array || type == Type::Map)
        raise(ErrorKind::AssignmentToConstant, "Cannot modify constant " + root.name, root.pos);
    bypass.keep = type == Type::Blob;
    return true;
}

// Whether a value on the way to the place, or the place's own, was handed on by a constant.
bool Interpreter::place_read_only(const Expr& target, const std::vector<Value>& keys) {
    std::size_t k = 0;
    bool read_only = false;
    auto step = [&](auto& self, const Expr& e) -> const Value* {
        if (e.kind != EK::Prop && e.kind != EK::Index) {
            const Value* v = root_ref(e);
            if (!v) return nullptr;
            read_only = read_only || v->read_only() || v->flat().read_only();
            return &v->flat();
        }
        const Value* base = self(self, *e.kids[0]);
        const Value* idx = e.kind == EK::Index ? &keys[k++] : nullptr;
        if (!base) return nullptr;
        const Value* item = nullptr;
        if (base->is_map()) {
            const std::string& key = idx ? (idx->is_string() ? idx->as_string() : std::string()) : e.name;
            auto it = base->as_map().find(key);
            if (it != base->as_map().end()) item = &it->second.flat();
        } else if (base->is_array() && idx && idx->is_int()) {
            bool ok;
            const std::int64_t i = index_from(idx->as_int(), base->as_array().size(), ok);
            if (ok) item = &base->as_array()[static_cast<std::size_t>(i)].flat();
        }
        if (item) read_only = read_only || item->read_only();
        return item;
    };
    step(step, target);
    return read_only;
}

// `a[i] = x` with a scalar for a scalar in a variable's own array, the loop of a sieve or a
// table: the element is set in place, as the general path would set it, without its walks.
bool Interpreter::assign_scalar_element(const Expr& target, const std::vector<Value>& keys, Value& rhs) {
    if (target.kind != EK::Index || target.flag || target.kids[0]->kind != EK::Local || keys.size() != 1 ||
        !keys[0].is_int() || !is_scalar(rhs) || rhs.read_only())
        return false;
    Value& slot = stack_[fr_->base + static_cast<std::size_t>(target.kids[0]->slot)];
    if (!slot.is_array() || slot.read_only()) return false;
    const std::int64_t i = keys[0].as_int();
    if (i < 0 || static_cast<std::uint64_t>(i) >= slot.as_array().size()) return false;
    const Value& old = slot.as_array()[static_cast<std::size_t>(i)];
    if (!is_scalar(old) || old.read_only()) return false;
    slot.array_mut_sized()[static_cast<std::size_t>(i)] = std::move(rhs);
    return true;
}

// `t.n += 1`, `a[i] *= 2`: a number in a map or array changed where it is. The sizes of the
// containers on the way stay as they were, so the one walk that finds it (making each container
// its own, as the change's walk would) is all the change takes. False, with nothing changed but
// that, where the general way has to do it.
bool Interpreter::op_assign_scalar(const Expr& e, const std::vector<Value>& keys, const Value& rhs) {
    const Expr& target = *e.kids[0];
    if (!is_scalar(rhs) || (target.kind != EK::Prop && target.kind != EK::Index)) return false;
    PlaceSizes sizes;
    sizes.in = this;
    sizes.target = &target;
    sizes.keys = &keys;
    sizes.mode = PlaceSizes::Mode::Settle;
    std::size_t k = 0;
    Value* p = walk(target, keys, k, false, &sizes);
    if (!p || !is_scalar(*p) || !builtin_operator(e.op, *p, rhs)) return false;
    *p = op_assign(e.op, *p, rhs, e.pos);
    // a property set is a call on the object holding it, which the limits then hold
    if (target.kind == EK::Prop) check_size(*sizes.levels.back().container, e.pos);
    return true;
}

Value Interpreter::eval_assign(const Expr& e) {
    const Expr& target = *e.kids[0];
    {
        // a constant's elements and properties, a host's constant, `this` of a method called on a constant
        const Expr* root = &target;
        while (root->kind == EK::Prop || root->kind == EK::Index) root = root->kids[0].get();
        const bool constant = root->kind == EK::This ? fr_->this_constant
                                                     : (root->flag && root->kind != EK::DynVar) || is_host_constant(target);
        if (constant && target.kind == EK::Prop) constant_property(e);
        if (constant && !element_of_constant_ && constant_element(e, *root)) return Value();
        if (constant && !element_of_constant_)
            raise(ErrorKind::AssignmentToConstant, "Cannot modify constant " + (root->kind == EK::This ? std::string() : root->name),
                  root->pos);
        // `global::` names constants only
        // (the constant itself is named where its name stands, a part of it where the path starts)
        if (root->kind == EK::GlobalVar) {
            read_global(root->name, root->pos);
            const Position name_at{static_cast<std::uint32_t>(root->slot), static_cast<std::uint32_t>(root->slot2)};
            raise(ErrorKind::AssignmentToConstant, "Cannot modify constant " + root->name, root == &target ? name_at : root->pos);
        }
    }
    Value rhs = eval(*e.kids[1]);
    if (flow_ != Flow::None) return Value();
    {
        const Expr* root = &target;
        while (root->kind == EK::Prop || root->kind == EK::Index) root = root->kids[0].get();
        if (root->kind == EK::ModulePath) raise(ErrorKind::ModuleNotFound, "Module not found: " + root->name, root->pos);
    }
    if (target.kind == EK::Local && !e.flag) {
        Value* p = &stack_[fr_->base + static_cast<std::size_t>(target.slot)];
        if (p->is_shared()) p = &p->shared_ref();
        if (p->read_only()) raise(ErrorKind::AssignmentToConstant, "Cannot modify constant " + target.name, target.pos);
        if (e.op == Op::None) {
            *p = std::move(rhs);
            return Value();
        }
        if (p->is_int() && rhs.is_int()) {
            std::int64_t r;
            bool ok = true;
            switch (e.op) {
            case Op::Add: ok = !__builtin_add_overflow(p->as_int(), rhs.as_int(), &r); break;
            case Op::Sub: ok = !__builtin_sub_overflow(p->as_int(), rhs.as_int(), &r); break;
            case Op::Mul: ok = !__builtin_mul_overflow(p->as_int(), rhs.as_int(), &r); break;
            default: ok = false;
            }
            if (ok) {
                const std::int32_t tag = p->tag();
                *p = Value(r);
                p->set_tag(tag);
                return Value();
            }
        }
        if (e.op == Op::Add && p->is_string() && (rhs.is_string() || rhs.is_char())) {
            std::size_t add = rhs.is_string() ? rhs.as_string().size() : 4;
            if (p->as_string().size() + add > limits_.max_string_size) {
                Value joined = binary(Op::Add, *p, rhs, e.pos);
                check_size(joined, e.pos);
            }
            std::string& s = p->string_mut();
            if (rhs.is_string()) s += rhs.as_string();
            else daw::core::append_utf8(s, rhs.as_char());
            p->recount();
            return Value();
        }
        // `y += 0.5`, `x ^= k`: the operator on the value in place, where no function of the
        // library runs that could reach the variable meanwhile.
        if (is_scalar(*p) && is_scalar(rhs) && !stack_[fr_->base + static_cast<std::size_t>(target.slot)].read_only() &&
            builtin_operator(e.op, *p, rhs)) {
            *p = op_assign(e.op, *p, rhs, e.pos);
            return Value();
        }
    }
    if (target.chain && assignment_skipped(target)) return Value();
    KeyList lease(*this, target);
    std::vector<Value>& keys = lease.keys;
    collect_keys(target, keys);
    if (flow_ != Flow::None) return Value();
    if (read_only_seen_ && place_read_only(target, keys)) {
        const Expr* root = &target;
        while (root->kind == EK::Prop || root->kind == EK::Index) root = root->kids[0].get();
        raise(ErrorKind::AssignmentToConstant, "Cannot modify constant " + root->name, root->pos);
    }
    if (e.op == Op::None && !e.flag && assign_scalar_element(target, keys, rhs)) return Value();
    if (e.op != Op::None && !e.flag && op_assign_scalar(e, keys, rhs)) return Value();
    PlaceSizes sizes;
    if (e.op == Op::None && !e.flag) {
        check_size(rhs, e.pos);
        if (Value* p = record_place(sizes, target, keys)) {
            // The item is there: it is set where the walk found it, and the containers on the
            // way it recorded are brought up to date, as a walk of their own would find them.
            if (rhs.is_string()) rhs.set_read_only(false);  // text alone, as assign_place keeps it
            *p = std::move(rhs);
            Value* object = settle_levels(sizes);
            if (object && target.kind == EK::Prop) check_size(*object, e.pos);
            return Value();
        }
        assign_place(target, std::move(rhs), keys, e.pos, &sizes);
        settle_assigned(sizes, target, e.pos);
        return Value();
    }
    record_place(sizes, target, keys);
    std::size_t k = 0;
    Value* p = walk(target, keys, k, e.flag, &sizes);
    Value current;
    if (p) {
        current = *p;
    } else if (target.kind == EK::Prop) {
        current = property_value(eval(*target.kids[0]), target.name, target.pos);
    } else if (target.kind == EK::Index && !keys.empty()) {
        current = index_value(eval(*target.kids[0]), keys.back(), target.pos, target.kids[1]->pos);
    }
    if (e.flag) {
        if (!current.is_unit()) return Value();
        check_size(rhs, e.pos);
        assign_place(target, std::move(rhs), keys, e.pos, &sizes);
        settle_assigned(sizes, target, e.pos);
        return Value();
    }
    if (p && e.op == Op::Add && p->is_array()) {
        // `a += x`: appends in place rather than copying the whole array
        tick(e.pos);  // appending is a function of its own, not a built-in operator
        current = Value();
        Array& a = p->array_mut_sized();
        std::size_t extra = rhs.is_array() ? rhs.as_array().size() : 1;
        if (a.size() + extra > limits_.max_array_size)
            throw Failure{Error::too_large("array", e.pos)};
        const DataSizes added = rhs.is_array() ? rhs.data_sizes() : Value::item_sizes(rhs, false);
        if (rhs.is_array()) a.insert(a.end(), rhs.as_array().begin(), rhs.as_array().end());
        else a.push_back(std::move(rhs));
        p->add_item_sizes(added, {});
        p->recount();
        check_memory(e.pos);
        check_size(*p, e.pos);
        settle_assigned(sizes, target, e.pos);
        return Value();
    }
    if (!builtin_operator(e.op, current, rhs)) tick(e.pos);
    Value result = op_assign(e.op, current, rhs, e.pos);
    current = Value();
    check_size(result, e.pos);
    assign_place(target, std::move(result), keys, e.pos, &sizes);
    settle_assigned(sizes, target, e.pos);
    return Value();
}

}  // namespace rhai
