#include "graph/swap_plan.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "graph/processor.hpp"

namespace daw::graph {

std::uint64_t insert_position(const TrackNode& node, std::size_t k) {
    std::uint64_t before = node.instrument ? node.instrument->insert.latency : 0;
    for (std::size_t i = 0; i < k && i < node.inserts.size(); ++i) before += node.inserts[i].latency;
    const std::uint64_t ahead = read_ahead(node);
    return ahead > before ? ahead - before : 0;
}

namespace {

bool same_lane(const AutomationLane& a, const AutomationLane& b) {
    return a.points == b.points && a.curves == b.curves && a.param == b.param && a.hold == b.hold;
}

bool same_lane(const std::optional<AutomationLane>& a, const std::optional<AutomationLane>& b) {
    return a.has_value() == b.has_value() && (!a || same_lane(*a, *b));
}

bool same_source(const ClipSource& a, const ClipSource& b) {
    return a.audio == b.audio && a.clip_id == b.clip_id && a.start == b.start && a.frames == b.frames &&
           a.source_frame == b.source_frame && a.transpose == b.transpose && a.clip_start == b.clip_start &&
           a.clip_end == b.clip_end && a.fade_in == b.fade_in && a.fade_out == b.fade_out && a.gain == b.gain;
}

bool same_insert(const InsertNode& a, const InsertNode& b) {
    if (instance_of(a) != instance_of(b) || a.latency != b.latency) return false;
    if (a.sidechain.has_value() != b.sidechain.has_value()) return false;
    if (a.sidechain && (a.sidechain->source != b.sidechain->source || a.sidechain->pre_fader != b.sidechain->pre_fader))
        return false;
    return std::equal(a.param_lanes.begin(), a.param_lanes.end(), b.param_lanes.begin(), b.param_lanes.end(),
                      [](const AutomationLane& x, const AutomationLane& y) { return same_lane(x, y); });
}

bool same_instrument(const std::optional<InstrumentNode>& a, const std::optional<InstrumentNode>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return same_insert(a->insert, b->insert) && a->schedule.notes == b->schedule.notes &&
           a->schedule.controls == b->schedule.controls && a->schedule.resets == b->schedule.resets;
}

bool same_send(const SendLink& a, const SendLink& b) {
    return same_lane(a.automation, b.automation) && a.target == b.target && a.delay == b.delay && a.gain == b.gain &&
           a.pre_fader == b.pre_fader;
}

bool same_tap(const SidechainTap& a, const SidechainTap& b) {
    return a.consumer == b.consumer && a.insert == b.insert && a.delay == b.delay && a.pre_fader == b.pre_fader;
}

bool same_compressor(const dsp::CompressorCoefficients& a, const dsp::CompressorCoefficients& b) {
    return a.threshold_db == b.threshold_db && a.ratio == b.ratio && a.attack == b.attack && a.release == b.release &&
           a.makeup_db == b.makeup_db && a.below_threshold == b.below_threshold && a.active == b.active;
}

template <class T, class Same>
bool same_list(const std::vector<T>& a, const std::vector<T>& b, Same same) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
}

// The node's routing and placement.
bool same_routing(const TrackNode& a, const TrackNode& b) {
    return a.bus_output == b.bus_output && a.track_id == b.track_id && a.latency == b.latency &&
           a.downstream_latency == b.downstream_latency && a.output_delay == b.output_delay && a.active == b.active &&
           a.is_bus == b.is_bus && a.no_main_output == b.no_main_output && same_list(a.sends, b.sends, [](auto& x, auto& y) {
               return same_send(x, y);
           }) && same_list(a.sidechain_taps, b.sidechain_taps, [](auto& x, auto& y) { return same_tap(x, y); });
}

bool same_effects(const TrackNode& a, const TrackNode& b) {
    return a.mono_below_hz == b.mono_below_hz && a.filters == b.filters && same_compressor(a.compressor, b.compressor) &&
           a.polarity_left == b.polarity_left && a.polarity_right == b.polarity_right && a.delay_left == b.delay_left &&
           a.delay_right == b.delay_right && a.mono == b.mono;
}

bool same_panning(const TrackNode& a, const TrackNode& b) {
    return same_lane(a.pan, b.pan) && same_lane(a.mute, b.mute) && same_lane(a.volume, b.volume) &&
           a.mono_pan_left == b.mono_pan_left && a.mono_pan_right == b.mono_pan_right &&
           a.stereo_pan_left == b.stereo_pan_left && a.stereo_pan_right == b.stereo_pan_right;
}

}  // namespace

