// The smaller tool windows: the audio browser, stems, plug-ins, video and A/B sets (the versions
// window is the shell's).
// Those whose work the bridge does not run yet send their command all the same, so the answer
// ("… is not available yet") shows where the work will appear.
#include <imgui.h>

#include <string>

#include "core/unicode.hpp"
#include "editors/plugin_folders.hpp"
#include "editors/register.hpp"
#include "editors/views.hpp"
#include "gui/window_utils.hpp"
#include "shell/drag_payloads.hpp"
#include "shell/screens.hpp"
#include "shell/translation.hpp"
#include "shell/view_host.hpp"
#include "shell/widgets.hpp"

namespace daw::editors {

namespace {

namespace fs = std::filesystem;

using shell::tr;
namespace ui = shell::ui;

struct BrowserState {
    std::string folder = std::filesystem::current_path().string();
    std::string filter;
    std::optional<fs::path> selected;
};

// The folder picker of "Folder…", starting at the folder typed (or the nearest that exists).
shell::FileDialogSpec browser_folder_dialog_spec(const std::string& typed) {
    shell::FileDialogSpec spec = shell::project_folder_dialog_spec(typed);
    spec.title = "Audio browser folder";
    return spec;
}

void browser_body(shell::FrameContext& ctx) {
    BrowserState& b = ctx.state.ext<BrowserState>();
    ui::text_field(tr("Folder"), b.folder, nullptr, 175);
    ImGui::SameLine();
    if (ui::button(tr("Go"))) ctx.send(gui::cmd::ListAudioFolder{b.folder});
    ImGui::SameLine();
    if (ui::button(tr("Folder…")))
        shell::open_dialog(ctx.state, browser_folder_dialog_spec(b.folder),
                           [](shell::FrameContext& c, std::vector<fs::path> chosen) {
                               if (chosen.empty()) return;
                               c.state.ext<BrowserState>().folder = chosen.front().string();
                               c.send(gui::cmd::ListAudioFolder{chosen.front()});
                           });
    const auto& listing = ctx.update().folder_listing;
    if (ui::button(tr("Up")) && listing && listing->folder.has_parent_path() && listing->folder != listing->folder.root_path()) {
        b.folder = listing->folder.parent_path().string();
        ctx.send(gui::cmd::ListAudioFolder{b.folder});
    }
    ImGui::SameLine();
    if (ui::button(tr("Refresh"))) ctx.send(gui::cmd::ListAudioFolder{b.folder});
    ImGui::SameLine();
    ui::text_field(tr("Filter audio…"), b.filter, nullptr, 130);
    if (!listing) return;
    ImGui::TextDisabled("%s", listing->folder.string().c_str());
    if (listing->error) ImGui::TextColored(colour_vec(ctx.palette.warning), "%s", listing->error->c_str());
    const std::string filter = core::to_lower(b.filter);
    ImGui::BeginChild("browser-entries", ImVec2(0, 280), true);
    for (const gui::FolderEntry& e : listing->entries) {
        if (!filter.empty() && core::to_lower(e.name).find(filter) == std::string::npos) continue;
        const bool folder = e.kind == gui::FolderEntry::Kind::Folder;
        const std::string label = folder ? "▸ " + e.name : e.name;
        ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(folder ? ctx.palette.violet : ctx.palette.text));
        const bool clicked = ui::list_row(label + "##" + e.path.string(), b.selected == e.path);
        ImGui::PopStyleColor();
        if (clicked) {
            if (folder) b.selected.reset();
            else b.selected = e.path;
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", e.path.string().c_str());
        if (!folder && ImGui::BeginDragDropSource()) {
            const std::string path = e.path.string();
            ImGui::SetDragDropPayload(shell::kBrowserFilePayload, path.data(), path.size());
            ImGui::TextUnformatted(e.name.c_str());
            ImGui::EndDragDropSource();
        }
        if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
            if (folder) {
                b.folder = e.path.string();
                ctx.send(gui::cmd::ListAudioFolder{e.path});
            } else {
                ctx.send(gui::cmd::ImportFile{e.path});
            }
        }
    }
    ImGui::EndChild();
    if (listing->truncated) {
        ImGui::TextColored(colour_vec(ctx.palette.warning), "%s",
                           tr("First 10,000 directory entries; choose a smaller folder.").data());
        ui::publish_last_item(shell::Role::Label, tr("First 10,000 directory entries; choose a smaller folder."));
    }
    ImGui::TextDisabled("%s", tr("Double-click: new track · drag audio onto the timeline").data());
    if (b.selected && gui::is_audio_file_name(*b.selected)) {
        ImGui::TextColored(colour_vec(ctx.palette.accent), "%s", b.selected->filename().string().c_str());
        const bool idle = shell::worker_caught_up(ctx.state);
        if (ui::button(tr("New track"), 0, 0, idle)) ctx.send(gui::cmd::ImportFile{*b.selected});
        if (ctx.state.selected_track) {
            ImGui::SameLine();
            if (ui::button(tr("At cursor"), 0, 0, idle))
                ctx.send(gui::cmd::ImportFileToTrack{*b.selected, *ctx.state.selected_track,
                                                     ctx.state.edit_cursor.value_or(0.0)});
        }
    }
}

struct StemsState {
    bool keep = false;
};

void stems_body(shell::FrameContext& ctx) {
    ImGui::TextWrapped("%s", tr("Separate the selected audio clips into stems; each clip is one undo step.").data());
    std::vector<model::ClipId> clips = ctx.state.selected_clips;
    if (clips.empty() && ctx.state.focused_clip) clips.push_back(*ctx.state.focused_clip);
    bool& keep = ctx.state.ext<StemsState>().keep;
    ui::checkbox(tr("Keep the original clips"), keep);
    if (ui::button(tr("Separate"), 0, 30, !clips.empty() && shell::worker_caught_up(ctx.state)))
        ctx.send(gui::cmd::SeparateClips{clips, std::nullopt, keep});
    if (clips.empty()) ImGui::TextDisabled("%s", tr("Select one or more audio clips first.").data());
    if (const auto& notice = ctx.update().notice_text) ImGui::TextWrapped("%s", notice->c_str());
}

struct PluginsState {
    std::string filter;
};

void plugins_body(shell::FrameContext& ctx) {
    PluginsState& p = ctx.state.ext<PluginsState>();
    ui::text_field(tr("Search"), p.filter, nullptr, 220);
    ImGui::SameLine();
    if (ui::button(tr("Rescan"))) ctx.send(gui::cmd::RefreshPlugins{true});
    ImGui::BeginChild("plugin-list", ImVec2(0, 260), true);
    if (const auto& catalog = ctx.update().plugin_catalog) {
        const auto passing = filter_picker_plugins(catalog->plugins, FormatFilter::All, PickerMode::AllPlugins, p.filter);
        for (const PluginFolder& folder : group_plugins_into_folders(passing, FolderMode::Purpose)) {
            ImGui::TextDisabled("%s", folder.name.c_str());
            for (const PluginDescriptor* d : folder.entries) {
                if (!ui::list_row(d->name + " · " + d->vendor + "##" + d->id) || !ctx.state.selected_track) continue;
                if (plugin::is_instrument(*d)) ctx.send(gui::cmd::SetInstrument{d->path, d->id, *ctx.state.selected_track});
                else ctx.send(gui::cmd::AddPluginInsert{d->path, d->id, *ctx.state.selected_track});
            }
        }
    }
    ImGui::EndChild();
    ImGui::TextDisabled("%s", tr("Click a plug-in to add it to the selected track.").data());
}

void ab_body(shell::FrameContext& ctx) {
    ImGui::TextWrapped("%s", tr("A/B sets are made by scripts; the strip at the top of the window plays them.").data());
    if (ui::button(tr("Stop"))) ctx.send(gui::cmd::AbStop{});
}

}  // namespace

void register_more_windows(shell::ViewHost& host) {
    struct Entry {
        const char* id;
        const char* title;
        float w, h;
        shell::DrawFn draw;
        int order;
    };
    for (const Entry& e : {Entry{"audio-browser", "Audio browser", 360, 400, browser_body, 41},
                           Entry{"stems", "Stems", 380, 220, stems_body, 42},
                           Entry{kPluginsWindow, "Plug-ins", 380, 360, plugins_body, 43},
                           Entry{"ab-sets", "A/B sets", 380, 160, ab_body, 46}}) {
        host.add_tool_window({e.id, e.title, e.w, e.h, e.draw});
        const std::string id = e.id;
        host.add_menu_item({"Window", e.title, "", e.order,
                            [id](shell::FrameContext& ctx) { ctx.state.set_window_open(id, true); }, {}, {}});
    }
}

}  // namespace daw::editors
