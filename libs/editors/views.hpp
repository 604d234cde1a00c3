#pragma once
// Drawing helpers the editors' views share (toolkit code; the logic lives in the other headers).
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "editors/pitch_notes.hpp"
#include "editors/view_nav.hpp"
#include "model/audio_clip.hpp"
#include "shell/icons.hpp"
#include "shell/screen_paint.hpp"
#include "shell/skin.hpp"
#include "shell/themes.hpp"
#include "shell/view_host.hpp"

namespace daw::shell {
class ViewHost;
}

namespace daw::editors {

inline ImVec4 colour_vec(shell::Colour c, float scale = 1.0f) {
    const float a = c.a / 255.0f;
    // The palette holds premultiplied colours; the toolkit wants them straight.
    const float un = a > 0.0f ? 1.0f / a : 0.0f;
    return ImVec4(c.r / 255.0f * un, c.g / 255.0f * un, c.b / 255.0f * un, a * scale);
}
inline ImU32 colour_u32(shell::Colour c, float scale = 1.0f) { return ImGui::GetColorU32(colour_vec(c, scale)); }

// The tool windows' own buttons: the shell's bar button with corners of 8 points instead of
// round ends. True on a click while enabled.
bool skin_button(shell::FrameContext& ctx, std::string_view label, shell::ButtonTone tone, float height, bool enabled,
                 std::uint8_t icon = shell::kNoIcon);
// An editor's or tool panel's main action: the shell's bar button 30 points high, greyed out
// (inside an area that may already be) unless `enabled`. `english` is translated; `key` keeps
// buttons with one text apart ("To all notes" in each row). True on a click.
inline constexpr std::uint8_t kStemsIcon = 28, kSaveIcon = 2, kExportIcon = 4;
bool toolbar_button(shell::FrameContext& ctx, bool enabled, std::string_view english, std::uint8_t icon,
                    shell::ButtonTone look, std::string_view key = {});

// The clip editors' view navigation: one frame of zoom and scroll gestures over `canvas` (the
// wheel is taken from the rest of the window) and of the zoom keys while the pointer is over
// `outer`; then the time strip under the canvas, the fit button in the corner and, in pitch mode
// with a known range, the pitch strip at the right of `outer`.
// The view of the clip as it shows this frame, moved along with the playhead while Auto-scroll is on
// and playback runs (a record of another clip starts over).
ViewRange followed_view(shell::FrameContext& ctx, EditorView& view, std::uint64_t clip, double clip_len,
                        double clip_timeline_start);
ViewInput read_view_input(shell::FrameContext& ctx, const Rect& canvas, const Rect& outer);
void editor_time_strip(shell::FrameContext& ctx, EditorView& view, EditorKind kind, const Rect& outer, const Rect& canvas,
                       double clip_len, ViewRange shown, bool pitch_mode, std::optional<PitchRange> pitch);

// A multi-line text field published as a text field under its translated label (the English
// label keys it); true when the text changed.
bool text_area(std::string_view label, std::string& text, int rows);

// The strip of bar numbers over a clip editor's content and the bar, beat and grid lines through
// the content; a click or drag on it seeks (`last_seek`: where it last moved the playhead).
void editor_ruler(shell::FrameContext& ctx, bool is_midi_editor, const Rect& ruler, const Rect& content,
                  double clip_start, double view_start, double view_len, double& last_seek);

// The clip's source between each two warp points, stretched to the output time between them,
// across the band from `band_top` to `band_bottom` and clipped to `canvas`; nothing until the
// worker has read the source's peaks.
void draw_warped_waveform(ImDrawList* draw, const gui::GuiUpdate& update, const model::Clip& clip,
                          std::span<const WarpPoint> points, const Rect& canvas, double band_top, double band_bottom,
                          ViewRange view, shell::Colour colour);

// The audio editor's Pitch Tune mode on one audio clip, drawn through `working`, the warp points
// of the window's working copy of its timing; `view` is the audio editor's, in both modes.
// `own_side`: with the side panel at the right (else the inspector holds it).
void pitch_tune_editor(shell::FrameContext& ctx, const model::Clip& clip, std::span<const WarpPoint> working,
                       EditorView& view, bool own_side);

// Once a frame while the audio editor shows `clip`, and with none while no audio editor is open:
// stores what a note detection found, sends one held-back edit once the worker has caught up,
// plays an edited note once it is done, starts the note editor over on another clip (dropping
// held-back edits) and asks once for the pitch analysis of the clip as it is.
void sync_note_editor(shell::FrameContext& ctx, const model::Clip* clip);
// The clip editors' edits of the shown clip: sent at once while the worker has done every
// command sent (or when the worker does not count the command), else held back in order. False
// only when a command sent at once was refused.
bool send_or_defer(shell::FrameContext& ctx, gui::GuiCommand command);
// Escape (with no drag and no text field active) dismisses "No notes found".
void dismiss_empty_detection(shell::FrameContext& ctx, bool marker_drag);

// Opens the editor area on the audio editor, in Time Warp or Pitch Tune mode.
void show_audio_editor(shell::FrameContext& ctx, bool time_warp);

// Opens the "Align takes" window with `guide` as its guide (no longer one of the dubs).
void open_takes_window(shell::FrameContext& ctx, model::ClipId guide);

void register_tool_windows(shell::ViewHost& host);
void register_takes_window(shell::ViewHost& host);
void register_clip_window(shell::ViewHost& host);
void register_note_editors(shell::ViewHost& host);
void register_more_windows(shell::ViewHost& host);
void register_stems_window(shell::ViewHost& host);  // the stems window and its progress window
void register_new_track_row(shell::ViewHost& host);
void register_ab_strip(shell::ViewHost& host);
void register_video_window(shell::ViewHost& host);

}  // namespace daw::editors
