#include "graph/live_stream.hpp"

#include <filesystem>
#include <gtest/gtest.h>

#include "audio_fixtures.hpp"
#include "project_fixtures.hpp"
#include "graph/audio_import.hpp"
#include "graph/audio_range.hpp"
#include "graph/processor.hpp"
#include "graph/source_prep_graph.hpp"
#include "graph/waveform.hpp"
#include "model/time_curves.hpp"
#include "testsupport/alloc_counter.hpp"
#include "testsupport/wait.hpp"

using namespace daw::graph;
using namespace daw::graph::testing;
using daw::model::AudioSource;
using daw::model::Clip;
using daw::model::Project;

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 256;  // the engine's sub-block

// The decoded size of source 1 (and of source 2 at the project rate): the target under which
// the loop, first in the project's list, is loaded whole and the two long sources stream.
constexpr std::uint64_t kTarget = 4 * kRate * 2 * 4;

// Three tracks over three sources: 4 s of stereo at the project rate played whole, 8 s of mono
// at 44100 Hz from part-way with a fade, and 1 s of stereo looped under a quieter excerpt of the
// first. Longer than the feeder's ring, so playing it refills the rings as it goes.
Project project_in(const TempFolder& folder) {
    Project project = daw::model::project_new("p", kRate, 120);
    add_source(project, folder, 3, "loop.wav", sine_wav(kRate, 2, kRate, 523.0, 0.3), kRate, 2, kRate);
    add_source(project, folder, 1, "a.wav", sine_wav(kRate, 2, 4 * kRate, 331.0), kRate, 2, 4 * kRate);
    add_source(project, folder, 2, "b44.wav", sine_wav(44100, 1, 8 * 44100, 97.0), 44100, 1, 8 * 44100);
    daw::model::Track a = daw::model::track_new({1}, "a");
    a.clips.push_back(clip(1, 1, 0.0, 0.0, 4.0));
    daw::model::Track b = daw::model::track_new({2}, "b");
    Clip faded = clip(2, 2, 0.25, 0.7, 3.0);
    faded.fade_in_sec = 0.5;
    faded.gain_db = -3.0f;
    b.clips.push_back(faded);
    daw::model::Track c = daw::model::track_new({3}, "c");
    for (std::uint64_t i = 0; i < 3; ++i) c.clips.push_back(clip(3 + i, 3, static_cast<double>(i), 0.0, 1.0));
    Clip excerpt = clip(9, 1, 3.2, 1.5, 0.8);
    excerpt.gain_db = -6.0f;
    c.clips.push_back(excerpt);
    project.tracks = {a, b, c};
    return project;
}

std::uint64_t decoded_bytes(const DecodedAudio& audio) {
    std::uint64_t samples = 0;
    for (const auto& channel : audio.channels) samples += channel.size();
    return samples * 4;
}

// The live readers of a graph's streamed pieces (the ones its processor plays: a reader of the
// same piece is handed out again while it lives).
std::vector<SharedLiveReader> readers_of(const RenderGraph& graph) {
    std::vector<SharedLiveReader> out;
    for (const TrackNode& node : graph.tracks)
        for (const ClipSource& source : node.sources)
            if (source.audio && source.audio->stream)
                out.push_back(live_source_reader(source.audio->stream, source.source_frame,
                                                 source.source_frame + source.frames, kBlock));
    return out;
}

// Waits until every piece holds what the block at `position` reads of it.
void wait_until_fed(const RenderGraph& graph, std::uint64_t position) {
    for (const TrackNode& node : graph.tracks)
        for (const ClipSource& source : node.sources) {
            if (!source.audio || !source.audio->stream) continue;
            const std::uint64_t lo = std::max(position, source.start), hi = std::min(position + kBlock, clip_source_end(source));
            if (lo >= hi) continue;
            const SharedLiveReader reader = live_source_reader(source.audio->stream, source.source_frame,
                                                               source.source_frame + source.frames, kBlock);
            const std::uint64_t first = source.source_frame + (lo - source.start);
            ASSERT_TRUE(daw::testsupport::eventually([&] { return reader->holds(first, first + (hi - lo)); }))
                << "the feeder did not reach frame " << first;
        }
}

struct Played {
    std::vector<float> left, right;
};

// Plays [from, to) block by block as the transport does, with a locate first; with `fed`, each
// block waits for the feeder, as the ring's seconds ahead let it in real time.
Played play(const SharedRenderGraph& graph, std::uint64_t from, std::uint64_t to, bool fed) {
    auto processor = prepare_processor(graph, kBlock);
    EXPECT_TRUE(processor.has_value());
    Played out;
    std::vector<float> left(kBlock), right(kBlock);
    (*processor)->cue_streams(from);
    for (std::uint64_t at = from; at < to; at += kBlock) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, to - at));
        if (fed) wait_until_fed(*graph, at);
        std::span<float> l(left.data(), n), r(right.data(), n);
        EXPECT_TRUE((*processor)->render_block(at, l, r).has_value());
        out.left.insert(out.left.end(), l.begin(), l.end());
        out.right.insert(out.right.end(), r.begin(), r.end());
    }
    return out;
}

}  // namespace

