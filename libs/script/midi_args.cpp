/*
 * Turns script values into MIDI keys, controller numbers, notes and controller changes. A list or
 * a map is first laid out as one row of values in a fixed order, so both forms go through the same
 * checks. Keys and controllers given as integers are turned back into text and share one parser
 * with the names. The first field that is refused ends the call with its error. The functions keep
 * no state between calls, and limits that depend on a clip or on the timeline are not tested here.
 */
#include "script/midi_args.hpp"

#include <array>
#include <charconv>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <vector>

#include "core/unicode.hpp"
#include "core/white_space.hpp"
#include "script/errors.hpp"
#include "script/script_args.hpp"

namespace daw::script {

namespace {

// The whole text as an integer with an optional sign; nothing for anything else. Numbers too
// large for 64 bits are still integers, reported by their text.
struct WholeNumber {
    // False when the digits overflow 64 bits; value then stays 0 and means nothing, so test this
    // before reading it.
    bool fits = false;
    std::int64_t value = 0;
};
std::optional<WholeNumber> whole_number(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    // One sign at most has been taken off, so "+-5" and a lone "-" are not numbers.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // from_chars reads a leading minus but not a plus, so the plus has to go first.
    if (text[0] == '+') text.remove_prefix(1);
    WholeNumber number;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number.value);
    number.fits = ec == std::errc() && end == text.data() + text.size();
    return number;
}

// A number that fits is printed in plain form, so "+0200" is reported as 200; one that does not
// fit keeps the text it came in.
std::string number_text(const WholeNumber& number, std::string_view text) {
    return number.fits ? std::to_string(number.value) : std::string(text);
}

// The text of an integer or text value, for the key and controller parsers.
std::optional<std::string> int_or_text(const rhai::Value& value) {
    const rhai::Value& v = value.flat();
    // A float is neither of the two kinds, so 60.0 gives nothing and the caller refuses it.
    if (v.is_int()) return std::to_string(v.as_int());
    if (v.is_string()) return v.as_string();
    return std::nullopt;
}

// The values of a list element, or of a map element's keys in the given order followed by
// "channel" when present.
std::optional<std::vector<rhai::Value>> item_values(const rhai::Value& value, std::span<const char* const> keys) {
    const rhai::Value& v = value.flat();
    if (v.is_array()) return std::vector<rhai::Value>(v.as_array().begin(), v.as_array().end());
    if (!v.is_map()) return std::nullopt;
    const rhai::Map& map = v.as_map();
    std::vector<rhai::Value> out;
    // A missing key gives nothing, which the callers report as a wrong shape; keys outside the
    // list are ignored. The optional channel goes last, where the list form has it too.
    for (const char* key : keys) {
        auto it = map.find(key);
        if (it == map.end()) return std::nullopt;
        out.push_back(it->second);
    }
    if (auto it = map.find("channel"); it != map.end()) out.push_back(it->second);
    return out;
}

}  // namespace

AppResult<std::uint8_t> parse_note_key(std::string_view raw) {
    const std::string_view text = core::trim_white_space(raw);
    // Numbers are tried first, so a text of digits is judged by its range alone and never as a
    // name.
    if (auto number = whole_number(text)) {
        if (number->fits && number->value >= 0 && number->value <= 127) return static_cast<std::uint8_t>(number->value);
        return invalid(fmt::format("MIDI key {} is not 0..127", number_text(*number, text)));
    }
    const auto not_a_name = [&] { return invalid(fmt::format("{} is not a note name like C4 or F#3", text)); };
    if (text.empty()) return not_a_name();
    // The table already holds the octave shift that makes C-1 key 0: C4 is 12 * 4 + 12 = 60, and
    // Bb-1 is -12 + 23 - 1 = 10.
    static constexpr std::array<int, 7> kBase{21, 23, 12, 14, 16, 17, 19};  // A B C D E F G
    // Setting this bit turns an ASCII capital into its small letter; apart from A to G and a to g,
    // nothing lands in the tested range.
    const char letter = static_cast<char>(text[0] | 0x20);
    if (letter < 'a' || letter > 'g') return not_a_name();
    std::string_view rest = text.substr(1);
    int accidental = 0;
    // The note letter is already gone, so a b here is a flat: Bb3 has one, B3 has none. A second
    // accidental stays in rest and makes the octave unreadable.
    if (!rest.empty() && (rest[0] == '#' || rest[0] == 'b')) {
        accidental = rest[0] == '#' ? 1 : -1;
        rest.remove_prefix(1);
    }
    auto octave = whole_number(rest);
    if (!octave) return not_a_name();
    // An octave far outside MIDI's range is simply outside it, however many digits it has.
    if (!octave->fits || octave->value < -100 || octave->value > 100)
        return invalid(fmt::format("{} is outside MIDI keys 0..127", text));
    const std::int64_t key = 12 * octave->value + kBase[static_cast<std::size_t>(letter - 'a')] + accidental;
    // The accidental can cross either edge: G9 is 127, but G#9 gives 128 and Cb-1 gives -1, and
    // both are refused.
    if (key < 0 || key > 127) return invalid(fmt::format("{} is outside MIDI keys 0..127", text));
    return static_cast<std::uint8_t>(key);
}

