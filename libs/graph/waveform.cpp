#include "graph/waveform.hpp"

#include <algorithm>
#include <limits>

#include "core/thread_pool.hpp"

namespace daw::graph {

OverviewPyramid channel_pyramid(std::span<const float> samples, std::uint64_t frames) {
    OverviewPyramid pyramid;
    const std::uint64_t length = std::min<std::uint64_t>(frames, samples.size());
    OverviewLevel level;
    level.reserve(static_cast<std::size_t>((frames + kOverviewBlock - 1) / kOverviewBlock));
    for (std::uint64_t start = 0; start < length; start += kOverviewBlock) {
        const std::uint64_t end = std::min(start + kOverviewBlock, length);
        MinMax entry{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
        for (std::uint64_t i = start; i < end; ++i) {
            const float s = samples[static_cast<std::size_t>(i)];
            if (s < entry.min) entry.min = s;  // a NaN changes neither
            if (s > entry.max) entry.max = s;
        }
        level.push_back(entry);
    }
    pyramid.push_back(std::move(level));
    while (pyramid.back().size() >= 2) {
        const OverviewLevel& below = pyramid.back();
        OverviewLevel next;
        next.reserve((below.size() + 1) / 2);
        for (std::size_t j = 0; j < below.size(); j += 2) {
            const MinMax& a = below[j];
            const MinMax& b = j + 1 < below.size() ? below[j + 1] : below[j];
            next.push_back({std::min(a.min, b.min), std::max(a.max, b.max)});
        }
        pyramid.push_back(std::move(next));
    }
    return pyramid;
}

SharedOverview build_overview(const SharedAudio& audio) {
    auto overview = std::make_shared<WaveformOverview>();
    overview->audio = audio;
    if (audio) {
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
    const std::size_t threads = std::max<std::size_t>(1, std::min(count, workers));
    const std::size_t run = (count + threads - 1) / threads;
    const std::size_t runs = (count + run - 1) / run;
    std::vector<std::vector<SharedOverview>> parts(runs);
    auto done = core::parallel_for("overview", runs, runs, [&](std::size_t r) {
        const std::size_t from = r * run;
        parts[r] = build_overviews(audio.subspan(from, std::min(run, count - from)));
    });
    if (!done) {
        // A run that failed (out of memory) is built here instead, so no audio goes without.
        for (std::size_t r = 0; r < runs; ++r) {
            const std::span<const SharedAudio> piece = audio.subspan(r * run, std::min(run, count - r * run));
            if (parts[r].size() != piece.size()) parts[r] = build_overviews(piece);
        }
    }
    std::vector<SharedOverview> overviews;
    overviews.reserve(count);
    for (auto& part : parts) overviews.insert(overviews.end(), part.begin(), part.end());
    return overviews;
}

}  // namespace daw::graph
