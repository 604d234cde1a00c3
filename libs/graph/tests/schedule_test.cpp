/*
 * Renders the same graphs with different numbers of threads, and with or without a plan of the
 * coming blocks, and demands bit-identical output. The graph builders mix tracks with real work,
 * plain ones and buses, so that workers have dependencies to respect. Render settings are made on
 * a fresh processor before its first block, as plug-in and filter state carries on from block to
 * block. Worker threads are checked both through the processor's own list and through the threads
 * the system shows. Further tests cover leaving a plan, faults raised on a worker and the order in
 * which tracks write into a bus.
 */
#include "graph/schedule.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "graph/processor.hpp"
#include "graph/routing.hpp"
#include "testsupport/graph_doubles.hpp"
#include "model/track.hpp"

namespace daw::graph {
namespace {

using namespace daw::graph::doubles;

// Heavy tracks feeding a bus, a light track feeding the same bus and keying its plug-in, an
// instrument, pre- and post-fader sends and plug-in latency on two paths.
std::shared_ptr<RenderGraph> mixed_graph(std::shared_ptr<TestNode> odd_node = nullptr) {
    model::Project project = model::project_new("parallel", 48000, 120.0);
    for (std::uint64_t id = 1; id <= 6; ++id) {
        model::Track t = model::track_new(model::TrackId{id}, "t");
        // Tracks 1 to 3 feed bus 5. Track 3 also sends to bus 6 before its fader and track 4 after
        // it, so track 3 has two buses waiting for it.
        if (id <= 3) t.output = model::TrackId{5};
        if (id == 3) t.sends.push_back({model::TrackId{6}, -3.0f, true, false});
        if (id == 4) t.sends.push_back({model::TrackId{6}, 0.0f, false, false});
        if (id >= 5) t.bus = model::BusKind::Group;
        project.tracks.push_back(t);
    }
    std::vector<TrackNode> nodes;
    for (std::uint64_t id = 1; id <= 6; ++id) nodes.push_back(plain_track(id));
    // Channel counts alternate 2, 1, 2 and the clips start at 0, 700 and 1400. With 30000 frames
    // each they outlast the 10240 frames rendered by the thread-count test.
    for (std::uint64_t i = 0; i < 3; ++i) nodes[i].sources.push_back(whole_clip(noise_audio(30000, 2 - i % 2, i), i * 700));
    // A caller's node takes the place of the slow one on track 1, which is how the fault test puts
    // a throwing plug-in into an otherwise ordinary graph.
    nodes[0].inserts.push_back(insert_of(odd_node ? odd_node : slow_node(0.9f, std::chrono::microseconds(200)), 1));
    nodes[1].inserts.push_back(insert_of(latency_node(32), 2));
    nodes[1].latency = 32;
    nodes[1].gain = 0.7f;
    auto sine = std::make_shared<TestNode>(0, [](std::shared_ptr<ProcessorLog> log) {
        return std::make_unique<SineInstrument>(std::move(log), 48000.0);
    });
    nodes[3].instrument = InstrumentNode{insert_of(sine, 3), build_midi_schedule({{100, 9000, 0.9f, 64, 0}}, {})};
    nodes[4].is_bus = true;
    nodes[4].inserts.push_back(insert_of(gain_node(0.5f), 4));
    // Track 3 keys this insert and feeds the same bus, so bus 5 depends on it in two ways.
    nodes[4].inserts[0].sidechain = InsertSidechain{model::TrackId{3}, true};
    nodes[5].is_bus = true;
    nodes[5].inserts.push_back(insert_of(latency_node(16), 5));
    nodes[5].latency = 16;
    // Routing comes after the inserts and latencies are in place, since delays and taps are worked
    // out from them.
    route_graph(project, nodes, {}, false);
    return graph_of(nodes);
}

// Renders consecutive blocks from frame 0 and appends each block's left side, then its right. The
// layout depends on the block size, so compare results made with the same one.
std::vector<float> render_all(RenderProcessor& p, std::size_t blocks, std::size_t block) {
    std::vector<float> out, l(block), r(block);
    for (std::size_t b = 0; b < blocks; ++b) {
        EXPECT_TRUE(p.render_block(b * block, l, r));
        out.insert(out.end(), l.begin(), l.end());
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

std::vector<std::string> render_worker_threads() {
    std::vector<std::string> names;
    // Linux lists one directory here per thread of the process, with the thread's name in comm.
    // Names hold at most 15 characters, which "render worker 0" just fills.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        // A thread may end between the listing and this read. The name then stays empty and is
        // passed over.
        std::getline(comm, name);
        if (name.starts_with("render worker")) names.push_back(name);
    }
    // Directory order is unspecified, and callers compare against a sorted list.
    std::sort(names.begin(), names.end());
    return names;
}

// Workers name themselves once they run, and leave /proc once joined; under load either may lag
// behind the call that started or ended them, so the check waits a little for the expected set.
std::vector<std::string> render_worker_threads_settled(const std::vector<std::string>& expected) {
    std::vector<std::string> names = render_worker_threads();
    // Gives up after 500 waits of 10 ms, about five seconds, and returns the last set seen, so a
    // failing comparison shows what was there.
    for (int i = 0; i < 500 && names != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        names = render_worker_threads();
    }
    return names;
}

// Tracks whose only work is built in: cut filter and EQ, compressor, mono crossover, a shifted
// clip; two feed a bus with its own EQ, one sends to it as well, and one plays its clip plainly.
std::shared_ptr<RenderGraph> built_in_effects_graph() {
    // The links are set by hand, without routing, so bus_output and the send's target are node
    // indexes: 4 is track 5, the bus.
    std::vector<TrackNode> nodes;
    for (std::uint64_t id = 1; id <= 6; ++id) nodes.push_back(plain_track(id));
    for (std::uint64_t i = 0; i < 4; ++i) nodes[i].sources.push_back(whole_clip(noise_audio(30000, 2 - i % 2, i + 5), i * 300));
    // Track 6 has nothing but its clip and is the one track not counted as heavy, which leaves
    // five of six.
    nodes[5].sources.push_back(whole_clip(noise_audio(30000, 2, 11), 100));
    nodes[0].filters = *dsp::cut_filter_sections(48000, 80.0, 24, false);
    nodes[0].filters.push_back(*dsp::peak_eq_coefficients(48000, 900.0, 6.0, 1.0));
    nodes[1].compressor = *dsp::compressor_coefficients(48000, -24.0, 4.0, 5.0, 50.0, 3.0);
    nodes[1].sends.push_back(SendLink{std::nullopt, 4, 0, 0.5f, false});
    nodes[2].mono_below_hz = 150.0;
    nodes[2].compressor = *dsp::compressor_coefficients(48000, -12.0, 8.0, 1.0, 20.0, 0.0);
    nodes[2].bus_output = 4;
    // The shifted clip is this track's sole work, and enough to make it heavy.
    nodes[3].sources[0].transpose = 3.0;
    nodes[3].bus_output = 4;
    nodes[4].is_bus = true;
    nodes[4].filters.push_back(*dsp::shelf_coefficients(48000, 4000.0, -4.0, 0.7, true));
    return graph_of(nodes);
}

TEST(ParallelSchedule, OutputIsIdenticalForAnyThreadCount) {
    struct Case {
        const char* name;
        std::shared_ptr<RenderGraph> graph;
        std::uint64_t probed_track;
        std::size_t heavy;
    };
    // A graph is shared by the runs of its case, while each thread count gets a new processor that
    // starts from clean state.
    for (const Case& c : {Case{"plug-ins", mixed_graph(), 2, 5}, Case{"built-in effects", built_in_effects_graph(), 2, 5}}) {
        SCOPED_TRACE(c.name);
        std::vector<float> expected;
        std::uint64_t calls = 0;
        std::optional<ChainProbe> expected_probe;
        // One thread must come first: its output, call count and probe are what the later runs are
        // compared with.
        for (std::uint64_t threads : {1u, 2u, 8u}) {
            auto p = std::move(*build_offline_processor(*c.graph, 512));
            EXPECT_EQ(p->heavy_tracks(), c.heavy);
            p->set_render_threads(threads);
            p->enable_render_stats();
            // The probe has to be sized for the inserts of its track: one for track 2 of the
            // plug-in graph, none for the built-in one.
            const std::size_t inserts = c.graph->tracks[c.probed_track - 1].inserts.size();
            p->set_chain_probe(new_chain_probe(ProbeTarget::of_track(c.probed_track), inserts, 0, 20 * 512, 48000, 0.01));
            const auto out = render_all(*p, 20, 512);
            if (threads == 1) {
                expected = out;
                EXPECT_EQ(p->parallel_blocks(), 0u);
            } else {
                // Compared bit for bit. Adding floats in another order can change the last bits,
                // so tracks must be summed in a fixed order whichever worker finishes first.
                EXPECT_EQ(out, expected) << threads << " threads";
                EXPECT_GE(p->parallel_blocks(), 20u);  // warm-up pieces run in parallel too
            }
            auto stats = p->take_stats();
            ASSERT_TRUE(stats);
            // Workers are capped by the heavy tracks: 8 threads with 5 heavy tracks plan 5, and 2
            // threads plan 2.
            EXPECT_EQ(stats->planned_workers, threads == 1 ? 1u : std::min<std::uint64_t>(threads, c.heavy));
            if (threads == 1) calls = stats->track_timings[0].inserts.empty() ? 0 : stats->track_timings[0].inserts[0].calls;
            if (!stats->track_timings[0].inserts.empty()) {
                // At least one call per block. Warm-up may add more, but the number has to be the
                // same for each thread count.
                EXPECT_GE(calls, 20u);
                EXPECT_EQ(stats->track_timings[0].inserts[0].calls, calls);
            }
            auto probe = p->take_chain_probe();
            ASSERT_TRUE(probe);  // came back from the workers
            EXPECT_GT(probe->rows.back().counts[5], 0u);
            if (threads == 1) {
                // The single-thread probe becomes the reference, so there is nothing to compare it
                // with yet.
                expected_probe = probe;
                continue;
            }
            for (std::size_t r = 0; r < probe->rows.size(); ++r) EXPECT_EQ(probe->rows[r].sums, expected_probe->rows[r].sums);
            EXPECT_EQ(probe->gr_sum, expected_probe->gr_sum);
        }
        // Guards against an empty success: a graph that rendered silence would also be identical
        // for each thread count.
        bool sound = false;
        for (float v : expected) sound = sound || v != 0.0f;
        EXPECT_TRUE(sound);
    }
}

// Heavy tracks that take nothing from other tracks and give only to the master (a slow plug-in,
// latency that delays the others, EQ, the compressor, a mute and a volume envelope), beside a
// bus fed by one of two more heavy tracks and sent to by the other.
std::shared_ptr<RenderGraph> independent_tracks_graph() {
    model::Project project = model::project_new("ahead", 48000, 120.0);
    for (std::uint64_t id = 1; id <= 7; ++id) {
        model::Track t = model::track_new(model::TrackId{id}, "t");
        // Tracks 5 and 6 reach bus 7, one by its output and one by a send. Tracks 1 to 4 have no
        // link to another track and can run ahead of it.
        if (id == 5) t.output = model::TrackId{7};
        if (id == 6) t.sends.push_back({model::TrackId{7}, -3.0f, false, false});
        if (id == 7) t.bus = model::BusKind::Group;
        project.tracks.push_back(t);
    }
    std::vector<TrackNode> nodes;
    for (std::uint64_t id = 1; id <= 7; ++id) nodes.push_back(plain_track(id));
    // Clips start 400 frames apart and the last ends at frame 14000, before the planned render's
    // 19244, so the silence after the audio is compared too.
    for (std::uint64_t i = 0; i < 6; ++i) nodes[i].sources.push_back(whole_clip(noise_audio(12000, 2 - i % 2, i + 20), i * 400));
    nodes[0].inserts.push_back(insert_of(slow_node(0.9f, std::chrono::microseconds(300)), 1));
    nodes[1].inserts.push_back(insert_of(latency_node(48), 2));
    nodes[1].latency = 48;
    nodes[2].filters.push_back(*dsp::peak_eq_coefficients(48000, 700.0, 6.0, 1.0));
    AutomationLane mute;
    mute.points = {{0, 0.0}, {3000, 1.0}, {6000, 0.0}};
    // Held points switch in steps instead of ramping. The changes at 3000 and 6000 fall inside
    // blocks of 512, at frame 440 of block 5 and frame 368 of block 11.
    mute.hold = true;
    nodes[2].mute = mute;
    nodes[3].compressor = *dsp::compressor_coefficients(48000, -20.0, 4.0, 5.0, 50.0, 0.0);
    AutomationLane volume;
    volume.points = {{0, -12.0}, {9000, 0.0}};
    nodes[3].volume = volume;
    nodes[4].inserts.push_back(insert_of(gain_node(0.5f), 5));
    nodes[5].compressor = *dsp::compressor_coefficients(48000, -30.0, 2.0, 1.0, 20.0, 0.0);
    nodes[6].is_bus = true;
    nodes[6].filters.push_back(*dsp::shelf_coefficients(48000, 3000.0, -3.0, 0.7, true));
    route_graph(project, nodes, {}, false);
    return graph_of(nodes);
}

// Blocks of `block` frames over [0, end), told beforehand when `plan`.
std::vector<float> render_range(RenderProcessor& p, std::uint64_t end, std::size_t block, bool plan) {
    // The plan has to be known before the first block is asked for, and the calls below then
    // follow it exactly.
    if (plan) p.plan_blocks(0, end);
    std::vector<float> out, l(block), r(block);
    for (std::uint64_t at = 0; at < end; at += block) {
        // The last block is cut to what remains: with 37 * 512 + 300 frames it has 300.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block, end - at));
        EXPECT_TRUE(p.render_block(at, std::span(l).first(n), std::span(r).first(n)));
        out.insert(out.end(), l.begin(), l.begin() + static_cast<std::ptrdiff_t>(n));
        out.insert(out.end(), r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
}

TEST(ParallelSchedule, APlannedRenderGivesTheBlocksOfOneAtATime) {
    struct Case {
        const char* name;
        std::shared_ptr<RenderGraph> graph;
        // False for the plug-in graph, whose blocks must then be rendered one by one even with a
        // plan and several threads.
        bool ahead;  // some track qualifies to run ahead
    };
    const std::uint64_t end = 37 * 512 + 300;  // runs of up to 16 blocks, the last one short
    for (const Case& c : {Case{"independent tracks", independent_tracks_graph(), true},
                          Case{"built-in effects", built_in_effects_graph(), true},
                          Case{"plug-ins into buses", mixed_graph(), false}}) {
        SCOPED_TRACE(c.name);
        auto one = std::move(*build_offline_processor(*c.graph, 512));
        one->set_render_threads(1);
        // The reference uses one thread and no plan, so neither way of running in parallel can
        // have shaped it.
        const std::vector<float> expected = render_range(*one, end, 512, false);
        for (std::uint64_t threads : {1u, 2u, 8u}) {
            auto p = std::move(*build_offline_processor(*c.graph, 512));
            p->set_render_threads(threads);
            p->enable_render_stats();
            EXPECT_EQ(render_range(*p, end, 512, true), expected) << threads << " threads";
            // The first block is a jump and renders alone; every other one may go ahead.
            EXPECT_EQ(p->blocks_ahead(), threads > 1 && c.ahead ? 37u : 0u) << threads << " threads";
            auto stats = p->take_stats();
            ASSERT_TRUE(stats);
            if (!stats->track_timings[0].inserts.empty()) {
                // Going ahead must not skip or merge calls: the plug-in sees each of the 38
                // blocks.
                EXPECT_GE(stats->track_timings[0].inserts[0].calls, 38u);
            }
        }
    }
    bool sound = false;
    auto p = std::move(*build_offline_processor(*independent_tracks_graph(), 512));
    for (float v : render_range(*p, end, 512, false)) sound = sound || v != 0.0f;
    EXPECT_TRUE(sound);
}

TEST(ParallelSchedule, ACallOffThePlanAfterBlocksWentAheadIsAFault) {
    auto p = std::move(*build_offline_processor(*independent_tracks_graph(), 256));
    p->set_render_threads(4);
    p->plan_blocks(0, 20 * 256);
    std::vector<float> l(256), r(256);
    ASSERT_TRUE(p->render_block(0, l, r));
    // This block follows on from the first, so tracks may now render later blocks of the plan too.
    ASSERT_TRUE(p->render_block(256, l, r));  // starts a run
    ASSERT_GT(p->blocks_ahead(), 1u);
    // 4096 is inside the plan but is not the next block, which is 512. Tracks that went ahead have
    // already moved their state on and cannot go back, so the call throws.
    EXPECT_THROW((void)p->render_block(4096, l, r), std::logic_error);
    // Off the plan before anything went ahead, the render simply goes on block by block.
    auto q = std::move(*build_offline_processor(*independent_tracks_graph(), 256));
    q->set_render_threads(4);
    q->plan_blocks(0, 20 * 256);
    // Starting at 512 leaves the plan at once. The next block follows on from it, yet the dropped
    // plan is not taken up again.
    EXPECT_TRUE(q->render_block(512, l, r));
    EXPECT_TRUE(q->render_block(768, l, r));
    EXPECT_EQ(q->blocks_ahead(), 0u);
}

TEST(ParallelSchedule, PoolSizeFollowsHeavyTracksAndThreads) {
    {
        TrackNode a = plain_track(1), b = plain_track(2);
        a.inserts.push_back(insert_of(gain_node(1.0f)));
        b.inserts.push_back(insert_of(gain_node(1.0f)));
        auto g = graph_of({a, b});
        auto p = std::move(*build_offline_processor(*g, 64));
        // Sixteen threads are allowed, but two heavy tracks give work to two workers.
        p->set_render_threads(16);
        // Workers are started by rendering, not by setting the number of threads, so a block has
        // to run before they are counted.
        render_all(*p, 1, 64);
        EXPECT_EQ(p->worker_names(), (std::vector<std::string>{"render worker 0", "render worker 1"}));
        const std::vector<std::string> both{"render worker 0", "render worker 1"};
        EXPECT_EQ(render_worker_threads_settled(both), both);
        p.reset();
        EXPECT_TRUE(render_worker_threads_settled({}).empty());  // dropping the processor ends its workers
    }
    auto g = mixed_graph();  // five heavy tracks
    auto p = std::move(*build_offline_processor(*g, 64));
    EXPECT_EQ(p->heavy_tracks(), 5u);
    p->set_render_threads(8);
    render_all(*p, 1, 64);
    EXPECT_EQ(p->worker_names().size(), 5u);
    p->set_render_threads(2);
    // Changing the number ends the old pool at once. The new one appears with the next rendered
    // block.
    EXPECT_TRUE(p->worker_names().empty());
    render_all(*p, 1, 64);
    EXPECT_EQ(p->worker_names().size(), 2u);
    // A live processor stays on one thread whatever it is told.
    auto live = std::move(*prepare_processor(g, 64));
    live->set_render_threads(8);
    EXPECT_EQ(live->threads(), 1u);
    render_all(*live, 1, 64);
    EXPECT_TRUE(live->worker_names().empty());
}

TEST(ParallelSchedule, FaultOnAWorkerReachesTheRenderingThread) {
    auto throwing = std::make_shared<TestNode>(0, [](std::shared_ptr<ProcessorLog> log) {
        return std::make_unique<ThrowingProcessor>(std::move(log));
    });
    // The throwing plug-in sits on track 1, a heavy track and so one that is handed to the pool.
    auto g = mixed_graph(throwing);
    auto p = std::move(*build_offline_processor(*g, 256));
    p->set_render_threads(4);
    std::vector<float> l(256), r(256);
    // An exception leaving a thread's own function would end the process. It has to be carried
    // over and thrown again from render_block, with its type and text kept.
    try {
        (void)p->render_block(0, l, r);
        ADD_FAILURE() << "no fault";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "plug-in chain broke");
    }
}

TEST(ParallelSchedule, ScheduleListsOrderWriters) {
    auto g = mixed_graph();
    std::vector<bool> all(6, true);
    const ScheduleLists s = build_schedule_lists(*g, all);
    // Here each writer has a lower index than the bus it feeds, so going through the tracks in
    // list order is enough.
    EXPECT_TRUE(s.topological);
    // Indexes, not ids. Track 3 feeds bus 5 by its output and by the key, yet is listed once.
    EXPECT_EQ(s.writers[4], (std::vector<std::uint64_t>{0, 1, 2}));  // bus 5 hears 1, 2 and 3
    EXPECT_EQ(s.writers[5], (std::vector<std::uint64_t>{2, 3}));
    // The entry after the last track is the master. Track 4 is in it as well as in bus 6, because
    // a send does not replace the main output.
    EXPECT_EQ(s.writers[6], (std::vector<std::uint64_t>{3, 4, 5}));  // the master
    // The same links seen from the writer: once track 3 is done, both buses have one writer fewer
    // to wait for.
    EXPECT_EQ(s.targets[2], (std::vector<std::uint64_t>{4, 5}));
}

}  // namespace
}  // namespace daw::graph
