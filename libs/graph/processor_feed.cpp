// A loop's return fed ahead by the tracks played behind the graph (RenderProcessor::FeedersAhead).
//
// Such a track's chain reads `reads` frames ahead of the heard place (its downstream latency and
// its own). At a jump its pre-roll fills the chain with the new place's first `latency` frames and
// runs it over the lead, so its host must work out a whole lead within that callback. Where the
// jump is known ahead, the frames the chain takes from `reads` before the heard place reaches it
// on are never heard (what they give comes out after the jump), so from there on the chain takes
// the new place's frames instead, in step with the heard blocks: its built-in stages and plug-ins
// before the last reset, and the last one, played behind, begins the new stream in band, playing
// out the old one's frames that are still to be heard. What the chain gives over the pre-roll is
// kept; at the jump its output stage (reset as ever) plays it in the pre-roll's own pieces.
#include <algorithm>

#include "graph/processor.hpp"

namespace daw::graph {
namespace {

bool behind(const InsertNode& insert) { return insert.node && insert.node->played_behind() > 0; }

// Whether nothing of the chain after its stage played behind keeps state: that stage is its last
// insert, or an instrument whose output is only mixed (no audio clips, built-in effects or
// inserts after it).
bool ends_behind(const TrackNode& node, const TrackState& state) {
    if (node.instrument) {
        if (!instrument_played_behind(node) || !node.inserts.empty() || !node.filters.empty() ||
            node.compressor.active || node.mono_below_hz || !dsp::delay_is_identity(state.channel_delays))
            return false;
        return std::none_of(node.sources.begin(), node.sources.end(), [](const ClipSource& s) { return bool(s.audio); });
    }
    return !node.inserts.empty() && behind(node.inserts.back()) &&
           std::none_of(node.inserts.begin(), node.inserts.end() - 1, behind);
}

// A track whose chain takes nothing from other tracks or the live input and whose sources read
// from memory at any place, feeding the whole pre-roll.
bool feeds_ahead(const RenderGraph& g, const TrackNode& node, const TrackState& state, bool receives,
                 std::uint64_t preroll) {
    if (!node.active || node.is_bus || receives || node.latency == 0 || node.downstream_latency != preroll) return false;
    if (!node.sends.empty() || !node.sidechain_taps.empty()) return false;
    if (std::any_of(node.inserts.begin(), node.inserts.end(), [](const InsertNode& i) { return bool(i.sidechain); }))
        return false;
    if (g.recording_track == node.track_id || g.live_track == node.track_id) return false;
    const bool memory = std::all_of(node.sources.begin(), node.sources.end(), [](const ClipSource& s) {
        return !(s.audio && s.audio->stream) && s.transpose == 0.0;  // NaN shifts too
    });
    return memory && ends_behind(node, state);
}

InsertProcessor* stage_behind(const TrackNode& node, TrackState& state) noexcept {
    if (node.instrument) return state.instrument_runtime.get();
    return state.insert_runtimes.empty() ? nullptr : state.insert_runtimes.back().processor.get();
}

}  // namespace

void RenderProcessor::plan_feeders(const RenderGraph& g, const std::vector<bool>& receives) {
    if (!live_ || preroll_length_ == 0) return;
    FeedersAhead fa;
    fa.at.assign(g.tracks.size(), kNotShared);
    for (std::size_t t = 0; t < g.tracks.size(); ++t) {
        const TrackNode& node = g.tracks[t];
        if (!takes_part_[t] || !track_states_[t] || !feeds_ahead(g, node, *track_states_[t], receives[t], preroll_length_))
            continue;
        AheadFeeder f;
        f.track = t;
        f.reads = static_cast<std::int64_t>(node.downstream_latency + node.latency);
        f.kept = StereoBuffer::zeros(static_cast<std::size_t>(preroll_length_));
        fa.at[t] = fa.feeders.size();
        fa.feeders.push_back(std::move(f));
    }
    if (!fa.feeders.empty()) feeders_ = std::move(fa);
}

void RenderProcessor::aim_feeders(std::int64_t start, std::int64_t end) noexcept {
    FeedersAhead& fa = *feeders_;
    if (fa.start == start && fa.end == end) return;
    // The jump they were switched for will not come as it was.
    for (AheadFeeder& f : fa.feeders)
        if (f.switched) give_up_feeder(f);
    fa.start = start;
    fa.end = end;
}

// The loop turned off or moved just before its return: the track starts afresh at the next
// block, its chain filled there as at a jump of its own. What it gave the mix since the return's
// frames reached its output was silence, heard through the lead (at most the lead's length).
void RenderProcessor::give_up_feeder(AheadFeeder& f) noexcept {
    f.switched = false;
    reset_track_state(*track_states_[f.track]);
    fresh_[f.track] = true;
}

void RenderProcessor::step_feeders(std::int64_t position, std::size_t length) noexcept {
    FeedersAhead& fa = *feeders_;
    const auto n = static_cast<std::int64_t>(length);
    const bool aimed = fa.start >= 0 && !settling();
    for (AheadFeeder& f : fa.feeders) {
        if (f.switched) {
            if (f.next + n > fa.start) give_up_feeder(f);  // past its jump, which did not come
            continue;
        }
        // At the first block from the place where what the chain takes is no longer heard; a
        // loop no longer than the read-ahead, or one set too late for it, is left to the jump.
        const std::int64_t from = fa.end - f.reads;
        if (!aimed || fa.end - fa.start < f.reads + static_cast<std::int64_t>(capacity_) || position < from ||
            position - from >= static_cast<std::int64_t>(capacity_))
            continue;
        TrackState& state = *track_states_[f.track];
        InsertProcessor* stage = stage_behind(graph_->tracks[f.track], state);
        if (!stage || !stage->begin_stream_in_band()) continue;
        reset_chain_state(state, stage);
        carry_effects_from_end(state, state);  // the return's frames follow the loop's end
        state.chase_pending = true;
        f.switched = true;
        f.next = fa.start - f.reads;
    }
}

void RenderProcessor::feed_ahead(AheadFeeder& f, std::size_t n, std::span<float> left, std::span<float> right) {
    const TrackNode& node = graph_->tracks[f.track];
    TrackState& state = *track_states_[f.track];
    const BlockContext ctx = block_context(f.next, n, false, false);
    const std::int64_t pre = feeders_->start - static_cast<std::int64_t>(preroll_length_);
    const auto before = static_cast<std::size_t>(std::clamp<std::int64_t>(pre - f.next, 0, static_cast<std::int64_t>(n)));
    if (before > 0)
        run_chain_frames(node, state, scratch_, ctx, f.next + f.reads, before, std::nullopt, left.first(before),
                         right.first(before));
    if (before < n) {
        const std::size_t rest = n - before;
        const auto offset = static_cast<std::size_t>(f.next + static_cast<std::int64_t>(before) - pre);
        run_chain_frames(node, state, scratch_, ctx, f.next + static_cast<std::int64_t>(before) + f.reads, rest,
                         std::nullopt, std::span<float>(f.kept.left).subspan(offset, rest),
                         std::span<float>(f.kept.right).subspan(offset, rest));
        // Past what is heard before the jump: the mix goes on without the track.
        std::fill(left.begin() + static_cast<std::ptrdiff_t>(before), left.end(), 0.0f);
        std::fill(right.begin() + static_cast<std::ptrdiff_t>(before), right.end(), 0.0f);
    }
    f.next += static_cast<std::int64_t>(n);
}

void RenderProcessor::run_switched(std::size_t t, const BlockContext& ctx) {
    AheadFeeder& f = feeders_->feeders[feeders_->at[t]];
    TrackState& state = *track_states_[t];
    std::span<float> left(state.track_left.data(), ctx.length), right(state.track_right.data(), ctx.length);
    if (preroll_left_ < 0) return feed_ahead(f, ctx.length, left, right);
    const auto offset = static_cast<std::size_t>(ctx.position - (feeders_->start - static_cast<std::int64_t>(preroll_length_)));
    std::copy_n(f.kept.left.begin() + static_cast<std::ptrdiff_t>(offset), ctx.length, left.begin());
    std::copy_n(f.kept.right.begin() + static_cast<std::ptrdiff_t>(offset), ctx.length, right.begin());
}

bool RenderProcessor::spare_feeders(std::int64_t at) noexcept {
    if (!feeders_) return false;
    FeedersAhead& fa = *feeders_;
    fa.sparing = fa.start == at && std::any_of(fa.feeders.begin(), fa.feeders.end(),
                                                [](const AheadFeeder& f) { return f.switched; });
    return fa.sparing;
}

// After the states reset: what the callbacks before the jump left of a switched chain's frames
// (a switch a little after its place, a continuation cut short) runs now, and the chain is not
// filled afresh.
void RenderProcessor::finish_spared_feeders() {
    const std::int64_t at = feeders_->start;
    for (AheadFeeder& f : feeders_->feeders) {
        if (!f.switched) continue;
        fresh_[f.track] = false;
        while (f.next < at) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(at - f.next, static_cast<std::int64_t>(capacity_)));
            feed_ahead(f, n, std::span<float>(warmup_left_.data(), n), std::span<float>(warmup_right_.data(), n));
            jump_preroll_frames_ += n;
        }
    }
}

void RenderProcessor::release_feeders() noexcept {
    if (!feeders_) return;
    for (AheadFeeder& f : feeders_->feeders) f.switched = false;
    feeders_->sparing = false;
}

}  // namespace daw::graph
