#pragma once
// Conversions of lower subsystems' errors into AppError, and the shorthands the session code
// uses to refuse work.
#include <expected>
#include <string>
#include <system_error>

#include "model/error.hpp"
#include "script/app_error.hpp"

namespace daw::script {

inline AppError model_error(const model::ProjectModelError& error) {
    return AppError::make(AppError::Kind::Model, error.message());
}
inline AppError io_error(const std::error_code& ec) {
    return AppError::io(ec.message(), ec.value());
}
inline std::unexpected<AppError> invalid(std::string text) { return std::unexpected(AppError::invalid(std::move(text))); }

}  // namespace daw::script
