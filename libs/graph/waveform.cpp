/*
 * Reduces audio to minimum and maximum pairs per block and stacks ever coarser levels on top.
 * Audio held in memory and audio streamed from a file take different routes to level 0, but share
 * the block scan and the merging step, so both give the same pyramid for the same samples. The
 * batch functions call the single build for each input, and the parallel one splits the inputs
 * into runs that each fill their own slot.
 */
#include "graph/waveform.hpp"

#include <algorithm>
#include <limits>

#include "core/thread_pool.hpp"
#include "graph/source_stream.hpp"

namespace daw::graph {

namespace {

// Appends the entries of blocks of kOverviewBlock samples, the last one possibly shorter.
void append_blocks(OverviewLevel& level, std::span<const float> samples) {
    // 150 samples give three entries, covering 0 to 63, 64 to 127 and 128 to 149.
    for (std::size_t start = 0; start < samples.size(); start += kOverviewBlock) {
        const std::size_t end = std::min<std::size_t>(start + kOverviewBlock, samples.size());
        // Starts inverted so that the first ordinary sample replaces both ends. A block holding
        // nothing but NaN keeps its minimum above its maximum.
        MinMax entry{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
        for (std::size_t i = start; i < end; ++i) {
            const float s = samples[i];
            if (s < entry.min) entry.min = s;  // a NaN changes neither
            if (s > entry.max) entry.max = s;
        }
        level.push_back(entry);
    }
}

// Declared ahead because streamed_pyramids calls it before its definition.
OverviewPyramid pyramid_above(OverviewLevel level);

// The pyramids of a source played from its file, read block by block (each read a whole number
// of blocks), so that they equal those of its whole decoded audio without holding it.
std::vector<OverviewPyramid> streamed_pyramids(const DecodedAudio& audio) {
    // 65536 samples per read. It must stay a multiple of the block size, or a short block would
    // land in the middle of level 0 and shift every entry after it.
    constexpr std::uint64_t kRead = 1024 * kOverviewBlock;
    const std::uint64_t length = audio.length();
    const std::size_t channels = audio.channels.size();
    std::vector<OverviewLevel> levels(channels);
    // Rounds up to count the short last block: 150 samples reserve (150 + 63) / 64 = 3 entries.
    for (OverviewLevel& level : levels) level.reserve(static_cast<std::size_t>((length + kOverviewBlock - 1) / kOverviewBlock));
    SourceReader reader(audio.stream, 0, length);
    for (std::uint64_t from = 0; from < length; from += kRead) {
        const std::size_t n = static_cast<std::size_t>(std::min(kRead, length - from));
        const HeldFrames held = reader.read(from, n);
        // Leaves level 0 with the blocks read so far, so after a failure the pyramids cover only
        // the start of the audio.
        if (held.count < n) break;  // the file failed; its source says why, and playback stops
        for (std::size_t c = 0; c < channels; ++c)
            append_blocks(levels[c], std::span<const float>(c == 0 ? held.left : held.right, n));
    }
    reader.release();
    std::vector<OverviewPyramid> out;
    out.reserve(channels);
    for (OverviewLevel& level : levels) out.push_back(pyramid_above(std::move(level)));
    return out;
}

// Level 0 and the levels above it, each merging pairs of the one below.
OverviewPyramid pyramid_above(OverviewLevel level) {
    OverviewPyramid pyramid;
    pyramid.push_back(std::move(level));
    // Stops at a single entry: 5 entries lead to levels of 3, 2 and 1. An empty level 0 stays
    // alone, so the pyramid always has at least one level.
    while (pyramid.back().size() >= 2) {
        // This reference points into the pyramid and may dangle once a level is pushed, so the
        // next level is finished before it is added.
        const OverviewLevel& below = pyramid.back();
        OverviewLevel next;
        next.reserve((below.size() + 1) / 2);
        for (std::size_t j = 0; j < below.size(); j += 2) {
            const MinMax& a = below[j];
            // An odd last entry is paired with itself and so moves up unchanged.
            const MinMax& b = j + 1 < below.size() ? below[j + 1] : below[j];
            next.push_back({std::min(a.min, b.min), std::max(a.max, b.max)});
        }
        pyramid.push_back(std::move(next));
    }
    return pyramid;
}

}  // namespace

OverviewPyramid channel_pyramid(std::span<const float> samples, std::uint64_t frames) {
    // A channel may hold fewer samples than the stated length; asking the span for more than it
    // has would be undefined.
    const std::uint64_t length = std::min<std::uint64_t>(frames, samples.size());
    OverviewLevel level;
    level.reserve(static_cast<std::size_t>((frames + kOverviewBlock - 1) / kOverviewBlock));
    append_blocks(level, samples.first(static_cast<std::size_t>(length)));
    return pyramid_above(std::move(level));
}

// The result is never null. Null audio gives an overview without channels, so results still line
// up with inputs.
SharedOverview build_overview(const SharedAudio& audio) {
    auto overview = std::make_shared<WaveformOverview>();
    overview->audio = audio;
    if (audio && audio->stream) {
        overview->channels = streamed_pyramids(*audio);
    } else if (audio) {
        const std::uint64_t frames = audio->frames();
        overview->channels.reserve(audio->channels.size());
        for (const auto& channel : audio->channels) overview->channels.push_back(channel_pyramid(channel, frames));
    }
    return overview;
}

std::vector<SharedOverview> build_overviews(std::span<const SharedAudio> audio) {
    std::vector<SharedOverview> overviews;
    overviews.reserve(audio.size());
    for (const SharedAudio& a : audio) overviews.push_back(build_overview(a));
    return overviews;
}

std::vector<SharedOverview> build_overviews_parallel(std::span<const SharedAudio> audio, std::size_t workers) {
    const std::size_t count = audio.size();
    if (count == 0) return {};
    // Zero workers still gives one run, which also keeps the division below valid.
    const std::size_t threads = std::max<std::size_t>(1, std::min(count, workers));
    const std::size_t run = (count + threads - 1) / threads;
    // Rounding up the run length can leave fewer runs than threads: 5 inputs and 4 workers give
    // runs of 2, so 3 runs of 2, 2 and 1.
    const std::size_t runs = (count + run - 1) / run;
    std::vector<std::vector<SharedOverview>> parts(runs);
    // The slots exist before the work starts and each run assigns only its own, so no lock is
    // needed around them.
    auto done = core::parallel_for("overview", runs, runs, [&](std::size_t r) {
        const std::size_t from = r * run;
        parts[r] = build_overviews(audio.subspan(from, std::min(run, count - from)));
    });
    if (!done) {
        // A run that failed (out of memory) is built here instead, so no audio goes without.
        for (std::size_t r = 0; r < runs; ++r) {
            const std::span<const SharedAudio> piece = audio.subspan(r * run, std::min(run, count - r * run));
            // A slot is assigned only after its whole run is built, and no run is empty, so a
            // differing size marks a run that did not complete. Finished runs are kept.
            if (parts[r].size() != piece.size()) parts[r] = build_overviews(piece);
        }
    }
    std::vector<SharedOverview> overviews;
    overviews.reserve(count);
    // Joining by run index restores the input order, whichever run ended first.
    for (auto& part : parts) overviews.insert(overviews.end(), part.begin(), part.end());
    return overviews;
}

}  // namespace daw::graph
