#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <fmt/format.h>

#include "graph/chain_probe.hpp"
#include "graph/export.hpp"
#include "graph/live_attachments.hpp"
#include "testsupport/graph_doubles.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::graph {
namespace {

using namespace doubles;

const RenderProgress kGoOn = [](std::uint64_t, std::uint64_t) { return true; };

ExportSettings range(std::uint64_t frames, std::uint64_t block = 1024, std::uint64_t start = 0) {
    ExportSettings s;
    s.frames = frames;
    s.block_size = block;
    s.start = start;
    s.threads = 1;
    return s;
}

// Two tracks (IDs 1 and 2) each playing a constant from frame 0, the second with two gain inserts.
std::shared_ptr<RenderGraph> two_tracks(float first = 0.5f, float second = 0.25f) {
    TrackNode a = plain_track(1);
    a.sources.push_back(whole_clip(make_audio(9600, 2, [first](std::size_t, std::size_t) { return first; }), 0, 1));
    TrackNode b = plain_track(2);
    b.sources.push_back(whole_clip(make_audio(9600, 2, [second](std::size_t, std::size_t) { return second; }), 0, 2));
    b.inserts.push_back(insert_of(gain_node(1.0f), 7));
    b.inserts.push_back(insert_of(gain_node(2.0f), 8));
    auto g = graph_of({a, b});
    g->end_frame = 9600;
    return g;
}

struct CollectingTap : TrackTap {
    std::vector<std::uint64_t> positions;
    std::vector<float> left;
    void push(std::uint64_t position, std::span<const float> l, std::span<const float>) override {
        positions.push_back(position);
        left.insert(left.end(), l.begin(), l.end());
    }
};

// A graph simple enough for the fast block path is still measured when probed.
TEST(ChainProbeRender, MeasuresASimpleGraph) {
    TrackNode a = plain_track(1);
    a.sources.push_back(whole_clip(make_audio(9600, 2, [](std::size_t, std::size_t) { return 0.5f; }), 0, 1));
    auto g = graph_of({a});
    g->end_frame = 9600;
    for (ProbeTarget target : {ProbeTarget::master(), ProbeTarget::of_track(1)}) {
        auto probe = render_chain_probe(*g, range(4800), target, 0.1, kGoOn);
        ASSERT_TRUE(probe) << probe.error().message();
        EXPECT_EQ(probe->rows[0].counts[0], 4800u);
    }
}

TEST(ChainProbeRender, RowsFollowTheTargetsChain) {
    auto g = two_tracks();
    auto master = render_chain_probe(*g, range(4800), ProbeTarget::master(), 0.1, kGoOn);
    ASSERT_TRUE(master) << master.error().message();
    ASSERT_EQ(master->rows.size(), 1u);
    ASSERT_EQ(master->window_count(), 1u);
    EXPECT_EQ(master->rows[0].counts[0], 4800u);
    // The master input is 0.5 + 0.25 x 2 = 1.0 on both channels: 0 dB.
    EXPECT_NEAR(*probe_level_db(master->rows[0], 0), 0.0, 1e-4);

    auto track = render_chain_probe(*g, range(4801), ProbeTarget::of_track(2), 0.1, kGoOn);
    ASSERT_TRUE(track);
    ASSERT_EQ(track->rows.size(), 5u);  // three built-in stages and two inserts
    EXPECT_EQ(track->window_count(), 2u);
    EXPECT_NEAR(track->rows[2].peaks[0], 0.25f, 1e-6f);
    EXPECT_NEAR(track->rows[4].peaks[0], 0.5f, 1e-6f);

    auto unknown = render_chain_probe(*g, range(4800), ProbeTarget::of_track(99), 0.1, kGoOn);
    ASSERT_TRUE(unknown);
    ASSERT_EQ(unknown->rows.size(), 3u);
    for (const ProbeRow& row : unknown->rows) EXPECT_EQ(row.counts[0], 0u);
}

TEST(ChainProbeRender, FailsLikeTheOfflineRender) {
    auto g = two_tracks();
    auto r = render_chain_probe(*g, range(100, 0), ProbeTarget::master(), 0.1, kGoOn);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ExportError::Kind::BlockSize);
    const RenderProgress stop = [](std::uint64_t, std::uint64_t) { return false; };
    r = render_chain_probe(*g, range(100), ProbeTarget::master(), 0.1, stop);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ExportError::Kind::Cancelled);
}

