#include "rhai/value.hpp"

#include "core/unicode.hpp"
#include "core/utf8.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

#include "rhai/error.hpp"
#include "rhai/format.hpp"

namespace rhai {
namespace {

thread_local std::int64_t live = 0;

std::size_t measure(const std::string& s) { return sizeof(detail::Box<std::string>) + (s.capacity() > 15 ? s.capacity() : 0); }
std::size_t measure(const Array& a) { return sizeof(detail::Box<Array>) + a.capacity() * sizeof(Value); }
std::size_t measure(const Blob& b) { return sizeof(detail::Box<Blob>) + b.capacity(); }
std::size_t measure(const Map& m) {
    std::size_t n = sizeof(detail::Box<Map>);
    for (const auto& [k, v] : m) n += 64 + sizeof(Value) + sizeof(std::string) + (k.capacity() > 15 ? k.capacity() : 0);
    return n;
}

// Containers are freed one level at a time: a deeply nested array would otherwise recurse
// through its destructors as deep as it is nested. A released array's or map's items wait here
// (moved out of their box) until the release that started it all frees them in turn.
struct Graveyard {
    bool busy = false;
    std::vector<Array> arrays;
    std::vector<Map> maps;
    std::vector<detail::Node<Value>*> cells;
    std::vector<detail::Node<FnPtr>*> fns;
};
thread_local Graveyard graveyard;

// A cell's memory goes with its last weak holder; the strong ones count as one of them.
void drop_weak(detail::Counted* p) noexcept {
    if (p->weaks.fetch_sub(1, std::memory_order_acq_rel) == 1) delete static_cast<detail::Node<Value>*>(p);
}

void drain() {
    graveyard.busy = true;
    while (true) {
        if (!graveyard.arrays.empty()) {
            Array a = std::move(graveyard.arrays.back());
            graveyard.arrays.pop_back();
        } else if (!graveyard.maps.empty()) {
            Map m = std::move(graveyard.maps.back());
            graveyard.maps.pop_back();
        } else if (!graveyard.cells.empty()) {
            detail::Node<Value>* c = graveyard.cells.back();
            graveyard.cells.pop_back();
            c->v = Value();
            drop_weak(c);
        } else if (!graveyard.fns.empty()) {
            detail::Node<FnPtr>* f = graveyard.fns.back();
            graveyard.fns.pop_back();
            delete f;
        } else {
            break;
        }
    }
    graveyard.busy = false;
}

template <class T>
void bury(T&& p, std::vector<std::decay_t<T>>& list) {
    list.push_back(std::forward<T>(p));
    if (!graveyard.busy) drain();
}

template <class T>
void release_box(detail::Counted* p) {
    auto* b = static_cast<detail::Box<T>*>(p);
    live -= static_cast<std::int64_t>(b->counted);
    if constexpr (std::is_same_v<T, Array> || std::is_same_v<T, Map>) {
        if (!b->v.empty()) {
            if constexpr (std::is_same_v<T, Array>) bury(std::move(b->v), graveyard.arrays);
            else bury(std::move(b->v), graveyard.maps);
        }
    }
    delete b;
}

template <class T>
detail::Counted* boxed(T&& v) {
    using V = std::decay_t<T>;
    auto* b = new detail::Box<V>(std::forward<T>(v));
    b->counted = measure(b->v);
    if constexpr (requires { b->counted_items; }) b->counted_items = b->v.size();
    live += static_cast<std::int64_t>(b->counted);
    return b;
}

template <class T>
void recount_box(detail::Counted* p) {
    auto* b = static_cast<detail::Box<T>*>(p);
    // Measuring a map walks its keys; one whose entries were counted as they came is skipped.
    if constexpr (std::is_same_v<T, Map>)
        if (b->v.size() == b->counted_items) return;
    if constexpr (requires { b->counted_items; }) b->counted_items = b->v.size();
    std::size_t now = measure(b->v);
    live += static_cast<std::int64_t>(now) - static_cast<std::int64_t>(b->counted);
    b->counted = now;
}

bool string_is_char(const std::string& s, char32_t c) {
    std::size_t at = 0;
    return !s.empty() && daw::core::next_code_point(s, at) == c && at == s.size();
}

// With `culprit`, two function pointers (or iterators) are not compared but reported there.
bool equal(const Value& x, const Value& y, int depth, std::pair<const Value*, const Value*>* culprit) {
    const Value& a = x.flat();
    const Value& b = y.flat();
    if (a.type() != b.type()) {
        if (a.is_int() && b.is_float()) return float_equal(static_cast<double>(a.as_int()), b.as_float());
        if (a.is_float() && b.is_int()) return float_equal(a.as_float(), static_cast<double>(b.as_int()));
        // a one-character string equals that character
        if (a.is_string() && b.is_char()) return string_is_char(a.as_string(), b.as_char());
        if (a.is_char() && b.is_string()) return string_is_char(b.as_string(), a.as_char());
        return false;
    }
    switch (a.type()) {
    case Type::Unit: return true;
    case Type::Bool: return a.as_bool() == b.as_bool();
    case Type::Int: return a.as_int() == b.as_int();
    case Type::Float: return float_equal(a.as_float(), b.as_float());
    case Type::Char: return a.as_char() == b.as_char();
    case Type::String: return a.payload() == b.payload() || a.as_string() == b.as_string();
    case Type::Blob: return a.payload() == b.payload() || a.as_blob() == b.as_blob();
    case Type::Range:
    case Type::RangeInclusive: return a.range_start() == b.range_start() && a.range_end() == b.range_end();
    case Type::Timestamp: return a.timestamp_seconds() == b.timestamp_seconds() && a.timestamp_subsec() == b.timestamp_subsec();
    case Type::Array: {
        if (a.payload() == b.payload()) return true;
        if (depth > kMaxValueNesting) return false;
        const Array& p = a.as_array();
        const Array& q = b.as_array();
        if (p.size() != q.size()) return false;
        for (std::size_t i = 0; i < p.size(); ++i)
            if (!equal(p[i], q[i], depth + 1, culprit)) return false;
        return true;
    }
    case Type::Map: {
        if (a.payload() == b.payload()) return true;
        if (depth > kMaxValueNesting) return false;
        const Map& p = a.as_map();
        const Map& q = b.as_map();
        if (p.size() != q.size()) return false;
        for (auto i = p.begin(), j = q.begin(); i != p.end(); ++i, ++j)
            if (i->first != j->first || !equal(i->second, j->second, depth + 1, culprit)) return false;
        return true;
    }
    case Type::FnPtr: {
        if (culprit) {
            *culprit = {&a, &b};
            return false;
        }
        const FnPtr& p = a.as_fn_ptr();
        const FnPtr& q = b.as_fn_ptr();
        if (p.name != q.name || p.curry.size() != q.curry.size() || p.fn != q.fn) return false;
        if (depth > kMaxValueNesting) return false;
        for (std::size_t i = 0; i < p.curry.size(); ++i)
            if (!equal(p.curry[i], q.curry[i], depth + 1, nullptr)) return false;
        return true;
    }
    case Type::Iter:
        if (culprit) {
            *culprit = {&a, &b};
            return false;
        }
        return a.payload() == b.payload();
    case Type::Shared: return false;
    }
    return false;
}

}  // namespace

namespace {

// The language's tolerance: the machine epsilon beside a zero product, else epsilon times the
// larger magnitude (a NaN counts as no magnitude).
struct Tolerance {
    double t;
    bool near_zero;
    bool nan_beside_zero;  // the language takes a NaN and a zero as equal
    bool infinite;
};

Tolerance tolerance(double x, double y) noexcept {
    constexpr double eps = std::numeric_limits<double>::epsilon();
    const bool near_zero = x * y == 0.0;
    return {near_zero ? eps : std::fmax(std::fabs(x), std::fabs(y)) * eps, near_zero,
            (std::isnan(x) && y == 0.0) || (x == 0.0 && std::isnan(y)), std::isinf(x) || std::isinf(y)};
}

}  // namespace

bool float_equal(double x, double y) noexcept {
    const Tolerance t = tolerance(x, y);
    if (t.nan_beside_zero) return true;
    return t.near_zero ? std::fabs(x - y) <= t.t : std::fabs(x - y) < t.t;
}
bool float_not_equal(double x, double y) noexcept { return std::fabs(x - y) > tolerance(x, y).t; }
bool float_less(double x, double y) noexcept { return y - x > tolerance(x, y).t; }
bool float_less_equal(double x, double y) noexcept {
    const Tolerance t = tolerance(x, y);
    if (t.nan_beside_zero) return true;
    if (t.near_zero) return y - x > -t.t;
    return !t.infinite && y - x >= -t.t;
}

Value::Value(std::string s) : type_(Type::String), p_(boxed(std::move(s))) {}
Value::Value(Array a) : type_(Type::Array), p_(boxed(std::move(a))) {}
Value::Value(Map m) : type_(Type::Map), p_(boxed(std::move(m))) {}
Value::Value(Blob b) : type_(Type::Blob), p_(boxed(std::move(b))) {}
Value::Value(Iter i) : type_(Type::Iter), p_(new detail::Node<Iter>(std::move(i))) {}
Value::Value(FnPtr f) : type_(Type::FnPtr), p_(new detail::Node<FnPtr>(std::move(f))) {}

void Value::destroy(Type t, detail::Counted* p) noexcept {
    switch (t) {
    case Type::String: release_box<std::string>(p); return;
    case Type::Blob: release_box<Blob>(p); return;
    case Type::Array: release_box<Array>(p); return;
    case Type::Map: release_box<Map>(p); return;
    case Type::Shared: bury(static_cast<detail::Node<Value>*>(p), graveyard.cells); return;
    case Type::FnPtr: bury(static_cast<detail::Node<FnPtr>*>(p), graveyard.fns); return;
    case Type::Iter: delete static_cast<detail::Node<Iter>*>(p); return;
    case Type::Range:
    case Type::RangeInclusive:
    case Type::Timestamp: delete static_cast<detail::Words*>(p); return;
    default: return;
    }
}

WeakCell::~WeakCell() {
    if (p_) drop_weak(p_);
}

Value WeakCell::lock() const noexcept {
    std::uint32_t n = p_->refs.load(std::memory_order_relaxed);
    do {
        if (n == 0) return {};
    } while (!p_->refs.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel, std::memory_order_relaxed));
    Value v;
    v.type_ = Type::Shared;
    v.p_ = p_;
    return v;
}

