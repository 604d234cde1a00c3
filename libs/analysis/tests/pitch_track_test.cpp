#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "analysis/note_segments.hpp"
#include "analysis/pitch_track.hpp"

namespace daw::analysis {
namespace {

using Kind = PitchAnalysisError::Kind;

std::vector<float> sine(std::size_t n, double hz, double rate, double amplitude = 0.5) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    }
    return out;
}

std::optional<Kind> error_of(std::span<const float> samples, std::uint32_t rate, const PitchOptions& o) {
    auto r = track_pitch(samples, rate, o);
    if (r) return std::nullopt;
    return r.error().kind;
}

TEST(TrackPitch, ValidationOrderAndLimits) {
    const std::vector<float> tone = sine(4000, 440.0, 8000.0);
    const PitchOptions ok;
    EXPECT_EQ(error_of(tone, 8000, ok), std::nullopt);
    EXPECT_EQ(error_of(tone, 384000, ok), std::nullopt);
    EXPECT_EQ(error_of(tone, 7999, ok), Kind::SampleRate);
    EXPECT_EQ(error_of({}, 7999, ok), Kind::SampleRate);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto with = [&](auto change) {
        PitchOptions o;
        change(o);
        return error_of(tone, 8000, o);
    };
    EXPECT_EQ(with([](PitchOptions& o) { o.max_hz = 2000.0; }), std::nullopt);  // a quarter of 8000 Hz
    EXPECT_EQ(with([](PitchOptions& o) { o.max_hz = o.min_hz = 500.0; }), Kind::Parameters);
    EXPECT_EQ(with([&](PitchOptions& o) { o.threshold = nan; }), Kind::Parameters);
    EXPECT_EQ(with([](PitchOptions& o) { o.min_hz = 39.9; }), Kind::Parameters);
    EXPECT_EQ(with([](PitchOptions& o) { o.hop_ms = 0; }), Kind::Parameters);
    EXPECT_EQ(with([](PitchOptions& o) { o.gate_dbfs = -19.0; }), Kind::Parameters);
    EXPECT_EQ(error_of({}, 8000, ok), Kind::InvalidBuffer);

    PitchOptions limited;
    limited.max_samples = tone.size();
    EXPECT_EQ(error_of(tone, 8000, limited), std::nullopt);
    std::vector<float> longer = tone;
    longer.push_back(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(error_of(longer, 8000, limited), Kind::Limit);  // the limit is tested before the samples
    EXPECT_EQ(error_of(longer, 8000, ok), Kind::InvalidBuffer);
    limited.max_frames = 49;  // 4000 samples at an 80-sample hop make 50 frames
    EXPECT_EQ(error_of(tone, 8000, limited), Kind::Limit);

    EXPECT_EQ(PitchAnalysisError{Kind::Limit}.message(), "pitch analysis exceeds sample/frame limits");
}

TEST(TrackPitch, SilenceAndASteadySine) {
    auto silent = track_pitch(std::vector<float>(4800, 0.0f), 48000, {});
    ASSERT_TRUE(silent);
    ASSERT_EQ(silent->frames.size(), 10u);
    for (const PitchFrame& f : silent->frames) {
        EXPECT_EQ(f.rms_db, -160.0);
        EXPECT_FALSE(f.hz);
    }

    struct Case {
        std::uint32_t rate;
        double hz;
    };
    for (const Case& c : {Case{48000, 220.0}, Case{44100, 440.0}, Case{8000, 150.0}}) {
        auto r = track_pitch(sine(c.rate, c.hz, c.rate), c.rate, {});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->hop_frames, c.rate / 100);
        EXPECT_EQ(r->frames.size(), 100u);
        EXPECT_EQ(r->frames[3].center_frame, 3 * r->hop_frames);
        std::size_t voiced = 0;
        for (const PitchFrame& f : r->frames) {
            if (!f.hz) continue;
            ++voiced;
            EXPECT_NEAR(*f.hz, c.hz, c.hz * 0.002) << c.rate;
            EXPECT_GT(f.periodicity, 0.95);
        }
        EXPECT_GT(voiced, 90u) << c.rate;
        // The first frame's window is cut by the start: never analysed, but its level is measured.
        EXPECT_FALSE(r->frames[0].raw_hz);
        EXPECT_EQ(r->frames[0].periodicity, 0.0);
        EXPECT_NEAR(r->frames[0].rms_db, 10.0 * std::log10(0.125), 1.0);
        EXPECT_FALSE(r->frames.back().raw_hz);
    }
}

