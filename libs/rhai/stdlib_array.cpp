// Array and object map functions. Functions that change the array or map they are called on:
// set, push, append, insert, pop, shift, remove, extract is pure, splice, clear, truncate, chop,
// reverse, pad, retain, drain, dedup, sort, sort_desc, split, mixin, fill_with.
#include <algorithm>

#include "rhai/stable_sort.hpp"
#include "rhai/stdlib.hpp"
#include "core/start_up.hpp"

namespace rhai {

using namespace stdlib;

namespace {

// What an item adds to its container's data sizes; a shared cell, which may change without the
// container, leaves them to be summed afresh.
DataSizes item_sizes_kept(const Value& container, const Value& item, bool in_map) {
    if (item.is_shared()) container.forget_sizes();
    return Value::item_sizes(item, in_map);
}

// A library function calling a function pointer back, as the language's library does: with the
// items it hands over, or the items and then the extras when the function takes that many. A
// script function taking one parameter fewer than the items gets the item at `this_at` as
// `this` (`|| this > 1` as a filter). A function taking neither fails the library function.
class Callback {
public:
    Callback(CallContext& ctx, const char* caller, const FnPtr& fp) : ctx_(ctx), caller_(caller), fp_(fp) {}

    // `all`: the items, then the extras. A script function that takes the items (or all of
    // them), the common callback, is handed them where they are, without lists of their own
    // for each call; they are moved from.
    Result<Value> operator()(std::span<Value> all, std::size_t items, int this_at = -1) {
        if (scripted()) {
            Interpreter& in = ctx_.interpreter();
            if (in.script_target(fp_, items)) return ctx_.call_fn_ptr_args(fp_, all.first(items));
            if (all.size() > items && in.script_target(fp_, all.size())) return ctx_.call_fn_ptr_args(fp_, all);
        }
        const auto from = std::make_move_iterator(all.begin());
        const auto split = from + static_cast<std::ptrdiff_t>(items);
        return listed(std::vector<Value>(from, split), std::vector<Value>(split, std::make_move_iterator(all.end())), this_at);
    }

private:
    // Every other form: the pointer's bound arguments, a native function, `this`.
    Result<Value> listed(std::vector<Value> items, std::vector<Value> extras, int this_at) {
        Interpreter& in = ctx_.interpreter();
        const std::size_t n = items.size();
        if (scripted()) {
            if (in.script_target(fp_, n)) return ctx_.call_fn_ptr(fp_, std::move(items));
            if (!extras.empty() && in.script_target(fp_, n + extras.size())) return ctx_.call_fn_ptr(fp_, joined(items, extras));
            if (this_at >= 0 && n >= 1 && in.script_target(fp_, n - 1)) {
                Value self = std::move(items[static_cast<std::size_t>(this_at)]);
                items.erase(items.begin() + this_at);
                return ctx_.call_fn_ptr_on(fp_, self, std::move(items));
            }
            return not_found(joined(items, extras));
        }
        auto r = ctx_.call_fn_ptr(fp_, items);
        if (r || !missing(r.error())) return r;
        if (extras.empty()) return std::unexpected(wrapped(std::move(r.error())));
        r = ctx_.call_fn_ptr(fp_, joined(items, extras));
        if (r || !missing(r.error())) return r;
        return std::unexpected(wrapped(std::move(r.error())));
    }

public:
    // A script function with `self` as `this` and the arguments it takes of `args` (none or
    // all); any other function with `self` and then `args`, or `self` alone.
    Result<Value> on(Value& self, std::vector<Value> args) {
        Interpreter& in = ctx_.interpreter();
        if (scripted()) {
            if (in.script_target(fp_, args.size())) return ctx_.call_fn_ptr_on(fp_, self, std::move(args));
            if (in.script_target(fp_, 0)) return ctx_.call_fn_ptr_on(fp_, self, {});
            args.insert(args.begin(), self);
            return not_found(std::move(args));
        }
        const bool extras = !args.empty();
        auto r = ctx_.call_fn_ptr_on(fp_, self, std::move(args));
        if (r || !missing(r.error())) return r;
        if (extras) {
            // when neither form is there, the failure names the first
            auto alone = ctx_.call_fn_ptr_on(fp_, self, {});
            if (alone || !missing(alone.error())) return alone;
        }
        return std::unexpected(wrapped(std::move(r.error())));
    }

    // A map's entry: a script function takes the key with the value as `this`, or the key and
    // the value; any other function the key and the value.
    Result<Value> by_key(Value key, Value& value) {
        Interpreter& in = ctx_.interpreter();
        if (scripted() && in.script_target(fp_, 1)) return ctx_.call_fn_ptr_on(fp_, value, {std::move(key)});
        Value args[2] = {std::move(key), value};
        return (*this)(args, 2);
    }

