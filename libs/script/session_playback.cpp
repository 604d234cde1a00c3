#include "script/session_playback.hpp"
#include "script/session_edits.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fmt/format.h>

#include "core/float_cast.hpp"
#include "engine/devices.hpp"
#include "graph/live_attachments.hpp"
#include "graph/probes.hpp"
#include "model/queries.hpp"
#include "script/errors.hpp"
#include "script/moved_plugins.hpp"
#include "script/plugin_instances.hpp"
#include "script/session_listening.hpp"
#include "script/session_save.hpp"

namespace daw::script {

namespace {

namespace eng = engine;

constexpr const char* kNotOpen = "playback is not open";
constexpr const char* kDeviceFailed = "audio device failed; close and reopen playback";
constexpr const char* kTimeText =
    "time must be finite, nonnegative and fit in signed 64-bit frames; duration must be positive";
constexpr const char* kWaitRange = "wait must be in 0..=60000 milliseconds";
constexpr const char* kRenderFailed = "audio render failed; playback stopped";
constexpr auto kWaitStep = std::chrono::milliseconds(5);
constexpr auto kCallbackSilence = std::chrono::seconds(5);

// The link checks every operation on an open link makes, in order.
AppResult<PlaybackLink*> checked_link(ScriptSession& session) {
    if (!session.playback) return invalid(kNotOpen);
    PlaybackLink& link = *session.playback;
    if (!link.device.controller || !eng::transport_is_connected(*link.device.controller))
        return std::unexpected(engine_error(eng::TransportError::disconnected()));
    if (eng::device_failed(link.device)) return invalid(kDeviceFailed);
    return &link;
}

eng::TransportController& transport_of(PlaybackLink& link) { return *link.device.controller; }

// Replaces the session's meters with the new graph's.
void adopt_meters(ScriptSession& session, const graph::RenderGraph& graph) { session.live_meters = graph.meters; }

std::chrono::nanoseconds until(core::WaitClock& clock, core::WaitClock::time_point deadline) {
    const auto now = clock.now();
    return deadline > now ? std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now)
                          : std::chrono::nanoseconds(0);
}

AppResult<void> check_wait(std::int64_t ms) {
    if (ms < 0 || ms > kMaxWaitMs) return invalid(kWaitRange);
    return {};
}

}  // namespace

void PlaybackLinkCloser::operator()(PlaybackLink* link) const noexcept {
    if (!link) return;
    // The audio side gets half a second to fade out before the stream closes; the outcome does
    // not matter, the stream closes either way.
    if (link->device.controller) (void)eng::stop_and_wait(*link->device.controller, kCloseStopWait);
    delete link;  // joins the device owner, then releases the transport's control side
}

// ---------------------------------------------------------------- the live graph

graph::LiveMidiQueues& session_live_midi(ScriptSession& session) {
    if (!session.live_midi) session.live_midi = graph::new_live_midi_queues();
    return *session.live_midi;
}

graph::InputCapture& session_input_capture(ScriptSession& session) {
    if (!session.input_capture) session.input_capture = graph::new_input_capture();
    return *session.input_capture;
}

void attach_live_inputs(ScriptSession& session, graph::RenderGraph& graph) {
    const RecordingState& rec = session.recording_state;
    const model::Project& project = session.project();
    if (rec.live_track && model::project_track_by_id(project, *rec.live_track)) {
        session_live_midi(session);
        graph::set_live_midi_target(graph, *rec.live_track, session.live_midi);
    }
    if (session.audio_input || rec.audio_target || session.audio_recorder) {
        session_input_capture(session);
        graph::set_input_capture(graph, session.input_capture);
    }
    if (const auto& indicator = session.recording_indicator)
        graph::cut_track_sources_at(graph, indicator->track, indicator->start_frame);
}

AppResult<graph::SharedRenderGraph> build_live_graph(ScriptSession& session) {
    auto graph = prepare_live_session_graph(session);
    if (!graph) return std::unexpected(graph.error());
    graph::set_reference_player(*graph, ensure_reference_player(session));
    return std::make_shared<const graph::RenderGraph>(std::move(*graph));
}