TEST(TapRender, LaterTapForATrackWinsAndUnknownTracksAreDropped) {
    auto g = two_tracks();
    auto first = std::make_shared<CollectingTap>();
    auto second = std::make_shared<CollectingTap>();
    auto other = std::make_shared<CollectingTap>();
    auto stray = std::make_shared<CollectingTap>();
    std::size_t master_frames = 0;
    float master_peak = 0.0f;
    const MasterBlockCallback on_block = [&](std::span<const float> l, std::span<const float>) {
        master_frames += l.size();
        for (float v : l) master_peak = std::max(master_peak, std::fabs(v));
    };
    TrackTapList taps = {{model::TrackId{2}, first}, {model::TrackId{1}, other}, {model::TrackId{2}, second},
                         {model::TrackId{42}, stray}};
    auto used = render_with_taps(*g, range(3000, 1024, 100), taps, on_block, kGoOn);
    ASSERT_TRUE(used) << used.error().message();
    ASSERT_EQ(used->size(), 2u);
    EXPECT_EQ((*used)[0].first, model::TrackId{1});
    EXPECT_EQ((*used)[0].second, other);
    EXPECT_EQ((*used)[1].first, model::TrackId{2});
    EXPECT_EQ((*used)[1].second, second);
    EXPECT_TRUE(first->left.empty());
    EXPECT_TRUE(stray->left.empty());
    ASSERT_EQ(second->left.size(), 3000u);
    EXPECT_EQ(second->positions.front(), 100u);
    EXPECT_NEAR(second->left[0], 0.5f, 1e-6f);
    EXPECT_EQ(master_frames, 3000u);
    EXPECT_NEAR(master_peak, 1.0f, 1e-6f);
}

TEST(LiveAttachments, ReplaceHandlesAndCutSources) {
    RenderGraph g = *two_tracks();
    auto queues = new_live_midi_queues();
    set_live_midi_target(g, model::TrackId{2}, queues);
    EXPECT_EQ(g.live_track, model::TrackId{2});
    EXPECT_EQ(g.live_context.get(), queues.get());
    auto capture = new_input_capture();
    set_input_capture(g, capture);
    set_input_capture(g, nullptr);
    EXPECT_EQ(capture.use_count(), 1);  // the graph let go of it
    auto player = new_reference_player(make_audio(10, 1, [](std::size_t, std::size_t) { return 0.0f; }), 0.0);
    set_reference_player(g, player);
    EXPECT_EQ(g.reference.get(), player.get());

    TrackNode& t = g.tracks[0];
    t.sources = {whole_clip(make_audio(100, 1, [](std::size_t, std::size_t) { return 0.0f; }), 0, 1),
                 whole_clip(make_audio(100, 1, [](std::size_t, std::size_t) { return 0.0f; }), 150, 2),
                 whole_clip(make_audio(100, 1, [](std::size_t, std::size_t) { return 0.0f; }), 300, 3)};
    RenderGraph after_all = g;
    cut_track_sources_at(after_all, model::TrackId{1}, 1000);
    EXPECT_EQ(after_all.tracks[0].sources.size(), 3u);
    EXPECT_EQ(after_all.tracks[0].sources[2].frames, 100u);
    RenderGraph before_all = g;
    cut_track_sources_at(before_all, model::TrackId{1}, 0);
    EXPECT_TRUE(before_all.tracks[0].sources.empty());
    cut_track_sources_at(g, model::TrackId{1}, 200);
    ASSERT_EQ(g.tracks[0].sources.size(), 2u);
    EXPECT_EQ(g.tracks[0].sources[0].frames, 100u);
    EXPECT_EQ(g.tracks[0].sources[1].frames, 50u);
    cut_track_sources_at(g, model::TrackId{77}, 0);  // no such track: nothing happens
    EXPECT_EQ(g.tracks[0].sources.size(), 2u);
}

