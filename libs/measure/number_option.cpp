/*
 * Reads a script value as a double, looking through shared variables first; the key serves only to
 * name the option in the error.
 */
#include "measure/number_option.hpp"

#include <fmt/format.h>

namespace daw::measure {

script::AppResult<double> read_number_option(const rhai::Value& value, std::string_view key) {
    const rhai::Value& v = value.flat();
    if (v.is_float()) return v.as_float();
    if (v.is_int()) return static_cast<double>(v.as_int());
    return std::unexpected(script::AppError::invalid(fmt::format("{} is a number", key)));
}

}  // namespace daw::measure
