// The evaluator: walks the node tree, with the operation count, call depth, value sizes and
// native stack checked as it goes.
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "rhai/format.hpp"
#include "rhai/interp.hpp"
#include "rhai/utf8.hpp"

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
        s += args[i].type_name();
    }
    s += ")";
    return s;
}

namespace {

// Keeps the interpreter's frame, stack height and call depth right however a call ends.
struct FrameGuard {
    Frame*& cur;
    Frame* saved;
    std::vector<Value>& stack;
    std::size_t height;
    std::uint32_t& depth;
    FrameGuard(Frame*& c, Frame* next, std::vector<Value>& s, std::size_t h, std::uint32_t& d)
        : cur(c), saved(c), stack(s), height(h), depth(d) {
        cur = next;
        ++depth;
    }
    ~FrameGuard() {
        cur = saved;
        stack.resize(height);
        --depth;
    }
};

// Small argument lists live on the native stack.
struct Args {
    Value inline_[6];
    std::vector<Value> heap;
    Value* data = inline_;
    std::size_t n = 0;
    explicit Args(std::size_t count) : n(count) {
        if (count > 6) {
            heap.resize(count);
            data = heap.data();
        }
    }
    std::span<Value> span() { return {data, n}; }
};

std::int64_t index_from(std::int64_t i, std::size_t len, bool& ok) {
    auto n = static_cast<std::int64_t>(len);
    if (i < 0) i += n;
    ok = i >= 0 && i < n;
    return i;
}

[[noreturn]] void out_of_bounds(std::int64_t i, std::size_t len, Position pos) {
    raise(ErrorKind::IndexOutOfBounds,
          "Index " + std::to_string(i) + " out of bounds: " + std::to_string(len) + " elements", pos);
}

}  // namespace

Interpreter::Interpreter(const Engine& engine, const AstData& root)
    : engine_(engine), root_(root), limits_(engine.limits()) {
    max_ops_ = limits_.max_operations == 0 ? UINT64_MAX : limits_.max_operations;
    if (limits_.max_string_size == 0) limits_.max_string_size = SIZE_MAX;
    if (limits_.max_array_size == 0) limits_.max_array_size = SIZE_MAX;
    if (limits_.max_map_size == 0) limits_.max_map_size = SIZE_MAX;
    if (limits_.max_memory != 0) max_memory_ = static_cast<std::int64_t>(std::min<std::size_t>(limits_.max_memory, INT64_MAX / 2));
    memory_base_ = Value::live_bytes();
    stack_.reserve(256);
    // Leave room below the deepest call for natives and the error path. Finding the thread's
    // stack is slow on the main thread, so each thread looks it up once.
    thread_local const char* floor = [] {
        const char* f = nullptr;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            std::size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr) {
                std::size_t reserve = std::min<std::size_t>(size / 4, 256 * 1024);
                f = static_cast<const char*>(addr) + reserve;
            }
            pthread_attr_destroy(&attr);
        }
        return f;
    }();
    stack_floor_ = floor;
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
    v.recount();
    check_memory(pos);
    switch (v.type()) {
    case Type::String:
        if (v.as_string().size() > limits_.max_string_size)
            raise(ErrorKind::DataTooLarge, "Length of string exceeds the limit of " + std::to_string(limits_.max_string_size) + " bytes", pos);
        break;
    case Type::Array:
        if (v.as_array().size() > limits_.max_array_size)
            raise(ErrorKind::DataTooLarge, "Size of array exceeds the limit of " + std::to_string(limits_.max_array_size) + " elements", pos);
        break;
    case Type::Map:
        if (v.as_map().size() > limits_.max_map_size)
            raise(ErrorKind::DataTooLarge, "Size of object map exceeds the limit of " + std::to_string(limits_.max_map_size) + " entries", pos);
        break;
    default: break;
    }
}

