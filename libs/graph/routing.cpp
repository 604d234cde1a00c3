#include "graph/routing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>

#include "graph/processor.hpp"
#include "graph/swap_plan.hpp"
#include "model/queries.hpp"
#include "model/track.hpp"

namespace daw::graph {
namespace {

struct Feed {
    std::uint64_t consumer = 0;
    std::uint64_t insert = 0;
    bool pre_fader = true;
};

std::uint64_t saturating_lane_frames(double seconds, std::uint32_t rate) {
    const double x = std::round(static_cast<double>(rate) * seconds);
    if (!(x > 0.0)) return 0;
    if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}

// pre(c, k): the instrument's latency plus the latencies of c's inserts before k.
std::uint64_t latency_before(const TrackNode& node, std::uint64_t k) {
    std::uint64_t sum = node.instrument ? node.instrument->insert.latency : 0;
    for (std::uint64_t i = 0; i < k && i < node.inserts.size(); ++i) sum += node.inserts[i].latency;
    return sum;
}

// Steps 4.6 to 4.8 for one node whose destinations are already compensated: its downstream
// latency, the largest of its paths' and `floor`, and each path's delay up to it.
void compensate_node(TrackNode& node, const std::vector<TrackNode>& nodes, std::uint64_t master_latency,
                     std::uint64_t floor) {
    const bool no_main = node.no_main_output;
    std::uint64_t main_latency = 0;
    if (!no_main)
        main_latency = node.bus_output ? nodes[*node.bus_output].latency + nodes[*node.bus_output].downstream_latency
                                       : master_latency;
    std::uint64_t d = 0;
    if (!no_main) d = main_latency;
    for (const SendLink& s : node.sends) d = std::max(d, nodes[s.target].latency + nodes[s.target].downstream_latency);
    auto tap_path = [&](const SidechainTap& tap) {
        const TrackNode& c = nodes[tap.consumer];
        return c.downstream_latency + c.latency - latency_before(c, tap.insert);
    };
    for (const SidechainTap& tap : node.sidechain_taps) d = std::max(d, tap_path(tap));
    if (!no_main || !node.sends.empty() || !node.sidechain_taps.empty()) d = std::max(d, floor);
    for (SendLink& s : node.sends) s.delay = d - nodes[s.target].latency - nodes[s.target].downstream_latency;
    for (SidechainTap& tap : node.sidechain_taps) tap.delay = d - tap_path(tap);
    node.output_delay = no_main ? 0 : d - main_latency;
    node.downstream_latency = d;
}

// Whether a node's own chain is played behind the graph: a hosted instrument or insert given a lead.
bool chain_played_behind(const TrackNode& node) {
    const auto behind = [](const InsertNode& insert) { return insert.node && insert.node->played_behind() > 0; };
    return (node.instrument && behind(node.instrument->insert)) ||
           std::any_of(node.inserts.begin(), node.inserts.end(), behind);
}

// The nodes left out of the mix that run on unheard, so that a chain played behind the graph is
// in step when they come back and coming back changes no path. Left out: inactive so far, or
// every place it goes to left out (none of its side-chains heard). Of those, what runs: a chain
// played behind the graph, what such a chain feeds (heard or not: a muted bus after a hosted
// track runs whether the track is muted or not) and what feeds one that runs. An unmuted
// side-chain source is left to feed its side-chains alone, as the routing gives it.
std::vector<bool> left_out_running(const std::vector<TrackNode>& nodes, const std::vector<bool>& muted,
                                   const std::vector<std::vector<std::uint64_t>>& targets,
                                   const std::vector<std::vector<Feed>>& feeds) {
    const std::size_t n = nodes.size();
    std::vector<bool> out(n), behind(n), may(n), runs(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = !nodes[i].active;
        behind[i] = chain_played_behind(nodes[i]);
    }
    const auto goes_nowhere = [&](std::size_t i) {
        const auto left_out = [&](std::uint64_t t) { return t >= n || out[t]; };
        const auto heard_side = [&](const Feed& f) { return f.consumer < n && !out[f.consumer]; };
        return !targets[i].empty() && std::all_of(targets[i].begin(), targets[i].end(), left_out) &&
               std::none_of(feeds[i].begin(), feeds[i].end(), heard_side);
    };
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = 0; i < n; ++i)
            if (!out[i] && goes_nowhere(i)) out[i] = grew = true;
    }
    for (std::size_t i = 0; i < n; ++i) {
        may[i] = out[i] && (muted[i] || feeds[i].empty());
        runs[i] = may[i] && behind[i];
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = 0; i < n; ++i)
            for (std::uint64_t t : targets[i]) {
                if (t >= n) continue;
                if ((runs[i] || behind[i]) && may[t] && !runs[t]) runs[t] = grew = true;
                if (runs[t] && may[i] && !runs[i]) runs[i] = grew = true;
            }
    }
    return runs;
}

