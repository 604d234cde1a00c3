/*
 * Checks the measured profile of a single sound against tones whose envelope is known in advance.
 * Each signal is a sine with a short rise and a gain function, so decay, release, level and width
 * can be worked out from the formula. The options tell the profiler when the key is released and
 * which pitch to expect, and the tests check which fields are present or absent as a result. Edge
 * cases cover empty, silent and not-a-number input.
 */
#include "analysis/sound_profile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace daw::analysis {
namespace {

constexpr std::uint32_t kRate = 48000;

// A 440 Hz tone with a 5 ms rise; gain(t) shapes the rest.
template <class Gain>
std::vector<float> note(double seconds, Gain gain, double f = 440.0) {
    std::vector<float> x(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double rise = std::min(1.0, t / 0.005);
        x[i] = static_cast<float>(0.5 * rise * gain(t) * std::sin(2.0 * std::numbers::pi * f * t));
    }
    return x;
}

TEST(SoundProfile, EmptyAndSilentInput) {
    const SoundProfile empty = profile_sound({}, {}, kRate, {});
    EXPECT_TRUE(empty.silent);
    // With no samples the levels still hold a finite floor of -200 dB, while loudness and the band
    // list are left out.
    EXPECT_EQ(empty.length_ms, 0.0);
    EXPECT_EQ(empty.peak_db, -200.0);
    EXPECT_EQ(empty.side_to_mid_db, -200.0);
    EXPECT_FALSE(empty.loudness_lufs.has_value());
    EXPECT_TRUE(empty.bands_db.empty());

    const std::vector<float> zeros(4800, 0.0f);
    const SoundProfile silent = profile_sound(zeros, zeros, kRate, {std::nullopt, std::nullopt, true});
    EXPECT_TRUE(silent.silent);
    // Silence keeps its length: 4800 samples at 48 kHz are 100 ms.
    EXPECT_DOUBLE_EQ(silent.length_ms, 100.0);
    EXPECT_EQ(silent.peak_db, -200.0);  // 20 log10 of the 1e-10 floor
    EXPECT_FALSE(silent.tonal);

    // A rate of 0 gives no time scale, so even an audible tone is reported as silent.
    const auto x = note(0.2, [](double) { return 1.0; });
    EXPECT_TRUE(profile_sound(x, x, 0, {}).silent);
}

TEST(SoundProfile, DecayingToneWithoutKeyRelease) {
    // Falls 60 dB per second after the rise: 20 dB below the peak after about 333 ms.
    const auto x = note(2.0, [](double t) { return std::pow(10.0, -3.0 * t); });
    const std::vector<float> shorter(x.begin(), x.begin() + kRate);  // channels of unequal length
    const SoundProfile p = profile_sound(x, shorter, kRate, {std::nullopt, 440.0, true});
    EXPECT_FALSE(p.silent);
    // The second channel stops after 1 s, and the profile covers just the part that both channels
    // have.
    EXPECT_DOUBLE_EQ(p.length_ms, 1000.0);
    EXPECT_NEAR(p.onset_ms, 0.0, 1.0);
    EXPECT_LT(p.attack_ms, 10.0);
    ASSERT_TRUE(p.decay_ms.has_value());
    EXPECT_NEAR(*p.decay_ms, 333.0, 20.0);
    // No release time was given, so there is no moment at which to read a sustain level or from
    // which to time a release.
    EXPECT_FALSE(p.sustain_db.has_value());
    EXPECT_FALSE(p.release_ms.has_value());
    EXPECT_FALSE(p.release_brightness_hz.has_value());
    ASSERT_TRUE(p.loudness_lufs.has_value());
    // The rise ends at 5 ms, when the decay has already taken 0.3 dB: -6.02 - 0.3 = -6.32 dB.
    EXPECT_NEAR(p.peak_db, 20.0 * std::log10(0.5) - 60.0 * 0.005, 0.1);  // the top of the rise

    ASSERT_TRUE(p.pitch.has_value());
    EXPECT_TRUE(p.tonal);
    EXPECT_NEAR(p.pitch->hz, 440.0, 0.5);
    EXPECT_EQ(p.pitch->octaves_off, 0);
    ASSERT_FALSE(p.harmonics_db.empty());
    EXPECT_DOUBLE_EQ(p.harmonics_db[0], 0.0);
    ASSERT_TRUE(p.brightness_hz.has_value());
    EXPECT_NEAR(*p.brightness_hz, 440.0, 20.0);
    ASSERT_EQ(p.bands_db.size(), 7u);
    EXPECT_EQ(p.bands_db[3].first, "mid");
    // Band values are shares of the whole. A lone 440 Hz tone puts nearly all its power in this
    // band, hence about 0 dB here and very little in the lowest one.
    EXPECT_NEAR(p.bands_db[3].second, 0.0, 0.1);
    EXPECT_LT(p.bands_db[0].second, -60.0);

    // Identical channels over the body.
    EXPECT_NEAR(p.correlation, 1.0, 1e-9);
    // Equal channels have no side signal at all, and the ratio stops at -120 dB. The -200 dB of an
    // empty sound is a separate value.
    EXPECT_EQ(p.side_to_mid_db, -120.0);
}

TEST(SoundProfile, SustainAndRelease) {
    // Held for 0.5 s, then a 100 ms linear fade, then silence.
    const auto gain = [](double t) { return t < 0.5 ? 1.0 : std::max(0.0, 1.0 - (t - 0.5) / 0.1); };
    const auto x = note(1.0, gain);
    // The first option is the release time in seconds, placed exactly where the fade begins.
    const SoundProfile p = profile_sound(x, x, kRate, {0.5, std::nullopt, false});
    ASSERT_TRUE(p.sustain_db.has_value());
    // Full level is held up to the release, so the sustain equals the peak.
    EXPECT_NEAR(*p.sustain_db, 0.0, 0.5);
    ASSERT_TRUE(p.release_ms.has_value());
    EXPECT_GT(*p.release_ms, 80.0);
    // The fade lasts 100 ms; 20 ms either way leaves room for the resolution of the envelope.
    EXPECT_LT(*p.release_ms, 120.0);
    EXPECT_FALSE(p.decay_ms.has_value());  // it never falls 20 dB before the release
    ASSERT_TRUE(p.release_brightness_hz.has_value());
    // The last option is false here, and no pitch is reported although the signal is a clear tone.
    EXPECT_FALSE(p.pitch.has_value());
    EXPECT_FALSE(p.tonal);

    // Still sounding when the signal ends: a sustain but no release.
    const auto held = note(1.0, [](double) { return 1.0; });
    const SoundProfile h = profile_sound(held, held, kRate, {0.5, std::nullopt, false});
    ASSERT_TRUE(h.sustain_db.has_value());
    EXPECT_FALSE(h.release_ms.has_value());
}

TEST(SoundProfile, ShapePointsWithinTheSignal) {
    const auto x = note(0.3, [](double t) { return std::pow(10.0, -10.0 * t); });  // 200 dB/s
    const SoundProfile p = profile_sound(x, x, kRate, {});
    // The points include 0, 100 and 200 ms. The signal lasts 300 ms, so the next one at 400 ms is
    // left out instead of being filled with silence.
    ASSERT_EQ(p.shape.size(), 6u);  // 0 .. 200 ms; 400 ms lies past the end
    EXPECT_EQ(p.shape.back().ms, 200.0);
    // 100 ms after the onset, measured from the envelope peak a few ms after it.
    EXPECT_NEAR(p.shape[4].level_db, -18.0, 2.0);
    EXPECT_TRUE(p.shape[4].brightness_hz.has_value());
    // At 200 dB per second the level is about 40 dB down after 200 ms, less the small loss before
    // the peak.
    EXPECT_LT(p.shape[5].level_db, -35.0);
    for (const auto& s : p.shape) {
        // A point 60 dB or more under the peak is too faint for a meaningful spectral centre, so
        // its brightness must be absent.
        if (s.level_db <= -60.0) {
            EXPECT_FALSE(s.brightness_hz.has_value());
        }
    }
}

TEST(SoundProfile, ShortBurstTakesItsBodyFromTheOnset) {
    const auto x = note(0.3, [](double t) { return t < 0.06 ? 1.0 : 0.0; });
    const SoundProfile p = profile_sound(x, x, kRate, {});
    // The tone stops after 60 ms, too short for a body that begins later, so the body spans the
    // sounding part from the onset on.
    EXPECT_DOUBLE_EQ(p.body_ms.first, p.onset_ms);
    EXPECT_DOUBLE_EQ(p.body_ms.second, p.onset_ms + p.sounding_ms);
    EXPECT_GT(p.sounding_ms, 60.0);
    EXPECT_LT(p.sounding_ms, 90.0);
}

TEST(SoundProfile, WidthOfDifferentChannels) {
    const auto l = note(0.5, [](double) { return 1.0; }, 440.0);
    const auto r = note(0.5, [](double) { return 1.0; }, 660.0);
    const SoundProfile p = profile_sound(l, r, kRate, {});
    // Over 0.5 s the tones run 220 and 330 whole cycles, so their product averages out to about 0.
    // Uncorrelated channels of equal power split evenly between mid and side, which is the 0 dB
    // below.
    EXPECT_NEAR(p.correlation, 0.0, 0.05);
    EXPECT_NEAR(p.side_to_mid_db, 0.0, 0.5);
    std::vector<float> inverted(l);
    for (float& v : inverted) v = -v;
    const SoundProfile q = profile_sound(l, inverted, kRate, {});
    EXPECT_NEAR(q.correlation, -1.0, 1e-9);
}

TEST(SoundProfile, NotANumberDoesNotCrash) {
    auto x = note(0.5, [](double) { return 1.0; });
    x[100] = std::numeric_limits<float>::quiet_NaN();
    // The release time and expected pitch are not numbers either. The length depends on the sample
    // count alone, so it is the one value that can still be checked: 24000 samples are 500 ms.
    const SoundProfile p = profile_sound(x, x, kRate, {std::numeric_limits<double>::quiet_NaN(),
                                                       std::numeric_limits<double>::quiet_NaN(), true});
    EXPECT_DOUBLE_EQ(p.length_ms, 500.0);
}

}  // namespace
}  // namespace daw::analysis
