// The smaller tool windows: the audio browser, plug-ins, video and A/B sets (the versions
// window is the shell's).
#include <imgui.h>

#include <algorithm>
#include <set>
#include <string>

#include <imgui_stdlib.h>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "mixer/picker_pieces.hpp"
#include "shell/fonts.hpp"
#include "shell/screen_paint.hpp"
#include "shell/settings.hpp"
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
using shell::tr_format;
namespace ui = shell::ui;

struct BrowserState {
    std::string folder = std::filesystem::current_path().string();
    std::string filter;
    std::optional<fs::path> selected;
    bool asked = false;  // the folder was sent for listing on the first opening
};

// The folder picker of "Folder…", starting at the folder typed (or the nearest that exists).
shell::FileDialogSpec browser_folder_dialog_spec(const std::string& typed) {
    shell::FileDialogSpec spec = shell::project_folder_dialog_spec(typed);
    spec.title = "Audio browser folder";
    return spec;
}

void browser_rows(shell::FrameContext& ctx, BrowserState& b) {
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

// Disabled while a project action waits: a file brought in now would land in the old project.
void browser_body(shell::FrameContext& ctx) {
    BrowserState& b = ctx.state.ext<BrowserState>();
    // Opened with nothing listed yet, the window lists its folder at once rather than waiting for Refresh.
    if (!b.asked && !ctx.update().folder_listing) ctx.send(gui::cmd::ListAudioFolder{b.folder});
    b.asked = true;
    ImGui::BeginDisabled(ctx.state.prompt.has_value());
    browser_rows(ctx, b);
    ImGui::EndDisabled();
}

// The height of the list of bundles that failed to scan, below the plug-ins: it scrolls beyond.
constexpr float kFailuresListHeight = 120.0f;

struct PickerWindowState {
    std::optional<model::TrackId> target;
    bool target_set = false;
    std::string filter;
    mixer::PluginFormatFilter format = mixer::PluginFormatFilter::All;
    std::set<std::string> open_folders;  // "p:" or "v:" and the folder's name
    bool failures_open = false;          // the bundles that failed to scan are listed
    bool asked = false;
    int mode = -1;  // 0 instruments, 1 effects, 2 all; -1 automatic, by the target
};

// The target kept between openings, or when it has gone the selected track, else the first.
void settle_picker_target(PickerWindowState& p, const shell::WindowState& state, const model::Project* project) {
    const auto exists = [&](model::TrackId id) {
        return id.value == 0 ||
               (project && std::any_of(project->tracks.begin(), project->tracks.end(),
                                       [&](const model::Track& t) { return t.id == id; }));
    };
    if (p.target_set && p.target && exists(*p.target)) return;
    p.target_set = true;
    if (state.selected_track && exists(*state.selected_track)) p.target = state.selected_track;
    else if (project && !project->tracks.empty()) p.target = project->tracks.front().id;
    else p.target.reset();
}

FormatFilter picker_format(mixer::PluginFormatFilter f) {
    return f == mixer::PluginFormatFilter::Clap ? FormatFilter::Clap
           : f == mixer::PluginFormatFilter::Vst3 ? FormatFilter::Vst3
                                                  : FormatFilter::All;
}

std::string target_name(const model::Project* project, const std::optional<model::TrackId>& target) {
    if (!target || !project) return std::string(tr("— no track —"));
    if (target->value == 0) return std::string(tr("Stereo Out"));
    for (const model::Track& t : project->tracks)
        if (t.id == *target) return t.name;
    return std::string(tr("— no track —"));
}

// One plug-in's row: the instrument mark, the name, the vendor or category where there is room,
// and the format badge; a click puts it on the target.
bool plugin_row(shell::FrameContext& ctx, const PluginDescriptor& d, bool by_vendor, const std::string& target) {
    const shell::ThemePalette& p = ctx.palette;
    const bool instrument = plugin::is_instrument(d);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const bool clicked = ImGui::InvisibleButton(("row " + d.path.string() + " " + d.id).c_str(), ImVec2(width, 28));
    const bool hovered = ImGui::IsItemHovered();
    ui::publish_last_item(shell::Role::Button, d.name);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (hovered) {
        dl->AddRectFilled(ImVec2(o.x + 16, o.y), ImVec2(o.x + width, o.y + 28),
                          shell::mix_colour(p.panel, p.accent, 0.12f).packed(), 6.0f);
        dl->AddRect(ImVec2(o.x + 16, o.y), ImVec2(o.x + width, o.y + 28), shell::scale_colour(p.accent, 0.35f).packed(), 6.0f);
    }
    float x = o.x + 24;
    const float cy = o.y + 14;
    auto text_at = [&](float size, shell::Colour colour, std::string_view t) {
        ctx.fonts.push(shell::FontFamily::Proportional, size);
        const ImVec2 ext = ImGui::CalcTextSize(t.data(), t.data() + t.size());
        dl->AddText(ImVec2(x, cy - ext.y / 2), colour.packed(), t.data(), t.data() + t.size());
        ctx.fonts.pop();
        return ext.x;
    };
    if (instrument) x += text_at(12.5f, p.violet, "\xE2\x99\xAA") + 5;
    x += text_at(13.0f, hovered ? p.text : shell::scale_colour(p.text, 0.88f), d.name) + 8;
    const std::string_view badge = d.format == plugin::PluginFormat::Clap ? "CLAP" : "VST3";
    ctx.fonts.push(shell::FontFamily::Proportional, 9.0f);
    const ImVec2 bs = ImGui::CalcTextSize(badge.data(), badge.data() + badge.size());
    ctx.fonts.pop();
    const float badge_x = o.x + width - 8 - bs.x;
    std::string secondary;
    if (by_vendor) secondary = instrument ? std::string(tr("Instrument")) : plugin_category(d).value_or("Other");
    else secondary = vendor_folder_name(d);
    if (badge_x - 8 - x > 10) {
        dl->PushClipRect(ImVec2(x, o.y), ImVec2(badge_x - 8, o.y + 28), true);
        text_at(11.0f, p.text_faint, secondary);
        dl->PopClipRect();
    }
    x = badge_x;
    const shell::Colour badge_colour = d.format == plugin::PluginFormat::Clap ? p.accent : p.violet;
    text_at(9.0f, hovered ? badge_colour : shell::scale_colour(badge_colour, 0.6f), badge);
    if (hovered) {
        const std::string first = instrument ? tr_format("Click: play the MIDI of «{}» with it (replaces its instrument)", target)
                                             : tr_format("Click: insert on «{}»", target);
        ImGui::SetTooltip("%s\n%s · %s %s\n%s", first.c_str(), d.name.c_str(), std::string(badge).c_str(), d.version.c_str(),
                          d.path.string().c_str());
    }
    return clicked;
}

// A folder's header row: the triangle, the name and, at the right, how many plug-ins it holds;
// true when clicked.
bool folder_header(shell::FrameContext& ctx, const std::string& key, const PluginFolder& folder, bool open) {
    const shell::ThemePalette& p = ctx.palette;
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const bool clicked = ImGui::InvisibleButton(("folder " + key).c_str(), ImVec2(width, 26));
    const bool hovered = ImGui::IsItemHovered();
    ui::publish_last_item(shell::Role::ListRow, folder.name, std::to_string(folder.entries.size()),
                          open ? shell::node_state::kExpanded : 0);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const shell::Painter pt{dl, ctx.fonts};
    if (hovered) dl->AddRectFilled(o, ImVec2(o.x + width, o.y + 26), p.colour(6).packed(), 6.0f);
    const float cy = o.y + 13, tx = o.x + 10;
    const ImU32 mark = p.colour(13).packed();
    if (open) dl->AddTriangleFilled(ImVec2(tx - 4, cy - 2), ImVec2(tx + 4, cy - 2), ImVec2(tx, cy + 3), mark);
    else dl->AddTriangleFilled(ImVec2(tx - 2, cy - 4), ImVec2(tx - 2, cy + 4), ImVec2(tx + 3, cy), mark);
    pt.text(o.x + 22, cy, shell::FontFamily::Proportional, 12.5f, p.colour(open ? 12 : 13), folder.name);
    pt.text(o.x + width - 8, cy, shell::FontFamily::Proportional, 10.0f, p.colour(14),
            std::to_string(folder.entries.size()), shell::Align::Right);
    return clicked;
}

void plugins_body(shell::FrameContext& ctx) {
    PickerWindowState& p = ctx.state.ext<PickerWindowState>();
    const model::Project* project = ctx.project();
    settle_picker_target(p, ctx.state, project);
    const PickerMode mode = resolve_picker_mode(p.mode, project, p.target);
    const auto& catalog = ctx.update().plugin_catalog;
    if ((!catalog || !catalog->loaded) && !p.asked) p.asked = ctx.send(gui::cmd::RefreshPlugins{false});
    ImGui::BeginDisabled(ctx.state.prompt.has_value());
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));

    // Where a pick goes, and the menu.
    const std::string target = target_name(project, p.target);
    ImGui::AlignTextToFramePadding();
    const std::string_view target_label = tr(mode == PickerMode::Instruments ? "Instrument for" : "Insert on");
    ctx.fonts.push(shell::FontFamily::Proportional, 12.0f);
    ImGui::TextColored(colour_vec(ctx.palette.colour(14)), "%s", target_label.data());
    ctx.fonts.pop();
    ui::publish_last_item(shell::Role::Label, target_label);
    // The track's name gets the row under the words, so a long one is not cut.
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 76.0f, 80.0f));
    const bool target_open = ImGui::BeginCombo("##plugin-target", target.c_str());
    ui::publish_last_item(shell::Role::ComboBox, std::string(tr("Track")) + ": " + target, target,
                          target_open ? shell::node_state::kExpanded : 0);
    if (target_open) {
        // Another target asks afresh which plug-ins it takes.
        if (mixer::plugin_target_list(ctx, project, p.target)) p.mode = -1;
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::Button("\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2##picker-menu")) ImGui::OpenPopup("picker-menu");
    ui::publish_last_item(shell::Role::Button, tr("Plug-in picker menu"));
    if (ImGui::BeginPopup("picker-menu")) {
        bool rescan = false, from_file = false;
        mixer::plugin_scan_menu(ctx, rescan, from_file);
        ImGui::EndPopup();
        if (rescan) ctx.send(gui::cmd::RefreshPlugins{true});
        if (from_file && p.target) {
            const model::TrackId track = *p.target;
            shell::open_dialog(ctx.state, mixer::plugin_file_dialog_spec(),
                               [track](shell::FrameContext& c, std::vector<fs::path> paths) {
                                   if (!paths.empty()) c.send(gui::cmd::AddPluginInsert{paths.front(), std::nullopt, track});
                               });
        }
    }

    // Folders by purpose or vendor, and the format.
    bool& by_vendor = ctx.state.settings.plugin_folders_by_vendor;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 6));
    for (const bool vendor : {false, true}) {
        if (vendor) ImGui::SameLine();
        bool on = by_vendor == vendor;
        if (ui::toggle(vendor ? tr("By vendor") : tr("By purpose"), on) && by_vendor != vendor) {
            by_vendor = vendor;
            shell::save_settings(ctx.state.settings);
        }
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", vendor ? tr("Folders by the company that makes them").data()
                                           : tr("Folders by what the plugins do (their own category)").data());
    }
    ImGui::PopStyleVar();
    ImGui::SameLine(0, 8);
    const std::string format =
        p.format == mixer::PluginFormatFilter::All ? std::string(tr("All")) : std::string(mixer::plugin_format_label(p.format));
    ImGui::SetNextItemWidth(64);
    const bool format_open = ImGui::BeginCombo("##plugin-format", format.c_str());
    ui::publish_last_item(shell::Role::ComboBox, std::string(tr("Format")) + ": " + format, format,
                          format_open ? shell::node_state::kExpanded : 0);
    if (format_open) {
        mixer::plugin_format_filter(ctx, p.format);
        ImGui::EndCombo();
    }
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##plugin-filter", tr("Filter by name, vendor or ID").data(), &p.filter);
    ui::publish_last_item(shell::Role::TextField, tr("Filter by name, vendor or ID"), p.filter);

    if (!catalog || !catalog->loaded) {
        ImGui::TextWrapped("%s", tr("Scanning the CLAP and VST3 folders… each bundle loads in its own process; the first "
                                    "scan can take a minute.").data());
        ui::publish_last_item(shell::Role::Label, tr("Scanning the CLAP and VST3 folders…"));
        ImGui::PopStyleVar();
        ImGui::EndDisabled();
        return;
    }
    if (catalog->plugins.empty()) {
        ctx.fonts.push(shell::FontFamily::Display, 14.0f);
        ImGui::TextUnformatted(tr("No plugins found.").data());
        ctx.fonts.pop();
        ui::publish_last_item(shell::Role::Label, tr("No plugins found."));
        ImGui::TextWrapped("%s", tr("Install CLAP or VST3 plugins into ~/.clap, /usr/lib/clap, ~/.vst3 or /usr/lib/vst3 (or "
                                    "set CLAP_PATH), then press Rescan — or insert a plugin file directly.").data());
    }
    const auto passing = filter_picker_plugins(catalog->plugins, picker_format(p.format), mode, p.filter);
    const std::vector<PluginFolder> folders =
        group_plugins_into_folders(passing, by_vendor ? FolderMode::Vendor : FolderMode::Purpose);
    // Within the window, so the window itself never scrolls (the failures keep their header's line,
    // and the room of their list when it is open).
    const float failures_height = catalog->failures.empty() ? 0.0f
                                  : ImGui::GetFrameHeightWithSpacing() + (p.failures_open ? kFailuresListHeight : 0.0f);
    const float room = ImGui::GetContentRegionAvail().y - failures_height;
    const float list_height = std::max(std::min(std::clamp(ImGui::GetMainViewport()->Size.y * 0.55f, 240.0f, 640.0f), room), 120.0f);
    ImGui::BeginChild("plugin-list", ImVec2(0, list_height), true);
    if (!catalog->plugins.empty() && folders.empty()) {
        ImGui::TextDisabled("%s", tr("Nothing matches the filter").data());
        ui::publish_last_item(shell::Role::Label, tr("Nothing matches the filter"));
    }
    bool picked = false;
    for (const PluginFolder& folder : folders) {
        const std::string key = std::string(by_vendor ? "v:" : "p:") + folder.name;
        const bool open = !p.filter.empty() || p.open_folders.contains(key);
        if (folder_header(ctx, key, folder, open) && p.filter.empty()) {
            if (open) p.open_folders.erase(key);
            else p.open_folders.insert(key);
        }
        if (!open) continue;
        for (const PluginDescriptor* d : folder.entries) {
            if (!plugin_row(ctx, *d, by_vendor, target) || !p.target || !project) continue;
            mixer::pick_plugin(ctx, *project, *d, *p.target);
            picked = true;
        }
    }
    ImGui::EndChild();
    if (!catalog->failures.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(ctx.palette.error));
        ctx.fonts.push(shell::FontFamily::Proportional, 11.5f);
        const std::string header = tr_format("{} bundles failed to scan", catalog->failures.size());
        ImGui::SetNextItemOpen(p.failures_open);
        p.failures_open = ImGui::CollapsingHeader((header + "###plugin-scan-errors").c_str());
        ui::publish_last_item(shell::Role::Button, header, {}, p.failures_open ? shell::node_state::kExpanded : 0);
        ctx.fonts.pop();
        ImGui::PopStyleColor();
        if (p.failures_open) {
            ImGui::BeginChild("plugin-scan-errors-list", ImVec2(0, kFailuresListHeight - ImGui::GetStyle().ItemSpacing.y));
            ctx.fonts.push(shell::FontFamily::Proportional, 10.0f);
            ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(ctx.palette.colour(13)));
            // The host's reason, in the window's words, and for a screen reader as well.
            for (const plugin::ScanFailure& f : catalog->failures) {
                const std::string line = core::display_path(f.bundle) + " — " + shell::translate_message(f.message);
                ImGui::TextWrapped("%s", line.c_str());
                ui::publish_last_item(shell::Role::Label, line);
            }
            ImGui::PopStyleColor();
            ctx.fonts.pop();
            ImGui::EndChild();
        }
    }
    ImGui::PopStyleVar();
    ImGui::EndDisabled();
    if (picked) ctx.state.set_window_open(kPluginsWindow, false);
}

