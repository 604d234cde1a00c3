/*
 * Checks the steps beneath the whole graph: turning clip times into frames, matching clips to
 * decoded sources, collecting their sound or playable pieces, and converting lengths between
 * rates. place_clip works from times alone, prepare_clip adds the checks against metadata and
 * buffer, and track_clip_sources handles a whole track with its visible spans. Sources are found
 * through maps from id to pointer, so the AudioSource objects have to stay in place during the
 * calls. A ClipRenderCache passed from call to call keeps finished renders, and its miss count
 * shows whether one was made again. Errors at this level name clips and sources by number.
 */
#include "graph/source_prep.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

using namespace daw::graph;
using daw::model::AudioSource;
using daw::model::Clip;
using daw::model::PitchNote;

namespace {

// Makes a 300 Hz sine peaking at 0.3 and lifts channel c by 0.001 * c. That small offset makes the
// channels differ, so a test comparing channel 1 would notice if channel 0 had been copied in its
// place.
SharedAudio ramp_audio(std::size_t frames, std::uint32_t rate = 48000, std::size_t channels = 1) {
    std::vector<std::vector<float>> data(channels, std::vector<float>(frames));
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            data[c][i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 300.0 * i / rate)) + 0.001f * c;
    return *audio_from_channels(rate, std::move(data));
}

// Holds a mono source of 4800 frames, 0.1 s, with a buffer that matches it. The sources map stores
// the address of this object's own source member, so a change to source is seen through the map,
// but a copied Fixture would still point into the original.
struct Fixture {
    AudioSource source{{1}, "a.wav", 48000, 1, 4800, ""};
    AudioMap audio{{{1}, ramp_audio(4800)}};
    std::map<daw::model::AudioSourceId, const AudioSource*> sources{{{1}, &source}};
};

// Start and duration are project time, while offset is where reading begins inside source 1. The
// id 7 is the number that appears in the expected error messages.
Clip clip_at(double start, double duration, double offset = 0.0) {
    Clip clip;
    clip.id = {7};
    clip.source_id = {1};
    clip.timeline_start_sec = start;
    clip.duration_sec = duration;
    clip.source_offset_sec = offset;
    return clip;
}

}  // namespace

// The end is 1.05 s, frame 50400, and the offset of 0.01 s is source frame 480. The last check
// reads 4800 frames from source frame 1 and so reaches 4801 in a 4800-frame source, the furthest
// that is accepted.
TEST(PrepareClip, PlacesClipsInProjectFrames) {
    Fixture f;
    auto placed = prepare_clip(48000, f.sources, f.audio, clip_at(1.0, 0.05, 0.01));
    ASSERT_TRUE(placed.has_value()) << placed.error().message();
    EXPECT_EQ(placed->start, 48000u);
    EXPECT_EQ(placed->frames, 2400u);
    EXPECT_EQ(placed->end, 50400u);
    EXPECT_EQ(placed->source_start, 480u);
    EXPECT_EQ(placed->source_frames, 2400u);
    EXPECT_FALSE(placed->needs_render);
    EXPECT_EQ(placed->source, f.audio.at({1}));
    // The source range may end one frame past the audio, not two.
    EXPECT_TRUE(prepare_clip(48000, f.sources, f.audio, clip_at(0, 0.1, 1.0 / 48000)).has_value());
}

