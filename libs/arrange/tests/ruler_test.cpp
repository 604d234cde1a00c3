#include <gtest/gtest.h>

#include "arrange/ruler.hpp"

namespace daw::arrange {
namespace {

TEST(Ruler, TimesUnderThePointer) {
    const TimeMap map{100, 0, 10};
    EXPECT_DOUBLE_EQ(time_at_x_snapped(123, map, std::nullopt), 2.3);
    EXPECT_DOUBLE_EQ(time_at_x_snapped(123, map, 0.5), 2.5);
    EXPECT_DOUBLE_EQ(time_at_x_snapped(50, map, 0.5), 0);
    // A click beyond the last clip seeks to its end; with no clips to 0.
    EXPECT_DOUBLE_EQ(seek_time(1000, map, 42), 42);
    EXPECT_DOUBLE_EQ(seek_time(1000, map, 0), 0);
    EXPECT_DOUBLE_EQ(seek_time(50, map, 42), 0);
    EXPECT_DOUBLE_EQ(seek_time(150, map, 42), 5);
}

TEST(Ruler, LocatorDrags) {
    Locators loc{true, 2, 6};
    LocatorDrag drag{LocatorDrag::Mode::Right};
    // Dragging the right locator past the left one stops 0.01 s after it.
    locator_drag_frame(drag, loc, 1, false, false);
    EXPECT_DOUBLE_EQ(loc.right, 2.01);
    EXPECT_TRUE(loc.active);
    LocatorRelease r = locator_drag_frame(drag, loc, 8, true, true);
    EXPECT_EQ(drag.mode, LocatorDrag::Mode::None);
    EXPECT_EQ(loc, (Locators{true, 2, 8}));
    EXPECT_TRUE(r.send_view);
    EXPECT_EQ(r.loop_range, (std::pair{2.0, 8.0}));

    // A new range of 0.005 s removes the locators; while looping, the whole song loops.
    drag = {LocatorDrag::Mode::NewRange, 3.0};
    r = locator_drag_frame(drag, loc, 3.005, true, true);
    EXPECT_FALSE(loc.active);
    EXPECT_TRUE(r.loop_whole_project);
    EXPECT_FALSE(r.loop_range);
    // Backwards new ranges are ordered; a release without a loop sends only the view.
    drag = {LocatorDrag::Mode::NewRange, 5.0};
    r = locator_drag_frame(drag, loc, 1.0, true, false);
    EXPECT_EQ(loc, (Locators{true, 1, 5}));
    EXPECT_FALSE(r.loop_whole_project || r.loop_range);
    // A handle dragged while no locators are set ends without locators.
    loc = {};
    drag = {LocatorDrag::Mode::Left};
    r = locator_drag_frame(drag, loc, 4.0, true, true);
    EXPECT_FALSE(loc.active);
    EXPECT_TRUE(r.send_view && r.loop_whole_project);
}

std::vector<model::SongPart> parts(std::initializer_list<std::tuple<const char*, double, double>> list) {
    std::vector<model::SongPart> out;
    for (auto [name, start, end] : list) out.push_back({name, start, end});
    return out;
}

TEST(Ruler, MarkerDragsKeepAdjoiningPartsJoined) {
    const auto joined = parts({{"A", 0, 10}, {"B", 10, 20}});
    EXPECT_DOUBLE_EQ(marker_drag_time(joined, 1, 0), 0.1);  // onto A's start: 0.1 s after it
    EXPECT_DOUBLE_EQ(marker_drag_time(joined, 1, 25), 19.9);
    EXPECT_DOUBLE_EQ(marker_drag_time(joined, 0, -4), 0);
    EXPECT_EQ(parts_with_marker_moved(joined, 1, 12), parts({{"A", 0, 12}, {"B", 12, 20}}));
    const auto gap = parts({{"A", 0, 8}, {"B", 10, 20}});
    EXPECT_DOUBLE_EQ(marker_drag_time(gap, 1, 0), 8);
    EXPECT_EQ(parts_with_marker_moved(gap, 1, 9), parts({{"A", 0, 8}, {"B", 9, 20}}));
    // A part too short to move stays put.
    EXPECT_DOUBLE_EQ(marker_drag_time(parts({{"A", 0, 0.05}, {"B", 0.05, 0.1}}), 1, 5), 0.05);
    EXPECT_EQ(sorted_parts(parts({{"B", 10, 20}, {"A", 0, 10}})).front().name, "A");
}

TEST(Ruler, RemovingAMarker) {
    EXPECT_EQ(parts_without_marker(parts({{"A", 0, 10}, {"B", 10, 20}}), 1), parts({{"A", 0, 20}}));
    EXPECT_EQ(parts_without_marker(parts({{"A", 0, 8}, {"B", 10, 20}}), 1), parts({{"A", 0, 8}}));
    EXPECT_EQ(parts_without_marker(parts({{"A", 0, 10}, {"B", 10, 20}}), 0), parts({{"B", 10, 20}}));
}

TEST(Ruler, PartRenameSendsTheTrimmedNewNameOnly) {
    struct Case { const char* typed; std::optional<std::string> sent; };
    for (const Case& c : {Case{"Chorus", "Chorus"}, Case{"  Bridge \t", "Bridge"}, Case{"   ", std::nullopt},
                          Case{"", std::nullopt}, Case{"Verse", std::nullopt}, Case{" Verse ", std::nullopt},
                          Case{"verse", "verse"}}) {
        EXPECT_EQ(part_rename_result("Verse", c.typed), c.sent) << '"' << c.typed << '"';
    }
}

TEST(Ruler, ScrubSeeksAreThrottled) {
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    EXPECT_TRUE(scrub_may_seek(std::nullopt, t0, true));
    EXPECT_FALSE(scrub_may_seek(std::nullopt, t0, false));
    EXPECT_FALSE(scrub_may_seek(t0, t0 + std::chrono::milliseconds(59), true));
    EXPECT_TRUE(scrub_may_seek(t0, t0 + std::chrono::milliseconds(60), true));
    EXPECT_EQ(ruler_height_after(150, 30), 160);
    EXPECT_EQ(ruler_height_after(50, -30), 40);
}

}  // namespace
}  // namespace daw::arrange