// Once the worker has made a new instrument track, that track (the one with the largest id) is
// selected and the picker opens on it with the instruments.
void pick_for_new_instrument_track(shell::FrameContext& ctx) {
    auto& after = ctx.state.select_newest_after;
    if (!after || ctx.update().finished_commands < *after) return;
    after.reset();
    const model::Project* project = ctx.project();
    if (!project || project->tracks.empty()) return;
    const auto newest = std::max_element(project->tracks.begin(), project->tracks.end(),
                                         [](const model::Track& a, const model::Track& b) { return a.id < b.id; });
    ctx.state.selected_track = newest->id;
    PickerWindowState& p = ctx.state.ext<PickerWindowState>();
    p.target = newest->id;
    p.target_set = true;
    p.mode = static_cast<int>(PickerMode::Instruments);
    ctx.state.set_window_open(kPluginsWindow, true);
    ctx.state.focus_window = kPluginsWindow;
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
                           Entry{kPluginsWindow, "Plug-ins", 400, 520, plugins_body, 43},
                           Entry{"ab-sets", "A/B sets", 380, 160, ab_body, 46}}) {
        shell::ToolWindowView view{e.id, e.title, e.w, e.h, e.draw};
        if (e.id == std::string_view(kPluginsWindow))
            view.title_of = [](const shell::FrameContext& ctx) {
                PickerWindowState& p = ctx.state.ext<PickerWindowState>();
                settle_picker_target(p, ctx.state, ctx.project());
                return std::string(picker_title(resolve_picker_mode(p.mode, ctx.project(), p.target)));
            };
        host.add_tool_window(std::move(view));
        const std::string id = e.id;
        host.add_menu_item({"Window", e.title, "", e.order,
                            [id](shell::FrameContext& ctx) { ctx.state.set_window_open(id, true); }, {}, {}});
    }
    host.add_overlay({"instrument-track-picker", 0, pick_for_new_instrument_track});
    register_stems_window(host);
}

}  // namespace daw::editors
