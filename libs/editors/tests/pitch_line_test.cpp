/*
 * Tests of the pitch line drawn over the note rows. Synthetic tracks go through
 * pitch_line_geometry, which sorts voiced frames into unchanged, old and edited polylines; the
 * tests compare the polyline lengths to see where lines break, then check a few points in pixels.
 * The second test adds a note shift, and checks the status text that pitch_line_status picks from
 * the notes, the analysis slot and the clip.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "editors/pitch_line.hpp"

namespace daw::editors {
namespace {

namespace m = daw::model;

// Ten frames 10 ms apart; `hz` 0 is an unvoiced frame.
analysis::PitchAnalysis track_of(const std::vector<double>& hz) {
    analysis::PitchAnalysis t;
    t.sample_rate = 48000;
    t.hop_frames = 480;
    for (std::size_t i = 0; i < hz.size(); ++i) {
        analysis::PitchFrame f;
        // At 48000 Hz a hop of 480 samples is 10 ms, which kRows draws 100 px wide.
        f.center_frame = i * 480;
        if (hz[i] > 0) f.hz = hz[i];
        t.frames.push_back(f);
    }
    return t;
}

double hz_of(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

// Rows 57..62 over 600 px (100 px a row), 0.1 s across 1000 px.
const PitchRows kRows{Rect{0, 0, 1000, 600}, 57, 62, 100.0, 0.0, 0.1};

std::vector<std::size_t> sizes(const std::vector<Polyline>& lines) {
    std::vector<std::size_t> out;
    for (const Polyline& l : lines) out.push_back(l.size());
    return out;
}

TEST(PitchLine, GeometryBreaksWhereTheLineIsNotThere) {
    const double a = hz_of(60), off = hz_of(80);
    const m::NoteCurve none = m::note_curve_at({}, 1.0);
    struct Case {
        const char* what;
        std::vector<double> hz;
        std::vector<double> corrections;
        std::vector<std::size_t> unchanged, old, edited;
    };
    // The numbers are points per polyline. In the third case frames 3 to 5 are raised a semitone,
    // so they leave the unchanged line as {3, 4} and appear once at the old pitch and once at the
    // edited one. In the fourth, frame 4 goes from 60 to 80, above row 62: the old line keeps all
    // 5 points, while the edited one splits into 2 and 2.
    for (const Case& c : std::vector<Case>{
             {"an unvoiced stretch splits the line", {a, a, a, 0, 0, a, a, 0, a, 0}, {}, {3, 2}, {}, {}},
             {"a pitch off the rows breaks it", {a, a, off, a, a, a, a, a, a, a}, {}, {2, 7}, {}, {}},
             {"a correction moves part of it", {a, a, a, a, a, a, a, a, a, a}, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0},
              {3, 4}, {3}, {3}},
             {"an edit that leaves the rows breaks only the edited line", {a, a, a, a, a, a, a, a, a, a},
              {0, 0, 1, 1, 20, 1, 1, 0, 0, 0}, {2, 3}, {5}, {2, 2}},
             {"corrections within 0.0001 count as unchanged", {a, a, a, a, a, a, a, a, a, a},
              {0.00005, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {10}, {}, {}},
         }) {
        const auto track = track_of(c.hz);
        const PitchLineGeometry g = pitch_line_geometry(track, c.corrections, none, {}, kRows);
        EXPECT_EQ(sizes(g.unchanged), c.unchanged) << c.what;
        EXPECT_EQ(sizes(g.old), c.old) << c.what;
        EXPECT_EQ(sizes(g.edited), c.edited) << c.what;
    }
    // Frames closer than half a pixel add nothing: over 0.9 px the first and the one 0.6 px on stay.
    PitchRows wide = kRows;
    // Now 100 s share 1000 px, so frames lie 0.1 px apart and frame 6 is the second point kept.
    wide.view_len = 100.0;
    const auto dense = pitch_line_geometry(track_of(std::vector<double>(10, a)), {}, none, {}, wide);
    ASSERT_EQ(sizes(dense.unchanged), std::vector<std::size_t>{2});
    EXPECT_NEAR(dense.unchanged[0][1].first, 0.6, 1e-3);
    // Middle C lies in the middle of its row; a frame at 50 ms is at x 500.
    const auto g = pitch_line_geometry(track_of(std::vector<double>(10, a)), {}, none, {}, kRows);
    ASSERT_EQ(g.unchanged.size(), 1u);
    EXPECT_NEAR(g.unchanged[0][5].first, 500.0, 1e-3);
    // Row 60 is the fourth from the bottom row 57, so its middle is 3.5 rows up, at y 250.
    EXPECT_NEAR(g.unchanged[0][5].second, 600.0 - 3.5 * 100.0, 1e-3);
}

TEST(PitchLine, ANoteShiftMovesTheLineAndTheAnalysisMustMatchTheClip) {
    m::PitchNote note;
    note.start_sec = 0.0;
    note.end_sec = 1.0;
    note.pitch_midi = 60;
    note.shift_cents = 100;
    const std::vector<m::PitchNote> notes{note};
    const auto g = pitch_line_geometry(track_of(std::vector<double>(10, hz_of(60))), {}, m::note_curve_at(notes, 1.0),
                                       {}, kRows);
    // The note spans all ten frames, so no frame keeps its analysed pitch.
    EXPECT_TRUE(g.unchanged.empty());
    ASSERT_EQ(g.edited.size(), 1u);
    EXPECT_NEAR(g.edited[0][4].second, 600.0 - 4.5 * 100.0, 1e-3);  // a semitone up

    m::Clip clip;
    clip.id = m::ClipId{3};
    clip.source_id = m::AudioSourceId{1};
    clip.duration_sec = 2.0;
    gui::PitchAnalysisSlot slot;
    slot.clip = clip.id;
    slot.source = clip.source_id;
    // The slot has to agree with the clip's id, source, duration and source offset to count as its
    // analysis.
    slot.warp_end = 2.0;
    EXPECT_EQ(pitch_line_status({}, nullptr, clip), std::nullopt);  // no voiced note: nothing to say
    EXPECT_EQ(pitch_line_status(notes, nullptr, clip), "Pitch line: analysing…");
    EXPECT_EQ(pitch_line_status(notes, &slot, clip), std::nullopt);
    clip.source_offset_sec = 0.5;  // a moved offset needs a new analysis
    EXPECT_EQ(pitch_line_status(notes, &slot, clip), "Pitch line: analysing…");
    slot.source_offset = 0.5;
    // With the offset matching again, the slot's own error is shown instead of the analysing text.
    slot.error = "note detection accepts mono clips only";
    EXPECT_EQ(pitch_line_status(notes, &slot, clip), "Pitch line unavailable: note detection accepts mono clips only");
}

}  // namespace
}  // namespace daw::editors