std::string Interpreter::display(const Value& v, bool debug, Position pos) const {
    std::string out;
    switch (format_value(out, v, debug, limits_.max_string_size)) {
    case FormatStatus::Ok: return out;
    case FormatStatus::TooLong:
        raise(ErrorKind::DataTooLarge, "Length of string exceeds the limit of " + std::to_string(limits_.max_string_size) + " bytes", pos);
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
    switch (e.kind) {
    case EK::Const: return e.value;
    case EK::Local: return stack_[fr_->base + static_cast<std::size_t>(e.slot)].flat();
    case EK::Capture: return (*fr_->captures)[static_cast<std::size_t>(e.slot)].flat();
    case EK::Outer: return stack_[fr_->outer_base + static_cast<std::size_t>(e.slot)].flat();
    case EK::DynVar: return read_dyn(e.name, e.pos);
    case EK::GlobalVar: return read_global(e.name, e.pos);
    case EK::This:
        if (!fr_->this_ptr) return Value();
        return fr_->this_ptr->flat();
    case EK::Block: return eval_block(e);
    case EK::Binary: {
        // Constants and local variables are read in place rather than copied. Reading them has
        // no side effects, so the other operand may be evaluated first.
        const Expr& ka = *e.kids[0];
        const Expr& kb = *e.kids[1];
        Value ta, tb;
        const Value* pa = nullptr;
        const Value* pb = nullptr;
        if (!peekable(ka)) {
            ta = eval(ka);
            if (flow_ != Flow::None) return Value();
            pa = &ta;
        }
        if (peekable(kb)) {
            pb = peek(kb);
        } else {
            tb = eval(kb);
            if (flow_ != Flow::None) return Value();
            pb = &tb;
        }
        if (!pa) pa = peek(ka);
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
        }
        tick(e.pos);
        return binary(e.op, a, b, e.pos);
    }
    case EK::And: {
        Value a = eval(*e.kids[0]);
        if (flow_ != Flow::None) return Value();
        if (!a.is_bool()) raise(ErrorKind::TypeMismatch, "Expecting a bool for '&&', not " + a.type_name(), e.kids[0]->pos);
        if (!a.as_bool()) return Value(false);
        Value b = eval(*e.kids[1]);
        if (flow_ != Flow::None) return Value();
        if (!b.is_bool()) raise(ErrorKind::TypeMismatch, "Expecting a bool for '&&', not " + b.type_name(), e.kids[1]->pos);
        return b;
    }
    case EK::Or: {
        Value a = eval(*e.kids[0]);
        if (flow_ != Flow::None) return Value();
        if (!a.is_bool()) raise(ErrorKind::TypeMismatch, "Expecting a bool for '||', not " + a.type_name(), e.kids[0]->pos);
        if (a.as_bool()) return Value(true);
        Value b = eval(*e.kids[1]);
        if (flow_ != Flow::None) return Value();
        if (!b.is_bool()) raise(ErrorKind::TypeMismatch, "Expecting a bool for '||', not " + b.type_name(), e.kids[1]->pos);
        return b;
    }
    case EK::Coalesce: {
        Value a = eval(*e.kids[0]);
        if (flow_ != Flow::None || !a.is_unit()) return a;
        return eval(*e.kids[1]);
    }
    case EK::Neg: {
        Value a = eval(*e.kids[0]);
        if (a.is_int()) {
            if (a.as_int() == INT64_MIN) raise(ErrorKind::Arithmetic, "Integer overflow: -" + a.to_display(), e.pos);
            return Value(-a.as_int());
        }
        if (a.is_float()) return Value(-a.as_float());
        if (flow_ != Flow::None) return Value();
        {
            Value arg[1] = {a};
            return dispatch("-", arg, e.pos, nullptr);
        }
    }
    case EK::Plus: {
        Value a = eval(*e.kids[0]);
        if (a.is_int() || a.is_float() || flow_ != Flow::None) return a;
        Value arg[1] = {a};
        return dispatch("+", arg, e.pos, nullptr);
    }
    case EK::Not: {
        Value a = eval(*e.kids[0]);
        if (a.is_bool()) return Value(!a.as_bool());
        if (flow_ != Flow::None) return Value();
        Value arg[1] = {a};
        return dispatch("!", arg, e.pos, nullptr);
    }
    case EK::Interp: return eval_interp(e);
    case EK::ArrayLit: {
        if (e.kids.size() > limits_.max_array_size)
            raise(ErrorKind::DataTooLarge, "Size of array exceeds the limit of " + std::to_string(limits_.max_array_size) + " elements", e.pos);
        Array a;
        a.reserve(e.kids.size());
        for (const auto& k : e.kids) {
            a.push_back(eval(*k));
            if (flow_ != Flow::None) return Value();
        }
        return Value(std::move(a));
    }
    case EK::MapLit: {
        if (e.kids.size() > limits_.max_map_size)
            raise(ErrorKind::DataTooLarge, "Size of object map exceeds the limit of " + std::to_string(limits_.max_map_size) + " entries", e.pos);
        Map m;
        for (std::size_t i = 0; i < e.kids.size(); ++i) {
            m.insert_or_assign(e.keys[i], eval(*e.kids[i]));
            if (flow_ != Flow::None) return Value();
        }
        return Value(std::move(m));
    }
    case EK::Prop: return eval_prop(e);
    case EK::Index: return eval_index(e);
    case EK::Call: return eval_call(e);
    case EK::MethodCall: return eval_method(e);
    case EK::Assign: return eval_assign(e);
    case EK::Closure: return eval_closure(e);
    case EK::If: {
        tick(e.pos);
        Value c = eval(*e.kids[0]);
        if (flow_ != Flow::None) return Value();
        if (!c.is_bool()) raise(ErrorKind::TypeMismatch, "Expecting a bool condition, not " + c.type_name(), e.kids[0]->pos);
        if (c.as_bool()) return eval(*e.kids[1]);
        if (e.kids.size() > 2) return eval(*e.kids[2]);
        return Value();
    }
    case EK::Switch: return eval_switch(e);
    case EK::Let: {
        Value v = e.kids.empty() ? Value() : eval(*e.kids[0]);
        stack_[fr_->base + static_cast<std::size_t>(e.slot)] = std::move(v);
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
    case EK::Throw: {
        Value v = e.kids.empty() ? Value() : eval(*e.kids[0]);
        if (flow_ != Flow::None) return Value();
        Error err;
        err.kind = ErrorKind::Runtime;
        err.message = display(v, false, e.pos);
        err.value = std::move(v);
        err.position = e.pos;
        throw Failure{std::move(err)};
    }
    case EK::Try: return eval_try(e);
    case EK::Import: {
        Value path = eval(*e.kids[0]);
        raise(ErrorKind::ModuleNotFound, "Module not found: " + display(path, false, e.pos), e.pos);
    }
    case EK::Nop: return Value();
    }
    return Value();
}

Value Interpreter::eval_block(const Expr& e) {
    Value v;
    for (const auto& s : e.kids) {
        tick(s->pos);
        v = eval(*s);
        if (flow_ != Flow::None) return Value();
    }
    return v;
}

Value Interpreter::eval_interp(const Expr& e) {
    std::string out;
    for (const auto& k : e.kids) {
        if (k->kind == EK::Const && k->value.is_string()) {
            out += k->value.as_string();
        } else {
            Value v = eval(*k);
            if (flow_ != Flow::None) return Value();
            if (v.is_string()) out += v.as_string();
            else out += display(v, false, k->pos);
        }
        if (out.size() > limits_.max_string_size) check_size(Value(out), e.pos);
    }
    return Value(std::move(out));
}

Value Interpreter::read_dyn(const std::string& name, Position pos) {
    for (Frame* f = fr_; f; f = f->is_eval ? f->caller : nullptr) {
        if (f->dyn) {
            auto it = f->dyn->find(name);
            if (it != f->dyn->end()) return it->second.flat();
        }
    }
    raise(ErrorKind::VariableNotFound, "Variable not found: " + name, pos);
}

bool Interpreter::is_host_constant(const Expr& place) const {
    const Expr* root = &place;
    while (root->kind == EK::Prop || root->kind == EK::Index) root = root->kids[0].get();
    if (root->kind != EK::DynVar || !root_frame_) return false;
    for (const Frame* f = fr_; f; f = f->is_eval ? f->caller : nullptr)
        if (f->dyn && f->dyn->count(root->name)) return std::find(f->constants.begin(), f->constants.end(), root->name) != f->constants.end();
    return false;
}

Value Interpreter::read_global(const std::string& name, Position pos) {
    auto it = root_.global_consts.find(name);
    if (it != root_.global_consts.end() && root_frame_)
        return stack_[root_frame_->base + static_cast<std::size_t>(it->second)].flat();
    if (root_frame_ && root_frame_->dyn) {
        auto d = root_frame_->dyn->find(name);
        if (d != root_frame_->dyn->end()) return d->second.flat();
    }
    raise(ErrorKind::VariableNotFound, "Variable not found: global::" + name, pos);
}

// ---------------------------------------------------------------- loops

Value Interpreter::eval_loop(const Expr& e) {
    const Expr& body = *e.kids[e.kind == EK::Do ? 0 : e.kids.size() - 1];
    auto cond_true = [&](const Expr& c) {
        Value v = eval(c);
        if (flow_ != Flow::None) return false;
        if (!v.is_bool()) raise(ErrorKind::TypeMismatch, "Expecting a bool condition, not " + v.type_name(), c.pos);
        return v.as_bool();
    };
    while (true) {
        tick(e.pos);
        if (e.kind == EK::While && !cond_true(*e.kids[0])) break;
        if (flow_ != Flow::None) return Value();
        eval(body);
        if (flow_ == Flow::Break) {
            flow_ = Flow::None;
            return std::move(flow_value_);
        }
        if (flow_ == Flow::Continue) flow_ = Flow::None;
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
            step_from = args[0].as_int();
            step_to = args[1].as_int();
            stride = args[2].as_int();
            if (stride == 0) throw Failure{Error::make(ErrorKind::Runtime, "Step of range cannot be zero", src.pos)};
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
    auto step = [&](Value v) -> bool {
        tick(e.pos);
        stack_[fr_->base + var] = std::move(v);
        if (e.slot2 >= 0) stack_[fr_->base + static_cast<std::size_t>(e.slot2)] = Value(counter);
        ++counter;
        eval(body);
        if (flow_ == Flow::None) return true;
        if (flow_ == Flow::Continue) {
            flow_ = Flow::None;
            return true;
        }
        if (flow_ == Flow::Break) flow_ = Flow::None;
        return false;
    };
    if (stride != 0) {
        for (std::int64_t i = step_from; stride > 0 ? i < step_to : i > step_to;) {
            if (!step(Value(i))) break;
            if (__builtin_add_overflow(i, stride, &i)) break;
        }
        return Value();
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
            if (!step(v)) break;
        break;
    }
    case Type::String: {
        Value hold = it;
        const std::string& s = hold.as_string();
        for (std::size_t i = 0; i < s.size();) {
            std::size_t len;
            char32_t c = utf8::decode(s, i, len);
            i += len;
            if (!step(Value::character(c))) break;
        }
        break;
    }
    default: raise(ErrorKind::TypeMismatch, "Cannot iterate over " + it.type_name(), e.kids[0]->pos);
    }
    return Value();
}

Value Interpreter::eval_switch(const Expr& e) {
    tick(e.pos);
    Value v = eval(*e.kids[0]);
    if (flow_ != Flow::None) return Value();
    for (const SwitchArm& arm : *e.arms) {
        bool hit = false;
        for (const Value& p : arm.patterns) {
            if (p.is_range()) {
                if (v.is_int()) {
                    std::int64_t x = v.as_int();
                    hit = x >= p.range_start() && (p.type() == Type::Range ? x < p.range_end() : x <= p.range_end());
                }
            } else {
                hit = p == v;
            }
            if (hit) break;
        }
        if (!hit) continue;
        if (arm.guard) {
            Value g = eval(*arm.guard);
            if (flow_ != Flow::None) return Value();
            if (!g.is_bool()) raise(ErrorKind::TypeMismatch, "Expecting a bool condition, not " + g.type_name(), arm.guard->pos);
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
        Value caught = f.error.kind == ErrorKind::Runtime ? std::move(f.error.value) : Value(f.error.message);
        stack_[fr_->base + static_cast<std::size_t>(e.slot)] = std::move(caught);
    }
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
    for (const CaptureSource& src : e.capture_sources) {
        if (src.from_capture) {
            fp.captures.push_back((*fr_->captures)[static_cast<std::size_t>(src.index)]);
        } else {
            fp.captures.push_back(make_shared_slot(stack_[fr_->base + static_cast<std::size_t>(src.index)]));
        }
    }
    return Value(std::move(fp));
}

// ---------------------------------------------------------------- properties and indexing

Value Interpreter::property_value(const Value& obj, const std::string& name, Position pos) {
    if (obj.is_map()) {
        auto it = obj.as_map().find(name);
        return it == obj.as_map().end() ? Value() : it->second.flat();
    }
    // Other values: a one-argument function of that name serves as a property getter.
    Value arg[1] = {obj};
    if (const auto* group = find_native(name); group && select_overload(*group, arg)) return call_native(*group, name, arg, pos);
    raise(ErrorKind::FunctionNotFound, "Property not found: " + name + " (" + obj.type_name() + ")", pos);
}

Value Interpreter::eval_prop(const Expr& e) {
    Value obj = eval(*e.kids[0]);
    if (flow_ != Flow::None) return Value();
    if (e.flag && obj.is_unit()) return Value();
    return property_value(obj, e.name, e.pos);
}

Value Interpreter::index_value(const Value& obj, const Value& idx, Position pos) {
    switch (obj.type()) {
    case Type::Array: {
        if (!idx.is_int()) raise(ErrorKind::TypeMismatch, "Array index must be an integer, not " + idx.type_name(), pos);
        const Array& a = obj.as_array();
        bool ok;
        std::int64_t i = index_from(idx.as_int(), a.size(), ok);
        if (!ok) out_of_bounds(idx.as_int(), a.size(), pos);
        return a[static_cast<std::size_t>(i)].flat();
    }
    case Type::Map: {
        if (!idx.is_string()) raise(ErrorKind::TypeMismatch, "Object map key must be a string, not " + idx.type_name(), pos);
        auto it = obj.as_map().find(idx.as_string());
        return it == obj.as_map().end() ? Value() : it->second.flat();
    }
    case Type::String: {
        if (!idx.is_int()) raise(ErrorKind::TypeMismatch, "String index must be an integer, not " + idx.type_name(), pos);
        const std::string& s = obj.as_string();
        std::int64_t i = idx.as_int();
        std::size_t len = utf8::length(s);
        bool ok;
        i = index_from(i, len, ok);
        if (!ok) out_of_bounds(idx.as_int(), len, pos);
        std::size_t off = utf8::offset(s, static_cast<std::size_t>(i)), n;
        return Value::character(utf8::decode(s, off, n));
    }
    case Type::Int: {
        if (!idx.is_int()) raise(ErrorKind::TypeMismatch, "Bit index must be an integer, not " + idx.type_name(), pos);
        bool ok;
        std::int64_t i = index_from(idx.as_int(), 64, ok);
        if (!ok) out_of_bounds(idx.as_int(), 64, pos);
        return Value(((static_cast<std::uint64_t>(obj.as_int()) >> i) & 1) != 0);
    }
    default: {
        Value args[2] = {obj, idx};
        if (const auto* group = find_native("index$get"); group && select_overload(*group, args))
            return call_native(*group, "index$get", args, pos);
        raise(ErrorKind::TypeMismatch, "Cannot index into " + obj.type_name(), pos);
    }
    }
}

Value Interpreter::eval_index(const Expr& e) {
    Value obj = eval(*e.kids[0]);
    if (flow_ != Flow::None) return Value();
    if (e.flag && obj.is_unit()) return Value();
    Value idx = eval(*e.kids[1]);
    if (flow_ != Flow::None) return Value();
    return index_value(obj, idx, e.pos);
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
    case EK::Capture: v = &const_cast<Value&>((*fr_->captures)[static_cast<std::size_t>(e.slot)]); break;
    case EK::Outer: v = &stack_[fr_->outer_base + static_cast<std::size_t>(e.slot)]; break;
    case EK::This: v = fr_->this_ptr; break;
    case EK::DynVar:
        for (Frame* f = fr_; f && !v; f = f->is_eval ? f->caller : nullptr) {
            if (f->dyn) {
                auto it = f->dyn->find(e.name);
                if (it != f->dyn->end()) v = &it->second;
            }
        }
        if (!v) raise(ErrorKind::VariableNotFound, "Variable not found: " + e.name, e.pos);
        break;
    default: return nullptr;
    }
    if (!v) raise(ErrorKind::VariableNotFound, "'this' is not bound", e.pos);
    return v->is_shared() ? &v->shared_ref() : v;
}

// The storage a place names. With `create`, a missing map property is added (as unit).
// Returns nullptr when the place cannot hold a reference (a character of a string, a bit).
Value* Interpreter::walk(const Expr& e, const std::vector<Value>& keys, std::size_t& k, bool create) {
    if (e.kind != EK::Prop && e.kind != EK::Index) return root_ref(e);
    Value* base = walk(*e.kids[0], keys, k, create);
    if (!base) return nullptr;
    if (base->is_shared()) base = &base->shared_ref();
    if (e.kind == EK::Prop) {
        if (!base->is_map()) raise(ErrorKind::TypeMismatch, "Cannot set property " + e.name + " of " + base->type_name(), e.pos);
        Map& m = base->map_mut();
        auto it = m.find(e.name);
        if (it == m.end()) {
            if (!create) return nullptr;
            if (m.size() >= limits_.max_map_size)
                raise(ErrorKind::DataTooLarge, "Size of object map exceeds the limit of " + std::to_string(limits_.max_map_size) + " entries", e.pos);
            it = m.emplace(e.name, Value()).first;
            base->count_extra(128 + e.name.size());
        }
        return it->second.is_shared() ? &it->second.shared_ref() : &it->second;
    }
    const Value& idx = keys[k++];
    if (base->is_array()) {
        if (!idx.is_int()) raise(ErrorKind::TypeMismatch, "Array index must be an integer, not " + idx.type_name(), e.pos);
        Array& a = base->array_mut();
        bool ok;
        std::int64_t i = index_from(idx.as_int(), a.size(), ok);
        if (!ok) out_of_bounds(idx.as_int(), a.size(), e.pos);
        Value* r = &a[static_cast<std::size_t>(i)];
        return r->is_shared() ? &r->shared_ref() : r;
    }
    if (base->is_map()) {
        if (!idx.is_string()) raise(ErrorKind::TypeMismatch, "Object map key must be a string, not " + idx.type_name(), e.pos);
        Map& m = base->map_mut();
        auto it = m.find(idx.as_string());
        if (it == m.end()) {
            if (!create) return nullptr;
            if (m.size() >= limits_.max_map_size)
                raise(ErrorKind::DataTooLarge, "Size of object map exceeds the limit of " + std::to_string(limits_.max_map_size) + " entries", e.pos);
            it = m.emplace(idx.as_string(), Value()).first;
            base->count_extra(128 + idx.as_string().size());
        }
        return it->second.is_shared() ? &it->second.shared_ref() : &it->second;
    }
    if (base->is_string() || base->is_int()) return nullptr;
    raise(ErrorKind::TypeMismatch, "Cannot index into " + base->type_name(), e.pos);
}

void Interpreter::assign_place(const Expr& target, Value v, std::vector<Value>& keys) {
    std::size_t k = 0;
    Value* p = walk(target, keys, k, true);
    if (p) {
        *p = std::move(v);
        return;
    }
    // A character of a string or a bit of an integer: change the container itself.
    if (target.kind != EK::Index) raise(ErrorKind::TypeMismatch, "Cannot assign to this expression", target.pos);
    std::size_t k2 = 0;
    Value* base = walk(*target.kids[0], keys, k2, false);
    if (!base) raise(ErrorKind::TypeMismatch, "Cannot assign to this expression", target.pos);
    const Value& idx = keys.back();
    if (!idx.is_int()) raise(ErrorKind::TypeMismatch, "Index must be an integer, not " + idx.type_name(), target.pos);
    if (base->is_int()) {
        bool ok;
        std::int64_t i = index_from(idx.as_int(), 64, ok);
        if (!ok) out_of_bounds(idx.as_int(), 64, target.pos);
        if (!v.is_bool()) raise(ErrorKind::TypeMismatch, "A bit is set with a bool, not " + v.type_name(), target.pos);
        auto bits = static_cast<std::uint64_t>(base->as_int());
        bits = v.as_bool() ? (bits | (1ULL << i)) : (bits & ~(1ULL << i));
        *base = Value(static_cast<std::int64_t>(bits));
        return;
    }
    if (!v.is_char()) raise(ErrorKind::TypeMismatch, "A string character is set with a char, not " + v.type_name(), target.pos);
    std::string& s = base->string_mut();
    std::size_t len = utf8::length(s);
    bool ok;
    std::int64_t i = index_from(idx.as_int(), len, ok);
    if (!ok) out_of_bounds(idx.as_int(), len, target.pos);
    std::size_t off = utf8::offset(s, static_cast<std::size_t>(i)), n;
    utf8::decode(s, off, n);
    std::string c;
    utf8::append(c, v.as_char());
    s.replace(off, n, c);
    check_size(*base, target.pos);
}

Value Interpreter::eval_assign(const Expr& e) {
    const Expr& target = *e.kids[0];
    if (target.kind != EK::Local && is_host_constant(target)) {
        const Expr* root = &target;
        while (root->kind == EK::Prop || root->kind == EK::Index) root = root->kids[0].get();
        raise(ErrorKind::TypeMismatch, "Cannot assign to constant " + root->name, e.pos);
    }
    Value rhs = eval(*e.kids[1]);
    if (flow_ != Flow::None) return Value();
    if (target.kind == EK::Local && !e.flag) {
        Value* p = &stack_[fr_->base + static_cast<std::size_t>(target.slot)];
        if (p->is_shared()) p = &p->shared_ref();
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
                *p = Value(r);
                return Value();
            }
        }
        if (e.op == Op::Add && p->is_string() && (rhs.is_string() || rhs.is_char())) {
            tick(e.pos);
            std::size_t add = rhs.is_string() ? rhs.as_string().size() : 4;
            if (p->as_string().size() + add > limits_.max_string_size) {
                Value joined = binary(Op::Add, *p, rhs, e.pos);
                check_size(joined, e.pos);
            }
            std::string& s = p->string_mut();
            if (rhs.is_string()) s += rhs.as_string();
            else utf8::append(s, rhs.as_char());
            p->recount();
            return Value();
        }
    }
    std::vector<Value> keys;
    collect_keys(target, keys);
    if (flow_ != Flow::None) return Value();
    if (e.op == Op::None && !e.flag) {
        check_size(rhs, e.pos);
        assign_place(target, std::move(rhs), keys);
        return Value();
    }
    std::size_t k = 0;
    Value* p = walk(target, keys, k, e.flag);
    Value current;
    if (p) {
        current = *p;
    } else if (target.kind == EK::Prop) {
        current = property_value(eval(*target.kids[0]), target.name, target.pos);
    } else if (target.kind == EK::Index && !keys.empty()) {
        current = index_value(eval(*target.kids[0]), keys.back(), target.pos);
    }
    if (e.flag) {
        if (!current.is_unit()) return Value();
        assign_place(target, std::move(rhs), keys);
        return Value();
    }
    if (p && e.op == Op::Add && p->is_array()) {
        // `a += x`: appends in place rather than copying the whole array
        tick(e.pos);
        current = Value();
        Array& a = p->array_mut();
        std::size_t extra = rhs.is_array() ? rhs.as_array().size() : 1;
        if (a.size() + extra > limits_.max_array_size)
            raise(ErrorKind::DataTooLarge, "Size of array exceeds the limit of " + std::to_string(limits_.max_array_size) + " elements", e.pos);
        if (rhs.is_array()) a.insert(a.end(), rhs.as_array().begin(), rhs.as_array().end());
        else a.push_back(std::move(rhs));
        p->recount();
        check_memory(e.pos);
        return Value();
    }
    tick(e.pos);
    Value result = binary(e.op, current, rhs, e.pos);
    current = Value();
    check_size(result, e.pos);
    assign_place(target, std::move(result), keys);
    return Value();
}

