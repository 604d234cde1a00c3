#include <gtest/gtest.h>

#include <cmath>

#include "editors/small_routines.hpp"

namespace daw::editors {
namespace {

TEST(SmallRoutines, LevelTexts) {
    struct Case { float left, right; const char* text; };
    for (const Case& c : std::vector<Case>{
             {0, 0, "silence"}, {1, 1, "0.0 dB"}, {1, 0.5f, "0.0 dB left, -6.0 dB right"},
             {0, 1, "-180.0 dB left, 0.0 dB right"}, {NAN, 0, "silence"}, {0.5f, 0.55f, "-5.2 dB"}})
        EXPECT_EQ(level_text(c.left, c.right), c.text) << c.left << " " << c.right;
}

TEST(SmallRoutines, PitchedNotesSortedKeepsUnvoicedNotesOnlyBesideVoicedOnes) {
    model::Clip clip;
    model::PitchNote a, b;
    a.start_sec = 2;
    b.start_sec = 1;
    clip.pitch_map.notes = {a, b};
    EXPECT_TRUE(pitched_notes_sorted(clip).empty());
    a.pitch_midi = 60;
    clip.pitch_map.notes = {a, b};
    const auto sorted = pitched_notes_sorted(clip);
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(sorted[0].start_sec, 1);
}

TEST(SmallRoutines, OutputLinesChoicesAndLists) {
    const std::string long_line(3000, 'x');
    const std::vector<std::string> texts{"one\ntwo", "ä" + long_line};
    const auto lines = output_lines(texts);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "two");
    EXPECT_EQ(lines[2], "ä" + long_line.substr(0, 2047));  // characters, not bytes

    const std::vector<double> rates{24, 29.97, 30, 30.005};
    EXPECT_EQ(other_value_choices(rates, 30), (std::vector<ValueChoice>{{24, "24"}, {29.97, "29.97"}}));
    const std::vector<std::uint32_t> sides{1080, 720, 480};
    EXPECT_EQ(lower_value_choices(sides, 1080), (std::vector<ValueChoice>{{720, "720"}, {480, "480"}}));
    const std::vector<std::pair<double, double>> points{{1.0, 5}, {1.01, 6}, {1.02, 7}};
    EXPECT_EQ(values_at_time(points, 1.0), (std::vector<double>{5, 6}));
    std::vector<std::uint64_t> ids{1};
    const std::vector<std::uint64_t> candidates{2, 3, 4}, reference{3};
    append_new_ids(ids, candidates, reference);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 4}));
}

TEST(SmallRoutines, PartRenameSendsOnlyAChangedTrimmedName) {
    struct Case { const char* buffer; std::optional<std::string> sent; };
    for (const Case& c : std::vector<Case>{{"   ", std::nullopt}, {"Verse", std::nullopt}, {"  Chorus 2 ", "Chorus 2"}})
        EXPECT_EQ(part_rename_to_send(PartRename{"Verse", c.buffer, false}), c.sent) << c.buffer;
    EXPECT_EQ(rename_dialog_outcome(DialogOutcome::Open, true, true), DialogOutcome::Cancel);
    EXPECT_EQ(rename_dialog_outcome(DialogOutcome::Open, true, false), DialogOutcome::Ok);
    EXPECT_EQ(rename_dialog_outcome(DialogOutcome::Open, false, false), DialogOutcome::Open);
}

}  // namespace
}  // namespace daw::editors
