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
#include "rhai/place_support.hpp"
#include "rhai/stdlib.hpp"

namespace rhai {

using namespace detail;

// Throws and never returns, so functions such as read_dyn and property_value can end in a raising
// call with no value after it. Every error made here travels as a Failure holding an Error, which
// is the type eval_try catches.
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
    // Op::None carries no operator of its own and is spelled as plain assignment. The "?" after
    // the switch is reached only by a value outside the listed cases.
    case Op::None: return "=";
    }
    return "?";
}

// Builds the message from the argument types alone, without their values. A call of `foo` with one
// string gives "Function not found: foo (&str | ImmutableString | String)", and a call without
// arguments gives "Function not found: foo ()".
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

[[noreturn]] void unknown_property(const std::string& name, const Value& obj, Position pos) {
    raise(ErrorKind::DotExpr, "Unknown property '" + name + "' - a getter is not registered for type '" + obj.type_name() + "'",
          pos);
}

// A condition that is not a bool.
void need_bool(const Value& v, Position pos) {
    // Nothing is converted to a truth value: `if 1` and `if ()` are type errors. Callers pass the
    // position of the condition itself, so the error points there and not at the whole statement.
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
    // The process id equals the thread id only on the main thread. Other threads have stacks of
    // their own, which thread_stack_floor asks pthread for.
    if (::getpid() != ::gettid()) return nullptr;
    rlimit limit{};
    // Without a finite limit the stack has no fixed lowest address, so there is nothing to
    // compute.
    if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return nullptr;
    const auto* name = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    // The calculation rests on the file name lying above the point where the stack began. If it is
    // absent or lower, the layout is not the expected one and the caller falls back to pthread.
    if (!name || name < static_cast<const char*>(__libc_stack_end)) return nullptr;
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Rounds the address just past the name's terminating zero up to a page boundary. With
    // 4096-byte pages, an end at 10000 becomes (10000 + 4095) with its low 12 bits cleared, which
    // is 12288; an end already on a boundary stays put.
    const std::uintptr_t top = (reinterpret_cast<std::uintptr_t>(name) + std::strlen(name) + 1 + page - 1) & ~(page - 1);
    // A limit at least as large as the top address would wrap the unsigned subtraction below.
    if (limit.rlim_cur >= top) return nullptr;
    return reinterpret_cast<const char*>(top - limit.rlim_cur);
}

// Finds the low end of the calling thread's stack and returns an address somewhat above it, or
// null where the stack cannot be found. The main thread takes the cheap route first, and pthread
// serves everything that route turns down.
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
    // The reserve is 256 KiB, or half the stack where that is less. An 8 MiB stack keeps 256 KiB
    // back; a 256 KiB stack keeps 128 KiB, so that small thread stacks still have room to run
    // scripts.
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
    // In the engine's limits zero means no limit. Here, and for the three sizes below, zero is
    // replaced by the largest value of the type, so the checks are single comparisons with no
    // special case.
    max_ops_ = limits_.max_operations == 0 ? UINT64_MAX : limits_.max_operations;
    if (limits_.max_string_size == 0) limits_.max_string_size = SIZE_MAX;
    if (limits_.max_array_size == 0) limits_.max_array_size = SIZE_MAX;
    if (limits_.max_map_size == 0) limits_.max_map_size = SIZE_MAX;
    // The cap keeps the limit well inside the signed range, as it is compared with a signed
    // difference that may be negative when more has been freed than allocated since the start.
    if (limits_.max_memory != 0) max_memory_ = static_cast<std::int64_t>(std::min<std::size_t>(limits_.max_memory, INT64_MAX / 2));
    // check_memory measures growth from this reading, so data that was alive before the
    // interpreter was made does not count against the script.
    memory_base_ = Value::live_bytes();
    stack_.reserve(256);
    stack_floor_ = native_stack_floor();
    // A deadline handed in with the limits is kept as it is, so time already spent counts;
    // otherwise the clock starts here.
    deadline_ = limits_.max_seconds && limits_.deadline ? limits_.deadline
                                                        : deadline_after(engine_.clock(), limits_.max_seconds);
}

