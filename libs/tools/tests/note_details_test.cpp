#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "tools/note_details.hpp"

namespace daw::tools {
namespace {

// One pitch frame every 10 ms from 0 s; nothing where the pitch is absent.
analysis::PitchAnalysis frames_of(const std::vector<std::optional<double>>& midi) {
    analysis::PitchAnalysis a;
    a.sample_rate = 100;
    for (std::size_t k = 0; k < midi.size(); ++k) {
        analysis::PitchFrame f;
        f.center_frame = k;
        if (midi[k]) f.hz = 440.0 * std::pow(2.0, (*midi[k] - 69.0) / 12.0);
        f.periodicity = 0.8;
        f.octave_ambiguous = k == 0;
        a.frames.push_back(f);
    }
    return a;
}

model::PitchNote note(double start, double end, double pitch, double shift = 0.0) {
    model::PitchNote n;
    n.start_sec = start;
    n.end_sec = end;
    n.pitch_midi = pitch;
    n.shift_cents = shift;
    return n;
}

TEST(NoteDetail, MeasuresTheSungPitchAgainstTheSemitoneBeforeAndAfterTheShift) {
    // Rising from 60.1 to 60.5 with one unvoiced frame; the stored pitch is 0, so the note is
    // measured against the median of its own pitches.
    const auto frames = frames_of({60.1, 60.2, std::nullopt, 60.3, 60.4, 60.5});
    const NoteDetail d = note_detail(3, note(0.0, 0.06, 0.0, -30.0), frames);
    EXPECT_EQ(d.index, 3u);
    EXPECT_EQ(d.frames, 6u);
    EXPECT_NEAR(d.voiced_share, 5.0 / 6.0, 1e-12);
    EXPECT_NEAR(d.confidence, 0.8, 1e-12);
    EXPECT_NEAR(d.octave_ambiguous_share, 1.0 / 6.0, 1e-12);
    EXPECT_EQ(d.octave_away_share, 0.0);
    EXPECT_NEAR(*d.measured_midi, 60.3, 1e-9);
    EXPECT_NEAR(*d.off_semitone_cents, 30.0, 1e-6);
    EXPECT_NEAR(*d.off_semitone_after_cents, 0.0, 1e-6);
    EXPECT_NEAR(*d.spread_cents, 10.0, 1e-6);
    EXPECT_NEAR(*d.range_cents, 40.0, 1e-6);
    EXPECT_NEAR(*d.drift_cents, 40.0, 1e-6);  // five kept pitches: the last against the first
}

TEST(NoteDetail, LeavesWhatItCannotMeasureAbsent) {
    const auto frames = frames_of({60.0, 60.1, 60.2, 60.1});
    struct Case {
        model::PitchNote note;
        std::uint64_t frames;
        double away;
        bool measured, drift;
    };
    for (const Case& c : std::vector<Case>{
             {note(0.0, 0.04, 60.0), 4, 0.0, true, false},  // four kept pitches: no drift
             {note(0.0, 0.04, 72.0), 4, 1.0, false, false},  // stored an octave above what was sung
             {note(1.0, 2.0, 60.0), 0, 0.0, false, false},   // no frame inside the note
         }) {
        const NoteDetail d = note_detail(0, c.note, frames);
        SCOPED_TRACE(c.note.pitch_midi);
        EXPECT_EQ(d.frames, c.frames);
        EXPECT_EQ(d.octave_away_share, c.away);
        EXPECT_EQ(d.measured_midi.has_value(), c.measured);
        EXPECT_EQ(d.spread_cents.has_value(), c.measured);
        EXPECT_EQ(d.drift_cents.has_value(), c.drift);
        if (c.frames == 0) {
            EXPECT_EQ(d.voiced_share + d.confidence + d.octave_ambiguous_share, 0.0);
        }
    }
    const nlohmann::json row = note_detail_json(std::vector{note_detail(0, note(1.0, 2.0, 60.0), frames)})[0];
    EXPECT_TRUE(row["measured_midi"].is_null());
    EXPECT_TRUE(row["drift_cents"].is_null());
    EXPECT_EQ(row["frames"], 0);
}

}  // namespace
}  // namespace daw::tools
