/*
 * Turns loosely typed script values into the C++ values the session operations take, or into an
 * error text that tells the script's writer what was expected. number_arg is the shared base:
 * velocities, EQ bands, map rows, automation times and curves get their numbers through it, so its
 * refusal of text, NaN and infinity holds for them too. A conversion made of several values stops
 * at the first refusal and hands that error on unchanged. Nothing here keeps state between calls,
 * so the conversions can be used in any order.
 */
#include "script/script_args.hpp"

#include <cmath>
#include <fmt/format.h>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "script/errors.hpp"

namespace daw::script {

// Integers beyond 2^53 may be rounded on the way to double. Booleans, unit and containers are
// refused rather than read as 0 or 1.
AppResult<double> number_arg(const rhai::Value& value) {
    const rhai::Value& v = value.flat();
    double number = 0.0;
    if (v.is_float())
        number = v.as_float();
    else if (v.is_int())
        number = static_cast<double>(v.as_int());
    else if (v.is_string())
        // Quotes around a number are the usual slip: show what was given.
        return invalid(
            fmt::format("expected a number (integer or float), not the text \"{}\"", core::utf8_prefix(v.as_string(), 40)));
    else
        return invalid("expected a number (integer or float)");
    // Only the float branch can fail here, since every 64-bit integer converts to a finite double.
    if (!std::isfinite(number)) return invalid("numeric argument must be finite");
    return number;
}

AppResult<float> velocity_arg(const rhai::Value& value) {
    auto number = number_arg(value);
    if (!number) return std::unexpected(number.error());
    // The integer 1 counts as full velocity, not as 1/127: 1 stays 1.0, while 64 becomes 64/127,
    // about 0.504. No range is enforced here, so 254 gives 2.0 and a negative number passes
    // through unchanged.
    double v = *number > 1.0 ? *number / 127.0 : *number;
    return static_cast<float>(v);
}

AppResult<std::uint8_t> midi_channel_arg(const rhai::Value& value) {
    const rhai::Value& v = value.flat();
    // The cast to unsigned lets one comparison cover both ends: -1 becomes 2^64-1 and is refused
    // like 16. A float such as 3.0 is refused too.
    if (!v.is_int() || static_cast<std::uint64_t>(v.as_int()) > 15) return invalid("a MIDI channel is 0..15");
    return static_cast<std::uint8_t>(v.as_int());
}

AppResult<std::uint64_t> id_arg(std::int64_t value) {
    if (value < 0) return invalid("IDs cannot be negative");
    return static_cast<std::uint64_t>(value);
}

AppResult<model::TrackId> track_id_arg(const rhai::Value& value) {
    // The kind is not tested here, so callers pass a value already known to be an integer; id_arg
    // then checks only the sign.
    auto id = id_arg(value.flat().as_int());
    if (!id) return std::unexpected(id.error());
    return model::TrackId{*id};
}

AppResult<model::ClipId> clip_id_arg(const rhai::Value& value) {
    auto id = id_arg(value.flat().as_int());
    if (!id) return std::unexpected(id.error());
    return model::ClipId{*id};
}

AppResult<ParamSelector> plugin_param_arg(const rhai::Value& value) {
    const rhai::Value& v = value.flat();
    if (v.is_int()) {
        const auto id = static_cast<std::uint64_t>(v.as_int());
        // A negative ID wraps to a huge unsigned number in the cast above, so it is refused here
        // as well: -1 becomes 2^64-1. Without this check the narrowing would silently select
        // another parameter.
        if (id > 0xFFFFFFFFull) return invalid("parameter ID must fit 32 bits");
        return ParamSelector(static_cast<std::uint32_t>(id));
    }
    if (v.is_string()) return ParamSelector(v.as_string());
    return invalid("a parameter is named by its ID or name");
}

AppResult<NumberOrText> number_or_text_arg(const rhai::Value& value) {
    const rhai::Value& v = value.flat();
    // Text has to be taken before number_arg, which refuses strings. Numeric text is not parsed:
    // "12" stays text.
    if (v.is_string()) return NumberOrText(v.as_string());
    auto number = number_arg(v);
    if (!number) return std::unexpected(number.error());
    return NumberOrText(*number);
}

AppResult<std::string> audio_input_arg(const rhai::Value& value) {
    const rhai::Value& v = value.flat();
    // Index 2 and the text "2" give the same result, so whoever resolves the input cannot tell
    // them apart. The sign of an index is not checked here.
    if (v.is_int()) return std::to_string(v.as_int());
    if (v.is_string()) return v.as_string();
    return invalid("an audio input is named by its index or name");
}

AppResult<model::MixerParam> mixer_target_arg(const std::string& text) {
    // Only ASCII letters are folded, so "Fader" and "PAN" match. The error below quotes the text
    // as the script wrote it.
    const std::string lower = core::ascii_lower(text);
    if (lower == "volume" || lower == "fader" || lower == "gain") return model::MixerParam::volume();
    if (lower == "pan") return model::MixerParam::pan();
    if (lower == "mute") return model::MixerParam::mute();
    return invalid(fmt::format("mixer control {}: use \"volume\", \"pan\" or \"mute\" (sends: automate_send)", text));
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two bytes read as an unsigned hexadecimal number; a plus sign may lead one digit.
std::optional<std::uint8_t> hex_pair(char a, char b) {
    // The last character must be a digit in either form, so it is checked first: "+f" gives 15,
    // while "f+" is refused.
    const int low = hex_digit(b);
    if (low < 0) return std::nullopt;
    if (a == '+') return static_cast<std::uint8_t>(low);
    const int high = hex_digit(a);
    if (high < 0) return std::nullopt;
    // The largest pair, "ff", gives 15 * 16 + 15 = 255, so the result fits the byte.
    return static_cast<std::uint8_t>(high * 16 + low);
}

}  // namespace

AppResult<std::optional<model::Color>> color_arg(const std::string& text) {
    // Blanks are trimmed once, before the "#" signs go, so a blank between "#" and the digits
    // stays and makes the text invalid.
    std::string_view rest = core::trim_white_space(text);
    while (rest.starts_with('#')) rest.remove_prefix(1);
    // Success with an empty optional means "no colour", which callers must keep apart from the
    // error returned for a malformed text.
    if (rest.empty()) return std::optional<model::Color>();
    // The length is counted in bytes and must be exactly six, which keeps the fixed indexes below
    // in range. "#ff8000" gives 255, 128, 0; the short form "#f80" is refused.
    if (rest.size() == 6) {
        auto r = hex_pair(rest[0], rest[1]);
        auto g = hex_pair(rest[2], rest[3]);
        auto b = hex_pair(rest[4], rest[5]);
        if (r && g && b) return std::optional<model::Color>(model::Color{*r, *g, *b});
    }
    return invalid(fmt::format("colour {} is not \"#rrggbb\"", rhai::Value(text).to_debug()));
}

AppResult<model::EqBand> eq_band_arg(const rhai::Value& value) {
    const rhai::Value& v = value.flat();
    if (!v.is_map()) return invalid("an EQ band is #{hz, db, q, shape}");
    const rhai::Map& map = v.as_map();
    // Unknown keys are refused before any field is read; otherwise a misspelt optional field would
    // be ignored and its default used in silence.
    for (const auto& [key, item] : map) {
        if (key != "hz" && key != "db" && key != "q" && key != "shape")
            return invalid(fmt::format("unknown EQ band field {} (hz, db, q, shape)", key));
    }
    model::EqBand band;
    // These defaults stand when db or q is absent. An absent shape leaves the one a new EqBand
    // starts with.
    band.gain_db = 0.0;
    band.q = 1.0;
    if (auto shape = map.find("shape"); shape != map.end()) {
        const rhai::Value& s = shape->second.flat();
        // A shape that is not text is rendered as text, so it reaches the error below and is shown
        // there: shape: 3 is reported as EQ band shape 3.
        const std::string text = s.is_string() ? s.as_string() : s.to_display();
        if (text == "peak")
            band.shape = model::BandShape::Peak;
        else if (text == "low_shelf")
            band.shape = model::BandShape::LowShelf;
        else if (text == "high_shelf")
            band.shape = model::BandShape::HighShelf;
        else
            return invalid(fmt::format("EQ band shape {} (peak, low_shelf, high_shelf)", text));
    }
    auto hz = map.find("hz");
    // hz is the one required field. Frequency, gain and width are only checked to be finite
    // numbers here, not to lie in a range.
    if (hz == map.end()) return invalid("an EQ band needs hz");
    auto frequency = number_arg(hz->second);
    if (!frequency) return std::unexpected(frequency.error());
    band.frequency_hz = *frequency;
    if (auto db = map.find("db"); db != map.end()) {
        auto gain = number_arg(db->second);
        if (!gain) return std::unexpected(gain.error());
        band.gain_db = *gain;
    }
    if (auto q = map.find("q"); q != map.end()) {
        auto width = number_arg(q->second);
        if (!width) return std::unexpected(width.error());
        band.q = *width;
    }
    return band;
}

AppResult<SnapshotOptions> snapshot_options_arg(const rhai::Map& map) {
    for (const auto& [key, value] : map) {
        if (key != "midi_notes" && key != "plugin_params")
            return invalid(fmt::format("unknown snapshot option {} (midi_notes, plugin_params)", key));
    }
    SnapshotOptions options;
    // Each option name is paired with the address of its field, so one loop handles both. A new
    // option needs an entry here and in the key check above.
    for (auto [key, flag] : {std::pair<const char*, bool*>{"midi_notes", &options.midi_notes},
                             std::pair<const char*, bool*>{"plugin_params", &options.plugin_params}}) {
        auto it = map.find(key);
        // An absent option keeps the default of SnapshotOptions.
        if (it == map.end()) continue;
        const rhai::Value& v = it->second.flat();
        // There is no conversion to a truth value: 1 or "true" is refused.
        if (!v.is_bool()) return invalid(fmt::format("snapshot option {} must be true or false", key));
        *flag = v.as_bool();
    }
    return options;
}

AppResult<std::vector<std::vector<double>>> points_arg(const rhai::Array& rows, std::size_t width) {
    // Checked before the reserve and the copying, so an oversized table costs nothing. An empty
    // table passes and gives an empty result.
    if (rows.size() > 4097) return invalid("too many map entries");
    std::vector<std::vector<double>> out;
    out.reserve(rows.size());
    for (const rhai::Value& row_value : rows) {
        const rhai::Value& row = row_value.flat();
        if (!row.is_array()) return invalid("expected an array of numeric rows");
        const rhai::Array& items = row.as_array();
        // Every row that comes out has exactly this width, so callers may index the columns
        // without checking again.
        if (items.size() != width) return invalid(fmt::format("each map row needs {} numbers", width));
        std::vector<double> numbers;
        numbers.reserve(width);
        for (const rhai::Value& item : items) {
            auto number = number_arg(item);
            if (!number) return std::unexpected(number.error());
            numbers.push_back(*number);
        }
        out.push_back(std::move(numbers));
    }
    return out;
}

AppResult<std::vector<std::uint8_t>> controller_list_arg(const rhai::Array& items) {
    std::vector<std::uint8_t> out;
    for (const rhai::Value& item : items) {
        const rhai::Value& v = item.flat();
        // The range is tested on the full integer, before the narrowing; otherwise 300 would turn
        // into controller 44. Order and duplicates are kept.
        if (!v.is_int() || v.as_int() < 0 || v.as_int() > 127) return invalid("controllers are 0..127");
        out.push_back(static_cast<std::uint8_t>(v.as_int()));
    }
    return out;
}

AppResult<std::int64_t> count_to_script_int(std::uint64_t count) {
    // Beyond INT64_MAX the cast would give a negative count: 2^63 would reach the script as -2^63.
    if (count > static_cast<std::uint64_t>(INT64_MAX))
        return invalid("playback counter exceeds Rhai's signed 64-bit range");
    return static_cast<std::int64_t>(count);
}

namespace {
constexpr const char* kPointForm = "automation points are [seconds, value] or #{time, value}";
}  // namespace


AppResult<std::vector<model::AutomationPoint>> automation_points_arg(
    const rhai::Array& items, const std::function<AppResult<double>(const rhai::Value&)>& value_of) {
    // Sized up front because both passes fill the same entry by index: the first writes curve, the
    // second time and value. A pair, or a map without a curve, keeps the default curve.
    std::vector<model::AutomationPoint> points(items.size());
    // This pass settles the form of every element, which is what lets the next one index [0] and
    // [1] and dereference find() without tests. It also fixes which error wins: a malformed last
    // element is reported before a non-numeric time in the first.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const rhai::Value& item = items[i].flat();
        if (item.is_array()) {
            if (item.as_array().size() != 2) return invalid(kPointForm);
        } else if (item.is_map()) {
            const rhai::Map& map = item.as_map();
            if (!map.contains("time") || !map.contains("value")) return invalid(kPointForm);
            if (auto curve = map.find("curve"); curve != map.end()) {
                auto number = number_arg(curve->second);
                if (!number) return std::unexpected(number.error());
                points[i].curve = *number;
            }
        } else {
            return invalid(kPointForm);
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        const rhai::Value& item = items[i].flat();
        const bool pair = item.is_array();
        const rhai::Value& time_value = pair ? item.as_array()[0] : item.as_map().find("time")->second;
        const rhai::Value& value_value = pair ? item.as_array()[1] : item.as_map().find("value")->second;
        auto time = number_arg(time_value);
        if (!time) return std::unexpected(time.error());
        // value_of runs only once the element's time has been accepted, and its own error is
        // passed on as it is. Points keep the order of the script; they are not sorted here.
        auto value = value_of(value_value);
        if (!value) return std::unexpected(value.error());
        points[i].time_sec = *time;
        points[i].value = *value;
    }
    return points;
}


}  // namespace daw::script