Value Value::character(char32_t c) noexcept {
    Value v;
    v.type_ = Type::Char;
    v.i_ = static_cast<std::int64_t>(c);
    return v;
}
Value Value::range(std::int64_t start, std::int64_t end, bool inclusive) {
    Value v;
    v.p_ = new detail::Words(std::array{start, end});
    v.type_ = inclusive ? Type::RangeInclusive : Type::Range;
    return v;
}
Value Value::timestamp(std::int64_t seconds, std::int64_t nanoseconds) {
    Value v;
    v.p_ = new detail::Words(std::array{seconds, nanoseconds});
    v.type_ = Type::Timestamp;
    return v;
}
Value Value::shared(Value inner) {
    if (inner.is_shared()) return inner;
    Value v;
    v.p_ = new detail::Node<Value>(std::move(inner));
    v.type_ = Type::Shared;
    return v;
}

namespace {

// A copy of an array's or map's box, with the data sizes summed so far.
template <class T>
detail::Counted* copied_keeping_sizes(const detail::Box<T>* old) {
    auto* copy = static_cast<detail::Box<T>*>(boxed(T(old->v)));
    copy->sizes = old->sizes;
    copy->sized = old->sized;
    return copy;
}

}  // namespace

std::string& Value::string_mut() {
    if (shared_payload()) replace_payload(boxed(std::string(as_string())));
    return box<std::string>()->v;
}
Array& Value::array_mut() {
    if (shared_payload()) replace_payload(boxed(Array(as_array())));
    box<Array>()->sized = false;
    return box<Array>()->v;
}
Array& Value::array_mut_sized() {
    if (shared_payload()) replace_payload(copied_keeping_sizes(box<Array>()));
    return box<Array>()->v;
}
Blob& Value::blob_mut() {
    if (shared_payload()) replace_payload(boxed(Blob(as_blob())));
    return box<Blob>()->v;
}
Map& Value::map_mut() {
    if (shared_payload()) replace_payload(boxed(Map(as_map())));
    box<Map>()->sized = false;
    return box<Map>()->v;
}
void Value::trim_spare() {
    if (type_ != Type::Array) return;
    auto* b = box<Array>();
    const std::size_t spare = b->v.capacity() - b->v.size();
    if (spare < 4 || spare * 8 < b->v.capacity()) return;
    if (shared_payload()) {
        // the other holders keep theirs; this value gets a copy of the items alone
        replace_payload(copied_keeping_sizes(b));
        return;
    }
    b->v.shrink_to_fit();
    recount_box<Array>(p_);
}
Map& Value::map_mut_sized() {
    if (shared_payload()) replace_payload(copied_keeping_sizes(box<Map>()));
    return box<Map>()->v;
}

