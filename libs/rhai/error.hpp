#pragma once
// Errors of compiling and running a script: a kind, a message, and the position where it arose.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rhai/value.hpp"

namespace rhai {

struct Position {
    std::uint32_t line = 0;    // from 1; 0 when unknown
    std::uint32_t column = 0;  // from 1; 0 when the line alone is known
    bool known() const { return line != 0; }
    friend bool operator==(const Position&, const Position&) = default;
};

// The kinds follow the language's own error variants, so that a script that catches an error
// sees the variant's name (`e.error`).
enum class ErrorKind {
    Syntax,             // compile time: the script does not parse
    Runtime,            // `throw`, or a native function refusing its work; the value is what was raised
    FunctionNotFound,
    VariableNotFound,
    TypeMismatch,       // a value of the wrong type for an operation or a function
    IndexOutOfBounds,   // an array or BLOB position
    StringBounds,
    BitFieldBounds,
    IndexingType,       // a value that cannot be indexed, or not by that index type
    DotExpr,            // a property of a value that has none
    UnboundThis,
    For,                // `for` over a value that cannot be iterated
    AssignmentToConstant,
    NonPureMethodCallOnConstant,
    MismatchOutputType,
    Arithmetic,         // overflow, division by zero, numbers that do not parse
    ModuleNotFound,
    DataRace,           // a variable read or changed while a method call on it is under way
    InFunctionCall,     // an error inside a script function, as its caller sees it (`inner`)
    TooManyOperations,  // limits: these cannot be caught by `try`
    StackOverflow,
    DataTooLarge,
    NestingTooDeep,
    TimeLimit,          // the run took longer than its wall-clock limit
    Exit,               // `exit()`: the run ends there, successfully, with the value given
};

// The language's name of the kind ("ErrorArrayBounds", ...).
std::string_view error_kind_name(ErrorKind kind);

struct Error {
    ErrorKind kind = ErrorKind::Runtime;
    // The host's text of the error: for a runtime error the text of what was raised, for the
    // other kinds the language's message.
    std::string message;
    Position position;
    // Where the native function that refused its work was called, for an error that names no
    // position of its own: the language reports it there.
    Position call_position;
    Value value;  // Runtime and Exit: the raised value; other kinds: the message as a string
    // InFunctionCall: the function's name and the error that ended it.
    std::string function;
    std::shared_ptr<const Error> inner;
    // Facts a caught error shows besides its kind and message (index, length, requested, ...).
    std::vector<std::pair<std::string, Value>> fields;

    // A runtime error with a text as its value and no position (how natives refuse).
    static Error runtime(std::string text);
    static Error make(ErrorKind kind, std::string message, Position position = {});
    // An array, string or bit-field position outside `length` items.
    static Error bounds(ErrorKind kind, std::int64_t index, std::int64_t length, Position position = {});
    // A value of type `actual` where `requested` was wanted.
    static Error mismatch(std::string_view requested, std::string_view actual, Position position = {});
    // The value's type as the language names it there: a range by the type it is kept in.
    static Error mismatch_of(std::string_view requested, const Value& actual, Position position = {});
    // A value that cannot be indexed, or not by that type of index ("() [i64]").
    static Error indexing(std::string_view what, Position position = {});
    // A string ("string"), array or BLOB ("array") or object map ("map") over its size limit.
    static Error too_large(std::string_view what, Position position = {});
    // An error of a function of the language's own library, as the caller sees it.
    static Error in_call(std::string function, Error inner, Position position = {});

    bool catchable() const;
    // The error at the bottom of a chain of function calls.
    const Error& innermost() const { return inner ? inner->innermost() : *this; }
    // The position the language reports: where it arose, or where the native was called.
    Position where() const { return position.known() ? position : call_position; }
    // What `catch (e)` binds: a thrown value as it was, any other error as an object map of its
    // kind, message, position and fields.
    Value caught_value() const;
    // The text a host shows: the message, with " (line L, position C)" where known.
    std::string to_string() const;
    // The error as the language itself writes it ("Runtime error: no", "Syntax error: ..."),
    // without and with the position.
    std::string language_message() const;
    std::string language_text() const;
};

template <class T>
using Result = std::expected<T, Error>;

}  // namespace rhai
