#pragma once
// Installs the script functions of the assistant modules into every script engine built from now
// on. Programs call it once at start; calling it again changes nothing.
namespace daw::assist {

void install_script_functions();

}  // namespace daw::assist
