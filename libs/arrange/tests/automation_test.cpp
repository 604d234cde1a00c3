#include <gtest/gtest.h>

#include "arrange/automation.hpp"
#include "arrange/menu_entries.hpp"
#include "arrange/tests/arrange_fixture.hpp"
#include "arrange/track_menu.hpp"

namespace daw::arrange {
namespace {

using testing::project_with_tracks;
using model::TrackId;
using namespace std::chrono_literals;

using Points = std::vector<AutomationPoint>;

TEST(Automation, CommandsThatMoveAControlAreTouches) {
    namespace cmd = gui::cmd;
    model::Project p = project_with_tracks(2);
    model::PluginInsert insert;
    insert.id = model::InsertId{7};
    p.tracks[1].instrument = insert;
    const TrackId one{1}, two{2};
    struct Case {
        gui::GuiCommand command;
        std::optional<Touch> touch;
    };
    auto same = [](const std::optional<Touch>& a, const std::optional<Touch>& b) {
        return a.has_value() == b.has_value() && (!a || (a->track == b->track && a->target == b->target && a->value == b->value));
    };
    Case cases[] = {
        {cmd::SetValue{model::ValueTarget::track_gain_db(one), -6.0}, Touch{one, model::MixerParam::volume(), -6.0}},
        {cmd::SetValue{model::ValueTarget::track_pan(two), 0.5}, Touch{two, model::MixerParam::pan(), 0.5}},
        {cmd::SetTrackMuted{one, true}, Touch{one, model::MixerParam::mute(), 1.0}},
        {cmd::SetSend{one, two, -3.0, false}, Touch{one, model::MixerParam::send(two), -3.0}},
        {cmd::SetPluginParameterLive{model::InsertId{7}, 4, 0.25}, Touch{two, PluginParamTarget{model::InsertId{7}, 4}, 0.25}},
        {cmd::SetPluginParameter{model::InsertId{9}, 4, 0.25, {}}, std::nullopt},  // no track holds it
        {cmd::SetValue{model::ValueTarget::tempo_bpm(), 100.0}, std::nullopt},
        {lane_command(one, model::MixerParam::volume(), {}), std::nullopt},  // the commit itself
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_TRUE(same(touch_of(p, cases[i].command), cases[i].touch)) << i;
}

TEST(Automation, TouchPassesRecordRestartAndCommit) {
    model::Project p = project_with_tracks(2);
    AutomationState state;
    const auto t0 = Clock::time_point{} + 1h;
    const LaneTarget volume = model::MixerParam::volume();
    EXPECT_FALSE(touch_automation(state, TrackId{1}, volume, -3, 1.0, t0, false));  // stopped
    EXPECT_TRUE(state.touch_passes.empty());
    for (int i = 0; i <= 10; ++i) touch_automation(state, TrackId{1}, volume, -i, 10 + i * 0.2, t0 + i * 40ms, true);
    ASSERT_EQ(state.touch_passes.size(), 1u);
    EXPECT_EQ(state.touch_passes[0].points.size(), 11u);
    // Scrubbing back starts the pass anew.
    touch_automation(state, TrackId{1}, volume, -1, 11.0, t0 + 440ms, true);
    EXPECT_EQ(state.touch_passes[0].points, (Points{{11.0, -1, 0}}));

    // Still touched 0.5 s ago while playing: waits; let go for 0.5 s: committed as one lane edit
    // that replaces the lane's points over the pass's span.
    p.tracks[0].automation[model::MixerParam::volume()] = model::AutomationLane{{{5, 0, 0}, {11, 0, 0}, {20, 0, 0}}};
    touch_automation(state, TrackId{1}, volume, -2, 12.0, t0 + 480ms, true);
    EXPECT_TRUE(commit_touch_passes(state, p, true, t0 + 979ms).empty());
    const auto edits = commit_touch_passes(state, p, true, t0 + 980ms);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].points, (Points{{5, 0, 0}, {11, -1, 0}, {12, -2, 0}, {20, 0, 0}}));
    EXPECT_TRUE(state.touch_passes.empty());
    EXPECT_EQ(state.shown_lanes.at(TrackId{1}), volume);

    // Stopped: every pass commits; a pass of a deleted track is dropped.
    touch_automation(state, TrackId{9}, volume, 1, 1, t0, true);
    EXPECT_TRUE(commit_touch_passes(state, p, false, t0).empty());
    EXPECT_TRUE(state.touch_passes.empty());