namespace {

// Sums an array's or map's items; a container holding a shared cell is summed afresh each time,
// since the cell may change without the container.
template <class T>
DataSizes summed_sizes(const detail::Box<T>& box, bool in_map) {
    if (box.sized) return box.sizes;
    DataSizes total;
    bool keep = true;
    auto add = [&](const Value& item) {
        if (item.is_shared()) keep = false;
        total += Value::item_sizes(item, in_map);
    };
    if constexpr (std::is_same_v<T, Map>) {
        for (const auto& [key, item] : box.v) add(item);
    } else {
        for (const Value& item : box.v) add(item);
    }
    auto& cache = const_cast<detail::Box<T>&>(box);
    cache.sizes = total;
    cache.sized = keep;
    return total;
}

}  // namespace

DataSizes Value::data_sizes() const {
    switch (type_) {
    case Type::String: return {0, 0, as_string().size()};
    case Type::Blob: return {as_blob().size(), 0, 0};
    case Type::Array: return summed_sizes(*box<Array>(), false);
    case Type::Map: return summed_sizes(*box<Map>(), true);
    case Type::Shared: return shared_get().data_sizes();
    default: return {};
    }
}

DataSizes Value::item_sizes(const Value& item, bool in_map) {
    const Value& v = item.flat();
    DataSizes own;
    (in_map ? own.maps : own.arrays) = 1;
    own += v.data_sizes();
    return own;
}