// Whether anything a node gives is heard other than through nodes that run unheard.
bool reaches_the_mix(const TrackNode& node, const std::vector<bool>& unheard) {
    const auto heard = [&](std::uint64_t t) { return t >= unheard.size() || !unheard[t]; };
    if (!node.no_main_output && (!node.bus_output || heard(*node.bus_output))) return true;
    return std::any_of(node.sends.begin(), node.sends.end(), [&](const SendLink& s) { return heard(s.target); }) ||
           std::any_of(node.sidechain_taps.begin(), node.sidechain_taps.end(),
                       [&](const SidechainTap& t) { return heard(t.consumer); });
}

}  // namespace

AutomationLane automation_lane_from_points(const model::AutomationLane& points, std::uint32_t sample_rate, bool hold) {
    AutomationLane lane;
    lane.hold = hold;
    lane.points.reserve(points.size());
    bool curved = false;
    for (const model::AutomationPoint& p : points) {
        lane.points.push_back({saturating_lane_frames(p.time_sec, sample_rate), p.value});
        if (p.curve != 0.0) curved = true;  // NaN counts as curved
    }
    if (curved)
        for (const model::AutomationPoint& p : points) lane.curves.push_back(p.curve);
    return lane;
}

void route_graph(const model::Project& project, std::vector<TrackNode>& nodes,
                 std::span<const InsertNode> master_inserts, bool any_soloed) {
    const std::size_t n = nodes.size();
    std::map<model::TrackId, std::uint64_t> index_of;
    for (std::size_t i = 0; i < n; ++i) index_of.emplace(nodes[i].track_id, i);
    auto find_index = [&](model::TrackId id) -> std::optional<std::uint64_t> {
        auto it = index_of.find(id);
        if (it == index_of.end()) return std::nullopt;
        return it->second;
    };
    std::vector<const model::Track*> tracks(n, nullptr);
    std::vector<bool> muted(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        tracks[i] = model::project_track_by_id(project, nodes[i].track_id);
        muted[i] = tracks[i] && model::track_static_mute(project, *tracks[i]);
    }

    // 1. Side-chain feeds, by source node.
    std::vector<std::vector<Feed>> feeds(n);
    for (std::size_t c = 0; c < n; ++c) {
        for (std::size_t k = 0; k < nodes[c].inserts.size(); ++k) {
            const auto& sc = nodes[c].inserts[k].sidechain;
            if (!sc) continue;
            if (auto s = find_index(sc->source)) feeds[*s].push_back({c, k, sc->pre_fader});
        }
    }

    auto output_index = [&](std::size_t i) -> std::optional<std::uint64_t> {
        if (!tracks[i] || !tracks[i]->output) return std::nullopt;
        return find_index(*tracks[i]->output);
    };

    // Where each node's main output and unmuted sends go.
    std::vector<std::vector<std::uint64_t>> targets(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!tracks[i]) continue;
        if (auto b = output_index(i)) targets[i].push_back(*b);
        for (const model::TrackSend& send : tracks[i]->sends) {
            if (send.muted) continue;
            if (auto t = find_index(send.target)) targets[i].push_back(*t);
        }
    }

    // 2. Solo.
    if (any_soloed) {
        std::vector<bool> soloed(n, false), heard(n, false), feeding(n, false);
        for (std::size_t i = 0; i < n; ++i)
            if (tracks[i]) soloed[i] = model::track_soloed_in_folders(project, *tracks[i]);
        heard = soloed;
        for (std::size_t i = 0; i < n; ++i)
            if (heard[i])
                for (std::uint64_t t : targets[i]) heard[t] = true;
        for (std::size_t i = 0; i < n; ++i) feeding[i] = soloed[i] && tracks[i] && tracks[i]->bus.has_value();
        for (std::size_t i = n; i-- > 0;)
            for (std::uint64_t t : targets[i])
                if (feeding[t]) feeding[i] = true;
        for (std::size_t i = 0; i < n; ++i) nodes[i].active = muted[i] ? false : (heard[i] || feeding[i]);
    }

    // A mute silences what a track gives; where plug-ins are played behind the graph, they run on.
    const std::vector<bool> unheard = left_out_running(nodes, muted, targets, feeds);
    for (std::size_t i = 0; i < n; ++i)
        if (unheard[i]) nodes[i].active = true;

    // 3. Side-chain activation.
    std::vector<bool> sidechain_only(n, false);
    for (std::size_t i = n; i-- > 0;) {
        for (const Feed& f : feeds[i]) {
            if (!nodes[f.consumer].active) continue;
            if (!nodes[i].active && !muted[i]) {
                nodes[i].active = true;
                sidechain_only[i] = true;
            }
            break;
        }
    }

    std::uint64_t master_latency = 0;
    for (const InsertNode& insert : master_inserts) master_latency += insert.latency;

    // 4. Outputs, sends, taps and latency compensation, destinations first.
    for (std::size_t i = n; i-- > 0;) {
        TrackNode& node = nodes[i];
        const std::optional<std::uint64_t> b = output_index(i);
        const bool target_inactive = b && !nodes[*b].active;

        std::vector<SendLink> sends;
        if (tracks[i] && !sidechain_only[i]) {
            for (const model::TrackSend& send : tracks[i]->sends) {
                if (send.muted) continue;
                auto t = find_index(send.target);
                if (!t || !nodes[*t].active) continue;
                SendLink link;
                link.target = *t;
                link.gain = db_to_gain(send.gain_db);
                link.pre_fader = send.pre_fader;
                auto lane = tracks[i]->automation.find(model::MixerParam::send(send.target));
                if (lane != tracks[i]->automation.end() && !lane->second.empty())
                    link.automation = automation_lane_from_points(lane->second, project.sample_rate, false);
                sends.push_back(std::move(link));
            }
        }
        const bool no_main = sidechain_only[i] ? true : target_inactive;

        std::vector<SidechainTap> taps;
        for (const Feed& f : feeds[i])
            if (nodes[f.consumer].active) taps.push_back({f.consumer, f.insert, 0, f.pre_fader});

        const bool routes_to_bus = !no_main && b && nodes[*b].active;
        node.bus_output = routes_to_bus ? std::optional<std::uint64_t>(*b) : std::nullopt;

        node.sends = std::move(sends);
        node.sidechain_taps = std::move(taps);
        node.no_main_output = no_main;
        compensate_node(node, nodes, master_latency, 0);
        if (no_main && node.sends.empty() && node.sidechain_taps.empty()) node.active = false;
        node.left_out = unheard[i] && node.active;
        const bool muted_itself = tracks[i] && tracks[i]->muted && !tracks[i]->automation.contains(model::MixerParam::mute());
        node.silenced = node.left_out && (muted_itself || reaches_the_mix(node, unheard));
    }
}

