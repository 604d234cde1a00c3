// A swap that gives a carried track its frames further ahead: the frames in between run once
// through its chain at the first block, and its output delay lines grow by them.
#include <algorithm>
#include <tuple>
#include <utility>

#include "graph/processor.hpp"

namespace daw::graph {
namespace {

static_assert(kLongestGap == kLiveCapacity * 8, "a gap runs at most eight live blocks");

std::uint64_t master_latency(const RenderGraph& g) { return chain_latency(g.master_inserts); }

// Puts what the replaced line holds at the front of `mine`, oldest first, the cursor at 0. A line
// of the same length was swapped over whole (carry_track_state): it is only turned round. A line
// that shrank (what follows it grew, the track held where it was) keeps its newest frames, and the
// oldest, due sooner now where it leads, go to `out` at once, gained by `gain`.
// Returns the frames staged and those gone out early.
std::pair<std::size_t, std::size_t> stage_delay(DelayBuffer& mine, const DelayBuffer& theirs, float gain,
                                                std::span<float> out_left, std::span<float> out_right) noexcept {
    const std::size_t n = mine.length();
    if (n == theirs.length()) {
        if (n > 0) {
            const auto at = static_cast<std::ptrdiff_t>(mine.cursor % n);
            std::rotate(mine.left.begin(), mine.left.begin() + at, mine.left.end());
            std::rotate(mine.right.begin(), mine.right.begin() + at, mine.right.end());
        }
        mine.cursor = 0;
        return {n, 0};
    }
    const std::size_t held = theirs.length();
    const std::size_t early = held > n ? held - n : 0;
    const auto from = [&](std::size_t j) { return static_cast<std::size_t>((theirs.cursor + j) % held); };
    for (std::size_t j = 0; j < early && j < out_left.size(); ++j) {
        out_left[j] += theirs.left[from(j)] * gain;
        out_right[j] += theirs.right[from(j)] * gain;
    }
    const std::size_t kept = held - early;
    for (std::size_t j = 0; j < kept; ++j) {
        mine.left[j] = theirs.left[from(early + j)];
        mine.right[j] = theirs.right[from(early + j)];
    }
    std::fill(mine.left.begin() + static_cast<std::ptrdiff_t>(kept), mine.left.end(), 0.0f);
    std::fill(mine.right.begin() + static_cast<std::ptrdiff_t>(kept), mine.right.end(), 0.0f);
    mine.cursor = 0;
    return {kept, early};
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

// A track held where it was whose delay lines (of the same count) lead somewhere that now takes
// its frames sooner.
bool a_line_shrinks(const TrackNode& node, const TrackNode& was) {
    if (!node.no_main_output && node.output_delay < was.output_delay) return true;
    for (std::size_t i = 0; i < node.sends.size(); ++i)
        if (node.sends[i].delay < was.sends[i].delay) return true;
    for (std::size_t i = 0; i < node.sidechain_taps.size(); ++i)
        if (node.sidechain_taps[i].delay < was.sidechain_taps[i].delay) return true;
    return false;
}

// The most frames a carried track's line into `bus` shrank by: those it hands the bus's gap
// input at once, before what its gap runs.
std::uint64_t handed_to(std::uint64_t bus, const SwapPlan& plan, const RenderGraph& g, const RenderGraph& previous) {
    std::uint64_t most = 0;
    const auto shrank = [&](std::uint64_t was, std::uint64_t now) { most = std::max(most, was > now ? was - now : 0); };
    for (const SwapPlan::Pair& pair : plan.pairs) {
        if (!pair.carry) continue;
        const TrackNode& node = g.tracks[pair.track];
        const TrackNode& was = previous.tracks[pair.old_track];
        if (!node.no_main_output && node.bus_output == bus) shrank(was.output_delay, node.output_delay);
        for (std::size_t i = 0; i < node.sends.size() && i < was.sends.size(); ++i)
            if (node.sends[i].target == bus) shrank(was.sends[i].delay, node.sends[i].delay);
    }
    return most;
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
        if (node.latency < was.latency || node.sends.size() != was.sends.size() ||
            node.sidechain_taps.size() != was.sidechain_taps.size())
            continue;
        const std::uint64_t ahead = read_ahead(node), before = read_ahead(was);
        // A bus runs past a gap only what the lines that feed it handed over besides.
        const std::uint64_t reach = kLongestGap + (node.is_bus ? handed_to(pair.track, swap_plan_, g, previous) : 0);
        if (ahead < before || ahead - before > reach || (ahead == before && !a_line_shrinks(node, was))) continue;
        GapRun gap{pair.track, pair.old_track, static_cast<std::uint32_t>(ahead - before),
                   static_cast<std::uint32_t>(node.latency - was.latency), kNotShared, {}, {}};
        if (gap.fill > gap.frames) continue;
        if (node.is_bus && gap.frames > 0) {
            gap.input = gap_inputs_.size();
            gap_input_at_[pair.track] = gap.input;
            gap_inputs_.push_back(StereoBuffer::zeros(gap.frames));
        }
        gap.realigns = gap.fill > 0 && same_instances(node.inserts, was.inserts) &&
                       (node.instrument.has_value() == was.instrument.has_value()) &&
                       (!node.instrument || instance_of(node.instrument->insert) == instance_of(was.instrument->insert));
        if (gap.realigns && track_states_[pair.track]) {
            track_states_[pair.track]->realign_left.assign(gap.frames, 0.0f);
            track_states_[pair.track]->realign_right.assign(gap.frames, 0.0f);
        }
        gap.held.assign(1 + node.sends.size() + node.sidechain_taps.size(), kNotShared);
        gap.early.assign(gap.held.size(), 0);
        longest = std::max<std::size_t>(longest, gap.frames);
        gaps_.push_back(std::move(gap));
    }
    // A bus cross-faded from an old side that was given its frames sooner: that side hears the
    // mix behind, through a line the gap's input fills.
    for (BesideSide& side : beside_) {
        const TrackNode& node = g.tracks[side.track];
        if (!side.node.is_bus || !track_takes_part(node) || side.plan.in_turn) continue;
        if (read_ahead(node) <= read_ahead(side.node)) continue;
        // Past a gap only where the lines that feed it hand over what the gaps do not run.
        if (read_ahead(node) - read_ahead(side.node) > kLongestGap + handed_to(side.track, swap_plan_, g, previous)) continue;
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

void RenderProcessor::drop_realign(std::size_t track) noexcept {
    for (GapRun& gap : gaps_)
        if (gap.track == track) gap.realigns = false;
}

void RenderProcessor::start_realigns(std::uint32_t crossfade) noexcept {
    for (GapRun& gap : gaps_)
        if (gap.realigns && track_states_[gap.track])
            gap.realign = static_cast<std::uint32_t>(
                std::min<std::size_t>(crossfade, track_states_[gap.track]->realign_left.size()));
}

StereoBuffer* RenderProcessor::gap_input_of(std::uint64_t target) noexcept {
    if (target >= gap_input_at_.size() || gap_input_at_[target] == kNotShared) return nullptr;
    return &gap_inputs_[gap_input_at_[target]];
}

StereoBuffer* RenderProcessor::gap_target(const TrackNode& node, std::size_t line) noexcept {
    if (line == 0) {
        if (node.no_main_output) return nullptr;
        if (node.bus_output) return gap_input_of(*node.bus_output);
        return master_gap_input_.left.empty() ? nullptr : &master_gap_input_;
    }
    return line <= node.sends.size() ? gap_input_of(node.sends[line - 1].target) : nullptr;
}

void RenderProcessor::stage_gaps(RenderProcessor& old) noexcept {
    // The gap's inputs fill from here on: a shrunk line hands its oldest frames over at once.
    const auto clear = [](StereoBuffer& input) {
        std::fill(input.left.begin(), input.left.end(), 0.0f);
        std::fill(input.right.begin(), input.right.end(), 0.0f);
    };
    for (StereoBuffer& input : gap_inputs_) clear(input);
    clear(master_gap_input_);
    for (GapRun& gap : gaps_) {
        if (!track_states_[gap.track] || gap.old_track >= old.track_states_.size() || !old.track_states_[gap.old_track])
            continue;
        const TrackNode& node = graph_->tracks[gap.track];
        TrackState& mine = *track_states_[gap.track];
        const TrackState& theirs = *old.track_states_[gap.old_track];
        const auto stage = [&](std::size_t line, DelayBuffer& to, const DelayBuffer& from, float gain) {
            StereoBuffer* out = gap_target(node, line);
            std::tie(gap.held[line], gap.early[line]) =
                stage_delay(to, from, gain, out ? std::span<float>(out->left) : std::span<float>{},
                            out ? std::span<float>(out->right) : std::span<float>{});
        };
        stage(0, mine.output_delay, theirs.output_delay, 1.0f);
        for (std::size_t i = 0; i < mine.send_delays.size() && i < theirs.send_delays.size(); ++i) {
            const SendLink& send = node.sends[i];
            stage(1 + i, mine.send_delays[i], theirs.send_delays[i], send.automation ? 1.0f : send.gain);
        }
        const std::size_t taps = 1 + mine.send_delays.size();
        for (std::size_t i = 0; i < mine.tap_delays.size() && i < theirs.tap_delays.size(); ++i)
            stage(taps + i, mine.tap_delays[i], theirs.tap_delays[i], 1.0f);
    }
    gaps_due_ = !gaps_.empty() || !master_gap_input_.left.empty();
    for (const BesideSide& side : beside_)
        if (side.input_delay.length() > 0) gaps_due_ = true;
}

void RenderProcessor::run_gaps(const BlockContext& ctx) {
    // In graph order: a bus's gap input is complete once the tracks that feed it have run theirs.
    for (const GapRun& gap : gaps_) {
        if (!takes_part_[gap.track] || !track_states_[gap.track]) continue;
        const TrackNode& node = graph_->tracks[gap.track];
        std::optional<BusInputSlice> bus;
        if (gap.input != kNotShared) bus = BusInputSlice{gap_inputs_[gap.input].left, gap_inputs_[gap.input].right};
        const std::int64_t from = ctx.position + static_cast<std::int64_t>(read_ahead(node) - gap.frames);
        if (gap.frames > 0)
            run_chain_frames(node, *track_states_[gap.track], scratch_, ctx, from, gap.frames, bus,
                             std::span<float>(gap_work_.left.data(), gap.frames),
                             std::span<float>(gap_work_.right.data(), gap.frames));
        if (gap.realign > 0) {
            TrackState& state = *track_states_[gap.track];
            std::copy_n(gap_work_.left.begin(), gap.realign, state.realign_left.begin());
            std::copy_n(gap_work_.right.begin(), gap.realign, state.realign_right.begin());
            state.realign_length = gap.realign;
            state.realign_done = 0;
        }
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
    realign_output(state, pre_left, pre_right);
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
    // What comes out of a line continues what a shrunk one handed over at the swap.
    const auto out_of = [&](std::size_t line, std::vector<float> StereoBuffer::*channel) {
        StereoBuffer* to = gap_target(node, line);
        if (!to) return std::span<float>{};
        std::span<float> all((*to).*channel);
        return all.subspan(std::min(gap.early[line], all.size()));
    };
    const auto feed = [&](std::size_t line, DelayBuffer& delay, bool pre, float gain) {
        regrow_delay(delay, gap.held[line], pre ? pre_left : post_left, pre ? pre_right : post_right, gain,
                     out_of(line, &StereoBuffer::left), out_of(line, &StereoBuffer::right));
    };
    for (std::size_t i = 0; i < node.sends.size() && i < state.send_delays.size(); ++i) {
        const SendLink& send = node.sends[i];
        if (!send.automation) {
            feed(1 + i, state.send_delays[i], send.pre_fader, send.gain);
            continue;
        }
        // An automated send is gained before its line.
        std::span<float> l(gap_send_.left.data(), m), r(gap_send_.right.data(), m);
        for (std::size_t k = 0; k < m; ++k) {
            const float g = envelope_db_to_gain(automation_value_at(*send.automation, frame_of(k)));
            l[k] = (send.pre_fader ? pre_left[k] : post_left[k]) * g;
            r[k] = (send.pre_fader ? pre_right[k] : post_right[k]) * g;
        }
        regrow_delay(state.send_delays[i], gap.held[1 + i], l, r, 1.0f, out_of(1 + i, &StereoBuffer::left),
                     out_of(1 + i, &StereoBuffer::right));
    }
    const std::size_t taps = 1 + node.sends.size();
    for (std::size_t i = 0; i < node.sidechain_taps.size() && i < state.tap_delays.size(); ++i)
        feed(taps + i, state.tap_delays[i], node.sidechain_taps[i].pre_fader, 1.0f);
    if (!node.no_main_output) feed(0, state.output_delay, false, 1.0f);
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
