#include "plugin/ahead_insert.hpp"

#include <algorithm>
#include <cstring>

#include "plugin/client.hpp"
#include "plugin/hosted_insert.hpp"

namespace daw::plugin {

using Clock = std::chrono::steady_clock;

struct AheadInsertProcessor::Pipeline {
    // `kept`: the frames beyond twice the delay that the queue and the output hold for a plug-in
    // whose stream is kept whole through a late host.
    Pipeline(std::uint32_t delay, std::size_t kept)
        : in_left(2 * std::size_t{delay} + kept), in_right(in_left.size()), sc_left(in_left.size()),
          sc_right(in_left.size()), out_left(in_left.size()), out_right(in_left.size()), missed(in_left.size()),
          dry_left(2 * std::size_t{delay}), dry_right(2 * std::size_t{delay}), gap_at(2 * std::size_t{delay}),
          call_sc_left(delay), call_sc_right(delay) {
        keeps_whole = kept > 0;
        params.reserve(block::kMaxEvents);
        notes.reserve(block::kMaxEvents);
        controls.reserve(block::kMaxEvents);
    }

    // Input not handed over yet, from its first frame; event offsets count from there.
    std::vector<float> in_left, in_right, sc_left, sc_right;
    std::size_t queued = 0;
    // The queue's first frames whose time to be played has passed: a plug-in with a latency is
    // given them all the same, its answer to them dropped, so that what it plays later is still
    // of its input that latency before and not of input further back.
    std::size_t owed = 0;
    bool keeps_whole = false;
    bool sidechain = false;
    std::vector<graph::ParamEvent> params;
    std::vector<graph::NoteEvent> notes;
    std::vector<graph::ControlEvent> controls;
    std::optional<Transport> transport;  // of the queue's first frame
    bool reset = true;
    // Since a jump, nothing handed over: the first piece's answer is played within the callback
    // that fills the chain, so its host is woken at once instead of at the callback's end.
    bool jumped = false;
    // What the host gave back and is not played yet; `missed` marks frames it did not make
    // (kLost) or that came before it was given any (kNotYet).
    std::vector<float> out_left, out_right;
    std::vector<std::uint8_t> missed;
    std::size_t ready = 0;
    // The input as it went in, `delay` frames and the call's ahead of the output: what stands
    // in, at its time, for frames the host did not make.
    std::vector<float> dry_left, dry_right;
    std::size_t dry = 0;
    // The plug-in's share of the output (1: all of it), and whether nothing but silence stands
    // in: after a jump, until the plug-in has played its own output for `steady_after` more
    // frames. A host answers the first pieces of a refilled queue and may still fall behind on
    // the next ones (a busy machine after a seek); those gaps dip, they never play the dry input.
    float wet = 0.0f;
    bool from_silence = false;
    std::size_t steady_after = 0;
    std::vector<std::size_t> gap_at;  // play's scratch
    std::size_t posted = 0;  // frames of the block with the host
    std::size_t skip = 0;    // its first frames, whose time passed before it came back

    // The side chain of the call under way.
    std::vector<float> call_sc_left, call_sc_right;

    // A new stream begun in band (begin_stream_in_band): the queue's first `old_queued` frames
    // are the old stream's while `split`, the new one's transport that of the frames after them;
    // its first frame plays `new_at` frames of output from now (kNone: none to come).
    bool split = false;
    std::size_t old_queued = 0;
    std::optional<Transport> new_transport;
    std::size_t new_at = kNone;
    static constexpr std::size_t kNone = ~std::size_t{0};
    // After a reset a plug-in first gives its latency's frames of what it held (silence, or what
    // it was given before the reset) and only then of its new input. A jump's fill takes those of
    // the latency the graph counts for it unheard; `hush` frames of the output from `hush_at` on
    // would be heard instead (the plug-in delays by more than that, its host having read back a
    // change the graph does not follow yet, or it starts afresh while playing): they are silence,
    // from which the plug-in's output fades in rather than starting in one step.
    std::size_t hush = 0;
    std::size_t hush_at = kNone;
    // Frames handed to the plug-in since its last reset, and the first of those of the block
    // with the host (whether that block resets it).
    std::uint64_t stream_sent = 0;
    std::uint64_t posted_from = 0;
    bool posted_resets = false;
    bool posted_before_reset = false;  // the block with the host is of the stream a jump ended
    // A change of latency the plug-in asked for in a block answered, its new value not read back
    // yet: the output frame `at` (from now, may be past) is its stream's frame `stream`, and the
    // change is from the latency `from` (`before` the one its output had up to there: none when
    // the change came before a reset and its new stream has the new latency throughout).
    struct AskedChange {
        std::int64_t at = 0;
        std::uint64_t stream = 0;
        std::uint32_t from = 0;
        std::uint32_t before = 0;
    };
    std::optional<AskedChange> asked;

