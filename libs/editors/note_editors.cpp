// The editor area's two editors: the piano roll of a MIDI clip and the audio editor's Time Warp
// canvas, with their key commands. They change the project only through commands.
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "arrange/timeline.hpp"
#include "arrange/waveform.hpp"
#include "editors/audio_side.hpp"
#include "editors/piano_edit.hpp"
#include "editors/piano_keys.hpp"
#include "editors/quantize.hpp"
#include "editors/register.hpp"
#include "editors/view_nav.hpp"
#include "editors/views.hpp"
#include "editors/warp_edit.hpp"
#include "shell/editor_tabs.hpp"
#include "shell/fonts.hpp"
#include "shell/pixel_text.hpp"
#include "shell/pointer.hpp"
#include "shell/screen_paint.hpp"
#include "shell/settings.hpp"
#include "shell/small_panels.hpp"
#include "shell/translation.hpp"
#include "shell/view_host.hpp"
#include "shell/widgets.hpp"

namespace daw::editors {

namespace {

using shell::tr;
using shell::tr_format;
namespace ui = shell::ui;

// Audio stands for two canvases, Time Warp and Pitch Tune. Which of them is drawn depends on
// ctx.state.audio_editor_mode (1 is Time Warp), not on this value.
enum class Tab : std::uint8_t { Midi, Audio };

// What the piano roll remembers between frames. The selection is kept as note values, not indices,
// because each accepted edit replaces the clip's whole note list. piano_roll looks the values up
// again every frame through selected_indices, so code that changes the notes must also store the
// changed values here to keep them selected.
struct PianoRollState {
    std::uint64_t clip = 0;
    std::vector<MidiNote> selection;  // copies of the selected notes
    // A drag of notes in progress. `indices` are positions in the clip's notes and are empty when
    // a new note is being drawn. `start` and `preview` run parallel to `indices`, and `grabbed` is
    // a position in those two lists, not in the clip. The clip itself stays untouched until the
    // button is let go.
    struct Drag {
        Selection indices;
        std::vector<MidiNote> start, preview;
        std::size_t grabbed = 0;
        double press_time = 0.0;
        int press_key = 0;
        double press_x = 0.0;
        bool copy = false;
        DragMode mode = DragMode::Move;
    };
    std::optional<Drag> drag;
    std::optional<ImVec2> box_origin;
    bool pencil = false;
    bool hear_notes = true;
    std::optional<SoundingKey> sounding;       // a heard note, released after its length
    std::optional<std::uint8_t> column_key;    // the key held down on the key column
    model::TrackId sounding_track{};           // where the two play
    // Velocities are held from 0 to 1, while the toolbar and the lane's scale show 1 to 127. This
    // start value is therefore about 0.787, shown as 100.
    float new_velocity = 100.0f / 127.0f;
    std::vector<MidiNote> clipboard;
    EditorView view;
    bool quantize_panel_open = false;
    // The velocity and sustain lanes under the notes (shown, height and bar width: the settings).
    std::optional<VelocityStroke> stroke;
    // The second time may be smaller than the first, since a stretch can be dragged from right to
    // left. Drawing sorts the two with min and max.
    std::optional<std::pair<double, double>> sustain_drag;  // clip times: where it began, where it is
};

// Commits the working copy once the user has let go (no drag, no field typed into, no button
// held) and the worker has caught up: one SetClipWarp when its points or algorithm differ from
// the clip's, valid, and not just sent.
void commit_warp(shell::FrameContext& ctx, WarpState& st, const model::Clip& clip) {
    // The working copy can still belong to another clip, for example while its sync waits for the
    // worker. Sending it then would put one clip's points on another.
    if (st.clip != clip.id.value) return;
    const ImGuiIO& io = ImGui::GetIO();
    const bool idle = !st.drag_start && !io.WantTextInput && !ImGui::IsAnyMouseDown();
    const std::vector<WarpPoint> stored = warp_map_of_clip(clip);
    // The last sent pair is passed as well, because the stored clip keeps its old map until the
    // command has gone through. Without it the same change would look unsent and go out again in
    // every frame in between.
    if (!warp_commit_due({st.points, stored, st.algorithm, clip.algorithm, st.sent ? &*st.sent : nullptr,
                          idle && !ctx.state.prompt, shell::worker_caught_up(ctx.state)}))
        return;
    // `sent` is set only when the command was accepted, so a refused one is tried again on a later
    // frame.
    if (send_or_defer(ctx, gui::cmd::WarpClip{std::nullopt, st.points, clip.id, st.algorithm}))
        st.sent = std::pair{st.points, st.algorithm};
}

// One instance lives in the shell's state, so the bottom panel and the torn-off editor windows
// work on the same tab, selection and warp copy.
struct EditorsState {
    Tab tab = Tab::Midi;
    PianoRollState roll;
    WarpState warp;
    double last_seek = -1.0;  // where the editors' rulers last moved the playhead
};

// ---- finding the clip to edit: the focused clip, else the first of the selected track, else the first

template <class Clip, class Get>
const Clip* pick_clip(shell::FrameContext& ctx, Get clips_of, std::uint64_t remembered) {
    // The clip that was open last comes second, after the focused one and before the selected
    // track's first clip, so the editor does not jump to another clip when the focus goes. A
    // focused id that is no clip of this kind, such as an audio clip while the piano roll asks, is
    // not found and falls through. The result points into the current project or is null.
    const model::Project* project = ctx.project();
    if (!project) return nullptr;
    auto find = [&](std::uint64_t id) -> const Clip* {
        for (const model::Track& t : project->tracks)
            for (const Clip& c : clips_of(t))
                if (c.id.value == id) return &c;
        return nullptr;
    };
    if (ctx.state.focused_clip)
        if (const Clip* c = find(ctx.state.focused_clip->value)) return c;
    if (const Clip* c = find(remembered)) return c;
    // With no selected track the condition holds for each track, so this loop already finds the
    // first clip anywhere. The loop after it matters when the selected track has no clip of this
    // kind.
    for (const model::Track& t : project->tracks)
        if ((!ctx.state.selected_track || t.id == *ctx.state.selected_track) && !clips_of(t).empty())
            return &*clips_of(t).begin();
    for (const model::Track& t : project->tracks)
        if (!clips_of(t).empty()) return &*clips_of(t).begin();
    return nullptr;
}

Meter meter_of(const model::Project& project) {
    return Meter{project.tempo_bpm, project.time_signature.numerator, project.time_signature.denominator};
}

Selection selected_indices(const NoteList& notes, const std::vector<MidiNote>& selection) {
    return find_equal_notes(notes, 0, notes.size(), selection);
}

// An editor without a clip to show: its title, and under it how to choose one.
void empty_editor(shell::FrameContext& ctx, std::string_view title, std::string_view hint, shell::Colour colour) {
    // Both texts are drawn with explicit begin and end pointers, because a string_view need not
    // end in a zero.
    ImGui::TextUnformatted(title.data(), title.data() + title.size());
    ImGui::Dummy(ImVec2(0, 20));
    ctx.fonts.push(shell::FontFamily::Display, 15.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(colour));
    ImGui::TextUnformatted(hint.data(), hint.data() + hint.size());
    ImGui::PopStyleColor();
    ctx.fonts.pop();
    ui::publish_last_item(shell::Role::Label, hint);
}

// ---- the piano roll

struct PendingEdit {
    Selection remove;
    std::vector<MidiNote> add;
};

// The velocity lane (a bar per note, set by a stroke across the bars) and the sustain lane (the
// stretches the pedal is held, dragged out or right-clicked away), under the notes area.
void midi_lanes(shell::FrameContext& ctx, PianoRollState& st, const model::MidiClip& clip, const RollGeometry& g,
                double bottom, const NoteList& notes, const Selection& selected, double step,
                std::optional<PendingEdit>& pending) {
    // The lanes are measured up from `bottom`: the sustain lane takes the last 22 px, a gap of 2
    // px follows, and the velocity lane fills the rest up to 6 px under the notes. With bottom at
    // 400 the sustain lane starts at 378 and the velocity lane ends at 376. Velocity edits go into
    // `pending`, while sustain edits are sent here as a command of their own.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float left = static_cast<float>(g.left), right = static_cast<float>(g.right);
    const double top = g.bottom + 6.0;
    const double vel_bottom = bottom - 24.0, vel_h = vel_bottom - top;
    const double sus_top = bottom - 22.0;
    const double duration = std::max(clip.duration_sec, 0.01);

    // The handle between the notes and the lanes.
    ImGui::SetCursorScreenPos(ImVec2(left, static_cast<float>(g.bottom)));
    // The clip's id is part of the button's id, as for the other areas of the roll. If another
    // clip opens while the button is held, the new clip's area is a different item and does not
    // inherit the press.
    ImGui::InvisibleButton(fmt::format("midi-lanes-split-{}", clip.id.value).c_str(), ImVec2(right - left, 6.0f));
    const bool split_live = ImGui::IsItemHovered() || ImGui::IsItemActive();
    if (split_live) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    // The height changes with the drag and is saved once, when it ends.
    shell::Settings& settings = ctx.state.settings;
    if (ImGui::IsItemActive())
        settings.midi_lanes_height = std::clamp(settings.midi_lanes_height - ImGui::GetIO().MouseDelta.y, 60.0f, 600.0f);
    if (ImGui::IsItemDeactivated()) shell::save_settings(settings);
    draw->AddLine(ImVec2(left, static_cast<float>(g.bottom + 3)), ImVec2(right, static_cast<float>(g.bottom + 3)),
                  split_live ? colour_u32(ctx.palette.accent) : colour_u32(ctx.palette.window_border));

    // Velocity lane.
    draw->AddRectFilled(ImVec2(left, static_cast<float>(top)), ImVec2(right, static_cast<float>(vel_bottom)),
                        colour_u32(ctx.palette.deep, 0.6f), 2.0f);
    // Takes a velocity on the 0 to 127 scale. The bars further down use the notes' own 0 to 1
    // values and multiply by the height directly, so the two must not be mixed.
    auto y_of = [&](double v) { return static_cast<float>(vel_bottom - v / 127.0 * vel_h); };
    draw->AddRectFilled(ImVec2(left, static_cast<float>(top)), ImVec2(right, y_of(100)), colour_u32(ctx.palette.accent, 0.04f));
    // 100 first: a figure of the scale that would overlap a figure already there is left out.
    std::vector<float> labelled;
    const float line_height = ImGui::GetTextLineHeight();
    for (int guide : {100, 127, 64, 32, 96}) {
        const bool hundred = guide == 100;
        draw->AddLine(ImVec2(left, y_of(guide)), ImVec2(right, y_of(guide)),
                      hundred ? colour_u32(ctx.palette.accent, 0.45f) : colour_u32(ctx.palette.border, 0.5f));
        // The figures stay 5 px inside the lane, so 127 is not cut off at the top. The clamp needs
        // a lane of at least 10 px; lay_out_roll's minimum of 42 px for both lanes leaves 18 here.
        const float y = std::clamp(y_of(guide), static_cast<float>(top) + 5, static_cast<float>(vel_bottom) - 5);
        // For example, in a lane 60 px high with lines of 13 px, 100 sits about 47 px up. 127 is
        // clamped to 55 px and left out as too near; 64 at 30 px and 32 at 15 px are drawn; 96 at
        // 45 px is left out.
        const bool free = std::none_of(labelled.begin(), labelled.end(), [&](float at) { return std::fabs(at - y) < line_height; });
        if ((vel_h >= 40 || hundred) && free) {
            const std::string text = std::to_string(guide);
            draw->AddText(ImVec2(left - 5 - ImGui::CalcTextSize(text.c_str()).x, y - 7),
                          hundred ? colour_u32(ctx.palette.accent) : colour_u32(ctx.palette.text_faint), text.c_str());
            labelled.push_back(y);
        }
    }
    const double w = ctx.state.settings.midi_velocity_width;
    std::vector<double> centres(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const double x0 = g.x_of(notes[i].start_sec);
        // The centre is stored before the test for the visible range, since the list is indexed
        // like `notes` and the stroke below reads it. Skipping the notes out of view first would
        // leave zeros in their places.
        centres[i] = x0 + w / 2;
        if (x0 < g.left - w || x0 > g.right) continue;
        float value = notes[i].velocity;
        // While a stroke runs, the bars it has touched show its value instead of the stored one,
        // because the clip changes only at its end.
        if (st.stroke)
            for (const auto& [index, v] : st.stroke->values)
                if (index == i) value = v;
        const bool chosen = std::find(selected.begin(), selected.end(), i) != selected.end();
        const shell::Colour colour = chosen ? ctx.palette.text : ctx.palette.accent;
        const float bar_top = static_cast<float>(vel_bottom - value * vel_h);
        draw->AddRectFilled(ImVec2(static_cast<float>(x0), bar_top), ImVec2(static_cast<float>(x0 + w), static_cast<float>(vel_bottom)),
                            colour_u32(colour, 0.7f), static_cast<float>(std::min(0.25 * w, 2.0)), ImDrawFlags_RoundCornersTop);
        draw->AddCircleFilled(ImVec2(static_cast<float>(x0 + w / 2), bar_top), static_cast<float>(1.5 + w / 2), colour_u32(colour));
    }
    ImGui::SetCursorScreenPos(ImVec2(left, static_cast<float>(top)));
    // ImGui does not accept an invisible button of zero size, hence the minimum of 1 px.
    ImGui::InvisibleButton(fmt::format("midi-velocity-{}", clip.id.value).c_str(),
                           ImVec2(right - left, static_cast<float>(std::max(vel_h, 1.0))));
    ui::publish_last_item(shell::Role::Panel, tr("Velocity"), clip.name);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // The stroke gathers pairs of note index and velocity while the button is down. Releasing it
    // turns them all into a single edit, so one sweep across many bars is one command.
    if (ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        if (!st.stroke) st.stroke = VelocityStroke{mouse.x, {}};
        const float v = stroke_velocity(vel_bottom, vel_h, mouse.y);
        velocity_stroke_step(*st.stroke, notes, selected, centres, mouse.x, v, w);
        draw->AddText(ImVec2(mouse.x + 10, mouse.y - 24), colour_u32(ctx.palette.text),
                      std::to_string(static_cast<int>(std::lround(v * 127.0f))).c_str());
    } else if (st.stroke) {
        // An edit already made in this frame by the toolbar or the notes area goes first; the
        // stroke is then dropped rather than merged, as both refer to the same note list.
        if (!st.stroke->values.empty() && !pending) {
            PendingEdit edit;
            for (const auto& [index, v] : st.stroke->values) {
                edit.remove.push_back(index);
                MidiNote changed = notes[index];
                changed.velocity = v;
                edit.add.push_back(changed);
            }
            pending = std::move(edit);
        }
        st.stroke.reset();
    }

    // Sustain lane.
    draw->AddRectFilled(ImVec2(left, static_cast<float>(sus_top)), ImVec2(right, static_cast<float>(bottom)),
                        colour_u32(ctx.palette.deep, 0.6f), 2.0f);
    draw->AddText(ImVec2(static_cast<float>(g.left - 43), static_cast<float>(sus_top + 4)), colour_u32(ctx.palette.text_faint),
                  tr("Sustain").data());
    const std::vector<model::MidiControl> controls(clip.controls.begin(), clip.controls.end());
    std::vector<Stretch> stretches = sustain_stretches(controls, clip.duration_sec);
    auto draw_stretch = [&](double a, double b) {
        const float x0 = static_cast<float>(g.x_of(a));
        draw->AddRectFilled(ImVec2(x0, static_cast<float>(sus_top + 4)),
                            ImVec2(std::max(static_cast<float>(g.x_of(b)), x0 + 2), static_cast<float>(bottom - 4)),
                            colour_u32(ctx.palette.teal, 0.55f), 2.0f);
    };
    for (const auto& [a, b] : stretches) draw_stretch(a, b);
    if (st.sustain_drag) draw_stretch(std::min(st.sustain_drag->first, st.sustain_drag->second),
                                      std::max(st.sustain_drag->first, st.sustain_drag->second));
    ImGui::SetCursorScreenPos(ImVec2(left, static_cast<float>(sus_top)));
    ImGui::InvisibleButton(fmt::format("midi-sustain-{}", clip.id.value).c_str(), ImVec2(right - left, 22.0f),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    ui::publish_last_item(shell::Role::Panel, tr("Sustain"), fmt::format("{}", stretches.size()));
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Sustain pedal: drag to hold it down over a stretch, right-click a stretch to remove it").data());
    auto time_at = [&](double x, bool snapped) {
        const double t = std::clamp(g.time_at(x, duration), 0.0, duration);
        // Clamped again after snapping, because the nearest grid line can lie past the clip's end:
        // with a length of 3.9 s and a step of 0.5 s, a pointer at 3.9 s would snap to 4.0 s. The
        // step is 0 when snapping is off or Ctrl is held.
        return snapped ? std::clamp(snap_time(t, step), 0.0, duration) : t;
    };
    std::optional<std::vector<Stretch>> changed;
    if (ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        const double at = time_at(mouse.x, true);
        // The stretch begins where the button went down, not where the pointer is when this frame
        // first sees it held.
        if (!st.sustain_drag) st.sustain_drag = std::pair{time_at(ImGui::GetIO().MouseClickedPos[0].x, true), at};
        st.sustain_drag->second = at;
    } else if (st.sustain_drag) {
        // The final stretch is made from the last times stored while the button was down; the
        // pointer's place on the release frame is not read again.
        changed = add_stretch(stretches, st.sustain_drag->first, st.sustain_drag->second);
        st.sustain_drag.reset();
    }
    // The time is not snapped here: the stretch under the pointer is meant, and snapping could
    // move the time out of a short one.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) changed = remove_stretches_at(stretches, time_at(mouse.x, false));
    // The clip's full control list goes in along with the new stretches, because the command sets
    // the controls as a whole and not just the pedal's.
    if (changed) ctx.send(gui::cmd::SetMidiControls{sustain_controls(controls, std::move(*changed)), clip.id.value});
}

// A slider's change is final when its drag ends, or when it changed without a drag (keys, a
// screen reader).
bool slider_change_final(bool changed) {
    // Reads ImGui's last item, so it must be called right after the slider and before another item
    // is submitted. It keeps a drag from saving the settings or editing notes on every pixel.
    return ImGui::IsItemDeactivatedAfterEdit() || (changed && !ImGui::IsItemActive());
}

void hover_text(std::string_view text) {
    // Also shown over disabled items, so a greyed button such as Legato without a selection still
    // explains itself. The text is copied because the C interface needs a closing zero, and "%s"
    // keeps percent signs in it from being read as formats.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", std::string(text).c_str());
}

// The quantize options: grid, strength, swing and whether lengths move too; true on a change.
bool quantize_options(shell::QuantizeSettings& q) {
    // The sliders write into `q` while they move, but the result turns true only when their change
    // is final. The caller saves on true, so a drag is written out once.
    bool changed = false;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr("Grid").data());
    ImGui::SameLine(90);
    ImGui::SetNextItemWidth(120);
    const std::string shown(tr(quantize_grid_text(q.grid)));
    if (ImGui::BeginCombo("##quantize-grid", shown.c_str())) {
        for (const GridEntry& e : quantize_grid_entries())
            if (ui::list_row(tr(e.text), e.grid == q.grid) && e.grid != q.grid) {
                q.grid = e.grid;
                changed = true;
            }
        ImGui::EndCombo();
    }
    ui::publish_last_item(shell::Role::ComboBox, tr_format("{}: {}", tr("Grid"), shown), shown);
    // Both fields hold 0 to 1 and are shown as percent, so 0.5 reads 50 %. The slider's id uses
    // the untranslated label, so it is the same in each language.
    for (auto [label, field] : {std::pair{"Strength", &q.strength}, std::pair{"Swing", &q.swing}}) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(tr(label).data());
        ImGui::SameLine(90);
        ImGui::SetNextItemWidth(160);
        float percent = *field * 100.0f;
        const bool moved = ui::slider(std::string("##quantize-") + label, percent, 0.0f, 100.0f, "%.0f %%", tr(label));
        if (moved) *field = percent / 100.0f;
        changed = slider_change_final(moved) || changed;
    }
    // The checkbox must stand before `|| changed`. The other way round, a change made above would
    // skip the call and the box would not be drawn in that frame.
    changed = ui::checkbox(tr("Ends too (lengths to the grid)"), q.ends) || changed;
    return changed;
}

// The row above the notes: tools, lanes, velocity, note commands, quantize, grid strength, the
// clip's summary and the help. Sets the frame's edit; true when the quantize panel asked to
// quantize.
bool midi_editor_toolbar(shell::FrameContext& ctx, PianoRollState& st, const model::MidiClip& clip,
                         const NoteList& notes, const Selection& selected, const Meter& meter,
                         std::optional<PendingEdit>& pending) {
    // The buttons only fill `pending`; nothing is sent from here. Each one replaces what an
    // earlier one set, and while `pending` is filled piano_roll skips the keys for the frame.
    shell::Settings& settings = ctx.state.settings;
    ctx.fonts.push(shell::FontFamily::Display, 13.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(clip.name.c_str());
    ctx.fonts.pop();
    for (const model::Track& t : ctx.project()->tracks)
        if (std::ranges::any_of(t.midi_clips, [&](const model::MidiClip& c) { return c.id == clip.id; })) {
            ImGui::SameLine();
            ImGui::TextDisabled("%s", t.name.c_str());
        }
    ImGui::SameLine(0, 8);
    // Pointer and Pencil are two views of the one flag `st.pencil`. Each toggle works on a local
    // copy, so pressing the one already lit sets the same value again and leaves one of the two
    // tools on.
    bool pointer = !st.pencil;
    if (ui::toggle(tr("Pointer"), pointer)) st.pencil = false;
    hover_text(tr("Select notes: a click, Shift+click or a box dragged on empty rows; selected notes move and stretch "
                  "together · double-click on empty rows adds a note"));
    ImGui::SameLine();
    bool pencil = st.pencil;
    if (ui::toggle(tr("Pencil"), pencil)) st.pencil = true;
    hover_text(tr("Draw notes: a click adds one grid step, a drag draws its length"));
    ImGui::SameLine();
    ui::toggle(tr("Hear notes"), st.hear_notes);
    hover_text(tr("Pressing a note, moving to it with the arrows or editing it plays it on its own"));
    ImGui::SameLine();
    if (ui::toggle(tr("Velocity · sustain"), settings.midi_lanes)) shell::save_settings(settings);
    hover_text(tr("Show the velocity and sustain lanes under the notes; drag their upper edge to resize them"));
    if (settings.midi_lanes) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(70);
        const bool moved = ui::slider("##velocity-width", settings.midi_velocity_width, 2.0f, 28.0f, "%.0f",
                                      tr("Width of the velocity bars"));
        hover_text(tr("Width of the velocity bars"));
        if (slider_change_final(moved)) shell::save_settings(settings);
    }

    ImGui::SameLine(0, 8);
    ImGui::TextUnformatted(tr("Velocity").data());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90);
    float velocity = static_cast<float>(toolbar_velocity(notes, selected, st.new_velocity));
    const bool moved = ui::slider("##note-velocity", velocity, 1.0f, 127.0f, "%.0f", tr("Velocity"));
    // The slider gives fractions, so the value is rounded to a whole MIDI step before it is stored
    // for new notes: 63.6 becomes 64, stored as about 0.504.
    if (moved) {
        velocity = std::round(velocity);
        st.new_velocity = velocity / 127.0f;
    }
    // New notes follow the slider as it moves, while the selected notes are edited only when the
    // change is final. A whole drag thus makes one edit and not one per frame.
    if (slider_change_final(moved) && !selected.empty())
        pending = PendingEdit{selected, set_velocity(notes, selected, velocity)};