// ---------------------------------------------------------------- binary operators

namespace {

[[noreturn]] void overflow(std::string_view what, Position pos) {
    raise(ErrorKind::Arithmetic, "Integer overflow: " + std::string(what), pos);
}

bool numeric(const Value& v) { return v.is_int() || v.is_float(); }
double as_double(const Value& v) { return v.is_int() ? static_cast<double>(v.as_int()) : v.as_float(); }

std::int64_t int_pow(std::int64_t base, std::int64_t exp, Position pos) {
    if (exp < 0) raise(ErrorKind::Arithmetic, "Integer raised to a negative power: " + std::to_string(exp), pos);
    std::int64_t r = 1;
    std::int64_t b = base;
    while (exp > 0) {
        if (exp & 1)
            if (__builtin_mul_overflow(r, b, &r)) overflow("power", pos);
        exp >>= 1;
        if (exp > 0 && __builtin_mul_overflow(b, b, &b)) overflow("power", pos);
    }
    return r;
}

int compare_strings(const std::string& a, const std::string& b) { return a.compare(b); }

}  // namespace

Value Interpreter::binary(Op op, const Value& a, const Value& b, Position pos) {
    if (a.is_int() && b.is_int()) {
        std::int64_t x = a.as_int(), y = b.as_int(), r = 0;
        switch (op) {
        case Op::Add:
            if (__builtin_add_overflow(x, y, &r)) overflow(std::to_string(x) + " + " + std::to_string(y), pos);
            return Value(r);
        case Op::Sub:
            if (__builtin_sub_overflow(x, y, &r)) overflow(std::to_string(x) + " - " + std::to_string(y), pos);
            return Value(r);
        case Op::Mul:
            if (__builtin_mul_overflow(x, y, &r)) overflow(std::to_string(x) + " * " + std::to_string(y), pos);
            return Value(r);
        case Op::Div:
            if (y == 0) raise(ErrorKind::Arithmetic, "Division by zero: " + std::to_string(x) + " / 0", pos);
            if (x == INT64_MIN && y == -1) overflow(std::to_string(x) + " / -1", pos);
            return Value(x / y);
        case Op::Mod:
            if (y == 0) raise(ErrorKind::Arithmetic, "Division by zero: " + std::to_string(x) + " % 0", pos);
            if (y == -1) return Value(std::int64_t{0});
            return Value(x % y);
        case Op::Pow: return Value(int_pow(x, y, pos));
        case Op::Shl:
        case Op::Shr: {
            bool left = (op == Op::Shl) == (y >= 0);
            if (y == INT64_MIN || std::abs(y) >= 64) overflow("shift by " + std::to_string(y), pos);
            int s = static_cast<int>(std::abs(y));
            if (left) {
                auto u = static_cast<std::uint64_t>(x) << s;
                r = static_cast<std::int64_t>(u);
                if ((r >> s) != x) overflow(std::to_string(x) + " << " + std::to_string(s), pos);
                return Value(r);
            }
            return Value(x >> s);
        }
        case Op::BitAnd: return Value(x & y);
        case Op::BitOr: return Value(x | y);
        case Op::BitXor: return Value(x ^ y);
        case Op::Eq: return Value(x == y);
        case Op::Ne: return Value(x != y);
        case Op::Lt: return Value(x < y);
        case Op::Le: return Value(x <= y);
        case Op::Gt: return Value(x > y);
        case Op::Ge: return Value(x >= y);
        case Op::Range: return Value::range(x, y, false);
        case Op::RangeIncl: return Value::range(x, y, true);
        default: break;
        }
    }
    if (numeric(a) && numeric(b) && (a.is_float() || b.is_float())) {
        double x = as_double(a), y = as_double(b);
        switch (op) {
        case Op::Add: return Value(x + y);
        case Op::Sub: return Value(x - y);
        case Op::Mul: return Value(x * y);
        case Op::Div: return Value(x / y);
        case Op::Mod: return Value(std::fmod(x, y));
        case Op::Pow: return Value(std::pow(x, y));
        case Op::Eq: return Value(x == y);
        case Op::Ne: return Value(x != y);
        case Op::Lt: return Value(x < y);
        case Op::Le: return Value(x <= y);
        case Op::Gt: return Value(x > y);
        case Op::Ge: return Value(x >= y);
        default: break;
        }
    }
    switch (op) {
    case Op::Eq: return Value(a == b);
    case Op::Ne: return Value(!(a == b));
    case Op::In:
    case Op::NotIn: {
        bool found = false;
        if (b.is_array()) {
            for (const Value& v : b.as_array())
                if (v == a) {
                    found = true;
                    break;
                }
        } else if (b.is_map() && a.is_string()) {
            found = b.as_map().count(a.as_string()) > 0;
        } else if (b.is_string() && (a.is_string() || a.is_char())) {
            std::string needle = a.is_string() ? a.as_string() : display(a, false, pos);
            found = b.as_string().find(needle) != std::string::npos;
        } else if (b.is_range() && a.is_int()) {
            std::int64_t x = a.as_int();
            found = x >= b.range_start() && (b.type() == Type::Range ? x < b.range_end() : x <= b.range_end());
        } else {
            Value args[2] = {b, a};
            const auto* group = find_native("contains");
            if (!group || !select_overload(*group, args)) not_found("contains", args, pos);
            Value r = call_native(*group, "contains", args, pos);
            if (!r.is_bool()) raise(ErrorKind::TypeMismatch, "'in' needs a bool from contains", pos);
            found = r.as_bool();
        }
        return Value(op == Op::In ? found : !found);
    }
    default: break;
    }
    if (a.is_string() && b.is_string()) {
        int c = compare_strings(a.as_string(), b.as_string());
        switch (op) {
        case Op::Add: {
            if (a.as_string().size() + b.as_string().size() > limits_.max_string_size)
                raise(ErrorKind::DataTooLarge, "Length of string exceeds the limit of " + std::to_string(limits_.max_string_size) + " bytes", pos);
            return Value(a.as_string() + b.as_string());
        }
        case Op::Lt: return Value(c < 0);
        case Op::Le: return Value(c <= 0);
        case Op::Gt: return Value(c > 0);
        case Op::Ge: return Value(c >= 0);
        default: break;
        }
    }
    if (a.is_char() && b.is_char()) {
        char32_t x = a.as_char(), y = b.as_char();
        switch (op) {
        case Op::Add: {
            std::string s;
            utf8::append(s, x);
            utf8::append(s, y);
            return Value(std::move(s));
        }
        case Op::Lt: return Value(x < y);
        case Op::Le: return Value(x <= y);
        case Op::Gt: return Value(x > y);
        case Op::Ge: return Value(x >= y);
        default: break;
        }
    }
    if (op == Op::Add && (a.is_string() || b.is_string())) {
        std::string s = a.is_string() ? a.as_string() : display(a, false, pos);
        if (b.is_string()) s += b.as_string();
        else s += display(b, false, pos);
        check_size(Value(s), pos);
        return Value(std::move(s));
    }
    if (a.is_array() && b.is_array() && op == Op::Add) {
        if (a.as_array().size() + b.as_array().size() > limits_.max_array_size)
            raise(ErrorKind::DataTooLarge, "Size of array exceeds the limit of " + std::to_string(limits_.max_array_size) + " elements", pos);
        Array r = a.as_array();
        r.insert(r.end(), b.as_array().begin(), b.as_array().end());
        return Value(std::move(r));
    }
    if (a.is_map() && b.is_map() && op == Op::Add) {
        Map r = a.as_map();
        for (const auto& [k, v] : b.as_map()) r.insert_or_assign(k, v);
        Value out(std::move(r));
        check_size(out, pos);
        return out;
    }
    if (a.is_bool() && b.is_bool()) {
        bool x = a.as_bool(), y = b.as_bool();
        switch (op) {
        case Op::BitAnd: return Value(x && y);
        case Op::BitOr: return Value(x || y);
        case Op::BitXor: return Value(x != y);
        default: break;
        }
    }
    if (a.is_timestamp()) {
        if (b.is_timestamp()) {
            std::int64_t x = a.timestamp_nanos(), y = b.timestamp_nanos();
            switch (op) {
            case Op::Sub: return Value(static_cast<double>(x - y) / 1e9);
            case Op::Lt: return Value(x < y);
            case Op::Le: return Value(x <= y);
            case Op::Gt: return Value(x > y);
            case Op::Ge: return Value(x >= y);
            default: break;
            }
        } else if (numeric(b) && (op == Op::Add || op == Op::Sub)) {
            double secs = as_double(b);
            if (!std::isfinite(secs) || std::fabs(secs) > 9e9) raise(ErrorKind::Arithmetic, "Timestamp overflow", pos);
            auto d = static_cast<std::int64_t>(secs * 1e9);
            return Value::timestamp(op == Op::Add ? a.timestamp_nanos() + d : a.timestamp_nanos() - d);
        }
    }
    // Anything else may be an operator the host registered.
    Value args[2] = {a, b};
    std::string_view name = op_name(op);
    if (const auto* group = find_native(name); group && select_overload(*group, args)) return call_native(*group, name, args, pos);
    not_found(name, args, pos);
}

