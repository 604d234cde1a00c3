#pragma once
// Short value texts of the window's small panels: the pitch-note editor's per-note parameters, a
// plug-in parameter's line in the spoken lists, a video job's time line, and the name order of
// plug-ins in the accessible lists.
#include <cstdint>
#include <string>
#include <string_view>

#include "plugin/protocol.hpp"

namespace daw::shell {

// Kinds 0-5: "Flat.", "Vib.", "Form.", "Tilt.", "Vol.", "Quant." (other kinds read as 5); translated.
std::string_view note_param_label(std::uint8_t kind);
// "40 %" (kinds 0, 1, 5 and others: the value times 100), "+12 ¢" (2), "+1.25 st" (3), "-3.5 dB" (4).
std::string note_param_value_text(std::uint8_t kind, double value);

// "{name}: {value}": the plug-in's own display text when it has one that is not blank, else the
// value rounded half away from zero for a stepped parameter, or with two decimals.
std::string parameter_line(const plugin::ParamInfo& parameter);

// A key's name with the sharp sign and its octave (floor(pitch / 12) - 1): "C4", "C♯4", "B-1".
std::string key_label(int pitch);

// "2:05": whole seconds (rounded; negative counts as 0) as minutes, a colon and two-digit seconds.
std::string minutes_seconds_text(double seconds);
// "{} so far", and " · about {} left" while 0.02 < fraction < 0.999 (the rest estimated from the
// pace so far), both translated.
std::string video_job_time_text(double fraction, double elapsed_seconds);

// Plug-in names in the order of their full Unicode lower case, byte by byte, a prefix first.
bool plugin_name_less(std::string_view a, std::string_view b);

}  // namespace daw::shell
