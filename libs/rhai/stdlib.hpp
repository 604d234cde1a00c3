#pragma once
// Helpers shared by the standard package files.
#include <span>
#include <string>

#include "rhai/interp.hpp"

namespace rhai::stdlib {

#define RHAI_FN [](CallContext & ctx [[maybe_unused]], std::span<Value> a [[maybe_unused]]) -> Result<Value>

inline Result<Value> fail(std::string text) { return std::unexpected(Error::runtime(std::move(text))); }
inline Result<Value> too_large(std::string what) {
    return std::unexpected(Error::make(ErrorKind::DataTooLarge, std::move(what)));
}
inline Result<Value> check_string(const CallContext& ctx, std::size_t size) {
    std::size_t limit = ctx.limits().max_string_size ? ctx.limits().max_string_size : SIZE_MAX;
    if (size > limit) return too_large("Length of string exceeds the limit of " + std::to_string(limit) + " bytes");
    return Value();
}
inline Result<Value> check_array(const CallContext& ctx, std::size_t size) {
    std::size_t limit = ctx.limits().max_array_size ? ctx.limits().max_array_size : SIZE_MAX;
    if (size > limit) return too_large("Size of array exceeds the limit of " + std::to_string(limit) + " elements");
    return Value();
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

inline void range_bounds(const Value& r, std::int64_t& start, std::int64_t& count) {
    start = r.range_start();
    std::int64_t end = r.range_end();
    if (r.type() == Type::RangeInclusive && end < INT64_MAX) ++end;
    count = end > start ? end - start : 0;
}

}  // namespace rhai::stdlib