namespace {

// How far ahead of the output a node gives element k of its chain its frames (0: the instrument,
// k > 0: insert k - 1), and the instance there.
std::uint64_t element_position(const TrackNode& node, std::size_t k) {
    const std::uint64_t ahead = node.latency + node.downstream_latency;
    if (k == 0) return ahead;
    const std::uint64_t before = latency_before(node, k - 1);
    return ahead > before ? ahead - before : 0;
}

const InsertNode* element(const TrackNode& node, std::size_t k) {
    if (k == 0) return node.instrument ? &node.instrument->insert : nullptr;
    return &node.inserts[k - 1];
}

const void* element_instance(const TrackNode& node, std::size_t k) {
    const InsertNode* insert = element(node, k);
    return insert ? instance_of(*insert) : nullptr;
}

std::uint64_t element_latency(const TrackNode& node, std::size_t k) {
    const InsertNode* insert = element(node, k);
    return insert ? insert->latency : 0;
}


// The downstream latency that keeps a node where it was: its first plug-in instance that ran
// before at the frames it was given, or else the whole chain's read-ahead. An instance whose own
// latency changed (it restarted) is passed over: what follows it keeps its frames, and the
// frames its pipeline no longer holds are given to it again, so its output neither skips nor
// goes silent. One whose pipeline plays on (plays_on) keeps its frames as one unchanged does:
// what it gave at the old timing moves to the new one over the swap (carry_track_state).
std::uint64_t read_ahead_floor(const TrackNode& node, const TrackNode* was) {
    if (!was) return 0;
    bool passed = false;
    for (std::size_t k = 0; k <= node.inserts.size(); ++k) {
        const void* instance = element_instance(node, k);
        if (!instance) continue;
        for (std::size_t j = 0; j <= was->inserts.size(); ++j) {
            if (element_instance(*was, j) != instance) continue;
            if (element_latency(*was, j) != element_latency(node, k) && !plays_on(*element(node, k), *element(*was, j))) {
                passed = true;
                continue;
            }
            const std::uint64_t at = element_position(*was, j), tail = element_position(node, k) - node.downstream_latency;
            return at > tail ? at - tail : 0;
        }
    }
    // Only a restarted instance: the chain's output keeps its frames.
    if (passed) return was->downstream_latency;
    const std::uint64_t ahead = was->latency + was->downstream_latency;
    return ahead > node.latency ? ahead - node.latency : 0;
}

}  // namespace