    const bool any_selected = !selected.empty();
    ImGui::SameLine();
    if (ui::button(tr("Delete notes"), 0, 0, any_selected)) pending = PendingEdit{selected, {}};
    ImGui::SameLine();
    if (ui::button(tr("Legato"), 0, 0, any_selected)) {
        std::vector<MidiNote> joined = legato(notes, selected, clip.duration_sec);
        // The result is compared with the notes as they are, so pressing the button on notes that
        // are already joined sends no command.
        if (joined != copy_notes(notes, selected)) pending = PendingEdit{selected, std::move(joined)};
    }
    hover_text(tr("Each selected note lasts until the next note starts: shorter ones are lengthened, overlapping ones "
                  "cut back to it"));
    ImGui::SameLine();
    if (ui::button(tr("Remove overlaps"), 0, 0, !notes.empty())) {
        Selection indices = selected;
        // Without a selection the command works on the whole clip, so the index list is filled
        // with 0 up to the last note.
        if (indices.empty())
            for (std::size_t i = 0; i < notes.size(); ++i) indices.push_back(i);
        auto [cut_indices, cut] = remove_overlaps(notes, indices);
        if (!cut_indices.empty()) pending = PendingEdit{std::move(cut_indices), std::move(cut)};
    }
    hover_text(tr("A note that lasts into the next note on the same key ends exactly where that one starts (the "
                  "selected notes, or all when none is selected)"));
    ImGui::SameLine();
    ui::toggle(tr("Quantize…"), st.quantize_panel_open);
    hover_text(tr("Quantize settings; Q quantizes the selected notes (all when none is selected)"));
    // Taken directly after the Quantize toggle, while ImGui's last item is still that button; the
    // panel opens 4 px under its lower left corner.
    const ImVec2 panel_at(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y + 4);

