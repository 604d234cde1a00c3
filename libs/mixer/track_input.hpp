#pragma once
// The inspector's input row of an ordinary track: which chooser it shows, and what a choice in
// the track's channel list sends, so that the track keeps its own pair or follows the transport.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/gui_command.hpp"
#include "model/track.hpp"

namespace daw::mixer {

enum class InputChooser : std::uint8_t { Midi, AudioInput, TrackChannels };
// An instrument track chooses the MIDI input; an audio track the audio input while none is open,
// else the channels of the open one it records.
InputChooser input_chooser_for(const model::Track& track, bool audio_input_open);

// The audio input the session has open.
struct OpenAudioInput {
    std::string name;
    std::uint16_t first = 0, width = 0, device_channels = 0;
};

// "As in the transport (In 1+2)".
std::string transport_channels_text(const OpenAudioInput& open);
// The closed box's text: the track's own pair, else the transport's.
std::string track_channels_text(const std::optional<model::TrackInput>& own, const OpenAudioInput& open);

// The commands a change of the working copies means, in order: a new pair for the track (and the
// input reopened on it when the open input records other channels), or, for another input
// picked, the track's own pair cleared and that input opened with the engine's channels.
std::vector<gui::GuiCommand> track_input_commands(model::TrackId track, const std::optional<model::TrackInput>& stored,
                                                  const OpenAudioInput& open,
                                                  const std::optional<model::TrackInput>& working,
                                                  const std::optional<std::string>& working_name);

}  // namespace daw::mixer
