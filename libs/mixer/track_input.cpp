/*
 * Works out the texts and commands for a track's audio input row. The display functions share one
 * channel text, and a change of the working copies is turned into an ordered list of commands for
 * the caller to send.
 */
#include "mixer/track_input.hpp"

#include "mixer/inputs.hpp"
#include "shell/translation.hpp"

namespace daw::mixer {

namespace {
// Any width other than 2 reads as one channel, so 0 gives a mono text too.
std::string pair_text(std::uint16_t first, std::uint16_t width) {
    return channel_text(ChannelChoice{first, static_cast<std::uint16_t>(width == 2 ? 2 : 1)});
}
}  // namespace

InputChooser input_chooser_for(const model::Track& track, bool audio_input_open) {
    if (track.instrument) return InputChooser::Midi;
    return audio_input_open ? InputChooser::TrackChannels : InputChooser::AudioInput;
}

std::string transport_channels_text(const OpenAudioInput& open) {
    return shell::tr_format("As in the transport ({})", pair_text(open.first, open.width));
}

std::string track_channels_text(const std::optional<model::TrackInput>& own, const OpenAudioInput& open) {
    return own ? pair_text(own->first, own->channels) : transport_channels_text(open);
}

std::vector<gui::GuiCommand> track_input_commands(model::TrackId track, const std::optional<model::TrackInput>& stored,
                                                  const OpenAudioInput& open,
                                                  const std::optional<model::TrackInput>& working,
                                                  const std::optional<std::string>& working_name) {
    std::vector<gui::GuiCommand> out;
    // No name chosen differs from the open name, so it takes the other-input path below.
    if (working_name == open.name) {
        if (working == stored) return out;
        out.push_back(gui::cmd::SetTrackInput{track, working});
        // A pair equal to the open channels needs no reopening: with 3 and 4 open, choosing 3 and
        // 4 sends just the track's pair. Going back to following the transport does not reopen
        // either.
        if (working && (working->first != open.first || working->channels != open.width))
            out.push_back(gui::cmd::SetAudioInput{track, open.name, working->first, working->channels});
        return out;
    }
    // Cleared before the new input is opened, as the pair was chosen on the old device.
    if (stored) out.push_back(gui::cmd::SetTrackInput{track, std::nullopt});
    out.push_back(gui::cmd::SetAudioInput{track, working_name, 0, 0});
    return out;
}

}  // namespace daw::mixer
