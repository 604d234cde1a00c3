// The "Split into stems" window (models, downloads, the models folder, Split) and the
// "Splitting into stems" progress window of a separation running in the session.
#include <fmt/format.h>
#include <imgui.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editors/model_download.hpp"
#include "editors/register.hpp"
#include "editors/stems_text.hpp"
#include "editors/views.hpp"
#include "model/edit_steps.hpp"
#include "script/progress.hpp"
#include "shell/native_window.hpp"
#include "shell/small_panels.hpp"
#include "shell/translation.hpp"
#include "shell/view_host.hpp"
#include "shell/widgets.hpp"

namespace daw::editors {

namespace {

using shell::tr;
using shell::tr_format;
namespace ui = shell::ui;
using Clock = std::chrono::steady_clock;

struct StemsState {
    bool was_open = false;
    std::vector<model::ClipId> clip_ids;
    bool keep_original = false;
    std::vector<separate::InstalledModel> models;
    std::optional<Clock::time_point> models_listed_at;
    std::optional<std::string> chosen_model;
    std::shared_ptr<DownloadJob> download;
};

// The theme's text colours: strong, normal, weak.
constexpr int kStrong = 12, kNormal = 13, kWeak = 14;

// A label in a palette colour, at a size of its own when one is given (0: the window's size).
void coloured_label(const shell::FrameContext& ctx, int colour, std::string_view text, float size = 0) {
    if (size > 0) ctx.fonts.push(shell::FontFamily::Proportional, size);
    ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(ctx.palette.colour(colour)));
    ui::label(text);
    ImGui::PopStyleColor();
    if (size > 0) ctx.fonts.pop();
}

// Takes the outcome of the watched download once it has one.
void poll_download(shell::FrameContext& ctx, StemsState& s) {
    if (!s.download) return;
    DownloadOutcome outcome;
    std::string id;
    {
        std::lock_guard hold(s.download->lock);
        outcome = s.download->outcome;
        id = s.download->model_id;
    }
    if (std::holds_alternative<DownloadPending>(outcome)) {
        ctx.state.repaint_after(std::chrono::milliseconds(100));  // the row's progress moves on its own
        return;
    }
    s.download.reset();
    s.models_listed_at.reset();
    if (std::holds_alternative<DownloadDone>(outcome)) s.chosen_model = id;
    else if (auto notice = download_failure_notice(std::get<DownloadFailed>(outcome).error)) ctx.state.window_notice = notice;
}

// The right-aligned Download button, or the progress and Cancel of this row's download.
bool download_controls(StemsState& s, const separate::CatalogueModel& entry) {
    std::optional<float> fraction;
    if (s.download) {
        std::lock_guard hold(s.download->lock);
        if (s.download->model_id == entry.id) fraction = download_fraction(s.download->done, s.download->total);
    }
    const float right = ImGui::GetWindowContentRegionMax().x;
    if (fraction) {
        const float width = 90 + ImGui::GetStyle().ItemSpacing.x + ImGui::CalcTextSize(tr("Cancel").data()).x +
                            2 * ImGui::GetStyle().FramePadding.x;
        ImGui::SameLine(right - width);
        ui::progress_bar(*fraction, entry.id, fmt::format("{}%", int(*fraction * 100)), 90);
        ImGui::SameLine();
        ImGui::PushID(entry.id.c_str());
        if (ui::button(tr("Cancel"))) {
            std::lock_guard hold(s.download->lock);
            s.download->cancel = true;
        }
        ImGui::PopID();
        return false;
    }
    const float width = ImGui::CalcTextSize(tr("Download").data()).x + 2 * ImGui::GetStyle().FramePadding.x;
    ImGui::SameLine(right - width);
    ImGui::PushID(entry.id.c_str());
    const bool clicked = ui::button(tr("Download"));
    if (ImGui::IsItemHovered() && !entry.page.empty()) ImGui::SetTooltip("%s", entry.page.c_str());
    ImGui::PopID();
    return clicked;
}

void stems_body(shell::FrameContext& ctx) {
    StemsState& s = ctx.state.ext<StemsState>();
    if (models_listing_due(s.models_listed_at, Clock::now())) {
        s.models = separate::installed_models();
        s.models_listed_at = Clock::now();
    }
    // A model copied into the folder shows while the window sits open with nothing else to draw.
    ctx.state.repaint_after(kModelsListingInterval + std::chrono::milliseconds(50) - (Clock::now() - *s.models_listed_at));
    // The default model reads the folder again, so it is asked only when the listing has models.
    if (!keep_chosen_model(s.chosen_model, s.models, std::nullopt)) {
        const auto fallback = s.models.empty() ? std::nullopt : separate::default_model();
        s.chosen_model = fallback ? std::optional(fallback->id) : std::nullopt;
    }
    poll_download(ctx, s);

    std::string names;
    if (const model::Project* project = ctx.project())
        for (model::ClipId id : s.clip_ids)
            if (auto place = model::detail::find_audio_clip(*project, id)) {
                const std::string& name = project->tracks[place->track].clips[place->index].name;
                if (name.empty()) continue;
                names += (names.empty() ? "" : ", ") + name;
            }
    bool busy = false;
    if (const auto& progress = ctx.update().progress) busy = script::read_progress(*progress).has_value();

    ImGui::Dummy(ImVec2(460, 0));
    ui::heading(tr("CLIPS"));
    if (names.empty()) coloured_label(ctx, kWeak, tr("Select an audio clip on the timeline first"));
    else coloured_label(ctx, kStrong, names);
    ImGui::Dummy(ImVec2(0, 6));
    ui::heading(tr("MODEL"));
    if (s.models.empty()) coloured_label(ctx, kWeak, tr("No model on this machine yet"));
    for (const separate::InstalledModel& m : s.models) {
        const bool chosen = s.chosen_model == m.id;
        ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(ctx.palette.colour(kStrong)));
        if (ImGui::RadioButton((m.info.name + "##" + m.id).c_str(), chosen)) s.chosen_model = m.id;
        ImGui::PopStyleColor();
        ui::publish_last_item(shell::Role::Toggle, m.info.name, chosen ? shell::tr("on") : shell::tr("off"));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m.folder.string().c_str());
        if (const std::string line = installed_model_line(m); !line.empty()) coloured_label(ctx, kNormal, line, 10);
    }
    const separate::CatalogueModel* wanted = nullptr;
    for (const separate::CatalogueModel* entry : catalogue_rows_to_offer(separate::model_catalogue(), s.models)) {
        coloured_label(ctx, kNormal, entry->title);
        coloured_label(ctx, kWeak, catalogue_size_line(*entry), 10);
        if (download_controls(s, *entry)) wanted = entry;
    }
    ImGui::Dummy(ImVec2(0, 6));
    ui::checkbox(tr("Keep the original clip playing"), s.keep_original);
    coloured_label(ctx, kWeak,
                   separation_program_present()
                       ? tr("Runs on the graphics card when it can (about a minute per song), else on the processor (much slower).")
                       : tr("Runs on the processor: about half an hour per song."),
                   10);
    ImGui::Dummy(ImVec2(0, 4));
    const bool can_split = !s.clip_ids.empty() && s.chosen_model && !busy;
    const bool split = skin_button(ctx, tr("Split"), shell::ButtonTone::Primary, 30, can_split, kStemsIcon);
    ImGui::SameLine();
    if (skin_button(ctx, tr("Models folder"), shell::ButtonTone::Plain, 30, true))
        open_in_explorer(separate::models_folder());
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Put a model's weights (.ckpt) and settings (.yaml) in a folder of their own here").data());

    // A watched download that is replaced runs on; its model shows once the listing finds it.
    if (wanted) s.download = start_model_download(*wanted, [] { shell::platform_wake(); });
    if (split) {
        ctx.send(gui::cmd::SeparateClips{s.clip_ids, s.chosen_model, s.keep_original});
        ctx.state.set_window_open(shell::kStemsWindow, false);
    }
}

