// The audio editor's side panel, drawn in the editor's own column or at the top of the inspector
// (never both in one frame: its rules step once a frame on the editor's state).
#include "editors/audio_side.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "core/unicode.hpp"
#include "editors/pitch_notes.hpp"
#include "editors/views.hpp"
#include "gui/window_utils.hpp"
#include "model/project.hpp"
#include "shell/fonts.hpp"
#include "shell/small_panels.hpp"
#include "shell/translation.hpp"
#include "shell/widgets.hpp"

namespace daw::editors {

namespace {

using shell::tr;
using shell::tr_format;
namespace ui = shell::ui;

constexpr float kInset = 6.0f;  // the Pitch Tune section's frame around its body
constexpr float kLabelColumn = 80.0f;  // where the warp table's fields start, right of their labels
constexpr std::string_view kNoClipHint = "Select an audio clip, or double-click one, to edit its notes.";

void hover_text(std::string_view text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", std::string(text).c_str());
}

void hint(shell::FrameContext& ctx, std::string_view text) {
    ctx.fonts.push(shell::FontFamily::Proportional, 11.5f);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(colour_vec(ctx.palette.text_faint), "%s", std::string(text).c_str());
    ImGui::PopTextWrapPos();
    ctx.fonts.pop();
    ui::publish_last_item(shell::Role::Label, text);
}

// A seconds value dragged 0.001 s a point, or typed after Ctrl+click, taken as it is typed.
void seconds_field(std::string_view label, double& value, double min, double max, bool enabled) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(std::string(label).c_str());
    ImGui::SameLine(kLabelColumn);
    ImGui::BeginDisabled(!enabled);
    const std::string format = "%.6f" + std::string(tr(" s"));
    ImGui::DragScalar(fmt::format("##{}", label).c_str(), ImGuiDataType_Double, &value, 0.001f,
                      min < max ? &min : nullptr, min < max ? &max : nullptr, format.c_str());
    ImGui::EndDisabled();
    ui::publish_last_item(shell::Role::Slider, label, fmt::format("{:.6f}", value), enabled ? 0 : shell::node_state::kDisabled);
}

// The clip selected in the window, when it is an audio clip of the snapshot.
const model::Clip* selected_audio_clip(const shell::FrameContext& ctx) {
    const model::Project* project = ctx.project();
    return project ? gui::first_selected_audio_clip(project->tracks, {nullptr, ctx.state.focused_clip, std::nullopt}) : nullptr;
}

void pitch_tune_section(shell::FrameContext& ctx, const model::Clip* clip) {
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy(ImVec2(width, 0));
    ImGui::TextUnformatted(tr("Pitch Tune").data());
    ui::publish_last_item(shell::Role::Label, tr("Pitch Tune"));
    if (!clip) {
        hint(ctx, tr(kNoClipHint));
        return;
    }
    // A framed child area as high as its body was in the frame before (the toolkit sizes a child
    // only from outside); the wheel over it scrolls the inspector.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID height_key = ImGui::GetID("child-height");
    const float height = storage->GetFloat(height_key, 200.0f);
    std::optional<gui::GuiCommand> command;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kInset, kInset));
    ImGui::PushStyleColor(ImGuiCol_Border, colour_vec(ctx.palette.border));
    if (ImGui::BeginChild("child", ImVec2(width, height), true,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_AlwaysUseWindowPadding)) {
        ImGui::PushItemWidth(ImGui::GetContentRegionAvail().x - kLabelColumn);
        command = audio_editor_side_panel_body(ctx, !ctx.state.prompt.has_value(), *clip);
        ImGui::PopItemWidth();
        const float used = ImGui::GetCursorPosY() + kInset - ImGui::GetStyle().ItemSpacing.y;
        ImGui::EndChild();
        storage->SetFloat(height_key, std::max(used, 2 * kInset));
    } else {
        ImGui::EndChild();
    }
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    if (command) send_pitch_edit(ctx, *clip, std::move(*command));
}

}  // namespace