    ImGui::SameLine(0, 8);
    ImGui::TextUnformatted(tr("Grid").data());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70);
    const bool grid_moved = ui::slider("##grid-level", settings.grid_level, 0.0f, 1.0f, "%.2f", tr("Grid"));
    hover_text(tr("How strongly the editor draws its grid"));
    if (slider_change_final(grid_moved)) shell::save_settings(settings);

    ImGui::SameLine(0, 8);
    const std::string summary = midi_clip_summary(clip.notes.size(), clip.duration_sec, meter);
    ctx.fonts.push(shell::FontFamily::Proportional, 10.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("%s", summary.c_str());
    ctx.fonts.pop();
    ui::publish_last_keyed(shell::Role::Label, "summary", tr("Summary"), summary);
    ImGui::SameLine();
    ImGui::TextDisabled("?");
    hover_text(std::string(tr("Click a note to select and hear it, Shift+click adds it, a box on empty rows selects "
                              "several, Ctrl+A all · Left/Right: the note before or after (it plays, the view follows) · "
                              "drag selected notes to move them, their left or right end to stretch them that way, Ctrl: "
                              "off the grid · Alt+drag on notes copies them, Alt on empty rows draws a note · Ctrl+C / "
                              "Ctrl+X / Ctrl+V: copy, cut, paste at the playhead · Q: quantize · Up/Down: a semitone "
                              "(Shift: an octave) · right-click or Delete removes · hold a key to hear it")) +
               "\n" +
               std::string(tr("Ctrl+wheel or G/H: time zoom · Ctrl+Shift+wheel or Shift+G/H: pitch zoom · wheel: scroll "
                              "pitch, Shift+wheel: time")));

    bool requested = false;
    if (st.quantize_panel_open) {
        // A small window under its button, over the notes, so the canvas keeps its size.
        ImGui::SetNextWindowPos(panel_at, ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(340, 0), ImGuiCond_Always);
        // The part after ### alone makes the window's id, so the translated title can change
        // without ImGui taking it for another window.
        if (ui::begin_window(std::string(tr("Quantize notes")) + "###midi-quantize", &st.quantize_panel_open,
                             ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_AlwaysAutoResize))
            shell::quantize_panel_body(
                ctx.fonts, [&] { if (quantize_options(settings.quantize)) shell::save_settings(settings); }, requested);
        ui::end_window();
    }
    // The request is handed back instead of being carried out here, so that the panel's button and
    // the Q key go through the same place in roll_keys.
    return requested;
}

// Lets the heard and the held keys go (another clip opened, or none).
void release_keys(shell::FrameContext& ctx, PianoRollState& st) {
    // The releases go to the track stored with the sounds, so this must run before
    // `sounding_track` is pointed at another clip's track. It can be called in every frame, since
    // after the reset there is nothing left to send.
    if (st.sounding) ctx.send(gui::cmd::PreviewNote{st.sounding_track, st.sounding->key, false});
    if (st.column_key) ctx.send(gui::cmd::PreviewNote{st.sounding_track, *st.column_key, false});
    st.sounding.reset();
    st.column_key.reset();
}

model::TrackId track_of_midi_clip(const model::Project& project, std::uint64_t clip) {
    for (const model::Track& t : project.tracks)
        if (std::ranges::any_of(t.midi_clips, [&](const model::MidiClip& c) { return c.id.value == clip; })) return t.id;
    // A clip found on no track gives a default TrackId.
    return {};
}

// Another clip opened: the keys let go and the view starts afresh; the clipboard, the quantize
// panel, the pencil, Hear notes and the new notes' velocity stay.
void switch_roll_clip(shell::FrameContext& ctx, PianoRollState& st, const model::MidiClip& clip) {
    if (st.clip == clip.id.value) return;
    // Must come before the state is replaced: the reset forgets which keys sound and on which
    // track, and their releases could no longer be sent.
    release_keys(ctx, st);
    const auto clipboard = std::move(st.clipboard);
    const PianoRollState kept = st;
    // Everything not copied back below returns to its default, including the selection, the view,
    // and a drag, box or stroke in progress. Their indices and times belonged to the old clip. A
    // new field that should outlast a change of clip must be copied here too.
    st = PianoRollState{};
    st.clipboard = clipboard;
    st.quantize_panel_open = kept.quantize_panel_open;
    st.pencil = kept.pencil;
    st.hear_notes = kept.hear_notes;
    st.new_velocity = kept.new_velocity;
    st.clip = clip.id.value;
}

// One frame of the piano roll: the clip's notes, the layout they are drawn in and the edit the
// frame makes (one command at its end).
struct RollFrame {
    shell::FrameContext& ctx;
    PianoRollState& st;
    const model::MidiClip& clip;
    NoteList notes;  // the clip's, shared
    double duration = 0.01, now = 0;
    Meter meter{};
    Selection selected{};
    // Holds one edit. Later gestures in a frame check it or replace it, and send_roll_edit turns
    // it into a single command.
    std::optional<PendingEdit> pending{};
    ImDrawList* draw = nullptr;
    Rect outer{};
    ViewRange shown{};
    KeyRange keys{};
    RollGeometry g{};
    // `step` is in seconds, and 0 means no snapping. `playhead` counts from the clip's start, so
    // it is negative while the playhead stands before the clip.
    double lanes_bottom = 0, px_per_sec = 1, step = 0, playhead = 0;

