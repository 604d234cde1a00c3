#pragma once
// Conversions of script values given to "any value" parameters. Every conversion reads through a
// shared value and refuses with an Invalid error before any work, so a failed call changes nothing.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/effects.hpp"
#include "model/ids.hpp"
#include "model/plugin.hpp"
#include "model/track.hpp"
#include "rhai/value.hpp"
#include "script/app_error.hpp"
#include "script/snapshot.hpp"

namespace daw::script {

// A finite number from an integer or a float.
AppResult<double> number_arg(const rhai::Value& value);
// number_arg, then above 1 read as a 7-bit MIDI value.
AppResult<float> velocity_arg(const rhai::Value& value);
AppResult<std::uint8_t> midi_channel_arg(const rhai::Value& value);
// A non-negative integer ID; "IDs cannot be negative" otherwise.
AppResult<std::uint64_t> id_arg(std::int64_t value);
// A track ID from an integer script value (id_arg's rule).
AppResult<model::TrackId> track_id_arg(const rhai::Value& value);
// A clip ID from an integer script value (id_arg's rule).
AppResult<model::ClipId> clip_id_arg(const rhai::Value& value);

// A plug-in parameter named by its 32-bit ID or by its name.
using ParamSelector = std::variant<std::uint32_t, std::string>;
AppResult<ParamSelector> plugin_param_arg(const rhai::Value& value);
using NumberOrText = std::variant<double, std::string>;
AppResult<NumberOrText> number_or_text_arg(const rhai::Value& value);
// An audio input named by its index (as decimal text) or its name.
AppResult<std::string> audio_input_arg(const rhai::Value& value);

AppResult<model::MixerParam> mixer_target_arg(const std::string& text);
// No colour for an empty text (after blanks and leading "#"), else "#rrggbb".
AppResult<std::optional<model::Color>> color_arg(const std::string& text);
AppResult<model::EqBand> eq_band_arg(const rhai::Value& value);
AppResult<SnapshotOptions> snapshot_options_arg(const rhai::Map& map);
// Rows of exactly `width` numbers, at most 4097 rows.
AppResult<std::vector<std::vector<double>>> points_arg(const rhai::Array& rows, std::size_t width);
AppResult<std::vector<std::uint8_t>> controller_list_arg(const rhai::Array& items);
// Automation points as [time, value] or #{time, value, curve?}. Every element's form and curve are
// checked first; then time and value are read element by element, the value by `value_of`.
AppResult<std::vector<model::AutomationPoint>> automation_points_arg(
    const rhai::Array& items, const std::function<AppResult<double>(const rhai::Value&)>& value_of);

// A count or ID as a script integer; above the signed range it is refused.
AppResult<std::int64_t> count_to_script_int(std::uint64_t count);

}  // namespace daw::script
