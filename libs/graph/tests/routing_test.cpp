/*
 * Builds small projects with a render node for each track, routes them and checks which nodes run,
 * what they feed and how long each path is delayed. The fixture keeps the model tracks and the
 * nodes in the same order, because routing results name a node by its index in that list. Tracks,
 * sends and inserts have to be set before routing, which derives the active flags, links and
 * delays from them. The last tests skip routing and render hand-made nodes through the simple
 * mixer, checking samples, meters and refusals.
 */
#include "graph/routing.hpp"

#include <bit>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "graph/mixing.hpp"
#include "testsupport/graph_doubles.hpp"
#include "model/queries.hpp"
#include "model/track.hpp"

namespace daw::graph {
namespace {

using namespace daw::graph::doubles;

// Holds the two views that routing joins: the model's tracks and the nodes. Both lists grow
// together, so a track and its node share an index, with id 1 at index 0 when ids are added in
// order.
struct Fixture {
    model::Project project = model::project_new("routing", 48000, 120.0);
    std::vector<TrackNode> nodes;

    // The returned reference points into a vector that the next add may reallocate, so use it at
    // once. Later changes go through project.tracks[i].
    model::Track& add(std::uint64_t id, bool bus = false) {
        model::Track t = model::track_new(model::TrackId{id}, "t");
        if (bus) t.bus = model::BusKind::Group;
        project.tracks.push_back(t);
        TrackNode node = plain_track(id);
        node.is_bus = bus;
        nodes.push_back(node);
        return project.tracks.back();
    }
    TrackNode& node(std::uint64_t id) {
        for (TrackNode& n : nodes)
            if (n.track_id.value == id) return n;
        // An id that was never added is a mistake in the test, so it throws instead of handing
        // back some other node.
        throw std::logic_error("no node");
    }
    // Call this last: changes to tracks or inserts made afterwards do not reach the routed nodes.
    void route(std::vector<InsertNode> master = {}) {
        bool soloed = false;
        for (const model::Track& t : project.tracks) soloed = soloed || t.soloed;
        // Sources start active unless muted, as graph building leaves them.
        for (TrackNode& n : nodes) {
            // The lookup finds a track for each node because add() pushes both under one id.
            const model::Track* t = model::project_track_by_id(project, n.track_id);
            n.active = !model::track_static_mute(project, *t);
        }
        route_graph(project, nodes, master, soloed);
    }
};

TEST(Routing, SoloHearsTheBusesATrackFeedsAndTheTracksASoloedBusHears) {
    Fixture f;
    f.add(1).output = model::TrackId{3};
    f.add(2);
    f.add(3, true);
    f.project.tracks[0].soloed = true;
    f.route();
    EXPECT_TRUE(f.node(1).active);
    EXPECT_FALSE(f.node(2).active);
    EXPECT_TRUE(f.node(3).active);
    // The value is an index into the nodes, not an id: track 3 sits at index 2.
    EXPECT_EQ(f.node(1).bus_output, std::optional<std::uint64_t>(2));

    Fixture g;  // X → bus A → bus B (soloed); S sends to B; Y unrelated
    g.add(1).output = model::TrackId{3};
    g.add(2).sends.push_back({model::TrackId{4}, 0.0f, false, false});
    g.add(3, true).output = model::TrackId{4};
    g.add(4, true);
    g.add(5);
    g.project.tracks[3].soloed = true;
    g.route();
    // Solo travels upstream over more than one step: track 1 is heard through bus 3 into bus 4,
    // and track 2 through its send.
    for (std::uint64_t id : {1, 2, 3, 4}) EXPECT_TRUE(g.node(id).active) << id;
    EXPECT_FALSE(g.node(5).active);

    Fixture m;  // a muted track stays silent, soloed or feeding a soloed bus
    m.add(1).muted = true;
    m.project.tracks[0].soloed = true;
    m.project.tracks[0].output = model::TrackId{2};
    m.add(2, true).soloed = true;
    m.route();
    // Mute wins over both reasons for being heard, its own solo and the soloed bus it feeds.
    EXPECT_FALSE(m.node(1).active);
    EXPECT_TRUE(m.node(2).active);
}

TEST(Routing, SideChainFeedOfAHeardTrackIsActivatedWithoutOutputs) {
    Fixture f;
    f.add(1).sends.push_back({model::TrackId{3}, 0.0f, false, false});
    f.add(2).soloed = true;
    f.add(3, true);
    InsertNode compressor = insert_of(gain_node(1.0f));
    // Track 1 is not soloed, but the heard track 2 needs its signal as a key. It must run while
    // its own sound stays out of the mix.
    compressor.sidechain = InsertSidechain{model::TrackId{1}, true};
    f.node(2).inserts.push_back(compressor);
    f.route();
    const TrackNode& key = f.node(1);
    EXPECT_TRUE(key.active);
    EXPECT_TRUE(key.no_main_output);
    // The send is dropped along with the main output. If it stayed, the unsoloed track would be
    // heard through bus 3, which stays inactive as well.
    EXPECT_TRUE(key.sends.empty());
    ASSERT_EQ(key.sidechain_taps.size(), 1u);
    // The consumer is an index too: 1 is track 2.
    EXPECT_EQ(key.sidechain_taps[0].consumer, 1u);
    EXPECT_FALSE(f.node(3).active);
}

TEST(Routing, TrackRoutedToAnInactiveBusGoesQuiet) {
    Fixture f;
    f.add(1).output = model::TrackId{2};
    f.add(2, true).muted = true;
    f.route();
    EXPECT_TRUE(f.node(1).no_main_output);
    EXPECT_FALSE(f.node(1).active);
    // The link to the muted bus is removed and not replaced by the master, which would make the
    // track audible where its bus was muted.
    EXPECT_FALSE(f.node(1).bus_output.has_value());
}

// Left out of the mix, a track runs on where a plug-in it reaches is played behind the graph (a
// live graph's hosted one), silenced where it would be heard: its chain is in step when it comes
// back. Offline (no plug-in played behind) it is left out, so a render is as it always was.
TEST(Routing, ALeftOutTrackRunsOnSilencedWhereAPlugInIsPlayedBehind) {
    // Per track, in order: H heard, R running left out, silenced by what it feeds, S silenced,
    // O not run.
    struct Case {
        std::string name;
        std::function<void(Fixture&)> make;
        // Id of the track that receives the plug-in. The insert is added after make has run, when
        // the node exists.
        std::uint64_t hosted;
        // One letter per track in the order added: "HSH" means track 1 heard, track 2 silenced,
        // track 3 heard.
        std::string live, offline;
    };
    const std::vector<Case> cases = {
        {"a muted track, beside a muted plain one", [](Fixture& f) { f.add(1).muted = true, f.add(2).muted = true; }, 2,
         "OS", "OO"},
        {"a muted bus, fed by a track heard",
         [](Fixture& f) { f.add(1).output = model::TrackId{2}, f.add(2, true).muted = true; }, 2, "RS", "OO"},
        // The muted bus runs whether the hosted track is muted or not: muting it changes no path.
        {"a muted bus after a hosted track heard through a send",
         [](Fixture& f) {
             f.add(1).output = model::TrackId{2};
             f.project.tracks[0].sends.push_back({model::TrackId{3}, 0.0f, true, false});
             f.add(2, true).muted = true, f.add(3, true);
         },
         1, "HSH", "HOH"},
        {"a muted hosted track into a muted bus, sending to one heard",
         [](Fixture& f) {
             f.add(1).output = model::TrackId{2};
             f.project.tracks[0].sends.push_back({model::TrackId{3}, 0.0f, true, false});
             f.project.tracks[0].muted = true;
             f.add(2, true).muted = true, f.add(3, true);
         },
         1, "SSH", "OOH"},
        {"a muted folder's track",
         [](Fixture& f) { f.add(1).folder = true, f.add(2).parent = model::TrackId{1}, f.project.tracks[0].muted = true; },
         2, "OS", "OO"},
        {"a track and the bus it feeds, another soloed",
         [](Fixture& f) { f.add(1).output = model::TrackId{2}, f.add(2, true), f.add(3).soloed = true; }, 2, "RSH",
         "OOH"},
        {"a muted track into a muted bus",
         [](Fixture& f) {
             f.add(1).output = model::TrackId{2}, f.add(2, true).muted = true, f.project.tracks[0].muted = true;
         },
         1, "SS", "OO"},
    };
    // The order of the tests decides the letter: an inactive node is O whatever its other flags
    // say, and one both left out and silenced reads S, not R.
    const auto state = [](const TrackNode& n) { return !n.active ? 'O' : n.silenced ? 'S' : n.left_out ? 'R' : 'H'; };
    for (const Case& c : cases)
        for (const bool live : {true, false}) {
            Fixture f;
            c.make(f);
            auto plugin = latency_node(live ? 2048 : 100);
            // This call is what makes the run live. The offline run has an insert with plain
            // latency in the same place and expects left-out tracks not to run.
            if (live) plugin->set_played_behind(2048);
            f.node(c.hosted).inserts.push_back(insert_of(plugin));
            // The node keeps its own latency total, which adding an insert by hand does not
            // update.
            f.node(c.hosted).latency = plugin->latency();
            f.route();
            std::string got;
            for (const TrackNode& n : f.nodes) got += state(n);
            EXPECT_EQ(got, live ? c.live : c.offline) << c.name << (live ? "" : ", offline");
        }
}

TEST(Routing, LatencyCompensationLinesUpEveryPath) {
    {  // dry track plus a send to a bus with 100 frames of plug-in latency
        Fixture f;
        f.add(1).sends.push_back({model::TrackId{2}, -6.0f, false, false});
        f.add(2, true);
        f.node(2).inserts.push_back(insert_of(latency_node(100)));
        f.node(2).latency = 100;
        f.route();
        // Downstream latency is what the longest path after the track adds. The send meets the
        // bus's 100 frames and needs no delay, so the direct output waits 100 to arrive together
        // with it.
        EXPECT_EQ(f.node(1).downstream_latency, 100u);
        ASSERT_EQ(f.node(1).sends.size(), 1u);
        EXPECT_EQ(f.node(1).sends[0].delay, 0u);
        EXPECT_EQ(f.node(1).sends[0].gain, db_to_gain(-6.0f));
        EXPECT_EQ(f.node(1).output_delay, 100u);
    }
    for (std::uint32_t master : {0u, 64u}) {  // routed into a bus of 256, master inserts of 0 or 64
        Fixture f;
        f.add(1).output = model::TrackId{2};
        f.add(2, true);
        // The node's total is enough here: the bus has no insert, yet its 256 frames count.
        f.node(2).latency = 256;
        std::vector<InsertNode> masters;
        if (master) masters.push_back(insert_of(latency_node(master)));
        f.route(masters);
        EXPECT_EQ(f.node(2).downstream_latency, master);
        // With master inserts of 64 the track has 256 + 64 = 320 frames after it. There is a
        // single path, so nothing has to wait.
        EXPECT_EQ(f.node(1).downstream_latency, 256u + master);
        EXPECT_EQ(f.node(1).output_delay, 0u);
    }
    {  // K keys the second insert of V (64 then 32 frames)
        Fixture f;
        f.add(1);
        f.add(2);
        TrackNode& v = f.node(2);
        v.inserts.push_back(insert_of(latency_node(64), 1));
        v.inserts.push_back(insert_of(latency_node(32), 2));
        // The key enters at insert 1, after the 64-frame insert, so just the 32 frames of the
        // second insert lie behind it.
        v.inserts[1].sidechain = InsertSidechain{model::TrackId{1}, false};
        v.latency = 96;
        f.route();
        const TrackNode& k = f.node(1);
        EXPECT_EQ(k.downstream_latency, 32u);
        ASSERT_EQ(k.sidechain_taps.size(), 1u);
        EXPECT_EQ(k.sidechain_taps[0].delay, 0u);
        EXPECT_EQ(k.sidechain_taps[0].insert, 1u);
        EXPECT_FALSE(k.sidechain_taps[0].pre_fader);
        // K runs 32 frames ahead to meet V at the keyed insert. Its tap therefore needs no delay,
        // while its direct output has to wait those 32 frames.
        EXPECT_EQ(k.output_delay, 32u);
    }
}

TEST(SimpleMix, FadesPanAndMeters) {
    // A one-channel clip of ones with 4-frame fades; pan 0.
    auto audio = make_audio(12, 1, [](std::size_t, std::size_t) { return 1.0f; });
    TrackNode t = plain_track(1);
    // The clip covers frames 10 to 21, so frames 9 and 22 are the silent neighbours checked below.
    ClipSource s = whole_clip(audio, 10);
    s.fade_in = 4;
    s.fade_out = 4;
    t.sources.push_back(s);
    auto g = graph_of({t});
    EXPECT_TRUE(graph_is_simple(*g));
    std::vector<float> l(30), r(30);
    ASSERT_TRUE(render_simple_block(*g, 0, l, r));
    // A one-channel source at centre pan goes to each side at 1/sqrt(2), which keeps the summed
    // power at 1.
    const float c = 0.70710677f;
    // Fade-in gain is i/4 and fade-out gain is the distance from the last frame over 4: frame 8 of
    // 12 gives (11 - 8)/4 = 0.75. First and last frames are exactly 0.
    const std::vector<float> expected{0, 0.25f, 0.5f, 0.75f, 1, 1, 1, 1, 0.75f, 0.5f, 0.25f, 0};
    for (std::size_t i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(l[10 + i], expected[i] * c) << i;
    EXPECT_EQ(l[9], 0.0f);
    EXPECT_EQ(l[22], 0.0f);
    const auto peaks = take_track_peaks(*g->meters);
    // Peaks are kept as the bit pattern of a float in an integer, so the expected value is
    // converted the same way.
    EXPECT_EQ(std::get<1>(peaks[0]), std::bit_cast<std::uint32_t>(c));

    // Two channels pass unchanged at pan 0; a source shorter than its clip reads zeros.
    auto stereo = make_audio(4, 2, [](std::size_t ch, std::size_t i) { return ch == 0 ? 0.5f : -0.25f + 0.0f * i; });
    TrackNode u = plain_track(2);
    ClipSource long_clip = whole_clip(stereo, 0);
    // The clip is stretched to 8 frames over a 4-frame source, so frames 4 to 7 lie past the
    // audio. Length and end are separate fields and must agree.
    long_clip.frames = 8;
    long_clip.clip_end = 8;
    u.sources.push_back(long_clip);
    auto g2 = graph_of({u});
    std::vector<float> l2(8), r2(8);
    ASSERT_TRUE(render_simple_block(*g2, 0, l2, r2));
    EXPECT_EQ(l2[0], 0.5f);
    EXPECT_EQ(r2[3], -0.25f);
    EXPECT_EQ(l2[4], 0.0f);

    // Master gain 0: silence, meters untouched.
    g2->master_gain = 0.0f;
    // Taking the peaks also clears them. Without this the earlier render's peak would still be
    // there, and the zero below would not show that silence leaves the meters alone.
    take_track_peaks(*g2->meters);
    ASSERT_TRUE(render_simple_block(*g2, 0, l2, r2));
    EXPECT_EQ(l2[0], 0.0f);
    EXPECT_EQ(std::get<1>(take_track_peaks(*g2->meters)[0]), 0u);
}

TEST(SimpleMix, RefusesWhatItCannotRender) {
    TrackNode t = plain_track(1);
    // A flipped polarity is enough to take the graph out of what the simple mixer can render.
    t.polarity_left = -1.0f;
    auto g = graph_of({t});
    std::vector<float> l(8), r(8), shorter(7);
    EXPECT_EQ(render_simple_block(*g, 0, l, r).error().message(),
              "effects require a persistent RenderProcessor; create one outside the audio callback");
    // The graph is still one it refuses, yet the length mismatch is what gets reported, so lengths
    // are checked first.
    EXPECT_EQ(render_simple_block(*g, 0, l, shorter).error().kind, ProcessError::Kind::ChannelLengths);
    auto plain = graph_of({plain_track(1)});
    // The start is 6 below 2^64, so a block of 8 frames would end past the counter's range.
    EXPECT_EQ(render_simple_block(*plain, 18446744073709551610ull, l, r).error().message(),
              "audio block end overflows the frame counter");
    // An inactive node does not count.
    g->tracks[0].active = false;
    EXPECT_TRUE(render_simple_block(*g, 0, l, r));
}

}  // namespace
}  // namespace daw::graph
