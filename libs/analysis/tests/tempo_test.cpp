#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "analysis/tempo.hpp"

namespace daw::analysis {
namespace {

std::vector<double> evenly(std::size_t count, double step, double first = 0.0) {
    std::vector<double> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(first + static_cast<double>(i) * step);
    return out;
}

TEST(Quantile, IndexRuleAndEmptyList) {
    EXPECT_EQ(quantile({}, 0.5), 0.0);
    EXPECT_EQ(quantile({4, 1, 3, 2}, 0.5), 3.0);  // round(1.5) = 2: the upper middle
    EXPECT_EQ(quantile({5, 1, 4, 2, 3, 6, 7, 8, 9, 10}, 0.9), 9.0);  // round(8.1) = 8
    EXPECT_EQ(quantile({2, 1}, 0.0), 1.0);
}

TEST(TempoScore, CoarseSearchPrefersTheSpanThatFillsItsSlots) {
    const std::vector<double> hits = evenly(8, 0.5);
    auto [at120, phase120] = tempo_score(hits, 120.0);
    EXPECT_NEAR(at120, std::sqrt(8.0 / 9.0), 1e-12);
    EXPECT_NEAR(phase120, 0.0025, 1e-12);
    EXPECT_EQ(tempo_score(hits, 117.74).first, 1.0);
    EXPECT_EQ(tempo_score({}, 120.0), (std::pair<double, double>{0.0, 0.0}));
}

TEST(EstimateTempo, ClickTrackAndTooFewHits) {
    EXPECT_FALSE(estimate_tempo(evenly(7, 0.5)));

    const std::optional<TempoEstimate> e = estimate_tempo(evenly(8, 0.5));
    ASSERT_TRUE(e);
    EXPECT_NEAR(e->bpm, 120.0, 1e-9);
    EXPECT_NEAR(e->offset_sec, 0.0, 1e-9);
    EXPECT_EQ(e->hit_count, 8u);
    EXPECT_NEAR(e->median_off_ms, 0.0, 1e-6);
    EXPECT_EQ(e->on_beat_fraction, 1.0);
    ASSERT_FALSE(e->alternatives.empty());
    EXPECT_EQ(e->alternatives[0].ratio, 1.0);
    for (std::size_t i = 2; i < e->alternatives.size(); ++i) {
        EXPECT_GE(e->alternatives[i - 1].score, e->alternatives[i].score);
    }

    // A slightly swung 100 BPM track with an offset keeps its tempo and phase.
    std::vector<double> swung = evenly(32, 0.6, 0.25);
    for (std::size_t i = 1; i < swung.size(); i += 2) swung[i] += 0.01;
    const std::optional<TempoEstimate> s = estimate_tempo(swung);
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->bpm, 100.0, 0.1);
    EXPECT_NEAR(s->offset_sec, 0.255, 0.01);
}

TEST(TempoAlternatives, BoundsAreInclusive) {
    const std::vector<double> hits = evenly(8, 1.0);
    auto ratios = [](const std::vector<TempoAlternative>& alts) {
        std::vector<double> out;
        for (const auto& a : alts) out.push_back(a.ratio);
        return out;
    };
    EXPECT_EQ(ratios(tempo_alternatives(200.0, hits)), (std::vector<double>{1.0, 0.5, 1.5, 2.0 / 3.0}));
    const std::vector<TempoAlternative> at60 = tempo_alternatives(60.0, hits);
    EXPECT_EQ(ratios(at60), (std::vector<double>{1.0, 2.0, 1.5, 2.0 / 3.0}));
    EXPECT_DOUBLE_EQ(at60.back().bpm, 40.0);
}

// Strokes on a grid of steps, each step's weight from a repeating pattern (0: no stroke).
struct Strokes {
    std::vector<double> times, weights;
};
Strokes strokes(const std::vector<double>& pattern, double step, std::size_t count) {
    Strokes out;
    for (std::size_t k = 0; k < count; ++k) {
        const double w = pattern[k % pattern.size()];
        if (w == 0.0) continue;
        out.times.push_back(static_cast<double>(k) * step);
        out.weights.push_back(w);
    }
    return out;
}

TEST(BeatLevel, TakesTheLevelTheStrokesMarkAsTheBeat) {
    // Weights per eighth: kick 2, snare 3 (heard in more bands), hi-hat 0.4; kick and hat 2.4.
    const std::vector<double> rock{2.4, 0.4, 3.4, 0.4}, offbeat_hats{2.0, 0.4}, clicks{1.0};
    const std::vector<double> syncopated{2.4, 0.4, 3.4, 2.4, 0.4, 2.4, 3.4, 0.4};
    // The kicks the tempo was found from, 1 where a step has one.
    const std::vector<double> rock_kicks{1.0, 0.0, 0.0, 0.0}, floor_kicks{1.0, 0.0};
    const std::vector<double> syncopated_kicks{1.0, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0, 0.0};
    // A kick on every beat, the first of each bar louder: bars of 4, 3, 5, 6 and 7 beats.
    const std::vector<double> bar4{1.8, 1.0, 1.0, 1.0}, bar3{1.8, 1.0, 1.0}, bar5{1.8, 1.0, 1.0, 1.0, 1.0};
    const std::vector<double> bar6{1.8, 1.0, 1.0, 1.0, 1.0, 1.0}, bar7{1.8, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    // Per beat of a waltz a kick or a chick; per eighth of 6/8 kick, hat, hat, snare, hat, hat.
    const std::vector<double> waltz{2.0, 0.6, 0.6}, waltz_kicks{1.0, 0.0, 0.0};
    const std::vector<double> six_eight{2.4, 0.4, 0.4, 2.0, 0.4, 0.4}, six_eight_kicks{1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    struct Case {
        const char* name;
        const std::vector<double>* pattern;
        const std::vector<double>* found_from;
        double step;  // seconds between steps
        double start_bpm;
        double bpm;
        double phase;
    };
    for (const Case& c : std::vector<Case>{
             {"rock read from its kicks", &rock, &rock_kicks, 0.3, 50.0, 100.0, 0.0},
             {"rock read at its tempo", &rock, &rock_kicks, 0.3, 100.0, 100.0, 0.0},
             {"four on the floor with off-beat hats", &offbeat_hats, &floor_kicks, 60.0 / 256.0, 128.0, 128.0, 0.0},
             {"a syncopated kick's eighths", &syncopated, &syncopated_kicks, 1.0 / 3.0, 180.0, 90.0, 0.0},
             {"clicks alike are not halved", &clicks, &clicks, 1.0 / 3.0, 180.0, 180.0, 0.0},
             {"clicks fill no double", &clicks, &clicks, 0.8, 75.0, 75.0, 0.0},
             {"bars of 4 at 175", &bar4, &bar4, 60.0 / 175.0, 175.0, 175.0, 0.0},
             {"bars of 3 at 187", &bar3, &bar3, 60.0 / 187.0, 187.0, 187.0, 0.0},
             {"bars of 7 at 197", &bar7, &bar7, 60.0 / 197.0, 197.0, 197.0, 0.0},
             {"bars of 6 at 171", &bar6, &bar6, 60.0 / 171.0, 171.0, 171.0, 0.0},
             {"bars of 5 at 190", &bar5, &bar5, 60.0 / 190.0, 190.0, 190.0, 0.0},
             {"bars of 4 at 62", &bar4, &bar4, 60.0 / 62.0, 62.0, 62.0, 0.0},
             {"bars of 3 at 67", &bar3, &bar3, 60.0 / 67.0, 67.0, 67.0, 0.0},
             {"a waltz read from its bars", &waltz, &waltz_kicks, 60.0 / 165.0, 55.0, 165.0, 0.0},
             {"a waltz read at two beats to its bar", &waltz, &waltz_kicks, 60.0 / 132.0, 88.0, 132.0, 0.0},
             {"a waltz read at its tempo", &waltz, &waltz_kicks, 0.6, 100.0, 100.0, 0.0},
             {"6/8 read from its kicks", &six_eight, &six_eight_kicks, 60.0 / 195.0, 65.0, 65.0, 0.0},
         }) {
        const Strokes s = strokes(*c.pattern, c.step, 128);
        const Strokes found_from = strokes(*c.found_from, c.step, 128);
        const auto [bpm, phase] = beat_level(s.times, s.weights, c.start_bpm, 0.0, found_from.times);
        EXPECT_NEAR(bpm, c.bpm, 1e-9) << c.name;
        EXPECT_NEAR(phase, c.phase, 1e-9) << c.name;
    }
    // Accents on every other beat of a grid its own hits fill do make a half, and it keeps the
    // phase whose beats weigh more: here the second stroke's.
    const Strokes late = strokes({0.4, 2.0}, 0.3, 64);
    const auto [bpm, phase] = beat_level(late.times, late.weights, 200.0, 0.0, late.times);
    EXPECT_NEAR(bpm, 100.0, 1e-9);
    EXPECT_NEAR(phase, 0.3, 1e-9);
}

TEST(EstimateTempo, OddInputEndsWithoutFault) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> hits = evenly(8, 0.5);
    hits[3] = nan;
    (void)estimate_tempo(hits);
    std::vector<double> far = evenly(8, 0.5);
    far.back() = 1e15;  // a span of billions of beats
    EXPECT_TRUE(estimate_tempo(far));
    // A tempo far below any the callers pass keeps its phase bins bounded and still scores.
    const double slow = tempo_score(far, 1e-12).first;
    EXPECT_GE(slow, 0.0);
    EXPECT_LE(slow, 1.0);
    EXPECT_EQ(tempo_score(far, std::numeric_limits<double>::quiet_NaN()).first, 0.0);
}

}  // namespace
}  // namespace daw::analysis
