#include "analysis/band_ownership.hpp"
#include "analysis/spectrum_analyser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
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

// Four seconds of a sine at `dbfs`; none at all below -300.
std::vector<float> sine(double hz, double dbfs, std::uint32_t rate) {
    std::vector<float> x(4 * rate, 0.0f);
    if (dbfs < -300.0) return x;
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return x;
}

// Over 4 kHz a bass holds only the rounding of its samples and of the transform: no track owns
// what no meter shows there, however loud the bass, while a quiet hi-hat up there is the top's
// down to -90 dBFS, under which nothing is heard.
TEST(BandOwnership, RoundingNoiseHasNoOwners) {
    struct Case {
        double bass_db, hat_db;  // the hi-hat at 8 kHz, none under -300
        bool top_sounds;
    };
    std::vector<std::size_t> top, low;
    for (std::size_t b = 0; b < kThirdOctaveBands; ++b) (third_octave_centres()[b] >= 4000.0 ? top : low).push_back(b);
    for (std::uint32_t rate : {44100u, 48000u, 96000u})
        for (const Case& c : {Case{-20.0, -400.0, false}, Case{0.0, -400.0, false}, Case{-10.0, -60.0, true},
                              Case{0.0, -85.0, true}, Case{0.0, -100.0, false}, Case{-20.0, -120.0, false}}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, bass " << c.bass_db << " dBFS, hi-hat " << c.hat_db);
            const std::vector<ChannelFrames> tracks{spectrum_frames(sine(80.0, c.bass_db, rate), rate),
                                                    spectrum_frames(sine(8000.0, c.hat_db, rate), rate)};
            std::vector<std::size_t> frames(tracks[0].size());
            for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = i;
            const auto top_shares = region_shares(tracks, frames, top);
            EXPECT_EQ(top_shares.has_value(), c.top_sounds);
            if (top_shares && c.top_sounds) {
                EXPECT_GT((*top_shares)[1], 0.99);
            }
            const auto low_shares = region_shares(tracks, frames, low);
            ASSERT_TRUE(low_shares);
            EXPECT_GT((*low_shares)[0], 0.99);
        }
}

// Tracks of low sines leak into the bands above them far under what they play: whatever the
// level, no track owns a region where each holds only that, and the region a quiet track plays
// within 60 dB of its own loudest band is its own.
TEST(BandOwnership, LeakageFarUnderATracksLoudestBandOwnsNothing) {
    struct Case {
        double first_hz, first_db, second_hz, second_db;
        bool mid_sounds;
        std::size_t owner;  // of the mid region, when it sounds
    };
    std::vector<std::size_t> mid;
    for (std::size_t b = 0; b < kThirdOctaveBands; ++b)
        if (third_octave_centres()[b] >= 400.0 && third_octave_centres()[b] < 1000.0) mid.push_back(b);
    for (const Case& c : {Case{60.0, -6.0, 120.0, -6.0, false, 0}, Case{60.0, 0.0, 120.0, -30.0, false, 0},
                          Case{50.0, -20.0, 150.0, -40.0, false, 0}, Case{60.0, -6.0, 630.0, -50.0, true, 1},
                          Case{630.0, -70.0, 60.0, -3.0, true, 0}}) {
        SCOPED_TRACE(testing::Message() << c.first_hz << " Hz at " << c.first_db << ", " << c.second_hz << " Hz at "
                                        << c.second_db);
        const std::vector<ChannelFrames> tracks{spectrum_frames(sine(c.first_hz, c.first_db, 48000), 48000),
                                                spectrum_frames(sine(c.second_hz, c.second_db, 48000), 48000)};
        std::vector<std::size_t> frames(tracks[0].size());
        for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = i;
        const auto shares = region_shares(tracks, frames, mid);
        ASSERT_EQ(shares.has_value(), c.mid_sounds);
        if (shares) {
            EXPECT_DOUBLE_EQ((*shares)[c.owner], 1.0);
        }
    }
}

}  // namespace
}  // namespace daw::analysis
