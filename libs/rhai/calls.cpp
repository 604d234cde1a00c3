// Calls: script functions, native functions with dispatch by declared kinds, function
// pointers, method calls on places, and the calls that reach into the running script.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "core/white_space.hpp"
#include "rhai/format.hpp"
#include "rhai/interp.hpp"
#include "rhai/stdlib.hpp"

namespace rhai {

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
    std::unique_ptr<Value[]> heap;
    Value* data = inline_;
    std::size_t n = 0;
    explicit Args(std::size_t count) : n(count) {
        if (count > 6) {
            heap = std::make_unique<Value[]>(count);
            data = heap.get();
        }
    }
    std::span<Value> span() { return {data, n}; }
};

}  // namespace

// ---------------------------------------------------------------- calls

// An error that ended a script function, as the caller sees it.
Error in_function_call(const FnDef& def, Error inner, Position pos) { return Error::in_call(def.name, std::move(inner), pos); }

const Registry::Group* Interpreter::find_native(std::string_view name) const {
    if (const auto* g = engine_.registry().find(name)) return g;
    return standard_registry().find(name);
}

const Registry::Group* Interpreter::find_native_at(const Expr& site) {
    NativeSite& slot = native_sites_[(reinterpret_cast<std::uintptr_t>(&site) >> 4) % native_sites_.size()];
    if (slot.site != &site) slot = {&site, find_native(site.name)};
    return slot.group;
}

const FnDef* Interpreter::find_script(const std::string& name, std::size_t arity) const {
    if (fr_ && fr_->ast && fr_->ast != &root_)
        if (const FnDef* f = fr_->ast->find(name, arity)) return f;
    return root_.find(name, arity);
}

const FnDef* Interpreter::find_method(const std::string& name, std::size_t arity, const Value& self) const {
    const AstData* own = fr_ && fr_->ast && fr_->ast != &root_ ? fr_->ast : nullptr;
    // most method calls are in scripts without functions: the type's name is not needed then
    if (root_.by_name.empty() && (!own || own->by_name.empty())) return nullptr;
    const std::string this_type = self.type_name();
    if (own)
        if (const FnDef* f = own->find(name, arity, this_type)) return f;
    return root_.find(name, arity, this_type);
}

// `call` and `curry` on a value that is not a function pointer.
void Interpreter::not_fn_ptr(const Value& v, Position pos) const { throw Failure{Error::mismatch("Fn", v.type_name(), pos)}; }

void Interpreter::not_found(std::string_view name, std::span<const Value> args, Position pos) const {
    raise(ErrorKind::FunctionNotFound, fn_not_found_text(name, args), pos);
}

void Interpreter::refuse_on_constant(const std::string& name, Position pos) {
    Error refused =
        Error::make(ErrorKind::NonPureMethodCallOnConstant, "Non-pure method '" + name + "' cannot be called on constant", pos);
    refused.fields = {{"function", Value(name)}};
    throw Failure{std::move(refused)};
}

Value Interpreter::call_native(std::span<const Overload> group, std::string_view name, std::span<Value> args, Position pos,
                               const Overload** chosen) {
    const Overload* o = select_overload(group, args);
    if (!o) not_found(name, args, pos);
    if (chosen) *chosen = o;
    return invoke(*o, args, pos, true, name);
}

Value Interpreter::invoke(const Overload& overload, std::span<Value> args, Position pos, bool counted,
                          std::string_view name) {
    const Overload* o = &overload;
    if (counted) tick(pos);
    CallContext ctx(*this, pos);
    Result<Value> r;
    const bool keep_tag = (o->changes_first || o->stores_back) && !o->moves_tag && !args.empty();
    const std::int32_t tag = keep_tag ? args[0].tag() : 0;
    try {
        r = o->call(ctx, args);
        if (keep_tag) args[0].set_tag(tag);
    } catch (const Failure&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& ex) {
        // a host function that throws fails the call, not the program
        r = std::unexpected(Error::runtime(ex.what()));
    }
    check_time(pos);
    if (fatal_) throw Failure{*fatal_};
    if (!r) {
        if (!r.error().where().known()) r.error().call_position = pos;
        if (o->named && r.error().kind == ErrorKind::Runtime && r.error().function.empty())
            r.error().function = std::string(name);
        if (!r.error().catchable()) note_fatal(r.error());
        throw Failure{std::move(r.error())};
    }
    check_size(*r, pos);
    return std::move(*r);
}

