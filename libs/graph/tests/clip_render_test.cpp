/*
 * Checks the path from an edited clip to rendered samples. clip_needs_render tells whether the
 * edits change the sound, render_clip_segments_detail cuts the clip into segments, render_clip
 * adds gain regions, voices and the cache's stored curves to form a job, and render_clip_voices
 * turns that job into samples. clip_job_renders predicts from a job that rendering will succeed,
 * and sure_plan_of with warp_change_renders carries that prediction over to later warp edits. Both
 * predictions are one-sided: yes must hold, while no only means not known. Curves must be stored
 * in the cache before render_clip is called.
 */
#include "graph/clip_cache.hpp"
#include "graph/clip_render.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <random>

using namespace daw::graph;
using daw::model::Clip;
using daw::model::PitchNote;
using daw::model::WarpPoint;
using Kind = RenderError::Kind;

namespace {

// Each channel gets the same 220 Hz sine at amplitude 0.4, whatever the rate. The result of
// audio_from_channels is dereferenced unchecked, so callers must ask for sizes it accepts.
SharedAudio sine_audio(std::size_t frames, std::uint32_t rate = 48000, std::size_t channels = 1) {
    std::vector<std::vector<float>> data(channels, std::vector<float>(frames));
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            data[c][i] = static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(i) / rate));
    return *audio_from_channels(rate, std::move(data));
}

// The id is fixed at 7, so curves meant for these clips must be stored in the cache under {7}.
Clip clip_of(double duration, std::vector<PitchNote> notes = {}, std::vector<WarpPoint> warp = {}) {
    Clip clip;
    clip.id = {7};
    clip.source_id = {1};
    clip.duration_sec = duration;
    clip.pitch_map.notes = daw::model::CowVec<PitchNote>(std::move(notes));
    clip.warp_map.points = daw::model::CowSeq<WarpPoint>(std::move(warp));
    return clip;
}

// MIDI pitch 57 is 220 Hz, the pitch of sine_audio. Shifts are in cents, and the plans report them
// in semitones: 200 becomes 2.0.
PitchNote note(double start, double end, double shift_cents = 0.0, double gain_db = 0.0, std::uint8_t voice = 0) {
    PitchNote n;
    n.start_sec = start;
    n.end_sec = end;
    n.pitch_midi = 57.0;
    n.shift_cents = shift_cents;
    n.gain_db = gain_db;
    n.voice_id = voice;
    return n;
}

}  // namespace

TEST(ClipNeedsRender, OnlyEditsThatChangeTheSoundCount) {
    struct Case {
        const char* name;
        std::function<void(Clip&)> change;
        bool needs;
    };
    // An edit counts by its effect, not its presence: an identity warp, a note without changes and
    // level following at amount 0 need no render. A NaN formant does count, as NaN compares
    // unequal to 0 and has to reach the checks that come with rendering.
    for (const Case& c : std::vector<Case>{
             {"plain", [](Clip&) {}, false},
             {"transpose alone", [](Clip& k) { k.transpose_cents = 300; }, false},
             {"identity warp", [](Clip& k) { k.warp_map.points = {{0, 0}, {1, 1}}; }, false},
             {"warp", [](Clip& k) { k.warp_map.points = {{0, 0}, {1, 1.5}}; }, true},
             {"note shift", [](Clip& k) { k.pitch_map.notes = {note(0, 0.5, 100)}; }, true},
             {"note gain", [](Clip& k) { k.pitch_map.notes = {note(0, 0.5, 0, -3)}; }, true},
             {"plain note", [](Clip& k) { k.pitch_map.notes = {note(0, 0.5)}; }, false},
             {"NaN formant", [](Clip& k) { auto n = note(0, 0.5); n.formant_cents = std::nan(""); k.pitch_map.notes = {n}; }, true},
             {"straighten", [](Clip& k) { auto n = note(0, 0.5); n.straighten = 0.5; k.pitch_map.notes = {n}; }, true},
             {"level follow", [](Clip& k) { k.level_follow = daw::model::LevelFollow{{2}, 0.5}; }, true},
             {"level follow at zero", [](Clip& k) { k.level_follow = daw::model::LevelFollow{{2}, 0.0}; }, false},
         }) {
        Clip clip = clip_of(1.0);
        c.change(clip);
        EXPECT_EQ(clip_needs_render(clip), c.needs) << c.name;
    }
}

