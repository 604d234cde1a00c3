/*
 * Checks the effect building blocks against numbers worked out independently: filter coefficients
 * and responses, the mono fold of the low end, delays and the compressor. Most tests build
 * coefficients with a constructor that may refuse its settings, then feed samples one at a time
 * through a process or step function that updates the state passed to it. Measurements on tones
 * skip the first part of the output, where the filters are still settling.
 */
#include "dsp/effects.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp_test_signals.hpp"

namespace daw::dsp {
namespace {

using testing::rms_of;
using testing::sine_wave;

// The expected values carry seven decimals, so the tolerance is half a unit of the last one. They
// assume a leading denominator coefficient of 1.
void expect_section(const BiquadSection& s, double b0, double b1, double b2, double a1, double a2) {
    EXPECT_TRUE(s.active);
    EXPECT_NEAR(s.b0, b0, 5e-7);
    EXPECT_NEAR(s.b1, b1, 5e-7);
    EXPECT_NEAR(s.b2, b2, 5e-7);
    EXPECT_NEAR(s.a1, a1, 5e-7);
    EXPECT_NEAR(s.a2, a2, 5e-7);
}

// Recovers Q by solving the formula below for alpha. It suits second-order sections only: a
// first-order one has a2 = 0, which gives alpha = 1 whatever the design.
double section_q(const BiquadSection& s, double w0) {
    // a2 = (1 - alpha) / (1 + alpha), alpha = sin w0 / (2Q)
    const double alpha = (1.0 - s.a2) / (1.0 + s.a2);
    return std::sin(w0) / (2.0 * alpha);
}

TEST(Effects, CookbookBandsMatchKnownCoefficients) {
    // Arguments are rate, centre frequency, gain in dB and Q. In a peak band b1 equals a1, which
    // is why -1.8953207 appears twice.
    expect_section(peak_eq_coefficients(48000, 1000, 6, 1).value(), 1.0439531, -1.8953207, 0.8677223, -1.8953207,
                   0.9116754);
    expect_section(shelf_coefficients(48000, 120, 6, 0.7071, false).value(), 1.0038627, -1.9812230, 0.9777056,
                   -1.9813091, 0.9814822);
    // A high shelf boosts the top and leaves DC alone.
    const BiquadSection high = shelf_coefficients(48000, 5000, 6, 0.7071, true).value();
    // At DC z is 1, so the response is the sum of the b terms over the sum of the a terms. At half
    // the sample rate z is -1 and the middle terms change sign; there the full 6 dB, a factor of
    // about 1.995, is due.
    EXPECT_NEAR((high.b0 + high.b1 + high.b2) / (1 + high.a1 + high.a2), 1.0, 1e-12);
    EXPECT_NEAR((high.b0 - high.b1 + high.b2) / (1 - high.a1 + high.a2), std::pow(10.0, 6.0 / 20.0), 1e-9);
    // 0 dB bands are identities that a cascade drops.
    const BiquadSection flat = peak_eq_coefficients(48000, 1000, 0, 1).value();
    EXPECT_FALSE(flat.active);
    EXPECT_FALSE(shelf_coefficients(48000, 1000, 0, 1, true).value().active);
    EXPECT_TRUE(new_biquad_cascade({flat, high, flat}).sections.size() == 1);
}

TEST(Effects, ConstructorsRefuseOutOfRangeSettings) {
    // 24000 Hz is half the sample rate and already refused. The other values lie just past a
    // limit, while the two accepted calls further down sit exactly on the limits: gain of 24 dB
    // either way, Q from 0.1 to 18.
    EXPECT_FALSE(peak_eq_coefficients(48000, 24000, 3, 1).has_value());
    EXPECT_FALSE(peak_eq_coefficients(48000, 1000, 3, 0.09).has_value());
    EXPECT_FALSE(peak_eq_coefficients(48000, 1000, 3, 18.5).has_value());
    EXPECT_FALSE(peak_eq_coefficients(48000, 1000, 24.5, 1).has_value());
    EXPECT_FALSE(shelf_coefficients(0, 1000, 3, 1, false).has_value());
    EXPECT_FALSE(shelf_coefficients(48000, std::numeric_limits<double>::quiet_NaN(), 3, 1, false).has_value());
    EXPECT_TRUE(peak_eq_coefficients(48000, 1000, 24, 18).has_value());
    EXPECT_TRUE(peak_eq_coefficients(48000, 1000, -24, 0.1).has_value());
    // A slope has to be a multiple of 6 from 6 to 48: 45 and 3 fall between the steps, 0 and 54
    // outside them.
    for (const std::uint32_t slope : {0u, 45u, 54u, 3u}) EXPECT_FALSE(cut_filter_sections(48000, 100, slope, false).has_value());
    EXPECT_FALSE(cut_filter_sections(48000, 24000, 12, true).has_value());
    EXPECT_FALSE(cut_filter_sections(48000, 0, 12, true).has_value());
    EXPECT_EQ(EffectError{}.message(), "invalid effect parameters");
}

TEST(Effects, CutFiltersAreButterworthCascades) {
    const double w0 = 2.0 * std::numbers::pi * 1000.0 / 48000.0;
    struct Case {
        std::uint32_t slope;
        std::vector<double> qs;
        bool first_order;
    };
    // The order is the slope divided by 6. Each pole pair gives a section with Q = 1 / (2 cos
    // angle): order 4 has angles of 22.5 and 67.5 degrees, so 0.541 and 1.307. An odd order adds a
    // first-order section for its real pole.
    for (const Case& c : std::vector<Case>{{6, {}, true},
                                           {12, {0.707107}, false},
                                           {18, {1.0}, true},
                                           {24, {0.541196, 1.306563}, false},
                                           {30, {0.618034, 1.618034}, true},
                                           {36, {0.517638, 0.707107, 1.931852}, false},
                                           {42, {0.554958, 0.801938, 2.24698}, true},
                                           {48, {0.509796, 0.601345, 0.899976, 2.562915}, false}}) {
        for (const bool low : {false, true}) {
            const auto sections = cut_filter_sections(48000, 1000, c.slope, low).value();
            ASSERT_EQ(sections.size(), c.qs.size() + (c.first_order ? 1 : 0)) << c.slope;
            for (std::size_t i = 0; i < c.qs.size(); ++i) EXPECT_NEAR(section_q(sections[i], w0), c.qs[i], 1e-5);
            // The first-order section comes last, and its a2 must be exactly zero.
            if (c.first_order) {
                EXPECT_EQ(sections.back().a2, 0.0);
            }
            // -3 dB at the corner for every order, unit gain in the pass band.
            std::complex<double> h_corner = 1.0, h_pass = 1.0;
            for (const BiquadSection& s : sections) {
                // Frequency response of one section at w, where z stands for one sample of delay.
                // The sections run in series, so their responses multiply.
                auto resp = [&](double w) {
                    const auto z = std::polar(1.0, -w);
                    return (s.b0 + s.b1 * z + s.b2 * z * z) / (1.0 + s.a1 * z + s.a2 * z * z);
                };
                h_corner *= resp(w0);
                // The pass band of a low-pass is tested at DC, that of a high-pass at half the
                // sample rate.
                h_pass *= resp(low ? 0.0 : std::numbers::pi);
            }
            EXPECT_NEAR(20.0 * std::log10(std::abs(h_corner)), -3.0103, 0.01) << c.slope;
            EXPECT_NEAR(std::abs(h_pass), 1.0, 1e-9);
        }
    }
}

TEST(Effects, CascadeFiltersBothChannelsAndResets) {
    BiquadCascade c = new_biquad_cascade(cut_filter_sections(48000, 1000, 24, true).value());
    // A different tone on each side shows that the channels keep separate states. A fourth-order
    // low-pass at 1000 Hz weakens 10000 Hz by at least 10^4, which takes an RMS of 0.354 to 3.5e-5
    // or less.
    const auto low = sine_wave(100, 48000, 4800), high = sine_wave(10000, 48000, 4800);
    std::vector<float> out_l, out_r;
    for (std::size_t i = 0; i < low.size(); ++i) {
        const auto [l, r] = process_biquads(c, low[i], high[i]);
        out_l.push_back(l);
        out_r.push_back(r);
    }
    EXPECT_NEAR(rms_of(std::span(out_l).subspan(2400)), rms_of(std::span(low).subspan(2400)), 0.01);
    EXPECT_LT(rms_of(std::span(out_r).subspan(2400)), 1e-4);
    reset_biquads(c);
    for (const auto& st : c.states) EXPECT_EQ(st, (std::array<double, 4>{0, 0, 0, 0}));
    // Silence after a signal never leaves subnormal numbers in the states.
    for (int i = 0; i < 100; ++i) process_biquads(c, 1.0f, 1.0f);
    for (int i = 0; i < 200000; ++i) process_biquads(c, 0.0f, 0.0f);
    for (const auto& st : c.states) {
        for (const double v : st) {
            EXPECT_NE(std::fpclassify(v), FP_SUBNORMAL);
            EXPECT_LT(std::fabs(v), 1e-20);
        }
    }
}

TEST(Effects, MonoCrossoverFoldsOnlyTheLowEnd) {
    auto crossover = mono_below_crossover(48000, 120);
    ASSERT_TRUE(crossover.has_value());
    EXPECT_EQ(crossover->high_pass.sections.size(), 2u);
    auto run = [&](double hz) {
        // Clears what the previous tone left behind, so the two runs are independent.
        reset_biquads(crossover->high_pass);
        const auto tone = sine_wave(hz, 48000, 48000);
        std::vector<float> l, r;
        for (float x : tone) {
            // Signal on the left only, so whatever appears on the right got there through the
            // fold.
            const auto [a, b] = fold_mono_below(*crossover, x, 0.0f);
            l.push_back(a);
            r.push_back(b);
        }
        return std::pair{rms_of(std::span(l).subspan(24000)), rms_of(std::span(r).subspan(24000))};
    };
    // RMS of a sine of amplitude 0.5, about 0.354. At 30 Hz the left-only tone becomes mono, with
    // half of it, 0.177, on each side.
    const double full = 0.5 / std::sqrt(2.0);
    const auto [l1k, r1k] = run(1000);
    EXPECT_NEAR(l1k, full, 0.02 * full);
    EXPECT_LT(r1k, 0.2 * full);  // only the high-pass's phase shift leaks across
    const auto [l30, r30] = run(30);
    EXPECT_NEAR(l30, full / 2, 0.03 * full);
    EXPECT_NEAR(r30, full / 2, 0.03 * full);
    EXPECT_FALSE(mono_below_crossover(48000, 30000).has_value());
}

TEST(Effects, FractionalDelaysSplitIntoRingAndAllPass) {
    struct Case {
        double delay;
        std::size_t ring;
        bool all_pass;
        double coefficient;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The all-pass coefficient is (1 - d) / (1 + d) for the part d that the ring does not cover. A
    // delay of 2.7 is a ring of 2 and d = 0.7, giving 0.3 / 1.7 = 0.176; 1.2 uses no ring, so d =
    // 1.2 and the coefficient is negative. Negative and NaN delays become no delay.
    for (const Case& c : std::vector<Case>{{0.3, 0, true, 0.538462},
                                           {1.2, 0, true, -0.090909},
                                           {2.5, 2, true, 1.0 / 3.0},
                                           {2.7, 2, true, 0.176471},
                                           {3.0, 3, false, 0.0},
                                           {-3.0, 0, false, 0.0},
                                           {nan, 0, false, 0.0},
                                           {1e6, 1000000, false, 0.0}}) {
        const FractionalDelay d = new_fractional_delay(c.delay);
        EXPECT_EQ(d.ring.size(), c.ring) << c.delay;
        EXPECT_EQ(d.all_pass, c.all_pass) << c.delay;
        EXPECT_NEAR(d.coefficient, c.coefficient, 1e-6) << c.delay;
    }
    EXPECT_TRUE(delay_is_identity(new_stereo_delay(-3.0, nan)));
    EXPECT_FALSE(delay_is_identity(new_stereo_delay(0.0, 0.5)));
    // A huge request is capped at 2^24 samples rather than allocated.
    EXPECT_LE(new_fractional_delay(1e300).ring.size(), std::size_t{1} << 24);
}

// A delay started from another's ring gives what it would have given had it been fed all along,
// as far back as the other kept; before that, silence.
TEST(Effects, ADelaySeededFromAnotherGoesOnInTimeWithIt) {
    // Shorter, longer, from none, to none, equal, and from a fractional delay. Each new delay is a
    // whole number of samples, so the outputs can be compared exactly.
    for (const auto& [from, to] : {std::pair{5.0, 3.0}, {3.0, 5.0}, {0.0, 4.0}, {4.0, 0.0}, {5.0, 5.0}, {2.5, 6.0}}) {
        StereoDelay was = new_stereo_delay(from, 0.0);
        // Starts at 1, so a real sample is never mistaken for silence.
        const auto x = [](long i) { return static_cast<float>(i + 1); };
        constexpr long kFed = 20;
        for (long i = 0; i < kFed; ++i) (void)process_delay(was, x(i), 0.0f);
        StereoDelay now = new_stereo_delay(to, 0.0);
        seed_delay(now, was);
        const long ring = static_cast<long>(delay_ring_frames(to)), kept = static_cast<long>(delay_ring_frames(from));
        for (long i = kFed; i < kFed + 10; ++i) {
            const float y = process_delay(now, x(i), 0.0f).first;
            const long at = i - ring;
            // Going from 3 to 5, the old ring kept samples 17 to 19. At i = 20 the new delay wants
            // sample 15, which is gone, so 0 is due; at i = 22 it wants sample 17 and gives 18.
            // From i = 25 on it reads what it was fed itself.
            EXPECT_EQ(y, at >= kFed - kept ? x(at) : 0.0f) << from << " to " << to << " at " << i;
        }
    }
}

TEST(Effects, DelaysShiftEachChannel) {
    StereoDelay d = new_stereo_delay(3.0, 0.0);
    std::vector<float> left;
    // An impulse on the left has to come out three samples later, unaffected by the steady 0.25 on
    // the right.
    for (int i = 0; i < 6; ++i) left.push_back(process_delay(d, i == 0 ? 1.0f : 0.0f, 0.25f).first);
    EXPECT_EQ(left, (std::vector<float>{0, 0, 0, 1, 0, 0}));
    reset_delay(d);
    EXPECT_EQ(process_delay(d, 1.0f, 0.0f).first, 0.0f);
    // A fractional delay moves a slow sine by that many samples.
    StereoDelay frac = new_stereo_delay(2.7, 0.0);
    const auto tone = sine_wave(200, 48000, 4800);
    double err = 0.0;
    for (std::size_t i = 0; i < tone.size(); ++i) {
        const float y = process_delay(frac, tone[i], 0.0f).first;
        // Skips the start, where the ring is still empty and the all-pass is settling.
        if (i > 100) {
            const double want = 0.5 * std::sin(2.0 * std::numbers::pi * 200.0 * (static_cast<double>(i) - 2.7) / 48000.0);
            err = std::max(err, std::fabs(y - want));
        }
    }
    EXPECT_LT(err, 1e-3);
}

TEST(Effects, CompressorCoefficientsAndSteps) {
    // Arguments are rate, threshold in dB, ratio, attack and release in ms, and makeup in dB. The
    // coefficients are exp(-1 / (rate * time)): 10 ms is 480 samples, so exp(-1/480) = 0.9979188.
    const auto c = compressor_coefficients(48000, -18, 4, 10, 100, 0).value();
    EXPECT_NEAR(c.attack, 0.9979188, 1e-7);
    EXPECT_NEAR(c.release, 0.9997917, 1e-7);
    EXPECT_TRUE(c.active);
    double gain = 0.0;
    // One second is 100 attack times, enough to settle. A full-scale peak is 18 dB over the
    // threshold, and ratio 4 removes three quarters of that, 13.5 dB.
    for (int i = 0; i < 48000; ++i) compressor_step(c, gain, 1.0f, -1.0f);
    EXPECT_NEAR(gain, -13.5, 1e-6);

    // Ratio 1 compresses nothing, but 3 dB of makeup still multiplies by 10^(3/20) = 1.4125, so
    // the stage counts as active. Without makeup it does not.
    const auto makeup = compressor_coefficients(48000, -18, 1, 10, 100, 3).value();
    EXPECT_TRUE(makeup.active);
    double g0 = 0.0;
    EXPECT_NEAR(compressor_step(makeup, g0, 0.5f, 0.25f).first, 0.5 * 1.4125375, 1e-6);
    EXPECT_FALSE(compressor_coefficients(48000, -18, 1, 10, 100, 0).value().active);

    // With zero times the gain arrives in a single step: 20 dB over at ratio 2 gives -10 dB.
    const auto instant = compressor_coefficients(48000, -20, 2, 0, 0, 0).value();
    double g1 = 0.0;
    compressor_step(instant, g1, 1.0f, 0.0f);
    EXPECT_DOUBLE_EQ(g1, -10.0);
    // A NaN channel is ignored by the detector.
    double g2 = 0.0;
    compressor_step(instant, g2, std::numeric_limits<float>::quiet_NaN(), 1.0f);
    EXPECT_DOUBLE_EQ(g2, -10.0);

    // Each row breaks one limit and keeps the other values valid, so a refusal can be traced to
    // that value.
    for (const auto& bad : std::vector<std::array<double, 5>>{
             {-61, 2, 10, 10, 0}, {0.5, 2, 10, 10, 0}, {-10, 0.9, 10, 10, 0}, {-10, 21, 10, 10, 0},
             {-10, 2, -1, 10, 0}, {-10, 2, 1001, 10, 0}, {-10, 2, 10, 5001, 0}, {-10, 2, 10, 10, 24.5}}) {
        EXPECT_FALSE(compressor_coefficients(48000, bad[0], bad[1], bad[2], bad[3], bad[4]).has_value());
    }
    EXPECT_FALSE(compressor_coefficients(0, -10, 2, 10, 10, 0).has_value());
}

// The compressor's gain computer against its textbook form (20·log10 of the peak, 10^(dB/20)):
// on a signal that swells from silence to full scale and back, under every setting the outputs
// stay within -100 dB of it.
TEST(Effects, CompressorFollowsTheDecibelFormula) {
    const auto reference = [](const CompressorCoefficients& c, double& gain_db, float left, float right) {
        // The floor keeps log10 away from zero in silence, and fmax passes over a NaN channel.
        const double peak = std::max<double>(std::fmax(std::fabs(left), std::fabs(right)), 1e-12);
        const double over = std::max(20.0 * std::log10(peak) - c.threshold_db, 0.0);
        const double target = -over * (1.0 - 1.0 / c.ratio);
        // A target below the current gain calls for more reduction and uses the attack time;
        // otherwise the gain recovers at the release time.
        const double k = target < gain_db ? c.attack : c.release;
        gain_db = k * gain_db + (1.0 - k) * target;
        if (std::fabs(gain_db) < 1e-12) gain_db = 0.0;
        const double gain = std::pow(10.0, (c.makeup_db + gain_db) / 20.0);
        return StereoFrame{static_cast<float>(left * gain), static_cast<float>(right * gain)};
    };
    std::vector<float> signal;
    // Two seconds of a 110 Hz sine under a squared half-sine swell, silent at both ends and
    // loudest after one second.
    for (int i = 0; i < 96000; ++i) {
        const double swell = std::sin(std::numbers::pi * i / 96000.0);
        signal.push_back(static_cast<float>(swell * swell * std::sin(2.0 * std::numbers::pi * 110.0 * i / 48000.0)));
    }
    for (const std::array<double, 5>& s : std::vector<std::array<double, 5>>{
             {-30, 4, 10, 100, 0}, {-18, 20, 0, 0, 0}, {-6, 1.5, 50, 1000, 12}, {0, 2, 1, 5000, -24}, {-60, 8, 0, 50, 24}}) {
        const auto c = compressor_coefficients(48000, s[0], s[1], s[2], s[3], s[4]).value();
        // The two gains evolve separately, so a small error in the step under test can build up
        // over the run and show.
        double gain = 0.0, gain_ref = 0.0, worst = 0.0;
        for (std::size_t i = 0; i < signal.size(); ++i) {
            // The right channel is the left one reversed in time, inverted and halved, so the
            // louder side can change from sample to sample while both must get the same gain.
            const float right = -0.5f * signal[signal.size() - 1 - i];
            const StereoFrame got = compressor_step(c, gain, signal[i], right);
            const StereoFrame want = reference(c, gain_ref, signal[i], right);
            worst = std::max({worst, std::fabs(static_cast<double>(got.first) - want.first),
                              std::fabs(static_cast<double>(got.second) - want.second)});
        }
        // 1e-5 of full scale is -100 dB.
        EXPECT_LT(worst, 1e-5) << "threshold " << s[0] << " ratio " << s[1];
        EXPECT_NEAR(gain, gain_ref, 1e-9);
    }
}

}  // namespace
}  // namespace daw::dsp
