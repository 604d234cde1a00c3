// The audio editor's Pitch Tune mode: the notes found in a sung or played clip as blocks over a
// pitch grid, moved in pitch and time, cut, joined and pulled to a scale. The detected notes come
// back through the status record and are stored with one command; every edit is one command
// whose notes the canvas keeps showing until the worker has caught up.
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "editors/audio_side.hpp"
#include "editors/deferred_send.hpp"
#include "editors/note_panel.hpp"
#include "editors/note_press.hpp"
#include "editors/note_rules.hpp"
#include "editors/note_tool_strip.hpp"
#include "editors/pitch_line.hpp"
#include "gui/text.hpp"
#include "editors/piano_edit.hpp"
#include "editors/piano_keys.hpp"
#include "editors/pitch_notes.hpp"
#include "editors/quantize.hpp"
#include "editors/views.hpp"
#include "editors/warp_edit.hpp"
#include "script/follow_layers.hpp"
#include "script/note_edits.hpp"
#include "shell/pixel_text.hpp"
#include "shell/pointer.hpp"
#include "shell/screen_paint.hpp"
#include "shell/translation.hpp"
#include "shell/view_host.hpp"
#include "shell/widgets.hpp"

namespace daw::editors {

namespace {

using shell::tr;
namespace ui = shell::ui;
namespace note = gui::cmd::note;

using DragKind = PitchNoteDragKind;

struct NoteDrag {
    std::size_t note = 0;
    ImVec2 press;
    double shift_at_start = 0.0, shift = 0.0;
    KeyRows rows;
    ShiftPairs others;  // the other selected notes with their shifts at the start
    DragKind kind = DragKind::Undecided;
    bool body = false;  // pressed on the body, where a click in the lower half cuts
    std::optional<Retime> retime;
    double value_at_start = 0.0, value = 0.0;  // the handle's shape value or tilt
    bool bounds_changed = false;               // the Alt edge drags: the new source bounds
    double new_start = 0.0, new_end = 0.0;
};

// The note tool strip of one note: where it was drawn, and the knob being dragged.
struct ToolStrip {
    bool shown = false;
    std::size_t note = 0;
    Rect rect;
};
struct ToolDrag {
    std::size_t note = 0;
    double start = 0.0, value = 0.0;
    float press_y = 0.0f;
    std::uint8_t knob = kNoKnob;
};

struct PitchEditorState {
    std::set<std::size_t> selection;
    std::optional<std::size_t> focused;
    std::optional<double> cursor;  // source seconds of the last click, for "Split at cursor"
    PendingNoteValues pending;
    std::optional<NoteDrag> drag;
    // The command count Detect notes waits for: busy until the worker has done it, found notes or
    // not, failed or not.
    std::uint64_t detect_awaited = 0;
    NotePanelState panel;  // also the scale pitch drags snap to
    // The pitch line's corrections, kept while the analysis and the shown notes stay the same.
    struct LineCache {
        std::shared_ptr<const analysis::PitchAnalysis> track;
        std::vector<PitchNote> notes;
        std::vector<double> corrections;
    };
    std::optional<LineCache> line_cache;
    std::optional<gui::ClipKey> requested_key;
    float old_line_opacity = 0.15f;
    bool pencil = false;  // the tool: the pencil draws pitch lines, else the pointer
    std::optional<std::vector<std::pair<double, double>>> stroke;  // (source s, pitch) while drawing
    double last_seek = -1.0;  // where the ruler last moved the playhead
    bool hear_notes = true;   // a pressed note plays on its own
    std::optional<HeardShift> last_heard;  // during a pitch drag
    std::optional<std::size_t> tools_open;  // the note whose tool strip a secondary click opened
    ToolStrip tool_strip;
    ToolDrag tool_drag;
    ShiftPairs pull_preview;  // the shifts the pull knob gives while it is dragged
    std::optional<RetimeRequest> retime_sent;  // the last timing edit, shown until the worker has it
    std::optional<KeyRows> shown_rows;  // the rows drawn this frame
    struct Box {
        ImVec2 origin;
    };
    std::optional<Box> box;
    // Edits held back while the worker is busy, the edit to hear, the detection results looked at
    // and the clip this state is of.
    DeferredCommands flow;
    // The frame and the clip of the last synchronisation: two editor areas may draw the same
    // clip in one frame, and the frame that opens the editor first saw none.
    std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> synced;
};

// The pitch line over the note blocks: the analysed pitch, faded where the edits change it, and
// the changed pitch in violet.
void draw_pitch_line(ImDrawList* draw, PitchEditorState& st, const shell::ThemePalette& palette,
                     const gui::PitchAnalysisSlot& slot, const model::Clip& clip, const std::vector<PitchNote>& notes,
                     const std::vector<WarpPoint>& points, const PitchRows& rows) {
    if (!st.line_cache || st.line_cache->track != slot.track || st.line_cache->notes != notes) {
        model::Clip shown = clip;
        shown.pitch_map.notes = model::CowVec<PitchNote>(notes);
        st.line_cache = PitchEditorState::LineCache{slot.track, notes, script::clip_pitch_line_notes(shown, *slot.track)};
    }
    const double span = gui::clip_key(clip).warp_end;
    const model::NoteCurve shifts = model::note_curve_at(notes, span);
    const PitchLineGeometry lines = pitch_line_geometry(*slot.track, st.line_cache->corrections, shifts, points, rows);
    const auto stroke = [&](const std::vector<Polyline>& list, ImU32 colour, float width) {
        std::vector<ImVec2> path;
        for (const Polyline& line : list) {
            path.clear();
            for (const auto& [x, y] : line) path.emplace_back(x, y);
            draw->AddPolyline(path.data(), static_cast<int>(path.size()), colour, 0, width);
        }
    };
    const auto faded = [&](int v) { return static_cast<int>(std::lround(v * st.old_line_opacity)); };
    stroke(lines.unchanged, IM_COL32(200, 210, 218, 225), 1.6f);
    stroke(lines.old, IM_COL32(faded(200), faded(210), faded(218), faded(225)), 1.6f);
    stroke(lines.edited, colour_u32(palette.violet), 2.0f);
}

constexpr float kPanelWidth = 300.0f;

// Sends a command at once; a note edit sent while Hear notes is on is heard once the worker has
// done it. False when the channel refused it.
bool send_now(shell::FrameContext& ctx, PitchEditorState& st, gui::GuiCommand command) {
    auto hear = audition_after(command, st.hear_notes, st.focused, ctx.state.commands_sent + 1);
    if (!ctx.send(std::move(command))) return false;
    if (hear) st.flow.audition_pending = hear;
    return true;
}

// One frame of a pencil stroke on the canvas: it begins with a press, takes a point
// under the pointer each frame while the button is held (Escape drops it), and at the release
// gives the notes it crosses their drawn lines as one edit.
void pencil_stroke(shell::FrameContext& ctx, PitchEditorState& st, const model::Clip& clip,
                   const std::vector<PitchNote>& notes, const std::vector<WarpPoint>& points, const Rect& canvas,
                   const KeyRows& rows, double view_start, double view_len, bool may_start,
                   std::optional<gui::GuiCommand>& command) {
    if (ctx.input.take_key({GLFW_KEY_ESCAPE, 0})) {
        st.stroke.reset();
        return;
    }
    // A press anywhere on the canvas, the notes' own blocks (disabled, yet hovered) included.
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    if (may_start && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsWindowHovered() &&
        canvas.contains(pointer.x, pointer.y))
        st.stroke.emplace();
    if (!st.stroke) return;
    const double row_h = canvas.height() / static_cast<double>(rows.hi - rows.lo + 1);
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        const double x = std::clamp(static_cast<double>(mouse.x), canvas.x0, canvas.x1);
        const double y = std::clamp(static_cast<double>(mouse.y), canvas.y0, canvas.y1);
        const double clip_time = (x - canvas.x0) / canvas.width() * view_len + view_start;
        st.stroke->emplace_back(clip_to_source_time(points, clip_time), rows.lo - 0.5 + (canvas.y1 - y) / row_h);
        std::vector<ImVec2> path;
        for (const auto& [source, pitch] : *st.stroke)
            path.emplace_back(static_cast<float>(canvas.x0 + (source_to_clip_time(points, source) - view_start) / view_len *
                                                                 canvas.width()),
                              static_cast<float>(canvas.y1 - (pitch - rows.lo + 0.5) * row_h));
        ImGui::GetForegroundDrawList()->AddPolyline(path.data(), static_cast<int>(path.size()), colour_u32(ctx.palette.accent),
                                                    0, 2.0f);
        return;
    }
    std::vector<gui::cmd::DrawnLine> lines;
    for (auto& [note, line] : drawn_lines_to_notes(notes, *st.stroke)) lines.push_back({note, std::move(line)});
    st.stroke.reset();
    if (!lines.empty()) command = gui::GuiCommand{gui::cmd::EditNotes{gui::cmd::note::DrawNotes{std::move(lines)}, clip.id}};
}

// A vertical dashed line: `dash` points drawn in every `period`.
void dashed_vline(ImDrawList* draw, float x, float y0, float y1, float dash, float period, ImU32 colour) {
    for (float y = y0; y < y1; y += period) draw->AddLine(ImVec2(x, y), ImVec2(x, std::min(y + dash, y1)), colour, 1.0f);
}

// The strip of knobs beside the note a secondary click chose: its knobs take the pointer before
// the notes under them, so it runs ahead of them; the edit it returns replaces theirs.
std::optional<gui::cmd::NoteOp> note_tool_strip(shell::FrameContext& ctx, PitchEditorState& st, const model::Clip& clip,
                                                const std::vector<PitchNote>& published,
                                                const std::vector<std::pair<std::size_t, Rect>>& laid_out,
                                                const Rect& canvas, const std::vector<int>& scale) {
    const ImGuiIO& io = ImGui::GetIO();
    ToolDrag& drag = st.tool_drag;
    const std::optional<Rect> last = st.tool_strip.shown ? std::optional(st.tool_strip.rect) : std::nullopt;
    const std::optional<std::pair<double, double>> pointer =
        ImGui::IsMousePosValid() ? std::optional(std::pair<double, double>(io.MousePos.x, io.MousePos.y)) : std::nullopt;
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !press_keeps_tool_strip(last, pointer)) {
        if (drag.knob == kNoKnob) st.tools_open.reset();
    } else if (st.tools_open && !st.drag && !st.stroke && ctx.input.take_key({GLFW_KEY_ESCAPE, 0})) {
        if (drag.knob == kNoKnob) {
            st.tools_open.reset();
        } else {
            drag.knob = kNoKnob;
            st.pull_preview.clear();
            st.pending.pending_value_edit.reset();
        }
    }
    const std::optional<std::size_t> which = drag.knob != kNoKnob ? std::optional(drag.note) : st.tools_open;
    const auto laid = which ? std::find_if(laid_out.begin(), laid_out.end(), [&](const auto& e) { return e.first == *which; })
                            : laid_out.end();
    if (!which || st.drag || st.box || *which >= published.size() || published[*which].pitch_midi == 0.0 ||
        laid == laid_out.end()) {
        st.tool_strip.shown = false;
        drag.knob = kNoKnob;
        st.pull_preview.clear();
        return std::nullopt;
    }
    const std::size_t note = *which;
    const PitchNote& n = published[note];
    const Rect strip = tool_strip_rect(canvas, laid->second);
    st.tool_strip = ToolStrip{true, note, strip};
    const std::vector<std::size_t> targets = tool_strip_targets(st.selection, note);
    const bool voice = clip.algorithm == model::ClipAlgorithm::Voice;
    const shell::Roles roles{ctx.palette};

