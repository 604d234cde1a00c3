#include "graph/processor.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core/thread_pool.hpp"

namespace daw::graph {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t nanos_since(Clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

std::uint64_t core_count() {
    const std::size_t n = core::available_parallelism();
    return n == 0 ? 1 : n;
}

ProcessError error(ProcessError::Kind kind) { return ProcessError{kind}; }

// Whether the track is given its frames sooner than any of its paths needs (a swap held its
// read-ahead where it was, as hold_read_ahead does): every path of it is delayed then, and after
// a jump only a pre-roll fills those delay lines, which no latency of the graph's waits out.
bool read_ahead_held(const TrackNode& node) noexcept {
    const bool main = !node.no_main_output;
    if (!main && node.sends.empty() && node.sidechain_taps.empty()) return false;
    if (main && node.output_delay == 0) return false;
    return std::all_of(node.sends.begin(), node.sends.end(), [](const SendLink& s) { return s.delay > 0; }) &&
           std::all_of(node.sidechain_taps.begin(), node.sidechain_taps.end(),
                       [](const SidechainTap& t) { return t.delay > 0; });
}

// Whether a jump fills the track's chain (warm_chain) with a plug-in that takes a side input.
bool fills_sidechains(const TrackNode& node) noexcept {
    return node.active && !node.is_bus && node.latency > 0 &&
           std::any_of(node.inserts.begin(), node.inserts.end(), [](const InsertNode& i) { return bool(i.sidechain); });
}

// A chain played behind is filled over its whole lead at a jump, so the tracks keying it must
// have rendered that lead's frames by then: its sources' taps run that far ahead, and the
// pre-roll gives them those frames as it gives a lead's.
bool sidechain_lead_behind(const TrackNode& node) noexcept {
    return fills_sidechains(node) && (instrument_played_behind(node) || inserts_played_behind(node.inserts) > 0);
}

// The plug-ins of a track's own chain (its instrument among them) played behind the graph.
std::size_t stages_played_behind(const TrackNode& node) noexcept {
    const auto behind = [](const InsertNode& insert) { return insert.node && insert.node->played_behind() > 0; };
    return static_cast<std::size_t>(node.instrument && behind(node.instrument->insert)) +
           static_cast<std::size_t>(std::count_if(node.inserts.begin(), node.inserts.end(), behind));
}

std::int64_t signed_frames(std::uint64_t frames) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(frames, std::numeric_limits<std::int64_t>::max()));
}

}  // namespace

bool track_takes_part(const TrackNode& node) {
    if (!node.active) return false;
    if (node.gain != 0.0f || node.volume) return true;  // NaN compares unequal
    // Silent at its fader, it still feeds what it gives before it.
    return std::any_of(node.sends.begin(), node.sends.end(), [](const SendLink& s) { return s.pre_fader; }) ||
           std::any_of(node.sidechain_taps.begin(), node.sidechain_taps.end(),
                       [](const SidechainTap& t) { return t.pre_fader; });
}

bool track_is_heavy(const TrackNode& node) {
    if (!node.active) return false;
    if (!node.inserts.empty() || node.instrument) return true;
    if (!node.filters.empty() || node.compressor.active || node.mono_below_hz) return true;
    return std::any_of(node.sources.begin(), node.sources.end(),
                       [](const ClipSource& s) { return s.audio && s.transpose != 0.0; });  // NaN shifts too
}

// A live jump pre-rolls only a lead played behind the graph, as a track's own chain played so
// is filled whole: a bus or master chain cannot be filled alone, its input being the other
// tracks' frames, so the graph runs those frames first. So does a track whose read-ahead is held
// at such a lead it no longer has (its plug-ins moved to the live track's path while playing):
// nothing else fills its delay lines. Each track joins that pre-roll at its own downstream
// latency, a bus with its chain's latency besides (nothing fills a bus's chain at a jump but its
// input), so a track whose path to the output has neither lead nor delay runs none of it: a
// callback pays the lead for the tracks that feed it, not for the whole session. Offline, every
// track runs the whole pre-roll, as it always did.
//
// A held jump (prepare_jump) runs besides, from their own chain's latency on as a bus does, the
// tracks whose chain is played behind and goes on into another plug-in played behind (one after
// it in the chain, or a lead): filled whole in one callback, such a chain's first output is due
// within the very callback that gave its host the first input, and what the host could not
// answer by then goes on into the next plug-in as silence. Held, it is due callbacks later.
void RenderProcessor::set_preroll(const RenderGraph& g, bool live, bool lead_behind) {
    preroll_joins_.assign(g.tracks.size(), signed_frames(warmup_length_));
    fresh_.assign(g.tracks.size(), false);
    prerolls_chain_.assign(g.tracks.size(), false);
    if (!live) {
        preroll_length_ = warmup_length_;
        return;
    }
    preroll_length_ = 0;
    for (std::size_t t = 0; t < g.tracks.size(); ++t) {
        const TrackNode& node = g.tracks[t];
        const std::uint64_t join = !lead_behind || !node.active ? 0
                                   : node.is_bus               ? node.downstream_latency + node.latency
                                                               : node.downstream_latency;
        preroll_joins_[t] = signed_frames(join);
        preroll_length_ = std::max(preroll_length_, join);
    }
    held_joins_ = preroll_joins_;
    held_length_ = preroll_length_;
    for (std::size_t t = 0; t < g.tracks.size(); ++t) {
        const TrackNode& node = g.tracks[t];
        const std::size_t stages = node.active && !node.is_bus ? stages_played_behind(node) : 0;
        if (stages == 0 || (stages == 1 && !(lead_behind && node.downstream_latency > 0))) continue;
        prerolls_chain_[t] = true;
        held_joins_[t] = signed_frames(node.downstream_latency + node.latency);
        held_length_ = std::max(held_length_, node.downstream_latency + node.latency);
    }
}

ProcessResult<std::unique_ptr<RenderProcessor>> build_processor(SharedRenderGraph graph, std::size_t capacity,
                                                                bool live) {
    if (capacity == 0 || capacity > kMaxBlockCapacity || !graph) return std::unexpected(error(ProcessError::Kind::BlockCapacity));
    std::unique_ptr<RenderProcessor> p(new RenderProcessor());
    const RenderGraph& g = *graph;
    const std::size_t n = g.tracks.size();
    p->live_ = live;
    p->capacity_ = capacity;
    p->chunk_ = std::min<std::size_t>(capacity, 2048);
    p->track_states_.reserve(n);
    p->takes_part_.resize(n);
    p->heavy_.resize(n);
    std::vector<bool> receives(n, false);
    for (std::size_t t = 0; t < n; ++t) {
        const TrackNode& node = g.tracks[t];
        p->track_states_.push_back(make_track_state(node, g.sample_rate, capacity));
        if (p->track_states_.back()) p->track_states_.back()->live_ends = &p->live_ends_;
        // An offline render decodes streamed pieces itself, between blocks; a live one has them
        // decoded ahead by the feeding thread, so the callback only copies.
        if (p->track_states_.back()) {
            TrackState& state = *p->track_states_.back();
            for (std::size_t k = 0; k < node.sources.size(); ++k) {
                const ClipSource& source = node.sources[k];
                if (!source.audio || !source.audio->stream) continue;
                const std::uint64_t end = source.source_frame + source.frames;
                if (live) {
                    state.live_readers.resize(node.sources.size());
                    state.live_readers[k] = live_source_reader(source.audio->stream, source.source_frame, end, capacity,
                                                               source.start < LiveSourceReader::kRingFrames);
                    p->live_pieces_.push_back({t, k});
                } else {
                    state.source_readers.resize(node.sources.size());
                    state.source_readers[k] = std::make_unique<SourceReader>(source.audio->stream, source.source_frame, end);
                    p->streamed_pieces_.push_back({t, k});
                }
            }
        }
        p->takes_part_[t] = track_takes_part(node);
        p->heavy_[t] = track_is_heavy(node);
        if (p->heavy_[t]) ++p->heavy_count_;
        if (node.bus_output && *node.bus_output < n) receives[*node.bus_output] = true;
        for (const SendLink& s : node.sends)
            if (s.target < n) receives[s.target] = true;
    }
    p->master_insert_runtimes_ = make_insert_runtimes(g.master_inserts, 0);
    p->bus_inputs_.resize(n);
    p->sidechain_inputs_.resize(n);
    for (std::size_t t = 0; t < n; ++t) {
        const TrackNode& node = g.tracks[t];
        // Receivers other than buses (a graph builder's slip) get a buffer too, so no write
        // goes astray; only buses hear theirs.
        if (node.is_bus || receives[t]) p->bus_inputs_[t] = StereoBuffer::zeros(capacity);
        p->sidechain_inputs_[t].resize(node.inserts.size());
        for (std::size_t k = 0; k < node.inserts.size(); ++k)
            if (node.inserts[k].sidechain) p->sidechain_inputs_[t][k] = StereoBuffer::zeros(capacity);
    }
    p->warm_sidechains_.resize(n);
    for (std::size_t t = 0; t < n && live; ++t) {
        const TrackNode& node = g.tracks[t];
        if (!fills_sidechains(node)) continue;
        // Beyond any lead a host is given; a fill longer still keys its first frames on nothing.
        constexpr std::uint64_t kMostKept = std::uint64_t{1} << 20;
        const auto kept = static_cast<std::size_t>(std::min(node.latency, kMostKept));
        p->warm_sidechains_[t].resize(node.inserts.size());
        for (std::size_t k = 0; k < node.inserts.size(); ++k)
            if (node.inserts[k].sidechain) p->warm_sidechains_[t][k] = StereoBuffer::zeros(kept);
    }
    p->schedule_ = build_schedule_lists(g, p->takes_part_);
    p->track_steps_.assign(n, RenderProcessor::TrackStep::Idle);
    p->parallel_allowed_ = !live && p->schedule_.topological && !g.live_context && !g.input_capture;
    p->threads_ = live ? 1 : core_count();
    bool lead_behind = inserts_played_behind(g.master_inserts) > 0;
    for (const TrackNode& node : g.tracks) {
        if (node.active) p->warmup_length_ = std::max(p->warmup_length_, node.downstream_latency);
        lead_behind = lead_behind || (node.active && node.is_bus && inserts_played_behind(node.inserts) > 0) ||
                      (node.active && read_ahead_held(node)) || sidechain_lead_behind(node);
    }
    p->set_preroll(g, live, lead_behind);
    p->plan_return_run(g, receives);
    p->plan_feeders(g, receives);
    p->scratch_ = new_render_scratch(capacity, p->chunk_);
    p->input_left_.assign(capacity, 0.0f);
    p->input_right_.assign(capacity, 0.0f);
    p->warmup_left_.assign(capacity, 0.0f);
    p->warmup_right_.assign(capacity, 0.0f);
    p->track_taps_.resize(n);
    p->live_read_position_ = g.live_context ? g.live_context->live_written() : 0;
    p->simple_graph_ = graph_is_simple(g);
    const bool recording = g.recording_tap && g.recording_track;
    p->graph_ = std::move(graph);
    if (recording) p->set_track_taps({{*p->graph_->recording_track, p->graph_->recording_tap}});
    return p;
}