    // A note heard as it is pressed, drawn or moved to another key (with Hear notes on).
    void hear(const MidiNote& n) {
        if (!st.hear_notes) return;
        // hear_key keeps `st.sounding` up to date and says which key to let go and which to press.
        // The release is sent first: if the same key is struck again, the other order would
        // silence the new note at once.
        const KeyChange change = hear_key(st.sounding, n.key, n.duration_sec, now);
        if (change.release) ctx.send(gui::cmd::PreviewNote{st.sounding_track, *change.release, false});
        if (change.press) ctx.send(gui::cmd::PreviewNote{st.sounding_track, *change.press, true});
    }
    bool is_selected(std::size_t i) const { return std::find(selected.begin(), selected.end(), i) != selected.end(); }
    MidiNote new_note(double x, double y) const {
        return new_note_at(g.time_at(x, duration), g.key_at(y), duration, step, meter.tempo_bpm, st.new_velocity);
    }
};

// The canvas, the view its wheel and keys leave, and the notes area above the lanes.
void lay_out_roll(RollFrame& fr, bool lanes_shown) {
    shell::FrameContext& ctx = fr.ctx;
    PianoRollState& st = fr.st;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The canvas is at least 150 px high even when the panel offers less, so that the ruler, the
    // notes and the lanes still get positive heights.
    const Rect outer{origin.x, origin.y, origin.x + avail.x, origin.y + std::max(avail.y, 150.0f)};
    fr.outer = outer;
    fr.draw = ImGui::GetWindowDrawList();
    fr.draw->AddRectFilled(ImVec2(outer.x0, outer.y0), ImVec2(outer.x1, outer.y1), colour_u32(ctx.palette.canvas), 8.0f);
    const ViewRange followed = followed_view(ctx, st.view, fr.clip.id.value, fr.duration, fr.clip.timeline_start_sec);
    // Until the user has zoomed or scrolled the keys, the range is worked out from the notes.
    // After that the stored bounds are used, also when notes outside them are added.
    KeyRange keys = st.view.custom_pitch ? KeyRange{st.view.pitch_lo, st.view.pitch_hi} : automatic_key_range(fr.notes);
    // Over the canvas: Ctrl+wheel or G/H zoom the time, with Shift the keys; the wheel scrolls
    // the keys, with Shift the time. The frame draws the view they leave.
    const Rect notes_area{outer.x0 + 46, outer.y0, outer.x1 - 16, outer.y1 - 16};
    // This may change the stored view, so the time range and the keys are read again after it.
    // Using the values from before would draw the zoom or scroll one frame late.
    editor_view_input(st.view, EditorKind::PianoRoll, fr.duration, followed, PitchRange{keys.low, keys.high}, true,
                      notes_area.width(), read_view_input(ctx, notes_area, outer));
    fr.shown = resolved_view(st.view, fr.duration);
    if (st.view.custom_pitch) keys = KeyRange{st.view.pitch_lo, st.view.pitch_hi};
    fr.keys = keys;
    // The lanes take their height, at most 60 % of the canvas and at least 42 px.
    fr.lanes_bottom = outer.y1 - 16;
    // For a canvas from 0 to 400 the lanes end at 384 and may take 0.6 * (384 - 30), about 212 px.
    // A setting of 300 is cut to that, a setting of 120 is kept, and then the notes end at 384 -
    // 120 - 6 = 258.
    const double lanes_height = std::max(
        std::min(static_cast<double>(ctx.state.settings.midi_lanes_height), 0.6 * (fr.lanes_bottom - (outer.y0 + 30))), 42.0);
    const double notes_bottom = lanes_shown ? fr.lanes_bottom - lanes_height - 6.0 : fr.lanes_bottom;
    fr.g = RollGeometry{outer.x0 + 46, outer.x1 - 16, outer.y0 + 30, notes_bottom, fr.shown.start, fr.shown.len, keys};
    fr.px_per_sec = (fr.g.right - fr.g.left) / fr.g.view_span;
    // With snapping off or Ctrl held the step is 0. This one value serves the drags, new notes,
    // pasting and the sustain lane, so Ctrl frees them all alike. Otherwise it depends on the zoom
    // as well, through px_per_sec.
    fr.step = (!ctx.state.snap || ImGui::GetIO().KeyCtrl)
                  ? 0.0
                  : editor_grid_step(ctx.state.settings.time_in_seconds, ctx.state.settings.grid, fr.meter, fr.px_per_sec);
    fr.playhead = ctx.update().last_position - fr.clip.timeline_start_sec;
}

// Rows, the key strip (the key under the pointer lit) and the ruler; the lines as strong as the
// settings' grid level.
void draw_roll_rows(RollFrame& fr, double& last_seek) {
    shell::FrameContext& ctx = fr.ctx;
    const RollGeometry& g = fr.g;
    const KeyRange& keys = fr.keys;
    const Rect& outer = fr.outer;
    const double h = g.row_height();
    const float level = ctx.state.settings.grid_level;
    const ImU32 octave_line = colour_u32(lerp_colour(ctx.palette.window_border, ctx.palette.colour(13), level));
    const ImU32 row_line =
        colour_u32(lerp_colour(shell::scale_colour(ctx.palette.border, 0.4f), ctx.palette.colour(13), level));
    for (int k = keys.low; k <= keys.high; ++k) {
        const double top = g.key_top(k);
        fr.draw->AddRectFilled(ImVec2(g.left, top), ImVec2(g.right, top + h),
                               is_black_key(k) ? colour_u32(ctx.palette.canvas) : colour_u32(ctx.palette.panel, 0.8f));
        // Keys divisible by 12 are the Cs, and their octave lines are drawn at any zoom. The lines
        // between the other rows appear from 6 px a row, as below that they would cover the rows
        // themselves.
        if (k % 12 == 0 || h >= 6)
            fr.draw->AddLine(ImVec2(g.left, top + h), ImVec2(g.right, top + h), k % 12 == 0 ? octave_line : row_line);
    }
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    // The lower edge is excluded, because a pointer exactly on it would already give the key below
    // the last row. The test spans the key strip and the notes, so a key lights up for both.
    const std::optional<int> pointed = pointer.x >= outer.x0 && pointer.x <= g.right && pointer.y >= g.top && pointer.y < g.bottom
                                           ? std::optional(g.key_at(pointer.y))
                                           : std::nullopt;
    draw_piano_keys(fr.draw, ctx.fonts, ctx.palette, Rect{outer.x0, g.top, g.left - 1, g.bottom},
                    Rect{g.left, g.top, g.right, g.bottom}, keys.low, keys.high, pointed);
    editor_ruler(ctx, true, Rect{g.left, outer.y0, g.right, g.top}, Rect{g.left, g.top, g.right, g.bottom},
                 fr.clip.timeline_start_sec, fr.shown.start, fr.shown.len, last_seek);
}

// A note's block: its fill (as strong as given), a strip along its start, an outline that marks
// the selected, and its name centred where it fits.
void draw_roll_note(const RollFrame& fr, const MidiNote& n, bool chosen, float strength) {
    const shell::ThemePalette& palette = fr.ctx.palette;
    const RollGeometry& g = fr.g;
    ImDrawList* draw = fr.draw;
    Rect r = note_block(g, n);
    if (r.x1 < g.left || r.x0 > g.right) return;
    const double width = r.width();
    // A note wider than 5 px gives up its last pixel, which leaves a visible gap between two notes
    // that touch. `width` keeps the value from before the cut for the next test.
    if (width > 5) r.x1 -= 1;
    draw->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), colour_u32(palette.accent, strength), 2.0f);
    if (width > 4) draw->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x0 + 2, r.y1), colour_u32(palette.text, 0.55f), 2.0f);
    draw->AddRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), colour_u32(chosen ? palette.text : palette.deep, chosen ? 1.0f : 0.85f),
                  2.0f, 0, chosen ? 1.5f : 1.0f);
    const double h = g.row_height();
    if (h < 8) return;
    const std::string name = key_name(n.key);
    // The text is 0.62 of the row height, kept between 7.5 and 11: a row of 16 px gives about 9.9,
    // a row of 20 px gives 11 instead of 12.4, and a row of 8 px gives 7.5.
    const shell::PixelText font = shell::pixel_text(&fr.ctx.fonts, static_cast<float>(std::clamp(0.62 * h, 7.5, 11.0)));
    const ImVec2 text = font.extent(name);
    if (text.x + 6 > r.width() || text.y > r.height() + 2) return;
    draw->PushClipRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), true);
    font.draw(draw, ImVec2(static_cast<float>((r.x0 + r.x1 - text.x) / 2), static_cast<float>((r.y0 + r.y1 - text.y) / 2)),
              colour_u32(palette.on_accent, 0.9f), name);
    draw->PopClipRect();
}

