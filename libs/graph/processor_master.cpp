// A swap that changes the master's chain while playing: the old chain's rest plays on beside the
// new one's, on the replaced processor's plug-ins, and the master moves from one to the other.
#include <algorithm>
#include <unordered_set>

#include "graph/processor.hpp"

namespace daw::graph {
namespace {

std::uint32_t lag_of(std::uint64_t frames) { return static_cast<std::uint32_t>(std::min(frames, kLongestGap)); }

std::unordered_set<const void*> instances_of(std::span<const InsertNode> inserts) {
    std::unordered_set<const void*> found;
    for (const InsertNode& insert : inserts)
        if (const void* i = instance_of(insert)) found.insert(i);
    return found;
}

}  // namespace

void RenderProcessor::plan_master_side(const RenderGraph& previous) {
    master_side_.reset();
    const std::span<const InsertNode> now(graph_->master_inserts), was(previous.master_inserts);
    const std::uint64_t ln = chain_latency(now), lo = chain_latency(was);
    // The same plug-ins go on; a latency that grew among them has its frames filled by the gap.
    if (same_instances(now, was) && ln >= lo) return;
    // A growth runs its gap in a callback; a fall only lets the old rest play out what it holds,
    // block by block, however long that takes (up to this).
    constexpr std::uint64_t kLongestFall = 65536;
    if (ln > lo + kLongestGap || lo > kLongestFall) return;
    std::size_t prefix = 0;
    while (prefix < now.size() && prefix < was.size() && instance_of(now[prefix]) &&
           instance_of(now[prefix]) == instance_of(was[prefix]) && now[prefix].latency == was[prefix].latency)
        ++prefix;
    const auto old_rest = instances_of(was.subspan(prefix)), new_rest = instances_of(now.subspan(prefix));
    // A plug-in that moves between the master and a track has no old side to play on.
    const auto old_running = running_instances(previous), new_running = running_instances(*graph_);
    for (const void* i : old_rest)
        if (new_running.contains(i) && !new_rest.contains(i)) return;
    for (const void* i : new_rest)
        if (old_running.contains(i) && !old_rest.contains(i)) return;
    MasterSide side;
    side.prefix = prefix;
    side.inserts.assign(was.begin(), was.end());
    side.in_turn = std::any_of(old_rest.begin(), old_rest.end(), [&](const void* i) { return new_rest.contains(i); });
    side.old_latency = lo;
    side.new_latency = ln;
    side.falls = ln < lo;
    const std::uint64_t held = chain_latency(now.first(prefix));
    const std::uint64_t new_rest_latency = ln - held;
    side.old_until = side.falls ? static_cast<std::uint32_t>(held) : static_cast<std::uint32_t>(-1);
    if (side.falls) {
        // The old rest plays out what the chain held; the new one is silent until then, its
        // input the tracks' lines grown by the fall, and goes on at once from there.
        side.old_lag = static_cast<std::uint32_t>(lo);
        side.hand_over_at = side.old_lag;
        side.new_lag = static_cast<std::uint32_t>(side.in_turn ? lo + new_rest_latency : 0);
        side.new_at_once = !side.in_turn || new_rest_latency == 0;
    } else {
        // Both rests hear the prefix (the old one behind by a growth, which the gap fills for the
        // new one): the new side comes in once the pipelines it starts afresh give its sound.
        side.new_lag = side.old_lag = lag_of(new_rest_latency);
        if (ln > lo) side.input_delay = new_delay_buffer(static_cast<std::uint32_t>(ln - lo));
    }
    side.new_fill = lag_of(new_rest_latency);
    side.old_out = StereoBuffer::zeros(capacity_);
    master_side_ = std::move(side);
}

void RenderProcessor::hand_master_over(std::uint32_t at) noexcept {
    MasterSide& side = *master_side_;
    side.handed_over = true;
    // What the processors' pipelines held of the old order goes out before the new side is heard.
    if (!side.new_at_once) side.new_lag = std::max(side.new_lag, at + side.new_fill);
    for (const PluginMove& move : plugin_moves_) {
        if (!move.fading || move.track != kMasterSlot || move.old_track != kMasterSlot) continue;
        if (move.slot >= master_insert_runtimes_.size() || move.old_slot >= side.runtimes.size()) continue;
        InsertRuntime& mine = master_insert_runtimes_[move.slot];
        InsertRuntime& theirs = side.runtimes[move.old_slot];
        if (mine.processor && theirs.processor) mine.processor->continue_from(*theirs.processor);
        carry_insert_runtime(mine, theirs);
    }
}

void RenderProcessor::time_master_entry(std::uint32_t at, std::size_t length) noexcept {
    MasterSide& side = *master_side_;
    const auto block = static_cast<std::uint32_t>(length);
    if (side.new_in || side.new_at_once || at + block <= side.new_lag || (side.in_turn && !side.handed_over)) return;
    const bool settled = std::all_of(master_insert_runtimes_.begin() + static_cast<std::ptrdiff_t>(side.prefix),
                                     master_insert_runtimes_.end(),
                                     [](const InsertRuntime& rt) { return !rt.processor || rt.processor->settled(); });
    if (!settled && at < side.wait_until) {
        // Not in this block: the old side plays on whole.
        side.new_lag = at + block;
        if (!side.in_turn) side.old_lag = side.new_lag;
        return;
    }
    side.new_in = true;
    fade_total_ = std::max({fade_base_total_, at + block, std::max(side.old_lag, side.new_lag) + fade_length_});
}

void RenderProcessor::run_master_range(std::span<const InsertNode> inserts, std::span<InsertRuntime> runtimes,
                                       std::int64_t first, std::span<float> left, std::span<float> right,
                                       ChainProbe* probe, std::span<InsertTiming> stats) {
    for (std::size_t o = 0; o < left.size(); o += chunk_) {
        const std::size_t n = std::min(chunk_, left.size() - o);
        const std::int64_t p = first + static_cast<std::int64_t>(o);
        std::span<float> l = left.subspan(o, n), r = right.subspan(o, n);
        if (probe) probe->accumulate_at(0, p, l, r);
        run_plugin_inserts(inserts, runtimes, l, r, scratch_, p < 0 ? 0 : static_cast<std::uint64_t>(p), budget_,
                           p >= 0, graph_->tempo_bpm, InsertProbe{probe, 1, p}, stats, std::nullopt);
    }
}

void RenderProcessor::run_master_sides(std::int64_t position, std::span<float> left, std::span<float> right) {
    const MasterSide& side = *master_side_;
    const std::uint32_t at = block_fade_done_;
    // Sides in turn hand over at their frame, not the block's start: a fall goes on from there.
    const std::size_t split = side.in_turn && !side.handed_over && side.hand_over_at > at
                                  ? std::min<std::size_t>(side.hand_over_at - at, left.size())
                                  : 0;
    if (split > 0 && split < left.size()) {
        run_master_span(position, left.first(split), right.first(split), at);
        run_master_span(position + static_cast<std::int64_t>(split), left.subspan(split), right.subspan(split),
                        at + static_cast<std::uint32_t>(split));
        return;
    }
    run_master_span(position, left, right, at);
}

void RenderProcessor::run_master_span(std::int64_t position, std::span<float> left, std::span<float> right,
                                      std::uint32_t at) {
    MasterSide& side = *master_side_;
    const std::size_t n = left.size();
    if (side.in_turn && !side.handed_over && at >= side.hand_over_at) hand_master_over(at);
    const std::span<const InsertNode> now(graph_->master_inserts);
    const std::span<InsertRuntime> mine(master_insert_runtimes_);
    const auto ln = static_cast<std::int64_t>(side.new_latency), lo = static_cast<std::int64_t>(side.old_latency);
    run_master_range(now.first(side.prefix), mine.first(side.prefix), position + ln, left, right);
    std::span<float> old_left(side.old_out.left.data(), n), old_right(side.old_out.right.data(), n);
    const bool old_plays = !side.handed_over;
    if (old_plays) {
        if (side.input_delay.length() > 0) {
            delay_buffer_process(side.input_delay, left, right, old_left, old_right);
        } else {
            std::copy(left.begin(), left.end(), old_left.begin());
            std::copy(right.begin(), right.end(), old_right.begin());
        }
        // A fall: only what the prefix held goes the old way; then it drains on silence.
        for (std::size_t i = 0; i < n; ++i)
            if (at + i >= side.old_until) old_left[i] = old_right[i] = 0.0f;
        run_master_range(std::span<const InsertNode>(side.inserts).subspan(side.prefix),
                         std::span<InsertRuntime>(side.runtimes).subspan(side.prefix), position + lo, old_left, old_right);
    }
    // Before the new rest runs: a plug-in settled by now plays its own output all this block.
    time_master_entry(at, n);
    if (side.in_turn && !side.handed_over) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
    } else {
        if (side.falls)
            for (std::size_t i = 0; i < n && at + i < side.old_until; ++i) left[i] = right[i] = 0.0f;
        run_master_range(now.subspan(side.prefix), mine.subspan(side.prefix), position + ln, left, right);
    }
    const FadeClock clock{at, fade_length_};
    for (std::size_t i = 0; i < n; ++i) {
        const float w = side.new_at_once ? (at + i >= side.new_lag ? 1.0f : 0.0f) : clock.weight(i, side.new_lag);
        left[i] *= w;
        right[i] *= w;
        if (!old_plays) continue;
        const float keep = 1.0f - clock.weight(i, side.old_lag);
        left[i] += old_left[i] * keep;
        right[i] += old_right[i] * keep;
    }
}

}  // namespace daw::graph