bool sync_warp_state(WarpState& st, const model::Clip& clip, bool caught_up) {
    const bool same_clip = st.clip == clip.id.value;
    if ((!same_clip || !clips_equal(st.published, clip)) && caught_up && !st.drag_start) {
        WarpState fresh;
        fresh.clip = clip.id.value;
        fresh.published = clip;
        fresh.points = warp_map_of_clip(clip);
        fresh.selected = same_clip ? std::min(st.selected, fresh.points.size() - 1) : 0;
        fresh.algorithm = clip.algorithm;
        if (same_clip) fresh.view = st.view;
        st = std::move(fresh);
    }
    return st.clip == clip.id.value;
}

model::ClipAlgorithm shown_algorithm(const WarpState& warp, const model::Clip& clip) {
    return warp.clip == clip.id.value ? warp.algorithm : clip.algorithm;
}

bool choose_algorithm(WarpState& warp, const model::Clip& clip, model::ClipAlgorithm choice) {
    if (warp.clip != clip.id.value || warp.algorithm == choice) return false;
    warp.algorithm = choice;
    return true;
}

void clip_header_rows(shell::FrameContext& ctx, WarpState& warp, const model::Clip& clip) {
    ctx.fonts.push(shell::FontFamily::Display, 13.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(colour_vec(ctx.palette.text), "%s", clip.name.c_str());
    ctx.fonts.pop();
    ImGui::SameLine();
    ctx.fonts.push(shell::FontFamily::Proportional, 12.0f);
    ImGui::TextColored(colour_vec(ctx.palette.text_weak), "?");
    ctx.fonts.pop();
    hover_text(std::string(ctx.state.audio_editor_mode == 1
                               ? tr("Drag a marker to change timing · double-click to add · Esc cancels a drag")
                               : tr("Upper half of a note: drag up or down for pitch (whole semitones, Shift: "
                                    "exact), sideways to move it · lower half: a click cuts · top corners: tilt "
                                    "· top middle: down straightens, up widens · edges: stretch · right-click: "
                                    "toolbar · Pencil or Alt: draw the pitch line · double-click: split (on a "
                                    "clip without notes: find them) · Up/Down: a semitone, Left/Right: the next "
                                    "note")) +
               "\n" +
               std::string(tr("Ctrl+wheel or G/H: time zoom · Ctrl+Shift+wheel or Shift+G/H: pitch zoom · wheel: scroll "
                              "pitch, Shift+wheel: time")));
    struct Choice {
        const char* label;
        model::ClipAlgorithm algorithm;
        const char* hover;
    };
    bool first = true;
    for (const Choice& c : {Choice{"Voice · formants", model::ClipAlgorithm::Voice,
                                   "For a voice or a solo instrument (mono): notes keep their formants; straighten, "
                                   "vibrato, tilt and formants work"},
                            Choice{"Spectral", model::ClipAlgorithm::Spectral,
                                   "For chords, drums and stereo material: pitch and timing only"}}) {
        if (!first) ImGui::SameLine();
        first = false;
        // The working copy's choice; it reaches the clip with the copy's next commit.
        bool on = shown_algorithm(warp, clip) == c.algorithm;
        if (ui::toggle(tr(c.label), on)) choose_algorithm(warp, clip, c.algorithm);
        hover_text(tr(c.hover));
    }
}

void undo_redo_row(shell::FrameContext& ctx) {
    if (toolbar_button(ctx, ctx.update().can_undo, "Undo", shell::kNoIcon, shell::ButtonTone::Plain)) ctx.send(gui::cmd::Undo{});
    hover_text(tr("Undo the last edit (Ctrl+Z)"));
    ImGui::SameLine();
    if (toolbar_button(ctx, ctx.update().can_redo, "Redo", shell::kNoIcon, shell::ButtonTone::Plain)) ctx.send(gui::cmd::Redo{});
    hover_text(tr("Redo (Ctrl+Y)"));
}

void warp_points_table(shell::FrameContext& ctx, WarpState& warp, std::uint32_t sample_rate) {
    seconds_field(tr("Duration"), warp.points.back().timeline_sec,
                  1.0 / static_cast<double>(std::max<std::uint32_t>(sample_rate, 1)), 1e9, true);
    warp.selected = std::min(warp.selected, warp.points.size() - 1);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr("Warp point").data());
    ImGui::SameLine(kLabelColumn);
    const std::string shown = tr_format("Point {}", warp.selected);
    if (ImGui::BeginCombo("##warp-point-index", shown.c_str())) {
        for (std::size_t i = 0; i < warp.points.size(); ++i)
            if (ui::list_row(tr_format("Point {}", i) + fmt::format("##point-{}", i), i == warp.selected)) warp.selected = i;
        ImGui::EndCombo();
    }
    ui::publish_last_item(shell::Role::ComboBox, fmt::format("{}: {}", tr("Warp point"), warp.selected), shown);
    WarpPoint& point = warp.points[warp.selected];
    seconds_field(tr("Source"), point.source_sec, 0, 0, warp.selected > 0);
    seconds_field(tr("Time"), point.timeline_sec, 0, 0, warp.selected > 0);

    const bool valid = warp_points_valid(warp.points);
    if (toolbar_button(ctx, valid, "Add marker", shell::kNoIcon, shell::ButtonTone::Plain))
        if (auto at = add_warp_marker(warp.points)) warp.selected = *at;
    ImGui::SameLine();
    const bool inner = warp.selected > 0 && warp.selected + 1 < warp.points.size();
    if (toolbar_button(ctx, inner, "Remove marker", shell::kNoIcon, shell::ButtonTone::Plain))
        if (auto at = remove_warp_marker(warp.points, warp.selected)) warp.selected = *at;
    if (toolbar_button(ctx, true, "Reset timing", shell::kNoIcon, shell::ButtonTone::Plain)) {
        reset_warp_timing(warp.points);
        warp.selected = 0;
    }
    if (!warp_points_valid(warp.points)) {
        const std::string_view warning = tr("Points must increase on both axes; correct them to apply.");
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(colour_vec(ctx.palette.warning), "%s", warning.data());
        ImGui::PopTextWrapPos();
        ui::publish_last_item(shell::Role::Label, warning);
    }
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(colour_vec(ctx.palette.text_faint), "%s",
                       tr("Drag a marker to change timing · double-click to add · Esc cancels a drag").data());
    ImGui::PopTextWrapPos();
}

