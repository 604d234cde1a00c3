/*
 * Drives metronome_process over chosen stretches of song frames and checks where clicks start, how
 * they sound and when they end. Some tests go through a helper that feeds one sample at a time and
 * lists the click starts; others render blocks and compare the samples. The settings are filled in
 * before processing, while the sounding click lives in the Metronome and carries over from call to
 * call. Successive calls therefore need the same object and consecutive frame positions.
 */
#include "engine/metronome.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace daw::engine {
namespace {

struct ClickStart {
    std::uint64_t frame;
    float pitch_hz;
    float amplitude;
};

// Runs the metronome one sample at a time and notes every click as it starts.
std::vector<ClickStart> clicks(Metronome m, std::uint64_t from, std::uint64_t count, std::uint32_t rate, double tempo) {
    // The metronome came in by value, so the caller's copy keeps its settings and has no click
    // under way; a test can change a setting and run it again.
    std::vector<ClickStart> out;
    for (std::uint64_t f = from; f < from + count; ++f) {
        float l = 0.0f, r = 0.0f;
        metronome_process(m, f, rate, tempo, std::span<float>(&l, 1), std::span<float>(&r, 1));
        // The index counts the samples played of the current click, so it is 1 only just after the
        // first one.
        if (m.click.sounding && m.click.index == 1) {
            EXPECT_EQ(l, 0.0f);  // every click starts from 0
            // The phase step is 2 pi x pitch / rate, and this turns it back into Hz.
            out.push_back({f, static_cast<float>(m.click.phase_step * rate / (2.0 * std::numbers::pi)), m.click.amplitude});
        }
    }
    return out;
}

Metronome enabled(std::uint8_t numerator, std::uint8_t denominator, std::uint8_t subdivisions = 1) {
    Metronome m = new_metronome(numerator, denominator);
    m.settings.enabled = true;
    m.settings.subdivisions = subdivisions;
    return m;
}

TEST(Metronome, BeatsOfFourFourWithAccentedDownbeats) {
    // At 120 BPM a beat lasts 48000 x 60 / 120 = 24000 frames, so 100000 frames hold clicks at 0,
    // 24000, 48000, 72000 and 96000. Clicks 0 and 4 are downbeats; the accent changes the pitch
    // but not the amplitude.
    const auto c = clicks(enabled(4, 4), 0, 100000, 48000, 120.0);
    ASSERT_EQ(c.size(), 5u);
    for (std::size_t k = 0; k < c.size(); ++k) {
        EXPECT_EQ(c[k].frame, 24000 * k);
        EXPECT_NEAR(c[k].pitch_hz, k % 4 == 0 ? 1500.0f : 1000.0f, 0.01f) << k;
        EXPECT_EQ(c[k].amplitude, 0.5f);
    }
    Metronome plain = enabled(4, 4);
    plain.settings.accent = false;
    EXPECT_NEAR(clicks(plain, 0, 10, 48000, 120.0)[0].pitch_hz, 1000.0f, 0.01f);
}

TEST(Metronome, SubdivisionsAndCompoundMeter) {
    const auto eighths = clicks(enabled(4, 4, 2), 0, 50000, 48000, 120.0);
    ASSERT_EQ(eighths.size(), 5u);
    for (std::size_t k = 0; k < eighths.size(); ++k) {
        EXPECT_EQ(eighths[k].frame, 12000 * k);
        // Clicks between the beats play at half level and never take the accent pitch.
        EXPECT_EQ(eighths[k].amplitude, k % 2 ? 0.25f : 0.5f);
        if (k % 2) {
            EXPECT_NEAR(eighths[k].pitch_hz, 1000.0f, 0.01f);
        }
    }
    // 6/8: eighth-note beats, the accent every six.
    const auto six_eight = clicks(enabled(6, 8), 0, 150000, 48000, 120.0);
    // An eighth is half of the 24000-frame quarter, so clicks fall at 0, 12000 and so on up to
    // 144000, which makes 13.
    ASSERT_EQ(six_eight.size(), 13u);
    for (std::size_t k = 0; k < six_eight.size(); ++k) {
        EXPECT_EQ(six_eight[k].frame, 12000 * k);
        EXPECT_NEAR(six_eight[k].pitch_hz, k % 6 == 0 ? 1500.0f : 1000.0f, 0.01f) << k;
    }
    // 0 subdivisions count as 1, above 4 as 4.
    EXPECT_EQ(clicks(enabled(4, 4, 0), 0, 30000, 48000, 120.0).size(), 2u);
    // Four subdivisions put clicks 6000 frames apart, five of them in 30000 frames; nine would
    // have given twelve.
    EXPECT_EQ(clicks(enabled(4, 4, 9), 0, 30000, 48000, 120.0).size(), 5u);
}

TEST(Metronome, GridStartsAtTheSongStartAndRoundsHalvesAway) {
    // 44100 Hz at 100 BPM: 26460 frames a beat; 3 subdivisions make 8820.
    const auto c = clicks(enabled(4, 4, 3), 8000, 20000, 44100, 100.0);
    // The window covers frames 8000 to 27999 and catches 8820, 17640 and 26460. Counting from the
    // window's start instead would shift them all.
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].frame, 8820u);
    EXPECT_EQ(c[2].frame, 26460u);
    // 48000 Hz at 137 BPM with 4 subdivisions: 5255.47.. frames apart. The second click's time
    // 10510.95 rounds up onto the first frame of a block, which must still play it.
    const auto odd = clicks(enabled(4, 4, 4), 5000, 6000, 48000, 137.0);
    ASSERT_EQ(odd.size(), 2u);
    EXPECT_EQ(odd[0].frame, 5255u);
    EXPECT_EQ(odd[1].frame, 10511u);  // 10510.95 rounds up
}

