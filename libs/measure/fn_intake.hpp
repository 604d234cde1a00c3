#pragma once
// The intake assistants' script functions: the intake report of the recorded takes and the
// fitting of a MIDI file to the guide tracks it plays with.
#include "script/script_frame.hpp"

namespace daw::measure {

// intake_report([options]), fit_midi(file, guide[, options]).
void register_intake_functions(script::Registrar& r);

}  // namespace daw::measure
