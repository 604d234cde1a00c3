#pragma once
// A hosted plug-in moved while playing, to another place in its chain or to another track, is one
// instance: the two sides of the swap could only take it in turn, the old place fading out before
// the new one fades in, and the track dips for the chain's latency. Instead the insert goes on in
// a host of its own, started from the plug-in's current state before the swap: the old place
// plays on with the plug-in as it was while the new one fills its pipeline, and the two crossfade.
// The replaced instance ends with the graph that still runs it, once its side has played.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/transport.hpp"
#include "graph/render_graph.hpp"

namespace daw::script {

struct ScriptSession;

// The graph the session swaps in for `playing` while the transport plays: `graph` itself when no
// hosted plug-in would be taken in turn, or when any of them cannot have a host of its own (its
// editor is open, it cannot give its state, its host does not start): then they take turns.
// Otherwise `graph` with each of them on its new host, which the session's table then holds.
graph::SharedRenderGraph give_moved_plugins_hosts(ScriptSession& session, graph::SharedRenderGraph graph,
                                                  const graph::RenderGraph& playing);

// Swaps `graph`, the session's, in on `transport` and returns the new generation. While it plays,
// the plug-ins that move get hosts of their own (give_moved_plugins_hosts), and each such host of
// an instrument is first brought up to where the swap is to take place, run over the track's
// notes from where those still sounding there began (at most half a minute of them, the pedal
// holding some), or from where the running instance was last reset when that is later (a start,
// a seek, a loop's return: the notes sounding there struck there, as it struck them), the swap
// timed for that frame: the old and new instances hold the same voices and their crossfade does
// not dip. A loop's return too near for that is waited for, and the instances brought up after
// it. Where that cannot be (the end on the way, a history too long, a host too slow) the swap
// goes as any, and the instrument strikes its notes afresh there.
engine::TransportResult<std::uint64_t> swap_session_graph(ScriptSession& session, engine::TransportController& transport,
                                                          graph::SharedRenderGraph graph, double tempo,
                                                          std::optional<std::uint64_t> duration);
// The bring-up alone, for `graph` (a prepared swap's) and a transport whose state `transport`
// reads: the frame the swap is to be timed for, or none when no instrument was brought up
// within `time` (the control side waits for it that long at most).
std::optional<std::uint64_t> bring_up_moved_instruments(const graph::RenderGraph& graph,
                                                        const std::function<engine::PlaybackState()>& transport,
                                                        std::chrono::steady_clock::duration time = std::chrono::seconds(1));

}  // namespace daw::script