TEST(ClipPlanning, RefusesBadClipsWithTheirErrors) {
    // The defaults are one second in and one second out at 48000 Hz. Cases with a warp pass their
    // own output length, for example 1.25 s as 60000 frames.
    const auto plan = [](const Clip& clip, std::uint64_t source_frames = 48000, std::uint64_t output_frames = 48000) {
        return render_clip_segments_detail(clip, 48000, source_frames, output_frames, kClipMaxSegments, false);
    };
    // Notes may touch, as these do at 0.5 s, but an overlap of 1 ms in one voice is refused on the
    // next line.
    EXPECT_TRUE(plan(clip_of(1.0, {note(0, 0.5, 100), note(0.5, 1.0, -100)})).has_value());
    EXPECT_EQ(plan(clip_of(1.0, {note(0, 0.5, 100), note(0.499, 1.0, -100)})).error().kind, Kind::MonophonicNotes);
    // 1300 cents is out of range, while an octave, 1200, is rendered further down.
    EXPECT_EQ(plan(clip_of(1.0, {note(0, 0.5, 1300)})).error().kind, Kind::Range);
    EXPECT_EQ(plan(clip_of(1.0, {note(0, 0.5, 0, 13)})).error().kind, Kind::Range);
    // Warp segments stretched by exactly 2 and 0.5 pass; by 2.01 they do not.
    EXPECT_TRUE(plan(clip_of(1.0, {}, {{0, 0}, {0.5, 1.0}, {1.0, 1.25}}), 48000, 60000).has_value());
    // The first segment maps 0.5 s to 1.005 s, a stretch of 2.01. The output length, 1.3 s or
    // 62400 frames, matches the warp's end, so the stretch is what gets refused.
    EXPECT_EQ(plan(clip_of(1.0, {}, {{0, 0}, {0.5, 1.005}, {1.0, 1.3}}), 48000, 62400).error().kind, Kind::Range);
    // Output more than twice the source cannot be fitted even as one piece.
    EXPECT_EQ(plan(clip_of(1.0, {note(0, 0.5, 0, -3)}), 48000, 96001).error().kind, Kind::Range);
    EXPECT_EQ(plan(clip_of(0.0)).error().kind, Kind::Subframe);
    // Three shifted notes with gaps between them need more than the two segments allowed here.
    EXPECT_EQ(render_clip_segments_detail(clip_of(1.0, {note(0, 0.1, 100), note(0.2, 0.3, 100), note(0.4, 0.5, 100)}),
                                          48000, 48000, 48000, 2, false)
                  .error()
                  .kind,
              Kind::Limit);
}

TEST(ClipPlanning, NoteGainAloneIsOneSegmentAndShiftsSplit) {
    // A gain does not split the clip; it travels in the job's gain regions instead, so the segment
    // still covers all 48000 frames.
    auto one = render_clip_segments_detail(clip_of(1.0, {note(0.2, 0.4, 0, -6)}), 48000, 48000, 48000, 8192, false);
    ASSERT_TRUE(one.has_value());
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0].source_end, 48000u);
    EXPECT_EQ((*one)[0].output_end, 48000u);

    // The note covers frames 12000 to 24000. The clip's transpose applies everywhere and the
    // note's shift is added to it: 1 semitone outside the note, 1 + 2 = 3 inside.
    Clip shifted = clip_of(1.0, {note(0.25, 0.5, 200)});
    shifted.transpose_cents = 100;
    auto three = render_clip_segments_detail(shifted, 48000, 48000, 48000, 8192, false);
    ASSERT_TRUE(three.has_value());
    ASSERT_EQ(three->size(), 3u);
    EXPECT_EQ((*three)[1].source_start, 12000u);
    EXPECT_EQ((*three)[1].source_end, 24000u);
    EXPECT_DOUBLE_EQ((*three)[0].shift_semitones, 1.0);
    EXPECT_DOUBLE_EQ((*three)[1].shift_semitones, 3.0);
}

