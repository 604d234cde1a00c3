// The arrange view's context menus: a track's header, the empty area below the tracks, the ruler,
// a marker and the clips, and the lane targets of a track.
#include "arrange/view_parts.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "arrange/menu_entries.hpp"
#include "arrange/menu_pieces.hpp"
#include "arrange/time_labels.hpp"
#include "arrange/track_menu.hpp"
#include "arrange/video_rows.hpp"
#include "gui/text.hpp"
#include "model/queries.hpp"
#include "remote/arrange_utils.hpp"
#include "shell/a11y.hpp"
#include "shell/display_names.hpp"
#include "shell/editor_tabs.hpp"
#include "shell/file_drop.hpp"
#include "shell/fonts.hpp"
#include "shell/screen_paint.hpp"
#include "shell/input_queue.hpp"
#include "shell/view_host.hpp"
#include "shell/widgets.hpp"
#include "shell/window_state.hpp"

namespace daw::arrange::view_parts {

namespace {

constexpr const char* kExportWindowId = "export";  // the export window, opened by the ruler menu

void menu_separator() {
    ImGui::Dummy({0, 3});
    ImGui::Separator();
    ImGui::Dummy({0, 3});
}

// The tooltip belongs to the item drawn last, so the call has to follow its menu entry directly.
// Disabled entries count as hovered too, which lets a greyed entry explain itself. The "%s" keeps
// a percent sign in the translated text from being read as a format.
void hover_text(std::string_view english) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", gui::tr(english).c_str());
}

// An anchored menu passes the track whose header was clicked; otherwise the selected track, if
// there is one, goes into the command instead.
void add_track_of_kind(Frame& fr, TrackKind kind, bool anchored, std::optional<model::TrackId> track) {
    const bool sent = fr.f.send(add_track_of_kind_command(fr.p, kind, anchored ? track : fr.f.selected_track));
    // Once the worker has made it, the frame selects the new instrument track and opens the picker.
    if (sent && kind == TrackKind::Instrument && fr.f.window) fr.f.window->select_newest_after = fr.f.window->commands_sent;
}

// One insert's parameters in a lane menu, in the plug-in's order: a scrolling list at most 360
// points high and as wide as its longest name. Hidden parameters are left out, automated ones
// end in " ●", the lane's current one is ticked. The parameter clicked, if any.
std::optional<LaneTarget> plugin_param_submenu(Frame& fr, const model::PluginInsert& insert, const LaneTarget* current) {
    const gui::ParamRecords* records = param_records(fr);
    // Without records the iterator is only a placeholder. The test below checks `records` first,
    // so the placeholder is never compared with anything.
    const auto reported = records ? records->find(insert.id) : gui::ParamRecords::const_iterator{};
    // Two cases end here: there are no records at all, or none yet for this insert. Both show a
    // faint line that is published as a label, and return nothing, so the caller changes no lane.
    if (!records || reported == records->end()) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(fr.pal.text_faint));
        ImGui::TextUnformatted(gui::tr("Waiting for the plugin…").c_str());
        ImGui::PopStyleColor();
        ui::publish_last_item(Role::Label, gui::tr("Waiting for the plugin…"));
        return std::nullopt;
    }
    const std::vector<AutomationParamEntry> entries = automation_param_entries(insert, reported->second);
    const ImGuiStyle& style = ImGui::GetStyle();
    float widest = 0;
    for (const AutomationParamEntry& e : entries) widest = std::max(widest, ImGui::CalcTextSize(e.label.c_str()).x);
    // Each row counts with its spacing, less the one gap after the last row. With rows of 21
    // points including 4 of spacing, 10 entries need 206 points and fit; 20 entries need 416, so
    // the list is cut to 360 and scrolls.
    const float content = entries.empty() ? 0.0f : float(entries.size()) * ImGui::GetTextLineHeightWithSpacing() - style.ItemSpacing.y;
    const float height = std::min(content, 360.0f);
    // Room for the tick of the current parameter, and for the scroll bar once the list scrolls.
    const float width = widest + ImGui::GetFontSize() * 1.2f + style.ItemSpacing.x * 2 + style.ItemInnerSpacing.x +
                        (content > height ? style.ScrollbarSize : 0.0f);
    std::optional<LaneTarget> chosen;
    // ImGui reads a child height of 0 as "use the remaining space", so an empty list asks for 1
    // point instead. EndChild has to run whatever BeginChild returned, which is why it stands
    // outside the block.
    if (ImGui::BeginChild(fmt::format("params-{}", insert.id.value).c_str(), {width, std::max(height, 1.0f)}, false)) {
        for (const AutomationParamEntry& param : entries) {
            const LaneTarget target = PluginParamTarget{insert.id, param.param};
            // The part after ## is not displayed but counts towards the item's id, so two
            // parameters with the same name stay separate entries. `current` may be null when the
            // track shows no lane, hence the test before the comparison.
            if (ui::menu_item(fmt::format("{}##lane-param-{}", param.label, param.param), {}, current && *current == target))
                chosen = target;
        }
    }
    ImGui::EndChild();
    return chosen;
}

