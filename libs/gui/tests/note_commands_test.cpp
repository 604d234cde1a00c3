// The pitch-note editor's commands on a real session with a sung-like recording: detection into
// the window's slot, storing the notes as one step, single note edits, the second voice and
// notes turned into MIDI.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gui/handler.hpp"
#include "gui/tests/bridge_fixture.hpp"
#include "gui/worker.hpp"
#include "testsupport/audio_fixture.hpp"

namespace daw::gui {
namespace {

using namespace testing;
namespace m = daw::model;
namespace note = cmd::note;

// A3 held for 1 s, a 0.2 s glide up, C4 held for 1 s; stereo, so that detection makes it mono.
void write_stereo_glide(const std::filesystem::path& folder) {
    const auto f = [&](const char* name) { return (folder / name).string(); };
    script::testing::sox(fmt::format("-n -r 48000 -c 2 '{}' synth 1 sine 220 vol 0.4", f("a.wav")));
    script::testing::sox(fmt::format("-n -r 48000 -c 2 '{}' synth 0.2 sine 220-261.63 vol 0.4", f("g.wav")));
    script::testing::sox(fmt::format("-n -r 48000 -c 2 '{}' synth 1 sine 261.63 vol 0.4", f("c.wav")));
    script::testing::sox(fmt::format("'{}' '{}' '{}' '{}'", f("a.wav"), f("g.wav"), f("c.wav"), f("glide.wav")));
}

struct SungProject {
    SungProject() : backend(backend_on(two_tracks(), folder.path)) {
        write_stereo_glide(folder.path);
        EXPECT_EQ(run(cmd::RunScript{"import_clip(1, \"glide.wav\", 0.0);"}), std::nullopt);
        clip_id = clip().id;
    }
    std::optional<std::string> run(GuiCommand command) { return run_control_command(backend, std::move(command)); }
    m::Project project() {
        auto guard = backend.session.lock();
        return (*guard)->project();
    }
    m::Clip clip() { return project().tracks[0].clips.front(); }
    std::uint16_t channels() {
        const m::Project p = project();
        for (const m::AudioSource& s : p.audio_sources)
            if (s.id == clip().source_id) return s.channels;
        return 0;
    }
    // Detects and stores the notes as the editor does; the stored notes by start.
    std::vector<m::PitchNote> analysed() {
        EXPECT_EQ(run(cmd::DetectClipNotes{clip_id}), std::nullopt);
        EXPECT_TRUE(backend.note_detection);
        if (!backend.note_detection) return {};
        EXPECT_EQ(run(cmd::StoreClipNotes{backend.note_detection->notes, clip_id}), std::nullopt);
        return notes();
    }
    std::vector<m::PitchNote> notes() {
        const auto& stored = clip().pitch_map.notes;
        return std::vector<m::PitchNote>(stored.begin(), stored.end());
    }
    TempFolder folder;
    GuiBackend backend;
    m::ClipId clip_id;
};

TEST(NoteCommands, DetectionFillsTheSlotAndStoringIsOneStep) {
    SungProject p;
    ASSERT_EQ(p.channels(), 2);
    p.backend.finished_commands = 6;
    ASSERT_EQ(p.run(cmd::DetectClipNotes{p.clip_id}), std::nullopt);
    ASSERT_TRUE(p.backend.note_detection);
    const NoteDetectionSlot detection = *p.backend.note_detection;
    EXPECT_EQ(detection.clip, p.clip_id);
    EXPECT_EQ(detection.command_number, 7u);
    ASSERT_GE(detection.notes.size(), 2u);
    EXPECT_NEAR(detection.notes.front().pitch_midi, 57.0, 0.1);
    EXPECT_NEAR(detection.notes.back().pitch_midi, 60.0, 0.1);
    // The clip now plays a mono recording and holds the detected notes.
    EXPECT_EQ(p.channels(), 1);
    EXPECT_EQ(p.notes(), detection.notes);
    EXPECT_EQ(detection.made_of, clip_key(p.clip()));  // the mono source it ran on

    std::vector<m::PitchNote> edited = detection.notes;
    edited[0].shift_cents = 100.0;
    ASSERT_EQ(p.run(cmd::StoreClipNotes{edited, p.clip_id}), std::nullopt);
    EXPECT_EQ(p.notes(), edited);
    EXPECT_EQ(p.clip().algorithm, m::ClipAlgorithm::Voice);  // one channel: the voice algorithm
    EXPECT_FALSE(p.backend.note_detection);
    // One undo takes both the edit and the algorithm back, to the notes as detected.
    ASSERT_EQ(p.run(cmd::Undo{}), std::nullopt);
    EXPECT_EQ(p.notes(), detection.notes);
    EXPECT_EQ(p.clip().algorithm, m::ClipAlgorithm::Spectral);

    // Overlapping notes of one voice are refused whole.
    std::vector<m::PitchNote> overlapping = detection.notes;
    overlapping[1].start_sec = overlapping[0].start_sec;
    EXPECT_TRUE(p.run(cmd::StoreClipNotes{overlapping, p.clip_id}).has_value());
    EXPECT_EQ(p.notes(), detection.notes);
    EXPECT_EQ(p.run(cmd::DetectClipNotes{m::ClipId{99}}), "clip 99 not found");
}

TEST(NoteCommands, EachNoteEditRunsItsOperation) {
    SungProject p;
    EXPECT_EQ(p.run(cmd::EditNotes{note::Straighten{1.0, std::nullopt}, p.clip_id}),
              fmt::format("clip {} has no analysed notes; apply detect_notes first", p.clip_id.value));
    const std::vector<m::PitchNote> before = p.analysed();
    ASSERT_GE(before.size(), 2u);
    const std::size_t last = before.size() - 1;

    ASSERT_EQ(p.run(cmd::EditNotes{note::SetNoteShift{0, 100.0}, p.clip_id}), std::nullopt);
    EXPECT_EQ(p.notes()[0].shift_cents, 100.0);
    ASSERT_EQ(p.run(cmd::EditNotes{note::Straighten{0.5, std::nullopt}, p.clip_id}), std::nullopt);
    for (const m::PitchNote& n : p.notes()) EXPECT_EQ(n.straighten, 0.5);
    ASSERT_EQ(p.run(cmd::EditNotes{note::NoteGain{-6.0, std::uint64_t{last}}, p.clip_id}), std::nullopt);
    EXPECT_EQ(p.notes()[last].gain_db, -6.0);
    EXPECT_EQ(p.notes()[0].gain_db, 0.0);
    ASSERT_EQ(p.run(cmd::EditNotes{note::SetNotesParam{3, 2.0, {0, last}}, p.clip_id}), std::nullopt);
    EXPECT_EQ(p.notes()[0].tilt, 2.0);
    EXPECT_EQ(p.notes()[last].tilt, 2.0);
    ASSERT_EQ(p.run(cmd::EditNotes{note::ResetNotes{std::nullopt}, p.clip_id}), std::nullopt);
    EXPECT_EQ(p.notes()[0].shift_cents, 0.0);
    EXPECT_EQ(p.notes()[0].tilt, 0.0);

    // Splitting a note adds one; merging it with the next takes it away again.
    const double middle = 0.5 * (before[0].start_sec + before[0].end_sec);
    ASSERT_EQ(p.run(cmd::EditNotes{note::SplitNote{0, middle}, p.clip_id}), std::nullopt);
    EXPECT_EQ(p.notes().size(), before.size() + 1);
    ASSERT_EQ(p.run(cmd::EditNotes{note::MergeNotes{0}, p.clip_id}), std::nullopt);
    EXPECT_EQ(p.notes().size(), before.size());

    // A mode past the known ones moves the start only.
    const auto warp_before = p.clip().warp_map.points;
    ASSERT_EQ(p.run(cmd::EditNotes{note::RetimeNote{last, 7, 0.05}, p.clip_id}), std::nullopt);
    EXPECT_NE(p.clip().warp_map.points, warp_before);

    EXPECT_EQ(p.run(cmd::EditNotes{note::SetNotesParam{9, 1.0, {0}}, p.clip_id}), "unknown note value 9");
    EXPECT_EQ(p.run(cmd::EditNotes{note::Straighten{1.0, std::uint64_t{40}}, p.clip_id}),
              "note 40 does not exist or is not analysed");
    EXPECT_EQ(p.run(cmd::EditNotes{note::Vibrato{3.0, std::nullopt}, p.clip_id}), "vibrato must be 0..2");
}

TEST(NoteCommands, ScaleQuantizeSecondVoiceAndMidi) {
    SungProject p;
    ASSERT_GE(p.analysed().size(), 2u);
    ASSERT_EQ(p.run(cmd::EditNotes{note::SetNoteShift{0, 40.0}, p.clip_id}), std::nullopt);
    ASSERT_EQ(p.run(cmd::EditNotes{note::QuantizePitch{1.0, "A minor"}, p.clip_id}), std::nullopt);
    EXPECT_NEAR(p.notes()[0].pitch_midi + p.notes()[0].shift_cents / 100.0, 57.0, 0.01);

    p.backend.notice_text.reset();
    ASSERT_EQ(p.run(cmd::DetectClipVoices{p.clip_id}), std::nullopt);
    EXPECT_EQ(p.backend.notice_text, "No double stops found: the clip plays one note at a time.");

    const std::size_t tracks = p.project().tracks.size();
    ASSERT_EQ(p.run(cmd::ExtractMidi{std::vector<std::uint64_t>{0}, 2.0, cmd::PitchBendMode::Off, p.clip_id}),
              std::nullopt);
    const m::Project after = p.project();
    ASSERT_EQ(after.tracks.size(), tracks + 1);
    std::size_t midi_notes = 0;
    for (const m::Track& t : after.tracks)
        for (const m::MidiClip& c : t.midi_clips) midi_notes += c.notes.size();
    EXPECT_EQ(midi_notes, 1u);
    EXPECT_TRUE(p.run(cmd::ExtractMidi{std::nullopt, 40.0, cmd::PitchBendMode::Glide, p.clip_id}).has_value());
}

// Pull to MIDI moves only the chosen notes, toward the MIDI key under each in the octave nearest
// to the sung pitch, by the strength.
TEST(NoteCommands, PullToMidiFollowsTheNearestOctaveByTheStrength) {
    SungProject p;
    ASSERT_GE(p.analysed().size(), 2u);
    ASSERT_EQ(p.run(cmd::ExtractMidi{std::vector<std::uint64_t>{0}, 2.0, cmd::PitchBendMode::Off, p.clip_id}),
              std::nullopt);
    const m::Project with_midi = p.project();
    const m::Track& keys = with_midi.tracks[1];
    ASSERT_EQ(keys.midi_clips.size(), 1u);
    const int key = keys.midi_clips[0].notes[0].key;
    // Almost an octave up: the key an octave up is the nearer one.
    ASSERT_EQ(p.run(cmd::EditNotes{note::SetNoteShift{0, 1100.0}, p.clip_id}), std::nullopt);
    const std::vector<m::PitchNote> before = p.notes();
    const double sung = before[0].pitch_midi + 11.0;
    ASSERT_EQ(p.run(cmd::EditNotes{note::QuantizeToMidi{keys.id, 0.5, std::vector<std::uint64_t>{0}}, p.clip_id}),
              std::nullopt);
    const std::vector<m::PitchNote> after = p.notes();
    EXPECT_NEAR(after[0].shift_cents, 1100.0 + (key + 12 - sung) * 50.0, 1e-6);
    for (std::size_t i = 1; i < after.size(); ++i) EXPECT_EQ(after[i].shift_cents, before[i].shift_cents) << i;
    EXPECT_EQ(p.run(cmd::EditNotes{note::QuantizeToMidi{m::TrackId{99}, 0.5, std::nullopt}, p.clip_id}),
              "track 99 not found");
}

}  // namespace
}  // namespace daw::gui