SharedRenderGraph hold_read_ahead(SharedRenderGraph graph, const RenderGraph& previous) {
    std::map<std::uint64_t, const TrackNode*> before;
    for (const TrackNode& node : previous.tracks)
        if (node.active) before.emplace(node.track_id.value, &node);
    const auto was = [&](const TrackNode& node) -> const TrackNode* {
        const auto found = before.find(node.track_id.value);
        return found == before.end() ? nullptr : found->second;
    };
    // Without a track that would be given its frames later than before, every floor is met already.
    if (std::none_of(graph->tracks.begin(), graph->tracks.end(), [&](const TrackNode& node) {
            return node.active && read_ahead_floor(node, was(node)) > node.downstream_latency;
        }))
        return graph;
    auto held = std::make_shared<RenderGraph>(*graph);
    std::uint64_t master_latency = 0;
    for (const InsertNode& insert : held->master_inserts) master_latency += insert.latency;
    std::vector<TrackNode>& nodes = held->tracks;
    for (std::size_t i = nodes.size(); i-- > 0;)
        if (nodes[i].active) compensate_node(nodes[i], nodes, master_latency, read_ahead_floor(nodes[i], was(nodes[i])));
    return held;
}

namespace {

SharedRenderGraph with_master_chain(const RenderGraph& graph, std::vector<InsertNode> inserts) {
    auto out = std::make_shared<RenderGraph>(graph);
    out->master_inserts = std::move(inserts);
    const std::uint64_t latency = chain_latency(out->master_inserts);
    std::vector<TrackNode>& nodes = out->tracks;
    for (std::size_t i = nodes.size(); i-- > 0;) compensate_node(nodes[i], nodes, latency, 0);
    return out;
}

// Per insert of `now`: whether it is one of `was`, kept in order (same instance, same latency).
std::optional<std::vector<bool>> kept_inserts(std::span<const InsertNode> now, std::span<const InsertNode> was) {
    std::vector<bool> kept(now.size(), false);
    std::size_t j = 0;
    for (std::size_t i = 0; i < now.size() && j < was.size(); ++i)
        if (instance_of(now[i]) && instance_of(now[i]) == instance_of(was[j]) && now[i].latency == was[j].latency) {
            kept[i] = true;
            ++j;
        }
    if (j != was.size()) return std::nullopt;
    return kept;
}

}  // namespace