// The lane targets of a track; the shown one is marked, and choosing it again hides it. As the
// lane header's chooser (`choose`) a click shows the target in the lane instead.
void automation_menu(Frame& fr, const model::Track& track, bool choose = false) {
    // Both ways of picking work on the same map, which holds one shown target per track. Choosing
    // overwrites the track's entry, so a click on the ticked target leaves it shown; toggling goes
    // through toggle_lane_visible.
    const auto pick = [&](const LaneTarget& target) {
        if (choose) fr.s.automation.shown_lanes[track.id] = target;
        else toggle_lane_visible(fr.s.automation, track.id, target);
        if (choose) ImGui::CloseCurrentPopup();
    };
    ImGui::Dummy({220.0f, 0.0f});  // wide enough that parameter names read whole
    // Looked up afresh for each entry: a pick can hide the lane, which ends the map's entry.
    const auto shown = [&]() -> const LaneTarget* {
        const auto it = fr.s.automation.shown_lanes.find(track.id);
        return it == fr.s.automation.shown_lanes.end() ? nullptr : &it->second;
    };
    for (const AutomationEntry& e : automation_entries(fr.p, track)) {
        const LaneTarget* current = shown();
        const bool is_shown = current && *current == LaneTarget{e.target};
        // The id is made of the target's kind and its send target, so entries of one kind with
        // equal labels do not clash.
        if (ui::menu_item(e.label + "##lane-" + std::to_string(int(e.target.kind)) + "-" + std::to_string(e.target.send_target.value),
                          {}, is_shown))
            pick(e.target);
    }
    // Each plug-in's parameters in a submenu of its own, listed once the plug-in has reported them.
    for (const AutomationPluginEntry& plugin : automation_plugin_entries(track)) {
        // The entry only carries the insert's id, so the insert itself is looked up in the
        // instrument slot and then in the insert list. The pointer refers into the project's own
        // track, which is why the loop takes its elements by reference.
        const model::PluginInsert* insert = track.instrument && track.instrument->id == plugin.insert ? &*track.instrument : nullptr;
        for (const model::PluginInsert& i : track.inserts)
            if (i.id == plugin.insert) insert = &i;
        // The test comes before the separator is drawn, so a skipped plug-in leaves no stray line
        // in the menu.
        if (!insert) continue;
        ImGui::Dummy({0, 3});
        ImGui::Separator();
        ImGui::Dummy({0, 3});
        // end_menu is called only for a submenu that is open, so a closed one moves straight on to
        // the next plug-in.
        if (!ui::begin_menu(fmt::format("{}##lane-plugin-{}", plugin.label, plugin.insert.value))) continue;
        // The request is repeated in every frame in which the submenu is open and is not made for
        // closed ones. It stands before the list, so it also goes out while the list can only show
        // its waiting line.
        if (fr.f.window) fr.f.window->wanted_parameters.push_back(plugin.insert);
        if (const auto target = plugin_param_submenu(fr, *insert, shown())) {
            pick(*target);
            if (!choose) ImGui::CloseCurrentPopup();  // a submenu entry closes the whole menu
        }
        ui::end_menu();
    }
}