ProcessResult<std::unique_ptr<RenderProcessor>> prepare_processor(SharedRenderGraph graph, std::size_t capacity) {
    return build_processor(std::move(graph), capacity, true);
}

ProcessResult<std::unique_ptr<RenderProcessor>> build_offline_processor(const RenderGraph& prepared,
                                                                        std::size_t block_size) {
    if (block_size == 0 || block_size > kMaxBlockCapacity)
        return std::unexpected(error(ProcessError::Kind::BlockCapacity));
    return build_processor(std::make_shared<const RenderGraph>(prepared), block_size, false);
}

RenderProcessor::~RenderProcessor() = default;

BlockContext RenderProcessor::block_context(std::int64_t position, std::size_t length, bool reset,
                                            bool warm_up) const {
    BlockContext ctx;
    ctx.position = position;
    ctx.length = length;
    ctx.sample_rate = graph_->sample_rate;
    ctx.chunk = chunk_;
    ctx.tempo_bpm = graph_->tempo_bpm;
    ctx.reset = reset;
    ctx.warm_up = warm_up;
    ctx.live = live_;
    ctx.budget = budget_;
    return ctx;
}

ProcessResult<void> RenderProcessor::render_block(std::uint64_t position, std::span<float> left,
                                                  std::span<float> right) {
    if (left.size() != right.size()) return std::unexpected(error(ProcessError::Kind::ChannelLengths));
    if (left.size() > capacity_) return std::unexpected(error(ProcessError::Kind::BlockCapacity));
    const std::uint64_t length = left.size();
    if (position > std::numeric_limits<std::uint64_t>::max() - length)
        return std::unexpected(error(ProcessError::Kind::TimeRange));
    if (length == 0) return {};
    if (run_outs_marked_) give_up_run_outs();
    start_budget(length);
    live_ends_.next_block();
    if (ahead_ && ahead_->planned)
        if (auto planned = render_planned(position, left, right)) return *planned;
    const bool jump = !position_known_ || position != next_position_;
    const bool prepared = jump && prepared_.at >= 0 && static_cast<std::uint64_t>(prepared_.at) == position;
    // A return: told so, or come to the loop's start straight from its end and what follows it.
    const bool told = std::exchange(returning_, false);
    const bool from_end = next_position_ >= loop_splice_.end && next_position_ - loop_splice_.end <= loop_splice_.frames;
    const bool returning =
        jump && !prepared && loop_splice_.frames > 0 && position == loop_splice_.start && (told || from_end);
    const bool spared = jump && !prepared && begin_jump(position, returning);
    position_known_ = true;
    next_position_ = position + length;
    if (!streamed_pieces_.empty()) {
        const std::uint64_t warmup = jump && !live_ ? std::min(warmup_length_, position) : 0;
        prefill_streams(position - warmup, position + length);
    }
    cue_streams(position);

    // Instruments of tracks an edit took out of the mix end what they hold, whichever path runs.
    const BlockContext silent = block_context(0, length, false, false);
    for (std::size_t t = 0; t < track_states_.size(); ++t)
        if (!takes_part_[t] && track_states_[t]) end_notes_of_silent_track(graph_->tracks[t], *track_states_[t], scratch_, silent);

    const bool taps = std::any_of(track_taps_.begin(), track_taps_.end(), [](const SharedTrackTap& t) { return bool(t); });
    // The simple path measures nothing, so a probed render takes the full one.
    // So does a swap's ramp: the simple path has no faders to move.
    if (ramp_frames_left_ > 0) ramp_frames_left_ -= std::min<std::uint64_t>(ramp_frames_left_, length);
    else if (!taps && !chain_probe_ && simple_graph_)
        return render_simple_block(*graph_, position, left, right, track_states_);
    if (position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::unexpected(error(ProcessError::Kind::TimeRange));
    const auto at = static_cast<std::int64_t>(position);
    // Offline renders pre-roll the whole compensated latency; a live callback cannot afford
    // it but for a lead played behind the graph, so there the delay lines otherwise start empty.
    const bool prerolled = jump && (prepared || preroll_length_ > 0);
    if (!jump && feeders_) step_feeders(at, left.size());
    if (prerolled && prepared) {
        // What the callbacks before left of it.
        jump_preroll_frames_ = 0;
        while (prepared_.next < at) render_preroll_piece(at, prepared_.next);
        end_prepared_preroll();
        prepared_ = PreparedJump{};
    } else if (prerolled) {
        const bool ahead = take_return_run(at, returning);
        render_preroll(at);
        if (ahead) give_back_return_run();
        if (spared) release_feeders();
    }
    // After the pre-roll, which leaves the live track out and would run the fades down.
    if (jump && live_start_fade_) fade_in_under_live(*live_start_fade_);
    process_block(at, left, right, jump && !prerolled, false);
    if (jump) {
        live_kept_ = kNotShared;
        live_start_fade_.reset();
        live_parted_ = false;
    }
    return {};
}

ProcessResult<void> RenderProcessor::render_continuation(std::uint64_t position, std::span<float> left,
                                                         std::span<float> right, std::uint64_t input_ahead) {
    input_peek_ = input_ahead;
    auto done = render_block(position, left, right);
    input_peek_.reset();
    return done;
}

bool RenderProcessor::begin_jump(std::uint64_t position, bool returning) noexcept {
    const bool spared = position <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
                        spare_feeders(static_cast<std::int64_t>(position));
    if (!live_start_fade_) live_kept_ = kNotShared;
    reset_graph_state();
    // What a return leaves kept is kept again before the next (its pre-roll ahead seeds from
    // it). A chain switched to the return's frames ahead went on from it at the switch.
    for (std::size_t t = 0; t < track_states_.size(); ++t) {
        TrackState* state = track_states_[t].get();
        if (!state || (spared && switched(t)) || t == live_kept_) continue;
        if (returning) carry_effects_from_end(*state, *state);
        else state->at_loop_end.kept = false;
    }
    run_from_ = position;
    fresh_.assign(fresh_.size(), true);
    for (auto& list : warm_sidechains_)
        for (StereoBuffer& b : list) {
            std::fill(b.left.begin(), b.left.end(), 0.0f);
            std::fill(b.right.begin(), b.right.end(), 0.0f);
        }
    jump_preroll_frames_ = 0;
    if (spared) finish_spared_feeders();
    // The simple path has no faders to fade in with.
    if (live_start_fade_) ramp_frames_left_ = *live_start_fade_;
    return spared;
}

// The pieces are render_preroll's, each with the callback's whole budget: the block that follows
// has a callback of its own. How many a call renders is fixed by its block alone, never by how
// fast the machine is at the time, so the place is heard after the same number of callbacks
// however loaded the machine.
bool RenderProcessor::prepare_jump(std::uint64_t position, std::size_t frames) {
    if (!live_ || held_length_ == 0 || (position_known_ && position == next_position_) ||
        position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 2))
        return false;
    // A stop's run-out goes on first: the jump's resets would cut it (the transport holds for it).
    if (running_out()) return false;
    const auto at = static_cast<std::int64_t>(position);
    start_budget(capacity_);
    if (prepared_.at != at) {
        if (run_outs_marked_) give_up_run_outs();
        const bool spared = begin_jump(position, false);
        // Chains switched for the jump ahead of it play what they kept over the lead alone.
        const bool chains = !spared && held_length_ > 0 &&
                            std::find(prerolls_chain_.begin(), prerolls_chain_.end(), true) != prerolls_chain_.end();
        const std::uint64_t length = chains ? held_length_ : preroll_length_;
        prepared_ = PreparedJump{at, at - signed_frames(length), take_return_run(at, false), spared, chains};
    }
    if (prepared_.next >= at) return false;
    for (std::size_t pieces = held_pieces(frames); pieces > 0 && prepared_.next < at; --pieces)
        render_preroll_piece(at, prepared_.next);
    if (prepared_.next < at) return true;
    end_prepared_preroll();
    prepared_.at = at;  // kept for the block, which then only plays
    return false;
}

// As many pieces as fit kHeldPrerollBlocks blocks of the callback, at least one.
std::size_t RenderProcessor::held_pieces(std::size_t frames) const noexcept {
    return std::max<std::size_t>(1, kHeldPrerollBlocks * frames / capacity_);
}

void RenderProcessor::render_preroll_piece(std::int64_t at, std::int64_t& piece) {
    const std::int64_t length = signed_frames(prepared_.chains ? held_length_ : preroll_length_);
    held_chains_ = prepared_.chains;
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(capacity_), at - piece));
    preroll_left_ = at - piece - static_cast<std::int64_t>(n);
    process_block(piece, std::span<float>(warmup_left_.data(), n), std::span<float>(warmup_right_.data(), n),
                  piece == at - length, true);
    preroll_left_ = -1;
    held_chains_ = false;
    piece += static_cast<std::int64_t>(n);
}

void RenderProcessor::end_prepared_preroll() noexcept {
    if (prepared_.ahead) give_back_return_run();
    if (prepared_.spared) release_feeders();
    prepared_.ahead = prepared_.spared = false;
}

// A track the first pieces leave out starts afresh in the piece it joins (see fresh_).
void RenderProcessor::render_preroll(std::int64_t at) {
    const std::int64_t length = signed_frames(preroll_length_);
    const auto most = static_cast<std::int64_t>(capacity_);
    std::int64_t after = (length + most - 1) / most;  // pieces after the one under way, and the block
    const Budget callback = budget_;
    std::uint64_t later_nanos = 0, later = 0;  // the pieces after the first, so far
    std::int64_t piece = at - length;
    for (bool first = true; piece < at; first = false) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(capacity_, static_cast<std::uint64_t>(at - piece)));
        preroll_left_ = at - piece - static_cast<std::int64_t>(n);
        budget_ = preroll_budget(callback, --after, later > 0 ? later_nanos / later : preroll_piece_nanos_);
        const auto started = Clock::now();
        process_block(piece, std::span<float>(warmup_left_.data(), n), std::span<float>(warmup_right_.data(), n), first,
                      true);
        // The first piece fills every chain; the others are what a piece costs.
        const std::uint64_t took = nanos_since(started);
        if (!first) {
            later_nanos += took;
            ++later;
        }
        piece += static_cast<std::int64_t>(n);
    }
    if (later > 0) preroll_piece_nanos_ = later_nanos / later;
    budget_ = callback;
    preroll_left_ = -1;
}

