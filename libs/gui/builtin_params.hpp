#pragma once
// The built-in instruments' parameters as the window shows them. Their names, groups and value
// texts are this program's own words, so they are shown in the interface language; an outside
// plug-in's parameters are its maker's words and stay as they are.
#include <string>
#include <string_view>
#include <vector>

#include "plugin/protocol.hpp"

namespace daw::gui {

// Whether the plug-in is one of the built-in instruments.
bool is_builtin_instrument(std::string_view plugin_id);

// A value text of a built-in instrument: a value's name ("Saw"), or a number with its unit
// ("6.00 kHz", "-6.0 dB", "+2 st"), in the interface language.
std::string tr_param_value(std::string_view text);

// A value typed for a parameter of a built-in instrument, with a unit symbol of the interface
// language after the number ("3 кГц"), or a value's name in that language ("Меандр"), written as the
// instrument reads it ("3 kHz", "Square"); any other text
// and any other plug-in's as typed.
std::string english_param_text(std::string_view plugin_id, std::string_view typed);

// The parameters' names, groups and value texts in the interface language when the plug-in is a
// built-in instrument; otherwise unchanged.
void translate_params(std::string_view plugin_id, std::vector<plugin::ParamInfo>& params);

}  // namespace daw::gui
