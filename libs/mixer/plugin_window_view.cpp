// The plug-in window of one insert: its status, bypass, editor, reload and remove, the Nexus
// preset row of the built-in synthesizer, and its parameters. A window whose insert is gone (removed
// or undone) stays in the list unseen, so an undo or redo brings it back.
#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "arrange/automation.hpp"
#include "arrange/view.hpp"
#include "gui/builtin_params.hpp"
#include "mixer/draw_util.hpp"
#include "mixer/insert_slots.hpp"
#include "mixer/mixer_views.hpp"
#include "mixer/plugin_window.hpp"
#include "mixer/strip_parts.hpp"
#include "script/plugin_lookup.hpp"
#include "shell/screens.hpp"
#include "shell/translation.hpp"
#include "shell/widgets.hpp"

namespace daw::mixer {

namespace {

using namespace draw;
namespace fs = std::filesystem;

// Rows are placed by this number and not measured, so a taller row in param_row needs a matching
// change here. With a spacing of 4, row 10 starts at 260.
constexpr float kParamRowHeight = 22.0f;

// Refers to the item drawn just before the call. ImGui reports a disabled item as not hovered
// unless asked, so even_disabled is for tooltips that explain why a button is off. The text is
// read up to its terminating zero, so pass a view of a whole string and not a cut one.
void hover_text(std::string_view text, bool even_disabled = false) {
    if (ImGui::IsItemHovered(even_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0)) ImGui::SetTooltip("%s", text.data());
}

void status_row(FrameContext& ctx, const model::PluginInsert& insert, const std::optional<SlotRunStatus>& status) {
    const int state = slot_state_colour(insert.bypass, status);
    // The position is taken before Dummy moves the cursor. Dummy only reserves the space, and the
    // dot is then painted into it through the draw list.
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetFrameHeight();
    ImGui::Dummy(ImVec2(8, h));
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(o.x + 4, o.y + h / 2), 4.0f, col(ctx.palette, state));
    ImGui::SameLine();
    const std::string text = slot_status_text(insert, status);
    ImGui::AlignTextToFramePadding();
    // The words take on the dot's colour in one state only; in the others they keep the ordinary
    // text colour.
    ImGui::TextColored(colv(ctx.palette, state == 22 ? 22 : 13), "%s", text.c_str());
    publish_item(ctx, Role::Label, "plugin-status " + std::to_string(insert.id.value), text);
}

void button_row(FrameContext& ctx, const model::PluginInsert& insert, const std::optional<SlotRunStatus>& status) {
    // A failure overrides the running flag. When this is true status is known to hold a value,
    // which is why the lines below read status->has_editor without another check.
    const bool running = status && status->running && !status->failure;
    const ImVec2 size = ImGui::CalcTextSize(text("Bypass").c_str());
    ImGui::AlignTextToFramePadding();
    // The explicit size keeps the selectable as wide as its word, since by default it would take
    // the rest of the row. The highlight follows the project's bypass flag and not the click.
    if (ImGui::Selectable((text("Bypass") + "##bypass").c_str(), insert.bypass, 0, ImVec2(size.x, ImGui::GetFrameHeight())))
        ctx.send(gui::cmd::SetPluginBypass{insert.id, !insert.bypass});
    shell::ui::publish_last_item(Role::Toggle, text("Bypass"), insert.bypass ? shell::tr("on") : shell::tr("off"),
                                 insert.bypass ? shell::node_state::kChecked : 0);
    hover_text(text("Pass the audio through unprocessed"));
    ImGui::SameLine();
    if (shell::ui::button(text("Editor"), 0, 0, running && status->has_editor)) ctx.send(gui::cmd::OpenPluginEditor{insert.id});
    // The button is disabled exactly when the first text applies or the plug-in is not running, so
    // the tooltip has to work on a disabled item.
    hover_text(running && !status->has_editor ? text("This plugin has no editor here; use the parameters below")
                                              : text("Open the plugin's own window"),
               true);
    if (status && status->failure) {
        ImGui::SameLine();
        if (shell::ui::button(text("Reload"))) ctx.send(gui::cmd::ReloadPluginInsert{insert.id});
        hover_text(text("Start the plugin again with its saved state"));
    }
    ImGui::SameLine();
    if (shell::ui::button(text("Remove"))) ctx.send(gui::cmd::RemovePluginInsert{insert.id});
}

// Asks for the preset, finds its library (or asks for that too) and loads it into the insert.
void choose_nexus_preset(FrameContext& ctx, model::InsertId insert) {
    shell::FileDialogSpec preset{shell::FileDialogKind::OpenOne, "Load Nexus FXP…", {{"Nexus FXP", {"fxp"}}}, {}, {}};
    // The callbacks run in later frames, so they capture the insert's id and the path by value and
    // no reference to the insert. An empty choice in either dialog ends the process without a
    // command.
    shell::open_dialog(ctx.state, preset, [insert](FrameContext& c, std::vector<fs::path> chosen) {
        if (chosen.empty()) return;
        const fs::path fxp = chosen.front();
        if (auto library = find_nexus_library(fxp)) {
            c.send(gui::cmd::LoadNexusPreset{insert, fxp, *library});
            return;
        }
        // Reached only when no folder above the preset qualifies as a library. The second dialog
        // starts in the preset's own folder.
        shell::FileDialogSpec folder{shell::FileDialogKind::Folder, "Select the Nexus library folder", {}, {}, fxp.parent_path()};
        shell::open_dialog(c.state, folder, [insert, fxp](FrameContext& c2, std::vector<fs::path> picked) {
            if (!picked.empty()) c2.send(gui::cmd::LoadNexusPreset{insert, fxp, picked.front()});
        });
    });
}

// The load button is there for the synthesizer in either state. The preset's name and the way back
// to the synthesizer's own sound follow only when a preset is loaded, and they do not depend on
// the sample rate.
void nexus_row(FrameContext& ctx, const model::PluginInsert& insert, std::uint32_t sample_rate,
               const std::optional<std::string>& preset) {
    const bool can_load = sample_rate == 44100;
    if (shell::ui::button(text("Load Nexus FXP…"), 0, 0, can_load)) choose_nexus_preset(ctx, insert.id);
    if (!can_load) hover_text(text("Nexus FXP playback requires a 44.1 kHz project."), true);
    if (!preset) return;
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(preset->c_str());
    shell::ui::publish_last_item(Role::Label, *preset);
    ImGui::SameLine();
    if (shell::ui::button(text("Return to Synth"))) ctx.send(gui::cmd::ClearNexusPreset{insert.id});
}

// The value typed in place of the slider (Ctrl+click or Enter on it opens the field with the shown
// text). The text goes to the plug-in as typed, read with the parameter's own units: the toolkit
// would read "12 apples" as 12 and "2 s" as 2 of whatever the parameter holds. Enter or leaving
// the field sends it; Escape, or leaving it as it was, changes nothing.
void typed_value_field(FrameContext& ctx, MixerWindow& mw, const std::string& key, const model::PluginInsert& insert,
                       const plugin::ParamInfo& param, std::string_view shown) {
    // A reference into the map, valid until the entry is erased below. The entry's existence is
    // what makes param_row draw this field in place of the slider.
    std::string& text = mw.row_typing[key];
    // True only in the first frame of the field, because the request is cleared right after it is
    // used.
    const bool focus = mw.typing_focus == key;
    if (focus) ImGui::SetKeyboardFocusHere();
    mw.typing_focus.clear();
    // A negative width ends the field that many pixels before the right edge. The 28 leave room
    // for the reset button, which is drawn only when the insert stores a value for this parameter.
    ImGui::SetNextItemWidth(-(insert.params.contains(param.id) ? 28.0f : 1.0f));
    ImGui::InputText("##typed", &text, ImGuiInputTextFlags_AutoSelectAll);
    const bool active = ImGui::IsItemActive();
    publish_item(ctx, Role::TextField, "typed " + key, param.name, text, active ? shell::node_state::kFocused : 0);
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
    // The field stays open in its first frame, when focus is requested but not yet active, and as
    // long as it is active. Losing focus in some other way closes it too, so no abandoned field is
    // left in place of the slider.
    if (!ImGui::IsItemDeactivated() && (focus || active)) return;
    const bool unchanged = text == shown;
    // Must come before the erase, which destroys the string that text refers to.
    const std::string typed = gui::english_param_text(insert.plugin.id, text);
    mw.row_typing.erase(key);
    // Escape also deactivates the field, so the key check is what separates cancelling from
    // leaving. The typed text carries the value here and the number is only a filler; the slider
    // sends a number and no text.
    if (!escape && !unchanged) ctx.send(gui::cmd::SetPluginParameter{insert.id, param.id, 0.0, typed});
}

// Draws one parameter from left to right: name, lane button, MIDI learn, value control, reset. A
// value being changed lives in mw.pending under the row's key, so the control shows it and not the
// plug-in's report. Each change is also handed to the automation, while the plug-in command goes
// out once, when the gesture ends.
void param_row(FrameContext& ctx, MixerWindow& mw, model::TrackId track, const model::PluginInsert& insert,
               const plugin::ParamInfo& param) {
    ImGui::PushID(static_cast<int>(param.id));
    const shell::ThemePalette& p = ctx.palette;
    // The key joins insert and parameter, as in "plugin:7:3", so equal parameter ids in two
    // windows do not share a pending value or a typing field.
    const std::string key = fmt::format("plugin:{}:{}", insert.id.value, param.id);
    // The name, cut to fit its box; the group it belongs to on hover.
    const std::string name = param_name_text(param.name);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    // Reserves the name's box and is the item the tooltip refers to, so the hover check has to
    // follow before another item is drawn.
    ImGui::Dummy(ImVec2(110, 20));
    if (!param.module.empty()) hover_text(fmt::format("{} / {}", param.module, param.name));
    // Sixteen wide characters can still be broader than 110 pixels, so the text is clipped as well
    // as shortened.
    ImGui::GetWindowDrawList()->PushClipRect(o, ImVec2(o.x + 110, o.y + 20), true);
    ctx.fonts.push(shell::FontFamily::Proportional, 12.0f);
    const ImVec2 ts = ImGui::CalcTextSize(name.c_str());
    ImGui::GetWindowDrawList()->AddText(ImVec2(o.x, o.y + (20 - ts.y) / 2), col(p, 13), name.c_str());
    ctx.fonts.pop();
    ImGui::GetWindowDrawList()->PopClipRect();

    // The automation lane's button.
    const bool automated = insert.automation.contains(param.id);
    auto& lanes = ctx.state.ext<arrange::ArrangeState>().automation;
    const arrange::LaneTarget target = arrange::PluginParamTarget{insert.id, param.id};
    const auto shown_lane = lanes.shown_lanes.find(track);
    const bool lane_shown = shown_lane != lanes.shown_lanes.end() && shown_lane->second == target;
    ImGui::SameLine();
    // A parameter that already has automation keeps its button even if the plug-in no longer calls
    // it automatable, so its lane can still be shown or hidden.
    ImGui::BeginDisabled(!param.automatable && !automated);
    ctx.fonts.push(shell::FontFamily::Proportional, 10.5f);
    ImGui::PushStyleColor(ImGuiCol_Text, colv(p, automated ? 16 : 13));
    const ImVec2 a = ImGui::CalcTextSize("A");
    if (ImGui::Selectable("A##lane", lane_shown, 0, ImVec2(a.x + 2, 20))) arrange::toggle_lane_visible(lanes, track, target);
    ImGui::PopStyleColor();
    ctx.fonts.pop();
    shell::ui::publish_last_item(Role::Toggle, shell::tr_format("{} lane", param.name), lane_shown ? shell::tr("on") : shell::tr("off"),
                                 lane_shown ? shell::node_state::kChecked : 0);
    hover_text(automated ? text("Automated: the lane sets this value while playing. Show or hide the lane on the track")
                         : text("Show this parameter's automation lane on the track"));
    ImGui::EndDisabled();
    if (!param.read_only) {
        ImGui::SameLine();
        midi_learn_button(ctx, model::MidiTarget::plugin_param(insert.id, param.id));
    }

    // The value: what is under the gesture, else what the plug-in reports.
    double shown = pending_value(mw.pending, key).value_or(param.value);
    const std::optional<std::string> value_text = param_value_text(param, shown);
    const ParamControl control = param_control(param);
    ImGui::SameLine();
    // An automated value is set by its lane, so the control only displays it.
    ImGui::BeginDisabled(automated || param.read_only);
    bool changed = false;
    if (mw.row_typing.contains(key) && !control.is_switch) {
        typed_value_field(ctx, mw, key, insert, param, value_text.value_or(fmt::format("{:.{}f}", shown, control.decimals)));
    } else if (control.is_switch) {
        // The switch shows any value from 0.5 up as on; a click then stores exactly 0 or 1.
        bool on = shown >= 0.5;
        ctx.fonts.push(shell::FontFamily::Proportional, 11.5f);
        changed = ImGui::Checkbox((value_text.value_or("") + "##value").c_str(), &on);
        ctx.fonts.pop();
        if (changed) shown = on ? 1.0 : 0.0;
    } else {
        ImGui::SetNextItemWidth(-(insert.params.contains(param.id) ? 28.0f : 1.0f));
        // The plug-in's text stands in the format as plain characters; the number is left out.
        std::string format = fmt::format("%.{}f", control.decimals);
        if (value_text) {
            format.clear();
            // ImGui reads the format printf style, so each percent sign is doubled: "50%" becomes
            // "50%%" and is shown as "50%".
            for (char c : *value_text) format += c == '%' ? std::string("%%") : std::string(1, c);
        }
        double v = shown;
        changed = ImGui::SliderScalar("##value", ImGuiDataType_Double, &v, &control.min, &control.max, format.c_str(),
                                      ImGuiSliderFlags_AlwaysClamp);
        // ImGui rounds by the number in the format, and a format made of the plug-in's text has
        // none. Stepped values are therefore rounded here, so 2.6 becomes 3.
        if (changed) shown = control.decimals == 0 ? std::round(v) : v;
        if (ImGui::TempInputIsActive(ImGui::GetItemID())) {
            // The toolkit's own text field has just opened: ours takes its place from the next frame.
            ImGui::ClearActiveID();
            // Opening the field is not a change of value, so nothing may reach the pending values
            // or the automation in this frame.
            changed = false;
            const std::string start = value_text.value_or(fmt::format("{:.{}f}", shown, control.decimals));
            mw.row_typing[key] = start;
            mw.typing_focus = key;
        }
    }
    // Looked up again because the branches above change it: the typing field may just have closed,
    // or the slider may just have opened one.
    const bool typing = mw.row_typing.contains(key);
    const bool active = ImGui::IsItemActive();
    // A gesture ends when the control is released, or at once when a change came without the
    // control staying active. Opening the typing field does not count as an end.
    const bool done = !typing && (ImGui::IsItemDeactivated() || (changed && !active));
    if (!typing)
        shell::ui::publish_last_item(control.is_switch ? Role::CheckBox : Role::Slider, param.name,
                                     value_text.value_or(fmt::format("{:.{}f}", shown, control.decimals)));
    ImGui::EndDisabled();
    if (changed) {
        mw.pending[key] = shown;
        arrange::write_param_automation(ctx.state, track, insert.id, param.id, shown);
    }
    // With no pending value, as after a plain click or a closed typing field, nothing is sent.
    if (done)
        if (auto sent = take_pending(mw.pending, key)) ctx.send(gui::cmd::SetPluginParameter{insert.id, param.id, *sent, {}});
    // Shown only when the insert stores a value of its own. It stands after EndDisabled, so a
    // stored value can be dropped even when the row is automated or read-only.
    if (insert.params.contains(param.id)) {
        ImGui::SameLine();
        if (ImGui::SmallButton("\xE2\x86\xBA##reset")) ctx.send(gui::cmd::ResetPluginParameter{insert.id, param.id});
        shell::ui::publish_last_item(Role::Button, fmt::format("{} {}", text("Forget the DAW value"), param.name));
        hover_text(text("Forget the DAW value"));
    }
    ImGui::PopID();
}

// Shows either a line of text or the scrolled list. Without a record for this insert params stays
// empty, and plugin_param_area_text picks the words from the run status.
void parameter_area(FrameContext& ctx, MixerWindow& mw, model::TrackId track, const model::PluginInsert& insert,
                    const std::optional<SlotRunStatus>& status, bool nexus_loaded) {
    std::optional<std::vector<plugin::ParamInfo>> params;
    if (const auto& records = ctx.update().param_records)
        if (auto found = records->find(insert.id); found != records->end()) params = found->second;
    if (const std::string empty = plugin_param_area_text(params, status, nexus_loaded); !empty.empty()) {
        ImGui::TextColored(colv(ctx.palette, 14), "%s", empty.c_str());
        shell::ui::publish_last_item(Role::Label, empty);
        return;
    }
    // These pointers lead into the local copy in params, which has to live until the rows are
    // drawn.
    const std::vector<const plugin::ParamInfo*> shown = shown_plugin_params(*params, nexus_loaded);
    ImGui::BeginChild(("plugin-params " + std::to_string(insert.id.value)).c_str(),
                      ImVec2(0, std::max(ImGui::GetContentRegionAvail().y, 64.0f)), false);
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // Read after BeginChild, so it is the scroll position of the list and not that of the window
    // around it.
    const float top = ImGui::GetScrollY();
    const RowRange rows = visible_row_range(shown.size(), kParamRowHeight, spacing, top, top + ImGui::GetWindowHeight());
    const float pitch = kParamRowHeight + spacing;
    // Skips the rows above the view without drawing them: with first at 2 and a pitch of 26,
    // drawing starts at 52.
    ImGui::SetCursorPosY(static_cast<float>(rows.first) * pitch);
    for (std::size_t i = rows.first; i < rows.end; ++i) param_row(ctx, mw, track, insert, *shown[i]);
    // The empty item at the full height tells ImGui how long the list is. Without it the scroll
    // range would cover only the rows drawn in this frame.
    ImGui::SetCursorPosY(rows.content_height);
    ImGui::Dummy(ImVec2(1, 0));
    ImGui::EndChild();
}

// Owner id 0 stands for the main output and not a track. An id that matches no track gives an
// empty name.
std::string owner_name(const model::Project& project, model::TrackId owner) {
    if (owner.value == 0) return text("Stereo Out");
    for (const model::Track& t : project.tracks)
        if (t.id == owner) return t.name;
    return {};
}

// Once the picked plug-in runs, its own editor opens, or its window here when it has none.
void follow_pick(FrameContext& ctx, SlotWindows& slots, const model::Project& project) {
    if (!slots.pick_watch) return;
    const PickWatchResult result =
        pick_watch_step(*slots.pick_watch, project, ctx.update().plugin_status.get(), ImGui::GetTime());
    switch (result.step) {
        // Asks for another frame, since the plug-in's start may come without any input to cause
        // one. Returning here keeps the watch; the other steps fall through to the reset, so each
        // pick is followed to one end.
        case PickWatchStep::Wait: ctx.state.repaint_after(std::chrono::milliseconds(150)); return;
        case PickWatchStep::OpenEditor: ctx.send(gui::cmd::OpenPluginEditor{result.insert}); break;
        case PickWatchStep::OpenWindow:
            // An insert already in the list is not added again, as each entry draws its own
            // window.
            if (std::find(slots.open_parameters.begin(), slots.open_parameters.end(), result.insert) ==
                slots.open_parameters.end())
                slots.open_parameters.push_back(result.insert);
            break;
        case PickWatchStep::End: break;
    }
    slots.pick_watch.reset();
}

}  // namespace