TEST(ClipRender, GainOnlyClipPassesThroughWithTheGainRegion) {
    const SharedAudio source = sine_audio(48000);
    ClipRenderCache cache = new_render_cache();
    auto job = render_clip(cache, clip_of(1.0, {note(0.5, 0.75, 0, -6)}), source, 0, 48000, 48000);
    ASSERT_TRUE(job.has_value()) << job.error().message();
    ASSERT_EQ(job->key.gain_regions.size(), 1u);
    EXPECT_EQ(job->key.gain_regions[0].output_start, 24000u);
    EXPECT_EQ(job->key.gain_regions[0].output_end, 36000u);
    auto out = render_clip_voices(*job, 0, cache.max_frames);
    ASSERT_TRUE(out.has_value()) << out.error().message();
    ASSERT_EQ(out->size(), 48000u);
    const auto& in = source->channels[0];
    // Both loops stay 1000 frames or more away from the region's edges at 24000 and 36000, so the
    // gain ramps there do not disturb the comparison.
    for (std::size_t i = 1000; i < 23000; i += 97) EXPECT_NEAR((*out)[i], in[i], 2e-3) << i;
    // -6 dB is a factor of about 0.501.
    const double g = std::pow(10.0, -6.0 / 20.0);
    for (std::size_t i = 25000; i < 35000; i += 97) EXPECT_NEAR((*out)[i], in[i] * g, 2e-3) << i;
}

TEST(ClipRender, ThreeFrameGainRegionChangesOnlyItsMiddleFrame) {
    // A single segment of equal length: the signal passes through, then the regions apply.
    const SharedAudio source = sine_audio(4800);
    ClipRenderCache cache = new_render_cache();
    // The note starts at 0.02 s, frame 960, and ends three frames later, so the middle frame is
    // 961.
    auto job = render_clip(cache, clip_of(0.1, {note(0.02, 0.02 + 3.0 / 48000, 0, 6)}), source, 0, 4800, 4800);
    ASSERT_TRUE(job.has_value()) << job.error().message();
    ASSERT_EQ(job->key.gain_regions.size(), 1u);
    const GainRegion r = job->key.gain_regions[0];
    EXPECT_EQ(r.output_end - r.output_start, 3u);
    // Rendering a copy of the same job without its regions gives a reference that differs by the
    // gain alone. That is why the other frames can be compared exactly and not within a tolerance.
    ClipJob without = *job;
    without.key.gain_regions.clear();
    auto plain = render_clip_voices(without, 0, cache.max_frames);
    auto gained = render_clip_voices(*job, 0, cache.max_frames);
    ASSERT_TRUE(plain && gained);
    // +6 dB is a factor of about 1.995, so one ramp step adds about 0.00415. The region is too
    // short to reach the full gain: its first and last frames stay at 1, and the middle one gets a
    // single step.
    const double step = (std::pow(10.0, 6.0 / 20.0) - 1.0) / 240.0;  // G = 240 frames at 48000 Hz
    for (std::size_t i = 0; i < 4800; ++i) {
        if (i == r.output_start + 1) EXPECT_FLOAT_EQ((*gained)[i], static_cast<float>((*plain)[i] * (1.0 + step)));
        else EXPECT_EQ((*gained)[i], (*plain)[i]) << i;
    }
}