Value Interpreter::call_script(const FnDef& def, std::size_t base, Value* this_ptr, const std::vector<Value>* captures,
                               const AstData* ast, Position pos, const Expr* caller_scope) {
    if (depth_ >= limits_.max_call_depth) raise(ErrorKind::StackOverflow, "Stack overflow", pos);
    check_stack(pos);
    tick(pos);
    Frame f;
    f.base = base;
    f.captures = captures;
    f.this_ptr = this_ptr;
    f.this_constant = std::exchange(this_constant_, false);
    f.ast = ast;
    if (caller_scope) {
        f.caller_names = caller_scope->visible.get();
        f.outer_base = fr_->base;
        f.caller = fr_;
    }
    FrameGuard guard(fr_, &f, stack_, base, depth_);
    stack_.resize(base + static_cast<std::size_t>(def.max_slots));
    for (std::size_t i = 0; i < def.params.size() && base + i < stack_.size(); ++i) stack_[base + i].set_read_only(false);
    Value result;
    try {
        result = eval(*def.body);
    } catch (Failure& f) {
        // a limit's error is told at the outermost call it ended
        if (!f.error.catchable()) {
            if (pos.known()) f.error.position = pos;
            throw;
        }
        throw Failure{in_function_call(def, std::move(f.error), pos)};
    }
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
        // the arguments' own calls move the stack: each is stored by its index
        if (e.ordered) stack_.emplace_back();
        for (std::size_t i = e.ordered ? 1 : 0; i < e.kids.size(); ++i) {
            Value v = eval(*e.kids[i]);
            if (flow_ != Flow::None) {
                stack_.resize(base);
                return Value();
            }
            stack_.push_back(std::move(v));
        }
        if (e.ordered) {
            Value first = eval(*e.kids[0]);
            if (flow_ != Flow::None) {
                stack_.resize(base);
                return Value();
            }
            stack_[base] = std::move(first);
        }
        // code of the script's own runs its functions in the script's namespace, found without a lookup
        const AstData* ast =
            fr_->ast == &root_ ? &root_ : fr_->ast && fr_->ast->find(e.name, e.kids.size()) == def ? fr_->ast : &root_;
        return call_script(*def, base, nullptr, nullptr, ast, e.pos, e.flag ? &e : nullptr);
    }
    Args args(e.kids.size());
    // a first variable is read after the other arguments (see Expr::ordered)
    for (std::size_t i = e.ordered ? 1 : 0; i < e.kids.size(); ++i) {
        args.data[i] = eval(*e.kids[i]);
        if (flow_ != Flow::None) return Value();
    }
    if (e.ordered) {
        args.data[0] = eval(*e.kids[0]);
        if (flow_ != Flow::None) return Value();
    }
    // A variable holding a function pointer is not a function: `f(x)` looks for a function `f`.
    const Registry::Group* group = find_native_at(e);
    if (!group) not_found(e.name, args.span(), e.pos);
    const Overload* chosen = select_overload(*group, args.span());
    if (!chosen) not_found(e.name, args.span(), e.pos);
    // `type_of` is answered by the language itself, without a library call.
    const bool inline_fn = e.name.size() == 7 && e.name == "type_of";
    // `push(this, 1)` changes the object itself, which a method on a constant cannot
    if (chosen->changes_first && e.kids[0]->kind == EK::This && fr_->this_constant) refuse_on_constant(e.name, e.pos);
    Value result = invoke(*chosen, args.span(), e.pos, !inline_fn, e.name);
    // a variable handed to a library function is held to the limits as its object
    if (!inline_fn && first_is_variable(e)) check_size(args.data[0], e.pos);
    if (chosen->changes_first || chosen->stores_back) store_first_argument(e, std::move(args.data[0]));
    return result;
}

bool Interpreter::first_is_variable(const Expr& call) {
    if (call.kids.empty()) return false;
    const EK k = call.kids[0]->kind;
    return k == EK::Local || k == EK::Capture || k == EK::Outer || k == EK::DynVar || k == EK::This;
}

