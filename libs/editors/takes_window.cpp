// The "Align takes" window: a guide take, the dubs to fit to it, the four fit options, Align and
// Unlink, and each dub's result once the worker has run the request. The choices live while the
// program runs; they are not saved.
#include <imgui.h>

#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "editors/register.hpp"
#include "editors/takes_guide.hpp"
#include "editors/views.hpp"
#include "shell/skin_widgets.hpp"
#include "shell/translation.hpp"
#include "shell/view_host.hpp"
#include "shell/widgets.hpp"

namespace daw::editors {

namespace {

using shell::tr;
using shell::tr_format;
namespace ui = shell::ui;

constexpr const char* kTakesWindow = "align-takes";
constexpr std::array<const char*, 4> kFitNames{"Timing", "Pitch · notes", "Pitch curve · Voice", "Level"};

std::string guide_text(const TakesChoice& choice, const std::vector<TakeCandidate>& candidates) {
    if (choice.guide)
        for (const TakeCandidate& c : candidates)
            if (c.clip == *choice.guide) return c.description;
    return std::string(tr("Choose a guide…"));
}

void guide_row(TakesChoice& choice, const std::vector<TakeCandidate>& candidates) {
    ui::label(tr("Guide"));
    const std::string shown = guide_text(choice, candidates);
    ImGui::SetNextItemWidth(320);
    if (ImGui::BeginCombo("##takes-guide", shown.c_str())) {
        for (const TakeCandidate& c : candidates) {
            const bool chosen = choice.guide == c.clip;
            if (ImGui::Selectable(fmt::format("{}##{}", c.description, c.clip.value).c_str(), chosen))
                choose_guide(choice, c.clip);
            ui::publish_last_item(shell::Role::ListRow, c.description, {}, chosen ? shell::node_state::kSelected : 0);
        }
        ImGui::EndCombo();
    }
    ui::publish_last_item(shell::Role::ComboBox, tr_format("{}: {}", tr("Guide"), shown), shown);
}

void dub_rows(shell::FrameContext& ctx, TakesChoice& choice, const std::vector<TakeCandidate>& candidates) {
    const shell::ThemePalette& palette = ctx.palette;
    ui::label(tr("Dubs"));
    if (ui::list_row(tr("All others"))) choice.dubs = all_other_dubs(candidates, choice.guide);
    ImGui::SameLine();
    if (ui::list_row(tr("None"))) choice.dubs.clear();
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    bool first = true;
    for (const TakeCandidate& c : candidates) {
        if (choice.guide == c.clip) continue;
        const float width = ImGui::CalcTextSize(c.description.c_str()).x + 70.0f;
        const float height = ImGui::GetFrameHeight() + ImGui::GetStyle().WindowPadding.y * 2.0f + 2.0f +
                             (c.follows.empty() ? 0.0f : ImGui::GetTextLineHeightWithSpacing());
        if (!first && ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= right) ImGui::SameLine();
        first = false;
        ImGui::BeginChild(fmt::format("child##{}", c.clip.value).c_str(), ImVec2(width, height), true,
                          ImGuiWindowFlags_NoScrollbar);
        bool on = choice.dubs.contains(c.clip);
        if (shell::skin_toggle_switch(ctx, on, fmt::format("{}##dub{}", c.description, c.clip.value), c.mono)) {
            if (on) choice.dubs.insert(c.clip);
            else choice.dubs.erase(c.clip);
        }
        if (!c.mono && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", std::string(tr("Stereo clips cannot be fitted (edited clips render mono)")).c_str());
        if (!c.follows.empty()) ImGui::TextColored(colour_vec(palette.text_faint), "%s", c.follows.c_str());
        ImGui::EndChild();
    }
}

void fit_rows(TakesChoice& choice) {
    ui::label(tr("Fit"));
    for (std::size_t i = 0; i < kFitNames.size(); ++i) {
        FitOption& fit = choice.fit[i];
        ui::toggle(tr(kFitNames[i]), fit.on);
        ImGui::SameLine(200);
        ImGui::SetNextItemWidth(180);
        ImGui::BeginDisabled(!fit.on);
        float strength = static_cast<float>(fit.strength);
        if (ImGui::SliderFloat(fmt::format("##fit{}", i).c_str(), &strength, 0.0f, 100.0f, "%.0f %%"))
            fit.strength = std::round(strength);
        ui::publish_last_item(shell::Role::Slider, tr_format("{} strength", tr(kFitNames[i])),
                              fmt::format("{:.0f} %", fit.strength), fit.on ? 0 : shell::node_state::kDisabled);
        ImGui::EndDisabled();
    }
}

// An arc turning once a second while the sent request is not done.
void busy_spinner(shell::Colour colour) {
    const float size = ImGui::GetFrameHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const float start = static_cast<float>(ImGui::GetTime()) * 6.2831853f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(ImVec2(at.x + size / 2, at.y + size / 2), size * 0.35f, start, start + 4.5f, 16);
    draw->PathStroke(colour_u32(colour), false, 2.0f);
}

void show_takes_window(shell::FrameContext& ctx) {
    if (!ctx.state.window_open(kTakesWindow)) return;
    TakesChoice& choice = ctx.state.ext<TakesChoice>();
    const model::Project* project = ctx.project();
    const std::vector<TakeCandidate> candidates = project ? take_candidates(*project) : std::vector<TakeCandidate>{};
    prune_takes_choice(choice, candidates);
    const bool caught_up = shell::worker_caught_up(ctx.state);
    std::optional<gui::cmd::DubAlignOptions> request;

    bool open = true;
    ImGui::SetNextWindowPos(ImVec2(320, 140), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(640, 520), ImGuiCond_FirstUseEver);
    if (ui::begin_window(std::string(tr("Align takes")) + "###align-takes", &open)) {
        guide_row(choice, candidates);
        dub_rows(ctx, choice, candidates);
        fit_rows(choice);
        const std::string note(tr("One undo for all dubs · notes are detected when missing · the curve and level "
                                  "links follow later guide edits"));
        ImGui::TextColored(colour_vec(ctx.palette.text_faint), "%s", note.c_str());
        if (shell::icon_button(ctx, shell::kNoIcon, align_button_text(choice.dubs.size()), shell::ButtonTone::Primary, 30, can_align(choice, caught_up)))
            request = align_request(choice.fit);
        ImGui::SameLine();
        if (toolbar_button(ctx, can_unlink(choice, caught_up), "Unlink", shell::kNoIcon, shell::ButtonTone::Plain)) request = unlink_request();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", std::string(tr("Remove the dubs' curve and level links")).c_str());
        if (takes_busy(choice, ctx.update().finished_commands, ctx.state.commands_sent)) {
            ImGui::SameLine();
            busy_spinner(ctx.palette.accent);
        }
        const gui::AlignmentSlot* results = ctx.update().alignment_result.get();
        if (results_shown(choice, results)) {
            ImGui::Dummy(ImVec2(9, 20));
            const ImVec2 a = ImGui::GetItemRectMin();
            ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x + 4.5f, a.y), ImVec2(a.x + 4.5f, a.y + 20),
                                                colour_u32(ctx.palette.window_border));
            for (const gui::DubAlignment& entry : results->results) ui::label(dub_result_line(entry, candidates));
        }
    }
    ui::end_window();
    if (!open) ctx.state.set_window_open(kTakesWindow, false);
    if (request)
        if (auto command = takes_command(choice, *request)) {
            ctx.send(std::move(*command));
            choice.sent_at = ctx.state.commands_sent;
        }
}

}  // namespace

void open_takes_window(shell::FrameContext& ctx, model::ClipId guide) {
    ctx.state.set_window_open(kTakesWindow, true);
    choose_guide(ctx.state.ext<TakesChoice>(), guide);
}

void register_takes_window(shell::ViewHost& host) {
    host.add_overlay({"align-takes", 6, show_takes_window});
}

}  // namespace daw::editors
