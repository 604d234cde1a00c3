// Array and object map functions. Functions that change the array or map they are called on:
// set, push, append, insert, pop, shift, remove, extract is pure, splice, clear, truncate, chop,
// reverse, pad, retain, drain, dedup, sort, sort_desc, split, mixin, fill_with.
#include <algorithm>

#include "rhai/stdlib.hpp"

namespace rhai {

using namespace stdlib;

namespace {

// How many of (element, index) a callback takes.
std::size_t callback_arity(CallContext& ctx, const FnPtr& fp) {
    if (fp.fn) return fp.fn->params.size() >= fp.curry.size() ? fp.fn->params.size() - fp.curry.size() : 0;
    const AstData& root = ctx.interpreter().root();
    if (!root.find(fp.name, fp.curry.size() + 1) && root.find(fp.name, fp.curry.size() + 2)) return 2;
    if (!root.find(fp.name, fp.curry.size() + 1) && root.find(fp.name, fp.curry.size())) return 0;
    return 1;
}

// Calls a callback for one item, which it also sees as `this` (and may change through it). The
// callback takes the item and its index, or with `index_only` just the index.
Result<Value> call_on_item(CallContext& ctx, const FnPtr& fp, std::size_t arity, Value& item, std::size_t index,
                           bool index_only = false) {
    std::vector<Value> args;
    if (arity >= 1 && !index_only) args.push_back(item);
    if (arity >= 2 || (arity >= 1 && index_only)) args.push_back(Value(static_cast<std::int64_t>(index)));
    return ctx.call_fn_ptr_on(fp, item, std::move(args));
}

// Where a search starts: counting from the end when negative.
std::size_t search_start(const Value& start, std::size_t len) {
    std::size_t from, n;
    clamp_range(start.as_int(), INT64_MAX, len, from, n);
    return from;
}

Result<Value> call_item(CallContext& ctx, const FnPtr& fp, std::size_t arity, const Value& item, std::size_t index) {
    Value self = item;
    return call_on_item(ctx, fp, arity, self, index);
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
        auto fp = make_fn_ptr(a[at].as_string());
        if (!fp) return std::unexpected(fp.error());
        a[at] = Value(std::move(*fp));
        return fn(ctx, a);
    });
}

Result<bool> truthy(Result<Value> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    if (!r->is_bool()) return std::unexpected(Error::runtime("Expecting a bool from the function, not " + r->type_name()));
    return r->as_bool();
}

int type_rank(const Value& v) { return static_cast<int>(v.type()); }

int default_compare(const Value& x, const Value& y) {
    const Value& a = x.flat();
    const Value& b = y.flat();
    bool an = a.is_int() || a.is_float(), bn = b.is_int() || b.is_float();
    if (an && bn) {
        if (a.is_int() && b.is_int()) return a.as_int() < b.as_int() ? -1 : a.as_int() > b.as_int();
        double p = a.is_int() ? static_cast<double>(a.as_int()) : a.as_float();
        double q = b.is_int() ? static_cast<double>(b.as_int()) : b.as_float();
        return p < q ? -1 : p > q;
    }
    if (a.type() != b.type()) return type_rank(a) < type_rank(b) ? -1 : 1;
    switch (a.type()) {
    case Type::String: return a.as_string().compare(b.as_string()) < 0 ? -1 : a.as_string() != b.as_string();
    case Type::Char: return a.as_char() < b.as_char() ? -1 : a.as_char() > b.as_char();
    case Type::Bool: return static_cast<int>(a.as_bool()) - static_cast<int>(b.as_bool());
    default: return 0;
    }
}

// Merge sort: stays in bounds whatever the comparison answers, and stops at its first error.
template <class Cmp>
bool merge_sort(Array& v, Cmp&& less_or_error) {
    std::size_t n = v.size();
    Array buf(n);
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                auto r = less_or_error(v[j], v[i]);
                if (r < 0) return false;
                buf[k++] = r == 1 ? std::move(v[j++]) : std::move(v[i++]);
            }
            while (i < mid) buf[k++] = std::move(v[i++]);
            while (j < hi) buf[k++] = std::move(v[j++]);
        }
        std::swap(v, buf);
    }
    return true;
}

