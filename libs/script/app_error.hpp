#pragma once
// The error value shared by the command line and the script host: one kind per subsystem whose
// errors reach the top, each displayed as that subsystem's own text.
#include <expected>
#include <string>

namespace daw::script {

struct AppError {
    // The order is the order of the tags 0 to 10.
    enum class Kind { Engine, Model, Audio, Graph, Export, Io, Analysis, Alignment, Plugin, Rhai, Invalid };

    Kind kind = Kind::Invalid;
    std::string text;  // the inner error's display text
    int error_number = 0;  // Io: the system's error number

    static AppError make(Kind kind, std::string text) { return AppError{kind, std::move(text), 0}; }
    static AppError invalid(std::string text) { return make(Kind::Invalid, std::move(text)); }
    static AppError io(int error_number);
    static AppError io(std::string text, int error_number) { return AppError{Kind::Io, std::move(text), error_number}; }

    // The user-facing text: exactly the inner error's own text.
    const std::string& message() const { return text; }
    // The debugging form: the variant name and its payload, e.g. Invalid("no such track").
    std::string debug_text() const;
};

std::string_view kind_name(AppError::Kind kind);

template <class T>
using AppResult = std::expected<T, AppError>;

}  // namespace daw::script
