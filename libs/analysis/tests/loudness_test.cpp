#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/loudness.hpp"
#include "analysis/true_peak.hpp"
#include "dsp/k_weighting.hpp"

namespace daw::analysis {
namespace {

struct Segment {
    double dbfs;  // peak level of the sine
    double seconds;
};

// A 1 kHz sine in both channels made of segments of given peak levels, as in EBU Tech 3341/3342.
std::vector<float> sine_segments(const std::vector<Segment>& segments, std::uint32_t rate, double freq = 1000.0) {
    std::vector<float> out;
    std::size_t i = 0;
    for (const Segment& s : segments) {
        const double amp = std::pow(10.0, s.dbfs / 20.0);
        const auto len = static_cast<std::size_t>(std::llround(s.seconds * rate));
        for (std::size_t k = 0; k < len; ++k, ++i)
            out.push_back(static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * freq * i / rate)));
    }
    return out;
}

Measurement measure_mono_pair(const std::vector<float>& x, std::uint32_t rate) {
    return measure_loudness(x, x, rate);
}

TEST(Loudness, Tech3341StereoSineCases) {
    struct Case {
        std::vector<Segment> segments;
        double integrated;
    };
    const std::vector<Case> cases = {
        {{{-23, 20}}, -23.0},                                      // case 1
        {{{-33, 20}}, -33.0},                                      // case 2
        {{{-36, 10}, {-23, 60}, {-36, 10}}, -23.0},                // case 3
        {{{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}, -23.0},  // case 4
        {{{-26, 20}, {-20, 20.1}, {-26, 20}}, -23.0},              // case 5
    };
    for (std::uint32_t rate : {44100u, 48000u}) {
        for (const Case& c : cases) {
            const Measurement m = measure_mono_pair(sine_segments(c.segments, rate), rate);
            ASSERT_TRUE(m.integrated_lufs.has_value());
            EXPECT_NEAR(*m.integrated_lufs, c.integrated, 0.1) << rate;
        }
    }
    // Steady signals: momentary and short-term maxima agree with the integrated figure.
    const Measurement steady = measure_mono_pair(sine_segments({{-23, 20}}, 48000), 48000);
    EXPECT_NEAR(*steady.momentary_max_lufs, -23.0, 0.1);
    EXPECT_NEAR(*steady.short_term_max_lufs, -23.0, 0.1);
    ASSERT_EQ(steady.short_term_lufs.size(), 20u);
    for (const auto& s : steady.short_term_lufs) EXPECT_NEAR(s.value(), -23.0, 0.1);
}

TEST(Loudness, Tech3341ShortTermOfAPeriodicSignal) {
    // Case 9: 20 periods of 1.34 s at -20 dBFS and 1.66 s at -30 dBFS; every 3 s window holds one
    // period, so the short-term loudness stays at -23 LUFS once the first window is full.
    std::vector<Segment> segments;
    for (int k = 0; k < 20; ++k) {
        segments.push_back({-20, 1.34});
        segments.push_back({-30, 1.66});
    }
    const Measurement m = measure_mono_pair(sine_segments(segments, 48000), 48000);
    EXPECT_NEAR(m.short_term_max_lufs.value(), -23.0, 0.1);
    ASSERT_EQ(m.short_term_lufs.size(), 60u);
    for (std::size_t s = 3; s < m.short_term_lufs.size(); ++s) EXPECT_NEAR(m.short_term_lufs[s].value(), -23.0, 0.1) << s;
}

TEST(Loudness, ChannelCorrelationAndMidSide) {
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> a(96000), b(96000), inverted(96000);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = noise(rng);
        b[i] = noise(rng);
        inverted[i] = -a[i];
    }
    constexpr double kNegInf = -std::numeric_limits<double>::infinity();
    const Measurement same = measure_loudness(a, a, 48000);
    EXPECT_DOUBLE_EQ(same.correlation, 1.0);
    EXPECT_EQ(same.side_rms_db, kNegInf);
    EXPECT_EQ(same.side_to_mid_db, kNegInf);
    const Measurement opposite = measure_loudness(a, inverted, 48000);
    EXPECT_DOUBLE_EQ(opposite.correlation, -1.0);
    EXPECT_EQ(opposite.mid_rms_db, kNegInf);
    EXPECT_NEAR(opposite.side_rms_db, opposite.rms_left_db, 1e-9);
    const Measurement unrelated = measure_loudness(a, b, 48000);
    EXPECT_NEAR(unrelated.correlation, 0.0, 0.02);
    EXPECT_NEAR(unrelated.side_to_mid_db, 0.0, 0.2);
}