// A live pre-roll asks the hosts played behind the graph for a whole lead within the callback,
// more than they may answer in time, and its pieces and the block proper still have their own
// work to do after each wait. So a piece waits only until the callback's deadline less what the
// pieces after it and the block are expected to take (as long as a piece after the first took on
// average, at the last jump until this one has measured its own): a host that cannot keep up is
// bridged (its output fades in from silence) rather than holding the callback past its block.
Budget RenderProcessor::preroll_budget(const Budget& callback, std::int64_t after, std::uint64_t piece_nanos) const noexcept {
    if (!live_ || !callback.deadline) return callback;
    Budget share = callback;
    const std::uint64_t reserve = piece_nanos * static_cast<std::uint64_t>(after + 1);
    share.deadline = *callback.deadline - std::chrono::nanoseconds(std::min<std::uint64_t>(reserve, 1ull << 40));
    return share;
}

void RenderProcessor::cue_streams(std::uint64_t position) noexcept {
    for (const StreamedPiece& piece : live_pieces_) {
        const ClipSource& source = graph_->tracks[piece.track].sources[piece.source];
        LiveSourceReader& reader = *track_states_[piece.track]->live_readers[piece.source];
        // A piece still to come is decoded from its start, one played out is let go.
        const std::uint64_t end = clip_source_end(source);
        if (position >= end)
            reader.cue(reader.end());
        else
            reader.cue(source.source_frame + (std::max(position, source.start) - source.start));
    }
}

// Held from the frame before the start where a clip plays there: a straight splice at the return
// steps from it (see take_join_step).
void RenderProcessor::hold_streams_for_return(std::uint64_t start, std::uint64_t end) noexcept {
    const std::uint64_t before = start > 0 ? start - 1 : 0;
    for (const StreamedPiece& piece : live_pieces_) {
        const ClipSource& source = graph_->tracks[piece.track].sources[piece.source];
        LiveSourceReader& reader = *track_states_[piece.track]->live_readers[piece.source];
        const bool played = start < end && source.start < end && before < clip_source_end(source);
        reader.hold_return(played ? source.source_frame + (std::max(before, source.start) - source.start)
                                  : LiveSourceReader::kNoReturn);
    }
}

void RenderProcessor::splice_loop_return(std::uint64_t start, std::uint64_t end, std::uint32_t frames) noexcept {
    const LoopSplice loop = start < end && frames > 0 ? LoopSplice{start, end, frames} : LoopSplice{};
    if (loop == loop_splice_) return;
    loop_splice_ = loop;
    if (feeders_ && loop == LoopSplice{}) aim_feeders(-1, -1);
    const RenderGraph& g = *graph_;
    for (std::size_t t = 0; t < track_states_.size(); ++t)
        if (track_states_[t]) {
            graph::splice_loop_return(g.tracks[t], *track_states_[t], loop.start, loop.end, loop.frames);
            track_states_[t]->at_loop_end.kept = false;
        }
    if (!return_run_) return;
    for (std::size_t e = 0; e < return_run_->tracks.size(); ++e)
        graph::splice_loop_return(g.tracks[return_run_->tracks[e]], *return_run_->states[e], loop.start, loop.end,
                                  loop.frames);
}

bool RenderProcessor::streams_hold(std::uint64_t position, std::size_t length) const noexcept {
    for (const StreamedPiece& piece : live_pieces_) {
        const TrackNode& node = graph_->tracks[piece.track];
        const ClipSource& source = node.sources[piece.source];
        // A jump reads a track from the place up to its read-ahead past the block: its chain's
        // latency filled, the pre-roll of a lead it feeds, then the block itself.
        const std::uint64_t ahead = node.downstream_latency + node.latency;
        const std::uint64_t to = position + length + std::min(ahead, std::numeric_limits<std::uint64_t>::max() - position - length);
        const std::uint64_t from = std::max(position, source.start), until = std::min(to, clip_source_end(source));
        if (from >= until) continue;
        const LiveSourceReader& reader = *track_states_[piece.track]->live_readers[piece.source];
        const std::uint64_t at = source.source_frame + (from - source.start);
        if (!reader.holds(at, at + (until - from))) return false;
    }
    return true;
}

void RenderProcessor::prefill_streams(std::uint64_t from, std::uint64_t to) {
    due_reads_.clear();
    for (const StreamedPiece& piece : streamed_pieces_) {
        if (running_ahead(piece.track)) continue;  // its job decodes it
        SourceReader& reader = *track_states_[piece.track]->source_readers[piece.source];
        const ClipSource& source = graph_->tracks[piece.track].sources[piece.source];
        if (const auto due = due_read(reader, source, from, to)) due_reads_.push_back({&reader, due->from, due->to});
    }
    const auto fill = [this](std::size_t i) { due_reads_[i].reader->fill(due_reads_[i].from, due_reads_[i].to); };
    if (due_reads_.size() > 1 && !stream_workers_)
        stream_workers_ = std::make_unique<core::WorkerGroup>("stream", std::min<std::uint64_t>(core_count(), 8) - 1);
    // A piece left undecoded here (a round that could not run) decodes when the block reads it.
    if (due_reads_.size() > 1)
        (void)stream_workers_->run(due_reads_.size(), fill);
    else if (due_reads_.size() == 1)
        fill(0);
}

void RenderProcessor::process_block(std::int64_t position, std::span<float> left, std::span<float> right, bool reset,
                                    bool warm_up) {
    const RenderGraph& g = *graph_;
    const auto block_started = stats_ ? Clock::now() : Clock::time_point{};
    const std::size_t length = left.size();
    block_length_ = length;
    input_handed_ = false;
    if (g.input_capture && !warm_up) {
        std::span<float> il(input_left_.data(), length), ir(input_right_.data(), length);
        if (input_peek_) {
            g.input_capture->peek_block(*input_peek_, il, ir);
            *input_peek_ += length;
        } else {
            g.input_capture->capture_block(true, static_cast<std::uint64_t>(std::max<std::int64_t>(position, 0)), il, ir);
        }
        input_handed_ = g.input_capture->monitoring();
        input_one_channel_ = g.input_capture->channels() == 1;
    }
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    const bool fading = fading_now() && !warm_up;
    if (fading) start_fade_block(length);
    if (g.master_gain == 0.0f && !g.master_volume) {
        if (fading) end_fade_block(length);
        return;
    }
    for (StereoBuffer& b : bus_inputs_) {
        if (b.empty()) continue;
        std::fill_n(b.left.begin(), length, 0.0f);
        std::fill_n(b.right.begin(), length, 0.0f);
    }
    for (auto& list : sidechain_inputs_)
        for (StereoBuffer& b : list) {
            if (b.empty()) continue;
            std::fill_n(b.left.begin(), length, 0.0f);
            std::fill_n(b.right.begin(), length, 0.0f);
        }
    const auto tracks_started = stats_ ? Clock::now() : Clock::time_point{};
    const BlockContext ctx = block_context(position, length, reset, warm_up);
    const OutputTargets targets = output_targets(left, right);
    // After a live jump every plug-in must make its first frames within this callback: all of
    // them start on those before any chain waits for one (a track the pre-roll left out too, and
    // in a pre-roll's piece those that join it there, lest each wait for its host in turn).
    if (live_)
        for (std::size_t t = 0; t < g.tracks.size(); ++t)
            if (takes_part_[t] && track_states_[t] && fresh_[t] && (!warm_up || (runs_now(t) && !replays(t))))
                start_chain(t, ctx);
    if (std::exchange(gaps_due_, false) && !reset && !warm_up) run_gaps(ctx);
    if (fading) run_gone_sides(kNotShared, ctx, targets);
    bool done = false;
    if (parallel_allowed_ && threads_ > 1 && std::min<std::uint64_t>(heavy_count_, threads_) > 1) {
        done = render_tracks_parallel(ctx, targets);
        if (done) ++parallel_blocks_;
    }
    if (!done && live_ && schedule_.topological && !stats_) {
        render_tracks_in_steps(ctx, targets);
        done = true;
    }
    if (!done) {
        for (std::size_t t = 0; t < g.tracks.size(); ++t) {
            if (!runs_now(t)) continue;
            run_track_chain(t, ctx);
            output_stage(t, ctx, targets);
        }
    }
    if (stats_) stats_->track_nanos += nanos_since(tracks_started);
    if (fading && !swap_plan_.fade_out.empty()) add_faded_tracks(position, left, right);
    const bool master_sides = fading && master_fading();
    if (fading) end_fade_block(length);
    if (master_in_remaining_ > 0) ramp_master_input(left, right);
    master_stage(position, left, right, master_sides);
    if (warm_up) keep_warm_sidechains(length);
    if (stats_) stats_->block_nanos += nanos_since(block_started);
}

// After a pre-roll's piece: each track not yet run since the jump keeps what its side inputs were
// given in it, the frames its chain's fill will take when it joins.
void RenderProcessor::keep_warm_sidechains(std::size_t frames) noexcept {
    const auto keep = [frames](std::vector<float>& kept, const std::vector<float>& given) {
        const std::size_t n = std::min(frames, kept.size());
        std::copy(kept.begin() + static_cast<std::ptrdiff_t>(n), kept.end(), kept.begin());
        std::copy_n(given.begin() + static_cast<std::ptrdiff_t>(frames - n), n,
                    kept.end() - static_cast<std::ptrdiff_t>(n));
    };
    for (std::size_t t = 0; t < warm_sidechains_.size(); ++t) {
        if (!fresh_[t]) continue;
        for (std::size_t k = 0; k < warm_sidechains_[t].size(); ++k) {
            StereoBuffer& kept = warm_sidechains_[t][k];
            if (kept.empty() || k >= sidechain_inputs_[t].size() || sidechain_inputs_[t][k].empty()) continue;
            keep(kept.left, sidechain_inputs_[t][k].left);
            keep(kept.right, sidechain_inputs_[t][k].right);
        }
    }
}

// A chain a held pre-roll runs from its own latency on is filled by it, piece by piece, and its
// notes chased at its first frames as a filled chain's are.
void RenderProcessor::start_chain(std::size_t t, const BlockContext& ctx) {
    TrackState& state = *track_states_[t];
    if (!held_chains_ || !prerolls_chain_[t] || !ctx.warm_up)
        return warm_chain(graph_->tracks[t], state, scratch_, track_context(t, ctx), chain_inputs(t, ctx));
    state.warmed = true;
    state.chase_pending = true;
}

OutputTargets RenderProcessor::output_targets(std::span<float> left, std::span<float> right) {
    OutputTargets t;
    t.bus_inputs = bus_inputs_;
    t.sidechain_inputs = sidechain_inputs_;
    t.out_left = left;
    t.out_right = right;
    t.scratch = &scratch_;
    t.meters = graph_->meters.get();
    t.stats = stats_ ? &*stats_ : nullptr;
    return t;
}

void RenderProcessor::output_stage(std::size_t t, const BlockContext& ctx, const OutputTargets& targets) {
    fresh_[t] = false;
    if (replays(t)) return replay_output(t, ctx, targets);
    if (running_ahead(t)) return add_ahead_output(t, targets);
    if (beside_of(t))
        beside_output(t, ctx, targets);
    else
        own_output_stage(t, ctx, targets);
    run_gone_sides(t, ctx, targets);
}

