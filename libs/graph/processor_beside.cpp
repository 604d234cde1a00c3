// A swap's crossfade of changed tracks inside the new processor: each one's old side runs at the
// track's place, on the new graph's inputs and into its buses, beside the new side.
#include <algorithm>
#include <limits>
#include <unordered_map>

#include "graph/processor.hpp"

namespace daw::graph {
namespace {

// Plans and runs the old sides of a graph swap until their fades are over. Planning copies each
// old node, points its outputs at the new graph's indexes or at a bus input of their own, and
// works out the lag at which each side starts to fade. Lending swaps the old processor's track
// states into the sides, and returning swaps them back. In a block a side's chain runs first, then
// its output stage with the fade gains. The gains are read from fade_done_, which end_fade_block
// moves on, so that call has to follow the block's sides.
constexpr std::uint64_t kNowhere = std::numeric_limits<std::uint64_t>::max();
// The lag of a stage that does not move yet.
constexpr std::uint32_t kNotYet = std::numeric_limits<std::uint32_t>::max() / 4;

// The frames its delay lines hold: what a side plays on for once its output is silent.
std::uint64_t longest_delay(const TrackNode& node) {
    // The output, sends and taps are delayed side by side, so the longest counts and not the sum:
    // delays of 64, 200 and 10 frames give 200.
    std::uint64_t longest = node.output_delay;
    for (const SendLink& send : node.sends) longest = std::max(longest, send.delay);
    for (const SidechainTap& tap : node.sidechain_taps) longest = std::max(longest, tap.delay);
    return longest;
}

// Capping at a quarter of the 32-bit range leaves room to add a fade length to a lag without
// wrapping, as run_in_turn does. The cap is the same value as kNotYet.
std::uint32_t lag_frames(std::uint64_t frames) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, std::numeric_limits<std::uint32_t>::max() / 4));
}

// The stages of both sides with how far ahead each is given its frames, and the first frame of
// the song each can move relative to the swap: the crossfade starts at the latest of them.
struct SideLags {
    // Lags count frames from the swap. The field frames is when the last stage has started to move
    // and the old side's delay lines are played out; it leaves out the fade's own length.
    std::uint32_t old_lag = 0, new_lag = 0, frames = 0;
    // One entry for each old insert, in the old chain's order; an insert that is not shared keeps
    // 0.
    std::vector<std::uint32_t> shared;
};

// Finds the earliest place in the song at which every stage can move, then turns it into a lag for
// each stage by taking off how far ahead that stage already reads.
SideLags side_lags(const TrackNode& was, const TrackNode& node, const BesidePlan& plan) {
    const bool plays = track_takes_part(node);
    std::uint64_t start = was.downstream_latency;
    std::vector<std::uint64_t> positions(was.inserts.size(), 0);
    if (plays) {
        // A plug-in run afresh gives silence for its latency: what follows it waits that long.
        std::uint64_t filling = node.instrument && !plan.shared_instrument ? pipeline_fill(node.instrument->insert.latency) : 0;
        filling += unfilled_delay(node, &was);
        std::vector<bool> shared(node.inserts.size(), false);
        // The plan is indexed by old insert and gives the new one. This turns it into a flag for
        // each new insert; the bounds check drops entries that name none.
        for (std::size_t at : plan.shared_inserts)
            if (at < shared.size()) shared[at] = true;
        for (std::size_t m = 0; m < node.inserts.size(); ++m) {
            if (!shared[m]) {
                filling += pipeline_fill(node.inserts[m].latency);
                continue;
            }
            // A shared insert waits only for the fresh stages between it and the shared one before
            // it. With fills of 100 and 50 frames ahead of an insert at position 300, start is at
            // least 450, and the count begins again from 0.
            start = std::max(start, insert_position(node, m) + filling);
            filling = 0;
        }
        start = std::max(start, node.downstream_latency + filling);
    }
    for (std::size_t k = 0; k < plan.shared_inserts.size() && k < was.inserts.size(); ++k)
        if (plan.shared_inserts[k] != kNotShared) positions[k] = insert_position(was, k);
    SideLags lags;
    // The start never drops below the old downstream latency, so this cannot wrap. With a start of
    // 612 and downstream latencies of 100 (old) and 300 (new), the lags are 512 and 312: both
    // sides begin to fade at the same frame of the song.
    lags.old_lag = lag_frames(start - was.downstream_latency);
    lags.new_lag = plays ? lag_frames(start - std::min(start, node.downstream_latency)) : 0;
    lags.shared.assign(was.inserts.size(), 0);
    lags.frames = std::max(lag_frames(lags.old_lag + longest_delay(was)), lags.new_lag);
    for (std::size_t k = 0; k < positions.size(); ++k)
        if (plan.shared_inserts[k] != kNotShared) {
            // The inner minimum keeps the unsigned subtraction from wrapping when an old insert
            // reads further ahead than the start; its lag is then 0.
            lags.shared[k] = lag_frames(start - std::min(start, positions[k]));
            lags.frames = std::max(lags.frames, lags.shared[k]);
        }
    return lags;
}

}  // namespace

