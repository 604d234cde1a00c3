/*
 * Builds errors from system error numbers and renders an error in its debugging form.
 */
#include "script/app_error.hpp"

#include <cstring>
#include <fmt/format.h>

namespace daw::script {

// The text is copied at once, since a later `strerror` call may overwrite its buffer.
AppError AppError::io(int error_number) { return AppError{Kind::Io, std::strerror(error_number), error_number}; }

std::string_view kind_name(AppError::Kind kind) {
    switch (kind) {
        case AppError::Kind::Engine: return "Engine";
        case AppError::Kind::Model: return "Model";
        case AppError::Kind::Audio: return "Audio";
        case AppError::Kind::Graph: return "Graph";
        case AppError::Kind::Export: return "Export";
        case AppError::Kind::Io: return "Io";
        case AppError::Kind::Analysis: return "Analysis";
        case AppError::Kind::Alignment: return "Alignment";
        case AppError::Kind::Plugin: return "Plugin";
        case AppError::Kind::Rhai: return "Rhai";
        case AppError::Kind::Invalid: return "Invalid";
    }
    // Reached only by a value outside the enumeration.
    return "Invalid";
}

// The `?` format quotes and escapes the text, so a line break shows as \n.
std::string AppError::debug_text() const { return fmt::format("{}({:?})", kind_name(kind), text); }

}  // namespace daw::script
