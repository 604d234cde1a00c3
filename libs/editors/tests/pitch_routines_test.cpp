// The editors' shared pitch routines: the piano key strip's layout, scale names, stepping a pitch
// through a scale, and the note that stays focused after a note edit.
#include <gtest/gtest.h>

#include <vector>

#include "editors/piano_keys.hpp"
#include "editors/pitch_notes.hpp"
#include "editors/quantize.hpp"

namespace daw::editors {
namespace {

TEST(PianoKeys, RowsFillsAndLabels) {
    // Twelve keys over 120 points: 10 a key, so only C carries its name, small.
    const auto small = piano_keys(0, 120, 60, 71, std::nullopt);
    ASSERT_EQ(small.size(), 12u);
    EXPECT_EQ(small[0].pitch, 60);
    EXPECT_DOUBLE_EQ(small[0].bottom, 119.5);  // the lowest key at the bottom, inset half a point
    EXPECT_DOUBLE_EQ(small[0].top, 110.5);
    EXPECT_EQ(small[0].label, "C4");
    EXPECT_EQ(small[0].label_size, 8.5f);
    for (std::size_t i = 1; i < small.size(); ++i) EXPECT_FALSE(small[i].label) << i;

    // 11 points a key: every key named, larger; the highlighted key wins over its colour.
    const auto large = piano_keys(0, 132, 60, 71, 61);
    using F = PianoKey::Fill;
    std::vector<F> fills;
    std::vector<std::string> labels;
    for (const PianoKey& k : large) {
        fills.push_back(k.fill);
        labels.push_back(k.label.value_or(""));
        EXPECT_EQ(k.label_size, 9.5f);
    }
    EXPECT_EQ(fills, (std::vector<F>{F::White, F::Highlight, F::White, F::Black, F::White, F::White, F::Black, F::White,
                                     F::Black, F::White, F::Black, F::White}));
    EXPECT_EQ(labels, (std::vector<std::string>{"C4", "C\u266F4", "D4", "D\u266F4", "E4", "F4", "F\u266F4", "G4",
                                                "G\u266F4", "A4", "A\u266F4", "B4"}));
    EXPECT_TRUE(piano_keys(0, 100, 5, 4, std::nullopt).empty());
}

TEST(Scales, NamesAndSteps) {
    EXPECT_EQ(scale_name(0, ScaleKind::Major), "C major");
    EXPECT_EQ(scale_name(69, ScaleKind::HarmonicMinor), "A harmonic minor");
    EXPECT_EQ(scale_name(3, ScaleKind::Chromatic), "chromatic");
    EXPECT_EQ(scale_kind_name(ScaleKind::MinorPentatonic), "minor pentatonic");

    const std::vector<int> c_major{0, 2, 4, 5, 7, 9, 11};
    struct Case {
        double pitch;
        int steps;
        bool in_scale;
        double result;
    };
    for (const Case& c : std::vector<Case>{
             {59.97, 1, true, 62},    // starts at 60, the next pitch of the scale is 62
             {60.03, -1, true, 59},   // starts at 60
             {60.6, 1, false, 61},    // a semitone up from 60, not from the rounded 61
             {60.6, -1, false, 60},   // starts at 61
             {64, 2, true, 67},       // E, F, G
             {64, -3, true, 59},      // D, C, B
             {61.5, 0, true, 62},     // no step: the start, taken as for a step down
             {60, 1, false, 61},
         }) {
        const std::span<const int> scale = c.in_scale ? std::span<const int>(c_major) : std::span<const int>();
        EXPECT_DOUBLE_EQ(step_in_scale(c.pitch, c.steps, scale), c.result) << c.pitch << " by " << c.steps;
    }
    // A scale that names no pitch class of the octave steps by semitones.
    EXPECT_DOUBLE_EQ(step_in_scale(60, 2, std::vector<int>{12, -1}), 62);
}

TEST(EditFocus, TheNoteKeptAfterEachKindOfEdit) {
    namespace note = gui::cmd::note;
    using Focus = std::optional<std::uint64_t>;
    struct Case {
        const char* what;
        gui::cmd::NoteOp edit;
        Focus preferred, result;
    };
    for (const Case& c : std::vector<Case>{
             {"one note", note::SetNoteShift{7, 100}, 3, 7},
             {"retiming names its note", note::RetimeNote{5, 0, 1.0}, std::nullopt, 5},
             {"a split leaves nothing focused", note::SplitNote{3, 0.5}, 3, std::nullopt},
             {"a merge too", note::MergeNotes{3}, 3, std::nullopt},
             {"quantizing every note keeps the focus", note::QuantizePitch{1.0, "C major"}, 3, 3},
             {"an optional note given", note::Vibrato{0.5, 4}, 3, 4},
             {"no note: every note, the focus kept", note::NoteGain{-3, std::nullopt}, 3, 3},
             {"the preferred note listed", note::SetNoteShifts{{{2, 10}, {3, 20}}}, 3, 3},
             {"not listed: the first", note::SetNoteShifts{{{2, 10}, {4, 20}}}, 3, 2},
             {"listed but nothing focused: the first", note::SetNotesParam{1, 0.5, {2, 3}}, std::nullopt, 2},
             {"an empty list", note::SetStraightenVibrato{0.5, 0.5, {}}, 3, std::nullopt},
             {"drawn lines name their notes", note::DrawNotes{{{6, {}}, {3, {}}}}, 3, 3},
             {"reset of every note", note::ResetNotes{std::nullopt}, 3, 3},
             {"reset of listed notes", note::ResetNotes{std::vector<std::uint64_t>{8, 9}}, 3, 8},
             {"quantizing listed notes to MIDI", note::QuantizeToMidi{{}, 1.0, std::vector<std::uint64_t>{}}, 3,
              std::nullopt},
         })
        EXPECT_EQ(edit_focus_note(c.edit, c.preferred), c.result) << c.what;
}

}  // namespace
}  // namespace daw::editors
