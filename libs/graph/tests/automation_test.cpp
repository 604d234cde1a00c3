#include "graph/automation.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace daw::graph {
namespace {

AutomationLane lane(std::vector<LanePoint> points, std::vector<double> curves = {}, bool hold = false) {
    AutomationLane l;
    l.points = std::move(points);
    l.curves = std::move(curves);
    l.hold = hold;
    l.param = 7;
    return l;
}

TEST(AutomationLane, ValuesAtFrames) {
    EXPECT_EQ(automation_value_at(lane({{500, 0.25}}), 0), 0.25);
    EXPECT_EQ(automation_value_at(lane({{500, 0.25}}), 99999), 0.25);

    const AutomationLane ramp = lane({{0, 0.0}, {100, 1.0}});
    EXPECT_EQ(automation_value_at(ramp, 50), 0.5);
    EXPECT_EQ(automation_value_at(ramp, 100), 1.0);
    EXPECT_EQ(automation_value_at(ramp, 150), 1.0);
    EXPECT_EQ(automation_value_at(lane({{0, 0.0}, {100, 1.0}}, {}, true), 99), 0.0);

    const AutomationLane jump = lane({{0, 5.0}, {10, 0.0}, {10, 1.0}, {20, 1.0}});
    EXPECT_EQ(automation_value_at(jump, 10), 1.0);
    EXPECT_EQ(automation_value_at(jump, 15), 1.0);
    EXPECT_EQ(automation_value_at(jump, 5), 2.5);

    const AutomationLane curved = lane({{0, 0.0}, {100, 1.0}}, {1.0});
    EXPECT_NEAR(automation_value_at(curved, 50), std::expm1(3.0) / std::expm1(6.0), 1e-12);
    EXPECT_NEAR(automation_value_at(curved, 50), 0.0474, 1e-4);
}

TEST(AutomationLane, BlockEventsMarkBreakpointsAndBlockEdges) {
    struct Case {
        std::vector<LanePoint> points;
        std::vector<std::uint32_t> offsets;
    };
    for (const Case& c : std::vector<Case>{
             {{{0, 0.0}, {32, 1.0}, {64, 0.5}}, {0, 31, 32, 63}},
             {{{0, 0.0}, {1, 1.0}, {64, 0.5}}, {0, 1, 63}},
             {{{0, 0.3}}, {0}},
             {{{0, 0.3}, {1000, 0.3}}, {0}},
         }) {
        ParamEventList events(kEventListCapacity);
        lane_block_events(lane(c.points), 0, 64, events);
        std::vector<std::uint32_t> offsets;
        for (const ParamEvent& e : events) {
            offsets.push_back(e.offset);
            EXPECT_EQ(e.param, 7u);
        }
        EXPECT_EQ(offsets, c.offsets);
    }
    // The values on both sides of the breakpoint at 32 are those of the lane.
    ParamEventList events(kEventListCapacity);
    const AutomationLane l = lane({{0, 0.0}, {32, 1.0}, {64, 0.5}});
    lane_block_events(l, 0, 64, events);
    EXPECT_EQ(events[1].value, automation_value_at(l, 31));
    EXPECT_EQ(events[3].value, automation_value_at(l, 63));
}

TEST(AutomationLane, FullEventListDropsEvents) {
    ParamEventList events(2);
    lane_block_events(lane({{0, 0.0}, {32, 1.0}, {64, 0.5}}), 0, 64, events);
    EXPECT_EQ(events.size(), 2u);
}

TEST(MidiSchedule, NotesAcrossBlocksAndChasing) {
    const MidiSchedule s = build_midi_schedule({{100, 200, 0.8f, 60, 0}}, {});
    NoteEventList notes(kEventListCapacity);
    note_events(s, 0, 128, false, notes);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], (NoteEvent{100, 0.8f, 60, 0, 1}));
    note_events(s, 128, 128, false, notes);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], (NoteEvent{72, 0.0f, 60, 0, 0}));

    note_events(s, 150, 128, true, notes);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], (NoteEvent{0, 0.8f, 60, 0, 1}));
    EXPECT_EQ(notes[1], (NoteEvent{50, 0.0f, 60, 0, 0}));
    note_events(s, 150, 128, false, notes);
    EXPECT_EQ(notes.size(), 1u);
}

TEST(MidiSchedule, ReleaseComesBeforeRestrikeOnTheSameFrame) {
    const MidiSchedule s = build_midi_schedule({{64, 200, 1.0f, 60, 0}, {0, 64, 0.5f, 60, 0}}, {});
    EXPECT_EQ(s.notes[0].start, 0u);
    NoteEventList notes(kEventListCapacity);
    note_events(s, 0, 128, false, notes);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].offset, 0u);
    EXPECT_EQ(notes[0].kind, 1);
    EXPECT_EQ(notes[1], (NoteEvent{64, 0.0f, 60, 0, 0}));
    EXPECT_EQ(notes[2], (NoteEvent{64, 1.0f, 60, 0, 1}));
    // A note ending on a block's first frame is released at offset 0 of that block.
    note_events(s, 64, 64, false, notes);
    EXPECT_EQ(notes[0], (NoteEvent{0, 0.0f, 60, 0, 0}));
}

TEST(MidiSchedule, ControllerChasing) {
    const MidiSchedule s = build_midi_schedule(
        {}, {{10, 0.5f, 0, 7}, {40, 0.9f, 0, 129}, {5, 0.2f, 0, 7}, {3, 0.3f, 1, 20}});
    ASSERT_EQ(s.resets.size(), 2u);
    EXPECT_EQ(s.resets[0], (ControlReset{0, 7, 100.0f / 127.0f}));
    EXPECT_EQ(s.resets[1], (ControlReset{0, 129, 0.5f}));

    ControlEventList events(kEventListCapacity);
    control_events(s, 20, 64, true, events);
    // Latest volume before 20, the controller 20 value, the pitch-bend reset, then the change at 40.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], (ControlEvent{0, 0.5f, 0, 7}));
    EXPECT_EQ(events[1], (ControlEvent{0, 0.3f, 1, 20}));
    EXPECT_EQ(events[2], (ControlEvent{0, 0.5f, 0, 129}));
    EXPECT_EQ(events[3], (ControlEvent{20, 0.9f, 0, 129}));

    // A controller without a reset value and no earlier change gives no chase event.
    const MidiSchedule later = build_midi_schedule({}, {{100, 0.4f, 0, 20}});
    control_events(later, 0, 50, true, events);
    EXPECT_TRUE(events.empty());
    control_events(s, 0, 64, false, events);
    EXPECT_EQ(events.size(), 4u);
}

}  // namespace
}  // namespace daw::graph
