#pragma once
// Helpers shared by the standard package files.
#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "core/utf8.hpp"
#include "rhai/interp.hpp"

namespace rhai::stdlib {

#define RHAI_FN [](CallContext & ctx [[maybe_unused]], std::span<Value> a [[maybe_unused]]) -> Result<Value>

inline Result<Value> fail(std::string text) { return std::unexpected(Error::runtime(std::move(text))); }
inline Result<Value> check_string(const CallContext& ctx, std::size_t size) {
    std::size_t limit = ctx.limits().max_string_size ? ctx.limits().max_string_size : SIZE_MAX;
    if (size > limit) return std::unexpected(Error::too_large("string"));
    return Value();
}
inline Result<Value> check_array(const CallContext& ctx, std::size_t size) {
    std::size_t limit = ctx.limits().max_array_size ? ctx.limits().max_array_size : SIZE_MAX;
    if (size > limit) return std::unexpected(Error::too_large("array"));
    return Value();
}

// An error inside a library function, as the language reports some: in a call to it.
inline Error in_library_call(std::string_view fn, Error inner, Position pos) {
    return Error::in_call(std::string(fn), std::move(inner), pos);
}

// `range(from, to, 0)`: the language names no position inside the call.
inline Error zero_step(Position pos) {
    return in_library_call("range", Error::make(ErrorKind::Arithmetic, "step value cannot be zero"), pos);
}

// Resolves a start position and a length against a sequence of `len` items: a negative start
// counts from the end; the result is clamped into the sequence.
inline void clamp_range(std::int64_t start, std::int64_t count, std::size_t len, std::size_t& from, std::size_t& n) {
    auto l = static_cast<std::int64_t>(len);
    if (start < 0) start = std::max<std::int64_t>(0, l + start);
    if (start > l) start = l;
    if (count < 0) count = 0;
    if (count > l - start) count = l - start;
    from = static_cast<std::size_t>(start);
    n = static_cast<std::size_t>(count);
}

// The bytes of a BLOB as UTF-8 text, with bytes that are not UTF-8 shown as U+FFFD.
inline std::string blob_text(const Blob& b) {
    return daw::core::lossy_utf8(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// A range given to `sub_string` or `crop`: a negative start is the first character and an end
// before the start is the start (so `2..=0` holds one character).
inline void range_bounds(const Value& r, std::int64_t& start, std::int64_t& count) {
    start = std::max<std::int64_t>(0, r.range_start());
    const std::int64_t end = std::max(r.range_end(), start);
    count = end - start;
    if (r.type() == Type::RangeInclusive && count < INT64_MAX) ++count;
}

// A range given to `chars`: a negative start is the first character; the range holds nothing when
// it ends before it starts.
inline void chars_bounds(const Value& r, std::int64_t& start, std::int64_t& count) {
    start = std::max<std::int64_t>(0, r.range_start());
    std::int64_t end = r.range_end();
    if (r.type() == Type::RangeInclusive && end < INT64_MAX) ++end;
    count = end > start ? end - start : 0;
}

inline std::unexpected<Error> string_out_of_bounds(std::int64_t i, std::size_t len) {
    return std::unexpected(Error::bounds(ErrorKind::StringBounds, i, static_cast<std::int64_t>(len)));
}

// The start of `s[a..b]` among `len` characters: negative counts from the end, and before the
// first is an error (but for an empty string); past the end it is the end.
inline Result<std::size_t> string_range_start(std::int64_t start, std::size_t len) {
    const auto l = static_cast<std::int64_t>(len);
    const std::int64_t s = start < 0 ? start + l : start;
    if (s < 0 && len == 0) return 0;
    if (s < 0) return string_out_of_bounds(start, len);
    return static_cast<std::size_t>(std::min(s, l));
}

// An end of `s[a..b]`: negative counts from the end; clamped into the characters.
inline std::size_t string_range_end(std::int64_t end, std::size_t len) {
    const auto l = static_cast<std::int64_t>(len);
    return static_cast<std::size_t>(std::clamp<std::int64_t>(end < 0 ? end + l : end, 0, l));
}

// The characters `s[a..b]` reads: [from, from + n). An inclusive range that ends where it starts
// reads nothing, as the language's does.
inline Result<std::pair<std::size_t, std::size_t>> string_read_span(const Value& r, std::size_t len) {
    auto from = string_range_start(r.range_start(), len);
    if (!from) return std::unexpected(std::move(from.error()));
    std::size_t end = string_range_end(r.range_end(), len);
    if (r.type() == Type::RangeInclusive && end > *from) end = std::min(end + 1, len);
    return std::pair{*from, end > *from ? end - *from : 0};
}

// What `s[a..b] = text` keeps: the characters before `from` and from `to` on (`to` may lie before
// `from`, and then those characters appear twice, as in the language).
inline Result<std::pair<std::size_t, std::size_t>> string_write_span(const Value& r, std::size_t len) {
    auto from = string_range_start(r.range_start(), len);
    if (!from) return std::unexpected(std::move(from.error()));
    std::size_t to = string_range_end(r.range_end(), len);
    if (r.type() == Type::RangeInclusive) to = std::min(to + 1, len);
    return std::pair{*from, to};
}

// An item's position for get and set: negative counts from the end, and a position before the
// first is the first; none past the end.
inline std::optional<std::size_t> item_position(std::int64_t i, std::size_t len) {
    const auto n = static_cast<std::int64_t>(len);
    if (i < 0) i = std::max<std::int64_t>(0, n + i);
    if (i >= n) return std::nullopt;
    return static_cast<std::size_t>(i);
}

// A position for remove: negative counts from the end; none outside the items.
inline std::optional<std::size_t> exact_position(std::int64_t i, std::size_t len) {
    const auto n = static_cast<std::int64_t>(len);
    if (i < 0) i += n;
    if (i < 0 || i >= n) return std::nullopt;
    return static_cast<std::size_t>(i);
}

// The items [from, from + n) that an array or BLOB function is given by a start and a length:
// a negative start counts from the end (before the first it is the first). `past_end`: the start
// is at or past the end; `no_length`: the length is not positive. Either leaves the span empty.
struct ItemSpan {
    std::size_t from = 0;
    std::size_t n = 0;
    bool past_end = false;
    bool no_length = false;
};

inline ItemSpan item_span(std::int64_t start, std::int64_t length, std::size_t len) {
    const auto size = static_cast<std::int64_t>(len);
    if (start < 0) start = std::max<std::int64_t>(0, size + start);
    ItemSpan s;
    s.past_end = start >= size;
    s.no_length = length <= 0;
    s.from = static_cast<std::size_t>(std::min(start, size));
    if (!s.past_end && !s.no_length) s.n = static_cast<std::size_t>(std::min(length, size - start));
    return s;
}

// The same span given by a range: its ends count from the front only (a negative one is the
// first item), and an end before the start is the start, so that `1..=0` holds one item.
inline ItemSpan item_span(const Value& range, std::size_t len) {
    const std::int64_t start = std::max<std::int64_t>(0, range.range_start());
    const std::int64_t end = std::max(range.range_end(), start);
    std::int64_t length = end - start;
    if (range.type() == Type::RangeInclusive && length < INT64_MAX) ++length;
    return item_span(start, length, len);
}

// An argument pair (start, length) or a single range at `at`.
inline ItemSpan item_span(std::span<const Value> a, std::size_t at, std::size_t len) {
    if (a[at].is_range()) return item_span(a[at], len);
    return item_span(a[at].as_int(), a[at + 1].as_int(), len);
}


// A bit number, from the most significant bit when negative; an error outside the 64 bits.
inline std::unexpected<Error> bit_out_of_bounds(std::int64_t n) {
    return std::unexpected(Error::bounds(ErrorKind::BitFieldBounds, n, 64));
}
inline Result<std::size_t> bit_number(std::int64_t n) {
    const std::int64_t i = n < 0 ? n + 64 : n;
    if (i < 0 || i >= 64) return bit_out_of_bounds(n);
    return static_cast<std::size_t>(i);
}

// The first bit and bit count a function is given by a range: a negative start is bit 0 and an
// end before the start is the start. For `get_bits` and `set_bits` (`check_end`), an inclusive
// end past the top bit is an error.
inline Result<std::pair<std::int64_t, std::int64_t>> bit_range(const Value& range, bool check_end) {
    const std::int64_t start = std::max<std::int64_t>(0, range.range_start());
    if (range.type() != Type::RangeInclusive) return std::pair{start, std::max(range.range_end(), start) - start};
    const std::int64_t end = std::max(range.range_end(), start - 1);
    if (check_end && end >= 64) return bit_out_of_bounds(end);
    return std::pair{start, end == INT64_MAX ? INT64_MAX : end - start + 1};
}

// The bits an index `x[a..b]` names: both ends must lie within the 64 bits (an open end is the
// top), though an end before the start names none.
inline Result<std::pair<std::size_t, std::size_t>> bit_span_of_index(const Value& range) {
    const std::int64_t start = range.range_start(), end = range.range_end();
    const bool inclusive = range.type() == Type::RangeInclusive;
    if (start < 0 || start >= 64) return bit_out_of_bounds(start);
    if (end < 0 || (end > (inclusive ? 63 : 64) && end != INT64_MAX)) return bit_out_of_bounds(end);
    const std::int64_t last = std::min<std::int64_t>(inclusive ? end : end - 1, 63);  // may be below start
    return std::pair{static_cast<std::size_t>(start), static_cast<std::size_t>(last >= start ? last - start + 1 : 0)};
}

// A value's tag, which holds 32 bits.
inline Result<std::int32_t> tag_value(std::int64_t t) {
    if (t < INT32_MIN || t > INT32_MAX)
        return std::unexpected(Error::make(ErrorKind::Arithmetic, std::to_string(t) + (t > 0 ? " is too large" : " is too small") +
                                                                      " to fit into a tag (must be between -2147483648 and 2147483647)"));
    return static_cast<std::int32_t>(t);
}

// Bits [from, from + n) of an integer, shifted down; and the integer with those bits set from `v`.
inline std::uint64_t low_mask(std::size_t n) { return n >= 64 ? ~0ULL : (1ULL << n) - 1; }
inline std::int64_t read_bits(std::int64_t x, std::size_t from, std::size_t n) {
    if (n == 0 || from >= 64) return 0;
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(x) >> from) & low_mask(n));
}
// Bits named by an index: shifted down, and with the sign when they reach the top bit.
inline std::int64_t read_indexed_bits(std::int64_t x, std::size_t from, std::size_t n) {
    if (n > 0 && from + n >= 64) return x >> from;
    return read_bits(x, from, n);
}
inline std::int64_t write_bits(std::int64_t x, std::size_t from, std::size_t n, std::int64_t v) {
    if (n == 0 || from >= 64) return x;
    const std::uint64_t m = low_mask(n) << from;
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(x) & ~m) | ((static_cast<std::uint64_t>(v) << from) & m));
}

}  // namespace rhai::stdlib
