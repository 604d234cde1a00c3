#pragma once
// Which clips of a track meet a stretch of the timeline, found without looking at every clip, so
// that a block costs the same on a track of five clips as on a track of five thousand. The clips
// are sorted by start; a tree over that order keeps the latest end below each node, so a long
// clip that began far earlier is found as quickly as one that begins inside the stretch. Built
// with the track's state; queries allocate nothing.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "graph/render_graph.hpp"

namespace daw::graph {

class ClipIndex {
public:
    ClipIndex() = default;
    explicit ClipIndex(std::span<const ClipSource> sources);

    // Positions in `sources` (ascending) of the clips whose frames [start, start + frames)
    // meet [from, to); the span is valid until the next query.
    std::span<const std::size_t> overlapping(std::uint64_t from, std::uint64_t to) noexcept;

private:
    void collect(std::size_t node, std::size_t first, std::size_t width, std::size_t limit,
                 std::uint64_t from) noexcept;

    std::vector<std::size_t> order_;         // source positions by start
    std::vector<std::uint64_t> starts_;      // their starts, ascending
    std::vector<std::uint64_t> latest_end_;  // the tree; leaves from `leaves_` on, in `order_`
    std::size_t leaves_ = 0;
    std::vector<std::size_t> hits_;          // capacity: every clip
    std::size_t hit_count_ = 0;
};

// How a track reads the frames past a loop's end that the loop's return crossfades from,
// [end, end + frames) (frames 0: no loop); see splice_loop_return.
struct ReturnSplice {
    std::uint64_t end = 0, frames = 0;
    std::uint64_t back = 0;    // the loop's length: the start's frames lie this far back
    bool reads_start = false;  // the track also plays there what the start will play
    // Where it splices straight onto material the start cuts into (`step_due`): what the end's last
    // frame stands off from the frame before the start, before the pan (clips of two channels
    // panned as such, and those of one or folded to it), carried on over those frames. Taken as
    // those frames play (see take_join_step); `steps` once it is.
    bool step_due = false;
    bool steps = false;
    std::array<float, 2> step_stereo{}, step_mono{};
};

// Calls `add(j)` for each frame j of [first, last) over which the splice carries its step on.
template <class Add>
void for_each_step_frame(const ReturnSplice& splice, std::uint64_t first, std::uint64_t last, Add&& add) {
    if (!splice.steps) return;
    const std::uint64_t window_end = splice.end + std::min(splice.frames, ~std::uint64_t{0} - splice.end);
    const std::uint64_t to = std::clamp(window_end, first, last);
    for (std::uint64_t j = std::clamp(splice.end, first, last); j < to; ++j) add(j);
}

// The end of a clip's frames on the timeline, saturating.
std::uint64_t clip_source_end(const ClipSource& source) noexcept;

class SourceReader;
struct FrameRange {
    std::uint64_t from = 0, to = 0;
};
// The source frames a piece's reader must still decode for the timeline block [from, to): none
// when the block does not meet the piece or the reader holds them already. A piece played out
// before the block has its reader released.
std::optional<FrameRange> due_read(SourceReader& reader, const ClipSource& source, std::uint64_t from, std::uint64_t to);

}  // namespace daw::graph