// Start and end are rounded from their own times, so clips meeting on a beat between frames meet
// on one frame, and the source frame heard follows from offset less start, which a split keeps.
TEST(PrepareClip, RoundsStartAndEndAndReadsTheSourceFromOffsetLessStart) {
    // One beat is about 29690.72 frames at 48000 Hz. Beat 2 is 59381.44, giving 59381, and beat 5
    // is 148453.60, giving 148454. Rounding the length by itself, 89072.16 to 89072, would end the
    // clip at 148453 and leave a one-frame gap before its neighbour. For the piece after the cut,
    // offset less start is -59381.44, rounded to -59381, and 148454 - 59381 = 89073 is the source
    // frame where the first piece stopped.
    const double beat = 60.0 / 97;
    struct Case {
        const char* name;
        std::uint32_t rate;
        double start, duration, offset;
        std::uint64_t first, end, source_start;
    };
    for (const Case& c : std::vector<Case>{
             {"beats 2 to 5 at 97 BPM", 48000, 2 * beat, 3 * beat, 0.0, 59381, 148454, 0},
             {"its piece after a cut at beat 5", 48000, 2 * beat + 3 * beat, 2 * beat, 3 * beat, 148454, 207835, 89073},
             {"half a frame late", 44100, 0.375, 0.375, 0.0, 16538, 33075, 0},
             {"on a frame, from half a frame in", 48000, 1.0, 0.5, 0.5 / 48000, 48000, 72000, 1},
         }) {
        auto placed = place_clip(c.rate, clip_at(c.start, c.duration, c.offset));
        ASSERT_TRUE(placed.has_value()) << c.name;
        EXPECT_EQ(placed->start, c.first) << c.name;
        EXPECT_EQ(placed->end, c.end) << c.name;
        // The length is never rounded on its own; it is the difference of the two rounded ends,
        // and the source range has to match it.
        EXPECT_EQ(placed->frames, c.end - c.first) << c.name;
        EXPECT_EQ(placed->source_start, c.source_start) << c.name;
        EXPECT_EQ(placed->source_frames, placed->frames) << c.name;
    }
}

TEST(PrepareClip, RefusesWithItsErrors) {
    // The change function spoils one thing in a fixture and clip that otherwise fit each other
    // exactly, so the refusal can be put down to that change.
    struct Case {
        const char* name;
        std::function<void(Fixture&, Clip&)> change;
        std::string message;
    };
    // Order matters where two checks could fail. A source rate of 7999 also disagrees with the
    // 48000 Hz buffer, but the range message is expected, so the range is tested before the
    // metadata. In the cases about reading beyond the source, an offset of two frames reaches
    // 4802, one more than is tolerated, and an offset of 0.1 s starts at frame 4800, just after
    // the last one, 4799.
    for (const Case& c : std::vector<Case>{
             {"missing audio", [](Fixture& f, Clip&) { f.audio.clear(); }, "source 1 has no prepared audio buffer"},
             {"other rate", [](Fixture& f, Clip&) { f.audio[{1}] = ramp_audio(4410, 44100); },
              "prepared buffer does not match metadata for source 1"},
             {"other length", [](Fixture& f, Clip&) { f.audio[{1}] = ramp_audio(4801); },
              "prepared buffer does not match metadata for source 1"},
             {"other channels", [](Fixture& f, Clip&) { f.audio[{1}] = ramp_audio(4800, 48000, 2); },
              "prepared buffer does not match metadata for source 1"},
             {"source rate out of range", [](Fixture& f, Clip&) { f.source.sample_rate = 7999; },
              "sample rates must be between 8000 and 384000 Hz"},
             {"negative start", [](Fixture&, Clip& k) { k.timeline_start_sec = -1.0; },
              "clip 7 time cannot be represented in audio frames"},
             {"infinite duration", [](Fixture&, Clip& k) { k.duration_sec = INFINITY; },
              "clip 7 time cannot be represented in audio frames"},
             {"under half a frame", [](Fixture&, Clip& k) { k.duration_sec = 0.4 / 48000; },
              "clip 7 is shorter than one output frame after rounding"},
             {"two frames past the end", [](Fixture&, Clip& k) { k.source_offset_sec = 2.0 / 48000; },
              "clip 7 reads beyond its prepared source"},
             {"starts past the end", [](Fixture&, Clip& k) { k.source_offset_sec = 0.1; k.duration_sec = 0.01; },
              "clip 7 reads beyond its prepared source"},
         }) {
        // Built anew on every pass, so that a cleared map or changed rate from one case can't leak
        // into the next.
        Fixture f;
        Clip clip = clip_at(0, 0.1);
        c.change(f, clip);
        auto placed = prepare_clip(48000, f.sources, f.audio, clip);
        ASSERT_FALSE(placed.has_value()) << c.name;
        EXPECT_EQ(placed.error().message(), c.message) << c.name;
    }
}

