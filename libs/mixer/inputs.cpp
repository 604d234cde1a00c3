#include "mixer/inputs.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "tools/audio_input_ops.hpp"
#include "mixer/fader_law.hpp"
#include "shell/display_names.hpp"
#include "shell/translation.hpp"

namespace daw::mixer {

bool is_computer_sound_name(std::string_view name) { return tools::is_loopback_input(name); }

std::vector<InputListRow> audio_input_rows(const std::vector<AudioInputInfo>& inputs) {
    using Kind = InputListRow::Kind;
    std::vector<InputListRow> rows;
    if (inputs.empty()) {
        rows.push_back({Kind::Empty, "No audio inputs found", {}, {}});
        return rows;
    }
    for (const AudioInputInfo& in : inputs)
        if (!is_computer_sound_name(in.name)) rows.push_back({Kind::Choice, shell::device_display_name(in.name), in.name, {}});
    const bool any_computer = std::any_of(inputs.begin(), inputs.end(),
                                          [](const AudioInputInfo& in) { return is_computer_sound_name(in.name); });
    if (!any_computer) return rows;
    rows.push_back({Kind::Separator, {}, {}, {}});
    rows.push_back({Kind::Heading, "COMPUTER SOUND", {},
                    "Record what plays on the computer: a browser, a player, the desktop. Monitoring turns off "
                    "for these inputs"});
    for (const AudioInputInfo& in : inputs) {
        if (!is_computer_sound_name(in.name)) continue;
        std::string hover = in.name == shell::kPcSoundInput
                                ? "What other programs play, without Sonavel itself: the project playing while you "
                                  "record is not recorded again"
                                : "Everything this output plays, Sonavel included";
        rows.push_back({Kind::Choice, shell::device_display_name(in.name), in.name, std::move(hover)});
    }
    return rows;
}

std::string channel_text(ChannelChoice choice) {
    if (choice.width == 2) return shell::tr_format("In {}+{}", choice.first + 1, choice.first + 2);
    return shell::tr_format("In {}", choice.first + 1);
}

ChannelBoxFit channel_box_fit(float text_width, float padding_x, float arrow_width) {
    constexpr float kWidth = 58.0f;
    const float bare = text_width + 2 * padding_x;
    if (bare + arrow_width <= kWidth) return {kWidth, true};
    return {std::max(kWidth, bare), false};
}

float record_glow_share(double seconds) {
    return static_cast<float>(0.12 + 0.08 * std::abs(std::sin(4.0 * seconds)));
}

std::vector<ChannelChoice> input_channel_choices(std::uint16_t device_channels) {
    std::vector<ChannelChoice> choices;
    for (std::uint16_t k = 0; k < device_channels / 2; ++k)
        choices.push_back({static_cast<std::uint16_t>(2 * k), 2});
    for (std::uint16_t k = 0; k < device_channels; ++k) choices.push_back({k, 1});
    return choices;
}

std::vector<OutputRow> output_device_rows(const std::vector<std::string>& names) {
    std::vector<OutputRow> rows{{"System default", std::nullopt, false}};
    for (const std::string& n : names) rows.push_back({shell::device_display_name(n), n, false});
    return rows;
}

std::vector<OutputRow> session_output_rows(const std::vector<std::string>& names,
                                           const std::optional<std::string>& default_choice,
                                           std::string_view default_text) {
    std::vector<OutputRow> rows{{fmt::format("Default ({})", default_text), default_choice, false},
                                {{}, std::nullopt, true}};
    const std::vector<OutputRow> devices = output_device_rows(names);
    rows.insert(rows.end(), devices.begin(), devices.end());
    return rows;
}

std::string session_output_text(const std::optional<std::string>& session_output) {
    return session_output ? shell::tr_format("Stereo out → {}", shell::device_display_name(*session_output)) : std::string(shell::tr("Stereo out → Default device"));
}

DefaultInputChange default_input_change(const std::optional<std::string>& name, std::optional<model::TrackId> selected) {
    DefaultInputChange change;
    if (name) change.stored = shell::InputDeviceChoice{*name, 0, 0};
    change.open = gui::cmd::SetAudioInput{selected, name, 0, 0};
    return change;
}

bool default_channels_shown(const std::optional<std::string>& open_input, const std::optional<shell::InputDeviceChoice>& stored) {
    return open_input && stored && *open_input == stored->name;
}

float meter_hold_step(float hold, float peak) {
    if (std::isnan(hold)) hold = peak;
    return std::max(peak, hold * 0.92f);
}

std::string input_level_text(float peak) { return shell::tr_format("Input {}", peak_db_text(peak)); }

}  // namespace daw::mixer
