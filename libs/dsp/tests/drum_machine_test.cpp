/*
 * Checks the drum machine through its public calls: which keys sound, which hits choke others, and
 * how velocity and parameters shape a hit. Tests render with play and then inspect the samples or
 * the voice state; voices fill in the order of the hits, so voice(0) is the first one struck.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/drum_machine.hpp"
#include "dsp_test_signals.hpp"

namespace daw::dsp {
namespace {

// Renders n samples and returns the left channel, after checking that the right one is identical.
// Successive calls continue the same sound.
std::vector<float> play(DrumMachine& d, std::size_t n) {
    std::vector<float> left(n), right(n);
    d.render(left, right);
    EXPECT_EQ(left, right);
    return left;
}

TEST(DrumMachine, UnknownKeysAndSilentHitsPlayNothing) {
    DrumMachine d(44100);
    d.note_on(54, 1.0f);
    d.note_on(56, 1.0f);
    d.note_on(36, 0.0f);
    EXPECT_EQ(d.active_voices(), 0u);
    for (float v : play(d, 512)) ASSERT_EQ(v, 0.0f);
}

TEST(DrumMachine, ClosedHatChokesTheOpenHatButNotTheOtherWayRound) {
    DrumMachine d(44100);
    d.note_on(46, 1.0f);
    play(d, 100);
    d.note_on(42, 1.0f);
    EXPECT_TRUE(d.voice(0).choking);
    // 60 dB in 8 ms: 0.9806106 per sample; below 1e-4 after 471 samples, silent at the next.
    play(d, 470);
    EXPECT_TRUE(d.voice(0).active);
    EXPECT_NEAR(d.voice(0).choke_gain, std::pow(0.9806106, 470), 1e-7);
    play(d, 2);
    EXPECT_FALSE(d.voice(0).active);

    DrumMachine e(44100);
    e.note_on(42, 1.0f);
    e.note_on(46, 1.0f);
    EXPECT_FALSE(e.voice(0).choking);
}

TEST(DrumMachine, ChokeGroupsFollowTheKeyMap) {
    DrumMachine d(48000);
    d.note_on(49, 1.0f);
    d.note_on(57, 1.0f);  // crashes overlap
    EXPECT_FALSE(d.voice(0).choking);
    // These three hits take voices 2, 3 and 4.
    d.note_on(41, 1.0f);
    d.note_on(43, 1.0f);
    d.note_on(43, 1.0f);  // chokes the first 43 only
    EXPECT_FALSE(d.voice(2).choking);
    EXPECT_TRUE(d.voice(3).choking);
    EXPECT_FALSE(d.voice(4).choking);
}

TEST(DrumMachine, ClapBurstsAtElevenMillisecondSteps) {
    DrumMachine d(44100);
    d.set_param(14, 0.05);  // short tail
    d.note_on(39, 1.0f);
    const std::vector<float> out = play(d, 2000);
    const auto energy = [&](std::size_t from) {
        double sum = 0;
        for (std::size_t i = from; i < from + 20; ++i) sum += static_cast<double>(out[i]) * out[i];
        return sum;
    };
    // 11 ms at 44100 Hz is 485.1 samples, hence the three starts. The 20-sample window compared
    // with each begins 25 samples earlier and so ends 5 before the burst.
    for (std::size_t burst : {485u, 970u, 1455u}) {
        EXPECT_GT(energy(burst), 20.0 * energy(burst - 25)) << burst;
    }
}

TEST(DrumMachine, VelocityScalesTheLevelAndHitsKeepTheirSettings) {
    const auto peak_of = [](float velocity, double to_level) {
        // A new machine for each measurement, so no earlier hit adds to the peak.
        DrumMachine d(48000);
        d.set_param(26, to_level);
        d.note_on(36, velocity);
        double peak = 0;
        for (float v : play(d, 4800)) peak = std::max(peak, std::fabs(static_cast<double>(v)));
        return peak;
    };
    EXPECT_NEAR(peak_of(0.5f, 1.0) / peak_of(1.0f, 1.0), 0.5, 1e-6);
    EXPECT_NEAR(peak_of(0.5f, 0.0) / peak_of(1.0f, 0.0), 1.0, 1e-6);

    DrumMachine a(48000), b(48000);
    a.note_on(36, 1.0f);
    b.note_on(36, 1.0f);
    b.set_param(1, 120);  // a later tune change leaves the ringing kick alone
    EXPECT_EQ(play(a, 4800), play(b, 4800));
}

TEST(DrumMachine, KickRingsAtItsTune) {
    DrumMachine d(48000);
    d.set_param(3, 0);  // no pitch sweep
    d.set_param(4, 0);  // no click
    d.set_param(2, 2);
    d.note_on(36, 1.0f);
    const std::vector<float> out = play(d, 24000);
    // Only the middle half is measured, samples 6000 to 18000, about 13 cycles at 52 Hz, which
    // leaves out the onset.
    EXPECT_NEAR(testing::zero_crossing_hz(out, 48000), 52.0, 0.1);
}

}  // namespace
}  // namespace daw::dsp
