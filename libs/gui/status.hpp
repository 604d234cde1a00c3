#pragma once
// The status record the control worker sends its window once per cycle: playback state, device
// and input labels, the status texts, undo availability, the count of finished commands, and
// shared handles on the published snapshot and on the lists commands fill. Built under the
// session lock in one piece, so every field describes one moment of the session.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/transport_state.hpp"
#include "gui/backend.hpp"
#include "script/audio_recorder.hpp"
#include "script/progress.hpp"
#include "script/session_listening.hpp"
#include "script/session_playback.hpp"

namespace daw::gui {

// The audio take being recorded: the track it goes to, where on the timeline it began, and the
// recorder's live peaks (one entry per 256 frames, read under the preview's lock).
struct LiveRecording {
    model::TrackId track;
    double start_sec = 0.0;
    std::uint16_t channels = 2;
    std::shared_ptr<script::RecordingPreview> preview;
};

// The session's A/B set as the window shows it, with the audition player's state.
struct AbAuditionState {
    struct Variant {
        std::string name;
        double gain_db = 0.0;  // the change that matches it to the first variant
        bool operator==(const Variant&) const = default;
    };
    std::vector<Variant> variants;
    std::string loudness;          // how the variants were matched, in words
    std::optional<double> target;  // the level they were matched to
    double start = 0.0, end = 0.0;  // the compared range, in project seconds
    std::optional<std::size_t> current;  // the variant the player holds, while it is open
    bool playing = false;
    double seconds = 0.0;
    bool operator==(const AbAuditionState&) const = default;
};

// What the worker knows of one insert's plug-in instance. An insert without an entry has no
// instance yet (not started, or still loading).
struct PluginRunStatus {
    std::optional<std::string> failure;  // why it failed to start or stopped
    std::uint64_t failed_blocks = 0;
    std::uint32_t latency = 0;  // samples
    bool running = false;
    bool has_editor = false;
    bool operator==(const PluginRunStatus&) const = default;
};
using PluginRunStatuses = std::map<model::InsertId, PluginRunStatus>;

// A field added here is compared in same_for_window too.
struct GuiUpdate {
    std::optional<model::TrackId> input_track;
    std::optional<model::TrackId> live_track;  // plays and records what the inputs bring
    std::optional<engine::PlaybackState> playback;
    std::string output_label;
    fs::path base_folder;
    std::optional<fs::path> project_path;
    std::optional<fs::path> second_path;
    std::optional<std::string> status_text;
    bool status_quiet = false;  // shown in passing: no notice waits for it
    std::uint64_t status_serial = 0;
    std::optional<std::string> notice_text;
    // Why playback cannot sound: a failed device, a vanished audio callback or a failed render.
    std::optional<std::string> engine_error;
    std::optional<std::string> audio_input_label;
    std::optional<std::string> midi_input_label;  // the open MIDI input port
    float input_peak = 0.0f;  // the audio input's linear peak since the previous record
    std::uint16_t audio_input_first_channel = 0, audio_input_channel_count = 0, audio_input_device_channels = 0;
    std::optional<std::string> output_device_name;
    std::optional<model::MidiTarget> midi_learn_target;
    ProjectSnapshot snapshot;
    SharedWaveformMap waveforms;
    SharedPreparedMap prepared_tracks;
    std::shared_ptr<const FolderListing> folder_listing;
    SharedTexts console_lines;
    std::shared_ptr<const PluginCatalogView> plugin_catalog;
    std::shared_ptr<const ParamLists> param_lists;
    std::shared_ptr<const ParamRecords> param_records;
    std::shared_ptr<const PluginRunStatuses> plugin_status;
    SharedTexts midi_inputs, audio_inputs, output_devices;
    std::shared_ptr<const std::vector<std::uint16_t>> audio_input_channels;  // beside audio_inputs
    std::shared_ptr<script::ImportProgress> import_progress;
    std::shared_ptr<TaskIndicator> task_indicator;
    std::shared_ptr<script::TaskProgress> progress;
    std::vector<script::LiveTrackPeaks> track_peaks;
    std::uint64_t finished_commands = 0;
    std::shared_ptr<const NoteDetectionSlot> note_detection;
    std::shared_ptr<const NoteAnalysisSlot> note_analysis;
    std::shared_ptr<const PitchAnalysisSlot> pitch_analysis;
    std::shared_ptr<const AlignmentSlot> alignment_result;
    std::shared_ptr<const AbAuditionState> audition;  // while the session has an A/B set
    std::optional<script::ListeningStatus> reference_listening;  // while the project has a confirmed reference
    double last_position = 0.0;
    bool unsaved = false;
    bool can_undo = false, can_redo = false;
    bool outside_change_pending = false;
    bool midi_recording_armed = false;
    bool input_monitoring = false;
    bool audio_recorder_open = false;
    std::optional<LiveRecording> recording;
};

// Whether the window, given `next` after `shown`, would draw what it drew: the worker wakes an
// idle window only for a record that says something new. Shared lists compare as handles (their
// owners replace them on every change); the counters and readings that move inside a shared
// record (a running task, an import, a take being recorded) make every record new while they run.
bool same_for_window(const GuiUpdate& shown, const GuiUpdate& next);

// The record of this moment. Fails only when the session lock is poisoned, which ends the worker.
std::expected<GuiUpdate, std::string> build_gui_update(GuiBackend& backend);

}  // namespace daw::gui
