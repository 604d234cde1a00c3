#pragma once
// The alignment script functions align and align_all, bound to one session.
#include "script/script_frame.hpp"

namespace daw::tools {

void register_align_functions(script::Registrar& r);

}  // namespace daw::tools
