/*
 * Checks how note events are lined up with a recording. Synthetic clicks supply the onsets and a
 * steady tone supplies the pitch, so each test knows which offset should win. An offset is the
 * time in the recording at which event time 0 falls. The search takes a range of offsets and a
 * list of tempo factors, and returns candidates with an onset score, a chroma score and a combined
 * score, best first. Passing the same value for both ends of the range isolates a single lag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/intake.hpp"

namespace daw::analysis {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr double kHalfWindow = 1024.0 / 48000.0;  // onset window of 2048 at 48 kHz

// Short decaying clicks at the given times over a quiet tone of MIDI note `note`.
std::vector<float> clicks_over_tone(const std::vector<double>& times, double seconds, int note = 60,
                                    const std::vector<float>& levels = {}) {
    // If levels is not empty it needs one entry per time, since it is indexed by the click number.
    // Note 60 gives a tone of about 261.6 Hz.
    std::vector<float> x(static_cast<std::size_t>(seconds * kRate));
    const double f = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(0.05 * std::sin(2.0 * std::numbers::pi * f * i / kRate));
    for (std::size_t k = 0; k < times.size(); ++k) {
        const auto at = static_cast<std::size_t>(times[k] * kRate);
        const float level = levels.empty() ? 0.8f : levels[k];
        // A click lasts 480 samples, or 10 ms, and has decayed to exp(-8), about 0.0003, by its
        // end. The sign flips with every sample, which puts its energy near the top of the
        // spectrum, far from the tone. The second condition cuts a click that starts close to the
        // end.
        for (std::size_t i = 0; i < 480 && at + i < x.size(); ++i)
            x[at + i] += level * std::exp(-static_cast<float>(i) / 60.0f) * ((i % 2) ? 1.0f : -1.0f);
    }
    return x;
}

TEST(Intake, FindsTheOffsetOfABeatPattern) {
    std::vector<double> beats;
    for (int k = 0; k < 12; ++k) beats.push_back(1.0 + 0.5 * k);
    const std::vector<float> x = clicks_over_tone(beats, 8.0);
    std::vector<IntakeEvent> events;
    for (int k = 0; k < 12; ++k) events.push_back({0.5 * k, 0.4, 1.0f, 60});
    const std::vector<double> factors = {1.0};
    // Clicks start at 1.0 s and events at 0, both 0.5 s apart. Offsets 0.5 and 1.5 still match 11
    // of the 12 beats, so the full match has to beat these near misses.
    const std::vector<IntakeCandidate> found = analyse_intake(x, kRate, events, factors, 0.0, 3.0, false, 0.0);
    ASSERT_FALSE(found.empty());
    EXPECT_NEAR(found[0].offset, 1.0, 0.03);
    EXPECT_GT(found[0].onset_score, 3.0);
    EXPECT_GT(found[0].chroma_score, 0.9);
    for (std::size_t i = 1; i < found.size(); ++i) EXPECT_GE(found[i - 1].score, found[i].score);
}

TEST(Intake, EmptyForBadRangesNoEventsOrShortSignals) {
    const std::vector<IntakeEvent> events = {{0.0, 0.5, 1.0f, 60}};
    const std::vector<double> factors = {1.0};
    const std::vector<float> x = clicks_over_tone({0.5}, 2.0);
    EXPECT_TRUE(analyse_intake(x, kRate, events, factors, 1.0, 0.5, false, 0.0).empty());
    EXPECT_TRUE(analyse_intake(x, kRate, {}, factors, 0.0, 1.0, false, 0.0).empty());
    // 2047 samples are one short of an onset window.
    EXPECT_TRUE(analyse_intake(std::vector<float>(2047, 0.1f), kRate, events, factors, 0.0, 1.0, false, 0.0).empty());
    // Exactly one window: a single onset frame of strength 0, and a single lag with lo = hi.
    const std::vector<IntakeCandidate> one =
        analyse_intake(std::vector<float>(2048, 0.1f), kRate, events, factors, kHalfWindow, kHalfWindow, false, 0.0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].onset_score, 0.0);
    EXPECT_EQ(one[0].chroma_score, 0.0);  // shorter than a pitch-class window
    EXPECT_EQ(one[0].score, 0.0);
    EXPECT_NEAR(one[0].offset, kHalfWindow, 1e-12);
}

TEST(Intake, SingleLagScoresHalfItsChroma) {
    const std::vector<float> x = clicks_over_tone({1.0}, 3.0);
    const std::vector<IntakeEvent> events = {{0.0, 1.0, 1.0f, 72}};  // C, an octave up
    const std::vector<double> factors = {1.0};
    const std::vector<IntakeCandidate> one = analyse_intake(x, kRate, events, factors, 1.0, 1.0, false, 0.0);
    ASSERT_EQ(one.size(), 1u);
    // The onset score is 0 although the click at 1.0 s falls right on the event. That leaves only
    // the chroma half in the combined score.
    EXPECT_EQ(one[0].onset_score, 0.0);
    // Octaves are folded: event note 72 and the tone's note 60 are both pitch class 0.
    EXPECT_GT(one[0].chroma_score, 0.9);
    EXPECT_DOUBLE_EQ(one[0].score, one[0].chroma_score * 0.5);
}

TEST(Intake, PeaksCloserThan160MillisecondsMerge) {
    const std::vector<IntakeEvent> events = {{0.0, 0.1, 1.0f, 60}};
    const std::vector<double> factors = {1.0};
    for (const auto& [apart, both] : std::vector<std::pair<double, bool>>{{0.15, false}, {0.16, true}}) {
        // The second click is slightly weaker, so the one at 1.0 s is the peak that survives a
        // merge.
        const std::vector<float> x = clicks_over_tone({1.0, 1.0 + apart}, 3.0, 60, {0.8f, 0.7f});
        const std::vector<IntakeCandidate> found = analyse_intake(x, kRate, events, factors, 0.0, 2.5, false, 0.0);
        ASSERT_GE(found.size(), 2u);
        // The result is ordered by the combined score, so a copy is sorted to find the strongest
        // onset.
        std::vector<IntakeCandidate> by_onset = found;
        std::sort(by_onset.begin(), by_onset.end(),
                  [](const auto& a, const auto& b) { return a.onset_score > b.onset_score; });
        const double top = by_onset[0].offset;
        EXPECT_NEAR(top, 1.0, 0.03);
        // The number of candidates cannot tell the cases apart, as at least two are expected in
        // both. The second click is therefore looked up by its distance from the top peak, and
        // must have more than half its onset score so that a minor peak nearby does not pass.
        const bool partner = std::any_of(found.begin(), found.end(), [&](const IntakeCandidate& c) {
            return std::fabs(c.offset - (top + apart)) < 0.005 && c.onset_score > 0.5 * by_onset[0].onset_score;
        });
        EXPECT_EQ(partner, both) << apart;
    }
}

TEST(Intake, WeightsShortNotesAndFramesBeforeTheRecording) {
    // No clicks, only the tone, so the comparisons below rest on chroma.
    const std::vector<float> x = clicks_over_tone({}, 3.0);
    const std::vector<double> factors = {1.0};
    auto single = [&](std::vector<IntakeEvent> events, double offset) {
        const std::vector<IntakeCandidate> c =
            analyse_intake(x, kRate, events, factors, offset, offset, false, 0.0);
        // ASSERT_EQ returns without a value and would not compile in a lambda that returns one.
        // The fallback below keeps c[0] from being read when the list is empty.
        EXPECT_EQ(c.size(), 1u);
        return c.empty() ? IntakeCandidate{} : c[0];
    };
    // Weight 0 counts as 0.05; a 10 ms note fills the table like a 100 ms one.
    EXPECT_EQ(single({{0.0, 1.0, 0.0f, 60}, {1.0, 1.0, 1.0f, 62}}, 0.5),
              single({{0.0, 1.0, 0.05f, 60}, {1.0, 1.0, 1.0f, 62}}, 0.5));
    EXPECT_EQ(single({{0.0, 0.01, 1.0f, 60}}, 1.0).chroma_score, single({{0.0, 0.1, 1.0f, 60}}, 1.0).chroma_score);
    // Half of the expected frames fall before the recording: they count but add nothing.
    const IntakeCandidate inside = single({{2.0, 0.9, 1.0f, 60}}, -1.0);
    // At offset -1 the event at 2.0 s lands on 1.0 to 1.9 s of the recording, while the one at 0
    // lands on -1.0 to -0.1 s. Both last equally long, so the score halves.
    const IntakeCandidate half = single({{0.0, 0.9, 1.0f, 60}, {2.0, 0.9, 1.0f, 60}}, -1.0);
    EXPECT_GT(inside.chroma_score, 0.9);
    EXPECT_NEAR(half.chroma_score, inside.chroma_score / 2.0, 0.02);
}

TEST(Intake, HugeOffsetRangesStayBounded) {
    std::vector<double> beats;
    for (int k = 0; k < 6; ++k) beats.push_back(1.0 + 0.5 * k);
    const std::vector<float> x = clicks_over_tone(beats, 5.0);
    std::vector<IntakeEvent> events;
    for (int k = 0; k < 6; ++k) events.push_back({0.5 * k, 0.4, 1.0f, 60});
    const std::vector<double> factors = {0.5, 1.0, 2.0};
    // A search over every lag of the range would never end; only lags near the events are tried.
    const std::vector<IntakeCandidate> found = analyse_intake(x, kRate, events, factors, -1e15, 1e15, true, 0.5);
    ASSERT_FALSE(found.empty());
    EXPECT_LT(found.size(), 3u * (8u + 600u));
    EXPECT_NEAR(found[0].offset, 1.0, 0.03);
    // Halving or doubling the tempo would space the events 0.25 or 1 s apart, which no longer
    // follows clicks every 0.5 s.
    EXPECT_EQ(found[0].tempo_factor, 1.0);
    // Offsets no event can reach give nothing rather than a table of every lag.
    EXPECT_TRUE(analyse_intake(x, kRate, events, factors, 1e12, 1e13, false, 0.0).empty());
    // Events scattered far apart in time only cost the lags near each of them.
    std::vector<IntakeEvent> scattered = events;
    // The first extra event lies far beyond any recording. The second starts long before it and
    // sounds right through it, on a note the tone does not contain. Neither may displace the
    // offset that the regular events agree on.
    scattered.push_back({1e300, 1.0, 1.0f, 60});
    scattered.push_back({-1e9, 1e12, 1.0f, 67});
    const std::vector<IntakeCandidate> spread = analyse_intake(x, kRate, scattered, factors, -1e300, 1e300, true, 0.5);
    ASSERT_FALSE(spread.empty());
    EXPECT_NEAR(spread[0].offset, 1.0, 0.03);
}

TEST(Intake, BarCandidatesAddOffsetsWholeBarsAway) {
    const std::vector<float> x = clicks_over_tone({1.0}, 6.0);
    const std::vector<IntakeEvent> events = {{0.0, 0.1, 1.0f, 60}};
    const std::vector<double> factors = {1.0};
    const std::vector<IntakeCandidate> without = analyse_intake(x, kRate, events, factors, 0.0, 5.0, false, 0.0);
    // With a bar of 2 s, the peak at the click, 1.0 s, also proposes 3.0 s. There is no click at
    // 3.0, so onsets alone would give no reason to offer it.
    const std::vector<IntakeCandidate> with = analyse_intake(x, kRate, events, factors, 0.0, 5.0, true, 2.0);
    EXPECT_GT(with.size(), without.size());
    for (double bar_away : {3.0}) {
        EXPECT_TRUE(std::any_of(with.begin(), with.end(), [&](const IntakeCandidate& c) {
            return std::fabs(c.offset - bar_away) < 0.05;
        }));
    }
}

}  // namespace
}  // namespace daw::analysis
