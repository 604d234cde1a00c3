// Numbers: arithmetic helpers, conversions, parsing and the math functions.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "core/white_space.hpp"
#include "rhai/format.hpp"
#include "rhai/stdlib.hpp"
#include "core/start_up.hpp"

namespace rhai {

using namespace stdlib;

namespace {

using F1 = double (*)(double);

// The language has these for floats only: `4.sqrt()` is not found.
void float_fn(Registry& r, const char* name, F1 f) {
    // Takes a plain function pointer, so the lambdas passed in must capture nothing. The pointer
    // is copied into the registered closure and needs no lifetime of its own.
    r.add(name, {Kind::Float}, [f](CallContext&, std::span<Value> a) -> Result<Value> { return Value(f(a[0].as_float())); });
}

// Expects an integer or a float. Integers beyond 2^53 may round: 9007199254740993 becomes
// 9007199254740992.
double num(const Value& v) { return v.is_int() ? static_cast<double>(v.as_int()) : v.as_float(); }

// A float too large for an integer written out in full, with its shortest digits: 1e30 is a
// 1 and thirty zeros, as the language's overflow message writes it.
std::string whole_number_text(double f) {
    // An infinity is written without digits or an exponent, so the steps below would have nothing
    // to work on.
    if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
    char buf[64];
    // With no precision given, `to_chars` writes the fewest digits that read back as the same
    // float: 1.5e20 becomes `1.5e+20`.
    const auto end = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific).ptr;
    const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    const std::size_t e = sci.find('e');
    std::string digits;
    // Keeps the digits of the mantissa and drops sign and point, so `-1.5` leaves `15`.
    for (char c : sci.substr(0, e))
        if (c >= '0' && c <= '9') digits += c;
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    // A number with exponent e has e + 1 digits before the point. For 1.5e20 that is 21, so `15`
    // gets 19 zeros. The text is right only for whole numbers, which holds because `to_int`
    // truncates before it calls `float_to_int`.
    if (exponent + 1 > static_cast<int>(digits.size())) digits.append(static_cast<std::size_t>(exponent + 1) - digits.size(), '0');
    return (f < 0 ? "-" : "") + digits;
}

// NaN is 0, 2^63 (the float nearest the largest integer) is the largest integer, and what lies
// further out fails.
Result<Value> float_to_int(double f) {
    constexpr double limit = 9223372036854775808.0;
    // NaN has to be caught first: both range comparisons below are false for it, and casting it to
    // an integer is undefined.
    if (std::isnan(f)) return Value(std::int64_t{0});
    // -2^63 passes this test, as it is exactly the smallest integer.
    if (f > limit || f < -limit)
        return std::unexpected(Error::make(ErrorKind::Arithmetic, "Integer overflow: to_int(" + whole_number_text(f) + ")"));
    // 2^63 is one more than an integer can hold, so casting it would be undefined; it is replaced
    // before the cast.
    return Value(f == limit ? INT64_MAX : static_cast<std::int64_t>(f));
}

// Negative numbers show their 64 bits and no minus sign: -1 in base 16 is sixteen `f`s. There are
// no leading zeros, so 255 is `ff`.
std::string to_radix(std::int64_t v, int base) {
    auto u = static_cast<std::uint64_t>(v);  // two's complement, as the bits are
    // The longest result is 64 binary digits, so `to_chars` can't run out of room and its error
    // code needs no check.
    char buf[72];
    auto res = std::to_chars(buf, buf + sizeof buf, u, base);
    return std::string(buf, res.ptr);
}

// Digit by digit, so that a run fails as the language's parser does: on the first digit that is
// not one, or on the first that takes the number past what 64 bits hold.
Result<Value> parse_int(std::string_view s, int radix) {
    // Parsing works on the trimmed view, while the error messages quote `s` as it was passed in.
    std::string_view t = daw::core::trim_white_space(s);
    auto fail = [&](std::string_view why) {
        return std::unexpected(Error::make(ErrorKind::Arithmetic, "Error parsing integer number '" + std::string(s) + "': " + std::string(why)));
    };
    if (t.empty()) return fail("cannot parse integer from empty string");
    const bool neg = t.front() == '-';
    if (t.front() == '+' || t.front() == '-') t.remove_prefix(1);
    // A sign with nothing after it gets a different message from blank text.
    if (t.empty()) return fail("invalid digit found in string");
    // Negative numbers are built downwards from 0 and not negated at the end, because the
    // magnitude of the smallest integer, 9223372036854775808, doesn't fit as a positive one.
    std::int64_t v = 0;
    for (char c : t) {
        // Letters count from 10 in either case, so `f` and `F` are 15. Other characters become 99,
        // which is above the largest radix of 36 and so fails the next test.
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 99;
        if (d >= radix) return fail("invalid digit found in string");
        // `ff` in radix 16 goes 15, then 15 * 16 + 15 = 255; `-12` in radix 10 goes -1, then -10 -
        // 2 = -12. Both the multiplication and the digit step can overflow, so both are checked.
        if (__builtin_mul_overflow(v, radix, &v) || (neg ? __builtin_sub_overflow(v, d, &v) : __builtin_add_overflow(v, d, &v)))
            return fail(neg ? "number too small to fit in target type" : "number too large to fit in target type");
    }
    return Value(v);
}

// Bits from `start` (from the most significant bit when negative), `count` of them: none when
// fewer than one, up to the most significant bit when more than there are. `bits` checks the
// start whatever the count; `get_bits` and `set_bits` (`fields`) check nothing for no bits.
Result<std::pair<std::size_t, std::size_t>> bit_span(std::int64_t start, std::int64_t count, bool fields = false) {
    // Returns before `bit_number` sees the start, which is how an invalid start passes without an
    // error when no bits are asked for.
    if (fields && count < 1) return std::pair<std::size_t, std::size_t>{0, 0};
    auto from = bit_number(start);
    if (!from) return std::unexpected(from.error());
    // The count is cut to 64 while still signed, so even the largest integer is harmless to the
    // sum below.
    std::size_t n = count < 1 ? 0 : static_cast<std::size_t>(std::min<std::int64_t>(count, 64));
    // Start 60 with count 10 gives 4 bits, 60 to 63. The subtraction relies on `bit_number`
    // returning less than 64, or it would wrap.
    return std::pair{*from, std::min(n, 64 - *from)};
}

// Makes an iterator over the bits, not an array. The span should already have been cut by
// `bit_span`, or be the full 0 and 64.
Value bits_of(std::int64_t x, std::size_t from, std::size_t n) { return Value(Iter::bits(x, static_cast<std::int64_t>(from), static_cast<std::int64_t>(n))); }

// Integers as bit fields.
DAW_START_UP void register_bit_fields(Registry& r) {
    // The shift is done on the unsigned form, so the sign bit is read like the other bits. For 5,
    // binary 101, bits 0 and 2 are true and bit 1 is false.
    r.add("get_bit", {Kind::Int, Kind::Int}, RHAI_FN {
        auto b = bit_number(a[1].as_int());
        if (!b) return std::unexpected(b.error());
        return Value(((static_cast<std::uint64_t>(a[0].as_int()) >> *b) & 1) != 0);
    });
    // Writes a field one bit wide back into `a[0]`; when the bit number is refused, the integer
    // stays as it was.
    r.add("set_bit", {Kind::Int, Kind::Int, Kind::Bool}, RHAI_FN {
        auto b = bit_number(a[1].as_int());
        if (!b) return std::unexpected(b.error());
        a[0] = Value(write_bits(a[0].as_int(), *b, 1, a[2].as_bool() ? 1 : 0));
        return Value();
    });
    r.add("get_bits", {Kind::Int, Kind::Int, Kind::Int}, RHAI_FN {
        auto s = bit_span(a[1].as_int(), a[2].as_int(), true);
        if (!s) return std::unexpected(s.error());
        return Value(read_bits(a[0].as_int(), s->first, s->second));
    });
    // `bit_range` turns the range into a start and a count, and `bit_span` then checks and cuts
    // them as for the form with two integers. Both are passed `true` here, whereas `bits` uses the
    // other setting for both.
    r.add("get_bits", {Kind::Int, Kind::Range}, RHAI_FN {
        auto g = bit_range(a[1], true);
        if (!g) return std::unexpected(g.error());
        auto s = bit_span(g->first, g->second, true);
        if (!s) return std::unexpected(s.error());
        return Value(read_bits(a[0].as_int(), s->first, s->second));
    });
    // The result is the new integer in `a[0]`, not the return value. It is assigned only after the
    // span has been accepted.
    r.add("set_bits", {Kind::Int, Kind::Int, Kind::Int, Kind::Int}, RHAI_FN {
        auto s = bit_span(a[1].as_int(), a[2].as_int(), true);
        if (!s) return std::unexpected(s.error());
        a[0] = Value(write_bits(a[0].as_int(), s->first, s->second, a[3].as_int()));
        return Value();
    });
    r.add("set_bits", {Kind::Int, Kind::Range, Kind::Int}, RHAI_FN {
        auto g = bit_range(a[1], true);
        if (!g) return std::unexpected(g.error());
        auto s = bit_span(g->first, g->second, true);
        if (!s) return std::unexpected(s.error());
        a[0] = Value(write_bits(a[0].as_int(), s->first, s->second, a[2].as_int()));
        return Value();
    });
    r.add("bits", {Kind::Int}, RHAI_FN { return bits_of(a[0].as_int(), 0, 64); });
    // 64 asks for more bits than can remain after a start above 0, so `bit_span` cuts it to
    // everything up to the top bit: from 60 that is 4 bits.
    r.add("bits", {Kind::Int, Kind::Int}, RHAI_FN {
        auto s = bit_span(a[1].as_int(), 64);
        if (!s) return std::unexpected(s.error());
        return bits_of(a[0].as_int(), s->first, s->second);
    });
    // Leaves `fields` at false, so an invalid start fails here even when the count is 0, unlike in
    // `get_bits`.
    r.add("bits", {Kind::Int, Kind::Int, Kind::Int}, RHAI_FN {
        auto s = bit_span(a[1].as_int(), a[2].as_int());
        if (!s) return std::unexpected(s.error());
        return bits_of(a[0].as_int(), s->first, s->second);
    });
    r.add("bits", {Kind::Int, Kind::Range}, RHAI_FN {
        auto g = bit_range(a[1], false);
        if (!g) return std::unexpected(g.error());
        auto s = bit_span(g->first, g->second);
        if (!s) return std::unexpected(s.error());
        return bits_of(a[0].as_int(), s->first, s->second);
    });
}

}  // namespace