    ImDrawList* fg = ImGui::GetForegroundDrawList();
    fg->PushClipRect(ImVec2(static_cast<float>(canvas.x0 - 2), static_cast<float>(canvas.y0 - 2)),
                     ImVec2(static_cast<float>(canvas.x1 + 2), static_cast<float>(canvas.y1 + 2)), true);
    const shell::Painter paint{fg, ctx.fonts};
    const ImVec2 s0(static_cast<float>(strip.x0), static_cast<float>(strip.y0));
    const ImVec2 s1(static_cast<float>(strip.x1), static_cast<float>(strip.y1));
    paint.box(s0, s1, 6.0f, roles.raised(), roles.border(), 1.0f);
    if (targets.size() >= 2)
        paint.text(s1.x + 6.0f, 0.5f * (s0.y + s1.y), shell::FontFamily::Proportional, 10.0f, roles.accent(),
                   shell::tr_format("× {}", targets.size()));
    std::optional<gui::cmd::NoteOp> out;
    for (std::size_t i = 0; i < kToolKnobs.size(); ++i) {
        const ToolKnob& knob = kToolKnobs[i];
        const bool enabled = tool_knob_enabled(knob, voice);
        const Rect kr = tool_knob_rect(strip, i);
        const ImVec2 k0(static_cast<float>(kr.x0), static_cast<float>(kr.y0));
        const ImVec2 k1(static_cast<float>(kr.x1), static_cast<float>(kr.y1));
        ImGui::SetCursorScreenPos(k0);
        // A disabled knob still holds the pointer, so that a press on it reaches no note below.
        ImGui::InvisibleButton(fmt::format("note-tool-{}-{}-{}", clip.id.value, note, i).c_str(),
                               ImVec2(k1.x - k0.x, k1.y - k0.y));
        const bool hovered = ImGui::IsItemHovered();
        bool active = drag.knob == knob.knob && drag.note == note;
        if (enabled) {
            if (!active && ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
                drag = ToolDrag{note, tool_knob_note_value(knob, n), 0.0, io.MouseClickedPos[0].y, knob.knob};
                drag.value = drag.start;
                active = true;
            }
            if (active && ImGui::IsItemActive()) {
                drag.value = tool_knob_dragged(knob, drag.start, drag.press_y, io.MousePos.y);
                if (knob.knob == kPullKnob)
                    st.pull_preview = quantize_pitch_shifts(published, targets, scale, drag.value);
                else
                    st.pending.pending_value_edit =
                        PendingNoteValues::ValueEdit{targets, static_cast<ShapeParam>(knob.knob), drag.value};
            } else if (active) {
                out = tool_knob_release(st.pending, published, targets, knob, drag.value, st.pull_preview);
                st.pull_preview.clear();
                drag.knob = kNoKnob;
                active = false;
            }
            if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
                out = tool_knob_reset(st.pending, published, targets, knob, scale);
        }
        if (hovered) {
            ImGui::SetMouseCursor(enabled ? ImGuiMouseCursor_ResizeNS : ImGuiMouseCursor_NotAllowed);
            if (enabled)
                ImGui::SetTooltip("%s", shell::tr_format("{}\nDrag up or down · double-click resets",
                                                         shell::tr(knob.description))
                                            .c_str());
            else
                ImGui::SetTooltip("%s", shell::tr("Needs Voice mode").data());
        }
        const double shown_value = active ? drag.value : tool_knob_note_value(knob, n);
        ui::publish_last_item(shell::Role::Slider, tool_knob_label(knob), tool_knob_value_text(knob, shown_value),
                              enabled ? 0 : shell::node_state::kDisabled);
        const shell::Colour fill = active ? roles.accent() : enabled && hovered ? roles.hover() : roles.well();
        const bool off_reset = knob.knob != kPullKnob && tool_knob_note_value(knob, n) != knob.reset;
        paint.box(k0, k1, 4.0f, fill, off_reset ? roles.accent() : roles.border(), 1.0f);
        const shell::Colour label = active ? roles.on_accent() : enabled ? roles.text() : roles.text_weak();
        paint.text(0.5f * (k0.x + k1.x), 0.5f * (k0.y + k1.y), shell::FontFamily::Proportional, 10.5f, label,
                   tool_knob_label(knob), shell::Align::Centre);
        if (active) {
            const float cx = 0.5f * (k0.x + k1.x);
            paint.box(ImVec2(cx - 34.0f, s0.y - 20.0f), ImVec2(cx + 34.0f, s0.y - 2.0f), 4.0f, roles.card(), roles.border(),
                      1.0f);
            paint.text(cx, s0.y - 11.0f, shell::FontFamily::Proportional, 10.0f, roles.text(),
                       tool_knob_value_text(knob, drag.value), shell::Align::Centre);
        }
    }
    fg->PopClipRect();
    return out;
}

// The notes as the editor shows them: the stored ones with the edits on their way laid over.
std::vector<PitchNote> shown_notes(const PitchEditorState& st, const model::Clip& clip) {
    const std::vector<PitchNote> stored(clip.pitch_map.notes.begin(), clip.pitch_map.notes.end());
    ShiftPairs shown_shifts = st.pending.live_shift_overrides;
    shown_shifts.insert(shown_shifts.end(), st.pull_preview.begin(), st.pull_preview.end());
    return apply_pending_edits(stored, shown_shifts, st.pending);
}

// A note with a pitch: `pitch_midi` 0 marks an unvoiced placeholder.
bool any_voiced(std::span<const PitchNote> notes) {
    return std::any_of(notes.begin(), notes.end(), [](const PitchNote& n) { return n.pitch_midi != 0.0; });
}

// From the frame Detect notes is sent until the worker has done it (or every command sent).
bool detection_busy(const shell::FrameContext& ctx, const PitchEditorState& st) {
    const std::uint64_t done = ctx.update().finished_commands;
    return done < st.detect_awaited && done < ctx.state.commands_sent;
}

// Sends an edit of the shown clip now or behind the worker; a note edit moves the focus to the
// note it made, and a refused one drops the values shown in its place.
void send_edit(shell::FrameContext& ctx, PitchEditorState& st, gui::GuiCommand command) {
    if (const auto* notes_edit = std::get_if<gui::cmd::EditNotes>(&command.value)) {
        const auto focus = edit_focus_note(notes_edit->op, st.focused);
        st.focused = focus ? std::optional<std::size_t>(*focus) : std::nullopt;
    }
    if (!send_or_defer(ctx, std::move(command))) st.pending = PendingNoteValues{};
}

}  // namespace