// Lists the roles either for the whole track (`part` empty) or for one song part. A dot marks the
// roles the track has, and the same toggle command is sent whether the role is there or not.
void role_items(Frame& fr, const model::Track& track, const std::optional<std::string>& part) {
    for (const RoleItem& item : kRoleItems) {
        // The part is built into the role that is compared and sent, so a click in a part's
        // submenu sends that part's name along, while the general list sends none.
        model::TrackRole role{model::role_by_key(item.key), part};
        const bool has = std::find(track.roles.begin(), track.roles.end(), role) != track.roles.end();
        // The label of "di" is shown as it stands; the others go through the translation.
        std::string label = item.key == "di" ? std::string(item.label) : gui::tr(item.label);
        if (has) label += " ●";
        if (ui::menu_item(label + "##role-" + std::string(item.key))) fr.f.send(cmd::ToggleTrackRole{std::move(role), track.id});
    }
}

// Builds the entries afresh in each frame from track_menu_items, which gets a track only if the
// menu is anchored and the id is still in the project. The cases from Pin to Delete dereference
// `track` without a test, so they depend on track_menu_items listing them only when it was given a
// track. An entry of a new kind that needs a track must keep to that rule.
void track_menu(Frame& fr, bool anchored, std::optional<model::TrackId> id) {
    const model::Track* track = anchored && id ? model::project_track_by_id(fr.p, *id) : nullptr;
    for (const MenuItem& item : track_menu_items(fr.p, track ? std::optional{track->id} : std::nullopt, fr.s.view.pinned_tracks)) {
        const std::string label = gui::tr(item.label);
        switch (item.kind) {
        case MenuItem::Kind::AddTrack:
            if (ui::menu_item(label)) add_track_of_kind(fr, item.add_kind, anchored, id);
            break;
        case MenuItem::Kind::Separator: menu_separator(); break;
        case MenuItem::Kind::Pin:
        case MenuItem::Kind::Unpin:
            if (ui::menu_item(label, {}, false, item.enabled)) {
                // The pins are changed in a copy and handed to send_view; the view's own list is
                // not touched here. A new pin goes to the end, and at kMaxPinnedTracks the list is
                // passed on without it.
                std::vector<model::TrackId> pins = fr.s.view.pinned_tracks;
                if (item.kind == MenuItem::Kind::Unpin) std::erase(pins, track->id);
                else if (pins.size() < kMaxPinnedTracks) pins.push_back(track->id);
                send_view(fr, std::move(pins));
            }
            if (!item.enabled) hover_text(item.hover);
            break;
        // The submenu is drawn by the condition itself, in each frame. The command is sent only in
        // a frame in which a colour was chosen.
        case MenuItem::Kind::Colour:
            if (const ColourChoice c = colour_submenu(fr.pal, label); c.chosen())
                fr.f.send(cmd::SetTrackColor{track->id, c.value()});
            break;
        case MenuItem::Kind::MoveIntoFolder:
            // The folders come as ids and are looked up for their names; one that is not found is
            // left out. The id in the entry keeps two folders of the same name apart.
            if (ui::begin_menu(label, item.enabled)) {
                for (model::TrackId folder : item.folders)
                    if (const model::Track* f = model::project_track_by_id(fr.p, folder))
                        if (ui::menu_item(fmt::format("{}##folder-{}", f->name, folder.value)))
                            fr.f.send(cmd::SetTrackFolder{folder, track->id});
                ui::end_menu();
            }
            break;
        case MenuItem::Kind::TakeOutOfFolder:
            // The folder comes first in this command and the track second; an empty folder takes
            // the track out.
            if (ui::menu_item(label)) fr.f.send(cmd::SetTrackFolder{std::nullopt, track->id});
            break;
        case MenuItem::Kind::Role:
            if (ui::begin_menu(label)) {
                role_items(fr, *track, std::nullopt);
                if (!fr.p.parts.empty()) menu_separator();
                for (const model::SongPart& part : fr.p.parts)
                    if (ui::begin_menu(gui::tr_format("In part {}", part.name))) {
                        role_items(fr, *track, part.name);
                        ui::end_menu();
                    }
                ui::end_menu();
            }
            break;
        case MenuItem::Kind::Automation:
            if (ui::begin_menu(label)) {
                // `choose` stays false here, so a click toggles the lane, unlike in the lane
                // header's chooser, which draws the same entries.
                automation_menu(fr, *track);
                ui::end_menu();
            }
            break;
        case MenuItem::Kind::Delete:
            if (ui::menu_item(label)) fr.f.send(cmd::DeleteTrack{track->id});
            break;
        }
    }
}

