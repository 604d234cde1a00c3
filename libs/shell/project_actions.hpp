#pragma once
// The project-level operations on top of send_command: committing a typed track name, selecting
// a track, opening a project by path and switching projects (new, open, create, quit) with the
// reset of the per-project window state, and the one rule every place that starts such an action
// follows: at once when nothing would be lost, else through the save-session prompt.
#include <filesystem>

#include "shell/window_state.hpp"

namespace daw::shell {

// Sends RenameTrack for the selected track when its edit buffer differs from the name last sent.
void commit_track_rename(WindowState& state);

// Makes `track` the selected one (nothing when it already is): commits a pending rename and loads
// the name buffers from the snapshot.
void select_track(WindowState& state, model::TrackId track);

// Once a frame: while an input is open, a newly selected track becomes the live track (opening
// the input on the track's own channels when it has them), whichever view selected it, so the
// track the user looks at is the one that plays and records the input.
void live_track_follows_selection(WindowState& state);

// A four-bar MIDI clip on the selected track at the edit cursor (else the playhead shown), its
// start on a bar line while snapping; nothing without a selected track or a project.
void add_midi_clip_at_cursor(WindowState& state);

// Switches looping: off when playback loops; else the locators' range when they are active, or
// the whole arrangement.
void toggle_looping(WindowState& state);

// Resets what belongs to the project shown (selection, clip window, drags, editors: the views'
// own resets run too), then carries out the action.
void new_project_command(WindowState& state, const PendingAction& action);

// At once when the project has no unsaved changes and every sent command has run; otherwise the
// action replaces whatever the save-session prompt held.
void request_project_action(WindowState& state, PendingAction action);

// Whether a close request of the native window may go through now; otherwise the save-session
// prompt takes a Quit.
bool allow_close(WindowState& state);

}  // namespace daw::shell
