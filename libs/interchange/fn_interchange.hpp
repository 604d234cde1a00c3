#pragma once
// The script functions that move whole projects in and out of other formats: load_project(path)
// and export_dawproject(path).
#include "script/script_frame.hpp"

namespace daw::interchange {

void register_interchange_functions(script::Registrar& r);

}  // namespace daw::interchange
