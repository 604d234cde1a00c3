#pragma once
// Script functions of the built-in instruments and the patch instrument: patch, set_patch,
// check_patch, patch_reference, patch_examples, builtin_instruments and builtin_presets.
#include "script/script_frame.hpp"

namespace daw::tools {

void register_instrument_functions(script::Registrar& r);

}  // namespace daw::tools
