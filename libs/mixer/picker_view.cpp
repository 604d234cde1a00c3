// The plug-in picker an empty insert slot opens, and the pieces of its header: the channel a pick
// goes to, the menu with rescanning and inserting from a file, and the format filter.
#include <algorithm>
#include <string>

#include <imgui.h>

#include "mixer/draw_util.hpp"
#include "mixer/mixer_views.hpp"
#include "mixer/picker_pieces.hpp"
#include "mixer/strip_parts.hpp"
#include "shell/screens.hpp"
#include "shell/translation.hpp"
#include "shell/widgets.hpp"

namespace daw::mixer {

using namespace draw;

// Draws one row per entry of plugin_target_entries and returns true when choose_entry reports a
// change for the clicked row. The caller keeps the target itself, so a click is written straight
// into it.
bool plugin_target_list(FrameContext& ctx, const model::Project* project, std::optional<model::TrackId>& target) {
    bool changed = false;
    for (const PluginTargetEntry& e : plugin_target_entries(project, target)) {
        // Only the entry with track id 0 has a fixed name that goes through translation. Other
        // entries carry the name of a track in the project, which is shown as it is.
        const std::string name = e.track.value == 0 ? text(e.name) : e.name;
        // Two tracks may share a name, and ImGui tells rows apart by label, so the track id is
        // pushed to keep their clicks apart.
        ImGui::PushID(static_cast<int>(e.track.value));
        if (ImGui::Selectable(name.c_str(), e.selected)) changed |= choose_entry(target, e.track);
        ImGui::PopID();
        publish_item(ctx, Role::ListRow, "plugin-target " + std::to_string(e.track.value), name, {},
                     e.selected ? node_state::kSelected : 0);
    }
    return changed;
}

// Only draws the two choices and reports them. Both flags are overwritten on each call and are
// true just in the frame of the click, so the caller has to act on them at once. It must run
// between BeginPopup and EndPopup, because it closes the current popup.
void plugin_scan_menu(FrameContext& ctx, bool& rescan, bool& from_file) {
    rescan = ImGui::Selectable(text("Rescan").c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text("Scan the CLAP and VST3 folders again").c_str());
    publish_item(ctx, Role::MenuItem, "picker-rescan", text("Rescan"));
    from_file = ImGui::Selectable(text("From file…").c_str());
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", text("Insert a .clap or single-file .vst3 plugin from anywhere").c_str());
    publish_item(ctx, Role::MenuItem, "picker-from-file", text("From file…"));
    if (rescan || from_file) ImGui::CloseCurrentPopup();
}

// Works like plugin_target_list, with the format filter as the value being chosen.
bool plugin_format_filter(FrameContext& ctx, PluginFormatFilter& filter) {
    bool changed = false;
    for (const PluginFormatEntry& e : kPluginFormatEntries) {
        // The format names are the same in every language.
        const std::string label = e.filter == PluginFormatFilter::All ? text(e.label) : std::string(e.label);
        // Read before the click is handled, so the highlight and the published state follow a new
        // choice one frame later.
        const bool selected = filter == e.filter;
        if (ImGui::Selectable(label.c_str(), selected)) changed |= choose_entry(filter, e.filter);
        // The key uses the untranslated label, so it stays the same when the language changes.
        publish_item(ctx, Role::ListRow, "plugin-format " + std::string(e.label), label, {},
                     selected ? node_state::kSelected : 0);
    }
    return changed;
}

namespace {

// A line of the picker's words, read by a screen reader too.
void caption(FrameContext& ctx, std::string_view key, const std::string& words) {
    ImGui::TextColored(colv(ctx.palette, 14), "%s", words.c_str());
    publish_item(ctx, Role::Label, key, words);
}

// Gives the closed combo box the same wording as its list: "All" is translated and the format
// names are not.
std::string shown_format(PluginFormatFilter filter) {
    return filter == PluginFormatFilter::All ? text("All") : std::string(plugin_format_label(filter));
}

// The header: the target channel, the menu, the format.
void picker_header(FrameContext& ctx, MixerWindow& mw) {
    const model::Project* project = ctx.project();
    caption(ctx, "picker-target-caption", text(mw.picker_mode == PickerMode::Instruments ? "Instrument for" : "Insert on"));
    // The track's name gets the row under the words, so a long one is not cut.
    std::string target = text("— no track —");
    // The name comes from the same entries the list shows, so box and list agree. With no selected
    // entry the "no track" text stays.
    for (const PluginTargetEntry& e : plugin_target_entries(project, mw.picker_target))
        if (e.selected) target = e.track.value == 0 ? text(e.name) : e.name;
    // Leaves 76 pixels beside the box for the menu button but never goes below 80: with 300
    // available the box is 224 wide, with 120 it is 80.
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 76.0f, 80.0f));
    const bool open = ImGui::BeginCombo("##plugin-target", target.c_str());
    publish_item(ctx, Role::ComboBox, "plugin-target", text("Track") + ": " + target, target,
                 open ? node_state::kExpanded : 0);
    if (open) {
        plugin_target_list(ctx, project, mw.picker_target);
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::Button("•••##picker-menu")) ImGui::OpenPopup("picker-menu");
    publish_item(ctx, Role::Button, "picker-menu", text("Plug-in picker menu"));
    if (ImGui::BeginPopup("picker-menu")) {
        bool rescan = false, from_file = false;
        plugin_scan_menu(ctx, rescan, from_file);
        ImGui::EndPopup();
        // The choices are carried out after EndPopup, once the menu has been drawn and closed.
        if (rescan) ctx.send(gui::cmd::RefreshPlugins{true});
        // Without a target track there is nowhere to insert, so the file dialog does not open.
        if (from_file && mw.picker_target) {
            // The track is copied because the callback runs later, when the picker's target may
            // already be another one.
            const model::TrackId track = *mw.picker_target;
            // An instrument file goes in as an insert too; the worker says when that cannot work.
            shell::open_dialog(ctx.state, plugin_file_dialog_spec(),
                               [track](FrameContext& c, std::vector<std::filesystem::path> paths) {
                                   // An empty list of paths sends nothing. A file gives no plug-in
                                   // id to name, so nullopt stands where pick_plugin passes one.
                                   if (!paths.empty()) c.send(gui::cmd::AddPluginInsert{paths.front(), std::nullopt, track});
                               });
        }
    }
    caption(ctx, "picker-format-caption", text("Format"));
    ImGui::SameLine();
    const std::string format = shown_format(mw.picker_format);
    ImGui::SetNextItemWidth(64);
    const bool format_open = ImGui::BeginCombo("##plugin-format", format.c_str());
    publish_item(ctx, Role::ComboBox, "plugin-format", text("Format") + ": " + format, format,
                 format_open ? node_state::kExpanded : 0);
    if (format_open) {
        plugin_format_filter(ctx, mw.picker_format);
        ImGui::EndCombo();
    }
}

}  // namespace