// Needs graph_ and swap_plan_ in place. Gone sides are listed before the pairs are walked, because
// a pair's outputs may lead into them, and are led last, because only then is it settled which
// sides feed them and after which track they must run.
void RenderProcessor::plan_beside_sides(const RenderGraph& previous) {
    const std::size_t n = graph_->tracks.size();
    beside_.clear();
    beside_at_.assign(n, kNotShared);
    fade_writers_.assign(n, kNotShared);
    fade_weights_.assign(capacity_, 1.0f);
    std::vector<std::size_t> new_of_old(previous.tracks.size(), kNotShared);
    for (const SwapPlan::Pair& pair : swap_plan_.pairs) new_of_old[pair.old_track] = pair.track;
    plan_gone_sides(previous);
    for (const SwapPlan::Pair& pair : swap_plan_.pairs) {
        // A pair without a beside plan gets no side, but it is already in new_of_old, so other
        // sides can still send to its track.
        if (!pair.beside) continue;
        BesideSide side{pair.track, pair.old_track, previous.tracks[pair.old_track], *pair.beside, 0, 0, 0, {}, nullptr, false, 0, {}, {}};
        // The old side's outputs go to the same tracks of this graph. One that is gone, or that
        // this graph plays before the side's place, is dropped: its input is no longer heard.
        const auto lead = [&](std::uint64_t& target) {
            // A bus that is gone plays on from an input of its own, once this side is out.
            if (target < gone_at_.size() && gone_at_[target] != kNotShared && gone_[gone_at_[target]].input != kNotShared) {
                GoneSide& gone = gone_[gone_at_[target]];
                // A gone bus must run after the last side that feeds it, so the highest track
                // wins: fed by the sides at tracks 2 and 5, it runs after 5.
                if (gone.after == kNotShared || gone.after < side.track) gone.after = side.track;
                gone.fed = true;
                target = gone.input;
                return;
            }
            const std::size_t to = target < new_of_old.size() ? new_of_old[target] : kNotShared;
            if (to == kNotShared || to <= side.track) {
                target = kNowhere;
                return;
            }
            target = to;
            // Keeps the latest place from which a fading side still writes into this track's
            // input.
            if (fade_writers_[to] == kNotShared || fade_writers_[to] < side.track) fade_writers_[to] = side.track;
        };
        if (side.node.bus_output) lead(*side.node.bus_output);
        for (SendLink& send : side.node.sends) lead(send.target);
        for (SidechainTap& tap : side.node.sidechain_taps) lead(tap.consumer);
        SideLags lags = side_lags(side.node, graph_->tracks[pair.track], side.plan);
        if (side.plan.in_turn) {
            // The old side goes at once; the new one comes in once it has the processors.
            lags.old_lag = 0;
            // Holds the new side back until take_turn replaces this with a real lag, made from the
            // fade clock and side.fill.
            lags.new_lag = kNotYet;
            lags.frames = lag_frames(longest_delay(side.node));
            // All of it: what the old side left in a pipeline must be out before the new side is heard.
            const TrackNode& node = graph_->tracks[pair.track];
            side.fill = lag_frames(node.latency + unfilled_delay(node, &side.node));
        }
        // The lag is known only now: a gone bus this side feeds waits for it.
        const auto wait_for = [&](std::uint64_t target) {
            for (GoneSide& gone : gone_)
                if (gone.input == target)
                    gone.lag = std::max(gone.lag, lag_frames(std::uint64_t{lags.old_lag} + longest_delay(side.node)));
        };
        if (side.node.bus_output) wait_for(*side.node.bus_output);
        for (const SendLink& send : side.node.sends) wait_for(send.target);
        side.old_lag = lags.old_lag;
        side.new_lag = lags.new_lag;
        side.frames = lags.frames;
        side.shared_lags = std::move(lags.shared);
        beside_at_[pair.track] = beside_.size();
        beside_.push_back(std::move(side));
    }
    // Must follow the loop: it reads the places and lags that the pairs have just given the gone
    // buses.
    lead_gone_sides(new_of_old);
}