// A render that goes non-finite names the insert that made finite audio so, not those after it
// that only passed it on.
TEST(OfflineRender, NonFiniteOutputNamesTheInsertThatMadeIt) {
    struct Case {
        float first, second, master;
        std::string message;
    };
    for (const Case& c : {Case{1.0f, 1.0f, 1.0f, ""},
                          Case{1e30f, 1e30f, 1.0f, "non-finite output at frame 0, channel 0, first from plugin insert 8 (Eight); reduce gain or check audio"},
                          Case{1e30f, 1.0f, 1e30f, "non-finite output at frame 0, channel 0, first from plugin insert 9 (Nine); reduce gain or check audio"}}) {
        auto g = two_tracks();
        g->tracks[1].inserts = {insert_of(gain_node(c.first), 7), insert_of(gain_node(c.second), 8)};
        g->tracks[1].inserts[1].name = "Eight";
        g->master_inserts = {insert_of(gain_node(c.master), 9)};
        g->master_inserts[0].name = "Nine";
        auto rendered = render_project_range(*g, range(2048, 1024), kGoOn, std::nullopt);
        EXPECT_EQ(rendered ? std::string() : rendered.error().message(), c.message) << c.second;
    }
}

TEST(OfflineRender, MemoryAndWavRendersOfARealGraphAgree) {
    auto g = two_tracks();
    ExportSettings s = range(5000, 1024, 5000);  // runs past the clips' end at 9600
    s.pre_roll = 300;
    auto in_memory = render_project_range(*g, s, kGoOn, std::nullopt);
    ASSERT_TRUE(in_memory) << in_memory.error().message();
    ASSERT_EQ(in_memory->left.size(), 5000u);
    EXPECT_NEAR(in_memory->left[0], 1.0f, 1e-6f);
    EXPECT_EQ(in_memory->left[4599], in_memory->left[0]);
    EXPECT_EQ(in_memory->left[4600], 0.0f);
    EXPECT_TRUE(in_memory->summary.stats);
    EXPECT_NEAR(in_memory->summary.peak_right, 1.0f, 1e-6f);

    const daw::testsupport::TempFolder temp{"offline-render"};
    const auto& dir = temp.path;
    auto summary = export_wav(*g, dir / "mix.wav", s, kGoOn);
    ASSERT_TRUE(summary) << summary.error().message();
    EXPECT_EQ(summary->frames, 5000u);
    EXPECT_EQ(std::filesystem::file_size(dir / "mix.wav"), 68u + 5000u * 8u);
    std::ifstream in(dir / "mix.wav", std::ios::binary);
    in.seekg(68 + 8 * 4599);
    float last = 0.0f;
    in.read(reinterpret_cast<char*>(&last), 4);
    EXPECT_EQ(last, in_memory->left[4599]);
}

