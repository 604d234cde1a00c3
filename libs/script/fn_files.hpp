#pragma once
// Registration of the script functions that import audio, save and render the project, and
// keep its saved versions and project folder.
#include "script/script_frame.hpp"

namespace daw::script {

void register_file_functions(Registrar& r);
void register_version_functions(Registrar& r);

}  // namespace daw::script