bool same_track_chain(const TrackNode& a, const TrackNode& b) {
    return same_routing(a, b) && same_effects(a, b) && same_panning(a, b) && same_instrument(a.instrument, b.instrument) &&
           same_list(a.sources, b.sources, [](auto& x, auto& y) { return same_source(x, y); }) &&
           same_list(a.inserts, b.inserts, [](auto& x, auto& y) { return same_insert(x, y); });
}

bool same_delay_input(const TrackNode& a, const TrackNode& b) {
    return read_ahead(a) == read_ahead(b) && a.is_bus == b.is_bus && a.mono == b.mono &&
           a.polarity_left == b.polarity_left && a.polarity_right == b.polarity_right && same_panning(a, b) &&
           same_instrument(a.instrument, b.instrument) &&
           same_list(a.sources, b.sources, [](auto& x, auto& y) { return same_source(x, y); });
}

std::vector<std::uint64_t> new_indices(const RenderGraph& previous, const RenderGraph& graph) {
    std::unordered_map<std::uint64_t, std::uint64_t> index_of;
    for (std::size_t i = 0; i < graph.tracks.size(); ++i) index_of.emplace(graph.tracks[i].track_id.value, i);
    std::vector<std::uint64_t> moved;
    moved.reserve(previous.tracks.size());
    for (const TrackNode& node : previous.tracks) {
        const auto found = index_of.find(node.track_id.value);
        moved.push_back(found == index_of.end() ? kNoTrack : found->second);
    }
    return moved;
}

std::optional<TrackNode> in_new_order(const TrackNode& was, std::span<const std::uint64_t> moved) {
    const auto to = [&](std::uint64_t index) { return index < moved.size() ? moved[index] : kNoTrack; };
    bool any = was.bus_output && to(*was.bus_output) != *was.bus_output;
    for (const SendLink& send : was.sends) any = any || to(send.target) != send.target;
    for (const SidechainTap& tap : was.sidechain_taps) any = any || to(tap.consumer) != tap.consumer;
    if (!any) return std::nullopt;
    TrackNode node = was;
    if (node.bus_output) node.bus_output = to(*node.bus_output);
    for (SendLink& send : node.sends) send.target = to(send.target);
    for (SidechainTap& tap : node.sidechain_taps) tap.consumer = to(tap.consumer);
    return node;
}

namespace {

// The latency `was` reads back for the plug-in `now` runs, where it plays on.
void read_back(InsertNode& was, const InsertNode& now) {
    if (plays_on(now, was)) was.latency = now.latency;
}

}  // namespace

std::optional<std::uint64_t> compensation_growth(const TrackNode& node, const TrackNode& was) {
    const std::uint64_t ahead = read_ahead(node), before = read_ahead(was);
    if (ahead < before) return std::nullopt;
    if (node.sends.size() != was.sends.size() || node.sidechain_taps.size() != was.sidechain_taps.size()) return std::nullopt;
    TrackNode moved = was;
    if (node.latency < was.latency && ahead == before) {
        if (moved.instrument && node.instrument) read_back(moved.instrument->insert, node.instrument->insert);
        for (std::size_t k = 0; k < moved.inserts.size() && k < node.inserts.size(); ++k)
            read_back(moved.inserts[k], node.inserts[k]);
        moved.latency = node.latency;
    }
    moved.downstream_latency = node.downstream_latency;
    moved.output_delay = node.output_delay;
    for (std::size_t i = 0; i < moved.sends.size(); ++i) moved.sends[i].delay = node.sends[i].delay;
    for (std::size_t i = 0; i < moved.sidechain_taps.size(); ++i) moved.sidechain_taps[i].delay = node.sidechain_taps[i].delay;
    if (!same_track_chain(node, moved)) return std::nullopt;
    return ahead - before;
}