TEST(Loudness, Tech3342LoudnessRangeCases) {
    struct Case {
        std::vector<Segment> segments;
        double range;
    };
    const std::vector<Case> cases = {
        {{{-20, 20}, {-30, 20}}, 10.0},
        {{{-20, 20}, {-15, 20}}, 5.0},
        {{{-40, 20}, {-20, 20}}, 20.0},
        {{{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}}, 15.0},
    };
    for (const Case& c : cases) {
        const Measurement m = measure_mono_pair(sine_segments(c.segments, 48000), 48000);
        ASSERT_TRUE(m.loudness_range_lu.has_value());
        EXPECT_NEAR(*m.loudness_range_lu, c.range, 1.0);
    }
}

TEST(Loudness, ReferenceSineMeasuresMinusTwentyWithNoRange) {
    std::vector<float> x(5 * 48000);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(0.1 * std::sin(2.0 * std::numbers::pi * 997.0 * i / 48000.0));
    const Measurement m = measure_mono_pair(x, 48000);
    EXPECT_NEAR(m.integrated_lufs.value(), -20.0, 0.01);
    EXPECT_NEAR(m.loudness_range_lu.value(), 0.0, 0.01);
    EXPECT_EQ(m.frames, x.size());
    EXPECT_EQ(m.sample_rate, 48000u);
    EXPECT_NEAR(m.correlation, 1.0, 1e-12);
    EXPECT_EQ(m.side_rms_db, -std::numeric_limits<double>::infinity());
    EXPECT_NEAR(m.rms_left_db, 10.0 * std::log10(0.005), 1e-3);
    EXPECT_NEAR(m.crest_db, 20.0 * std::log10(std::sqrt(2.0)), 1e-3);
}

TEST(Loudness, ShortRecordingsLackTheLongerFigures) {
    // 1.5 s at 44.1 kHz: 15 energies, 12 momentary blocks, no short-term block.
    const std::vector<float> x = sine_segments({{-20, 1.5}}, 44100);
    const Measurement m = measure_mono_pair(x, 44100);
    EXPECT_TRUE(m.integrated_lufs.has_value());
    EXPECT_TRUE(m.momentary_max_lufs.has_value());
    EXPECT_FALSE(m.short_term_max_lufs.has_value());
    EXPECT_FALSE(m.loudness_range_lu.has_value());
    ASSERT_EQ(m.short_term_lufs.size(), 1u);
    // The first second averages the first ten energies of a steady tone.
    EXPECT_NEAR(m.short_term_lufs[0].value(), -20.0, 0.2);

    const Measurement under = measure_mono_pair(sine_segments({{-20, 0.39}}, 48000), 48000);
    EXPECT_FALSE(under.integrated_lufs.has_value());
    EXPECT_FALSE(under.momentary_max_lufs.has_value());
    EXPECT_TRUE(under.short_term_lufs.empty());

    // Exactly 3 s: the one short-term block is the mean of the same thirty energies as the third
    // per-second value, so the two agree to the last bit. Loud noise puts the energies near 1,
    // where the logarithm keeps a last-bit difference of the mean visible.
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (int take = 0; take < 20; ++take) {
        const std::uint32_t rate = take % 2 == 0 ? 44100 : 48000;
        std::vector<float> three(3 * rate);
        for (float& v : three) v = noise(rng) * (0.4f + 0.02f * static_cast<float>(take));
        const Measurement t = measure_mono_pair(three, rate);
        ASSERT_EQ(t.short_term_lufs.size(), 3u);
        EXPECT_EQ(t.short_term_max_lufs, t.short_term_lufs[2]) << take;
    }
}

TEST(Loudness, MeasuresOnlyTheShorterChannel) {
    const std::vector<float> left = sine_segments({{-20, 3}}, 48000);
    std::vector<float> right = sine_segments({{-10, 5}}, 48000);
    const Measurement m = measure_loudness(left, right, 48000);
    EXPECT_EQ(m.frames, left.size());
    right.resize(left.size());
    EXPECT_EQ(m, measure_loudness(left, right, 48000));
}