std::vector<SharedRenderGraph> master_steps(const RenderGraph& graph, const RenderGraph& previous) {
    const std::span<const InsertNode> now(graph.master_inserts), was(previous.master_inserts);
    if (chain_latency(now) <= chain_latency(was) + kLongestGap) return {};
    const std::optional<std::vector<bool>> kept = kept_inserts(now, was);
    if (!kept) return {};
    // A plug-in that comes from a track has no pipeline to fill afresh: it would not step.
    const auto running = running_instances(previous);
    std::vector<bool> in = *kept;
    std::vector<SharedRenderGraph> steps;
    std::uint64_t step = 0;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if ((*kept)[i]) continue;
        if (now[i].latency > kLongestGap || running.contains(instance_of(now[i]))) return {};
        if (step + now[i].latency > kLongestGap) {
            std::vector<InsertNode> chain;
            for (std::size_t k = 0; k < now.size(); ++k)
                if (in[k]) chain.push_back(now[k]);
            steps.push_back(with_master_chain(graph, std::move(chain)));
            step = 0;
        }
        in[i] = true;
        step += now[i].latency;
    }
    return steps;
}

namespace {

// The node of `previous` (its first of that ID) for each of `graph`'s, where there is one.
std::vector<const TrackNode*> previous_nodes(const RenderGraph& graph, const RenderGraph& previous) {
    std::map<std::uint64_t, const TrackNode*> by_id;
    for (const TrackNode& node : previous.tracks) by_id.emplace(node.track_id.value, &node);
    std::vector<const TrackNode*> found;
    for (const TrackNode& node : graph.tracks) {
        const auto it = by_id.find(node.track_id.value);
        found.push_back(it == by_id.end() ? nullptr : it->second);
    }
    return found;
}

// Whether a node's sound changed as it was given its frames sooner, by no more than a gap fills,
// for something that follows it.
bool changed_as_it_grew(const TrackNode& node, const TrackNode* was, std::span<const std::uint64_t> moved) {
    if (!was || !track_takes_part(node) || !track_takes_part(*was)) return false;
    if (node.downstream_latency <= was->downstream_latency || node.downstream_latency - was->downstream_latency > kLongestGap)
        return false;
    const std::optional<TrackNode> reordered = in_new_order(*was, moved);
    return !compensation_growth(node, reordered ? *reordered : *was);
}

// Where insert k of `was` is among the inserts of `now` (a plug-in restarted for a side-chain set
// or cleared is another instance, but the same insert).
std::optional<std::size_t> same_insert_at(const TrackNode& was, std::uint64_t k, const TrackNode& now) {
    if (k >= was.inserts.size() || was.inserts[k].insert_id.value == 0) return std::nullopt;
    for (std::size_t i = 0; i < now.inserts.size(); ++i)
        if (now.inserts[i].insert_id == was.inserts[k].insert_id) return i;
    return std::nullopt;
}

// `was` in `graph`'s indices: where its outputs still lead. None when one of them is gone, a
// plug-in it feeds a side input takes that from elsewhere now, or another graph's plug-in latency
// is not the one it had.
std::optional<TrackNode> restored(const TrackNode& was, const RenderGraph& graph, const RenderGraph& previous,
                                  const std::map<const void*, std::uint64_t>& latencies) {
    std::map<std::uint64_t, std::uint64_t> index_of;
    for (std::size_t i = 0; i < graph.tracks.size(); ++i) index_of.emplace(graph.tracks[i].track_id.value, i);
    const auto moved = [&](std::uint64_t old) -> std::optional<std::uint64_t> {
        if (old >= previous.tracks.size()) return std::nullopt;
        const auto it = index_of.find(previous.tracks[old].track_id.value);
        if (it == index_of.end() || !graph.tracks[it->second].active) return std::nullopt;
        return it->second;
    };
    const auto same_latency = [&](const InsertNode& insert) {
        const auto it = latencies.find(instance_of(insert));
        return it == latencies.end() || it->second == insert.latency;
    };
    if (was.instrument && !same_latency(was.instrument->insert)) return std::nullopt;
    if (!std::all_of(was.inserts.begin(), was.inserts.end(), same_latency)) return std::nullopt;
    TrackNode kept = was;
    if (was.bus_output) {
        kept.bus_output = moved(*was.bus_output);
        if (!kept.bus_output) return std::nullopt;
    }
    for (SendLink& send : kept.sends) {
        const auto target = moved(send.target);
        if (!target) return std::nullopt;
        send.target = *target;
    }
    // A tap still feeds the same insert, which still takes its side input from this track.
    for (SidechainTap& tap : kept.sidechain_taps) {
        const auto consumer = moved(tap.consumer);
        if (!consumer) return std::nullopt;
        const std::optional<std::size_t> at = same_insert_at(previous.tracks[tap.consumer], tap.insert, graph.tracks[*consumer]);
        const InsertNode* insert = at ? &graph.tracks[*consumer].inserts[*at] : nullptr;
        if (!insert || !insert->sidechain || insert->sidechain->source != was.track_id ||
            insert->sidechain->pre_fader != tap.pre_fader)
            return std::nullopt;
        tap.consumer = *consumer;
        tap.insert = *at;
    }
    return kept;
}

// Whether no plug-in instance runs in two places of a graph.
bool instances_run_once(const RenderGraph& graph) {
    std::set<const void*> seen;
    const auto once = [&](const InsertNode& insert) { return !instance_of(insert) || seen.insert(instance_of(insert)).second; };
    for (const TrackNode& node : graph.tracks) {
        if (!track_takes_part(node)) continue;
        if (node.instrument && !once(node.instrument->insert)) return false;
        if (!std::all_of(node.inserts.begin(), node.inserts.end(), once)) return false;
    }
    return std::all_of(graph.master_inserts.begin(), graph.master_inserts.end(), once);
}

}  // namespace