void Value::add_item_sizes(const DataSizes& after, const DataSizes& before) const {
    auto apply = [&](auto* box) {
        if (!box->sized) return;
        box->sizes += after;
        box->sizes -= before;
    };
    if (type_ == Type::Array) apply(box<Array>());
    else if (type_ == Type::Map) apply(box<Map>());
}

void Value::forget_sizes() const {
    if (type_ == Type::Array) box<Array>()->sized = false;
    else if (type_ == Type::Map) box<Map>()->sized = false;
}

std::int64_t Value::live_bytes() noexcept { return live; }

void Value::recount() const {
    switch (type_) {
    case Type::String: recount_box<std::string>(p_); break;
    case Type::Array: recount_box<Array>(p_); break;
    case Type::Map: recount_box<Map>(p_); break;
    case Type::Blob: recount_box<Blob>(p_); break;
    default: break;
    }
}

void Value::count_delta(std::int64_t bytes) const {
    if (type_ != Type::Map) return;
    auto* b = box<Map>();
    if (bytes < 0 && static_cast<std::size_t>(-bytes) > b->counted) bytes = -static_cast<std::int64_t>(b->counted);
    b->counted = static_cast<std::size_t>(static_cast<std::int64_t>(b->counted) + bytes);
    b->counted_items = b->v.size();
    live += bytes;
}
FnPtr& Value::fn_ptr_mut() {
    if (shared_payload()) replace_payload(new detail::Node<FnPtr>(as_fn_ptr()));
    return static_cast<detail::Node<FnPtr>*>(p_)->v;
}

std::string type_name(Type t) {
    switch (t) {
    case Type::Unit: return "()";
    case Type::Bool: return "bool";
    case Type::Int: return "i64";
    case Type::Float: return "f64";
    case Type::Char: return "char";
    case Type::String: return "string";
    case Type::Array: return "array";
    case Type::Map: return "map";
    case Type::FnPtr: return "Fn";
    case Type::Range: return "range";
    case Type::RangeInclusive: return "range=";
    case Type::Timestamp: return "timestamp";
    case Type::Shared: return "shared";
    case Type::Blob: return "blob";
    case Type::Iter: return "range";
    }
    return "?";
}

