/*
 * Checks pitch and harmonic analysis on synthetic signals whose answers can be worked out by hand.
 * The tests climb in layers: the period of one frame, the median and the filter over frames, then
 * the pitch of a whole sound with its offset from a key, drift and wobble. The harmonic tests
 * first turn a tone into a power spectrum and pass its powers and bin width on together with the
 * known fundamental.
 */
#include "analysis/harmonics.hpp"
#include "analysis/sound_profile_spectrum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace daw::analysis {
namespace {

constexpr std::uint32_t kRate = 48000;

// A tone with the given harmonic amplitudes (index 0 = the fundamental).
std::vector<float> tone(double f0, double seconds, std::vector<double> partials = {1.0}) {
    // The length is cut to whole samples. The factor 0.3 below leaves headroom for added partials:
    // the square-like set sums to about 1.79, so its peak cannot pass 0.54.
    std::vector<float> x(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < x.size(); ++i) {
        double v = 0.0;
        for (std::size_t k = 0; k < partials.size(); ++k) {
            v += partials[k] * std::sin(2.0 * std::numbers::pi * f0 * static_cast<double>(k + 1) *
                                        static_cast<double>(i) / kRate);
        }
        x[i] = static_cast<float>(0.3 * v);
    }
    return x;
}

TEST(YinFrame, FindsThePeriodOfASine) {
    const auto x = tone(200.0, 0.2);
    // The period is 48000 / 200 = 240 samples. Lags 480, 720 and so on up to 1920 fit a sine
    // equally well, so the search has to settle on the shortest one.
    const auto r = yin_frame(x, 0, 960, 12, 1920);
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(kRate / r->lag, 200.0, 0.5);
    EXPECT_LT(r->difference, 0.15);
}

TEST(YinFrame, RefusesBadLagsShortSignalsAndSilence) {
    const auto x = tone(200.0, 0.2);
    EXPECT_FALSE(yin_frame(x, 0, 960, 1, 100).has_value());   // lag 1 is too small
    EXPECT_FALSE(yin_frame(x, 0, 960, 100, 100).has_value());  // empty lag range
    // Only 500 samples remain here, fewer than the window of 960. The next start lies past the end
    // and must be refused without reading.
    EXPECT_FALSE(yin_frame(x, x.size() - 500, 960, 12, 200).has_value());
    EXPECT_FALSE(yin_frame(x, x.size() + 10, 960, 12, 200).has_value());
    const std::vector<float> silence(4000, 0.0f);
    EXPECT_FALSE(yin_frame(silence, 0, 960, 12, 200).has_value());
}

TEST(MedianMeanOfMiddle, OddEvenAndEmpty) {
    // An odd count gives the middle value, an even one the mean of the middle two: (2 + 3) / 2 =
    // 2.5.
    EXPECT_EQ(median_mean_of_middle({3.0, 1.0, 2.0}), 2.0);
    EXPECT_EQ(median_mean_of_middle({4.0, 1.0, 2.0, 3.0}), 2.5);
    EXPECT_EQ(median_mean_of_middle({}), 0.0);
}

TEST(AcceptedFrequencies, KeepsClearFramesOnly) {
    const std::vector<std::optional<YinResult>> frames = {
        YinResult{100.0, 0.1}, std::nullopt, YinResult{200.0, 0.3}, YinResult{240.0, 0.29}};
    // A difference of 0.3 is already too high, while 0.29 passes. Lags 100 and 240 become 48000 /
    // 100 = 480 Hz and 48000 / 240 = 200 Hz, in frame order.
    EXPECT_EQ(accepted_frequencies(frames, kRate), (std::vector<double>{480.0, 200.0}));
}

TEST(SoundPitch, OctaveAndCentsFromTheKey) {
    const auto x = tone(445.0, 0.5);
    const double cents = 1200.0 * std::log2(445.0 / 440.0);  // about +19.6
    const auto with_key = sound_pitch(x, kRate, 0, x.size(), 220.0);
    ASSERT_TRUE(with_key.has_value());
    EXPECT_NEAR(with_key->hz, 445.0, 0.5);
    // 445 Hz lies one octave and about 19.6 cents above the 220 Hz key; the whole octave is split
    // off so that cents_off holds only the rest.
    EXPECT_EQ(with_key->octaves_off, 1);
    EXPECT_NEAR(with_key->cents_off, cents, 1.0);
    EXPECT_NEAR(with_key->voiced, 1.0, 1e-12);
    EXPECT_NEAR(with_key->drift_cents, 0.0, 0.5);
    EXPECT_NEAR(with_key->wobble_cents, 0.0, 0.5);

    const auto plain = sound_pitch(x, kRate, 0, x.size(), std::nullopt);
    ASSERT_TRUE(plain.has_value());
    // Without a key the nearest note is the reference, here 69 at 440 Hz, so no octave can be off
    // and the fractional key is about 69.196.
    EXPECT_EQ(plain->octaves_off, 0);
    EXPECT_NEAR(plain->cents_off, cents, 1.0);
    EXPECT_NEAR(plain->key, 69.0 + cents / 100.0, 0.01);
}

TEST(SoundPitch, DriftOfAGlide) {
    // A glide from 300 to 330 Hz over the body: the last third sits higher than the first.
    std::vector<float> x(kRate);
    double phase = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double f = 300.0 + 30.0 * static_cast<double>(i) / static_cast<double>(x.size());
        // The phase is summed up step by step. Computing sin(2 * pi * f * t) with a changing f
        // would sweep up to 360 Hz instead of 330.
        phase += 2.0 * std::numbers::pi * f / kRate;
        x[i] = static_cast<float>(0.3 * std::sin(phase));
    }
    const auto p = sound_pitch(x, kRate, 0, x.size(), std::nullopt);
    ASSERT_TRUE(p.has_value());
    // The whole glide spans 1200 * log2(1.1), about 165 cents. The thirds centre on 305 and 325
    // Hz, about 110 cents apart, which lies between the two bounds.
    EXPECT_GT(p->drift_cents, 80.0);
    EXPECT_LT(p->drift_cents, 165.0);
    EXPECT_GT(p->wobble_cents, 10.0);
}

