/*
 * Checks when the clip render cache renders, reuses, keeps and drops prepared clips. The tests
 * build short sine sources and cheaply edited clips, fill a new cache through prepare_clip_jobs or
 * render_clip_cached, then read its hits, misses, pass and entries. A prepare call opens a new
 * pass and renders a batch ahead, while render_clip_cached takes one clip and renders it on a
 * miss. A repeat is a hit when clip, source, frame counts and stored curves give an equal job key.
 */
#include "graph/clip_cache.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace daw::graph;
using daw::model::Clip;
using daw::model::PitchNote;

namespace {

// Channel c carries 220 + 110c Hz, so the two default channels differ (220 and 330 Hz). The result
// of audio_from_channels is dereferenced unchecked, so callers must ask for sizes it accepts.
SharedAudio sine_audio(std::size_t frames, std::size_t channels = 2) {
    std::vector<std::vector<float>> data(channels, std::vector<float>(frames));
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            data[c][i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * (220.0 + 110.0 * c) * i / 48000.0));
    return *audio_from_channels(48000, std::move(data));
}

// A clip whose only edit is a note gain: cheap to render.
Clip gain_clip(std::uint64_t id, double gain_db = -3.0, double seconds = 0.05) {
    Clip clip;
    clip.id = {id};
    clip.duration_sec = seconds;
    PitchNote n;
    n.start_sec = 0.0;
    n.end_sec = seconds / 2;
    n.gain_db = gain_db;
    clip.pitch_map.notes = {n};
    return clip;
}

// The request points at the clip instead of copying it, so the clip must outlive the
// prepare_clip_jobs call. Frames follow from the duration at 48000 Hz: 0.05 s gives 2400, the
// count the tests later pass to render_clip_cached to meet the same entry.
ClipJobRequest request(const Clip& clip, const SharedAudio& source) {
    const std::uint64_t frames = static_cast<std::uint64_t>(std::llround(clip.duration_sec * 48000));
    return {&clip, source, 0, frames, frames};
}

}  // namespace

TEST(ClipCache, PreparedClipsAreReusedAndCountedOnce) {
    const SharedAudio source = sine_audio(4800);
    ClipRenderCache cache = new_render_cache();
    const Clip a = gain_clip(1), b = gain_clip(2, -6.0);
    prepare_clip_jobs(cache, {request(a, source), request(b, source), request(a, source)}, 4);
    EXPECT_EQ(cache.pass, 1u);
    EXPECT_EQ(cache.misses, 2u);  // the equal pending job rendered once
    EXPECT_EQ(cache.entries.size(), 2u);

    auto first = render_clip_cached(cache, a, source, 0, 2400, 2400);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(cache.hits, 0u);  // prefetched: taking it is not reuse
    // Taking the entry a second time is what counts as a hit, and both calls hand out the same
    // shared object.
    auto second = render_clip_cached(cache, a, source, 0, 2400, 2400);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(cache.hits, 1u);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ((*first)->channels.size(), 2u);
    EXPECT_EQ((*first)->frames(), 2400u);

    // An unchanged project prepared again renders nothing.
    prepare_clip_jobs(cache, {request(a, source), request(b, source)}, 4);
    EXPECT_EQ(cache.misses, 2u);
    EXPECT_EQ(cache.pass, 2u);
}

TEST(ClipCache, ChangedCurveRendersAgainAndOldEntryStays) {
    const SharedAudio source = sine_audio(4800, 1);
    ClipRenderCache cache = new_render_cache();
    Clip clip = gain_clip(5, 0.0);
    clip.level_follow = daw::model::LevelFollow{{9}, 1.0};
    // The envelope is stored under the id of the following clip, 5, not of the followed clip, 9.
    // The note gain is 0 dB, so level following alone makes this clip need a render.
    set_level_envelopes(cache, {{{5}, std::make_shared<const FrameCurve>(FrameCurve{{0.0, -1.0, -2.0}, 960})}});
    ASSERT_TRUE(render_clip_cached(cache, clip, source, 0, 2400, 2400).has_value());
    set_level_envelopes(cache, {{{5}, std::make_shared<const FrameCurve>(FrameCurve{{0.0, -1.0, -2.5}, 960})}});
    ASSERT_TRUE(render_clip_cached(cache, clip, source, 0, 2400, 2400).has_value());
    EXPECT_EQ(cache.misses, 2u);
    EXPECT_EQ(cache.entries.size(), 2u);
}

TEST(ClipCache, FailingRequestLeavesTheOthersAndReportsLater) {
    const SharedAudio source = sine_audio(4800, 1);
    ClipRenderCache cache = new_render_cache();
    Clip overlapping = gain_clip(3);
    PitchNote second = overlapping.pitch_map.notes[0];
    // The first note runs from 0 to 0.025 s and this copy from 0.01 to 0.04 s in the same voice,
    // so they overlap.
    second.start_sec = 0.01;
    second.end_sec = 0.04;
    overlapping.pitch_map.notes.push_back(second);
    const Clip good = gain_clip(4);
    // Preparing returns no error for the refused clip; the error comes out when that clip is asked
    // for by itself.
    prepare_clip_jobs(cache, {request(overlapping, source), request(good, source)}, 0);
    EXPECT_EQ(cache.entries.size(), 1u);
    auto refused = render_clip_cached(cache, overlapping, source, 0, 2400, 2400);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "pitch notes must use voice_id 0 or 1 and must not overlap within a voice");
}

