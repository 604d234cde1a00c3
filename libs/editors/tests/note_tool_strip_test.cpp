#include <gtest/gtest.h>

#include "note_fixtures.hpp"

#include "editors/note_tool_strip.hpp"

namespace daw::editors {
namespace {

namespace note = gui::cmd::note;

using test::pitch_note;

const ToolKnob& knob_of(std::uint8_t number) {
    for (const ToolKnob& k : kToolKnobs)
        if (k.knob == number) return k;
    throw std::logic_error("no such knob");
}
const ToolKnob& shape_knob(ShapeParam p) { return knob_of(static_cast<std::uint8_t>(p)); }

TEST(NoteToolStrip, SitsAboveTheNoteOrBelowItAndStaysInsideTheCanvas) {
    const Rect canvas{100, 50, 900, 450};
    struct Case { Rect note; Rect strip; };
    for (const Case& c : std::vector<Case>{
             {{300, 200, 360, 210}, {300, 174, 585, 196}},  // above, at the note's left edge
             {{300, 60, 360, 70}, {300, 74, 585, 96}},      // too near the top: below
             {{800, 200, 860, 210}, {615, 174, 900, 196}},  // near the right: ends at the canvas's edge
             {{40, 200, 120, 210}, {100, 174, 385, 196}},   // starts left of the canvas: at its left edge
         })
        EXPECT_EQ(tool_strip_rect(canvas, c.note), c.strip) << c.note.x0 << "," << c.note.y0;
    // A canvas narrower than the strip: never left of its left edge.
    EXPECT_EQ(tool_strip_rect(Rect{100, 50, 300, 450}, Rect{250, 200, 260, 210}).x0, 100);
    const Rect strip{10, 20, 295, 42};
    EXPECT_EQ(tool_knob_rect(strip, 0), (Rect{13, 22, 57, 40}));
    EXPECT_EQ(tool_knob_rect(strip, 5), (Rect{248, 22, 292, 40}));
}

TEST(NoteToolStrip, PressesWithinSixPointsOfTheShownStripKeepItOpen) {
    const std::optional<Rect> shown = Rect{10, 20, 295, 42};
    EXPECT_TRUE(press_keeps_tool_strip(shown, std::pair{100.0, 30.0}));
    EXPECT_TRUE(press_keeps_tool_strip(shown, std::pair{4.0, 48.0}));  // the corner of the grown box
    EXPECT_FALSE(press_keeps_tool_strip(shown, std::pair{3.9, 30.0}));
    EXPECT_FALSE(press_keeps_tool_strip(shown, std::pair{100.0, 48.1}));
    EXPECT_FALSE(press_keeps_tool_strip(std::nullopt, std::pair{100.0, 30.0}));  // not shown last frame
    EXPECT_FALSE(press_keeps_tool_strip(shown, std::nullopt));                 // pointer unknown
}

TEST(NoteToolStrip, DragsMoveEachKnobByItsSensitivityWithinItsRange) {
    struct Case { const ToolKnob& knob; double start, up_points, value; };
    for (const Case& c : std::vector<Case>{
             {shape_knob(ShapeParam::Vibrato), 1.0, 50, 1.5},
             {shape_knob(ShapeParam::Vibrato), 1.0, 150, 2.0},
             {shape_knob(ShapeParam::Volume), 0.0, -100, -25.0},
             {shape_knob(ShapeParam::Volume), 0.0, -1000, -60.0},
             {shape_knob(ShapeParam::Volume), 0.0, 100, 12.0},
             {shape_knob(ShapeParam::Tilt), 0.0, 20, 1.0},
             {shape_knob(ShapeParam::Formant), 0.0, -300, -1200.0},
             {knob_of(kPullKnob), 0.0, 50, 50.0},
             {knob_of(kPullKnob), 0.0, -5, 0.0},
         })
        EXPECT_NEAR(tool_knob_dragged(c.knob, c.start, 300.0, 300.0 - c.up_points), c.value, 1e-9)
            << tool_knob_label(c.knob) << " " << c.up_points;
    EXPECT_EQ(tool_knob_value_text(knob_of(kPullKnob), 50), "50 %");
    EXPECT_EQ(tool_knob_value_text(shape_knob(ShapeParam::Volume), -25), "-25.0 dB");
    EXPECT_EQ(tool_knob_label(kToolKnobs[0]), "Quant.");
    EXPECT_EQ(tool_knob_label(kToolKnobs[5]), "Form.");
    // Without the Voice algorithm only the pull and the volume work.
    std::vector<bool> enabled;
    for (const ToolKnob& k : kToolKnobs) enabled.push_back(tool_knob_enabled(k, false));
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, false, false, true, false}));
}