// With the decoded-audio target below the project's sources, those past it are played from their
// files through the feeding thread, and playback gives exactly the samples of the sources loaded
// whole: plain mixing and through a chain, from the start and from a locate part-way.
TEST(LiveStreaming, PlaybackOfSourcesPastTheTargetEqualsPlaybackOfWholeSources) {
    TempFolder folder;
    const Project base = project_in(folder);
    for (const bool chain : {false, true}) {
        Project project = base;
        if (chain)
            for (auto& track : project.tracks) {
                track.effects.equalizer.enabled = true;
                track.effects.equalizer.bands.push_back({900.0, 4.0, 1.0, daw::model::BandShape::Peak});
            }
        AudioCache whole_cache = open_audio_cache();
        auto whole = import_audio_files(project, whole_cache, folder.path);
        ASSERT_TRUE(whole.has_value()) << whole.error().message();
        AudioCache cache = new_audio_cache(kDefaultMaxFileBytes, kTarget);
        auto within = import_audio_within(project, cache, folder.path);
        ASSERT_TRUE(within.has_value()) << within.error().message();
        EXPECT_TRUE(within->at({1})->streamed());
        EXPECT_TRUE(within->at({2})->streamed());
        EXPECT_FALSE(within->at({3})->streamed());
        EXPECT_LE(cache.used_bytes, cache.max_decoded_bytes);

        auto expected_graph = prepare_sources(project, *whole);
        auto streamed_graph = prepare_sources(project, *within);
        ASSERT_TRUE(expected_graph.has_value() && streamed_graph.has_value());
        const auto expected = std::make_shared<const RenderGraph>(std::move(*expected_graph));
        const auto streamed = std::make_shared<const RenderGraph>(std::move(*streamed_graph));
        const std::uint64_t end = expected->end_frame;
        for (const std::uint64_t from : {std::uint64_t{0}, std::uint64_t{123457}}) {
            SCOPED_TRACE(fmt::format("chain {}, from frame {}", chain, from));
            const Played want = play(expected, from, end, false);
            const Played got = play(streamed, from, end, true);
            ASSERT_EQ(got.left.size(), want.left.size());
            EXPECT_TRUE(got.left == want.left);
            EXPECT_TRUE(got.right == want.right);
        }
        for (const SharedLiveReader& reader : readers_of(*streamed)) EXPECT_EQ(reader->missed_frames(), 0u);
    }
}

// A read of frames the feeder has not decoded yet plays silence and is counted, and copying what
// is held never allocates.
TEST(LiveStreaming, ReadsOnlyCopyWhatIsHeld) {
    TempFolder folder;
    const Project project = project_in(folder);
    AudioCache cache = new_audio_cache(kDefaultMaxFileBytes, kTarget);
    auto within = import_audio_within(project, cache, folder.path);
    ASSERT_TRUE(within.has_value()) << within.error().message();
    const SharedAudio& audio = within->at({1});
    ASSERT_TRUE(audio->streamed());
    // Past the ring's length, so past what the feeder decodes ahead of the piece's start.
    const std::uint64_t far = LiveSourceReader::kRingFrames + 1000;
    ASSERT_LT(far + kBlock, audio->length());
    const SharedLiveReader reader = live_source_reader(audio->stream, 0, audio->length(), kBlock);
    HeldFrames held;
    {
        daw::testsupport::CountAllocations count;
        held = reader->read(far, kBlock);
        EXPECT_EQ(count.count(), 0u);
        EXPECT_EQ(count.frees(), 0u);
    }
    EXPECT_EQ(held.count, kBlock);
    for (std::size_t i = 0; i < kBlock; ++i) EXPECT_EQ(held.left[i], 0.0f);
    EXPECT_GE(reader->missed_frames(), 1u);
    // Cued there, the feeder starts over from it; once it holds the block, the block reads as
    // decoded whole.
    reader->cue(far);
    ASSERT_TRUE(daw::testsupport::eventually([&] { return reader->holds(far, far + kBlock); }));
    AudioCache whole_cache = open_audio_cache();
    auto whole = import_audio_files(project, whole_cache, folder.path);
    ASSERT_TRUE(whole.has_value());
    const auto& channels = whole->at({1})->channels;
    held = reader->read(far, kBlock);
    for (std::size_t i = 0; i < kBlock; ++i) {
        EXPECT_EQ(held.left[i], channels[0][far + i]);
        EXPECT_EQ(held.right[i], channels[1][far + i]);
    }
}

// The overviews of sources played from their files are those of the whole decoded audio, and the
// cache keeps them streamed (the same audio handed out again) while their files are unchanged.
TEST(LiveStreaming, StreamedSourcesKeepTheirOverviewsAndStayWithinTheTarget) {
    TempFolder folder;
    const Project project = project_in(folder);
    AudioCache whole_cache = open_audio_cache();
    auto whole = import_audio_files(project, whole_cache, folder.path);
    ASSERT_TRUE(whole.has_value());
    AudioCache cache = new_audio_cache(kDefaultMaxFileBytes, kTarget);
    auto within = import_audio_within(project, cache, folder.path);
    ASSERT_TRUE(within.has_value()) << within.error().message();
    for (const std::uint64_t id : {1u, 2u}) {
        SCOPED_TRACE(id);
        const SharedAudio& audio = within->at({id});
        ASSERT_TRUE(audio->streamed());
        EXPECT_EQ(audio->length(), whole->at({id})->frames());
        EXPECT_EQ(build_overview(audio)->channels, build_overview(whole->at({id}))->channels);
    }
    auto again = import_audio_within(project, cache, folder.path);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->at({1}), within->at({1}));
    EXPECT_EQ(cache.used_bytes, decoded_bytes(*whole->at({3})));
    // A file replaced since is checked again, and no longer matches what the project recorded.
    write_bytes(folder / "new.wav", sine_wav(kRate, 2, 4 * kRate, 330.0));
    std::filesystem::rename(folder / "new.wav", folder / "a.wav");
    auto changed = import_audio_within(project, cache, folder.path);
    ASSERT_FALSE(changed.has_value());
    EXPECT_NE(changed.error().message().find("a.wav"), std::string::npos) << changed.error().message();
}
