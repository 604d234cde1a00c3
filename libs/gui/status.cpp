/*
 * Gathers what the window draws into one GuiUpdate and tells whether two such updates would look
 * the same. build_gui_update holds the session lock from start to end, first lets playback,
 * parameter lists and plug-in changes bring the backend up to date, and then copies values and
 * shared handles out. Those first steps write to the backend (status text, last position, unsaved
 * mark, parameter lists), so they have to stay ahead of the copies. same_for_window compares by
 * identity, or by content where a record is rebuilt for each update, and treats running work as a
 * change.
 */
#include "gui/status.hpp"

#include "measure/ab_compare.hpp"
#include "tools/audio_input_ops.hpp"
#include "engine/input.hpp"
#include "graph/live_input.hpp"
#include "gui/builtin_params.hpp"
#include "gui/text.hpp"
#include "script/live_midi.hpp"
#include "script/plugin_lookup.hpp"
#include "script/plugin_instances.hpp"
#include "script/session_playback.hpp"

namespace daw::gui {

namespace {

// The least time between two readings of the watched parameters: with updates at 0, 100 and 160
// ms, the lists are read at 0 and 160.
constexpr auto kParamRefresh = std::chrono::milliseconds(150);

// Reads the parameters of the watched inserts into new maps and then swaps the handles in the
// backend. Updates handed out earlier share the old maps, so those must not be changed in place.
void refresh_param_lists(GuiBackend& backend, script::ScriptSession& session) {
    // With nothing watched the previous lists stay as they are; they are not emptied.
    if (backend.watched_inserts.empty() && backend.watched_params.empty()) return;
    const auto now = backend.clock->now();
    // A missing time means that nothing has been read yet, so the first call reads at once.
    if (backend.params_refreshed_at && now - *backend.params_refreshed_at < kParamRefresh) return;
    auto lists = std::make_shared<ParamLists>();
    auto records = std::make_shared<ParamRecords>();
    const auto& read = backend.services->parameter_list;
    for (const auto* watched : {&backend.watched_inserts, &backend.watched_params})
        for (model::InsertId insert : *watched) {
            // A reader supplied by the services takes the place of asking the plug-in through the
            // session.
            auto list = read ? read(session, insert) : script::fresh_plugin_params(session, insert);
            // An insert whose parameters cannot be read is left out of both maps, and the others
            // are still read.
            if (!list) continue;
            if (auto found = script::find_plugin_insert(session.project(), insert); found && found->insert)
                translate_params(found->insert->plugin.id, *list);
            auto& pairs = (*lists)[insert];
            // The id and value pairs have to be taken here, because the next statement moves the
            // list away into the records.
            for (const plugin::ParamInfo& param : *list) pairs.emplace_back(param.id, param.value);
            (*records)[insert] = std::move(*list);
        }
    backend.param_lists = std::move(lists);
    backend.param_records = std::move(records);
    // Stores the time from the start of the reading, so the time spent reading counts towards the
    // interval.
    backend.params_refreshed_at = now;
}

// Gives the English wording, which audition_state translates. There is no default case, so a
// compiler can warn when a mode is added; the return after the switch covers a value outside the
// enumerators.
std::string_view loudness_words(measure::AbLoudness mode) {
    switch (mode) {
        case measure::AbLoudness::Integrated: return "integrated loudness";
        case measure::AbLoudness::ShortTermMax: return "the loudest 3 s";
        case measure::AbLoudness::Rms: return "RMS";
        case measure::AbLoudness::None: return "nothing (as rendered)";
    }
    return "nothing (as rendered)";
}

// Null when no comparison is set up. Otherwise the variants, loudness and range come from the set,
// while the current variant, playing flag and position keep their defaults unless a player reports
// them.
std::shared_ptr<const AbAuditionState> audition_state(script::ScriptSession& session) {
    if (!session.ab_state || !session.ab_state->set) return nullptr;
    const measure::AbSet& set = *session.ab_state->set;
    auto view = std::make_shared<AbAuditionState>();
    for (const measure::AbVariantResult& v : set.variants) view->variants.push_back({v.name, v.gain_db});
    view->loudness = tr(loudness_words(set.loudness));
    view->target = set.target;
    view->start = set.start;
    view->end = set.end;
    if (auto player = measure::ab_player_status(session)) {
        view->current = player->index;
        view->playing = player->playing;
        view->seconds = player->seconds;
    }
    return view;
}

// The run states of the inserts that run or failed, from the instance table as it stands: the
// record never starts or waits for a plug-in.
std::shared_ptr<const PluginRunStatuses> plugin_run_statuses(script::ScriptSession& session) {
    auto out = std::make_shared<PluginRunStatuses>();
    for (const script::PluginStatus& s : script::plugin_statuses(session))
        if (s.running || s.failure)
            (*out)[s.insert] = PluginRunStatus{s.failure, s.failed_blocks, s.latency, s.running, s.has_editor};
    return out;
}

// A handle on a record rebuilt every cycle compares by content; one its owner replaces on change
// compares by identity.
template <typename T>
bool same_content(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) {
    // Two null handles are equal by the first test; one null against a record is unequal, and
    // neither is dereferenced.
    return a == b || (a && b && *a == *b);
}

// The callback count climbs while the device is open, stopped or not, and is never drawn.
bool same_playback(const std::optional<engine::PlaybackState>& a, const std::optional<engine::PlaybackState>& b) {
    // When either is missing, they are the same only if both are.
    if (!a || !b) return a.has_value() == b.has_value();
    engine::PlaybackState left = *a;
    // The count was copied over from b, so states that differ only in 100 against 101 callbacks
    // compare equal. Any other field still counts.
    left.callbacks = b->callbacks;
    return left == *b;
}

// Tells whether something behind a handle is still running. Such objects change in place while the
// handle stays the same, so comparing handles would take a moving progress bar for a still one.
bool moving_inside(const GuiUpdate& u) {
    if (u.recording) return true;
    // 3 of 10 files is moving, 10 of 10 is not.
    if (u.import_progress && u.import_progress->done.load() < u.import_progress->total.load()) return true;
    if (u.task_indicator && u.task_indicator->state.load() != 0) return true;
    return u.progress && script::read_progress(*u.progress).has_value();
}

}  // namespace

// A false answer is the careful one, as it means the update has to be drawn. A field added to
// GuiUpdate has to be added here too, or a change in that field alone goes unnoticed.
bool same_for_window(const GuiUpdate& a, const GuiUpdate& b) {
    // Only b is asked about running work, so the two arguments are not interchangeable.
    if (moving_inside(b)) return false;
    return a.input_track == b.input_track && a.live_track == b.live_track && same_playback(a.playback, b.playback) &&
           a.output_label == b.output_label && a.base_folder == b.base_folder && a.project_path == b.project_path &&
           a.second_path == b.second_path && a.status_text == b.status_text && a.status_quiet == b.status_quiet &&
           a.status_serial == b.status_serial && a.notice_text == b.notice_text && a.engine_error == b.engine_error &&
           a.audio_input_label == b.audio_input_label && a.midi_input_label == b.midi_input_label &&
           a.input_peak == b.input_peak && a.audio_input_first_channel == b.audio_input_first_channel &&
           a.audio_input_channel_count == b.audio_input_channel_count &&
           a.audio_input_device_channels == b.audio_input_device_channels &&
           a.output_device_name == b.output_device_name && a.midi_learn_target == b.midi_learn_target &&
           a.snapshot == b.snapshot && a.waveforms == b.waveforms && a.prepared_tracks == b.prepared_tracks &&
           a.folder_listing == b.folder_listing && a.console_lines == b.console_lines &&
           a.plugin_catalog == b.plugin_catalog && same_content(a.param_lists, b.param_lists) &&
           a.param_records == b.param_records && same_content(a.plugin_status, b.plugin_status) &&
           a.midi_inputs == b.midi_inputs && a.audio_inputs == b.audio_inputs &&
           a.audio_input_channels == b.audio_input_channels && a.output_devices == b.output_devices &&
           a.import_progress == b.import_progress && a.task_indicator == b.task_indicator &&
           a.progress == b.progress && a.track_peaks == b.track_peaks && a.finished_commands == b.finished_commands &&
           a.note_detection == b.note_detection && a.note_analysis == b.note_analysis &&
           a.pitch_analysis == b.pitch_analysis && a.alignment_result == b.alignment_result &&
           same_content(a.audition, b.audition) && a.reference_listening == b.reference_listening &&
           a.last_position == b.last_position && a.unsaved == b.unsaved && a.can_undo == b.can_undo &&
           a.can_redo == b.can_redo && a.outside_change_pending == b.outside_change_pending &&
           a.midi_recording_armed == b.midi_recording_armed && a.input_monitoring == b.input_monitoring &&
           a.audio_recorder_open == b.audio_recorder_open && a.recording.has_value() == b.recording.has_value();
}

// The error return is for a session lock that cannot be taken. Failures of playback or of plug-in
// latencies do not end the function; they travel in the status text, so the window still gets the
// rest of the update.
std::expected<GuiUpdate, std::string> build_gui_update(GuiBackend& backend) {
    auto guard = backend.session.lock();
    if (!guard) return std::unexpected(std::string("control session: ") + kPoisonedLockText);
    script::ScriptSession& session = **guard;
    GuiUpdate update;
    if (session.playback) {
        auto state = script::playback_status(session);
        if (!state) {
            set_status_text(backend, state.error().message());
            // Read back from the backend, so the error and the status line carry the same text.
            update.engine_error = backend.status_text;
        } else {
            // Converts frames to seconds, 96000 frames at 48000 giving 2.0. With a rate of zero,
            // or with no playback open, the last known position stays.
            if (state->sample_rate > 0)
                backend.last_position = static_cast<double>(state->frame) / state->sample_rate;
            if (state->render_failed) {
                set_status_text(backend, tr("Audio rendering failed. Reopen the project to reconnect playback."));
                update.engine_error = backend.status_text;
            }
            // The state is passed on even after a rendering failure, next to the error.
            update.playback = *state;
        }
    }
    // Has to run before the list handles are copied below, or this update would carry the previous
    // reading.
    refresh_param_lists(backend, session);
    // A plug-in changed on its own (a knob turned in its own editor): the project is unsaved, so
    // the file watch does not read the file in over it.
    if (script::note_plugin_state_changes(session)) backend.plugins_dirty = true;
    // Also ahead of the copy of the status text, so a failure here shows in this same update.
    if (auto followed = script::follow_plugin_latencies(session); !followed) backend.status_text = followed.error().message();

    update.input_track = session.recording_state.audio_target;
    update.live_track = session.recording_state.live_track;
    auto label = script::playback_device_name(session);
    update.output_label = label ? *label : tr("Default output · opens on Play");
    update.base_folder = session.base_folder;
    update.project_path = backend.project_path;
    update.second_path = backend.second_path;
    update.status_text = backend.status_text;
    update.status_quiet = backend.status_quiet;
    update.status_serial = backend.status_serial;
    update.notice_text = backend.notice_text;
    // Without an audio input these fields keep their defaults, which is how the window can tell
    // that none is chosen.
    if (session.audio_input) {
        update.audio_input_label = session.audio_input->name;
        update.audio_input_first_channel = session.audio_input->first_channel;
        update.audio_input_channel_count = session.audio_input->channel_count;
        update.audio_input_device_channels = session.audio_input->device_channels;
        update.input_peak = tools::take_input_level(session);
    }
    update.midi_input_label = script::midi_input_name(session);
    update.output_device_name = backend.output_device_name;
    update.midi_learn_target = session.midi_input.learn;
    update.snapshot = backend.snapshot;
    update.waveforms = backend.waveforms;
    update.prepared_tracks = backend.prepared_tracks;
    update.folder_listing = backend.folder_listing;
    update.console_lines = backend.console_lines;
    update.plugin_catalog = backend.plugin_catalog;
    update.param_lists = backend.param_lists;
    update.param_records = backend.param_records;
    update.plugin_status = plugin_run_statuses(session);
    update.midi_inputs = backend.midi_inputs;
    update.audio_inputs = backend.audio_inputs;
    update.audio_input_channels = backend.audio_input_channels;
    update.output_devices = backend.output_devices;
    update.import_progress = backend.import_progress;
    update.task_indicator = backend.task_indicator;
    update.progress = session.progress;
    // Peaks are asked for only while playback is open; otherwise the field keeps its default.
    if (session.playback) update.track_peaks = script::take_live_track_peaks(session);
    update.finished_commands = backend.finished_commands;
    update.note_detection = backend.note_detection;
    update.note_analysis = backend.note_analysis;
    update.pitch_analysis = backend.pitch_analysis;
    update.alignment_result = backend.alignment_result;
    update.audition = audition_state(session);
    update.reference_listening = script::reference_listening_status(session);
    update.last_position = backend.last_position;
    // Either is enough: the comparison with the saved project, or the mark set above when a
    // plug-in changed by itself.
    update.unsaved = project_differs_from_saved(backend, session) || backend.plugins_dirty;
    update.can_undo = session.controller.can_undo();
    update.can_redo = session.controller.can_redo();
    update.outside_change_pending = backend.pending_outside_change.has_value();
    update.midi_recording_armed = session.recording_state.midi_target.has_value();
    update.input_monitoring = session.input_capture && session.input_capture->monitoring();
    update.audio_recorder_open = session.audio_recorder != nullptr;
    // Both are needed for a recording to show. A recorder without an indicator sets
    // audio_recorder_open alone.
    if (session.audio_recorder && session.recording_indicator) {
        const std::uint32_t rate = session.project().sample_rate;
        // The start in seconds: frame 144000 at 48000 gives 3.0, and a rate of zero gives 0.0
        // instead of a division by zero.
        update.recording = LiveRecording{session.audio_recorder->track,
                                         rate > 0 ? double(session.recording_indicator->start_frame) / rate : 0.0,
                                         session.audio_recorder->preview->channels, session.audio_recorder->preview};
    }
    return update;
}

}  // namespace daw::gui