// `push(a, 1)` changes the variable `a` as `a.push(1)` would, unless a closure captured `a`:
// a shared variable is handed over as a copy, as the language does, even after the closure
// is gone. `this` is the object itself, whatever the object's variable is.
void Interpreter::store_first_argument(const Expr& call, Value v) {
    if (!first_is_variable(call)) return;
    const Expr& first = *call.kids[0];
    if (first.flag || is_host_constant(first)) return;
    Value* slot = variable_ref(first);
    if (first.kind == EK::This) slot = slot->is_shared() ? &slot->shared_ref() : slot;
    else if (slot->is_shared()) return;
    // a value a constant handed on changes only as a copy, as a constant's does
    if (!slot->read_only() && !slot->flat().read_only()) *slot = std::move(v);
}

Value Interpreter::call_held_fn_ptr(const FnPtr& fp, std::span<Value> args, Position pos, Value* first) {
    // a closure without bound arguments, the common callback, runs on its arguments as they are
    if (fp.fn && fp.curry.empty()) {
        if (args.size() != fp.fn->params.size() || fp.captures.size() != static_cast<std::size_t>(fp.fn->capture_count))
            raise(ErrorKind::FunctionNotFound, fn_not_found_text(fp.name, args), pos);
        return call_script_args(*fp.fn, args, nullptr, &fp.captures, fr_ ? fr_->ast : &root_, pos);
    }
    return call_fn_ptr(fp, args, pos, first);
}

Value Interpreter::call_fn_ptr(const FnPtr& fp_in, std::span<Value> args, Position pos, Value* first) {
    tick_curry(fp_in, pos);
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
    Value r = dispatch(fp.name, all, pos, nullptr);
    if (first && !all.empty()) *first = std::move(all.front());
    return r;
}

const FnDef* Interpreter::script_target(const FnPtr& fp, std::size_t nargs) const {
    const std::size_t arity = fp.curry.size() + nargs;
    if (fp.fn) return fp.fn->params.size() == arity ? fp.fn.get() : nullptr;
    return find_script(fp.name, arity);
}