// The plug-in's own kind decides the command, not the mode of the picker, so an instrument listed
// among effects still goes out as SetInstrument. The watch stored afterwards is what follow_pick
// steps through in later frames to open the editor or parameter window; a second pick replaces it.
void pick_plugin(FrameContext& ctx, const model::Project& project, const plugin::PluginDescriptor& plugin,
                 model::TrackId target) {
    if (plugin::is_instrument(plugin)) ctx.send(gui::cmd::SetInstrument{plugin.path, plugin.id, target});
    else ctx.send(gui::cmd::AddPluginInsert{plugin.path, plugin.id, target});
    ctx.state.ext<MixerWindow>().slots.pick_watch = pick_watch_new(project, target, ImGui::GetTime());
}

void plugin_picker(FrameContext& ctx) {
    MixerWindow& mw = ctx.state.ext<MixerWindow>();
    const auto& catalog = ctx.update().plugin_catalog;
    caption(ctx, "picker-kind", text(mw.picker_mode == PickerMode::Instruments ? "Instruments" : "Effects"));
    ImGui::SameLine();
    shell::ui::checkbox(shell::tr("All plug-ins"), mw.picker_all);
    picker_header(ctx, mw);
    // The header is drawn before this check, so track and format can be chosen while the catalogue
    // is still missing or loading.
    if (!catalog || !catalog->loaded) {
        caption(ctx, "picker-status", text("Looking for plug-ins…"));
        return;
    }
    const auto shown =
        picker_plugins(catalog->plugins, mw.picker_mode == PickerMode::Instruments, mw.picker_all, mw.picker_format);
    for (const plugin::PluginDescriptor* d : shown) {
        const std::string label = d->name + (d->vendor.empty() ? "" : " · " + d->vendor);
        // The id after "##" is not displayed but keeps two plug-ins with the same name and vendor
        // apart. Without a target or an open project a click sends nothing.
        if (ImGui::Selectable((label + "##" + d->id).c_str()) && mw.picker_target && ctx.project()) {
            pick_plugin(ctx, *ctx.project(), *d, *mw.picker_target);
            ImGui::CloseCurrentPopup();
        }
        publish_item(ctx, Role::Button, "picker " + d->id, d->name);
    }
    if (shown.empty()) {
        // Asks again with the format filter opened to All, to tell two empty lists apart. If three
        // effects exist and the chosen format has none, this second list has three entries and the
        // message blames the filter.
        const bool none_of_kind =
            picker_plugins(catalog->plugins, mw.picker_mode == PickerMode::Instruments, mw.picker_all, PluginFormatFilter::All)
                .empty();
        caption(ctx, "picker-status",
                text(none_of_kind ? "No plug-ins found in the CLAP and VST3 folders" : "Nothing matches the filter"));
    }
}

}  // namespace daw::mixer
