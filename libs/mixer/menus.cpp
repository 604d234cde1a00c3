#include "mixer/menus.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "mixer/routing.hpp"

namespace daw::mixer {

std::optional<gui::cmd::SetTimeSignature> numerator_change(Signature stored, double dragged) {
    if (std::isnan(dragged)) return std::nullopt;
    const auto n = static_cast<std::uint8_t>(std::clamp(std::lround(dragged), 1L, 32L));
    if (n == stored.numerator) return std::nullopt;
    return gui::cmd::SetTimeSignature{n, stored.denominator};
}

std::optional<gui::cmd::SetTimeSignature> note_value_click(Signature stored, std::uint8_t value) {
    if (value == stored.denominator) return std::nullopt;
    return gui::cmd::SetTimeSignature{stored.numerator, value};
}

gui::cmd::SetTimeSignature preset_click(Signature preset) { return {preset.numerator, preset.denominator}; }

std::vector<model::ClipId> selected_audio_clips(const model::Project& project, const ClipSelection& selection) {
    std::set<std::uint64_t> audio;
    for (const model::Track& t : project.tracks)
        for (const model::Clip& c : t.clips) audio.insert(c.id.value);
    std::vector<model::ClipId> clips;
    for (model::ClipId id : selection.selected)
        if (audio.contains(id.value)) clips.push_back(id);
    if (clips.empty() && selection.current && audio.contains(selection.current->value)) clips.push_back(*selection.current);
    return clips;
}

std::vector<model::ClipId> clips_for_clicked(const ClipSelection& selection, model::ClipId clicked) {
    const bool in = std::find(selection.selected.begin(), selection.selected.end(), clicked) != selection.selected.end();
    if (in) return selection.selected;
    return {clicked};
}

gui::GuiCommand clip_colour_command(const ClipSelection& selection, model::ClipId clicked, ColourChoice choice) {
    return gui::cmd::SetClipColor{clips_for_clicked(selection, clicked), choice.value()};
}

gui::GuiCommand clip_delete_command(const ClipSelection& selection, model::ClipId clicked) {
    const std::vector<model::ClipId> clips = clips_for_clicked(selection, clicked);
    if (clips.size() >= 2) {
        std::vector<std::uint64_t> ids;
        for (model::ClipId id : clips) ids.push_back(id.value);
        return gui::cmd::RemoveClips{std::move(ids)};
    }
    return gui::cmd::RemoveClip{clicked};
}

std::vector<model::TrackId> send_move_targets(const model::Track& track, const model::TrackSend& send,
                                              const std::vector<model::TrackId>& offered) {
    std::vector<model::TrackId> targets;
    for (model::TrackId bus : offered) {
        const bool taken = std::any_of(track.sends.begin(), track.sends.end(),
                                       [&](const model::TrackSend& s) { return s.target == bus; });
        if (bus == send.target || !taken) targets.push_back(bus);
    }
    return targets;
}

std::vector<gui::GuiCommand> send_menu_commands(model::TrackId track, const model::TrackSend& send, const SendMenuAction& action) {
    using namespace send_action;
    std::vector<gui::GuiCommand> commands;
    if (const auto* pre = std::get_if<SetPreFader>(&action)) {
        commands.emplace_back(gui::cmd::SetSend{track, send.target, send.gain_db, pre->pre});
    } else if (const auto* move = std::get_if<MoveTo>(&action)) {
        if (move->bus != send.target) {
            commands.emplace_back(gui::cmd::SetSend{track, move->bus, send.gain_db, send.pre_fader});
            commands.emplace_back(gui::cmd::RemoveSend{track, send.target});
        }
    } else {
        commands.emplace_back(gui::cmd::RemoveSend{track, send.target});
    }
    return commands;
}

}  // namespace daw::mixer