// The clips to split are taken when the window opens: the selected clips, else the focused one.
void take_clips_on_open(shell::FrameContext& ctx) {
    StemsState& s = ctx.state.ext<StemsState>();
    const bool open = ctx.state.window_open(shell::kStemsWindow);
    if (open && !s.was_open) {
        s.clip_ids = ctx.state.selected_clips;
        if (s.clip_ids.empty() && ctx.state.focused_clip) s.clip_ids.push_back(*ctx.state.focused_clip);
        s.models_listed_at.reset();
    }
    s.was_open = open;
}

void separation_progress_window(shell::FrameContext& ctx) {
    std::optional<script::ProgressReading> reading;
    if (const auto& progress = ctx.update().progress) reading = script::read_progress(*progress);
    auto& since = ctx.state.stems_job_since;
    if (!reading || !reading->status.starts_with("separate")) {
        since.reset();
        return;
    }
    if (!since) since = Clock::now();
    ctx.state.repaint_after(std::chrono::milliseconds(250));
    const double f = reading->fraction;
    const double t = std::chrono::duration<double>(Clock::now() - *since).count();
    const ImGuiViewport* v = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(v->Pos.x + v->Size.x / 2, v->Pos.y + v->Size.y / 2 - 40), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    const std::string title = std::string(tr("Splitting into stems")) + "###separation-progress";
    if (ui::begin_window(title, nullptr,
                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
        ImGui::Dummy(ImVec2(380, 0));
        if (const std::string name = separation_model_name(reading->status); !name.empty())
            coloured_label(ctx, kWeak, tr_format("Model: {}", name));
        ImGui::Dummy(ImVec2(0, 4));
        coloured_label(ctx, kStrong, separation_phase_text(f), 13);
        ImGui::Dummy(ImVec2(0, 6));
        // Before the first step the bar sweeps, so that a long model load does not look stuck.
        const float shown = f > 0 ? float(std::min(f, 1.0)) : float(std::fmod(t, 1.0));
        ui::progress_bar(shown, "separation", " ");
        ImGui::Dummy(ImVec2(0, 4));
        coloured_label(ctx, kNormal, separation_time_text(t, f), 10.5f);
        shell::cancel_task_button(*ctx.update().progress);
    }
    ui::end_window();
}

}  // namespace

void register_stems_window(shell::ViewHost& host) {
    host.add_tool_window({shell::kStemsWindow, "Split into stems", 500, 440, stems_body});
    host.add_menu_item({"Window", "Split into stems", "", 42,
                        [](shell::FrameContext& ctx) { ctx.state.set_window_open(shell::kStemsWindow, true); }, {}, {}});
    host.add_frame_hook(take_clips_on_open);
    host.add_overlay({"separation-progress", 50, separation_progress_window});
}

}  // namespace daw::editors