void RenderProcessor::own_output_stage(std::size_t t, const BlockContext& ctx, const OutputTargets& targets) {
    if (!track_states_[t]) return;
    OutputTargets own = targets;
    own.tap = track_taps_[t].get();
    process_track(t, graph_->tracks[t], *track_states_[t], ctx, own);
}

ChainInputs RenderProcessor::chain_inputs(std::size_t t, const BlockContext& ctx) {
    const RenderGraph& g = *graph_;
    const TrackNode& node = g.tracks[t];
    ChainInputs in;
    const bool live_target = g.live_context && g.live_track && *g.live_track == node.track_id && !ctx.warm_up;
    if (live_target) in.live_midi = LiveMidiPair{g.live_context.get(), &live_read_position_};
    if (input_handed_)
        in.live_input = LiveInputSlice{std::span<const float>(input_left_.data(), block_length_),
                                       std::span<const float>(input_right_.data(), block_length_), input_one_channel_};
    if (node.is_bus && !bus_inputs_[t].empty())
        in.bus_input = BusInputSlice{std::span<const float>(bus_inputs_[t].left.data(), block_length_),
                                     std::span<const float>(bus_inputs_[t].right.data(), block_length_)};
    if (chain_probe_ && chain_probe_->target == ProbeTarget::of_track(node.track_id.value)) in.probe = &*chain_probe_;
    if (stats_ && t < stats_->track_timings.size()) in.stats = &stats_->track_timings[t];
    if (captures_) {
        in.cached = captures_->cached[t].get();
        if (captures_->capture[t]) in.capture = &*captures_->capture[t];
    }
    in.sidechains = sidechain_inputs_[t];
    in.warm_sidechains = warm_sidechains_[t];
    return in;
}

void RenderProcessor::run_track_chain(std::size_t t, const BlockContext& ctx) {
    if (running_ahead(t) || replays(t)) return;
    if (switched(t)) return run_switched(t, ctx);
    if (ctx.warm_up) jump_preroll_frames_ += ctx.length;
    if (beside_of(t)) return run_beside(t, ctx);
    if (!track_states_[t]) throw std::logic_error("a track runs once a block");
    process_chain(graph_->tracks[t], *track_states_[t], scratch_, track_context(t, ctx), chain_inputs(t, ctx));
}

void RenderProcessor::start_track_steps(std::size_t t, const BlockContext& block) {
    if (!track_states_[t]) throw std::logic_error("a track runs once a block");
    if (replays(t) || switched(t)) {
        if (switched(t)) run_switched(t, block);
        track_steps_[t] = TrackStep::Done;
        return;
    }
    if (block.warm_up) jump_preroll_frames_ += block.length;
    const BlockContext ctx = track_context(t, block);
    if (beside_of(t)) {
        // Both sides at once, each plug-in call waited for: only for a crossfade's few blocks.
        run_beside(t, ctx);
        track_steps_[t] = TrackStep::Done;
        return;
    }
    const TrackNode& node = graph_->tracks[t];
    const ChainInputs in = chain_inputs(t, ctx);
    bool waits = false;
    if (chain_runs_in_steps(node, ctx, in))
        waits = start_chain_steps(node, *track_states_[t], scratch_, ctx, in);
    else
        process_chain(node, *track_states_[t], scratch_, ctx, in);
    track_steps_[t] = waits ? TrackStep::Waiting : TrackStep::Done;
}

void RenderProcessor::resume_track_steps(std::size_t t, const BlockContext& block) {
    const BlockContext ctx = track_context(t, block);
    const bool waits = resume_chain_steps(graph_->tracks[t], *track_states_[t], scratch_, ctx, chain_inputs(t, ctx));
    track_steps_[t] = waits ? TrackStep::Waiting : TrackStep::Done;
}

void RenderProcessor::render_tracks_in_steps(const BlockContext& ctx, const OutputTargets& targets) {
    const std::size_t n = graph_->tracks.size();
    std::fill(track_steps_.begin(), track_steps_.end(), TrackStep::Idle);
    // Output stages run in graph order, as one after another would, so the mix is the same; a
    // chain starts once every track that feeds it has passed its output stage.
    std::size_t next = 0;
    const bool fading = fading_now();
    const auto fed = [&](std::size_t t) {
        // While a swap cross-fades, the old sides' outputs feed their buses too.
        if (fading && fade_writers_[t] != kNotShared && fade_writers_[t] >= next) return false;
        return schedule_.writers[t].empty() || schedule_.writers[t].back() < next;
    };
    while (next < n) {
        // Every chain whose input is complete runs up to its first host, so all those hosts work at once.
        for (std::size_t t = next; t < n; ++t)
            if (runs_now(t) && track_steps_[t] == TrackStep::Idle && fed(t)) start_track_steps(t, ctx);
        const std::size_t before = next;
        for (; next < n && (!runs_now(next) || track_steps_[next] == TrackStep::Done); ++next)
            if (runs_now(next)) output_stage(next, ctx, targets);
        if (next != before) continue;
        // The next output waits for a host: first the answers already in, each chain handing its
        // next plug-in over at once, then the one awaited, until the callback's deadline at most.
        for (std::size_t t = next + 1; t < n; ++t)
            if (track_steps_[t] == TrackStep::Waiting && chain_step_ready(*track_states_[t])) resume_track_steps(t, ctx);
        resume_track_steps(next, ctx);
    }
}

void RenderProcessor::master_stage(std::int64_t position, std::span<float> left, std::span<float> right, bool sides) {
    const RenderGraph& g = *graph_;
    const std::size_t length = left.size();
    std::uint64_t master_latency = 0;
    for (const InsertNode& insert : g.master_inserts) master_latency += insert.latency;
    ChainProbe* probe =
        chain_probe_ && chain_probe_->target.kind == ProbeTarget::Kind::Master ? &*chain_probe_ : nullptr;
    if (probe && g.master_inserts.empty()) probe->accumulate_at(0, position, left, right);
    std::span<InsertTiming> stats =
        stats_ ? std::span<InsertTiming>(stats_->master_insert_timings) : std::span<InsertTiming>{};
    if (sides)
        run_master_sides(position, left, right);
    else if (!g.master_inserts.empty())
        run_master_range(g.master_inserts, master_insert_runtimes_, static_cast<std::int64_t>(master_latency) + position,
                         left, right, probe, stats);
    if (g.master_volume) {
        for (std::size_t i = 0; i < length; ++i) {
            const std::int64_t f = position + static_cast<std::int64_t>(i);
            const float gain =
                envelope_db_to_gain(automation_value_at(*g.master_volume, f < 0 ? 0 : static_cast<std::uint64_t>(f)));
            left[i] *= gain;
            right[i] *= gain;
        }
    } else if (master_ramp_remaining_ > 0) {
        ramp_master_gain(left, right);
    } else {
        for (std::size_t i = 0; i < length; ++i) {
            left[i] *= g.master_gain;
            right[i] *= g.master_gain;
        }
    }
}

void RenderProcessor::ramp_master_gain(std::span<float> left, std::span<float> right) noexcept {
    const float to = graph_->master_gain;
    for (std::size_t i = 0; i < left.size(); ++i) {
        float gain = to;
        if (master_ramp_remaining_ > 0) {
            --master_ramp_remaining_;
            const double f = 1.0 - static_cast<double>(master_ramp_remaining_) / static_cast<double>(master_ramp_length_);
            gain = static_cast<float>(master_from_ * (1.0 - f) + to * f);
        }
        left[i] *= gain;
        right[i] *= gain;
    }
}

void RenderProcessor::ramp_master_input(std::span<float> left, std::span<float> right) noexcept {
    for (std::size_t i = 0; i < left.size(); ++i) {
        float gain = 1.0f;
        if (master_in_remaining_ > 0) {
            --master_in_remaining_;
            gain = static_cast<float>(1.0 - static_cast<double>(master_in_remaining_) / static_cast<double>(master_in_length_));
        }
        left[i] *= gain;
        right[i] *= gain;
    }
}

ProcessResult<void> RenderProcessor::live_process(std::span<float> left, std::span<float> right) {
    if (left.size() != right.size()) return std::unexpected(error(ProcessError::Kind::ChannelLengths));
    if (left.size() > capacity_) return std::unexpected(error(ProcessError::Kind::BlockCapacity));
    const RenderGraph& g = *graph_;
    const std::size_t length = left.size();
    start_budget(length);
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    if (resets_owed_) reset_graph_state();
    if (!live_start_fade_) {
        live_kept_ = kNotShared;
        live_parted_ = false;
    }
    position_known_ = false;
    live_ends_.next_block();
    std::optional<LiveInputSlice> input;
    if (g.input_capture) {
        std::span<float> il(input_left_.data(), length), ir(input_right_.data(), length);
        g.input_capture->capture_block(false, 0, il, ir);
        if (g.input_capture->monitoring()) input = LiveInputSlice{il, ir, g.input_capture->channels() == 1};
    }
    if (g.live_context && g.live_track) {
        for (std::size_t t = 0; t < g.tracks.size(); ++t) {
            const TrackNode& node = g.tracks[t];
            if (!track_states_[t] || !heard_live(node)) continue;
            float peak_left = 0.0f, peak_right = 0.0f;
            for (std::size_t o = 0; o < length; o += chunk_) {
                const std::size_t n = std::min(chunk_, length - o);
                NodeContext nc;
                nc.budget = budget_;
                nc.position = 0;
                nc.frames = n;
                nc.tempo_bpm = g.tempo_bpm;
                std::optional<LiveInputSlice> slice;
                if (input) slice = LiveInputSlice{input->left.subspan(o, n), input->right.subspan(o, n), input->one_channel};
                process_node(node, *track_states_[t], scratch_, nc, LiveMidiPair{g.live_context.get(), &live_read_position_},
                             0, slice, std::nullopt, nullptr, {}, std::nullopt);
                TrackState& state = *track_states_[t];
                for (std::size_t i = 0; i < n; ++i) {
                    const float g = state.fader_ramp_remaining > 0 ? ramp_fader(state, node.gain) : node.gain;
                    const float l = scratch_.work_left[i] * g;
                    const float r = scratch_.work_right[i] * g;
                    left[o + i] += l;
                    right[o + i] += r;
                    const float al = std::fabs(l), ar = std::fabs(r);
                    if (al > peak_left) peak_left = al;
                    if (ar > peak_right) peak_right = ar;
                }
            }
            if (g.meters && t < g.meters->size()) {
                raise_peak_cell((*g.meters)[t].left, peak_left);
                raise_peak_cell((*g.meters)[t].right, peak_right);
            }
        }
    }
    for (std::size_t i = 0; i < length; ++i) {
        left[i] *= g.master_gain;
        right[i] *= g.master_gain;
    }
    return {};
}

