/*
 * Finds the clips of a track that meet a block and works out which source frames a reader must
 * still decode. The constructor sorts clip positions by start and builds a tree of latest ends
 * over that order; overlapping cuts by start with a binary search, then collect skips subtrees
 * that end too early. Queries write to member buffers, so one index serves one caller at a time.
 */
#include "graph/clip_index.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <numeric>

#include "graph/source_stream.hpp"

namespace daw::graph {

std::uint64_t clip_source_end(const ClipSource& source) noexcept {
    // Compares by subtraction because start + frames could wrap.
    return source.frames > std::numeric_limits<std::uint64_t>::max() - source.start
               ? std::numeric_limits<std::uint64_t>::max()
               : source.start + source.frames;
}

ClipIndex::ClipIndex(std::span<const ClipSource> sources) {
    const std::size_t n = sources.size();
    order_.resize(n);
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    std::stable_sort(order_.begin(), order_.end(),
                     [&](std::size_t a, std::size_t b) { return sources[a].start < sources[b].start; });
    starts_.reserve(n);
    for (std::size_t k : order_) starts_.push_back(sources[k].start);
    leaves_ = std::bit_ceil(std::max<std::size_t>(n, 1));
    // Three clips give four leaves at 4 to 7; the spare one keeps end 0, which collect always
    // prunes.
    latest_end_.assign(2 * leaves_, 0);
    for (std::size_t i = 0; i < n; ++i) latest_end_[leaves_ + i] = clip_source_end(sources[order_[i]]);
    // Runs from high to low so that both children are ready before their parent.
    for (std::size_t v = leaves_ - 1; v > 0; --v) latest_end_[v] = std::max(latest_end_[2 * v], latest_end_[2 * v + 1]);
    hits_.resize(n);
}

void ClipIndex::collect(std::size_t node, std::size_t first, std::size_t width, std::size_t limit,
                        std::uint64_t from) noexcept {
    if (first >= limit || latest_end_[node] <= from) return;
    if (width == 1) {
        hits_[hit_count_++] = order_[first];
        return;
    }
    const std::size_t half = width / 2;
    collect(2 * node, first, half, limit, from);
    collect(2 * node + 1, first + half, half, limit, from);
}

std::span<const std::size_t> ClipIndex::overlapping(std::uint64_t from, std::uint64_t to) noexcept {
    hit_count_ = 0;
    // Only clips that start before `to` can meet the stretch; of those, the ones ending after `from`.
    const auto limit = static_cast<std::size_t>(std::lower_bound(starts_.begin(), starts_.end(), to) - starts_.begin());
    if (limit > 0) collect(1, 0, leaves_, limit, from);
    // collect yields start order. For sources [50,60), [0,100), [10,20) and the query [55,70) it
    // finds 1, then 0, and the sort makes that 0, 1.
    std::sort(hits_.begin(), hits_.begin() + static_cast<std::ptrdiff_t>(hit_count_));
    return std::span<const std::size_t>(hits_.data(), hit_count_);
}

std::optional<FrameRange> due_read(SourceReader& reader, const ClipSource& source, std::uint64_t from, std::uint64_t to) {
    const std::uint64_t end = clip_source_end(source);
    if (end <= from) {
        reader.release();  // played out
        return std::nullopt;
    }
    const std::uint64_t lo = std::max(from, source.start), hi = std::min(to, end);
    if (lo >= hi) return std::nullopt;
    // With start 1000, 500 frames and source_frame 200, the block [1400,1656) is cut to
    // [1400,1500) and maps to source frames [600,700).
    const std::uint64_t first = source.source_frame + (lo - source.start);
    if (!reader.needs(first, first + (hi - lo))) return std::nullopt;
    return FrameRange{first, first + (hi - lo)};
}

}  // namespace daw::graph