// The shortest lags the options allow (8 kHz, 1 to 2 kHz): a dip measured between whole lags
// reads no sample before the signal.
TEST(TrackPitch, TheShortestLagRange) {
    PitchOptions o;
    o.min_hz = 1000.0;
    o.max_hz = 2000.0;
    const auto r = track_pitch(sine(8000, 1500.0, 8000.0), 8000, o);
    ASSERT_TRUE(r);
    std::size_t voiced = 0;
    for (const PitchFrame& f : r->frames)
        if (f.hz) {
            ++voiced;
            EXPECT_NEAR(*f.hz, 1500.0, 3.0);
        }
    EXPECT_GT(voiced, 90u);
}

// Resonances summed in parallel, each a two-pole filter at (centre, bandwidth) in Hz.
std::vector<double> resonate(const std::vector<double>& x, double rate, std::initializer_list<std::pair<double, double>> formants,
                             double widen = 1.0) {
    std::vector<double> out(x.size(), 0.0);
    for (auto [centre, bandwidth] : formants) {
        const double r = std::exp(-std::numbers::pi * bandwidth * widen / rate);
        const double a1 = 2.0 * r * std::cos(2.0 * std::numbers::pi * centre / rate), a2 = -r * r;
        double y1 = 0.0, y2 = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double y = (1.0 - r) * x[i] + a1 * y1 + a2 * y2;
            y2 = y1;
            y1 = y;
            out[i] += y;
        }
    }
    return out;
}

double mean_square(const std::vector<double>& x) {
    double sum = 0.0;
    for (double v : x) sum += v * v;
    return sum / static_cast<double>(x.size());
}

enum class Tone { Pulse, Impulses, BreathyVowel, Sawtooth, Voice };

// 1.5 s of a steady tone at `hz`, peaking at 0.5.
std::vector<float> steady_tone(Tone tone, double hz, double rate) {
    std::vector<double> x(static_cast<std::size_t>(1.5 * rate));
    double phase = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // The voice sings with a vibrato of 30 cents at 5.5 Hz.
        const double f = tone == Tone::Voice ? hz * std::pow(2.0, 0.3 / 12.0 * std::sin(2.0 * std::numbers::pi * 5.5 * t)) : hz;
        phase += f / rate;
        const double p = phase - std::floor(phase);
        switch (tone) {
            case Tone::Pulse: x[i] = p < 0.1 ? 1.0 : -0.1; break;
            case Tone::Impulses:  // every harmonic alike, up to 20 kHz: the impulse train, band-limited
            case Tone::BreathyVowel: {  // on a flat source
                // The sum of cos(h theta) for h = 1 .. H, in closed form.
                const double harmonics = std::floor(std::min(20000.0, 0.5 * rate - 1.0) / f);
                const double theta = 2.0 * std::numbers::pi * p, half = std::sin(theta / 2.0);
                x[i] = std::abs(half) < 1e-9 ? harmonics : std::sin((harmonics + 0.5) * theta) / (2.0 * half) - 0.5;
                break;
            }
            case Tone::Sawtooth:
            case Tone::Voice: x[i] = 2.0 * p - 1.0; break;
        }
    }
    const auto vowel = {std::pair{730.0, 80.0}, std::pair{1090.0, 90.0}, std::pair{2440.0, 120.0}};
    if (tone == Tone::BreathyVowel || tone == Tone::Voice) x = resonate(x, rate, vowel);
    if (tone == Tone::BreathyVowel) {
        // Breath noise through the same mouth, with wider resonances, 12 dB under the tone.
        std::mt19937 gen(11);
        std::normal_distribution<double> white(0.0, 1.0);
        std::vector<double> breath(x.size());
        for (double& v : breath) v = white(gen);
        breath = resonate(breath, rate, vowel, 3.0);
        const double gain = std::sqrt(mean_square(x) / mean_square(breath) * std::pow(10.0, -12.0 / 10.0));
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += gain * breath[i];
    }
    double peak = 0.0;
    for (double v : x) peak = std::max(peak, std::abs(v));
    std::vector<float> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = static_cast<float>(0.5 * x[i] / peak);
    return out;
}