std::uint64_t chain_latency(std::span<const InsertNode> inserts) {
    std::uint64_t sum = 0;
    for (const InsertNode& insert : inserts) sum += insert.latency;
    return sum;
}

bool plays_on(const InsertNode& now, const InsertNode& was) {
    return instance_of(now) && instance_of(now) == instance_of(was) && now.node->keeps_stream() &&
           now.node->played_behind() == was.node->played_behind();
}

bool same_instances(std::span<const InsertNode> a, std::span<const InsertNode> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const InsertNode& x, const InsertNode& y) { return instance_of(x) && instance_of(x) == instance_of(y); });
}

std::unordered_set<const void*> running_instances(const RenderGraph& graph) {
    std::unordered_set<const void*> found;
    for (const TrackNode& node : graph.tracks) {
        if (!track_takes_part(node)) continue;
        if (node.instrument) found.insert(instance_of(node.instrument->insert));
        for (const InsertNode& insert : node.inserts) found.insert(instance_of(insert));
    }
    for (const InsertNode& insert : graph.master_inserts) found.insert(instance_of(insert));
    found.erase(nullptr);
    return found;
}

bool fades_alone(const TrackNode& node, const std::unordered_set<const void*>& other) {
    if (node.is_bus || node.bus_output || node.no_main_output || !node.sends.empty() || !node.sidechain_taps.empty())
        return false;
    if (node.instrument && other.contains(instance_of(node.instrument->insert))) return false;
    return std::none_of(node.inserts.begin(), node.inserts.end(),
                        [&](const InsertNode& i) { return i.sidechain || other.contains(instance_of(i)); });
}

namespace {

// The instrument's and the inserts' instances of a node, in chain order (null where none).
std::vector<const void*> chain_instances(const TrackNode& node) {
    std::vector<const void*> found;
    found.push_back(node.instrument ? instance_of(node.instrument->insert) : nullptr);
    for (const InsertNode& insert : node.inserts) found.push_back(instance_of(insert));
    return found;
}

bool in_list(const std::vector<const void*>& list, const void* instance) {
    return instance && std::find(list.begin(), list.end(), instance) != list.end();
}

// Whether every plug-in of `node` that `wanted` holds can run twice at once.
bool all_run_twice(const TrackNode& node, const std::function<bool(const void*)>& wanted) {
    const auto check = [&](const InsertNode& insert) { return !wanted(instance_of(insert)) || insert.node->runs_twice(); };
    return (!node.instrument || check(node.instrument->insert)) && std::all_of(node.inserts.begin(), node.inserts.end(), check);
}

// The plan of sides that share no instance, though they run the same ones in another order, or
// one of them (`moved`) moves between this track and another. Plug-ins that cannot run twice
// are then run in turn, by this track's sides and by the other track's.
BesidePlan unshared_plan(const TrackNode& was, const TrackNode& node, BesidePlan plan, bool moved_run_twice = true) {
    const std::vector<const void*> after = chain_instances(node);
    const bool twice = moved_run_twice && all_run_twice(was, [&](const void* i) { return in_list(after, i); });
    plan.shared_inserts.assign(was.inserts.size(), kNotShared);
    plan.shared_instrument = false;
    plan.copies = twice;
    plan.in_turn = !twice;
    return plan;
}

std::uint32_t behind(const InsertNode& insert) { return insert.node ? insert.node->played_behind() : 0; }

// Whether an instance the plan shares is played behind the graph by one side otherwise than by
// the other (the track became the live one or stopped being it): its processors of the two
// sides are of other kinds, neither can take the other's stream over, and what follows it is
// given other frames.
bool played_otherwise(const TrackNode& was, const TrackNode& node, const BesidePlan& plan) {
    if (plan.shared_instrument && behind(was.instrument->insert) != behind(node.instrument->insert)) return true;
    for (std::size_t k = 0; k < plan.shared_inserts.size(); ++k)
        if (plan.shared_inserts[k] != kNotShared && behind(was.inserts[k]) != behind(node.inserts[plan.shared_inserts[k]]))
            return true;
    return false;
}

}  // namespace