// The notes (a dragged one as its preview, the grabbed one naming its key) and the playhead.
void draw_roll_notes(const RollFrame& fr) {
    shell::FrameContext& ctx = fr.ctx;
    const PianoRollState& st = fr.st;
    const RollGeometry& g = fr.g;
    const NoteList& notes = fr.notes;
    ImDrawList* draw = fr.draw;
    draw->PushClipRect(ImVec2(g.left, g.top), ImVec2(g.right, g.bottom), true);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        // Notes being moved or stretched are left out here and drawn as their preview further
        // down. When the drag copies, the originals stay where they are and are drawn as usual.
        const bool dragged = st.drag && !st.drag->copy &&
                             std::find(st.drag->indices.begin(), st.drag->indices.end(), i) != st.drag->indices.end();
        if (dragged) continue;
        const bool chosen = fr.is_selected(i);
        // The fill shows the velocity but never fades out: velocity 0 still gives 0.35, a velocity
        // of 100 out of 127 about 0.86, and full velocity 1.
        draw_roll_note(fr, notes[i], chosen, 0.35f + 0.65f * notes[i].velocity);
        const Rect r = note_block(g, notes[i]);
        if (shell::A11yTree* tree = shell::current_a11y_tree())
            tree->publish(shell::Role::Clip, fmt::format("note-{}", i),
                          fmt::format("{} {}", key_name(notes[i].key),
                                      tr_format("{} s", fmt::format("{:.3f}", notes[i].start_sec))),
                          shell::NodeRect{static_cast<float>(r.x0), static_cast<float>(r.y0),
                                          static_cast<float>(r.width()), static_cast<float>(r.height())},
                          tr_format("{} s long · velocity {}", fmt::format("{:.3f}", notes[i].duration_sec),
                                    fmt::format("{:.0f}", notes[i].velocity * 127.0f)),
                          chosen ? shell::node_state::kSelected : 0);
    }
    if (st.drag) {
        for (const MidiNote& n : st.drag->preview) draw_roll_note(fr, n, true, 1.0f);
        if (st.drag->grabbed < st.drag->preview.size()) {
            const Rect r = note_block(g, st.drag->preview[st.drag->grabbed]);
            draw->AddText(ctx.fonts.font(shell::FontFamily::Monospace, 9.5f), ctx.fonts.pixel_size(shell::FontFamily::Monospace, 9.5f),
                          ImVec2(static_cast<float>(r.x0 + 2), static_cast<float>(r.y0 + 1 - 12)), colour_u32(ctx.palette.text),
                          key_name(st.drag->preview[st.drag->grabbed].key).c_str());
        }
    }
    draw->PopClipRect();
    // Drawn after the clip rectangle is popped, so that the line also crosses the ruler above the
    // notes and the lanes below them. It therefore needs its own test for the visible range.
    if (fr.playhead >= fr.shown.start && fr.playhead <= fr.shown.start + fr.shown.len) {
        const float x = static_cast<float>(g.x_of(fr.playhead));
        draw->AddLine(ImVec2(x, fr.outer.y0), ImVec2(x, fr.outer.y1 - 16), colour_u32(ctx.palette.accent), 1.5f);
    }
}

// A drag begun on the notes area: on a note it moves (with Alt copies) the selection or the note,
// or stretches it from the edge taken; with Alt or the pencil on empty rows it draws a note; else
// it boxes notes in.
void start_roll_drag(RollFrame& fr, ImVec2 press) {
    PianoRollState& st = fr.st;
    const RollGeometry& g = fr.g;
    const bool alt = ImGui::GetIO().KeyAlt;
    // The note is looked up where the button went down. A drag is recognised only after the
    // pointer has moved some pixels, by which time it may have left the note or its edge.
    const auto hit = note_at(g, fr.notes, press.x, press.y);
    const double press_time = g.time_at(press.x, fr.duration);
    if (hit) {
        Selection indices;
        // Dragging a selected note takes the whole selection along. An unselected note is dragged
        // alone, or together with the selection when Shift is held.
        if (fr.is_selected(hit->first)) indices = fr.selected;
        else if (ImGui::GetIO().KeyShift) {
            indices = fr.selected;
            indices.push_back(hit->first);
        } else indices = {hit->first};
        // Sorted so that `start` and `preview` match the clip's order, and `grabbed` is looked up
        // after the sort. With 2 and 5 selected, Shift and a drag on 3 give {2, 5, 3}, sorted {2,
        // 3, 5}, and grabbed is 1.
        std::sort(indices.begin(), indices.end());
        PianoRollState::Drag d;
        d.indices = indices;
        d.start = copy_notes(fr.notes, indices);
        d.preview = d.start;
        d.grabbed = static_cast<std::size_t>(std::find(indices.begin(), indices.end(), hit->first) - indices.begin());
        d.press_time = press_time;
        d.press_key = g.key_at(press.y);
        d.press_x = press.x;
        d.copy = alt;
        // With Alt held a press on an edge also moves, because a copy is placed and not stretched.
        d.mode = alt ? DragMode::Move
                     : hit->second == NotePart::StartEdge ? DragMode::StretchStart
                     : hit->second == NotePart::EndEdge   ? DragMode::StretchEnd
                                                          : DragMode::Move;
        // The dragged notes become the selection at once, so a drag that ends where it began still
        // leaves them selected.
        st.selection = d.start;
        st.drag = std::move(d);
    } else if (alt || st.pencil) {
        PianoRollState::Drag d;
        // `indices` stays empty for a drawn note. follow_roll_drag takes that as the sign that the
        // note does not exist yet and must be added even if the pointer hardly moved.
        d.start = {new_note_at(press_time, g.key_at(press.y), fr.duration, fr.step, fr.meter.tempo_bpm, st.new_velocity)};
        d.preview = d.start;
        d.press_time = press_time;
        d.press_key = g.key_at(press.y);
        d.press_x = press.x;
        d.mode = DragMode::Draw;
        fr.hear(d.start.front());
        st.drag = std::move(d);
    } else {
        st.box_origin = press;
    }
}

// A drag of notes as the pointer moves, and its edit once the button is let go.
void follow_roll_drag(RollFrame& fr, ImVec2 mouse) {
    PianoRollState& st = fr.st;
    if (!st.drag) return;
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        auto& d = *st.drag;
        // Alt is read again in every frame of a move, so pressing or releasing it midway switches
        // between moving and copying. Stretching and drawing keep the mode they began with.
        if (d.mode == DragMode::Move) d.copy = ImGui::GetIO().KeyAlt;
        const double dt = (mouse.x - d.press_x) / fr.px_per_sec;
        const int dkey = d.mode == DragMode::Move ? fr.g.key_at(mouse.y) - d.press_key : 0;
        // The preview is worked out from the notes as they were at the press and the whole
        // distance since, not from the last preview. Snapping thus never adds up over the frames,
        // and moving back restores the start.
        std::vector<MidiNote> preview = drag_notes(d.start, d.grabbed, d.mode, d.press_time, dt, dkey, fr.step);
        // Plays the grabbed note only when its key changes; a move in time alone stays silent, and
        // so do the other dragged notes.
        if (d.grabbed < preview.size() && d.grabbed < d.preview.size() && preview[d.grabbed].key != d.preview[d.grabbed].key)
            fr.hear(preview[d.grabbed]);
        d.preview = std::move(preview);
        return;
    }
    auto d = std::move(*st.drag);
    st.drag.reset();
    const bool unchanged = d.preview == d.start;
    // A copy dropped back in place is discarded, since it would lie exactly on its original. A
    // move or stretch without change is discarded too, but a drawn note passes because its
    // `indices` are empty. A copy removes nothing, while the other drags replace the notes they
    // took.
    if (d.copy) {
        if (!unchanged) fr.pending = PendingEdit{{}, d.preview};
    } else if (!(unchanged && !d.indices.empty())) {
        fr.pending = PendingEdit{d.indices, d.preview};
        // A move was already heard when its key changed. A stretched or drawn note is played here,
        // once its final length is known.
        if (d.mode != DragMode::Move && d.grabbed < d.preview.size()) fr.hear(d.preview[d.grabbed]);
    }
    if (fr.pending) st.selection = d.preview;
}

// The box over empty rows while the button is held; let go, it selects (with Shift adds) the
// notes it touches.
void follow_roll_box(RollFrame& fr, ImVec2 mouse) {
    PianoRollState& st = fr.st;
    if (!st.box_origin) return;
    const Rect box{st.box_origin->x, st.box_origin->y, mouse.x, mouse.y};
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        // The box can be pulled in any direction, while ImGui wants the upper left corner first,
        // so the corners are sorted for drawing.
        const ImVec2 a(std::min(box.x0, box.x1), std::min(box.y0, box.y1)), b(std::max(box.x0, box.x1), std::max(box.y0, box.y1));
        fr.draw->AddRectFilled(a, b, colour_u32(fr.ctx.palette.accent, 0.08f), 2.0f);
        fr.draw->AddRect(a, b, colour_u32(fr.ctx.palette.accent, 0.7f), 2.0f, 0, 1.0f);
        return;
    }
    if (!ImGui::GetIO().KeyShift) st.selection.clear();
    for (const MidiNote& n : fr.notes)
        if (note_in_box(fr.g, n, box)) st.selection.push_back(n);
    st.box_origin.reset();
}

// A note added at the pointer, when it starts inside the clip.
void add_roll_note(RollFrame& fr, ImVec2 at) {
    const MidiNote n = fr.new_note(at.x, at.y);
    // The clip's own length counts here, not `fr.duration`, which is never less than 0.01 s.
    if (n.start_sec >= fr.clip.duration_sec) return;
    fr.pending = PendingEdit{{}, {n}};
    fr.st.selection = {n};
    fr.hear(n);
}

// A click, handled on release so that a drag is never also a click: on a note it selects it
// (with Shift toggles it); with Alt or the pencil on empty rows it adds a note; else it clears
// the selection (unless Shift is held).
void roll_click(RollFrame& fr, ImVec2 mouse) {
    PianoRollState& st = fr.st;
    const bool shift = ImGui::GetIO().KeyShift;
    if (const auto hit = note_at(fr.g, fr.notes, mouse.x, mouse.y)) {
        if (shift) {
            // The selection is searched by value, so Shift and a click on a selected note takes
            // out the entry equal to it.
            auto same = std::find(st.selection.begin(), st.selection.end(), fr.notes[hit->first]);
            if (same != st.selection.end()) st.selection.erase(same);
            else st.selection.push_back(fr.notes[hit->first]);
        } else {
            st.selection = {fr.notes[hit->first]};
        }
    } else if (ImGui::GetIO().KeyAlt || st.pencil) {
        add_roll_note(fr, mouse);
    } else if (!shift) {
        st.selection.clear();
    }
}

// The pointer's shape and the hover text of the note it rests on.
void roll_pointer(const RollFrame& fr, ImVec2 mouse) {
    const bool alt = ImGui::GetIO().KeyAlt;
    const auto hit = note_at(fr.g, fr.notes, mouse.x, mouse.y);
    if (hit) {
        if (hit->second != NotePart::Body) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        else shell::set_pointer(alt ? shell::Pointer::Copy : shell::Pointer::OpenHand);
    } else if (alt || fr.st.pencil) {
        shell::set_pointer(shell::Pointer::Crosshair);
    }
    if (hit && !fr.st.drag) {
        const MidiNote& n = fr.notes[hit->first];
        ImGui::SetTooltip("%s", tr_format("{} · {} s · {} s long · velocity {}", key_name(n.key),
                                          fmt::format("{:.3f}", n.start_sec), fmt::format("{:.3f}", n.duration_sec),
                                          fmt::format("{:.0f}", n.velocity * 127.0f))
                                    .c_str());
    }
}

