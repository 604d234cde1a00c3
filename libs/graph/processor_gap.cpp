// A swap that gives a carried track its frames further ahead: the frames in between run once
// through its chain at the first block, and its output delay lines grow by them.
#include <algorithm>

#include "graph/processor.hpp"

namespace daw::graph {
namespace {

static_assert(kLongestGap == kLiveCapacity * 8, "a gap runs at most eight live blocks");

std::uint64_t master_latency(const RenderGraph& g) { return chain_latency(g.master_inserts); }

// Puts what the replaced line holds at the front of `mine`, oldest first, the cursor at 0. A line
// of the same length was swapped over whole (carry_track_state): it is only turned round.
std::size_t stage_delay(DelayBuffer& mine, const DelayBuffer& theirs) noexcept {
    const std::size_t n = mine.length();
    if (n == theirs.length()) {
        if (n > 0) {
            const auto at = static_cast<std::ptrdiff_t>(mine.cursor % n);
            std::rotate(mine.left.begin(), mine.left.begin() + at, mine.left.end());
            std::rotate(mine.right.begin(), mine.right.begin() + at, mine.right.end());
        }
        mine.cursor = 0;
        return n;
    }
    const std::size_t held = theirs.length();
    if (held > n) return kNotShared;
    for (std::size_t j = 0; j < held; ++j) {
        const std::size_t from = (theirs.cursor + j) % held;
        mine.left[j] = theirs.left[from];
        mine.right[j] = theirs.right[from];
    }
    std::fill(mine.left.begin() + static_cast<std::ptrdiff_t>(held), mine.left.end(), 0.0f);
    std::fill(mine.right.begin() + static_cast<std::ptrdiff_t>(held), mine.right.end(), 0.0f);
    mine.cursor = 0;
    return held;
}

// The gap's frames `in` (gained as the line takes them) after the `held` frames staged in the
// line: the line keeps the newest of them, and those that come out go to `out` (when given, at
// most its length), which they continue.
void regrow_delay(DelayBuffer& delay, std::size_t held, std::span<const float> in_left, std::span<const float> in_right,
                  float out_gain, std::span<float> out_left, std::span<float> out_right) noexcept {
    const std::size_t n = delay.length(), m = in_left.size();
    if (held == kNotShared || held + m < n) return;
    const std::size_t k = held + m - n;
    const auto at = [&](const std::vector<float>& ring, std::span<const float> in, std::size_t j) {
        return j < held ? ring[j] : in[j - held];
    };
    for (std::size_t j = 0; j < k && j < out_left.size(); ++j) {
        out_left[j] += at(delay.left, in_left, j) * out_gain;
        out_right[j] += at(delay.right, in_right, j) * out_gain;
    }
    // Forward in place: slot i takes element k + i, never one written already.
    for (std::size_t i = 0; i < n; ++i) {
        delay.left[i] = at(delay.left, in_left, k + i);
        delay.right[i] = at(delay.right, in_right, k + i);
    }
    delay.cursor = 0;
}

}  // namespace

void RenderProcessor::plan_gaps(const RenderGraph& previous) {
    const RenderGraph& g = *graph_;
    gaps_.clear();
    gap_inputs_.clear();
    gap_input_at_.assign(g.tracks.size(), kNotShared);
    master_gap_input_ = StereoBuffer{};
    const std::uint64_t master = master_latency(g), was_master = master_latency(previous);
    if (master < was_master || master - was_master > kLongestGap) return;
    if (master > was_master) {
        // A changed chain plays its old rest beside the new one: the gap fills the new rest.
        if (!same_instances(g.master_inserts, previous.master_inserts) && !master_side_) return;
        master_gap_input_ = StereoBuffer::zeros(master - was_master);
    }
    std::size_t longest = 0;
    for (const SwapPlan::Pair& pair : swap_plan_.pairs) {
        const TrackNode& node = g.tracks[pair.track];
        const TrackNode& was = previous.tracks[pair.old_track];
        if (!pair.carry || !track_takes_part(node) || !track_takes_part(was)) continue;
        if (read_ahead(node) <= read_ahead(was) || read_ahead(node) - read_ahead(was) > kLongestGap) continue;
        if (node.latency < was.latency || node.sends.size() != was.sends.size() ||
            node.sidechain_taps.size() != was.sidechain_taps.size())
            continue;
        GapRun gap{pair.track, pair.old_track, static_cast<std::uint32_t>(read_ahead(node) - read_ahead(was)),
                   static_cast<std::uint32_t>(node.latency - was.latency), kNotShared, {}};
        if (gap.fill > gap.frames) continue;
        if (node.is_bus) {
            gap.input = gap_inputs_.size();
            gap_input_at_[pair.track] = gap.input;
            gap_inputs_.push_back(StereoBuffer::zeros(gap.frames));
        }
        gap.held.assign(1 + node.sends.size() + node.sidechain_taps.size(), kNotShared);
        longest = std::max<std::size_t>(longest, gap.frames);
        gaps_.push_back(std::move(gap));
    }
    // A bus cross-faded from an old side that was given its frames sooner: that side hears the
    // mix behind, through a line the gap's input fills.
    for (BesideSide& side : beside_) {
        const TrackNode& node = g.tracks[side.track];
        if (!side.node.is_bus || !track_takes_part(node) || side.plan.in_turn) continue;
        if (read_ahead(node) <= read_ahead(side.node) || read_ahead(node) - read_ahead(side.node) > kLongestGap) continue;
        const auto behind = static_cast<std::uint32_t>(read_ahead(node) - read_ahead(side.node));
        gap_input_at_[side.track] = gap_inputs_.size();
        gap_inputs_.push_back(StereoBuffer::zeros(behind));
        side.input_delay = new_delay_buffer(behind);
        side.delayed_input = StereoBuffer::zeros(capacity_);
    }
    gap_work_ = StereoBuffer::zeros(longest);
    gap_post_ = StereoBuffer::zeros(longest);
    gap_send_ = StereoBuffer::zeros(longest);
}

void RenderProcessor::stage_gaps(RenderProcessor& old) noexcept {
    for (GapRun& gap : gaps_) {
        if (!track_states_[gap.track] || gap.old_track >= old.track_states_.size() || !old.track_states_[gap.old_track])
            continue;
        TrackState& mine = *track_states_[gap.track];
        const TrackState& theirs = *old.track_states_[gap.old_track];
        gap.held[0] = stage_delay(mine.output_delay, theirs.output_delay);
        for (std::size_t i = 0; i < mine.send_delays.size() && i < theirs.send_delays.size(); ++i)
            gap.held[1 + i] = stage_delay(mine.send_delays[i], theirs.send_delays[i]);
        const std::size_t taps = 1 + mine.send_delays.size();
        for (std::size_t i = 0; i < mine.tap_delays.size() && i < theirs.tap_delays.size(); ++i)
            gap.held[taps + i] = stage_delay(mine.tap_delays[i], theirs.tap_delays[i]);
    }
    gaps_due_ = !gaps_.empty() || !master_gap_input_.left.empty();
    for (const BesideSide& side : beside_)
        if (side.input_delay.length() > 0) gaps_due_ = true;
}

void RenderProcessor::run_gaps(const BlockContext& ctx) {
    const auto clear = [](StereoBuffer& input) {
        std::fill(input.left.begin(), input.left.end(), 0.0f);
        std::fill(input.right.begin(), input.right.end(), 0.0f);
    };
    for (StereoBuffer& input : gap_inputs_) clear(input);
    clear(master_gap_input_);
    // In graph order: a bus's gap input is complete once the tracks that feed it have run theirs.
    for (const GapRun& gap : gaps_) {
        if (!takes_part_[gap.track] || !track_states_[gap.track]) continue;
        const TrackNode& node = graph_->tracks[gap.track];
        std::optional<BusInputSlice> bus;
        if (gap.input != kNotShared) bus = BusInputSlice{gap_inputs_[gap.input].left, gap_inputs_[gap.input].right};
        const std::int64_t from = ctx.position + static_cast<std::int64_t>(read_ahead(node) - gap.frames);
        run_chain_frames(node, *track_states_[gap.track], scratch_, ctx, from, gap.frames, bus,
                         std::span<float>(gap_work_.left.data(), gap.frames),
                         std::span<float>(gap_work_.right.data(), gap.frames));
        gap_output(gap, ctx);
    }
    // The master's mix of the skipped frames fills the pipelines its latency grew by; none of it
    // is heard.
    if (!master_gap_input_.left.empty()) {
        const std::uint64_t frames = master_gap_input_.left.size();
        const std::int64_t first = ctx.position + static_cast<std::int64_t>(master_latency(*graph_) - frames);
        if (master_fading())
            run_master_gap(first);
        else
            run_master_range(graph_->master_inserts, master_insert_runtimes_, first, master_gap_input_.left,
                             master_gap_input_.right);
    }
    for (BesideSide& side : beside_) {
        const std::size_t at = gap_input_at_[side.track];
        if (side.input_delay.length() == 0 || at == kNotShared) continue;
        std::copy(gap_inputs_[at].left.begin(), gap_inputs_[at].left.end(), side.input_delay.left.begin());
        std::copy(gap_inputs_[at].right.begin(), gap_inputs_[at].right.end(), side.input_delay.right.begin());
        side.input_delay.cursor = 0;
    }
}

void RenderProcessor::gap_output(const GapRun& gap, const BlockContext& ctx) {
    const TrackNode& node = graph_->tracks[gap.track];
    TrackState& state = *track_states_[gap.track];
    const std::size_t m = gap.frames - gap.fill;
    std::span<float> pre_left(gap_work_.left.data() + gap.fill, m), pre_right(gap_work_.right.data() + gap.fill, m);
    // The frames go out just before the block's, at the mute level and fader gain it starts from.
    const std::int64_t first = ctx.position + static_cast<std::int64_t>(node.downstream_latency) - static_cast<std::int64_t>(m);
    const auto frame_of = [first](std::size_t i) {
        const std::int64_t f = first + static_cast<std::int64_t>(i);
        return f < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(f);
    };
    if (node.mute)
        for (std::size_t i = 0; i < m; ++i) {
            pre_left[i] *= state.mute_level;
            pre_right[i] *= state.mute_level;
        }
    std::span<float> post_left(gap_post_.left.data(), m), post_right(gap_post_.right.data(), m);
    for (std::size_t i = 0; i < m; ++i) {
        float g = state.fader_ramp_remaining > 0 ? state.fader_from : node.gain;
        if (node.volume) g = envelope_db_to_gain(automation_value_at(*node.volume, frame_of(i)));
        post_left[i] = pre_left[i] * g;
        post_right[i] = pre_right[i] * g;
    }
    const auto input_of = [&](std::uint64_t target) -> StereoBuffer* {
        if (target >= gap_input_at_.size() || gap_input_at_[target] == kNotShared) return nullptr;
        return &gap_inputs_[gap_input_at_[target]];
    };
    const auto feed = [&](DelayBuffer& delay, std::size_t held, bool pre, float gain, StereoBuffer* to) {
        regrow_delay(delay, held, pre ? pre_left : post_left, pre ? pre_right : post_right, gain,
                     to ? std::span<float>(to->left) : std::span<float>{}, to ? std::span<float>(to->right) : std::span<float>{});
    };
    for (std::size_t i = 0; i < node.sends.size() && i < state.send_delays.size(); ++i) {
        const SendLink& send = node.sends[i];
        if (!send.automation) {
            feed(state.send_delays[i], gap.held[1 + i], send.pre_fader, send.gain, input_of(send.target));
            continue;
        }
        // An automated send is gained before its line.
        std::span<float> l(gap_send_.left.data(), m), r(gap_send_.right.data(), m);
        for (std::size_t k = 0; k < m; ++k) {
            const float g = envelope_db_to_gain(automation_value_at(*send.automation, frame_of(k)));
            l[k] = (send.pre_fader ? pre_left[k] : post_left[k]) * g;
            r[k] = (send.pre_fader ? pre_right[k] : post_right[k]) * g;
        }
        StereoBuffer* to = input_of(send.target);
        regrow_delay(state.send_delays[i], gap.held[1 + i], l, r, 1.0f, to ? std::span<float>(to->left) : std::span<float>{},
                     to ? std::span<float>(to->right) : std::span<float>{});
    }
    const std::size_t taps = 1 + node.sends.size();
    for (std::size_t i = 0; i < node.sidechain_taps.size() && i < state.tap_delays.size(); ++i)
        feed(state.tap_delays[i], gap.held[taps + i], node.sidechain_taps[i].pre_fader, 1.0f, nullptr);
    StereoBuffer* master = master_gap_input_.left.empty() ? nullptr : &master_gap_input_;
    if (!node.no_main_output)
        feed(state.output_delay, gap.held[0], false, 1.0f, node.bus_output ? input_of(*node.bus_output) : master);
}

// The gap's mix through the master's prefix; what comes out is what the old rest hears behind,
// and the new rest (unless in turn) fills its pipelines with it.
void RenderProcessor::run_master_gap(std::int64_t first) {
    MasterSide& side = *master_side_;
    const std::span<const InsertNode> now(graph_->master_inserts);
    const std::span<InsertRuntime> mine(master_insert_runtimes_);
    run_master_range(now.first(side.prefix), mine.first(side.prefix), first, master_gap_input_.left, master_gap_input_.right);
    const std::size_t n = std::min(side.input_delay.length(), master_gap_input_.left.size());
    std::copy_n(master_gap_input_.left.begin(), n, side.input_delay.left.begin());
    std::copy_n(master_gap_input_.right.begin(), n, side.input_delay.right.begin());
    side.input_delay.cursor = 0;
    if (!side.in_turn)
        run_master_range(now.subspan(side.prefix), mine.subspan(side.prefix), first, master_gap_input_.left,
                         master_gap_input_.right);
}

}  // namespace daw::graph
