// Binary operators on the language's values: checked integer arithmetic, numbers across
// integer and float, strings, characters, containers and timestamps.
#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "rhai/format.hpp"
#include "rhai/interp.hpp"
#include "rhai/stdlib.hpp"

namespace rhai {

// ---------------------------------------------------------------- binary operators

namespace {

// "<what> overflow: x <op> y", as the language words it.
[[noreturn]] void overflow(std::string_view what, std::int64_t x, std::string_view op, std::int64_t y, Position pos) {
    raise(ErrorKind::Arithmetic, fmt::format("{} overflow: {} {} {}", what, x, op, y), pos);
}

bool numeric(const Value& v) { return v.is_int() || v.is_float(); }
double as_double(const Value& v) { return v.is_int() ? static_cast<double>(v.as_int()) : v.as_float(); }

// Powers take exponents of 32 bits, so that even 1 ** 2^32 overflows.
std::int64_t int_pow(std::int64_t base, std::int64_t exp, Position pos) {
    if (exp < 0) raise(ErrorKind::Arithmetic, fmt::format("Integer raised to a negative power: {} ** {}", base, exp), pos);
    if (exp > UINT32_MAX) overflow("Exponential", base, "**", exp, pos);
    std::int64_t r = 1;
    std::int64_t b = base;
    for (std::int64_t e = exp; e > 0;) {
        if ((e & 1) && __builtin_mul_overflow(r, b, &r)) overflow("Exponential", base, "**", exp, pos);
        e >>= 1;
        if (e > 0 && __builtin_mul_overflow(b, b, &b)) overflow("Exponential", base, "**", exp, pos);
    }
    return r;
}

std::string char_or_string(const Value& v) {
    if (v.is_string()) return v.as_string();
    std::string s;
    daw::core::append_utf8(s, v.as_char());
    return s;
}

// `text - part`: the text without any occurrence of the part.
std::string remove_all(const std::string& text, const std::string& part) {
    if (part.empty()) return text;
    std::string out;
    std::size_t pos = 0;
    for (std::size_t at; (at = text.find(part, pos)) != std::string::npos; pos = at + part.size()) out.append(text, pos, at - pos);
    out.append(text, pos, std::string::npos);
    return out;
}

}  // namespace

// Integer operators, checked for overflow; nothing for an operator integers do not have.
std::optional<Value> integer_binary(Op op, std::int64_t x, std::int64_t y, Position pos) {
    std::int64_t r = 0;
    switch (op) {
    case Op::Add:
        if (__builtin_add_overflow(x, y, &r)) overflow("Addition", x, "+", y, pos);
        return Value(r);
    case Op::Sub:
        if (__builtin_sub_overflow(x, y, &r)) overflow("Subtraction", x, "-", y, pos);
        return Value(r);
    case Op::Mul:
        if (__builtin_mul_overflow(x, y, &r)) overflow("Multiplication", x, "*", y, pos);
        return Value(r);
    case Op::Div:
        if (y == 0) raise(ErrorKind::Arithmetic, fmt::format("Division by zero: {} / {}", x, y), pos);
        if (x == INT64_MIN && y == -1) overflow("Division", x, "/", y, pos);
        return Value(x / y);
    case Op::Mod:
        if (y == 0 || (x == INT64_MIN && y == -1))
            raise(ErrorKind::Arithmetic, fmt::format("Modulo division by zero or overflow: {} % {}", x, y), pos);
        return Value(x % y);
    case Op::Pow: return Value(int_pow(x, y, pos));
    case Op::Shl:
    case Op::Shr: {
        // A negative amount shifts the other way; 64 places or more shift every bit out (the
        // sign fills a right shift), as the language does.
        const bool left = (op == Op::Shl) == (y >= 0);
        const std::uint64_t places = y < 0 ? 0 - static_cast<std::uint64_t>(y) : static_cast<std::uint64_t>(y);
        if (places >= 64) return Value(left || x >= 0 ? std::int64_t{0} : std::int64_t{-1});
        const int s = static_cast<int>(places);
        if (left) return Value(static_cast<std::int64_t>(static_cast<std::uint64_t>(x) << s));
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
    default: return std::nullopt;
    }
}

namespace {

// Operators on two numbers of which at least one is a float.
std::optional<Value> float_binary(Op op, double x, double y) {
    switch (op) {
    case Op::Add: return Value(x + y);
    case Op::Sub: return Value(x - y);
    case Op::Mul: return Value(x * y);
    case Op::Div: return Value(x / y);
    case Op::Mod: return Value(std::fmod(x, y));
    case Op::Pow: return Value(std::pow(x, y));
    case Op::Eq: return Value(float_equal(x, y));
    case Op::Ne: return Value(float_not_equal(x, y));
    case Op::Lt: return Value(float_less(x, y));
    case Op::Le: return Value(float_less_equal(x, y));
    case Op::Gt: return Value(float_less(y, x));
    case Op::Ge: return Value(float_less_equal(y, x));
    default: return std::nullopt;
    }
}

// Timestamps are points of the monotonic clock as wide as the language's: seconds of 64 bits and
// the nanoseconds past them. Moving one past either end of the seconds fails.
using Instant = std::pair<std::int64_t, std::int64_t>;

Instant instant_of(const Value& v) { return {v.timestamp_seconds(), v.timestamp_subsec()}; }

std::optional<Value> moved(const Instant& t, bool later, std::uint64_t secs, std::int64_t nanos) {
    __int128 s = t.first, n = t.second + (later ? nanos : -nanos);
    s += later ? static_cast<__int128>(secs) : -static_cast<__int128>(secs);
    if (n >= 1'000'000'000) {
        n -= 1'000'000'000;
        ++s;
    } else if (n < 0) {
        n += 1'000'000'000;
        --s;
    }
    if (s > INT64_MAX || s < INT64_MIN) return std::nullopt;
    return Value::timestamp(static_cast<std::int64_t>(s), static_cast<std::int64_t>(n));
}

// A whole number of seconds; a negative one moves the other way, the message keeping the
// operator and the number as written.
Value moved_by_int(const Instant& t, bool add, std::int64_t secs, Position pos) {
    const bool later = add == (secs >= 0);
    const std::uint64_t size = secs < 0 ? 0 - static_cast<std::uint64_t>(secs) : static_cast<std::uint64_t>(secs);
    if (auto r = moved(t, later, size, 0)) return std::move(*r);
    raise(ErrorKind::Arithmetic,
          fmt::format("Timestamp overflow when {} {} second(s)", add ? "adding" : "subtracting", secs), pos);
}

// Seconds as a float count to the millisecond, as the language counts them; a negative number
// moves the other way, as the operator it stands for.
Value moved_by_float(const Instant& t, bool add, double secs, Position pos) {
    if (secs < 0) return moved_by_float(t, !add, -secs, pos);
    const char* what = add ? "add" : "subtract";
    if (secs > 9223372036854775807.0)
        raise(ErrorKind::Arithmetic, fmt::format("Integer overflow for timestamp {}: {}", what, float_message_text(secs)), pos);
    const double ms = secs * 1000.0;  // NaN moves nothing; more than the milliseconds a u64 holds, the most it holds
    const std::uint64_t millis = !(ms > 0) ? 0 : ms >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(ms);
    if (auto r = moved(t, add, millis / 1000, static_cast<std::int64_t>(millis % 1000) * 1'000'000)) return std::move(*r);
    raise(ErrorKind::Arithmetic,
          fmt::format("Timestamp overflow when {} {} second(s)", add ? "adding" : "subtracting", float_message_text(secs)), pos);
}

}  // namespace

double timestamp_difference(const Value& a, const Value& b) {
    const Instant x = instant_of(a), y = instant_of(b);
    const bool negative = x < y;
    const Instant& hi = negative ? y : x;
    const Instant& lo = negative ? x : y;
    __int128 s = static_cast<__int128>(hi.first) - lo.first;
    std::int64_t n = hi.second - lo.second;
    if (n < 0) {
        n += 1'000'000'000;
        --s;
    }
    const double secs = static_cast<double>(static_cast<std::uint64_t>(s)) + static_cast<double>(n) / 1e9;
    return negative ? -secs : secs;
}

namespace {

// Timestamps less timestamps, compared, or moved by a number of seconds.
std::optional<Value> timestamp_binary(Op op, const Value& a, const Value& b, Position pos) {
    if (b.is_timestamp()) {
        const Instant x = instant_of(a), y = instant_of(b);
        switch (op) {
        case Op::Sub: return Value(timestamp_difference(a, b));
        case Op::Lt: return Value(x < y);
        case Op::Le: return Value(x <= y);
        case Op::Gt: return Value(x > y);
        case Op::Ge: return Value(x >= y);
        default: return std::nullopt;
        }
    } else if (numeric(b) && (op == Op::Add || op == Op::Sub)) {
        if (b.is_int()) return moved_by_int(instant_of(a), op == Op::Add, b.as_int(), pos);
        return moved_by_float(instant_of(a), op == Op::Add, as_double(b), pos);
    }
    return std::nullopt;
}

bool comparison(Op op) {
    return op == Op::Eq || op == Op::Ne || op == Op::Lt || op == Op::Le || op == Op::Gt || op == Op::Ge;
}
bool arithmetic(Op op) {
    return op == Op::Add || op == Op::Sub || op == Op::Mul || op == Op::Div || op == Op::Mod || op == Op::Pow;
}
bool text(const Value& v) { return v.is_string() || v.is_char(); }

// Pairs of different types the language has no comparison for, where any other two types
// simply differ: a BLOB and a character (it only appends one to the other), and the two kinds of
// range (but for !=).
bool incomparable_pair(const Value& a, const Value& b) {
    return (a.is_blob() && b.is_char()) || (a.is_range() && b.is_range());
}

template <class T>
Value ordered(Op op, const T& x, const T& y) {
    switch (op) {
    case Op::Eq: return Value(x == y);
    case Op::Ne: return Value(x != y);
    case Op::Lt: return Value(x < y);
    case Op::Le: return Value(x <= y);
    case Op::Gt: return Value(x > y);
    default: return Value(x >= y);
    }
}

}  // namespace

bool builtin_operator(Op op, const Value& x, const Value& y) {
    const Value& a = x.flat();
    const Value& b = y.flat();
    if (op == Op::In || op == Op::NotIn) return false;
    if (a.is_int() && b.is_int()) return true;
    if (numeric(a) && numeric(b)) return arithmetic(op) || comparison(op);
    if (a.is_bool() && b.is_bool())
        return comparison(op) || op == Op::BitAnd || op == Op::BitOr || op == Op::BitXor;
    if (text(a) && text(b)) return comparison(op) || op == Op::Add || op == Op::Sub;
    if (a.is_unit() && b.is_unit()) return comparison(op);
    if (a.type() != b.type()) return comparison(op) && (!incomparable_pair(a, b) || (op == Op::Ne && a.is_range()));
    return false;
}

std::optional<Value> fold_constants(Op op, const Value& a, const Value& b) {
    if (op == Op::Coalesce || !builtin_operator(op, a, b)) return std::nullopt;
    try {
        if (a.is_int() && b.is_int()) return integer_binary(op, a.as_int(), b.as_int(), {});
        if (numeric(a) && numeric(b)) return float_binary(op, as_double(a), as_double(b));
        if (a.is_string() && b.is_string() && op == Op::Add) return Value(a.as_string() + b.as_string());
        // the language's optimiser works out its built-in operators on bools, characters and strings too
        if (comparison(op)) {
            if (a.is_char() && b.is_char()) return ordered(op, a.as_char(), b.as_char());
            if (text(a) && text(b)) return ordered(op, char_or_string(a), char_or_string(b));
            if (a.is_bool() && b.is_bool()) return ordered(op, a.as_bool(), b.as_bool());
            if (a.is_unit() && b.is_unit()) return Value(op == Op::Eq);
        }
        if (a.is_bool() && b.is_bool()) {
            if (op == Op::BitAnd) return Value(a.as_bool() && b.as_bool());
            if (op == Op::BitOr) return Value(a.as_bool() || b.as_bool());
            if (op == Op::BitXor) return Value(a.as_bool() != b.as_bool());
        }
        if (text(a) && text(b) && op == Op::Add) return Value(char_or_string(a) + char_or_string(b));
        // values of two different types are never equal, nor ordered
        if (comparison(op) && a.type() != b.type()) return Value(op == Op::Ne);
    } catch (const Failure&) {
    }
    return std::nullopt;
}

// BLOBs joined with BLOBs or with a character's UTF-8 bytes; beside a string, a BLOB is its UTF-8
// text. `b += x` also appends a byte or a string's bytes (op_assign).
std::optional<Value> Interpreter::blob_add(const Value& a, const Value& b, Position pos) {
    if (a.is_blob() && (b.is_blob() || b.is_char())) {
        Blob r = a.as_blob();
        if (b.is_blob()) {
            r.insert(r.end(), b.as_blob().begin(), b.as_blob().end());
        } else {
            const std::string bytes = char_or_string(b);
            r.insert(r.end(), bytes.begin(), bytes.end());
        }
        Value out(std::move(r));
        check_size(out, pos);
        return out;
    }
    if ((a.is_blob() && b.is_string()) || (a.is_string() && b.is_blob())) {
        std::string s = a.is_string() ? a.as_string() + stdlib::blob_text(b.as_blob()) : stdlib::blob_text(a.as_blob()) + b.as_string();
        Value out(std::move(s));
        check_size(out, pos);
        return out;
    }
    return std::nullopt;
}

// Whether the language changes the value in its place for `a op= b` (keeping what is attached to
// it, the tag), rather than storing the operator's new value: the arithmetic of integers and
// floats, the logic of bools, and appending to strings and BLOBs.
static bool changed_in_place(Op op, const Value& a, const Value& b) {
    const bool arithmetic_op = op == Op::Add || op == Op::Sub || op == Op::Mul || op == Op::Div || op == Op::Mod || op == Op::Pow;
    switch (a.type()) {
    case Type::Int: return arithmetic_op && b.is_int();
    case Type::Float: return arithmetic_op && numeric(b);
    case Type::Bool: return b.is_bool() && (op == Op::BitAnd || op == Op::BitOr || op == Op::BitXor);
    case Type::String: return op == Op::Add || (op == Op::Sub && text(b));
    case Type::Blob: return op == Op::Add && (b.is_int() || text(b) || b.is_blob());
    default: return false;
    }
}

Value Interpreter::op_assign(Op op, const Value& a, const Value& b, Position pos) {
    Value out;
    if (op == Op::Add && a.is_blob() && (b.is_int() || b.is_string())) {
        Blob r = a.as_blob();
        if (b.is_int()) r.push_back(static_cast<std::uint8_t>(b.as_int() & 0xff));
        else r.insert(r.end(), b.as_string().begin(), b.as_string().end());
        out = Value(std::move(r));
        check_size(out, pos);
    } else {
        out = binary(op, a, b, pos);
    }
    if (changed_in_place(op, a, b)) out.set_tag(a.tag());
    return out;
}

// `item in container`, as the language's `contains` answers it.
bool Interpreter::contains(const Value& container, const Value& item, Position pos) {
    if (container.is_array()) {
        for (const Value& v : container.as_array())
            if (script_equal(v, item, pos)) return true;
        return false;
    }
    if (container.is_map() && item.is_string()) return container.as_map().count(item.as_string()) > 0;
    if (container.is_string() && (item.is_string() || item.is_char())) {
        const std::string needle = item.is_string() ? item.as_string() : display(item, false, pos);
        return container.as_string().find(needle) != std::string::npos;
    }
    if (container.is_range() && item.is_int()) {
        const std::int64_t x = item.as_int();
        return x >= container.range_start() &&
               (container.type() == Type::Range ? x < container.range_end() : x <= container.range_end());
    }
    Value args[2] = {container, item};
    const auto* group = find_native("contains");
    if (!group || !select_overload(*group, args)) not_found("contains", args, pos);
    Value r = call_native(*group, "contains", args, pos);
    if (!r.is_bool()) raise(ErrorKind::TypeMismatch, "'in' needs a bool from contains", pos);
    return r.as_bool();
}

Value Interpreter::binary(Op op, const Value& a, const Value& b, Position pos) {
    if (a.is_int() && b.is_int()) {
        if (auto r = integer_binary(op, a.as_int(), b.as_int(), pos)) return std::move(*r);
    }
    if (numeric(a) && numeric(b) && (a.is_float() || b.is_float())) {
        if (auto r = float_binary(op, as_double(a), as_double(b))) return std::move(*r);
    }
    if (comparison(op))
        if (auto r = compare(op, a, b, pos)) return std::move(*r);
    switch (op) {
    case Op::In:
    case Op::NotIn: {
        // the container stands first (see the parser), the value looked for second
        const bool found = contains(a, b, pos);
        return Value(op == Op::In ? found : !found);
    }
    default: break;
    }
    if (op == Op::Add && (a.is_blob() || b.is_blob())) {
        if (auto r = blob_add(a, b, pos)) return std::move(*r);
    }
    if (a.is_string() && b.is_string() && op == Op::Add) {
        if (a.as_string().size() + b.as_string().size() > limits_.max_string_size)
            throw Failure{Error::too_large("string", pos)};
        return Value(a.as_string() + b.as_string());
    }
    if (op == Op::Sub && a.is_string() && text(b)) return Value(remove_all(a.as_string(), char_or_string(b)));
    if (op == Op::Add && a.is_char() && b.is_char()) return Value(char_or_string(a) + char_or_string(b));
    if (op == Op::Add && (a.is_string() || b.is_string())) {
        std::string s = a.is_string() ? a.as_string() : display(a, false, pos);
        if (b.is_string()) s += b.as_string();
        else s += display(b, false, pos);
        Value joined(std::move(s));
        check_size(joined, pos);
        return joined;
    }
    if (a.is_array() && b.is_array() && op == Op::Add) {
        DataSizes joined = a.data_sizes();
        joined += b.data_sizes();
        check_sizes(joined, pos);
        Array r;
        r.reserve(a.as_array().size() + b.as_array().size());
        r.insert(r.end(), a.as_array().begin(), a.as_array().end());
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
        if (auto r = timestamp_binary(op, a, b, pos)) return std::move(*r);
    }
    // Anything else may be an operator the host registered.
    Value args[2] = {a, b};
    std::string_view name = op_name(op);
    if (const auto* group = find_native(name))
        if (const Overload* o = select_overload(*group, args)) return invoke(*o, args, pos, false);
    not_found(name, args, pos);
}

// The comparisons the language works itself: text with text (a character as a one-character
// string), bools, units, timestamps, equality of containers, and values of different types,
// which are never equal, less or greater. Nothing for the rest (two function pointers, two
// containers ordered).
std::optional<Value> Interpreter::compare(Op op, const Value& a, const Value& b, Position pos) {
    if (a.is_char() && b.is_char()) return ordered(op, a.as_char(), b.as_char());
    if (a.is_string() && b.is_string()) return ordered(op, std::string_view(a.as_string()), std::string_view(b.as_string()));
    if (text(a) && text(b)) return ordered(op, char_or_string(a), char_or_string(b));
    if (a.type() != b.type()) {
        if (incomparable_pair(a, b) && !(op == Op::Ne && a.is_range())) return std::nullopt;
        return Value(op == Op::Ne);
    }
    switch (a.type()) {
    case Type::Bool: return ordered(op, a.as_bool(), b.as_bool());
    case Type::Unit: return Value(op == Op::Eq);
    case Type::Timestamp: return ordered(op, instant_of(a), instant_of(b));
    case Type::Array:
    case Type::Map:
    case Type::Blob:
    case Type::Range:
    case Type::RangeInclusive:
        if (op == Op::Eq || op == Op::Ne) return Value(script_equal(a, b, pos) == (op == Op::Eq));
        return std::nullopt;
    default: return std::nullopt;
    }
}

// Equality as the language's == operator finds it inside containers, where it cannot compare two
// function pointers or two iterators.
bool Interpreter::script_equal(const Value& a, const Value& b, Position pos) const {
    const Value* x = nullptr;
    const Value* y = nullptr;
    const bool same = equal_or_incomparable(a, b, x, y);
    if (x) {
        Value args[2] = {*x, *y};
        not_found("==", args, pos);
    }
    return same;
}

}  // namespace rhai
