#include "script/moved_plugins.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "engine/transport_callback.hpp"
#include "plugin/bring_up.hpp"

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

// Visits every plug-in node with whether it is an instrument.
template <class Visit>
void for_each_plugin_node(graph::RenderGraph& g, Visit&& visit) {
    for (graph::TrackNode& track : g.tracks) {
        if (track.instrument) visit(track.instrument->insert, true);
        for (graph::InsertNode& insert : track.inserts) visit(insert, false);
    }
    for (graph::InsertNode& insert : g.master_inserts) visit(insert, false);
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
    for_each_plugin_node(out, [&](graph::InsertNode& insert, bool instrument) {
        if (!insert.node) return;
        const auto twin = std::find_if(twins.begin(), twins.end(),
                                       [&](const Twin& t) { return t.replaced == insert.node->instance(); });
        if (twin == twins.end()) return;
        const plugin::HostedInsert* node = hosted_node(insert);
        if (!node) {
            hosted = false;
            return;
        }
        auto made = std::make_shared<plugin::HostedInsert>(twin->entry.plugin, node->latency() - node->played_behind(),
                                                           node->ahead());
        // An instrument's twin is brought up to its place before the swap where it can be.
        if (instrument) made->carry_brought_up(std::make_shared<graph::BroughtUp>(), node->plugin()->block());
        insert.node = std::move(made);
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

// The most of a track's notes a new instance is run over, in seconds (the far part of it goes in
// long pieces), and what an ended note's release may still sound for.
constexpr double kLongestHistory = 30.0;
constexpr double kReleaseTail = 0.25;
// How far ahead of playing the swap is timed (the callbacks until it, and the control side's
// work until it is queued), and how far ahead it must still be once the instances are there.
constexpr double kLead = 0.03;
constexpr double kLeeway = 0.01;

struct Bringing {
    const graph::TrackNode& node;
    const plugin::HostedInsert& hosted;
    std::unique_ptr<plugin::BringUp> run;
    bool failed = false;
    bool live_ends_reach = false;  // the graph sends the ends of its live notes to the instrument
};

// Whether the graph's live track drains live input into an instrument, which sends the ends of
// notes it never got to the instrument that holds them: without one, no end would reach a new
// instance given the live notes, and they would hang.
bool live_ends_routed(const graph::RenderGraph& graph) {
    if (!graph.live_context || !graph.live_track) return false;
    return std::any_of(graph.tracks.begin(), graph.tracks.end(), [&](const graph::TrackNode& node) {
        return node.track_id == *graph.live_track && node.instrument && node.instrument->insert.node;
    });
}

std::vector<Bringing> instruments_to_bring(const graph::RenderGraph& graph) {
    std::vector<Bringing> found;
    const bool routed = live_ends_routed(graph);
    for (const graph::TrackNode& node : graph.tracks) {
        if (!node.instrument || !graph::track_takes_part(node)) continue;
        const auto* hosted = dynamic_cast<const plugin::HostedInsert*>(node.instrument->insert.node.get());
        if (hosted && hosted->brought_up_record()) found.push_back({node, *hosted, nullptr, false, routed});
    }
    return found;
}

// The live notes, pedals and other controllers the replaced instance holds, for the new one to
// be given too: none where the notes' ends would not reach it.
plugin::LiveInput live_input_to_give(const Bringing& b) {
    if (!b.live_ends_reach) return {};
    return {b.hosted.replaced_live_notes(), b.hosted.replaced_live_pedals(), b.hosted.replaced_live_controls()};
}

graph::BroughtUp brought_up_record(const Bringing& b) {
    const plugin::LiveInput& live = b.run->live_input();
    return {b.run->from(), b.run->position(), true, live.notes, live.pedals, live.controls};
}

std::uint64_t seconds_of(double seconds, std::uint32_t rate) {
    return static_cast<std::uint64_t>(seconds * static_cast<double>(rate));
}

// Whether playing reaches `at` without a loop's return or the end on the way.
bool plays_on_to(const engine::PlaybackState& state, std::uint64_t at) {
    if (!state.playing || at >= state.end_frame) return false;
    return !state.loop_enabled || state.frame >= state.loop_end || at < state.loop_end;
}

// The frame a swap `lead` frames ahead of playing would take place at, on the callbacks' edges.
std::uint64_t timed_frame(const engine::PlaybackState& state, std::uint64_t lead, std::uint64_t block) {
    return state.frame + (lead + block - 1) / block * block;
}

void run_on(Bringing& b, std::uint64_t at, std::uint64_t block, std::uint32_t rate, double tempo,
            std::chrono::steady_clock::time_point deadline) {
    if (b.failed) return;
    const std::uint64_t to = at + graph::read_ahead(b.node);
    if (!b.run) {
        plugin::LiveInput live = live_input_to_give(b);
        const auto live_from = live.notes.empty() ? std::nullopt : std::optional{live.notes.front().frame};
        const auto start =
            plugin::bring_up_start(b.node.instrument->schedule, to, b.hosted.replaced_struck_from(),
                                   seconds_of(kReleaseTail, rate), seconds_of(kLongestHistory, rate), live_from);
        if (!start) {
            b.failed = true;
            return;
        }
        b.run = std::make_unique<plugin::BringUp>(*b.hosted.plugin(), *b.node.instrument, start->from, tempo,
                                                  start->chased, std::move(live));
    }
    if (!b.run->run_to(to, static_cast<std::size_t>(block), deadline)) b.failed = true;
}

// Whether playing comes back to the loop's start before it reaches `at`.
bool returns_first(const engine::PlaybackState& state, std::uint64_t at) {
    return state.playing && state.loop_enabled && state.loop_start < state.loop_end && state.frame < state.loop_end &&
           at >= state.loop_end;
}

// Waits (a few tens of milliseconds: the return is that near) until playing has come back to the
// loop's start: false when it stopped, went elsewhere or the deadline came first.
bool wait_for_return(const std::function<engine::PlaybackState()>& transport, engine::PlaybackState& state,
                     std::chrono::steady_clock::time_point deadline) {
    const engine::PlaybackState before = state;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state = transport();
        if (!state.playing || !state.loop_enabled || state.loop_start != before.loop_start ||
            state.loop_end != before.loop_end)
            return false;
        if (state.frame < before.frame) return state.frame >= state.loop_start;
    }
    return false;
}

struct Timing {
    std::uint64_t block, lead, leeway;
    std::uint32_t rate;
};

// The instances run on towards a frame ahead of playing: the frame once they are there with room
// to spare; none when playing will not get there as it goes, or they could not, and then whether
// it was a loop's return on the way that came between.
struct Timed {
    std::optional<std::uint64_t> at;
    bool returns_first = false;
};

Timed bring_up_to_a_frame(std::vector<Bringing>& bringing, const graph::RenderGraph& graph,
                          const std::function<engine::PlaybackState()>& transport, engine::PlaybackState& state,
                          const Timing& t, std::chrono::steady_clock::time_point deadline) {
    std::uint64_t at = timed_frame(state, t.lead, t.block);
    // Playing moves on while the instances run: until they are there with room to spare, they
    // run on to a later frame.
    while (plays_on_to(state, at) && std::chrono::steady_clock::now() < deadline) {
        for (Bringing& b : bringing) run_on(b, at, t.block, t.rate, graph.tempo_bpm, deadline);
        if (std::all_of(bringing.begin(), bringing.end(), [](const Bringing& b) { return b.failed; })) return {};
        state = transport();
        if (!plays_on_to(state, at)) break;
        if (state.frame + t.leeway <= at) return {at, false};
        at = std::max(at, timed_frame(state, t.lead, t.block));
    }
    return {std::nullopt, returns_first(state, at)};
}

}  // namespace

std::optional<std::uint64_t> bring_up_moved_instruments(const graph::RenderGraph& graph,
                                                        const std::function<engine::PlaybackState()>& transport,
                                                        std::chrono::steady_clock::duration time) {
    std::vector<Bringing> bringing = instruments_to_bring(graph);
    if (bringing.empty()) return std::nullopt;
    engine::PlaybackState state = transport();
    const std::uint32_t rate = state.sample_rate;
    if (rate == 0) return std::nullopt;
    Timing t;
    t.rate = rate;
    t.block = std::clamp<std::uint64_t>(state.buffer_frames, 1, static_cast<std::uint64_t>(engine::kSubBlockFrames));
    t.lead = seconds_of(kLead, rate) + 2 * t.block;
    t.leeway = seconds_of(kLeeway, rate) + t.block;
    const auto deadline = std::chrono::steady_clock::now() + time;
    Timed timed = bring_up_to_a_frame(bringing, graph, transport, state, t, deadline);
    // A loop's return too near for the swap to come before it: the running instances are struck
    // afresh at the loop's start there, so the new ones are brought up anew after it, from there.
    if (timed.returns_first && wait_for_return(transport, state, deadline)) {
        for (Bringing& b : bringing) {
            b.run.reset();
            b.failed = false;
        }
        timed = bring_up_to_a_frame(bringing, graph, transport, state, t, deadline);
    }
    if (!timed.at) return std::nullopt;
    for (const Bringing& b : bringing)
        if (!b.failed) *b.hosted.brought_up_record() = brought_up_record(b);
    return timed.at;
}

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

engine::TransportResult<std::uint64_t> swap_session_graph(ScriptSession& session, engine::TransportController& transport,
                                                          graph::SharedRenderGraph graph, double tempo,
                                                          std::optional<std::uint64_t> duration) {
    const bool playing = transport.graph && transport.state.read().playing;
    if (playing) graph = give_moved_plugins_hosts(session, std::move(graph), *transport.graph);
    auto prepared = engine::prepare_graph_swap(transport, std::move(graph), tempo, duration);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    // An edit that goes in as several swaps is not timed: those queued behind the first would
    // end its wait.
    const bool timed = playing && prepared->steps.size() == 1;
    const auto at = timed ? bring_up_moved_instruments(*prepared->steps.front().graph,
                                                       [&] { return engine::read_transport_state(transport); })
                          : std::nullopt;
    return engine::queue_graph_swap(transport, std::move(*prepared), at);
}

}  // namespace daw::script