// The notes area and its gestures.
void roll_notes_input(RollFrame& fr) {
    PianoRollState& st = fr.st;
    const RollGeometry& g = fr.g;
    ImGui::SetCursorScreenPos(ImVec2(g.left, g.top));
    ImGui::InvisibleButton(fmt::format("midi-editor-notes-{}", fr.clip.id.value).c_str(),
                           ImVec2(static_cast<float>(g.right - g.left), static_cast<float>(g.bottom - g.top)),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    ui::publish_last_item(shell::Role::Panel, tr("Notes"), fr.clip.name);
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const ImVec2 press = ImGui::GetIO().MouseClickedPos[0];
    const bool alt_or_pencil = ImGui::GetIO().KeyAlt || st.pencil;
    // A note sounds at the press, before it is known whether a click or a drag follows. The button
    // check is needed because a right press activates this item too.
    if (ImGui::IsItemActivated() && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        if (const auto hit = note_at(g, fr.notes, press.x, press.y)) fr.hear(fr.notes[hit->first]);
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && !st.drag && !st.box_origin)
        start_roll_drag(fr, press);
    // These two run in every frame, not only while the item is active, because they have to see
    // the release to finish the drag or the box. A drag started just above gets its first preview
    // in this same frame.
    follow_roll_drag(fr, mouse);
    follow_roll_box(fr, mouse);
    const float threshold = ImGui::GetIO().MouseDragThreshold;
    // On the release frame the drag and the box have already been cleared above, so their flags
    // cannot tell a click from a drag's end. The greatest distance since the press can: with a
    // threshold of 6 px it is compared as 36, since ImGui keeps it squared. Without it, a drag
    // that ends unchanged would also count as a click.
    const bool moved_far = ImGui::GetIO().MouseDragMaxDistanceSqr[0] >= threshold * threshold;
    if (ImGui::IsItemDeactivated() && !st.drag && !st.box_origin && !fr.pending && !moved_far) roll_click(fr, mouse);
    // With Alt or the pencil each click already adds a note on release, so the double-click is
    // left to the plain pointer. Otherwise it would add one more.
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && !alt_or_pencil && !fr.pending &&
        !note_at(g, fr.notes, mouse.x, mouse.y))
        add_roll_note(fr, mouse);
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        if (const auto hit = note_at(g, fr.notes, mouse.x, mouse.y))
            fr.pending = PendingEdit{fr.is_selected(hit->first) ? fr.selected : Selection{hit->first}, {}};
    }
    if (hovered) roll_pointer(fr, mouse);
}

// The view follows the note a key moved or stepped to, in time and in keys (shown from the next
// frame, which comes at once).
void follow_roll_note(RollFrame& fr, const MidiNote& from, const MidiNote& to) {
    PianoRollState& st = fr.st;
    const bool follow = fr.ctx.state.settings.follow;
    // The notes' middles are followed, not their starts: a note at 2.0 s lasting 0.5 s counts as
    // 2.25 s.
    const ViewRange view = scroll_view_to_note(resolved_view(st.view, fr.duration), fr.duration,
                                               from.start_sec + from.duration_sec / 2, to.start_sec + to.duration_sec / 2,
                                               follow);
    st.view.view_start = view.start;
    st.view.view_len = view.len;
    const KeyRange range = follow_key_range(fr.keys, to.key, from.key, follow);
    // From here on the key range is fixed in the view and no longer follows the notes on its own.
    // The bounds come from the range now shown, so the rows do not jump when the switch is made.
    st.view.custom_pitch = true;
    st.view.pitch_lo = range.low;
    st.view.pitch_hi = range.high;
    fr.ctx.state.repaint_after(std::chrono::steady_clock::duration::zero());
}

// The selected notes (all when none is) quantized by the settings' grid, strength, swing and ends.
void quantize_roll(RollFrame& fr) {
    Selection indices = fr.selected;
    if (indices.empty())
        for (std::size_t i = 0; i < fr.notes.size(); ++i) indices.push_back(i);
    std::vector<MidiNote> moved;
    const shell::QuantizeSettings& q = fr.ctx.state.settings.quantize;
    // The clip's place on the timeline is passed in, as the notes' times count from the clip's
    // start while the grid belongs to the timeline.
    quantize_notes(fr.notes, indices, fr.clip.timeline_start_sec, grid_step_sec(q.grid, fr.meter, fr.px_per_sec), q.strength,
                   q.swing, q.ends, moved);
    // Notes already in place give an equal list, and then no command is sent.
    if (moved != copy_notes(fr.notes, indices)) fr.pending = PendingEdit{indices, moved};
}

// Keys, while no text field holds the keyboard and no note is dragged.
void roll_keys(RollFrame& fr, bool quantize_clicked) {
    // Runs only when no other gesture of the frame has made an edit. The keys are all taken first
    // and acted on afterwards, so a key like Delete is used up here even when nothing is selected
    // and does not go on to another part of the program.
    PianoRollState& st = fr.st;
    const NoteList& notes = fr.notes;
    const Selection& selected = fr.selected;
    shell::InputFrame& in = fr.ctx.input;
    const bool copy = in.take_key({GLFW_KEY_C, shell::kModCtrl});
    const bool cut = in.take_key({GLFW_KEY_X, shell::kModCtrl});
    const bool paste = in.take_key({GLFW_KEY_V, shell::kModCtrl});
    // Q, the arrows and their Shift forms match their modifiers exactly: Shift+Q does not
    // quantize and Shift+Up is an octave, never also a semitone. The Russian layout's Q
    // types "й".
    const bool typed_q = !ImGui::GetIO().KeyCtrl && !ImGui::GetIO().KeyAlt && (in.take_char(U'й') || in.take_char(U'Й'));
    const bool quantize_key = in.take_key({GLFW_KEY_Q, 0}) || typed_q;
    const bool del = in.take_key({GLFW_KEY_DELETE, 0}) || in.take_key({GLFW_KEY_BACKSPACE, 0});
    const bool all = in.take_key({GLFW_KEY_A, shell::kModCtrl});
    const bool up = in.take_key({GLFW_KEY_UP, 0}), down = in.take_key({GLFW_KEY_DOWN, 0});
    const bool octave_up = in.take_key({GLFW_KEY_UP, shell::kModShift});
    const bool octave_down = in.take_key({GLFW_KEY_DOWN, shell::kModShift});
    const int transpose = up ? 1 : down ? -1 : octave_up ? 12 : octave_down ? -12 : 0;
    const bool next = in.take_key({GLFW_KEY_RIGHT, 0});
    // The left arrow is taken before `!next` is looked at, so when both arrows come in one frame
    // both are used up and right wins.
    const bool previous = in.take_key({GLFW_KEY_LEFT, 0}) && !next;
    if ((copy || cut) && !selected.empty()) {
        // The notes themselves are kept in the editor's own state, and pasting reads them from
        // there. The system clipboard receives just a text made from their number.
        st.clipboard = copy_notes(notes, selected);
        ImGui::SetClipboardText(clipboard_text(selected.size()).c_str());
        if (cut) fr.pending = PendingEdit{selected, {}};
    }
    if (del && !selected.empty()) fr.pending = PendingEdit{selected, {}};
    // Sets the stored values only. `selected` was found before the keys were read, so other keys
    // in this same frame still act on the old selection.
    if (all) st.selection = notes.to_vector();
    if (transpose != 0 && !selected.empty())
        if (auto moved = transpose_selection(notes, selected, transpose)) {
            fr.hear(moved->front());
            follow_roll_note(fr, notes[selected.front()], moved->front());
            fr.pending = PendingEdit{selected, *moved};
        }
    if (next || previous)
        if (auto to = step_selection(notes.size(), selected, next)) {
            follow_roll_note(fr, selected.empty() ? notes[*to] : notes[selected.front()], notes[*to]);
            st.selection = {notes[*to]};
            fr.hear(notes[*to]);
        }
    // Comes after cut, delete and transpose and gives way to them, as a frame can carry just one
    // edit. An empty result, like a missing position, sends nothing.
    if (paste && !fr.pending && !st.clipboard.empty())
        if (auto at = paste_position(notes, fr.playhead, fr.clip.duration_sec, fr.step)) {
            auto added = pasted_notes(st.clipboard, *at, fr.clip.duration_sec);
            if (!added.empty()) fr.pending = PendingEdit{{}, added};
        }
    if ((quantize_key || quantize_clicked) && !fr.pending && !notes.empty()) quantize_roll(fr);
}

// One command for the frame's edit.
void send_roll_edit(RollFrame& fr) {
    if (!fr.pending) return;
    const PendingEdit& pending = *fr.pending;
    // The command carries the clip's complete new list, built by dropping the removed positions
    // and putting in the added values. The positions refer to `fr.notes`, so that list must be the
    // one the edit was made from.
    std::vector<MidiNote> rebuilt = rebuild_notes(fr.notes, pending.remove, pending.add);
    if (!fr.ctx.send(gui::cmd::SetMidiNotes{std::move(rebuilt), fr.clip.id.value})) return;
    // Added or changed notes become the selection, so the same keys can be used on them again.
    // After a pure removal only the removed notes leave it. If the command was not accepted, this
    // step is not reached.
    if (!pending.add.empty()) fr.st.selection = pending.add;
    else std::erase_if(fr.st.selection, [&](const MidiNote& n) {
             for (std::size_t i : pending.remove)
                 if (i < fr.notes.size() && fr.notes[i] == n) return true;
             return false;
         });
}

// The key column: the key under the pointer sounds while the button is held, heard notes or not.
void roll_key_column(RollFrame& fr) {
    PianoRollState& st = fr.st;
    const RollGeometry& g = fr.g;
    ImGui::SetCursorScreenPos(ImVec2(fr.outer.x0, static_cast<float>(g.top)));
    ImGui::InvisibleButton(fmt::format("midi-editor-keys-{}", fr.clip.id.value).c_str(),
                           ImVec2(std::max(static_cast<float>(g.left - 1 - fr.outer.x0), 1.0f),
                                  std::max(static_cast<float>(g.bottom - g.top), 1.0f)));
    ui::publish_last_item(shell::Role::Panel, tr("Keys"), fr.clip.name);
    // Depends on the item being held, not hovered, so sliding over the keys changes the note and
    // leaving the column sideways does not stop it.
    const std::optional<std::uint8_t> held =
        ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left)
            ? std::optional(static_cast<std::uint8_t>(g.key_at(ImGui::GetIO().MousePos.y)))
            : std::nullopt;
    if (held != st.column_key) {
        // The old key is let go before the new one is pressed. Letting go of the button gives an
        // empty `held`, which passes through here and sends just the release.
        if (st.column_key) fr.ctx.send(gui::cmd::PreviewNote{st.sounding_track, *st.column_key, false});
        if (held) fr.ctx.send(gui::cmd::PreviewNote{st.sounding_track, *held, true});
        st.column_key = held;
    }
    // Asks for a frame at the time the heard note should end, as piano_roll sends the release at
    // the start of a frame and none may come without input. A time already past counts as 0.
    if (st.sounding)
        fr.ctx.state.repaint_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(std::max(st.sounding->release_at - fr.now, 0.0))));
}