std::optional<SharedRenderGraph> growth_before_changes(const RenderGraph& graph, const RenderGraph& previous) {
    const std::vector<const TrackNode*> was = previous_nodes(graph, previous);
    const std::vector<std::uint64_t> moved = new_indices(previous, graph);
    std::map<const void*, std::uint64_t> latencies;
    for (const TrackNode& node : graph.tracks) {
        if (node.instrument) latencies.emplace(instance_of(node.instrument->insert), node.instrument->insert.latency);
        for (const InsertNode& insert : node.inserts) latencies.emplace(instance_of(insert), insert.latency);
    }
    for (const InsertNode& insert : graph.master_inserts) latencies.emplace(instance_of(insert), insert.latency);
    auto step = std::make_shared<RenderGraph>(graph);
    const std::uint64_t master_latency = chain_latency(step->master_inserts);
    bool any = false;
    // Destinations first: a node's compensation reads theirs.
    for (std::size_t i = graph.tracks.size(); i-- > 0;) {
        const TrackNode& now = graph.tracks[i];
        if (!changed_as_it_grew(now, was[i], moved)) continue;
        std::optional<TrackNode> kept = restored(*was[i], graph, previous, latencies);
        if (!kept) return std::nullopt;
        compensate_node(*kept, step->tracks, master_latency, now.downstream_latency);
        // Given its frames as far ahead as in `graph`, or the next step would move it again.
        if (read_ahead(*kept) != read_ahead(now)) return std::nullopt;
        step->tracks[i] = std::move(*kept);
        any = true;
    }
    if (!any || !instances_run_once(*step)) return std::nullopt;
    return step;
}

