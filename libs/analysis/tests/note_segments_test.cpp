#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "analysis/note_segments.hpp"

namespace daw::analysis {
namespace {

using Kind = PitchAnalysisError::Kind;

double hz_of(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

// A 10 ms hop at 48 kHz; each entry is a MIDI pitch or no pitch.
PitchAnalysis track(const std::vector<std::optional<double>>& midi) {
    PitchAnalysis a;
    a.sample_rate = 48000;
    a.hop_frames = 480;
    a.input_frames = midi.size() * 480;
    for (std::size_t i = 0; i < midi.size(); ++i) {
        PitchFrame f;
        f.center_frame = i * 480;
        f.rms_db = midi[i] ? -20.0 : -90.0;
        if (midi[i]) {
            f.hz = hz_of(*midi[i]);
            f.raw_hz = f.hz;
            f.periodicity = 0.9;
        }
        a.frames.push_back(f);
    }
    return a;
}

void append(std::vector<std::optional<double>>& v, std::size_t count, std::optional<double> midi) {
    for (std::size_t i = 0; i < count; ++i) v.push_back(midi);
}

TEST(SegmentNotes, OptionChecks) {
    const PitchAnalysis a = track({60.0, 60.0, 60.0});
    auto fails = [&](auto change) {
        NoteOptions o;
        change(o);
        auto r = segment_notes(a, o);
        return !r && r.error().kind == Kind::Parameters;
    };
    EXPECT_TRUE(fails([](NoteOptions& o) { o.split_cents = 19.0; }));
    EXPECT_TRUE(fails([](NoteOptions& o) { o.smooth_ms = std::numeric_limits<double>::quiet_NaN(); }));
    EXPECT_TRUE(fails([](NoteOptions& o) { o.dip_db = 61.0; }));
    EXPECT_TRUE(fails([](NoteOptions& o) { o.max_notes = 0; }));
    EXPECT_FALSE(fails([](NoteOptions& o) { o.max_gap_ms = 0.0; }));
    PitchAnalysis no_hop = a;
    no_hop.hop_frames = 0;
    EXPECT_FALSE(segment_notes(no_hop, {}));

    auto empty = segment_notes(track({std::nullopt, std::nullopt}), {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(middle_median({3, 1, 2, 10}), 2.5);
    EXPECT_EQ(middle_median({3, 1, 2}), 2.0);
}

TEST(SegmentNotes, PausesDropShortNotesAndBoundTheNotes) {
    std::vector<std::optional<double>> v;
    append(v, 20, 60.0);
    append(v, 10, std::nullopt);  // longer than the 50 ms gap
    append(v, 3, 64.0);           // 30 ms between pauses: too short
    append(v, 10, std::nullopt);
    append(v, 20, 62.0);
    auto notes = segment_notes(track(v), {});
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->size(), 2u);
    const NoteCandidate& first = (*notes)[0];
    EXPECT_EQ(first.start_frame, 0u);
    EXPECT_EQ(first.end_frame, 19u * 480 + 240);
    EXPECT_NEAR(first.pitch_midi, 60.0, 1e-9);
    EXPECT_EQ(first.voiced_frames, 20u);
    EXPECT_NEAR(first.spread_cents, 0.0, 1e-9);
    EXPECT_NEAR(first.mean_periodicity, 0.9, 1e-12);
    EXPECT_EQ((*notes)[1].start_frame, 43u * 480 - 240);
    EXPECT_NEAR((*notes)[1].pitch_midi, 62.0, 1e-9);

    NoteOptions one;
    one.max_notes = 1;
    auto limited = segment_notes(track(v), one);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error().kind, Kind::Limit);

    // A short pause is bridged, unless no pause may be bridged at all.
    std::vector<std::optional<double>> bridged;
    append(bridged, 20, 60.0);
    append(bridged, 3, std::nullopt);
    append(bridged, 20, 60.0);
    PitchAnalysis unbroken = track(bridged);
    for (PitchFrame& f : unbroken.frames) f.rms_db = -20.0;  // no level dip in the pause
    EXPECT_EQ(segment_notes(unbroken, {})->size(), 1u);
    EXPECT_EQ(segment_notes(track(bridged), {})->size(), 2u);  // the quiet pause is a dip
    NoteOptions no_gap;
    no_gap.max_gap_ms = 0.0;
    EXPECT_EQ(segment_notes(unbroken, no_gap)->size(), 2u);
}

TEST(SegmentNotes, SustainedPitchChangeSplitsAtASharedBoundary) {
    std::vector<std::optional<double>> v;
    append(v, 40, 60.0);
    for (int i = 1; i <= 4; ++i) v.push_back(60.0 + 0.5 * i);  // a glide in 50-cent steps
    append(v, 40, 62.0);
    auto notes = segment_notes(track(v), {});
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->size(), 2u);
    EXPECT_EQ((*notes)[0].end_frame, (*notes)[1].start_frame);
    EXPECT_NEAR((*notes)[0].pitch_midi, 60.0, 1e-9);
    EXPECT_NEAR((*notes)[1].pitch_midi, 62.0, 1e-9);
    EXPECT_EQ((*notes)[1].end_frame, v.size() * 480 - 240);

    // A bend past the split distance for fewer frames than a change needs stays one note.
    std::vector<std::optional<double>> bend;
    append(bend, 40, 60.0);
    for (double p : {60.5, 61.0, 61.0, 60.5}) bend.push_back(p);
    append(bend, 40, 60.0);
    NoteOptions no_smoothing;
    no_smoothing.smooth_ms = 0.0;
    EXPECT_EQ(segment_notes(track(bend), no_smoothing)->size(), 1u);
}

TEST(SegmentNotes, ShortNoteBetweenPitchSplitsMergesIntoTheNearerNeighbour) {
    std::vector<std::optional<double>> v;
    append(v, 20, 60.0);
    v.push_back(61.0);   // within the split distance of the note: it stays
    append(v, 3, 62.0);  // two semitones above the note's median: a split
    v.push_back(63.0);
    append(v, 20, 64.1);  // a second split; the 40 ms note between lies nearer to 60 than to 64.1
    NoteOptions o;
    o.split_cents = 120.0;
    o.smooth_ms = 0.0;
    o.min_change_ms = 0.0;
    for (double min_note_ms : {50.0, 0.0}) {  // notes at pitch splits need 80 ms either way
        o.min_note_ms = min_note_ms;
        auto notes = segment_notes(track(v), o);
        ASSERT_TRUE(notes);
        ASSERT_EQ(notes->size(), 2u) << min_note_ms;
        EXPECT_NEAR((*notes)[0].pitch_midi, 60.0, 1e-9);
        EXPECT_EQ((*notes)[0].voiced_frames, 25u);
        EXPECT_EQ((*notes)[0].end_frame, (24u * 480 + 25u * 480) / 2);
        EXPECT_EQ((*notes)[1].start_frame, (*notes)[0].end_frame);
        EXPECT_NEAR((*notes)[1].pitch_midi, 64.1, 1e-9);
    }
}

TEST(SegmentNotes, LevelDipsSplitUnlessTurnedOff) {
    std::vector<std::optional<double>> v;
    append(v, 60, 60.0);
    PitchAnalysis a = track(v);
    a.frames[30].rms_db = -40.0;
    auto split = segment_notes(a, {});
    ASSERT_TRUE(split);
    ASSERT_EQ(split->size(), 2u);
    EXPECT_EQ((*split)[0].end_frame, 30u * 480 + 240);
    NoteOptions no_dips;
    no_dips.dip_db = 0.0;
    EXPECT_EQ(segment_notes(a, no_dips)->size(), 1u);
}

TEST(SegmentNotes, OctaveAmbiguousFramesResolveAgainstANeighbour) {
    std::vector<std::optional<double>> v;
    append(v, 30, 57.0);
    PitchAnalysis a = track(v);
    a.frames[10].hz.reset();
    a.frames[10].raw_hz = hz_of(69.0);  // an octave above the note
    a.frames[10].octave_ambiguous = true;
    auto notes = segment_notes(a, {});
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->size(), 1u);
    EXPECT_EQ((*notes)[0].voiced_frames, 30u);
    EXPECT_EQ((*notes)[0].ambiguous_frames, 1u);
    EXPECT_NEAR((*notes)[0].pitch_midi, 57.0, 1e-9);
}

TEST(SegmentNotes, RealTrackOfTwoTones) {
    std::vector<float> samples;
    for (double hz : {220.0, 330.0}) {
        for (int i = 0; i < 24000; ++i) samples.push_back(static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * i / 48000.0)));
        samples.insert(samples.end(), 4800, 0.0f);
    }
    auto pitch = track_pitch(samples, 48000, {});
    ASSERT_TRUE(pitch);
    auto notes = segment_notes(*pitch, {});
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->size(), 2u);
    EXPECT_NEAR((*notes)[0].pitch_midi, 57.0, 0.05);
    EXPECT_NEAR((*notes)[1].pitch_midi, 64.02, 0.05);
}

}  // namespace
}  // namespace daw::analysis
