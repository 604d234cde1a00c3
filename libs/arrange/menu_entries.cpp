/*
 * Works out what a menu shows and what a click in it stands for: lists of clip ids, commands ready
 * to send, and labelled automation entries. The functions read the project, the track and the
 * selection handed to them and return new values, so sending a command is left to the caller.
 * Colour, delete and stems choices share one test: a click inside the selection acts on the
 * selection, a click outside it acts on the clicked clip alone.
 */
#include "arrange/menu_entries.hpp"

#include <algorithm>
#include <set>

#include <algorithm>

#include <fmt/format.h>

#include "arrange/automation.hpp"
#include "model/queries.hpp"

namespace daw::arrange {

// Automatic and Nothing both give the default value, so a caller has to test chosen() before
// sending it. Ember gives {1, 255, 146, 46}.
gui::cmd::ColorValue ColourChoice::value() const {
    if (tag != Tag::Colour) return {};
    return {1, color.red, color.green, color.blue};
}

std::vector<model::ClipId> selected_audio_clips(const model::Project& project, const MenuClips& clips) {
    // The set only answers membership; the result is built by walking the selection, which keeps
    // its order.
    std::set<std::uint64_t> audio;
    for (const model::Track& t : project.tracks)
        for (const model::Clip& c : t.clips) audio.insert(c.id.value);
    std::vector<model::ClipId> chosen;
    for (model::ClipId id : clips.selected)
        if (audio.contains(id.value)) chosen.push_back(id);
    // Also reached when the selection holds only other kinds of clip: with 9 selected, 7 current
    // and only 7 an audio clip, the result is {7}.
    if (chosen.empty() && clips.current && audio.contains(clips.current->value)) chosen.push_back(*clips.current);
    return chosen;
}

std::vector<model::ClipId> clips_for_clicked(const MenuClips& clips, model::ClipId clicked) {
    if (std::find(clips.selected.begin(), clips.selected.end(), clicked) != clips.selected.end()) return clips.selected;
    return {clicked};
}

gui::GuiCommand clip_colour_command(const MenuClips& clips, model::ClipId clicked, ColourChoice choice) {
    return gui::cmd::SetClipColor{clips_for_clicked(clips, clicked), choice.value()};
}

gui::GuiCommand clip_delete_command(const MenuClips& clips, model::ClipId clicked) {
    const std::vector<model::ClipId> chosen = clips_for_clicked(clips, clicked);
    // A selection of one that holds the clicked clip is that clip, so the single form below covers
    // it too.
    if (chosen.size() >= 2) {
        std::vector<std::uint64_t> ids;
        for (model::ClipId id : chosen) ids.push_back(id.value);
        return gui::cmd::RemoveClips{std::move(ids)};
    }
    return gui::cmd::RemoveClip{clicked};
}

std::vector<model::ClipId> stems_clips(const model::Project& project, const MenuClips& clips, model::ClipId clicked) {
    // The clicked clip is returned here without a check that it is an audio clip; only the
    // selection is filtered.
    if (std::find(clips.selected.begin(), clips.selected.end(), clicked) == clips.selected.end()) return {clicked};
    return selected_audio_clips(project, clips);
}

std::vector<AutomationEntry> automation_entries(const model::Project& project, const model::Track& track) {
    std::vector<model::MixerParam> targets{model::MixerParam::volume(), model::MixerParam::pan(), model::MixerParam::mute()};
    for (const model::TrackSend& send : track.sends) targets.push_back(model::MixerParam::send(send.target));
    std::vector<AutomationEntry> entries;
    for (const model::MixerParam& target : targets) {
        std::string label = automation_target_name(project, target);
        // A lane can be present with no points left in it, so finding it is not enough for the
        // dot.
        if (auto lane = track.automation.find(target); lane != track.automation.end() && !lane->second.empty())
            label += " \xE2\x97\x8F";
        entries.push_back({target, std::move(label)});
    }
    return entries;
}

namespace {
constexpr std::string_view kHasPoints = " \xE2\x97\x8F";

bool has_points(const model::PluginInsert& insert) {
    return std::any_of(insert.automation.begin(), insert.automation.end(),
                       [](const auto& lane) { return !lane.second.empty(); });
}
}  // namespace

std::vector<AutomationPluginEntry> automation_plugin_entries(const model::Track& track) {
    std::vector<AutomationPluginEntry> entries;
    const auto add = [&](const model::PluginInsert& insert) {
        entries.push_back({insert.id, insert.plugin.name + std::string(has_points(insert) ? kHasPoints : "")});
    };
    if (track.instrument) add(*track.instrument);
    for (const model::PluginInsert& insert : track.inserts) add(insert);
    return entries;
}

std::vector<AutomationParamEntry> automation_param_entries(const model::PluginInsert& insert,
                                                           std::span<const plugin::ParamInfo> reported) {
    std::vector<AutomationParamEntry> entries;
    // The order is the plug-in's own, and a parameter with points that is not reported gets no
    // entry.
    for (const plugin::ParamInfo& param : reported) {
        if (param.hidden) continue;
        const auto lane = insert.automation.find(param.id);
        const bool points = lane != insert.automation.end() && !lane->second.empty();
        entries.push_back({param.id, param.name + std::string(points ? kHasPoints : "")});
    }
    return entries;
}

}  // namespace daw::arrange