std::optional<gui::GuiCommand> pitch_side_panel(shell::FrameContext& ctx, const model::Clip& clip) {
    PitchEditorState& st = ctx.state.ext<PitchEditorState>();
    if (st.flow.note_state_clip != clip.id.value) return std::nullopt;
    const std::vector<PitchNote> notes = shown_notes(st, clip);
    if (!any_voiced(notes)) return std::nullopt;
    std::erase_if(st.selection, [&](std::size_t i) { return i >= notes.size() || notes[i].pitch_midi == 0.0; });
    if (st.focused && (*st.focused >= notes.size() || notes[*st.focused].pitch_midi == 0.0)) st.focused.reset();
    return note_side_panel(ctx, st.panel, st.pending,
                           NotePanelInput{clip, notes, st.focused, st.selection, st.cursor,
                                          st.flow.empty_detection_notice != nullptr});
}

std::optional<gui::GuiCommand> note_editor_toolbar(shell::FrameContext& ctx, const model::Clip& clip) {
    PitchEditorState& st = ctx.state.ext<PitchEditorState>();
    if (st.flow.note_state_clip != clip.id.value) return std::nullopt;
    const bool has_notes = !clip.pitch_map.notes.empty();
    const std::vector<PitchNote> notes = shown_notes(st, clip);
    const bool analysed = any_voiced(notes);
    const bool mono = clip_is_mono(*ctx.project(), clip);
    const bool busy = detection_busy(ctx, st);
    bool empty_detection = st.flow.empty_detection_notice != nullptr;
    std::optional<gui::GuiCommand> command;

    // The row, broken into lines that fit a side panel: the analysis, then the tools, then the
    // old line.
    if (toolbar_button(ctx, !busy, "Detect notes", shell::kNoIcon, shell::ButtonTone::Primary)) {
        command = gui::cmd::DetectClipNotes{clip.id};
        st.detect_awaited = ctx.state.commands_sent + 1;
        st.flow.empty_detection_notice.reset();
        empty_detection = false;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", detect_notes_hover(mono, has_notes).data());
    ImGui::SameLine();
    const bool second_voice = mono && !busy && analysed;
    if (toolbar_button(ctx, second_voice, "Second voice", shell::kNoIcon, shell::ButtonTone::Plain)) command = gui::cmd::DetectClipVoices{clip.id};
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", second_voice ? tr("Find double stops: where the clip holds two notes, the other note "
                                                  "becomes a second voice (mint) tuned on its own; found again on every "
                                                  "Detect notes (one undo step)")
                                                     .data()
                                             : tr("Detect notes first").data());
    ui::toggle(tr("Hear notes"), st.hear_notes);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Pressing a note, moving to it with the arrows or editing it plays it on its own").data());
    ui::same_line_if_fits(tr("Pointer"), 12);
    bool pointer_tool = !st.pencil, pencil_tool = st.pencil;
    if (ui::toggle(tr("Pointer"), pointer_tool)) st.pencil = false;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Drag notes; their handles shape, tilt and cut them").data());
    ui::same_line_if_fits(tr("Pencil"));
    if (ui::toggle(tr("Pencil"), pencil_tool)) st.pencil = true;
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Draw the pitch line of notes (Voice) · Alt draws with any tool").data());
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr("Old line").data());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 60.0f));
    float old_line = st.old_line_opacity * 100.0f;
    if (ui::slider("##old-line", old_line, 0.0f, 100.0f, "%.0f %%", tr("Old line"))) st.old_line_opacity = old_line / 100.0f;
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("How visible the analysed pitch line stays inside an edited note").data());
    const NoteToolbarStatus status = note_toolbar_status(notes, empty_detection, busy, !shell::worker_caught_up(ctx.state));
    if (status.kind != NoteToolbarStatus::Kind::None) {
        const bool count = status.kind == NoteToolbarStatus::Kind::Count;
        if (status.kind == NoteToolbarStatus::Kind::Busy) {
            // A turning arc, 14 points across, drawn again while the analysis runs.
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const float line = ImGui::GetTextLineHeight();
            const ImVec2 centre(at.x + 7.0f, at.y + line * 0.5f);
            const float turn = static_cast<float>(ImGui::GetTime() * 6.0);
            ImDrawList* draw = ImGui::GetWindowDrawList();
            draw->PathArcTo(centre, 5.5f, turn, turn + 4.5f, 16);
            draw->PathStroke(colour_u32(ctx.palette.violet), 0, 2.0f);
            ImGui::Dummy(ImVec2(14.0f, line));
            ImGui::SameLine();
            ctx.state.repaint_after(std::chrono::milliseconds(50));
        }
        ImGui::TextColored(colour_vec(count ? ctx.palette.blue : ctx.palette.violet), "%s", status.text.c_str());
        ui::publish_last_keyed(shell::Role::Label, "note status", shell::tr("Note status"), status.text);
    }
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled("%s", note_toolbar_hint(mono, has_notes).data());
    ImGui::PopTextWrapPos();
    ui::publish_last_keyed(shell::Role::Label, "note hint", shell::tr("Hint"), note_toolbar_hint(mono, has_notes));
    return command;
}

void send_pitch_edit(shell::FrameContext& ctx, const model::Clip& clip, gui::GuiCommand command) {
    PitchEditorState& st = ctx.state.ext<PitchEditorState>();
    if (st.flow.note_state_clip == clip.id.value) send_edit(ctx, st, std::move(command));
}

bool send_or_defer(shell::FrameContext& ctx, gui::GuiCommand command) {
    PitchEditorState& st = ctx.state.ext<PitchEditorState>();
    auto now = send_or_defer(st.flow, shell::worker_caught_up(ctx.state), std::move(command));
    return !now || send_now(ctx, st, std::move(*now));
}

void sync_note_editor(shell::FrameContext& ctx, const model::Clip* clip) {
    PitchEditorState& st = ctx.state.ext<PitchEditorState>();
    const auto now = std::pair{ctx.state.frame, clip ? std::optional(clip->id.value) : std::nullopt};
    if (st.synced == now) return;
    st.synced = now;
    if (auto store = take_detection(st.flow, ctx.update().note_detection, clip)) ctx.send(std::move(*store));
    // A held-back edit goes out before the caught-up overlays are cleared, so they stay shown.
    if (auto held = next_deferred(st.flow, shell::worker_caught_up(ctx.state))) send_now(ctx, st, std::move(*held));
    if (auto hear = due_audition(st.flow, ctx.update().finished_commands, clip, ctx.update().engine_error.has_value()))
        ctx.send(std::move(*hear));
    if (switch_note_clip(st.flow, clip)) {
        // Another clip starts with the pointer and the old line at its default; Hear notes and
        // the panel's scale, strength and values for every note stay.
        PitchEditorState fresh;
        fresh.flow = std::move(st.flow);
        fresh.synced = st.synced;
        fresh.hear_notes = st.hear_notes;
        fresh.panel = note_panel_for_next_clip(st.panel);
        st = std::move(fresh);
    }
    if (shell::worker_caught_up(ctx.state) && !st.drag) {
        // A knob drag of the tool strip keeps showing its own value.
        auto dragged_value = st.tool_drag.knob != kNoKnob ? st.pending.pending_value_edit : std::nullopt;
        st.pending = PendingNoteValues{};
        st.pending.pending_value_edit = std::move(dragged_value);
        st.retime_sent.reset();
    }
    if (!clip) return;
    // The pitch analysis is asked for once per state of the clip (source, offset, warp end).
    const bool voiced = any_voiced(clip->pitch_map.notes);
    const gui::PitchAnalysisSlot* analysis = ctx.update().pitch_analysis.get();
    if (voiced && shell::worker_caught_up(ctx.state) && !st.flow.empty_detection_notice &&
        !(analysis && pitch_analysis_matches(*analysis, *clip)) &&
        st.requested_key != gui::clip_key(*clip)) {
        st.requested_key = gui::clip_key(*clip);
        ctx.send(gui::cmd::AnalyseClipPitch{clip->id});
    }
}

void dismiss_empty_detection(shell::FrameContext& ctx, bool marker_drag) {
    PitchEditorState& st = ctx.state.ext<PitchEditorState>();
    if (st.flow.empty_detection_notice && !marker_drag && !st.drag && !ImGui::GetIO().WantTextInput &&
        ctx.input.take_key({GLFW_KEY_ESCAPE, 0}))
        st.flow.empty_detection_notice.reset();
}

namespace {

// One frame of Pitch Tune: the clip's notes as shown, the timing they are drawn through, the
// canvas and the view, and the one command the frame sends.
struct TuneFrame {
    shell::FrameContext& ctx;
    PitchEditorState& st;
    const model::Clip& clip;
    std::vector<PitchNote> stored{}, notes{};
    std::vector<WarpPoint> stored_points{}, points{};  // what the worker plays the clip with; what is shown
    std::vector<WarpPoint> marker_points{};            // the note-timing preview's while it has one
    bool empty_detection = false, timing = false, analysed = false, voice = false, alt = false, pencil_mode = false;
    bool ctrl = false, shift_key = false;
    bool mono = false, busy = false;  // as the frame began
    const gui::PitchAnalysisSlot* analysis = nullptr;
    std::optional<std::string> line_status{};
    std::optional<gui::GuiCommand> command{};
    ImVec2 origin{};
    Rect outer{}, canvas{};
    ImDrawList* draw = nullptr;
    double length = 0.01;
    ViewRange shown{};
    std::optional<KeyRows> fitted{};
    double grid = 0, timing_grid = 1;  // a timing drag begun before a warp edit came in keeps to whole seconds
    std::vector<std::pair<std::size_t, Rect>> laid_out{};  // the voiced notes in view, with their rectangles
    bool note_took_press = false;