void time_warp_section_body(shell::FrameContext& ctx, WarpState& warp, const model::Clip* clip) {
    undo_redo_row(ctx);
    const model::Project* project = ctx.project();
    if (!clip || !project || warp.clip != clip->id.value || warp.points.empty()) {
        hint(ctx, tr(kNoClipHint));
        return;
    }
    clip_header_rows(ctx, warp, *clip);
    warp_points_table(ctx, warp, project->sample_rate);
}

std::optional<gui::GuiCommand> audio_editor_side_panel_body(shell::FrameContext& ctx, bool editing, const model::Clip& clip) {
    ImGui::BeginDisabled(!editing);
    clip_header_rows(ctx, audio_editor_warp(ctx), clip);
    undo_redo_row(ctx);
    std::optional<gui::GuiCommand> command = note_editor_toolbar(ctx, clip);
    if (auto panel = pitch_side_panel(ctx, clip)) command = std::move(panel);
    ImGui::EndDisabled();
    return command;
}

void sample_editor_side_content(shell::FrameContext& ctx) {
    const model::Clip* selected = selected_audio_clip(ctx);
    if (ctx.state.audio_editor_mode == 1) {
        shell::ui::framed_card("time-warp", ImGui::GetContentRegionAvail().x, 12, 12, [&](float width) {
            shell::section_caption(ctx.fonts, core::to_upper(tr("Time Warp")));
            ImGui::PushItemWidth(width - kLabelColumn);
            ImGui::BeginDisabled(ctx.state.prompt.has_value());
            WarpState& warp = audio_editor_warp(ctx);
            // The editor's clip, when it is the selected one too.
            time_warp_section_body(ctx, warp, selected && warp.clip == selected->id.value ? selected : nullptr);
            ImGui::EndDisabled();
            ImGui::PopItemWidth();
        });
    } else {
        shell::ui::framed_card("pitch-tune", ImGui::GetContentRegionAvail().x, 12, 12,
                               [&](float) { pitch_tune_section(ctx, selected); });
    }
}

}  // namespace daw::editors