// Collects the old tracks that took part, have no pair and are not in the plan's fade_out list, in
// ascending old order. lead_gone_sides relies on that order.
void RenderProcessor::plan_gone_sides(const RenderGraph& previous) {
    gone_.clear();
    gone_at_.assign(previous.tracks.size(), kNotShared);
    std::vector<bool> paired(previous.tracks.size(), false);
    for (const SwapPlan::Pair& pair : swap_plan_.pairs) paired[pair.old_track] = true;
    for (std::size_t j : swap_plan_.fade_out) paired[j] = true;
    const auto running = running_instances(*graph_);
    for (std::size_t j = 0; j < previous.tracks.size(); ++j) {
        const TrackNode& node = previous.tracks[j];
        if (paired[j] || !track_takes_part(node)) continue;
        // Its plug-ins must be its own: none runs in this graph, none hears a side-chain.
        if (node.instrument && running.contains(node.instrument->insert.node ? node.instrument->insert.node->instance() : nullptr))
            continue;
        if (std::any_of(node.inserts.begin(), node.inserts.end(), [&](const InsertNode& i) {
                return i.sidechain || (i.node && running.contains(i.node->instance()));
            }))
            continue;
        GoneSide gone{j, kNotShared, kNotShared, node, false, 0, nullptr};
        if (node.is_bus) {
            // The new buffer goes at the end of bus_inputs_, so its index can stand as an output
            // target like a track's and clashes with no existing input.
            gone.input = bus_inputs_.size();
            bus_inputs_.push_back(StereoBuffer::zeros(capacity_));
        }
        gone_at_[j] = gone_.size();
        gone_.push_back(std::move(gone));
    }
}

// One pass is enough for chains of gone tracks: a source comes before the gone buses later in the
// old order, so its own place and lag are final when it passes them on.
void RenderProcessor::lead_gone_sides(const std::vector<std::size_t>& new_of_old) {
    for (GoneSide& gone : gone_) {
        const auto lead = [&](std::uint64_t& target) {
            if (target < gone_at_.size() && gone_at_[target] != kNotShared) {
                GoneSide& to = gone_[gone_at_[target]];
                // A gone bus later in the old order runs after its gone sources, at their place at least.
                if (to.input != kNotShared && gone_at_[target] > gone_at_[gone.old_track]) {
                    if (gone.after != kNotShared && (to.after == kNotShared || to.after < gone.after)) to.after = gone.after;
                    to.fed = true;
                    // The bus must outlast what its source still plays: a source lag of 576 and a
                    // longest delay of 24 give at least 600.
                    to.lag = std::max(to.lag, lag_frames(gone.lag + longest_delay(gone.node)));
                    target = to.input;
                    return;
                }
            }
            const std::size_t to = target < new_of_old.size() ? new_of_old[target] : kNotShared;
            // A track at or before this side's place has already run in the block, so what is
            // written to its input would not be heard in time. A side with no place yet is not
            // held to this.
            if (to == kNotShared || (gone.after != kNotShared && to <= gone.after)) {
                target = kNowhere;
                return;
            }
            target = to;
            if (gone.after != kNotShared && (fade_writers_[to] == kNotShared || fade_writers_[to] < gone.after))
                fade_writers_[to] = gone.after;
        };
        if (gone.node.bus_output) lead(*gone.node.bus_output);
        for (SendLink& send : gone.node.sends) lead(send.target);
        for (SidechainTap& tap : gone.node.sidechain_taps) lead(tap.consumer);
    }
}

