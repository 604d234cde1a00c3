/*
 * Opens an audio input, records it to a file under the session's Recordings folder and turns the
 * finished take into a clip on the live track. State lives in the session: the open input, the
 * capture the audio side feeds, the recorder, the recording indicator and the saved monitoring
 * flag. An input must be open and a live track chosen before recording starts, and the input can't
 * be changed until recording stops. Finishing a take subtracts the latencies from its start frame,
 * then adds source and clip as one edit. The preview uses the same subtraction, so it lies where
 * the clip will.
 */
#include "tools/audio_input_ops.hpp"

#include <chrono>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "measure/diag_files.hpp"
#include "core/float_cast.hpp"
#include "core/utf8.hpp"
#include "engine/devices.hpp"
#include "engine/input.hpp"
#include "engine/transport.hpp"
#include "model/edit.hpp"
#include "model/queries.hpp"
#include "script/errors.hpp"
#include "script/live_midi.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "script/session_playback.hpp"

namespace daw::tools {

namespace fs = std::filesystem;
namespace m = model;
namespace ed = model::edits;
using script::AppError;
using script::invalid;

namespace {

// round(offset x rate / 1000), halves away from zero, saturating; NaN counts as 0.
std::int64_t offset_frames(const ScriptSession& session) {
    // A positive offset moves the take earlier, since callers subtract it: 10 ms at 44100 Hz gives
    // 441 frames.
    const double frames = std::round(session.record_offset_ms * session.project().sample_rate / 1000.0);
    return core::saturating_cast<std::int64_t>(frames);
}

// Without open playback there is no output device to compensate for, so the latency counts as 0.
std::int64_t output_latency(const ScriptSession& session) {
    if (!session.playback) return 0;
    return engine::output_latency_frames(session.playback->device);
}

std::int64_t input_latency_frames(ScriptSession& session) {
    return graph::input_latency(script::session_input_capture(session));
}

// As long as a script's wait lets the callback stay silent before it gives up.
constexpr auto kQueuedCommandsWait = std::chrono::seconds(5);
// The pause between polls goes through the caller's clock, as does the deadline, so both run on
// the same time.
constexpr auto kQueuedCommandsStep = std::chrono::milliseconds(1);

// The transport as the audio side left it once it took every command queued so far. A stop or
// seek sent just before would otherwise reach the audio side after the take is armed: the take
// would begin where playback was and be cut off as a gap when the playhead jumps back. The state
// is read after one more callback than was published when the queue was seen emptied, so that
// the position is the one after those commands.
AppResult<engine::PlaybackState> state_after_queued_commands(ScriptSession& session, core::WaitClock& clock) {
    // One deadline covers both phases, waiting for the queue to empty and waiting for a further
    // callback. Needs session.playback to be set, because the loop dereferences it.
    const auto deadline = clock.now() + kQueuedCommandsWait;
    std::optional<std::uint64_t> published_when_taken;
    for (;;) {
        // Checked each time round: a device that fails or goes away ends the wait with its own error.
        const bool taken = published_when_taken || engine::transport_commands_taken(*session.playback->device.controller);
        // Read after the queue check on purpose. In the other order the callback count could be
        // older than the moment the queue was seen empty, and the wait could end with a position
        // from before the commands.
        auto state = script::playback_status(session);
        if (!state) return state;
        // If the count was 100 when the queue was seen empty, a status still showing 100 keeps
        // waiting and 101 ends the wait.
        if (published_when_taken && state->callbacks > *published_when_taken) return state;
        if (taken && !published_when_taken) published_when_taken = state->callbacks;
        // Tested after the success check, so a state that arrives just as time runs out is still
        // returned. The message tells which of the two phases was stuck.
        if (clock.now() >= deadline)
            return invalid(published_when_taken
                               ? "the audio callback stopped running; recording was not started"
                               : "the audio callback has not taken the queued transport commands within 5 seconds; "
                                 "recording was not started");
        clock.sleep_for(kQueuedCommandsStep);
    }
}

}  // namespace

// An exact match or a case-sensitive prefix. Opening an input uses this to decide whether
// monitoring must go off.
bool is_loopback_input(std::string_view name) {
    return name == engine::kPcSoundName || name.starts_with("Loopback: ");
}

AppResult<std::vector<AudioInputInfo>> audio_inputs_op() {
    auto devices = engine::list_input_devices();
    if (!devices) return std::unexpected(script::engine_error(devices.error()));
    std::vector<AudioInputInfo> out;
    for (std::size_t i = 0; i < devices->size(); ++i) {
        const engine::DeviceInfo& d = (*devices)[i];
        // The first value is the position in this list. A rate or channel count the device doesn't
        // report becomes 0.
        out.push_back({i, d.name, d.sample_rate.value_or(0), d.channels.value_or(0)});
    }
    return out;
}

AppResult<std::string> open_audio_input_op(ScriptSession& session, std::string_view text, std::uint16_t first_channel,
                                           std::uint16_t channel_count) {
    // The recorder reads from the shared capture, so the input behind it must not change in the
    // middle of a take.
    if (session.audio_recorder) return invalid("stop recording before changing the audio input");
    auto devices = engine::list_input_devices();
    if (!devices) return std::unexpected(script::engine_error(devices.error()));
    std::vector<std::string> names;
    for (const engine::DeviceInfo& d : *devices) names.push_back(d.name);
    const auto chosen = script::choose_input(names, text);
    if (!chosen) {
        std::string all;
        for (const std::string& n : names) all += (all.empty() ? "" : ", ") + n;
        return invalid(fmt::format("no audio input {} (inputs: {})", core::quoted_text(text), all.empty() ? "none" : all));
    }
    // The old input is released before the new one starts, so if the start fails the session is
    // left with no input open.
    session.audio_input.reset();
    session.external_input = false;
    // Called for its effect on session.input_capture, which is handed to the monitor next and
    // dereferenced further down.
    script::session_input_capture(session);
    auto owner = engine::start_input_monitor(
        session.input_capture, session.project().sample_rate,
        engine::InputSelection{true, (*devices)[*chosen].index, first_channel, channel_count});
    if (!owner) return std::unexpected(script::engine_error(owner.error()));
    session.audio_input = std::make_shared<engine::InputOwner>(std::move(*owner));
    // The name reported by the opened input wins; the listed name stands in when that is empty.
    const std::string name = session.audio_input->name.empty() ? names[*chosen] : session.audio_input->name;
    graph::InputCapture& capture = *session.input_capture;
    // The computer's own sound would hear itself: monitoring stays off while it is the input.
    if (is_loopback_input(name)) {
        // Saved only once: going from one loopback input to another must not overwrite the user's
        // setting with the false set here.
        if (!session.saved_monitoring) session.saved_monitoring = graph::input_monitoring_flag(capture);
        graph::set_input_monitoring_flag(capture, false);
    } else if (session.saved_monitoring) {
        // The first ordinary input opened after a loopback one gets the user's setting back, and
        // the saved value is cleared so that later opens leave the flag alone.
        graph::set_input_monitoring_flag(capture, *session.saved_monitoring);
        session.saved_monitoring.reset();
    }
    if (auto synced = script::sync_playback_if_open(session); !synced) return std::unexpected(synced.error());
    return name;
}

AppResult<void> record_audio_op(ScriptSession& session, core::WaitClock& clock) {
    if (session.audio_recorder) return invalid("audio is already being recorded");
    if (!session.audio_input && !session.external_input) return invalid("open an audio input to record from first");
    const auto& live = session.recording_state.live_track;
    if (!live) return invalid("choose a live track to record on first");
    // The session holds just the track's id, so the track is looked up again in case it is no
    // longer in the project.
    const m::Track* track = m::project_track_by_id(session.project(), *live);
    if (!track) return script::not_found("track", live->value);
    graph::InputCapture& capture = script::session_input_capture(session);
    // A mono track records one channel. Others take the input's count held to 1..2, so an
    // eight-channel input records 2 and a reported 0 becomes 1.
    const std::uint16_t channels =
        track->mono ? 1 : static_cast<std::uint16_t>(std::clamp<std::uint32_t>(graph::input_channels(capture), 1, 2));
    // Asked before the wait, which dereferences session.playback. An error here ends the call
    // before a folder is made or the capture is armed.
    if (auto usable = script::playback_status(session); !usable) return std::unexpected(usable.error());
    auto state = state_after_queued_commands(session, clock);
    if (!state) return std::unexpected(state.error());
    const fs::path folder = session.base_folder / "Recordings";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::unexpected(script::io_error(folder, error));
    auto path = measure::unused_recording_path(folder, track->name);
    if (!path) return std::unexpected(path.error());
    // Armed only once the path is settled, and before the recorder that drains the capture exists;
    // if the recorder can't start, the capture is stopped again below.
    graph::start_recording(capture);
    auto recorder = script::start_audio_recorder(*path, session.input_capture, session.project().sample_rate, channels,
                                                 *live);
    if (!recorder) {
        graph::stop_recording(capture);
        return std::unexpected(AppError::make(AppError::Kind::Io, recorder.error()));
    }
    session.audio_recorder = std::move(*recorder);
    // The indicator starts at the frame read after the queued commands took effect, not at the
    // position from before a seek.
    session.recording_indicator = script::RecordingIndicator{*live, state->frame};
    return script::sync_playback_if_open(session);
}

AppResult<std::optional<m::ClipId>> close_audio_input_op(ScriptSession& session) {
    // Moved out first, so the session no longer counts as recording however the rest ends. A
    // second call finds no recorder and returns no clip.
    std::shared_ptr<script::AudioRecorder> recorder = std::move(session.audio_recorder);
    if (!recorder) return std::optional<m::ClipId>();
    session.recording_indicator.reset();
    graph::InputCapture& capture = script::session_input_capture(session);
    // The capture stops before the recorder is finished, so no new input arrives while the file is
    // being completed.
    graph::stop_recording(capture);
    const auto finish = [&]() -> AppResult<std::optional<m::ClipId>> {
        auto frames = script::finish_audio_recorder(*recorder);
        if (!frames) return std::unexpected(AppError::make(AppError::Kind::Io, frames.error()));
        const auto status = graph::recorder_status(capture);
        // Nothing was captured, so the empty file is removed. A failed removal is ignored, as the
        // result is no clip either way.
        if (!status || *frames == 0) {
            std::error_code ignored;
            fs::remove(recorder->path, ignored);
            return std::optional<m::ClipId>();
        }
        // Lost samples and gaps only add warnings; the take is still kept.
        if (status->overflowed)
            session.warnings.push_back(fmt::format(
                "the recording {} lost samples: the input delivered faster than they could be written",
                core::display_path(recorder->path.filename())));
        if (status->discontinuous)
            session.warnings.push_back(fmt::format("the recording {} has gaps where the input stopped delivering",
                                                   core::display_path(recorder->path.filename())));
        const std::uint32_t rate = session.project().sample_rate;
        // What was heard and played arrives late by the sum of these delays. With a record start
        // of 48000 and delays totalling 1060 frames, the clip starts at frame 46940.
        const std::int64_t start = status->record_start -
                                   (offset_frames(session) + status->lag + output_latency(session) +
                                    input_latency_frames(session));
        // A start before the timeline's beginning is cut from the source instead. With start -1060
        // and 48000 frames at 48 kHz, the clip sits at 0, begins about 0.022 s into the file and
        // lasts 46940 frames.
        const std::uint64_t skip = start < 0 ? static_cast<std::uint64_t>(-start) : 0;
        if (skip >= *frames) return std::optional<m::ClipId>();  // the file stays on disk
        auto source_id = script::next_id(session.next_source_id);
        if (!source_id) return std::unexpected(source_id.error());
        auto clip_id = script::next_id(session.next_clip_id);
        if (!clip_id) return std::unexpected(clip_id.error());
        auto source = script::import_file_to_cache(session, m::AudioSourceId{*source_id}, recorder->path);
        if (!source) return std::unexpected(source.error());
        m::Clip clip = script::make_audio_clip(m::ClipId{*clip_id}, core::lossy_utf8(recorder->path.stem().string()),
                                               m::AudioSourceId{*source_id},
                                               static_cast<double>(std::max<std::int64_t>(start, 0)) / rate,
                                               static_cast<double>(skip) / rate,
                                               static_cast<double>(*frames - skip) / rate);
        // The source goes first because the clip refers to it by id, and one batch keeps the two
        // together as a single edit.
        std::vector<m::Edit> both;
        both.push_back(ed::AddSource{std::move(*source)});
        both.push_back(ed::AddClip{recorder->track, std::move(clip)});
        if (auto applied = script::apply_session_edit(session, ed::Batch{std::move(both)}); !applied)
            return std::unexpected(applied.error());
        return std::optional<m::ClipId>(m::ClipId{*clip_id});
    };
    auto result = finish();
    // When no clip was added, the cleared indicator has not reached playback through an edit, so
    // it is synced here.
    if ((!result || !*result) && session.playback)
        if (auto synced = script::sync_playback_if_open(session); !synced) return std::unexpected(synced.error());
    return result;
}

AppResult<std::optional<m::ClipId>> close_audio_input(ScriptSession& session) {
    auto finished = close_audio_input_op(session);
    // A failed take leaves the input open. Calling again finds no recorder and goes on to close
    // it.
    if (!finished) return finished;
    // Noted before the reset, so playback is synced only if an input was really closed.
    const bool was_open = session.audio_input != nullptr || session.external_input;
    session.audio_input.reset();
    session.external_input = false;
    if (was_open)
        if (auto synced = script::sync_playback_if_open(session); !synced) return std::unexpected(synced.error());
    return finished;
}

std::optional<std::string> audio_input_name(const ScriptSession& session) {
    if (session.audio_input) return session.audio_input->name;
    if (session.external_input) return std::string("External input");
    return std::nullopt;
}

AppResult<void> set_record_offset_ms(ScriptSession& session, double ms) {
    // The finite test is needed because a NaN would pass the range comparison.
    if (!std::isfinite(ms) || std::fabs(ms) > 1000.0) return invalid("the record offset must be within ±1000 ms");
    session.record_offset_ms = ms;
    return {};
}

double record_latency_ms(ScriptSession& session) {
    const double rate = session.project().sample_rate;
    if (rate <= 0) return 0.0;
    // Summed as doubles, so a saturated offset can't overflow. At 48 kHz, a 10 ms offset with 480
    // output and 240 input frames gives 1200 frames, or 25 ms. The lag known only from a take's
    // status is not included.
    const double frames = static_cast<double>(offset_frames(session)) + static_cast<double>(output_latency(session)) +
                          static_cast<double>(input_latency_frames(session));
    return frames * 1000.0 / rate;
}

float take_input_level(ScriptSession& session) { return script::session_input_capture(session).take_input_peak(); }

void set_input_monitoring(ScriptSession& session, bool monitoring) {
    graph::set_input_monitoring_flag(script::session_input_capture(session), monitoring);
}

bool input_monitoring(ScriptSession& session) {
    return graph::input_monitoring_flag(script::session_input_capture(session));
}

std::optional<std::pair<std::shared_ptr<script::RecordingPreview>, double>> recording_preview(ScriptSession& session) {
    if (!session.audio_recorder || !session.input_capture) return std::nullopt;
    const auto status = graph::recorder_status(*session.input_capture);
    if (!status) return std::nullopt;
    // Unlike the finished clip's start, this one is not held at 0, so the returned seconds can be
    // negative early in the project.
    const std::int64_t start = status->record_start - (offset_frames(session) + status->lag +
                                                       output_latency(session) + input_latency_frames(session));
    return std::make_pair(session.audio_recorder->preview,
                          static_cast<double>(start) / std::max<std::uint32_t>(session.project().sample_rate, 1));
}

}  // namespace daw::tools
