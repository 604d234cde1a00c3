#pragma once
// Waveform overviews: per channel a pyramid of minimum and maximum values over blocks of 64
// samples, each level merging pairs of the level below, so a waveform can be drawn at any zoom
// without visiting every sample.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "graph/decode.hpp"

namespace daw::graph {

inline constexpr std::uint64_t kOverviewBlock = 64;

struct MinMax {
    float min = 0.0f;
    float max = 0.0f;
    bool operator==(const MinMax&) const = default;
};

using OverviewLevel = std::vector<MinMax>;
using OverviewPyramid = std::vector<OverviewLevel>;  // level 0 first

struct WaveformOverview {
    std::vector<OverviewPyramid> channels;  // in the audio's channel order
    SharedAudio audio;                      // the audio it was built from; compared by identity
};

using SharedOverview = std::shared_ptr<const WaveformOverview>;

// The pyramid of one channel; `frames` is the audio's length (the same for every channel).
OverviewPyramid channel_pyramid(std::span<const float> samples, std::uint64_t frames);

SharedOverview build_overview(const SharedAudio& audio);

// One new overview per input, in input order (the same audio twice gives two overviews).
std::vector<SharedOverview> build_overviews(std::span<const SharedAudio> audio);

// The same, split into consecutive runs of ceil(count / t) audio, one thread per run (t the
// smaller of the count and `workers`, at least 1), joined in run order.
std::vector<SharedOverview> build_overviews_parallel(std::span<const SharedAudio> audio, std::size_t workers);

}  // namespace daw::graph
