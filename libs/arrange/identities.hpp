#pragma once
// The name each thing the pointer can take in the arrange view goes by: a fixed word and the
// values that tell it from its neighbours ("track-pin 3", "clip-fade 12 1"). The accessibility
// tree lists the view's controls under these names, so a screen reader, a script or a test finds
// a pin or a grip the way it finds a button.
#include <string>

#include "arrange/view.hpp"

namespace daw::arrange {

std::string target_identity(const Target& target);

}  // namespace daw::arrange
