#pragma once
// A hosted plug-in moved while playing, to another place in its chain or to another track, is one
// instance: the two sides of the swap could only take it in turn, the old place fading out before
// the new one fades in, and the track dips for the chain's latency. Instead the insert goes on in
// a host of its own, started from the plug-in's current state before the swap: the old place
// plays on with the plug-in as it was while the new one fills its pipeline, and the two crossfade.
// The replaced instance ends with the graph that still runs it, once its side has played.
#include "graph/render_graph.hpp"

namespace daw::script {

struct ScriptSession;

// The graph the session swaps in for `playing` while the transport plays: `graph` itself when no
// hosted plug-in would be taken in turn, or when any of them cannot have a host of its own (its
// editor is open, it cannot give its state, its host does not start): then they take turns.
// Otherwise `graph` with each of them on its new host, which the session's table then holds.
graph::SharedRenderGraph give_moved_plugins_hosts(ScriptSession& session, graph::SharedRenderGraph graph,
                                                  const graph::RenderGraph& playing);

}  // namespace daw::script