TEST(Loudness, SilenceAndEmptyInputGiveTheEmptyRecord) {
    constexpr double kNegInf = -std::numeric_limits<double>::infinity();
    const std::vector<float> silence(3 * 48000, 0.0f);
    for (const auto& [samples, rate] : std::vector<std::pair<std::vector<float>, std::uint32_t>>{
             {silence, 48000}, {{}, 48000}, {silence, 9}, {silence, 0}}) {
        const Measurement m = measure_mono_pair(samples, rate);
        EXPECT_FALSE(m.integrated_lufs || m.momentary_max_lufs || m.short_term_max_lufs || m.loudness_range_lu);
        for (const auto& s : m.short_term_lufs) EXPECT_FALSE(s.has_value());
        for (double v : {m.true_peak_left_dbtp, m.true_peak_right_dbtp, m.sample_peak_left_db, m.sample_peak_right_db,
                         m.rms_left_db, m.rms_right_db, m.mid_rms_db, m.side_rms_db})
            EXPECT_EQ(v, kNegInf);
        EXPECT_EQ(m.correlation, 0.0);
        EXPECT_TRUE(std::isnan(m.crest_db));
        EXPECT_TRUE(std::isnan(m.side_to_mid_db));
        for (const SpectrumBand& b : m.spectrum) EXPECT_EQ(b.level_db, kNegInf);
    }
    // A rate too low for a 100 ms step measures nothing rather than dividing by zero.
    const Measurement low = measure_mono_pair(silence, 9);
    EXPECT_EQ(low.frames, 0u);
    EXPECT_EQ(low.sample_rate, 9u);
    EXPECT_TRUE(low.short_term_lufs.empty());
    EXPECT_TRUE(low.spectrum.empty());
    const Measurement lowest_rate = measure_mono_pair(sine_segments({{-20, 100}}, 10, 1.0), 10);
    EXPECT_EQ(lowest_rate.frames, 1000u);
}

TEST(Loudness, SpectrumBandsFollowTheNyquistFrequency) {
    for (const auto& [rate, bands] : std::vector<std::pair<std::uint32_t, std::size_t>>{
             {22050, 28}, {32000, 29}, {44100, 31}, {48000, 31}, {192000, 31}}) {
        const Measurement m = measure_mono_pair(std::vector<float>(1000, 0.1f), rate);
        ASSERT_EQ(m.spectrum.size(), bands) << rate;
        EXPECT_EQ(m.spectrum.front().centre_hz, 20.0);
        EXPECT_NEAR(m.spectrum.front().low_hz, 20.0 / 1.122462048309373, 1e-12);
        EXPECT_NEAR(m.spectrum.front().high_hz, 20.0 * 1.122462048309373, 1e-12);
    }
    // A sine of amplitude 0.5 reads as its peak level in its own band and far lower elsewhere.
    const Measurement m = measure_mono_pair(sine_segments({{-6.0206, 4}}, 48000), 48000);
    EXPECT_EQ(m.spectrum[17].centre_hz, 1000.0);
    EXPECT_NEAR(m.spectrum[17].level_db, -6.02, 0.05);
    EXPECT_LT(m.spectrum[12].level_db, -60.0);
    EXPECT_LT(m.spectrum[22].level_db, -60.0);
    // At 192 kHz the 20 Hz band is narrower than a bin and still sees a 20 Hz tone.
    const Measurement low = measure_mono_pair(sine_segments({{-6.0206, 2}}, 192000, 20.0), 192000);
    EXPECT_GT(low.spectrum[0].level_db, -12.0);
}

TEST(Loudness, IntegratedGatingAtTheThresholds) {
    const std::vector<double> at_gate = {kAbsoluteGateEnergy, kAbsoluteGateEnergy};
    EXPECT_FALSE(gated_integrated_loudness(at_gate).has_value());
    EXPECT_FALSE(gated_integrated_loudness({}).has_value());
    // The relative gate drops a block 10 LU or more below the mean of the others.
    const std::vector<double> blocks = {1e-2, 1e-2, 1e-4};
    EXPECT_NEAR(gated_integrated_loudness(blocks).value(), -20.0 - 0.691, 1e-9);
}