std::optional<BesidePlan> plan_beside(const TrackNode& was, const TrackNode& node, bool plays,
                                      const std::unordered_set<const void*>& old_running,
                                      const std::unordered_set<const void*>& new_running) {
    const std::vector<const void*> before = chain_instances(was);
    const std::vector<const void*> after = plays ? chain_instances(node) : std::vector<const void*>{};
    // A plug-in that leaves for another track, or comes from one: the sides share nothing.
    const auto leaves = [&](const void* i) { return i && new_running.contains(i) && !in_list(after, i); };
    const auto comes = [&](const void* i) { return i && old_running.contains(i) && !in_list(before, i); };
    if (std::any_of(before.begin(), before.end(), leaves) || std::any_of(after.begin(), after.end(), comes))
        return unshared_plan(was, node, BesidePlan{}, all_run_twice(was, leaves) && all_run_twice(node, comes));
    BesidePlan plan;
    plan.shared_instrument = before[0] && !after.empty() && before[0] == after.front();
    if (before[0] && !plan.shared_instrument && in_list(after, before[0])) return std::nullopt;
    bool any = plan.shared_instrument, reordered = false;
    std::size_t next = 1;  // in `after`: the shared ones keep their order
    for (std::size_t k = 1; k < before.size(); ++k) {
        std::size_t at = kNotShared;
        if (before[k])
            for (std::size_t m = 1; m < after.size(); ++m)
                if (after[m] == before[k]) at = m;
        if (at != kNotShared && at < next) reordered = true;
        if (at != kNotShared) {
            next = std::max(next, at + 1);
            any = true;
        }
        plan.shared_inserts.push_back(at == kNotShared ? kNotShared : at - 1);
    }
    if (reordered) return unshared_plan(was, node, plan);
    if (!any) return plan;
    // Carried over, the track would go on at the old frames and step: the sides share nothing.
    if (played_otherwise(was, node, plan)) return unshared_plan(was, node, plan);
    // A shared instance hears both sides' signals at once: they must be of the same frames.
    if (plan.shared_instrument && read_ahead(was) != read_ahead(node)) return std::nullopt;
    // Where the track reads as far ahead as before, one given other frames by each side (a
    // plug-in before it taken off, another put on after it) cannot serve both: the sides share
    // nothing, as where the order changed. Carried, it would jump by the difference.
    const bool same_ahead = read_ahead(was) == read_ahead(node);
    for (std::size_t k = 0; k < plan.shared_inserts.size(); ++k)
        if (plan.shared_inserts[k] != kNotShared && insert_position(was, k) != insert_position(node, plan.shared_inserts[k]))
            return same_ahead ? std::optional<BesidePlan>(unshared_plan(was, node, plan)) : std::nullopt;
    return plan;
}

