#pragma once
// How a graph swap while playing treats each track (control thread, when the new processor is
// planned): a track whose chain is unchanged carries its running state over and goes on sample
// for sample (a new fader gain ramps in); a track that changed otherwise moves from its old output
// to its new one over a short crossfade. Its old side runs beside the new one in the new graph, on
// the same inputs (a bus hears the new mix) and into the new graph's buses, so each bus input
// moves smoothly; a plug-in instance both sides run is run once, on the two sides' signals
// cross-faded before it. A removed track that reached the master directly fades out in the old
// graph.
#include <cstddef>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "graph/render_graph.hpp"

namespace daw::graph {

// Everything of two nodes that shapes the track's sound apart from its fader gain.
bool same_track_chain(const TrackNode& a, const TrackNode& b);

// Per track of `previous`: its index in `graph` (the first of its ID), or kNoTrack.
inline constexpr std::uint64_t kNoTrack = static_cast<std::uint64_t>(-1);
std::vector<std::uint64_t> new_indices(const RenderGraph& previous, const RenderGraph& graph);

// A node of `previous` leading to `graph`'s indices (its bus, its sends' and taps' targets), by
// `new_indices`: a graph may put the same tracks in another order (a side-chain set makes its
// source run before the plug-in that hears it), and they lead to the same places. None where
// every index stays.
std::optional<TrackNode> in_new_order(const TrackNode& was, std::span<const std::uint64_t> moved);

// A track whose sound is unchanged, only the compensation of what follows it (a latency after it
// changed, its read-ahead held or grown), or its plug-ins' latencies fell as they played on
// (plays_on) and its read-ahead is held: how far its read-ahead grew. None where its sound
// changed or its read-ahead fell. `was` leads to the new graph's indices (in_new_order).
std::optional<std::uint64_t> compensation_growth(const TrackNode& node, const TrackNode& was);

// The plug-in instances a graph runs: those of its tracks that take part, and the master's.
std::unordered_set<const void*> running_instances(const RenderGraph& graph);

// Whether a node's output can be faded on its own, beside a graph that runs `other`: it goes to
// the master only, without sends, taps or side-chain inputs, and none of its plug-ins is in `other`.
bool fades_alone(const TrackNode& node, const std::unordered_set<const void*>& other);

// How far ahead of the output a node is given its frames: its latency and downstream latency.
inline std::uint64_t read_ahead(const TrackNode& node) { return node.latency + node.downstream_latency; }

// How far ahead of the output insert k of a node is given its frames: the node's read-ahead less
// the latency before the insert.
std::uint64_t insert_position(const TrackNode& node, std::size_t k);

inline constexpr std::size_t kNotShared = static_cast<std::size_t>(-1);

// The most frames a swap's gap may run (a latency that grew after a track or on the master): a
// hosted plug-in's slack and bridge, eight live blocks. A bus runs as many more as the lines
// that feed it shrank by and hand it at the swap (routing.hpp: lead_before_growth).
inline constexpr std::uint64_t kLongestGap = 2048;

// Whether the built-in delay of `b` is given the frames that of `a` is, at the same time: only
// then does a ring started from the other's (dsp::seed_delay) give what its own would have.
bool same_delay_input(const TrackNode& a, const TrackNode& b);

// The latency of a list of inserts (the master's chain).
std::uint64_t chain_latency(std::span<const InsertNode> inserts);
// Whether two lists run the same plug-in instances in the same order (latencies aside).
bool same_instances(std::span<const InsertNode> a, std::span<const InsertNode> b);
// Whether `now` drives the instance of `was`, played behind the graph alike, and plays on from
// where it is whatever latency it reads back (HostedInsert::keeps_stream).
bool plays_on(const InsertNode& now, const InsertNode& was);

// How the old side of a changed track runs beside its new one.
struct BesidePlan {
    std::vector<std::size_t> shared_inserts;  // per old insert: the new insert of its instance, or kNotShared
    bool shared_instrument = false;
    // The sides run their instances in another order, so no instance can serve both at once.
    // `copies`: every instance runs twice, the new side on copies of the running processors made
    // at the swap, cross-faded as any other side. Otherwise the sides play in turn: the old one
    // fades out, the new one then takes the processors over and fades in once what their
    // pipelines held of the old order has gone out; the track alone dips, it never steps.
    bool copies = false;
    bool in_turn = false;
};

// Whether the two sides of a changed track can play at once, and how: no instance of either may run
// elsewhere in the other graph, and the instances they share keep their order, each given the same
// frames by both sides (the same position: a latency may change before it, or after it where the
// downstream latency makes up for it). Where the shared instances changed order, or one is played
// behind the graph by one side otherwise than by the other (the track became the live one or
// stopped being it), nothing is shared (see BesidePlan).
std::optional<BesidePlan> plan_beside(const TrackNode& was, const TrackNode& node, bool plays,
                                      const std::unordered_set<const void*>& old_running,
                                      const std::unordered_set<const void*>& new_running);

struct SwapPlan {
    struct Pair {
        std::size_t track = 0, old_track = 0;
        bool carry = true;  // false: the new side starts afresh (cross-faded when `beside`)
        std::optional<BesidePlan> beside;  // the old side plays on beside the new one
    };
    std::vector<Pair> pairs;              // tracks of the same ID
    std::vector<std::size_t> fade_in;     // tracks of the new graph that come in from silence
    std::vector<std::size_t> fade_out;    // removed tracks of the old graph, faded out there
    // Every track heard before or after comes in alone from the silence a growth past a gap
    // leaves (a long latency put on the master): the new graph's output starts in silence.
    bool starts_silent = false;
    // The master's latency grew past a gap while tracks went on where they were (held after a
    // latency fell): the mix fades in at the master's input, and is heard so once its new
    // pipelines give it.
    bool master_fades_in = false;
};

SwapPlan plan_swap(const RenderGraph& graph, const RenderGraph& previous);

// The plug-in instances whose processors the sides of a swap from `previous` to `graph` would
// take in turn (BesidePlan::in_turn): of each such track, those of its old chain that `graph`
// runs and those of its new chain that `previous` ran, but an instrument the track keeps. Were
// each replaced by an instance of its own, the sides would play at once.
std::vector<const void*> instances_in_turn(const RenderGraph& graph, const RenderGraph& previous);

}  // namespace daw::graph