TEST(ClipRender, JobChecksLimitsCurvesAndVoices) {
    const SharedAudio source = sine_audio(9600);
    ClipRenderCache cache = new_render_cache();
    const Clip gain_clip = clip_of(0.2, {note(0.0, 0.1, 0, -3)});
    // 16777217 is one more than the frame limit, tried first as the source length and then as the
    // output length. FrameLimitIsInclusive covers the limit itself.
    EXPECT_EQ(render_clip(cache, gain_clip, source, 0, 16777217, 9600).error().kind, Kind::Limit);
    EXPECT_EQ(render_clip(cache, gain_clip, source, 0, 9600, 16777217).error().kind, Kind::Limit);

    // Voice 2 does not exist, and the error is the same kind as for overlapping notes.
    EXPECT_EQ(render_clip(cache, clip_of(0.2, {note(0, 0.1, 100, 0, 2)}), source, 0, 9600, 9600).error().kind,
              Kind::MonophonicNotes);
    // These notes overlap from 0.05 to 0.1 s, which is allowed because they use different voices.
    // The job then carries a voice plan.
    auto two = render_clip(cache, clip_of(0.2, {note(0, 0.1, 100, 0, 0), note(0.05, 0.15, -100, 0, 1)}), source, 0, 9600, 9600);
    ASSERT_TRUE(two.has_value()) << two.error().message();
    ASSERT_TRUE(two->key.voice_plan.has_value());
    EXPECT_EQ(two->key.voice_plan->notes.size(), 2u);
    EXPECT_EQ(two->key.voice_plan->notes[1].voice, 1u);

    // Curve mode without a stored curve: a 5 ms hop and source_frames / hop + 2 values.
    Clip voiced = clip_of(0.2, {note(0.05, 0.1, 200)});
    voiced.algorithm = daw::model::ClipAlgorithm::Voice;
    auto curve = render_clip(cache, voiced, source, 0, 9600, 9600);
    ASSERT_TRUE(curve.has_value());
    ASSERT_TRUE(curve->pitch_curve);
    EXPECT_EQ(curve->pitch_curve->hop_frames, 240u);
    // For 9600 frames this is 40 + 2 = 42 values.
    EXPECT_EQ(curve->pitch_curve->values.size(), 9600u / 240 + 2);
    // The index is 3600 / 240 = 15, halfway through the note from 0.05 to 0.1 s, where the curve
    // holds the 200 cent shift as 2 semitones.
    EXPECT_DOUBLE_EQ(curve->pitch_curve->values[(0.075 * 48000) / 240], 2.0);

    Clip straightened = clip_of(0.2, {note(0.05, 0.1)});
    straightened.pitch_map.notes = {[] { auto n = note(0.05, 0.1); n.straighten = 1.0; return n; }()};
    // Straightening needs a stored pitch correction for the clip. None has been set in this cache,
    // so planning fails instead of leaving the note as it is.
    EXPECT_EQ(render_clip(cache, straightened, source, 0, 9600, 9600).error().kind, Kind::MissingPitchCorrection);
    Clip followed = clip_of(0.2);
    followed.level_follow = daw::model::LevelFollow{{3}, 1.0};
    EXPECT_EQ(render_clip(cache, followed, source, 0, 9600, 9600).error().kind, Kind::MissingLevelEnvelope);
    // A level of 24 is still accepted and the slightest step above is refused. Each turn stores a
    // new envelope under the clip's own id, 7, not under the followed id, 3.
    for (double level : {24.0, 24.0001}) {
        set_level_envelopes(cache, {{{7}, std::make_shared<const FrameCurve>(FrameCurve{{0.0, level}, 240})}});
        auto job = render_clip(cache, followed, source, 0, 9600, 9600);
        EXPECT_EQ(job.has_value(), level == 24.0) << level;
    }
}

