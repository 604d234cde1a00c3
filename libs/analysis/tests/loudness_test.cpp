#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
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

// The interpolation of the true peak written out plainly: four phases at every position, each
// the 48-tap windowed sinc, samples outside the list counting as zero.
double every_position_peak(const std::vector<float>& x) {
    const auto h = [](double t) {
        const double sinc = t == 0.0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
        return sinc * (0.5 + 0.5 * std::cos(std::numbers::pi * t / 25.0));
    };
    double taps[3][48];
    for (int p = 1; p < 4; ++p)
        for (int j = 0; j < 48; ++j) taps[p - 1][j] = h(j - 23 - p / 4.0);
    const auto n = static_cast<std::int64_t>(x.size());
    double peak = 0.0;
    for (float v : x) peak = std::max(peak, static_cast<double>(std::fabs(v)));
    for (std::int64_t i = 0; i < n; ++i) {
        for (const auto& phase : taps) {
            double v = 0.0;
            for (std::int64_t k = std::max<std::int64_t>(0, i - 23); k <= std::min(n - 1, i + 24); ++k)
                v += x[static_cast<std::size_t>(k)] * phase[k - i + 23];
            peak = std::max(peak, std::fabs(v));
        }
    }
    return peak;
}

TEST(TruePeak, PeakBetweenAQuietAndALoudSample) {
    // The wave swings past -1.05 between the -0.4 and the -0.9: below half of the loudest sample,
    // the first of them still starts the stretch that holds the peak.
    std::vector<float> x(60, 0.0f);
    x[28] = -0.4f;
    x[29] = -0.9f;
    x[30] = 0.7f;
    const double reference = every_position_peak(x);
    EXPECT_GT(reference, 1.05);
    EXPECT_NEAR(true_peak(x, 44100), reference, 1e-12);
    TruePeakMeter meter(44100);
    meter.add(x);
    EXPECT_NEAR(meter.finish(), reference, 1e-12);
}

TEST(TruePeak, AgreesWithEveryPositionEvaluatedAndNeverReadsLow) {
    // White noise, noise up to 20 kHz (the audio band: at 96 kHz, where only every half position
    // is interpolated, it holds nothing near the top), that noise in bursts between near
    // silence, and decaying tones over a noise bed: the peaks sit anywhere between samples.
    constexpr std::size_t kLength = 30000;
    std::mt19937 rng(5);
    std::normal_distribution<double> gauss(0.0, 0.25);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    std::vector<double> white(kLength + 64);
    for (double& v : white) v = gauss(rng);
    const auto audio_band = [&](std::uint32_t rate) {
        const double cut = 20000.0 / rate;
        double low_pass[64];
        for (int k = 0; k < 64; ++k) {
            const double t = k - 31.5;
            low_pass[k] = std::sin(2.0 * std::numbers::pi * cut * t) / (std::numbers::pi * t) *
                          (0.5 + 0.5 * std::cos(std::numbers::pi * t / 32.0));
        }
        std::vector<float> out(kLength);
        for (std::size_t i = 0; i < kLength; ++i) {
            double v = 0.0;
            for (std::size_t k = 0; k < 64; ++k) v += white[i + k] * low_pass[k];
            out[i] = static_cast<float>(v);
        }
        return out;
    };
    const auto in_bursts = [](std::vector<float> x) {
        for (std::size_t i = 0; i < x.size(); ++i) x[i] *= static_cast<float>(((i / 1500) % 2 == 0 ? 1.0 : 0.01) * (1.0 + i / 10000.0));
        return x;
    };
    std::vector<float> tones(kLength);
    double phase = 0.0, freq = 440.0;
    for (std::size_t i = 0; i < tones.size(); ++i) {
        if (i % 6000 == 0) freq = 110.0 * std::pow(2.0, std::floor((uni(rng) + 1.0) * 30.0) / 12.0);
        phase += 2.0 * std::numbers::pi * freq / 44100.0;
        const double decay = std::exp(-static_cast<double>(i % 6000) / 3000.0);
        tones[i] = static_cast<float>(0.7 * decay * std::sin(phase) + 0.02 * uni(rng));
    }
    const std::vector<float> noise(white.begin(), white.begin() + kLength);
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::vector<float> x;
    };
    std::vector<Case> cases = {{"white noise", 44100, noise}, {"white noise", 48000, noise}, {"tones", 44100, tones},
                               {"tones", 48000, tones},        {"tones", 96000, tones}};
    for (std::uint32_t rate : {44100u, 48000u, 96000u}) {
        cases.push_back({"noise to 20 kHz", rate, audio_band(rate)});
        cases.push_back({"bursts to 20 kHz", rate, in_bursts(audio_band(rate))});
    }
    for (const Case& c : cases) {
        const double reference = every_position_peak(c.x);
        double sample_peak = 0.0;
        for (float v : c.x) sample_peak = std::max(sample_peak, static_cast<double>(std::fabs(v)));
        const double peak = true_peak(c.x, c.rate);
        EXPECT_NEAR(20.0 * std::log10(peak / reference), 0.0, 0.1) << c.name << " at " << c.rate;
        EXPECT_GE(peak, sample_peak) << c.name << " at " << c.rate;
    }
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

