/*
 * Turns a finished drag into at most one command and leaves sending it to the caller. The audio
 * and MIDI paths share an order of tests: special drops and edge drags return first, and what
 * remains is a move or copy of the clip's body. Body moves get their clip list from
 * selection_moves, so the selection can travel with the dragged clip; edge drags concern the
 * dragged clip alone.
 */
#include "arrange/release.hpp"

#include <algorithm>

namespace daw::arrange {

namespace cmd = gui::cmd;

namespace {

bool is_midi_clip(const model::Project& project, std::uint64_t id) {
    for (const model::Track& t : project.tracks)
        for (const model::MidiClip& c : t.midi_clips)
            if (c.id.value == id) return true;
    return false;
}

// Keeps the order and start times but drops each move's target track, since the clips go to a
// track that does not exist yet.
std::vector<std::pair<ClipId, double>> placements(const std::vector<cmd::ClipMove>& moves) {
    std::vector<std::pair<ClipId, double>> out;
    out.reserve(moves.size());
    for (const cmd::ClipMove& m : moves) out.emplace_back(ClipId{m.clip}, m.start_sec);
    return out;
}

}  // namespace

std::optional<gui::GuiCommand> audio_drag_release(const model::Project& project, const ClipSelection& selection,
                                                  const AudioDrag& drag, bool over_row, bool alt) {
    const model::Clip& clip = drag.clip;
    // Tested before over_row, because a drop below the last track is not over a row and would
    // otherwise send nothing.
    if (drag.below_last_track && drag.zone == Zone::Body) {
        std::vector<cmd::ClipMove> moves = selection_moves(project, selection, clip.id, drag.origin, drag.new_start);
        // The selection may mix clip kinds; MIDI clips are taken out so that an audio drop does
        // not carry them to the new track.
        std::erase_if(moves, [&](const cmd::ClipMove& m) { return is_midi_clip(project, m.clip); });
        return cmd::ClipsToNewTrack{placements(moves), drag.origin, alt};
    }
    if (!over_row) return std::nullopt;
    const bool start_changed = drag.new_start != clip.timeline_start_sec;
    const bool length_changed = drag.new_length != clip.duration_sec;
    // Edge drags come here, and so do body drags that kept both track and start. A clip dragged
    // from 4 s back to 4 s on its own track sends nothing unless it was stretched, while the same
    // start on another track goes on to the move below.
    if (drag.zone != Zone::Body || (!start_changed && drag.target == drag.origin)) {
        // Stretch is tested before trim, so a stretched edge changes the clip's size and leaves
        // new_offset unused.
        if (drag.stretch && (start_changed || length_changed))
            return cmd::SizeClip{clip.id, drag.new_start, drag.new_length};
        if (drag.zone != Zone::Body && (start_changed || length_changed))
            return cmd::TrimClip{clip.id, drag.new_start, drag.new_offset, drag.new_length};
        return std::nullopt;
    }
    std::vector<cmd::ClipMove> moves = selection_moves(project, selection, clip.id, drag.target, drag.new_start);
    if (alt) return cmd::CopyClips{std::move(moves)};
    // The single move is built from the drag itself, so it also holds when the list is empty.
    if (moves.size() < 2) return cmd::MoveClip{clip.id, drag.target, drag.new_start};
    return cmd::MoveClips{std::move(moves)};
}

std::optional<gui::GuiCommand> midi_drag_release(const model::Project& project, const ClipSelection& selection,
                                                 const MidiDrag& drag, bool alt) {
    if (drag.state == MidiDrag::State::Ended) return std::nullopt;
    // Tested before the drop below the last track, so a resize that ends down there still only
    // changes the length.
    if (drag.zone == Zone::RightEdge) {
        if (drag.new_length == drag.length) return std::nullopt;
        return cmd::ResizeMidiClip{drag.clip.value, drag.new_length};
    }
    // Comes before the unchanged test: a clip dropped below the last track at its old start still
    // gets a new track.
    if (drag.state == MidiDrag::State::BelowLastTrack) {
        const auto moves = selection_moves(project, selection, drag.clip, drag.origin, drag.new_start);
        return cmd::ClipsToNewTrack{placements(moves), drag.origin, alt};
    }
    if (drag.target == drag.origin && drag.new_start == drag.start) return std::nullopt;
    std::vector<cmd::ClipMove> moves = selection_moves(project, selection, drag.clip, drag.target, drag.new_start);
    if (alt) return cmd::CopyClips{std::move(moves)};
    if (moves.size() < 2) return cmd::MoveMidiClip{drag.clip.value, drag.target, drag.new_start};
    return cmd::MoveClips{std::move(moves)};
}

std::optional<gui::GuiCommand> video_drag_release(const model::Project& project, const ClipSelection& selection,
                                                  const VideoDrag& drag) {
    switch (drag.mode) {
    case VideoDrag::Mode::Ended: return std::nullopt;
    case VideoDrag::Mode::Copy:
        // A copy takes only the dragged clip, not the selection, and is sent even when track and
        // start are unchanged. A copy drag on an edge leaves the switch and ends as a trim.
        if (drag.zone == Zone::Body)
            return cmd::CopyClips{{{drag.clip.value, drag.target, drag.new_start}}};
        break;
    case VideoDrag::Mode::Move: break;
    }
    if (drag.zone != Zone::Body) {
        if (drag.new_start == drag.start && drag.new_offset == drag.offset && drag.new_length == drag.length)
            return std::nullopt;
        return cmd::TrimClip{drag.clip, drag.new_start, drag.new_offset, drag.new_length};
    }
    if (drag.target == drag.origin && drag.new_start == drag.start) return std::nullopt;
    return cmd::MoveClips{selection_moves(project, selection, drag.clip, drag.target, drag.new_start)};
}

}  // namespace daw::arrange