void piano_roll(shell::FrameContext& ctx, EditorsState& es) {
    const model::MidiClip* clip = pick_clip<model::MidiClip>(
        ctx, [](const model::Track& t) -> const auto& { return t.midi_clips; }, es.roll.clip);
    if (!clip) {
        // Without this a key still sounding when its clip is deleted would have no frame left to
        // release it in.
        release_keys(ctx, es.roll);
        empty_editor(ctx, tr("MIDI editor"), tr("Double-click a MIDI clip to edit its notes here."), ctx.palette.text_faint);
        return;
    }
    PianoRollState& st = es.roll;
    switch_roll_clip(ctx, st, *clip);
    const model::Project& project = *ctx.project();
    RollFrame fr{ctx, st, *clip, clip->notes};
    // A heard note ends on time without input: the frame at its release time lets it go.
    fr.now = ImGui::GetTime();
    // Set after switch_roll_clip, which needs the old track for its releases, and before anything
    // below can start a note.
    st.sounding_track = track_of_midi_clip(project, clip->id.value);
    if (const auto due = release_due(st.sounding, fr.now)) ctx.send(gui::cmd::PreviewNote{st.sounding_track, *due, false});
    fr.duration = std::max(clip->duration_sec, 0.01);
    fr.meter = meter_of(project);
    fr.selected = selected_indices(fr.notes, st.selection);

    const bool lanes_shown = ctx.state.settings.midi_lanes;  // as the frame began
    const bool quantize_clicked = midi_editor_toolbar(ctx, st, *clip, fr.notes, fr.selected, fr.meter, fr.pending);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The order matters from here on: the layout fills the geometry that drawing and input share,
    // drawing shows the state as the frame found it, and the gestures that follow collect at most
    // one edit for send_roll_edit. What they change is seen in the next frame.
    lay_out_roll(fr, lanes_shown);
    draw_roll_rows(fr, es.last_seek);
    draw_roll_notes(fr);
    roll_notes_input(fr);
    if (lanes_shown) midi_lanes(ctx, st, *clip, fr.g, fr.lanes_bottom, fr.notes, fr.selected, fr.step, fr.pending);
    // Found again because the clicks and boxes above may have changed the selection. With the list
    // from the top of the frame, a key would act on notes that are no longer chosen.
    fr.selected = selected_indices(fr.notes, st.selection);
    if (!ImGui::GetIO().WantTextInput && !st.drag && !fr.pending) roll_keys(fr, quantize_clicked);
    send_roll_edit(fr);
    roll_key_column(fr);

    // The time strip under the notes and the key strip beside them.
    editor_time_strip(ctx, st.view, EditorKind::PianoRoll, fr.outer, Rect{fr.g.left, fr.outer.y0, fr.g.right, fr.g.bottom},
                      fr.duration, fr.shown, true, PitchRange{fr.keys.low, fr.keys.high});
    // The parts above were placed at absolute positions in no particular order. The cursor is set
    // under the canvas and a small item submitted there, so that ImGui's layout counts the
    // canvas's height.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, static_cast<float>(fr.outer.y1)));
    ImGui::Dummy(ImVec2(1, 1));
}

// ---- the audio editor: Time Warp

// The audio editor without a clip to show, in either mode: the mode's name and how to get one.
void empty_audio_editor(shell::FrameContext& ctx) {
    empty_editor(ctx, ctx.state.audio_editor_mode == 1 ? tr("Time Warp") : tr("Pitch Tune"),
                 tr("Select an audio clip, or double-click one, to edit it here."), ctx.palette.text_weak);
}

// `own_side`: the side panel goes in a column at the right (else the inspector holds it).
void warp_editor(shell::FrameContext& ctx, EditorsState& es, bool own_side) {
    const model::Clip* clip = pick_clip<model::Clip>(
        ctx, [](const model::Track& t) -> const auto& { return t.clips; }, es.warp.clip);
    if (!clip) {
        empty_audio_editor(ctx);
        return;
    }
    WarpState& st = es.warp;
    // Without a synced working copy nothing is drawn in this frame, since the points at hand may
    // belong to another clip or an older state.
    if (!sync_warp_state(st, *clip, shell::worker_caught_up(ctx.state))) return;
    const model::Project& project = *ctx.project();

    // The side panel first: its table changes the points the canvas shows.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float side = own_side ? kSideColumnWidth : 0.0f;
    if (own_side) {
        ImGui::SetCursorScreenPos(ImVec2(origin.x + std::max(avail.x - side, 200.0f) + 8.0f, origin.y));
        ImGui::BeginChild("warp-side-panel", ImVec2(side - 8.0f, std::max(avail.y, 150.0f)), false);
        time_warp_section_body(ctx, st, clip);
        ImGui::EndChild();
        ImGui::SetCursorScreenPos(origin);
    }
    // Checked after the side panel, whose table may just have changed the points. All that
    // follows, including the call to back() for the length, relies on this check; an unusable list
    // shows an empty canvas of the same size, so the layout does not jump.
    const bool valid = warp_points_valid(st.points);
    const Rect outer{origin.x, origin.y, origin.x + std::max(avail.x - side, 200.0f), origin.y + std::max(avail.y, 150.0f)};
    const Rect canvas{outer.x0, outer.y0, outer.x1 - 16, outer.y1 - 16};
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(ImVec2(outer.x0, outer.y0), ImVec2(outer.x1, outer.y1), colour_u32(ctx.palette.canvas));
    if (!valid) {
        ImGui::Dummy(ImVec2(static_cast<float>(outer.width()), static_cast<float>(outer.height())));
        return;
    }
    // Nothing on the canvas answers while the save-or-discard question waits.
    ImGui::BeginDisabled(ctx.state.prompt.has_value());
    // The clip's length comes from the last marker of the working copy, so the view fits a change
    // before it has been sent.
    const double length = st.points.back().timeline_sec;
    const bool playing = ctx.update().playback && ctx.update().playback->playing;
    const double playhead = playing ? ctx.state.display_position : ctx.update().last_position;
    const ViewRange view = followed_view(ctx, st.view, clip->id.value, length, clip->timeline_start_sec);
    // With a canvas 800 px wide at 0 and a view from 2 s lasting 4 s, a marker at 3 s lies at 200
    // px. The drags and the double-click below use the inverse: 200 / 800 * 4 + 2 = 3 s.
    auto x_of = [&](double t) { return canvas.x0 + (t - view.start) / view.len * canvas.width(); };
    SnapContext snap;
    snap.snap = ctx.state.snap;
    snap.shift_held = ImGui::GetIO().KeyShift;
    snap.time_in_seconds = ctx.state.settings.time_in_seconds;
    snap.grid = ctx.state.settings.grid;
    snap.meter = meter_of(project);
    snap.px_per_sec = canvas.width() / view.len;
    snap.sample_rate = project.sample_rate;
    const double step = warp_snap_step(snap);
    // The ruler over the bands; the markers and the background take the presses below it.
    const Rect ruler{canvas.x0, canvas.y0, canvas.x1, canvas.y0 + 30};
    const Rect content{canvas.x0, ruler.y1, canvas.x1, canvas.y1};

    // Drawn through the working copy's points, so the waveform follows a marker while it is
    // dragged, long before the change is sent.
    draw_warped_waveform(draw, ctx.update(), *clip, st.points, canvas, canvas.y0 + 30, canvas.y1 - 15, view,
                         shell::scale_colour(ctx.palette.accent, 0.65f));
    editor_ruler(ctx, false, ruler, content, clip->timeline_start_sec, view.start, view.len, es.last_seek);

    bool ended = false;
    for (std::size_t i = 0; i < st.points.size(); ++i) {
        const double x = x_of(st.points[i].timeline_sec);
        // Each marker can be taken 6 px to either side of its line, cut off at the canvas's edges.
        // The width below is at least 1 px, because ImGui accepts no empty button and a marker out
        // of view would give a negative one.
        const float x0 = static_cast<float>(std::max(x - 6, canvas.x0)), x1 = static_cast<float>(std::min(x + 6, canvas.x1));
        ImGui::SetCursorScreenPos(ImVec2(x0, static_cast<float>(content.y0)));
        ImGui::InvisibleButton(fmt::format("warp-marker-{}-{}", clip->id.value, i).c_str(),
                               ImVec2(std::max(x1 - x0, 1.0f), static_cast<float>(content.height())));
        // The first and the last marker can be selected but not dragged: of four markers only 1
        // and 2 move. The test adds 1 to `i` instead of taking 1 from the unsigned size.
        const bool draggable = i > 0 && i + 1 < st.points.size();
        if (ImGui::IsItemActivated()) {
            st.selected = i;
            // The copy of the points serves two purposes: Escape puts it back, and its presence
            // marks a drag in progress, which keeps commit_warp from sending half-finished
            // positions.
            if (draggable) st.drag_start = st.points;
        }
        // `drag_start` is asked for as well as the held button. After Escape it is gone, so the
        // marker stays put even though the button is still down.
        if (draggable && st.drag_start && ImGui::IsItemActive()) {
            const double target = (ImGui::GetIO().MousePos.x - canvas.x0) / canvas.width() * view.len + view.start;
            drag_warp_marker(st.points, i, target, step);
        }
        // The end is only noted here and applied after the loop, as the Escape check below still
        // needs `drag_start`.
        if (draggable && ImGui::IsItemDeactivated() && st.drag_start) ended = true;
        const bool chosen = i == st.selected;
        const ImU32 colour = colour_u32(chosen ? ctx.palette.accent : ctx.palette.text_faint);
        if (x >= canvas.x0 && x <= canvas.x1)
            draw->AddLine(ImVec2(static_cast<float>(x), static_cast<float>(canvas.y0)),
                          ImVec2(static_cast<float>(x), static_cast<float>(canvas.y1)), colour, 1.5f);
        const std::string number = std::to_string(i);
        shell::Painter{draw, ctx.fonts}.text(static_cast<float>(std::clamp(x, canvas.x0 + 8, std::max(canvas.x1 - 8, canvas.x0 + 8))),
                                             static_cast<float>(canvas.y1 - 7), shell::FontFamily::Monospace, 10,
                                             chosen ? ctx.palette.accent : ctx.palette.text_faint, number,
                                             shell::Align::Centre);
        ui::publish_last_item(shell::Role::Slider, tr_format("Warp marker {}", i),
                              tr_format("{} s", fmt::format("{:.3f}", st.points[i].timeline_sec)),
                              chosen ? shell::node_state::kSelected : 0);
    }
    const double head = playhead - clip->timeline_start_sec;
    if (x_of(head) >= canvas.x0 && x_of(head) <= canvas.x1) {
        const float x = static_cast<float>(x_of(head)), top = static_cast<float>(canvas.y0);
        const ImU32 accent = colour_u32(ctx.palette.accent);
        draw->AddLine(ImVec2(x, top), ImVec2(x, static_cast<float>(canvas.y1)), accent, 1.5f);
        draw->AddTriangleFilled(ImVec2(x - 6, top + 8), ImVec2(x + 6, top + 8), ImVec2(x, top + 18), accent);
    }
    // The background after the markers, so that a press on a marker is the marker's: a
    // double-click on the background adds a marker.
    ImGui::SetCursorScreenPos(ImVec2(canvas.x0, static_cast<float>(content.y0)));
    ImGui::InvisibleButton(fmt::format("editor-canvas-{}", clip->id.value).c_str(),
                           ImVec2(static_cast<float>(canvas.width()), static_cast<float>(content.height())));
    ui::publish_last_item(shell::Role::Panel, tr("Time Warp"), clip->name);
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        const double t = (ImGui::GetIO().MousePos.x - canvas.x0) / canvas.width() * view.len + view.start;
        if (auto at = warp_insert_point(st.points, t)) st.selected = *at;
    }
    // Escape is taken only during a drag; at other times it stays available to the rest of the
    // program.
    if (st.drag_start && ctx.input.take_key({GLFW_KEY_ESCAPE, 0})) {
        st.points = *st.drag_start;
        st.drag_start.reset();
        ended = false;
    }
    if (ended) st.drag_start.reset();
    // Wheel and view keys are read directly and not through an ImGui item, so BeginDisabled does
    // not stop them and the question needs its own check.
    if (!ctx.state.prompt) {
        editor_view_input(st.view, EditorKind::Audio, length, view, std::nullopt, false, canvas.width(),
                          read_view_input(ctx, canvas, outer));
        editor_time_strip(ctx, st.view, EditorKind::Audio, outer, canvas, length, view, false, std::nullopt);
    }
    ImGui::EndDisabled();
    // Keeps the selected marker inside the list when the points have become fewer. The list cannot
    // be empty here, as back() was read above.
    st.selected = std::min(st.selected, st.points.size() - 1);
    ImGui::SetCursorScreenPos(ImVec2(origin.x, static_cast<float>(outer.y1)));
    ImGui::Dummy(ImVec2(1, 1));
}