std::optional<SharedRenderGraph> lead_before_growth(const RenderGraph& graph, const RenderGraph& previous) {
    // Everything grows by what the master grew; that is a silence of its own (plan_swap).
    if (chain_latency(graph.master_inserts) > chain_latency(previous.master_inserts) + kLongestGap) return std::nullopt;
    std::map<std::uint64_t, const TrackNode*> now_of;
    for (const TrackNode& node : graph.tracks) now_of.emplace(node.track_id.value, &node);
    auto step = std::make_shared<RenderGraph>(previous);
    const std::uint64_t master_latency = chain_latency(step->master_inserts);
    bool any = false;
    for (std::size_t j = step->tracks.size(); j-- > 0;) {
        TrackNode& was = step->tracks[j];
        if (!was.active) continue;
        std::uint64_t floor = was.downstream_latency;
        const auto found = now_of.find(was.track_id.value);
        const TrackNode* now = found == now_of.end() ? nullptr : found->second;
        if (now && track_takes_part(*now) && track_takes_part(was) && now->downstream_latency > floor + kLongestGap) {
            if (now->downstream_latency > floor + 2 * kLongestGap) return std::nullopt;
            floor = now->downstream_latency - kLongestGap;
            any = true;
        }
        compensate_node(was, step->tracks, master_latency, floor);
    }
    if (!any) return std::nullopt;
    return step;
}

namespace {

// Whether the insert a tap of `source` feeds in `previous` stays on its track in `graph` and takes
// its side input from another track there, or from none.
bool tap_leaves(const SidechainTap& tap, const TrackNode& source, const RenderGraph& previous,
                const std::map<std::uint64_t, const TrackNode*>& now_of) {
    if (tap.consumer >= previous.tracks.size()) return false;
    const TrackNode& was = previous.tracks[tap.consumer];
    const auto found = now_of.find(was.track_id.value);
    if (found == now_of.end() || !track_takes_part(*found->second)) return false;
    const std::optional<std::size_t> at = same_insert_at(was, tap.insert, *found->second);
    if (!at) return false;
    const InsertNode& insert = found->second->inserts[*at];
    return !insert.sidechain || insert.sidechain->source != source.track_id;
}

}  // namespace

std::optional<SharedRenderGraph> taps_out_before_changes(const RenderGraph& graph, const RenderGraph& previous) {
    std::map<std::uint64_t, const TrackNode*> now_of;
    for (const TrackNode& node : graph.tracks) now_of.emplace(node.track_id.value, &node);
    auto step = std::make_shared<RenderGraph>(previous);
    bool any = false;
    for (TrackNode& source : step->tracks) {
        std::vector<SidechainTap>& taps = source.sidechain_taps;
        const auto gone = std::remove_if(taps.begin(), taps.end(),
                                         [&](const SidechainTap& tap) { return tap_leaves(tap, source, previous, now_of); });
        if (gone == taps.end()) continue;
        taps.erase(gone, taps.end());
        // Heard only through the side-chain, it feeds nothing now (route_graph).
        if (source.no_main_output && source.sends.empty() && taps.empty()) source.active = false;
        any = true;
    }
    if (!any) return std::nullopt;
    return step;
}

