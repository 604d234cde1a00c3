#pragma once
// The controls a mixer strip and the inspector share: the output choice, the insert and send slot
// lists, the level and pan slider row, and the parameter windows the insert slots open.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mixer/inputs.hpp"
#include "mixer/mixer_views.hpp"
#include "model/midi.hpp"
#include "model/project.hpp"
#include "shell/themes.hpp"

namespace daw::mixer {

// A strip's colour: the track's own, else the automatic one of its place in the track list.
inline shell::Colour strip_colour(const shell::ThemePalette& p, const model::Track& track, std::size_t index) {
    if (track.color) return shell::Colour{track.color->red, track.color->green, track.color->blue, 255};
    return p.channel_colour(index);
}

// The output combo box, `width` points wide.
void output_choice(shell::FrameContext& ctx, const model::Project& project, const model::Track& track, float width);

// A channel's insert column: its instrument row, its chain and the empty slots, topped up with
// blank rows to `fill_rows`; `channel` 0 is the master. `detail` adds the note and failure lines.
void insert_slot_list(shell::FrameContext& ctx, const model::Project& project, model::TrackId channel,
                      const model::PluginInsert* instrument, const model::CowList<model::PluginInsert>& inserts,
                      shell::Colour accent, std::size_t fill_rows, bool detail, float width);

// A track's sends and the empty slots that add one, topped up with blank rows to `fill_rows`.
void send_slot_list(shell::FrameContext& ctx, const model::Project& project, const model::Track& track,
                    std::size_t fill_rows, float width);

// One row of the inspector: a caption, a slider and a number field over a level or a pan.
void level_pan_slider(shell::FrameContext& ctx, std::string_view caption, const model::ValueTarget& target, double value,
                      std::string_view owner);

// MIDI learn on the last drawn control: its hover text `hover` with the mapping's "MIDI: …" line,
// and the right-click menu that learns or forgets the target's controller.
void attach_midi_learn(shell::FrameContext& ctx, const model::MidiTarget& target, std::string_view hover);
// The small "M" button beside a control: a click learns (or cancels), a right click forgets.
void midi_learn_button(shell::FrameContext& ctx, const model::MidiTarget& target);

// The session's MIDI and audio input choosers, `width` points wide: the open one shows, a click
// refreshes the list, and a choice opens it with the selected track as the live track.
void midi_input_combo(shell::FrameContext& ctx, float width);
void audio_input_combo(shell::FrameContext& ctx, float width);

// The entries of an audio input list inside an open combo box: device inputs, then the
// computer's own sound under its heading; a click writes the input's full name into `working`.
// `key` starts the entries' accessibility ids.
void audio_input_list(shell::FrameContext& ctx, std::optional<std::string>& working, std::string_view key);
// The channel entries of a device of `device_channels` channels: the pairs, then the singles.
void input_channels_list(shell::FrameContext& ctx, std::uint16_t device_channels, ChannelChoice& working,
                         std::string_view key);

// The plug-in picker's body, inside the popup an empty insert slot opened: a pick goes to the
// window state's picker target.
void plugin_picker(shell::FrameContext& ctx);

// The parameter windows of the inserts the slots opened; those whose insert is gone close.
void draw_parameter_windows(shell::FrameContext& ctx);

}  // namespace daw::mixer
