#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "script/automation_ops.hpp"
#include "script/errors.hpp"
#include "ops_fixture.hpp"

namespace daw::script {
namespace {

using namespace testing;
using P = m::AutomationPoint;

std::vector<P> pts(std::initializer_list<std::pair<double, double>> list) {
    std::vector<P> out;
    for (auto [t, v] : list) out.push_back(P{t, v, 0.0});
    return out;
}

TEST(AutomationOps, ClampsSortsStablyAndRoundsMute) {
    struct Case {
        m::MixerParam param;
        std::vector<P> given;
        std::vector<P> stored;
    };
    for (const Case& c : std::vector<Case>{
             {m::MixerParam::volume(), pts({{1, 30}, {0, -200}}), pts({{0, -120}, {1, 24}})},
             {m::MixerParam::pan(), pts({{0, -3}, {0, 0.5}, {0, 3}}), pts({{0, -1}, {0, 0.5}, {0, 1}})},
             {m::MixerParam::mute(), pts({{2, 0.4}, {1, 0.5}, {3, 7}}), pts({{1, 1}, {2, 0}, {3, 1}})},
             {m::MixerParam::send(m::TrackId{3}), pts({{0, 30}}), pts({{0, 24}})},
         }) {
        OpsFixture f;
        f.session().controller.apply_edit(m::edits::SetTrackSends{m::TrackId{1}, {m::TrackSend{m::TrackId{3}, 0, false, false}}});
        ASSERT_TRUE(automate_mixer_parameter(f.session(), m::TrackId{1}, c.param, c.given));
        auto stored = mixer_automation_points(f.session(), m::TrackId{1}, c.param);
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, c.stored);
    }
}

TEST(AutomationOps, UnchangedLanesRecordNothing) {
    OpsFixture f;
    const auto lane = pts({{0, -6}, {2, 0}});
    ASSERT_TRUE(automate_mixer_parameter(f.session(), m::TrackId{1}, m::MixerParam::volume(), lane));
    ASSERT_TRUE(automate_mixer_parameter(f.session(), m::TrackId{1}, m::MixerParam::volume(), lane));
    EXPECT_EQ(f.undo_steps(), 1u);
    // Clearing a lane that does not exist.
    ASSERT_TRUE(automate_mixer_parameter(f.session(), m::TrackId{2}, m::MixerParam::pan(), {}));
    EXPECT_EQ(f.undo_steps(), 1u);

    // A point at an existing time goes after it; removing by index writes the rest.
    ASSERT_TRUE(add_mixer_point(f.session(), m::TrackId{1}, m::MixerParam::volume(), P{2, -3, 0}));
    EXPECT_EQ(*mixer_automation_points(f.session(), m::TrackId{1}, m::MixerParam::volume()),
              pts({{0, -6}, {2, 0}, {2, -3}}));
    ASSERT_TRUE(remove_mixer_point(f.session(), m::TrackId{1}, m::MixerParam::volume(), 0));
    EXPECT_EQ(*mixer_automation_points(f.session(), m::TrackId{1}, m::MixerParam::volume()), pts({{2, 0}, {2, -3}}));
    EXPECT_EQ(f.undo_steps(), 3u);
    EXPECT_EQ(remove_mixer_point(f.session(), m::TrackId{1}, m::MixerParam::volume(), 2).error().message(),
              "automation point index is out of range");
}

// Adding or removing one point stores what writing the whole lane with or without it stores,
// errors included, also where the lane holds values that writing would change (a mute lane at
// one half, set by an edit of the model).
TEST(AutomationOps, PointEditsStoreWhatWritingTheWholeLaneStores) {
    const std::vector<P> full(kMaxMixerLanePoints, P{1, 0, 0});
    struct Case {
        const char* what;
        m::TrackId track;
        m::MixerParam param;
        std::vector<P> lane;
        std::optional<P> add;   // else remove `index`
        std::size_t index = 0;
    };
    const m::TrackId one{1}, master{0};
    for (const Case& c : std::vector<Case>{
             {"a point between two", one, m::MixerParam::volume(), pts({{0, -6}, {2, 0}}), P{1, -3, 0.5}},
             {"a point at a shared time", one, m::MixerParam::volume(), pts({{0, -6}, {2, 0}, {2, 1}}), P{2, -3, 0}},
             {"a point first, clamped", one, m::MixerParam::volume(), pts({{1, -6}}), P{0, 30, 0}},
             {"a point on no lane", one, m::MixerParam::pan(), {}, P{0, -2, 0}},
             {"a send point", one, m::MixerParam::send(m::TrackId{3}), pts({{1, -6}}), P{4, -200, 0}},
             {"a mute point rounded", one, m::MixerParam::mute(), pts({{0, 0}, {2, 1}}), P{1, 0.7, 0}},
             {"a mute lane at one half", one, m::MixerParam::mute(), pts({{0, 0.5}, {2, 1}}), P{1, 0, 0}},
             {"a master point", master, m::MixerParam::volume(), pts({{0, -6}}), P{3, -1, 0}},
             {"a master pan point", master, m::MixerParam::pan(), {}, P{3, -1, 0}},
             {"a point at a negative time", one, m::MixerParam::volume(), pts({{0, -6}}), P{-1, 0, 0}},
             {"a point past the last", one, m::MixerParam::pan(), full, P{2, 0, 0}},
             {"a point on a missing send", one, m::MixerParam::send(m::TrackId{2}), {}, P{0, 0, 0}},
             {"a point taken out", one, m::MixerParam::volume(), pts({{0, -6}, {2, 0}}), std::nullopt, 1},
             {"the last point taken out", one, m::MixerParam::volume(), pts({{0, -6}}), std::nullopt, 0},
             {"a point taken out of a mute lane at one half", one, m::MixerParam::mute(), pts({{0, 0.5}, {2, 1}}),
              std::nullopt, 1},
             {"a point past the end taken out", one, m::MixerParam::volume(), pts({{0, -6}}), std::nullopt, 1},
             {"a master pan point taken out", master, m::MixerParam::pan(), {}, std::nullopt, 0},
         }) {
        SCOPED_TRACE(c.what);
        OpsFixture by_point, by_lane;
        for (OpsFixture* f : {&by_point, &by_lane}) {
            ASSERT_TRUE(f->session().controller.apply_edit(
                m::edits::SetTrackSends{one, {m::TrackSend{m::TrackId{3}, 0, false, false}}}));
            if (!c.lane.empty()) {
                ASSERT_TRUE(f->session().controller.apply_edit(m::edits::SetMixerAutomation{c.track, c.param, c.lane}));
            }
        }
        std::vector<P> whole = c.lane;
        AppResult<void> point_result, lane_result;
        if (c.add) {
            point_result = add_mixer_point(by_point.session(), c.track, c.param, *c.add);
            const auto at = std::upper_bound(whole.begin(), whole.end(), c.add->time_sec,
                                             [](double t, const P& p) { return t < p.time_sec; });
            whole.insert(at, *c.add);
            lane_result = automate_mixer_parameter(by_lane.session(), c.track, c.param, whole);
        } else {
            point_result = remove_mixer_point(by_point.session(), c.track, c.param, c.index);
            if (c.index < whole.size()) {
                whole.erase(whole.begin() + static_cast<std::ptrdiff_t>(c.index));
                lane_result = automate_mixer_parameter(by_lane.session(), c.track, c.param, whole);
            } else {
                lane_result = invalid("automation point index is out of range");
            }
        }
        ASSERT_EQ(point_result.has_value(), lane_result.has_value());
        if (!point_result) {
            EXPECT_EQ(point_result.error().message(), lane_result.error().message());
        }
        EXPECT_EQ(by_point.project(), by_lane.project());
        EXPECT_EQ(by_point.undo_steps(), by_lane.undo_steps());
    }
}

TEST(AutomationOps, MasterLaneAndLimits) {
    OpsFixture f;
    ASSERT_TRUE(automate_mixer_parameter(f.session(), m::TrackId{0}, m::MixerParam::volume(), pts({{-0.0, -3}})));
    EXPECT_EQ(f.project().master_automation.to_vector(), pts({{0, -3}}));
    EXPECT_TRUE(mixer_automation_points(f.session(), m::TrackId{0}, m::MixerParam::pan())->empty());

    std::vector<P> full(kMaxMixerLanePoints, P{1, 0, 0});
    ASSERT_TRUE(automate_mixer_parameter(f.session(), m::TrackId{1}, m::MixerParam::pan(), full));
    // The point checks come before the count.
    full.push_back(P{-1, 0, 0});
    EXPECT_EQ(automate_mixer_parameter(f.session(), m::TrackId{1}, m::MixerParam::pan(), full).error().message(),
              "automation points need finite values at times from 0 s");
    full.back().time_sec = 5;
    EXPECT_EQ(automate_mixer_parameter(f.session(), m::TrackId{1}, m::MixerParam::pan(), full).error().message(),
              "an automation lane holds at most 10000 points");
}

TEST(AutomationOps, ScriptErrors) {
    expect_errors({
        {"automate_mixer(0, \"pan\", [[0, 0]])", "the master automates its fader only"},
        {"clear_mixer_automation(0, \"pan\")", "the master automates its fader only"},
        {"automate_mixer(9, \"volume\", [])", "track 9 not found"},
        {"automate_mixer(1, \"colour\", [])",
         "mixer control colour: use \"volume\", \"pan\" or \"mute\" (sends: automate_send)"},
        {"automate_mixer(1, \"pan \", [])",
         "mixer control pan : use \"volume\", \"pan\" or \"mute\" (sends: automate_send)"},
        {"automate_mixer(1, \"volume\", [[0, 1, 2]])", "automation points are [seconds, value] or #{time, value}"},
        {"automate_mixer(1, \"volume\", [#{time: 0}])", "automation points are [seconds, value] or #{time, value}"},
        {"automate_mixer(1, \"volume\", [[\"x\", 0], 5])", "automation points are [seconds, value] or #{time, value}"},
        {"automate_mixer(1, \"volume\", [[\"x\", 0]])", "expected a number (integer or float), not the text \"x\""},
        {"automate_mixer(1, \"volume\", [[-0.5, 0]])", "automation points need finite values at times from 0 s"},
        {"automate_mixer(1, \"volume\", [#{time: 0, value: 0, curve: 2}])",
         "invalid project: an automation curve is between -1 and 1"},
        {"automate_send(1, 3, [[0, 0]])", "track 1 has no send to 3"},
        {"automate_send(1, -3, [[0, 0]])", "IDs cannot be negative"},
        {"remove_mixer_point(1, \"volume\", -1)", "point index must be nonnegative and fit usize"},
        {"remove_mixer_point(1, \"volume\", 0)", "automation point index is out of range"},
        {"add_mixer_point(9, \"volume\", 0, 0)", "track 9 not found"},
        {"add_mixer_point(1, \"volume\", \"x\", ())", "expected a number (integer or float), not the text \"x\""},
        {"set_automation_read(9, false)", "track 9 does not exist"},
        {"set_automation_write(4, true)", "a folder has no automation"},
    });
}

// Only the track of a send's lane is looked up: once the bus is gone its lane reads as empty,
// and taking away the send that went with it is no error.
TEST(AutomationOps, ASendsLaneReadsAsEmptyOnceItsBusIsGone) {
    OpsFixture f;
    auto r = f.eval(R"(
        set_send(1, 3, 0);
        automate_send(1, 3, [[0, -10]]);
        remove_track(3);
        assert(send_automation(1, 3).len() == 0, "lane of a removed bus");
        remove_send(1, 3);
    )");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(f.undo_steps(), 3u);
    EXPECT_EQ(f.eval("send_automation(99, 3)").error().message, "track 99 not found");
}

TEST(AutomationOps, ScriptFunctionsAndSwitches) {
    OpsFixture f;
    auto r = f.eval(R"(
        automate_mixer(1, "GAIN", [[0, 1.0], #{time: 2, value: 0.5, curve: 0.25, note: "x"}]);
        let lane = mixer_automation(1, "volume");
        assert(lane.len() == 2 && lane[1].curve == 0.25 && !("curve" in lane[0]), "lane");
        assert(mixer_automation(0, "pan").len() == 0, "master pan");
        automate_mixer(0, "VOLUME", [[1, -6]]);
        assert(mixer_automation(0, "fader")[0].value == -6.0, "master fader");
        assert(send_automation(1, 3).len() == 0, "no send");
        set_send(1, 3, 0);
        automate_send(1, 3, [[0, -10]]);
        assert(send_automation(1, 3)[0].value == -10.0, "send lane");
        assert(send_automation(1, 99).len() == 0, "a bus that is not there");
        add_mixer_point(1, "mute", 1, 0.5);
        assert(mixer_automation(1, "mute")[0].value == 1.0, "mute rounds");
        assert(automation_read(9) && !automation_write(9), "unknown track reads as defaults");
        set_automation_read(1, false);
        set_automation_write(1, true);
        assert(!automation_read(1) && automation_write(1), "switches");
    )");
    ASSERT_TRUE(r) << r.error().to_string();
    // Five lane writes and the send; the switches make no undo step.
    EXPECT_EQ(f.undo_steps(), 5u);
    EXPECT_EQ(f.project().view.automation_off, std::vector<m::TrackId>{m::TrackId{1}});
}

}  // namespace
}  // namespace daw::script