// Gives the frames until the last gone side is silent. With a crossfade of 480 and a longest delay
// of 50, an unfed side needs 530; one fed with a lag of 576 and a latency of 100 needs 1156 more,
// 1686 in all.
std::uint32_t RenderProcessor::gone_frames(std::uint32_t crossfade) const noexcept {
    std::uint32_t longest = 0;
    for (const GoneSide& gone : gone_) {
        const std::uint64_t fades = gone.fed ? std::uint64_t{gone.lag} + gone.node.latency + crossfade : 0;
        longest = std::max(longest, lag_frames(fades + crossfade + longest_delay(gone.node)));
    }
    return longest;
}

// Runs just the gone sides whose place is this track, so the caller has to call it for each place
// in order. A side whose state was not lent is skipped.
void RenderProcessor::run_gone_sides(std::size_t after, const BlockContext& ctx, const OutputTargets& targets) {
    if (gone_.empty() || !fading_now()) return;
    const std::size_t n = static_cast<std::size_t>(ctx.length);
    const FadeClock clock{fade_done_, fade_length_};
    // The side still writes to its buses, but with these pointers cleared it leaves no mark on the
    // meters, the tap or the stats.
    OutputTargets unheard = targets;
    unheard.meters = nullptr;
    unheard.tap = nullptr;
    unheard.stats = nullptr;
    for (GoneSide& gone : gone_) {
        if (gone.after != after || !gone.state) continue;
        ChainInputs in;
        if (gone.input != kNotShared)
            in.bus_input = BusInputSlice{std::span<const float>(bus_inputs_[gone.input].left.data(), n),
                                         std::span<const float>(bus_inputs_[gone.input].right.data(), n)};
        process_chain(gone.node, *gone.state, scratch_, ctx, in);
        // A bus's inputs fade themselves; what it still gives once they are silent fades after them.
        const std::uint64_t lag = gone.fed ? std::uint64_t{gone.lag} + gone.node.latency + fade_length_ : 0;
        for (std::size_t i = 0; i < n; ++i) {
            const float keep = 1.0f - clock.weight(i, lag_frames(lag));
            gone.state->track_left[i] *= keep;
            gone.state->track_right[i] *= keep;
        }
        process_track(0, gone.node, *gone.state, ctx, unheard);
    }
}

// Swapping leaves the old processor with the sides' empty states, so each state has one owner at a
// time and nothing is allocated or freed here.
void RenderProcessor::lend_beside_states(RenderProcessor& old) noexcept {
    if (master_side_) {
        std::swap(master_side_->runtimes, old.master_insert_runtimes_);
        master_side_->lent = true;
    }
    for (BesideSide& side : beside_)
        if (side.old_track < old.track_states_.size()) std::swap(side.state, old.track_states_[side.old_track]);
    for (GoneSide& gone : gone_)
        if (gone.old_track < old.track_states_.size()) std::swap(gone.state, old.track_states_[gone.old_track]);
}

// The same swaps in reverse. The lent flag and the checks for a held state make a second call do
// nothing, where a bare swap would take the states out again.
void RenderProcessor::return_beside_states() noexcept {
    if (!faded_from_) return;
    if (master_side_ && master_side_->lent) {
        std::swap(master_side_->runtimes, faded_from_->master_insert_runtimes_);
        master_side_->lent = false;
    }
    for (BesideSide& side : beside_)
        if (side.state && side.old_track < faded_from_->track_states_.size())
            std::swap(side.state, faded_from_->track_states_[side.old_track]);
    for (GoneSide& gone : gone_)
        if (gone.state && gone.old_track < faded_from_->track_states_.size())
            std::swap(gone.state, faded_from_->track_states_[gone.old_track]);
}