    double x_of(double clip_time) const { return canvas.x0 + (clip_time - shown.start) / shown.len * canvas.width(); }
    double clip_time_at(double x) const { return (x - canvas.x0) / canvas.width() * shown.len + shown.start; }
    void edit(gui::cmd::NoteOp op) { command = gui::GuiCommand{gui::cmd::EditNotes{std::move(op), clip.id}}; }
    // The note on its own from the timing the worker plays (with Hear notes on).
    void audition(const PitchNote& n) {
        command = gui::cmd::AuditionClipRange{clip.id, source_to_clip_time(stored_points, n.start_sec),
                                              source_to_clip_time(stored_points, n.end_sec)};
    }
};

// The rows of keys the notes take, and what one of them spans on the canvas.
struct TuneRows {
    KeyRows rows;
    double row_h = 0;
    Rect note(const TuneFrame& fr, const PitchNote& n, const std::vector<WarpPoint>& points) const {
        return note_rect(rows.lo, rows.hi, fr.canvas, n, points, fr.shown.start, fr.shown.len);
    }
};

// The notes as shown and the timing they are drawn through: the working copy of the clip's
// timing holds a Time Warp edit until it is committed, and note timing edits wait for it.
void take_notes(TuneFrame& fr, std::span<const WarpPoint> working) {
    PitchEditorState& st = fr.st;
    fr.empty_detection = st.flow.empty_detection_notice != nullptr;
    fr.stored.assign(fr.clip.pitch_map.notes.begin(), fr.clip.pitch_map.notes.end());
    fr.notes = shown_notes(st, fr.clip);
    const std::vector<PitchNote>& notes = fr.notes;
    std::erase_if(st.selection, [&](std::size_t i) { return i >= notes.size() || notes[i].pitch_midi == 0.0; });
    if (st.focused && (*st.focused >= notes.size() || notes[*st.focused].pitch_midi == 0.0)) st.focused.reset();
    fr.timing = timing_allowed(working, fr.clip);
    fr.stored_points = warp_map_of_clip(fr.clip);
    fr.points = warp_points_valid(working) ? std::vector<WarpPoint>(working.begin(), working.end()) : fr.stored_points;
    fr.marker_points = fr.points;
    fr.analysed = any_voiced(notes);
    fr.analysis = fr.ctx.update().pitch_analysis.get();
    fr.line_status = pitch_line_status(notes, fr.analysis, fr.clip);
    fr.mono = clip_is_mono(*fr.ctx.project(), fr.clip);
    fr.busy = detection_busy(fr.ctx, st);
}

// The canvas (the key column at the left), the view, the rows the notes take, the tool and the
// grid the drags keep to.
void lay_out_tune(TuneFrame& fr, EditorView& view, float panel_width) {
    shell::FrameContext& ctx = fr.ctx;
    PitchEditorState& st = fr.st;
    fr.origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    fr.outer = Rect{fr.origin.x, fr.origin.y, fr.origin.x + std::max(avail.x - panel_width, 200.0f),
                    fr.origin.y + std::max(avail.y, 150.0f)};
    fr.canvas = Rect{fr.outer.x0 + 46, fr.outer.y0 + 30, fr.outer.x1 - 16, fr.outer.y1 - 16};
    fr.draw = ImGui::GetWindowDrawList();
    fr.draw->AddRectFilled(ImVec2(fr.outer.x0, fr.outer.y0), ImVec2(fr.outer.x1, fr.outer.y1), colour_u32(ctx.palette.canvas));
    fr.length = std::max(fr.points.back().timeline_sec, 0.01);
    fr.shown = followed_view(ctx, view, fr.clip.id.value, fr.length, fr.clip.timeline_start_sec);
    fr.fitted = shown_pitch_rows(fitted_key_rows(fr.notes), st.drag ? std::optional(st.drag->rows) : std::nullopt, view);
    st.shown_rows = fr.fitted;
    // The pencil (or Alt with any tool) draws pitch lines over the notes; only a Voice clip takes them.
    fr.voice = fr.clip.algorithm == model::ClipAlgorithm::Voice;
    fr.alt = ImGui::GetIO().KeyAlt;
    fr.pencil_mode = fr.fitted.has_value() &&
                     (st.stroke.has_value() || ((st.pencil || fr.alt) && !st.drag && st.tool_drag.knob == kNoKnob));
    fr.ctrl = ImGui::GetIO().KeyCtrl;
    fr.shift_key = ImGui::GetIO().KeyShift;
    const model::Project& project = *ctx.project();
    const Meter meter{project.tempo_bpm, project.time_signature.numerator, project.time_signature.denominator};
    const double px_per_sec = fr.canvas.width() / fr.shown.len;
    fr.grid = (!ctx.state.snap || fr.shift_key || fr.ctrl)
                  ? 1.0 / static_cast<double>(std::max<std::uint32_t>(project.sample_rate, 1))
                  : editor_grid_step(ctx.state.settings.time_in_seconds, ctx.state.settings.grid, meter, px_per_sec);
    fr.timing_grid = fr.timing ? fr.grid : 1.0;
}

// The recording under the notes, faint, bent by the warp map shown; the marker numbers keep the
// bottom 15 points.
void draw_tune_waveform(const TuneFrame& fr) {
    draw_warped_waveform(fr.draw, fr.ctx.update(), fr.clip, fr.marker_points, fr.canvas, fr.canvas.y0, fr.canvas.y1 - 15,
                         fr.shown, shell::scale_colour(fr.ctx.palette.accent, 0.4f));
}

// The black keys' rows and the key strip: the focused note's key lit, else the key under the
// pointer.
void draw_tune_keys(const TuneFrame& fr, const TuneRows& tr_rows) {
    const PitchEditorState& st = fr.st;
    const Rect& canvas = fr.canvas;
    const KeyRows rows = tr_rows.rows;
    for (int k = rows.lo; k <= rows.hi; ++k) {
        const double top = canvas.y1 - (k - rows.lo + 1) * tr_rows.row_h;
        if (is_black_key(k))
            fr.draw->AddRectFilled(ImVec2(canvas.x0, top), ImVec2(canvas.x1, top + tr_rows.row_h),
                                   colour_u32(fr.ctx.palette.deep, 0.5f));
    }
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    std::optional<int> pointed =
        pointer.x >= fr.outer.x0 && pointer.x <= canvas.x1 && pointer.y >= canvas.y0 && pointer.y < canvas.y1
            ? std::optional(rows.lo + static_cast<int>((canvas.y1 - pointer.y) / tr_rows.row_h))
            : std::nullopt;
    if (st.focused && *st.focused < fr.notes.size() && !fr.empty_detection)
        pointed = static_cast<int>(std::lround(fr.notes[*st.focused].pitch_midi + fr.notes[*st.focused].shift_cents / 100.0));
    draw_piano_keys(fr.draw, fr.ctx.fonts, fr.ctx.palette, Rect{fr.outer.x0, canvas.y0, canvas.x0 - 1, canvas.y1}, canvas,
                    rows.lo, rows.hi, pointed);
}

// Where each voiced note lies this frame; a note out of view takes no input, unless it is the one
// being dragged. A refused edit still shows the dragged note where it was asked to go.
void lay_out_tune_notes(TuneFrame& fr, const TuneRows& rows, const std::optional<RetimePreview>& preview) {
    const PitchEditorState& st = fr.st;
    const Rect& canvas = fr.canvas;
    for (std::size_t i = 0; i < fr.notes.size(); ++i) {
        if (fr.notes[i].pitch_midi == 0.0) continue;
        Rect r = rows.note(fr, fr.notes[i], fr.marker_points);
        const bool dragged = st.drag && st.drag->note == i;
        if (dragged && preview && preview->error && st.drag->retime) {
            const Retime& asked = *st.drag->retime;
            if (asked.kind == RetimeKind::Move) {
                const double by = asked.value / fr.shown.len * canvas.width();
                r.x0 += by;
                r.x1 += by;
            } else if (asked.kind == RetimeKind::Duration) {
                r.x1 = std::max(fr.x_of(source_to_clip_time(fr.points, fr.notes[i].start_sec) + asked.value), r.x0 + 1.5);
            }
        }
        if (!dragged && (r.x1 < canvas.x0 || r.x0 > canvas.x1 || r.y1 < canvas.y0 || r.y0 > canvas.y1)) continue;
        fr.laid_out.emplace_back(i, r);
    }
}

// One laid-out note as this frame sees it.
struct ShownNote {
    std::size_t i = 0;
    Rect r{};
    ImVec2 r0{}, r1{};
    bool dragged = false, chosen = false;
    NoteZones zones{};
    double centre_x = 0, middle_y = 0;
};

// A note's block: lit under the pointer, outlined when chosen, with where it was detected (when
// moved since), a dot when its own shape was edited, the handles and cut line the tools offer,
// and its pitch where it fits.
void draw_tune_note(const TuneFrame& fr, const ShownNote& s, const TuneRows& rows, bool tools_shown) {
    const shell::ThemePalette& palette = fr.ctx.palette;
    ImDrawList* draw = fr.draw;
    const PitchNote& n = fr.notes[s.i];
    const Rect& r = s.r;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const shell::Painter paint{draw, fr.ctx.fonts};
    const bool hot = s.dragged || (mouse.x >= r.x0 - 1 && mouse.x <= r.x1 + 1 && mouse.y >= r.y0 - 1 && mouse.y <= r.y1 + 1);
    const float alpha = n.voice_id == 1 ? 0.6f : 0.9f;
    draw->AddRectFilled(s.r0, s.r1, colour_u32(hot ? palette.accent_bright : palette.accent, alpha), 3.0f);
    draw->AddRect(s.r0, s.r1, colour_u32(s.chosen ? palette.text : palette.canvas), 3.0f, 0, s.chosen ? 2.0f : 1.0f);
    if (n.shift_cents != 0.0) {
        PitchNote at_rest = n;
        at_rest.shift_cents = 0.0;
        const Rect home = rows.note(fr, at_rest, fr.marker_points);
        draw->AddRect(ImVec2(home.x0, home.y0), ImVec2(home.x1, home.y1), colour_u32(palette.text_faint, 0.6f), 3.0f);
    }
    if (n.straighten != 0.0 || n.vibrato != 1.0 || n.tilt != 0.0 || n.formant_cents != 0.0 || !n.drawn.empty()) {
        const ImVec2 at(std::max(s.r1.x - 4.0f, s.r0.x + 2.0f), s.r0.y);
        draw->AddCircleFilled(at, 2.5f, shell::im(shell::Roles{palette}.pink()));
        draw->AddCircle(at, 2.5f, colour_u32(palette.canvas), 0, 1.0f);
    }
    if (tools_shown && (hot || s.chosen)) {
        const float a = static_cast<float>(std::min({r.width() / 4.0, r.height() / 2.0, 9.0}));
        if (fr.voice && n.voice_id == 0) {
            const float mid = 0.5f * (s.r0.x + s.r1.x);
            for (const float left : {s.r0.x, mid - 0.5f * a, s.r1.x - a})
                paint.box(ImVec2(left, s.r0.y), ImVec2(left + a, s.r0.y + a), 1.5f, palette.control, palette.accent, 1.0f);
        }
        // Where a click would cut the note.
        if (!fr.st.drag && fr.canvas.contains(mouse.x, mouse.y) && mouse.x >= r.x0 && mouse.x <= r.x1 &&
            mouse.y > 0.5 * (r.y0 + r.y1) && mouse.y <= r.y1)
            dashed_vline(draw, mouse.x, s.r0.y, s.r1.y, 4.0f, 7.0f, colour_u32(palette.accent));
    }
    if (r.width() >= 44 && r.height() >= 11)
        paint.text(s.r0.x + 5.0f, 0.5f * (s.r0.y + s.r1.y), shell::FontFamily::Proportional, 9.5f,
                   s.chosen ? palette.on_accent : palette.text, pitch_text(n.pitch_midi + n.shift_cents / 100.0));
}

// The pointer over a note: in an Alt edge zone it offers to widen the note's span of the audio;
// else its shape tells what a drag would do, with the note's status as its hover text. A
// secondary click opens the note's tool strip, on the selection when it holds the note.
void hover_tune_note(TuneFrame& fr, const ShownNote& s, bool in_alt_zone) {
    PitchEditorState& st = fr.st;
    const PitchNote& n = fr.notes[s.i];
    const Rect& r = s.r;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const double handle = s.zones.handle, edge = s.zones.edge;
    if (in_alt_zone) {
        ImGui::SetTooltip("%s", tr("Alt + drag the edge: the note takes in more (or less) of the sung audio").data());
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    } else if (!st.drag) {
        if (fr.voice && mouse.y <= r.y0 + handle && mouse.x <= r.x0 + handle)
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE);
        else if (fr.voice && mouse.y <= r.y0 + handle && mouse.x >= r.x1 - handle)
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNESW);
        else if (fr.voice && mouse.y <= r.y0 + handle && std::abs(mouse.x - s.centre_x) <= handle)
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        else if (fr.timing && (mouse.x <= r.x0 + edge || mouse.x >= r.x1 - edge))
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        else
            shell::set_pointer(mouse.y <= s.middle_y ? shell::Pointer::OpenHand : shell::Pointer::Crosshair);
        ImGui::SetTooltip("%s", note_status_text(true, n, fr.points).c_str());
    }
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        if (!st.selection.contains(s.i)) {
            st.selection = {s.i};
            st.focused = s.i;
        }
        st.tools_open = s.i;
    }
}

