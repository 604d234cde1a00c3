// Playing sources that are read from their files as they play, through the transport.
#include <chrono>
#include <cmath>
#include <string>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "dsp/effects.hpp"
#include "engine_fixtures.hpp"
#include "graph/audio_cache.hpp"
#include "graph/audio_import.hpp"
#include "graph/audio_range.hpp"
#include "graph/decode.hpp"
#include "graph/live_stream.hpp"
#include "graph/source_prep_graph.hpp"
#include "model/time_curves.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/temp_folder.hpp"
#include "testsupport/wait.hpp"

namespace daw::engine {
namespace {

using namespace daw::engine::testing;

constexpr std::uint32_t kFrames = 10 * kRate;  // far longer than the feeder's ring

struct Graphs {
    graph::SharedRenderGraph whole, streamed;
};

model::Track track_playing(std::uint64_t id, std::uint32_t frames) {
    model::Track track = model::track_new({id}, "t");
    model::Clip clip;
    clip.id = {id};
    clip.name = "c";
    clip.source_id = {id};
    clip.duration_sec = static_cast<double>(frames) / kRate;
    clip.warp_map = model::identity_warp_map(clip.duration_sec);
    track.clips.push_back(clip);
    return track;
}

void add_source(model::Project& project, const testsupport::TempFolder& folder, std::uint64_t id, std::uint32_t frames) {
    const std::string name = fmt::format("{}.wav", id);
    script::testing::write_test_wav(folder / name, kRate, frames, 0.37f * static_cast<float>(id));
    std::ifstream in(folder / name, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    project.audio_sources.push_back(model::AudioSource{{id}, name, kRate, 1, frames, graph::content_key_of(bytes)});
    project.tracks.push_back(track_playing(id, frames));
}

// A 1 s and a 10 s mono file, each on a track, prepared from the files decoded whole and, with a
// decoded-audio target the pair passes, the long one played from its file.
Graphs graphs_of(const testsupport::TempFolder& folder) {
    model::Project project = model::project_new("p", kRate, 120);
    add_source(project, folder, 1, kRate);
    add_source(project, folder, 2, kFrames);
    graph::AudioCache whole_cache = graph::open_audio_cache();
    auto whole = graph::import_audio_files(project, whole_cache, folder.path);
    graph::AudioCache small_cache = graph::new_audio_cache(graph::kDefaultMaxFileBytes, std::uint64_t{kFrames} * 4);
    auto within = graph::import_audio_within(project, small_cache, folder.path);
    if (!whole || !within) {
        ADD_FAILURE() << (whole ? within.error().message() : whole.error().message());
        return {};
    }
    EXPECT_FALSE(within->at({1})->streamed());
    EXPECT_TRUE(within->at({2})->streamed());
    auto a = graph::prepare_sources(project, *whole);
    auto b = graph::prepare_sources(project, *within);
    if (!a || !b) {
        ADD_FAILURE() << "the sources were not prepared";
        return {};
    }
    return {std::make_shared<const graph::RenderGraph>(std::move(*a)),
            std::make_shared<const graph::RenderGraph>(std::move(*b))};
}

// A locate deep into a source played from its file holds the transport in silence until the
// frames there are decoded, so the first block heard after it is the file's own, not a gap; a
// start from a far place stopped waits the same way.
TEST(StreamedPlayback, ALocateWaitsForTheFramesOfSourcesPlayedFromTheirFiles) {
    testsupport::TempFolder folder;
    const Graphs graphs = graphs_of(folder);
    ASSERT_TRUE(graphs.whole && graphs.streamed);
    for (const bool playing_first : {true, false}) {
        SCOPED_TRACE(playing_first ? "located while playing" : "located while stopped, then started");
        const std::uint64_t target = 7 * kRate + 123;
        auto whole = make_transport(graphs.whole);
        auto streamed = make_transport(graphs.streamed);
        // However slow the machine, the wait here ends only when the frames are there.
        streamed.renderer.stream_wait = std::chrono::hours(1);
        const auto locate = [&](TransportHalves& t) {
            if (playing_first) {
                push(t.controller, TransportCommand::play());
                run(t.renderer, 256);
                push(t.controller, TransportCommand::seek(target));
            } else {
                push(t.controller, TransportCommand::seek(target));
                push(t.controller, TransportCommand::play());
            }
        };
        locate(whole);
        locate(streamed);
        const std::vector<float> want = run(whole.renderer, 512);
        std::vector<float> got;
        ASSERT_TRUE(testsupport::eventually([&] {
            got = run(streamed.renderer, 512);
            return streamed.renderer.state.frame > target;
        }));
        EXPECT_EQ(streamed.renderer.state.frame, target + 512);
        EXPECT_EQ(got, want);
        const graph::ClipSource& source = graphs.streamed->tracks[1].sources[0];
        const auto reader = graph::live_source_reader(source.audio->stream, source.source_frame,
                                                      source.source_frame + source.frames, kSubBlockFrames);
        EXPECT_EQ(reader->missed_frames(), 0u);
    }
}

// A loop's return into a source played from its file reads the loop's start at once: its reader
// keeps those frames decoded beside what lies ahead, which by the return has let them go, so
// every pass plays as the file decoded whole. Where the loop ends on the file's end, the frames
// past it that the return crossfades from are the start's, read from what is kept for it, carried
// on from the end's last frame: the return goes on without a step, as with the file decoded whole.
TEST(StreamedPlayback, ALoopReturnsIntoASourcePlayedFromItsFileWithoutAGap) {
    struct Case {
        const char* what;
        std::uint64_t start, end, from;  // the loop, on block edges, and where playing starts
        std::uint32_t smoothing;
        bool chain;  // the long file's track through its effects, not the plain mix
    };
    // The second longer than the ring: by the return the ring has let the loop's start go.
    constexpr std::uint64_t kShort = 100 * kSubBlockFrames, kLong = 600 * kSubBlockFrames;
    static_assert(kLong > graph::LiveSourceReader::kRingFrames);
    const Case cases[] = {
        {"inside the file", 2 * kRate, 2 * kRate + kShort, 2 * kRate, 0, false},
        {"on the file's end", kFrames - kLong, kFrames, kFrames - kLong - 4 * kSubBlockFrames, 240, false},
        {"on the file's end, through the chain", kFrames - kLong, kFrames, kFrames - kLong - 4 * kSubBlockFrames, 240, true},
    };
    testsupport::TempFolder folder;
    const Graphs plain = graphs_of(folder);
    ASSERT_TRUE(plain.whole && plain.streamed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graphs graphs = plain;
        if (c.chain)
            for (graph::SharedRenderGraph* g : {&graphs.whole, &graphs.streamed}) {
                auto chained = std::make_shared<graph::RenderGraph>(**g);
                chained->tracks[1].compressor = *dsp::compressor_coefficients(kRate, 0.0, 2.0, 1.0, 50.0, 0.0);
                *g = chained;
            }
        auto whole = make_transport(graphs.whole, c.smoothing);
        auto streamed = make_transport(graphs.streamed, c.smoothing);
        streamed.renderer.stream_wait = std::chrono::hours(1);
        for (TransportHalves* t : {&whole, &streamed}) {
            push(t->controller, TransportCommand::set_loop(c.start, c.end));
            push(t->controller, TransportCommand::seek(c.from));
            push(t->controller, TransportCommand::play());
        }
        const std::uint64_t length = c.end - c.start;
        const std::vector<float> want = run(whole.renderer, 3 * length + (c.start - c.from));
        std::vector<float> got;
        ASSERT_TRUE(testsupport::eventually([&] {
            got = run(streamed.renderer, kSubBlockFrames);
            return streamed.renderer.state.frame > c.from;
        }));
        const graph::ClipSource& source = graphs.streamed->tracks[1].sources[0];
        const auto reader = graph::live_source_reader(source.audio->stream, source.source_frame,
                                                      source.source_frame + source.frames, kSubBlockFrames);
        while (got.size() < want.size()) {
            const std::uint64_t next = streamed.renderer.state.frame;
            // Before a return the ring has decoded a whole ring ahead, past the loop's start.
            // So the loop's start is held beside it, for the frames past the end read before the
            // return as for the return itself.
            if (next + kSubBlockFrames == c.end) {
                ASSERT_TRUE(testsupport::eventually(
                    [&] { return reader->holds(next, c.start + graph::LiveSourceReader::kRingFrames + 1); }));
                ASSERT_TRUE(testsupport::eventually([&] { return reader->holds(c.start - 1, c.start + kSubBlockFrames); }));
            }
            // As a device's pace lets the feeder keep ahead: each block waits until its frames are held.
            ASSERT_TRUE(testsupport::eventually([&] { return streamed.renderer.processor->streams_hold(next, kSubBlockFrames); }))
                << "frame " << next << " is not held";
            const std::vector<float> block = run(streamed.renderer, kSubBlockFrames);
            got.insert(got.end(), block.begin(), block.end());
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(reader->missed_frames(), 0u);
        if (c.smoothing == 0) continue;
        // Each return steps no more than the file itself does (the start cuts into it, so a
        // straight splice would click), and past its crossfade plays the start as the first pass did.
        const std::size_t first = 2 * (c.start - c.from);  // interleaved
        float steepest = 0.0f;
        for (std::size_t i = first + 2; i < first + 2 * length; ++i)
            steepest = std::max(steepest, std::fabs(got[i] - got[i - 2]));
        for (std::size_t pass = 1; pass < 3; ++pass) {
            const std::size_t at = first + 2 * pass * length;
            for (std::size_t i = at - 8; i < at + 2 * c.smoothing + 8; ++i)
                ASSERT_LE(std::fabs(got[i] - got[i - 2]), 1.5f * steepest) << "pass " << pass << ", frame " << i / 2;
            for (std::size_t k = 2 * c.smoothing; k < 4 * c.smoothing; ++k)
                ASSERT_NEAR(got[at + k], got[first + k], 1e-7) << "pass " << pass << ", " << k / 2;
        }
    }
}

}  // namespace
}  // namespace daw::engine