// The editor area: the panel under the lanes (choosing its editor, or following the editor tab
// shown), or a torn-off tab's window, which shows only its own editor. `own_side`: the audio
// editor draws its side panel (else the inspector holds it).
void editor_area(shell::FrameContext& ctx, bool own_side, std::optional<Tab> only = std::nullopt) {
    EditorsState& es = ctx.state.ext<EditorsState>();
    const bool time_warp = ctx.state.audio_editor_mode == 1;
    // The group makes the whole editor one ImGui item, whose rectangle is used after EndGroup to
    // tell whether a press fell inside it.
    ImGui::BeginGroup();
    if (only) {
        es.tab = *only;
    } else {
        bool midi = es.tab == Tab::Midi, audio = es.tab == Tab::Audio;
        if (ui::toggle(tr("MIDI editor"), midi)) es.tab = Tab::Midi;
        ImGui::SameLine();
        if (ui::toggle(time_warp ? tr("Time Warp") : tr("Pitch Tune"), audio)) es.tab = Tab::Audio;
    }
    const model::Clip* audio_clip =
        es.tab == Tab::Audio
            ? pick_clip<model::Clip>(ctx, [](const model::Track& t) -> const auto& { return t.clips; }, es.warp.clip)
            : nullptr;
    if (es.tab == Tab::Audio) {
        // Called in both audio modes and also with a null clip, so the note editor learns of a
        // change of clip even while Time Warp is shown.
        sync_note_editor(ctx, audio_clip);
        dismiss_empty_detection(ctx, es.warp.drag_start.has_value());
        if (!only) ImGui::SameLine();
        bool warp_mode = time_warp;
        if (ui::toggle(tr("Time Warp mode"), warp_mode)) ctx.state.audio_editor_mode = warp_mode ? 1 : 0;
        // Done before either canvas is drawn, because Pitch Tune places its notes with the same
        // warp points. The toggle above takes effect at once, as the mode is read again below.
        if (audio_clip) sync_warp_state(es.warp, *audio_clip, shell::worker_caught_up(ctx.state));
    }
    ImGui::Separator();
    if (es.tab == Tab::Midi) piano_roll(ctx, es);
    else if (ctx.state.audio_editor_mode == 1) warp_editor(ctx, es, own_side);
    else if (audio_clip)
        // A copy not made yet (the clip opened while commands were outstanding): the clip's own map.
        pitch_tune_editor(ctx, *audio_clip,
                          es.warp.clip == audio_clip->id.value ? es.warp.points : warp_map_of_clip(*audio_clip),
                          es.warp.view, own_side);
    else empty_audio_editor(ctx);
    // Runs after the canvas, so a drag that ended in this frame can already be sent, and in both
    // modes, so points changed in Time Warp are still sent after a switch to Pitch Tune.
    if (es.tab == Tab::Audio && audio_clip) commit_warp(ctx, es.warp, *audio_clip);
    ImGui::EndGroup();
    // A press anywhere in the editor takes the keys back from a focused automation lane.
    if ((ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right)) &&
        ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) &&
        ImGui::IsMouseHoveringRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), false))
        ctx.state.note_editor_press_at = std::chrono::steady_clock::now();
}

}  // namespace

// Hands out the working copy itself and not a duplicate: what a caller changes is what the canvas
// shows and what commit_warp compares with the clip.
WarpState& audio_editor_warp(shell::FrameContext& ctx) { return ctx.state.ext<EditorsState>().warp; }

void show_audio_editor(shell::FrameContext& ctx, bool time_warp) {
    EditorsState& es = ctx.state.ext<EditorsState>();
    // Tab and mode are set before the tab is asked for, so the editor comes up on the right canvas
    // in its first frame.
    es.tab = Tab::Audio;
    ctx.state.audio_editor_mode = time_warp ? 1 : 0;
    ctx.state.open_editor_tab = shell::kTabAudioEditor;
}

void register_note_editors(shell::ViewHost& host) {
    // The panel follows the editor tab shown in the main window; the Window menu opens it too.
    const auto tab_shown = [&host](const shell::FrameContext& ctx) -> std::optional<Tab> {
        if (host.editor_tab_current(ctx, shell::kTabAudioEditor)) return Tab::Audio;
        if (host.editor_tab_current(ctx, shell::kTabMidiEditor)) return Tab::Midi;
        return std::nullopt;
    };
    host.add_panel({kEditorPanel, shell::PanelSide::Bottom, 320.0f, 10,
                    [tab_shown, &host](shell::FrameContext& ctx) {
                        EditorsState& es = ctx.state.ext<EditorsState>();
                        // A shown editor tab overrides the choice made in the panel in each frame.
                        // With no such tab the last choice stays.
                        if (const auto tab = tab_shown(ctx)) es.tab = *tab;
                        editor_area(ctx, !host.inspector_side_shown(ctx));
                        // Clicked last (or just opened), the panel's editor has the keys its
                        // tab would have: the arrows, Delete and Ctrl+A.
                        if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) {
                            ctx.state.editor_panel_kind = es.tab == Tab::Midi ? shell::kTabMidiEditor : shell::kTabAudioEditor;
                            // Stores the frame's number instead of a flag, so the focus goes stale
                            // by itself once the panel is no longer focused or drawn.
                            ctx.state.editor_panel_focus_frame = ctx.state.frame;
                        }
                    },
                    [tab_shown](const shell::FrameContext& ctx) {
                        return ctx.state.window_open(kEditorPanel) || tab_shown(ctx).has_value();
                    },
                    {}, true});
    // With no audio editor anywhere, what the note editor held for its clip goes.
    host.add_frame_hook([&host](shell::FrameContext& ctx) {
        const bool panel_shows_audio =
            ctx.state.window_open(kEditorPanel) && ctx.state.ext<EditorsState>().tab == Tab::Audio;
        // The panel counts only while its window is open and on the audio tab; a torn-off or
        // hidden audio tab counts as long as it is open. The null clip tells the note editor that
        // there is nothing left to hold.
        if (!panel_shows_audio && !host.editor_tab_open(ctx, shell::kTabAudioEditor)) sync_note_editor(ctx, nullptr);
    });
    // A torn-off audio editor leaves its side panel to the inspector while that shows it.
    host.set_tab_body(shell::kTabAudioEditor,
                      [&host](shell::FrameContext& ctx) { editor_area(ctx, !host.inspector_side_shown(ctx), Tab::Audio); });
    // The side panel argument has no effect for this tab, since the piano roll does not use it.
    host.set_tab_body(shell::kTabMidiEditor, [](shell::FrameContext& ctx) { editor_area(ctx, true, Tab::Midi); });
    host.set_inspector_side([](shell::FrameContext& ctx) { sample_editor_side_content(ctx); });
    host.add_menu_item({"Window", "Note editors", "", 30,
                        [](shell::FrameContext& ctx) {
                            ctx.state.set_window_open(kEditorPanel, !ctx.state.window_open(kEditorPanel));
                        },
                        {}, [](const shell::FrameContext& ctx) { return ctx.state.window_open(kEditorPanel); }});
}

}  // namespace daw::editors
