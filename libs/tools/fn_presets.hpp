#pragma once
// The preset library's script functions: plugin_presets(id), load_plugin_preset(id, name),
// save_plugin_preset(id, name), delete_plugin_preset(id, name) and preset_folder().
#include "script/script_frame.hpp"

namespace daw::tools {

void register_preset_functions(script::Registrar& r);

}  // namespace daw::tools
