#include "editors/clip_tools.hpp"

#include <algorithm>
#include <cmath>

namespace daw::editors {

ClipTool clip_tool_of(std::uint8_t tool) {
    switch (tool) {
        case 0:
        case 1: return ClipTool::None;
        case 2: return ClipTool::Scissors;
        case 3: return ClipTool::Mute;
        default: return ClipTool::Colour;
    }
}

double scissors_time(double pointer_time, std::optional<double> step) {
    const double t = std::max(pointer_time, 0.0);
    if (!step || !(*step > 0.0)) return t;
    const double snapped = std::round(t / *step) * *step;
    return std::isfinite(snapped) ? snapped : t;
}

std::vector<model::ClipId> acted_on_clips(std::span<const model::ClipId> selected, model::ClipId clicked) {
    if (std::ranges::find(selected, clicked) != selected.end()) return {selected.begin(), selected.end()};
    return {clicked};
}

bool clip_muted(const model::Project& project, model::ClipId clip) {
    for (const model::Track& track : project.tracks) {
        for (const model::Clip& c : track.clips)
            if (c.id == clip) return c.muted;
        for (const model::MidiClip& c : track.midi_clips)
            if (c.id == clip) return c.muted;
        for (const model::VideoClip& c : track.video_clips)
            if (c.id == clip) return c.muted;
    }
    return false;
}

std::optional<gui::GuiCommand> clip_tool_click(ClipTool tool, const model::Project& project,
                                               std::span<const model::ClipId> selected, model::ClipId clicked,
                                               double cut_time, model::Color colour) {
    std::vector<model::ClipId> clips = acted_on_clips(selected, clicked);
    switch (tool) {
        case ClipTool::None: return std::nullopt;
        case ClipTool::Scissors: return gui::cmd::SplitClips{std::move(clips), cut_time};
        case ClipTool::Mute: return gui::cmd::SetClipsMuted{std::move(clips), !clip_muted(project, clicked)};
        case ClipTool::Colour:
            return gui::cmd::SetClipColor{std::move(clips), gui::cmd::ColorValue{1, colour.red, colour.green, colour.blue}};
    }
    return std::nullopt;
}

}  // namespace daw::editors