std::string Value::type_name() const { return rhai::type_name(flat().type()); }

std::string full_type_name(const Value& v) {
    switch (v.flat().type()) {
    case Type::Range: return "core::ops::range::Range<i64>";
    case Type::RangeInclusive: return "core::ops::range::RangeInclusive<i64>";
    case Type::Iter:
        switch (v.flat().as_iter().kind) {
        case Iter::Kind::Ints: return "rhai::packages::iter_basic::StepRange<i64>";
        case Iter::Kind::Floats: return "rhai::packages::iter_basic::StepRange<f64>";
        case Iter::Kind::Bits: return "rhai::packages::iter_basic::BitRange";
        case Iter::Kind::Chars: return "rhai::packages::iter_basic::CharsStream";
        }
        return "range";
    default: return v.type_name();
    }
}

bool operator==(const Value& a, const Value& b) { return equal(a, b, 0, nullptr); }

bool equal_or_incomparable(const Value& a, const Value& b, const Value*& x, const Value*& y) {
    std::pair<const Value*, const Value*> culprit{nullptr, nullptr};
    const bool same = equal(a, b, 0, &culprit);
    x = culprit.first;
    y = culprit.second;
    return same;
}

namespace {

// The shortest digits that read back as `f` (of its magnitude), and the power of ten of the first
// digit. Where two such digit strings are equally near, the language takes the upper one (1e13
// times 180/pi, exactly ...823.25, shows as ...823.3), where std::to_chars takes the even one.
struct Digits {
    std::string digits;
    int exponent = 0;
};

Digits shortest_digits(double f) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(f), std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t e = s.find('e');
    Digits d;
    for (char c : s.substr(0, e))
        if (c != '.') d.digits += c;
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), d.exponent);
    // The digits one up in the last place: only when they read back as `f` too can the
    // language's choice differ, and only then is the exact value (a long formatting, whose
    // tables alone are some 200 KiB of the C++ library to page in) worth working out.
    Digits up = d;
    const std::size_t k = d.digits.size();
    std::size_t i = k;
    while (i > 0 && up.digits[i - 1] == '9') up.digits[--i] = '0';
    if (i == 0) {
        up.digits.insert(up.digits.begin(), '1');
        up.digits.pop_back();
        ++up.exponent;
    } else {
        ++up.digits[i - 1];
    }
    while (up.digits.size() > 1 && up.digits.back() == '0') up.digits.pop_back();
    const std::string text = up.digits.substr(0, 1) + "." + up.digits.substr(1) + "e" + std::to_string(up.exponent);
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    if (back != std::fabs(f)) return d;
    // Both read back: the upper one where the exact value lies halfway between them.
    char exact[800];
    auto x = std::to_chars(exact, exact + sizeof exact, std::fabs(f), std::chars_format::scientific, 780);
    std::string_view all(exact, static_cast<std::size_t>(x.ptr - exact));
    std::string tail;
    for (char c : all.substr(0, all.find('e')))
        if (c != '.') tail += c;
    const bool halfway = tail.size() > k && tail.compare(0, k, d.digits) == 0 && tail[k] == '5' &&
                         tail.find_first_not_of('0', k + 1) == std::string::npos;
    return halfway ? up : d;
}

// The language's exponent form: shortest digits, "e", the exponent without sign or leading zeros
// when positive ("1e13", "9.9999999999999e12", "-1.5e-300").
std::string exponent_text(double f) {
    if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
    const Digits d = shortest_digits(f);
    std::string out = std::signbit(f) ? "-" : "";
    out += d.digits.substr(0, 1);
    if (d.digits.size() > 1) out += "." + d.digits.substr(1);
    return out + "e" + std::to_string(d.exponent);
}