    // The failure of the library function: the error inside it, in a call to it.
    Error wrapped(Error inner) const { return in_library_call(caller_, std::move(inner), ctx_.position()); }

private:
    CallContext& ctx_;
    const char* caller_;
    const FnPtr& fp_;

    bool scripted() const { return fp_.fn || ctx_.interpreter().root().by_name.count(fp_.name); }
    bool missing(const Error& e) const {
        return e.kind == ErrorKind::FunctionNotFound && e.message.starts_with("Function not found: " + fp_.name + " (");
    }
    static std::vector<Value> joined(const std::vector<Value>& items, const std::vector<Value>& extras) {
        std::vector<Value> all = items;
        all.insert(all.end(), extras.begin(), extras.end());
        return all;
    }
    std::unexpected<Error> not_found(std::vector<Value> args) const {
        std::vector<Value> all = fp_.curry;
        all.insert(all.end(), args.begin(), args.end());
        return std::unexpected(wrapped(Error::make(ErrorKind::FunctionNotFound, fn_not_found_text(fp_.name, all), ctx_.position())));
    }
};

Value index_value(std::size_t i) { return Value(static_cast<std::int64_t>(i)); }

// A callback's answer taken as a condition: anything but `true` is false.
bool holds(const Result<Value>& r) { return r->flat().is_bool() && r->flat().as_bool(); }

// Calls `fn` for each item of the array with (item, index); stops at the first error or when
// `fn` says so.
template <class F>
Result<Value> each_item(CallContext& ctx, const char* caller, const Value& arr, const FnPtr& fp, std::size_t from, F&& fn) {
    // A holder of the payload rather than a copy of the items: a callback that changes the array
    // copies it on write, so the walk still sees the items as they were.
    const Value held = arr;
    const Array& items = held.as_array();
    Callback call(ctx, caller, fp);
    for (std::size_t i = from; i < items.size(); ++i) {
        Value args[2] = {items[i], index_value(i)};
        auto r = call(args, 1, 0);
        if (!r) return r;
        if (auto done = fn(items[i], i, *r)) return *done;
    }
    return Value();
}

// `filter` (`keep`) or `map` over an array nothing else holds, such as the answer of the call
// before it in a chain: the answer is made in that array, so the chain needs no second one of
// its length. No one can see the array change: the callback is handed copies of its items.
Result<Value> in_place(CallContext& ctx, const char* caller, Value& self, const FnPtr& fp, bool keep) {
    Array& items = self.array_mut();
    Callback call(ctx, caller, fp);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        Value args[2] = {items[i], index_value(i)};
        auto r = call(args, 1, 0);
        if (!r) return r;
        if (!keep) items[i] = std::move(*r);
        else if (holds(r) && kept++ != i) items[kept - 1] = std::move(items[i]);
    }
    if (keep) items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
    return std::move(self);
}

// Where a search starts: counting from the end when negative.
std::size_t search_start(const Value& start, std::size_t len) {
    std::size_t from, n;
    clamp_range(start.as_int(), INT64_MAX, len, from, n);
    return from;
}

// Registers a function taking a callback both with a function pointer and with the name of a
// function as a string.
void add_callback(Registry& r, const char* name, std::vector<Kind> kinds, NativeFn fn) {
    std::vector<Kind> by_name = kinds;
    std::size_t at = 0;
    for (std::size_t i = 0; i < by_name.size(); ++i)
        if (by_name[i] == Kind::FnPtr) {
            by_name[i] = Kind::String;
            at = i;
        }
    r.add(name, std::move(kinds), fn);
    r.add(name, std::move(by_name), [fn, at](CallContext& ctx, std::span<Value> a) -> Result<Value> {
        // the name is made a function pointer as `Fn` makes one, with its refusals
        const std::string& name = a[at].as_string();
        if (std::string why = refused_function_name(name); !why.empty()) return std::unexpected(Error::make(ErrorKind::Syntax, why));
        if (!valid_function_name(name)) return std::unexpected(Error::make(ErrorKind::FunctionNotFound, "Function not found: " + name));
        FnPtr fp;
        fp.name = name;
        a[at] = Value(std::move(fp));
        return fn(ctx, a);
    });
}

// Where the language orders values of different types when a comparison gives no answer.
int type_rank(const Value& v) {
    switch (v.type()) {
    case Type::Int: return 0;
    case Type::Float: return 1;
    case Type::Range: return 2;
    case Type::RangeInclusive: return 5;
    case Type::String: return 7;
    case Type::Char: return 8;
    case Type::Unit: return 9;
    case Type::Array: return 10;
    case Type::Bool: return 11;
    case Type::Blob: return 12;
    case Type::FnPtr: return 14;
    case Type::Map: return 15;
    case Type::Timestamp: return 16;
    case Type::Iter:
        switch (v.as_iter().kind) {
        case Iter::Kind::Chars: return 3;
        case Iter::Kind::Ints: return 4;
        case Iter::Kind::Bits: return 6;
        case Iter::Kind::Floats: return 13;
        }
        return 17;
    default: return 17;
    }
}

int default_compare(const Value& a, const Value& b) {
    switch (a.type()) {
    case Type::Int: return a.as_int() < b.as_int() ? -1 : a.as_int() > b.as_int();
    case Type::Float: return a.as_float() < b.as_float() ? -1 : a.as_float() > b.as_float();
    case Type::String: return a.as_string().compare(b.as_string()) < 0 ? -1 : a.as_string() != b.as_string();
    case Type::Char: return a.as_char() < b.as_char() ? -1 : a.as_char() > b.as_char();
    case Type::Bool: return static_cast<int>(a.as_bool()) - static_cast<int>(b.as_bool());
    default: return 0;
    }
}

// What sort() without a comparer accepts: items of one type that it can order.
std::optional<Error> unsortable(const Array& arr) {
    if (arr.size() < 2) return std::nullopt;
    const Type t = arr.front().flat().type();
    for (const Value& v : arr)
        if (v.flat().type() != t)
            return Error::make(ErrorKind::FunctionNotFound, "Function not found: elements of different types cannot be sorted");
    switch (t) {
    case Type::Int:
    case Type::Float:
    case Type::String:
    case Type::Char:
    case Type::Bool:
    case Type::Unit: return std::nullopt;
    default:
        return Error::make(ErrorKind::FunctionNotFound,
                           "Function not found: elements of " + full_type_name(arr.front()) + " cannot be sorted");
    }
}

// A comparer's answer: a negative integer (or true) puts x first; zero, positive (or false)
// does not; any other answer, or a failed call, leaves values of one type in their order and
// orders types as the language does.
bool comparer_before(const Result<Value>& r, const Value& x, const Value& y) {
    if (r) {
        const Value& v = r->flat();
        if (v.is_int()) return v.as_int() < 0;
        if (v.is_bool()) return v.as_bool();
    }
    return type_rank(x.flat()) < type_rank(y.flat());
}

// An array changed in place stays the value it was, with its tag.
void replace_items(Value& self, Array items) {
    const auto tag = self.tag();
    self = Value(std::move(items));
    self.set_tag(tag);
}

// Sorts through the items' indices, so that the items move once; a comparer found not to be an
// order leaves them where the sort had got to, and fails the sort as the language's does.
template <class Less>
Result<Value> sort_in_order(CallContext& ctx, Value& self, Less&& less, const char* inconsistent) {
    Array arr = self.as_array();
    std::vector<std::size_t> order(arr.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const bool consistent = ordering::stable_sort(order.data(), order.size(), [&](std::size_t a, std::size_t b) {
        return less(arr[a], arr[b]);
    });
    Array sorted;
    sorted.reserve(arr.size());
    for (std::size_t i : order) sorted.push_back(std::move(arr[i]));
    replace_items(self, std::move(sorted));
    if (!consistent) return std::unexpected(Error::make(ErrorKind::Runtime, inconsistent, ctx.position()));
    return Value();
}

Result<Value> sort_array(CallContext& ctx, Value& self, const FnPtr* fp, bool descending) {
    if (fp) {
        ctx.forgive_limits();
        Callback call(ctx, "sort", *fp);
        return sort_in_order(ctx, self, [&](const Value& x, const Value& y) {
            Value args[2] = {x, y};
            return comparer_before(call(args, 2), x, y);
        }, "error in comparer for sorting");
    }
    if (auto bad = unsortable(self.as_array())) return std::unexpected(std::move(*bad));
    // only NaN among floats can make the built-in order inconsistent
    return sort_in_order(ctx, self, [&](const Value& x, const Value& y) {
        const int c = default_compare(x.flat(), y.flat());
        return descending ? c > 0 : c < 0;
    }, "floats with NaN cannot be sorted");
}

Result<Value> sorted_copy(CallContext& ctx, const Value& self, const FnPtr* fp, bool descending) {
    Value copy = self;
    copy.set_tag(0);  // a new array
    auto done = sort_array(ctx, copy, fp, descending);
    if (!done) return done;
    return copy;
}

Array part(const Array& arr, std::size_t from, std::size_t n) {
    return Array(arr.begin() + static_cast<std::ptrdiff_t>(from), arr.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// `retain` keeps the span and gives the rest (nothing changes for an empty span); `drain` takes
// the span out and gives it.
Result<Value> retain_or_drain(Value& self, const ItemSpan& span, bool retain) {
    if (span.n == 0) return Value(Array{});
    const Array& arr = self.as_array();
    Array inside = part(arr, span.from, span.n);
    Array outside = part(arr, 0, span.from);
    outside.insert(outside.end(), arr.begin() + static_cast<std::ptrdiff_t>(span.from + span.n), arr.end());
    self = Value(retain ? std::move(inside) : std::move(outside));
    return Value(retain ? std::move(outside) : std::move(inside));
}

// `retain` and `drain` by a callback: the items it holds true for are kept (or taken out).
Result<Value> retain_or_drain_by(CallContext& ctx, Value& self, const FnPtr& fp, bool retain) {
    Array hit, miss;
    auto done = each_item(ctx, retain ? "retain" : "drain", self, fp, 0,
                          [&](const Value& item, std::size_t, const Value& r) -> std::optional<Value> {
                              (holds(r) ? hit : miss).push_back(item);
                              return std::nullopt;
                          });
    if (!done) return done;
    self = Value(retain ? std::move(hit) : std::move(miss));
    return Value(retain ? std::move(miss) : std::move(hit));
}

// Indexing, editing and slicing arrays.
DAW_START_UP void register_array_edits(Registry& r) {
    r.add("len", {Kind::Array}, RHAI_FN { return Value(static_cast<std::int64_t>(a[0].as_array().size())); });
    r.add("is_empty", {Kind::Array}, RHAI_FN { return Value(a[0].as_array().empty()); });
    r.add("get", {Kind::Array, Kind::Int}, RHAI_FN {
        auto i = item_position(a[1].as_int(), a[0].as_array().size());
        return i ? a[0].as_array()[*i].flattened() : Value();
    });
    r.add("set", {Kind::Array, Kind::Int, Kind::Any}, RHAI_FN {
        if (auto i = item_position(a[1].as_int(), a[0].as_array().size())) a[0].array_mut()[*i] = a[2];
        return Value();
    });
    r.add("push", {Kind::Array, Kind::Any}, RHAI_FN {
        if (auto c = check_array(ctx, a[0].as_array().size() + 1); !c) return c;
        const DataSizes added = item_sizes_kept(a[0], a[1], false);
        a[1].trim_spare();
        a[0].array_mut_sized().push_back(std::move(a[1]));
        a[0].add_item_sizes(added, {});
        return Value();
    });
    r.add("append", {Kind::Array, Kind::Array}, RHAI_FN {
        if (auto c = check_array(ctx, a[0].as_array().size() + a[1].as_array().size()); !c) return c;
        const DataSizes added = a[1].data_sizes();
        Array& arr = a[0].array_mut_sized();
        arr.insert(arr.end(), a[1].as_array().begin(), a[1].as_array().end());
        a[0].add_item_sizes(added, {});
        return Value();
    });
    r.add("insert", {Kind::Array, Kind::Int, Kind::Any}, RHAI_FN {
        if (auto c = check_array(ctx, a[0].as_array().size() + 1); !c) return c;
        const DataSizes added = item_sizes_kept(a[0], a[2], false);
        a[2].trim_spare();
        Array& arr = a[0].array_mut_sized();
        std::int64_t i = a[1].as_int();
        auto n = static_cast<std::int64_t>(arr.size());
        if (i < 0) i = std::max<std::int64_t>(0, n + i);
        if (i > n) i = n;
        arr.insert(arr.begin() + i, std::move(a[2]));
        a[0].add_item_sizes(added, {});
        return Value();
    });
    r.add("pop", {Kind::Array}, RHAI_FN {
        if (a[0].as_array().empty()) return Value();
        Array& arr = a[0].array_mut_sized();
        Value v = std::move(arr.back());
        arr.pop_back();
        a[0].add_item_sizes({}, Value::item_sizes(v, false));
        return v;
    });
    r.add("shift", {Kind::Array}, RHAI_FN {
        if (a[0].as_array().empty()) return Value();
        Array& arr = a[0].array_mut_sized();
        Value v = std::move(arr.front());
        arr.erase(arr.begin());
        a[0].add_item_sizes({}, Value::item_sizes(v, false));
        return v;
    });
    r.add("remove", {Kind::Array, Kind::Int}, RHAI_FN {
        auto i = exact_position(a[1].as_int(), a[0].as_array().size());
        if (!i) return Value();
        Array& arr = a[0].array_mut_sized();
        Value v = std::move(arr[*i]);
        arr.erase(arr.begin() + static_cast<std::ptrdiff_t>(*i));
        a[0].add_item_sizes({}, Value::item_sizes(v, false));
        return v;
    });
    r.add("clear", {Kind::Array}, RHAI_FN {
        a[0] = Value(Array{});
        return Value();
    });
    r.add("truncate", {Kind::Array, Kind::Int}, RHAI_FN {
        std::int64_t n = std::max<std::int64_t>(0, a[1].as_int());
        if (static_cast<std::size_t>(n) < a[0].as_array().size()) a[0].array_mut().resize(static_cast<std::size_t>(n));
        return Value();
    });
    r.add("chop", {Kind::Array, Kind::Int}, RHAI_FN {
        std::int64_t n = std::max<std::int64_t>(0, a[1].as_int());
        std::size_t len = a[0].as_array().size();
        if (static_cast<std::size_t>(n) < len) {
            Array& arr = a[0].array_mut();
            arr.erase(arr.begin(), arr.begin() + static_cast<std::ptrdiff_t>(len - static_cast<std::size_t>(n)));
        }
        return Value();
    });
    r.add("reverse", {Kind::Array}, RHAI_FN {
        Array& arr = a[0].array_mut();
        std::reverse(arr.begin(), arr.end());
        return Value();
    });
    r.add("pad", {Kind::Array, Kind::Int, Kind::Any}, RHAI_FN {
        std::int64_t n = a[1].as_int();
        if (n <= static_cast<std::int64_t>(a[0].as_array().size())) return Value();
        if (auto c = check_array(ctx, static_cast<std::size_t>(n)); !c) return c;
        a[0].array_mut().resize(static_cast<std::size_t>(n), a[2]);
        return Value();
    });
    for (auto kinds : {std::vector{Kind::Array, Kind::Int, Kind::Int}, std::vector{Kind::Array, Kind::Range}}) {
        r.add("extract", kinds, RHAI_FN {
            const ItemSpan span = item_span(a, 1, a[0].as_array().size());
            return Value(part(a[0].as_array(), span.from, span.n));
        });
        for (bool retain : {true, false})
            r.add(retain ? "retain" : "drain", kinds, [retain](CallContext&, std::span<Value> a) {
                return retain_or_drain(a[0], item_span(a, 1, a[0].as_array().size()), retain);
            });
        // Past the end the items are appended; an empty span puts them in at its start.
        kinds.push_back(Kind::Array);
        r.add("splice", kinds, RHAI_FN {
            const ItemSpan span = item_span(a, 1, a[0].as_array().size());
            const Array& with = a[a.size() - 1].as_array();
            if (auto c = check_array(ctx, a[0].as_array().size() - span.n + with.size()); !c) return c;
            Array& arr = a[0].array_mut();
            const auto at = arr.begin() + static_cast<std::ptrdiff_t>(span.from);
            arr.insert(arr.erase(at, at + static_cast<std::ptrdiff_t>(span.n)), with.begin(), with.end());
            return Value();
        });
    }
    r.add("extract", {Kind::Array, Kind::Int}, RHAI_FN {
        const ItemSpan span = item_span(a[1].as_int(), INT64_MAX, a[0].as_array().size());
        return Value(part(a[0].as_array(), span.from, span.n));
    });
    r.add("split", {Kind::Array, Kind::Int}, RHAI_FN {
        std::size_t from, n;
        clamp_range(a[1].as_int(), INT64_MAX, a[0].as_array().size(), from, n);
        Array& arr = a[0].array_mut();
        Array tail(arr.begin() + static_cast<std::ptrdiff_t>(from), arr.end());
        arr.resize(from);
        return Value(std::move(tail));
    });
}

// The first position from `from` whose item equals `v`, as == finds it.
Result<Value> position_of(CallContext& ctx, const Array& arr, const Value& v, std::size_t from) {
    for (std::size_t i = from; i < arr.size(); ++i) {
        const Value* x = nullptr;
        const Value* y = nullptr;
        const bool same = equal_or_incomparable(arr[i], v, x, y);
        if (x) {
            std::vector<Value> pair{*x, *y};
            return std::unexpected(Error::make(ErrorKind::FunctionNotFound, fn_not_found_text("==", pair), ctx.position()));
        }
        if (same) return index_value(i);
    }
    return Value(std::int64_t{-1});
}

// `index_of`, `find` and `find_map` by a callback, from a start: the position, the item, or the
// first answer that is not unit.
enum class Search { Position, Item, Answer };

Result<Value> search_by(CallContext& ctx, const Value& arr, const FnPtr& fp, std::size_t from, Search mode) {
    const char* caller = mode == Search::Answer ? "find_map" : "index_of";
    bool found = false;
    auto r = each_item(ctx, caller, arr, fp, from, [&](const Value& item, std::size_t i, const Value& v) -> std::optional<Value> {
        if (mode == Search::Answer) {
            if (v.is_unit()) return std::nullopt;
            found = true;
            return v;
        }
        if (!holds(v)) return std::nullopt;
        found = true;
        return mode == Search::Position ? index_value(i) : item;
    });
    if (!r || found) return r;
    return mode == Search::Position ? Value(std::int64_t{-1}) : Value();
}

// Searching arrays and calling a function for their items.
DAW_START_UP void register_array_searches(Registry& r) {
    r.add("contains", {Kind::Array, Kind::Any}, RHAI_FN {
        auto at = position_of(ctx, a[0].as_array(), a[1], 0);
        if (!at) return at;
        return Value(at->as_int() >= 0);
    });
    r.add("index_of", {Kind::Array, Kind::Any}, RHAI_FN { return position_of(ctx, a[0].as_array(), a[1], 0); });
    r.add("index_of", {Kind::Array, Kind::Any, Kind::Int}, RHAI_FN {
        return position_of(ctx, a[0].as_array(), a[1], search_start(a[2], a[0].as_array().size()));
    });
    // A text names the function that finds the item; where no such function takes the items,
    // the text itself is looked for.
    for (bool with_start : {false, true}) {
        std::vector<Kind> kinds{Kind::Array, Kind::String};
        if (with_start) kinds.push_back(Kind::Int);
        r.add("index_of", kinds, RHAI_FN {
            const std::size_t from = a.size() > 2 ? search_start(a[2], a[0].as_array().size()) : 0;
            if (valid_function_name(a[1].as_string())) {
                FnPtr fp;
                fp.name = a[1].as_string();
                auto found = search_by(ctx, a[0], fp, from, Search::Position);
                if (found || found.error().kind != ErrorKind::InFunctionCall ||
                    found.error().innermost().kind != ErrorKind::FunctionNotFound)
                    return found;
            }
            return position_of(ctx, a[0].as_array(), a[1], from);
        });
    }
    for (bool with_start : {false, true}) {
        std::vector<Kind> kinds{Kind::Array, Kind::FnPtr};
        if (with_start) kinds.push_back(Kind::Int);
        for (Search mode : {Search::Position, Search::Item, Search::Answer}) {
            const char* name = mode == Search::Position ? "index_of" : mode == Search::Item ? "find" : "find_map";
            r.add(name, kinds, [mode](CallContext& ctx, std::span<Value> a) {
                const std::size_t from = a.size() > 2 ? search_start(a[2], a[0].as_array().size()) : 0;
                return search_by(ctx, a[0], a[1].as_fn_ptr(), from, mode);
            });
        }
    }
    add_callback(r, "filter", {Kind::Array, Kind::FnPtr}, RHAI_FN {
        if (a[0].sole_holder()) return in_place(ctx, "filter", a[0], a[1].as_fn_ptr(), true);
        Array out;
        auto done = each_item(ctx, "filter", a[0], a[1].as_fn_ptr(), 0,
                              [&](const Value& item, std::size_t, const Value& v) -> std::optional<Value> {
                                  if (holds(v)) out.push_back(item);
                                  return std::nullopt;
                              });
        if (!done) return done;
        return Value(std::move(out));
    });
    add_callback(r, "map", {Kind::Array, Kind::FnPtr}, RHAI_FN {
        if (a[0].sole_holder()) return in_place(ctx, "map", a[0], a[1].as_fn_ptr(), false);
        // one item for each, so no doubling past the count (and no second copy while it grows)
        Array out;
        out.reserve(a[0].as_array().size());
        auto done = each_item(ctx, "map", a[0], a[1].as_fn_ptr(), 0, [&](const Value&, std::size_t, const Value& v) -> std::optional<Value> {
            out.push_back(v);
            return std::nullopt;
        });
        if (!done) return done;
        return Value(std::move(out));
    });
    for (bool all : {false, true}) {
        add_callback(r, all ? "all" : "some", {Kind::Array, Kind::FnPtr}, [all](CallContext& ctx, std::span<Value> a) {
            auto r = each_item(ctx, all ? "all" : "some", a[0], a[1].as_fn_ptr(), 0,
                               [&](const Value&, std::size_t, const Value& v) -> std::optional<Value> {
                                   if (holds(v) != all) return Value(!all);
                                   return std::nullopt;
                               });
            if (r && r->is_unit()) return Result<Value>(Value(all));
            return r;
        });
    }
    // `this` is each item in turn, and the function may change it; it takes the index or nothing.
    r.add("for_each", {Kind::Array, Kind::FnPtr}, RHAI_FN {
        Array arr = a[0].as_array();
        Callback call(ctx, "for_each", a[1].as_fn_ptr());
        for (std::size_t i = 0; i < arr.size(); ++i)
            if (auto v = call.on(arr[i], {index_value(i)}); !v) return v;
        a[0] = Value(std::move(arr));
        return Value();
    });
    r.add("zip", {Kind::Array, Kind::Array, Kind::FnPtr}, RHAI_FN {
        const Value hx = a[0], hy = a[1];  // as in each_item
        const Array &x = hx.as_array(), &y = hy.as_array();
        Callback call(ctx, "zip", a[2].as_fn_ptr());
        Array out;
        out.reserve(std::min(x.size(), y.size()));
        for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
            Value args[3] = {x[i], y[i], index_value(i)};
            auto v = call(args, 2);
            if (!v) return v;
            out.push_back(std::move(*v));
        }
        return Value(std::move(out));
    });
}

// Folding, filtering in place, removing repeats and sorting arrays.
DAW_START_UP void register_array_reductions(Registry& r) {
    for (bool rev : {false, true}) {
        // (sum, item), with the index after them or the item as `this`
        auto reduce = [rev](CallContext& ctx, const Value& self, const FnPtr& fp, Value acc) -> Result<Value> {
            const Value held = self;  // as in each_item
            const Array& arr = held.as_array();
            Callback call(ctx, rev ? "reduce_rev" : "reduce", fp);
            for (std::size_t k = 0; k < arr.size(); ++k) {
                const std::size_t i = rev ? arr.size() - 1 - k : k;
                Value args[3] = {std::move(acc), arr[i], index_value(i)};
                auto v = call(args, 2, 1);
                if (!v) return v;
                acc = std::move(*v);
            }
            return Result<Value>(std::move(acc));
        };
        const char* name = rev ? "reduce_rev" : "reduce";
        add_callback(r, name, {Kind::Array, Kind::FnPtr}, [reduce](CallContext& ctx, std::span<Value> a) {
            return reduce(ctx, a[0], a[1].as_fn_ptr(), Value());
        });
        add_callback(r, name, {Kind::Array, Kind::FnPtr, Kind::Any}, [reduce](CallContext& ctx, std::span<Value> a) {
            return reduce(ctx, a[0], a[1].as_fn_ptr(), a[2]);
        });
    }
    add_callback(r, "retain", {Kind::Array, Kind::FnPtr}, RHAI_FN { return retain_or_drain_by(ctx, a[0], a[1].as_fn_ptr(), true); });
    add_callback(r, "drain", {Kind::Array, Kind::FnPtr}, RHAI_FN { return retain_or_drain_by(ctx, a[0], a[1].as_fn_ptr(), false); });
    // Repeats are items equal to the one kept before them; two function pointers are never equal.
    r.add("dedup", {Kind::Array}, RHAI_FN {
        Array out;
        for (const Value& v : a[0].as_array()) {
            const Value* x = nullptr;
            const Value* y = nullptr;
            if (out.empty() || !equal_or_incomparable(out.back(), v, x, y)) out.push_back(v);
        }
        replace_items(a[0], std::move(out));
        return Value();
    });
    // The function says whether an item repeats the one kept before it; a failing call says no.
    add_callback(r, "dedup", {Kind::Array, Kind::FnPtr}, RHAI_FN {
        ctx.forgive_limits();
        Callback call(ctx, "dedup", a[1].as_fn_ptr());
        Array out;
        for (const Value& v : a[0].as_array()) {
            if (!out.empty()) {
                Value args[2] = {out.back(), v};
                auto same = call(args, 2);
                if (same && holds(same)) continue;
            }
            out.push_back(v);
        }
        replace_items(a[0], std::move(out));
        return Value();
    });
    r.add("sort", {Kind::Array}, RHAI_FN { return sort_array(ctx, a[0], nullptr, false); });
    r.add("sort_desc", {Kind::Array}, RHAI_FN { return sort_array(ctx, a[0], nullptr, true); });
    add_callback(r, "sort", {Kind::Array, Kind::FnPtr}, RHAI_FN {
        const FnPtr fp = a[1].as_fn_ptr();
        return sort_array(ctx, a[0], &fp, false);
    });
    r.add("sort_by", {Kind::Array, Kind::FnPtr}, RHAI_FN {
        const FnPtr fp = a[1].as_fn_ptr();
        return sort_array(ctx, a[0], &fp, false);
    });
    // The same, into a sorted copy.
    r.add("order", {Kind::Array}, RHAI_FN { return sorted_copy(ctx, a[0], nullptr, false); });
    r.add("order_desc", {Kind::Array}, RHAI_FN { return sorted_copy(ctx, a[0], nullptr, true); });
    r.add("order_by", {Kind::Array, Kind::FnPtr}, RHAI_FN {
        const FnPtr fp = a[1].as_fn_ptr();
        return sorted_copy(ctx, a[0], &fp, false);
    });
}

DAW_START_UP void register_maps(Registry& r) {
    r.add("len", {Kind::Map}, RHAI_FN { return Value(static_cast<std::int64_t>(a[0].as_map().size())); });
    r.add("is_empty", {Kind::Map}, RHAI_FN { return Value(a[0].as_map().empty()); });
    r.add("get", {Kind::Map, Kind::String}, RHAI_FN {
        auto it = a[0].as_map().find(a[1].as_string());
        return it == a[0].as_map().end() ? Value() : it->second.flattened();
    });
    r.add("set", {Kind::Map, Kind::String, Kind::Any}, RHAI_FN {
        if (!a[0].as_map().count(a[1].as_string()))
            if (ctx.limits().max_map_size && a[0].as_map().size() >= ctx.limits().max_map_size)
                return std::unexpected(Error::too_large("map"));
        const DataSizes after = item_sizes_kept(a[0], a[2], true);
        Map& m = a[0].map_mut_sized();
        auto it = m.find(a[1].as_string());
        const bool added = it == m.end();
        a[0].add_item_sizes(after, added ? DataSizes{} : Value::item_sizes(it->second, true));
        if (added) m.emplace(a[1].as_string(), std::move(a[2]));
        else it->second = std::move(a[2]);
        if (added) a[0].count_delta(128 + static_cast<std::int64_t>(a[1].as_string().size()));
        return Value();
    });
    r.add("remove", {Kind::Map, Kind::String}, RHAI_FN {
        auto it = a[0].as_map().find(a[1].as_string());
        if (it == a[0].as_map().end()) return Value();
        Map& m = a[0].map_mut_sized();
        auto jt = m.find(a[1].as_string());
        Value v = std::move(jt->second);
        m.erase(jt);
        a[0].add_item_sizes({}, Value::item_sizes(v, true));
        a[0].count_delta(-128 - static_cast<std::int64_t>(a[1].as_string().size()));
        return v;
    });
    r.add("clear", {Kind::Map}, RHAI_FN {
        a[0] = Value(Map{});
        return Value();
    });
    r.add("contains", {Kind::Map, Kind::String}, RHAI_FN { return Value(a[0].as_map().count(a[1].as_string()) > 0); });
    r.add("keys", {Kind::Map}, RHAI_FN {
        Array out;
        for (const auto& [k, v] : a[0].as_map()) out.push_back(Value(k));
        return Value(std::move(out));
    });
    r.add("values", {Kind::Map}, RHAI_FN {
        Array out;
        for (const auto& [k, v] : a[0].as_map()) out.push_back(v.flattened());
        return Value(std::move(out));
    });
    r.add("mixin", {Kind::Map, Kind::Map}, RHAI_FN {
        Map m = a[0].as_map();
        for (const auto& [k, v] : a[1].as_map()) m.insert_or_assign(k, v);
        if (ctx.limits().max_map_size && m.size() > ctx.limits().max_map_size)
            return std::unexpected(Error::too_large("map"));
        a[0] = Value(std::move(m));
        return Value();
    });
    r.add("fill_with", {Kind::Map, Kind::Map}, RHAI_FN {
        Map m = a[0].as_map();
        for (const auto& [k, v] : a[1].as_map()) m.emplace(k, v);
        if (ctx.limits().max_map_size && m.size() > ctx.limits().max_map_size)
            return std::unexpected(Error::too_large("map"));
        a[0] = Value(std::move(m));
        return Value();
    });
    // Map callbacks take the key, with the value as `this`, or the key and the value.
    for (int mode : {0, 1, 2, 3}) {  // filter, retain, drain, map
        const char* name = mode == 0 ? "filter" : mode == 1 ? "retain" : mode == 2 ? "drain" : "map";
        r.add(name, {Kind::Map, Kind::FnPtr}, [mode](CallContext& ctx, std::span<Value> a) -> Result<Value> {
            const Map items = a[0].as_map();
            Callback call(ctx, mode == 1 ? "retain" : mode == 2 ? "drain" : "filter", a[1].as_fn_ptr());
            Map hit, miss;
            for (const auto& [k, v] : items) {
                Value self = v;
                auto r = call.by_key(Value(k), self);
                if (!r) return r;
                if (mode == 3) hit.emplace(k, std::move(*r));
                else (holds(r) ? hit : miss).emplace(k, v);
            }
            if (mode == 0 || mode == 3) return Value(std::move(hit));
            a[0] = Value(mode == 1 ? std::move(hit) : std::move(miss));
            return Value(mode == 1 ? std::move(miss) : std::move(hit));
        });
    }
}

}  // namespace

DAW_START_UP void register_arrays(Registry& r) {
    register_array_edits(r);
    register_array_searches(r);
    register_array_reductions(r);
    register_maps(r);
}

}  // namespace rhai
