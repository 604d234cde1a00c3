#include "graph/waveform.hpp"

#include <algorithm>
#include <limits>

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

}  // namespace daw::graph
