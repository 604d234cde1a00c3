#pragma once
// The measuring script functions `measure` and `measure_file`, bound to one session.
#include <nlohmann/json.hpp>

#include "script/script_frame.hpp"

namespace daw::measure {

// measure(), measure(options), measure_file(path), measure_file(path, options).
void register_measure_functions(script::Registrar& r);

// render_cache(), set_render_cache(enabled or options), clear_render_cache(); registered by
// register_measure_functions.
void register_render_cache_functions(script::Registrar& r);

// A JSON value as a script value: objects become maps, null the unit value, whole numbers that
// fit a script integer integers.
rhai::Value json_to_dynamic(const nlohmann::json& value);

}  // namespace daw::measure
