/*
 * Decodes streamed sources ahead of playback on one background thread, so that the reading side
 * does not wait for a file. read, cue and hold_return store wanted positions; feed, called in
 * rounds by the thread, fills a ring from the cue and a second buffer for a return; copy_held
 * copies from both into the reader's output buffers. Samples are atomics, and the held ranges with
 * their generation numbers let a read notice frames replaced while it copied them. Frames that
 * neither buffer can supply are silence.
 */
#include "graph/live_stream.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/thread_name.hpp"

namespace daw::graph {
namespace {

// Frames decoded per step of a feeding round: the ring fills in a few steps, and a cue that
// jumps is seen between them.
constexpr std::uint64_t kFeedStep = 16384;
// A round that found nothing to decode waits this long before looking again. The ring holds
// seconds, so the callback reads far from its end by then.
constexpr auto kIdleWait = std::chrono::milliseconds(5);

// The one feeding thread, started with the first reader and kept while any reader lives.
class Feeder {
public:
    static Feeder& instance() {
        static Feeder feeder;
        return feeder;
    }

    // Requests for the same source object and range share one reader, and so its cue, if its
    // buffers are large enough. The list holds weak references: callers keep the readers alive,
    // and dead entries are swept here. Prefilling decodes in the caller's thread with the lock
    // held, so other requests wait for it.
    SharedLiveReader reader(SharedStreamedSource source, std::uint64_t first, std::uint64_t end, std::size_t capacity,
                            bool prefill) {
        std::lock_guard guard(lock_);
        readers_.erase(std::remove_if(readers_.begin(), readers_.end(), [](const auto& r) { return r.expired(); }),
                       readers_.end());
        for (const auto& weak : readers_) {
            SharedLiveReader known = weak.lock();
            if (known && &known->source() == source.get() && known->first() == first && known->end() == end &&
                known->block_capacity() >= capacity)
                return known;
        }
        auto made = std::make_shared<LiveSourceReader>(std::move(source), first, end, capacity);
        // Playing may start at once: the piece's first frames are there before the callback asks.
        if (prefill) made->feed(kFeedStep);
        readers_.push_back(made);
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        changed_.notify_one();
        return made;
    }

