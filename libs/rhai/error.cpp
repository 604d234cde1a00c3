/*
 * Builds the errors that compiling and running a script end in, and turns them into what a
 * script's catch sees and what a host prints. The named constructors go through make or fill an
 * Error directly, putting the facts a script may want into `fields`. An error that leaves a
 * function is wrapped by in_call, so a failure several calls deep is a chain linked through
 * `inner`. caught_value, language_message and language_text walk that chain when asked, whereas
 * `message` already holds the whole host text from the moment of wrapping.
 */
#include "rhai/error.hpp"

#include <optional>

namespace rhai {

// Leaves the position unknown, so where() falls back to call_position once that is filled in.
Error Error::runtime(std::string text) {
    Error e;
    e.kind = ErrorKind::Runtime;
    // Copies the text, and so must come before the move into `message`; after it the value would
    // be built from a moved-from string.
    e.value = Value(text);
    e.message = std::move(text);
    return e;
}

Error Error::make(ErrorKind kind, std::string message, Position position) {
    Error e;
    e.kind = kind;
    e.value = Value(message);
    e.message = std::move(message);
    e.position = position;
    return e;
}

// Chooses wording and number by kind and length: index 5 with length 1 gives "Array index 5 out of
// bounds: only 1 element in array", and length 0 gives "array is empty".
Error Error::bounds(ErrorKind kind, std::int64_t index, std::int64_t length, Position position) {
    const std::string i = std::to_string(index);
    const std::string n = std::to_string(length);
    std::string text;
    switch (kind) {
    case ErrorKind::StringBounds:
        text = "String index " + i + " out of bounds: " +
               (length == 0 ? std::string("string is empty")
                            : "only " + n + (length == 1 ? " character" : " characters") + " in string");
        break;
    case ErrorKind::BitFieldBounds: text = "Bit-field index " + i + " out of bounds: only " + n + " bits in bit-field"; break;
    default:
        // Any kind other than the two above is turned into an array error, so that kind and text
        // agree whatever the caller passed.
        kind = ErrorKind::IndexOutOfBounds;
        text = "Array index " + i + " out of bounds: " +
               (length == 0 ? std::string("array is empty")
                            : "only " + n + (length == 1 ? " element" : " elements") + " in array");
        break;
    }
    Error e = make(kind, std::move(text), position);
    // The numbers are kept as integers besides the text, so a script that catches the error can
    // read e.index and e.length without parsing the message.
    e.fields = {{"index", Value(index)}, {"length", Value(length)}};
    return e;
}

Error Error::mismatch(std::string_view requested, std::string_view actual, Position position) {
    Error e = make(ErrorKind::TypeMismatch,
                   "Data type incorrect: " + std::string(actual) + " (expecting " + std::string(requested) + ")", position);
    e.fields = {{"requested", Value(std::string(requested))}, {"actual", Value(std::string(actual))}};
    return e;
}

// Ranges are named by the full type path here, not by what type_name() returns; every other value
// uses type_name().
Error Error::mismatch_of(std::string_view requested, const Value& actual, Position position) {
    if (actual.type() == Type::Range) return mismatch(requested, "core::ops::range::Range<i64>", position);
    if (actual.type() == Type::RangeInclusive) return mismatch(requested, "core::ops::range::RangeInclusive<i64>", position);
    return mismatch(requested, actual.type_name(), position);
}

Error Error::indexing(std::string_view what, Position position) {
    Error e = make(ErrorKind::IndexingType, "Indexer unavailable: " + std::string(what), position);
    e.fields = {{"type", Value(std::string(what))}};
    return e;
}

Error Error::too_large(std::string_view what, Position position) {
    // Any word other than "string" and "map" gets the array/BLOB text.
    const char* text = what == "string" ? "Length of string too large"
                       : what == "map"  ? "Size of object map too large"
                                        : "Size of array/BLOB too large";
    return make(ErrorKind::DataTooLarge, text, position);
}

Error Error::in_call(std::string function, Error inner, Position position) {
    Error e;
    e.kind = ErrorKind::InFunctionCall;
    e.function = std::move(function);
    e.position = position;
    // Reads e.function, since the parameter has been moved from by now.
    const bool closure = e.function.starts_with("anon$");
    // The inner text is taken before `inner` is moved below. With nested calls each wrapping adds
    // one line, so the innermost failure stands first and the outermost call last.
    e.message = inner.to_string() + (closure ? "\nin closure call" : "\nin call to function '" + e.function + "'");
    e.value = Value(e.message);
    e.inner = std::make_shared<const Error>(std::move(inner));
    return e;
}

// A kind not listed here can be caught, so a new limit must be added to the list. Exit is listed
// because it ends the run, and a `try` around exit() must not hold it up.
bool Error::catchable() const {
    switch (kind) {
    case ErrorKind::TooManyOperations:
    case ErrorKind::StackOverflow:
    case ErrorKind::DataTooLarge:
    case ErrorKind::NestingTooDeep:
    case ErrorKind::TimeLimit:
    case ErrorKind::Exit:
    case ErrorKind::Syntax: return false;
    default: return true;
    }
}

std::string_view error_kind_name(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::Syntax: return "ErrorParsing";
    case ErrorKind::Runtime: return "ErrorRuntime";
    case ErrorKind::FunctionNotFound: return "ErrorFunctionNotFound";
    case ErrorKind::VariableNotFound: return "ErrorVariableNotFound";
    case ErrorKind::TypeMismatch: return "ErrorMismatchDataType";
    case ErrorKind::IndexOutOfBounds: return "ErrorArrayBounds";
    case ErrorKind::StringBounds: return "ErrorStringBounds";
    case ErrorKind::BitFieldBounds: return "ErrorBitFieldBounds";
    case ErrorKind::IndexingType: return "ErrorIndexingType";
    case ErrorKind::DotExpr: return "ErrorDotExpr";
    case ErrorKind::UnboundThis: return "ErrorUnboundThis";
    case ErrorKind::For: return "ErrorFor";
    case ErrorKind::AssignmentToConstant: return "ErrorAssignmentToConstant";
    case ErrorKind::NonPureMethodCallOnConstant: return "ErrorNonPureMethodCallOnConstant";
    case ErrorKind::MismatchOutputType: return "ErrorMismatchOutputType";
    case ErrorKind::Arithmetic: return "ErrorArithmetic";
    case ErrorKind::ModuleNotFound: return "ErrorModuleNotFound";
    case ErrorKind::DataRace: return "ErrorDataRace";
    case ErrorKind::InFunctionCall: return "ErrorInFunctionCall";
    case ErrorKind::TooManyOperations: return "ErrorTooManyOperations";
    case ErrorKind::StackOverflow: return "ErrorStackOverflow";
    case ErrorKind::DataTooLarge: return "ErrorDataTooLarge";
    // Shares its name with DataTooLarge, so a script cannot tell the two apart by e.error; the
    // message still differs by what make was given.
    case ErrorKind::NestingTooDeep: return "ErrorDataTooLarge";
    case ErrorKind::TimeLimit: return "ErrorTerminated";
    case ErrorKind::Exit: return "Exit";
    }
    // Reached only by a value outside the enumerators, as the switch has no default.
    return "ErrorRuntime";
}