void marker_menu(Frame& fr, std::size_t index) {
    const std::vector<model::SongPart> sorted = sorted_parts(fr.p.parts);
    // The menu stays open over many frames and the project can change meanwhile, so the index is
    // tested against the present parts each time. It counts in the order of sorted_parts, not in
    // that of the project's list.
    if (index >= sorted.size()) return;
    const model::SongPart& part = sorted[index];
    if (ui::menu_item(gui::tr("Go to the marker"))) {
        fr.f.idle_position = part.start_sec;
        fr.f.send(cmd::SeekPlayhead{part.start_sec});
    }
    // Nothing is sent here: the entry only sets up the rename state, with the present name in both
    // of its texts.
    if (ui::menu_item(gui::tr("Rename the part…"))) fr.s.part_rename = ArrangeState::PartRename{part.name, part.name, true};
    if (ui::menu_item(gui::tr("Remove the marker"))) fr.f.send(cmd::SetSongParts{parts_without_marker(sorted, index)});
    // This tooltip is for the entry just above, so a new entry must not be put between the two.
    hover_text("The part joins the one before it");
}

// The ruler's menu: what the locators do (cycle, render, remove), then the timeline's units.
void ruler_menu(Frame& fr) {
    // A reference, so the removal further down clears the frame's own locators and not a copy.
    Locators& l = fr.f.locators;
    const Colour weak = fr.pal.colour(14);
    if (l.active) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(col(fr.pal.colour(13))));
        ImGui::TextUnformatted(gui::tr_format("Locators {} – {}", format_time_position(l.left, 0.001),
                                              format_time_position(l.right, 0.001)).c_str());
        ImGui::PopStyleColor();
        // The label and the action hang on the same flag, so the entry does what it says. With
        // locators at 8 and 16 seconds and no cycle running, it sends SetLoop{8, 16}.
        if (ui::menu_item(gui::tr(fr.f.engine_loops ? "Stop cycling" : "Cycle between the locators"))) {
            if (fr.f.engine_loops) fr.f.send(cmd::LoopWholeProject{false});
            else fr.f.send(cmd::SetLoop{l.left, l.right});
        }
        // menu_item stands before the window test, so the entry is drawn either way and only its
        // effect needs a window.
        if (ui::menu_item(gui::tr("Render between the locators…")) && fr.f.window) {
            fr.f.window->export_between_locators = true;
            fr.f.window->set_window_open(kExportWindowId, true);
        }
        if (ui::menu_item(gui::tr("Remove the locators"))) {
            // The locators are cleared before send_view, which is given just the frame and so
            // finds them already gone.
            l = Locators{};
            send_view(fr);
            // The cycle goes on over the whole song.
            if (fr.f.engine_loops) fr.f.send(cmd::LoopWholeProject{true});
        }
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(col(weak)));
        ImGui::TextUnformatted(gui::tr("Drag along the ruler to set the locators (P: around the selection)").c_str());
        ImGui::PopStyleColor();
    }
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(col(fr.pal.colour(13))));
    ImGui::TextUnformatted(gui::tr("Timeline").c_str());
    ImGui::PopStyleColor();
    // The entries change a local copy, which is then compared with the setting. Choosing the unit
    // already in use therefore neither writes the settings file nor closes the popup from here.
    bool seconds = fr.f.settings.time_in_seconds;
    if (ui::menu_item(gui::tr("Bars and beats"), {}, !seconds)) seconds = false;
    if (ui::menu_item(gui::tr("Seconds"), {}, seconds)) seconds = true;
    if (seconds != fr.f.settings.time_in_seconds) {
        fr.f.settings.time_in_seconds = seconds;
        shell::save_settings(fr.f.settings);
        ImGui::CloseCurrentPopup();
    }
}