// A press on a note starts its drag, of a kind the place pressed decides. The note plays on its
// own, unless the press is in the lower half, where a click cuts.
void press_tune_note(TuneFrame& fr, const ShownNote& s, const TuneRows& rows) {
    PitchEditorState& st = fr.st;
    const PitchNote& n = fr.notes[s.i];
    fr.note_took_press = true;
    const ImVec2 press = ImGui::GetIO().MouseClickedPos[0];
    NoteDrag d;
    d.note = s.i;
    d.press = press;
    d.shift_at_start = d.shift = n.shift_cents;
    d.rows = rows.rows;
    d.kind = note_drag_kind(s.r, NotePress{press.x, press.y, fr.alt, fr.voice, fr.timing});
    d.body = body_drag(d.kind);
    d.value_at_start = d.value = d.kind == DragKind::Shape ? shape_handle_value(n) : n.tilt;
    d.new_start = n.start_sec;
    d.new_end = n.end_sec;
    const bool cut_zone = d.body && press.y > s.middle_y;
    if (st.hear_notes && !fr.command && !cut_zone) fr.audition(n);
    if (!fr.shift_key) {
        if (!st.selection.contains(s.i)) st.selection = {s.i};
        st.focused = s.i;
    }
    for (std::size_t other : st.selection)
        if (other != s.i && other < fr.notes.size()) d.others.emplace_back(other, fr.notes[other].shift_cents);
    st.cursor = clip_to_source_time(fr.points, fr.clip_time_at(press.x));
    st.panel.shift_edit.reset();
    st.last_heard.reset();
    st.drag = d;
}

// A pitch drag: the shift follows the pointer (by the scale when it snaps to one) and the note is
// heard at its new pitch as the drag goes.
void drag_tune_pitch(TuneFrame& fr, NoteDrag& d, const PitchNote& n, double dy, double row_h,
                     const std::vector<int>& scale) {
    PitchEditorState& st = fr.st;
    d.shift = dragged_shift(n, d.shift_at_start, dy, row_h, fr.shift_key, scale.empty() ? nullptr : &scale);
    if (st.hear_notes && !fr.command && hear_dragged_note(st.last_heard, d.shift, d.shift_at_start, ImGui::GetTime())) {
        PitchNote heard = n;
        heard.shift_cents = d.shift;
        fr.command = gui::cmd::AuditionNote{heard, fr.clip.id};
        st.last_heard = HeardShift{d.shift, ImGui::GetTime()};
    }
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
}

// An Alt edge drag: the note's span of the audio, outlined where it would be.
void drag_tune_bounds(TuneFrame& fr, NoteDrag& d, const ShownNote& s) {
    const PitchNote& n = fr.notes[s.i];
    const double t = clip_to_source_time(fr.points, fr.clip_time_at(ImGui::GetIO().MousePos.x));
    const double from = d.kind == DragKind::SourceStart ? std::min(t, n.end_sec - 0.02) : n.start_sec;
    const double to = d.kind == DragKind::SourceEnd ? std::max(t, n.start_sec + 0.02) : n.end_sec;
    if (from != n.start_sec || to != n.end_sec) {
        d.bounds_changed = true;
        d.new_start = from;
        d.new_end = to;
    }
    if (d.bounds_changed)
        fr.draw->AddRect(ImVec2(static_cast<float>(fr.x_of(source_to_clip_time(fr.points, d.new_start))), s.r0.y),
                         ImVec2(static_cast<float>(fr.x_of(source_to_clip_time(fr.points, d.new_end))), s.r1.y),
                         colour_u32(fr.ctx.palette.accent), 3.0f, 0, 2.0f);
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
}

