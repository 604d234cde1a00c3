/*
 * Writes tracks with audio and MIDI events into an object stream, walks them, and checks the
 * clips, files and notes of the resulting import. Most tests go through track_with, which wraps
 * the events of a callback in one track, so the results are found at tracks.at(0). Positions are
 * in ticks and audio lengths in samples, while the clips are in seconds: 960 ticks or 48000
 * samples make one second here. Events inside a part are shifted by the part's offset and cut to
 * its bounds, and what cannot be kept shows up as a note with a count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "interchange/cpr_events.hpp"
#include "cpr_walk_fixture.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw::interchange;
using namespace cpr_test;
namespace m = daw::model;

// One track whose event list holds what `write_events` writes (`count` entries).
Walked track_with(std::uint32_t count, const std::function<void(ObjectStream&)>& write_events,
                  const std::filesystem::path& folder = "/nonexistent", bool wide = false) {
    // The first argument is the number of tracks; count goes into the track's own list node
    // instead and has to equal the number of entries write_events writes directly into that list.
    // Events inside a part are not included in it.
    return walk(
        1,
        [&](ObjectStream& s) {
            const std::size_t h = s.begin("MAudioTrackEvent");
            const std::size_t node = begin_list_node(s, "Track", count);
            write_events(s);
            // Objects are closed in the reverse of the order they were opened in, the list node
            // before the track event that holds it.
            s.end(node);
            s.end(h);
        },
        {}, wide, folder);
}

std::vector<std::string> note_texts(const CprImport& import) {
    std::vector<std::string> texts;
    for (const ImportNote& note : import.notes) texts.push_back(note.text());
    return texts;
}

// At 120 BPM a quarter note of 480 ticks lasts 0.5 s; audio lengths are samples at 48000 Hz.
TEST(CprEvents, AudioEventsBecomeClipsInSeconds) {
    // Two kinds of odd factors are told apart. Values such as 0.0005 or 1001 are ignored as if
    // they were not there, and the clip stays unchanged. Values such as 2.0001 or 0.49 are taken
    // at their word but lie outside what a clip can do, so the clip is dropped and a note counts
    // it.
    struct Case {
        const char* what;
        AudioProperties props;
        std::uint8_t flags;
        std::optional<CprAudioClip> clip;  // start 1 s, length 0.5 s, offset 0.25 s
        std::vector<std::string> notes;
    };
    auto clip = [](double speed, double transpose, float gain) {
        // The event's offset is measured in stretched time, the clip's in source time. At speed 2,
        // the 0.25 s of the event are 0.125 s of the source, while start and end on the timeline
        // stay the same.
        return CprAudioClip{"Clip", 0, 1.0, 1.5, 0.25 / speed, speed, transpose, gain};
    };
    for (const Case& c : std::vector<Case>{
             {"plain", {}, 0, clip(1.0, 0.0, 0.0f), {}},
             {"an octave up, gain factor 16", {2.0, 1.0, 16.0f}, 0, clip(1.0, 1200.0, 24.0f), {}},
             {"gain factor 0", {1.0, 1.0, 0.0f}, 0, clip(1.0, 0.0, -120.0f), {}},
             {"negative gain factor", {1.0, 1.0, -2.0f}, 0, clip(1.0, 0.0, 0.0f), {}},
             {"stretched by 2", {1.0, 2.0, 0.5f}, 0, clip(2.0, 0.0, -6.0206f), {}},
             {"a fifth down", {std::pow(2.0, -7.0 / 12.0), 1.0, std::nullopt}, 0, clip(1.0, -700.0, 0.0f), {}},
             {"out-of-range factors are passed over", {0.0005, 1001.0, std::nullopt}, 0, clip(1.0, 0.0, 0.0f), {}},
             {"beyond an octave", {2.0001, 1.0, std::nullopt}, 0, std::nullopt,
              {"1 clip(s) transposed beyond an octave or stretched beyond 0.5\u20132\u00d7"}},
             {"stretched too far", {1.0, 0.49, std::nullopt}, 0, std::nullopt,
              {"1 clip(s) transposed beyond an octave or stretched beyond 0.5\u20132\u00d7"}},
             {"muted", {}, 0x02, std::nullopt, {"1 muted clip(s)"}},
         }) {
        // 960 ticks give the start at 1 s, 24000 samples the length of 0.5 s and 12000 samples the
        // offset of 0.25 s. The properties hold the pitch factor, the stretch factor and the gain
        // factor, in that order. Pitch becomes cents, so a factor of 2 is 1200 and 2^(-7/12) is
        // -700.
        Walked w = track_with(1, [&](ObjectStream& s) { audio_event(s, 960, 24000, 12000, ClipFile{}, c.props, c.flags); });
        ASSERT_TRUE(w.import) << w.error;
        const auto& clips = w.import->tracks.at(0).audio_clips;
        if (c.clip) {
            ASSERT_EQ(clips.size(), 1u) << c.what;
            EXPECT_EQ(clips[0].name, c.clip->name);
            EXPECT_DOUBLE_EQ(clips[0].start, c.clip->start) << c.what;
            EXPECT_DOUBLE_EQ(clips[0].end, c.clip->end) << c.what;
            EXPECT_DOUBLE_EQ(clips[0].offset, c.clip->offset) << c.what;
            EXPECT_EQ(clips[0].speed, c.clip->speed) << c.what;
            EXPECT_EQ(clips[0].transpose, c.clip->transpose) << c.what;
            // Gain is the one value here that needs a wider tolerance, as 0.5 is only roughly
            // -6.0206 dB. A factor of 16 would be about 24.08 dB, which this tolerance tells apart
            // from the expected 24, the upper limit. A factor of 0 gives -120 dB instead of minus
            // infinity, and a negative one counts as no change.
            EXPECT_NEAR(clips[0].gain_db, c.clip->gain_db, 1e-4) << c.what;
        } else {
            EXPECT_TRUE(clips.empty()) << c.what;
        }
        EXPECT_EQ(note_texts(*w.import), c.notes) << c.what;
    }
}

// Cutting the front of an event moves its source offset along: Early loses its first second and
// starts 1 s into the file. Cutting the end leaves the offset alone, as with Long. An event that
// lies wholly outside the part gives neither a clip nor a note.
TEST(CprEvents, AudioPartsBoundTheirEvents) {
    Walked w = track_with(2, [](ObjectStream& s) {
        // A part from 1 s to 3 s whose events count from 0 ticks.
        const std::size_t h = s.begin("MAudioPartEvent");
        // Start, length and offset of the part in ticks. An event lands at part start - offset +
        // its own position, and with start and offset both 960 its position is already the
        // position on the timeline.
        s.u8(0).u8(0).f64(960).f64(1920).f64(960);
        const std::size_t part = s.begin("MAudioPart");
        s.str("Part");
        audio_event(s, 0, 96000, 0, ClipFile{"Early"});                   // 0..2 s: cut to 1..2 s
        audio_event(s, 2880, 24000, 0, ClipFile{"Outside"});              // 3..3.5 s: nothing left
        audio_event(s, 1920, 480000, 0, ClipFile{"Long"}, {}, 0, true);   // 2..12 s: cut to 2..3 s, faded
        s.end(part);
        s.end(h);
        // Written after the part is closed, so the part's bounds do not apply and the clip keeps
        // its start at 0.
        audio_event(s, 0, 48000, 0, ClipFile{"Plain"});
    });
    ASSERT_TRUE(w.import) << w.error;
    const auto& clips = w.import->tracks.at(0).audio_clips;
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[0].name, "Early");
    EXPECT_DOUBLE_EQ(clips[0].start, 1.0);
    EXPECT_DOUBLE_EQ(clips[0].end, 2.0);
    EXPECT_DOUBLE_EQ(clips[0].offset, 1.0);
    EXPECT_EQ(clips[1].name, "Long");
    EXPECT_DOUBLE_EQ(clips[1].start, 2.0);
    EXPECT_DOUBLE_EQ(clips[1].end, 3.0);
    EXPECT_DOUBLE_EQ(clips[1].offset, 0.0);
    // Clips keep the order in which they were written: Plain starts first on the timeline but
    // comes last here.
    EXPECT_EQ(clips[2].name, "Plain");
    EXPECT_EQ(note_texts(*w.import), std::vector<std::string>{"fades on 1 clip(s)"});
}

// A file may turn up in the Audio folder beside the project, in the project folder itself or in
// the folder stored with the clip. Clips that lead to the same file on disk share one entry, even
// with different stored folders, and the entry keeps the rate of the first of them: 44100 for
// kick.wav, not 500.
TEST(CprEvents, AudioFilesAreFoundBesideTheProject) {
    daw::script::testing::TempFolder dir;
    std::filesystem::create_directories(dir.path / "Audio");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // walk looks for it.
    std::ofstream(dir.path / "Audio" / "kick.wav") << "x";
    std::ofstream(dir.path / "snare.wav") << "x";
    std::filesystem::create_directories(dir.path / "elsewhere");
    std::ofstream(dir.path / "elsewhere" / "hat.wav") << "x";
    Walked w = track_with(
        5,
        [&](ObjectStream& s) {
            audio_event(s, 0, 100, 0, ClipFile{"1", "kick.wav", "/nowhere", 44100.0f});
            audio_event(s, 0, 100, 0, ClipFile{"2", "kick.wav", "/other", 500.0f});  // same file, found again
            audio_event(s, 0, 100, 0, ClipFile{"3", "snare.wav", "/nowhere", 96000.0f});
            audio_event(s, 0, 100, 0, ClipFile{"4", "hat.wav", (dir.path / "elsewhere").string(), 44100.0f});
            audio_event(s, 0, 100, 0, ClipFile{"5", "gone.wav", "/nowhere", 44100.0f});
        },
        dir.path);
    ASSERT_TRUE(w.import) << w.error;
    const auto& files = w.import->audio_files;
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0], (CprAudioFile{(dir.path / "Audio" / "kick.wav").string(), dir.path / "Audio" / "kick.wav", 44100.0}));
    EXPECT_EQ(files[1].path, dir.path / "snare.wav");
    EXPECT_EQ(files[1].sample_rate, 96000.0);
    EXPECT_EQ(files[2].path, dir.path / "elsewhere" / "hat.wav");
    // A file that is not found still gets an entry, so that clips can refer to it. It keeps the
    // stored folder and name, and has no path.
    EXPECT_EQ(files[3], (CprAudioFile{"/nowhere/gone.wav", std::nullopt, 44100.0}));
    std::vector<std::size_t> used;
    for (const CprAudioClip& clip : w.import->tracks.at(0).audio_clips) used.push_back(clip.audio_file);
    // One index per clip into the four files: clips 1 and 2 both use kick.wav.
    EXPECT_EQ(used, (std::vector<std::size_t>{0, 0, 1, 2, 3}));
}

TEST(CprEvents, MidiPartsBecomeMidiClips) {
    // Both values of wide have to lead to exactly the same clips and notes.
    for (bool wide : {false, true}) {
        // A part from 1 s (960 ticks) lasting 2 s, whose events count from 480 ticks before it.
        Walked w = track_with(
            3,
            [](ObjectStream& s) {
                // An event's time in the clip is (position - 480) / 960 seconds, so the part
                // covers positions 480 up to, but not including, 2400. The note at 1500 starts
                // 1.0625 s in, and of its 2 s only 0.9375 s are left before the end.
                midi_part(s, 960, 1920, 480, "Riff",
                          {
                              {0x90, 480 - 0.0000005, 1, 60, 100, 480},    // at the part's start, just inside
                              {0x92, 1500, 2, 64, 127, 1920},            // runs past the part: cut at its end
                              {0x90, 2400, 0, 65, 100, 480},             // exactly at the part's end: left out
                              {0x80, 600, 1, 60, 0},                     // note-offs are passed over
                              {0x90, 700, 0, 61, 0},                     // so are note-ons of velocity 0
                              {0xB3, 960, 3, 200, 64},                   // controller numbers and values limited to 127
                              {0xD0, 960, 0, 127, 0},                    // channel pressure
                              {0xE0, 480, 0, 0, 64},                     // pitch bend centre
                              {0x95, 1440, 5, 70, 1, -100},              // a negative length counts as none
                          });
                // Gives no clip but is counted in the note on muted clips. The part of length 0
                // after it vanishes without a note.
                midi_part(s, 0, 480, 0, "Muted", {{}}, 0x02);
                midi_part(s, 0, 0, 0, "Empty", {{}});
            },
            "/nonexistent", wide);
        ASSERT_TRUE(w.import) << w.error;
        const auto& clips = w.import->tracks.at(0).midi_clips;
        ASSERT_EQ(clips.size(), 1u);
        const m::MidiClip& clip = clips[0];
        EXPECT_EQ(clip.id, m::ClipId{1});
        EXPECT_EQ(clip.name, "Riff");
        EXPECT_DOUBLE_EQ(clip.timeline_start_sec, 1.0);
        EXPECT_DOUBLE_EQ(clip.duration_sec, 2.0);
        ASSERT_EQ(clip.notes.size(), 3u);
        EXPECT_EQ(clip.notes[0].start_sec, 0.0);
        // A note that starts a hair before the part is kept and moved to 0, but its end stays in
        // place, so it gets shorter by the same tiny amount.
        EXPECT_NEAR(clip.notes[0].duration_sec, 0.5 - 0.0000005 / 960.0, 1e-12);
        EXPECT_EQ(clip.notes[0].key, 60);
        EXPECT_EQ(clip.notes[0].velocity, 100 / 127.0f);
        // The channel comes from the event's own field, not from the status byte, whose low four
        // bits are 0 for this event.
        EXPECT_EQ(clip.notes[0].channel, 1);
        // Notes are sorted by start: key 70 at 1 s comes ahead of key 64 at 1.0625 s, although it
        // was written last. Its negative length becomes a microsecond, not zero.
        EXPECT_DOUBLE_EQ(clip.notes[1].start_sec, 1.0);
        EXPECT_DOUBLE_EQ(clip.notes[1].duration_sec, 1.0e-6);
        EXPECT_EQ(clip.notes[1].key, 70);
        EXPECT_DOUBLE_EQ(clip.notes[2].start_sec, 1020.0 / 960.0);
        EXPECT_DOUBLE_EQ(clip.notes[2].duration_sec, 2.0 - 1020.0 / 960.0);
        EXPECT_EQ(clip.notes[2].velocity, 1.0f);
        ASSERT_EQ(clip.controls.size(), 3u);
        // Pitch bend joins two 7-bit values, the low one first: 0 + 64 * 128 = 8192, scaled by the
        // largest possible value, 16383. Channel pressure takes its value from the first data byte
        // instead, so 127 becomes 1.
        EXPECT_EQ(clip.controls[0], (m::MidiControl{0.0, m::kControllerPitchBend, static_cast<float>(8192 / 16383.0), 0}));
        EXPECT_EQ(clip.controls[1], (m::MidiControl{0.5, 127, 64 / 127.0f, 3}));
        EXPECT_EQ(clip.controls[2], (m::MidiControl{0.5, m::kControllerAftertouch, 1.0f, 0}));
        EXPECT_EQ(note_texts(*w.import), std::vector<std::string>{"1 muted clip(s)"});
    }
}

// Part events can have their own window onto the same notes, so start, length and offset belong to
// the event and the notes to the part.
TEST(CprEvents, PartEventsMayShareOnePart) {
    Walked w = track_with(2, [](ObjectStream& s) {
        const std::size_t first = s.begin("MMidiPartEvent");
        s.u8(0).u8(0).f64(0).f64(960).f64(0);
        const std::size_t part = s.begin("MMidiPart");
        // The u32(2) is the number of events in the part and has to match the loop below.
        s.str("Shared").zeros(12).u32(2).u8(0);
        for (double position : {0.0, 480.0}) s.u8(0x90).f64(position).u8(0).u8(60).u8(90).zeros(4).u16(0).f64(240).zeros(17);
        s.end(part);
        s.end(first);
        // The second part event names the part by its key, half a note later into it.
        const std::size_t second = s.begin("MMidiPartEvent");
        // The key that begin returned for the part stands here in place of a second part object.
        // With an offset of 480, the note at 0 falls before the window and is left out, and the
        // one at 480 lands at the start of the clip.
        s.u8(0).u8(0).f64(1920).f64(480).f64(480).word(part);
        s.end(second);
    });
    ASSERT_TRUE(w.import) << w.error;
    const auto& clips = w.import->tracks.at(0).midi_clips;
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].name, "Shared");
    EXPECT_EQ(clips[0].notes.size(), 2u);
    EXPECT_EQ(clips[1].name, "Shared");
    EXPECT_DOUBLE_EQ(clips[1].timeline_start_sec, 2.0);
    ASSERT_EQ(clips[1].notes.size(), 1u);
    EXPECT_DOUBLE_EQ(clips[1].notes[0].start_sec, 0.0);
    // Two clips but one stored set of events: the second part event reuses what was read for the
    // first.
    EXPECT_EQ(w.import->midi_part_events.size(), 1u);  // read once
}

}  // namespace
