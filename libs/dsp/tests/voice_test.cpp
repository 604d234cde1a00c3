/*
 * These tests cover the pitch-period tracker and the Voice algorithm, which shifts the voiced
 * parts of a signal and leaves the rest as the plain time stretch gives it. Synthetic tones with
 * known pitch go through voice_shift and its sibling entry points, and the pitch, level and length
 * of the result are measured. The choice between Voice and Spectral, and the refusals that go with
 * it, are checked through error kinds. The streaming form reads its input twice, once for analysis
 * and once for synthesis, and must give exactly the samples of the whole-signal call at each block
 * size tried.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include "dsp/voice.hpp"
#include "dsp_test_signals.hpp"

namespace daw::dsp {
namespace {

using model::ClipAlgorithm;
using testing::partial_amplitude;
using testing::rms_of;
using testing::sine_wave;
using testing::zero_crossing_hz;
using Kind = TimePitchError::Kind;

// High enough that it stays out of the way; rows that test the limit bring their own.
constexpr std::uint64_t kLimit = 16777216;

// A sung-like tone: a fundamental with falling harmonics.
std::vector<float> voiced_tone(double hz, double rate, std::size_t frames) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double v = 0.0;
        // Harmonic h has the amplitude 0.3 / h. The five add up to 0.685 at most, so the tone
        // stays inside the range of -1 to 1.
        for (int h = 1; h <= 5; ++h) v += 0.3 / h * std::sin(2.0 * std::numbers::pi * hz * h * static_cast<double>(i) / rate);
        out[i] = static_cast<float>(v);
    }
    return out;
}

TEST(Voice, TracksThePeriodOfASteadyTone) {
    const auto tone = voiced_tone(220.0, 44100, 44100);
    const std::vector<double> track = voice_period_track(tone, 44100);
    // One value for each 10 ms: 44100 samples at steps of 441 give 100. The period expected below
    // is 44100 / 220 = 200.45 samples, and the two values at either end are left out.
    ASSERT_EQ(track.size(), 100u);
    for (std::size_t v = 2; v < 98; ++v) EXPECT_NEAR(track[v], 44100.0 / 220.0, 0.2) << v;
}

TEST(Voice, OctaveUpDoublesTheFrequencyAndKeepsTheLength) {
    const auto tone = voiced_tone(220.0, 44100, 44100);
    const auto out = voice_shift(tone, 44100, {1.0, 12.0, kLimit}, ClipAlgorithm::Voice, {});
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), tone.size());
    EXPECT_NEAR(zero_crossing_hz(*out, 44100), 440.0, 1.5);
    // Stretched and shifted at once.
    const auto both = voice_shift(tone, 44100, {1.5, -5.0, kLimit}, ClipAlgorithm::Voice, {});
    ASSERT_TRUE(both.has_value());
    // The length follows the time ratio alone, 44100 * 1.5 = 66150, while the pitch follows the
    // semitones alone: five down from 220 Hz is 164.8 Hz.
    ASSERT_EQ(both->size(), 66150u);
    EXPECT_NEAR(zero_crossing_hz(*both, 44100), 220.0 * std::exp2(-5.0 / 12.0), 1.5);
}

// The floor of 1e-12 turns silence into -240 dB, so that the logarithm never sees zero.
double db(double amplitude) { return 20.0 * std::log10(std::max(amplitude, 1e-12)); }

// The period the tracker reads in the middle of a signal, in samples.
double middle_period(std::span<const float> x, std::uint32_t rate) {
    // Takes the median of the middle half of the track, which ignores the ends and a few stray
    // readings. For 100 values it sorts entries 25 to 74 and returns the 26th of them. The signal
    // must be long enough for at least two track values, or the middle half is empty.
    const std::vector<double> track = voice_period_track(x, rate);
    std::vector<double> middle(track.begin() + static_cast<std::ptrdiff_t>(track.size() / 4),
                               track.begin() + static_cast<std::ptrdiff_t>(track.size() * 3 / 4));
    std::sort(middle.begin(), middle.end());
    return middle[middle.size() / 2];
}

TEST(Voice, OctavesOfAPureToneSoundAtTheOctaveAndTheToneLevel) {
    struct Case {
        double semitones, octave_hz;
    };
    const auto tone = sine_wave(220.0, 44100, 44100);
    // Leaves out the first and last quarter second, so that the ends do not affect the levels
    // compared.
    const std::span<const float> middle(tone.data() + 11025, 22050);
    for (const Case& c : std::vector<Case>{{12.0, 440.0}, {-12.0, 110.0}}) {
        const auto out = voice_shift(tone, 44100, {1.0, c.semitones, kLimit}, ClipAlgorithm::Voice, {}).value();
        ASSERT_EQ(out.size(), tone.size());
        const std::span<const float> shifted(out.data() + 11025, 22050);
        EXPECT_NEAR(db(rms_of(shifted)), db(rms_of(middle)), 3.0) << c.semitones;
        // One octave up the period is 100.2 samples, one octave down 400.9.
        EXPECT_NEAR(middle_period(out, 44100), 44100.0 / c.octave_hz, 1.0) << c.semitones;
        // The bound is loose because a pure 220 Hz tone has nothing at 110 Hz. The lowered
        // fundamental arises only from how the periods are placed, and it may be up to 10 dB
        // weaker than the tone was.
        EXPECT_GT(db(partial_amplitude(out, 44100, c.octave_hz)), db(0.5) - 10.0) << c.semitones;
        // The mean of whole periods is near zero unless the processing has added a constant
        // offset.
        EXPECT_LT(std::fabs(std::accumulate(shifted.begin(), shifted.end(), 0.0) / 22050.0), 0.01) << "no offset";
    }
    // Raised, the tone is the octave alone.
    const auto up = voice_shift(tone, 44100, {1.0, 12.0, kLimit}, ClipAlgorithm::Voice, {}).value();
    EXPECT_NEAR(db(partial_amplitude(up, 44100, 440.0)), db(0.5), 1.0);
    // At most a thousandth of the tone's amplitude, 0.0005, may remain at the old pitch.
    EXPECT_LT(db(partial_amplitude(up, 44100, 220.0)), db(0.5) - 60.0);
}

TEST(Voice, AHarmonicToneAnOctaveDownHasItsFundamentalAnOctaveLower) {
    const auto tone = voiced_tone(220.0, 44100, 44100);
    const auto out = voice_shift(tone, 44100, {1.0, -12.0, kLimit}, ClipAlgorithm::Voice, {}).value();
    EXPECT_NEAR(middle_period(out, 44100), 44100.0 / 110.0, 1.0);
    double strongest = 0.0;
    // Ten multiples of 110 Hz reach 1100 Hz, which is also the highest harmonic of the input, 5 *
    // 220.
    for (int h = 1; h <= 10; ++h) strongest = std::max(strongest, partial_amplitude(out, 44100, 110.0 * h));
    // The timbre is kept: the new fundamental stands under the old one, where the tone's
    // spectrum peaks, but not far under.
    EXPECT_GT(db(partial_amplitude(out, 44100, 110.0)), db(strongest) - 9.0);
    EXPECT_NEAR(db(rms_of(out)), db(rms_of(tone)), 3.0);
}

TEST(Voice, FormantShiftKeepsThePitch) {
    const auto tone = voiced_tone(200.0, 48000, 48000);
    VoiceOptions options;
    options.formant_semitones = 4.0;
    const auto out = voice_shift(tone, 48000, {1.0, 0.0, kLimit}, ClipAlgorithm::Voice, options);
    ASSERT_TRUE(out.has_value());
    // With ratio 1 and no shift the call would return the input itself. The formant setting alone
    // has to start the voice processing.
    EXPECT_NE(*out, tone);
    EXPECT_NEAR(zero_crossing_hz(*out, 48000), 200.0, 1.5);
}

TEST(Voice, PitchCurveBendsTheVoicedPart) {
    const auto tone = voiced_tone(200.0, 48000, 48000);
    // At a hop of 480 samples, 100 values cover the 48000 samples exactly. The options hold only a
    // span, so the vector must live until the call is over.
    const std::vector<double> curve(100, 7.0);  // +7 semitones over the whole second
    VoiceOptions options;
    options.pitch_curve = std::span<const double>(curve);
    options.curve_hop = 480;
    const auto out = voice_shift(tone, 48000, {1.0, 0.0, kLimit}, ClipAlgorithm::Voice, options);
    ASSERT_TRUE(out.has_value());
    // The semitones in the parameters are 0, so the whole change from 200 to 299.7 Hz comes from
    // the curve.
    EXPECT_NEAR(zero_crossing_hz(*out, 48000), 200.0 * std::exp2(7.0 / 12.0), 1.5);
}

TEST(Voice, UnvoicedAndShortInputsKeepTheBase) {
    std::mt19937 rng(5);
    std::normal_distribution<float> dist(0.0f, 0.2f);
    std::vector<float> noise(44100);
    for (float& v : noise) v = dist(rng);
    // At ratio 1 the stretch without a shift is a bit-for-bit copy, so a signal in which nothing
    // is shifted must come back equal, although 5 semitones were asked for.
    EXPECT_EQ(voice_shift(noise, 44100, {1.0, 5.0, kLimit}, ClipAlgorithm::Voice, {}).value(), noise);
    // 2205 samples are only 50 ms of tone. Even though it is voiced throughout, it comes back
    // unchanged.
    const auto short_tone = voiced_tone(220.0, 44100, 2205);
    EXPECT_EQ(voice_shift(short_tone, 44100, {1.0, 5.0, kLimit}, ClipAlgorithm::Voice, {}).value(), short_tone);
    // Two 10 ms frames of voice in silence are too short a run to shift.
    std::vector<float> blip(44100, 0.0f);
    const auto burst = voiced_tone(220.0, 44100, 882);
    std::copy(burst.begin(), burst.end(), blip.begin() + 22050);
    EXPECT_EQ(voice_shift(blip, 44100, {1.0, 5.0, kLimit}, ClipAlgorithm::Voice, {}).value(), blip);
    // From one sample up to an eighth of a second, the length must still be exactly twice the
    // input, whether or not a period can be found.
    for (const std::size_t n : {1u, 3u, 1000u}) {
        const auto tiny = voiced_tone(220.0, 8000, n);
        const auto out = voice_shift(tiny, 8000, {2.0, -12.0, kLimit}, ClipAlgorithm::Voice, {});
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->size(), 2 * n);
    }
    // Nothing to do: the input itself.
    const auto tone = voiced_tone(220.0, 44100, 4410);
    EXPECT_EQ(voice_shift(tone, 44100, {1.0, 0.0, kLimit}, ClipAlgorithm::Voice, {}).value(), tone);
}

TEST(Voice, EntryPointsChooseTheAlgorithmOrRefuse) {
    const auto tone = voiced_tone(220.0, 44100, 8820);
    const std::vector<double> zeros(100, 0.0), bend(100, 1.0);
    const std::vector<FrameAnchor> anchors{{0, 0}, {8820, 8820}};
    // Ends at 8000 although the tone has 8820 samples, so the map does not cover the signal.
    const std::vector<FrameAnchor> short_anchors{{0, 0}, {8000, 8000}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Takes the curve by reference because the options keep only a span of it. Passing a temporary
    // would leave that span dangling.
    auto with_curve = [](const std::vector<double>& c) {
        VoiceOptions o;
        o.pitch_curve = std::span<const double>(c);
        o.curve_hop = 441;
        return o;
    };
    auto with_formant = [](double f) {
        VoiceOptions o;
        o.formant_semitones = f;
        return o;
    };
    const TimePitchParams params{1.0, 2.0, kLimit};
    EXPECT_EQ(voice_shift(tone, 44100, params, ClipAlgorithm::Spectral, with_formant(0.5)).error().kind,
              Kind::CurveRequiresVoice);
    EXPECT_EQ(voice_shift(tone, 44100, params, ClipAlgorithm::Spectral, with_curve(bend)).error().kind,
              Kind::CurveRequiresVoice);
    // A curve that is zero throughout asks for nothing, so Spectral accepts it and gives the plain
    // time_pitch result.
    EXPECT_EQ(voice_shift(tone, 44100, params, ClipAlgorithm::Spectral, with_curve(zeros)).value(),
              time_pitch(tone, 44100, params).value());
    EXPECT_EQ(voice_shift(tone, 44100, params, ClipAlgorithm::Voice, with_formant(13.0)).error().kind, Kind::Parameters);
    // The NaN is reported as a bad parameter rather than as a need for Voice, so the range check
    // comes before the check of the algorithm.
    EXPECT_EQ(voice_shift(tone, 44100, params, ClipAlgorithm::Spectral, with_formant(nan)).error().kind,
              Kind::Parameters);
    EXPECT_EQ(voice_shift_notes(tone, 44100, params, ClipAlgorithm::Voice, {}, short_anchors).error().kind,
              Kind::Parameters);
    // An empty map is refused too; voice_shift_notes does not fall back to the plain ratio.
    EXPECT_EQ(voice_shift_notes(tone, 44100, params, ClipAlgorithm::Voice, {}, {}).error().kind, Kind::Parameters);
    EXPECT_EQ(voice_shift_notes(tone, 44100, params, ClipAlgorithm::Spectral, with_formant(1.0), anchors).error().kind,
              Kind::CurveRequiresVoice);
    // The same formant shift and map that Spectral has just refused must work with Voice.
    const auto warped = voice_shift_notes(tone, 44100, params, ClipAlgorithm::Voice, with_formant(1.0), anchors);
    ASSERT_TRUE(warped.has_value());
    EXPECT_EQ(warped->size(), 8820u);
    EXPECT_EQ(time_pitch_with_algorithm(tone, 44100, params, ClipAlgorithm::Spectral).value(),
              time_pitch(tone, 44100, params).value());
    EXPECT_EQ(time_pitch_with_algorithm(tone, 7999, params, ClipAlgorithm::Voice).error().kind, Kind::SampleRate);
    EXPECT_EQ(TimePitchError{Kind::CurveRequiresVoice}.message(),
              "straighten/vibrato and formant shifts require the Voice algorithm");
}

TEST(Voice, CurveActivityLooksOnlyAtTheProcessedRange) {
    std::vector<double> curve(20, 0.0);
    // The only value that is not zero, so each answer below depends on whether index 15 lies in
    // the range.
    curve[15] = 2.0;
    VoiceOptions o;
    o.pitch_curve = std::span<const double>(curve);
    o.curve_hop = 100;
    // The index is the sample position divided by the hop, with the end included: 1000 / 100
    // reaches index 10 and 1500 / 100 reaches 15, the bend itself.
    EXPECT_FALSE(voice_curve_active(o, 1000));  // indexes 0..10
    EXPECT_TRUE(voice_curve_active(o, 1500));   // up to 15
    o.curve_offset = 1600;                      // indexes 16..
    // The range runs to index 66, past the 20 values of the curve, and must still count as
    // inactive.
    EXPECT_FALSE(voice_curve_active(o, 5000));
    o.curve_offset = 0;
    // A hop of 0 gives no usable index. It has to mean that there is no active curve, not lead to
    // a division by zero.
    o.curve_hop = 0;
    EXPECT_FALSE(voice_curve_active(o, 5000));
    curve[3] = std::numeric_limits<double>::quiet_NaN();
    o.curve_hop = 100;
    // Index 3 lies within 0 to 4. A NaN counts as activity, so it is not passed over as if it were
    // zero.
    EXPECT_TRUE(voice_curve_active(o, 400));
}


// Sung notes gliding in pitch, each followed by a breath of noise and a short silence, so that
// voiced runs start and end anywhere; the length is a multiple of no read block.
std::vector<float> sung_phrase(double rate, std::size_t frames) {
    // The vector starts out as zeros, which supply the silence from 0.95 to 1.1 s of each cycle
    // without a branch of their own.
    std::vector<float> out(frames);
    std::mt19937 noise(7);
    std::uniform_real_distribution<float> breath(-0.05f, 0.05f);
    double phase = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double in_note = std::fmod(t, 1.1);
        if (in_note < 0.8) {
            // Each note starts 40 Hz above the one before and rises by 24 Hz over its 0.8 s: the
            // first goes from 140 to 164 Hz, the second from 180 to 204 Hz.
            const double hz = 140.0 + 40.0 * std::floor(t / 1.1) + 30.0 * in_note;
            // The phase is summed step by step because the frequency keeps changing. Computing it
            // as frequency times t would bend the pitch away from hz and make it jump between
            // notes.
            phase += 2.0 * std::numbers::pi * hz / rate;
            double v = 0.0;
            for (int h = 1; h <= 5; ++h) v += 0.3 / h * std::sin(h * phase);
            out[i] = static_cast<float>(v);
        } else if (in_note < 0.95) {
            out[i] = breath(noise);
        }
    }
    return out;
}

struct VoiceStreamed {
    TimePitchResult<bool> result = false;
    std::vector<float> out;
    std::size_t most_ahead = 0;  // input samples the second pass read beyond the output written
};

VoiceStreamed voice_streamed(const std::vector<float>& x, std::uint32_t rate, const TimePitchParams& params,
                             std::size_t block) {
    VoiceStreamed s;
    // Each pass has its own position, since both read the same input from the beginning.
    std::size_t first = 0, second = 0;
    const SampleReader analysis = [&](std::span<float> into) {
        std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(first), into.size(), into.begin());
        first += into.size();
        return true;
    };
    const SampleReader synthesis = [&](std::span<float> into) {
        std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(second), into.size(), into.begin());
        second += into.size();
        // Divides the output length by the ratio to get an input position: at ratio 0.5, 1000
        // samples written stand for 2000 read. Only the synthesis reader measures the lead, as it
        // is the pass that runs alongside the writing.
        const auto written = static_cast<std::size_t>(static_cast<double>(s.out.size()) / params.time_ratio);
        s.most_ahead = std::max(s.most_ahead, second > written ? second - written : 0);
        return true;
    };
    const SampleWriter write = [&](std::span<const float> b) {
        s.out.insert(s.out.end(), b.begin(), b.end());
        return true;
    };
    s.result = voice_stream(x.size(), rate, params, analysis, synthesis, write, block);
    return s;
}

TEST(VoiceStream, GivesTheWholeSignalsSamplesAtAnyBlockSizeHoldingOnlyAFewBlocks) {
    struct Case {
        std::uint32_t rate;
        TimePitchParams params;
    };
    for (const Case& c : std::vector<Case>{{8000, {0.9, 1.0, kLimit}},
                                           {8000, {0.5, 12.0, kLimit}},
                                           {8000, {2.0, -12.0, kLimit}},
                                           {44100, {1.0, 3.0, kLimit}},
                                           {44100, {1.3, -2.5, kLimit}},
                                           {44100, {0.75, 0.0, kLimit}}}) {
        // The odd 37 samples leave a last block that is only partly filled: 8000 * 9 + 37 = 72037.
        const std::vector<float> x = sung_phrase(c.rate, c.rate * 9 + 37);
        const std::vector<float> whole = voice_process(x, c.rate, c.params, {}).value();
        // Makes sure the comparison is about voice processing. If no grain were placed, the result
        // would be the plain stretch and the test would only repeat the vocoder's. This has to
        // hold even for the row with ratio 0.75 and no shift.
        ASSERT_NE(whole, time_pitch(x, c.rate, {c.params.time_ratio, 0.0, kLimit}).value()) << "grains were placed";
        // Blocks shorter than a period window, a pitch period apart from a power of two, and the default.
        for (const std::size_t block : {std::size_t{1000}, std::size_t{4097}, std::size_t{16384}}) {
            const VoiceStreamed s = voice_streamed(x, c.rate, c.params, block);
            ASSERT_TRUE(s.result.value()) << c.rate << " " << block;
            // Exact equality across block sizes means that neither the choice of grains nor any
            // rounding may depend on where a block ends.
            EXPECT_EQ(s.out, whole) << c.rate << " " << c.params.time_ratio << " " << c.params.semitones << " " << block;
            // A few blocks (its own and the vocoder's) ahead of the output, however long the input.
            EXPECT_LT(s.most_ahead, 2 * block + 16384 + c.rate / 5) << c.rate << " " << block;
        }
    }
}

TEST(VoiceStream, StopsWhenAReaderOrTheWriterDoesAndRefusesBadInputOnEitherPass) {
    const std::vector<float> x = sung_phrase(8000, 30011);
    const auto reader_of = [](const std::vector<float>& from) -> SampleReader {
        // Each call gives a reader that starts at sample 0, so the two passes can be given
        // separate readers of the same vector. The vector must outlive them.
        return [&from, at = std::size_t{0}](std::span<float> into) mutable {
            std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(at), into.size(), into.begin());
            at += into.size();
            return true;
        };
    };
    const SampleReader fails = [](std::span<float>) { return false; };
    const SampleWriter keep = [](std::span<const float>) { return true; };
    const TimePitchParams shift{1.2, 2.0, kLimit};

    std::size_t writes = 0;
    // Refuses from the second block on, so a final count of 2 shows that the stream did not go on
    // writing.
    const SampleWriter refuse_second = [&](std::span<const float>) { return ++writes < 2; };
    EXPECT_FALSE(voice_stream(x.size(), 8000, shift, reader_of(x), reader_of(x), refuse_second, 1000).value());
    EXPECT_EQ(writes, 2u) << "nothing written after the refusal";
    // A stop in the first pass and a stop in the second both end as the value false, not as an
    // error.
    EXPECT_FALSE(voice_stream(x.size(), 8000, shift, fails, reader_of(x), keep).value());
    EXPECT_FALSE(voice_stream(x.size(), 8000, shift, reader_of(x), fails, keep).value());

    // A plain copy needs no period track and reads the input once.
    std::vector<float> copied;
    const SampleWriter gather = [&](std::span<const float> b) {
        copied.insert(copied.end(), b.begin(), b.end());
        return true;
    };
    // The second reader would refuse as soon as it was called. The true result therefore shows
    // that it is never asked.
    EXPECT_TRUE(voice_stream(x.size(), 8000, {1.0, 0.0, kLimit}, reader_of(x), fails, gather).value());
    EXPECT_EQ(copied, x);

    // A sample that is not finite, in the input both passes read or only in the second reading.
    std::vector<float> late_nan = x;
    late_nan[late_nan.size() - 3] = std::numeric_limits<float>::quiet_NaN();
    const auto refused = [&](const std::vector<float>& a, const std::vector<float>& b, const TimePitchParams& p) {
        // An empty optional means that no error was returned, so a run that wrongly succeeds fails
        // the comparison instead of reading an error that is not there.
        const auto r = voice_stream(x.size(), 8000, p, reader_of(a), reader_of(b), keep, 1000);
        return r ? std::optional<Kind>{} : std::optional<Kind>{r.error().kind};
    };
    EXPECT_EQ(refused(late_nan, late_nan, shift), Kind::InvalidBuffer);
    // The first pass sees finite samples only. The synthesis pass must check what it reads again
    // and cannot rely on the analysis.
    EXPECT_EQ(refused(x, late_nan, shift), Kind::InvalidBuffer);
    EXPECT_EQ(refused(late_nan, late_nan, {1.0, 0.0, kLimit}), Kind::InvalidBuffer);

    struct Refusal {
        std::uint64_t frames;
        std::uint32_t rate;
        TimePitchParams params;
        Kind kind;
    };
    // In the TooLarge rows the input of 10 exceeds 9, and then the output of 20 exceeds 15
    // although the input fits. Both readers refuse, so an error, not the value false, shows that
    // the arguments are checked before reading starts.
    for (const Refusal& r : std::vector<Refusal>{{0, 8000, shift, Kind::InvalidBuffer},
                                                 {10, 8000, {1.0, 1.0, 9}, Kind::TooLarge},
                                                 {10, 8000, {2.0, 1.0, 15}, Kind::TooLarge},
                                                 {10, 7999, shift, Kind::SampleRate},
                                                 {10, 8000, {2.5, 0.0, kLimit}, Kind::Parameters}}) {
        EXPECT_EQ(voice_stream(r.frames, r.rate, r.params, fails, fails, keep).error().kind, r.kind) << r.frames;
    }
}

}  // namespace
}  // namespace daw::dsp
