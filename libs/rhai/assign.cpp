// Places and assignments: the storage a variable, element or property names, the data sizes of
// the containers on the way kept up to date through a change, constants refused, and the quick
// ways of the common assignments.
#include <algorithm>

#include "core/utf8.hpp"
#include "rhai/interp.hpp"
#include "rhai/place_support.hpp"
#include "rhai/stdlib.hpp"

namespace rhai {

using namespace detail;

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
    Value* v = variable_ref(e);
    if (!v) return nullptr;
    return v->is_shared() ? &v->shared_ref() : v;
}

// The variable's own storage, which for a variable a closure captured is its shared cell.
Value* Interpreter::variable_ref(const Expr& e) {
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
    return v;
}

// The storage a place names. With `create`, a missing map property is added (as unit).
// Returns nullptr when the place cannot hold a reference (a character of a string, a bit).
Value* Interpreter::walk(const Expr& e, const std::vector<Value>& keys, std::size_t& k, bool create,
                         PlaceSizes* sizes, bool inner) {
    if (e.kind != EK::Prop && e.kind != EK::Index) return root_ref(e);
    if (sizes && !sizes->in) sizes = nullptr;
    // only the last step of an assignment makes a missing property: the steps on the way read
    Value* base = walk(*e.kids[0], keys, k, false, sizes, create || inner);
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
        // a step on the way is read first: without a getter it fails as a read
        if (!base->is_map() && inner) (void)property_value(*base, e.name, e.pos);
        if (!base->is_map() && create && !has_setter(e.name, assigned_type_))
            no_setter(e.name, *base, assigned_type_, e.pos);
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
        // the value changes in place: its tag stays
        const std::int32_t tag = base.tag();
        base = Value(stdlib::write_bits(base.as_int(), s->first, s->second, v.as_int()));
        base.set_tag(tag);
        return;
    }
    if (!base.is_string()) throw Failure{Error::mismatch_of("i64", range, pos)};
    // any value stands in a string range as its text
    const std::string text = v.is_string() ? v.as_string() : display(v, false, pos);
    auto span = stdlib::string_write_span(range, daw::core::utf8_length(base.as_string()));
    if (!span) raise_at(std::move(span.error()), pos);
    const std::string& s = base.as_string();
    const std::int32_t tag = base.tag();
    base = Value(s.substr(0, daw::core::utf8_offset(s, span->first)) + text + s.substr(daw::core::utf8_offset(s, span->second)));
    base.set_tag(tag);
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

// The object of the last step was read on the way (a missing property reads as unit), so a
// tag set on it goes with the copy.
void Interpreter::assign_to_value_read(const Expr& target, const Value& v) {
    if (target.kind != EK::Prop) raise(ErrorKind::TypeMismatch, "Cannot assign to this expression", target.pos);
    if (!has_setter(target.name, v.type_name())) no_setter(target.name, eval(*target.kids[0]), v.type_name(), target.pos);
    if (auto tag = stdlib::tag_value(v.as_int()); !tag) raise_at(std::move(tag.error()), target.pos);
}