// One frame of a note's drag: an undecided drag becomes a move or a pitch drag once it has gone
// 4 points; a timing drag outlines where the note will sound.
void drag_tune_note(TuneFrame& fr, const ShownNote& s, const TuneRows& rows, const std::vector<int>& scale) {
    PitchEditorState& st = fr.st;
    NoteDrag& d = *st.drag;
    const PitchNote& n = fr.notes[s.i];
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const double dx = mouse.x - d.press.x, dy = mouse.y - d.press.y;
    if (d.kind == DragKind::Undecided && std::max(std::abs(dx), std::abs(dy)) >= 4.0)
        d.kind = std::abs(dx) > std::abs(dy) ? DragKind::Move : DragKind::Pitch;
    const double ts = source_to_clip_time(fr.points, n.start_sec), te = source_to_clip_time(fr.points, n.end_sec);
    const double dt = fr.clip_time_at(mouse.x) - fr.clip_time_at(d.press.x);
    std::vector<std::size_t> shaped{s.i};
    for (const auto& [other, cents] : d.others) shaped.push_back(other);
    switch (d.kind) {
        case DragKind::Pitch: drag_tune_pitch(fr, d, n, dy, rows.row_h, scale); break;
        case DragKind::Move: d.retime = retime_for_drag(RetimeKind::Move, dt, ts, te, fr.timing_grid); break;
        case DragKind::End: d.retime = retime_for_drag(RetimeKind::Duration, dt, ts, te, fr.timing_grid); break;
        case DragKind::Start: d.retime = retime_for_drag(RetimeKind::Start, dt, ts, te, fr.timing_grid); break;
        case DragKind::Shape: {
            d.value = shape_handle_dragged(d.value_at_start, dy, rows.row_h);
            const StraightenVibrato sv = straighten_vibrato_of(d.value);
            st.pending.pending_value_edit = d.value > 0.0
                                                ? PendingNoteValues::ValueEdit{shaped, ShapeParam::Straighten, sv.straighten}
                                                : PendingNoteValues::ValueEdit{shaped, ShapeParam::Vibrato, sv.vibrato};
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
            break;
        }
        case DragKind::TiltStart:
        case DragKind::TiltEnd:
            d.value = tilt_handle_dragged(d.kind == DragKind::TiltStart, d.value_at_start, dy, rows.row_h);
            st.pending.pending_value_edit = PendingNoteValues::ValueEdit{shaped, ShapeParam::Tilt, d.value};
            ImGui::SetMouseCursor(d.kind == DragKind::TiltStart ? ImGuiMouseCursor_ResizeNWSE : ImGuiMouseCursor_ResizeNESW);
            break;
        case DragKind::SourceStart:
        case DragKind::SourceEnd: drag_tune_bounds(fr, d, s); break;
        case DragKind::Undecided: shell::set_pointer(shell::Pointer::Grabbing); break;
    }
    if (d.kind == DragKind::Move || d.kind == DragKind::End || d.kind == DragKind::Start)
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (d.retime) {
        const double from = d.retime->kind == RetimeKind::Move ? ts + d.retime->value
                            : d.retime->kind == RetimeKind::Start ? ts + d.retime->value
                                                                  : ts;
        const double to = d.retime->kind == RetimeKind::Move       ? te + d.retime->value
                          : d.retime->kind == RetimeKind::Duration ? ts + d.retime->value
                                                                   : te;
        fr.draw->AddRect(ImVec2(static_cast<float>(fr.x_of(from)), s.r0.y), ImVec2(static_cast<float>(fr.x_of(to)), s.r1.y),
                         colour_u32(fr.ctx.palette.accent), 3.0f, 0, 2.0f);
    }
}

// A note let go: a click in the lower half cuts the note there, one in the upper half selects it
// (with Shift toggles it); a drag becomes the edit of its kind.
void release_tune_note(TuneFrame& fr, const ShownNote& s) {
    PitchEditorState& st = fr.st;
    const std::size_t i = s.i;
    const PitchNote& n = fr.notes[i];
    const NoteDrag d = *st.drag;
    st.drag.reset();
    const ImGuiIO& io = ImGui::GetIO();
    const float threshold = io.MouseDragThreshold;
    const bool moved_far = io.MouseDragMaxDistanceSqr[0] >= threshold * threshold;
    std::vector<std::uint64_t> shaped{i};
    for (const auto& [other, cents] : d.others) shaped.push_back(other);
    const bool had_command = fr.command.has_value();
    if (!moved_far) {
        const double at = clip_to_source_time(fr.points, fr.clip_time_at(d.press.x));
        const bool lower = d.press.y > s.middle_y;
        if (fr.shift_key) {
            NoteChoice choice = toggle_note_choice({st.selection, st.focused}, i);
            st.selection = std::move(choice.selection);
            st.focused = choice.focused;
        } else if (lower && d.body && at >= n.start_sec + 0.01 && at <= n.end_sec - 0.01) {
            fr.edit(note::SplitNote{i, at});
        } else {
            st.selection = {i};
            st.focused = i;
        }
    } else if (d.kind == DragKind::Pitch && d.shift != d.shift_at_start) {
        ShiftPairs pairs{{i, d.shift}};
        for (const auto& [other, cents] : d.others) pairs.emplace_back(other, cents + d.shift - d.shift_at_start);
        if (auto op = shift_edit_from_pairs(st.pending, fr.notes, pairs)) fr.edit(std::move(*op));
    } else if (d.retime) {
        fr.edit(note::RetimeNote{i, static_cast<std::uint64_t>(d.retime->kind), d.retime->value});
        st.retime_sent = RetimeRequest{i, *d.retime};
    } else if (d.kind == DragKind::Shape && d.value != d.value_at_start) {
        const StraightenVibrato sv = straighten_vibrato_of(d.value);
        fr.edit(note::SetStraightenVibrato{sv.straighten, sv.vibrato, shaped});
    } else if ((d.kind == DragKind::TiltStart || d.kind == DragKind::TiltEnd) && d.value != d.value_at_start) {
        fr.edit(param_edit_for_notes(st.pending, {shaped.begin(), shaped.end()}, ShapeParam::Tilt, d.value));
    } else if ((d.kind == DragKind::SourceStart || d.kind == DragKind::SourceEnd) && d.bounds_changed) {
        fr.edit(note::SetNoteBounds{i, d.new_start, d.new_end});
    }
    const bool edited = fr.command && std::holds_alternative<gui::cmd::EditNotes>(fr.command->value) &&
                        !(had_command && !moved_far);
    if (!edited && (d.kind == DragKind::Shape || d.kind == DragKind::TiltStart || d.kind == DragKind::TiltEnd))
        st.pending.pending_value_edit.reset();
}

// Notes, each a press area of its own.
void tune_notes(TuneFrame& fr, const TuneRows& rows, const std::vector<int>& scale) {
    PitchEditorState& st = fr.st;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const bool tools_shown = !st.pencil && !st.stroke && !fr.alt && !fr.empty_detection;
    for (const auto& [i, r] : fr.laid_out) {
        const PitchNote& n = fr.notes[i];
        ShownNote s{i, r, ImVec2(static_cast<float>(r.x0), static_cast<float>(r.y0)),
                    ImVec2(static_cast<float>(r.x1), static_cast<float>(r.y1)), st.drag && st.drag->note == i,
                    st.focused && (*st.focused == i || st.selection.contains(i)), note_zones(r),
                    0.5 * (r.x0 + r.x1), 0.5 * (r.y0 + r.y1)};
        draw_tune_note(fr, s, rows, tools_shown);
        const double alt_zone = s.zones.alt;
        const bool in_alt_zone = fr.alt && !st.drag && !st.stroke && mouse.y >= r.y0 && mouse.y <= r.y1 &&
                                 ((mouse.x >= r.x0 && mouse.x <= r.x0 + alt_zone) ||
                                  (mouse.x <= r.x1 && mouse.x >= r.x1 - alt_zone));
        ImGui::SetCursorScreenPos(s.r0);
        ImGui::BeginDisabled(fr.pencil_mode && !in_alt_zone);  // the pencil draws across the notes
        ImGui::InvisibleButton(fmt::format("note-block-{}-{}", fr.clip.id.value, i).c_str(),
                               ImVec2(static_cast<float>(r.width()), static_cast<float>(std::max(r.height(), 1.0))));
        ImGui::EndDisabled();
        if (shell::A11yTree* tree = shell::current_a11y_tree())
            tree->publish(shell::Role::Clip, fmt::format("pitch-note-{}", i), shell::tr_format("Pitch note {}", i),
                          shell::NodeRect{s.r0.x, s.r0.y, static_cast<float>(r.width()), static_cast<float>(r.height())},
                          pitch_text(n.pitch_midi + n.shift_cents / 100.0), s.chosen ? shell::node_state::kSelected : 0);
        if (ImGui::IsItemHovered()) hover_tune_note(fr, s, in_alt_zone);
        if (ImGui::IsItemActivated()) press_tune_note(fr, s, rows);
        if (s.dragged && ImGui::IsItemActive()) drag_tune_note(fr, s, rows, scale);
        const bool double_click = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
        if (s.dragged && ImGui::IsItemDeactivated()) release_tune_note(fr, s);
        // A double-click cuts where the first click did not already (the upper half).
        if (double_click) {
            const double at = clip_to_source_time(fr.points, fr.clip_time_at(mouse.x));
            if (mouse.y <= s.middle_y && at >= n.start_sec + 0.01 && at <= n.end_sec - 0.01) fr.edit(note::SplitNote{i, at});
        }
    }
}