Value Interpreter::call_with_this(const FnPtr& fp_in, std::span<Value> args, Value* self, Position pos) {
    tick_curry(fp_in, pos);
    FnPtr fp = fp_in;
    const FnDef* def = script_target(fp, args.size());
    std::vector<Value> all;
    all.reserve(fp.curry.size() + args.size());
    for (const Value& c : fp.curry) all.push_back(c);
    for (Value& a : args) all.push_back(std::move(a));
    if (!def || (fp.fn && fp.captures.size() != static_cast<std::size_t>(fp.fn->capture_count)))
        raise(ErrorKind::FunctionNotFound, fn_not_found_text(fp.name, all), pos);
    return call_script_args(*def, all, self, fp.fn ? &fp.captures : nullptr, fp.fn ? (fr_ ? fr_->ast : &root_) : &root_, pos);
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

const Value* Interpreter::chain_cell(const Expr& obj) const {
    const Expr* root = &obj;
    while (root->kind == EK::Prop || root->kind == EK::Index || root->kind == EK::MethodCall) root = root->kids[0].get();
    const Value* v = root->kind == EK::Local     ? &stack_[fr_->base + static_cast<std::size_t>(root->slot)]
                     : root->kind == EK::Capture ? &(*fr_->captures)[static_cast<std::size_t>(root->slot)]
                                                 : nullptr;
    return v && v->is_shared() ? v : nullptr;
}

// The language's error names no position: the inner error stands where the closure was called.
void Interpreter::check_unlocked_cell(const Value& v, Position) const {
    for (const ChainLock& l : chain_locks_)
        if (l.cell == &v.shared_ref() && depth_ > l.depth) raise(ErrorKind::DataRace, "Data race detected");
}

// `x.call(f)` of a closure that captured the shared `x` itself: the language hands the captures
// over as the first arguments, and the one the call's object holds cannot be taken again (a
// closure kept in a map and called as its method is not held so).
void Interpreter::check_captures_unlocked(const FnPtr& fp, Position pos) const {
    if (!fp.fn || chain_locks_.empty() || chain_locks_.back().depth != depth_) return;
    const void* cell = chain_locks_.back().cell;
    for (std::size_t i = 0; i < fp.captures.size(); ++i)
        if (fp.captures[i].is_shared() && &fp.captures[i].shared_ref() == cell)
            raise(ErrorKind::DataRace,
                  fmt::format("Data race detected on variable 'argument #{} of function '{}''", i + 1, fp.name), pos);
}

// A method call's object and where it came from: a place (a variable, or an element or property
// on the way from one) whose value the call may take over and change, or a value alone.
struct Interpreter::MethodCall {
    Interpreter& in;
    const Expr& e;
    const Expr& obj_expr;
    Args args;                  // the object first, then the call's own arguments
    Value* object = nullptr;    // where the object is now: args' first, or the first of a pointer's list
    std::vector<Value> keys;    // the indexes and properties on the way to the place
    PlaceSizes sizes;           // outlives the put-back below, so that it settles with the object back
    bool place = false;
    bool constant = false;
    bool taken = false;         // the place's own value was handed over and is to be put back
    bool tag = false;           // the object is `x.tag` of a place: a method that changes it sets the tag

    MethodCall(Interpreter& i, const Expr& call) : in(i), e(call), obj_expr(*call.kids[0]), args(call.kids.size()) {
        object = &args.data[0];
    }
    ~MethodCall() {
        if (!taken) return;
        try {
            put_back(nullptr);
        } catch (...) {
        }
    }
    // Hands the place's own value over (so that changing it copies nothing); it goes back when
    // the call ends, however it ends.
    void take_place() {
        if (!place) return;
        *object = Value();
        std::size_t k = 0;
        if (Value* own = in.walk(obj_expr, keys, k, false, &sizes)) {
            *object = std::move(*own);
            taken = true;
        }
    }
    // Puts it back now, keeping the sizes on the way for `settle` to bring up to date.
    void put_back(PlaceSizes* settle) {
        taken = false;
        std::size_t k = 0;
        if (Value* back = in.walk(obj_expr, keys, k, false, settle)) *back = std::move(*object);
    }
};

// `f.curry(...)` and `x.is_shared()`, which the language answers itself.
Value Interpreter::eval_curry_or_shared(const Expr& e, std::span<Value> args) {
    const Expr& obj_expr = *e.kids[0];
    Value target = eval(obj_expr);
    if (flow_ != Flow::None) return Value();
    if ((e.chain || e.flag) && chain_ends(e, target)) return Value();
    if (e.special == Special::IsShared) {
        if (args.size() != 1) {
            args[0] = std::move(target);
            not_found(e.name, args, e.pos);
        }
        if (obj_expr.kind != EK::Local) return Value(obj_expr.kind == EK::Capture);
        return Value(stack_[fr_->base + static_cast<std::size_t>(obj_expr.slot)].is_shared());
    }
    if (!target.is_fn_ptr()) not_fn_ptr(target, e.pos);
    tick_curry(target.as_fn_ptr(), e.pos);
    FnPtr fp = target.as_fn_ptr();
    for (std::size_t i = 1; i < args.size(); ++i) fp.curry.push_back(std::move(args[i]));
    return Value(std::move(fp));
}

// Reads the object of a method call, from its place when it has one; false when the reading
// left the block (a `return` or `break` inside an index).
bool Interpreter::read_method_object(MethodCall& m) {
    const Expr& obj_expr = m.obj_expr;
    // A constant is handed over as a copy; a method that would change it is refused.
    const Expr* root = &obj_expr;
    while (root->kind == EK::Prop || root->kind == EK::Index) root = root->kids[0].get();
    m.constant = (root->kind == EK::This ? fr_->this_constant : root->kind != EK::DynVar && root->flag) ||
                 root->kind == EK::GlobalVar || is_host_constant(obj_expr);
    // a script function's bare name is no variable: it stands for a pointer to the function
    const bool bare_function = root->kind == EK::DynVar && !find_dyn(root->name);
    m.place = is_place(obj_expr) && !m.constant && !bare_function;
    Value* p = nullptr;
    if (m.place) {
        collect_keys(obj_expr, m.keys);
        if (flow_ != Flow::None) return false;
        // a value a constant handed on is called on as a constant
        m.constant = read_only_seen_ && place_read_only(obj_expr, m.keys);
        record_place(m.sizes, obj_expr, m.keys);
        std::size_t k = 0;
        p = walk(obj_expr, m.keys, k, false, &m.sizes);
    }
    if (p) {
        tick(obj_expr.pos);  // the variable the chain starts from
        *m.object = *p;
        m.object->set_read_only(false);
        if (m.constant) m.place = false;
        return true;
    }
    m.tag = m.place && !m.constant && obj_expr.kind == EK::Prop && obj_expr.name == "tag";
    *m.object = eval(obj_expr);
    m.place = false;
    return flow_ == Flow::None;
}

// Runs a script function through a pointer with the object as `this`, which it may change.
Value Interpreter::call_pointer_as_method(MethodCall& m, const FnPtr& fp, std::span<Value> rest) {
    m.take_place();
    Value self = std::move(*m.object);
    struct PutBack {
        Value& from;
        Value& to;
        ~PutBack() { to = std::move(from); }
    } put{self, *m.object};
    return call_with_this(fp, rest, &self, m.e.pos);
}

// A function pointer called on the object (`x.call(f, a)`, or a pointer kept in a map called as
// its method): a script function gets the object as `this`; a native one gets it as its first
// argument, before the pointer's bound arguments, and may change it as its method would.
Value Interpreter::call_pointer_on_object(MethodCall& m, const FnPtr& fp_in, std::span<Value> rest) {
    if (script_target(fp_in, rest.size())) return call_pointer_as_method(m, fp_in, rest);
    tick_curry(fp_in, m.e.pos);
    const FnPtr fp = fp_in;  // the object's change may overwrite the pointer
    std::vector<Value> all;
    all.reserve(1 + fp.curry.size() + rest.size());
    all.push_back(std::move(*m.object));
    for (const Value& c : fp.curry) all.push_back(c);
    for (Value& a : rest) all.push_back(std::move(a));
    // however the call ends, the object leaves this list before the list goes
    struct Home {
        MethodCall& m;
        ~Home() {
            if (m.taken) {
                try {
                    m.put_back(nullptr);
                } catch (...) {
                }
            }
            m.object = &m.args.data[0];
        }
    } home{m};
    m.object = &all[0];
    return call_native_method(m, fp.name, all);
}

// A native function called as a method: `all` starts with the object, which a function that
// changes it changes in its place.
Value Interpreter::call_native_method(MethodCall& m, const std::string& name, std::span<Value> all, const Expr* site) {
    const auto* group = site ? find_native_at(*site) : find_native(name);
    const Overload* o = group ? select_overload(*group, all) : nullptr;
    if (!o) not_found(name, all, m.e.pos);
    if (o->changes_first && m.constant) refuse_on_constant(name, m.e.pos);
    if (o->changes_first) m.take_place();
    Value result = invoke(*o, all, m.e.pos, true, name);
    // the object of the call holds to the limits, whatever the method did to it
    check_size(*m.object, m.e.pos);
    if (m.taken) {
        m.put_back(&m.sizes);
        settle_place(m.sizes);
    } else if (o->stores_back && m.place) {
        m.put_back(nullptr);
    } else if (o->changes_first && m.tag && m.object->is_int()) {
        // the tag is read through its getter and the changed number set through its setter
        if (Value* owner = tag_of_value(m.obj_expr, m.keys, nullptr)) {
            auto tag = stdlib::tag_value(m.object->as_int());
            if (!tag) {
                tag.error().position = m.e.pos;
                throw Failure{std::move(tag.error())};
            }
            owner->set_tag(*tag);
        }
    }
    return result;
}

Value Interpreter::eval_method(const Expr& e) {
    MethodCall m(*this, e);
    const std::size_t n = e.kids.size();
    for (std::size_t i = 1; i < n; ++i) {
        m.args.data[i] = eval(*e.kids[i]);
        if (flow_ != Flow::None) return Value();
    }
    if (e.special == Special::Curry || e.special == Special::IsShared) return eval_curry_or_shared(e, m.args.span());
    // The variable a chain starts from is held for the chain's length, as the language holds a
    // shared one: a closure the chain calls that reads or changes it fails.
    const Value* cell = chain_cell(m.obj_expr);
    if (cell) chain_locks_.push_back({&cell->shared_ref(), depth_});
    struct Unlock {
        std::vector<ChainLock>* locks;
        ~Unlock() {
            if (locks) locks->pop_back();
        }
    } unlock{cell ? &chain_locks_ : nullptr};
    if (!read_method_object(m)) return Value();
    Value& object = m.args.data[0];
    if ((e.chain || e.flag) && chain_ends(e, object)) return Value();
    const std::span<Value> rest = m.args.span().subspan(1);

    if (e.special == Special::Call) {
        // `f.call(a)` calls the pointer; `x.call(f, a)` calls it on `x`.
        if (object.is_fn_ptr()) return call_fn_ptr(object.as_fn_ptr(), rest, e.pos);
        if (n < 2 || !m.args.data[1].is_fn_ptr()) not_fn_ptr(n >= 2 ? m.args.data[1] : object, e.pos);
        const FnPtr fp = m.args.data[1].as_fn_ptr();
        check_captures_unlocked(fp, e.pos);
        return call_pointer_on_object(m, fp, rest.subspan(1));
    }
    // A function pointer kept in a map is a method of it, before any function of that name; then
    // a script function with the object as `this`, and only then a native function.
    if (object.is_map()) {
        auto it = object.as_map().find(e.name);
        if (it != object.as_map().end() && it->second.flat().is_fn_ptr()) {
            const FnPtr fp = it->second.flat().as_fn_ptr();
            return call_pointer_on_object(m, fp, rest);
        }
    }
    if (const FnDef* def = find_method(e.name, n - 1, object)) {
        // script function in method style: the object is `this`, and may be changed
        m.take_place();
        Value self = std::move(object);
        struct PutBack {
            Value& from;
            Value& to;
            ~PutBack() { to = std::move(from); }
        } put{self, object};
        this_constant_ = m.constant;
        return call_script_args(*def, rest, &self, nullptr, &root_, e.pos);
    }
    return call_native_method(m, e.name, m.args.span(), &e);
}

// ---------------------------------------------------------------- calls that reach into the script

// A name a script can give a function: a letter, then letters, digits and underscores.
bool valid_function_name(std::string_view s) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (s.empty() || !letter(s[0])) return false;
    for (char c : s)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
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
    // A call of the right count whose argument is of the wrong type: the argument is wrong. A
    // function pointer's refusal names the script's type, the others the value's native type.
    auto need = [&](std::size_t i, std::string_view type) {
        const bool fits = type == "Fn" ? args[i].is_fn_ptr() : type == "string" ? args[i].is_string() : args[i].is_int();
        if (fits) return;
        if (type == "Fn") not_fn_ptr(args[i], e.kids[i]->pos);
        throw Failure{Error::mismatch_of(type, args[i], e.kids[i]->pos)};
    };
    switch (e.special) {
    case Special::IsDefVar: {
        if (n != 1) not_found(e.name, args, e.pos);
        need(0, "string");
        const std::string& name = args[0].as_string();
        if (e.visible)
            for (const auto& [vn, slot] : *e.visible)
                if (vn == name) return Value(true);
        if (find_dyn(name)) return Value(true);
        return Value(false);
    }
    case Special::IsDefFn: {
        if (n != 2) not_found(e.name, args, e.pos);
        need(0, "string");
        need(1, "i64");
        const std::string& name = args[0].as_string();
        auto has = [&](const AstData& ast) {
            auto it = ast.by_name.find(name);
            if (it == ast.by_name.end()) return false;
            for (const FnDef* f : it->second)
                if (static_cast<std::int64_t>(f->params.size()) == args[1].as_int()) return true;
            return false;
        };
        return Value(has(root_) || (fr_->ast && fr_->ast != &root_ && has(*fr_->ast)));
    }
    case Special::MakeFnPtr: {
        if (n != 1) not_found(e.name, args, e.pos);
        need(0, "string");
        const std::string& name = args[0].as_string();
        if (std::string why = refused_function_name(name); !why.empty()) raise(ErrorKind::Syntax, why, e.kids[0]->pos);
        if (!valid_function_name(name)) raise(ErrorKind::FunctionNotFound, "Function not found: " + name, e.kids[0]->pos);
        FnPtr fp;
        fp.name = name;
        return Value(std::move(fp));
    }
    case Special::Call: {
        if (n < 1) not_found(e.name, args, e.pos);
        need(0, "Fn");
        FnPtr fp = args[0].as_fn_ptr();
        return call_fn_ptr(fp, std::span<Value>(args).subspan(1), e.pos);
    }
    case Special::Curry: {
        if (n < 1) not_found(e.name, args, e.pos);
        need(0, "Fn");
        tick_curry(args[0].as_fn_ptr(), e.pos);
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
    if (!text.is_string()) throw Failure{Error::mismatch_of("string", text, e.kids[0]->pos)};
    tick(e.pos);  // the call runs as a function of its own
    // Whatever goes wrong in the text, a limit's error too, reaches the script as an error of a
    // call to `eval`, which a `try` can catch (the limit then strikes again at the next step).
    try {
        // the text is read without the white space around it, so positions count from its first word
        const std::string_view body = daw::core::trim_white_space(text.as_string());
        if (body.empty()) return Value();
        return run_eval_text(e, std::string(body));
    } catch (Failure& f) {
        if (f.error.kind == ErrorKind::Exit) throw;
        throw Failure{Error::in_call("eval", std::move(f.error), e.kids[0]->pos)};
    }
}

int Interpreter::visible_slot(const Expr& e, const std::string& name, bool& same_block) const {
    if (!e.visible) return -1;
    const auto& names = *e.visible;
    for (std::size_t i = names.size(); i-- > 0;)
        if (names[i].first == name) {
            same_block = i >= static_cast<std::size_t>(std::max(e.slot2, 0));
            return names[i].second & ~kConstantSlot;
        }
    return -1;
}

// A variable an evaluated text declared, made in the caller's scope: it hides a variable of that
// name from there to the end of the block of the eval call, and no further.
void Interpreter::make_eval_variable(const Expr& e, const std::string& name, const Value& made, Frame& caller, const AstData& ast) {
    bool same_block = false;
    if (const int own = visible_slot(e, name, same_block); own >= 0 && (same_block || e.inner_block)) {
        Value& slot = stack_[caller.base + static_cast<std::size_t>(own)];
        if (!same_block) shadowed_.push_back({&caller, {}, static_cast<std::size_t>(own), slot, true});
        slot = made;
        return;
    }
    if (!caller.dyn) caller.dyn = std::make_unique<DynVars>();
    if (e.inner_block) {
        auto it = caller.dyn->find(name);
        const bool had = it != caller.dyn->end();
        shadowed_.push_back({&caller, name, 0, had ? it->second : Value(), had});
    }
    (*caller.dyn)[name] = made;
    auto& consts = caller.constants;
    const bool constant = ast.global_consts.count(name) > 0;
    const auto known = std::find(consts.begin(), consts.end(), name);
    if (constant && known == consts.end()) consts.push_back(name);
    if (!constant && known != consts.end()) consts.erase(known);
}

void Interpreter::unshadow(std::size_t mark) {
    while (shadowed_.size() > mark) {
        Shadowed& s = shadowed_.back();
        if (s.name.empty()) stack_[s.frame->base + s.slot] = std::move(s.old);
        else if (s.had) (*s.frame->dyn)[s.name] = std::move(s.old);
        else s.frame->dyn->erase(s.name);
        shadowed_.pop_back();
    }
}

Value Interpreter::run_eval_text(const Expr& e, const std::string& text) {
    CompileOptions opts;
    opts.max_expr_depth = fr_ == root_frame_ ? limits_.max_expr_depth : limits_.max_function_expr_depth;
    opts.max_function_expr_depth = limits_.max_function_expr_depth;
    opts.outer = e.visible.get();
    opts.optimize = false;
    auto parsed = parse_script(text, root_.source, opts);
    if (!parsed) throw Failure{parsed.error()};
    std::shared_ptr<AstData> ast = std::move(*parsed);
    if (depth_ >= limits_.max_call_depth) raise(ErrorKind::StackOverflow, "Stack overflow", e.pos);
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
        for (const auto& [name, slot] : ast->top_names)
            make_eval_variable(e, name, stack_[base + static_cast<std::size_t>(slot)], *caller, *ast);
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