// Plain digits, with ".0" after a whole number ("100.0", "0.0000001", "-0.0").
std::string plain_text(double f) {
    const Digits d = f == 0.0 ? Digits{"0", 0} : shortest_digits(f);
    std::string out = std::signbit(f) ? "-" : "";
    const int point = d.exponent + 1;  // digits before the decimal point
    if (point <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + d.digits;
    } else if (static_cast<std::size_t>(point) >= d.digits.size()) {
        out += d.digits + std::string(static_cast<std::size_t>(point) - d.digits.size(), '0') + ".0";
    } else {
        out += d.digits.substr(0, static_cast<std::size_t>(point)) + "." + d.digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

// Printed floats leave plain digits beyond these magnitudes, which the language keeps as 32-bit
// floats (so 9999999999999.9 already prints in exponent form).
const double kLargestPlain = static_cast<double>(1e13f);
const double kSmallestPlain = static_cast<double>(1e-13f);

// A range's text leaves out an end at the largest integer, as `2..` is written.
void range_text(std::string& out, const Value& v, bool inclusive) {
    out += std::to_string(v.range_start());
    out += inclusive ? "..=" : "..";
    if (v.range_end() != INT64_MAX) out += std::to_string(v.range_end());
}

}  // namespace

std::string float_text(double f) {
    if (f == 0.0) return "0.0";  // negative zero prints as zero
    if (std::isnan(f)) return "NaN";
    const double mag = std::fabs(f);
    if (mag > kLargestPlain || mag < kSmallestPlain) return exponent_text(f);
    return plain_text(f);
}

std::string float_message_text(double f) {
    if (std::isnan(f)) return "NaN";
    if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
    std::string out = f == 0.0 ? std::string(std::signbit(f) ? "-0" : "0") : plain_text(f);
    if (out.ends_with(".0")) out.resize(out.size() - 2);
    return out;
}

std::string float_debug_text(double f) {
    if (std::isnan(f)) return "NaN";
    const double mag = std::fabs(f);
    if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
    if (mag != 0.0 && (mag >= 1e16 || mag < 1e-4)) return exponent_text(f);
    return plain_text(f);
}

void debug_string(std::string& out, std::string_view s, char quote) {
    out += quote;
    for (std::size_t i = 0; i < s.size();) {
        const char32_t c = daw::core::next_code_point(s, i);
        switch (c) {
        case U'\n': out += "\\n"; break;
        case U'\t': out += "\\t"; break;
        case U'\r': out += "\\r"; break;
        case U'\0': out += "\\0"; break;
        case U'\\': out += "\\\\"; break;
        default:
            if (c == static_cast<char32_t>(quote)) {
                out += '\\';
                out += quote;
            } else if (daw::core::needs_unicode_escape(c)) out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
            else daw::core::append_utf8(out, c);
        }
    }
    out += quote;
}

FormatStatus format_value(std::string& out, const Value& value, bool debug, std::size_t limit, int depth, bool literal) {
    if (depth > kMaxValueNesting) return FormatStatus::TooDeep;
    const Value& v = value.flat();
    switch (v.type()) {
    case Type::Unit:
        if (debug) out += "()";
        break;
    case Type::Bool: out += v.as_bool() ? "true" : "false"; break;
    case Type::Int: out += std::to_string(v.as_int()); break;
    case Type::Float: out += debug ? float_debug_text(v.as_float()) : float_text(v.as_float()); break;
    case Type::Char:
        if (literal) {
            std::string c;
            daw::core::append_utf8(c, v.as_char());
            debug_string(out, c, '\'');
        } else {
            daw::core::append_utf8(out, v.as_char());  // bare, in debug text too
        }
        break;
    case Type::String:
        if (debug) debug_string(out, v.as_string(), '"');
        else out += v.as_string();
        break;
    case Type::Array: {
        out += '[';
        bool first = true;
        for (const Value& e : v.as_array()) {
            if (!first) out += ", ";
            first = false;
            if (auto s = format_value(out, e, true, limit, depth + 1, literal); s != FormatStatus::Ok) return s;
            if (out.size() > limit) return FormatStatus::TooLong;
        }
        out += ']';
        break;
    }
    case Type::Map: {
        out += "#{";
        bool first = true;
        for (const auto& [k, e] : v.as_map()) {
            if (!first) out += ", ";
            first = false;
            debug_string(out, k, '"');
            out += ": ";
            if (auto s = format_value(out, e, true, limit, depth + 1, literal); s != FormatStatus::Ok) return s;
            if (out.size() > limit) return FormatStatus::TooLong;
        }
        out += '}';
        break;
    }
    case Type::FnPtr: {
        const FnPtr& f = v.as_fn_ptr();
        if (literal) {
            out += f.fn ? "Fn*(" : "Fn(";
            debug_string(out, f.name, '"');
            out += ')';
        } else {
            out += "Fn(" + f.name + ")";
        }
        break;
    }
    case Type::Range: range_text(out, v, false); break;
    case Type::RangeInclusive: range_text(out, v, true); break;
    case Type::Timestamp: out += "<timestamp>"; break;
    case Type::Iter: out += "range"; break;
    case Type::Shared: break;
    case Type::Blob: {
        // bytes in hex, eight to a group
        static constexpr char digits[] = "0123456789abcdef";
        out += '[';
        const Blob& b = v.as_blob();
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (i && i % 8 == 0) out += ' ';
            out += digits[b[i] >> 4];
            out += digits[b[i] & 15];
            if (out.size() > limit) return FormatStatus::TooLong;
        }
        out += ']';
        break;
    }
    }
    return out.size() > limit ? FormatStatus::TooLong : FormatStatus::Ok;
}