    // Asked for within the frames after a reset that a latency may reach back before it: until
    // its host reads the new value back, what the plug-in plays from there may be what it held.
    // A change asked for in the stream a reset ends, not read back yet: the new stream, whose
    // first frame plays at `new_at` (or at `ready`, after a jump), has the new latency throughout.
    AskedChange asked_before_new_stream(std::uint32_t from) const noexcept {
        return AskedChange{static_cast<std::int64_t>(new_at != kNone ? new_at : ready), 0, from, 0};
    }
    bool held_back(std::size_t i) const noexcept {
        return asked && asked->stream < out_left.size() && static_cast<std::int64_t>(i) >= asked->at;
    }
    bool hushed(std::size_t i) const noexcept {
        return (hush > 0 && i >= hush_at && i - hush_at < hush) || held_back(i);
    }
    // Silence over the output's frames [begin, end) from now, joined with any still to come.
    void hush_frames(std::size_t begin, std::size_t end) noexcept {
        if (end <= begin) return;
        if (hush > 0 && hush_at != kNone) {
            end = std::max(end, hush_at + hush);
            begin = std::min(begin, hush_at);
        }
        hush_at = begin;
        hush = end - begin;
    }

    void clear_queue() noexcept {
        queued = 0;
        owed = 0;
        split = false;
        params.clear();
        notes.clear();
        controls.clear();
        transport.reset();
        sidechain = false;
    }
};

namespace {

constexpr std::uint8_t kMade = 0, kLost = 1, kNotYet = 2;
constexpr std::size_t kNoGap = ~std::size_t{0};

template <class Event>
void queue_events(std::vector<Event>& queue, std::span<const Event> events, std::size_t n, std::size_t at) noexcept {
    for (const Event& e : events) {
        if (e.offset >= n || queue.size() == queue.capacity()) continue;
        Event moved = e;
        moved.offset = static_cast<std::uint32_t>(e.offset + at);
        queue.push_back(moved);
    }
}

// The queue's first `k` frames are gone: the events of its first `sent` frames with them (those
// went to the host, or were of a stream given up), what happened in the others happens at the
// start of the rest.
template <class Event>
void drop_event_frames(std::vector<Event>& queue, std::size_t k, std::size_t sent) noexcept {
    if (sent > 0) std::erase_if(queue, [sent](const Event& e) { return e.offset < sent; });
    for (Event& e : queue) e.offset = e.offset > k ? static_cast<std::uint32_t>(e.offset - k) : 0u;
}

void drop_front(std::vector<float>& v, std::size_t k, std::size_t length) noexcept {
    std::memmove(v.data(), v.data() + k, (length - k) * sizeof(float));
}

}  // namespace

AheadInsertProcessor::AheadInsertProcessor(const PluginHostClient& plugin, std::uint32_t ahead, std::uint32_t latency)
    : AheadInsertProcessor(runner_state_of(plugin), ahead, HostWaker::shared(), latency) {}

AheadInsertProcessor::AheadInsertProcessor(RunnerState runner, std::uint32_t ahead, HostWaker& waker,
                                           std::uint32_t latency)
    : runner_(std::move(runner)), wake_(runner_.block, waker), ahead_(std::max<std::uint32_t>(ahead, 1)),
      latency_(latency), pipe_(std::make_unique<Pipeline>(delay(), kept_frames(latency))) {
    // A new processor starts as after a jump; one that takes a stream over (continue_from)
    // takes its state too.
    Pipeline& p = *pipe_;
    p.ready = p.dry = delay();
    std::fill_n(p.missed.begin(), p.ready, kNotYet);
    p.from_silence = true;
    p.steady_after = steady_frames();
    p.hush = held_after_reset(false);
    p.hush_at = p.hush > 0 ? p.ready : Pipeline::kNone;
}

AheadInsertProcessor::~AheadInsertProcessor() {
    // A block still with the host leaves the instance free for the next processor.
    if (pipe_ && pipe_->posted > 0) runner_.in_flight->store(0, std::memory_order_release);
}

void AheadInsertProcessor::continue_without_reset() noexcept {
    flush_owed_ = false;
    pipe_->reset = false;
}

bool AheadInsertProcessor::begin_stream_in_band() noexcept {
    Pipeline& p = *pipe_;
    if (flush_owed_ || p.split || p.new_at != Pipeline::kNone) return false;
    p.new_at = p.ready + (p.posted - p.skip) + p.queued - p.owed;
    p.hush = held_after_reset(false);
    p.hush_at = p.hush > 0 ? p.new_at : Pipeline::kNone;
    if (p.asked) p.asked = p.asked_before_new_stream(p.asked->from);
    if (p.queued == 0) {
        p.reset = true;
    } else {
        p.split = true;
        p.old_queued = p.queued;
        p.new_transport.reset();
    }
    return true;
}

bool AheadInsertProcessor::continue_from(graph::InsertProcessor& previous) noexcept {
    auto* old = dynamic_cast<AheadInsertProcessor*>(&previous);
    if (!old || old == this || old->runner_.block != runner_.block || old->ahead_ != ahead_) return false;
    std::swap(pipe_, old->pipe_);
    flush_owed_ = old->flush_owed_;
    return true;
}

void AheadInsertProcessor::let_go() noexcept {
    if (pipe_->posted == 0) return;
    pipe_->posted = pipe_->skip = 0;
    runner_.in_flight->store(0, std::memory_order_release);
}

bool AheadInsertProcessor::settled() const noexcept { return !pipe_->from_silence && pipe_->wet >= 1.0f; }

void AheadInsertProcessor::end_notes() noexcept {
    // A jump that was owed still starts the next block afresh.
    const bool owed = flush_owed_;
    flush();
    if (runner_.block) runner_.block->forget_live_notes();
    Pipeline& p = *pipe_;
    const std::size_t n = std::min(kEndNotesFrames, p.in_left.size());
    std::fill_n(p.in_left.data(), n, 0.0f);
    std::fill_n(p.in_right.data(), n, 0.0f);
    p.queued = n;
    hand_over();
    flush_owed_ = owed;
}

void AheadInsertProcessor::set_sidechain_input(std::span<const float> left, std::span<const float> right) noexcept {
    const std::size_t n = std::min({left.size(), right.size(), std::size_t{ahead_}});
    std::copy_n(left.data(), n, pipe_->call_sc_left.data());
    std::copy_n(right.data(), n, pipe_->call_sc_right.data());
    sidechain_frames_ = n;
    sidechain_pending_ = true;
}

void AheadInsertProcessor::set_transport(std::uint64_t position, double tempo_bpm) noexcept {
    call_transport_ = Transport{position, tempo_bpm};
}

std::uint32_t AheadInsertProcessor::held_after_reset(bool restarts) const noexcept {
    const std::uint32_t now = runner_.block ? runner_.block->latency() : 0;
    if (restarts) return std::max(now, latency_);
    return now > latency_ ? now : 0;
}

void AheadInsertProcessor::flush(bool restarts) noexcept {
    Pipeline& p = *pipe_;
    flush_owed_ = false;
    restart_owed_ = false;
    p.skip = p.posted;
    p.posted_before_reset = p.posted > 0;
    p.clear_queue();
    p.ready = p.dry = delay();
    std::fill(p.out_left.begin(), p.out_left.end(), 0.0f);
    std::fill(p.out_right.begin(), p.out_right.end(), 0.0f);
    std::fill(p.missed.begin(), p.missed.end(), kNotYet);
    std::fill(p.dry_left.begin(), p.dry_left.end(), 0.0f);
    std::fill(p.dry_right.begin(), p.dry_right.end(), 0.0f);
    // The output before the jump was faded out by the engine; whatever of the plug-in's own
    // comes late fades in from silence.
    p.wet = 0.0f;
    p.from_silence = true;
    p.steady_after = steady_frames();
    p.reset = true;
    p.jumped = true;
    p.new_at = Pipeline::kNone;
    p.hush = held_after_reset(restarts);
    p.hush_at = p.hush > 0 ? p.ready : Pipeline::kNone;
    if (p.asked) p.asked = p.asked_before_new_stream(p.asked->from);
}

void AheadInsertProcessor::enqueue(std::span<const float> left, std::span<const float> right,
                                   std::span<const graph::ParamEvent> params, std::span<const graph::NoteEvent> notes,
                                   std::span<const graph::ControlEvent> controls, std::size_t n) noexcept {
    Pipeline& p = *pipe_;
    const std::size_t at = p.queued;
    if (at == 0) p.transport = call_transport_;
    else if (p.split && at == p.old_queued) p.new_transport = call_transport_;
    std::copy_n(left.data(), n, p.in_left.data() + at);
    std::copy_n(right.data(), n, p.in_right.data() + at);
    std::copy_n(left.data(), n, p.dry_left.data() + p.dry);
    std::copy_n(right.data(), n, p.dry_right.data() + p.dry);
    p.dry += n;
    const std::size_t sc = sidechain_pending_ ? std::min(sidechain_frames_, n) : 0;
    std::copy_n(p.call_sc_left.data(), sc, p.sc_left.data() + at);
    std::copy_n(p.call_sc_right.data(), sc, p.sc_right.data() + at);
    std::fill_n(p.sc_left.data() + at + sc, n - sc, 0.0f);
    std::fill_n(p.sc_right.data() + at + sc, n - sc, 0.0f);
    p.sidechain = p.sidechain || sidechain_pending_;
    queue_events(p.params, params, n, at);
    queue_events(p.notes, notes, n, at);
    queue_events(p.controls, controls, n, at);
    p.queued += n;
}

bool AheadInsertProcessor::take_answer(Clock::time_point deadline) noexcept {
    Pipeline& p = *pipe_;
    if (p.posted == 0) return true;
    const std::span<float> left = std::span<float>(p.out_left).subspan(p.ready, p.posted);
    const std::span<float> right = std::span<float>(p.out_right).subspan(p.ready, p.posted);
    const BlockOutcome outcome = collect_block(*runner_.block, left, right, deadline, *runner_.alive);
    if (outcome == BlockOutcome::TimedOut) return false;
    runner_.in_flight->store(0, std::memory_order_release);
    const std::size_t wanted = p.posted - p.skip;
    std::memmove(left.data(), left.data() + p.skip, wanted * sizeof(float));
    std::memmove(right.data(), right.data() + p.skip, wanted * sizeof(float));
    std::fill_n(p.missed.data() + p.ready, wanted, outcome == BlockOutcome::Done ? kMade : kLost);
    if (outcome == BlockOutcome::Done) note_latency(latency_note(*runner_.block));
    p.ready += wanted;
    p.posted = p.skip = 0;
    return true;
}

void AheadInsertProcessor::consume_queue(std::size_t k, bool sent) noexcept {
    Pipeline& p = *pipe_;
    // Past the old stream's last frame the plug-in is reset, and what the old stream left
    // unsent is given up with it.
    const bool crosses = p.split && k >= p.old_queued;
    if (crosses) p.reset = true;
    if (k >= p.queued) {
        p.clear_queue();
        return;
    }
    for (auto* v : {&p.in_left, &p.in_right, &p.sc_left, &p.sc_right}) drop_front(*v, k, p.queued);
    const std::size_t gone = sent ? k : crosses ? p.old_queued : 0;
    drop_event_frames(p.params, k, gone);
    drop_event_frames(p.notes, k, gone);
    drop_event_frames(p.controls, k, gone);
    if (crosses) {
        p.split = false;
        p.transport = p.new_transport;
        if (p.transport) p.transport->position += k - p.old_queued;
    } else {
        if (p.split) p.old_queued -= k;
        if (p.transport) p.transport->position += k;
    }
    p.queued -= k;
}

std::size_t AheadInsertProcessor::piece(std::size_t n) const noexcept {
    return std::min<std::size_t>(std::max<std::size_t>(ahead_ / 2, 2 * n), runner_.block->capacity());
}

void AheadInsertProcessor::make_sure_woken() noexcept {
    if (!block_returned(*runner_.block) && !block_claimed(*runner_.block)) runner_.block->request_event().signal();
}

void AheadInsertProcessor::catch_up(std::size_t n, Clock::time_point deadline) noexcept {
    Pipeline& p = *pipe_;
    if (p.posted > p.skip) {
        make_sure_woken();
        if (!take_answer(deadline)) return;
    }
    if (p.ready >= n + kBridgeFrames) return;
    // Frames due now or within the bridge were still queued (they came while the host had a
    // block): they go at once. Those due now go alone, so that if even they come too late the
    // rest of the queue is not lost with them; with none due the whole queue goes.
    if (p.ready < n) hand_over(n - p.ready);
    else hand_over(piece(n));
    if (p.posted > p.skip) {
        make_sure_woken();
        (void)take_answer(deadline);
    }
}

bool AheadInsertProcessor::silent_until_first_output(std::size_t n) const noexcept {
    const Pipeline& p = *pipe_;
    return n <= p.ready && p.missed[n - 1] == kNotYet;
}

void AheadInsertProcessor::cover_missing(std::size_t n) noexcept {
    Pipeline& p = *pipe_;
    // The frames of the block with the host that are due now are lost; the rest of its answer,
    // when it comes, still plays at its time.
    const std::size_t late = std::min(n - p.ready, p.posted - p.skip);
    p.skip += late;
    std::fill_n(p.missed.data() + p.ready, late, kLost);
    p.ready += late;
    if (p.ready >= n) return;
    // Input that waited so long its frames are due now cannot be played processed any more. A
    // plug-in with a latency still takes it while the queue has room; past that its stream
    // breaks, and it starts afresh with the next call, silent for its latency but in time.
    const std::size_t k = std::min(n - p.ready, p.queued - p.owed);
    if (p.keeps_whole && p.queued + ahead_ <= p.in_left.size()) {
        p.owed += k;
    } else {
        if (p.keeps_whole) flush_owed_ = restart_owed_ = true;
        consume_queue(p.owed + k, false);
        p.owed = 0;
    }
    std::fill_n(p.missed.data() + p.ready, n - p.ready, kLost);
    p.ready = n;
}

void AheadInsertProcessor::mark_gaps(std::size_t n) noexcept {
    Pipeline& p = *pipe_;
    // For each frame of the call, the first frame from it on that the plug-in has not made as
    // far as is known now: frames past those at hand may still come, but not before they play.
    const std::size_t seen = std::min(p.ready, n + kBridgeFrames);
    std::size_t gap = seen < n + kBridgeFrames ? seen : kNoGap;
    for (std::size_t i = seen; i-- > 0;) {
        if (p.missed[i] != kMade || p.hushed(i)) gap = i;
        if (i < n) p.gap_at[i] = gap;
    }
}

void AheadInsertProcessor::note_latency(const LatencyNote& note) noexcept {
    Pipeline& p = *pipe_;
    // A restart since: the latency published now is what an earlier ask came to.
    if (note.restarted) follow_asked_latency(true);
    if (note.asked_from && !p.asked) {
        // This block's first frame to be played goes in at `ready`. One of the stream a jump
        // ended plays nothing, one before a new stream begun in band only the old stream's end.
        const bool old_stream = p.posted_before_reset || (p.new_at != Pipeline::kNone && p.ready < p.new_at);
        p.asked = old_stream ? p.asked_before_new_stream(*note.asked_from)
                             : Pipeline::AskedChange{static_cast<std::int64_t>(p.ready), p.posted_from + p.skip,
                                                     *note.asked_from, *note.asked_from};
        if (note.served) follow_asked_latency(true);
    }
}

void AheadInsertProcessor::follow_asked_latency(bool restarted) noexcept {
    Pipeline& p = *pipe_;
    if (!p.asked) return;
    const Pipeline::AskedChange c = *p.asked;
    const std::uint32_t now = runner_.block->latency();
    // Long enough ago that nothing of it is still to be played, or a restart that left the latency
    // as it was.
    const bool stale = c.at < -static_cast<std::int64_t>(p.out_left.size());
    if (now == c.from) {
        if (restarted || stale) p.asked.reset();
        return;
    }
    p.asked.reset();
    // Grown, the plug-in plays again the input of the difference before the change; what of it
    // lies before its reset is what it held, not of its stream.
    if (now <= c.from || now <= c.stream) return;
    const std::uint64_t held = std::min<std::uint64_t>(now - c.stream, now - c.before);
    const std::int64_t end = c.at + static_cast<std::int64_t>(held);
    if (end <= 0) return;
    p.hush_frames(static_cast<std::size_t>(std::max<std::int64_t>(c.at, 0)), static_cast<std::size_t>(end));
}

bool AheadInsertProcessor::play(std::span<float> left, std::span<float> right, std::size_t n) noexcept {
    Pipeline& p = *pipe_;
    follow_asked_latency();
    mark_gaps(n);
    constexpr float kStep = 1.0f / static_cast<float>(kBridgeFrames);
    bool all = true;
    for (std::size_t i = 0; i < n; ++i) {
        // The new stream's first frame: from here on as after a jump's fill (see flush).
        if (i == p.new_at) {
            p.wet = 1.0f;
            p.from_silence = true;
            p.steady_after = steady_frames();
        }
        if (p.hush > 0 && i >= p.hush_at) {
            --p.hush;
            p.wet = 0.0f;
            left[i] = right[i] = 0.0f;
            continue;
        }
        if (p.held_back(i)) {
            p.wet = 0.0f;
            left[i] = right[i] = 0.0f;
            continue;
        }
        if (p.missed[i] == kNotYet) {
            // Before the plug-in had any input (a new processor, a jump): silence, whose end
            // is the plug-in's first frame at full level, as a clip's first frame would be.
            p.wet = 1.0f;
            left[i] = right[i] = 0.0f;
            continue;
        }
        // The plug-in's share rises a step a frame and falls so as to be gone at the next gap.
        const std::size_t gap = p.gap_at[i];
        const float room = gap == kNoGap ? 1.0f : static_cast<float>(gap - i) * kStep;
        p.wet = std::min({p.wet + kStep, room, 1.0f});
        if (p.missed[i] == kLost) all = false;
        if (p.wet >= 1.0f) {
            if (p.missed[i] == kMade && p.steady_after > 0) --p.steady_after;
            if (p.steady_after == 0) p.from_silence = false;
            left[i] = p.out_left[i];
            right[i] = p.out_right[i];
            continue;
        }
        const float dl = p.from_silence ? 0.0f : p.dry_left[i];
        const float dr = p.from_silence ? 0.0f : p.dry_right[i];
        left[i] = p.wet <= 0.0f ? dl : dl + p.wet * (p.out_left[i] - dl);
        right[i] = p.wet <= 0.0f ? dr : dr + p.wet * (p.out_right[i] - dr);
    }
    if (p.new_at != Pipeline::kNone) p.new_at = p.new_at < n ? Pipeline::kNone : p.new_at - n;
    if (p.hush_at != Pipeline::kNone) p.hush_at = p.hush == 0 ? Pipeline::kNone : p.hush_at - std::min(p.hush_at, n);
    if (p.asked) p.asked->at -= static_cast<std::int64_t>(n);
    const std::size_t rest = p.ready - n;
    std::memmove(p.out_left.data(), p.out_left.data() + n, rest * sizeof(float));
    std::memmove(p.out_right.data(), p.out_right.data() + n, rest * sizeof(float));
    std::memmove(p.missed.data(), p.missed.data() + n, rest);
    p.ready = rest;
    drop_front(p.dry_left, n, p.dry);
    drop_front(p.dry_right, n, p.dry);
    p.dry -= n;
    return all;
}

void AheadInsertProcessor::hand_over(std::size_t frames) noexcept {
    Pipeline& p = *pipe_;
    if (p.posted > p.skip || p.queued == 0 || !runner_.alive->load(std::memory_order_acquire)) return;
    // A block never spans the start of a new stream: the plug-in is reset between them.
    // Owing frames, the host is behind: the queue goes, as much as its block holds, so that it
    // catches up with its slack and not only with the frames due. Its answer goes in after the
    // frames at hand, those found late meanwhile among them.
    const std::size_t asked = p.owed > 0 ? p.queued : frames;
    const std::size_t room = p.keeps_whole ? (p.out_left.size() - p.ready) / 2 : p.queued;
    const std::size_t k = std::min({asked, p.queued, p.split ? p.old_queued : p.queued, room,
                                    static_cast<std::size_t>(runner_.block->capacity())});
    if (k == 0) return;
    // A block nobody waits for any more still holds the instance; if its host has not even
    // claimed it, the queue takes its place with its events (post_block takes it back),
    // otherwise the queue waits. A plug-in whose stream is kept whole waits for it in any case
    // (its frames are its input all the same), unless a new stream starts afresh.
    const bool holding = p.posted > 0;
    if (holding && p.keeps_whole && !p.reset) return;
    std::uint8_t expected = 0;
    if (!holding && !runner_.in_flight->compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
    BlockInput input;
    input.params = p.params;
    input.notes = p.notes;
    input.controls = p.controls;
    input.start = 0;
    input.end = static_cast<std::uint32_t>(k);
    input.transport = p.transport;
    if (p.sidechain) {
        input.sidechain_left = std::span<const float>(p.sc_left).first(k);
        input.sidechain_right = std::span<const float>(p.sc_right).first(k);
    }
    input.reset = p.reset;
    const auto left = std::span<const float>(p.in_left).first(k);
    const auto right = std::span<const float>(p.in_right).first(k);
    if (post_block(*runner_.block, left, right, input, false) != BlockOutcome::Done) {
        if (!holding) runner_.in_flight->store(0, std::memory_order_release);
        return;
    }
    if (std::exchange(p.jumped, false)) wake_.request_now();
    else wake_.request();
    // A block taken back in place of this one leaves its reset to it.
    const bool resets = input.reset || (holding && p.posted_resets);
    p.posted_from = resets ? 0 : holding ? p.posted_from : p.stream_sent;
    p.stream_sent = p.posted_from + k;
    p.posted_resets = resets;
    p.posted_before_reset = false;
    p.posted = k;
    p.skip = std::min(p.owed, k);
    p.owed -= p.skip;
    p.reset = false;
    consume_queue(k, true);
}

bool AheadInsertProcessor::process(std::span<float> left, std::span<float> right,
                                   std::span<const graph::ParamEvent> params, std::span<const graph::NoteEvent> notes,
                                   std::span<const graph::ControlEvent> controls, graph::Budget budget) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    bool missed = false;
    if (n > ahead_) {
        missed = true;
    } else if (n > 0) {
        if (flush_owed_) flush(restart_owed_);
        enqueue(left, right, params, notes, controls, n);
        (void)take_answer(Clock::time_point::min());
        // Frames the bridge needs seen are waited for as those due now are; a call that plays
        // only the silence before the plug-in's first frames (the graph filling the chain after a
        // jump) waits for nothing, lest the callback wait for each host in turn.
        if (pipe_->ready < n + kBridgeFrames && !silent_until_first_output(n)) catch_up(n, budget.due(Clock::now()));
        if (pipe_->ready < n) cover_missing(n);
        missed = !play(left, right, n);
        hand_over(piece(n));
    }
    call_transport_.reset();
    sidechain_pending_ = false;
    if (missed) runner_.dropped->fetch_add(1, std::memory_order_relaxed);
    // A block bridged over what the host did not make is played all the same.
    return n <= ahead_;
}

}  // namespace daw::plugin