TEST(ClipCache, NoRoomMeansNothingIsStored) {
    const SharedAudio source = sine_audio(4800, 1);
    ClipRenderCache cache = new_render_cache();
    cache.max_entries = 0;
    const Clip clip = gain_clip(1);
    // With no room to keep a result, preparing ahead renders nothing, so misses stay at 0. The two
    // direct calls below then render once each.
    prepare_clip_jobs(cache, {request(clip, source)}, 2);
    EXPECT_EQ(cache.misses, 0u);
    ASSERT_TRUE(render_clip_cached(cache, clip, source, 0, 2400, 2400).has_value());
    ASSERT_TRUE(render_clip_cached(cache, clip, source, 0, 2400, 2400).has_value());
    EXPECT_EQ(cache.misses, 2u);
    EXPECT_TRUE(cache.entries.empty());
}

TEST(ClipCache, EntriesOfTheCurrentPassAreKeptBeyondTheLimit) {
    const SharedAudio source = sine_audio(480, 1);
    ClipRenderCache cache = new_render_cache();
    cache.max_entries = 4;
    std::vector<Clip> clips;
    for (int i = 0; i < 6; ++i) clips.push_back(gain_clip(static_cast<std::uint64_t>(i + 1), -1.0 - i, 0.01));
    std::vector<ClipJobRequest> requests;
    for (const Clip& c : clips) requests.push_back(request(c, source));
    prepare_clip_jobs(cache, requests, 3);
    EXPECT_EQ(cache.entries.size(), 6u);

    // The next pass evicts the least recently used entries of earlier passes to make room.
    const Clip fresh = gain_clip(99, -9.5, 0.01);
    // Six old entries plus the fresh one make seven against a limit of four, so three must go.
    prepare_clip_jobs(cache, {request(fresh, source), request(clips[5], source)}, 3);
    EXPECT_EQ(cache.entries.size(), 4u);
    // Clips 0 to 2 were the oldest; 3 and 4 survived, 5 was used again by this pass.
    const auto misses_before = cache.misses;
    // Three hits come first because rendering clip 0 again may evict others.
    for (int i : {3, 4, 5}) ASSERT_TRUE(render_clip_cached(cache, clips[i], source, 0, 480, 480).has_value());
    EXPECT_EQ(cache.misses, misses_before);
    ASSERT_TRUE(render_clip_cached(cache, clips[0], source, 0, 480, 480).has_value());
    EXPECT_EQ(cache.misses, misses_before + 1);
}

TEST(ClipCache, EntriesOfDroppedSourcesArePurged) {
    ClipRenderCache cache = new_render_cache();
    SharedAudio source = sine_audio(4800, 1);
    const Clip clip = gain_clip(1);
    ASSERT_TRUE(render_clip_cached(cache, clip, source, 0, 2400, 2400).has_value());
    std::weak_ptr<const DecodedAudio> weak = source;
    source.reset();
    EXPECT_TRUE(weak.expired());  // the cache does not keep the samples alive
    const SharedAudio other = sine_audio(4800, 1);
    // The new source has equal samples but is another object. One entry in the end means the entry
    // of the expired source was removed.
    ASSERT_TRUE(render_clip_cached(cache, clip, other, 0, 2400, 2400).has_value());
    EXPECT_EQ(cache.entries.size(), 1u);
}

TEST(ClipCache, AClipsSupersededRendersGoUnlessHeld) {
    const SharedAudio source = sine_audio(4800);
    for (const bool held : {false, true}) {
        ClipRenderCache cache = new_render_cache();
        const Clip first = gain_clip(1, -3.0), second = gain_clip(1, -6.0), other = gain_clip(2, -9.0);
        // EXPECT is used here because the ASSERT macros need a function returning void; a failed
        // render gives a null pointer instead.
        const auto render = [&](const Clip& clip) {
            auto prepared = render_clip_cached(cache, clip, source, 0, 2400, 2400);
            EXPECT_TRUE(prepared.has_value());
            return prepared.value_or(nullptr);
        };
        SharedPreparedClip kept = render(first);
        // Dropping this pointer leaves the cache as the only holder of the first render, which
        // lets it be forgotten.
        if (!held) kept.reset();
        render(other);
        render(second);
        ASSERT_EQ(cache.entries.size(), 3u);
        // render_clip gives the job key without going through the stored entries, so the entry
        // count stays as asserted above.
        const ClipJobKey current = render_clip(cache, second, source, 0, 2400, 2400)->key;
        forget_superseded_renders(cache, {1}, current);
        EXPECT_EQ(cache.entries.size(), held ? 3u : 2u) << held;
        EXPECT_TRUE(cache.entries.contains(current));
        EXPECT_TRUE(cache.entries.contains(render_clip(cache, other, source, 0, 2400, 2400)->key));
    }
}