void midi_clip_menu(Frame& fr, model::ClipId clip) {
    // The clip can vanish while its menu is open; the menu then draws no entries.
    if (!midi_clip_by_id(fr.p, clip)) return;
    if (fr.f.window) choose_clip_colour(*fr.f.window, fr.pal, clip);
    if (ui::menu_item(gui::tr("Edit notes…"))) {
        fr.f.focused_clip = clip;
        if (fr.f.window) fr.f.window->open_editor_tab = shell::kTabMidiEditor;
    }
    if (ui::menu_item(gui::tr("Delete clip"))) fr.f.send(cmd::RemoveMidiClip{clip.value});
}

// The clip is searched among those shown on its track, because the entries depend on its source as
// well as on the clip. If it is no longer there, nothing is drawn.
void video_clip_menu(Frame& fr, model::TrackId track, model::ClipId clip) {
    for (const ShownVideoClip& v : shown_video_clips(fr.p, track, std::nullopt)) {
        if (v.clip->id != clip) continue;
        for (VideoMenuEntry entry : video_clip_menu_entries(*v.source)) {
            const std::string label = gui::tr(video_menu_label(entry));
            std::optional<gui::GuiCommand> sent;
            // The colour entry draws its own submenu and passes the choice on, made or not. `sent`
            // stays empty when video_clip_menu_command has nothing to send.
            if (entry == VideoMenuEntry::Colour) {
                sent = video_clip_menu_command(entry, fr.f.selected_clips, *v.clip, colour_submenu(fr.pal, label));
            } else {
                const bool chosen = ui::menu_item(label);
                // The tooltip is attached before the unchosen entry is skipped; after the
                // `continue` it would only ever show in the frame of the click.
                if (const std::string_view hover = video_menu_hover(entry); !hover.empty()) hover_text(hover);
                if (!chosen) continue;
                sent = video_clip_menu_command(entry, fr.f.selected_clips, *v.clip);
                if (entry == VideoMenuEntry::VideoWindow && fr.f.window) {
                    fr.f.window->set_window_open(shell::kVideoWindow, true);
                    fr.f.window->focus_window = shell::kVideoWindow;
                }
            }
            if (sent) fr.f.send(std::move(*sent));
        }
        return;
    }
}

}  // namespace

