#include "script/moved_plugins.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "graph/routing.hpp"
#include "graph/swap_plan.hpp"
#include "plugin/hosted_insert.hpp"
#include "script/plugin_instances.hpp"
#include "script/session.hpp"

namespace daw::script {
namespace {

namespace m = model;

struct Twin {
    m::InsertId insert;
    const void* replaced = nullptr;
    RunningPlugin entry;
};

template <class Visit>
void for_each_plugin_node(graph::RenderGraph& g, Visit&& visit) {
    for (graph::TrackNode& track : g.tracks) {
        if (track.instrument) visit(track.instrument->insert);
        for (graph::InsertNode& insert : track.inserts) visit(insert);
    }
    for (graph::InsertNode& insert : g.master_inserts) visit(insert);
}

const plugin::HostedInsert* hosted_node(const graph::InsertNode& insert) {
    return dynamic_cast<const plugin::HostedInsert*>(insert.node.get());
}

// Every plug-in taken in turn gets its twin, or none does.
std::optional<std::vector<Twin>> start_twins(const PluginInstances& instances, const std::vector<const void*>& taken) {
    std::vector<Twin> twins;
    for (const void* instance : taken) {
        const auto found = std::find_if(instances.running.begin(), instances.running.end(),
                                        [&](const auto& e) { return e.second.plugin.get() == instance; });
        if (found == instances.running.end()) return std::nullopt;
        // The window the user works in stays with its instance.
        if (auto editor = found->second.plugin->plugin_editor_state(); !editor || editor->open) return std::nullopt;
        auto twin = start_twin_instance(instances, found->second);
        if (!twin) return std::nullopt;
        twins.push_back({found->first, instance, std::move(*twin)});
    }
    return twins;
}

// `graph` with each replaced instance's nodes running its twin, played as the node was.
std::optional<graph::RenderGraph> with_twins(const graph::RenderGraph& graph, const std::vector<Twin>& twins) {
    graph::RenderGraph out = graph;
    bool hosted = true;
    for_each_plugin_node(out, [&](graph::InsertNode& insert) {
        if (!insert.node) return;
        const auto twin = std::find_if(twins.begin(), twins.end(),
                                       [&](const Twin& t) { return t.replaced == insert.node->instance(); });
        if (twin == twins.end()) return;
        const plugin::HostedInsert* node = hosted_node(insert);
        if (!node) {
            hosted = false;
            return;
        }
        insert.node = std::make_shared<plugin::HostedInsert>(twin->entry.plugin, node->latency() - node->played_behind(),
                                                             node->ahead());
    });
    if (!hosted) return std::nullopt;
    return out;
}

bool runs_any(const graph::TrackNode& track, const std::vector<const void*>& instances) {
    const auto in = [&](const graph::InsertNode& insert) {
        return insert.node && std::find(instances.begin(), instances.end(), insert.node->instance()) != instances.end();
    };
    return (track.instrument && in(track.instrument->insert)) || std::any_of(track.inserts.begin(), track.inserts.end(), in);
}

// Whether every track that ran a replaced instance, or runs a twin, moves as the swap will plan
// it with both sides at once.
bool sides_play_at_once(const graph::SharedRenderGraph& graph, const graph::RenderGraph& playing,
                        const std::vector<Twin>& twins) {
    const graph::SharedRenderGraph held = graph::hold_read_ahead(graph, playing);
    std::vector<const void*> replaced, fresh;
    for (const Twin& twin : twins) {
        replaced.push_back(twin.replaced);
        fresh.push_back(twin.entry.plugin.get());
    }
    const graph::SwapPlan plan = graph::plan_swap(*held, playing);
    return std::all_of(plan.pairs.begin(), plan.pairs.end(), [&](const graph::SwapPlan::Pair& pair) {
        if (!runs_any(playing.tracks[pair.old_track], replaced) && !runs_any(held->tracks[pair.track], fresh)) return true;
        // A changed chain that carries its state over would step; a muted one fades in afresh.
        return pair.beside ? !pair.beside->in_turn : !pair.carry;
    });
}

}  // namespace

graph::SharedRenderGraph give_moved_plugins_hosts(ScriptSession& session, graph::SharedRenderGraph graph,
                                                  const graph::RenderGraph& playing) {
    const std::vector<const void*> taken = graph::instances_in_turn(*graph, playing);
    if (taken.empty()) return graph;
    PluginInstances& instances = session_plugin_instances(session);
    auto twins = start_twins(instances, taken);
    if (!twins) return graph;
    auto patched = with_twins(*graph, *twins);
    if (!patched) return graph;
    auto shared = std::make_shared<const graph::RenderGraph>(std::move(*patched));
    // Twins that would still be taken in turn, or not crossfade at all, end here: they take turns.
    if (!sides_play_at_once(shared, playing, *twins)) return graph;
    for (Twin& twin : *twins) instances.running[twin.insert] = std::move(twin.entry);
    return shared;
}

}  // namespace daw::script
