/*
 * These tests play notes on a SynthEngine and check both the state of its voices and the sound it
 * renders. Note, controller and parameter calls change the state at once, while envelopes, glides
 * and ramps move on only as samples are rendered, so the tests use the render length as their
 * clock. Parameters are addressed by number, and many checks compare exact values because the
 * engine has to clamp, round or hold a setting in one definite way.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/synth_engine.hpp"
#include "dsp_test_signals.hpp"

namespace daw::dsp {
namespace {

struct Stereo {
    std::vector<float> left, right;
};

// Moves the engine forward by n samples, so calling it for the sound or just to let time pass has
// the same effect on the voices. At 48000 Hz, 4800 samples are 0.1 s.
Stereo render(SynthEngine& e, std::size_t n) {
    Stereo s{std::vector<float>(n), std::vector<float>(n)};
    e.render(s.left, s.right);
    return s;
}

SynthEngine sine_synth(double rate = 48000) {
    SynthEngine e(rate);
    e.set_param(1, 2);       // sine
    e.set_param(11, 20000);  // filter open
    return e;
}

TEST(SynthEngine, PlaysTheKeysPitchAndClampsVelocity) {
    SynthEngine e = sine_synth();
    // Key 69 is the 440 Hz reference, and the velocity above 1 must be stored as 1.
    e.note_on(69, 1.5f);
    EXPECT_EQ(e.voice(0).velocity, 1.0f);
    const Stereo s = render(e, 48000);
    EXPECT_NEAR(testing::zero_crossing_hz(s.left, 48000), 440.0, 0.05);
    EXPECT_EQ(s.left, s.right);
    e.note_on(69, 0.0f);  // a velocity of 0 is a note-off
    EXPECT_FALSE(e.voice(0).gate);
    EXPECT_EQ(e.voice(0).amp_stage, kEnvRelease);
}

TEST(SynthEngine, SettingsFollowTheParameters) {
    SynthEngine e(44100);
    // Three ways of repairing a value follow: 50000 is clamped to 20000, 3.6 is rounded to 4, and
    // a NaN becomes 8 instead of leaving the 4 in place.
    e.set_param(11, 50000);
    EXPECT_EQ(e.param(11), 20000.0);
    e.set_param(27, 3.6);
    EXPECT_EQ(e.param(27), 4.0);
    e.set_param(27, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(e.param(27), 8.0);
    const SynthSettings before = e.settings();
    // Writing back a value that was just read must leave the derived settings exactly as they
    // were.
    e.set_param(12, e.param(12));
    EXPECT_EQ(e.settings(), before);
    EXPECT_FLOAT_EQ(e.settings().volume_gain, 0.5011872f);
    e.set_param(16, 0);
    // With an attack of 0 the step is 1, so the envelope is full after a single sample and no
    // division by zero arises.
    EXPECT_EQ(e.settings().amp_attack_step, 1.0f);
    e.set_param(10, 1);
    e.set_param(12, 0);
    EXPECT_FLOAT_EQ(e.settings().filter_damping, 0.7653669f);
    e.set_param(33, -48);
    // The bottom of the volume range is true silence, not the small rest that a decibel formula
    // would leave (10^(-48/20) is about 0.004).
    EXPECT_EQ(e.settings().volume_gain, 0.0f);
}

TEST(SynthEngine, SeventeenthNoteTakesTheQuietestReleasingVoiceElseTheOldest) {
    SynthEngine e(48000);
    e.set_param(27, 16);
    // Key 40 + k lands in voice k, which is how the voice numbers below are found.
    for (std::uint8_t k = 0; k < 16; ++k) e.note_on(40 + k, 1.0f);
    render(e, 2000);
    e.note_on(70, 1.0f);  // all held: the oldest (voice 0) is taken
    EXPECT_EQ(e.voice(0).key, 70);
    e.note_off(45);  // voice 5
    e.note_off(47);  // voice 7, released later so it is louder
    render(e, 2000);
    // Key 48 is in voice 8 and is released 2000 samples after voice 5. When note 71 arrives it has
    // faded for only 100 samples, so it is not the quietest.
    e.note_off(48);
    render(e, 100);
    e.note_on(71, 1.0f);
    EXPECT_EQ(e.voice(5).key, 71);
}

TEST(SynthEngine, RetriggerKeepsTheVoiceAndItsEnvelopeLevel) {
    SynthEngine e(48000);
    e.set_param(16, 0.5);  // slow attack
    e.note_on(60, 1.0f);
    render(e, 4800);
    // The slow attack is still rising here, so a restart from zero would show in the comparison
    // below, and would be heard as a jump.
    const float level = e.voice(0).amp_level;
    ASSERT_GT(level, 0.05f);
    e.note_on(60, 1.0f);
    EXPECT_EQ(e.voice(0).amp_level, level);
    EXPECT_EQ(e.voice(0).amp_stage, kEnvAttack);
    EXPECT_FALSE(e.voice(1).active);
}

TEST(SynthEngine, MonoModeGlidesLegatoAndReleasesAfterTheLastKey) {
    SynthEngine e(48000);
    e.set_param(27, 1);
    e.set_param(28, 0.01);
    e.note_on(60, 1.0f);
    e.note_on(64, 1.0f);
    e.note_on(67, 1.0f);
    render(e, 4800);
    // The glide must arrive at the key exactly, not just come near it, well within the 0.1 s
    // rendered.
    EXPECT_EQ(e.voice(0).pitch, 67.0f);
    e.note_off(67);
    // Releasing the newest key returns to the one pressed before it that is still down. Key 60 is
    // held too, so the gate stays open until that key goes up as well.
    EXPECT_EQ(e.voice(0).key, 64);
    EXPECT_TRUE(e.voice(0).gate);
    EXPECT_EQ(e.voice(0).amp_stage, kEnvDecay);  // not retriggered
    render(e, 4800);
    EXPECT_EQ(e.voice(0).pitch, 64.0f);
    e.note_off(64);
    EXPECT_TRUE(e.voice(0).gate);
    e.note_off(60);
    EXPECT_FALSE(e.voice(0).gate);
    EXPECT_EQ(e.voice(0).amp_stage, kEnvRelease);
    EXPECT_FALSE(e.voice(1).active);
}

TEST(SynthEngine, SustainPedalHoldsUntilItGoesUp) {
    SynthEngine e(48000);
    e.control_change(64, 1.0f);
    e.note_on(60, 1.0f);
    e.note_off(60);
    EXPECT_TRUE(e.voice(0).sustained);
    // Nothing has been rendered yet, so the envelope is still in its attack; the note-off only
    // marked the voice as sustained. Raising the pedal then starts the release.
    EXPECT_EQ(e.voice(0).amp_stage, kEnvAttack);
    e.control_change(64, 0.0f);
    EXPECT_FALSE(e.voice(0).sustained);
    EXPECT_EQ(e.voice(0).amp_stage, kEnvRelease);
}

TEST(SynthEngine, ZeroSustainEndsTheVoiceAfterTheDecay) {
    SynthEngine e(48000);
    e.set_param(18, 0);
    e.set_param(17, 0.01);
    e.note_on(60, 1.0f);
    render(e, 48000);
    // The key is never released: the voice frees itself once its level has decayed to nothing.
    EXPECT_FALSE(e.voice(0).active);
}

TEST(SynthEngine, StereoSpreadOnlyWithAnAudibleSecondOscillator) {
    SynthEngine e(48000);
    e.note_on(60, 1.0f);
    Stereo s = render(e, 2048);
    EXPECT_EQ(s.left, s.right);
    e.set_param(3, 0.5);
    e.set_param(30, 1.0);
    // The same note sounds on through both renders, so the two new settings alone make the
    // channels differ.
    s = render(e, 2048);
    EXPECT_NE(s.left, s.right);
}

TEST(SynthEngine, VolumeChangesRampOverSixtyFourSamples) {
    SynthEngine e = sine_synth();
    e.set_param(16, 0);
    e.set_param(17, 10);
    e.set_param(18, 1);
    e.note_on(69, 1.0f);
    render(e, 4800);
    e.set_param(33, 12);  // about four times louder
    Stereo s = render(e, 4800);
    // The reference has the new volume from the start and has played for just as long, so both
    // oscillators stand at the same phase and only the ramp can tell them apart.
    SynthEngine reference = sine_synth();
    reference.set_param(16, 0);
    reference.set_param(17, 10);
    reference.set_param(18, 1);
    reference.set_param(33, 12);
    reference.note_on(69, 1.0f);
    render(reference, 4800);
    const Stereo r = render(reference, 4800);
    // From sample 64 on the ramp is over and the signals must agree. Sample 62 is still inside it,
    // hence quieter than the reference and different from it.
    for (std::size_t i = 64; i < 4800; ++i) ASSERT_FLOAT_EQ(s.left[i], r.left[i]) << i;
    EXPECT_LT(std::fabs(s.left[62]), std::fabs(r.left[62]) + 1e-6f);
    EXPECT_NE(s.left[62], r.left[62]);
}

TEST(SynthEngine, CutoffStaysBelowTheNyquistLimit) {
    // 20000 Hz at 44.1 kHz is limited to 19845 Hz: the filter stays stable and the output finite.
    SynthEngine e(44100);
    e.set_param(11, 20000);
    e.set_param(12, 1);
    e.note_on(100, 1.0f);
    const Stereo s = render(e, 44100);
    for (float v : s.left) ASSERT_TRUE(std::isfinite(v));
    // Rules out a silent output, which would pass the finiteness check as well.
    EXPECT_GT(testing::rms_of(s.left), 0.01);
}

TEST(SynthEngine, ControllersCutAndReleaseAllVoices) {
    SynthEngine e(48000);
    e.note_on(60, 1.0f);
    e.note_on(64, 1.0f);
    e.control_change(123, 1.0f);
    EXPECT_FALSE(e.voice(0).gate);
    EXPECT_EQ(e.voice(1).amp_stage, kEnvRelease);
    // Controller 123 only starts the releases, while 120 ends the voices at once. Not even a tail
    // may be left in the samples that follow.
    e.control_change(120, 1.0f);
    EXPECT_EQ(e.active_voices(), 0u);
    const Stereo s = render(e, 256);
    for (float v : s.left) ASSERT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace daw::dsp
