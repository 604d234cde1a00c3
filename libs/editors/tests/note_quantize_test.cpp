// The Pitch Tune panel's QUANTIZE and MIDI sections: the edits their buttons give, the tracks a
// reference can be, and the reference notes behind the vocal notes.
#include "editors/note_quantize.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "shell/translation.hpp"

namespace daw::editors {
namespace {

namespace m = daw::model;
namespace note = gui::cmd::note;

// Note starts are seconds from the clip's own start, not from the project's: a note at 2 in a clip
// placed at 9 sounds at 11.
m::MidiClip midi_clip(double start, double length, std::vector<m::MidiNote> notes, bool muted = false) {
    m::MidiClip c;
    c.timeline_start_sec = start;
    c.duration_sec = length;
    c.notes = m::CowSeq<m::MidiNote>(std::move(notes));
    c.muted = muted;
    return c;
}

m::Track track(std::uint64_t id, const char* name, std::vector<m::MidiClip> clips = {}) {
    m::Track t;
    t.id = m::TrackId{id};
    t.name = name;
    // The vector is this function's own copy, so its clips can be moved out without touching the
    // caller's.
    for (m::MidiClip& c : clips) t.midi_clips.push_back(std::move(c));
    return t;
}

// "strength scale" of a Quantize edit, "track strength notes" of a Pull to MIDI edit, "" for none.
std::string text_of(const std::optional<gui::cmd::NoteOp>& op) {
    // An empty text stands for no edit, so a comparison with "" checks that a button would send
    // nothing.
    if (!op) return "";
    if (const auto* q = std::get_if<note::QuantizePitch>(&*op)) return fmt::format("{} {}", q->strength, q->scale);
    // A missing note list is written as "every", which keeps it apart from an edit that names its
    // notes.
    if (const auto* p = std::get_if<note::QuantizeToMidi>(&*op))
        return fmt::format("{} {} {}", p->track.value, p->strength,
                           p->notes ? fmt::format("{}", fmt::join(*p->notes, ",")) : "every");
    // An edit of an unexpected type gets a text no test expects, so the comparison fails with a
    // readable message instead of throwing.
    return "another edit";
}

TEST(QuantizeSection, ButtonsGiveTheirEditsOnlyWhenTheyCanAct) {
    QuantizeState q;  // key A, minor, 100 %
    EXPECT_EQ(text_of(apply_quantize_edit(q)), "1 A minor");
    // A full strength is not enough for this button: without a reference track there is no edit.
    EXPECT_EQ(text_of(pull_to_midi_edit(q, {})), "");  // no reference

    q.scale_kind = ScaleKind::Chromatic;
    q.strength = 40.0;
    EXPECT_EQ(text_of(apply_quantize_edit(q)), "0.4 chromatic");
    q.midi_reference = m::TrackId{7};
    EXPECT_EQ(text_of(pull_to_midi_edit(q, {})), "7 0.4 every");
    // The listed notes 4 and 1 reach the edit in ascending order; the empty selection above gave
    // no list at all, which is how the edit says every note.
    EXPECT_EQ(text_of(pull_to_midi_edit(q, {4, 1})), "7 0.4 1,4");

    // Strength 0 would move nothing, so both buttons hold their edit back even though the scale
    // and the reference are set.
    q.strength = 0.0;
    EXPECT_EQ(text_of(apply_quantize_edit(q)), "");
    EXPECT_EQ(text_of(pull_to_midi_edit(q, {1})), "");
}

TEST(QuantizeSection, TheRussianWindowShowsKindsButSendsTheEnglishScale) {
    QuantizeState q;
    q.scale_key = 6;
    q.scale_kind = ScaleKind::HarmonicMinor;
    // The language is shared by the whole process. The name and the edit are both made while
    // Russian is set, and English is put back before the checks, because the other tests compare
    // English texts.
    shell::set_language(shell::Language::Russian);
    const std::string shown = scale_kind_name(q.scale_kind);
    const auto edit = apply_quantize_edit(q);
    shell::set_language(shell::Language::English);
    EXPECT_EQ(shown, "гармонический минор");
    // Key 6 is counted in semitones from C, hence F#; the edit's scale text stays English because
    // it is data and not a label.
    EXPECT_EQ(text_of(edit), "1 F# harmonic minor");
}

TEST(QuantizeSection, SnappingAndTheReferenceBelongToTheClip) {
    QuantizeState q;
    // An empty list does not mean that no pitch is allowed: it stands for every semitone.
    EXPECT_TRUE(snap_scale(q).empty());  // drags land on semitones
    q.snap_to_scale = true;
    q.scale_key = 0;
    q.scale_kind = ScaleKind::MajorPentatonic;
    // Semitones above C: C, D, E, G and A. With another key the same steps would start from that
    // key.
    EXPECT_EQ(snap_scale(q), (std::vector<int>{0, 2, 4, 7, 9}));
    q.strength = 30.0;
    q.midi_reference = m::TrackId{2};

    // Snapping and the reference are dropped; the key, the kind and the strength carry over to the
    // next clip.
    const QuantizeState next = quantize_state_for_next_clip(q);
    EXPECT_FALSE(next.snap_to_scale);
    EXPECT_EQ(next.midi_reference, std::nullopt);
    EXPECT_EQ(next.scale_key, 0);
    EXPECT_EQ(next.scale_kind, ScaleKind::MajorPentatonic);
    EXPECT_EQ(next.strength, 30.0);
}

TEST(MidiReference, TracksWithNotesAreListedAndAReferenceLeavesWithItsNotes) {
    m::Project p;
    p.tracks.push_back(track(3, "Voice"));
    // This track has an empty clip and a muted one with a note, so one clip with notes is enough
    // for the whole track to be listed.
    p.tracks.push_back(track(9, "Lead", {midi_clip(0, 4, {}), midi_clip(4, 4, {{0.0, 1.0, 60, 0.8f, 0}}, true)}));
    p.tracks.push_back(track(5, "Empty", {midi_clip(0, 4, {})}));
    p.tracks.push_back(track(1, "Keys", {midi_clip(0, 4, {{1.0, 1.0, 64, 0.8f, 0}})}));
    const std::vector<ReferenceTrack> tracks = midi_reference_tracks(p);
    // Track order, not id order; a muted clip's notes still make a track a choice.
    EXPECT_EQ(tracks, (std::vector<ReferenceTrack>{{m::TrackId{9}, "Lead"}, {m::TrackId{1}, "Keys"}}));

    QuantizeState q;
    q.midi_reference = m::TrackId{1};
    // The check goes by the list passed in, not by the project, and changes the state in place. A
    // listed id stays as it is.
    keep_listed_reference(q, tracks);
    EXPECT_EQ(reference_name(q, tracks), "Keys");

    // The last note of the reference track is deleted: the next frame forgets the reference.
    p.tracks[3].midi_clips[0].notes = m::CowSeq<m::MidiNote>();
    // The list has to be built again after the notes change; the earlier one still names Keys and
    // would keep the reference alive.
    const std::vector<ReferenceTrack> after = midi_reference_tracks(p);
    keep_listed_reference(q, after);
    EXPECT_EQ(q.midi_reference, std::nullopt);
    EXPECT_EQ(reference_name(q, after), std::nullopt);
    EXPECT_TRUE(midi_reference_tracks(m::Project{}).empty());  // "No MIDI tracks with notes in the project"
}

TEST(MidiReference, NotesAreTheOnesThatSoundWhileTheClipPlays) {
    // The audio clip plays from 10 s for 5 s.
    m::Clip audio;
    // A reference note's time is MIDI clip start plus note start minus this start: 9 + 2 - 10
    // gives 1. The MIDI clip's end cuts a note, but the audio clip's limits only decide whether it
    // is listed. That is why -0.5 and 5.9 appear uncut among the expected times.
    audio.timeline_start_sec = 10.0;
    audio.duration_sec = 5.0;
    struct Case {
        const char* what;
        m::MidiClip clip;
        std::vector<ReferenceNote> expected;
    };
    const std::vector<Case> cases = {
        {"times count from the audio clip's start", midi_clip(9, 8, {{2.0, 0.5, 62, 0.8f, 0}}), {{1.0, 1.5, 62}}},
        {"a muted MIDI clip gives nothing", midi_clip(9, 8, {{2.0, 0.5, 62, 0.8f, 0}}, true), {}},
        {"a note longer than its MIDI clip ends with it", midi_clip(11, 2, {{1.0, 5.0, 57, 0.8f, 0}}),
         {{2.0, 3.0, 57}}},
        {"a note starting at its MIDI clip's end is silent", midi_clip(11, 2, {{2.0, 1.0, 57, 0.8f, 0}}), {}},
        {"a note ending before the clip starts, or at its start, is left out",
         midi_clip(8, 8, {{0.0, 1.0, 50, 0.8f, 0}, {1.0, 1.0, 51, 0.8f, 0}, {1.5, 1.0, 52, 0.8f, 0}}),
         {{-0.5, 0.5, 52}}},
        {"a note starting at the clip's end is left out",
         midi_clip(10, 8, {{4.9, 1.0, 70, 0.8f, 0}, {5.0, 1.0, 71, 0.8f, 0}}), {{4.9, 5.9, 70}}},
    };
    for (const Case& c : cases) {
        m::Project p;
        p.tracks.push_back(track(4, "Keys", {c.clip}));
        // The result depends on the track's id and the audio clip's place and length.
        std::vector<ReferenceNote> got = midi_reference_notes(p, m::TrackId{4}, audio);
        // A wrong count must stop the test here, since the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].start, c.expected[i].start, 1e-9) << c.what;
            EXPECT_NEAR(got[i].end, c.expected[i].end, 1e-9) << c.what;
            EXPECT_EQ(got[i].key, c.expected[i].key) << c.what;
        }
        // No chosen reference and an id that no track has both give an empty list, not an error.
        EXPECT_TRUE(midi_reference_notes(p, std::nullopt, audio).empty());
        EXPECT_TRUE(midi_reference_notes(p, m::TrackId{8}, audio).empty()) << "a track that is gone";
    }
}

TEST(MidiReference, NoteRectanglesStayVisibleAndMissingOnesAreNotDrawn) {
    // Rows 60..69 on a canvas 100 high: 10 per row; 2 s shown over 200 points.
    const Rect canvas{0, 0, 200, 100};
    const auto rect = [&](double start, double end, std::uint8_t key) {
        return reference_note_rect({start, end, key}, canvas, 60, 69, 0.0, 2.0);
    };
    // Half a second of the 2 s shown is 50 of 200 points. Key 60 is the lowest of the ten rows, so
    // it takes y 90 to 100; higher keys lie nearer the top.
    EXPECT_EQ(rect(0.5, 1.0, 60), (Rect{50, 90, 100, 100}));
    // The true width is 0.01 points, which could not be seen.
    EXPECT_EQ(rect(0.5, 0.5001, 61), (Rect{50, 80, 51.5, 90}));  // at least 1.5 wide
    EXPECT_EQ(rect(2.5, 3.0, 60), std::nullopt);                // after the view
    EXPECT_EQ(rect(0.5, 1.0, 80), std::nullopt);                // above the rows
    // Rows lower than 4 points still give 4-point blocks.
    const auto thin = reference_note_rect({0.0, 1.0, 64}, canvas, 0, 127, 0.0, 2.0);
    // The rectangle is optional, so it must be there before its height is read.
    ASSERT_TRUE(thin);
    // 128 rows on 100 points are about 0.78 each, well under the 4-point floor.
    EXPECT_NEAR(thin->height(), 4.0, 1e-9);
}

}  // namespace
}  // namespace daw::editors