// ---------------------------------------------------------------- the link

AppResult<void> open_playback(ScriptSession& session, const PlaybackOpenOptions& given) {
    if (session.playback) return invalid("playback is already open; close it first");
    PlaybackOpenOptions options = given;
    if (!options.device && session.output_device_name) {
        auto devices = eng::list_output_devices();
        if (!devices) return std::unexpected(engine_error(devices.error()));
        auto found = std::find_if(devices->begin(), devices->end(),
                                  [&](const eng::DeviceInfo& d) { return d.name == *session.output_device_name; });
        if (found == devices->end()) return invalid(fmt::format("no audio output \"{}\"", *session.output_device_name));
        options.device = found->index;
    }
    auto graph = build_live_graph(session);
    if (!graph) return std::unexpected(graph.error());
    adopt_meters(session, **graph);
    auto owner = eng::spawn_device_owner(*graph, session.project().tempo_bpm,
                                         eng::OutputOptions{options.device, options.duration, options.buffer});
    if (!owner) return std::unexpected(engine_error(owner.error()));
    session.playback.reset(new PlaybackLink{options.duration, session.controller.revision(), std::move(*owner), 0});
    return send_transport_command(session, eng::TransportCommand::set_metronome(session.metronome));
}

bool close_playback(ScriptSession& session) {
    // Out of the session first, so the session reads as closed at once.
    PlaybackLinkPtr link = std::move(session.playback);
    return link != nullptr;
}

void set_playback_device_name(ScriptSession& session, std::optional<std::string> name) {
    if (name == session.output_device_name) return;
    session.output_device_name = std::move(name);
    close_playback(session);
}

AppResult<std::string> playback_device_name(const ScriptSession& session) {
    if (!session.playback) return invalid(kNotOpen);
    const std::string& name = session.playback->device.device_name;
    return name.empty() ? std::string("External renderer") : name;
}

namespace {

// Whether the audio side has yet to take the last graph handed over.
bool graph_queued(PlaybackLink& link) {
    return eng::read_transport_state(transport_of(link)).graph_generation < link.graph_generation;
}

AppResult<std::uint64_t> hand_over_graph(ScriptSession& session, PlaybackLink& link) {
    auto graph = build_live_graph(session);
    if (!graph) return std::unexpected(graph.error());
    adopt_meters(session, **graph);
    const std::uint64_t revision = session.controller.revision();
    auto generation =
        swap_session_graph(session, transport_of(link), std::move(*graph), session.project().tempo_bpm, link.duration);
    if (!generation) return std::unexpected(engine_error(generation.error()));
    link.graph_revision = revision;
    link.graph_generation = *generation;
    link.sync_waiting = false;
    return *generation;
}

// A waiting graph goes now: what follows (a transport command) must reach the audio side after it.
AppResult<void> hand_over_waiting(ScriptSession& session, PlaybackLink& link) {
    if (!link.sync_waiting) return {};
    if (auto handed = hand_over_graph(session, link); !handed) return std::unexpected(handed.error());
    return {};
}

}  // namespace

AppResult<std::uint64_t> sync_playback(ScriptSession& session) {
    auto link = checked_link(session);
    if (!link) return std::unexpected(link.error());
    // Each graph queued behind another would be played in turn, one a callback, the fader's sound
    // falling ever further behind it until the ring is full: the newest waits instead.
    if (graph_queued(**link)) {
        (*link)->sync_waiting = true;
        return (*link)->graph_generation + 1;
    }
    return hand_over_graph(session, **link);
}

AppResult<void> sync_playback_if_open(ScriptSession& session) {
    if (!session.playback) return {};
    auto synced = sync_playback(session);
    if (!synced) return std::unexpected(synced.error());
    return {};
}

AppResult<void> follow_plugin_latencies(ScriptSession& session) {
    if (!session.playback) return {};
    const bool waiting = session.playback->sync_waiting;
    if (!waiting && (!session.plugin_instances || !check_plugin_instances(*session.plugin_instances))) return {};
    return sync_playback_if_open(session);
}

