#pragma once
// The evaluator's helpers that reading and assigning places share: index arithmetic and the
// errors of indexes, properties and setters (internal to the engine).
#include <cstdint>
#include <string>
#include <string_view>

#include "rhai/interp.hpp"

namespace rhai::detail {

inline std::int64_t index_from(std::int64_t i, std::size_t len, bool& ok) {
    auto n = static_cast<std::int64_t>(len);
    if (i < 0) i += n;
    ok = i >= 0 && i < n;
    return i;
}

[[noreturn]] inline void out_of_bounds(ErrorKind kind, std::int64_t i, std::size_t len, Position pos) {
    throw Failure{Error::bounds(kind, i, static_cast<std::int64_t>(len), pos)};
}

// An error of a helper, placed where the script met it.
[[noreturn]] inline void raise_at(Error e, Position pos) {
    e.position = pos;
    throw Failure{std::move(e)};
}

[[noreturn]] inline void mismatch(std::string_view requested, const Value& actual, Position pos) {
    throw Failure{Error::mismatch_of(requested, actual, pos)};
}

[[noreturn]] inline void no_setter(const std::string& name, const Value& obj, std::string_view assigned, Position pos) {
    raise(ErrorKind::DotExpr, "No writable property '" + name + "' - a setter is not registered for type '" + obj.type_name() +
                                  "' to handle '" + std::string(assigned) + "'",
          pos);
}

// The language's one property setter on values other than maps: every value's tag, set from an integer.
inline bool has_setter(const std::string& name, std::string_view assigned) { return name == "tag" && assigned == "i64"; }

// An integer index into `len` items, from the end when negative; an error when outside them.
inline std::size_t position_in(const Value& idx, std::size_t len, ErrorKind kind, Position pos) {
    if (!idx.is_int()) throw Failure{Error::mismatch_of("i64", idx, pos)};
    bool ok;
    const std::int64_t i = index_from(idx.as_int(), len, ok);
    if (!ok) out_of_bounds(kind, idx.as_int(), len, pos);
    return static_cast<std::size_t>(i);
}

// A value without a payload, which no other holder shares.
inline bool is_scalar(const Value& v) {
    const Type t = v.type();
    return t == Type::Unit || t == Type::Bool || t == Type::Int || t == Type::Float || t == Type::Char;
}

}  // namespace rhai::detail