// The operation limit is tested on each call, but memory and time, which cost more to read, only
// when the count enters a new block of 64. Going from 60 to 70 crosses 64 and checks both; going
// from 64 to 100 does not. The comparison of blocks also works when one tick adds many operations
// at once, where a test for an exact multiple could be jumped over.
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
    // The address of a local variable stands for the current stack depth, as the stack grows
    // towards lower addresses. A null floor means the stack's bounds were not found, and then this
    // check does nothing.
    char probe = 0;
    if (stack_floor_ && &probe < stack_floor_) raise(ErrorKind::StackOverflow, "Stack overflow", pos);
}

void Interpreter::check_memory(Position pos) const {
    if (Value::live_bytes() - memory_base_ > max_memory_)
        raise(ErrorKind::DataTooLarge, "Script data exceeds the memory limit of " + std::to_string(max_memory_) + " bytes", pos);
}

void Interpreter::check_size(const Value& value, Position pos) const {
    // Looks through a shared variable to the value inside, so that captured variables are measured
    // like plain ones.
    const Value& v = value.flat();
    // numbers and the like hold no memory that could grow
    if (!v.payload() || v.is_range() || v.is_timestamp()) return;
    // The recount has to come before check_memory, which reads the live total that the recount
    // brings up to date for this value.
    v.recount();
    check_memory(pos);
    check_sizes(v.data_sizes(), pos);
}

void Interpreter::check_sizes(const DataSizes& sizes, Position pos) const {
    // The order decides which limit is named when a value passes several at once: arrays first,
    // then maps, then strings. A size equal to the limit is still allowed.
    if (sizes.arrays > limits_.max_array_size) throw Failure{Error::too_large("array", pos)};
    if (sizes.maps > limits_.max_map_size) throw Failure{Error::too_large("map", pos)};
    if (sizes.strings > limits_.max_string_size) throw Failure{Error::too_large("string", pos)};
}

std::string Interpreter::display(const Value& v, bool debug, Position pos, bool literal) const {
    std::string out;
    // The formatter is given the string limit, so an oversized text is refused while it is being
    // built and not after the whole of it has been made.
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
    // The frame lives on the native stack of this call. fr_ and root_frame_ point at it, which is
    // why both are cleared on the normal way out and in the catch clause: left set, they would
    // dangle.
    Frame top;
    top.ast = &root_;
    top.base = 0;
    if (scope && scope->size()) {
        // Variables from the host have no slots in the compiled tree, so they are held by name and
        // found through find_dyn. The names of constants are kept apart for is_host_constant.
        top.dyn = std::make_unique<DynVars>();
        for (auto& var : scope->vars()) {
            (*top.dyn)[var.name] = var.value;
            if (var.constant) top.constants.push_back(var.name);
        }
    }
    stack_.resize(static_cast<std::size_t>(root_.main_slots));
    // One flag for each top-level slot, all false at first. A Let in the root frame sets its flag,
    // and read_global uses it to refuse a constant that has not been declared yet.
    if (root_.global_namespace) global_set_.assign(static_cast<std::size_t>(root_.main_slots), false);
    fr_ = &top;
    root_frame_ = &top;
    Value result;
    try {
        result = eval(*root_.main);
        // A top-level `return` ends the script with its value. The signal is then reset, so
        // nothing is left pending after the run.
        if (flow_ == Flow::Return) result = std::move(flow_value_);
        flow_ = Flow::None;
    } catch (...) {
        fr_ = nullptr;
        root_frame_ = nullptr;
        throw;
    }
    if (scope) {
        // Results go back in three steps: the host's own variables, then names added during the
        // run, then the script's top-level variables. The last step overwrites, so a script's `let
        // x` wins over a host `x`. Values are flattened so that the scope does not hold the cells
        // closures share. None of this happens when the script fails, since the exception has
        // already left.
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
    // Goes one level deep only; reachable does the descending. A function pointer counts both its
    // curried arguments and its captured variables as children, and through the captures a cycle
    // can form.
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
    // An explicit work list replaces recursion, so deeply nested data cannot exhaust the native
    // stack. Each payload is entered once by its address, which also makes cyclic data end. Values
    // without a payload hold nothing further and are skipped.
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

// Breaks the reference cycles that closures can form, which counting references would never free.
// make_shared_slot records each cell it creates in cells_, so a run that captured nothing returns
// at once. The result and the host scope are the roots: what they reach has to survive.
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
        // The recorded entry does not keep its cell alive. Locking gives unit when the cell has
        // already gone, and otherwise holds the cell for the rest of this turn.
        const Value cell = w.lock();
        if (cell.is_unit()) continue;
        Value& inner = cell.shared_ref();
        // Two reasons to empty a cell: no root reaches it, or its content leads back to it. For a
        // closure stored in the variable `f` that it captures itself, the walk goes from the cell
        // to the function pointer, on to its captures and back to the same cell.
        bool clear = !seen.count(cell.payload()) || reachable({&inner}).count(cell.payload()) > 0;
        if (!clear) continue;
        // The old content is kept in `dropped` until the function returns. Destroying it here
        // could release other payloads while the loop still compares their addresses with those in
        // `seen`.
        dropped.push_back(std::move(inner));
        inner = Value();
    }
    cells_.clear();
}