TEST(SoundPitch, NoPitchCases) {
    const auto x = tone(445.0, 0.5);
    const std::vector<float> noise_free_silence(kRate / 2, 0.0f);
    EXPECT_FALSE(sound_pitch(noise_free_silence, kRate, 0, noise_free_silence.size(), std::nullopt));
    // Search ranges that are empty.
    EXPECT_FALSE(sound_pitch(x, kRate, 0, x.size(), 4.7));
    EXPECT_FALSE(sound_pitch(x, kRate, 0, x.size(), 1.05 * kRate));
    EXPECT_FALSE(sound_pitch(x, kRate, 0, x.size(), std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(sound_pitch(x, kRate, 0, x.size(), std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(sound_pitch(x, 80, 0, x.size(), std::nullopt));
    // A body too short for one frame gets one frame at its start; it reads on into the signal.
    const auto short_body = sound_pitch(x, kRate, 1000, 1100, std::nullopt);
    ASSERT_TRUE(short_body.has_value());
    EXPECT_NEAR(short_body->hz, 445.0, 1.0);
    // With 100 samples left in the signal there is nothing to read on into, so even the single
    // frame fails.
    EXPECT_FALSE(sound_pitch(x, kRate, x.size() - 100, x.size(), std::nullopt));
    // Mostly silent body: fewer than half of the frames are accepted.
    std::vector<float> mostly_silent(kRate, 0.0f);
    for (std::size_t i = 0; i < 4000; ++i) mostly_silent[i] = x[i];
    EXPECT_FALSE(sound_pitch(mostly_silent, kRate, 0, mostly_silent.size(), std::nullopt));
}

TEST(HarmonicMeasures, PureToneAndRichTone) {
    const auto pure = tone(220.0, 0.5);
    const auto ps = power_spectrum(pure, 0, pure.size(), 16384, kRate);
    const auto m = harmonic_measures(ps.powers, ps.bin_width, 220.0, 0.5, kRate);
    ASSERT_EQ(m.harmonics_db.size(), 10u);
    // Levels are relative to the fundamental, so entry 0 is 0 dB and entry k belongs to harmonic k
    // + 1.
    EXPECT_DOUBLE_EQ(m.harmonics_db[0], 0.0);
    for (std::size_t k = 1; k < 10; ++k) EXPECT_LT(m.harmonics_db[k], -60.0);
    ASSERT_TRUE(m.noise_db.has_value());
    EXPECT_LT(*m.noise_db, -30.0);

    // Odd harmonics only at 1/k: a square-like tone.
    const auto square = tone(220.0, 0.5, {1.0, 0.0, 1.0 / 3, 0.0, 0.2, 0.0, 1.0 / 7, 0.0, 1.0 / 9});
    const auto ss = power_spectrum(square, 0, square.size(), 16384, kRate);
    const auto sm = harmonic_measures(ss.powers, ss.bin_width, 220.0, 0.5, kRate);
    ASSERT_TRUE(sm.odd_even_db.has_value());
    EXPECT_GT(*sm.odd_even_db, 40.0);
    // Entry 2 is the third harmonic: an amplitude of 1/3 is about -9.5 dB.
    EXPECT_NEAR(sm.harmonics_db[2], 20.0 * std::log10(1.0 / 3), 0.5);

    // Three harmonics below the limit: no odd/even balance.
    const auto high = tone(4000.0, 0.5);
    const auto hs = power_spectrum(high, 0, high.size(), 16384, kRate);
    const auto hm = harmonic_measures(hs.powers, hs.bin_width, 4000.0, 0.5, kRate);
    // 4, 8 and 12 kHz count, 16 kHz no longer does.
    EXPECT_EQ(hm.harmonics_db.size(), 3u);
    EXPECT_FALSE(hm.odd_even_db.has_value());

    const std::vector<double> silent(8192, 0.0);
    // With no power at the fundamental there is no reference level, so the result must equal a
    // default one and hold no NaN.
    EXPECT_EQ(harmonic_measures(silent, 2.93, 220.0, 0.5, kRate), HarmonicMeasures{});
}

}  // namespace
}  // namespace daw::analysis