SwapPlan plan_swap(const RenderGraph& graph, const RenderGraph& previous) {
    SwapPlan plan;
    const auto old_running = running_instances(previous), new_running = running_instances(graph);
    std::unordered_map<std::uint64_t, std::size_t> old_tracks;  // the first track of each ID
    for (std::size_t j = 0; j < previous.tracks.size(); ++j) old_tracks.emplace(previous.tracks[j].track_id.value, j);
    std::vector<bool> old_paired(previous.tracks.size(), false);
    const std::vector<std::uint64_t> moved = new_indices(previous, graph);
    bool all_grown = true, any_grown = false, any_carried = false;
    for (std::size_t i = 0; i < graph.tracks.size(); ++i) {
        const TrackNode& node = graph.tracks[i];
        const bool plays = track_takes_part(node);
        const auto found = old_tracks.find(node.track_id.value);
        if (found == old_tracks.end() || old_paired[found->second]) {
            if (plays) plan.fade_in.push_back(i);
            all_grown = all_grown && !plays;
            continue;
        }
        const std::size_t j = found->second;
        // Taken to its fader's floor it leaves the mix: it fades out as a removed track does. (One
        // with plug-ins stays paired, so that its chain comes back as it left.)
        const TrackNode& before = previous.tracks[j];
        if (!plays && before.inserts.empty() && !before.instrument && track_takes_part(before) &&
            fades_alone(before, new_running))
            continue;
        old_paired[j] = true;
        const std::optional<TrackNode> reordered = in_new_order(previous.tracks[j], moved);
        const TrackNode& was = reordered ? *reordered : previous.tracks[j];
        SwapPlan::Pair pair{i, j, true, std::nullopt};
        // Only its compensation changed: it goes on as it was where its read-ahead is held, its lines
        // keeping what they hold (carry_track_state), or where it grows by no more than a gap fills.
        const std::optional<std::uint64_t> growth = compensation_growth(node, was);
        const bool grown = growth && *growth > kLongestGap;
        if (plays || track_takes_part(was)) {
            all_grown = all_grown && grown;
            any_grown = any_grown || grown;
        }
        if (!same_track_chain(node, was) && !(growth && *growth <= kLongestGap)) {
            // Grown further, its old side would be heard through what follows behind the new one by
            // as much, beside it: the new one comes in alone from the silence the growth leaves.
            if (!track_takes_part(was) || growth) {
                pair.carry = false;
                if (plays) plan.fade_in.push_back(i);
            } else if (auto beside = plan_beside(was, node, plays, old_running, new_running)) {
                pair.carry = false;
                pair.beside = std::move(beside);
            }
        }
        if (pair.carry && plays) any_carried = true;
        plan.pairs.push_back(std::move(pair));
    }
    for (std::size_t j = 0; j < previous.tracks.size(); ++j)
        if (!old_paired[j] && track_takes_part(previous.tracks[j]) && fades_alone(previous.tracks[j], new_running))
            plan.fade_out.push_back(j);
    // Everything reaches the output through the master: a chain grown past a gap starts silent.
    const bool master_past_gap = chain_latency(graph.master_inserts) > chain_latency(previous.master_inserts) + kLongestGap;
    plan.starts_silent = ((all_grown && any_grown) || master_past_gap) && plan.fade_out.empty();
    plan.master_fades_in = master_past_gap && any_carried;
    return plan;
}

std::vector<const void*> instances_in_turn(const RenderGraph& graph, const RenderGraph& previous) {
    const SwapPlan plan = plan_swap(graph, previous);
    const auto old_running = running_instances(previous), new_running = running_instances(graph);
    std::vector<const void*> found;
    const auto add = [&](const std::vector<const void*>& chain, const std::unordered_set<const void*>& other, bool kept) {
        for (std::size_t k = kept ? 1 : 0; k < chain.size(); ++k)
            if (chain[k] && other.contains(chain[k]) && !in_list(found, chain[k])) found.push_back(chain[k]);
    };
    for (const SwapPlan::Pair& pair : plan.pairs) {
        if (!pair.beside || !pair.beside->in_turn) continue;
        const std::vector<const void*> before = chain_instances(previous.tracks[pair.old_track]);
        const std::vector<const void*> after = chain_instances(graph.tracks[pair.track]);
        // Both sides can run one instrument at once, on the same notes, once nothing after it is
        // shared, unless one plays it behind the graph otherwise than the other.
        const auto& was = previous.tracks[pair.old_track].instrument;
        const auto& now = graph.tracks[pair.track].instrument;
        const bool kept = before[0] && before[0] == after[0] && behind(was->insert) == behind(now->insert);
        add(before, new_running, kept);
        add(after, old_running, kept);
    }
    return found;
}

}  // namespace daw::graph