// Gives null outside a fade, for a track without a side, and for a side whose state is not lent.
// run_beside and beside_output dereference the result, so call them only where this is not null.
RenderProcessor::BesideSide* RenderProcessor::beside_of(std::size_t t) noexcept {
    if (!fading_now() || t >= beside_at_.size() || beside_at_[t] == kNotShared) return nullptr;
    BesideSide& side = beside_[beside_at_[t]];
    return side.state ? &side : nullptr;
}

void RenderProcessor::start_fade_block(std::size_t length) noexcept {
    block_fade_done_ = fade_done_;
    const FadeClock clock{fade_done_, fade_length_};
    for (std::size_t i = 0; i < length && i < fade_weights_.size(); ++i) fade_weights_[i] = clock.weight(i, 0);
}

void RenderProcessor::end_fade_block(std::size_t length) noexcept {
    // Stops at fade_total_: with 900 of 1000 frames done, a block of 256 adds 100.
    fade_done_ += static_cast<std::uint32_t>(std::min<std::size_t>(length, fade_total_ - fade_done_));
}

RenderProcessor::BesideSide* RenderProcessor::old_side_of(std::size_t old_track) noexcept {
    const auto found =
        std::find_if(beside_.begin(), beside_.end(), [old_track](const BesideSide& b) { return b.old_track == old_track; });
    return found != beside_.end() && found->state ? &*found : nullptr;
}

// Moves the running plug-ins from the old sides to this track's new side once the old output has
// faded out. The old states are only read for notes and insert runtimes, and stay with their sides
// to drain.
void RenderProcessor::take_turn(BesideSide& side) noexcept {
    side.handed_over = true;
    for (const PluginMove& move : plugin_moves_) {
        if (!move.fading || move.copy || move.track != side.track) continue;
        // A plug-in that comes from another track's old side: that side hands over in the same
        // block, both having started to fade out at the swap.
        BesideSide* from = move.old_track == side.old_track ? &side : old_side_of(move.old_track);
        if (!from || !from->plan.in_turn) continue;
        TrackState& was = *from->state;
        InsertProcessor* mine = plugin_processor(move.track, move.slot);
        InsertProcessor* theirs = was.instrument_runtime.get();
        // Here kMasterSlot stands for the instrument, so the instrument's processor is kept unless
        // the move names an insert.
        if (move.old_slot != kMasterSlot)
            theirs = move.old_slot < was.insert_runtimes.size() ? was.insert_runtimes[move.old_slot].processor.get() : nullptr;
        if (!mine || !theirs) continue;
        mine->continue_from(*theirs);
        TrackState& state = *track_states_[move.track];
        if (move.slot == kMasterSlot) {
            // An instrument goes on with the notes and controls already scheduled for it as well
            // as its live notes; without them, held notes would lose their ends.
            state.scheduled_notes = was.scheduled_notes;
            state.scheduled_controls = was.scheduled_controls;
            state.notes_taken_over = true;
            state.take_live_notes(was);
        } else if (move.old_slot != kMasterSlot && move.slot < state.insert_runtimes.size()) {
            carry_insert_runtime(state.insert_runtimes[move.slot], was.insert_runtimes[move.old_slot]);
        }
    }
    if (side.track < track_states_.size() && track_states_[side.track])
        seed_track_state(*track_states_[side.track], *side.state);
    // The new side stays silent while its pipeline fills: with 480 frames done and a fill of 700,
    // it starts to rise at frame 1180.
    side.new_lag = lag_frames(std::uint64_t{fade_done_} + side.fill);
}

