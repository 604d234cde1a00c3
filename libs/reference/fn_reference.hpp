#pragma once
// The reference-matching script functions beside the measuring ones: listening to a confirmed
// reference during playback, matching the mix's groups to a reference,
// which tracks fill which bands, and how the mix's stems sit and move
// against the reference's.
#include "script/script_frame.hpp"

namespace daw::reference {

// listen_reference(on), listen_reference(path), reference_listening(),
// match_reference(path[, options]), band_owners([options]),
// reference_stems(path[, options]), reference_dynamics(path[, options]).
void register_reference_matching_functions(script::Registrar& r);

}  // namespace daw::reference