TEST(Metronome, LimitsPitchAndLevel) {
    Metronome m = enabled(4, 4);
    // The pitch is held between 100 and 8000 Hz and the gain between 0 and 2. A click with gain 0
    // still starts, so it is still listed.
    m.settings.accent_hz = 20000.0f;
    m.settings.gain = 5.0f;
    auto c = clicks(m, 0, 10, 48000, 120.0);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_NEAR(c[0].pitch_hz, 8000.0f, 0.01f);
    EXPECT_EQ(c[0].amplitude, 2.0f);
    m.settings.accent_hz = 1.0f;
    m.settings.gain = -1.0f;
    c = clicks(m, 0, 10, 48000, 120.0);
    EXPECT_NEAR(c[0].pitch_hz, 100.0f, 0.01f);
    EXPECT_EQ(c[0].amplitude, 0.0f);
}

TEST(Metronome, AddsNothingWhenClicksWouldCrowd) {
    // At 1000 BPM and 200 Hz a sixteenth is 3 frames, and four subdivisions leave 0.75 frames
    // between clicks. NaN and 0 give no usable spacing at all.
    for (double tempo : {1000.0, std::nan(""), 0.0}) {
        Metronome m = enabled(4, 16, 4);
        m.click.sounding = true;  // a sounding click is neither continued nor ended
        m.click.click_length = 100;
        m.click.amplitude = 1.0f;
        m.click.phase_step = 0.1f;
        std::vector<float> l(64, 0.0f), r(64, 0.0f);
        metronome_process(m, 0, 200, tempo, l, r);
        EXPECT_EQ(l, std::vector<float>(64, 0.0f)) << tempo;
        EXPECT_TRUE(m.click.sounding);
        EXPECT_EQ(m.click.index, 0u);
    }
}

TEST(Metronome, ClickRingsOnAcrossBlocksAndStopsWhenDisabled) {
    Metronome whole = enabled(4, 4);
    std::vector<float> l(24100, 0.0f), r(24100, 0.0f);
    metronome_process(whole, 0, 48000, 120.0, l, r);

    Metronome split = enabled(4, 4);
    // The click at 24000 starts 10 samples before the end of the first block.
    std::vector<float> a(24010, 0.0f), b(90, 0.0f), ra(24010), rb(90);
    metronome_process(split, 0, 48000, 120.0, a, ra);
    metronome_process(split, 24010, 48000, 120.0, b, rb);
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_EQ(a, l);
    EXPECT_EQ(l, r);
    EXPECT_NE(l[24050], 0.0f);
    // Attack then exponential decay: 24 samples in, the envelope is full.
    EXPECT_NEAR(l[24], std::sin(24 * 2.0 * std::numbers::pi * 1500.0 / 48000.0) * 0.5 * std::exp(-24.0 / 576.0), 1e-4);

    // The click from 24000 is only 100 samples old here, so disabling has to cut it off at once
    // rather than let it ring out.
    ASSERT_TRUE(split.click.sounding);
    split.settings.enabled = false;
    std::vector<float> c(16, 0.0f), rc(16, 0.0f);
    metronome_process(split, 24100, 48000, 120.0, c, rc);
    EXPECT_FALSE(split.click.sounding);
    EXPECT_EQ(c, std::vector<float>(16, 0.0f));
}

TEST(Metronome, ClickEndsAfterSixtyMilliseconds) {
    Metronome m = enabled(4, 4);
    std::vector<float> l(3000, 0.0f), r(3000, 0.0f);
    metronome_process(m, 0, 48000, 120.0, l, r);
    EXPECT_FALSE(m.click.sounding);
    // 60 ms at 48000 Hz are 2880 samples, so index 2879 is the click's last.
    EXPECT_NE(l[2879], 0.0f);
    EXPECT_EQ(l[2880], 0.0f);
}

}  // namespace
}  // namespace daw::engine