namespace {

// The part of a message after its kind's fixed opening, or nothing when it does not open so.
std::optional<std::string> after(const std::string& message, std::string_view opening) {
    if (!message.starts_with(opening)) return std::nullopt;
    return message.substr(opening.size());
}

// The facts the language shows of an error of this kind that are part of its message.
void message_fields(const Error& e, Map& m) {
    // Leaves the key out altogether when the message lacks the expected opening, rather than
    // storing an empty text.
    auto put = [&](const char* name, std::optional<std::string> v) {
        if (v) m[name] = Value(std::move(*v));
    };
    switch (e.kind) {
    case ErrorKind::FunctionNotFound: put("function", after(e.message, "Function not found: ")); break;
    case ErrorKind::VariableNotFound: put("variable", after(e.message, "Variable not found: ")); break;
    case ErrorKind::ModuleNotFound: put("module", after(e.message, "Module not found: ")); break;
    // The whole message goes under "property", with no opening cut off.
    case ErrorKind::DotExpr: put("property", e.message); break;
    case ErrorKind::InFunctionCall:
        m["function"] = Value(e.function);
        m["source"] = Value(std::string());
        break;
    default: break;
    }
}

std::string position_text(Position p) {
    return " (line " + std::to_string(p.line) + ", position " + std::to_string(p.column) + ")";
}

}  // namespace

// A `throw 42` in a function called by another arrives as 42, not as a map, because the bottom of
// the chain decides. For other kinds the map describes the outermost error, with its own kind and
// position.
Value Error::caught_value() const {
    // A value thrown inside a function reaches the catch as it was thrown.
    if (const Error& bottom = innermost(); bottom.kind == ErrorKind::Runtime) return bottom.value;
    Map m;
    m["error"] = Value(std::string(error_kind_name(kind)));
    m["message"] = Value(language_message());
    if (const Position p = where(); p.known()) {
        m["line"] = Value(static_cast<std::int64_t>(p.line));
        m["position"] = Value(static_cast<std::int64_t>(p.column));
    }
    message_fields(*this, m);
    // Runs last, so a fact in `fields` replaces an entry of the same name set above.
    for (const auto& [name, v] : fields) m[name] = v;
    return Value(std::move(m));
}

std::string Error::to_string() const {
    // Uses only the error's own position; language_text also falls back to call_position.
    if (!position.known()) return message;
    return message + position_text(position);
}

std::string Error::language_message() const {
    switch (kind) {
    case ErrorKind::Runtime: return message.empty() ? "Runtime error" : "Runtime error: " + message;
    case ErrorKind::Syntax: return "Syntax error: " + message;
    case ErrorKind::InFunctionCall: {
        const std::string below = inner ? inner->language_text() : std::string();
        const bool closure = function.starts_with("anon$");
        return below + (closure ? "\nin closure call" : "\nin call to function '" + function + "'");
    }
    default: return message;
    }
}

std::string Error::language_text() const {
    const Position p = where();
    std::string text = p.known() ? language_message() + position_text(p) : language_message();
    // a host's function that refused its work is named, as a script function is
    if (kind == ErrorKind::Runtime && !function.empty()) text += "\nin call to function '" + function + "'";
    return text;
}

}  // namespace rhai