// Over the notes: the pitch line, why a dragged note cannot go where it is dragged, and the
// dragged notes at their new pitch while a pitch drag lasts.
void draw_tune_overlays(TuneFrame& fr, const TuneRows& rows, const std::optional<RetimePreview>& preview) {
    const PitchEditorState& st = fr.st;
    const shell::ThemePalette& palette = fr.ctx.palette;
    ImDrawList* draw = fr.draw;
    if (fr.analysis && !fr.line_status && fr.analysis->track && !fr.empty_detection)
        draw_pitch_line(draw, fr.st, palette, *fr.analysis, fr.clip, fr.notes, fr.marker_points,
                        PitchRows{fr.canvas, rows.rows.lo, rows.rows.hi, rows.row_h, fr.shown.start, fr.shown.len});
    if (preview && preview->error && st.drag && st.drag->retime) {
        const shell::Painter paint{draw, fr.ctx.fonts};
        const float size = 10.0f;
        const ImVec2 text = paint.measure(shell::FontFamily::Proportional, size, *preview->error);
        const float left = static_cast<float>(fr.canvas.x0) + 6.0f, bottom = static_cast<float>(fr.canvas.y1) - 4.0f;
        paint.text(left, bottom - 0.5f * text.y, shell::FontFamily::Proportional, size, palette.error, *preview->error);
        if (shell::A11yTree* tree = shell::current_a11y_tree())
            tree->publish(shell::Role::Status, "note-timing-error", *preview->error,
                          shell::NodeRect{left, bottom - text.y, text.x, text.y});
    }
    if (st.drag && st.drag->kind == DragKind::Pitch && st.drag->shift != st.drag->shift_at_start) {
        const NoteDrag& d = *st.drag;
        PitchNote moved = fr.notes[d.note];
        moved.shift_cents = d.shift;
        const Rect r = rows.note(fr, moved, fr.points);
        draw->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), colour_u32(palette.accent, 0.5f), 3.0f);
        draw->AddRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), colour_u32(palette.text), 3.0f, 0, 2.0f);
        draw->AddText(ImVec2(r.x0 + 4, r.y0 - 16), colour_u32(palette.text), pitch_text(moved.pitch_midi + d.shift / 100.0).c_str());
    }
}

// The rows of keys, the notes on them with their tool strip, and what is drawn over them; without
// rows, the recording alone.
std::optional<gui::cmd::NoteOp> tune_rows(TuneFrame& fr, bool& strip_hovered) {
    PitchEditorState& st = fr.st;
    strip_hovered = false;
    if (!fr.fitted) {
        draw_tune_waveform(fr);
        return std::nullopt;
    }
    const TuneRows rows{*fr.fitted, fr.canvas.height() / static_cast<double>(fr.fitted->hi - fr.fitted->lo + 1)};
    draw_tune_keys(fr, rows);
    // Notes and the line reaching past the view end at its edges.
    fr.draw->PushClipRect(ImVec2(fr.canvas.x0, fr.outer.y0), ImVec2(fr.canvas.x1, fr.canvas.y1), true);
    const std::vector<int> scale = snap_scale(st.panel.quantize);
    draw_reference_notes(fr.draw, fr.ctx.palette, midi_reference_notes(*fr.ctx.project(), st.panel.quantize.midi_reference, fr.clip),
                         fr.canvas, rows.rows.lo, rows.rows.hi, fr.shown.start, fr.shown.len);
    // A timing edit being dragged, or sent and not yet applied, shows the notes where it puts them.
    const std::optional<RetimeRequest> retime_request =
        st.drag && st.drag->retime ? std::optional(RetimeRequest{st.drag->note, *st.drag->retime}) : st.retime_sent;
    const std::optional<RetimePreview> preview =
        retime_warp_preview(fr.notes, fr.points, fr.ctx.project()->sample_rate, retime_request);
    if (preview && !preview->error) fr.marker_points = preview->points;
    draw_tune_waveform(fr);
    lay_out_tune_notes(fr, rows, preview);
    std::optional<gui::cmd::NoteOp> strip_edit =
        note_tool_strip(fr.ctx, st, fr.clip, notes_by_start(fr.stored), fr.laid_out, fr.canvas, scale);
    strip_hovered = st.tool_strip.shown && ImGui::IsMousePosValid() &&
                    st.tool_strip.rect.contains(ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y);
    tune_notes(fr, rows, scale);
    draw_tune_overlays(fr, rows, preview);
    fr.draw->PopClipRect();
    return strip_edit;
}

// The status of the pitch line, over the canvas's corner.
void draw_line_status(const TuneFrame& fr) {
    const ImVec2 at(static_cast<float>(fr.canvas.x0) + 8.0f, static_cast<float>(fr.canvas.y0) + 6.0f);
    const std::string& status = *fr.line_status;
    const shell::PixelText font = shell::pixel_text(&fr.ctx.fonts, 11.0f);
    const ImVec2 text = font.extent(status);
    fr.draw->AddRectFilled(ImVec2(at.x - 4, at.y - 2), ImVec2(at.x + text.x + 4, at.y + text.y + 2),
                           colour_u32(fr.ctx.palette.deep), 4.0f);
    font.draw(fr.draw, at, colour_u32(fr.ctx.palette.text), status);
    if (shell::A11yTree* tree = shell::current_a11y_tree())
        tree->publish(shell::Role::Status, "pitch-line-status", status, shell::NodeRect{at.x, at.y, text.x, text.y});
}

// A drag over empty rows selects the notes its box touches; with Shift it adds them.
void tune_box_select(TuneFrame& fr) {
    PitchEditorState& st = fr.st;
    const Rect& canvas = fr.canvas;
    if (!fr.pencil_mode && !st.stroke && !fr.alt && !st.pencil && !st.box && ImGui::IsItemActive() &&
        ImGui::IsMouseDragging(ImGuiMouseButton_Left))
        st.box = PitchEditorState::Box{ImGui::GetIO().MouseClickedPos[0]};
    if (!st.box) return;
    const ImVec2 origin_point = st.box->origin;
    ImVec2 to = origin_point;
    if (ImGui::IsMousePosValid())
        to = ImVec2(std::clamp(ImGui::GetIO().MousePos.x, static_cast<float>(canvas.x0), static_cast<float>(canvas.x1)),
                    std::clamp(ImGui::GetIO().MousePos.y, static_cast<float>(canvas.y0), static_cast<float>(canvas.y1)));
    const Rect box{std::min(origin_point.x, to.x), std::min(origin_point.y, to.y), std::max(origin_point.x, to.x),
                   std::max(origin_point.y, to.y)};
    if (ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        const shell::Painter fg{ImGui::GetForegroundDrawList(), fr.ctx.fonts};
        fg.box(ImVec2(static_cast<float>(box.x0), static_cast<float>(box.y0)),
               ImVec2(static_cast<float>(box.x1), static_cast<float>(box.y1)), 2.0f, shell::scaled(fr.ctx.palette.accent, 8.0),
               fr.ctx.palette.accent, 1.0f);
    } else {
        NoteChoice choice = box_note_choice({st.selection, st.focused}, fr.laid_out, box, fr.shift_key);
        st.selection = std::move(choice.selection);
        st.focused = choice.focused;
        st.box.reset();
    }
}

// The background: the pencil's strokes, a double-click on an empty place that looks for the
// notes of a mono clip that has none yet, a click that clears the selection and sets the cursor,
// and the box select.
void tune_canvas(TuneFrame& fr, bool strip_hovered) {
    PitchEditorState& st = fr.st;
    const Rect& canvas = fr.canvas;
    ImGui::SetCursorScreenPos(ImVec2(static_cast<float>(canvas.x0), static_cast<float>(canvas.y0)));
    ImGui::InvisibleButton(fmt::format("pitch-canvas-{}", fr.clip.id.value).c_str(),
                           ImVec2(static_cast<float>(canvas.width()), static_cast<float>(canvas.height())));
    ui::publish_last_item(shell::Role::Panel, tr("Pitch Tune"), fr.clip.name);
    if (fr.line_status && !fr.empty_detection) draw_line_status(fr);
    if (fr.pencil_mode) {
        if (ImGui::IsItemHovered()) {
            if (fr.voice) shell::set_pointer(shell::Pointer::Crosshair);
            else ImGui::SetMouseCursor(ImGuiMouseCursor_NotAllowed);
        }
        pencil_stroke(fr.ctx, st, fr.clip, fr.notes, fr.points, canvas, *fr.fitted, fr.shown.start, fr.shown.len,
                      fr.voice && !fr.note_took_press && !strip_hovered, fr.command);
    }
    if (!fr.pencil_mode && ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && fr.mono &&
        !fr.analysed && !fr.busy) {
        fr.command = gui::cmd::DetectClipNotes{fr.clip.id};
        st.detect_awaited = fr.ctx.state.commands_sent + 1;
    }
    if (ImGui::IsItemClicked() && !fr.pencil_mode) {
        if (!fr.shift_key) {
            st.selection.clear();
            st.focused.reset();
        }
        st.cursor = clip_to_source_time(fr.points, fr.clip_time_at(ImGui::GetIO().MousePos.x));
        st.panel.shift_edit.reset();
    }
    tune_box_select(fr);
}

