// A loop's return pre-rolled ahead of it (RenderProcessor::ReturnRun).
#include <algorithm>
#include <limits>

#include "graph/processor.hpp"

namespace daw::graph {
namespace {

// Whether the track's pre-roll can be rendered ahead on states of its own: nothing in its chain
// but built-in processing on frames read from memory, and its output heard only by the master or
// the one bus it plays into, so what it gives there is all that it leaves at the jump besides its
// own state.
bool renders_return_ahead(const RenderGraph& g, const TrackNode& node, bool receives) {
    if (!node.active || node.is_bus || receives || node.no_main_output) return false;
    if (node.bus_output && *node.bus_output >= g.tracks.size()) return false;
    if (!node.inserts.empty() || node.instrument || !node.sends.empty() || !node.sidechain_taps.empty()) return false;
    if (g.recording_track == node.track_id || g.live_track == node.track_id) return false;
    return std::all_of(node.sources.begin(), node.sources.end(), [](const ClipSource& s) {
        return !(s.audio && s.audio->stream) && s.transpose == 0.0;  // NaN shifts too
    });
}

// A track's pre-roll for the return starts from rest, its built-in effects from where the pass
// left them at the loop's end.
bool start_return_state(TrackState& state, const TrackState& playing) noexcept {
    reset_track_state(state);
    const bool carried = carry_effects_from_end(state, playing);
    state.at_loop_end.kept = false;
    return carried;
}

std::int64_t at_most(std::int64_t frames, std::size_t most) {
    return std::min<std::int64_t>(frames, static_cast<std::int64_t>(most));
}

}  // namespace

// The pieces are those render_preroll gives the jump, each track from the one it joins in.
void RenderProcessor::plan_return_run(const RenderGraph& g, const std::vector<bool>& receives) {
    replay_at_.assign(g.tracks.size(), kNotShared);
    if (!live_ || preroll_length_ == 0) return;
    ReturnRun run;
    const auto length = static_cast<std::int64_t>(preroll_length_);
    for (std::size_t t = 0; t < g.tracks.size(); ++t) {
        const TrackNode& node = g.tracks[t];
        if (!takes_part_[t] || !track_states_[t] || preroll_joins_[t] == 0 || !renders_return_ahead(g, node, receives[t]))
            continue;
        std::int64_t before = length;
        std::uint64_t pieces = 0;
        while (before > 0 && preroll_joins_[t] <= before - at_most(before, capacity_)) before -= at_most(before, capacity_);
        for (std::int64_t b = before; b > 0; b -= at_most(b, capacity_)) ++pieces;
        run.tracks.push_back(t);
        run.states.push_back(make_track_state(node, g.sample_rate, capacity_));
        run.out.push_back(StereoBuffer::zeros(static_cast<std::size_t>(before)));
        run.from.push_back(before);
        run.pieces += pieces;
        if (node.bus_output) {
            run.bus_inputs.resize(g.tracks.size());
            if (run.bus_inputs[*node.bus_output].empty()) run.bus_inputs[*node.bus_output] = StereoBuffer::zeros(capacity_);
        }
    }
    if (!run.tracks.empty()) return_run_ = std::move(run);
}

void RenderProcessor::restart_return_run(std::int64_t at) noexcept {
    ReturnRun& run = *return_run_;
    run.at = at;
    run.entry = 0;
    run.next = run.from.front();
    run.pieces_left = run.pieces;
    run.carried = false;
}

void RenderProcessor::ready_return(std::uint64_t start, std::uint64_t end, std::uint64_t position, std::size_t frames) {
    constexpr auto kMost = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 2);
    if (feeders_ && start < end && end < kMost) {
        // The jump comes once the heard place is past what the return crossfades from.
        const bool spliced = loop_splice_.start == start && loop_splice_.end == end;
        aim_feeders(static_cast<std::int64_t>(start), static_cast<std::int64_t>(end + (spliced ? loop_splice_.frames : 0)));
    }
    if (!return_run_ || start >= end || frames == 0 ||
        start > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return;
    ReturnRun& run = *return_run_;
    const auto at = static_cast<std::int64_t>(start);
    if (run.at != at) restart_return_run(at);
    // Evenly over the callbacks that come before the return's; all now when it is the next.
    const std::uint64_t calls = position < end ? (end - position) / frames : 0;
    const std::uint64_t share = calls == 0 ? run.pieces_left : (run.pieces_left + calls - 1) / calls;
    for (std::uint64_t k = 0; k < share && run.pieces_left > 0 && !awaits_loop_end(run); ++k) render_return_piece();
}

// A track's first piece waits for the state its playing side will have at the loop's end (see
// start_return_state): the last frames its read-ahead reads before the return.
bool RenderProcessor::awaits_loop_end(const ReturnRun& run) const noexcept {
    const TrackState& playing = *track_states_[run.tracks[run.entry]];
    return run.next == run.from[run.entry] && playing.splice.frames > 0 && !playing.at_loop_end.kept;
}

std::size_t RenderProcessor::render_return_piece() {
    ReturnRun& run = *return_run_;
    const std::size_t e = run.entry, t = run.tracks[e];
    const TrackNode& node = graph_->tracks[t];
    TrackState& state = *run.states[e];
    const std::int64_t before = run.next;
    const auto n = static_cast<std::size_t>(at_most(before, capacity_));
    const bool first = before == run.from[e];
    if (first && start_return_state(state, *track_states_[t])) run.carried = true;
    const BlockContext ctx = block_context(run.at - before, n, first, true);
    ChainInputs in;
    in.sidechains = sidechain_inputs_[t];
    process_chain(node, state, scratch_, ctx, in);
    const auto offset = static_cast<std::size_t>(run.from[e] - before);
    std::span<float> left(run.out[e].left.data() + offset, n), right(run.out[e].right.data() + offset, n);
    // A bus's input is written at the block's frames: the piece's go there first.
    StereoBuffer* bus = node.bus_output ? &run.bus_inputs[*node.bus_output] : nullptr;
    if (bus) {
        left = std::span<float>(bus->left.data(), n);
        right = std::span<float>(bus->right.data(), n);
    }
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    OutputTargets targets;
    targets.bus_inputs = run.bus_inputs;
    targets.out_left = left;
    targets.out_right = right;
    targets.scratch = &scratch_;
    targets.tap = track_taps_[t].get();
    process_track(t, node, state, ctx, targets);
    if (bus) {
        std::copy_n(bus->left.begin(), n, run.out[e].left.begin() + static_cast<std::ptrdiff_t>(offset));
        std::copy_n(bus->right.begin(), n, run.out[e].right.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    run.next -= static_cast<std::int64_t>(n);
    --run.pieces_left;
    if (run.next == 0 && ++run.entry < run.tracks.size()) run.next = run.from[run.entry];
    return n;
}

// At a jump to `at`, its states already reset: the tracks rendered ahead for it take their states
// over, a share the callbacks before it left undone rendered first. Where they go on from the
// loop's end and the jump is no return (a seek there), they are not the jump's: it pre-rolls them
// itself, and the next pass renders ahead afresh.
bool RenderProcessor::take_return_run(std::int64_t at, bool returning) {
    if (!return_run_ || return_run_->at != at) return false;
    ReturnRun& run = *return_run_;
    if (run.carried && !returning) {
        run.at = -1;
        return false;
    }
    while (run.pieces_left > 0) jump_preroll_frames_ += render_return_piece();
    for (std::size_t e = 0; e < run.tracks.size(); ++e) {
        std::swap(track_states_[run.tracks[e]], run.states[e]);
        replay_at_[run.tracks[e]] = e;
    }
    return true;
}

// The states the jump replaced start the next run afresh.
void RenderProcessor::give_back_return_run() noexcept {
    for (const std::size_t t : return_run_->tracks) replay_at_[t] = kNotShared;
    return_run_->at = -1;
}

// The output stage's frames kept for this piece, added as the stage adds its own, so the mix is
// the same to the bit.
void RenderProcessor::replay_output(std::size_t t, const BlockContext& ctx, const OutputTargets& targets) noexcept {
    const ReturnRun& run = *return_run_;
    const std::size_t e = replay_at_[t];
    const std::int64_t before = preroll_left_ + static_cast<std::int64_t>(ctx.length);
    const auto offset = static_cast<std::size_t>(run.from[e] - before);
    const std::optional<std::uint64_t> bus = graph_->tracks[t].bus_output;
    float* left = bus ? targets.bus_inputs[*bus].left.data() : targets.out_left.data();
    float* right = bus ? targets.bus_inputs[*bus].right.data() : targets.out_right.data();
    for (std::size_t i = 0; i < ctx.length; ++i) {
        left[i] += run.out[e].left[offset + i];
        right[i] += run.out[e].right[offset + i];
    }
}

}  // namespace daw::graph
