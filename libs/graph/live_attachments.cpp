/*
 * Plain member assignments hand a graph its live handles and one routine trims a track's sources
 * in place, all without locking, so no other thread may use the graph meanwhile.
 */
#include "graph/live_attachments.hpp"

#include <algorithm>

namespace daw::graph {

void set_reference_player(RenderGraph& graph, std::shared_ptr<ReferencePlayer> player) {
    graph.reference = std::move(player);
}

void set_live_midi_target(RenderGraph& graph, model::TrackId track, std::shared_ptr<LiveMidiLink> context) {
    graph.live_track = track;
    graph.live_context = std::move(context);
}

void set_input_capture(RenderGraph& graph, std::shared_ptr<LiveInputLink> capture) {
    graph.input_capture = std::move(capture);
}

void set_recording_tap(RenderGraph& graph, model::TrackId track, SharedTrackTap tap) {
    graph.recording_track = track;
    graph.recording_tap = std::move(tap);
}

void cut_track_sources_at(RenderGraph& graph, model::TrackId track, std::uint64_t frame) {
    for (TrackNode& node : graph.tracks) {
        if (node.track_id != track) continue;
        // Dropping these first keeps the subtraction below from wrapping: with a cut at 1000, a
        // source at 600 lasting 900 frames keeps 400.
        std::erase_if(node.sources, [frame](const ClipSource& s) { return s.start >= frame; });
        for (ClipSource& s : node.sources) s.frames = std::min(s.frames, frame - s.start);
        return;
    }
}

}  // namespace daw::graph
