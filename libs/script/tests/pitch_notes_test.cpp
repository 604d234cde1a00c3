// The analysed notes of an audio clip: addressed by start order, the rules every stored list
// obeys, and an unchanged list making no undo step.
#include <cmath>
#include <gtest/gtest.h>

#include "script/pitch_notes.hpp"
#include "ops_fixture.hpp"

namespace daw::script::testing {
namespace {

m::PitchNote note(double start, double end, std::uint8_t voice = 0) {
    m::PitchNote n;
    n.start_sec = start;
    n.end_sec = end;
    n.pitch_midi = 60.0;
    n.voice_id = voice;
    return n;
}

// "Lead" holds audio clip 10, whose notes are given.
m::Project clip_with_notes(std::vector<m::PitchNote> notes) {
    m::Project p = mix_project();
    m::AudioSource source;
    source.id = m::AudioSourceId{1};
    source.path = "/media/take.wav";
    source.sample_rate = 48000;
    source.channels = 1;
    source.duration_frames = 480000;
    p.audio_sources.push_back(source);
    m::Clip clip = make_audio_clip(m::ClipId{10}, "Take", m::AudioSourceId{1}, 0.0, 0.0, 10.0);
    clip.pitch_map.notes = std::move(notes);
    p.tracks[0].clips.push_back(clip);
    return p;
}

TEST(PitchNotes, GuardAddressesNotesByStartOrder) {
    {
        OpsFixture f(clip_with_notes({note(2.0, 3.0), note(0.0, 1.0)}));
        auto notes = analysed_notes_of_clip(f.session(), m::ClipId{10});
        ASSERT_TRUE(notes);
        EXPECT_EQ((*notes)[0].start_sec, 0.0);
        // Storing the sorted list is one step; the same list again is none.
        ASSERT_TRUE(set_clip_pitch_notes(f.session(), m::ClipId{10}, *notes));
        EXPECT_EQ(f.undo_steps(), 1u);
        ASSERT_TRUE(set_clip_pitch_notes(f.session(), m::ClipId{10}, *notes));
        EXPECT_EQ(f.undo_steps(), 1u);
        EXPECT_EQ(f.project().tracks[0].clips[0].pitch_map.notes[0].start_sec, 0.0);
    }
    m::PitchNote unanalysed = note(0.0, 1.0);
    unanalysed.pitch_midi = 0.0;
    for (const auto& notes : {std::vector<m::PitchNote>{}, std::vector<m::PitchNote>{unanalysed}}) {
        OpsFixture f(clip_with_notes(notes));
        EXPECT_EQ(analysed_notes_of_clip(f.session(), m::ClipId{10}).error().message(),
                  "clip 10 has no analysed notes; apply detect_notes first");
    }
    OpsFixture f(clip_with_notes({}));
    EXPECT_EQ(analysed_notes_of_clip(f.session(), m::ClipId{11}).error().message(), "clip 11 not found");
}

// Lines of notes stored in the order some search found them (reversed, interleaved, a double stop
// found upper voice first) are addressed by start, notes that start together in their stored order;
// pitch_notes lists what is stored (note detection and every note edit store the addressed order).
TEST(PitchNotes, ListsAreAddressedByStartInTheirStoredOrderAtEqualStarts) {
    const auto at = [](double start, double end, double pitch, std::uint8_t voice) {
        m::PitchNote n = note(start, end, voice);
        n.pitch_midi = pitch;
        return n;
    };
    const std::vector<std::vector<m::PitchNote>> lines = {
        {at(1.5, 2.0, 64, 0), at(0.5, 1.0, 62, 0), at(0.0, 0.5, 60, 0), at(1.0, 1.5, 67, 0)},
        {at(2.0, 3.0, 72, 1), at(2.0, 3.0, 57, 0), at(0.0, 2.0, 69, 0), at(3.0, 3.5, 71, 0)},
        {at(0.25, 0.75, 55.4, 1), at(0.25, 0.5, 52.1, 0), at(0.5, 0.75, 50.0, 0), at(0.0, 0.25, 0.0, 0)},
        {at(4.0, 4.5, 48, 0), at(3.0, 3.9, 50, 0), at(2.0, 2.9, 52, 0), at(1.0, 1.9, 53, 0), at(0.1, 0.9, 55, 0)},
    };
    const auto rows_of = [](const rhai::Value& rows) {
        std::vector<std::pair<double, double>> out;
        for (const rhai::Value& row : rows.as_array()) out.emplace_back(row.as_array()[0].as_float(), row.as_array()[2].as_float());
        return out;
    };
    for (std::size_t l = 0; l < lines.size(); ++l) {
        std::vector<std::pair<double, double>> stored, by_start;
        for (const m::PitchNote& n : lines[l]) stored.emplace_back(n.start_sec, n.pitch_midi);
        by_start = stored;
        std::stable_sort(by_start.begin(), by_start.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

        OpsFixture f(clip_with_notes(lines[l]));
        auto listed = f.eval("pitch_notes(10)");
        ASSERT_TRUE(listed) << listed.error().to_string();
        EXPECT_EQ(rows_of(*listed), stored) << l;
        auto addressed = analysed_notes_of_clip(f.session(), m::ClipId{10});
        ASSERT_TRUE(addressed);
        std::vector<std::pair<double, double>> addressed_rows;
        for (const m::PitchNote& n : *addressed) addressed_rows.emplace_back(n.start_sec, n.pitch_midi);
        EXPECT_EQ(addressed_rows, by_start) << l;
    }
}

TEST(PitchNotes, ListRules) {
    const std::string voice = "a second voice's notes take a shift and a gain only (no straighten, vibrato, formants, "
                              "tilt or pencil)";
    const std::string range = "pitch notes must not overlap within a voice, voice_id 0 or 1, shift -1200..1200 cents, "
                              "straighten 0..1, vibrato 0..2 and formants -1200..1200 cents";
    const std::string drawn = "a drawn pitch line keeps at most 4000 points in time order, inside its note or half "
                              "the gap next to it, within 24 semitones of it";
    auto with = [](m::PitchNote n, auto change) {
        change(n);
        return n;
    };
    auto drawn_at = [&](double start, double time, double value) {
        return with(note(start, start + 1.0), [&](m::PitchNote& n) { n.drawn = {{time, value}}; });
    };
    std::vector<m::PitchNote> many(4000, note(0.0, 0.0));
    std::vector<std::pair<double, double>> points(4000, {1.5, 0.0});
    struct Case {
        const char* what;
        std::vector<m::PitchNote> notes;
        std::string error;  // empty: passes
    };
    const std::vector<Case> cases{
        {"touching", {note(0.0, 1.0), note(1.0, 2.0)}, ""},
        {"overlap", {note(0.0, 1.001), note(1.0, 2.0)}, range},
        {"overlap across voices", {note(0.0, 1.001), note(1.0, 2.0, 1)}, ""},
        {"second voice shift and gain",
         {with(note(0, 1, 1), [](m::PitchNote& n) { n.shift_cents = 300; n.gain_db = -6; })}, ""},
        {"second voice vibrato", {with(note(0, 1, 1), [](m::PitchNote& n) { n.vibrato = 0.5; })}, voice},
        {"second voice checked before ranges",
         {with(note(0, 1), [](m::PitchNote& n) { n.tilt = 13; }), with(note(2, 3, 1), [](m::PitchNote& n) { n.tilt = 1; })},
         voice},
        {"tilt and gain at their bounds", {with(note(0, 1), [](m::PitchNote& n) { n.tilt = 12; n.gain_db = 12; })}, ""},
        {"tilt", {with(note(0, 1), [](m::PitchNote& n) { n.tilt = 12.5; })}, range},
        {"gain", {with(note(0, 1), [](m::PitchNote& n) { n.gain_db = -61; })}, range},
        {"NaN shift", {with(note(0, 1), [](m::PitchNote& n) { n.shift_cents = std::nan(""); })}, range},
        {"voice 2", {note(0, 1, 2)}, range},
        {"1025 notes", std::vector<m::PitchNote>(1025, note(0.0, 5.0, 7)), "too many pitch notes"},
        {"drawn 0.2 s before", {drawn_at(1.0, 0.8, 0.0)}, ""},
        {"drawn 0.3 s before", {drawn_at(1.0, 0.7, 0.0)}, drawn},
        {"drawn before 0", {drawn_at(0.1, 0.0, 24.0)}, ""},
        {"drawn value", {drawn_at(1.0, 1.5, 24.01)}, drawn},
        {"drawn in the gap's half", {note(0.0, 1.0), drawn_at(2.0, 1.5, 0.0)}, ""},
        {"drawn past the gap's half", {note(0.0, 1.0), drawn_at(2.0, 1.4, 0.0)}, drawn},
        {"other voice leaves the span", {note(0.0, 1.9, 1), drawn_at(2.0, 1.8, 0.0)}, ""},
        {"4000 points", {with(note(1, 2), [&](m::PitchNote& n) { n.drawn = points; })}, ""},
        {"4001 points",
         {with(note(1, 2), [&](m::PitchNote& n) { n.drawn = points; n.drawn.push_back({1.5, 0.0}); })}, drawn},
        {"points out of order",
         {with(note(1, 2), [](m::PitchNote& n) { n.drawn = {{1.5, 0.0}, {1.4, 0.0}}; })}, drawn},
    };
    for (const Case& c : cases) {
        auto checked = check_pitch_notes(c.notes);
        EXPECT_EQ(checked ? "" : checked.error().message(), c.error) << c.what;
    }
    std::vector<m::PitchNote> limit;
    for (int i = 0; i < 1024; ++i) limit.push_back(note(i, i + 1));
    EXPECT_TRUE(check_pitch_notes(limit));
}

}  // namespace
}  // namespace daw::script::testing