void RenderProcessor::reset_graph_state() noexcept {
    resets_owed_ = false;
    returning_ = false;
    prepared_ = PreparedJump{};
    gaps_due_ = false;
    // Plug-ins the old side of sides in turn still runs go to the new side, which goes on alone.
    if (fading_now())
        for (BesideSide& side : beside_)
            if (side.plan.in_turn && !side.handed_over && side.state) take_turn(side);
    if (master_fading() && master_side_->in_turn && !master_side_->handed_over) hand_master_over(fade_done_);
    // A jump ends a swap's crossfade: nothing before it goes on.
    fade_done_ = fade_total_;
    master_ramp_remaining_ = 0;
    master_in_remaining_ = 0;
    ramp_frames_left_ = 0;
    // A jump that switched chains were readied for resets only their output stages.
    const bool sparing = feeders_ && feeders_->sparing;
    for (std::size_t t = 0; t < track_states_.size(); ++t) {
        if (!track_states_[t] || t == live_kept_) continue;
        if (sparing && switched(t))
            reset_output_state(*track_states_[t]);
        else
            reset_track_state(*track_states_[t]);
    }
    if (feeders_ && !sparing)
        for (AheadFeeder& f : feeders_->feeders) f.switched = false;
    for (InsertRuntime& rt : master_insert_runtimes_) {
        if (rt.processor) rt.processor->request_reset();
        clear_delay_buffer(rt.delay);
    }
    position_known_ = false;
}

void RenderProcessor::reset_for_return() noexcept {
    // The return's own jump resets the states (begin_jump), sparing the chains switched to the
    // return's frames ahead; a reset here, before it, would undo them and fill them afresh.
    if (prepared_.spared) release_feeders();
    prepared_ = PreparedJump{};
    position_known_ = false;
    returning_ = true;
}

void RenderProcessor::end_held_notes() noexcept {
    // Long enough for any release or tail worth hearing; a pad that drones on is cut at the start.
    const RunOut longest{std::uint64_t{graph_->sample_rate} * 10, 0};
    auto any_plugin = [](std::span<const InsertRuntime> inserts) {
        return std::any_of(inserts.begin(), inserts.end(), [](const InsertRuntime& rt) { return rt.processor != nullptr; });
    };
    for (std::size_t t = 0; t < track_states_.size(); ++t) {
        if (!track_states_[t]) continue;
        TrackState& state = *track_states_[t];
        end_notes_played_behind(graph_->tracks[t], state);
        state.run_out = state.instrument_runtime || any_plugin(state.insert_runtimes) ? longest : RunOut{};
    }
    master_run_out_ = any_plugin(master_insert_runtimes_) ? longest : RunOut{};
    run_outs_marked_ = true;
}

bool RenderProcessor::heard_live(const TrackNode& node) const noexcept {
    const RenderGraph& g = *graph_;
    return g.live_context && g.live_track && node.track_id == *g.live_track && node.gain != 0.0f;
}

void RenderProcessor::run_out_tails(std::size_t frames, bool hurry) noexcept {
    // A stop comes soon after the notes' ends as often as not, and the next start may follow it
    // within a tenth of a second: the release runs out at up to sixteen times its pace, and as
    // fast as the budget allows once a start waits for it.
    constexpr std::size_t kPace = 16;
    if (!live_ || frames == 0 || !run_outs_marked_) return;
    start_budget(frames);
    const auto now = Budget::Clock::now();
    // Hurried, it leaves half of what is left to the blocks the start plays in the same callback.
    const auto due = hurry ? now + (budget_.due(now) - now) / 2 : budget_.due(now);
    const std::size_t n = std::min({capacity_, scratch_.aux_left.size(), scratch_.aux_right.size()});
    const RunPace pace{frames * kPace, hurry, due};
    for (std::size_t t = 0; t < track_states_.size(); ++t) {
        if (!track_states_[t] || track_states_[t]->run_out.left == 0) continue;
        TrackState& state = *track_states_[t];
        if (heard_live(graph_->tracks[t])) state.run_out = {};
        else run_out_chain(state.instrument_runtime.get(), state.insert_runtimes, state.run_out, n, pace);
    }
    run_out_chain(nullptr, master_insert_runtimes_, master_run_out_, n, pace);
}

bool RenderProcessor::running_out() const noexcept {
    if (!live_ || !run_outs_marked_) return false;
    for (std::size_t t = 0; t < track_states_.size(); ++t)
        if (track_states_[t] && track_states_[t]->run_out.left > 0 && !heard_live(graph_->tracks[t])) return true;
    return master_run_out_.left > 0;
}

void RenderProcessor::give_up_run_outs() noexcept {
    for (auto& state : track_states_)
        if (state) state->run_out = {};
    master_run_out_ = {};
    run_outs_marked_ = false;
}

void RenderProcessor::run_out_chain(InsertProcessor* instrument, std::span<InsertRuntime> inserts, RunOut& run_out,
                                    std::size_t frames, const RunPace& pace) noexcept {
    constexpr float kQuiet = 1e-5f;  // -100 dB
    const std::uint64_t quiet_enough = graph_->sample_rate / 10;
    const std::span<float> left(scratch_.aux_left.data(), frames), right(scratch_.aux_right.data(), frames);
    float peak = 0.0f;
    bool own = true;
    // The block's output so far, which goes on into the next plug-in as it would when playing.
    auto run = [&](InsertProcessor& p) {
        if (!p.process(left, right, {}, {}, {}, budget_)) return false;
        for (std::size_t i = 0; i < frames; ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        own = own && p.settled();
        return true;
    };
    // A host that has not answered yet (it works elsewhere, woken at the callback's end) makes
    // no more of it however often it is called: hurried or not, that waits for the next callback.
    std::size_t waiting = 0;
    for (std::size_t done = 0; (pace.hurry || done < pace.most) && waiting < pace.most && run_out.left > 0 &&
                               Budget::Clock::now() < pace.due;
         done += frames) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        peak = 0.0f;
        own = true;
        // A block a host did not make is run again at the next callback.
        if (instrument && !run(*instrument)) return;
        for (InsertRuntime& rt : inserts)
            if (rt.processor && !run(*rt.processor)) return;
        // Silence that stands in for what a host has not made yet tells nothing, and takes
        // nothing off the plug-in's time.
        if (own) run_out.left -= std::min<std::uint64_t>(run_out.left, frames);
        run_out.quiet = peak < kQuiet && own ? run_out.quiet + frames : 0;
        waiting = own ? 0 : waiting + frames;
        if (run_out.quiet >= quiet_enough) run_out = {};
    }
}

void RenderProcessor::plan_takeover(const RenderGraph& previous) {
    const RenderGraph& g = *graph_;
    takeover_from_ = &previous;
    takeover_moves_.clear();
    swap_plan_ = plan_swap(g, previous);
    restarted_.assign(g.tracks.size(), false);
    plan_beside_sides(previous);
    plan_master_side(previous);
    plan_gaps(previous);
    // A track that fades out, or plays its old side beside the new one, keeps its playback states.
    std::vector<bool> fading_out(previous.tracks.size(), false);
    for (std::size_t j : swap_plan_.fade_out) fading_out[j] = true;
    for (const BesideSide& side : beside_) fading_out[side.old_track] = true;
    for (const GoneSide& gone : gone_) fading_out[gone.old_track] = true;
    std::unordered_map<std::uint64_t, std::size_t> old_tracks;  // the first track of each ID
    for (std::size_t j = 0; j < previous.tracks.size(); ++j) old_tracks.emplace(previous.tracks[j].track_id.value, j);
    // A source carries its state over when nothing that shapes its playback changed: its run of
    // sources shifted as one (a clip split is still the run of the clip it was).
    using SourceKey = std::tuple<const DecodedAudio*, std::uint64_t, std::uint64_t, std::uint64_t, double>;
    auto key_of = [](const ClipSource& s, const PitchRun& run) {
        return SourceKey{s.audio.get(), s.clip_id.value, run.frames, run.source_frame, s.transpose};
    };
    std::vector<std::pair<SourceKey, std::size_t>> candidates;
    std::vector<bool> taken;
    for (std::size_t i = 0; i < g.tracks.size(); ++i) {
        if (!track_states_[i]) continue;
        const auto found = old_tracks.find(g.tracks[i].track_id.value);
        if (found == old_tracks.end()) continue;
        const std::size_t j = found->second;
        const auto& mine = track_states_[i]->source_states;
        if (std::ranges::none_of(mine, [](const auto& shifter) { return shifter != nullptr; })) continue;
        const std::vector<ClipSource>& sources = g.tracks[i].sources;
        const std::vector<ClipSource>& old_sources = previous.tracks[j].sources;
        const std::vector<PitchRun>& runs = track_states_[i]->pitch_runs;
        const std::vector<PitchRun> old_runs = pitch_runs(previous.tracks[j]);
        candidates.clear();
        for (std::size_t m = 0; m < old_sources.size(); ++m)
            if (!std::isnan(old_sources[m].transpose) && old_runs[m].first == m)
                candidates.emplace_back(key_of(old_sources[m], old_runs[m]), m);
        std::sort(candidates.begin(), candidates.end());
        taken.assign(candidates.size(), false);
        // Equal sources pair up in order, each old state going to one new source at most.
        for (std::size_t k = 0; k < mine.size() && k < sources.size() && k < runs.size(); ++k) {
            if (!mine[k] || std::isnan(sources[k].transpose) || runs[k].first != k) continue;
            const SourceKey key = key_of(sources[k], runs[k]);
            auto c = std::lower_bound(candidates.begin(), candidates.end(), std::make_pair(key, std::size_t{0}));
            for (; c != candidates.end() && c->first == key; ++c) {
                const auto at = static_cast<std::size_t>(c - candidates.begin());
                if (taken[at]) continue;
                taken[at] = true;
                takeover_moves_.push_back({i, k, j, c->second, fading_out[j]});
                break;
            }
        }
    }
    plan_plugin_moves(previous, fading_out);
    plan_retired_instruments(previous, fading_out);
    for (auto& state : track_states_) {
        if (!state) continue;
        if (state->instrument_runtime) state->instrument_runtime->continue_without_reset();
        for (InsertRuntime& rt : state->insert_runtimes)
            if (rt.processor) rt.processor->continue_without_reset();
    }
    for (InsertRuntime& rt : master_insert_runtimes_)
        if (rt.processor) rt.processor->continue_without_reset();
}

namespace {

constexpr std::size_t kMasterSlot = static_cast<std::size_t>(-1);
static_assert(kMasterSlot == kNotShared);

// Every plug-in node of a graph with where it sits: (track, slot) as in PluginMove.
template <class Visit>
void for_each_plugin_node(const RenderGraph& g, Visit&& visit) {
    for (std::size_t t = 0; t < g.tracks.size(); ++t) {
        const TrackNode& node = g.tracks[t];
        if (node.instrument && node.instrument->insert.node) visit(*node.instrument->insert.node, t, kMasterSlot);
        for (std::size_t k = 0; k < node.inserts.size(); ++k)
            if (node.inserts[k].node) visit(*node.inserts[k].node, t, k);
    }
    for (std::size_t k = 0; k < g.master_inserts.size(); ++k)
        if (g.master_inserts[k].node) visit(*g.master_inserts[k].node, kMasterSlot, k);
}

}  // namespace

