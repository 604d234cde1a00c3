// A swap's crossfade of changed tracks inside the new processor: each one's old side runs at the
// track's place, on the new graph's inputs and into its buses, beside the new side.
#include <algorithm>
#include <limits>
#include <unordered_map>

#include "graph/processor.hpp"

namespace daw::graph {
namespace {

constexpr std::uint64_t kNowhere = std::numeric_limits<std::uint64_t>::max();

}  // namespace

void RenderProcessor::plan_beside_sides(const RenderGraph& previous) {
    const std::size_t n = graph_->tracks.size();
    beside_.clear();
    beside_at_.assign(n, kNotShared);
    fade_writers_.assign(n, kNotShared);
    fade_weights_.assign(capacity_, 1.0f);
    late_weights_.assign(capacity_, 1.0f);
    std::vector<std::size_t> new_of_old(previous.tracks.size(), kNotShared);
    for (const SwapPlan::Pair& pair : swap_plan_.pairs) new_of_old[pair.old_track] = pair.track;
    for (const SwapPlan::Pair& pair : swap_plan_.pairs) {
        if (!pair.beside) continue;
        BesideSide side{pair.track, pair.old_track, previous.tracks[pair.old_track], *pair.beside, 0, nullptr};
        // The old side's outputs go to the same tracks of this graph. One that is gone, or that
        // this graph plays before the side's place, is dropped: its input is no longer heard.
        const auto lead = [&](std::uint64_t& target) {
            const std::size_t to = target < new_of_old.size() ? new_of_old[target] : kNotShared;
            if (to == kNotShared || to <= side.track) {
                target = kNowhere;
                return;
            }
            target = to;
            if (fade_writers_[to] == kNotShared || fade_writers_[to] < side.track) fade_writers_[to] = side.track;
        };
        if (side.node.bus_output) lead(*side.node.bus_output);
        for (SendLink& send : side.node.sends) lead(send.target);
        for (SidechainTap& tap : side.node.sidechain_taps) lead(tap.consumer);
        const bool any_shared =
            side.plan.shared_instrument || std::any_of(side.plan.shared_inserts.begin(), side.plan.shared_inserts.end(),
                                                       [](std::size_t k) { return k != kNotShared; });
        const TrackNode& node = graph_->tracks[pair.track];
        if (!any_shared && track_takes_part(node))
            side.lag = static_cast<std::uint32_t>(std::min<std::uint64_t>(node.latency, kLiveCapacity * 8));
        beside_at_[pair.track] = beside_.size();
        beside_.push_back(std::move(side));
    }
}

void RenderProcessor::lend_beside_states(RenderProcessor& old) noexcept {
    for (BesideSide& side : beside_)
        if (side.old_track < old.track_states_.size()) std::swap(side.state, old.track_states_[side.old_track]);
}

void RenderProcessor::return_beside_states() noexcept {
    if (!faded_from_) return;
    for (BesideSide& side : beside_)
        if (side.state && side.old_track < faded_from_->track_states_.size())
            std::swap(side.state, faded_from_->track_states_[side.old_track]);
}

RenderProcessor::BesideSide* RenderProcessor::beside_of(std::size_t t) noexcept {
    if (!fading_now() || t >= beside_at_.size() || beside_at_[t] == kNotShared) return nullptr;
    BesideSide& side = beside_[beside_at_[t]];
    return side.state ? &side : nullptr;
}

namespace {

void fill_weights(std::vector<float>& weights, std::uint32_t done, std::uint32_t lag, std::uint32_t length,
                  std::size_t frames) noexcept {
    for (std::size_t i = 0; i < frames && i < weights.size(); ++i) {
        const double at = static_cast<double>(done) + static_cast<double>(i + 1) - static_cast<double>(lag);
        weights[i] = static_cast<float>(std::clamp(at / static_cast<double>(length), 0.0, 1.0));
    }
}

}  // namespace

void RenderProcessor::start_fade_block(std::size_t length) noexcept {
    fill_weights(fade_weights_, fade_done_, 0, fade_length_, length);
}

std::span<const float> RenderProcessor::fade_weights(std::uint32_t lag, std::size_t length) noexcept {
    if (lag == 0) return std::span<const float>(fade_weights_.data(), length);
    fill_weights(late_weights_, fade_done_, lag, fade_length_, length);
    return std::span<const float>(late_weights_.data(), length);
}

void RenderProcessor::end_fade_block(std::size_t length) noexcept {
    fade_done_ += static_cast<std::uint32_t>(std::min<std::size_t>(length, fade_total_ - fade_done_));
}

void RenderProcessor::run_beside(std::size_t t, const BlockContext& ctx) {
    BesideSide& side = *beside_of(t);
    const bool plays = takes_part_[t];
    ChainInputs in = chain_inputs(t, ctx);
    process_chain_beside(plays ? &graph_->tracks[t] : nullptr, plays ? track_states_[t].get() : nullptr,
                         BesideChain{side.node, *side.state, side.plan.shared_inserts, side.plan.shared_instrument},
                         scratch_, ctx, in, fade_weights(side.lag, static_cast<std::size_t>(ctx.length)));
}

void RenderProcessor::beside_output(std::size_t t, const BlockContext& ctx, const OutputTargets& targets) {
    BesideSide& side = *beside_of(t);
    const std::size_t n = static_cast<std::size_t>(ctx.length);
    // The old side's whole output (main, sends, taps) falls as the new side's rises.
    const std::span<const float> weights = fade_weights(side.lag, n);
    TrackState& old_state = *side.state;
    for (std::size_t i = 0; i < n; ++i) {
        old_state.track_left[i] *= 1.0f - weights[i];
        old_state.track_right[i] *= 1.0f - weights[i];
    }
    OutputTargets unheard = targets;
    unheard.meters = nullptr;
    unheard.tap = nullptr;
    unheard.stats = nullptr;
    process_track(t, side.node, old_state, ctx, unheard);
    if (!takes_part_[t]) return;
    TrackState& state = *track_states_[t];
    for (std::size_t i = 0; i < n; ++i) {
        state.track_left[i] *= weights[i];
        state.track_right[i] *= weights[i];
    }
    own_output_stage(t, ctx, targets);
}

}  // namespace daw::graph