// ---------------------------------------------------------------- evaluation

Value Interpreter::eval(const Expr& e) {
    // The cost is charged before any work, so a node over the limit has no effect. A `break`,
    // `continue` or `return` travels as flow_ and not as an exception: the node that meets one
    // returns a unit that means nothing, and code that evaluates a child has to test flow_ before
    // using its value.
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
    // The right side is neither evaluated nor type checked when the left decides: `false && 1` is
    // false, while `true && 1` is an error. Or, below, mirrors this for true.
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
        // The read-only mark belongs to the constant a value came from, for instance through
        // read_global. A new variable has to start without it.
        v.set_read_only(false);
        // the language keeps a string it declares as text alone, without the tag it had
        if (v.is_string()) v.set_tag(0);
        // Replaces the slot as a whole, even when it holds a shared cell. A closure that captured
        // the earlier variable keeps the old cell, and the new declaration is a separate variable.
        stack_[fr_->base + static_cast<std::size_t>(e.slot)] = std::move(v);
        if (e.flag && fr_ == root_frame_ && !global_set_.empty()) global_set_[static_cast<std::size_t>(e.slot)] = true;
        return Value();
    }
    case EK::While:
    case EK::Loop:
    case EK::Do: return eval_loop(e);
    case EK::For: return eval_for(e);
    case EK::Break:
        // The value waits in flow_value_ until eval_loop or eval_for takes it as the value of the
        // loop. A bare `break` leaves unit there, so no older value can leak through.
        flow_value_ = e.kids.empty() ? Value() : eval(*e.kids[0]);
        flow_ = Flow::Break;
        return Value();
    case EK::Continue: flow_ = Flow::Continue; return Value();
    case EK::Return: {
        Value v = e.kids.empty() ? Value() : eval(*e.kids[0]);
        // If the returned expression itself raised a signal, that one stays in force and is not
        // overwritten by this return.
        if (flow_ != Flow::None) return Value();
        flow_value_ = std::move(v);
        flow_ = Flow::Return;
        return Value();
    }
    case EK::Throw: eval_throw(e); return Value();
    case EK::Try: return eval_try(e);
    // No import succeeds: the path is evaluated and has to be a string, and then the statement
    // fails naming it.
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
    // Links of an optional chain are left out because they depend on chain_cut_, which eval_prop
    // handles and a plain read would skip.
    if (k.kind != EK::Prop || k.chain || k.flag || k.kids[0]->kind != EK::Local) return nullptr;
    const Value* map = peek(*k.kids[0]);
    if (!map->is_map()) return nullptr;
    // One lasting unit that callers can point to. Null already means that the operand has to be
    // evaluated normally, so a missing property needs a real address.
    static const Value unit;
    const Value* v = map->as_map().get(k.name);
    return v ? &v->flat() : &unit;
}

