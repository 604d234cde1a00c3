#pragma once
// The entries of the input and device choosers: device inputs, the computer's own sound, input
// channel pairs and singles, and output devices. The combo boxes draw these lists as they are.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/gui_command.hpp"
#include "shell/settings.hpp"

namespace daw::mixer {

// The computer's own sound: "PC sound (without Sonavel)" or a name beginning "Loopback: ".
bool is_computer_sound_name(std::string_view name);

struct AudioInputInfo {
    std::string name;
    std::uint16_t channels = 0;
};

// One row of an audio input list. A heading, a separator and an explanation are not choices.
struct InputListRow {
    enum class Kind { Choice, Separator, Heading, Empty };
    Kind kind = Kind::Choice;
    std::string label;    // shown (choices: the display name)
    std::string value;    // the full input name a choice stores
    std::string hover;    // hover text, empty for none
    bool operator==(const InputListRow&) const = default;
};
// Device inputs first, then, under a heading, the computer-sound inputs; "No audio inputs found"
// when the list is empty.
std::vector<InputListRow> audio_input_rows(const std::vector<AudioInputInfo>& inputs);

struct ChannelChoice {
    std::uint16_t first = 0;  // 0-based
    std::uint16_t width = 0;  // 1 or 2
    bool operator==(const ChannelChoice&) const = default;
};
// "In 3+4" for a pair, "In 3" for one channel.
std::string channel_text(ChannelChoice choice);
// The stereo pairs first, then every single channel, for a device of `device_channels` channels.
std::vector<ChannelChoice> input_channel_choices(std::uint16_t device_channels);

// The record panel's channel box is 58 points wide. Its text must read whole: when it does not fit
// beside the list arrow the arrow goes, and a text too long even then widens the box to hold it.
struct ChannelBoxFit {
    float width = 58.0f;
    bool arrow = true;
    bool operator==(const ChannelBoxFit&) const = default;
};
ChannelBoxFit channel_box_fit(float text_width, float padding_x, float arrow_width);

// One entry of an output device list: its label and the device name it stands for (none: the
// system default).
struct OutputRow {
    std::string label;
    std::optional<std::string> value;
    bool separator = false;
    bool operator==(const OutputRow&) const = default;
};
// "System default", then the devices.
std::vector<OutputRow> output_device_rows(const std::vector<std::string>& names);
// The session's "Stereo out": "Default ({default_text})" standing for the default device, a
// separator, "System default", then the devices.
std::vector<OutputRow> session_output_rows(const std::vector<std::string>& names,
                                           const std::optional<std::string>& default_choice,
                                           std::string_view default_text);

// The closed text of the session's output box: "Stereo out → {}" with the device this session
// plays on, "Stereo out → Default device" while it plays on the default one.
std::string session_output_text(const std::optional<std::string>& session_output);

// The command a combo box's change means: sent only when the working copy differs from the
// value copied before drawing.
template <class T>
bool choice_changed(const T& before, const T& working) {
    return !(before == working);
}

// A new default input: kept with its channels left to the engine (0 and 0), and opened for the
// selected track at once; none closes the session's input.
struct DefaultInputChange {
    std::optional<shell::InputDeviceChoice> stored;
    gui::cmd::SetAudioInput open;
};
DefaultInputChange default_input_change(const std::optional<std::string>& name, std::optional<model::TrackId> selected);
// The default input's channel box shows only while the open input is the default one.
bool default_channels_shown(const std::optional<std::string>& open_input, const std::optional<shell::InputDeviceChoice>& stored);

// The input meter's hover text: "Input +0.0 dB", or "Input −∞ dB" at 0.000001 and below.
std::string input_level_text(float peak);

// The share of the Record button's colour in its glow while recording, pulsing with the toolkit's
// time in seconds: 0.12 to 0.20, a period of a quarter of pi.
float record_glow_share(double seconds);

// Peak hold of an input meter: the larger of the peak and the hold falling by 8 % a frame; a hold
// that is not a number restarts at the peak.
float meter_hold_step(float hold, float peak);

}  // namespace daw::mixer
