#pragma once
// Long sources played live straight from their files. A feeding thread decodes each clip piece's
// stretch a few seconds ahead of where the audio callback reads it, into a ring of its own; the
// callback only copies frames that are already there (never allocating, locking or waiting), and
// says where it will read next, so the feeder follows jumps and locates. The frames are those an
// offline render reads (source_stream.hpp), so playback sounds as the whole decoded file does.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "graph/source_stream.hpp"

namespace daw::graph {

class LiveSourceReader {
public:
    // About 2.7 s at 48 kHz: ahead of the callback by far more than any scheduling delay.
    static constexpr std::uint64_t kRingFrames = 131072;

    // Source frames [first, end) at the project rate; reads return at most `block_capacity` frames.
    LiveSourceReader(SharedStreamedSource source, std::uint64_t first, std::uint64_t end, std::size_t block_capacity);
    LiveSourceReader(const LiveSourceReader&) = delete;
    LiveSourceReader& operator=(const LiveSourceReader&) = delete;

    const StreamedSource& source() const { return *source_; }
    std::uint64_t first() const { return first_; }
    std::uint64_t end() const { return end_; }
    std::size_t block_capacity() const { return out_left_.size(); }

    // Audio thread: frames [from, from + count) (count at most the block capacity), zeros where
    // they lie outside the piece or were not decoded in time.
    HeldFrames read(std::uint64_t from, std::size_t count) noexcept;
    // Audio thread: the next read starts at `from`; what lies before it may be let go.
    void cue(std::uint64_t from) noexcept;
    // Audio thread: playing will jump back to `from` (a loop's start), so its first frames are
    // kept decoded beside the ring, for the return to read at once; kNoReturn when none is due.
    static constexpr std::uint64_t kNoReturn = ~std::uint64_t{0};
    static constexpr std::uint64_t kReturnFrames = 16384;
    void hold_return(std::uint64_t from) noexcept;
    // Audio thread: frames [from, from + count) of what is held for the return alone (zeros where
    // not held), the cue left where it is: what the return will play, read ahead of it.
    HeldFrames read_held_return(std::uint64_t from, std::size_t count) noexcept;
    // Audio thread: frames [from, from + count) of what is held now, in the ring or for the
    // return (zeros where neither holds them), the cue left where it is: frames read a moment ago
    // looked at again.
    HeldFrames read_held(std::uint64_t from, std::size_t count) noexcept;

    // Feeding thread: decodes ahead of the cue, starting over where the cue left what is held,
    // at most `limit` frames. Returns whether it decoded anything.
    bool feed(std::uint64_t limit = kRingFrames);
    // Whether frames [from, to) are held now (within the piece), in the ring or the return's.
    bool holds(std::uint64_t from, std::uint64_t to) const noexcept;
    // Frames a read wanted inside the piece that were not decoded yet.
    std::uint64_t missed_frames() const { return missed_.load(std::memory_order_relaxed); }

private:
    std::atomic<float>& slot(std::size_t channel, std::uint64_t frame) {
        return ring_[channel * kRingFrames + (frame & (kRingFrames - 1))];
    }
    // Feeding thread, under feeding_: the ring ahead of the cue, and the return's frames when
    // they are due and not held.
    bool feed_ring(std::uint64_t limit);
    bool feed_return();
    // Audio thread: copies what the ring and the return hold of [from, from + count) into the
    // block, zeros elsewhere; returns how many frames it kept.
    std::uint64_t copy_held(std::uint64_t from, std::size_t count) noexcept;
    // Audio thread: copies what the return holds of [from, to) outside [lo, hi) into the block.
    std::uint64_t read_return(std::uint64_t from, std::uint64_t to, std::uint64_t lo, std::uint64_t hi) noexcept;

    SharedStreamedSource source_;
    std::uint64_t first_ = 0, end_ = 0;
    std::size_t channels_ = 1;
    std::mutex feeding_;    // held by whoever feeds: the feeding thread, or the maker at first
    SourceReader decoder_;  // under feeding_
    std::unique_ptr<std::atomic<float>[]> ring_;
    std::vector<float> out_left_, out_right_;  // the audio thread's alone
    // Where the callback reads next; the frames held are [held_from_, held_to_). A start over
    // raises the generation, so a read that overlapped it keeps nothing of what it copied.
    std::atomic<std::uint64_t> want_;
    std::atomic<std::uint64_t> held_from_, held_to_;
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<std::uint64_t> missed_{0};
    // The return: where it is due (kNoReturn: none), and the frames held for it, decoded by a
    // decoder of their own so the ring's goes on where it was. A change raises the generation.
    std::atomic<std::uint64_t> return_want_{kNoReturn};
    SourceReader return_decoder_;  // under feeding_
    std::unique_ptr<std::atomic<float>[]> return_ring_;
    std::atomic<std::uint64_t> return_from_{0}, return_to_{0};
    std::atomic<std::uint64_t> return_generation_{0};
};

using SharedLiveReader = std::shared_ptr<LiveSourceReader>;

// The reader of one clip piece for a live processor (control thread), fed by the process's
// feeding thread for as long as the reader lives. A reader of the same piece still alive (in the
// processor a graph swap replaces) is handed out again, so what it holds carries over. With
// `prefill` (a piece that plays near the project's start, where playing usually begins), a new
// reader decodes its first frames before it is handed out.
SharedLiveReader live_source_reader(SharedStreamedSource source, std::uint64_t first, std::uint64_t end,
                                    std::size_t block_capacity, bool prefill = false);

}  // namespace daw::graph