// Of the frames analysed, those voiced and those within `cents` of `hz`.
struct FramesOnNote {
    std::size_t analysed = 0, voiced = 0, on_note = 0;
};
FramesOnNote frames_on_note(const PitchAnalysis& r, double hz, double cents) {
    FramesOnNote n;
    for (const PitchFrame& f : r.frames) {
        if (f.periodicity == 0.0) continue;
        ++n.analysed;
        if (!f.hz) continue;
        ++n.voiced;
        if (std::abs(1200.0 * std::log2(*f.hz / hz)) <= cents) ++n.on_note;
    }
    return n;
}

// A steady tone reads its pitch whatever its spectrum: bright pulses and impulse trains whose
// period falls between two lags of the analysis, a vowel on a flat source under breath noise, a
// sawtooth and a sung vowel with vibrato. Nearly every frame is voiced and on the note, and the
// note segmentation finds the one note.
TEST(TrackPitch, SteadyTonesOfAnySpectrumReadTheirNote) {
    struct Kind {
        Tone tone;
        const char* name;
        double cents;  // how far a frame may lie from the note
    };
    const Kind kinds[] = {{Tone::Pulse, "10% pulse", 25.0},         {Tone::Impulses, "impulse train", 25.0},
                          {Tone::BreathyVowel, "breathy vowel", 25.0}, {Tone::Sawtooth, "sawtooth", 25.0},
                          {Tone::Voice, "voice", 45.0}};
    const NoteOptions notes{50.0, 70.0, 60.0, 200.0, 50.0, 9.0, 4096};
    for (std::uint32_t rate : {48000u, 44100u}) {
        for (const Kind& kind : kinds) {
            for (int midi : {45, 48, 57, 60, 64, 67, 69, 72, 76, 81}) {  // A2 C3 A3 C4 E4 G4 A4 C5 E5 A5
                SCOPED_TRACE(fmt::format("{} at MIDI {} and {} Hz", kind.name, midi, rate));
                const double hz = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
                const auto r = track_pitch(steady_tone(kind.tone, hz, rate), rate, {});
                ASSERT_TRUE(r);
                const auto [analysed, voiced, on_note] = frames_on_note(*r, hz, kind.cents);
                const std::size_t off = voiced - on_note;
                EXPECT_GE(voiced, analysed * 95 / 100);
                EXPECT_EQ(off, 0u);
                const auto found = segment_notes(*r, notes);
                ASSERT_TRUE(found);
                EXPECT_EQ(found->size(), 1u);
                if (!found->empty()) {
                    EXPECT_NEAR(found->front().pitch_midi, midi, 0.3);
                }
            }
        }
    }
}

// A tone above the highest pitch asked for repeats at twice its period inside the lags searched;
// it is out of range there, not the note an octave lower (C6 under the default 1000 Hz read C5),
// and it reads its own note once the range holds it. The highest note inside the range still reads.
TEST(TrackPitch, TonesAboveTheRangeAreNotReadAnOctaveLow) {
    struct Kind {
        Tone tone;
        const char* name;
    };
    const Kind kinds[] = {{Tone::Pulse, "10% pulse"}, {Tone::Impulses, "impulse train"}, {Tone::Sawtooth, "sawtooth"}};
    PitchOptions wide;
    wide.max_hz = 2000.0;
    for (std::uint32_t rate : {48000u, 44100u}) {
        for (const Kind& kind : kinds) {
            for (int midi : {83, 84, 86, 90}) {  // B5 (inside the default range), C6, D6, F#6
                SCOPED_TRACE(fmt::format("{} at MIDI {} and {} Hz", kind.name, midi, rate));
                const double hz = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
                const std::vector<float> tone = steady_tone(kind.tone, hz, rate);
                for (const PitchOptions& o : {PitchOptions{}, wide}) {
                    const auto r = track_pitch(tone, rate, o);
                    ASSERT_TRUE(r);
                    const bool inside = hz <= o.max_hz;
                    const auto [analysed, voiced, on_note] = frames_on_note(*r, hz, 25.0);
                    if (inside) {
                        EXPECT_GE(on_note, analysed * 95 / 100) << "up to " << o.max_hz << " Hz";
                        EXPECT_EQ(on_note, voiced) << "up to " << o.max_hz << " Hz";
                    } else {
                        EXPECT_EQ(voiced, 0u) << "up to " << o.max_hz << " Hz";
                    }
                }
            }
        }
    }
}

