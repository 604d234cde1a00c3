#pragma once
// The live handles a playback graph carries (reference player, live MIDI target, input capture,
// recording tap), attached by the session to a freshly built graph before the engine plays it,
// and the cut of a recording track's sources where the recording began.
#include <cstdint>
#include <memory>

#include "graph/live_input.hpp"
#include "graph/midi_queue.hpp"
#include "graph/reference_player.hpp"
#include "graph/render_graph.hpp"

namespace daw::graph {

// Each replaces the attachment and releases the handle held before.
void set_reference_player(RenderGraph& graph, std::shared_ptr<ReferencePlayer> player);
void set_live_midi_target(RenderGraph& graph, model::TrackId track, std::shared_ptr<LiveMidiLink> context);
void set_input_capture(RenderGraph& graph, std::shared_ptr<LiveInputLink> capture);
void set_recording_tap(RenderGraph& graph, model::TrackId track, SharedTrackTap tap);

// On the first node of `track`: drops every source starting at or after `frame` and shortens the
// others to end at `frame` at the latest. Nothing happens when no node has that ID.
void cut_track_sources_at(RenderGraph& graph, model::TrackId track, std::uint64_t frame);

}  // namespace daw::graph