TEST(Loudness, PairedDifference) {
    std::vector<std::pair<double, double>> pairs(20, {2e-3, 1e-3});
    EXPECT_NEAR(paired_loudness_difference(pairs).value(), 10.0 * std::log10(2.0), 1e-9);
    EXPECT_FALSE(paired_loudness_difference(std::span(pairs).first(3)).has_value());
    for (auto& p : pairs) p.second = 0.0;
    EXPECT_FALSE(paired_loudness_difference(pairs).has_value());
}

TEST(TruePeak, InterSamplePeakOfQuarterRateSine) {
    // All samples at +-0.7071: the wave peaks between samples.
    std::vector<float> x(4000);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(std::numbers::pi / 2.0 * i + std::numbers::pi / 4.0));
    EXPECT_NEAR(true_peak(x, 48000), 1.0106, 5e-5);
    EXPECT_NEAR(true_peak(x, 96000), 1.0106, 5e-5);
    EXPECT_NEAR(true_peak(x, 95999), 1.0106, 5e-5);
    EXPECT_FLOAT_EQ(true_peak(x, 192000), x[0]);
    EXPECT_FLOAT_EQ(true_peak(x, 384000), x[0]);
    EXPECT_EQ(true_peak_oversampling(95999), 4u);
    EXPECT_EQ(true_peak_oversampling(96000), 2u);
    EXPECT_EQ(true_peak_oversampling(191999), 2u);
    EXPECT_EQ(true_peak_oversampling(192000), 1u);
}

TEST(TruePeak, ImpulsesEmptyAndNaN) {
    std::vector<float> x(200, 0.0f);
    x[100] = -0.75f;
    EXPECT_DOUBLE_EQ(true_peak(x, 48000), 0.75);
    EXPECT_EQ(true_peak({}, 48000), 0.0);
    x[50] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_DOUBLE_EQ(true_peak(x, 48000) >= 0.75 ? 0.75 : 0.0, 0.75);
    // Never below the sample peak.
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    std::vector<float> n(10000);
    for (float& v : n) v = noise(rng);
    double sample_peak = 0.0;
    for (float v : n) sample_peak = std::max(sample_peak, static_cast<double>(std::fabs(v)));
    EXPECT_GE(true_peak(n, 44100), sample_peak);
}

TEST(TruePeak, Tech3341TruePeakCases) {
    // Sines at fractions of 48 kHz whose samples miss the crest; each peaks at -6 dBTP. The ends are
    // faded over 10 ms: an abrupt start is a step whose reconstruction really does overshoot.
    struct Case {
        double period;  // samples per cycle
        double phase_deg;
    };
    for (const Case& c : std::vector<Case>{{4, 0}, {4, 45}, {6, 60}, {8, 67.5}}) {
        const double amp = std::pow(10.0, -6.0 / 20.0);
        std::vector<float> x(48000);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(amp * std::min({1.0, i / 480.0, (x.size() - 1 - i) / 480.0}) *
                                      std::sin(2.0 * std::numbers::pi * i / c.period + c.phase_deg * std::numbers::pi / 180.0));
        const Measurement m = measure_loudness(x, x, 48000);
        EXPECT_GE(m.true_peak_left_dbtp, -6.4) << c.period;
        EXPECT_LE(m.true_peak_left_dbtp, -5.8) << c.period;
        EXPECT_EQ(m.true_peak_left_dbtp, m.true_peak_right_dbtp);
    }
}

// libebur128 serves as an independent reference on noise and music-like material.
struct Reference {
    double integrated, range, true_peak_db;
};

