#pragma once
// Script functions of plug-in inserts and their parameters: plugin_inserts, bypass_plugin,
// remove_plugin, reload_plugin, plugin_params, plugin_param, set_plugin_param(s), plugin_value,
// plugin_text, plugin_choices, reset_plugin_param and set_patch_param.
#include "script/script_frame.hpp"

namespace daw::tools {

void register_plugin_functions(script::Registrar& r);

}  // namespace daw::tools
