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

    // Feeding thread: decodes ahead of the cue, starting over where the cue left what is held,
    // at most `limit` frames. Returns whether it decoded anything.
    bool feed(std::uint64_t limit = kRingFrames);
    // Whether frames [from, to) are held now (within the piece).
    bool holds(std::uint64_t from, std::uint64_t to) const noexcept;
    // Frames a read wanted inside the piece that were not decoded yet.
    std::uint64_t missed_frames() const { return missed_.load(std::memory_order_relaxed); }

private:
    std::atomic<float>& slot(std::size_t channel, std::uint64_t frame) {
        return ring_[channel * kRingFrames + (frame & (kRingFrames - 1))];
    }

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
