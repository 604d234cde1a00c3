#pragma once
// Whether a take sounds recorded straight from the instrument's output, with no amplifier or
// microphone in between: from the track's name, the kind word of the recording's description
// and three level figures. The intake check turns the reason into its direct-input finding.
#include <optional>
#include <string>
#include <string_view>

namespace daw::measure {

// `rms_db`: RMS level in dBFS; `crest_db`: crest factor; `air_db`: the level above 5 kHz against
// the whole power. The reason in words, or nothing.
std::optional<std::string> direct_input_reason(std::string_view track_name, std::string_view kind_word,
                                               double rms_db, double crest_db, double air_db);

}  // namespace daw::measure