TEST(ClipRender, NoteCorrectionsAreRenderedWithTheVoiceAlgorithmWhateverTheClipsSetting) {
    const SharedAudio source = sine_audio(9600);
    ClipRenderCache cache = new_render_cache();
    Clip straightened = clip_of(0.2, {[] { auto n = note(0.0, 0.2); n.straighten = 1.0; return n; }()});
    Clip formants = clip_of(0.2, {[] { auto n = note(0.0, 0.2); n.formant_cents = 300; return n; }()});
    // The 42 values match the length of a curve for 9600 frames at a hop of 240: 40 + 2. The
    // correction is stored under id 7, which both clips share.
    set_pitch_corrections(cache, {{{7}, std::make_shared<const FrameCurve>(FrameCurve{std::vector<double>(42, -0.5), 240})}});
    for (const Clip& clip : {straightened, formants}) {
        // Makes sure the clip asks for the other algorithm; without that, finding Voice in the key
        // would prove nothing.
        ASSERT_EQ(clip.algorithm, daw::model::ClipAlgorithm::Spectral);
        auto job = render_clip(cache, clip, source, 0, 9600, 9600);
        ASSERT_TRUE(job.has_value()) << job.error().message();
        EXPECT_EQ(job->key.algorithm, daw::model::ClipAlgorithm::Voice);
        auto out = render_clip_voices(*job, 0, cache.max_frames);
        ASSERT_TRUE(out.has_value()) << out.error().message();
        EXPECT_EQ(out->size(), 9600u);
    }
    // Plain shifts keep the clip's own algorithm.
    auto shifted = render_clip(cache, clip_of(0.2, {note(0.0, 0.2, 100)}), source, 0, 9600, 9600);
    ASSERT_TRUE(shifted.has_value());
    EXPECT_EQ(shifted->key.algorithm, daw::model::ClipAlgorithm::Spectral);
}

TEST(ClipRender, ShortClipStillRendersAsOneGroup) {
    const SharedAudio source = sine_audio(4800);
    ClipRenderCache cache = new_render_cache();
    // 3 ms at 48000 Hz is less than one 4 ms minimum run.
    auto job = render_clip(cache, clip_of(0.003, {note(0.0, 0.003, 100)}), source, 0, 144, 144);
    ASSERT_TRUE(job.has_value()) << job.error().message();
    // The minimum run is 192 frames and the clip has 144. With no neighbour to join, the short run
    // must stand as a segment of its own instead of vanishing.
    EXPECT_EQ(job->key.segments.size(), 1u);
    auto out = render_clip_voices(*job, 0, cache.max_frames);
    ASSERT_TRUE(out.has_value()) << out.error().message();
    EXPECT_EQ(out->size(), 144u);
}

namespace {
// Zero crossings per second over the middle of a signal.
double crossing_rate(const std::vector<float>& x, std::uint32_t rate) {
    // Just the middle half is counted, so what happens at the ends of a render does not affect the
    // rate. A sine crosses zero twice per period, so 220 Hz gives about 440. The signal needs at
    // least two samples, or the divisor is 0.
    const std::size_t from = x.size() / 4, to = 3 * x.size() / 4;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        if ((x[i - 1] < 0.0f) != (x[i] < 0.0f)) ++crossings;
    return crossings * static_cast<double>(rate) / static_cast<double>(to - from);
}
}  // namespace

TEST(ClipRender, ShiftedAndWarpedClipsSoundRight) {
    const SharedAudio source = sine_audio(48000);  // 220 Hz: 440 crossings per second
    ClipRenderCache cache = new_render_cache();
    // A whole-clip note an octave up.
    auto up = render_clip(cache, clip_of(1.0, {note(0.0, 1.0, 1200)}), source, 0, 48000, 48000);
    ASSERT_TRUE(up.has_value()) << up.error().message();
    auto up_out = render_clip_voices(*up, 0, cache.max_frames);
    ASSERT_TRUE(up_out.has_value()) << up_out.error().message();
    // 1200 cents double 220 Hz to 440 Hz, which makes 880 crossings per second.
    EXPECT_NEAR(crossing_rate(*up_out, 48000), 880.0, 30.0);

    // Stretched to 1.5 times its length: same pitch, longer output.
    auto slow = render_clip(cache, clip_of(1.5, {}, {{0.0, 0.0}, {1.0, 1.5}}), source, 0, 48000, 72000);
    ASSERT_TRUE(slow.has_value()) << slow.error().message();
    auto slow_out = render_clip_voices(*slow, 0, cache.max_frames);
    ASSERT_TRUE(slow_out.has_value()) << slow_out.error().message();
    EXPECT_EQ(slow_out->size(), 72000u);
    // The rate is per second of output, so a stretch that keeps the pitch leaves it at 440. Plain
    // slowing down would give about 293.
    EXPECT_NEAR(crossing_rate(*slow_out, 48000), 440.0, 20.0);
}

