#pragma once
// Playing the project live from a MIDI keyboard: the input ports, the decoder that runs on the
// MIDI layer's thread (notes and unclaimed controllers straight into the graph's live queue,
// mapped controllers and everything while MIDI learn waits over a channel to the session), the
// live track, single live notes, and MIDI takes recorded into a clip on the track armed at their
// start. The operations run under the session lock; the decoder takes no lock.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/midi_devices.hpp"
#include "graph/midi_queue.hpp"
#include "model/ids.hpp"
#include "script/midi_input_state.hpp"
#include "script/session.hpp"

namespace daw::script {

inline constexpr std::string_view kMidiClientName = "Sonavel input";

struct OpenMidiInput {
    std::string name;
    std::unique_ptr<engine::MidiInputConnection> connection;
};

// A take from its arming until its clip is made. Its events are read from the record ring at
// the first stop and kept here, so a stop that fails loses nothing and can be tried again.
struct MidiTake {
    model::TrackId track;
    std::uint64_t start_frame = 0;
    std::uint64_t start_index = 0;
    std::optional<std::vector<graph::RecordedMidiEvent>> events;
    std::uint64_t stop_frame = 0;
};

// What the input callback owns.
struct LiveMidiSink {
    std::shared_ptr<MidiChangeChannel> channel;
    std::shared_ptr<graph::LiveMidiQueues> queues;
    std::shared_ptr<MidiControllerBlock> filter;
};
LiveMidiSink clone_live_midi_sink(ScriptSession& session);

// One whole message; what it cannot use it drops. Allocates nothing, takes no lock.
void decode_live_midi(const LiveMidiSink& sink, std::span<const std::uint8_t> message) noexcept;

// The first rule that matches: a decimal index below the count ("+1" too), a name equal ignoring
// ASCII case, the first name containing the text in lower case.
std::optional<std::size_t> choose_input(const std::vector<std::string>& names, std::string_view text);

// One display name per listed port, in order: a name the device layer could not read is "MIDI
// input"; names are neither trimmed nor made unique.
std::vector<std::string> midi_input_names(std::vector<std::string> ports);
AppResult<std::vector<std::string>> midi_inputs_op(ScriptSession& session);
// Closes any open input first; the opened port's name.
AppResult<std::string> open_midi_input_op(ScriptSession& session, std::string_view text);
void close_midi_input_op(ScriptSession& session);
std::optional<std::string> midi_input_name(const ScriptSession& session);

// Setting or clearing the live track rebuilds the live graph when playback is open.
AppResult<void> set_live_track_op(ScriptSession& session, std::optional<model::TrackId> track);
AppResult<void> play_live_note(ScriptSession& session, std::uint32_t key, double velocity, std::uint32_t channel);

AppResult<void> arm_midi_recording(ScriptSession& session);
// Ends the take: a MIDI clip "Recording" on the track armed at its start, or nothing when no take
// runs or nothing was played. The take is cleared only once its clip is made.
AppResult<std::optional<model::ClipId>> record_midi_op(ScriptSession& session);

}  // namespace daw::script
