#pragma once
// Playing the session's project: at most one open link to the audio engine's device-owner thread
// and to the control side of its transport. The live graph that the audio side plays follows the
// project by the controller's revision: every edit makes it stale, and `play` or `sync_playback`
// rebuilds it. Every graph handed over carries a generation number that `wait_for_sync` watches.
//
// Callers hold the session lock. The transport's own state (playing, position, loop) lives in the
// engine and is seen only through `playback_status`. A failed device or a vanished audio callback
// leaves the link open: every transport operation reports it until playback is closed and
// reopened.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/wait_clock.hpp"
#include "engine/device_owner.hpp"
#include "engine/metronome.hpp"
#include "engine/transport.hpp"
#include "graph/live_input.hpp"
#include "graph/midi_queue.hpp"
#include "graph/render_graph.hpp"
#include "script/session.hpp"

namespace daw::script {

struct PlaybackLink {
    std::optional<std::uint64_t> duration;        // explicit length in frames; none: the graph's own
    std::optional<std::uint64_t> graph_revision;  // controller revision of the graph handed over
    engine::DeviceOwner device;                   // with the control side of the transport
    std::uint64_t graph_generation = 0;           // of the last graph handed over; 0 at opening
    // An edit's graph waits to be built until the audio side has taken the last one handed over
    // (edits quicker than it takes graphs, a fader dragged over a long device buffer): it goes as
    // one graph of the project as it then is, with the generation after graph_generation.
    bool sync_waiting = false;
};

struct PlaybackOpenOptions {
    std::optional<std::uint64_t> device;    // output list index; none: the remembered name, else the default
    std::optional<std::uint64_t> duration;  // frames, at least 1
    std::optional<std::uint32_t> buffer;    // device buffer frames, 1 to 65536; none: the device's default
};

inline constexpr std::chrono::milliseconds kCloseStopWait{500};
inline constexpr std::int64_t kMaxWaitMs = 60000;
inline constexpr std::uint8_t kMaxCountInBars = 4;

// ---- the link

AppResult<void> open_playback(ScriptSession& session, const PlaybackOpenOptions& options);
// Stops the transport (waiting up to 0.5 s), ends the device owner; true when a link was open.
bool close_playback(ScriptSession& session);
// Remembers the output device by name; a different name closes open playback.
void set_playback_device_name(ScriptSession& session, std::optional<std::string> name);
AppResult<std::string> playback_device_name(const ScriptSession& session);
// Rebuilds the live graph and hands it to the transport; returns its generation. While the audio
// side has not yet taken the last graph handed over, the new one waits (`sync_waiting`) and goes
// when it has, from the waits, `follow_plugin_latencies` or before the next transport command.
AppResult<std::uint64_t> sync_playback(ScriptSession& session);
// The same when playback is open; nothing otherwise.
AppResult<void> sync_playback_if_open(ScriptSession& session);
// When a running plug-in's latency changed since its node was made (it asked its host to restart
// with another), rebuilds the playing graph so its compensation follows while the song plays;
// hands a waiting graph over once the audio side has taken the last one. Called over and over by
// whatever follows playback (the waits, the window's cycle).
AppResult<void> follow_plugin_latencies(ScriptSession& session);
// Whether `play` would rebuild the live graph first: none handed over yet, or built from an older
// revision of the project.
bool live_graph_is_stale(const ScriptSession& session);

// The single path of every transport command: the link checks, then the command ring.
AppResult<void> send_transport_command(ScriptSession& session, const engine::TransportCommand& command);
AppResult<void> play(ScriptSession& session);
AppResult<void> pause(ScriptSession& session);
AppResult<void> stop(ScriptSession& session);
AppResult<void> clear_loop(ScriptSession& session);
// Times in seconds become frames at the open stream's rate.
AppResult<void> set_loop(ScriptSession& session, double start_sec, double end_sec);
AppResult<void> seek(ScriptSession& session, double seconds);
AppResult<engine::PlaybackState> playback_status(ScriptSession& session);
// round(seconds x rate), when the seconds are finite and not negative and the frame is below 2^63.
AppResult<std::uint64_t> seconds_to_playback_frames(double seconds, std::uint32_t rate);

// ---- waits, count-in, metronome, meters and view changes

// Lets open playback run for `ms` (0 to 60000) while watching the audio side: a failed render,
// and callbacks that stop for more than 5 s, end the wait with their texts.
AppResult<void> wait_ms(ScriptSession& session, std::int64_t ms,
                        core::WaitClock& clock = core::steady_wait_clock());
// Waits at most `ms` (0 to 60000) until the audio side plays the newest graph handed over.
AppResult<void> wait_for_sync(ScriptSession& session, std::int64_t ms,
                              core::WaitClock& clock = core::steady_wait_clock());
// The window's play: counts `count_in_bars` bars in first when the transport stands.
AppResult<void> play_with_count_in(ScriptSession& session);
// round(4 / denominator x numerator x 60 / tempo x bars x rate), saturating; NaN gives 0.
std::uint64_t count_in_frames(double tempo_bpm, std::uint8_t numerator, std::uint8_t denominator, std::uint8_t bars,
                              std::uint32_t sample_rate);
// Values above 4 are stored as 4.
void set_count_in_bars(ScriptSession& session, std::uint8_t bars);
// Stored first; sent to the transport when playback is open.
AppResult<void> set_metronome_settings(ScriptSession& session, const engine::MetronomeSettings& settings);

struct LiveTrackPeaks {
    model::TrackId track;
    float left = 0.0f;
    float right = 0.0f;
    bool operator==(const LiveTrackPeaks&) const = default;
};
// Every track's peaks since the last take, reset to zero; empty without playback.
std::vector<LiveTrackPeaks> take_live_track_peaks(ScriptSession& session);

// Replaces the project view; a live graph that was up to date stays up to date, since the view
// alone does not change what plays.
AppResult<void> set_view_keeping_graph(ScriptSession& session, model::ProjectView view);

// ---- the live graph

// The session's live inputs, made on first use.
graph::LiveMidiQueues& session_live_midi(ScriptSession& session);
graph::InputCapture& session_input_capture(ScriptSession& session);
// Connects the live inputs to a graph of the session's project: live MIDI to the live track's
// node when that track exists, the input capture while an input is open or an audio recording is
// armed or running, and, while a recording runs, the recorded track's sources cut where the
// recording began.
void attach_live_inputs(ScriptSession& session, graph::RenderGraph& graph);

// The session's prepared graph with the reference player attached, shared for the engine.
AppResult<graph::SharedRenderGraph> build_live_graph(ScriptSession& session);

}  // namespace daw::script