// Works in stages from cheap to general: operands read in place, then arithmetic on two integers,
// then integer_binary, then `binary` for all other types. `ta` and `tb` own the operands that had
// to be evaluated, so `pa` and `pb` stay valid until the end.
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
            // On overflow the wrapped result in `r` is dropped and the switch is left, so that
            // integer_binary below deals with the case. INT64_MAX + 1 takes this way, as do the
            // operators that have no case here.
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
    // An operator that is not built in for these two types costs one operation more.
    if (!builtin_operator(e.op, a, b)) tick(e.pos);
    return binary(e.op, a, b, e.pos);
}

Value Interpreter::eval_unary(const Expr& e) {
    Value a = eval(*e.kids[0]);
    if (flow_ != Flow::None) return Value();
    switch (e.kind) {
    case EK::Neg:
        if (a.is_int()) {
            // The lowest integer has no positive counterpart: negating -9223372036854775808 needs
            // 9223372036854775808, one more than INT64_MAX, and in C++ that is undefined
            // behaviour.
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
    // Types without a built-in meaning go through the ordinary function lookup under the
    // operator's own name, so a function called "-" can serve them.
    return dispatch(e.kind == EK::Neg ? "-" : e.kind == EK::Plus ? "+" : "!", arg, e.pos, nullptr);
}

Value Interpreter::eval_literal(const Expr& e) {
    // The limits hold after each item, so that the first to pass one names it.
    DataSizes total;
    auto add = [&](const Value& item, bool in_map) {
        // Sizes are summed item by item and not by measuring the growing container again, which
        // would make long literals cost quadratic time.
        total += Value::item_sizes(item, in_map);
        check_sizes(total, e.pos);
    };
    if (e.kind == EK::ArrayLit) {
        // Tested before the reserve and before any item is evaluated, so a literal with too many
        // items fails without side effects or a large allocation.
        if (e.kids.size() > limits_.max_array_size)
            throw Failure{Error::too_large("array", e.pos)};
        Array a;
        a.reserve(e.kids.size());
        for (const auto& k : e.kids) {
            a.push_back(eval(*k));
            if (flow_ != Flow::None) return Value();
            // An element copied from a constant must be writable in its new container.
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
    // The message is the value's display text, while the value itself is kept beside it.
    // Displaying can fail too, when the text is too long or the value too deeply nested, and then
    // that error is thrown instead.
    err.message = display(v, false, e.pos);
    err.value = std::move(v);
    err.position = e.pos;
    throw Failure{std::move(err)};
}

Value Interpreter::eval_block(const Expr& e) {
    // slot up to but not including slot2 are the block's own variables. With none there is nothing
    // to forget and the guard is saved.
    if (e.slot2 <= e.slot) return eval_statements(e);
    // The block's own variables end with it, as in the language: a loop's body would otherwise
    // hold the last round's values (a whole split text, a grown row) while it makes the next.
    struct Forget {
        std::vector<Value>& stack;
        std::size_t from, to;
        // Runs on every way out, errors included, and after the block's value has been built, so
        // clearing the slots cannot harm the result. It keeps indexes and not pointers, as the
        // stack may move meanwhile. With base 10, slot 2 and slot2 5 it clears entries 12, 13 and
        // 14.
        ~Forget() {
            for (std::size_t i = from; i < to && i < stack.size(); ++i) stack[i] = Value();
        }
    } forget{stack_, fr_->base + static_cast<std::size_t>(e.slot), fr_->base + static_cast<std::size_t>(e.slot2)};
    return eval_statements(e);
}

Value Interpreter::eval_statements(const Expr& e) {
    // Whatever the statements add to shadowed_ is undone back to the mark when the block ends, by
    // its normal end, a signal or an exception alike.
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
        // The remaining statements are skipped, and the enclosing loop or call acts on the signal.
        // Otherwise the value of the block is that of its last statement, and unit for an empty
        // block.
        if (flow_ != Flow::None) return Value();
    }
    return v;
}

Value Interpreter::eval_interp(const Expr& e) {
    std::string out;
    for (const auto& k : e.kids) {
        // Fixed text is appended straight from the tree without copying its value, but still
        // charged as eval would charge it.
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
        // Building a Value to measure it copies the text, so this is done only once the limit is
        // already passed. Testing after each piece stops a long interpolation early.
        if (out.size() > limits_.max_string_size) check_size(Value(out), e.pos);
    }
    return Value(std::move(out));
}

// Searches outwards from the current frame, but goes on to the caller only from an eval frame or
// one that was given its caller's names. An ordinary function therefore does not see the variables
// of whoever called it. The result may point into stack_, so it must not be kept across an
// evaluation; null means not found.
Value* Interpreter::find_dyn(const std::string& name, bool* constant) {
    for (Frame* f = fr_; f; f = f->is_eval || f->caller_names ? f->caller : nullptr) {
        if (f->dyn) {
            auto it = f->dyn->find(name);
            if (it != f->dyn->end()) {
                if (constant) *constant = std::find(f->constants.begin(), f->constants.end(), name) != f->constants.end();
                return &it->second;
            }
        }
        // Searched from the back, so that the latest of several declarations with the same name
        // wins. The stored number carries the constant mark as a bit, which is masked off to get
        // the slot.
        if (f->caller_names)
            for (auto it = f->caller_names->rbegin(); it != f->caller_names->rend(); ++it)
                if (it->first == name) return &stack_[f->outer_base + static_cast<std::size_t>(it->second & ~kConstantSlot)];
    }
    return nullptr;
}

bool Interpreter::is_script_function(const std::string& name) const {
    // Both trees count, since the current frame may run a tree other than the main one, such as
    // evaluated text.
    return root_.by_name.count(name) || (fr_->ast && fr_->ast->by_name.count(name));
}

Value Interpreter::read_dyn(const std::string& name, Position pos) {
    if (const Value* v = find_dyn(name)) return v->flat();
    // A script function's bare name is a pointer to it.
    if (is_script_function(name)) {
        // Variables are tried first, so a variable hides a function of the same name.
        FnPtr fp;
        fp.name = name;
        return Value(std::move(fp));
    }
    raise(ErrorKind::VariableNotFound, "Variable not found: " + name, pos);
}

bool Interpreter::is_host_constant(const Expr& place) const {
    // Strips property and index steps to find the variable a place starts from: for `cfg.list[0]`
    // that is `cfg`. Changing anything inside a host constant counts as changing the constant.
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
    // Hands out a marked value and records in read_only_seen_ that such values now exist in this
    // run.
    auto handed = [&](const Value& constant) {
        Value v = constant.flat();
        v.set_read_only(true);
        read_only_seen_ = true;
        return v;
    };
    auto it = root_.global_consts.find(name);
    // An unknown name gets the slot just past the end, so the bounds test below rejects it and no
    // separate flag is needed. The search then goes on to the host's variables in the root frame.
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
    // The body comes first in a `do` loop, with its condition second. It is the last child
    // otherwise: after the condition in `while`, alone in `loop`.
    const Expr& body = *e.kids[e.kind == EK::Do ? 0 : e.kids.size() - 1];
    auto cond_true = [&](const Expr& c) {
        Value v = eval(c);
        // False here can also mean that the condition raised a signal. The caller then stops
        // without treating it as an answer, and flow_ stays set for the code outside.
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
            // Only `break` gives a loop a value; one that ends by its condition yields unit.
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
    // The shortcut applies only when the script defines no three-parameter `range` of its own,
    // which would have to be called instead.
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
            // The arguments have already been evaluated, so they are passed on as they are.
            // Evaluating the call again would repeat their side effects.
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
    // The slot is looked up on each write because the body may have moved the stack. A captured
    // variable has become a shared cell, and writing inside it keeps the closures attached,
    // whereas replacing it would cut them off.
    auto set = [this](std::size_t slot, Value&& v) {
        Value& cell = stack_[fr_->base + slot];
        if (cell.is_shared()) cell.shared_ref() = std::move(v);
        else cell = std::move(v);
    };
    const bool block = body.kind == EK::Block;
    const bool empty = block && body.kids.empty();
    Value broke;
    auto step = [&](Value&& v) -> bool {
        // An empty body charges nothing by itself, so each turn is counted here; otherwise a loop
        // over a huge range could run without ever reaching the operation limit.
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
        // Ends the walk. A `return` leaves flow_ set, so the caller of the loop sees it, while a
        // `break` has already been settled above.
        return false;
    };
    // Zero was refused earlier, so a stride other than zero marks the `range` shortcut, in which
    // `it` was never filled.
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
            // Leaves before the increment, which at INT64_MAX would overflow. Without this, a
            // range ending there could not terminate properly.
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
            // Moves `i` past the character it reads, which is why the loop has no step of its own.
            // The turns are by character and not by byte.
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

// The value is evaluated once and the arms are tried in order. The first arm with a matching
// pattern and a passing guard runs, and later arms are not looked at.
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
                    // Integers are compared as integers, because a double cannot tell large ones
                    // apart: 9007199254740993 would become 9007199254740992. With the pattern
                    // `1..5`, 4 and 4.5 match and 5 does not; with `1..=5`, 5 and 5.0 match and
                    // 5.5 does not.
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
            // A failed guard does not end the switch: the next arms are still tried, then the
            // default.
            if (!g.as_bool()) continue;
        }
        return eval(*arm.body);
    }
    if (e.default_arm) return eval(*e.default_arm);
    return Value();
}

Value Interpreter::eval_try(const Expr& e) {
    // What the catch block needs to carry on is noted before the body runs, since an error may
    // come from many calls deeper, with another frame current and a longer stack.
    std::size_t height = stack_.size();
    Frame* frame = fr_;
    std::uint32_t depth = depth_;
    try {
        return eval(*e.kids[0]);
    } catch (Failure& f) {
        // Errors that a script may not catch pass through untouched, before any state is restored.
        if (!f.error.catchable()) throw;
        fr_ = frame;
        stack_.resize(height);
        depth_ = depth;
        flow_ = Flow::None;
        // Taken before the error is moved into caught_ two lines below, after which `f.error` must
        // not be read.
        Value caught = f.error.caught_value();
        stack_[fr_->base + static_cast<std::size_t>(e.slot)] = std::move(caught);
        caught_.push_back(std::move(f.error));
    }
    // The handler runs after the C++ catch clause has ended, so an error it throws leaves like any
    // other. The guard then removes exactly the entry pushed above, and until that moment a bare
    // `throw` in the handler finds it there.
    struct Pop {
        std::vector<Error>& errors;
        ~Pop() { errors.pop_back(); }
    } pop{caught_};
    return eval(*e.kids[1]);
}

// ---------------------------------------------------------------- closures

Value Interpreter::make_shared_slot(Value& slot) {
    // The first capture moves the variable into a shared cell and puts the cell in its slot; later
    // captures find the cell and share it. Each cell is recorded once, when it is made, for
    // sweep_cells.
    if (!slot.is_shared()) {
        slot = Value::shared(std::move(slot));
        cells_.emplace_back(slot);
    }
    return slot;
}

Value Interpreter::eval_closure(const Expr& e) {
    FnPtr fp;
    fp.name = e.closure->name;
    fp.fn = e.closure;
    // Names the closure expects from outside are looked up when it is created, so a missing one
    // fails here, at the place it is used, and not at some later call.
    for (const auto& [name, pos] : e.closure->externals)
        if (!find_dyn(name) && !is_script_function(name)) raise(ErrorKind::VariableNotFound, "Variable not found: " + name, pos);
    for (const CaptureSource& src : e.capture_sources) {
        // A closure inside a closure may take a variable that the outer one captured itself, and
        // then the source is the outer one's capture and not a stack slot.
        Value& from = src.from_capture ? const_cast<Value&>((*fr_->captures)[static_cast<std::size_t>(src.index)])
                                       : stack_[fr_->base + static_cast<std::size_t>(src.index)];
        check_unlocked(from, e.pos);
        // A copied capture keeps the value of this moment; a shared one follows the variable. If
        // `x` is 1 here and later set to 2, the first still sees 1 and the second sees 2.
        fp.captures.push_back(src.copy ? from.flat() : make_shared_slot(from));
    }
    return Value(std::move(fp));
}

// ---------------------------------------------------------------- properties and indexing

Value Interpreter::property_value(const Value& obj, const std::string& name, Position pos) {
    if (obj.is_map()) {
        const Value* v = obj.as_map().get(name);
        // A property missing from a map reads as unit and is no error.
        return v ? v->flat() : Value();
    }
    // Other values: a one-argument function of that name serves as a property getter.
    Value arg[1] = {obj};
    // A native function with a matching signature is not enough: the chosen overload must be
    // marked as a getter, or the property counts as unknown.
    if (const auto* group = find_native(name))
        if (const Overload* o = select_overload(*group, arg); o && o->getter) return invoke(*o, arg, pos, false);
    unknown_property(name, obj, pos);
}

// Lets the rest of an optional chain be skipped once its base is unit. For `a?.b.c` with `a` unit,
// the link with `flag` set sets chain_cut_ and gives unit; the link with chain 2, the last, sees
// it, clears it and gives unit too, instead of failing on a property of unit. If the optional link
// is itself the last, nothing remains to skip and chain_cut_ stays false.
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
        // Reading in place bypasses eval, so the cost eval would have charged for this operand is
        // added by hand.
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
        // As with properties, an absent key gives unit.
        return it == obj.as_map().end() ? Value() : it->second.flat();
    }
    case Type::String: {
        if (idx.is_range()) {
            const std::string& s = obj.as_string();
            auto span = stdlib::string_read_span(idx, daw::core::utf8_length(s));
            if (!span) raise_at(std::move(span.error()), idx_pos);
            // The span counts characters, while substr counts bytes. For "héllo" with start 1 and
            // length 3, `b` is 1 and `len` is 4, since "é" takes two bytes, and the result is
            // "éll".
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
        // The error quotes the index as the script wrote it, not the adjusted `i`.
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
        // The shift is done on the unsigned form, so the sign plays no part. For 6, binary 110,
        // bit 0 is false and bit 1 is true; for -1 every bit is true.
        return Value(((static_cast<std::uint64_t>(obj.as_int()) >> *i) & 1) != 0);
    }
    default: {
        Value args[2] = {obj, idx};
        // The overload is tested first, so that a type without an indexer gives an indexing error
        // naming both types and not a missing function with an internal name.
        if (const auto* group = find_native("index$get"); group && select_overload(*group, args))
            return call_native(*group, "index$get", args, pos);
        throw Failure{Error::indexing(obj.type_name() + " [" + idx.type_name() + "]", pos)};
    }
    }
}

Value Interpreter::eval_index(const Expr& e) {
    Value obj = eval(*e.kids[0]);
    if (flow_ != Flow::None) return Value();
    // Tested before the index is evaluated, so a skipped link runs none of the code in its
    // brackets.
    if ((e.chain || e.flag) && chain_ends(e, obj)) return Value();
    Value idx = eval(*e.kids[1]);
    if (flow_ != Flow::None) return Value();
    return index_value(obj, idx, e.pos, e.kids[1]->pos);
}

}  // namespace rhai