// ---------------------------------------------------------------- calls

const std::vector<Overload>* Interpreter::find_native(std::string_view name) const {
    if (const auto* g = engine_.registry().find(name)) return g;
    return standard_registry().find(name);
}

const FnDef* Interpreter::find_script(const std::string& name, std::size_t arity) const {
    if (fr_ && fr_->ast && fr_->ast != &root_)
        if (const FnDef* f = fr_->ast->find(name, arity)) return f;
    return root_.find(name, arity);
}

void Interpreter::not_found(std::string_view name, std::span<const Value> args, Position pos) const {
    raise(ErrorKind::FunctionNotFound, fn_not_found_text(name, args), pos);
}

Value Interpreter::call_native(const std::vector<Overload>& group, std::string_view name, std::span<Value> args, Position pos) {
    const Overload* o = select_overload(group, args);
    if (!o) not_found(name, args, pos);
    tick(pos);
    CallContext ctx(*this, pos);
    Result<Value> r;
    try {
        r = o->fn(ctx, args);
    } catch (const Failure&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& ex) {
        // a host function that throws fails the call, not the program
        r = std::unexpected(Error::runtime(ex.what()));
    }
    if (fatal_) throw Failure{*fatal_};
    if (!r) {
        if (!r.error().catchable()) note_fatal(r.error());
        throw Failure{std::move(r.error())};
    }
    check_size(*r, pos);
    return std::move(*r);
}