// Follows the last pick, reports which inserts need live parameters, then draws a window for each
// listed insert that still exists. follow_pick comes first, so a window it opens is watched and
// drawn in the same frame.
void draw_parameter_windows(FrameContext& ctx) {
    MixerWindow& mw = ctx.state.ext<MixerWindow>();
    const model::Project* project = ctx.project();
    if (!project) return;
    follow_pick(ctx, mw.slots, *project);
    auto& open = mw.slots.open_parameters;
    std::vector<model::InsertId> present;
    for (model::InsertId id : open)
        if (script::find_plugin_insert(*project, id)) present.push_back(id);
    if (present != mw.watched) {
        // The list is remembered only if the command was accepted, so a refused one is tried again
        // in the next frame. A window closed below drops out of the list one frame later.
        if (ctx.send(gui::cmd::WatchParams{present})) mw.watched = present;
    }
    // Goes by index because closing a window changes the list during the loop, which could
    // invalidate iterators.
    for (std::size_t i = 0; i < open.size(); ++i) {
        const model::InsertId id = open[i];
        const auto found = script::find_plugin_insert(*project, id);
        if (!found) continue;
        const model::PluginInsert& insert = *found->insert;
        const std::optional<SlotRunStatus> status = slot_run_status(ctx.update(), id);
        const std::optional<std::string> preset = nexus_preset_name(insert);
        bool keep = true;
        // New windows are staggered by id so they do not cover each other: id 10 gives 10 % 8 = 2
        // and x = 388. This applies only to a window ImGui has no saved position for.
        ImGui::SetNextWindowPos(ImVec2(340.0f + 24.0f * static_cast<float>(id.value % 8), 160.0f), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(360, 420), ImGuiCond_FirstUseEver);
        // ImGui takes the window's identity from the part after "###" alone, so renaming the track
        // keeps its position and size.
        const std::string title =
            insert.plugin.name + " · " + owner_name(*project, found->owner) + "###plugin-window" + std::to_string(id.value);
        if (shell::ui::begin_window(title, &keep)) {
            // While a prompt is open the window stays visible but takes no input.
            ImGui::BeginDisabled(ctx.state.prompt.has_value());
            status_row(ctx, insert, status);
            button_row(ctx, insert, status);
            if (insert.plugin.id == kBuiltinSynthId) nexus_row(ctx, insert, project->sample_rate, preset);
            ImGui::Separator();
            parameter_area(ctx, mw, found->owner, insert, status, preset.has_value());
            ImGui::EndDisabled();
        }
        // Called whether or not begin_window returned true, so it stays outside the block.
        shell::ui::end_window();
        if (!keep) {
            toggle_parameters(mw.slots, id);
            // The next entry has moved into this place, so the index steps back to avoid skipping
            // it. At index 0 the unsigned value wraps round and the loop's increment brings it
            // back to 0.
            --i;
        }
    }
}

}  // namespace daw::mixer
