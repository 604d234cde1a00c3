/*
 * Plays notes on the three instruments and measures the sound that comes out. Each test activates
 * fresh instances, sends events through Plugin and checks the returned samples with the helpers
 * below: first_sound for timing, rms for level and median_pitch for tuning. Where the event's
 * sample matters, the expected index is exact; levels and pitches have tolerances. Sample ranges
 * depend on the rate given to activate, so changing a rate means working them out again.
 */
#include <algorithm>
#include <string>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/pitch_track.hpp"
#include "clap_test_host.hpp"

namespace orvo_instruments::testing {
namespace {

// Covers from up to but not including to, which must be larger than from, as the sum is divided by
// their difference.
double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Gives the length of x when all samples are zero, so 64 from a 64-frame block means silence.
// Samples the plug-in left unwritten hold the host's 7.0 and would count as sound.
std::size_t first_sound(const std::vector<float>& x) {
    return static_cast<std::size_t>(std::find_if(x.begin(), x.end(), [](float v) { return v != 0.0f; }) - x.begin());
}

double median_pitch(const std::vector<float>& x, std::uint32_t rate) {
    auto analysis = daw::analysis::track_pitch(x, rate, daw::analysis::PitchOptions{});
    EXPECT_TRUE(analysis.has_value());
    std::vector<double> hz;
    for (const auto& frame : analysis->frames) {
        // Frames without a detected pitch are left out, and the check below demands that more than
        // half have one, so a few lucky frames can't pass for a tone.
        if (frame.hz) hz.push_back(*frame.hz);
    }
    EXPECT_GT(hz.size(), analysis->frames.size() / 2);
    std::sort(hz.begin(), hz.end());
    // For an even count this takes the upper of the two middle values: index 2 of 4. The 0.0 for
    // an empty list makes the caller's comparison fail instead of reading past the end.
    return hz.empty() ? 0.0 : hz[hz.size() / 2];
}

TEST(InstrumentsPlaying, SynthesizerPlaysA4At440Hz) {
    Bundle bundle;
    // Two rates show that the pitch is worked out from the rate: an oscillator fixed to one of
    // them would be almost 9 % off at the other.
    for (double rate : {44100.0, 48000.0}) {
        Plugin synth(bundle, "com.plovatek.synth");
        ASSERT_TRUE(synth.activate(rate, 512));
        const Block b = synth.play(static_cast<std::size_t>(rate), {note_on(0, 69, 1.0)});
        EXPECT_NEAR(median_pitch(b.left, static_cast<std::uint32_t>(rate)), 440.0, 1.0) << rate;
        EXPECT_GT(rms(b.left, 4800, 9600), 0.05);
    }
}

TEST(InstrumentsPlaying, EventsTakeEffectAtTheirSample) {
    Bundle bundle;
    Plugin synth(bundle, "com.plovatek.synth");
    ASSERT_TRUE(synth.activate(48000, 256));
    Block b;
    // Noise, so that the first sample of the note is not a zero of the waveform.
    ASSERT_EQ(synth.process_raw(256, {param(0, 1, 3), note_on(100, 60, 1.0)}, b), CLAP_PROCESS_CONTINUE);
    // Samples 0 to 99 are exactly zero, so the note starts neither early nor at the block's start.
    EXPECT_EQ(first_sound(b.left), 100u);
    EXPECT_EQ(b.left, b.right);

    // An event at or beyond the block's end is applied; nothing is rendered for it.
    Plugin late(bundle, "com.plovatek.synth");
    ASSERT_TRUE(late.activate(48000, 256));
    ASSERT_EQ(late.process_raw(64, {param(0, 1, 3), note_on(300, 60, 1.0)}, b), CLAP_PROCESS_CONTINUE);
    // 64 is the block length: the note at 300 has made no sound yet. It sounds from sample 0 of
    // the next block, so its time is not carried over as a remaining delay.
    EXPECT_EQ(first_sound(b.left), 64u);
    ASSERT_EQ(late.process_raw(64, {}, b), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(first_sound(b.left), 0u);
}

TEST(InstrumentsPlaying, VelocityScalesTheLevelAndReleaseFadesOut) {
    Bundle bundle;
    // A new instance for each velocity keeps one note's tail out of the other's measurement. The
    // second half of the sound is measured, after the attack.
    const auto level_at = [&](double velocity) {
        Plugin synth(bundle, "com.plovatek.synth");
        EXPECT_TRUE(synth.activate(48000, 512));
        const Block b = synth.play(24000, {note_on(0, 57, velocity)});
        return rms(b.left, 12000, 24000);
    };
    // Half the velocity gives half the amplitude, so the scaling is linear.
    EXPECT_NEAR(level_at(0.5) / level_at(1.0), 0.5, 0.01);

    Plugin synth(bundle, "com.plovatek.synth");
    ASSERT_TRUE(synth.activate(48000, 480));
    const double sustained = rms(synth.play(9600, {note_on(0, 60, 1.0)}).left, 4800, 9600);
    // MIDI note-on with velocity 0 releases; Amp Release 0.15 s is a fall of 60 dB.
    const Block after = synth.play(14400, {midi(0, 0x90, 60, 0)});
    // 0.15 s is 7200 samples at 48 kHz, so the level should be about 60 dB down here. The limit of
    // 45 dB, a factor of about 0.0056, leaves some room.
    EXPECT_LT(rms(after.left, 7200, 7680), sustained * std::pow(10.0, -45.0 / 20.0));
    // The first 480 samples are 10 ms, in which the release falls by 4 dB to about 0.63 of the
    // level. An abrupt cut would fail here.
    EXPECT_GT(rms(after.left, 0, 480), sustained * 0.5);
}

TEST(InstrumentsPlaying, OutputPortsAreChecked) {
    Bundle bundle;
    Plugin synth(bundle, "com.plovatek.synth");
    ASSERT_TRUE(synth.activate(48000, 256));
    Block b;
    // The first call offers only 64-bit buffers and the second no port at all; both must fail as
    // an error without writing through the null pointers.
    EXPECT_EQ(synth.process_raw(64, {note_on(0, 60, 1.0)}, b, 2, true), CLAP_PROCESS_ERROR);
    EXPECT_EQ(synth.process_raw(64, {}, b, 2, false, true), CLAP_PROCESS_ERROR);
    // Reported from the main thread, on the callback each failed block asks for.
    EXPECT_EQ(synth.logs, (std::vector<std::string>{"3: expected f32 audio", "3: no main audio output"}));

    // A one-channel port gets the left channel.
    ASSERT_EQ(synth.process_raw(256, {note_on(0, 60, 1.0)}, b, 1), CLAP_PROCESS_CONTINUE);
    EXPECT_GT(rms(b.left, 0, 256), 0.01);
    // The right buffer still holds the host's fill value, so the plug-in wrote no second channel.
    EXPECT_EQ(b.right[0], 7.0f);
}

TEST(InstrumentsPlaying, MidiAndNoteEventsReachTheEngines) {
    Bundle bundle;
    Plugin drums(bundle, "com.plovatek.drums");
    ASSERT_TRUE(drums.activate(48000, 1024));
    // 0x99 is a note-on on MIDI channel 10. The one at 500 has velocity 0 and so counts as a
    // note-off.
    Block b = drums.play(1024, {midi(300, 0x99, 36, 100), note_off(400, 36), midi(500, 0x99, 38, 0)});
    EXPECT_EQ(first_sound(b.left), 300u);
    EXPECT_GT(rms(b.left, 900, 1024), 0.01);  // note-offs do not stop a drum

    Plugin synth(bundle, "com.plovatek.synth");
    ASSERT_TRUE(synth.activate(48000, 1024));
    synth.play(1024, {note_on(0, 60, 1.0), note_on(0, 64, 1.0)});
    b = synth.play(48000, {note_off(0, -1)});  // all notes off
    // About 0.83 s after the release both notes have died away, though the note-off named neither
    // key.
    EXPECT_LT(rms(b.left, 40000, 48000), 1e-6);
}

TEST(InstrumentsPlaying, DrumHitsLandOnTheirSamples) {
    Bundle bundle;
    Plugin drums(bundle, "com.plovatek.drums");
    ASSERT_TRUE(drums.activate(44100, 4096));
    const std::vector<std::uint32_t> times{0, 1000, 2500};
    std::vector<Event> hits;
    for (std::uint32_t t : times) hits.push_back(note_on(t, 42, 1.0));
    const Block b = drums.play(4096, hits);
    EXPECT_EQ(first_sound(b.left), 0u);
    for (std::uint32_t t : times) {
        EXPECT_NE(b.left[t], 0.0f) << t;
        // Sample 0 has no predecessor to compare with. For later hits, a jump to more than three
        // times the sample before it shows a new hit and not the tail of the last one.
        if (t > 0) {
            EXPECT_GT(std::fabs(b.left[t]), 3.0f * std::fabs(b.left[t - 1])) << t;
        }
    }

    // A clap bursts every 485 samples at 44.1 kHz.
    Plugin clap(bundle, "com.plovatek.drums");
    ASSERT_TRUE(clap.activate(44100, 4096));
    const Block c = clap.play(2000, {note_on(0, 39, 1.0)});
    // Compares the 20 samples from each burst on with 20 that end 5 samples before it, so a burst
    // that comes slightly early does not raise the quiet side.
    for (std::size_t burst : {485u, 970u, 1455u}) EXPECT_GT(rms(c.left, burst, burst + 20), 4.0 * rms(c.left, burst - 25, burst - 5));
}

TEST(InstrumentsPlaying, PatchInstrumentPlaysItsDefaultPatchAndLoadedTexts) {
    Bundle bundle;
    Plugin patch(bundle, "com.plovatek.patch");
    ASSERT_TRUE(patch.activate(48000, 1024));
    Block b = patch.play(48000, {note_on(0, 69, 1.0)});
    EXPECT_NEAR(median_pitch(b.left, 48000), 440.0 * 1.0015, 1.5);  // two saws, 0.3 % apart

    // A new text sounds from the next block, with the old notes cut.
    const std::string text = "out = sine(pitch * 2) * adsr(1ms, 1s, 1, 10ms) * 0.5";
    const auto with_text = [&](const std::string& t) {
        std::vector<std::uint8_t> bytes{'P', 'V', 'I', '1', 0, 0, 0, 0, 'P', 'V', 'P', '1'};
        const auto n = static_cast<std::uint32_t>(t.size());
        // The length goes in front of the text, lowest byte first: 300 would be stored as 44, 1,
        // 0, 0.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
        bytes.insert(bytes.end(), t.begin(), t.end());
        return bytes;
    };
    ASSERT_TRUE(patch.load(with_text(text)));
    b = patch.play(1024);
    // The first note was never released, so silence here shows that loading cut it.
    EXPECT_LT(rms(b.left, 0, 1024), 1e-6);
    b = patch.play(48000, {note_on(0, 57, 1.0)});
    // Key 57 is 220 Hz and the text doubles the pitch, so 440 Hz also proves that the new text is
    // the one playing.
    EXPECT_NEAR(median_pitch(b.left, 48000), 440.0, 1.0);

    // A text that does not compile is refused and logged, and the previous one goes on playing:
    // the same key gives 440 Hz again.
    EXPECT_FALSE(patch.load(with_text("out = nonsense(")));
    EXPECT_EQ(patch.logs.back(), "3: the patch does not compile");
    b = patch.play(48000, {note_on(0, 57, 1.0)});
    EXPECT_NEAR(median_pitch(b.left, 48000), 440.0, 1.0);
}

}  // namespace
}  // namespace orvo_instruments::testing