TEST(TruePeak, BlockByBlockEqualsTheWholeChannel) {
    // Signals where the loudest sample comes late, so that values looked at early are decided
    // only at the end: crescendos, isolated steps whose reconstruction overshoots, bursts of
    // rising level, and the odd cases (NaN, shorter than the filter, silence).
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    std::vector<std::vector<float>> signals;
    std::vector<float> crescendo(20000);
    for (std::size_t i = 0; i < crescendo.size(); ++i)
        crescendo[i] = static_cast<float>(i / 20000.0 * std::sin(std::numbers::pi / 2.0 * i + std::numbers::pi / 4.0));
    signals.push_back(crescendo);
    for (int take = 0; take < 200; ++take) {
        // Short random patterns, each louder than the last by a random step: a pattern's
        // overshoots may exceed its own samples, and the next pattern decides whether they count.
        std::vector<float> x;
        double level = 0.1;
        for (int pattern = 0; pattern < 30; ++pattern) {
            x.insert(x.end(), 60, 0.0f);
            for (int k = 0; k < 6; ++k) x.push_back(static_cast<float>(level * uni(rng)));
            level *= 1.0 + 0.3 * (uni(rng) + 1.0) / 2.0;
        }
        signals.push_back(x);
    }
    std::vector<float> with_nan = crescendo;
    with_nan[5000] = std::numeric_limits<float>::quiet_NaN();
    signals.push_back(with_nan);
    signals.push_back({0.5f, -0.25f, 0.75f});
    signals.push_back(std::vector<float>(100, 0.0f));
    signals.push_back({});
    for (std::uint32_t rate : {44100u, 96000u, 192000u}) {
        for (std::size_t s = 0; s < signals.size(); ++s) {
            const std::vector<float>& x = signals[s];
            const double whole = true_peak(x, rate);
            for (std::size_t block : {1u, 17u, 1000u, 1u << 20}) {
                TruePeakMeter meter(rate);
                for (std::size_t at = 0; at < x.size(); at += block)
                    meter.add(std::span(x).subspan(at, std::min(block, x.size() - at)));
                const double streamed = meter.finish();
                EXPECT_TRUE(streamed == whole || (std::isnan(streamed) && std::isnan(whole)))
                    << "signal " << s << " rate " << rate << " block " << block << ": " << streamed << " vs " << whole;
            }
        }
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

// The figures of one pass over the whole recording: the filter run frame after frame from the
// first, the sums added in order.
struct OnePass {
    std::vector<double> energies;
    double squares = 0.0, right_squares = 0.0, cross = 0.0, right_peak = 0.0;
};

OnePass one_pass(const std::vector<float>& left, const std::vector<float>& right, std::uint32_t rate) {
    OnePass p;
    dsp::KWeightingState filter = dsp::k_weighting_filter(rate);
    double sum = 0.0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        sum += dsp::k_weighting_step(filter, left[i], right[i]).first;
        if ((i + 1) % (rate / 10) == 0) {
            p.energies.push_back(sum / (rate / 10));
            sum = 0.0;
        }
        p.squares += static_cast<double>(left[i]) * left[i];
        p.right_squares += static_cast<double>(right[i]) * right[i];
        p.cross += static_cast<double>(left[i]) * right[i];
        p.right_peak = std::max(p.right_peak, static_cast<double>(std::fabs(right[i])));
    }
    return p;
}

TEST(Loudness, LongRecordingsGiveEachPassItsOwnFigures) {
    // Long enough for the filter to run in several pieces on several threads, each warmed up on
    // the frames before it: the figures are those of one pass, the peaks exactly and the rest to
    // the rounding of the last bits, at every rate, on material whose energy lies in the
    // high-pass's corner as well as on music and on silence that a tone breaks.
    struct Case {
        const char* name;
        std::vector<float> left, right;
        std::uint32_t rate;
    };
    std::vector<Case> cases;
    {
        auto [l, r] = music_like(48000, 12.0, 5);
        cases.push_back({"music", l, r, 48000});
        auto [l44, r44] = music_like(44100, 20.0, 12);
        cases.push_back({"music at 44.1 kHz", l44, r44, 44100});
        auto [l96, r96] = music_like(96000, 10.0, 13);
        cases.push_back({"music at 96 kHz", l96, r96, 96000});
        const auto low = sine_segments({{-12, 16.0}}, 48000, 30.0);
        std::vector<float> right(low.size());
        for (std::size_t i = 0; i < low.size(); ++i) right[i] = 0.5f * low[i] + 0.01f * std::sin(0.37f * static_cast<float>(i));
        cases.push_back({"30 Hz", low, right, 48000});
        const auto late = sine_segments({{-120, 7.0}, {-20, 1.5}, {-120, 5.0}}, 44100, 440.0);
        cases.push_back({"a tone in silence", late, late, 44100});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Measurement m = measure_loudness(c.left, c.right, c.rate);
        EXPECT_EQ(m.true_peak_left_dbtp, 20.0 * std::log10(true_peak(c.left, c.rate)));
        EXPECT_EQ(m.true_peak_right_dbtp, 20.0 * std::log10(true_peak(c.right, c.rate)));
        const OnePass p = one_pass(c.left, c.right, c.rate);
        std::vector<double> blocks;
        for (std::size_t i = 0; i + 4 <= p.energies.size(); ++i)
            blocks.push_back((p.energies[i] + p.energies[i + 1] + p.energies[i + 2] + p.energies[i + 3]) / 4.0);
        ASSERT_TRUE(m.integrated_lufs && gated_integrated_loudness(blocks));
        EXPECT_NEAR(*m.integrated_lufs, *gated_integrated_loudness(blocks), 1e-9);
        ASSERT_EQ(m.short_term_lufs.size(), c.left.size() / c.rate);
        for (std::size_t s = 0; s < m.short_term_lufs.size(); ++s) {
            const std::size_t end = std::min(10 * (s + 1), p.energies.size()), start = end >= 30 ? end - 30 : 0;
            double mean = 0.0;
            for (std::size_t k = start; k < end; ++k) mean += p.energies[k];
            mean /= static_cast<double>(end - start);
            if (10.0 * std::log10(mean) - 0.691 > -70.0) EXPECT_NEAR(m.short_term_lufs[s].value_or(-999.0), 10.0 * std::log10(mean) - 0.691, 1e-9) << s;
            else EXPECT_FALSE(m.short_term_lufs[s]) << s;
        }
        const double n = static_cast<double>(c.left.size());
        EXPECT_NEAR(m.rms_left_db, 10.0 * std::log10(p.squares / n), 1e-11);
        EXPECT_NEAR(m.rms_right_db, 10.0 * std::log10(p.right_squares / n), 1e-11);
        EXPECT_NEAR(m.correlation, std::clamp(p.cross / n / std::sqrt(p.squares / n * (p.right_squares / n)), -1.0, 1.0), 1e-12);
        EXPECT_EQ(m.sample_peak_right_db, 20.0 * std::log10(p.right_peak));
        EXPECT_EQ(m.spectrum.size(), 31u);
        EXPECT_EQ(m, measure_loudness(c.left, c.right, c.rate));
    }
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

// Equal field by field, NaN (the crest and side figures of silence) counting as equal to NaN.
::testing::AssertionResult identical(Measurement a, Measurement b) {
    for (const auto field : {&Measurement::true_peak_left_dbtp, &Measurement::true_peak_right_dbtp,
                             &Measurement::sample_peak_left_db, &Measurement::sample_peak_right_db,
                             &Measurement::rms_left_db, &Measurement::rms_right_db, &Measurement::crest_db,
                             &Measurement::correlation, &Measurement::mid_rms_db, &Measurement::side_rms_db,
                             &Measurement::side_to_mid_db}) {
        if (std::isnan(a.*field) && std::isnan(b.*field)) a.*field = b.*field = 0.0;
    }
    if (a == b) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "integrated " << a.integrated_lufs.value_or(-999) << " vs "
                                         << b.integrated_lufs.value_or(-999) << ", true peak " << a.true_peak_left_dbtp
                                         << " vs " << b.true_peak_left_dbtp << ", frames " << a.frames << " vs " << b.frames;
}

TEST(LoudnessMeter, BlockByBlockEqualsTheWholeRecording) {
    struct Case {
        const char* name;
        std::vector<float> left, right;
        std::uint32_t rate;
        bool long_one = false;  // measured in one size of block only, to keep the test quick
    };
    std::vector<Case> cases;
    for (std::uint32_t rate : {44100u, 48000u}) {
        const auto x = sine_segments({{-72, 10}, {-36, 10}, {-23, 30}, {-36, 10}, {-72, 10}}, rate);
        cases.push_back({"Tech 3341 case 4", x, x, rate, true});
    }
    std::vector<Segment> periodic;
    for (int k = 0; k < 20; ++k) {
        periodic.push_back({-20, 1.34});
        periodic.push_back({-30, 1.66});
    }
    const auto nine = sine_segments(periodic, 48000);
    cases.push_back({"Tech 3341 case 9", nine, nine, 48000, true});
    const auto range = sine_segments({{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}}, 48000);
    cases.push_back({"Tech 3342 case 4", range, range, 48000, true});
    {
        auto [l, r] = music_like(48000, 12.0, 5);
        cases.push_back({"music", l, r, 48000});
        auto [l96, r96] = music_like(96000, 4.0, 6);
        cases.push_back({"music at 96 kHz", l96, r96, 96000});
        auto [l192, r192] = music_like(192000, 2.0, 7);
        cases.push_back({"music at 192 kHz", l192, r192, 192000});
        r.resize(r.size() / 2);
        cases.push_back({"right channel shorter", l, r, 48000});
    }
    for (std::size_t frames : {16383u, 16384u, 16385u, 24576u, 24577u}) {
        const auto x = sine_segments({{-20, frames / 48000.0}}, 48000);
        cases.push_back({"around one transform", x, x, 48000});
    }
    const auto short_tone = sine_segments({{-20, 0.39}}, 48000);
    cases.push_back({"shorter than a block", short_tone, short_tone, 48000});
    cases.push_back({"silence", std::vector<float>(3 * 48000, 0.0f), std::vector<float>(3 * 48000, 0.0f), 48000});
    cases.push_back({"empty", {}, {}, 48000});
    cases.push_back({"rate 9", short_tone, short_tone, 9});
    cases.push_back({"rate 10", sine_segments({{-20, 100}}, 10, 1.0), sine_segments({{-20, 100}}, 10, 1.0), 10});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Measurement whole = measure_loudness(c.left, c.right, c.rate);
        // Two equal channels go in block by block as one channel read twice, which must give
        // exactly what the two copies give.
        const std::vector<float>& right = c.left == c.right ? c.left : c.right;
        const std::size_t n = std::max(c.left.size(), c.right.size());
        for (std::size_t block : {std::size_t{4799}, std::size_t{(1 << 16) + 3}, n}) {
            if (c.long_one && block != 4799) continue;
            LoudnessMeter meter(c.rate);
            std::size_t besides = 0, blocks = 0;
            for (std::size_t at = 0; at < n || (n == 0 && blocks == 0); at += std::max<std::size_t>(block, 1), ++blocks) {
                const auto part = [&](const std::vector<float>& x) {
                    return std::span(x).subspan(std::min(at, x.size()), std::min(block, x.size() - std::min(at, x.size())));
                };
                // Work beside a block runs once with it (and puts the passes on threads).
                if (blocks == 1 || blocks == 2) meter.add(part(c.left), part(right), [&] { ++besides; });
                else meter.add(part(c.left), part(right));
            }
            EXPECT_EQ(besides, std::min<std::size_t>(blocks, 3) - std::min<std::size_t>(blocks, 1));
            EXPECT_TRUE(identical(meter.finish(), whole)) << "block " << block;
        }
    }
    // Blocks of single frames, on a recording short enough for them.
    const auto [l, r] = music_like(44100, 0.5, 9);
    LoudnessMeter meter(44100);
    for (std::size_t i = 0; i < l.size(); ++i) meter.add(std::span(l).subspan(i, 1), std::span(r).subspan(i, 1));
    EXPECT_TRUE(identical(meter.finish(), measure_loudness(l, r, 44100)));
}

}  // namespace
}  // namespace daw::analysis
