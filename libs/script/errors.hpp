#pragma once
// Conversions of lower subsystems' errors into AppError, and the shorthands the session code
// uses to refuse work.
#include <expected>
#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <string_view>
#include <system_error>

#include "core/utf8.hpp"
#include "engine/transport_error.hpp"
#include "model/error.hpp"
#include "script/app_error.hpp"

namespace daw::script {

inline AppError model_error(const model::ProjectModelError& error) {
    return AppError::make(AppError::Kind::Model, error.message());
}
inline AppError io_error(const std::error_code& ec) {
    return AppError::io(ec.message(), ec.value());
}
// "{path}: {system message}".
inline AppError io_error(const std::filesystem::path& path, const std::error_code& ec) {
    return AppError::io(fmt::format("{}: {}", core::display_path(path), ec.message()), ec.value());
}
// The audio engine's errors keep their own text.
inline AppError engine_error(const engine::TransportError& error) {
    return AppError::make(AppError::Kind::Engine, error.message());
}
inline std::unexpected<AppError> invalid(std::string text) { return std::unexpected(AppError::invalid(std::move(text))); }
// The one text for an ID that a lookup finds nothing under: "{kind} {id} not found" ("track 4 not
// found", "MIDI clip 9 not found"). Edits the project model refuses keep the model's own text.
inline AppError not_found_error(std::string_view kind, std::uint64_t id) {
    return AppError::invalid(fmt::format("{} {} not found", kind, id));
}
inline std::unexpected<AppError> not_found(std::string_view kind, std::uint64_t id) {
    return std::unexpected(not_found_error(kind, id));
}

// Foreign errors reported as invalid input, with the words their callers put around them.
inline AppError cannot_write_error(const std::filesystem::path& path, std::string_view error_text) {
    return AppError::invalid(fmt::format("cannot write {}: {}", path.string(), error_text));
}
inline AppError png_error(std::string_view error_text) { return AppError::invalid(fmt::format("PNG: {}", error_text)); }
inline AppError archive_error(std::string error_text) { return AppError::invalid(std::move(error_text)); }
inline AppError plugin_error_to_invalid(std::string error_text) { return AppError::invalid(std::move(error_text)); }

}  // namespace daw::script
