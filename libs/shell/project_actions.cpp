/*
 * Turns project-level requests into worker commands sent through send_command, and keeps the
 * selection and rename fields of WindowState in step with them. An edited track name stays pending
 * while rename_buffer differs from rename_committed, so selecting another track or closing first
 * passes through commit_track_rename. A project switch enters at request_project_action, which
 * either runs new_project_command at once or parks the action in state.prompt. The save-session
 * prompt later calls new_project_command with the parked action.
 */
#include "shell/project_actions.hpp"

#include <algorithm>
#include <cmath>

#include "shell/frame_logic.hpp"

namespace daw::shell {

namespace {

const model::Track* find_track(const WindowState& state, model::TrackId id) {
    const model::Project* project = shown_project(state);
    if (!project) return nullptr;
    for (const model::Track& track : project->tracks)
        if (track.id == id) return &track;
    return nullptr;
}

}  // namespace

void commit_track_rename(WindowState& state) {
    if (!state.selected_track || state.rename_buffer == state.rename_committed) return;
    send_command(state, gui::cmd::RenameTrack{state.rename_buffer, *state.selected_track});
    state.rename_committed = state.rename_buffer;
}

void add_midi_clip_at_cursor(WindowState& state) {
    const model::Project* project = shown_project(state);
    if (!state.selected_track || !project) return;
    const model::TimeSignature& meter = project->time_signature;
    // Seconds in one bar: 6/8 at 120 bpm is 4.0 / 8 * 6 = 3 quarter notes of 0.5 s each, so 1.5 s,
    // and the clip below lasts 6 s.
    const double bar = 4.0 / meter.denominator * meter.numerator * 60.0 / project->tempo_bpm;
    double start = state.edit_cursor.value_or(state.display_position);
    if (state.snap && bar > 0) {
        // Rounds to the nearest bar line, not down: with 2 s bars a cursor at 3.4 s lands on 4 s.
        // A quotient that overflows is dropped and the unsnapped start kept.
        const double snapped = std::round(start / bar) * bar;
        if (std::isfinite(snapped)) start = snapped;
    }
    send_command(state, gui::cmd::AddMidiClip{*state.selected_track, std::max(start, 0.0), 4 * bar});
}

void toggle_looping(WindowState& state) {
    if (state.update.playback && state.update.playback->loop_enabled) send_command(state, gui::cmd::LoopWholeProject{false});
    else if (state.locators_active) send_command(state, gui::cmd::SetLoop{state.locator_left, state.locator_right});
    else send_command(state, gui::cmd::LoopWholeProject{true});
}

void select_track(WindowState& state, model::TrackId id) {
    if (state.selected_track == id) return;
    // Must run before selected_track changes, because the rename is sent to whichever track is
    // selected at that moment.
    commit_track_rename(state);
    state.selected_track = id;
    const model::Track* track = find_track(state, id);
    state.rename_buffer = track ? track->name : std::string();
    // Equal buffers mean nothing is pending, so loading the name does not itself cause a rename.
    state.rename_committed = state.rename_buffer;
}

void live_track_follows_selection(WindowState& state) {
    if (state.selected_track == state.live_follows) return;
    // Recorded even when the selection is empty, so picking the same track again afterwards counts
    // as a new selection.
    state.live_follows = state.selected_track;
    if (!state.selected_track) return;
    const model::TrackId id = *state.selected_track;
    const model::Track* track = find_track(state, id);
    const gui::GuiUpdate& u = state.update;
    const bool audio_open = u.audio_input_label.has_value();
    if (track && track->input && audio_open &&
        (u.audio_input_first_channel != track->input->first || u.audio_input_channel_count != track->input->channels)) {
        send_command(state, gui::cmd::SetAudioInput{id, u.audio_input_label, track->input->first, track->input->channels});
        return;
    }
    if (audio_open || u.midi_input_label || u.input_track) send_command(state, gui::cmd::SetLiveTrack{id});
}

void new_project_command(WindowState& state, const PendingAction& action) {
    state.selected_track.reset();
    state.live_follows.reset();
    state.idle_position = 0.0;
    state.focused_clip.reset();
    state.selected_clips.clear();
    state.edit_cursor.reset();
    state.rename_buffer.clear();
    state.rename_committed.clear();
    // The views' resets run before the action is carried out, whichever kind it is.
    for (const auto& reset : state.project_resets) reset(state);
    switch (action.kind) {
        case PendingAction::Kind::Open: open_project_command(state, action.path); return;
        case PendingAction::Kind::Quit:
            state.close_confirmed = true;
            state.quit_requested = true;
            return;
        case PendingAction::Kind::New: send_command(state, gui::cmd::NewSession{}); break;
        case PendingAction::Kind::Create: send_command(state, gui::cmd::CreateProject{action.path, action.name}); break;
    }
    // Reached by New and Create; Open and Quit have returned above. The count is read after the
    // command was sent.
    if (state.screen != Screen::Project) {
        state.screen = Screen::Waiting;
        state.awaited_command = state.commands_sent;
    }
}

void request_project_action(WindowState& state, PendingAction action) {
    // The unsaved flag comes from the last update, so it settles the question only once no sent
    // command is outstanding.
    if (!state.update.unsaved && worker_caught_up(state)) new_project_command(state, action);
    else state.prompt = std::move(action);
}

bool allow_close(WindowState& state) {
    if (state.close_confirmed) return true;
    // Sent before the check, so a name still being typed is not lost by closing.
    commit_track_rename(state);
    if (!state.update.unsaved && worker_caught_up(state)) return true;
    state.prompt = PendingAction{PendingAction::Kind::Quit, {}, {}};
    return false;
}

}  // namespace daw::shell