Value Interpreter::call_script(const FnDef& def, std::size_t base, Value* this_ptr, const std::vector<Value>* captures,
                               const AstData* ast, Position pos) {
    if (depth_ >= limits_.max_call_depth) raise(ErrorKind::StackOverflow, "Stack overflow: more than " + std::to_string(limits_.max_call_depth) + " nested calls", pos);
    check_stack(pos);
    tick(pos);
    Frame f;
    f.base = base;
    f.captures = captures;
    f.this_ptr = this_ptr;
    f.ast = ast;
    FrameGuard guard(fr_, &f, stack_, base, depth_);
    stack_.resize(base + static_cast<std::size_t>(def.max_slots));
    Value result = eval(*def.body);
    if (flow_ == Flow::Return) result = std::move(flow_value_);
    flow_ = Flow::None;
    return result;
}

Value Interpreter::call_script_args(const FnDef& def, std::span<Value> args, Value* this_ptr,
                                    const std::vector<Value>* captures, const AstData* ast, Position pos) {
    std::size_t base = stack_.size();
    for (Value& a : args) stack_.push_back(std::move(a));
    return call_script(def, base, this_ptr, captures, ast, pos);
}

Value Interpreter::dispatch(const std::string& name, std::span<Value> args, Position pos, const Expr* site) {
    const FnDef* def = site && site->script_fn && fr_->ast == &root_ ? site->script_fn : find_script(name, args.size());
    if (def) return call_script_args(*def, args, nullptr, nullptr, &root_, pos);
    const auto* group = find_native(name);
    if (!group) not_found(name, args, pos);
    return call_native(*group, name, args, pos);
}

