#include <cmath>
#include <gtest/gtest.h>

#include "script/routing_ops.hpp"
#include "script/session_edits.hpp"
#include "ops_fixture.hpp"

namespace daw::script {
namespace {

using namespace testing;

// mix_project plus effect buses 5 to 12.
m::Project many_buses() {
    m::Project p = mix_project();
    for (std::uint64_t id = 5; id <= 12; ++id) {
        m::Track bus = track(id, "Bus " + std::to_string(id));
        bus.bus = m::BusKind::Effect;
        p.tracks.push_back(bus);
    }
    return p;
}

TEST(RoutingOps, SendsKeepTheirPlaceAndMute) {
    OpsFixture f(many_buses());
    ScriptSession& s = f.session();
    for (std::uint64_t bus = 5; bus <= 12; ++bus) ASSERT_TRUE(session_set_send(s, m::TrackId{1}, m::TrackId{bus}, -6, false));
    ASSERT_TRUE(session_set_send_muted(s, m::TrackId{1}, m::TrackId{6}, true));
    EXPECT_EQ(session_set_send(s, m::TrackId{1}, m::TrackId{3}, 0, false).error().message(), "a track has at most 8 sends");
    ASSERT_TRUE(session_set_send(s, m::TrackId{1}, m::TrackId{6}, -3, true));
    const m::TrackSend& changed = f.track(1).sends[1];
    EXPECT_EQ(changed, (m::TrackSend{m::TrackId{6}, -3.0f, true, true}));
    const std::size_t steps = f.undo_steps();
    // removing a send that is not there changes nothing and is no error
    ASSERT_TRUE(session_remove_send(s, m::TrackId{1}, m::TrackId{3}));
    ASSERT_TRUE(session_set_output(s, m::TrackId{1}, m::TrackId{0}));
    EXPECT_EQ(f.undo_steps(), steps);
}

TEST(RoutingOps, MonoFoldsAStereoInputInOneStep) {
    OpsFixture f;
    ScriptSession& s = f.session();
    ASSERT_TRUE(session_set_track_input(s, m::TrackId{1}, m::TrackInput{2, 2}));
    ASSERT_TRUE(session_set_track_input(s, m::TrackId{1}, m::TrackInput{2, 2}));
    EXPECT_EQ(f.undo_steps(), 1u);
    ASSERT_TRUE(session_set_track_mono(s, m::TrackId{1}, true));
    EXPECT_EQ(f.track(1).input, (m::TrackInput{2, 1}));
    ASSERT_TRUE(session_undo(s));
    EXPECT_FALSE(f.track(1).mono);
    EXPECT_EQ(f.track(1).input, (m::TrackInput{2, 2}));
}

TEST(RoutingOps, BusTracksBelowATrackUseUpTheirIds) {
    OpsFixture f;
    ScriptSession& s = f.session();
    auto below = add_bus_track_below(s, "Verb", m::BusKind::Effect, m::TrackId{1});
    ASSERT_TRUE(below);
    EXPECT_EQ(below->value, 5u);
    EXPECT_EQ(f.project().tracks[1].id, m::TrackId{5});
    EXPECT_EQ(f.project().tracks[1].bus, m::BusKind::Effect);
    EXPECT_EQ(add_bus_track_below(s, "X", m::BusKind::Group, m::TrackId{9}).error().message(), "track 9 not found");
    auto next = add_bus_track_below(s, "Grp", m::BusKind::Group, std::nullopt);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->value, 7u);
    EXPECT_EQ(f.project().tracks.back().id, m::TrackId{7});
}

TEST(RoutingOps, Errors) {
    OpsFixture f;
    ScriptSession& s = f.session();
    struct Case {
        AppResult<void> result;
        const char* error;
    };
    for (const Case& c : std::vector<Case>{
             {session_set_track_input(s, m::TrackId{9}, m::TrackInput{0, 3}), "an input is one channel or a stereo pair"},
             {session_set_track_input(s, m::TrackId{9}, m::TrackInput{0, 0}), "an input is one channel or a stereo pair"},
             {session_set_track_input(s, m::TrackId{9}, std::nullopt), "track 9 not found"},
             {session_set_send(s, m::TrackId{1}, m::TrackId{2}, std::nan(""), false), "track 2 (Bass) is not a bus"},
             {session_set_send(s, m::TrackId{1}, m::TrackId{3}, INFINITY, false), "send level must be finite"},
             {session_set_send(s, m::TrackId{9}, m::TrackId{3}, 0, false), "track 9 not found"},
             {session_set_output(s, m::TrackId{1}, m::TrackId{2}), "track 2 (Bass) is not a bus"},
             {session_set_output(s, m::TrackId{3}, m::TrackId{3}), "invalid project: a track cannot route to itself"},
             {session_set_track_mono(s, m::TrackId{4}, true), "folders and buses have no mono switch"},
         }) {
        ASSERT_FALSE(c.result) << c.error;
        EXPECT_EQ(c.result.error().message(), c.error);
    }
    EXPECT_EQ(f.undo_steps(), 0u);
    EXPECT_EQ(f.project(), mix_project());
}

}  // namespace
}  // namespace daw::script