TEST(OfflineRender, CapturesCoverTheWindowAndCachedOutputsPlayInstead) {
    auto g = two_tracks();
    ExportSettings s = range(2000, 512, 1000);
    s.pre_roll = 500;
    const auto [begin, length] = capture_window(*g, s, 2000, g->tracks[0].downstream_latency);
    EXPECT_EQ(begin, 500);
    EXPECT_EQ(length, 2500u);
    TrackCaptureSet request = new_track_capture_set(2);
    request.capture[0] = new_capture_buffer(static_cast<std::uint64_t>(begin), length);
    auto first = render_project_range(*g, s, kGoOn, std::move(request));
    ASSERT_TRUE(first) << first.error().message();
    ASSERT_TRUE(first->captures);
    const CaptureBuffer& captured = *first->captures->capture[0];
    EXPECT_EQ(captured.left.front(), 0.5f);  // the pre-roll's frames are captured too
    EXPECT_EQ(captured.left.back(), 0.5f);

    // A stored output plays in place of its track.
    auto stored = std::make_shared<CaptureBuffer>(captured);
    std::fill(stored->left.begin(), stored->left.end(), 0.125f);
    TrackCaptureSet replay = new_track_capture_set(2);
    replay.cached[0] = stored;
    auto second = render_project_range(*g, s, kGoOn, std::move(replay));
    ASSERT_TRUE(second);
    EXPECT_NEAR(second->left[0], 0.625f, 1e-6f);
    EXPECT_NEAR(second->right[1999], 1.0f, 1e-6f);

    // A set that does not match the graph's tracks is dropped: the render runs without it.
    auto mismatched = render_project_range(*g, s, kGoOn, new_track_capture_set(1));
    ASSERT_TRUE(mismatched);
    EXPECT_FALSE(mismatched->captures);
}

TEST(OfflineRender, AFaultingNodeEndsEveryRenderWithAFaultError) {
    auto throws_in_process = std::make_shared<TestNode>(0, [](std::shared_ptr<ProcessorLog> log) {
        return std::make_unique<ThrowingProcessor>(std::move(log));
    });
    auto throws_when_made = std::make_shared<TestNode>(0, [](std::shared_ptr<ProcessorLog>) -> std::unique_ptr<InsertProcessor> {
        throw std::runtime_error("plug-in chain broke");
    });
    const daw::testsupport::TempFolder temp{"faulting-render"};
    const auto& dir = temp.path;
    using Render = std::function<ExportResult<void>(const RenderGraph&, ExportSettings)>;
    const std::vector<std::pair<std::string, Render>> renders{
        {"into memory", [](const RenderGraph& g, ExportSettings s) -> ExportResult<void> {
             auto r = render_project_range(g, s, kGoOn, std::nullopt);
             if (!r) return std::unexpected(r.error());
             return {};
         }},
        {"into a WAV file", [&](const RenderGraph& g, ExportSettings s) -> ExportResult<void> {
             auto r = export_wav(g, dir / "mix.wav", s, kGoOn);
             if (!r) return std::unexpected(r.error());
             return {};
         }},
        {"with a chain probe", [](const RenderGraph& g, ExportSettings s) -> ExportResult<void> {
             auto r = render_chain_probe(g, s, ProbeTarget::master(), 0.1, kGoOn);
             if (!r) return std::unexpected(r.error());
             return {};
         }},
        {"with taps", [](const RenderGraph& g, ExportSettings s) -> ExportResult<void> {
             auto r = render_with_taps(g, s, {}, nullptr, kGoOn);
             if (!r) return std::unexpected(r.error());
             return {};
         }},
    };
    for (const auto& node : {throws_in_process, throws_when_made}) {
        // Both tracks carry an insert, so that four threads render them on workers.
        auto g = two_tracks();
        g->tracks[0].inserts.push_back(insert_of(node, 9));
        for (std::uint64_t threads : {1u, 4u}) {
            for (const auto& [name, render] : renders) {
                SCOPED_TRACE(::testing::Message() << name << ", " << threads << " threads");
                ExportSettings s = range(4800, 256);
                s.threads = threads;
                auto r = render(*g, s);
                ASSERT_FALSE(r);
                EXPECT_EQ(r.error().kind, ExportError::Kind::Fault);
                EXPECT_EQ(r.error().message(), "the render failed: plug-in chain broke");
                EXPECT_TRUE(std::filesystem::is_empty(dir));  // not even a temporary file is left
            }
        }
    }
    EXPECT_EQ(ExportError::fault("x").debug_text(), "Fault(\"x\")");
}

}  // namespace
}  // namespace daw::graph