// The warp markers, dim and out of the way (they are moved in Time Warp), the playhead, and
// where "Split at cursor" cuts.
void draw_tune_markers(const TuneFrame& fr) {
    const Rect& canvas = fr.canvas;
    ImDrawList* draw = fr.draw;
    const shell::Colour marker_colour = shell::scale_colour(fr.ctx.palette.text_faint, 0.5f);
    for (std::size_t i = 0; i < fr.marker_points.size(); ++i) {
        const double x = fr.x_of(fr.marker_points[i].timeline_sec);
        if (!(x >= canvas.x0 && x <= canvas.x1)) continue;
        draw->AddLine(ImVec2(static_cast<float>(x), static_cast<float>(fr.outer.y0)),
                      ImVec2(static_cast<float>(x), static_cast<float>(canvas.y1)), colour_u32(marker_colour), 1.5f);
        const float at = static_cast<float>(std::clamp(x, canvas.x0 + 8, std::max(canvas.x1 - 8, canvas.x0 + 8)));
        shell::Painter{draw, fr.ctx.fonts}.text(at, static_cast<float>(canvas.y1 - 7), shell::FontFamily::Monospace, 10,
                                                marker_colour, std::to_string(i), shell::Align::Centre);
        if (shell::A11yTree* tree = shell::current_a11y_tree())
            tree->publish(shell::Role::Label, fmt::format("pitch-warp-marker-{}", i), shell::tr_format("Warp marker {}", i),
                          shell::NodeRect{static_cast<float>(x) - 1.0f, static_cast<float>(fr.outer.y0), 2.0f,
                                          static_cast<float>(canvas.y1 - fr.outer.y0)},
                          gui::tr_format("{:.3f} s", fr.marker_points[i].timeline_sec), shell::node_state::kDisabled);
    }
    const double playhead = fr.ctx.update().last_position - fr.clip.timeline_start_sec;
    if (playhead >= fr.shown.start && playhead <= fr.shown.start + fr.shown.len)
        draw->AddLine(ImVec2(static_cast<float>(fr.x_of(playhead)), canvas.y0),
                      ImVec2(static_cast<float>(fr.x_of(playhead)), canvas.y1), colour_u32(fr.ctx.palette.accent), 1.5f);
    if (fr.st.cursor && !fr.empty_detection) {
        const double x = fr.x_of(source_to_clip_time(fr.points, *fr.st.cursor));
        if (x >= canvas.x0 && x <= canvas.x1)
            dashed_vline(draw, static_cast<float>(x), static_cast<float>(canvas.y0), static_cast<float>(canvas.y1), 4.0f,
                         7.0f, shell::im(shell::Roles{fr.ctx.palette}.pink()));
    }
}

// Up and Down move the focused note and the selection with it by a semitone (by a step of the
// scale while snapping to it), with Shift or Alt by 5 cents. The 5-cent chords are taken first: a
// plain arrow's chord also matches an arrow held with Shift or Alt.
void tune_pitch_keys(TuneFrame& fr, EditorView& view) {
    PitchEditorState& st = fr.st;
    shell::InputFrame& in = fr.ctx.input;
    const bool fine_up = in.take_key({GLFW_KEY_UP, shell::kModShift}) || in.take_key({GLFW_KEY_UP, shell::kModAlt});
    const bool fine_down =
        !fine_up && (in.take_key({GLFW_KEY_DOWN, shell::kModShift}) || in.take_key({GLFW_KEY_DOWN, shell::kModAlt}));
    const bool up = !fine_up && !fine_down && in.take_key({GLFW_KEY_UP, 0});
    const bool down = !fine_up && !fine_down && !up && in.take_key({GLFW_KEY_DOWN, 0});
    if (!(up || down || fine_up || fine_down) || !st.focused || fr.notes[*st.focused].pitch_midi == 0.0) return;
    const PitchNote& n = fr.notes[*st.focused];
    const double p = n.pitch_midi + n.shift_cents / 100.0;
    const std::vector<int> scale = snap_scale(st.panel.quantize);
    const double target = fine_up ? p + 0.05 : fine_down ? p - 0.05 : step_in_scale(p, up ? 1 : -1, scale);
    Selection moved(st.selection.begin(), st.selection.end());
    if (!st.selection.contains(*st.focused)) moved.insert(moved.begin(), *st.focused);
    const ShiftPairs pairs = dragged_pitch_shifts(moved, *st.focused, target, (target - p) * 100.0, {}, fr.notes, up || down);
    if (auto op = shift_edit_from_pairs(st.pending, fr.notes, pairs)) {
        fr.edit(std::move(*op));
        if (st.shown_rows) store_pitch_range(view, rows_following_note(*st.shown_rows, p, target, fr.ctx.state.settings.follow));
    }
}

// Left and Right step through the notes; a zoomed-in view keeps the note stepped to in sight (or
// moves along with it while follow is on), and it plays with Hear notes on.
void tune_step_keys(TuneFrame& fr, EditorView& view) {
    PitchEditorState& st = fr.st;
    const std::vector<PitchNote>& notes = fr.notes;
    shell::InputFrame& in = fr.ctx.input;
    const bool next = in.take_key({GLFW_KEY_RIGHT, 0});
    const bool previous = !next && in.take_key({GLFW_KEY_LEFT, 0});
    if (!(next || previous) || !st.focused) return;
    std::optional<std::size_t> to;
    if (next) {
        for (std::size_t i = *st.focused + 1; i < notes.size() && !to; ++i)
            if (notes[i].pitch_midi != 0.0) to = i;
    } else {
        for (std::size_t i = *st.focused; i-- > 0 && !to;)
            if (notes[i].pitch_midi != 0.0) to = i;
    }
    if (!to) return;
    const PitchNote& n = notes[*to];
    const auto centre = [&](const PitchNote& p) {
        return 0.5 * (source_to_clip_time(fr.points, p.start_sec) + source_to_clip_time(fr.points, p.end_sec));
    };
    const ViewRange moved = scroll_view_to_note(resolved_view(view, fr.length), fr.length, centre(notes[*st.focused]),
                                                centre(n), fr.ctx.state.settings.follow);
    view.view_start = moved.start;
    view.view_len = moved.len;
    fr.ctx.state.repaint_after(std::chrono::steady_clock::duration::zero());
    st.focused = *to;
    st.selection = {*to};
    st.panel.shift_edit.reset();
    st.cursor = 0.5 * (n.start_sec + n.end_sec);
    if (st.hear_notes) fr.audition(n);
}

// Keys: Escape drops a drag; the arrows move and step through the notes; Ctrl+A selects every note.
void tune_keys(TuneFrame& fr, EditorView& view) {
    PitchEditorState& st = fr.st;
    shell::InputFrame& in = fr.ctx.input;
    if (st.drag && in.take_key({GLFW_KEY_ESCAPE, 0})) {
        const DragKind kind = st.drag->kind;
        if (kind == DragKind::Shape || kind == DragKind::TiltStart || kind == DragKind::TiltEnd)
            st.pending.pending_value_edit.reset();
        st.drag.reset();
    }
    if (st.drag || st.tool_drag.knob != kNoKnob || fr.command || ImGui::GetIO().WantTextInput || !fr.analysed) return;
    tune_pitch_keys(fr, view);
    tune_step_keys(fr, view);
    if (in.take_key({GLFW_KEY_A, shell::kModCtrl})) {
        st.selection = select_all_notes(fr.notes);
        if (!st.focused || !st.selection.contains(*st.focused))
            st.focused = st.selection.empty() ? std::nullopt : std::optional(*st.selection.begin());
    }
}

}  // namespace

void pitch_tune_editor(shell::FrameContext& ctx, const model::Clip& clip, std::span<const WarpPoint> working,
                       EditorView& view, bool own_side) {
    PitchEditorState& st = ctx.state.ext<PitchEditorState>();
    TuneFrame fr{ctx, st, clip};
    take_notes(fr, working);
    const float panel_width = own_side ? kPanelWidth : 0.0f;
    lay_out_tune(fr, view, panel_width);
    // The ruler over the rows, its bar lines under everything.
    editor_ruler(ctx, false, Rect{fr.canvas.x0, fr.outer.y0, fr.canvas.x1, fr.canvas.y0}, fr.canvas,
                 clip.timeline_start_sec, fr.shown.start, fr.shown.len, st.last_seek);
    bool strip_hovered = false;
    std::optional<gui::cmd::NoteOp> strip_edit = tune_rows(fr, strip_hovered);
    if (!fr.fitted && !fr.empty_detection)
        fr.draw->AddText(ImVec2(fr.canvas.x0 + 12, fr.canvas.y0 + 12), colour_u32(ctx.palette.text_faint),
                         tr("Double-click here or press Detect notes to find the notes of this clip.").data());
    tune_canvas(fr, strip_hovered);
    if (strip_edit) fr.edit(std::move(*strip_edit));
    draw_tune_markers(fr);
    tune_keys(fr, view);

    // The view: time zoom and scroll over the canvas and its time strip.
    editor_view_input(view, EditorKind::Audio, fr.length, fr.shown, fr.fitted, true, fr.canvas.width(),
                      read_view_input(ctx, fr.canvas, fr.outer));
    editor_time_strip(ctx, view, EditorKind::Audio, fr.outer, fr.canvas, fr.length, fr.shown, true, fr.fitted);

    // The side panel to the right of the canvas, unless the inspector holds it.
    if (own_side) {
        ImGui::SetCursorScreenPos(ImVec2(static_cast<float>(fr.outer.x1) + 8.0f, fr.origin.y));
        ImGui::BeginChild("note-side-panel", ImVec2(panel_width - 8.0f, static_cast<float>(fr.outer.height())), false);
        auto panel_command = audio_editor_side_panel_body(ctx, !ctx.state.prompt.has_value(), clip);
        ImGui::EndChild();
        if (panel_command && !fr.command) fr.command = std::move(panel_command);
    }

    if (fr.command) send_edit(ctx, st, std::move(*fr.command));
    ImGui::SetCursorScreenPos(ImVec2(fr.origin.x, static_cast<float>(fr.outer.y1)));
    ImGui::Dummy(ImVec2(1, 1));
}

}  // namespace daw::editors