Result<Value> sort_by(CallContext& ctx, Array& arr, const FnPtr* fp, bool descending) {
    Error err;
    bool ok = merge_sort(arr, [&](const Value& b, const Value& a) -> int {  // 1 when b sorts before a
        if (!fp) {
            int c = default_compare(b, a);
            return descending ? (c > 0 ? 1 : 0) : (c < 0 ? 1 : 0);
        }
        auto r = ctx.call_fn_ptr(*fp, {b, a});
        if (!r) {
            err = std::move(r.error());
            return -1;
        }
        if (!r->is_int()) {
            err = Error::runtime("Expecting an integer from the comparison function, not " + r->type_name());
            return -1;
        }
        return r->as_int() < 0 ? 1 : 0;
    });
    if (!ok) return std::unexpected(std::move(err));
    return Value();
}

std::size_t norm_index(std::int64_t i, std::size_t len, bool& ok) {
    auto n = static_cast<std::int64_t>(len);
    if (i < 0) i += n;
    ok = i >= 0 && i < n;
    return static_cast<std::size_t>(i);
}

Result<Value> drain_range(CallContext&, Value& self, std::int64_t start, std::int64_t count, bool keep_range) {
    Array& arr = self.array_mut();
    std::size_t from, n;
    clamp_range(start, count, arr.size(), from, n);
    Array inside(arr.begin() + static_cast<std::ptrdiff_t>(from), arr.begin() + static_cast<std::ptrdiff_t>(from + n));
    Array outside(arr.begin(), arr.begin() + static_cast<std::ptrdiff_t>(from));
    outside.insert(outside.end(), arr.begin() + static_cast<std::ptrdiff_t>(from + n), arr.end());
    if (keep_range) {
        arr = std::move(inside);
        return Value(std::move(outside));
    }
    arr = std::move(outside);
    return Value(std::move(inside));
}

Result<Value> drain_fn(CallContext& ctx, Value& self, const FnPtr& fp, bool keep_matches) {
    std::size_t arity = callback_arity(ctx, fp);
    Array items = self.as_array();
    Array kept, removed;
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto t = truthy(call_item(ctx, fp, arity, items[i], i));
        if (!t) return std::unexpected(std::move(t.error()));
        ((*t == keep_matches) ? kept : removed).push_back(items[i]);
    }
    self = Value(std::move(kept));
    return Value(std::move(removed));
}

