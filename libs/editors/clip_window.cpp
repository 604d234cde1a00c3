// The clip window: the active audio clip's numbers (start, source offset, length) edited on a
// working copy and applied as one command, the clip deleted, or opened in the audio editor.
#include <imgui.h>

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "editors/register.hpp"
#include "editors/views.hpp"
#include "shell/translation.hpp"
#include "shell/view_host.hpp"
#include "shell/widgets.hpp"

namespace daw::editors {

namespace {

using shell::tr;
using shell::tr_format;
namespace ui = shell::ui;

constexpr const char* kClipWindow = "clip";

struct ClipWindowEdit {
    model::Clip clip;  // as last taken from the snapshot
    double start = 0.0, offset = 0.0, duration = 0.0;
};

struct ClipWindowState {
    std::optional<ClipWindowEdit> edit;
};

const model::Clip* find_clip(const model::Project& project, model::ClipId id) {
    for (const model::Track& t : project.tracks)
        for (const model::Clip& c : t.clips)
            if (c.id == id) return &c;
    return nullptr;
}

// A labelled number field, its field from `column` points on.
bool number_row(std::string_view label, double& value, float column) {
    ImGui::TextUnformatted(tr(label).data());
    ImGui::SameLine(column);
    ImGui::SetNextItemWidth(-1);
    const bool changed = ImGui::DragScalar(fmt::format("##{}", label).c_str(), ImGuiDataType_Double, &value, 0.001f,
                                           nullptr, nullptr, "%.6f");
    ui::publish_last_item(shell::Role::TextField, tr(label), fmt::format("{:.6f}", value));
    return changed;
}

void show_clip_window(shell::FrameContext& ctx) {
    if (!ctx.state.window_open(kClipWindow)) return;
    ClipWindowState& st = ctx.state.ext<ClipWindowState>();
    const model::Project* project = ctx.project();
    const model::Clip* clip =
        project && ctx.state.focused_clip ? find_clip(*project, *ctx.state.focused_clip) : nullptr;
    if (!clip) {
        // The window stays open and comes back with the next clip that becomes active.
        ctx.state.focused_clip.reset();
        st.edit.reset();
        return;
    }
    const bool caught_up = shell::worker_caught_up(ctx.state);
    if ((!st.edit || !(st.edit->clip == *clip)) && caught_up)
        st.edit = ClipWindowEdit{*clip, clip->timeline_start_sec, clip->source_offset_sec, clip->duration_sec};

    bool open = true, apply = false, remove = false;
    ImGui::SetNextWindowPos(ImVec2(270, 460), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(280, 0), ImGuiCond_FirstUseEver);
    if (ui::begin_window(tr_format("Clip · {}", clip->name) + "###clip-window", &open)) {
        // Nothing is edited while a project action waits for its answer or commands are in flight.
        ImGui::BeginDisabled(!caught_up || ctx.state.prompt.has_value());
        ImGui::TextColored(colour_vec(ctx.palette.text_weak), "%s",
                           tr_format("Clip {} · source {}", clip->id.value, clip->source_id.value).c_str());
        if (ui::button(tr("Pitch Tune"))) show_audio_editor(ctx, false);
        ImGui::SameLine();
        if (ui::button(tr("Time Warp"))) show_audio_editor(ctx, true);
        ImGui::SameLine();
        if (ui::button(tr("Align takes…"))) open_takes_window(ctx, clip->id);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("Fit other takes to this clip as the guide")).c_str());
        if (st.edit) {
            constexpr std::string_view kLabels[] = {"Start (s)", "Source offset (s)", "Duration (s)"};
            // The fields start past the longest label, which a translation may make longer.
            float column = 130;
            for (std::string_view label : kLabels)
                column = std::max(column, ImGui::GetStyle().WindowPadding.x + ImGui::CalcTextSize(tr(label).data()).x + 10);
            number_row(kLabels[0], st.edit->start, column);
            number_row(kLabels[1], st.edit->offset, column);
            number_row(kLabels[2], st.edit->duration, column);
        }
        apply = ui::button(tr("Apply"));
        ImGui::SameLine();
        remove = ui::button(tr("Delete clip"));
        ImGui::EndDisabled();
    }
    ui::end_window();
    if (!open) ctx.state.set_window_open(kClipWindow, false);
    if (apply && st.edit)
        ctx.send(gui::cmd::TrimClip{clip->id, st.edit->start, st.edit->offset, st.edit->duration});
    if (remove) {
        ctx.send(gui::cmd::RemoveClip{clip->id});
        ctx.state.focused_clip.reset();
        st.edit.reset();
    }
}

}  // namespace

void register_clip_window(shell::ViewHost& host) {
    host.add_overlay({"clip-window", 5, show_clip_window});
    host.add_menu_item({"Window", "Clip", "", 47,
                        [](shell::FrameContext& ctx) { ctx.state.set_window_open(kClipWindow, true); }, {},
                        [](const shell::FrameContext& ctx) { return ctx.state.window_open(kClipWindow); }});
}

}  // namespace daw::editors
