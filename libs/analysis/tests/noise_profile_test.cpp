#include "analysis/noise_profile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace daw::analysis {
namespace {

constexpr std::uint32_t kRate = 48000;

// A small signal builder: tones, coloured noise and gain shapes over time ranges.
struct Signal {
    std::uint32_t rate;
    std::vector<float> x;
    std::mt19937 gen{12345};

    explicit Signal(double seconds, std::uint32_t r = kRate)
        : rate(r), x(static_cast<std::size_t>(std::llround(seconds * r)), 0.0f) {}

    std::size_t at(double s) const { return std::min(x.size(), static_cast<std::size_t>(std::llround(s * rate))); }
    double uniform() { return static_cast<double>(gen()) / 2147483648.0 - 1.0; }

    Signal& sine(double hz, double amplitude, double from, double to) {
        for (std::size_t i = at(from); i < at(to); ++i) {
            x[i] += static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
        }
        return *this;
    }
    // White noise through a one-pole low-pass (pole 0 keeps it white), scaled to the given RMS.
    Signal& noise(double rms, double pole, double from, double to) {
        std::vector<double> y;
        double state = 0.0;
        for (std::size_t i = at(from); i < at(to); ++i) y.push_back(state = pole * state + uniform());
        double ms = 0.0;
        for (double v : y) ms += v * v;
        double scale = y.empty() ? 0.0 : rms / std::sqrt(ms / static_cast<double>(y.size()));
        for (std::size_t i = 0; i < y.size(); ++i) x[at(from) + i] += static_cast<float>(y[i] * scale);
        return *this;
    }
    Signal& gain(double from, double to, const std::function<double(double)>& g) {
        for (std::size_t i = at(from); i < at(to); ++i) {
            x[i] = static_cast<float>(x[i] * g(static_cast<double>(i) / rate));
        }
        return *this;
    }
    Signal& clear(double from, double to) {
        return gain(from, to, [](double) { return 0.0; });
    }
    Signal& spike(double when, float amplitude) {
        x[at(when)] += amplitude;
        return *this;
    }
};

NoiseProfile profile(const Signal& s) { return noise_profile(s.x, s.x, s.rate); }

// Half a second of a loud tone, half a second of the quiet material, six times over.
Signal music_over(const std::function<void(Signal&)>& quiet) {
    Signal s(6.0);
    quiet(s);
    for (int k = 0; k < 6; ++k) s.clear(k, k + 0.5).sine(997.0, 0.5, k, k + 0.5);
    return s;
}

TEST(NoiseProfile, EmptyInputHasNothingToReport) {
    NoiseProfile p = noise_profile({}, {}, kRate);
    EXPECT_EQ(p.phrase_seconds, 0.0);
    EXPECT_EQ(p.phrase_level_db, -INFINITY);
    EXPECT_FALSE(p.floor_db);
    EXPECT_FALSE(p.floor_margin_db);
    EXPECT_FALSE(p.quiet_margin_db);
    EXPECT_FALSE(p.kind);
    EXPECT_FALSE(p.hum);
    EXPECT_EQ(p.silence_share, 0.0);
    EXPECT_TRUE(p.click_times.empty());
    EXPECT_EQ(p.clicks_per_minute, 0.0);
    EXPECT_EQ(p.clipped_runs, 0u);
    EXPECT_EQ(p.breath_count, 0u);
    EXPECT_FALSE(p.breath_level_db);
    EXPECT_FALSE(p.decay_ms);
    EXPECT_EQ(p.top_band_hz, 0.0);
    EXPECT_EQ(noise_profile({}, {}, 0).phrase_seconds, 0.0);
}

TEST(NoiseProfile, UsesTheShorterChannel) {
    Signal one(1.0), two(2.0);
    one.sine(440.0, 0.5, 0.0, 1.0);
    two.sine(440.0, 0.5, 0.0, 2.0);
    NoiseProfile p = noise_profile(one.x, two.x, kRate);
    EXPECT_NEAR(p.phrase_seconds, 1.0, 1e-9);
    EXPECT_NEAR(p.phrase_level_db, 10.0 * std::log10(0.125), 0.15);  // 4.4 cycles per frame
}

TEST(NoiseProfile, QuietGapsOfUpToTwoSecondsStayInsideAPhrase) {
    Signal joined(4.0), split(4.01);
    joined.sine(440.0, 0.5, 0.0, 1.0).sine(440.0, 0.5, 3.0, 4.0);
    split.sine(440.0, 0.5, 0.0, 1.0).sine(440.0, 0.5, 3.01, 4.01);
    NoiseProfile one = profile(joined), two = profile(split);
    EXPECT_NEAR(one.phrase_seconds, 4.0, 1e-9);
    EXPECT_NEAR(one.silence_share, 0.5, 1e-9);  // the 200 silent frames inside the phrase
    EXPECT_NEAR(two.phrase_seconds, 2.0, 1e-9);
    EXPECT_EQ(two.silence_share, 0.0);
}

TEST(NoiseProfile, NamesTheKindOfTheFloor) {
    struct Case {
        std::string kind;
        std::function<void(Signal&)> quiet;
        double hum_hz = 0.0;
    };
    // Hum under white noise: frames of 10 ms would otherwise follow the hum's own cycle.
    auto hum = [](double f0) {
        return [f0](Signal& s) {
            s.noise(0.003, 0.0, 0.0, 6.0);
            for (int h = 1; h <= 3; ++h) s.sine(f0 * h, 7e-4, 0.0, 6.0);
        };
    };
    for (const Case& c : std::vector<Case>{
             {"hiss", [](Signal& s) { s.noise(0.003, 0.0, 0.0, 6.0); }},
             {"broadband", [](Signal& s) { s.noise(0.003, 0.9, 0.0, 6.0); }},
             {"rumble", [](Signal& s) { s.noise(0.003, 0.995, 0.0, 6.0); }},
             {"hum", hum(50.0), 50.0},
             {"hum", hum(60.0), 60.0},
         }) {
        NoiseProfile p = profile(music_over(c.quiet));
        EXPECT_EQ(p.kind, c.kind);
        ASSERT_TRUE(p.floor_db) << c.kind;
        EXPECT_NEAR(*p.floor_db, -51.0, 4.0) << c.kind;
        EXPECT_EQ(p.floor_margin_db, p.quiet_margin_db) << c.kind;
        EXPECT_NEAR(p.phrase_level_db, -9.03, 0.05) << c.kind;
        EXPECT_NEAR(p.phrase_seconds, 6.0, 0.02) << c.kind;
        ASSERT_EQ(p.hum.has_value(), c.kind == "hum") << c.kind;
        if (p.hum) {
            EXPECT_EQ(p.hum->frequency_hz, c.hum_hz);
            EXPECT_GE(p.hum->prominence_db, 10.0);
        }
    }
}

// A hum is named only where it is heard: within 60 dB of the music's loudest band and above
// -90 dBFS, however far it stands out of the pauses' own noise.
TEST(NoiseProfile, AHumFarUnderTheMusicIsNotNamed) {
    struct Case {
        double music, hum, noise;  // amplitudes of the tone, each hum harmonic, the pauses' noise RMS
        bool named;
    };
    for (const Case& c : {Case{0.5, 7e-4, 3e-4, true}, Case{0.5, 1.8e-4, 3e-5, false}, Case{0.5, 2e-5, 3e-6, false},
                          Case{0.01, 2e-5, 3e-6, false}, Case{0.01, 1e-4, 3e-6, true}}) {
        SCOPED_TRACE(testing::Message() << "tone " << c.music << ", hum " << c.hum);
        Signal s(6.0);
        s.noise(c.noise, 0.0, 0.0, 6.0);
        for (int h = 1; h <= 3; ++h) s.sine(60.0 * h, c.hum, 0.0, 6.0);
        for (int k = 0; k < 6; ++k) s.clear(k, k + 0.5).sine(997.0, c.music, k, k + 0.5);
        const NoiseProfile p = profile(s);
        EXPECT_EQ(p.hum.has_value(), c.named);
        if (p.hum) {
            EXPECT_EQ(p.hum->frequency_hz, 60.0);
        }
    }
}

TEST(NoiseProfile, TonalTailsHideTheFloor) {
    NoiseProfile p = profile(music_over([](Signal& s) {
        s.sine(1500.0, 0.004, 0.0, 6.0).sine(3100.0, 0.004, 0.0, 6.0).noise(1e-5, 0.0, 0.0, 6.0);
    }));
    EXPECT_EQ(p.kind, "tails");
    EXPECT_FALSE(p.hum);
    EXPECT_FALSE(p.floor_db);
    EXPECT_FALSE(p.floor_margin_db);
    ASSERT_TRUE(p.quiet_margin_db);
    EXPECT_GT(*p.quiet_margin_db, 25.0);
}

TEST(NoiseProfile, FloorNeedsTwentyFiveDecibelsAndEnoughQuietMaterial) {
    // 45 frames of tone and 5 quiet frames: the 10th percentile is a quiet frame.
    for (double quiet_rms : {0.004, 0.04}) {
        Signal s(0.5);
        s.sine(997.0, 0.5, 0.0, 0.45).noise(quiet_rms, 0.0, 0.45, 0.5);
        NoiseProfile p = profile(s);
        ASSERT_TRUE(p.quiet_margin_db);
        if (quiet_rms < 0.01) {
            EXPECT_NEAR(*p.quiet_margin_db, 39.0, 0.5);
            ASSERT_TRUE(p.floor_db);  // too few quiet samples for a kind
            EXPECT_EQ(p.floor_margin_db, p.quiet_margin_db);
        } else {
            EXPECT_NEAR(*p.quiet_margin_db, 19.0, 0.5);
            EXPECT_FALSE(p.floor_db);
            EXPECT_FALSE(p.floor_margin_db);
        }
        EXPECT_FALSE(p.kind);
        EXPECT_FALSE(p.hum);
    }
}

TEST(NoiseProfile, CountsClicksInsidePhrasesOnly) {
    Signal s(3.0);
    s.sine(200.0, 0.2, 0.0, 3.0);
    for (int k = 0; k < 13; ++k) s.spike(0.1 + 0.2 * k, 0.5f);
    NoiseProfile p = profile(s);
    ASSERT_EQ(p.click_times.size(), 12u);
    EXPECT_NEAR(p.click_times[0], 0.1, 1e-4);
    EXPECT_NEAR(p.click_times[11], 2.3, 1e-4);
    EXPECT_NEAR(p.clicks_per_minute, 13 * 60 / 3.0, 1e-6);

    // A sharp click in silence between two phrases is no click.
    Signal gap(6.0);
    gap.sine(200.0, 0.2, 0.0, 2.0).sine(200.0, 0.2, 5.0, 6.0).spike(3.5, 0.01f);
    EXPECT_TRUE(profile(gap).click_times.empty());

    // Within 5 ms of the first counted sample it is the same click, even through a chain.
    Signal chain(1.0);
    chain.sine(200.0, 0.2, 0.0, 1.0).spike(0.5, 0.5f).spike(0.504, 0.5f).spike(0.508, 0.5f);
    EXPECT_EQ(profile(chain).click_times, (std::vector<double>{0.5, 0.508}));
}

TEST(NoiseProfile, PausesOfDigitalSilenceAreSilenceNotAQuietPhrase) {
    // Phrases of a steady tone with pauses of nothing between them.
    Signal s(6.0);
    for (double at : {0.0, 1.5, 3.0, 4.5}) s.sine(220.0, 0.3, at, at + 1.0);
    const NoiseProfile p = profile(s);
    EXPECT_FALSE(p.quiet_margin_db) << *p.quiet_margin_db << " dB under the phrases";
    EXPECT_FALSE(p.floor_db);
    EXPECT_GT(p.silence_share, 0.15);
}

TEST(NoiseProfile, AWaveformsOwnCornersAreNoClicksWhateverItPlays) {
    // A sawtooth's reset and a pulse wave's edges pass each test of a click; the pitch may change
    // from note to note, glide or swing, and clicks planted on top of it still count.
    struct Case {
        const char* name;
        std::function<double(double)> hz;  // the pitch at a time
        std::vector<double> clicks;
        double duty = 0.0;  // a pulse wave's; 0 for a sawtooth
    };
    constexpr double kPi = std::numbers::pi;
    for (const Case& c : std::vector<Case>{
             {"one steady note", [](double) { return 220.0; }, {}},
             {"a melody of three notes", [](double t) { return t < 1.0 ? 220.0 : t < 2.0 ? 262.0 : 330.0; }, {}},
             {"a glide", [](double t) { return 110.0 * std::pow(2.0, t / 3.0); }, {}},
             {"a glide over three octaves", [](double t) { return 110.0 * std::pow(2.0, t); }, {}},
             {"a wide vibrato", [](double t) { return 220.0 * std::pow(2.0, std::sin(2 * kPi * 5 * t) / 12.0); }, {}},
             {"a wide vibrato on a low note", [](double t) { return 70.0 * std::pow(2.0, std::sin(2 * kPi * 5 * t) / 12.0); }, {}},
             {"a pulse wave's two edges", [](double t) { return t < 1.5 ? 150.0 : 98.0; }, {}, 0.3},
             // Low notes: a click is counted only 5 ms away from the corners.
             {"a melody with two clicks", [](double t) { return t < 1.5 ? 65.0 : 73.0; }, {0.714, 2.2}},
             // A click a half, a third, two thirds or three quarters of a period after a corner
             // makes gaps in steady ratios with the corners' own: it still stands apart from them.
             {"clicks at simple fractions of the period",
              [](double) { return 65.0; },
              {(20 + 1 / 2.0) / 65.0, (60 + 1 / 3.0) / 65.0, (100 + 2 / 3.0) / 65.0, (140 + 3 / 4.0) / 65.0}},
             {"a click just after a corner of a higher note", [](double) { return 220.0; }, {(100 + 0.06) / 220.0}},
         }) {
        Signal wave(3.0);
        double phase = 0.0;
        for (std::size_t i = 0; i < wave.x.size(); ++i) {
            const double v = c.duty > 0.0 ? (phase < c.duty ? 1.0 : -1.0) : 2.0 * phase - 1.0;
            wave.x[i] = static_cast<float>(0.4 * v);
            phase = std::fmod(phase + c.hz(static_cast<double>(i) / wave.rate) / wave.rate, 1.0);
        }
        for (double t : c.clicks) wave.spike(t, 0.6f);
        const NoiseProfile p = profile(wave);
        EXPECT_EQ(p.click_times.size(), c.clicks.size()) << c.name;
        for (std::size_t k = 0; k < p.click_times.size() && k < c.clicks.size(); ++k)
            EXPECT_NEAR(p.click_times[k], c.clicks[k], 0.001) << c.name;
        EXPECT_NEAR(p.clicks_per_minute, static_cast<double>(c.clicks.size()) * 60.0 / p.phrase_seconds, 1e-9) << c.name;
    }
}

TEST(NoiseProfile, CountsClippedRunsOfThreeSamplesOrMore) {
    struct Case {
        std::vector<float> left, right;
        bool mono_source;
        std::uint64_t runs;
    };
    for (const Case& c : std::vector<Case>{
             {{0, 1, 1, 1, 0, 1, 1, 0, -1, -1, -1, -1, 0}, {0, 0, 0}, false, 2},  // 3 and 4 count, 2 does not
             {{0, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, false, 0},                        // open at the channel's end
             {{0, 0.979f, 0.979f, 0.979f, 0.979f, 0}, {0}, false, 0},               // below 0.98
             {{0, 0}, {0.99f, 0.99f, 0.99f, 0.0f, 0.0f}, false, 1},                // the longer channel whole
             {{0, NAN, 1, 1, 1, NAN}, {0}, false, 1},
             {{0, 1, 0.9995f, 1, 0}, {0}, false, 0},                               // at the level, not flat
             {{0, 1, 1, 1, -1, -1, -1, 0}, {0}, false, 2},                         // a top, then a bottom
             // A one-channel take in the middle: its full scale lies at -3 dB on each side.
             {{0, 0.7f, 0.7f, 0.7f, 0}, {0, 0.7f, 0.7f, 0.7f, 0}, true, 2},
             {{0, 0.7f, 0.7f, 0.7f, 0}, {0, 0.7f, 0.7f, 0.7f, 0}, false, 0},      // a stereo file keeps its peak
             {{0, 0.6f, 0.6f, 0.6f, 0}, {0, 0.6f, 0.6f, 0.6f, 0}, true, 0},
         }) {
        EXPECT_EQ(noise_profile(c.left, c.right, kRate, c.mono_source).clipped_runs, c.runs);
    }
}

// The crest of a tone near full scale reaches the clip level for a few samples without sitting
// flat there: no run, at any frequency and level, with equal or unequal channels, in float and
// rounded to 16 bits (where a low crest holds a few equal samples).
TEST(NoiseProfile, TonesNearFullScaleAreNotClipped) {
    const auto to_16_bits = [](Signal s) {
        for (float& v : s.x) v = std::round(v * 32767.0f) / 32768.0f;
        return s;
    };
    for (double hz : {30.0, 50.0, 60.0, 100.0, 220.0, 440.0, 1000.0}) {
        for (double dbfs : {-0.1, -0.5, -1.0, -2.0, -3.0}) {
            const double peak = std::pow(10.0, dbfs / 20.0);
            Signal left(2.0), right(2.0);
            left.sine(hz, peak, 0.0, 2.0);
            right.sine(hz * 1.01, peak * 0.9, 0.0, 2.0);
            for (const Signal& l : {left, to_16_bits(left)}) {
                EXPECT_EQ(noise_profile(l.x, l.x, kRate).clipped_runs, 0u) << hz << " Hz at " << dbfs;
                EXPECT_EQ(noise_profile(l.x, right.x, kRate).clipped_runs, 0u) << hz << " Hz at " << dbfs;
                // A one-channel tone at that level, rendered in the middle.
                Signal centred = l;
                centred.gain(0.0, 2.0, [](double) { return 0.70710677; });
                EXPECT_EQ(noise_profile(centred.x, centred.x, kRate, true).clipped_runs, 0u) << hz << " Hz at " << dbfs;
            }
        }
    }
}

// Flat tops planted in a phrase: a long one, the tops of tones driven into the rails, and runs
// of just three samples; found in stereo and in a centred one-channel take.
TEST(NoiseProfile, CountsPlantedFlatTops) {
    struct Case {
        const char* name;
        std::function<void(Signal&)> plant;
        std::uint64_t tops;  // per channel
    };
    // 0.1 s of a tone driven `over` dB past full scale, clipped there.
    const auto driven = [](double hz, double over_db) {
        return [=](Signal& s) {
            s.clear(1.0, 1.1).sine(hz, std::pow(10.0, over_db / 20.0), 1.0, 1.1);
            for (std::size_t i = s.at(1.0); i < s.at(1.1); ++i) s.x[i] = std::clamp(s.x[i], -1.0f, 1.0f);
        };
    };
    const std::vector<Case> cases = {
        {"0.2 s held at full scale", [](Signal& s) { std::fill(s.x.begin() + s.at(1.0), s.x.begin() + s.at(1.2), 1.0f); }, 1},
        {"1 kHz driven 3 dB", driven(1000.0, 3.0), 200},
        {"100 Hz driven 0.5 dB", driven(100.0, 0.5), 20},
        {"50 Hz driven 1 dB", driven(50.0, 1.0), 10},
        {"five runs of three samples", [](Signal& s) {
             for (int k = 0; k < 5; ++k)
                 for (std::size_t i = 0; i < 3; ++i) s.x[s.at(0.3 + 0.2 * k) + i] = k % 2 ? -1.0f : 1.0f;
         }, 5},
    };
    for (const Case& c : cases) {
        for (double dbfs : {-0.5, -3.0}) {
            Signal s(2.0);
            s.sine(220.0, std::pow(10.0, dbfs / 20.0), 0.0, 2.0);
            c.plant(s);
            EXPECT_EQ(noise_profile(s.x, s.x, kRate).clipped_runs, 2 * c.tops) << c.name << " over " << dbfs;
            Signal centred = s;
            centred.gain(0.0, 2.0, [](double) { return 0.70710677; });
            EXPECT_EQ(noise_profile(centred.x, centred.x, kRate, true).clipped_runs, 2 * c.tops) << c.name;
        }
    }
}

TEST(NoiseProfile, FindsBreathsBetweenPhraseLevels) {
    struct Case {
        double seconds;
        std::uint64_t count;
    };
    for (Case c : {Case{0.11, 0}, Case{0.12, 1}, Case{0.3, 1}, Case{0.9, 1}, Case{0.91, 0}}) {
        Signal s(12.0);
        s.sine(997.0, 0.5, 0.0, 4.0).noise(0.02, 0.0, 4.0, 4.0 + c.seconds).sine(997.0, 0.5, 4.0 + c.seconds, 12.0);
        NoiseProfile p = profile(s);
        EXPECT_EQ(p.breath_count, c.count) << c.seconds;
        if (c.count > 0) {
            ASSERT_TRUE(p.breath_level_db);
            EXPECT_NEAR(*p.breath_level_db, 20.0 * std::log10(0.02) + 9.03, 0.5);
        } else {
            EXPECT_FALSE(p.breath_level_db);
        }
    }
    // A low rumble at breath level is not breath.
    Signal s(12.0);
    s.sine(997.0, 0.5, 0.0, 4.0).sine(80.0, 0.03, 4.0, 4.3).sine(997.0, 0.5, 4.3, 12.0);
    EXPECT_EQ(profile(s).breath_count, 0u);
}

TEST(NoiseProfile, MeasuresHowLongPhrasesRingOn) {
    auto tail = [](double db_per_second, double seconds) {
        Signal s(seconds);
        s.sine(997.0, 0.5, 0.0, seconds).gain(1.0, seconds, [=](double t) {
            return std::pow(10.0, -(t - 1.0) * db_per_second / 20.0);
        });
        return profile(s);
    };
    NoiseProfile fast = tail(100.0, 3.0);
    ASSERT_TRUE(fast.decay_ms);
    EXPECT_NEAR(*fast.decay_ms, 160.0, 20.0);
    EXPECT_FALSE(tail(5.0, 15.0).decay_ms);  // 3 s or more is no decay

    Signal abrupt(2.0);
    abrupt.sine(997.0, 0.5, 0.0, 1.0);
    EXPECT_EQ(profile(abrupt).decay_ms, 0.0);
}

TEST(NoiseProfile, TopBandIsTheHighestWithinFiftyDecibels) {
    auto white = [](double seconds, std::uint32_t rate) {
        Signal s(seconds, rate);
        s.noise(0.1, 0.0, 0.0, seconds);
        return profile(s).top_band_hz;
    };
    EXPECT_NEAR(white(1.0, 48000), 25.0 * std::pow(2.0, 29.0 / 3.0), 1e-9);
    EXPECT_NEAR(white(1.0, 44100), 25.0 * std::pow(2.0, 28.0 / 3.0), 1e-9);
    EXPECT_EQ(white(4095.0 / 48000.0, 48000), 0.0);
    EXPECT_GT(white(4096.0 / 48000.0, 48000), 0.0);

    // Ten whole segments: a zero-padded partial one would spread the tone far up the spectrum.
    Signal tone(40960.0 / 48000.0);
    tone.sine(997.0, 0.5, 0.0, 1.0);
    EXPECT_NEAR(profile(tone).top_band_hz, 25.0 * std::pow(2.0, 16.0 / 3.0), 1e-9);
}

TEST(NoiseProfile, NonFiniteSamplesGiveFiniteFigures) {
    Signal s(3.0);
    s.sine(997.0, 0.5, 0.0, 3.0).noise(0.003, 0.0, 1.0, 2.0);
    for (std::size_t i = 0; i < s.x.size(); i += 4801) s.x[i] = (i / 4801) % 2 ? NAN : INFINITY;
    NoiseProfile p = profile(s);
    EXPECT_TRUE(std::isfinite(p.phrase_seconds));
    EXPECT_FALSE(std::isnan(p.phrase_level_db));
    EXPECT_TRUE(std::isfinite(p.silence_share));
    EXPECT_TRUE(std::isfinite(p.clicks_per_minute));
    EXPECT_TRUE(std::isfinite(p.top_band_hz));
    for (const std::optional<double>& v : {p.floor_db, p.quiet_margin_db, p.breath_level_db, p.decay_ms}) {
        if (v) {
            EXPECT_FALSE(std::isnan(*v));
        }
    }
}

TEST(AveragedPowerSpectrum, SegmentsAndPadding) {
    std::vector<float> ones(1000, 1.0f);
    // One segment zero-padded; a second, shorter than half, is dropped.
    std::vector<double> single = averaged_power_spectrum(std::span(ones).first(300), 512);
    std::vector<double> dropped = averaged_power_spectrum(std::span(ones).first(512 + 255), 512);
    std::vector<double> whole = averaged_power_spectrum(std::span(ones).first(512), 512);
    ASSERT_EQ(single.size(), 256u);
    EXPECT_EQ(dropped, whole);
    EXPECT_GT(whole[0], single[0]);
    EXPECT_TRUE(averaged_power_spectrum({}, 512) == std::vector<double>(256, 0.0));
    EXPECT_TRUE(averaged_power_spectrum(ones, 1).empty());
    // Periodic Hann of ones: the DC bin holds (N/2)^2.
    EXPECT_NEAR(whole[0], 256.0 * 256.0, 1e-2);
}

}  // namespace
}  // namespace daw::analysis