TEST(ClipPlanning, SegmentsShorterThanFourMillisecondsJoinTheirNeighbours) {
    // A 2 ms note between two long stretches: absorbed by the group before it, which then
    // merges with the equal one after it.
    auto absorbed = render_clip_segments_detail(clip_of(1.0, {note(0.5, 0.502, 100)}), 48000, 48000, 48000, 8192, false);
    ASSERT_TRUE(absorbed.has_value());
    // The note has 96 frames, half the minimum of 192. Once it is absorbed, both sides have shift
    // 0 and become one segment.
    ASSERT_EQ(absorbed->size(), 1u);
    EXPECT_EQ((*absorbed)[0].shift_semitones, 0.0);

    // A short note after a short group: the run continues into the longer stretch that follows
    // and takes that stretch's settings.
    auto continued = render_clip_segments_detail(
        clip_of(1.0, {note(0.0, 200.0 / 48000, 100), note(200.0 / 48000, 250.0 / 48000, 200)}), 48000, 48000, 48000,
        8192, false);
    ASSERT_TRUE(continued.has_value());
    ASSERT_EQ(continued->size(), 2u);
    // The first note has 200 frames, just above the minimum of 192, so it keeps its own segment
    // and its shift. The second has 50 and gives up its 2 semitones to the unshifted rest.
    EXPECT_EQ((*continued)[0].source_end, 200u);
    EXPECT_EQ((*continued)[0].shift_semitones, 1.0);
    EXPECT_EQ((*continued)[1].source_start, 200u);
    EXPECT_EQ((*continued)[1].shift_semitones, 0.0);
}

TEST(ClipRender, FrameLimitIsInclusive) {
    const SharedAudio source = sine_audio(4800);
    ClipRenderCache cache = new_render_cache();
    // Planning only: nothing is rendered at this size.
    const double seconds = 16777216.0 / 48000.0;
    // Planning goes by the frame counts passed in, so this succeeds although the source holds just
    // 4800 frames.
    auto at_limit = render_clip(cache, clip_of(seconds, {note(0.0, 0.5, 0, -3)}), source, 0, 16777216, 16777216);
    EXPECT_TRUE(at_limit.has_value()) << at_limit.error().message();
}

