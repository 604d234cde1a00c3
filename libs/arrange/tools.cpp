#include "arrange/tools.hpp"

#include <algorithm>

namespace daw::arrange {

namespace cmd = gui::cmd;

namespace {

std::optional<bool> clip_muted(const model::Project& project, ClipId id) {
    for (const model::Track& t : project.tracks) {
        for (const model::Clip& c : t.clips)
            if (c.id == id) return c.muted;
        for (const model::MidiClip& c : t.midi_clips)
            if (c.id == id) return c.muted;
        for (const model::VideoClip& c : t.video_clips)
            if (c.id == id) return c.muted;
    }
    return std::nullopt;
}

}  // namespace

// Every tool past Mute paints: the transport may offer more than one colour.
bool tool_takes_clips(std::uint8_t tool) { return tool >= kToolScissors; }

std::vector<ClipId> tool_clips(const ClipSelection& selection, ClipId clip) {
    if (!is_selected(selection, clip)) return {clip};
    std::vector<ClipId> clips = selection;
    std::sort(clips.begin(), clips.end());
    return clips;
}

std::optional<gui::GuiCommand> clip_tool_command(const model::Project& project, const ClipSelection& selection,
                                                 std::uint8_t tool, ClipId clip, double at, model::Color paint) {
    const std::optional<bool> muted = clip_muted(project, clip);
    if (!muted) return std::nullopt;
    switch (tool) {
    case kToolSelect:
    case kToolStretch: return std::nullopt;
    case kToolScissors: return cmd::SplitClips{tool_clips(selection, clip), at};
    case kToolMute: return cmd::SetClipsMuted{tool_clips(selection, clip), !*muted};
    default: return cmd::SetClipColor{tool_clips(selection, clip), {1, paint.red, paint.green, paint.blue}};
    }
}

}  // namespace daw::arrange