    EXPECT_TRUE(live_fader_send_due(state, t0));
    EXPECT_FALSE(live_fader_send_due(state, t0 + 39ms));
    EXPECT_TRUE(live_fader_send_due(state, t0 + 40ms));
}

// A dragged fader or send level moves its track (or the master) live at most once every 40 ms,
// whether or not the track records touches; only a track that records them keeps every value it
// passes through.
TEST(Automation, LiveFaderValuesAreTouchesAndMoveTheTrack) {
    namespace cmd = gui::cmd;
    const auto t0 = Clock::now();
    const model::ValueTarget gain = model::ValueTarget::track_gain_db(TrackId{2});
    const model::ValueTarget pan = model::ValueTarget::track_pan(TrackId{2});
    auto moved = [](const std::optional<gui::GuiCommand>& sent) -> std::optional<cmd::MoveFader> {
        if (!sent) return std::nullopt;
        const auto* boxed = std::get_if<cmd::Boxed>(&sent->value);
        if (!boxed || !boxed->inner) return std::nullopt;
        const auto* move = std::get_if<cmd::MoveFader>(&boxed->inner->value);
        return move ? std::optional{*move} : std::nullopt;
    };
    {
        AutomationState unrecorded;
        const auto move = moved(live_level(unrecorded, gain, -3.0, 1.0, t0, false));
        ASSERT_TRUE(move) << "the mix follows a drag on a track not writing automation";
        EXPECT_EQ(move->target, model::MidiTarget::gain(TrackId{2}));
        EXPECT_TRUE(unrecorded.touch_passes.empty());
        const auto master = moved(live_level(unrecorded, model::ValueTarget::master_gain_db(), -1.0, 1.1, t0 + 40ms, false));
        ASSERT_TRUE(master);
        EXPECT_EQ(master->target, model::MidiTarget::gain(TrackId{0}));
    }
    AutomationState state;
    EXPECT_FALSE(live_level(state, model::ValueTarget::tempo_bpm(), 100.0, 1.0, t0, true));
    EXPECT_TRUE(state.touch_passes.empty());
    const auto first = moved(live_level(state, gain, -3.0, 1.0, t0, true));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->target, model::MidiTarget::gain(TrackId{2}));
    EXPECT_EQ(first->value, -3.0);
    EXPECT_FALSE(live_level(state, gain, -4.0, 1.02, t0 + 39ms, true)) << "too soon after the last move";
    const auto third = moved(live_level(state, pan, 0.5, 1.04, t0 + 40ms, true));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->target, model::MidiTarget::pan(TrackId{2}));
    ASSERT_EQ(state.touch_passes.size(), 2u);
    EXPECT_EQ(state.touch_passes[0].points, (Points{{1.0, -3.0, 0}, {1.02, -4.0, 0}}));
    EXPECT_EQ(state.touch_passes[1].target, LaneTarget{model::MixerParam::pan()});

    // A send's level dragged moves at the same rate and writes its own lane.
    auto set_send = [](const std::optional<gui::GuiCommand>& sent) -> std::optional<cmd::SetSend> {
        const auto* boxed = sent ? std::get_if<cmd::Boxed>(&sent->value) : nullptr;
        const auto* set = boxed && boxed->inner ? std::get_if<cmd::SetSend>(&boxed->inner->value) : nullptr;
        return set ? std::optional{*set} : std::nullopt;
    };
    EXPECT_FALSE(live_send_level(state, TrackId{2}, TrackId{5}, -6.0, true, 1.06, t0 + 60ms, true)) << "too soon";
    const auto send = set_send(live_send_level(state, TrackId{2}, TrackId{5}, -7.0, true, 1.08, t0 + 80ms, true));
    ASSERT_TRUE(send);
    EXPECT_EQ(std::tuple(send->track, send->target, send->gain_db, send->pre_fader), std::tuple(TrackId{2}, TrackId{5}, -7.0, true));
    ASSERT_EQ(state.touch_passes.size(), 3u);
    EXPECT_EQ(state.touch_passes[2].target, LaneTarget{model::MixerParam::send(TrackId{5})});
    EXPECT_EQ(state.touch_passes[2].points, (Points{{1.06, -6.0, 0}, {1.08, -7.0, 0}}));
    AutomationState unrecorded;
    EXPECT_TRUE(set_send(live_send_level(unrecorded, TrackId{2}, TrackId{5}, -1.0, false, 1.0, t0, false)));
    EXPECT_TRUE(unrecorded.touch_passes.empty());

    // A plug-in parameter dragged goes straight to the plug-in at the same rate, its lane its own.
    auto live_value = [](const std::optional<gui::GuiCommand>& sent) -> std::optional<cmd::SetPluginParameterLive> {
        const auto* boxed = sent ? std::get_if<cmd::Boxed>(&sent->value) : nullptr;
        const auto* set = boxed && boxed->inner ? std::get_if<cmd::SetPluginParameterLive>(&boxed->inner->value) : nullptr;
        return set ? std::optional{*set} : std::nullopt;
    };
    const model::InsertId insert{9};
    EXPECT_FALSE(live_param(state, TrackId{2}, insert, 3, 0.25, 1.09, t0 + 100ms, true)) << "too soon";
    const auto param = live_value(live_param(state, TrackId{2}, insert, 3, 0.5, 1.1, t0 + 120ms, true));
    ASSERT_TRUE(param);
    EXPECT_EQ(std::tuple(param->insert, param->param, param->value), std::tuple(insert, 3u, 0.5));
    ASSERT_EQ(state.touch_passes.size(), 4u);
    EXPECT_EQ(state.touch_passes[3].target, (LaneTarget{PluginParamTarget{insert, 3}}));
    EXPECT_EQ(state.touch_passes[3].points, (Points{{1.09, 0.25, 0}, {1.1, 0.5, 0}}));
    EXPECT_TRUE(live_value(live_param(unrecorded, TrackId{2}, insert, 3, 0.75, 1.0, t0 + 40ms, false)));
    EXPECT_TRUE(unrecorded.touch_passes.empty());
}