    // The flag is set under the lock so that the waiting thread cannot miss it, and the lock is
    // let go before the join because run needs it to leave.
    ~Feeder() {
        {
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        changed_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

private:
    Feeder() = default;

    // Each round takes strong references under the lock and decodes outside it, so readers can be
    // added during a long decode. With no live reader the thread sleeps until one is added.
    void run() {
        core::set_current_thread_name("stream-feed");
        std::vector<SharedLiveReader> round;
        for (;;) {
            {
                std::unique_lock guard(lock_);
                changed_.wait(guard, [&] {
                    return stop_ || std::any_of(readers_.begin(), readers_.end(), [](const auto& r) { return !r.expired(); });
                });
                if (stop_) return;
                for (const auto& weak : readers_)
                    if (SharedLiveReader r = weak.lock()) round.push_back(std::move(r));
            }
            bool worked = false;
            // feed stands left of the `||` so that the remaining readers are fed even after one
            // has worked.
            for (const SharedLiveReader& r : round) worked = r->feed() || worked;
            round.clear();  // a reader whose processor is gone ends here, off the audio thread
            if (!worked) {
                std::unique_lock guard(lock_);
                // Only stopping ends this wait early; a new reader's notice does not, so it may
                // wait the full 5 ms.
                changed_.wait_for(guard, kIdleWait, [&] { return stop_; });
                if (stop_) return;
            }
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::weak_ptr<LiveSourceReader>> readers_;
    std::thread thread_;
    bool stop_ = false;
};

}  // namespace

// end_ is held between `first` and the source's length: first 1000, end 5000 and length 4000 give
// 4000, and an end before `first` makes an empty piece. These bounds and channels_ read `source`,
// so they must be initialised before decoder_ moves from it.
LiveSourceReader::LiveSourceReader(SharedStreamedSource source, std::uint64_t first, std::uint64_t end,
                                   std::size_t block_capacity)
    : source_(source),
      first_(first),
      end_(std::max(first, std::min(end, source->origin().length))),
      channels_(std::max<std::size_t>(1, std::min<std::size_t>(2, source->origin().record.channels))),
      decoder_(std::move(source), first, end),
      ring_(std::make_unique<std::atomic<float>[]>(channels_ * kRingFrames)),
      out_left_(block_capacity, 0.0f),
      out_right_(block_capacity, 0.0f),
      want_(first_),
      held_from_(first_),
      held_to_(first_),
      return_decoder_(source_, first_, end_),
      return_ring_(std::make_unique<std::atomic<float>[]>(channels_ * kReturnFrames)) {}

// A position at or past the piece's end cancels the request, and one before the piece moves to its
// start.
void LiveSourceReader::hold_return(std::uint64_t from) noexcept {
    if (from != kNoReturn) from = from >= end_ ? kNoReturn : std::max(from, first_);
    if (return_want_.load(std::memory_order_relaxed) != from) return_want_.store(from, std::memory_order_release);
}

void LiveSourceReader::cue(std::uint64_t from) noexcept {
    from = std::clamp(from, first_, end_);
    if (want_.load(std::memory_order_relaxed) != from) want_.store(from, std::memory_order_release);
}

// Cues the block itself, then the frame after it, so that feeding goes on from there. For a piece
// ending at 1000, a read of 256 at 900 has 100 frames inside; if 60 were held, missed_ grows by
// 40. The returned pointers lead into the reader's own buffers, which the next read overwrites.
HeldFrames LiveSourceReader::read(std::uint64_t from, std::size_t count) noexcept {
    count = std::min(count, out_left_.size());
    cue(from);
    const std::uint64_t kept = copy_held(from, count);
    const std::uint64_t to = from + count;
    const std::uint64_t inside = std::min(to, end_) > std::max(from, first_) ? std::min(to, end_) - std::max(from, first_) : 0;
    if (inside > kept) missed_.fetch_add(inside - kept, std::memory_order_relaxed);
    cue(to);
    return HeldFrames{out_left_.data(), channels_ == 2 ? out_right_.data() : out_left_.data(), count};
}

// Copies as read does, but moves no cue and counts no misses.
HeldFrames LiveSourceReader::read_held(std::uint64_t from, std::size_t count) noexcept {
    count = std::min(count, out_left_.size());
    (void)copy_held(from, count);
    return HeldFrames{out_left_.data(), channels_ == 2 ? out_right_.data() : out_left_.data(), count};
}

std::uint64_t LiveSourceReader::copy_held(std::uint64_t from, std::size_t count) noexcept {
    const std::uint64_t generation = generation_.load(std::memory_order_acquire);
    const std::uint64_t held_from = held_from_.load(std::memory_order_acquire);
    const std::uint64_t held_to = held_to_.load(std::memory_order_acquire);
    const std::uint64_t to = from + count;
    // For 50 frames from 100 and a ring holding 120 to 1000, lo is 120 and hi 150. The clamps keep
    // lo <= hi inside the request even when the two ranges do not meet.
    const std::uint64_t lo = std::clamp(std::max(from, held_from), from, to);
    const std::uint64_t hi = std::clamp(std::min(to, held_to), lo, to);
    std::fill_n(out_left_.begin(), count, 0.0f);
    if (channels_ == 2) std::fill_n(out_right_.begin(), count, 0.0f);
    for (std::uint64_t f = lo; f < hi; ++f) {
        out_left_[f - from] = slot(0, f).load(std::memory_order_relaxed);
        if (channels_ == 2) out_right_[f - from] = slot(1, f).load(std::memory_order_relaxed);
    }
    // Frames the feeder let go of (or replaced by a start over) while they were copied are not
    // kept: it moves the start of what it holds, or the generation, before it writes.
    std::atomic_thread_fence(std::memory_order_acquire);
    // This second look finds frames dropped during the copy; a changed generation rejects them all
    // by moving kept_from to hi. read_return then leaves the surviving range alone and fills
    // around it.
    std::uint64_t kept_from = std::max(lo, held_from_.load(std::memory_order_relaxed));
    if (generation_.load(std::memory_order_relaxed) != generation) kept_from = hi;
    for (std::uint64_t f = lo; f < std::min(kept_from, hi); ++f) {
        out_left_[f - from] = 0.0f;
        if (channels_ == 2) out_right_[f - from] = 0.0f;
    }
    return (hi > kept_from ? hi - kept_from : 0) + read_return(from, to, kept_from, hi);
}

HeldFrames LiveSourceReader::read_held_return(std::uint64_t from, std::size_t count) noexcept {
    count = std::min(count, out_left_.size());
    std::fill_n(out_left_.begin(), count, 0.0f);
    if (channels_ == 2) std::fill_n(out_right_.begin(), count, 0.0f);
    (void)read_return(from, from + count, from, from);  // nothing of the ring's kept out
    return HeldFrames{out_left_.data(), channels_ == 2 ? out_right_.data() : out_left_.data(), count};
}

// Copies only frames outside `lo` to `hi`, the range the caller keeps, and returns how many it
// added. This buffer is not circular: index 0 is the return's first frame, and the right channel
// starts at kReturnFrames.
std::uint64_t LiveSourceReader::read_return(std::uint64_t from, std::uint64_t to, std::uint64_t lo, std::uint64_t hi) noexcept {
    const std::uint64_t generation = return_generation_.load(std::memory_order_acquire);
    const std::uint64_t held_from = return_from_.load(std::memory_order_acquire);
    const std::uint64_t held_to = return_to_.load(std::memory_order_acquire);
    const std::uint64_t a = std::max(from, held_from), b = std::min(to, held_to);
    const auto outside = [&](std::uint64_t f) { return f < lo || f >= hi; };
    std::uint64_t copied = 0;
    for (std::uint64_t f = a; f < b; ++f) {
        if (!outside(f)) continue;
        out_left_[f - from] = return_ring_[f - held_from].load(std::memory_order_relaxed);
        if (channels_ == 2) out_right_[f - from] = return_ring_[kReturnFrames + (f - held_from)].load(std::memory_order_relaxed);
        ++copied;
    }
    // Held for another return meanwhile: what was copied is not kept.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (copied == 0 || return_generation_.load(std::memory_order_relaxed) == generation) return copied;
    for (std::uint64_t f = a; f < b; ++f) {
        if (!outside(f)) continue;
        out_left_[f - from] = 0.0f;
        if (channels_ == 2) out_right_[f - from] = 0.0f;
    }
    return 0;
}

// One buffer must hold the whole range: with 0 to 5000 in the return buffer and 5000 to 9000 in
// the ring, 4900 to 5100 is not held, though a read could fill it from both. Parts outside the
// piece are cut off first.
bool LiveSourceReader::holds(std::uint64_t from, std::uint64_t to) const noexcept {
    from = std::clamp(from, first_, end_);
    to = std::clamp(to, from, end_);
    if (from >= held_from_.load(std::memory_order_acquire) && to <= held_to_.load(std::memory_order_acquire)) return true;
    return from >= return_from_.load(std::memory_order_acquire) && to <= return_to_.load(std::memory_order_acquire);
}

// The lock admits one writer at a time. feed_return stands left of the `||` so that it runs even
// when the ring got new frames.
bool LiveSourceReader::feed(std::uint64_t limit) {
    std::lock_guard guard(feeding_);
    const bool ring = feed_ring(limit);
    return feed_return() || ring;
}

bool LiveSourceReader::feed_return() {
    const std::uint64_t want = return_want_.load(std::memory_order_acquire);
    if (want == kNoReturn) return false;
    const std::uint64_t until = std::min(end_, want + kReturnFrames);
    std::uint64_t held_to = return_to_.load(std::memory_order_relaxed);
    const bool same = return_from_.load(std::memory_order_relaxed) == want;
    if (same && held_to >= until) return false;
    if (!same) {
        // The generation moves before any slot is overwritten, and the fence keeps that order
        // visible, so a read that copied a new sample also finds the new number when it looks
        // again.
        return_generation_.store(return_generation_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        return_to_.store(want, std::memory_order_relaxed);
        return_from_.store(want, std::memory_order_release);
        held_to = want;
    }
    bool worked = false;
    while (held_to < until) {
        const HeldFrames got = return_decoder_.read(held_to, static_cast<std::size_t>(std::min(kFeedStep, until - held_to)));
        const std::uint64_t n = std::min<std::uint64_t>(got.count, until - held_to);
        if (n == 0) break;  // a failed file plays silence; the source records why
        for (std::size_t i = 0; i < n; ++i) {
            return_ring_[held_to - want + i].store(got.left[i], std::memory_order_relaxed);
            if (channels_ == 2) return_ring_[kReturnFrames + (held_to - want + i)].store(got.right[i], std::memory_order_relaxed);
        }
        held_to += n;
        return_to_.store(held_to, std::memory_order_release);
        worked = true;
        if (return_want_.load(std::memory_order_acquire) != want) return worked;  // moved: start over next round
    }
    if (held_to >= until) return_decoder_.release();  // held: the file and its window are let go
    return worked;
}

bool LiveSourceReader::feed_ring(std::uint64_t limit) {
    std::uint64_t want = want_.load(std::memory_order_acquire);
    std::uint64_t held_from = held_from_.load(std::memory_order_relaxed);
    std::uint64_t held_to = held_to_.load(std::memory_order_relaxed);
    if (want >= end_) {
        decoder_.release();  // played out; a cue back opens the file again
        return false;
    }
    // A cue equal to held_to is no jump: the ring has run dry and decoding goes on in sequence. A
    // cue outside the held range starts over with an empty ring.
    if (want < held_from || want > held_to) {
        generation_.store(generation_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        held_from = held_to = want;
        held_from_.store(want, std::memory_order_relaxed);
        held_to_.store(want, std::memory_order_release);
    }
    bool worked = false;
    // Decoding stays within one ring's length of the cue, so frames still to be played are not
    // overwritten, and a call adds at most `limit` frames. With a limit of 16384, a cue at 0 and
    // 10000 frames held, `stop` is 16384, not 26384.
    const std::uint64_t stop = std::min(want + std::min(limit, kRingFrames), held_to + limit);
    while (held_to < std::min(end_, stop)) {
        const std::uint64_t n = std::min({kFeedStep, end_ - held_to, stop - held_to});
        const HeldFrames got = decoder_.read(held_to, static_cast<std::size_t>(n));
        if (got.count == 0) break;  // a failed file plays silence; the source records why
        const std::uint64_t written_to = held_to + got.count;
        // A new frame takes the place of the one kRingFrames before it, so the start moves first;
        // copy_held relies on that order to notice the loss.
        if (written_to > held_from + kRingFrames) {
            held_from = written_to - kRingFrames;
            held_from_.store(held_from, std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_release);
        }
        for (std::size_t i = 0; i < got.count; ++i) {
            slot(0, held_to + i).store(got.left[i], std::memory_order_relaxed);
            if (channels_ == 2) slot(1, held_to + i).store(got.right[i], std::memory_order_relaxed);
        }
        held_to = written_to;
        held_to_.store(held_to, std::memory_order_release);
        worked = true;
        const std::uint64_t now = want_.load(std::memory_order_acquire);
        if (now < held_from || now > held_to) break;  // jumped: start over in the next round
        want = now;
    }
    return worked;
}

// With `prefill`, the caller waits for a first decoding step if a new reader is made; a shared one
// comes back as it stands.
SharedLiveReader live_source_reader(SharedStreamedSource source, std::uint64_t first, std::uint64_t end,
                                    std::size_t block_capacity, bool prefill) {
    return Feeder::instance().reader(std::move(source), first, end, block_capacity, prefill);
}

}  // namespace daw::graph
