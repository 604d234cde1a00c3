#pragma once
// How the hearing side sits in the desktop window: the window's keys in the key numbers of the
// bindings, the frame's input events handed over and taken back, and the hearing record kept in
// step with the window's own state (selection, cursor, settings, recent projects) in both
// directions.
#include <cstdint>
#include <optional>
#include <vector>

#include "hearing/window.hpp"
#include "shell/input_queue.hpp"
#include "shell/window_state.hpp"

namespace daw::hearing {

// The key number of a toolkit key code; none for keys the bindings cannot name.
std::optional<std::uint8_t> hearing_key(int toolkit_key);

// The frame's events that nothing has consumed yet, in the hearing form, with the position of
// the window's event each one came from.
struct RoutedInput {
    std::vector<InputEvent> events;
    std::vector<std::size_t> origin;
};
// `keep`: a key the window keeps for itself (it stays out of the routed events).
RoutedInput route_input(const shell::InputFrame& input, std::optional<shell::KeyChord> keep = std::nullopt);
// Marks consumed every window event whose routed copy is no longer in `remaining`.
void consume_taken(shell::InputFrame& input, const RoutedInput& routed, const std::vector<InputEvent>& remaining);

// Copies what the keyboard commands and lists read from the window into the hearing record.
void sync_from_window(HearingWindow& hearing, const shell::WindowState& state);
// The hearing record's fields that go back to the window, as they were before the frame's work.
struct LinkedFields {
    std::optional<model::TrackId> selected_track;
    std::set<model::ClipId> selected_clips;
    std::optional<model::ClipId> focused_audio_clip, focused_midi_clip;
    double cursor = 0.0;
    std::optional<double> play_start;
    HearingSettings settings;
};
LinkedFields linked_fields(const HearingWindow& hearing);
// Hands back what the frame's work changed: selection, cursor, play start, settings.
void sync_to_window(const HearingWindow& hearing, const LinkedFields& before, shell::WindowState& state);
// Moves the window's queued texts (and a pause it asked for) into the speech state.
void take_window_announcements(HearingWindow& hearing, shell::WindowState& state);

}  // namespace daw::hearing