TEST(Automation, ThinningAndMerging) {
    // Repeats within 0.02 s go, except the last point; points on a straight line go.
    EXPECT_EQ(thin_automation_points({{0, 1, 0}, {0.01, 1, 0}, {0.015, 1, 0}}), (Points{{0, 1, 0}, {0.015, 1, 0}}));
    EXPECT_EQ(thin_automation_points({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 0, 0}}), (Points{{0, 0, 0}, {2, 2, 0}, {3, 0, 0}}));
    EXPECT_EQ(merge_drawn_points({{1, 1, 0}}, {}), (Points{{1, 1, 0}}));
    EXPECT_EQ(merge_drawn_points({{9, 1, 0}, {10, 1, 0}, {11, 1, 0}, {12, 1, 0}, {13, 1, 0}}, {{10, 5, 0}, {12, 6, 0}}),
              (Points{{9, 1, 0}, {10, 5, 0}, {12, 6, 0}, {13, 1, 0}}));
}

TEST(Automation, ClickedSelectionAndRemoval) {
    using Sel = std::set<std::size_t>;
    struct Case {
        Sel before;
        std::optional<std::size_t> hit;
        bool toggle;
        Sel after;
    };
    const Case cases[] = {
        {{1, 3}, 2, false, {2}},      // a plain click selects the point alone
        {{1, 3}, 2, true, {1, 2, 3}}, // Shift or Ctrl adds it
        {{1, 3}, 3, true, {1}},       // ... or takes a selected one out
        {{1, 3}, std::nullopt, true, {}},  // a click beside every point clears, with or without modifiers
        {{}, 0, true, {0}},
    };
    for (const Case& c : cases) EXPECT_EQ(clicked_selection(c.before, c.hit, c.toggle), c.after);
    const Points points{{1, 0, 0}, {2, 1, 0}, {3, 2, 0}};
    // Indices that no longer exist (points deleted elsewhere) are ignored.
    EXPECT_EQ(remove_points(points, {0, 2, 7}), (Points{{2, 1, 0}}));
    EXPECT_EQ(remove_points(points, {}), points);
    // A box selects the points inside it, edges included, whichever corner it starts from.
    LaneMapping map;
    map.left = 0, map.right = 100, map.origin_x = 0, map.pixels_per_second = 10, map.top = 0, map.bottom = 20;
    map.min_value = 0, map.max_value = 2;
    EXPECT_EQ(points_in_box(points, map, 25, 0, 10, 10), (Sel{1}));  // point 1 at (20, 10) lies on the edge
    EXPECT_EQ(points_in_box(points, map, 0, 0, 100, 20), (Sel{0, 1, 2}));
    EXPECT_EQ(points_in_box(points, map, 40, 0, 100, 20), Sel{});
    // A right-click removes the whole selection when it hit a selected point, else that point.
    EXPECT_EQ(delete_lane_points(points, {0, 1}, 1), (Points{{3, 2, 0}}));
    EXPECT_EQ(delete_lane_points(points, {0, 1}, 2), (Points{{1, 0, 0}, {2, 1, 0}}));
}