namespace {

const void* instrument_instance(const TrackNode& node) {
    return node.instrument ? instance_of(node.instrument->insert) : nullptr;
}

bool holds(std::span<const InsertNode> inserts, const void* instance) {
    return std::any_of(inserts.begin(), inserts.end(), [&](const InsertNode& i) { return instance_of(i) == instance; });
}

// The inserts of `was` that `now` keeps, in their order, where `now` also drops some and puts
// others in, and a kept one comes after another latency than before: in one swap it would be
// given other frames than it was. None otherwise, or where the kept ones change order or latency,
// a dropped one goes on elsewhere in the graph, or one hears a side-chain.
std::optional<std::vector<InsertNode>> kept_before_additions(const TrackNode& now, const TrackNode& was,
                                                             const std::unordered_set<const void*>& running) {
    if (!track_takes_part(now) || !track_takes_part(was) || instrument_instance(now) != instrument_instance(was))
        return std::nullopt;
    std::vector<InsertNode> kept;
    std::vector<std::uint64_t> kept_after;  // the latency before each in `was`
    bool dropped = false;
    for (std::size_t k = 0; k < was.inserts.size(); ++k) {
        const InsertNode& insert = was.inserts[k];
        const void* instance = instance_of(insert);
        if (insert.sidechain || !instance) return std::nullopt;
        if (holds(now.inserts, instance)) {
            kept.push_back(insert);
            kept_after.push_back(latency_before(was, k));
        } else if (running.contains(instance)) {
            return std::nullopt;
        } else {
            dropped = true;
        }
    }
    bool added = false, moved = false;
    std::size_t j = 0;
    for (std::size_t k = 0; k < now.inserts.size(); ++k) {
        const InsertNode& insert = now.inserts[k];
        if (insert.sidechain) return std::nullopt;
        if (!holds(was.inserts, instance_of(insert))) {
            added = true;
            continue;
        }
        if (j >= kept.size() || instance_of(kept[j]) != instance_of(insert) || kept[j].latency != insert.latency)
            return std::nullopt;
        moved = moved || latency_before(now, k) != kept_after[j];
        ++j;
    }
    if (!dropped || !added || !moved || kept.empty()) return std::nullopt;
    return kept;
}

}  // namespace

std::optional<SharedRenderGraph> removals_before_additions(const RenderGraph& graph, const RenderGraph& previous) {
    std::map<std::uint64_t, const TrackNode*> now_of;
    for (const TrackNode& node : graph.tracks) now_of.emplace(node.track_id.value, &node);
    const auto running = running_instances(graph);
    auto step = std::make_shared<RenderGraph>(previous);
    std::set<std::uint64_t> seen;
    bool any = false;
    for (TrackNode& was : step->tracks) {
        const auto found = now_of.find(was.track_id.value);
        if (found == now_of.end() || !seen.insert(was.track_id.value).second) continue;
        std::optional<std::vector<InsertNode>> kept = kept_before_additions(*found->second, was, running);
        if (!kept) continue;
        for (const InsertNode& insert : was.inserts)
            if (!holds(*kept, instance_of(insert))) was.latency -= std::min<std::uint64_t>(was.latency, insert.latency);
        was.inserts = std::move(*kept);
        any = true;
    }
    if (!any) return std::nullopt;
    const std::uint64_t master_latency = chain_latency(step->master_inserts);
    std::vector<TrackNode>& nodes = step->tracks;
    for (std::size_t i = nodes.size(); i-- > 0;)
        if (nodes[i].active) compensate_node(nodes[i], nodes, master_latency, 0);
    return step;
}

bool node_needs_processor(const TrackNode& node) {
    for (const dsp::BiquadSection& s : node.filters)
        if (s.active) return true;
    if (node.polarity_left != 1.0f || node.polarity_right != 1.0f) return true;
    if (node.delay_left > 0.0 || node.delay_right > 0.0) return true;
    if (node.mono_below_hz) return true;
    if (node.compressor.active) return true;
    if (!node.inserts.empty() || node.instrument) return true;
    for (const ClipSource& s : node.sources)
        if (s.transpose != 0.0) return true;
    if (node.is_bus || node.bus_output || !node.sends.empty()) return true;
    if (node.volume || node.pan || node.mute || node.silenced) return true;
    // A track kept ahead after a latency fell (hold_read_ahead) plays through its delay line,
    // which must hold its frames for the next swap.
    if (node.output_delay > 0) return true;
    return false;
}

}  // namespace daw::graph
