#pragma once
// The loudness assistants' script functions: the master brought to a loudness target through a
// plug-in's gain, and the reference file of a running plug-in's parameters.
#include "script/script_frame.hpp"

namespace daw::tools {

// master_to_lufs(target[, options]) with the target a number or an integer;
// save_param_reference(insert[, path]).
void register_loudness_functions(script::Registrar& r);

}  // namespace daw::tools
