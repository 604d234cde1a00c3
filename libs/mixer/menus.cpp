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

}  // namespace daw::mixer