TEST(PrepareSourcesForPlayback, ReturnsEachClipsSoundInRequestOrder) {
    daw::model::Project project = daw::model::project_new("p", 48000, 120);
    project.audio_sources.push_back(AudioSource{{1}, "a.wav", 48000, 1, 4800, ""});
    project.audio_sources.push_back(AudioSource{{2}, "b.wav", 48000, 2, 4800, ""});
    daw::model::Track track;
    track.id = {1};
    // Starts at source frame 2400 and asks for 2401 frames, so its last read is frame 4800, one
    // past the final 4799.
    Clip plain = clip_at(0, 0.05 + 1.0 / 48000, 0.05);  // one frame past the source: padded with a zero
    plain.id = {7};
    Clip shifted = clip_at(0, 0.05);
    shifted.id = {8};
    shifted.transpose_cents = 300;
    Clip stereo = clip_at(0, 0.05);
    stereo.id = {9};
    stereo.source_id = {2};
    stereo.muted = true;  // muted clips still give their sound here
    track.clips.push_back(plain);
    track.clips.push_back(shifted);
    track.clips.push_back(stereo);
    project.tracks.push_back(track);
    const AudioMap audio{{{1}, ramp_audio(4800)}, {{2}, ramp_audio(4800, 48000, 2)}};
    ClipRenderCache cache = new_render_cache();

    // Clip 42 doesn't exist and is skipped without an error, so four requests give three results.
    // Callers have to match results by the returned id, not by position in the request.
    auto sounds = prepare_sources_for_playback(project, audio, cache, {{9}, {42}, {8}, {7}});
    ASSERT_TRUE(sounds.has_value()) << sounds.error().message();
    ASSERT_EQ(sounds->size(), 3u);
    EXPECT_EQ((*sounds)[0].first, daw::model::ClipId{9});
    EXPECT_EQ((*sounds)[0].second.size(), 2u);
    // Checks the second channel because its samples differ from the first; 0.05 s is 2400 frames
    // from the source's start.
    EXPECT_EQ((*sounds)[0].second[1], std::vector<float>(audio.at({2})->channels[1].begin(),
                                                         audio.at({2})->channels[1].begin() + 2400));
    EXPECT_EQ((*sounds)[1].first, daw::model::ClipId{8});
    ASSERT_EQ((*sounds)[1].second.size(), 1u);  // a transposed mono clip stays mono
    // Transposing by 300 cents changes the pitch but not the length, which stays at the clip's
    // 2400 frames.
    EXPECT_EQ((*sounds)[1].second[0].size(), 2400u);
    const auto& whole = (*sounds)[2].second[0];
    ASSERT_EQ(whole.size(), 2401u);
    EXPECT_EQ(whole[0], audio.at({1})->channels[0][2400]);
    EXPECT_EQ(whole[2399], audio.at({1})->channels[0][4799]);
    EXPECT_EQ(whole[2400], 0.0f);
}

// The two conversions differ in what they do with a time that has no frame count. exact_frames
// returns nothing for negative, NaN or huge input, so the caller can refuse it. saturating_frames
// always gives a number: 0 for NaN and negative input, and the largest 64-bit value for 1e300.
TEST(FrameConversion, ExactAndSaturating) {
    EXPECT_EQ(exact_frames(0.5 / 48000, 48000), 1u);  // halves away from zero
    EXPECT_EQ(exact_frames(-0.0, 48000), 0u);
    EXPECT_FALSE(exact_frames(-1e-3, 48000).has_value());
    EXPECT_FALSE(exact_frames(NAN, 48000).has_value());
    EXPECT_FALSE(exact_frames(1e300, 48000).has_value());
    EXPECT_EQ(saturating_frames(NAN, 48000), 0u);
    EXPECT_EQ(saturating_frames(-5, 48000), 0u);
    EXPECT_EQ(saturating_frames(1e300, 48000), UINT64_MAX);
}