bool live_graph_is_stale(const ScriptSession& session) {
    // So does a running plug-in whose latency changed since its node was made.
    return !session.playback || session.playback->graph_revision != session.controller.revision() ||
           (session.plugin_instances && check_plugin_instances(*session.plugin_instances));
}

AppResult<void> send_transport_command(ScriptSession& session, const eng::TransportCommand& command) {
    auto link = checked_link(session);
    if (!link) return std::unexpected(link.error());
    if (auto handed = hand_over_waiting(session, **link); !handed) return handed;
    if (auto pushed = eng::push_transport_command(transport_of(**link), command); !pushed)
        return std::unexpected(engine_error(pushed.error()));
    return {};
}

AppResult<void> play(ScriptSession& session) {
    if (!session.playback) return invalid(kNotOpen);
    if (live_graph_is_stale(session)) {
        if (auto synced = sync_playback(session); !synced) return std::unexpected(synced.error());
    }
    return send_transport_command(session, eng::TransportCommand::play());
}

AppResult<void> pause(ScriptSession& session) { return send_transport_command(session, eng::TransportCommand::pause()); }

AppResult<void> stop(ScriptSession& session) { return send_transport_command(session, eng::TransportCommand::stop()); }

AppResult<void> clear_loop(ScriptSession& session) {
    return send_transport_command(session, eng::TransportCommand::loop_off());
}

AppResult<std::uint64_t> seconds_to_playback_frames(double seconds, std::uint32_t rate) {
    if (!std::isfinite(seconds) || seconds < 0.0) return invalid(kTimeText);
    const double frames = std::round(seconds * static_cast<double>(rate));
    if (!(frames < 9223372036854775808.0)) return invalid(kTimeText);
    return static_cast<std::uint64_t>(frames);
}

AppResult<void> seek(ScriptSession& session, double seconds) {
    auto state = playback_status(session);
    if (!state) return std::unexpected(state.error());
    auto frame = seconds_to_playback_frames(seconds, state->sample_rate);
    if (!frame) return std::unexpected(frame.error());
    return send_transport_command(session, eng::TransportCommand::seek(*frame));
}

AppResult<void> set_loop(ScriptSession& session, double start_sec, double end_sec) {
    auto state = playback_status(session);
    if (!state) return std::unexpected(state.error());
    auto start = seconds_to_playback_frames(start_sec, state->sample_rate);
    if (!start) return std::unexpected(start.error());
    auto end = seconds_to_playback_frames(end_sec, state->sample_rate);
    if (!end) return std::unexpected(end.error());
    return send_transport_command(session, eng::TransportCommand::set_loop(*start, *end));
}

AppResult<eng::PlaybackState> playback_status(ScriptSession& session) {
    auto link = checked_link(session);
    if (!link) return std::unexpected(link.error());
    return eng::read_transport_state(transport_of(**link));
}

// ---------------------------------------------------------------- waits

AppResult<void> wait_ms(ScriptSession& session, std::int64_t ms, core::WaitClock& clock) {
    if (auto ok = check_wait(ms); !ok) return ok;
    const auto deadline = clock.now() + std::chrono::milliseconds(ms);
    auto state = playback_status(session);
    if (!state) return std::unexpected(state.error());
    std::uint64_t callbacks = state->callbacks;
    auto progressed = clock.now();
    for (;;) {
        state = playback_status(session);
        if (!state) return std::unexpected(state.error());
        if (state->render_failed) return invalid(kRenderFailed);
        if (state->callbacks != callbacks) progressed = clock.now();
        if (auto followed = follow_plugin_latencies(session); !followed) return followed;
        if (clock.now() - progressed > kCallbackSilence) return invalid("audio callback stopped responding for 5 seconds");
        const auto remaining = until(clock, deadline);
        if (remaining.count() == 0) return {};
        callbacks = state->callbacks;
        clock.sleep_for(std::min<std::chrono::nanoseconds>(remaining, kWaitStep));
    }
}

