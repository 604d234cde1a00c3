#pragma once
// A script option that must be a number, whatever number form the script wrote it in.
#include <string_view>

#include "rhai/value.hpp"
#include "script/app_error.hpp"

namespace daw::measure {

// A float as it is, an integer as the nearest double, a variable shared with a closure as what
// it holds; anything else (a text of digits or a bool too) fails with "{key} is a number".
script::AppResult<double> read_number_option(const rhai::Value& value, std::string_view key);

}  // namespace daw::measure
