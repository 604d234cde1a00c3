#pragma once
// The stem separation script functions separation_models, download_model, separate and
// separate_file, bound to one session.
#include "script/script_frame.hpp"

namespace daw::tools {

void register_separation_functions(script::Registrar& r);

}  // namespace daw::tools