AppResult<void> wait_for_sync(ScriptSession& session, std::int64_t ms, core::WaitClock& clock) {
    if (auto ok = check_wait(ms); !ok) return ok;
    if (!session.playback) return invalid(kNotOpen);
    const std::uint64_t target = session.playback->graph_generation + (session.playback->sync_waiting ? 1 : 0);
    const auto deadline = clock.now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto state = playback_status(session);
        if (!state) return std::unexpected(state.error());
        if (state->render_failed) return invalid(kRenderFailed);
        if (auto followed = follow_plugin_latencies(session); !followed) return followed;
        if (state->graph_generation >= target) return {};
        const auto remaining = until(clock, deadline);
        if (remaining.count() == 0) return invalid("timed out waiting for the graph update");
        clock.sleep_for(std::min<std::chrono::nanoseconds>(remaining, kWaitStep));
        if (!session.playback) return invalid(kNotOpen);
    }
}

// ---------------------------------------------------------------- count-in and metronome

std::uint64_t count_in_frames(double tempo_bpm, std::uint8_t numerator, std::uint8_t denominator, std::uint8_t bars,
                              std::uint32_t sample_rate) {
    const double seconds = 4.0 / static_cast<double>(denominator) * static_cast<double>(numerator) *
                           (60.0 / tempo_bpm) * static_cast<double>(bars);
    return core::saturating_cast<std::uint64_t>(std::round(seconds * static_cast<double>(sample_rate)));
}

AppResult<void> play_with_count_in(ScriptSession& session) {
    if (session.count_in_bars == 0) return play(session);
    auto state = playback_status(session);
    if (!state) return std::unexpected(state.error());
    if (state->playing) return play(session);
    if (live_graph_is_stale(session)) {
        if (auto synced = sync_playback(session); !synced) return std::unexpected(synced.error());
    }
    const model::Project& p = session.project();
    const std::uint64_t frames =
        count_in_frames(p.tempo_bpm, p.time_signature.numerator, p.time_signature.denominator, session.count_in_bars,
                        p.sample_rate);
    return send_transport_command(session, eng::TransportCommand::count_in(frames));
}

void set_count_in_bars(ScriptSession& session, std::uint8_t bars) {
    session.count_in_bars = std::min(bars, kMaxCountInBars);
}

AppResult<void> set_metronome_settings(ScriptSession& session, const eng::MetronomeSettings& settings) {
    session.metronome = settings;
    if (!session.playback) return {};
    return send_transport_command(session, eng::TransportCommand::set_metronome(settings));
}

std::vector<LiveTrackPeaks> take_live_track_peaks(ScriptSession& session) {
    std::vector<LiveTrackPeaks> out;
    if (!session.playback || !session.live_meters) return out;
    for (const auto& [track, left, right] : graph::take_track_peaks(*session.live_meters))
        out.push_back({model::TrackId{track}, std::bit_cast<float>(left), std::bit_cast<float>(right)});
    return out;
}

AppResult<void> set_view_keeping_graph(ScriptSession& session, model::ProjectView view) {
    // Locators a script or the window moves must lie where the timeline can hold them.
    if (view.locators && view.locators != session.project().view.locators) {
        if (auto fits = check_timeline_time(session, TimelinePlace::LeftLocator, {}, view.locators->first); !fits)
            return fits;
        if (auto fits = check_timeline_time(session, TimelinePlace::RightLocator, {}, view.locators->second); !fits)
            return fits;
    }
    const bool was_open = session.playback != nullptr;
    const std::optional<std::uint64_t> graph_revision =
        was_open ? session.playback->graph_revision : std::optional<std::uint64_t>();
    const std::uint64_t before = session.controller.revision();
    if (auto set = session.controller.set_project_view(std::move(view)); !set)
        return std::unexpected(model_error(set.error()));
    if (was_open && session.playback && graph_revision == before)
        session.playback->graph_revision = session.controller.revision();
    return {};
}

}  // namespace daw::script