TEST(Automation, PointOperations) {
    const Points points{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {5, 0, 0}, {6, 0, 0}};
    EXPECT_EQ(copy_selected_points(points, {3, 1, 9}), (Points{{0, 0, 0}, {3, 0, 0}}));
    // Three selected points dragged left stop at 0 s for the earliest one.
    EXPECT_DOUBLE_EQ(clamp_point_shift(points, {0, 1, 2}, -5), -1);
    // ... and never past an unselected point.
    EXPECT_DOUBLE_EQ(clamp_point_shift(points, {1, 2}, -5), -1);
    EXPECT_DOUBLE_EQ(clamp_point_shift(points, {1, 2}, 5), 2);
    EXPECT_DOUBLE_EQ(clamp_point_shift(points, {1, 2}, 0.5), 0.5);
    EXPECT_EQ(drop_points_from(points, 3), (Points{{1, 0, 0}, {2, 0, 0}}));
    EXPECT_EQ(add_point(points, 3, 7)[3], (AutomationPoint{3, 7, 0}));
    EXPECT_EQ(add_point({}, 3, 7), (Points{{3, 7, 0}}));
}

TEST(Automation, AMovedSelectionLandsTheGrabbedPointOnTheGrid) {
    const Points points{{0.5, 0, 0}, {1.0, 0, 0}, {1.3, 0, 0}, {3.0, 0, 0}};
    struct Case {
        std::set<std::size_t> selected;
        double grabbed, moved, step, shift;
    };
    const Case cases[] = {
        {{1, 2}, 1.0, 0.7, 0.5, 0.5},    // the grabbed point lands on 1.5; the other keeps its 0.3 s
        {{1, 2}, 1.3, 0.3, 0.5, 0.2},    // grabbing the later one: it lands on 1.5 instead
        {{1, 2}, 1.0, 0.7, 0.0, 0.7},    // Ctrl (no step): exactly with the pointer
        {{1, 2}, 1.0, 5.0, 0.5, 1.7},    // stops at the unselected neighbour at 3 s
        {{0}, 0.5, -2.0, 0.25, -0.5},    // never before 0 s
        {{0}, 0.5, 0.12, 0.25, 0.0},     // 0.62 snaps back to 0.5
        {{0, 1, 2, 3}, 0.5, -0.2, 0.0, -0.2},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(snapped_point_shift(points, c.selected, c.grabbed, c.moved, c.step), c.shift, 1e-12)
            << c.grabbed << " + " << c.moved << " step " << c.step;
}

TEST(Automation, ADrawnStrokeReplacesThePointsUnderIt) {
    // The stroke keeps what was drawn before the pointer's time; going back rubs the rest out.
    Points stroke;
    for (double t : {1.0, 1.1, 1.2, 1.3}) stroke = extend_stroke(stroke, {t, t * 10, 0});
    EXPECT_EQ(stroke.size(), 4u);
    stroke = extend_stroke(stroke, {1.15, 5, 0});
    EXPECT_EQ(stroke, (Points{{1.0, 10, 0}, {1.1, 11, 0}, {1.15, 5, 0}}));
    // Merged into the lane: the points outside its span stay, those inside (and 1e-9 s around)
    // give way; a straight run of the stroke is thinned to its ends.
    const Points lane{{0.5, 0, 0}, {1.0 - 5e-10, 3, 0}, {1.1, 3, 0}, {1.15 + 2e-9, 3, 0}, {2, 3, 0}};
    const Points straight{{1.0, 1, 0}, {1.05, 2, 0}, {1.1, 3, 0}};
    EXPECT_EQ(merge_drawn_points(lane, thin_automation_points(straight)),
              (Points{{0.5, 0, 0}, {1.0, 1, 0}, {1.1, 3, 0}, {1.15 + 2e-9, 3, 0}, {2, 3, 0}}));
    EXPECT_EQ(merge_drawn_points({}, stroke), stroke);
}

TEST(Automation, PastedPointsKeepTheirSpacingAndReplaceWhatTheyCover) {
    const Points lane{{0, 1, 0}, {2, 2, 0}, {2.5, 3, 0}, {4, 4, 0}};
    const Points copied = copy_selected_points(lane, {1, 2});  // 0 s and 0.5 s
    struct Case {
        double at;
        Points points;
        std::set<std::size_t> pasted;
    };
    const Case cases[] = {
        // Into an empty stretch: inserted between the lane's points.
        {1.0, {{0, 1, 0}, {1.0, 2, 0}, {1.5, 3, 0}, {2, 2, 0}, {2.5, 3, 0}, {4, 4, 0}}, {1, 2}},
        // Over points: those inside the pasted span give way.
        {1.8, {{0, 1, 0}, {1.8, 2, 0}, {2.3, 3, 0}, {2.5, 3, 0}, {4, 4, 0}}, {1, 2}},
        {2.0, {{0, 1, 0}, {2.0, 2, 0}, {2.5, 3, 0}, {4, 4, 0}}, {1, 2}},
        // After the last point, and at 0 s where the first point is replaced.
        {5.0, {{0, 1, 0}, {2, 2, 0}, {2.5, 3, 0}, {4, 4, 0}, {5, 2, 0}, {5.5, 3, 0}}, {4, 5}},
        {0.0, {{0, 2, 0}, {0.5, 3, 0}, {2, 2, 0}, {2.5, 3, 0}, {4, 4, 0}}, {0, 1}},
    };
    const LaneRange wide{-10, 10, false, false};
    for (const Case& c : cases) {
        const PastedPoints out = paste_lane_points(lane, copied, c.at, wide);
        EXPECT_EQ(out.points, c.points) << c.at;
        EXPECT_EQ(out.pasted, c.pasted) << c.at;
    }
    // Into a lane of another range: held to it, and whole on a stepped lane.
    const Points volume{{0, -12, 0}, {1, 0.4, 0}, {2, 0.6, 0}, {3, 6, 0}};
    const LaneRange mute{0, 1, false, true};
    EXPECT_EQ(paste_lane_points({}, volume, 1, mute).points, (Points{{1, 0, 0}, {2, 0, 0}, {3, 1, 0}, {4, 1, 0}}));
    EXPECT_EQ(paste_lane_points({}, volume, 0, LaneRange{-1, 1, false, false}).points,
              (Points{{0, -1, 0}, {1, 0.4, 0}, {2, 0.6, 0}, {3, 1, 0}}));
    // Nothing copied: the lane stays as it is and nothing is selected.
    const PastedPoints none = paste_lane_points(lane, {}, 1.0, wide);
    EXPECT_EQ(none.points, lane);
    EXPECT_TRUE(none.pasted.empty());
}

TEST(Automation, ThePointHitIsTheNearestWithinSevenPoints) {
    LaneMapping map;
    map.left = 0, map.right = 1000, map.origin_x = 0, map.pixels_per_second = 100, map.top = 0, map.bottom = 100;
    const Points points{{1.0, 0, 0}, {1.05, 0, 0}, {2.0, 1, 0}};  // at (100, 100), (105, 100), (200, 0)
    struct Case {
        double x, y;
        std::optional<std::size_t> hit;
    };
    const Case cases[] = {
        {107, 100, 1},             // nearer to the second of two close points
        {102.5, 100, 0},           // equally near both: the lower index
        {112.01, 100, std::nullopt},
        {100, 93, 0},              // 7 points above, on the edge
        {205, 5, std::nullopt},    // 7.07 points off diagonally
        {204.9, 4.9, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(nearest_lane_point(points, map, c.x, c.y), c.hit) << c.x << ", " << c.y;
    EXPECT_EQ(nearest_lane_point({}, map, 100, 100), std::nullopt);
}

TEST(Automation, LaneVisibilityAndHeights) {
    model::Project p = project_with_tracks(2);
    p.tracks[1].automation[model::MixerParam::pan()] = model::AutomationLane{{{0, 0, 0}}};
    AutomationState state;
    toggle_lane(state, p.tracks[0]);
    EXPECT_EQ(state.shown_lanes.at(TrackId{1}), LaneTarget{model::MixerParam::volume()});
    toggle_lane(state, p.tracks[1]);
    EXPECT_EQ(state.shown_lanes.at(TrackId{2}), LaneTarget{model::MixerParam::pan()});
    // Choosing the shown target hides it; the lane button brings the same one back.
    toggle_lane_visible(state, TrackId{2}, model::MixerParam::pan());
    EXPECT_FALSE(state.shown_lanes.contains(TrackId{2}));
    toggle_lane_visible(state, TrackId{1}, model::MixerParam::mute());
    EXPECT_EQ(state.shown_lanes.at(TrackId{1}), LaneTarget{model::MixerParam::mute()});
    toggle_lane(state, p.tracks[1]);
    EXPECT_EQ(state.shown_lanes.at(TrackId{2}), LaneTarget{model::MixerParam::pan()});

    state.shown_lanes.insert_or_assign(TrackId{7}, model::MixerParam::volume());  // a deleted track
    const auto heights = lane_heights(state, p, {{TrackId{2}, 110.0f}}, {TrackId{1}});
    EXPECT_EQ(heights, (std::map<TrackId, float>{{TrackId{2}, 182.0f}}));  // track 1 is folded away
    EXPECT_FALSE(state.shown_lanes.contains(TrackId{7}));
}

TEST(Automation, LaneCurve) {
    LaneMapping map;
    map.left = 0;
    map.right = 100;
    map.pixels_per_second = 10;
    map.top = 0;
    map.bottom = 10;
    const Points steps{{2, 0, 0}, {5, 1, 0}};
    auto line = lane_curve(steps, true, map);
    ASSERT_EQ(line.size(), 5u);
    EXPECT_EQ(line[0].x, 0);
    EXPECT_EQ(line[0].y, 10);
    EXPECT_EQ(line[2].x, 50);
    EXPECT_EQ(line[2].y, 10);  // held until the next point
    EXPECT_EQ(line[4].x, 100);
    EXPECT_EQ(line[4].y, 0);
    // A curved segment 30 points wide gets 10 pieces; a straight one none.
    line = lane_curve({{2, 0, 0.5}, {5, 1, 0}}, false, map);
    EXPECT_EQ(line.size(), 2u + 1 + 9 + 1);
    EXPECT_EQ(lane_curve({{2, 0, 0}, {5, 1, 0}}, false, map).size(), 4u);
}

TEST(TrackMenu, NamesOfNewTracks) {
    EXPECT_EQ(track_number_after("Audio", "Audio 7"), 7u);
    EXPECT_EQ(track_number_after("Audio", "Audio7"), 7u);
    EXPECT_EQ(track_number_after("Audio", "Audio +7"), 7u);
    for (const char* none : {"Audio", "Audio 7b", "Audiophile 2", "Audio +", "Audio -7", "Audio 99999999999"})
        EXPECT_EQ(track_number_after("Audio", none), std::nullopt) << none;
    model::Project p = project_with_tracks(0);
    EXPECT_EQ(next_track_name(p, "Audio"), "Audio 01");
    for (const char* name : {"Audio 01", "Audio 3", "Audio12", "Folder 02"}) p.tracks.push_back(testing::track(p.tracks.size() + 1, name));
    EXPECT_EQ(next_track_name(p, "Audio"), "Audio 13");
    EXPECT_EQ(next_track_name(p, "Folder"), "Folder 03");
    EXPECT_EQ(next_track_name(p, "Group"), "Group 01");

    auto sent = add_track_command(TrackKind::Fx, TrackId{2}, "FX 01");
    ASSERT_TRUE(std::holds_alternative<gui::cmd::AddBusTrack>(sent.value));
    EXPECT_TRUE(std::get<gui::cmd::AddBusTrack>(sent.value).effect);
    sent = add_track_command(TrackKind::Folder, std::nullopt, "Folder 01");
    EXPECT_TRUE(std::get<gui::cmd::AddTrack>(sent.value).folder);
    EXPECT_TRUE(std::holds_alternative<gui::cmd::AddVideoTrack>(add_track_command(TrackKind::Video, {}, "V").value));

    // Named after the kind with the next free number, placed after the anchor.
    p.tracks.push_back(testing::track(p.tracks.size() + 1, "Video 01"));
    sent = add_track_of_kind_command(p, TrackKind::Video, TrackId{2});
    ASSERT_TRUE(std::holds_alternative<gui::cmd::AddVideoTrack>(sent.value));
    EXPECT_EQ(std::get<gui::cmd::AddVideoTrack>(sent.value).after, TrackId{2});
    EXPECT_EQ(std::get<gui::cmd::AddVideoTrack>(sent.value).name, "Video 02");
    EXPECT_EQ(std::get<gui::cmd::AddBusTrack>(add_track_of_kind_command(p, TrackKind::Fx, {}).value).name, "FX 01");
}

TEST(TrackMenu, ItemsFollowTheTrack) {
    using K = MenuItem::Kind;
    model::Project p = project_with_tracks(4);
    p.tracks[0].folder = true;
    p.tracks[1].parent = TrackId{1};
    p.tracks[2].folder = true;
    p.tracks[2].parent = TrackId{1};
    auto kinds = [](const std::vector<MenuItem>& items) {
        std::vector<K> out;
        for (const MenuItem& i : items) out.push_back(i.kind);
        return out;
    };
    EXPECT_EQ(kinds(track_menu_items(p, std::nullopt, {})), std::vector<K>(6, K::AddTrack));
    EXPECT_EQ(track_menu_items(p, std::nullopt, {})[3].label, "Add Video Track");
    EXPECT_EQ(kinds(track_menu_items(p, TrackId{99}, {})).size(), 6u);  // gone from the project

    // A folder: no Automation, its own delete text; it may not go into the folder inside it.
    const auto folder = track_menu_items(p, TrackId{1}, {});
    EXPECT_EQ(kinds(folder), (std::vector<K>{K::AddTrack, K::AddTrack, K::AddTrack, K::AddTrack, K::AddTrack, K::AddTrack,
                                             K::Separator, K::Pin, K::Colour, K::MoveIntoFolder, K::Role, K::Separator,
                                             K::Delete}));
    EXPECT_FALSE(folder[9].enabled);
    EXPECT_EQ(folder.back().label, "Delete Folder (keeps its tracks)");
    // A track in a folder may be taken out, and moved into the other folder only.
    const auto inside = track_menu_items(p, TrackId{2}, {TrackId{3}, TrackId{4}, TrackId{1}});
    EXPECT_FALSE(inside[7].enabled);
    EXPECT_EQ(inside[7].hover, "Three tracks are pinned already");
    EXPECT_EQ(inside[9].folders, (std::vector<TrackId>{TrackId{3}}));
    EXPECT_EQ(inside[10].kind, K::TakeOutOfFolder);
    EXPECT_EQ(inside.back().label, "Delete Track");
    EXPECT_EQ(track_menu_items(p, TrackId{4}, {TrackId{4}})[7].kind, K::Unpin);
}

}  // namespace
}  // namespace daw::arrange

namespace daw::arrange {
namespace {

TEST(AutomationMenu, PluginsAndTheirReportedParameters) {
    model::Track track = testing::track(1, "Keys");
    EXPECT_TRUE(automation_plugin_entries(track).empty());  // Volume, Pan and Mute alone
    const auto insert = [](std::uint64_t id, std::string name) {
        model::PluginInsert i;
        i.id = model::InsertId{id};
        i.plugin.name = std::move(name);
        return i;
    };
    track.inserts.push_back(insert(2, "Delay"));
    track.instrument = insert(1, "Synth");
    track.inserts.push_back(insert(3, "Reverb"));
    track.inserts[1].automation[7] = model::AutomationLane{model::AutomationPoint{1.0, 0.5}};
    track.inserts[0].automation[4] = model::AutomationLane{};  // a lane without points marks nothing
    EXPECT_EQ(automation_plugin_entries(track),
              (std::vector<AutomationPluginEntry>{{model::InsertId{1}, "Synth"},
                                                  {model::InsertId{2}, "Delay"},
                                                  {model::InsertId{3}, "Reverb \xE2\x97\x8F"}}));

    const auto param = [](std::uint32_t id, std::string name, bool hidden) {
        plugin::ParamInfo p;
        p.id = id;
        p.name = std::move(name);
        p.hidden = hidden;
        return p;
    };
    const std::vector<plugin::ParamInfo> reported{param(6, "Size", false), param(7, "Mix", false), param(8, "Secret", true)};
    EXPECT_EQ(automation_param_entries(track.inserts[1], reported),
              (std::vector<AutomationParamEntry>{{6, "Size"}, {7, "Mix \xE2\x97\x8F"}}));
    EXPECT_TRUE(automation_param_entries(track.inserts[1], {}).empty());
}

TEST(AutomationLane, RangesNamesAndValueTexts) {
    model::Project p = project_with_tracks(2);
    model::Track& track = p.tracks[0];
    model::PluginInsert synth;
    synth.id = model::InsertId{5};
    synth.plugin.name = "Synth";
    track.instrument = synth;
    plugin::ParamInfo cutoff;
    cutoff.id = 3;
    cutoff.name = "Cutoff";
    cutoff.min = 20;
    cutoff.max = 20;  // no usable span: the top moves just above the bottom
    plugin::ParamInfo steps = cutoff;
    steps.id = 4;
    steps.min = 0;
    steps.max = 8;
    steps.stepped = true;
    const gui::ParamRecords params{{model::InsertId{5}, {cutoff, steps}}};
    const LaneTarget cutoff_lane = PluginParamTarget{model::InsertId{5}, 3}, steps_lane = PluginParamTarget{model::InsertId{5}, 4};

    EXPECT_EQ(lane_range(model::MixerParam::volume(), nullptr), (LaneRange{-60, 12, true, false}));
    EXPECT_EQ(lane_range(model::MixerParam::mute(), nullptr), (LaneRange{0, 1, false, true}));
    EXPECT_FALSE(lane_range(cutoff_lane, nullptr));  // the plug-in has not reported yet
    EXPECT_FALSE(lane_range(PluginParamTarget{model::InsertId{5}, 9}, &params));
    EXPECT_EQ(lane_range(cutoff_lane, &params), (LaneRange{20, 20 + 1e-9, false, false}));

    // Heights: the plot runs from 10 (top) to 110; stepped values round, halves away from zero.
    const LaneRange volume = *lane_range(model::MixerParam::volume(), nullptr), stepped = *lane_range(steps_lane, &params);
    EXPECT_DOUBLE_EQ(lane_value_at(volume, 10, 110, 10), 12);
    EXPECT_DOUBLE_EQ(lane_value_at(volume, 10, 110, 500), -60);  // below the lane: its bottom
    EXPECT_DOUBLE_EQ(lane_value_at(stepped, 10, 110, 110 - 100 * 2.5 / 8), 3);
    EXPECT_DOUBLE_EQ(lane_value_at(*lane_range(model::MixerParam::mute(), nullptr), 10, 110, 60), 1);

    // Names: a send to a deleted track, a parameter not reported yet, a plug-in that left.
    EXPECT_EQ(automation_target_name(p, model::MixerParam::send(TrackId{2})), "Send \u2192 Audio 2");
    EXPECT_EQ(automation_target_name(p, model::MixerParam::send(TrackId{99})), "Send \u2192 ?");
    EXPECT_EQ(lane_label(p, &params, track, cutoff_lane), "Cutoff \u00b7 Synth");
    EXPECT_EQ(lane_label(p, nullptr, track, cutoff_lane), "#3 \u00b7 Synth");
    EXPECT_EQ(lane_label(p, &params, p.tracks[1], cutoff_lane), "Cutoff \u00b7 ");
    EXPECT_EQ(lane_label(p, nullptr, track, model::MixerParam::pan()), "Pan");

    struct Case {
        LaneTarget target;
        LaneRange range;
        double value;
        std::string text;
    };
    const LaneRange any;
    for (const Case& c : {Case{model::MixerParam::pan(), any, 0.004, "C"}, Case{model::MixerParam::pan(), any, -0.3, "L30"},
                          Case{model::MixerParam::pan(), any, 1.0, "R100"}, Case{model::MixerParam::mute(), any, 0.5, "Muted"},
                          Case{model::MixerParam::mute(), any, 0.2, "Sounds"},
                          Case{model::MixerParam::volume(), any, 3.0, "+3.0 dB"},
                          Case{model::MixerParam::send(TrackId{2}), any, -12.5, "-12.5 dB"},
                          Case{cutoff_lane, any, 0.12345, "0.123"}, Case{steps_lane, stepped, 3.0, "3"}})
        EXPECT_EQ(lane_value_text(c.target, c.range, c.value), c.text) << c.text;
}

TEST(AutomationLane, CurveHandlesSitOnTheMiddleOfBendableSegments) {
    LaneMapping map;  // 24 points a second from 0 s, values 0..1 over 100..0
    map.left = 0;
    map.right = 1000;
    map.top = 0;
    map.bottom = 100;
    const Points points{{0.0, 0.0, 0.0}, {2.0, 1.0, 0.0}, {2.5, 0.0, 0.0}, {5.0, 0.0, 0.0}, {5.0, 1.0, 0.0}};
    const auto handle = curve_handle_at(points, 0, false, map);
    ASSERT_TRUE(handle);
    EXPECT_DOUBLE_EQ(handle->first, 24.0);
    EXPECT_DOUBLE_EQ(handle->second, 50.0);  // a straight segment: half way up
    EXPECT_FALSE(curve_handle_at(points, 0, true, map));  // stepped lanes do not bend
    EXPECT_FALSE(curve_handle_at(points, 1, false, map));  // 12 points wide
    EXPECT_FALSE(curve_handle_at(points, 2, false, map));  // equal values
    EXPECT_FALSE(curve_handle_at(points, 3, false, map));  // equal times
    EXPECT_FALSE(curve_handle_at(points, 4, false, map));  // past the last point
    // The handle dragged to a quarter of the way: the bent segment's middle passes through it.
    const double c = *curve_through(points, 0, 0.25);
    Points bent = points;
    bent[0].curve = c;
    EXPECT_NEAR(curve_handle_at(bent, 0, false, map)->second, 75.0, 1e-6);
}

TEST(AutomationLane, ValueAtATimeIsFlatOutsideThePointsAndHeldWhenStepped) {
    const Points points{{1.0, 0.0, 0.0}, {3.0, 1.0, 0.0}};
    EXPECT_DOUBLE_EQ(lane_value_at_time(points, 0.0, false), 0.0);
    EXPECT_DOUBLE_EQ(lane_value_at_time(points, 2.0, false), 0.5);
    EXPECT_DOUBLE_EQ(lane_value_at_time(points, 2.0, true), 0.0);
    EXPECT_DOUBLE_EQ(lane_value_at_time(points, 9.0, true), 1.0);
    EXPECT_DOUBLE_EQ(lane_value_at_time({}, 1.0, false), 0.0);
}

}  // namespace
}  // namespace daw::arrange