// The language's JSON text of a map: strings, characters and floats in their debug forms,
// unit as null, BLOBs as arrays of bytes, a function pointer as its name (with its curried
// arguments after it in an array); other values as their debug text.
FormatStatus format_json(std::string& out, const Value& value, std::size_t limit, int depth) {
    if (depth > kMaxValueNesting) return FormatStatus::TooDeep;
    const Value& v = value.flat();
    auto list = [&](auto&& items, auto&& each) {
        out += '[';
        bool first = true;
        for (const auto& e : items) {
            if (!first) out += ',';
            first = false;
            if (auto s = each(e); s != FormatStatus::Ok) return s;
            if (out.size() > limit) return FormatStatus::TooLong;
        }
        out += ']';
        return FormatStatus::Ok;
    };
    auto item = [&](const Value& e) { return format_json(out, e, limit, depth + 1); };
    FormatStatus status = FormatStatus::Ok;
    switch (v.type()) {
    case Type::Unit: out += "null"; break;
    case Type::String: debug_string(out, v.as_string(), '"'); break;
    case Type::Char: {
        std::string c;
        daw::core::append_utf8(c, v.as_char());
        debug_string(out, c, '\'');
        break;
    }
    case Type::Float: out += float_debug_text(v.as_float()); break;
    case Type::Array: status = list(v.as_array(), item); break;
    case Type::Blob:
        status = list(v.as_blob(), [&](std::uint8_t b) {
            out += std::to_string(b);
            return FormatStatus::Ok;
        });
        break;
    case Type::Map: {
        out += '{';
        bool first = true;
        for (const auto& [k, e] : v.as_map()) {
            if (!first) out += ',';
            first = false;
            debug_string(out, k, '"');
            out += ':';
            if (auto s = item(e); s != FormatStatus::Ok) return s;
            if (out.size() > limit) return FormatStatus::TooLong;
        }
        out += '}';
        break;
    }
    case Type::FnPtr: {
        const FnPtr& f = v.as_fn_ptr();
        if (f.curry.empty()) {
            debug_string(out, f.name, '"');
            break;
        }
        out += '[';
        debug_string(out, f.name, '"');
        for (const Value& c : f.curry) {
            out += ',';
            if (auto s = item(c); s != FormatStatus::Ok) return s;
        }
        out += ']';
        break;
    }
    case Type::Iter: out += full_type_name(v); break;
    default: return format_value(out, v, true, limit, depth);
    }
    if (status != FormatStatus::Ok) return status;
    return out.size() > limit ? FormatStatus::TooLong : FormatStatus::Ok;
}

std::string Value::to_display() const {
    std::string s;
    if (format_value(s, *this, false, std::numeric_limits<std::size_t>::max()) == FormatStatus::TooDeep) s += "...";
    return s;
}
std::string Value::to_debug() const {
    std::string s;
    if (format_value(s, *this, true, std::numeric_limits<std::size_t>::max()) == FormatStatus::TooDeep) s += "...";
    return s;
}
std::string to_json(const Value& v) {
    std::string s;
    format_json(s, v, std::numeric_limits<std::size_t>::max());
    return s;
}

}  // namespace rhai