void RenderProcessor::plan_plugin_moves(const RenderGraph& previous, const std::vector<bool>& fading_out) {
    plugin_moves_.clear();
    std::unordered_map<const void*, std::pair<std::size_t, std::size_t>> before;
    for_each_plugin_node(previous, [&](const HostedInsert& n, std::size_t t, std::size_t k) {
        before.emplace(n.instance(), std::pair{t, k});
    });
    // An old side that plays beside the new one keeps the processors of the instances it runs itself.
    const auto kept = [&](std::size_t t, std::size_t k) {
        // The master's old rest in turn keeps its processors until it hands them over.
        if (t == kMasterSlot) return master_side_ && master_side_->in_turn && k != kMasterSlot && k >= master_side_->prefix;
        if (!fading_out[t]) return false;
        const auto side = std::find_if(beside_.begin(), beside_.end(), [t](const BesideSide& b) { return b.old_track == t; });
        if (side == beside_.end()) return true;
        if (k == kMasterSlot) return !side->plan.shared_instrument;
        return k >= side->plan.shared_inserts.size() || side->plan.shared_inserts[k] == kNotShared;
    };
    const auto copied = [&](std::size_t t) {
        return t != kMasterSlot && fading_out[t] && std::any_of(beside_.begin(), beside_.end(), [t](const BesideSide& b) {
                   return b.old_track == t && b.plan.copies;
               });
    };
    for_each_plugin_node(*graph_, [&](const HostedInsert& n, std::size_t t, std::size_t k) {
        if (const auto found = before.find(n.instance()); found != before.end())
            plugin_moves_.push_back({t, k, found->second.first, found->second.second,
                                     kept(found->second.first, found->second.second), copied(found->second.first)});
    });
}

void RenderProcessor::plan_retired_instruments(const RenderGraph& previous, const std::vector<bool>& fading_out) {
    retired_instruments_.clear();
    std::unordered_set<const void*> running;
    // The instrument of a track that takes no part (muted) is not heard either: nothing of this
    // graph hands it the end of what it holds.
    for_each_plugin_node(*graph_, [&](const HostedInsert& n, std::size_t t, std::size_t) {
        if (t == kMasterSlot || takes_part_[t]) running.insert(n.instance());
    });
    for (std::size_t j = 0; j < previous.tracks.size(); ++j) {
        const auto& instrument = previous.tracks[j].instrument;
        if (instrument && instrument->insert.node && !running.contains(instrument->insert.node->instance()))
            retired_instruments_.push_back({j, fading_out[j]});
    }
}

void RenderProcessor::end_retired_notes(RenderProcessor& old, bool fading) noexcept {
    for (const RetiredInstrument& retired : retired_instruments_) {
        if (retired.fading != fading || retired.old_track >= old.track_states_.size()) continue;
        const auto& state = old.track_states_[retired.old_track];
        if (state && state->instrument_runtime) state->instrument_runtime->end_notes();
    }
}

InsertProcessor* RenderProcessor::plugin_processor(std::size_t track, std::size_t slot) noexcept {
    std::vector<InsertRuntime>* runtimes = &master_insert_runtimes_;
    if (track != kMasterSlot) {
        if (track >= track_states_.size() || !track_states_[track]) return nullptr;
        TrackState& state = *track_states_[track];
        if (slot == kMasterSlot) return state.instrument_runtime.get();
        runtimes = &state.insert_runtimes;
    }
    return slot < runtimes->size() ? (*runtimes)[slot].processor.get() : nullptr;
}

void RenderProcessor::take_over(RenderProcessor& old) noexcept {
    swap_crossfade_ = 0;
    // Chains switched to a return's stream go on here as any other (the jump resets them); the
    // replaced processor, playing its side of a crossfade, runs them so too.
    old.release_feeders();
    splice_loop_return(old.loop_splice_.start, old.loop_splice_.end, old.loop_splice_.frames);
    move_states(old, false);
    old.leave_instances();
}

void RenderProcessor::move_states(RenderProcessor& old, bool crossfading) noexcept {
    // The live events the replaced processor drained until now are not this one's to play again,
    // nor are the ends on their way lost.
    if (graph_->live_context && graph_->live_context == old.graph_->live_context)
        live_read_position_ = std::max(live_read_position_, old.live_read_position_);
    live_ends_.take_over(old.live_ends_);
    // The plug-ins were told to continue at the plan; where nothing continues, they reset first.
    if (takeover_from_ == nullptr || takeover_from_ != old.graph_.get()) {
        resets_owed_ = true;
        return;
    }
    for (const StateMove& move : takeover_moves_) {
        if (move.fading && crossfading) continue;
        if (move.old_track >= old.track_states_.size() || !old.track_states_[move.old_track]) continue;
        auto& theirs = old.track_states_[move.old_track]->source_states;
        auto& mine = track_states_[move.track]->source_states;
        if (move.old_source < theirs.size() && theirs[move.old_source]) std::swap(mine[move.source], theirs[move.old_source]);
    }
    for (const PluginMove& move : plugin_moves_) {
        if (move.fading && crossfading && !move.copy) continue;
        InsertProcessor* mine = plugin_processor(move.track, move.slot);
        InsertProcessor* theirs = old.plugin_processor(move.old_track, move.old_slot);
        if (!mine || !theirs) continue;
        // A copy that cannot be made starts afresh: the crossfade waits for its pipeline anyway.
        if (move.fading && crossfading) {
            if (!mine->copy_state_from(*theirs)) continue;
        } else if (!mine->continue_from(*theirs)) {
            drop_realign(move.track);
            if (move.track < restarted_.size()) restarted_[move.track] = true;
        }
        if (move.slot == kMasterSlot && move.track != kMasterSlot && move.old_track != kMasterSlot) {
            TrackState& state = *track_states_[move.track];
            state.scheduled_notes = old.track_states_[move.old_track]->scheduled_notes;
            state.scheduled_controls = old.track_states_[move.old_track]->scheduled_controls;
            state.notes_taken_over = true;
            state.take_live_notes(*old.track_states_[move.old_track]);
        }
        // An edit while stopped: a plug-in it keeps goes on running out what the stop left.
        RunOut& ours = move.track == kMasterSlot ? master_run_out_ : track_states_[move.track]->run_out;
        const RunOut& before =
            move.old_track == kMasterSlot ? old.master_run_out_ : old.track_states_[move.old_track]->run_out;
        if (before.left > ours.left) ours = before;
        run_outs_marked_ = run_outs_marked_ || old.run_outs_marked_;
    }
    // What plays on in the old processor's side of a crossfade ends its notes when that is done.
    end_retired_notes(old, false);
    if (!crossfading) end_retired_notes(old, true);
    if (!old.position_known_) {
        resets_owed_ = true;
        return;
    }
    position_known_ = true;
    next_position_ = old.next_position_;
    run_from_ = old.run_from_;
    carry_states(old, crossfading);
}

void RenderProcessor::carry_states(RenderProcessor& old, bool crossfading) noexcept {
    for (const SwapPlan::Pair& pair : swap_plan_.pairs) {
        if (!pair.carry || pair.old_track >= old.track_states_.size()) continue;
        if (!track_states_[pair.track] || !old.track_states_[pair.old_track]) continue;
        const TrackNode& node = graph_->tracks[pair.track];
        const TrackNode& before = old.graph_->tracks[pair.old_track];
        // Its plug-ins that played on were held at their frames: their output comes as it did.
        const bool played_on =
            read_ahead(node) == read_ahead(before) && pair.track < restarted_.size() && !restarted_[pair.track];
        const LatencyFall fell{before.latency > node.latency ? before.latency - node.latency : 0, played_on,
                               swap_crossfade_};
        carry_track_state(*track_states_[pair.track], *old.track_states_[pair.old_track], fell);
    }
    stage_gaps(old);
    for (const PluginMove& move : plugin_moves_) {
        if (move.slot == kMasterSlot || (move.fading && crossfading)) continue;  // an instrument has no dry path
        std::vector<InsertRuntime>* mine = &master_insert_runtimes_;
        std::vector<InsertRuntime>* theirs = &old.master_insert_runtimes_;
        if (move.track != kMasterSlot) {
            if (!track_states_[move.track] || move.old_track >= old.track_states_.size() || !old.track_states_[move.old_track])
                continue;
            mine = &track_states_[move.track]->insert_runtimes;
            theirs = &old.track_states_[move.old_track]->insert_runtimes;
        }
        if (move.slot < mine->size() && move.old_slot < theirs->size())
            carry_insert_runtime((*mine)[move.slot], (*theirs)[move.old_slot]);
    }
}

void RenderProcessor::take_over(std::unique_ptr<RenderProcessor>& old, std::uint32_t crossfade) noexcept {
    if (!old) return;
    old->release_feeders();
    splice_loop_return(old->loop_splice_.start, old->loop_splice_.end, old->loop_splice_.frames);
    const bool continues = takeover_from_ == old->graph_.get() && old->position_known_;
    const bool ramps = continues && crossfade > 0;
    const bool fades = ramps && (!swap_plan_.fade_out.empty() || !beside_.empty() || !gone_.empty() || master_side_);
    swap_crossfade_ = ramps ? crossfade : 0;
    move_states(*old, fades);
    if (keeps_live_of(*old)) keep_live_track(*old, crossfade);
    // Not kept to play its side of a crossfade, `old` plays no more.
    if (!ramps) {
        old->leave_instances();
        return;
    }
    start_ramps(*old, crossfade);
    start_realigns(crossfade);
    if (!fades) {
        old->leave_instances();
        return;
    }
    lend_beside_states(*old);
    faded_from_ = std::move(old);
    fade_length_ = crossfade;
    fade_done_ = 0;
    fade_total_ = crossfade;
    for (const BesideSide& side : beside_) {
        fade_total_ = std::max(fade_total_, crossfade + side.frames);
        // Sides in turn: the old one out, the processors handed over at the next block, their
        // pipelines drained, the new one in.
        if (side.plan.in_turn)
            fade_total_ = std::max<std::uint32_t>(fade_total_, side.old_lag + 2 * crossfade + kLiveCapacity + side.fill);
    }
    fade_total_ = std::max(fade_total_, gone_frames(crossfade));
    fade_base_total_ = fade_total_;
    if (master_side_) {
        MasterSide& side = *master_side_;
        if (side.in_turn && !side.falls) {
            // The old rest fades out at once, then the new one takes the processors over.
            side.old_lag = 0;
            side.hand_over_at = crossfade;
            side.new_lag = crossfade + side.new_fill;
        }
        // Room for hosts that answer late; cut short once the new side comes in.
        const std::uint32_t wait = side.new_at_once ? 0 : static_cast<std::uint32_t>(2 * kLongestGap);
        side.wait_until = std::max(side.new_lag, side.hand_over_at) + wait;
        fade_total_ = std::max(fade_total_, std::max({side.old_lag, side.wait_until}) + crossfade + static_cast<std::uint32_t>(kLiveCapacity));
    }
    ramp_frames_left_ = std::max<std::uint64_t>(ramp_frames_left_, fade_total_);
}

