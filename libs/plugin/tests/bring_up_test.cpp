// Where a fresh instance must start to hold the voices that sound at a place: the earliest note
// still sounding there, or linked to one by overlap or by a release that may still sound.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plugin/bring_up.hpp"

namespace daw::plugin {
namespace {

TEST(BringUp, TheHistoryOfAPlaceGoesBackToTheEarliestNoteStillHeardThere) {
    constexpr std::uint64_t kAt = 10000, kTail = 100, kLongest = 8000;
    struct Case {
        std::string name;
        std::vector<graph::ScheduledNote> notes;  // by start
        std::optional<std::uint64_t> start;
    };
    const std::vector<Case> cases = {
        {"nothing sounds", {{1000, 2000}, {12000, 13000}}, kAt},
        {"one held note", {{1000, 2000}, {5000, 20000}}, 5000},
        {"one ended within its release", {{6000, 9950}}, 6000},
        {"one ended before its release", {{6000, 9850}}, kAt},
        {"an earlier one overlapping the held one", {{3000, 6000}, {5000, 20000}}, 3000},
        {"an earlier one whose release reaches the held one", {{2500, 4950}, {5000, 20000}}, 2500},
        {"a long one under later ones", {{2500, 30000}, {5000, 6000}, {9000, 9500}}, 2500},
        {"one begun too long ago", {{1500, 20000}}, std::nullopt},
    };
    for (const Case& c : cases) {
        graph::MidiSchedule schedule;
        schedule.notes = c.notes;
        EXPECT_EQ(notes_history_start(schedule, kAt, kTail, kLongest), c.start) << c.name;
    }
}

}  // namespace
}  // namespace daw::plugin