// A whistle far above the range repeats first at three times its period inside the lags searched,
// where no dip lies at half that lag: it is above the range, not the note a twelfth lower, and the
// frames say so. A whistle with a little breath and a second harmonic reads the same; a tone inside
// a range set wide enough still reads its note and is not above the range.
TEST(TrackPitch, WhistlesFarAboveTheRangeAreLeftUnvoiced) {
    std::mt19937 gen(5);
    std::normal_distribution<double> breath(0.0, 0.01);
    for (std::uint32_t rate : {48000u, 44100u}) {
        for (double hz : {1870.0, 2060.0, 2390.0, 2650.0, 2930.0, 3350.0, 3800.0}) {
            for (bool breathy : {false, true}) {
                SCOPED_TRACE(fmt::format("{} Hz{} at {} Hz", hz, breathy ? " with breath" : "", rate));
                std::vector<float> tone = sine(rate, hz, rate, 0.4);
                if (breathy)
                    for (std::size_t i = 0; i < tone.size(); ++i)
                        tone[i] += static_cast<float>(
                            0.05 * std::sin(4.0 * std::numbers::pi * hz * static_cast<double>(i) / rate) + breath(gen));
                const auto r = track_pitch(tone, rate, {});
                ASSERT_TRUE(r);
                std::size_t analysed = 0, voiced = 0, above = 0;
                for (const PitchFrame& f : r->frames) {
                    if (f.periodicity == 0.0) continue;
                    ++analysed;
                    voiced += f.hz.has_value() || f.raw_hz.has_value();
                    above += f.above_range;
                }
                EXPECT_EQ(voiced, 0u);
                EXPECT_GE(above, analysed * 95 / 100);
            }
        }
    }
    PitchOptions wide;
    wide.max_hz = 2000.0;
    for (double hz : {1250.0, 1870.0}) {
        const auto r = track_pitch(sine(48000, hz, 48000.0), 48000, wide);
        ASSERT_TRUE(r);
        const auto [analysed, voiced, on_note] = frames_on_note(*r, hz, 25.0);
        EXPECT_GE(on_note, analysed * 95 / 100) << hz;
        for (const PitchFrame& f : r->frames) EXPECT_FALSE(f.above_range) << hz;
    }
}

TEST(SmoothPitchFrames, JumpRepairAndShortRuns) {
    auto frames_of = [](std::vector<std::optional<double>> hz) {
        std::vector<PitchFrame> out;
        for (auto h : hz) {
            PitchFrame f;
            f.hz = h;
            f.raw_hz = h;
            out.push_back(f);
        }
        return out;
    };
    std::vector<PitchFrame> jump = frames_of({200.0, 202.0, 400.0, 204.0, 205.0});
    smooth_pitch_frames(jump);
    EXPECT_NEAR(*jump[2].hz, std::sqrt(202.0 * 204.0), 1e-9);
    EXPECT_EQ(*jump[2].raw_hz, 400.0);

    std::vector<PitchFrame> runs = frames_of({200.0, std::nullopt, 200.0, 200.0, std::nullopt, 200.0, 200.0, 200.0});
    smooth_pitch_frames(runs);
    std::vector<bool> voiced;
    for (const auto& f : runs) voiced.push_back(f.hz.has_value());
    EXPECT_EQ(voiced, (std::vector<bool>{false, false, false, false, false, true, true, true}));
    EXPECT_TRUE(runs[0].raw_hz);

    std::vector<PitchFrame> two = frames_of({200.0, 200.0});
    smooth_pitch_frames(two);
    EXPECT_FALSE(two[0].hz);
    std::vector<PitchFrame> none;
    smooth_pitch_frames(none);
}

}  // namespace
}  // namespace daw::analysis