// A clip over a whole source needs a duration in seconds that rounds back to the converted frame
// count. One frame at 96000 Hz is exactly half a frame at 48000 Hz and has to become 1, so a
// quotient landing a hair below the half would lose it. whole_source_seconds may therefore return
// slightly more than the true length, never less, and by at most 1e-9 s.
TEST(FrameConversion, AWholeSourceClipRoundsToTheConvertedLengthAndStaysInsideTheSource) {
    const std::uint32_t rates[] = {8000, 11025, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 384000};
    const std::uint64_t three_hours_at_96k = 3ull * 3600 * 96000;
    for (std::uint32_t source_rate : rates) {
        for (std::uint32_t project_rate : {44100u, 48000u, 96000u}) {
            std::vector<std::uint64_t> lengths;
            for (std::uint64_t n = 1; n <= 4000; ++n) lengths.push_back(n);
            // Long sources are where a double has least precision left for the fraction of a
            // frame, so the last 2001 lengths up to three hours at 96000 Hz, 1036800000 frames,
            // are tried as well as the short ones.
            for (std::uint64_t n = three_hours_at_96k - 2000; n <= three_hours_at_96k; ++n) lengths.push_back(n);
            for (std::uint64_t n : lengths) {
                const double seconds = whole_source_seconds(n, source_rate, project_rate);
                const double own = static_cast<double>(n) / source_rate;
                const std::uint64_t converted = *daw::dsp::convert_frame_count(n, source_rate, project_rate);
                ASSERT_EQ(exact_frames(seconds, project_rate), converted) << n << " at " << source_rate << " to " << project_rate;
                // Within the model's tolerance for a clip's end past its source.
                ASSERT_GE(seconds, own);
                ASSERT_LE(seconds, own + 1e-9) << n << " at " << source_rate << " to " << project_rate;
            }
        }
    }
    // A rate below the accepted 8000 Hz gives the plain quotient, and a rate of 0 gives 0 seconds
    // instead of a division by zero.
    EXPECT_EQ(whole_source_seconds(96000, 7999, 48000), 96000.0 / 7999);
    EXPECT_EQ(whole_source_seconds(5, 0, 48000), 0.0);
}