Value Interpreter::eval_call(const Expr& e) {
    if (e.special != Special::None) return eval_special(e);
    const FnDef* def = e.script_fn;
    if (!def || fr_->ast != &root_) def = find_script(e.name, e.kids.size());
    if (def) {
        std::size_t base = stack_.size();
        for (const auto& k : e.kids) {
            Value v = eval(*k);
            if (flow_ != Flow::None) {
                stack_.resize(base);
                return Value();
            }
            stack_.push_back(std::move(v));
        }
        const AstData* ast = fr_->ast && fr_->ast->find(e.name, e.kids.size()) == def ? fr_->ast : &root_;
        return call_script(*def, base, nullptr, nullptr, ast, e.pos);
    }
    Args args(e.kids.size());
    for (std::size_t i = 0; i < e.kids.size(); ++i) {
        args.data[i] = eval(*e.kids[i]);
        if (flow_ != Flow::None) return Value();
    }
    const std::vector<Overload>* group = find_native(e.name);
    if (!group) not_found(e.name, args.span(), e.pos);
    return call_native(*group, e.name, args.span(), e.pos);
}

Value Interpreter::call_fn_ptr(const FnPtr& fp_in, std::span<Value> args, Position pos) {
    FnPtr fp = fp_in;  // the pointer may be overwritten while it runs
    std::vector<Value> all;
    all.reserve(fp.curry.size() + args.size());
    for (const Value& c : fp.curry) all.push_back(c);
    for (Value& a : args) all.push_back(std::move(a));
    if (fp.fn) {
        if (all.size() != fp.fn->params.size() || fp.captures.size() != static_cast<std::size_t>(fp.fn->capture_count))
            raise(ErrorKind::FunctionNotFound, fn_not_found_text(fp.name, all), pos);
        return call_script_args(*fp.fn, all, nullptr, &fp.captures, fr_ ? fr_->ast : &root_, pos);
    }
    return dispatch(fp.name, all, pos, nullptr);
}