// The entry point for numbers; the bit fields are registered through it as well. The integer and
// float overloads are separate entries, so adding one for integers doesn't change what floats do.
DAW_START_UP void register_maths(Registry& r) {
    register_bit_fields(r);
    // integers
    r.add("abs", {Kind::Int}, RHAI_FN {
        if (a[0].as_int() == INT64_MIN) return std::unexpected(Error::make(ErrorKind::Arithmetic, "Negation overflow: --9223372036854775808"));
        return Value(a[0].as_int() < 0 ? -a[0].as_int() : a[0].as_int());
    });
    // Clearing the sign can't overflow, so there is no error case as there is for integers; -0.0
    // becomes 0.0.
    r.add("abs", {Kind::Float}, RHAI_FN { return Value(std::fabs(a[0].as_float())); });
    // The difference of two comparisons: -7 gives 0 - 1 = -1, and 0 gives 0 - 0 = 0.
    r.add("sign", {Kind::Int}, RHAI_FN { return Value(std::int64_t{(a[0].as_int() > 0) - (a[0].as_int() < 0)}); });
    // Both comparisons are false for NaN, which would pass for a sign of 0; hence the error.
    r.add("sign", {Kind::Float}, RHAI_FN {
        double f = a[0].as_float();
        if (std::isnan(f)) return std::unexpected(Error::make(ErrorKind::Arithmetic, "Sign of NaN is undefined"));
        return Value(std::int64_t{(f > 0) - (f < 0)});
    });
    for (const char* name : {"min", "max"}) {
        // The second letter tells the names apart. The answer is captured by value, since the
        // registered function is called long after the loop has ended.
        bool is_max = name[1] == 'a';
        // Two integers are compared as integers and not through `num`, which would round large
        // ones and return a float.
        r.add(name, {Kind::Int, Kind::Int}, [is_max](CallContext&, std::span<Value> a) -> Result<Value> {
            std::int64_t x = a[0].as_int(), y = a[1].as_int();
            return Value(is_max ? std::max(x, y) : std::min(x, y));
        });
        // As soon as one argument is a float the result is a float: the larger of 3 and 2.5 is
        // 3.0.
        for (auto kinds : {std::vector<Kind>{Kind::Float, Kind::Float}, std::vector<Kind>{Kind::Int, Kind::Float},
                           std::vector<Kind>{Kind::Float, Kind::Int}}) {
            r.add(name, kinds, [is_max](CallContext&, std::span<Value> a) -> Result<Value> {
                // The first unless the comparison says otherwise, as the language compares: a NaN
                // second argument wins, a NaN first one loses, and of two zeros the first stays.
                double x = num(a[0]), y = num(a[1]);
                return Value((is_max ? x >= y : x <= y) ? x : y);
            });
        }
    }
    for (const char* name : {"min", "max"}) {
        const bool is_max = name[1] == 'a';
        r.add(name, {Kind::String, Kind::String}, [is_max](CallContext&, std::span<Value> a) -> Result<Value> {
            // Strings compare byte by byte, which for UTF-8 is the order of the code points; there
            // is no locale and no case folding, so `Z` sorts before `a`. Equal strings give the
            // first.
            const bool first = is_max ? a[0].as_string() >= a[1].as_string() : a[0].as_string() <= a[1].as_string();
            return first ? a[0] : a[1];
        });
        r.add(name, {Kind::Char, Kind::Char}, [is_max](CallContext&, std::span<Value> a) -> Result<Value> {
            const bool first = is_max ? a[0].as_char() >= a[1].as_char() : a[0].as_char() <= a[1].as_char();
            return first ? a[0] : a[1];
        });
    }
    r.add("to_float", {Kind::Int}, RHAI_FN { return Value(static_cast<double>(a[0].as_int())); });
    r.add("to_float", {Kind::Float}, RHAI_FN { return a[0]; });
    r.add("to_int", {Kind::Int}, RHAI_FN { return a[0]; });
    // Cuts towards zero first, so -3.7 becomes -3 and the overflow message has a whole number to
    // write out.
    r.add("to_int", {Kind::Float}, RHAI_FN { return float_to_int(std::trunc(a[0].as_float())); });
    r.add("to_int", {Kind::Char}, RHAI_FN { return Value(static_cast<std::int64_t>(a[0].as_char())); });
    r.add("to_hex", {Kind::Int}, RHAI_FN { return Value(to_radix(a[0].as_int(), 16)); });
    r.add("to_octal", {Kind::Int}, RHAI_FN { return Value(to_radix(a[0].as_int(), 8)); });
    r.add("to_binary", {Kind::Int}, RHAI_FN { return Value(to_radix(a[0].as_int(), 2)); });
    r.add("parse_int", {Kind::String}, RHAI_FN { return parse_int(a[0].as_string(), 10); });
    // 36 is ten digits and 26 letters, all that `parse_int` can read. The check also has to come
    // before the cast to `int`, which could cut a large radix down to a valid one.
    r.add("parse_int", {Kind::String, Kind::Int}, RHAI_FN {
        std::int64_t radix = a[1].as_int();
        if (radix < 2 || radix > 36)
            return std::unexpected(Error::make(ErrorKind::Arithmetic, "Invalid radix: '" + std::to_string(radix) + "'"));
        return parse_int(a[0].as_string(), static_cast<int>(radix));
    });
    // `from_chars` takes no leading plus, so that is removed first; `blank` is noted before this,
    // so a lone `+` is an invalid literal and not an empty string. The whole text has to be used
    // up, which refuses `1.5x`. Out of range is no failure: `1e999` gives infinity and `-1e-999`
    // gives -0.0.
    r.add("parse_float", {Kind::String}, RHAI_FN {
        const std::string& s = a[0].as_string();
        std::string_view t = daw::core::trim_white_space(s);
        const bool blank = t.empty();
        if (!t.empty() && t.front() == '+') t.remove_prefix(1);
        double f = 0;
        auto res = std::from_chars(t.data(), t.data() + t.size(), f);
        if (t.empty() || res.ptr != t.data() + t.size() || (res.ec != std::errc() && res.ec != std::errc::result_out_of_range))
            return std::unexpected(Error::make(ErrorKind::Arithmetic, "Error parsing floating-point number '" + s + "': " +
                                                                          (blank ? "cannot parse float from empty string" : "invalid float literal")));
        // Out of range leaves `f` as it was; the language reads an overflow as an infinity and an
        // underflow as a zero, each with the text's sign.
        if (res.ec == std::errc::result_out_of_range) f = std::strtod(std::string(t).c_str(), nullptr);
        return Value(f);
    });

    // floats
    r.add("floor", {Kind::Float}, RHAI_FN { return Value(std::floor(a[0].as_float())); });
    r.add("ceiling", {Kind::Float}, RHAI_FN { return Value(std::ceil(a[0].as_float())); });
    // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    r.add("round", {Kind::Float}, RHAI_FN { return Value(std::round(a[0].as_float())); });
    // Drops the fraction but stays a float: 3.7 becomes 3.0. `to_int` is the one that changes the
    // type.
    r.add("int", {Kind::Float}, RHAI_FN { return Value(std::trunc(a[0].as_float())); });
    // Keeps the sign, as it subtracts the truncated value: -3.75 gives -0.75.
    r.add("fraction", {Kind::Float}, RHAI_FN {
        double f = a[0].as_float();
        return Value(f - std::trunc(f));
    });
    r.add("is_nan", {Kind::Float}, RHAI_FN { return Value(std::isnan(a[0].as_float())); });
    // NaN is neither finite nor infinite, so this is not the opposite of `is_infinite`.
    r.add("is_finite", {Kind::Float}, RHAI_FN { return Value(std::isfinite(a[0].as_float())); });
    r.add("is_infinite", {Kind::Float}, RHAI_FN { return Value(std::isinf(a[0].as_float())); });
    // The lambdas here pick the `double` overload, as the name of an overloaded function alone
    // wouldn't say which is meant. Arguments outside a function's domain raise no script error:
    // the root of -1 is NaN.
    float_fn(r, "sqrt", [](double x) { return std::sqrt(x); });
    float_fn(r, "exp", [](double x) { return std::exp(x); });
    float_fn(r, "ln", [](double x) { return std::log(x); });
    // With one argument this is base 10; the natural logarithm is `ln`.
    float_fn(r, "log", [](double x) { return std::log10(x); });
    float_fn(r, "sin", [](double x) { return std::sin(x); });
    float_fn(r, "cos", [](double x) { return std::cos(x); });
    float_fn(r, "tan", [](double x) { return std::tan(x); });
    float_fn(r, "asin", [](double x) { return std::asin(x); });
    float_fn(r, "acos", [](double x) { return std::acos(x); });
    float_fn(r, "atan", [](double x) { return std::atan(x); });
    float_fn(r, "sinh", [](double x) { return std::sinh(x); });
    float_fn(r, "cosh", [](double x) { return std::cosh(x); });
    float_fn(r, "tanh", [](double x) { return std::tanh(x); });
    // The inverse hyperbolic functions and the angle conversions as the language works them out,
    // to the last digit.
    float_fn(r, "asinh", [](double x) {
        const double ax = std::fabs(x), ix = 1.0 / ax;
        // The fraction equals sqrt(x² + 1) - 1 without squaring x, and `log1p` keeps the digits of
        // small results. For 0.75 it is 0.25, and the logarithm is that of 2. Zero makes `ix`
        // infinite and the fraction 0, and `copysign` then keeps the sign of -0.0.
        return std::copysign(std::log1p(ax + ax / (std::hypot(1.0, ix) + ix)), x);
    });
    // Two roots are used in place of sqrt(x * x - 1), whose square would overflow for large x. For
    // 1.25 they are 0.5 and 1.5, so the result is the logarithm of 1.25 + 0.75 = 2.
    float_fn(r, "acosh", [](double x) { return x < 1.0 ? std::nan("") : std::log(x + std::sqrt(x - 1.0) * std::sqrt(x + 1.0)); });
    // At 1 the division gives infinity and so does the result; at -1 `log1p` gets -1 and gives
    // negative infinity. For 0.5 it is half the logarithm of 3.
    float_fn(r, "atanh", [](double x) { return 0.5 * std::log1p(2.0 * x / (1.0 - x)); });
    float_fn(r, "to_degrees", [](double x) { return x * 57.2957795130823208767981548141051703; });
    // The factor is worked out first and then multiplied in; another order of the same steps could
    // change the last digit.
    float_fn(r, "to_radians", [](double x) { return x * (std::numbers::pi / 180.0); });
    // The second argument is the base. Being a quotient of two rounded logarithms, the result may
    // miss a whole number by the last digit.
    r.add("log", {Kind::Float, Kind::Float}, RHAI_FN { return Value(std::log(a[0].as_float()) / std::log(a[1].as_float())); });
    // The first argument is y and the second x, so the quadrant is kept: `atan(1.0, -1.0)` is
    // three quarters of pi, where the one-argument form on -1.0 gives minus a quarter.
    r.add("atan", {Kind::Float, Kind::Float}, RHAI_FN { return Value(std::atan2(a[0].as_float(), a[1].as_float())); });
    r.add("hypot", {Kind::Float, Kind::Float}, RHAI_FN { return Value(std::hypot(a[0].as_float(), a[1].as_float())); });
    r.add("PI", {}, RHAI_FN { return Value(std::numbers::pi); });
    r.add("E", {}, RHAI_FN { return Value(std::numbers::e); });
}

}  // namespace rhai