TEST(TrackClipSources, CoveredClipsPlayInPiecesAndEverythingExtendsTheEnd) {
    daw::model::Project project = daw::model::project_new("p", 48000, 120);
    project.audio_sources.push_back(AudioSource{{1}, "a.wav", 48000, 1, 48000, ""});
    const AudioMap audio{{{1}, ramp_audio(48000)}};
    daw::model::Track track;
    track.id = {1};
    // Spans frames 0 to 24000, and the next clip covers 9600 to 14400. What remains is 0 to 9600
    // and 14400 to 24000, two pieces of 9600 frames.
    Clip under = clip_at(0.0, 0.5);  // covered in its middle by the next clip
    under.id = {1};
    under.fade_in_sec = 0.1;
    under.fade_out_sec = 0.2;
    under.gain_db = -6.0f;
    Clip over = clip_at(0.2, 0.1, 0.5);
    over.id = {2};
    over.transpose_cents = 250;
    Clip muted = clip_at(1.5, 0.25);
    muted.id = {3};
    muted.muted = true;
    Clip silent = clip_at(0.6, 0.1);
    silent.id = {4};
    silent.gain_db = -120.0f;
    // The gain on this pitch note is what makes clip 5 need a render of its own; the prefetch
    // below counts one miss, for this clip alone.
    PitchNote loud;
    loud.end_sec = 0.05;
    loud.gain_db = 3.0;
    Clip rendered = clip_at(0.8, 0.1, 0.1);
    rendered.id = {5};
    rendered.pitch_map.notes = {loud};
    for (const Clip& c : {under, over, muted, silent, rendered}) track.clips.push_back(c);
    daw::model::MidiClip midi;
    midi.id = {6};
    midi.timeline_start_sec = 2.0;
    midi.duration_sec = 0.5;
    track.midi_clips.push_back(midi);
    project.tracks.push_back(track);

    // Points into the project's vector, so no source may be added to it while this map is in use:
    // growth could move the elements.
    std::map<daw::model::AudioSourceId, const AudioSource*> sources{{{1}, &project.audio_sources[0]}};
    ClipRenderCache cache = new_render_cache();
    prefetch_clip_renders(project, audio, cache);
    EXPECT_EQ(cache.misses, 1u);
    auto built = track_clip_sources(project, sources, audio, cache, project.tracks[0],
                                    daw::model::clip_visible_spans(project.tracks[0]));
    ASSERT_TRUE(built.has_value()) << built.error().message();
    EXPECT_EQ(built->end_frame, 120000u);  // the MIDI clip ends last
    EXPECT_EQ(cache.misses, 1u);           // the rendered clip came from the prefetch
    const auto& s = built->sources;
    // Two pieces of the covered clip, then clips 2, 4 and 5 in track order. The muted clip gives
    // no source, whereas the one at -120 dB does, with gain 0.
    ASSERT_EQ(s.size(), 5u);
    // The covered clip in two pieces, each measured against the whole clip.
    EXPECT_EQ(s[0].start, 0u);
    EXPECT_EQ(s[0].frames, 9600u);
    EXPECT_EQ(s[1].start, 14400u);
    EXPECT_EQ(s[1].frames, 9600u);
    EXPECT_EQ(s[1].source_frame, 14400u);
    for (int i : {0, 1}) {
        // Both pieces keep the full clip's bounds and fades. Measured against a piece's own edges,
        // a fade would be heard at the cut, in the middle of the clip.
        EXPECT_EQ(s[i].clip_start, 0u);
        EXPECT_EQ(s[i].clip_end, 24000u);
        EXPECT_EQ(s[i].fade_in, 4800u);
        EXPECT_EQ(s[i].fade_out, 9600u);
        EXPECT_FLOAT_EQ(s[i].gain, std::pow(10.0f, -0.3f));
    }
    EXPECT_EQ(s[2].clip_id, daw::model::ClipId{2});
    EXPECT_EQ(s[2].source_frame, 24000u);
    // 250 cents become 2.5 semitones carried beside the untouched source buffer, so transposing by
    // itself needs no render here.
    EXPECT_DOUBLE_EQ(s[2].transpose, 2.5);
    EXPECT_EQ(s[2].audio, audio.at({1}));
    EXPECT_EQ(s[3].gain, 0.0f);
    // The rendered clip plays its own prepared audio from its start, untransposed.
    EXPECT_NE(s[4].audio, audio.at({1}));
    EXPECT_EQ(s[4].source_frame, 0u);
    EXPECT_EQ(s[4].audio->frames(), 4800u);
}

// Both clips are invalid, so the message shows which check runs first. The muted clip's time still
// matters because it extends the end frame. The other clip reads 4800 frames from frame 2400,
// reaching 7200 in a source of 4800.
TEST(TrackClipSources, MutedClipTimesAreCheckedBeforeHeardClipsArePlaced) {
    daw::model::Project project = daw::model::project_new("p", 48000, 120);
    project.audio_sources.push_back(AudioSource{{1}, "a.wav", 48000, 1, 4800, ""});
    const AudioMap audio{{{1}, ramp_audio(4800)}};
    daw::model::Track track;
    track.id = {1};
    Clip beyond = clip_at(0.0, 0.1, 0.05);  // reads past its source
    beyond.id = {1};
    Clip muted = clip_at(1e300, 0.1);  // its end has no frame count
    muted.id = {2};
    muted.muted = true;
    track.clips.push_back(beyond);
    track.clips.push_back(muted);
    project.tracks.push_back(track);
    std::map<daw::model::AudioSourceId, const AudioSource*> sources{{{1}, &project.audio_sources[0]}};
    ClipRenderCache cache = new_render_cache();

    auto built = track_clip_sources(project, sources, audio, cache, project.tracks[0],
                                    daw::model::clip_visible_spans(project.tracks[0]));
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().message(), "clip 2 time cannot be represented in audio frames");
    // Edits the project's copy, since the local track was copied in by push_back. With the muted
    // clip's time mended, the other clip's error comes to light; the visible spans are worked out
    // again because the times changed.
    project.tracks[0].clips[1].timeline_start_sec = 1.0;
    built = track_clip_sources(project, sources, audio, cache, project.tracks[0],
                               daw::model::clip_visible_spans(project.tracks[0]));
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().message(), "clip 1 reads beyond its prepared source");
}