Value Interpreter::call_top(const std::function<Value()>& body) {
    Frame top;
    top.ast = &root_;
    fr_ = &top;
    root_frame_ = &top;
    struct Reset {
        Interpreter& in;
        ~Reset() {
            in.fr_ = nullptr;
            in.root_frame_ = nullptr;
        }
    } reset{*this};
    Value v = body();
    flow_ = Flow::None;
    return v;
}

Value Interpreter::call_named(std::string_view name, std::vector<Value>& args, Position pos) {
    return dispatch(std::string(name), args, pos, nullptr);
}

Value Interpreter::eval_method(const Expr& e) {
    const Expr& obj_expr = *e.kids[0];
    std::size_t n = e.kids.size();
    Args args(n);
    for (std::size_t i = 1; i < n; ++i) {
        args.data[i] = eval(*e.kids[i]);
        if (flow_ != Flow::None) return Value();
    }
    if (e.special == Special::Call || e.special == Special::Curry || e.special == Special::IsShared) {
        Value target = eval(obj_expr);
        if (flow_ != Flow::None) return Value();
        if (e.flag && target.is_unit()) return Value();
        if (e.special == Special::IsShared) {
            if (obj_expr.kind != EK::Local) return Value(obj_expr.kind == EK::Capture);
            return Value(stack_[fr_->base + static_cast<std::size_t>(obj_expr.slot)].is_shared());
        }
        if (!target.is_fn_ptr()) {
            args.data[0] = target;
            not_found(e.name, args.span(), e.pos);
        }
        if (e.special == Special::Call) return call_fn_ptr(target.as_fn_ptr(), args.span().subspan(1), e.pos);
        FnPtr fp = target.as_fn_ptr();
        for (std::size_t i = 1; i < n; ++i) fp.curry.push_back(std::move(args.data[i]));
        return Value(std::move(fp));
    }
    // A constant is handed over as a copy, so a method cannot change it.
    const Expr* root = &obj_expr;
    while (root->kind == EK::Prop || root->kind == EK::Index) root = root->kids[0].get();
    bool constant = (root->kind != EK::This && root->kind != EK::DynVar && root->flag) || is_host_constant(obj_expr);
    bool place = is_place(obj_expr) && !constant;
    std::vector<Value> keys;
    Value* p = nullptr;
    if (place) {
        collect_keys(obj_expr, keys);
        if (flow_ != Flow::None) return Value();
        std::size_t k = 0;
        p = walk(obj_expr, keys, k, false);
    }
    if (p) {
        args.data[0] = std::move(*p);
    } else {
        args.data[0] = eval(obj_expr);
        if (flow_ != Flow::None) return Value();
        place = false;
    }
    if (e.flag && args.data[0].is_unit()) {
        if (place) {
            std::size_t k = 0;
            if (Value* back = walk(obj_expr, keys, k, false)) *back = std::move(args.data[0]);
        }
        return Value();
    }
    // Puts the object back where it came from, however the call ends.
    struct Restore {
        Interpreter& in;
        const Expr& obj;
        std::vector<Value>& keys;
        Value& value;
        bool active;
        ~Restore() {
            if (!active) return;
            try {
                std::size_t k = 0;
                if (Value* back = in.walk(obj, keys, k, false)) *back = std::move(value);
            } catch (...) {
            }
        }
    } restore{*this, obj_expr, keys, args.data[0], place};

    const std::string& name = e.name;
    Value result;
    if (const FnDef* def = find_script(name, n)) {
        std::vector<Value> copies(args.data, args.data + n);  // script parameters are values
        return call_script_args(*def, copies, nullptr, nullptr, &root_, e.pos);
    }
    if (const auto* group = find_native(name); group && select_overload(*group, args.span())) {
        result = call_native(*group, name, args.span(), e.pos);
        if (place) check_size(args.data[0], e.pos);
        return result;
    }
    if (const FnDef* def = find_script(name, n - 1)) {
        // script function in method style: the object is `this`
        Value self = std::move(args.data[0]);
        struct PutBack {
            Value& from;
            Value& to;
            ~PutBack() { to = std::move(from); }
        } put{self, args.data[0]};
        return call_script_args(*def, args.span().subspan(1), &self, nullptr, &root_, e.pos);
    }
    if (args.data[0].is_map()) {
        auto it = args.data[0].as_map().find(name);
        if (it != args.data[0].as_map().end() && it->second.flat().is_fn_ptr()) {
            FnPtr fp = it->second.flat().as_fn_ptr();
            if (fp.fn && fp.curry.size() + n - 1 == fp.fn->params.size()) {
                std::vector<Value> all = fp.curry;
                for (std::size_t i = 1; i < n; ++i) all.push_back(std::move(args.data[i]));
                Value self = std::move(args.data[0]);
                struct PutBack {
                    Value& from;
                    Value& to;
                    ~PutBack() { to = std::move(from); }
                } put{self, args.data[0]};
                return call_script_args(*fp.fn, all, &self, &fp.captures, &root_, e.pos);
            }
            std::vector<Value> rest;
            for (std::size_t i = 1; i < n; ++i) rest.push_back(std::move(args.data[i]));
            return call_fn_ptr(fp, rest, e.pos);
        }
    }
    not_found(name, args.span(), e.pos);
}

