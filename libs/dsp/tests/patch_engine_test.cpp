/*
 * Plays compiled patches through the engine and checks the samples and the state of the voices. A
 * patch text is built into a runtime, the runtime is installed, and notes, controllers and
 * parameters then shape what each run of the voices produces. Voices keep their state between
 * runs, so consecutive blocks continue the same notes and the sample counts add up across calls.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/patch_engine.hpp"
#include "dsp_test_signals.hpp"

namespace daw::dsp {
namespace {

constexpr double kRate = 48000;

// If the text does not build, the failure is recorded and the engine comes back with no patch
// installed.
PatchEngine engine_with(const std::string& text) {
    PatchEngine e(kRate);
    auto rt = build_patch_runtime(text);
    EXPECT_TRUE(rt.has_value()) << (rt ? "" : rt.error().to_string());
    if (rt) e.install(std::move(*rt));
    e.set_param(1, 0.0);  // unity volume, so outputs read as the patch computes them
    return e;
}

// Returns only the left channel, and moves the voices on by n samples.
std::vector<float> play(PatchEngine& e, std::size_t n) {
    std::vector<float> left(n), right(n);
    e.run_patch_voices(left, right);
    return left;
}

TEST(PatchEngine, NodeOperationsFollowTheirDefinitions) {
    struct Case {
        std::string patch;
        std::vector<float> first;  // the first samples of a note at key 69
    };
    // 12000 Hz is a quarter of the sample rate, so phasor steps by 0.25 and tri repeats every four
    // samples. In the last row both divisions by zero give 0, leaving max(0, 3) + min(3, 0) = 3.
    for (const Case& c : std::vector<Case>{
             {"out = decay(0)", {1, 0, 0}},
             {"out = adsr(0, 1s, 0.5, 1s)", {1}},
             {"out = square(0, 0)", {1, 1}},
             {"out = phasor(12000)", {0, 0.25f, 0.5f, 0.75f, 0}},
             {"out = tri(12000)", {0, 1, 0, -1, 0}},
             {"out = max(pitch / 0, 3) + min(3, 1 / 0)", {3}},
         }) {
        PatchEngine e = engine_with(c.patch);
        e.note_on(69, 1.0f);
        const std::vector<float> out = play(e, c.first.size());
        for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_NEAR(out[i], c.first[i], 2e-6f) << c.patch << " #" << i;
    }
}

TEST(PatchEngine, CombDelayIsLimitedToATenthOfASecond) {
    for (const std::string freq : {"5", "0"}) {
        // decay(0) is a single-sample impulse, so each later peak is an echo. 5 Hz would need a
        // delay of 9600 samples and 0 Hz an endless one; both are held to 4800, and the feedback
        // halves each pass.
        PatchEngine e = engine_with("out = comb(decay(0), " + freq + ", 0.5, 0)");
        e.note_on(60, 1.0f);
        const std::vector<float> out = play(e, 9601);
        EXPECT_EQ(out[0], 1.0f);
        EXPECT_EQ(out[4799], 0.0f);
        EXPECT_FLOAT_EQ(out[4800], 0.5f) << freq;
        EXPECT_FLOAT_EQ(out[9600], 0.25f) << freq;
    }
}

TEST(PatchEngine, PlaysInTuneAndMacrosReachTheirRegisters) {
    PatchEngine e = engine_with("param m = 0.5\nout = sine(pitch) * m");
    e.note_on(69, 1.0f);
    std::vector<float> out = play(e, 48000);
    EXPECT_NEAR(testing::zero_crossing_hz(out, kRate), 440.0, 0.05);
    EXPECT_NEAR(testing::rms_of(out), 0.5 / std::sqrt(2.0), 1e-3);
    // Parameter 1 is the volume, so the first macro is parameter 2.
    e.set_param(2, 0.25);
    out = play(e, 48000);
    EXPECT_NEAR(testing::rms_of(out), 0.25 / std::sqrt(2.0), 1e-3);
}

TEST(PatchEngine, NonFiniteOutputDropsOnlyThatVoice) {
    // Key 60 takes the root of -1, which is NaN; key 62 takes the root of 1 and gives 0.1. Mixed
    // in, the NaN would have spoiled the sum.
    PatchEngine e = engine_with("out = pow(key - 61, 0.5) * 0.1");
    e.note_on(60, 1.0f);
    e.note_on(62, 1.0f);
    const std::vector<float> out = play(e, 16);
    EXPECT_FALSE(e.voice(0).active);
    EXPECT_TRUE(e.voice(1).active);
    EXPECT_FLOAT_EQ(out[15], 0.1f);
}

TEST(PatchEngine, MonoPatchGlidesWithoutRestartingItsEnvelope) {
    PatchEngine e = engine_with("voices = 1\nglide = 40ms\nout = key");
    e.note_on(60, 1.0f);
    play(e, 4800);
    e.note_on(64, 1.0f);
    std::vector<float> out = play(e, 1920);
    EXPECT_GT(out[0], 60.0f);
    EXPECT_LT(out[0], 60.02f);
    // 60 dB is a factor of 0.001, so of the gap of 4 semitones 0.004 is left after 1920 samples.
    EXPECT_NEAR(out[1919], 64.0f - 4.0f * 0.001f, 1e-4f);  // 60 dB closer after 40 ms
    EXPECT_FALSE(e.voice(1).active);

    PatchEngine env = engine_with("voices = 1\nglide = 40ms\nout = ad(0, 1s)");
    env.note_on(60, 1.0f);
    const float before = play(env, 4800).back();
    env.note_on(64, 1.0f);
    out = play(env, 1);
    // A restarted envelope would jump back to its peak, above the level reached after 0.1 s of
    // decay.
    EXPECT_LT(out[0], before);  // the fresh flag is not set again: no new attack
}

TEST(PatchEngine, PolyphonicPatchesNeverGlide) {
    PatchEngine e = engine_with("voices = 4\nglide = 1s\nout = key");
    e.note_on(60, 1.0f);
    e.note_on(64, 1.0f);
    std::vector<float> left(1), right(1);
    e.run_patch_voices(left, right);
    // The voices are summed: 60 + 64. With a glide, the second would still be near 60 on its first
    // sample.
    EXPECT_EQ(left[0], 124.0f);
}

TEST(PatchEngine, PedalKeepsTheGateOpenAndReleasedVoicesEndWhenQuiet) {
    PatchEngine e = engine_with("out = gate");
    e.control_change(64, 1.0f);
    e.note_on(60, 1.0f);
    e.note_off(60);
    EXPECT_EQ(play(e, 4).back(), 1.0f);
    e.control_change(64, 0.0f);
    EXPECT_EQ(play(e, 4).back(), 0.0f);
    // Together with the 4 samples above this makes 2399 silent ones, one short of the 2400 (50 ms)
    // after which a released voice ends.
    play(e, 2400 - 5);
    EXPECT_TRUE(e.voice(0).active);
    play(e, 2);
    EXPECT_FALSE(e.voice(0).active);
}

TEST(PatchEngine, InstallingAProgramSilencesEveryVoice) {
    PatchEngine e = engine_with("out = 0.5");
    e.note_on(60, 1.0f);
    EXPECT_EQ(e.active_voices(), 1u);
    // The result is dereferenced unchecked, so this text must build. install hands back the
    // runtime it replaced, leaving its lifetime to the caller.
    auto old = e.install(std::move(*build_patch_runtime("out = 0.25")));
    EXPECT_NE(old, nullptr);
    EXPECT_EQ(e.active_voices(), 0u);
    e.note_on(60, 1.0f);
    EXPECT_FLOAT_EQ(play(e, 1)[0], 0.25f);
}

}  // namespace
}  // namespace daw::dsp