TEST(NoteToolStrip, ReleaseAndDoubleClickGiveTheEditOfTheTargets) {
    const std::vector<PitchNote> notes{pitch_note(60, 40), pitch_note(62), pitch_note(64, -30)};
    // The strip works on the selection only when the note belongs to it.
    EXPECT_EQ(tool_strip_targets({0, 2}, 2), (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(tool_strip_targets({0, 2}, 1), (std::vector<std::size_t>{1}));

    PendingNoteValues pending;
    // A single target released on its own value sends nothing and drops the shown value.
    pending.pending_value_edit = PendingNoteValues::ValueEdit{{1}, ShapeParam::Vibrato, 1.0};
    EXPECT_FALSE(tool_knob_release(pending, notes, {1}, shape_knob(ShapeParam::Vibrato), 1.0, {}));
    EXPECT_FALSE(pending.pending_value_edit);
    const auto one = tool_knob_release(pending, notes, {1}, shape_knob(ShapeParam::Volume), -25.0, {});
    ASSERT_TRUE(one);
    const auto* gain = std::get_if<note::NoteGain>(&*one);
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->gain_db, -25.0);
    EXPECT_EQ(gain->note, 1u);
    // Several targets: one edit listing them all, even on an unchanged value.
    const auto three = tool_knob_release(pending, notes, {0, 1, 2}, shape_knob(ShapeParam::Tilt), 0.0, {});
    ASSERT_TRUE(three);
    const auto* many = std::get_if<note::SetNotesParam>(&*three);
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(many->notes, (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(many->param, static_cast<std::uint8_t>(ShapeParam::Tilt));

    // The pull at half way sends its preview; the double-click pulls all the way.
    const auto pulled = tool_knob_release(pending, notes, {0}, knob_of(kPullKnob), 50, ShiftPairs{{0, 20.0}});
    ASSERT_TRUE(pulled);
    EXPECT_EQ(std::get<note::SetNoteShift>(*pulled).cents, 20.0);
    const auto all_way = tool_knob_reset(pending, notes, {0, 1, 2}, knob_of(kPullKnob), {});
    ASSERT_TRUE(all_way);
    const auto* shifts = std::get_if<note::SetNoteShifts>(&*all_way);
    ASSERT_NE(shifts, nullptr);
    EXPECT_EQ(shifts->shifts, (std::vector<std::pair<std::uint64_t, double>>{{0, 0.0}, {1, 0.0}, {2, 0.0}}));
    EXPECT_FALSE(tool_knob_reset(pending, notes, {1}, knob_of(kPullKnob), {}));  // nothing to pull
    // A shape knob resets to its own neutral value.
    const auto vib = tool_knob_reset(pending, notes, {2}, shape_knob(ShapeParam::Vibrato), {});
    ASSERT_TRUE(vib);
    EXPECT_EQ(std::get<note::Vibrato>(*vib).amount, 1.0);
    ASSERT_TRUE(pending.pending_value_edit);
    EXPECT_EQ(pending.pending_value_edit->value, 1.0);
}

}  // namespace
}  // namespace daw::editors
