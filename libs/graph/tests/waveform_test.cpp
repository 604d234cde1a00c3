#include "graph/waveform.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace daw::graph;

namespace {
std::vector<std::size_t> level_sizes(const OverviewPyramid& pyramid) {
    std::vector<std::size_t> sizes;
    for (const auto& level : pyramid) sizes.push_back(level.size());
    return sizes;
}
std::vector<float> ramp(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::sin(0.37f * static_cast<float>(i)) * (1.0f + i % 7);
    return v;
}
}  // namespace

TEST(WaveformOverview, LevelSizesFollowTheLength) {
    struct Case {
        std::size_t frames;
        std::vector<std::size_t> sizes;
    };
    for (const Case& c : std::vector<Case>{
             {0, {0}}, {1, {1}}, {64, {1}}, {65, {2, 1}}, {320, {5, 3, 2, 1}}, {4096, {64, 32, 16, 8, 4, 2, 1}}}) {
        EXPECT_EQ(level_sizes(channel_pyramid(ramp(c.frames), c.frames)), c.sizes) << c.frames;
    }
}

TEST(WaveformOverview, EntriesHoldTheExtremesOfTheirSpans) {
    const std::vector<float> samples = ramp(320);
    const OverviewPyramid pyramid = channel_pyramid(samples, 320);
    for (std::size_t k = 0; k < pyramid.size(); ++k) {
        const std::size_t span = 64u << k;
        for (std::size_t j = 0; j < pyramid[k].size(); ++j) {
            const auto first = samples.begin() + static_cast<std::ptrdiff_t>(j * span);
            const auto last = samples.begin() + static_cast<std::ptrdiff_t>(std::min((j + 1) * span, samples.size()));
            EXPECT_EQ(pyramid[k][j].min, *std::min_element(first, last)) << k << " " << j;
            EXPECT_EQ(pyramid[k][j].max, *std::max_element(first, last)) << k << " " << j;
        }
    }
    // The odd last entry travels up unchanged.
    EXPECT_EQ(pyramid[1][2], pyramid[0][4]);
    EXPECT_EQ(pyramid[2][1], pyramid[0][4]);

    // F = 65: the second entry covers sample 64 alone.
    std::vector<float> two(65, 0.0f);
    two[64] = 0.75f;
    const OverviewPyramid small = channel_pyramid(two, 65);
    EXPECT_EQ(small[0][1], (MinMax{0.75f, 0.75f}));
}

TEST(WaveformOverview, OneOverviewPerInputHoldingItsAudio) {
    auto audio = audio_from_channels(48000, {ramp(200), ramp(200)});
    ASSERT_TRUE(audio.has_value());
    EXPECT_TRUE(build_overviews({}).empty());
    const std::vector<SharedAudio> inputs{*audio, *audio};
    const auto overviews = build_overviews(inputs);
    ASSERT_EQ(overviews.size(), 2u);
    EXPECT_NE(overviews[0], overviews[1]);
    EXPECT_EQ(overviews[0]->audio, *audio);
    ASSERT_EQ(overviews[0]->channels.size(), 2u);
    EXPECT_EQ(level_sizes(overviews[1]->channels[1]), (std::vector<std::size_t>{4, 2, 1}));
}

TEST(WaveformOverview, ParallelBuildKeepsInputOrder) {
    std::vector<SharedAudio> inputs;
    for (std::size_t n = 1; n <= 11; ++n) inputs.push_back(*audio_from_channels(48000, {ramp(n * 100)}));
    for (std::size_t workers : {0u, 1u, 4u, 32u}) {
        const auto overviews = build_overviews_parallel(inputs, workers);
        ASSERT_EQ(overviews.size(), inputs.size());
        for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(overviews[i]->audio, inputs[i]);
    }
    EXPECT_TRUE(build_overviews_parallel({}, 8).empty());
}
