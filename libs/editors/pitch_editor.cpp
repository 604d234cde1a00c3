// The audio editor's Pitch Tune mode: the notes found in a sung or played clip as blocks over a
// pitch grid, moved in pitch and time, cut, joined and pulled to a scale. The detected notes come
// back through the status record and are stored with one command; every edit is one command
// whose notes the canvas keeps showing until the worker has caught up.
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "editors/note_panel.hpp"
#include "editors/pitch_line.hpp"
#include "editors/piano_edit.hpp"
#include "editors/piano_keys.hpp"
#include "editors/pitch_notes.hpp"
#include "editors/quantize.hpp"
#include "editors/views.hpp"
#include "editors/warp_edit.hpp"
#include "script/follow_layers.hpp"
#include "script/note_edits.hpp"
#include "shell/translation.hpp"
#include "shell/view_host.hpp"
#include "shell/widgets.hpp"

namespace daw::editors {

namespace {

using shell::tr;
namespace ui = shell::ui;
namespace note = gui::cmd::note;

enum class DragKind : std::uint8_t { Undecided, Pitch, Move, End, Start };

struct NoteDrag {
    std::size_t note = 0;
    ImVec2 press;
    double shift_at_start = 0.0, shift = 0.0;
    KeyRows rows;
    ShiftPairs others;  // the other selected notes with their shifts at the start
    DragKind kind = DragKind::Undecided;
    std::optional<Retime> retime;
};

struct PitchEditorState {
    std::optional<std::uint64_t> clip;
    std::set<std::size_t> selection;
    std::optional<std::size_t> focused;
    std::optional<double> cursor;  // source seconds of the last click, for "Split at cursor"
    PendingNoteValues pending;
    std::optional<NoteDrag> drag;
    std::uint64_t detection_seen = 0;
    bool detect_awaited = false;
    bool empty_detection = false;
    NotePanelState panel;  // also the scale pitch drags snap to
    // The pitch line's corrections, kept while the analysis and the shown notes stay the same.
    struct LineCache {
        std::shared_ptr<const analysis::PitchAnalysis> track;
        std::vector<PitchNote> notes;
        std::vector<double> corrections;
    };
    std::optional<LineCache> line_cache;
    std::optional<gui::PitchAnalysisSlot> requested_key;
    float old_line_opacity = 0.15f;
    bool pencil = false;  // the tool: the pencil draws pitch lines, else the pointer
    std::optional<std::vector<std::pair<double, double>>> stroke;  // (source s, pitch) while drawing
    double last_seek = -1.0;  // where the ruler last moved the playhead
    bool hear_notes = true;   // a pressed note plays on its own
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
    const double span = clip.warp_map.points.empty() ? clip.duration_sec : clip.warp_map.points.back().source_sec;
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

// The detection the worker published: stored once for the clip it was made for; a detection
// without notes shows its notice instead.
void take_detection(shell::FrameContext& ctx, PitchEditorState& st, const model::Clip& clip) {
    const auto& detection = ctx.update().note_detection;
    if (!detection || detection->command_number <= st.detection_seen) return;
    st.detection_seen = detection->command_number;
    st.detect_awaited = false;
    if (detection->clip != clip.id) return;
    st.empty_detection = detection->notes.empty();
    if (!st.empty_detection) ctx.send(gui::cmd::StoreClipNotes{detection->notes, clip.id});
}

// One frame of a pencil stroke on the canvas: it begins with a press, takes a point
// under the pointer each frame while the button is held (Escape drops it), and at the release
// gives the notes it crosses their drawn lines as one edit.
void pencil_stroke(shell::FrameContext& ctx, PitchEditorState& st, const model::Clip& clip,
                   const std::vector<PitchNote>& notes, const std::vector<WarpPoint>& points, const Rect& canvas,
                   const KeyRows& rows, double view_start, double view_len, std::optional<gui::GuiCommand>& command) {
    if (ctx.input.take_key({GLFW_KEY_ESCAPE, 0})) {
        st.stroke.reset();
        return;
    }
    // A press anywhere on the canvas, the notes' own blocks (disabled, yet hovered) included.
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsWindowHovered() && canvas.contains(pointer.x, pointer.y))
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

}  // namespace

void pitch_tune_editor(shell::FrameContext& ctx, const model::Clip& clip) {
    PitchEditorState& st = ctx.state.ext<PitchEditorState>();
    if (st.clip != clip.id.value) {
        PitchEditorState fresh;
        fresh.detection_seen = st.detection_seen;
        fresh.old_line_opacity = st.old_line_opacity;
        fresh.pencil = st.pencil;
        fresh.panel = note_panel_for_next_clip(st.panel);
        st = std::move(fresh);
        st.clip = clip.id.value;
    }
    take_detection(ctx, st, clip);
    const bool caught_up = shell::worker_caught_up(ctx.state);
    if (caught_up && !st.drag) st.pending = PendingNoteValues{};

    const std::vector<PitchNote> stored(clip.pitch_map.notes.begin(), clip.pitch_map.notes.end());
    const std::vector<PitchNote> notes = apply_pending_edits(stored, st.pending.live_shift_overrides, st.pending);
    std::erase_if(st.selection, [&](std::size_t i) { return i >= notes.size() || notes[i].pitch_midi == 0.0; });
    if (st.focused && (*st.focused >= notes.size() || notes[*st.focused].pitch_midi == 0.0)) st.focused.reset();
    const std::vector<WarpPoint> points = warp_map_of_clip(clip);
    const bool analysed = std::any_of(notes.begin(), notes.end(), [](const PitchNote& n) { return n.pitch_midi != 0.0; });
    std::optional<gui::GuiCommand> command;
    auto edit = [&](gui::cmd::NoteOp op) { command = gui::GuiCommand{gui::cmd::EditNotes{std::move(op), clip.id}}; };

    // The pitch analysis is asked for once per state of the clip (source, offset, warp end).
    const gui::PitchAnalysisSlot* analysis = ctx.update().pitch_analysis.get();
    const bool want_analysis = analysed && caught_up && !st.empty_detection &&
                               !(analysis && pitch_analysis_matches(*analysis, clip)) &&
                               !(st.requested_key && pitch_analysis_matches(*st.requested_key, clip));
    const std::optional<std::string> line_status = pitch_line_status(notes, analysis, clip);

    // Toolbar.
    ImGui::TextUnformatted(clip.name.c_str());
    ImGui::SameLine();
    const bool mono = clip_is_mono(*ctx.project(), clip);
    const bool busy = st.detect_awaited;
    if (ui::button(tr("Detect notes"), 0, 0, !busy)) {
        command = gui::cmd::DetectClipNotes{clip.id};
        st.detect_awaited = true;
        st.empty_detection = false;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", detect_notes_hover(mono, !stored.empty()).data());
    ImGui::SameLine();
    const bool second_voice = mono && !busy && analysed;
    if (ui::button(tr("Second voice"), 0, 0, second_voice)) command = gui::cmd::DetectClipVoices{clip.id};
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", second_voice ? tr("Find double stops: where the clip holds two notes, the other note "
                                                  "becomes a second voice (mint) tuned on its own; found again on every "
                                                  "Detect notes (one undo step)")
                                                     .data()
                                             : tr("Detect notes first").data());
    ImGui::SameLine();
    ui::toggle(tr("Hear notes"), st.hear_notes);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Pressing a note, moving to it with the arrows or editing it plays it on its own").data());
    ImGui::SameLine(0, 12);
    bool pointer_tool = !st.pencil, pencil_tool = st.pencil;
    if (ui::toggle(tr("Pointer"), pointer_tool)) st.pencil = false;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Drag notes; their handles shape, tilt and cut them").data());
    ImGui::SameLine();
    if (ui::toggle(tr("Pencil"), pencil_tool)) st.pencil = true;
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Draw the pitch line of notes (Voice) · Alt draws with any tool").data());
    ImGui::SameLine(0, 12);
    ImGui::TextUnformatted(tr("Old line").data());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90);
    float old_line = st.old_line_opacity * 100.0f;
    if (ui::slider("##old-line", old_line, 0.0f, 100.0f, "%.0f %%", tr("Old line"))) st.old_line_opacity = old_line / 100.0f;
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("How visible the analysed pitch line stays inside an edited note").data());
    const NoteToolbarStatus status = note_toolbar_status(notes, st.empty_detection, busy, !caught_up);
    if (status.kind != NoteToolbarStatus::Kind::None) {
        ImGui::SameLine();
        const shell::Colour colour = status.kind == NoteToolbarStatus::Kind::Count ? ctx.palette.blue : ctx.palette.violet;
        ImGui::TextColored(colour_vec(colour), "%s", status.text.c_str());
        ui::publish_last_item(shell::Role::Label, "note status", status.text);
    }
    ImGui::TextDisabled("%s", note_toolbar_hint(mono, !stored.empty()).data());
    ui::publish_last_item(shell::Role::Label, "note hint", note_toolbar_hint(mono, !stored.empty()));

    // Canvas: the key column at the left, the rows of keys, the notes.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float panel_width = analysed ? kPanelWidth : 0.0f;
    const Rect outer{origin.x, origin.y, origin.x + std::max(avail.x - panel_width, 200.0f),
                     origin.y + std::max(avail.y, 150.0f)};
    const Rect canvas{outer.x0 + 46, outer.y0 + 30, outer.x1 - 16, outer.y1 - 16};
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(ImVec2(outer.x0, outer.y0), ImVec2(outer.x1, outer.y1), colour_u32(ctx.palette.canvas));
    const double length = std::max(points.back().timeline_sec, 0.01);
    const double view_start = 0.0, view_len = length;
    auto x_of = [&](double clip_time) { return canvas.x0 + (clip_time - view_start) / view_len * canvas.width(); };
    auto clip_time_at = [&](double x) { return (x - canvas.x0) / canvas.width() * view_len + view_start; };
    const std::optional<KeyRows> fitted = st.drag ? std::optional(st.drag->rows) : fitted_key_rows(notes);
    // The pencil (or Alt with any tool) draws pitch lines, on a Voice clip with notes to draw on.
    const bool pencil_mode = (st.pencil || ImGui::GetIO().KeyAlt) && clip.algorithm == model::ClipAlgorithm::Voice &&
                             fitted.has_value() && !st.drag;
    const bool ctrl = ImGui::GetIO().KeyCtrl, shift_key = ImGui::GetIO().KeyShift;
    const Meter meter{ctx.project()->tempo_bpm, ctx.project()->time_signature.numerator,
                      ctx.project()->time_signature.denominator};
    const double px_per_sec = canvas.width() / view_len;
    const double grid = (!ctx.state.snap || shift_key || ctrl)
                            ? 1.0 / static_cast<double>(std::max<std::uint32_t>(ctx.project()->sample_rate, 1))
                            : editor_grid_step(ctx.state.settings.time_in_seconds, ctx.state.settings.grid, meter, px_per_sec);

    // The ruler over the rows, its bar lines under everything.
    editor_ruler(ctx, false, Rect{canvas.x0, outer.y0, canvas.x1, canvas.y0}, canvas, clip.timeline_start_sec, view_start,
                 view_len, st.last_seek);

    if (fitted) {
        const KeyRows rows = *fitted;
        const double row_h = canvas.height() / static_cast<double>(rows.hi - rows.lo + 1);
        for (int k = rows.lo; k <= rows.hi; ++k) {
            const double top = canvas.y1 - (k - rows.lo + 1) * row_h;
            if (is_black_key(k))
                draw->AddRectFilled(ImVec2(canvas.x0, top), ImVec2(canvas.x1, top + row_h),
                                    colour_u32(ctx.palette.deep, 0.5f));
        }
        // The key under the pointer is lit on the strip.
        const ImVec2 pointer = ImGui::GetIO().MousePos;
        const std::optional<int> pointed =
            pointer.x >= outer.x0 && pointer.x <= canvas.x1 && pointer.y >= canvas.y0 && pointer.y < canvas.y1
                ? std::optional(rows.lo + static_cast<int>((canvas.y1 - pointer.y) / row_h))
                : std::nullopt;
        draw_piano_keys(draw, ctx.fonts, ctx.palette, Rect{outer.x0, canvas.y0, canvas.x0 - 1, canvas.y1}, canvas, rows.lo,
                        rows.hi, pointed);
        const std::vector<int> scale = snap_scale(st.panel.quantize);
        draw_reference_notes(draw, ctx.palette, midi_reference_notes(*ctx.project(), st.panel.quantize.midi_reference, clip),
                             canvas, rows.lo, rows.hi, view_start, view_len);

        // Notes, each a press area of its own.
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const PitchNote& n = notes[i];
            if (n.pitch_midi == 0.0) continue;
            const Rect r = note_rect(rows.lo, rows.hi, canvas, n, points, view_start, view_len);
            const bool dragged = st.drag && st.drag->note == i;
            if (!dragged && (r.x1 < canvas.x0 || r.x0 > canvas.x1 || r.y1 < canvas.y0 || r.y0 > canvas.y1)) continue;
            const bool chosen = st.selection.contains(i);
            const float alpha = n.voice_id == 1 ? 0.6f : 0.9f;
            draw->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), colour_u32(ctx.palette.accent, alpha), 3.0f);
            draw->AddRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), colour_u32(chosen ? ctx.palette.text : ctx.palette.canvas),
                          3.0f, 0, chosen ? 2.0f : 1.0f);
            // Where the note was detected, when it has been moved since.
            if (n.shift_cents != 0.0) {
                PitchNote at_rest = n;
                at_rest.shift_cents = 0.0;
                const Rect home = note_rect(rows.lo, rows.hi, canvas, at_rest, points, view_start, view_len);
                draw->AddRect(ImVec2(home.x0, home.y0), ImVec2(home.x1, home.y1), colour_u32(ctx.palette.text_faint, 0.6f),
                              3.0f);
            }
            if (r.width() > 34 && r.height() >= 12)
                draw->AddText(ImVec2(r.x0 + 4, static_cast<float>(0.5 * (r.y0 + r.y1) - 7)),
                              colour_u32(ctx.palette.on_accent), pitch_text(n.pitch_midi + n.shift_cents / 100.0).c_str());

            ImGui::SetCursorScreenPos(ImVec2(static_cast<float>(r.x0), static_cast<float>(r.y0)));
            ImGui::BeginDisabled(pencil_mode);  // the pencil draws across the notes
            ImGui::InvisibleButton(fmt::format("note-block-{}-{}", clip.id.value, i).c_str(),
                                   ImVec2(static_cast<float>(r.width()), static_cast<float>(std::max(r.height(), 1.0))));
            ImGui::EndDisabled();
            if (shell::A11yTree* tree = shell::current_a11y_tree())
                tree->publish(shell::Role::Clip, fmt::format("pitch-note-{}", i), fmt::format("Pitch note {}", i),
                              shell::NodeRect{static_cast<float>(r.x0), static_cast<float>(r.y0),
                                              static_cast<float>(r.width()), static_cast<float>(r.height())},
                              pitch_text(n.pitch_midi + n.shift_cents / 100.0),
                              chosen ? shell::node_state::kSelected : 0);
            if (ImGui::IsItemHovered() && !st.drag)
                ImGui::SetTooltip("%s", note_status_text(true, n, points).c_str());
            const ImVec2 mouse = ImGui::GetIO().MousePos;
            const double edge = std::min(r.width() * 0.3, 6.0);
            if (ImGui::IsItemActivated()) {
                const ImVec2 press = ImGui::GetIO().MouseClickedPos[0];
                // The note plays on its own, unless the press is in the lower half, where a click cuts.
                if (st.hear_notes && !command && press.y <= 0.5 * (r.y0 + r.y1))
                    command = gui::cmd::AuditionClipRange{clip.id, source_to_clip_time(points, n.start_sec),
                                                          source_to_clip_time(points, n.end_sec)};
                NoteDrag d;
                d.note = i;
                d.press = press;
                d.shift_at_start = d.shift = n.shift_cents;
                d.rows = rows;
                d.kind = press.x <= r.x0 + edge   ? DragKind::Start
                         : press.x >= r.x1 - edge ? DragKind::End
                                                  : DragKind::Undecided;
                if (!st.selection.contains(i)) st.selection = {i};
                st.focused = i;
                for (std::size_t other : st.selection)
                    if (other != i) d.others.emplace_back(other, notes[other].shift_cents);
                st.cursor = clip_to_source_time(points, clip_time_at(press.x));
                st.drag = d;
            }
            if (dragged && ImGui::IsItemActive()) {
                NoteDrag& d = *st.drag;
                const double dx = mouse.x - d.press.x, dy = mouse.y - d.press.y;
                if (d.kind == DragKind::Undecided && std::max(std::abs(dx), std::abs(dy)) >= 4.0)
                    d.kind = std::abs(dx) > std::abs(dy) ? DragKind::Move : DragKind::Pitch;
                const double ts = source_to_clip_time(points, n.start_sec), te = source_to_clip_time(points, n.end_sec);
                const double dt = clip_time_at(mouse.x) - clip_time_at(d.press.x);
                switch (d.kind) {
                    case DragKind::Pitch:
                        d.shift = dragged_shift(n, d.shift_at_start, dy, row_h, shift_key,
                                                scale.empty() ? nullptr : &scale);
                        break;
                    case DragKind::Move: d.retime = retime_for_drag(RetimeKind::Move, dt, ts, te, grid); break;
                    case DragKind::End: d.retime = retime_for_drag(RetimeKind::Duration, dt, ts, te, grid); break;
                    case DragKind::Start: d.retime = retime_for_drag(RetimeKind::Start, dt, ts, te, grid); break;
                    case DragKind::Undecided: break;
                }
                if (d.retime) {
                    // The outline of where the note will sound.
                    const double from = d.retime->kind == RetimeKind::Move ? ts + d.retime->value
                                        : d.retime->kind == RetimeKind::Start ? ts + d.retime->value
                                                                              : ts;
                    const double to = d.retime->kind == RetimeKind::Move       ? te + d.retime->value
                                      : d.retime->kind == RetimeKind::Duration ? ts + d.retime->value
                                                                               : te;
                    draw->AddRect(ImVec2(static_cast<float>(x_of(from)), static_cast<float>(r.y0)),
                                  ImVec2(static_cast<float>(x_of(to)), static_cast<float>(r.y1)),
                                  colour_u32(ctx.palette.accent), 3.0f, 0, 2.0f);
                }
            }
            if (dragged && ImGui::IsItemDeactivated()) {
                const NoteDrag d = *st.drag;
                st.drag.reset();
                const float threshold = ImGui::GetIO().MouseDragThreshold;
                const bool moved_far = ImGui::GetIO().MouseDragMaxDistanceSqr[0] >= threshold * threshold;
                if (!moved_far) {
                    // A click in the lower half cuts the note there; one in the upper half selects it.
                    const double at = clip_to_source_time(points, clip_time_at(d.press.x));
                    const bool lower = d.press.y > 0.5 * (r.y0 + r.y1);
                    if (shift_key) {
                        if (!st.selection.erase(i)) st.selection.insert(i);
                        st.focused = st.selection.empty() ? std::nullopt : std::optional(*st.selection.begin());
                    } else if (lower && d.kind == DragKind::Undecided && at >= n.start_sec + 0.01 && at <= n.end_sec - 0.01) {
                        edit(note::SplitNote{i, at});
                    } else {
                        st.selection = {i};
                    }
                } else if (d.kind == DragKind::Pitch && d.shift != d.shift_at_start) {
                    ShiftPairs pairs{{i, d.shift}};
                    for (const auto& [other, cents] : d.others) pairs.emplace_back(other, cents + d.shift - d.shift_at_start);
                    if (auto op = shift_edit_from_pairs(st.pending, notes, pairs)) edit(std::move(*op));
                } else if (d.retime) {
                    edit(note::RetimeNote{i, static_cast<std::uint64_t>(d.retime->kind), d.retime->value});
                }
            }
        }
        if (analysis && !line_status && analysis->track && !st.empty_detection)
            draw_pitch_line(draw, st, ctx.palette, *analysis, clip, notes, points,
                            PitchRows{canvas, rows.lo, rows.hi, row_h, view_start, view_len});
        if (st.drag && st.drag->kind == DragKind::Pitch && st.drag->shift != st.drag->shift_at_start) {
            // The dragged notes show their new pitch while the drag lasts.
            const NoteDrag& d = *st.drag;
            PitchNote moved = notes[d.note];
            moved.shift_cents = d.shift;
            const Rect r = note_rect(rows.lo, rows.hi, canvas, moved, points, view_start, view_len);
            draw->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), colour_u32(ctx.palette.accent, 0.5f), 3.0f);
            draw->AddRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), colour_u32(ctx.palette.text), 3.0f, 0, 2.0f);
            draw->AddText(ImVec2(r.x0 + 4, r.y0 - 16), colour_u32(ctx.palette.text),
                          pitch_text(moved.pitch_midi + d.shift / 100.0).c_str());
        }
    } else if (!st.empty_detection) {
        draw->AddText(ImVec2(canvas.x0 + 12, canvas.y0 + 12), colour_u32(ctx.palette.text_faint),
                      tr("Double-click here or press Detect notes to find the notes of this clip.").data());
    }

    // The background: a double-click on an empty place looks for the notes.
    ImGui::SetCursorScreenPos(ImVec2(static_cast<float>(canvas.x0), static_cast<float>(canvas.y0)));
    ImGui::InvisibleButton(fmt::format("pitch-canvas-{}", clip.id.value).c_str(),
                           ImVec2(static_cast<float>(canvas.width()), static_cast<float>(canvas.height())));
    ui::publish_last_item(shell::Role::Panel, "Pitch Tune", clip.name);
    if (line_status && !st.empty_detection) {
        const ImVec2 at(static_cast<float>(canvas.x0) + 8.0f, static_cast<float>(canvas.y0) + 6.0f);
        const float size = 11.0f;
        const ImVec2 text = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, line_status->c_str());
        draw->AddRectFilled(ImVec2(at.x - 4, at.y - 2), ImVec2(at.x + text.x + 4, at.y + text.y + 2),
                            colour_u32(ctx.palette.deep), 4.0f);
        draw->AddText(ImGui::GetFont(), size, at, colour_u32(ctx.palette.text), line_status->c_str());
        if (shell::A11yTree* tree = shell::current_a11y_tree())
            tree->publish(shell::Role::Status, "pitch-line-status", *line_status,
                          shell::NodeRect{at.x, at.y, text.x, text.y});
    }
    if (pencil_mode || st.stroke) {
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        pencil_stroke(ctx, st, clip, notes, points, canvas, *fitted, view_start, view_len, command);
    } else if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && !st.detect_awaited) {
        command = gui::cmd::DetectClipNotes{clip.id};
        st.detect_awaited = true;
    }
    if (ImGui::IsItemClicked() && !pencil_mode) {
        st.selection.clear();
        st.focused.reset();
        st.cursor = clip_to_source_time(points, clip_time_at(ImGui::GetIO().MousePos.x));
    }
    const double playhead = ctx.update().last_position - clip.timeline_start_sec;
    if (playhead >= view_start && playhead <= view_start + view_len)
        draw->AddLine(ImVec2(static_cast<float>(x_of(playhead)), canvas.y0),
                      ImVec2(static_cast<float>(x_of(playhead)), canvas.y1), colour_u32(ctx.palette.accent), 1.5f);

    // Keys: Escape drops a drag; Up and Down move the focused note by a semitone (by a step of the
    // scale while snapping to it); Left and Right
    // step through the notes; Ctrl+A selects every note.
    shell::InputFrame& in = ctx.input;
    if (st.drag && in.take_key({GLFW_KEY_ESCAPE, 0})) st.drag.reset();
    if (!st.drag && !command && !ImGui::GetIO().WantTextInput && analysed) {
        const int step = in.take_key({GLFW_KEY_UP, 0}) ? 1 : in.take_key({GLFW_KEY_DOWN, 0}) ? -1 : 0;
        if (step != 0 && st.focused) {
            const PitchNote& n = notes[*st.focused];
            const std::vector<int> scale = snap_scale(st.panel.quantize);
            const double target = step_in_scale(n.pitch_midi + n.shift_cents / 100.0, step, scale);
            if (auto op = shift_edit_from_pairs(st.pending, notes, {{*st.focused, (target - n.pitch_midi) * 100.0}}))
                edit(std::move(*op));
        }
        const bool next = in.take_key({GLFW_KEY_RIGHT, 0});
        const bool previous = !next && in.take_key({GLFW_KEY_LEFT, 0});
        if (next || previous) {
            std::optional<std::size_t> to;
            if (!st.focused) {
                for (std::size_t i = 0; i < notes.size() && !to; ++i)
                    if (notes[i].pitch_midi != 0.0) to = i;
            } else if (next) {
                for (std::size_t i = *st.focused + 1; i < notes.size() && !to; ++i)
                    if (notes[i].pitch_midi != 0.0) to = i;
            } else {
                for (std::size_t i = *st.focused; i-- > 0 && !to;)
                    if (notes[i].pitch_midi != 0.0) to = i;
            }
            if (to) {
                st.focused = *to;
                st.selection = {*to};
            }
        }
        if (in.take_key({GLFW_KEY_A, shell::kModCtrl})) st.selection = select_all_notes(notes);
    }

    // The side panel to the right of the canvas.
    if (analysed) {
        ImGui::SetCursorScreenPos(ImVec2(static_cast<float>(outer.x1) + 8.0f, origin.y));
        ImGui::BeginChild("note-side-panel", ImVec2(panel_width - 8.0f, static_cast<float>(outer.height())), false);
        auto panel_command = note_side_panel(
            ctx, st.panel, st.pending,
            NotePanelInput{clip, notes, st.focused, st.selection, st.cursor, st.empty_detection});
        ImGui::EndChild();
        if (panel_command && !command) command = std::move(panel_command);
    }

    if (!command && want_analysis) {
        gui::PitchAnalysisSlot key;
        key.clip = clip.id;
        key.source = clip.source_id;
        key.source_offset = clip.source_offset_sec;
        key.warp_end = clip.warp_map.points.empty() ? clip.duration_sec : clip.warp_map.points.back().source_sec;
        st.requested_key = key;
        command = gui::cmd::AnalyseClipPitch{clip.id};
    }
    if (command)
        if (const auto* notes_edit = std::get_if<gui::cmd::EditNotes>(&command->value)) {
            const auto focus = edit_focus_note(notes_edit->op, st.focused);
            st.focused = focus ? std::optional<std::size_t>(*focus) : std::nullopt;
        }
    if (command && !ctx.send(std::move(*command))) st.pending = PendingNoteValues{};
    ImGui::SetCursorScreenPos(ImVec2(origin.x, static_cast<float>(outer.y1)));
    ImGui::Dummy(ImVec2(1, 1));
}

}  // namespace daw::editors
