#include "analysis/band_ownership.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace daw::analysis {
namespace {

ChannelFrames track(std::size_t frames, std::vector<std::pair<std::size_t, float>> bands) {
    ChannelFrames t(frames, BandFrame(kThirdOctaveBands, 0.0f));
    for (BandFrame& f : t) {
        for (auto [k, p] : bands) f[k] = p;
    }
    return t;
}

TEST(BandOwnership, OneTrackOwnsEverything) {
    std::vector<ChannelFrames> tracks{track(4, {{3, 1.0f}, {5, 2.0f}})};
    std::vector<std::size_t> frames{0, 1, 2, 3}, bands{3, 5};
    EXPECT_EQ(region_shares(tracks, frames, bands), (std::vector<double>{1.0}));
    auto shares = band_shares(tracks, tracks, bands);
    ASSERT_TRUE(shares);
    EXPECT_EQ(*shares, (std::vector<std::vector<double>>{{0.0, 0.0}}));
}

TEST(BandOwnership, EqualTracksShareEqually) {
    std::vector<ChannelFrames> tracks{track(4, {{3, 1.0f}}), track(4, {{3, 1.0f}, {7, 1.0f}})};
    std::vector<std::size_t> frames{0, 1, 2, 3}, band3{3}, bands{3, 7};
    EXPECT_EQ(region_shares(tracks, frames, band3), (std::vector<double>{0.5, 0.5}));
    auto shares = band_shares(tracks, tracks, bands);
    ASSERT_TRUE(shares);
    EXPECT_NEAR((*shares)[0][0], -3.0103, 1e-4);
    EXPECT_NEAR((*shares)[1][0], -3.0103, 1e-4);
    // Silent in band 7, where the band total over four frames is 4.
    EXPECT_NEAR((*shares)[0][1], -200.0 - 10.0 * std::log10(4.0), 1e-9);
    EXPECT_NEAR((*shares)[1][1], 0.0, 1e-12);
}

TEST(BandOwnership, QuietFramesCountForNoTrack) {
    // Frame 1 of the mix lies 40 dB under frame 0, so it is not active.
    ChannelFrames loud = track(2, {}), quiet = track(2, {});
    loud[0][3] = 1.0f;
    quiet[1][3] = 1e-4f;
    std::vector<ChannelFrames> tracks{loud, quiet};
    std::vector<std::size_t> bands{3};
    auto shares = band_shares(tracks, tracks, bands);
    ASSERT_TRUE(shares);
    EXPECT_NEAR((*shares)[0][0], 0.0, 1e-12);
    EXPECT_NEAR((*shares)[1][0], -200.0, 1e-9);  // its only energy lies in an inactive frame
}

TEST(BandOwnership, SilenceAndEmptyListsAreAbsent) {
    std::vector<ChannelFrames> tracks{track(2, {{3, 1.0f}})}, silent{track(2, {})}, none;
    std::vector<std::size_t> frames{0, 1}, bands{3}, empty;
    EXPECT_FALSE(region_shares(tracks, empty, bands));
    EXPECT_FALSE(region_shares(tracks, frames, empty));
    EXPECT_FALSE(region_shares(none, frames, bands));
    EXPECT_FALSE(region_shares(silent, frames, bands));
    EXPECT_FALSE(band_shares(silent, silent, bands));
    EXPECT_FALSE(band_shares(none, tracks, bands));
    // Frames beyond a shorter track count as silence for it.
    std::vector<ChannelFrames> uneven{track(1, {{3, 1.0f}}), track(3, {{3, 1.0f}})};
    std::vector<std::size_t> all{0, 1, 2};
    auto shares = region_shares(uneven, all, bands);
    ASSERT_TRUE(shares);
    EXPECT_NEAR((*shares)[0], 0.25, 1e-12);
}

}  // namespace
}  // namespace daw::analysis