// The same for an element: a bit of a number read on the way changes the copy.
Value Interpreter::index_object_read(const Expr& target, const Value& v, const std::vector<Value>& keys) {
    Value obj = eval(*target.kids[0]);
    if (!obj.is_array() && !obj.is_map() && !obj.is_string() && !obj.is_blob() && !obj.is_int())
        throw Failure{Error::indexing(obj.type_name() + " [" + keys.back().type_name() + "] = " + v.type_name(), target.pos)};
    return obj;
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
    if (!base && target.kind == EK::Prop && target.name != "tag")
        no_setter(target.name, eval(*target.kids[0]), assigned, target.pos);  // a value read on the way
    if (!base && target.kind == EK::Prop && tag_of_value(*target.kids[0], keys, sizes)) {
        // `x.tag.tag = n` tags the copy the tag is read as, which goes back as the same number
        if (auto tag = stdlib::tag_value(v.as_int()); !tag) raise_at(std::move(tag.error()), target.pos);
        return;
    }
    Value read;
    if (!base && target.kind == EK::Index && !keys.empty()) {
        read = index_object_read(target, v, keys);
        base = &read;
    }
    if (!base) return assign_to_value_read(target, v);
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
        const std::int32_t tag = base->tag();
        *base = Value(static_cast<std::int64_t>(bits));
        base->set_tag(tag);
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

// Refuses an assignment to a constant: its elements and properties, a host's constant, `this`
// of a method called on a constant, `global::`. True where it was a constant's element that the
// language sets all the same (see constant_element), which is then done.
bool Interpreter::assigned_constant(const Expr& e) {
    const Expr& target = *e.kids[0];
    const Expr* root = &target;
    while (root->kind == EK::Prop || root->kind == EK::Index) root = root->kids[0].get();
    const bool constant = root->kind == EK::This ? fr_->this_constant
                                                 : (root->flag && root->kind != EK::DynVar) || is_host_constant(target);
    if (constant && target.kind == EK::Prop) constant_property(e);
    if (constant && !element_of_constant_ && constant_element(e, *root)) return true;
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
    return false;
}

// `x = v` and `x op= v` of a local variable, changed where it is: false where the general way
// of a place has to do it.
bool Interpreter::assign_local(const Expr& e, Value& rhs) {
    const Expr& target = *e.kids[0];
    Value& slot = stack_[fr_->base + static_cast<std::size_t>(target.slot)];
    Value* p = slot.is_shared() ? &slot.shared_ref() : &slot;
    if (p->read_only()) raise(ErrorKind::AssignmentToConstant, "Cannot modify constant " + target.name, target.pos);
    if (e.op == Op::None) {
        *p = std::move(rhs);
        return true;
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
            return true;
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
        return true;
    }
    // `y += 0.5`, `x ^= k`: the operator on the value in place, where no function of the
    // library runs that could reach the variable meanwhile.
    if (is_scalar(*p) && is_scalar(rhs) && !slot.read_only() && builtin_operator(e.op, *p, rhs)) {
        *p = op_assign(e.op, *p, rhs, e.pos);
        return true;
    }
    return false;
}

// `a[i] = v` and `m.p = v`, after the checks and the quick ways: the item set where the
// recording walk found it, or else by the place's own walk (which adds a missing property).
void Interpreter::set_place(const Expr& e, std::vector<Value>& keys, Value rhs, PlaceSizes& sizes) {
    const Expr& target = *e.kids[0];
    check_size(rhs, e.pos);
    // the language sets a string in an element or property as text alone, without its tag
    // (an operator's result there keeps the tag)
    if (rhs.is_string() && (target.kind == EK::Prop || target.kind == EK::Index)) rhs.set_tag(0);
    if (Value* p = record_place(sizes, target, keys)) {
        // The item is there: it is set where the walk found it, and the containers on the
        // way it recorded are brought up to date, as a walk of their own would find them.
        if (rhs.is_string()) rhs.set_read_only(false);  // text alone, as assign_place keeps it
        *p = std::move(rhs);
        Value* object = settle_levels(sizes);
        if (object && target.kind == EK::Prop) check_size(*object, e.pos);
        return;
    }
    assign_place(target, std::move(rhs), keys, e.pos, &sizes);
    settle_assigned(sizes, target, e.pos);
}

// `x op= v` and `x ?= v` of any place: its value read, the operator worked (or the value set
// where the place holds unit), the result stored.
void Interpreter::op_assign_place(const Expr& e, std::vector<Value>& keys, Value rhs, PlaceSizes& sizes) {
    const Expr& target = *e.kids[0];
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
        if (!current.is_unit()) return;
        check_size(rhs, e.pos);
        assign_place(target, std::move(rhs), keys, e.pos, &sizes);
        settle_assigned(sizes, target, e.pos);
        return;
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
        return;
    }
    if (!builtin_operator(e.op, current, rhs)) tick(e.pos);
    Value result = op_assign(e.op, current, rhs, e.pos);
    current = Value();
    check_size(result, e.pos);
    assign_place(target, std::move(result), keys, e.pos, &sizes);
    settle_assigned(sizes, target, e.pos);
}

// The assignment to a place, after its value: the keys on the way, the checks, the quick ways
// of an element or a number, then the general one.
void Interpreter::assign_to_place(const Expr& e, Value rhs) {
    const Expr& target = *e.kids[0];
    if (target.chain && assignment_skipped(target)) return;
    KeyList lease(*this, target);
    std::vector<Value>& keys = lease.keys;
    collect_keys(target, keys);
    if (flow_ != Flow::None) return;
    if (read_only_seen_ && place_read_only(target, keys)) {
        const Expr* root = &target;
        while (root->kind == EK::Prop || root->kind == EK::Index) root = root->kids[0].get();
        raise(ErrorKind::AssignmentToConstant, "Cannot modify constant " + root->name, root->pos);
    }
    if (e.op == Op::None && !e.flag && assign_scalar_element(target, keys, rhs)) return;
    if (e.op != Op::None && !e.flag && op_assign_scalar(e, keys, rhs)) return;
    PlaceSizes sizes;
    if (e.op == Op::None && !e.flag) set_place(e, keys, std::move(rhs), sizes);
    else op_assign_place(e, keys, std::move(rhs), sizes);
}

Value Interpreter::eval_assign(const Expr& e) {
    const Expr& target = *e.kids[0];
    // a variable of the frame that is no constant, the common case, needs none of the checks
    // of the others
    if (target.kind == EK::Local && !target.flag && !e.flag) {
        Value rhs = eval(*e.kids[1]);
        if (flow_ != Flow::None) return Value();
        if (!assign_local(e, rhs)) assign_to_place(e, std::move(rhs));
        return Value();
    }
    const Expr* root = &target;
    while (root->kind == EK::Prop || root->kind == EK::Index) root = root->kids[0].get();
    // only these can name a constant
    const bool maybe_constant = root->flag || root->kind == EK::This || root->kind == EK::DynVar || root->kind == EK::GlobalVar;
    if (maybe_constant && assigned_constant(e)) return Value();
    Value rhs = eval(*e.kids[1]);
    if (flow_ != Flow::None) return Value();
    if (root->kind == EK::ModulePath) raise(ErrorKind::ModuleNotFound, "Module not found: " + root->name, root->pos);
    if (target.kind == EK::Local && !e.flag && assign_local(e, rhs)) return Value();
    assign_to_place(e, std::move(rhs));
    return Value();
}

}  // namespace rhai
