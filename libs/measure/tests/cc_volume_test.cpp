#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "measure/cc_volume.hpp"
#include "measure/fn_levels.hpp"
#include "testsupport/measure_script.hpp"

namespace {

using namespace daw;
namespace m = daw::model;

// Track 1 "Strings" (fader -3 dB) holds a MIDI clip from 1 s with volume, expression,
// modulation and sustain moves (and an expression move past the clip's end, which is not heard);
// track 2 "Bass" has no controllers.
struct CcFixture : measure::testing::MeasureScript {
    CcFixture() {
        m::Project p = script::testing::two_tracks();
        p.tracks[0].name = "Strings";
        p.tracks[0].gain_db = -3.0f;
        m::MidiClip clip;
        clip.id = m::ClipId{5};
        clip.name = "Pad";
        clip.timeline_start_sec = 1.0;
        clip.duration_sec = 4.0;
        clip.controls = std::vector<m::MidiControl>{
            {0.0, 7, 0.5f, 0}, {0.0, 11, 1.0f, 0}, {1.0, 1, 0.0f, 0}, {1.0, 64, 1.0f, 0}, {2.0, 1, 0.25f, 0},
            {3.0, 1, 1.0f, 0}, {4.5, 11, 0.0f, 0}};
        p.tracks[0].midi_clips = std::vector<m::MidiClip>{clip};
        share(script::testing::make_session(std::move(p), dir.path));
        script::Registrar r{engine, *shared};
        measure::register_level_functions(r);
        script::register_history_functions(r);
    }
    const m::Track& strings() { return (*shared->lock())->project().tracks[0]; }
};

TEST(CcToVolume, ControllerMovesBecomeOneVolumeLane) {
    CcFixture f;
    const rhai::Map result = f.eval("cc_to_volume(1, #{remove: true})").as_map();
    // Volume 0.5 gives 40 log10(0.5) dB from 1 s; modulation 0, 0.25 and 1 give -18, -13.5 and 0 dB.
    const double volume = 40.0 * std::log10(0.5);
    const std::vector<std::pair<double, double>> expected{
        {0.0, -3.0 + volume}, {1.0, -3.0 + volume}, {2.0, -3.0 + volume - 18.0}, {3.0, -3.0 + volume - 13.5},
        {4.0, -3.0 + volume}};
    const auto& lane = f.strings().automation.at(m::MixerParam::volume());
    ASSERT_EQ(lane.size(), expected.size());
    for (std::size_t i = 0; i < lane.size(); ++i) {
        EXPECT_DOUBLE_EQ(lane[i].time_sec, expected[i].first) << i;
        EXPECT_NEAR(lane[i].value, expected[i].second, 1e-4) << i;
    }
    EXPECT_EQ(result.at("points").as_int(), 5);
    EXPECT_EQ(result.at("changes").as_int(), 5);
    EXPECT_NEAR(result.at("low_db").as_float(), -3.0 + volume - 18.0, 1e-4);
    EXPECT_EQ(result.at("text").as_string(),
              "5 controller changes \u2192 5 volume points, -33.0 \u2026 -15.0 dB (fader -3.0 dB)");
    // Only the listed controllers left the clip, the one past its end too; one undo takes back lane
    // and clip together.
    ASSERT_EQ(f.strings().midi_clips[0].controls.size(), 1u);
    EXPECT_EQ(f.strings().midi_clips[0].controls[0].controller, 64);
    f.eval("undo()");
    EXPECT_EQ(f.strings().midi_clips[0].controls.size(), 7u);
    EXPECT_FALSE(f.strings().automation.contains(m::MixerParam::volume()));
}

TEST(CcToVolume, Refusals) {
    CcFixture f;
    struct Case {
        const char* call;
        const char* message;
    };
    const Case cases[] = {
        {"cc_to_volume(-1)", "track ID must be positive"},
        {"cc_to_volume(9)", "track 9 not found"},
        {"cc_to_volume(2)", "Bass has no changes of controllers [1, 7, 11]"},
        {"cc_to_volume(1, #{range_db: 0.5})", "range_db is 1 to 60 dB"},
        {"cc_to_volume(1, #{range_db: \"x\"})", "range_db is a number"},
        {"cc_to_volume(1, #{controllers: 7})", "controllers is an array of CC numbers"},
        {"cc_to_volume(1, #{controllers: [1, 128]})", "controllers are 0..127"},
        {"cc_to_volume(1, #{controllers: [\"7\"]})", "controllers are 0..127"},
        {"cc_to_volume(1, #{controllers: [7.0]})", "controllers are 0..127"},
        {"cc_to_volume(1, #{controllers: [-1], remove: 1})", "controllers are 0..127"},
        {"cc_to_volume(1, #{remove: 1})", "remove is true or false"},
        {"cc_to_volume(1, #{ranges: 3})", "cc_to_volume has no ranges option"},
    };
    for (const Case& c : cases) EXPECT_EQ(f.error(c.call), c.message) << c.call;
    EXPECT_EQ(f.strings().midi_clips[0].controls.size(), 7u);
}

TEST(CcToVolume, PointsOnTheLineAreLeftOut) {
    const std::vector<m::AutomationPoint> points{{0, 0, 0}, {1, -1.05, 0}, {2, -2, 0}, {3, -2.5, 0}, {4, -2.5, 0}};
    const std::vector<m::AutomationPoint> kept = measure::thin_volume_points(points);
    // 1 s lies 0.05 dB off the line from 0 s to 2 s; 2 s lies 0.33 dB off the line from 0 s to 3 s.
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[1].time_sec, 2.0);
    EXPECT_EQ(kept.back().time_sec, 4.0) << "the last point always stays";
    // Exactly 0.1 dB off the line is off it.
    EXPECT_EQ(measure::thin_volume_points({{0, 0, 0}, {1, -0.1, 0}, {2, 0, 0}}).size(), 3u);
}

}  // namespace