AppResult<std::uint8_t> parse_controller_name(std::string_view raw) {
    const std::string_view text = core::trim_white_space(raw);
    if (auto number = whole_number(text)) {
        if (number->fits && number->value >= 0 && number->value <= 129) return static_cast<std::uint8_t>(number->value);
        return invalid(fmt::format("MIDI controller {} is not 0..127, 128 (aftertouch) or 129 (pitch bend)",
                                   number_text(*number, text)));
    }
    // Case, spaces and hyphens do not matter: "Pitch Bend" and "pitch-bend" both become
    // pitch_bend. A text such as "-1" was refused as a number above, before its hyphen could be
    // replaced.
    std::string name = core::ascii_lower(text);
    for (char& c : name)
        if (c == ' ' || c == '-') c = '_';
    struct Named {
        const char* name;
        std::uint8_t controller;
    };
    static constexpr std::array<Named, 16> kNames{{{"mod", 1},
                                                   {"mod_wheel", 1},
                                                   {"modulation", 1},
                                                   {"breath", 2},
                                                   {"volume", 7},
                                                   {"pan", 10},
                                                   {"expression", 11},
                                                   {"sustain", 64},
                                                   {"damper", 64},
                                                   {"sostenuto", 66},
                                                   {"soft", 67},
                                                   {"aftertouch", 128},
                                                   {"pressure", 128},
                                                   {"pitch_bend", 129},
                                                   {"pitchbend", 129},
                                                   {"bend", 129}}};
    for (const Named& n : kNames)
        if (name == n.name) return n.controller;
    return invalid(fmt::format("{} is not a MIDI controller number or name like sustain or pitch_bend", text));
}

AppResult<std::uint8_t> note_key_arg(const rhai::Value& value) {
    auto text = int_or_text(value);
    if (!text) return invalid("a MIDI key is a number 0..127 or a note name like C4");
    return parse_note_key(*text);
}

AppResult<std::uint8_t> controller_arg(const rhai::Value& value) {
    auto text = int_or_text(value);
    if (!text) return invalid("a MIDI controller is a number 0..129 or a name like sustain or pitch_bend");
    return parse_controller_name(*text);
}

float midi_control_value(std::uint8_t controller, double value) {
    // Exactly 1 counts as full scale, not as step 1 of 127. Controller 64 at 127 gives 1.0 and
    // pitch bend at 8192 about 0.5. Nothing is clamped here, so 254 on controller 7 gives 2.0.
    if (value > 1.0) value /= controller == model::kControllerPitchBend ? 16383.0 : 127.0;
    return static_cast<float>(value);
}

AppResult<model::MidiNote> midi_note_item(const rhai::Value& value) {
    static constexpr std::array<const char*, 4> kKeys{"start", "duration", "key", "velocity"};
    auto values = item_values(value, kKeys);
    // The size test matters for lists; a map that got this far has four values, or five with a
    // channel.
    if (!values || values->size() < 4 || values->size() > 5)
        return invalid("MIDI notes are [start, duration, key, velocity] or #{start, duration, key, velocity}");
    const std::vector<rhai::Value>& v = *values;
    model::MidiNote note;
    auto start = number_arg(v[0]);
    if (!start) return std::unexpected(start.error());
    auto duration = number_arg(v[1]);
    if (!duration) return std::unexpected(duration.error());
    auto key = note_key_arg(v[2]);
    if (!key) return std::unexpected(key.error());
    auto velocity = velocity_arg(v[3]);
    if (!velocity) return std::unexpected(velocity.error());
    note.start_sec = *start;
    note.duration_sec = *duration;
    note.key = *key;
    note.velocity = *velocity;
    // Without a fifth value the note keeps the channel that a new MidiNote starts with.
    if (v.size() == 5) {
        auto channel = midi_channel_arg(v[4]);
        if (!channel) return std::unexpected(channel.error());
        note.channel = *channel;
    }
    return note;
}

AppResult<model::MidiControl> midi_control_item(const rhai::Value& value) {
    static constexpr std::array<const char*, 3> kKeys{"time", "controller", "value"};
    auto values = item_values(value, kKeys);
    if (!values || values->size() < 3 || values->size() > 4)
        return invalid("MIDI controller changes are [time, controller, value] or #{time, controller, value}");
    const std::vector<rhai::Value>& v = *values;
    // The controller decides the scale of the value, so it must be known before the conversion
    // below. As it is read first, its error also wins over that of a bad time.
    auto controller = controller_arg(v[1]);
    if (!controller) return std::unexpected(controller.error());
    auto time = number_arg(v[0]);
    if (!time) return std::unexpected(time.error());
    auto number = number_arg(v[2]);
    if (!number) return std::unexpected(number.error());
    model::MidiControl control;
    control.time_sec = *time;
    control.controller = *controller;
    control.value = midi_control_value(*controller, *number);
    if (v.size() == 4) {
        auto channel = midi_channel_arg(v[3]);
        if (!channel) return std::unexpected(channel.error());
        control.channel = *channel;
    }
    return control;
}

}  // namespace daw::script
