// Where a fresh instance must start to hold the voices that sound at a place: the earliest note
// still sounding there, or linked to one by overlap or by a release that may still sound; or,
// where that lies before the running instance's last reset, the reset with its notes struck; and
// never after the first note it holds from live input.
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
        std::vector<graph::ScheduledControl> controls = {};  // by frame
        std::optional<std::uint64_t> struck = {};  // where the running instance was last reset
        bool chased = false;                       // the run strikes the notes that span `start`
        std::optional<std::uint64_t> live = {};    // where the first live note it holds was struck
    };
    // The sustain pedal of channel `channel` put down or lifted at `frame`.
    const auto pedal = [](std::uint64_t frame, bool down, std::uint8_t channel = 0) {
        return graph::ScheduledControl{frame, down ? 1.0f : 0.0f, channel, 64};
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
        {"one the pedal holds on past its end", {{6000, 7000}}, 6000, {pedal(5000, true), pedal(20000, false)}},
        {"one the pedal held on, lifted within its release", {{6000, 7000}}, 6000, {pedal(5000, true), pedal(9950, false)}},
        {"one the pedal held on, lifted before its release", {{6000, 7000}}, kAt, {pedal(5000, true), pedal(9000, false)}},
        {"one held by a pedal put down at its end", {{6000, 7000}}, 6000, {pedal(7000, true)}},
        {"one ended before the pedal went down", {{6000, 7000}}, kAt, {pedal(7001, true)}},
        {"one the pedal of another channel holds", {{6000, 7000}}, kAt, {pedal(5000, true, 1)}},
        {"an earlier one the pedal holds under the held one", {{2500, 3000}, {5000, 20000}}, 2500, {pedal(2000, true)}},
        {"a held one begun before the last reset", {{1000, 20000}}, 4000, {}, 4000, true},
        {"one overlapping it, begun after the reset", {{1000, 6000}, {5000, 20000}}, 4000, {}, 4000, true},
        {"held ones begun after the reset", {{3000, 6000}, {5000, 20000}}, 3000, {}, 2000},
        {"nothing sounds since the reset", {{1000, 2000}}, kAt, {}, 4000},
        {"begun too long ago, reset since", {{500, 20000}}, 7000, {}, 7000, true},
        {"begun too long ago, reset too long ago", {{500, 20000}}, std::nullopt, {}, 1000},
        {"a reset not yet reached", {{3000, 20000}}, 3000, {}, 12000},
        {"a live note struck before the clips' history", {{5000, 20000}}, 4500, {}, {}, false, 4500},
        {"a live note struck within it", {{3000, 20000}}, 3000, {}, {}, false, 6000},
        {"a live note alone", {{1000, 2000}}, 7000, {}, {}, false, 7000},
        {"a live note struck too long ago", {}, std::nullopt, {}, {}, false, 1500},
        {"a live note struck since the last reset", {{1000, 20000}}, 4000, {}, 4000, true, 5000},
    };
    for (const Case& c : cases) {
        graph::MidiSchedule schedule;
        schedule.notes = c.notes;
        schedule.controls = c.controls;
        if (!c.struck && !c.live) {
            EXPECT_EQ(notes_history_start(schedule, kAt, kTail, kLongest), c.start) << c.name;
        }
        const std::optional<RunStart> expected = c.start ? std::optional{RunStart{*c.start, c.chased}} : std::nullopt;
        EXPECT_EQ(bring_up_start(schedule, kAt, c.struck, kTail, kLongest, c.live), expected) << c.name;
    }
}

}  // namespace
}  // namespace daw::plugin