TEST(ClipRender, RendersCalledSureDoRender) {
    struct Case {
        const char* name;
        std::function<void(Clip&, std::vector<float>&)> change;
        std::uint64_t max_frames;
        bool sure;
    };
    // The segments are stretched by 1.2 and 0.8 in turn, within the allowed 0.5 to 2. The last
    // point maps 0.2 s to 0.2 s, so output and source both have 9600 frames.
    const std::vector<WarpPoint> warp{{0.0, 0.0}, {0.05, 0.06}, {0.1, 0.1}, {0.15, 0.16}, {0.2, 0.2}};
    for (const Case& c : std::vector<Case>{
             {"warped", [](Clip&, std::vector<float>&) {}, kClipMaxFrames, true},
             {"warped and transposed", [](Clip& k, std::vector<float>&) { k.transpose_cents = 300; }, kClipMaxFrames, true},
             {"note gain", [](Clip& k, std::vector<float>&) { k.pitch_map.notes = {note(0.05, 0.1, 0, -6)}; },
              kClipMaxFrames, true},
             {"voice algorithm",
              [](Clip& k, std::vector<float>&) { k.algorithm = daw::model::ClipAlgorithm::Voice; }, kClipMaxFrames, true},
             {"voice algorithm transposed",
              [](Clip& k, std::vector<float>&) {
                  k.algorithm = daw::model::ClipAlgorithm::Voice;
                  k.transpose_cents = -700;
              },
              kClipMaxFrames, true},
             {"voice algorithm with a shifted note, which follows a curve",
              [](Clip& k, std::vector<float>&) {
                  k.algorithm = daw::model::ClipAlgorithm::Voice;
                  k.pitch_map.notes = {note(0.05, 0.1, 200)};
              },
              kClipMaxFrames, false},
             {"voice algorithm too loud to be sure",
              [](Clip& k, std::vector<float>& s) {
                  k.algorithm = daw::model::ClipAlgorithm::Voice;
                  // This is the last sample, so the loudness check has to look through the whole
                  // source, and a negative peak has to count by its size.
                  s[9599] = -2e6f;
              },
              kClipMaxFrames, false},
             {"formant shift",
              [](Clip& k, std::vector<float>&) {
                  PitchNote n = note(0.05, 0.1);
                  n.formant_cents = 200;
                  k.pitch_map.notes = {n};
              },
              kClipMaxFrames, false},
             {"too loud to be sure", [](Clip&, std::vector<float>& s) { s[4000] = 1e30f; }, kClipMaxFrames, false},
             {"as loud as can be sure", [](Clip&, std::vector<float>& s) { s[5000] = -1e6f; }, kClipMaxFrames, true},
             {"past the frame limit", [](Clip&, std::vector<float>&) {}, 9599, false},
         }) {
        Clip clip = clip_of(0.2, {}, warp);
        // The samples are copied so that a case can change them before the audio is made from
        // them.
        std::vector<float> samples = sine_audio(9600)->channels[0];
        c.change(clip, samples);
        auto made = audio_from_channels(48000, {samples});
        ASSERT_TRUE(made.has_value()) << c.name;
        const SharedAudio source = *made;
        ClipRenderCache cache = new_render_cache();
        auto job = render_clip(cache, clip, source, 0, 9600, 9600);
        // Jobs that are not sure must still plan: what the table tests is the prediction, not the
        // planning.
        ASSERT_TRUE(job.has_value()) << c.name << ": " << job.error().message();
        // The case's limit goes to this call and to the render below, while render_clip uses the
        // cache's own. With 9599 the job of 9600 frames therefore plans but is not sure.
        const bool sure = clip_job_renders(*job, c.max_frames);
        EXPECT_EQ(sure, c.sure) << c.name;
        // Nothing is asked of the other jobs, since not being sure does not mean that they fail.
        if (sure) {
            EXPECT_TRUE(render_clip_voices(*job, 0, c.max_frames).has_value()) << c.name;
        }
    }
}

