#pragma once
// Errors of compiling and running a script: a kind, a message, and the position where it arose.
#include <cstdint>
#include <expected>
#include <string>

#include "rhai/value.hpp"

namespace rhai {

struct Position {
    std::uint32_t line = 0;    // from 1; 0 when unknown
    std::uint32_t column = 0;  // from 1; 0 when the line alone is known
    bool known() const { return line != 0; }
    friend bool operator==(const Position&, const Position&) = default;
};

enum class ErrorKind {
    Syntax,             // compile time: the script does not parse
    Runtime,            // `throw`, or a native function refusing its work; the value is what was raised
    FunctionNotFound,
    VariableNotFound,
    TypeMismatch,
    IndexOutOfBounds,
    Arithmetic,         // overflow, division by zero
    ModuleNotFound,
    TooManyOperations,  // limits: these cannot be caught by `try`
    StackOverflow,
    DataTooLarge,
    NestingTooDeep,
    TimeLimit,          // the run took longer than its wall-clock limit
};

struct Error {
    ErrorKind kind = ErrorKind::Runtime;
    std::string message;
    Position position;
    Value value;  // Runtime: the raised value; other kinds: the message as a string

    // A runtime error with a text as its value and no position (how natives refuse).
    static Error runtime(std::string text);
    static Error make(ErrorKind kind, std::string message, Position position = {});

    bool catchable() const;
    // The text a host shows: the message, with " (line L, position C)" where known.
    std::string to_string() const;
};

template <class T>
using Result = std::expected<T, Error>;

}  // namespace rhai