// ---------------------------------------------------------------- calls that reach into the script

bool valid_function_name(std::string_view s) {
    if (s.empty()) return false;
    auto start = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!start(s[0])) return false;
    for (char c : s)
        if (!start(c) && !(c >= '0' && c <= '9') && c != '$') return false;
    return true;
}

Value Interpreter::eval_special(const Expr& e) {
    if (e.special == Special::Eval) return eval_eval(e);
    std::size_t n = e.kids.size();
    std::vector<Value> args;
    args.reserve(n);
    for (const auto& k : e.kids) {
        args.push_back(eval(*k));
        if (flow_ != Flow::None) return Value();
    }
    tick(e.pos);
    switch (e.special) {
    case Special::IsDefVar: {
        if (n != 1 || !args[0].is_string()) not_found(e.name, args, e.pos);
        const std::string& name = args[0].as_string();
        if (e.visible)
            for (const auto& [vn, slot] : *e.visible)
                if (vn == name) return Value(true);
        for (Frame* f = fr_; f; f = f->is_eval ? f->caller : nullptr)
            if (f->dyn && f->dyn->count(name)) return Value(true);
        return Value(false);
    }
    case Special::IsDefFn: {
        if (n < 1 || n > 2 || !args[0].is_string() || (n == 2 && !args[1].is_int())) not_found(e.name, args, e.pos);
        const std::string& name = args[0].as_string();
        auto has = [&](const AstData& ast) {
            auto it = ast.by_name.find(name);
            if (it == ast.by_name.end()) return false;
            if (n == 1) return true;
            for (const FnDef* f : it->second)
                if (static_cast<std::int64_t>(f->params.size()) == args[1].as_int()) return true;
            return false;
        };
        return Value(has(root_) || (fr_->ast && fr_->ast != &root_ && has(*fr_->ast)));
    }
    case Special::MakeFnPtr: {
        if (n != 1 || !args[0].is_string()) not_found(e.name, args, e.pos);
        const std::string& name = args[0].as_string();
        if (!valid_function_name(name)) raise(ErrorKind::Runtime, "Invalid function name: " + name, e.pos);
        FnPtr fp;
        fp.name = name;
        return Value(std::move(fp));
    }
    case Special::Call: {
        if (n < 1 || !args[0].is_fn_ptr()) {
            if (const auto* group = find_native(e.name)) return call_native(*group, e.name, args, e.pos);
            not_found(e.name, args, e.pos);
        }
        FnPtr fp = args[0].as_fn_ptr();
        return call_fn_ptr(fp, std::span<Value>(args).subspan(1), e.pos);
    }
    case Special::Curry: {
        if (n < 1 || !args[0].is_fn_ptr()) not_found(e.name, args, e.pos);
        FnPtr fp = args[0].as_fn_ptr();
        for (std::size_t i = 1; i < n; ++i) fp.curry.push_back(std::move(args[i]));
        return Value(std::move(fp));
    }
    case Special::IsShared: {
        if (n != 1) not_found(e.name, args, e.pos);
        return Value(e.kids[0]->kind == EK::Local &&
                     stack_[fr_->base + static_cast<std::size_t>(e.kids[0]->slot)].is_shared());
    }
    default: break;
    }
    return dispatch(e.name, args, e.pos, nullptr);
}

Value Interpreter::eval_eval(const Expr& e) {
    if (e.kids.size() != 1) {
        std::vector<Value> args;
        for (const auto& k : e.kids) args.push_back(eval(*k));
        not_found("eval", args, e.pos);
    }
    Value text = eval(*e.kids[0]);
    if (flow_ != Flow::None) return Value();
    if (!text.is_string()) {
        Value a[1] = {text};
        not_found("eval", a, e.pos);
    }
    tick(e.pos);
    CompileOptions opts;
    opts.max_expr_depth = fr_ == root_frame_ ? limits_.max_expr_depth : limits_.max_function_expr_depth;
    opts.max_function_expr_depth = limits_.max_function_expr_depth;
    opts.outer = e.visible.get();
    auto parsed = parse_script(text.as_string(), root_.source, opts);
    if (!parsed) throw Failure{parsed.error()};
    std::shared_ptr<AstData> ast = std::move(*parsed);
    if (depth_ >= limits_.max_call_depth) raise(ErrorKind::StackOverflow, "Stack overflow: more than " + std::to_string(limits_.max_call_depth) + " nested calls", e.pos);
    check_stack(e.pos);
    Frame f;
    std::size_t base = stack_.size();
    f.base = base;
    f.outer_base = fr_->base;
    f.captures = fr_->captures;
    f.this_ptr = fr_->this_ptr;
    f.ast = ast.get();
    f.caller = fr_;
    f.is_eval = true;
    Frame* caller = fr_;
    Value result;
    {
        FrameGuard guard(fr_, &f, stack_, base, depth_);
        stack_.resize(base + static_cast<std::size_t>(ast->main_slots));
        result = eval(*ast->main);
        if (flow_ == Flow::Return) result = std::move(flow_value_);
        flow_ = Flow::None;
        // Variables the evaluated text declared stay visible to the code that called eval.
        for (const auto& [name, slot] : ast->top_names) {
            if (!caller->dyn) caller->dyn = std::make_unique<DynVars>();
            (*caller->dyn)[name] = stack_[base + static_cast<std::size_t>(slot)];
        }
        if (f.dyn) {
            if (!caller->dyn) caller->dyn = std::make_unique<DynVars>();
            for (auto& [name, value] : *f.dyn) (*caller->dyn)[name] = std::move(value);
        }
    }
    // Keep the compiled text alive as long as closures made by it may run.
    eval_asts_.push_back(std::move(ast));
    return result;
}

}  // namespace rhai
