#include "analysis/perception.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace daw::analysis {
namespace {

HitEnvelope envelope_of(std::vector<float> overall, double period = 0.005) {
    HitEnvelope env;
    env.overall = std::move(overall);
    env.frame_seconds = period;
    return env;
}

// A quiet bed with a loud frame at each of the given indices.
HitEnvelope spikes(std::size_t frames, std::initializer_list<std::pair<std::size_t, float>> loud) {
    std::vector<float> o(frames, 1e-6f);
    for (auto [i, v] : loud) o[i] = v;
    return envelope_of(std::move(o));
}

TEST(PerceptionBandOf, MeansTheFramesBetweenTwoTimes) {
    HitEnvelope env = envelope_of({1.0f, 2.0f, 3.0f, 4.0f}, 0.01);
    env.bands.assign(7, std::vector<float>{0.0f, 10.0f, 20.0f, 30.0f});
    EXPECT_DOUBLE_EQ(*perception_band_of(env, EnvelopeChoice::overall(), 0.0, 0.02), 1.5);
    EXPECT_DOUBLE_EQ(*perception_band_of(env, EnvelopeChoice::of_band(3), 0.01, 0.03), 15.0);
    EXPECT_DOUBLE_EQ(*perception_band_of(env, EnvelopeChoice::overall(), -1.0, 9.0), 2.5);  // clamped both ends
    EXPECT_FALSE(perception_band_of(env, EnvelopeChoice::overall(), 0.02, 0.02));
    EXPECT_FALSE(perception_band_of(env, EnvelopeChoice::overall(), 0.05, 0.09));
    EXPECT_FALSE(perception_band_of(envelope_of({1.0f}), EnvelopeChoice::of_band(0), 0.0, 1.0));  // no bands
    EXPECT_FALSE(perception_band_of(env, EnvelopeChoice::of_band(7), 0.0, 1.0));
}

TEST(DetectHits, FindsRisesAndTheirTimes) {
    HitEnvelope env = spikes(300, {{50, 0.5f}, {150, 0.25f}, {250, 1e-5f}});
    // The third rise is only 10 dB and lies 44 dB under the loudest frame.
    EXPECT_EQ(detect_hits(env, {6.0, 30.0, 0.08}), (std::vector<double>{50 * 0.005, 150 * 0.005}));
    // Within 60 dB the bed too counts, where it starts out of the silence before the envelope.
    EXPECT_EQ(detect_hits(env, {6.0, 60.0, 0.08}),
              (std::vector<double>{0.005, 50 * 0.005, 150 * 0.005, 250 * 0.005}));
}

TEST(DetectHits, TheFirstFramesRiseAboveTheSilenceBeforeTheEnvelope) {
    struct Case {
        HitEnvelope envelope;
        std::vector<double> hits;
    };
    for (const Case& c : std::vector<Case>{
             {spikes(100, {{0, 1.0f}}), {0.0}},
             {spikes(100, {{1, 1.0f}}), {0.005}},
             {spikes(100, {{7, 1.0f}}), {7 * 0.005}},  // within far = 8 frames of the start
             {spikes(100, {{0, 1.0f}, {20, 1.0f}}), {0.0, 0.1}},
             // A bed from the start that stays far under the loudest frame is no hit.
             {spikes(100, {{50, 1.0f}}), {50 * 0.005}},
             // A steady sound from the start is one hit where it starts, however loud.
             {envelope_of(std::vector<float>(100, 0.5f)), {0.005}},
         }) {
        EXPECT_EQ(detect_hits(c.envelope, {6.0, 30.0, 0.08}), c.hits) << c.envelope.overall[0];
    }
}

TEST(DetectHits, CloseCandidatesKeepTheGreaterRiseAndTheEarlierOnATie) {
    // Frames 50 and 60 are 50 ms apart, under a gap of 80 ms.
    EXPECT_EQ(detect_hits(spikes(200, {{50, 0.1f}, {60, 0.5f}}), {6.0, 30.0, 0.08}),
              (std::vector<double>{60 * 0.005}));
    EXPECT_EQ(detect_hits(spikes(200, {{50, 0.5f}, {60, 0.1f}}), {6.0, 30.0, 0.08}),
              (std::vector<double>{50 * 0.005}));
    EXPECT_EQ(detect_hits(spikes(200, {{50, 0.5f}, {60, 0.5f}}), {6.0, 30.0, 0.08}),
              (std::vector<double>{50 * 0.005}));
}

TEST(DetectHits, PlateauOfEqualRisesGivesAtMostItsLastFrame) {
    // Silence: every rise from frame `far` on is 0, so only the last frame passes the neighbour test.
    HitEnvelope silent = envelope_of(std::vector<float>(50, 0.0f));
    EXPECT_TRUE(detect_hits(silent, {6.0, 30.0, 0.08}).empty());
    EXPECT_EQ(detect_hits(silent, {0.0, 30.0, 0.08}), (std::vector<double>{49 * 0.005}));
    EXPECT_TRUE(detect_hits(envelope_of({}), {0.0, 30.0, 0.0}).empty());
    // Without a frame period (a rate of 0) there is no history to rise above.
    EXPECT_TRUE(detect_hits(hit_envelope(std::vector<float>(100, 0.5f), 0), {0.0, 30.0, 0.0}).empty());
}

// One stroke at a known sample over an optional steady bed; the hit the envelope finds is placed
// back on the stroke's first sample, wherever in its frame the stroke starts.
TEST(HitOnsetSample, PlacesEachHitOnItsFirstSample) {
    enum class Stroke { LowSine, HighSineAtPeak, NoiseBurst, RampedSine };
    struct Case {
        Stroke stroke;
        std::uint32_t rate;
        std::size_t into_frame;  // samples after a frame start
        double bed;              // amplitude of a noise bed under the stroke
        std::size_t tolerance;   // samples; a soft start in noise is seen only once out of the noise
    };
    std::uint32_t noise = 99;
    const auto white = [&] {
        noise = noise * 1664525u + 1013904223u;
        return static_cast<double>(noise >> 8) / double(1 << 23) - 1.0;
    };
    for (const Case& c : std::vector<Case>{
             {Stroke::LowSine, 48000, 0, 0.0, 1},      {Stroke::LowSine, 44100, 1, 0.0, 1},
             {Stroke::LowSine, 48000, 239, 0.0, 1},    {Stroke::LowSine, 44100, 117, 0.01, 8},
             {Stroke::HighSineAtPeak, 48000, 0, 0.0, 0}, {Stroke::HighSineAtPeak, 44100, 200, 0.02, 0},
             {Stroke::NoiseBurst, 48000, 5, 0.0, 0},   {Stroke::NoiseBurst, 44100, 150, 0.03, 2},
             {Stroke::RampedSine, 48000, 60, 0.0, 1},  {Stroke::RampedSine, 44100, 219, 0.005, 16},
         }) {
        const double rate = c.rate;
        const std::size_t hop = hit_envelope_hop(c.rate);
        const std::size_t at = 100 * hop + c.into_frame;
        std::vector<float> x(2 * c.rate, 0.0f);
        for (float& v : x) v = static_cast<float>(c.bed * white());
        for (std::size_t i = 0; at + i < x.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            const double decay = std::exp(-t / 0.1);
            double v = 0.0;
            switch (c.stroke) {
                case Stroke::LowSine: v = std::sin(2.0 * std::numbers::pi * 45.0 * t); break;
                case Stroke::HighSineAtPeak: v = std::cos(2.0 * std::numbers::pi * 3000.0 * t); break;
                case Stroke::NoiseBurst: v = white(); break;
                case Stroke::RampedSine: v = std::min(1.0, t / 0.003) * std::sin(2.0 * std::numbers::pi * 80.0 * t); break;
            }
            x[at + i] += static_cast<float>(0.5 * v * decay);
        }
        // The bed's own start is a hit too when it lies within 30 dB of the stroke.
        const std::vector<double> hits = detect_hits(hit_envelope(x, c.rate), {6.0, 30.0, 0.08});
        ASSERT_FALSE(hits.empty());
        const auto frame = static_cast<std::size_t>(std::round(hits.back() / (static_cast<double>(hop) / rate)));
        const std::optional<std::size_t> onset = hit_onset_sample(x, hop, frame);
        ASSERT_TRUE(onset) << static_cast<int>(c.stroke) << " " << c.rate << " " << c.into_frame;
        EXPECT_LE(*onset, at + c.tolerance) << static_cast<int>(c.stroke) << " " << c.rate << " " << c.into_frame;
        EXPECT_GE(*onset + c.tolerance, at) << static_cast<int>(c.stroke) << " " << c.rate << " " << c.into_frame;
    }
}

TEST(HitOnsetSample, AbsentWhereTheSignalDoesNotShowTheStart) {
    // A hit that only doubles the power of a loud bed never reaches twice the bed's peak.
    std::vector<float> bed(48000);
    for (std::size_t i = 0; i < bed.size(); ++i) {
        const double swell = i >= 24000 ? 1.41 : 1.0;
        bed[i] = static_cast<float>(0.3 * swell * std::sin(2.0 * std::numbers::pi * 440.0 * i / 48000.0));
    }
    EXPECT_FALSE(hit_onset_sample(bed, 240, 100));
    EXPECT_FALSE(hit_onset_sample(std::vector<float>(48000, 0.0f), 240, 100));  // silence
    EXPECT_FALSE(hit_onset_sample({}, 240, 100));
    EXPECT_FALSE(hit_onset_sample(bed, 0, 100));
}

std::vector<float> tone(double hz, std::uint32_t rate, std::size_t n, int harmonics) {
    std::vector<float> out(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / rate;
        double v = 0.0;
        for (int h = 1; h <= harmonics; ++h) v += std::sin(2.0 * std::numbers::pi * hz * h * t) / h;
        out[i] = static_cast<float>(0.3 * v + 1e-4 * std::sin(12345.678 * static_cast<double>(i * i % 7919)));
    }
    return out;
}

TEST(DetectPartPresence, HarmonicsOfThePlayedNoteStandOut) {
    std::vector<float> a4 = tone(440.0, 48000, 48000, 4);
    std::optional<double> played = detect_part_presence(a4, 48000, 0.1, 0.5, 69);
    ASSERT_TRUE(played);
    EXPECT_GT(*played, 30.0);
    std::optional<double> other = detect_part_presence(a4, 48000, 0.1, 0.5, 63);  // D#4: a tritone away
    ASSERT_TRUE(other);
    EXPECT_LT(*other, 10.0);
}

TEST(DetectPartPresence, AbsentForShortOrSilentSegments) {
    std::vector<float> a4 = tone(440.0, 48000, 48000, 1);
    EXPECT_FALSE(detect_part_presence(a4, 48000, 0.0, 0.049, 69));  // 2352 samples < 2400
    EXPECT_TRUE(detect_part_presence(a4, 48000, 0.0, 0.05, 69));
    EXPECT_FALSE(detect_part_presence(std::vector<float>(48000, 0.0f), 48000, 0.0, 0.5, 69));
    EXPECT_FALSE(detect_part_presence(a4, 48000, 0.5, 0.1, 69));  // reversed range
    EXPECT_FALSE(detect_part_presence(a4, 0, 0.0, 0.5, 69));
    // A segment past the end of the samples is empty.
    EXPECT_FALSE(detect_part_presence(a4, 48000, 2.0, 3.0, 69));
}

TEST(DetectPartPresence, HighNoteIsMeasuredOnItsFundamentalAlone) {
    // At 8 kHz, note 100 (2637 Hz) has its second harmonic above 0.45 x rate.
    std::vector<float> high = tone(440.0 * std::pow(2.0, 31.0 / 12.0), 8000, 8000, 1);
    std::optional<double> r = detect_part_presence(high, 8000, 0.0, 1.0, 100);
    ASSERT_TRUE(r);
    EXPECT_GT(*r, 30.0);
}

}  // namespace
}  // namespace daw::analysis