bool RenderProcessor::start_under_live(std::uint32_t fade) noexcept {
    const RenderGraph& g = *graph_;
    if (!live_ || position_known_ || fade == 0) return false;
    for (std::size_t t = 0; t < g.tracks.size(); ++t)
        if (track_states_[t] && takes_part_[t] && heard_live(g.tracks[t])) {
            live_kept_ = t;
            live_start_fade_ = fade;
            return true;
        }
    return false;
}

namespace {

// Whether the buses from `bus` on to the master keep their level at the new place, each playing
// on only to the next.
bool holds_level(const RenderGraph& g, std::optional<std::uint64_t> bus) noexcept {
    for (std::size_t hops = 0; bus && hops <= g.tracks.size(); ++hops) {
        if (*bus >= g.tracks.size()) return false;
        const TrackNode& node = g.tracks[*bus];
        if (node.volume || node.pan || node.mute || !node.sends.empty() || node.no_main_output) return false;
        bus = node.bus_output;
    }
    return !bus;
}

// Whether the live track sounds playing as it does standing (its chain heard alone, at its fader
// and the master's gain): straight to the master, nothing after it, its level not automated.
bool heard_as_standing(const RenderGraph& g, const TrackNode& node) noexcept {
    return !node.bus_output && node.sends.empty() && !node.no_main_output && node.output_delay == 0 &&
           g.master_inserts.empty() && !g.master_volume && !node.volume && !node.pan && !node.mute;
}

// What a parted live track plays reaches the output as it is: no clip or instrument of its own to
// fade, no tap to hear it ahead of the others, no automation to move its level at the new place.
// Where the transport stands after the jump, nothing after its chain that standing (the chain
// heard alone, at its fader) would not give as well. Where playing goes on, it may feed buses and
// sends: they start afresh with every other track coming in and the live track at full level,
// so nothing on that way may hold silence for a latency after its reset.
bool parts_from_jump(const RenderGraph& g, const TrackNode& node, bool stands) noexcept {
    if (!node.sources.empty() || node.instrument || node.is_bus || !node.sidechain_taps.empty() || node.volume ||
        node.pan || node.mute)
        return false;
    if (stands) return heard_as_standing(g, node);
    if (node.downstream_latency > 0 || inserts_played_behind(g.master_inserts) > 0 || g.master_volume) return false;
    return holds_level(g, node.bus_output) &&
           std::all_of(node.sends.begin(), node.sends.end(), [&](const SendLink& send) {
               return send.target < g.tracks.size() && g.tracks[send.target].latency == 0 &&
                      g.tracks[send.target].downstream_latency == 0 && holds_level(g, send.target);
           });
}

}  // namespace

bool RenderProcessor::part_live(std::uint32_t fade) noexcept {
    const RenderGraph& g = *graph_;
    if (!live_ || !position_known_ || live_start_fade_ || live_kept_ != kNotShared || !g.input_capture ||
        !g.input_capture->monitoring() || fading_now() || master_side_ || feeders_)
        return false;
    for (std::size_t t = 0; t < g.tracks.size(); ++t) {
        const TrackNode& node = g.tracks[t];
        if (!track_states_[t] || !takes_part_[t] || !heard_live(node) || !parts_from_jump(g, node, fade == 0)) continue;
        live_kept_ = t;
        live_parted_ = true;
        if (fade > 0) live_start_fade_ = fade;
        return true;
    }
    return false;
}

bool RenderProcessor::live_heard_as_standing() const noexcept {
    const RenderGraph& g = *graph_;
    for (const TrackNode& node : g.tracks)
        if (heard_live(node) && !heard_as_standing(g, node)) return false;
    return true;
}

void RenderProcessor::stand_live(std::uint32_t fade) noexcept {
    for (std::size_t t = 0; t < track_states_.size(); ++t) {
        const TrackNode& node = graph_->tracks[t];
        if (track_states_[t] && t != live_kept_ && node.latency > 0 && heard_live(node))
            start_fader_ramp(*track_states_[t], 0.0f, std::max<std::uint32_t>(fade, 1), pipeline_fill(node.latency));
    }
}

// The lines after the live track's chain held what it played before it stood, and the tracks
// that come in start in silence: a bus is heard as what feeds it.
void RenderProcessor::fade_in_under_live(std::uint32_t fade) noexcept {
    for (std::size_t t = 0; t < track_states_.size(); ++t) {
        if (!track_states_[t]) continue;
        TrackState& state = *track_states_[t];
        if (t == live_kept_) {
            fresh_[t] = false;
            state.chase_pending = true;
            // Parted from a jump while playing, its lines hold what it played just now.
            if (live_parted_) continue;
            reset_output_state(state);
            state.clip_fade_length = fade;
            state.clip_fade_done = 0;
        } else if (!graph_->tracks[t].is_bus) {
            start_entry_ramp(state, fade);
        }
    }
}

const SwapPlan::Pair* RenderProcessor::live_pair() const noexcept {
    const RenderGraph& g = *graph_;
    if (!g.live_track) return nullptr;
    for (const SwapPlan::Pair& pair : swap_plan_.pairs)
        if (g.tracks[pair.track].track_id == *g.live_track) return &pair;
    return nullptr;
}

bool RenderProcessor::keeps_live_of(const RenderProcessor& old) const noexcept {
    const RenderGraph& g = *graph_;
    const RenderGraph& was = *old.graph_;
    if (takeover_from_ != old.graph_.get() || old.position_known_ || !g.live_track || was.live_track != g.live_track ||
        g.input_capture != was.input_capture || g.live_context != was.live_context)
        return false;
    const SwapPlan::Pair* pair = live_pair();
    return pair && pair->carry && track_states_[pair->track] && pair->old_track < old.track_states_.size() &&
           old.track_states_[pair->old_track] && std::isfinite(was.tracks[pair->old_track].gain) &&
           g.tracks[pair->track].gain != 0.0f;
}

// What the live track's chain holds goes on as it was, as does the delay before each plug-in it
// kept (the plug-ins themselves were told to continue by the plan); a new fader gain ramps in.
void RenderProcessor::keep_live_track(RenderProcessor& old, std::uint32_t crossfade) noexcept {
    const SwapPlan::Pair& pair = *live_pair();
    TrackState& mine = *track_states_[pair.track];
    carry_track_state(mine, *old.track_states_[pair.old_track]);
    for (const PluginMove& move : plugin_moves_)
        if (move.track == pair.track && move.old_track == pair.old_track && move.slot != kMasterSlot &&
            move.slot < mine.insert_runtimes.size() &&
            move.old_slot < old.track_states_[pair.old_track]->insert_runtimes.size())
            carry_insert_runtime(mine.insert_runtimes[move.slot],
                                 old.track_states_[pair.old_track]->insert_runtimes[move.old_slot]);
    const float was = old.graph_->tracks[pair.old_track].gain;
    if (was != graph_->tracks[pair.track].gain && crossfade > 0) start_fader_ramp(mine, was, crossfade);
    live_kept_ = pair.track;
    live_start_fade_ = old.live_start_fade_;  // a start under it, not yet played
}

void RenderProcessor::start_ramps(const RenderProcessor& old, std::uint32_t crossfade) noexcept {
    const RenderGraph& was = *old.graph_;
    for (const SwapPlan::Pair& pair : swap_plan_.pairs) {
        if (!pair.carry || !track_states_[pair.track]) continue;
        const TrackNode& node = graph_->tracks[pair.track];
        const TrackNode& before = was.tracks[pair.old_track];
        // Run on unheard, its chain is in step: it comes in or goes out along the ramp as a whole.
        // (Left out behind another that silences it, it is heard or not as that one is.)
        if (before.silenced && !node.left_out)
            start_entry_ramp(*track_states_[pair.track], crossfade);
        else if (!before.left_out && node.silenced)
            start_leave_ramp(*track_states_[pair.track], crossfade);
        else if (!node.volume && !before.volume && node.gain != before.gain && std::isfinite(before.gain))
            start_fader_ramp(*track_states_[pair.track], before.gain, crossfade);
    }
    std::uint64_t longest = crossfade;
    for (std::size_t i : swap_plan_.fade_in)
        if (track_states_[i]) {
            // A new bus hears tracks that come in or cross-fade into it: it is heard as they are.
            if (graph_->tracks[i].is_bus && i < schedule_.writers.size() && !schedule_.writers[i].empty()) continue;
            // Its plug-ins and its delay line start afresh: they give silence until they are filled.
            const std::uint32_t lag = pipeline_fill(graph_->tracks[i].latency + unfilled_delay(graph_->tracks[i], nullptr));
            start_entry_ramp(*track_states_[i], crossfade, lag);
            track_states_[i]->compressor_settles = true;
            // Coming in mid-song (unmuted, added), its instrument strikes the notes that span the
            // place, as after a jump.
            track_states_[i]->chase_pending = true;
            longest = std::max<std::uint64_t>(longest, crossfade + lag);
        }
    for (const SwapPlan::Pair& pair : swap_plan_.pairs)
        if (!pair.carry && track_states_[pair.track] && pair.old_track < old.track_states_.size() &&
            old.track_states_[pair.old_track]) {
            // So does an instrument the new side starts afresh (put back, another one).
            if (pair.beside && !pair.beside->shared_instrument && graph_->tracks[pair.track].instrument)
                start_beside_instrument(pair.track, was.tracks[pair.old_track], *old.track_states_[pair.old_track]);
            seed_track_state(*track_states_[pair.track], *old.track_states_[pair.old_track]);
            // A compressor that was running goes on from its gain; one that was not (the track
            // muted, or silent at the fader) kept a gain of another time, or none at all.
            if (old.takes_part_[pair.old_track]) track_states_[pair.track]->compressor_settles = false;
        }
    if (swap_plan_.master_fades_in) {
        master_in_length_ = crossfade;
        master_in_remaining_ = crossfade;
    }
    if (!graph_->master_volume && !was.master_volume && graph_->master_gain != was.master_gain &&
        std::isfinite(was.master_gain)) {
        master_from_ = was.master_gain;
        master_ramp_length_ = crossfade;
        master_ramp_remaining_ = crossfade;
    }
    ramp_frames_left_ = longest;
}