Reference reference_measure(const std::vector<float>& left, const std::vector<float>& right, std::uint32_t rate) {
    ebur128_state* st = ebur128_init(2, rate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved(left.size() * 2);
    for (std::size_t i = 0; i < left.size(); ++i) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
    ebur128_add_frames_float(st, interleaved.data(), left.size());
    Reference r{};
    ebur128_loudness_global(st, &r.integrated);
    ebur128_loudness_range(st, &r.range);
    double tl = 0.0, tr = 0.0;
    ebur128_true_peak(st, 0, &tl);
    ebur128_true_peak(st, 1, &tr);
    r.true_peak_db = 20.0 * std::log10(std::max(tl, tr));
    ebur128_destroy(&st);
    return r;
}

std::pair<std::vector<float>, std::vector<float>> music_like(std::uint32_t rate, double seconds, unsigned seed) {
    // Decaying notes of varying level over a quieter noise bed, different in each channel.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    const auto n = static_cast<std::size_t>(seconds * rate);
    std::vector<float> l(n), r(n);
    double freq = 220.0, level = 0.3, phase = 0.0;
    std::size_t note_start = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i - note_start >= rate / 4) {
            note_start = i;
            freq = 110.0 * std::pow(2.0, std::floor((uni(rng) + 1.0) * 18.0) / 12.0);
            level = 0.05 + 0.4 * (uni(rng) + 1.0) * (i > n / 2 ? 0.25 : 1.0);
        }
        const double t = static_cast<double>(i - note_start) / rate;
        phase += 2.0 * std::numbers::pi * freq / rate;
        const double attack = std::min(1.0, t / 0.005);  // soft onsets, as instruments have
        const double tone = level * attack * std::exp(-6.0 * t) * (std::sin(phase) + 0.3 * std::sin(3.0 * phase));
        l[i] = static_cast<float>(tone + 0.02 * uni(rng));
        r[i] = static_cast<float>(0.8 * tone + 0.02 * uni(rng));
    }
    return {l, r};
}

TEST(Loudness, LongRecordingsGiveEachPassItsOwnFigures) {
    // Twelve seconds: long enough for the passes to run side by side. Each figure must be exactly
    // what its own computation gives, on the right channel.
    const auto [left, right] = music_like(48000, 12.0, 5);
    const Measurement m = measure_loudness(left, right, 48000);
    EXPECT_EQ(m.true_peak_left_dbtp, 20.0 * std::log10(true_peak(left, 48000)));
    EXPECT_EQ(m.true_peak_right_dbtp, 20.0 * std::log10(true_peak(right, 48000)));
    EXPECT_NE(m.true_peak_left_dbtp, m.true_peak_right_dbtp);

    dsp::KWeightingState filter = dsp::k_weighting_filter(48000);
    std::vector<double> energies;
    double sum = 0.0, squares = 0.0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        sum += dsp::k_weighting_step(filter, left[i], right[i]).first;
        if ((i + 1) % 4800 == 0) {
            energies.push_back(sum / 4800.0);
            sum = 0.0;
        }
        squares += static_cast<double>(left[i]) * left[i];
    }
    std::vector<double> blocks;
    for (std::size_t i = 0; i + 4 <= energies.size(); ++i)
        blocks.push_back((energies[i] + energies[i + 1] + energies[i + 2] + energies[i + 3]) / 4.0);
    EXPECT_EQ(m.integrated_lufs, gated_integrated_loudness(blocks));
    EXPECT_EQ(m.rms_left_db, 10.0 * std::log10(squares / static_cast<double>(left.size())));
    EXPECT_EQ(m.spectrum.size(), 31u);
    EXPECT_EQ(m, measure_loudness(left, right, 48000));
}

TEST(Loudness, AgreesWithLibebur128) {
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    const std::uint32_t rate = 48000;
    // Noise softened above a few kHz, as programme material is: full-band white noise puts the
    // two meters' different interpolation filters, not their gating, to the test.
    std::vector<float> nl(20 * rate), nr(20 * rate);
    float sl = 0.0f, sr = 0.0f;
    for (std::size_t i = 0; i < nl.size(); ++i) {
        const float gain = i < nl.size() / 2 ? 1.0f : 0.2f;  // a quieter second half gives a range
        sl += 0.5f * (noise(rng) - sl);
        sr += 0.5f * (noise(rng) - sr);
        nl[i] = gain * sl;
        nr[i] = gain * sr;
    }
    const auto [ml, mr] = music_like(44100, 30.0, 11);
    struct Case {
        const std::vector<float>& left;
        const std::vector<float>& right;
        std::uint32_t rate;
    };
    for (const Case& c : {Case{nl, nr, 48000}, Case{ml, mr, 44100}}) {
        const Measurement m = measure_loudness(c.left, c.right, c.rate);
        const Reference ref = reference_measure(c.left, c.right, c.rate);
        EXPECT_NEAR(m.integrated_lufs.value(), ref.integrated, 0.05);
        EXPECT_NEAR(m.loudness_range_lu.value(), ref.range, 0.5);
        EXPECT_NEAR(std::max(m.true_peak_left_dbtp, m.true_peak_right_dbtp), ref.true_peak_db, 0.2) << c.rate;
    }
}

}  // namespace
}  // namespace daw::analysis