// A secondary click opens the menu of what it hit: a track's header, the empty area below the
// tracks, a marker, an audio, MIDI or video clip, or a take.
void open_menu(Frame& fr, const Target& t, float y) {
    using Kind = ArrangeState::Menu::Kind;
    // The menu is filled in locally and stored only at the end. The cases that return early
    // therefore open no popup and leave the stored menu as it was.
    ArrangeState::Menu menu;
    switch (t.kind) {
    case Target::Kind::LanePoint:
        // A right-click removes the point, or the whole selection when the point is in it.
        if (const auto lane = lane_at(fr, t.track); lane && t.index < lane->points.size()) {
            const std::set<std::size_t>* selected = lane_selected(fr.s, t.track, lane->target);
            // With no selection in this lane an empty set is passed, and the clicked point's index
            // goes along separately in either case.
            send_lane(fr, t.track, lane->target,
                      delete_lane_points(lane->points, selected ? *selected : std::set<std::size_t>{}, t.index));
            // The selection is kept as indices into the points, and after a removal the same
            // indices would mean other points.
            fr.s.lane_selection.reset();
        }
        return;
    // The grip and the folder toggle have targets of their own but belong to a header, so they
    // open the same track menu.
    case Target::Kind::Header:
    case Target::Kind::HeaderGrip:
    case Target::Kind::FolderToggle:
        menu.kind = Kind::Track;
        menu.track = t.track;
        break;
    case Target::Kind::TracksEmpty: menu.kind = Kind::Empty; break;
    case Target::Kind::Lanes:
        // Only the space below the last row counts as empty. With the rows starting at y 100 and
        // 300 points high in total, a click at 350 gives 250 and opens nothing, while one at 420
        // gives 320 and opens the menu.
        if (y - fr.g.rows_top < fr.rows_total) return;
        menu.kind = Kind::Empty;
        break;
    case Target::Kind::Marker:
        menu.kind = Kind::Marker;
        menu.index = t.index;
        break;
    case Target::Kind::Clip:
        // The clip menu's body is drawn from the window, so without one no popup is opened.
        if (!fr.f.window) return;
        menu.kind = Kind::Clip;
        menu.clip = t.clip;
        break;
    case Target::Kind::MidiClip:
        menu.kind = Kind::MidiClip;
        menu.clip = t.clip;
        break;
    case Target::Kind::Take:
        menu.kind = Kind::Take;
        menu.clip = t.clip;
        break;
    case Target::Kind::RulerSeek:
    case Target::Kind::Locator: menu.kind = Kind::Ruler; break;
    case Target::Kind::VideoClip:
        menu.kind = Kind::VideoClip;
        menu.track = t.track;
        menu.clip = t.clip;
        break;
    default: return;
    }
    fr.s.menu = menu;
    // OpenPopup only marks the popup as open under its id; what it is about is kept in fr.s.menu
    // for draw_menu. ImGui forms the id from the current id stack, so both functions must run at
    // the same level of it.
    ImGui::OpenPopup(kMenuPopup);
}

void draw_menu(Frame& fr) {
    if (!fr.s.menu) return;
    ImGui::SetNextWindowSizeConstraints({190, 0}, {FLT_MAX, FLT_MAX});
    // A false result means that the popup is closed, by a click outside it or by an entry. The
    // stored menu is dropped with it, and EndPopup must not be called in that case.
    if (!ImGui::BeginPopup(kMenuPopup)) {
        fr.s.menu.reset();
        return;
    }
    // A copy, so that the entries drawn below do not depend on fr.s.menu staying set while they
    // act.
    const ArrangeState::Menu m = *fr.s.menu;
    switch (m.kind) {
    case ArrangeState::Menu::Kind::Track: track_menu(fr, true, m.track); break;
    case ArrangeState::Menu::Kind::Empty: track_menu(fr, false, std::nullopt); break;
    case ArrangeState::Menu::Kind::Marker: marker_menu(fr, m.index); break;
    case ArrangeState::Menu::Kind::MidiClip: midi_clip_menu(fr, m.clip); break;
    case ArrangeState::Menu::Kind::Clip:
        if (fr.f.window) clip_menu_body(*fr.f.window, fr.pal, m.clip);
        break;
    case ArrangeState::Menu::Kind::Take:
        if (fr.f.window) take_menu_body(*fr.f.window, m.clip);
        break;
    case ArrangeState::Menu::Kind::VideoClip: video_clip_menu(fr, m.track, m.clip); break;
    case ArrangeState::Menu::Kind::Ruler: ruler_menu(fr); break;
    // open_menu never sets this kind. It shares the popup and its closing with the others, and
    // passes `choose` so that a click puts the target into the lane.
    case ArrangeState::Menu::Kind::LaneChooser:
        if (const model::Track* track = model::project_track_by_id(fr.p, m.track)) automation_menu(fr, *track, true);
        break;
    }
    ImGui::EndPopup();
}

}  // namespace daw::arrange::view_parts