// Indexing, editing and slicing arrays.
void register_array_edits(Registry& r) {
    r.add("len", {Kind::Array}, RHAI_FN { return Value(static_cast<std::int64_t>(a[0].as_array().size())); });
    r.add("is_empty", {Kind::Array}, RHAI_FN { return Value(a[0].as_array().empty()); });
    r.add("get", {Kind::Array, Kind::Int}, RHAI_FN {
        bool ok;
        std::size_t i = norm_index(a[1].as_int(), a[0].as_array().size(), ok);
        return ok ? a[0].as_array()[i].flattened() : Value();
    });
    r.add("set", {Kind::Array, Kind::Int, Kind::Any}, RHAI_FN {
        bool ok;
        std::size_t i = norm_index(a[1].as_int(), a[0].as_array().size(), ok);
        if (ok) a[0].array_mut()[i] = a[2];
        return Value();
    });
    r.add("push", {Kind::Array, Kind::Any}, RHAI_FN {
        if (auto c = check_array(ctx, a[0].as_array().size() + 1); !c) return c;
        a[0].array_mut().push_back(std::move(a[1]));
        return Value();
    });
    r.add("append", {Kind::Array, Kind::Array}, RHAI_FN {
        if (auto c = check_array(ctx, a[0].as_array().size() + a[1].as_array().size()); !c) return c;
        Array& arr = a[0].array_mut();
        arr.insert(arr.end(), a[1].as_array().begin(), a[1].as_array().end());
        return Value();
    });
    r.add("insert", {Kind::Array, Kind::Int, Kind::Any}, RHAI_FN {
        if (auto c = check_array(ctx, a[0].as_array().size() + 1); !c) return c;
        Array& arr = a[0].array_mut();
        std::int64_t i = a[1].as_int();
        auto n = static_cast<std::int64_t>(arr.size());
        if (i < 0) i = std::max<std::int64_t>(0, n + i);
        if (i > n) i = n;
        arr.insert(arr.begin() + i, std::move(a[2]));
        return Value();
    });
    r.add("pop", {Kind::Array}, RHAI_FN {
        if (a[0].as_array().empty()) return Value();
        Array& arr = a[0].array_mut();
        Value v = std::move(arr.back());
        arr.pop_back();
        return v;
    });
    r.add("shift", {Kind::Array}, RHAI_FN {
        if (a[0].as_array().empty()) return Value();
        Array& arr = a[0].array_mut();
        Value v = std::move(arr.front());
        arr.erase(arr.begin());
        return v;
    });
    r.add("remove", {Kind::Array, Kind::Int}, RHAI_FN {
        bool ok;
        std::size_t i = norm_index(a[1].as_int(), a[0].as_array().size(), ok);
        if (!ok) return Value();
        Array& arr = a[0].array_mut();
        Value v = std::move(arr[i]);
        arr.erase(arr.begin() + static_cast<std::ptrdiff_t>(i));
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
    r.add("extract", {Kind::Array, Kind::Int, Kind::Int}, RHAI_FN {
        std::size_t from, n;
        clamp_range(a[1].as_int(), a[2].as_int(), a[0].as_array().size(), from, n);
        const Array& arr = a[0].as_array();
        return Value(Array(arr.begin() + static_cast<std::ptrdiff_t>(from), arr.begin() + static_cast<std::ptrdiff_t>(from + n)));
    });
    r.add("extract", {Kind::Array, Kind::Int}, RHAI_FN {
        std::size_t from, n;
        clamp_range(a[1].as_int(), INT64_MAX, a[0].as_array().size(), from, n);
        const Array& arr = a[0].as_array();
        return Value(Array(arr.begin() + static_cast<std::ptrdiff_t>(from), arr.end()));
    });
    r.add("extract", {Kind::Array, Kind::Range}, RHAI_FN {
        std::int64_t s, c;
        range_bounds(a[1], s, c);
        std::size_t from, n;
        clamp_range(s, c, a[0].as_array().size(), from, n);
        const Array& arr = a[0].as_array();
        return Value(Array(arr.begin() + static_cast<std::ptrdiff_t>(from), arr.begin() + static_cast<std::ptrdiff_t>(from + n)));
    });
    auto splice = [](CallContext& ctx, Value& self, std::int64_t start, std::int64_t count, const Array& with) -> Result<Value> {
        std::size_t from, n;
        clamp_range(start, count, self.as_array().size(), from, n);
        if (auto c = check_array(ctx, self.as_array().size() - n + with.size()); !c) return c;
        Array& arr = self.array_mut();
        arr.erase(arr.begin() + static_cast<std::ptrdiff_t>(from), arr.begin() + static_cast<std::ptrdiff_t>(from + n));
        arr.insert(arr.begin() + static_cast<std::ptrdiff_t>(from), with.begin(), with.end());
        return Value();
    };
    r.add("splice", {Kind::Array, Kind::Int, Kind::Int, Kind::Array}, [splice](CallContext& ctx, std::span<Value> a) {
        return splice(ctx, a[0], a[1].as_int(), a[2].as_int(), a[3].as_array());
    });
    r.add("splice", {Kind::Array, Kind::Range, Kind::Array}, [splice](CallContext& ctx, std::span<Value> a) {
        std::int64_t s, c;
        range_bounds(a[1], s, c);
        return splice(ctx, a[0], s, c, a[2].as_array());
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

// Searching arrays and calling a function for their items.
void register_array_searches(Registry& r) {
    r.add("contains", {Kind::Array, Kind::Any}, RHAI_FN {
        for (const Value& v : a[0].as_array())
            if (v == a[1]) return Value(true);
        return Value(false);
    });
    r.add("index_of", {Kind::Array, Kind::Any}, RHAI_FN {
        const Array& arr = a[0].as_array();
        for (std::size_t i = 0; i < arr.size(); ++i)
            if (arr[i] == a[1]) return Value(static_cast<std::int64_t>(i));
        return Value(std::int64_t{-1});
    });
    r.add("index_of", {Kind::Array, Kind::Any, Kind::Int}, RHAI_FN {
        const Array& arr = a[0].as_array();
        std::size_t from, n;
        clamp_range(a[2].as_int(), INT64_MAX, arr.size(), from, n);
        for (std::size_t i = from; i < arr.size(); ++i)
            if (arr[i] == a[1]) return Value(static_cast<std::int64_t>(i));
        return Value(std::int64_t{-1});
    });
    r.add("index_of", {Kind::Array, Kind::String}, RHAI_FN {
        // The name of a function finds the first item it accepts; any other text is looked for.
        const std::string& text = a[1].as_string();
        const bool names_fn = valid_function_name(text) &&
                              (ctx.interpreter().root().by_name.count(text) || ctx.engine().registry().find(text) ||
                               standard_registry().find(text));
        if (names_fn) {
            std::vector<Value> args{a[0], Value(*make_fn_ptr(text))};
            return ctx.call_fn("index_of", std::move(args));
        }
        const Array& arr = a[0].as_array();
        for (std::size_t i = 0; i < arr.size(); ++i)
            if (arr[i] == a[1]) return Value(static_cast<std::int64_t>(i));
        return Value(std::int64_t{-1});
    });
    r.add("index_of", {Kind::Array, Kind::FnPtr}, RHAI_FN {
        Array arr = a[0].as_array();
        const FnPtr fp = a[1].as_fn_ptr();
        std::size_t arity = callback_arity(ctx, fp);
        for (std::size_t i = 0; i < arr.size(); ++i) {
            auto t = truthy(call_item(ctx, fp, arity, arr[i], i));
            if (!t) return std::unexpected(std::move(t.error()));
            if (*t) return Value(static_cast<std::int64_t>(i));
        }
        return Value(std::int64_t{-1});
    });
    add_callback(r, "filter", {Kind::Array, Kind::FnPtr}, RHAI_FN {
        Array arr = a[0].as_array();
        const FnPtr fp = a[1].as_fn_ptr();
        std::size_t arity = callback_arity(ctx, fp);
        Array out;
        for (std::size_t i = 0; i < arr.size(); ++i) {
            auto t = truthy(call_item(ctx, fp, arity, arr[i], i));
            if (!t) return std::unexpected(std::move(t.error()));
            if (*t) out.push_back(arr[i]);
        }
        return Value(std::move(out));
    });
    add_callback(r, "map", {Kind::Array, Kind::FnPtr}, RHAI_FN {
        Array arr = a[0].as_array();
        const FnPtr fp = a[1].as_fn_ptr();
        std::size_t arity = callback_arity(ctx, fp);
        Array out;
        out.reserve(arr.size());
        for (std::size_t i = 0; i < arr.size(); ++i) {
            auto v = call_item(ctx, fp, arity, arr[i], i);
            if (!v) return v;
            out.push_back(std::move(*v));
        }
        return Value(std::move(out));
    });
    add_callback(r, "for_each", {Kind::Array, Kind::FnPtr}, RHAI_FN {
        Array arr = a[0].as_array();
        const FnPtr fp = a[1].as_fn_ptr();
        std::size_t arity = callback_arity(ctx, fp);
        for (std::size_t i = 0; i < arr.size(); ++i)
            if (auto v = call_on_item(ctx, fp, arity, arr[i], i, true); !v) return v;
        a[0] = Value(std::move(arr));
        return Value();
    });
    for (bool all : {false, true}) {
        add_callback(r, all ? "all" : "some", {Kind::Array, Kind::FnPtr}, [all](CallContext& ctx, std::span<Value> a) -> Result<Value> {
            Array arr = a[0].as_array();
            const FnPtr fp = a[1].as_fn_ptr();
            std::size_t arity = callback_arity(ctx, fp);
            for (std::size_t i = 0; i < arr.size(); ++i) {
                auto t = truthy(call_item(ctx, fp, arity, arr[i], i));
                if (!t) return std::unexpected(std::move(t.error()));
                if (*t != all) return Value(!all);
            }
            return Value(all);
        });
    }
    add_callback(r, "find", {Kind::Array, Kind::FnPtr}, RHAI_FN {
        Array arr = a[0].as_array();
        const FnPtr fp = a[1].as_fn_ptr();
        std::size_t arity = callback_arity(ctx, fp);
        for (std::size_t i = 0; i < arr.size(); ++i) {
            auto t = truthy(call_item(ctx, fp, arity, arr[i], i));
            if (!t) return std::unexpected(std::move(t.error()));
            if (*t) return arr[i];
        }
        return Value();
    });
    add_callback(r, "find_map", {Kind::Array, Kind::FnPtr}, RHAI_FN {
        Array arr = a[0].as_array();
        const FnPtr fp = a[1].as_fn_ptr();
        std::size_t arity = callback_arity(ctx, fp);
        for (std::size_t i = 0; i < arr.size(); ++i) {
            auto v = call_item(ctx, fp, arity, arr[i], i);
            if (!v || !v->is_unit()) return v;
        }
        return Value();
    });
}

// Searches from a start position, pairing two arrays, and removing repeats by a predicate.
void register_array_callbacks(Registry& r) {
    for (int mode : {0, 1, 2}) {  // index_of, find, find_map
        const char* name = mode == 0 ? "index_of" : mode == 1 ? "find" : "find_map";
        add_callback(r, name, {Kind::Array, Kind::FnPtr, Kind::Int}, [mode](CallContext& ctx, std::span<Value> a) -> Result<Value> {
            Array arr = a[0].as_array();
            const FnPtr fp = a[1].as_fn_ptr();
            std::size_t arity = callback_arity(ctx, fp);
            for (std::size_t i = search_start(a[2], arr.size()); i < arr.size(); ++i) {
                auto v = call_item(ctx, fp, arity, arr[i], i);
                if (!v) return v;
                if (mode == 2) {
                    if (!v->is_unit()) return v;
                    continue;
                }
                auto t = truthy(std::move(v));
                if (!t) return std::unexpected(std::move(t.error()));
                if (*t) return mode == 0 ? Value(static_cast<std::int64_t>(i)) : arr[i];
            }
            return mode == 0 ? Value(std::int64_t{-1}) : Value();
        });
    }
    add_callback(r, "zip", {Kind::Array, Kind::Array, Kind::FnPtr}, RHAI_FN {
        Array x = a[0].as_array(), y = a[1].as_array();
        const FnPtr fp = a[2].as_fn_ptr();
        const bool with_index = callback_arity(ctx, fp) >= 3 || (fp.fn && fp.fn->params.size() >= fp.curry.size() + 3);
        Array out;
        for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
            std::vector<Value> args{x[i], y[i]};
            if (with_index) args.push_back(Value(static_cast<std::int64_t>(i)));
            auto v = ctx.call_fn_ptr(fp, std::move(args));
            if (!v) return v;
            out.push_back(std::move(*v));
        }
        return Value(std::move(out));
    });
    add_callback(r, "dedup", {Kind::Array, Kind::FnPtr}, RHAI_FN {
        const FnPtr fp = a[1].as_fn_ptr();
        Array arr = a[0].as_array();
        Array out;
        for (Value& v : arr) {
            if (!out.empty()) {
                auto same = truthy(ctx.call_fn_ptr(fp, {out.back(), v}));
                if (!same) return std::unexpected(std::move(same.error()));
                if (*same) continue;
            }
            out.push_back(std::move(v));
        }
        a[0] = Value(std::move(out));
        return Value();
    });
}

// Folding, filtering in place, removing repeats and sorting arrays.
void register_array_reductions(Registry& r) {
    for (bool rev : {false, true}) {
        auto reduce = [rev](CallContext& ctx, const Value& self, const FnPtr& fp, Value acc) -> Result<Value> {
            Array arr = self.as_array();
            std::size_t arity = 2;  // (sum, element), with the index third or the element as `this`
            if (fp.fn) arity = fp.fn->params.size() >= fp.curry.size() ? fp.fn->params.size() - fp.curry.size() : 0;
            else if (!ctx.interpreter().root().find(fp.name, fp.curry.size() + 2))
                for (std::size_t n : {3, 1})
                    if (ctx.interpreter().root().find(fp.name, fp.curry.size() + n)) arity = n;
            for (std::size_t k = 0; k < arr.size(); ++k) {
                std::size_t i = rev ? arr.size() - 1 - k : k;
                // `|sum| sum + this` sees the element as `this`
                std::vector<Value> args;
                args.reserve(3);
                args.push_back(std::move(acc));
                if (arity != 1) args.push_back(arr[i]);
                if (arity >= 3) args.push_back(Value(static_cast<std::int64_t>(i)));
                auto v = arity == 1 ? ctx.call_fn_ptr_on(fp, arr[i], std::move(args)) : ctx.call_fn_ptr(fp, std::move(args));
                if (!v) return v;
                acc = std::move(*v);
            }
            return acc;
        };
        const char* name = rev ? "reduce_rev" : "reduce";
        add_callback(r, name, {Kind::Array, Kind::FnPtr}, [reduce](CallContext& ctx, std::span<Value> a) {
            return reduce(ctx, a[0], a[1].as_fn_ptr(), Value());
        });
        add_callback(r, name, {Kind::Array, Kind::FnPtr, Kind::Any}, [reduce](CallContext& ctx, std::span<Value> a) {
            return reduce(ctx, a[0], a[1].as_fn_ptr(), a[2]);
        });
    }
    add_callback(r, "retain", {Kind::Array, Kind::FnPtr}, RHAI_FN { return drain_fn(ctx, a[0], a[1].as_fn_ptr(), true); });
    add_callback(r, "drain", {Kind::Array, Kind::FnPtr}, RHAI_FN { return drain_fn(ctx, a[0], a[1].as_fn_ptr(), false); });
    r.add("retain", {Kind::Array, Kind::Int, Kind::Int}, RHAI_FN { return drain_range(ctx, a[0], a[1].as_int(), a[2].as_int(), true); });
    r.add("drain", {Kind::Array, Kind::Int, Kind::Int}, RHAI_FN { return drain_range(ctx, a[0], a[1].as_int(), a[2].as_int(), false); });
    r.add("retain", {Kind::Array, Kind::Range}, RHAI_FN {
        std::int64_t s, c;
        range_bounds(a[1], s, c);
        return drain_range(ctx, a[0], s, c, true);
    });
    r.add("drain", {Kind::Array, Kind::Range}, RHAI_FN {
        std::int64_t s, c;
        range_bounds(a[1], s, c);
        return drain_range(ctx, a[0], s, c, false);
    });
    r.add("dedup", {Kind::Array}, RHAI_FN {
        Array& arr = a[0].array_mut();
        Array out;
        for (Value& v : arr)
            if (out.empty() || !(out.back() == v)) out.push_back(std::move(v));
        arr = std::move(out);
        return Value();
    });
    r.add("sort", {Kind::Array}, RHAI_FN { return sort_by(ctx, a[0].array_mut(), nullptr, false); });
    r.add("sort_desc", {Kind::Array}, RHAI_FN { return sort_by(ctx, a[0].array_mut(), nullptr, true); });
    add_callback(r, "sort", {Kind::Array, Kind::FnPtr}, RHAI_FN {
        const FnPtr fp = a[1].as_fn_ptr();
        Array arr = a[0].as_array();
        auto res = sort_by(ctx, arr, &fp, false);
        if (!res) return res;
        a[0] = Value(std::move(arr));
        return Value();
    });
}

void register_maps(Registry& r) {
    r.add("len", {Kind::Map}, RHAI_FN { return Value(static_cast<std::int64_t>(a[0].as_map().size())); });
    r.add("is_empty", {Kind::Map}, RHAI_FN { return Value(a[0].as_map().empty()); });
    r.add("get", {Kind::Map, Kind::String}, RHAI_FN {
        auto it = a[0].as_map().find(a[1].as_string());
        return it == a[0].as_map().end() ? Value() : it->second.flattened();
    });
    r.add("set", {Kind::Map, Kind::String, Kind::Any}, RHAI_FN {
        if (!a[0].as_map().count(a[1].as_string()))
            if (ctx.limits().max_map_size && a[0].as_map().size() >= ctx.limits().max_map_size)
                return too_large("Size of object map exceeds the limit of " + std::to_string(ctx.limits().max_map_size) + " entries");
        bool added = a[0].map_mut().insert_or_assign(a[1].as_string(), std::move(a[2])).second;
        if (added) a[0].count_delta(128 + static_cast<std::int64_t>(a[1].as_string().size()));
        return Value();
    });
    r.add("remove", {Kind::Map, Kind::String}, RHAI_FN {
        auto it = a[0].as_map().find(a[1].as_string());
        if (it == a[0].as_map().end()) return Value();
        Map& m = a[0].map_mut();
        auto jt = m.find(a[1].as_string());
        Value v = std::move(jt->second);
        m.erase(jt);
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
            return too_large("Size of object map exceeds the limit of " + std::to_string(ctx.limits().max_map_size) + " entries");
        a[0] = Value(std::move(m));
        return Value();
    });
    r.add("fill_with", {Kind::Map, Kind::Map}, RHAI_FN {
        Map m = a[0].as_map();
        for (const auto& [k, v] : a[1].as_map()) m.emplace(k, v);
        if (ctx.limits().max_map_size && m.size() > ctx.limits().max_map_size)
            return too_large("Size of object map exceeds the limit of " + std::to_string(ctx.limits().max_map_size) + " entries");
        a[0] = Value(std::move(m));
        return Value();
    });
    for (int mode : {0, 1, 2}) {  // filter, retain, drain
        const char* name = mode == 0 ? "filter" : mode == 1 ? "retain" : "drain";
        add_callback(r, name, {Kind::Map, Kind::FnPtr}, [mode](CallContext& ctx, std::span<Value> a) -> Result<Value> {
            Map items = a[0].as_map();
            const FnPtr fp = a[1].as_fn_ptr();
            Map hit, miss;
            for (const auto& [k, v] : items) {
                auto t = truthy(ctx.call_fn_ptr(fp, {Value(k), v}));
                if (!t) return std::unexpected(std::move(t.error()));
                (*t ? hit : miss).emplace(k, v);
            }
            if (mode == 0) return Value(std::move(hit));
            if (mode == 1) {
                a[0] = Value(std::move(hit));
                return Value(std::move(miss));
            }
            a[0] = Value(std::move(miss));
            return Value(std::move(hit));
        });
    }
}

}  // namespace

void register_arrays(Registry& r) {
    register_array_edits(r);
    register_array_searches(r);
    register_array_reductions(r);
    register_array_callbacks(r);
    register_maps(r);
}

}  // namespace rhai