void RenderProcessor::start_beside_instrument(std::size_t t, const TrackNode& was, const TrackState& before) noexcept {
    TrackState& state = *track_states_[t];
    const TrackNode& node = graph_->tracks[t];
    const SharedHostedInsert& hosted = node.instrument->insert.node;
    const BroughtUp* up = hosted ? hosted->brought_up() : nullptr;
    const std::uint64_t q = next_position_ + read_ahead(node);
    // The replaced instance's voices began where it was last reset, at a jump or as it was
    // brought up; a new instance run over the notes from there, striking those that span it, or
    // from later, holds them. Where that is not known, or was before the jump (not yet told),
    // they began where playing started at the earliest: its first block after a jump there was
    // at the place plus what follows it, and plus its own latency unless that was filled in
    // whole before it (played behind the graph).
    const std::optional<std::uint64_t> struck =
        was.instrument && was.instrument->insert.node ? was.instrument->insert.node->struck_from() : std::nullopt;
    const std::uint64_t history = struck && *struck >= run_from_
                                      ? *struck
                                      : run_from_ + was.downstream_latency + (instrument_played_behind(was) ? 0 : was.latency);
    if (!up || !up->ready || up->to != q || history > up->from) {
        state.chase_pending = true;
        // What it was run over ends before it strikes them.
        if (up && state.instrument_runtime) state.instrument_runtime->request_reset();
        return;
    }
    for (const ScheduledNote& n : node.instrument->schedule.notes) {
        if (n.start >= q) break;
        if (n.end >= q) state.scheduled_notes.note(n.channel, n.key, true);
    }
    // It was given the same clips' controllers as the replaced one.
    state.scheduled_controls = before.scheduled_controls;
    if (state.instrument_runtime) hold_brought_up_live_notes(state, *up, before, was);
}

void RenderProcessor::hold_brought_up_live_notes(TrackState& state, const BroughtUp& up, const TrackState& before,
                                                 const TrackNode& was) noexcept {
    InsertProcessor& instrument = *state.instrument_runtime;
    // The pedals first: a key let go under one is held on, and so published.
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        const auto bit = static_cast<std::uint16_t>(1u << channel);
        if ((up.live_pedals & bit) == 0) continue;
        state.live_pedals = static_cast<std::uint16_t>(state.live_pedals | bit);
        if ((before.live_pedals & bit) == 0)
            live_ends_.push_pedal_lift(channel);
        else
            instrument.pedal_live(channel, true);
    }
    // What it was given of the other controllers, it holds as the replaced one does.
    for (const LiveControl& c : up.live_controls) instrument.control_live(c);
    for (const LiveNote& n : up.live) {
        const NoteEvent on{0, n.velocity, n.key, n.channel, 1};
        if (n.let_go) {
            if ((state.live_pedals & (1u << (n.channel & 15))) == 0) continue;
            instrument.note_live(on, n.frame);
            instrument.note_live(NoteEvent{0, 0.0f, n.key, n.channel, 0}, n.frame);
            continue;
        }
        state.live_notes.note(n.channel, n.key, true);
        if (before.live_notes.held(n.channel, n.key))
            instrument.note_live(on, n.frame);
        else
            live_ends_.push(n.channel, n.key);
    }
    // What live input gave the replaced instance after the run looked at what it held (the swap
    // comes some 30 ms later) this one is given at its first block: struck late, not lost.
    state.late_live.pedals = static_cast<std::uint16_t>(before.live_pedals & ~up.live_pedals);
    state.late_live.count = 0;
    const SharedHostedInsert* old = was.instrument ? &was.instrument->insert.node : nullptr;
    if (!old || !*old || !before.live_notes.any()) return;
    HeldNotes given, rest = before.live_notes;
    for (const LiveNote& n : up.live) given.note(n.channel, n.key, true);
    rest.release_all([&](std::uint8_t channel, std::uint8_t key) {
        auto& late = state.late_live;
        if (given.held(channel, key) || late.count == late.notes.size()) return;
        if (const auto note = (*old)->live_note(channel, key)) late.notes[late.count++] = *note;
    });
}

std::unique_ptr<RenderProcessor> RenderProcessor::release_faded() noexcept {
    if (!faded_from_ || fade_done_ < fade_total_) return nullptr;
    // The old sides' states go back first: an instrument retired with one ends its notes there.
    return_beside_states();
    end_retired_notes(*faded_from_, true);
    // The old sides' nodes hold the plug-ins only they ran: they go with the replaced processor,
    // freed off this thread, rather than with the next swap.
    std::swap(beside_, faded_from_->retired_beside_);
    std::swap(gone_, faded_from_->retired_gone_);
    faded_from_->leave_instances();
    return std::move(faded_from_);
}

void RenderProcessor::leave_instances() noexcept {
    // A block one of them handed over and never took back holds its instance until the processor
    // is freed, off this thread and whenever that thread gets to it: a processor of the next graph
    // that plays the same instance (a plug-in bypassed and put back) could hand its host nothing
    // till then, and at a jump that needs its host at once it would play silence.
    const auto leave = [](std::span<InsertRuntime> runtimes) {
        for (InsertRuntime& rt : runtimes)
            if (rt.processor) rt.processor->leave();
    };
    const auto leave_track = [&](const std::unique_ptr<TrackState>& state) {
        if (!state) return;
        if (state->instrument_runtime) state->instrument_runtime->leave();
        leave(state->insert_runtimes);
    };
    for (const auto& state : track_states_) leave_track(state);
    leave(master_insert_runtimes_);
    if (master_side_) leave(master_side_->runtimes);
    for (const auto* sides : {&beside_, &retired_beside_})
        for (const BesideSide& side : *sides) leave_track(side.state);
    for (const auto* sides : {&gone_, &retired_gone_})
        for (const GoneSide& side : *sides) leave_track(side.state);
    if (faded_from_) faded_from_->leave_instances();
}

void RenderProcessor::add_faded_tracks(std::int64_t position, std::span<float> left, std::span<float> right) {
    RenderProcessor& old = *faded_from_;
    const std::size_t length = left.size();
    old.play_faded_tracks(position, length, budget_, swap_plan_.fade_out);
    // The old side's share falls as the new side's rises, frame for frame with the faders' ramps.
    for (std::size_t i = 0; i < length; ++i) {
        const float keep = 1.0f - fade_weights_[i];
        left[i] += old.warmup_left_[i] * keep;
        right[i] += old.warmup_right_[i] * keep;
    }
}

void RenderProcessor::play_faded_tracks(std::int64_t position, std::size_t length, const Budget& budget,
                                        std::span<const std::size_t> tracks) {
    budget_ = budget;
    block_length_ = length;
    input_handed_ = false;
    std::span<float> out_left(warmup_left_.data(), length), out_right(warmup_right_.data(), length);
    std::fill(out_left.begin(), out_left.end(), 0.0f);
    std::fill(out_right.begin(), out_right.end(), 0.0f);
    const BlockContext ctx = block_context(position, length, false, false);
    OutputTargets targets = output_targets(out_left, out_right);
    targets.meters = nullptr;
    for (std::size_t t : tracks) {
        if (t >= track_states_.size() || !track_states_[t] || !takes_part_[t]) continue;
        const TrackNode& node = graph_->tracks[t];
        ChainInputs in = chain_inputs(t, ctx);
        in.live_midi.reset();  // the live player is the new graph's
        process_chain(node, *track_states_[t], scratch_, ctx, in);
        process_track(t, node, *track_states_[t], ctx, targets);
    }
    position_known_ = true;
    next_position_ = static_cast<std::uint64_t>(position) + length;
}

std::uint64_t RenderProcessor::planned_workers() const {
    if (threads_ > 1 && parallel_allowed_) return std::max<std::uint64_t>(1, std::min<std::uint64_t>(heavy_count_, threads_));
    return 1;
}

void RenderProcessor::set_render_threads(std::uint64_t n) {
    if (live_) return;
    if (n == 0) n = core_count();
    if (n != threads_) {
        threads_ = n;
        pool_.reset();
    }
    if (stats_) stats_->planned_workers = planned_workers();
}

void RenderProcessor::enable_render_stats() {
    RenderStats stats;
    for (const TrackNode& node : graph_->tracks) {
        TrackTiming timing;
        timing.track_id = node.track_id;
        for (const InsertNode& insert : node.inserts) timing.inserts.push_back({insert.insert_id, 0, 0});
        stats.track_timings.push_back(std::move(timing));
    }
    for (const InsertNode& insert : graph_->master_inserts) stats.master_insert_timings.push_back({insert.insert_id, 0, 0});
    stats_ = std::move(stats);
    stats_->planned_workers = planned_workers();
}

std::optional<RenderStats> RenderProcessor::take_stats() { return std::exchange(stats_, std::nullopt); }

void RenderProcessor::set_capture_set(TrackCaptureSet captures) {
    const std::size_t n = graph_->tracks.size();
    if (captures.cached.size() == n && captures.capture.size() == n)
        captures_ = std::move(captures);
    else
        captures_.reset();
}

std::optional<TrackCaptureSet> RenderProcessor::take_capture_set() { return std::exchange(captures_, std::nullopt); }

void RenderProcessor::set_track_taps(std::vector<std::pair<model::TrackId, SharedTrackTap>> taps) {
    std::fill(track_taps_.begin(), track_taps_.end(), nullptr);
    for (auto& [id, tap] : taps) {
        for (std::size_t t = 0; t < graph_->tracks.size(); ++t)
            if (graph_->tracks[t].track_id == id) {
                track_taps_[t] = tap;
                break;
            }
    }
}

void RenderProcessor::set_chain_probe(std::optional<ChainProbe> probe) { chain_probe_ = std::move(probe); }

std::optional<ChainProbe> RenderProcessor::take_chain_probe() { return std::exchange(chain_probe_, std::nullopt); }

const InsertNode* RenderProcessor::first_non_finite_insert() const {
    std::optional<std::uint64_t> first_at;
    const InsertNode* first = nullptr;
    const auto consider = [&](std::span<const InsertNode> inserts, std::span<const InsertRuntime> runtimes) {
        for (std::size_t i = 0; i < inserts.size() && i < runtimes.size(); ++i)
            if (const auto at = runtimes[i].made_non_finite_at; at && (!first_at || *at < *first_at)) {
                first_at = at;
                first = &inserts[i];
            }
    };
    for (std::size_t t = 0; t < track_states_.size() && t < graph_->tracks.size(); ++t)
        if (track_states_[t]) consider(graph_->tracks[t].inserts, track_states_[t]->insert_runtimes);
    consider(graph_->master_inserts, master_insert_runtimes_);
    return first;
}

void RenderProcessor::set_offline(bool offline) {
    for (auto& state : track_states_) {
        if (!state) continue;
        if (state->instrument_runtime) state->instrument_runtime->set_offline(offline);
        for (InsertRuntime& rt : state->insert_runtimes)
            if (rt.processor) rt.processor->set_offline(offline);
    }
    for (InsertRuntime& rt : master_insert_runtimes_)
        if (rt.processor) rt.processor->set_offline(offline);
}

void RenderProcessor::start_budget(std::size_t length) noexcept {
    if (live_) budget_ = live_budget_ ? *live_budget_ : live_budget(Budget::Clock::now(), length, graph_->sample_rate);
}

std::vector<std::string> RenderProcessor::worker_names() const { return pool_ ? pool_->names() : std::vector<std::string>{}; }

}  // namespace daw::graph