void RenderProcessor::run_in_turn(BesideSide& side, std::size_t t, const BlockContext& ctx, const ChainInputs& in) {
    const std::size_t n = static_cast<std::size_t>(ctx.length);
    // Checked only at a block's start, so the handover waits for the first block that begins after
    // the fade. With a fade of 480 and blocks of 256, starting at 0, 256 and 512, it comes at 512.
    if (!side.handed_over && fade_done_ >= side.old_lag + fade_length_) take_turn(side);
    TrackState* state = takes_part_[t] ? track_states_[t].get() : nullptr;
    const auto silence = [n](TrackState& s) {
        std::fill_n(s.track_left.begin(), n, 0.0f);
        std::fill_n(s.track_right.begin(), n, 0.0f);
    };
    if (side.handed_over) {
        // The old side's output is faded out: its delay lines drain on silence.
        silence(*side.state);
        if (state) process_chain(graph_->tracks[t], *state, scratch_, ctx, in);
        return;
    }
    // Until the handover only the old chain runs, with no new node or state, because the two sides
    // share processors that cannot play both at once.
    process_chain_beside(nullptr, nullptr, BesideChain{side.node, *side.state, side.plan.shared_inserts, false}, scratch_,
                         ctx, in, FadeClock{fade_done_, fade_length_}, side.shared_lags);
    // The new side's output stage still runs this block, so its buffers must hold silence and not
    // the frames of an earlier block.
    if (state) silence(*state);
}

void RenderProcessor::run_beside(std::size_t t, const BlockContext& ctx) {
    BesideSide& side = *beside_of(t);
    const bool plays = takes_part_[t];
    ChainInputs in = chain_inputs(t, ctx);
    if (side.plan.in_turn) return run_in_turn(side, t, ctx, in);
    BesideChain old{side.node, *side.state, side.plan.shared_inserts, side.plan.shared_instrument};
    // Only the old side hears the bus input late. The delayed frames go to a buffer of its own, as
    // the new side reads the same input undelayed.
    if (in.bus_input && side.input_delay.length() > 0) {
        const std::size_t n = static_cast<std::size_t>(ctx.length);
        std::span<float> l(side.delayed_input.left.data(), n), r(side.delayed_input.right.data(), n);
        delay_buffer_process(side.input_delay, in.bus_input->left, in.bus_input->right, l, r);
        old.bus_input = BusInputSlice{l, r};
    }
    process_chain_beside(plays ? &graph_->tracks[t] : nullptr, plays ? track_states_[t].get() : nullptr, old, scratch_,
                         ctx, in, FadeClock{fade_done_, fade_length_}, side.shared_lags);
}

// Expects run_beside to have filled both sides' track buffers for this block. The gains change
// those buffers in place, so it may run only once a block.
void RenderProcessor::beside_output(std::size_t t, const BlockContext& ctx, const OutputTargets& targets) {
    BesideSide& side = *beside_of(t);
    const std::size_t n = static_cast<std::size_t>(ctx.length);
    // The old side's whole output (main, sends, taps) falls as the new side's rises.
    const FadeClock clock{fade_done_, fade_length_};
    TrackState& old_state = *side.state;
    for (std::size_t i = 0; i < n; ++i) {
        const float keep = 1.0f - clock.weight(i, side.old_lag);
        old_state.track_left[i] *= keep;
        old_state.track_right[i] *= keep;
    }
    OutputTargets unheard = targets;
    unheard.meters = nullptr;
    unheard.tap = nullptr;
    unheard.stats = nullptr;
    process_track(t, side.node, old_state, ctx, unheard);
    // Where the new track takes no part, the old side fades out alone.
    if (!takes_part_[t]) return;
    TrackState& state = *track_states_[t];
    for (std::size_t i = 0; i < n; ++i) {
        // With equal lags the two gains add up to one at every frame; different lags shift the
        // fades so that they meet in the song.
        const float w = clock.weight(i, side.new_lag);
        state.track_left[i] *= w;
        state.track_right[i] *= w;
    }
    own_output_stage(t, ctx, targets);
}

}  // namespace daw::graph