// Random warp edits of one clip, judged from the clip last found sure as session edits are: each
// edit judged sure plans and renders surely when planned whole, and most edits are judged so.
TEST(WarpChangeRenders, AnEditJudgedSurePlansAndRendersSurely) {
    constexpr std::uint64_t kFrames = 96000;
    const SharedAudio source = sine_audio(kFrames);
    std::vector<WarpPoint> start{{0, 0}};
    // Timeline offsets cycle through 0, 4 and 8 ms, so the starting stretches are 1.08, 1.08 and
    // 0.84, all within the allowed range.
    for (int i = 1; i < 40; ++i) start.push_back({i * 0.05, i * 0.05 + (i % 3) * 0.004});
    start.push_back({2.0, 2.0});
    ClipRenderCache cache = new_render_cache();
    Clip clip = clip_of(2.0, {}, start);
    // Plans the whole clip and returns the job if it surely renders. A clip that cannot be planned
    // and one that is merely not sure both give nullopt.
    const auto sure_of = [&](const Clip& c) -> std::optional<ClipJob> {
        auto job = render_clip(cache, c, source, 0, kFrames, kFrames);
        if (!job || !clip_job_renders(*job, cache.max_frames)) return std::nullopt;
        return std::move(*job);
    };
    const auto first = sure_of(clip);
    ASSERT_TRUE(first);
    std::optional<SurePlan> plan = sure_plan_of(cache, clip, *first);
    ASSERT_TRUE(plan);

    // The fixed seed makes the generator repeat its numbers, but the standard leaves the
    // distribution's algorithm open, so the counts at the end can differ between standard
    // libraries.
    std::mt19937 random(5);
    const auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    int judged = 0, refused = 0;
    for (int step = 0; step < 3000; ++step) {
        Clip edited = clip;
        auto& points = edited.warp_map.points;
        const std::size_t n = points.size();
        // The range is 1 to n - 1, so the first point is never touched.
        const std::size_t at = 1 + random() % (n - 1);  // an interior point, or the end for an insertion
        // Both neighbours are copied before the edit, since inserting or erasing moves the points
        // they came from.
        const WarpPoint before = std::as_const(points)[at - 1], after = std::as_const(points)[at];
        // A step of a frame or two now and then, and stretches a little past 0.5 to 2.
        const double gap = random() % 8 == 0 ? 1.5 / 48000 : uniform(0.0, after.source_sec - before.source_sec);
        const double source_sec = before.source_sec + gap;
        const double stretch = uniform(0.45, 2.1);
        // The stretch is set just for the segment before the moved point; the one after it follows
        // from where the next point lies. A gap of 0.04 s stretched by 2 takes 0.08 s and can land
        // past that point in the timeline.
        const WarpPoint moved{source_sec, before.timeline_sec + gap * stretch};
        switch (random() % 3) {
            case 0: points.insert_at(at, moved); break;
            case 1:
                // The end point stays as it is, because moving it would change the output length.
                // If it was picked, the clip is left unchanged in this step.
                if (at + 1 < n) points[at] = moved;
                break;
            default:
                if (at + 1 < n && n > 2) points.erase_at(at);
        }
        const bool quick = plan && warp_change_renders(*plan, cache, edited, source, 0, kFrames, kFrames);
        const auto whole = sure_of(edited);
        // The quick answer is checked against planning the whole clip. It may miss an edit that is
        // fine, but it must not accept one that whole planning does not find sure.
        ASSERT_TRUE(!quick || whole) << "step " << step;
        if (quick) {
            ++judged;
            // The plan moves on to the accepted clip without planning again, so the next edit is
            // compared with this one. Left behind, it would see several edits at once.
            plan->clip = edited;
        } else if (whole) {
            // The quick check gave no answer but the whole job is sure, so a new plan is made from
            // that job. If none can be made, the old one stays in use.
            if (auto again = sure_plan_of(cache, edited, *whole)) plan = std::move(again);
        }
        if (quick || whole)
            clip = edited;
        else
            ++refused;
    }
    // These counts keep the test from passing emptily: a quick check that refused everything would
    // satisfy the assertion in the loop.
    EXPECT_GT(judged, 1000);
    EXPECT_GT(refused, 100);

    // What the plan read besides the changed points is as it was, or the edit is not judged.
    ASSERT_TRUE(sure_of(clip));
    // The plan is made anew from the final clip, so each case below differs from it by its own
    // change alone.
    plan = sure_plan_of(cache, clip, *sure_of(clip));
    ASSERT_TRUE(plan);
    const struct {
        const char* name;
        std::function<void(Clip&)> change;
        std::uint64_t output_frames;
    } others[] = {
        {"the end moved", [](Clip& c) { c.warp_map.points[c.warp_map.points.size() - 1].timeline_sec = 2.001; }, kFrames},
        {"a pitch note", [](Clip& c) { c.pitch_map.notes = {note(0.1, 0.2, 100)}; }, kFrames},
        {"another algorithm", [](Clip& c) { c.algorithm = daw::model::ClipAlgorithm::Voice; }, kFrames},
        {"transposed", [](Clip& c) { c.transpose_cents = 100; }, kFrames},
        {"another length", [](Clip&) {}, kFrames - 1},
    };
    for (const auto& o : others) {
        Clip edited = clip;
        o.change(edited);
        // The answer must be no even if the changed clip would render well, because the plan holds
        // for interior warp edits with all else equal.
        EXPECT_FALSE(warp_change_renders(*plan, cache, edited, source, 0, kFrames, o.output_frames)) << o.name;
    }
    // The samples are equal here, but it is another audio object, and the plan is tied to the
    // object it was made with.
    EXPECT_FALSE(warp_change_renders(*plan, cache, clip, sine_audio(kFrames), 0, kFrames, kFrames)) << "another source";
}
