/*
 * Checks read_midi_file and write_midi_file against MIDI files put together byte by byte in
 * memory. chunk() frames a body, track() does so for events and file() puts a header before
 * ready-made chunks, so a test can hand over a file that is valid or broken at one chosen place.
 * The reader tests compare ticks turned into seconds, limits and refusal texts; the writer tests
 * compare exact bytes and refused arguments. Some writer tests feed their bytes back to the reader
 * and so depend on both directions.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/midi_file.hpp"

namespace daw::model {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The big-endian length is taken from the body and so fits it; cases that need a wrong length
// spell their bytes out. A body of 19 bytes gets 00 00 00 13.
Bytes chunk(std::string_view type, const Bytes& body) {
    Bytes out(type.begin(), type.end());
    const auto n = static_cast<std::uint32_t>(body.size());
    out.insert(out.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                           static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// tracks is written as given and not compared with chunks.size(), so a test can declare another
// number of chunks than follow. A division of 480 becomes 01 E0; one with the top bit set, such as
// 0xE728, selects SMPTE timing.
Bytes file(std::uint16_t tracks, std::uint16_t division, const std::vector<Bytes>& chunks) {
    Bytes out = chunk("MThd", {0, 1, static_cast<std::uint8_t>(tracks >> 8), static_cast<std::uint8_t>(tracks),
                               static_cast<std::uint8_t>(division >> 8), static_cast<std::uint8_t>(division)});
    for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
}

// Adds no end-of-track event; a caller that wants one appends it to the events.
Bytes track(Bytes events) { return chunk("MTrk", events); }

const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Success gives "ok", so a broken file that is accepted shows up as a text mismatch and no error
// is read from a good result.
std::string error_of(const Bytes& bytes) {
    auto r = read_midi_file(bytes);
    return r ? std::string("ok") : r.error().text;
}

// Delta times hold 7 bits a byte, high part first: 0x83 0x60 is 3 * 128 + 96 = 480. Two starts of
// key 60 are open together, and the two ends at tick 480 must close both.
TEST(MidiFileReader, PairsNotesFirstInFirstOut) {
    // 480 ticks a quarter at the default 120 BPM: 960 ticks a second.
    const Bytes events = Bytes{
        0x00, 0x90, 60, 100,   // tick 0: on 60
        0x00, 0x90, 60, 50,    // tick 0: on 60 again (running status would also do)
        0x83, 0x60, 0x80, 60, 0,  // tick 480: off 60 -> pairs with the first start
        0x00, 60, 0,           // running status (note-off) 60: pairs with the second
        0x00, 0x80, 61, 0,     // off for a key that is not sounding: ignored
        0x00, 0x91, 62, 10,    // tick 480: on 62 channel 1
        0x60, 0x91, 62, 0,     // tick 576: velocity 0 ends it
        0x00, 0x90, 64, 127,   // tick 576: on 64, never ended
        0x00, 0x90, 65, 127,   // tick 576: on 65 ended on the same tick
        0x00, 0x80, 65, 0,
        0x83, 0x60, 0x90, 67, 1,  // tick 1056: on 67 at the last tick
    } + Bytes{0x00, 0xFF, 0x2F, 0x00};
    auto r = read_midi_file(file(1, 480, {track(events)}));
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->tracks.size(), 1u);
    const auto& notes = r->tracks[0].notes;
    // Six starts give six notes: the end for silent key 61 adds none, and key 64 is kept although
    // it has no end.
    ASSERT_EQ(notes.size(), 6u);
    // Sorted by start, then channel, then key; equal ones keep their pairing order.
    EXPECT_EQ(notes[0], (MidiNote{0.0, 0.5, 60, 100.0f / 127.0f, 0}));
    EXPECT_EQ(notes[1], (MidiNote{0.0, 0.5, 60, 50.0f / 127.0f, 0}));
    EXPECT_EQ(notes[2].start_sec, 0.5);
    EXPECT_NEAR(notes[2].duration_sec, 0.1, 1e-12);
    EXPECT_EQ(notes[2].key, 62);
    EXPECT_EQ(notes[2].velocity, 10.0f / 127.0f);
    EXPECT_EQ(notes[2].channel, 1);
    EXPECT_EQ(notes[3].key, 64);  // open at the end: closed at the last tick (1056)
    EXPECT_DOUBLE_EQ(notes[3].duration_sec, (1056.0 - 576.0) / 960.0);
    EXPECT_EQ(notes[4].key, 65);  // same tick: one tick long
    EXPECT_NEAR(notes[4].duration_sec, 1.0 / 960.0, 1e-12);
    EXPECT_EQ(notes[5].key, 67);  // starts on the last tick: one tick long
    EXPECT_NEAR(notes[5].duration_sec, 1.0 / 960.0, 1e-12);
    // One tick past the last event, because the note begun at tick 1056 was given a tick of its
    // own.
    EXPECT_DOUBLE_EQ(r->duration_sec, 1057.0 / 960.0);
    EXPECT_EQ(r->tempo_bpm, 120.0);
}

// The tempo sits in one track and the note in another, so ticks can become seconds only once the
// tempo changes of all tracks are known.
TEST(MidiFileReader, TempoOfAnyTrackTimesEveryTrack) {
    // The name " Lead" loses its leading space, and the later name "X" does not replace it. 0x87
    // 0x40 is 7 * 128 + 64 = 960 ticks.
    const Bytes first = Bytes{0x00, 0xFF, 0x03, 0x05, ' ', 'L', 'e', 'a', 'd', 0x00, 0xFF, 0x03, 0x01, 'X',
                              0x00, 0x90, 60, 100, 0x87, 0x40, 0x80, 60, 0} + kEnd;  // off at tick 960
    // 0x0F4240 is 1,000,000 microseconds a quarter, that is 60 BPM, and the two bad tempo events
    // after it must leave that standing. Dropped events still need their data bytes read, one for
    // program change and two for key pressure, or everything behind them would shift.
    const Bytes second = Bytes{0x00, 0xFF, 0x03, 0x02, 0x00, ' ',                   // blank name ignored
                               0x00, 0xFF, 0x03, 0x03, 0xC1, 0xE0, 0xF1,            // "Бас" in Windows-1251
                               0x83, 0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,      // tick 480: 60 BPM
                               0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00,            // 0 us: ignored
                               0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1,                  // length 2: ignored
                               0x00, 0xB2, 7, 127,                                  // controller 7
                               0x00, 0xD2, 0x40,                                    // channel pressure
                               0x00, 0xC2, 0x05,                                    // program change: dropped
                               0x00, 0xE2, 0x7F, 0x7F,                              // pitch bend
                               0x00, 0xA2, 60, 1} + kEnd;                           // key pressure: dropped
    auto r = read_midi_file(file(2, 480, {track(first), track(second)}));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->tracks[0].name, "Lead");
    EXPECT_EQ(r->tracks[1].name, "Бас");
    // 0.5 s to tick 480 at 120 BPM, then 480 ticks at 60 BPM.
    EXPECT_DOUBLE_EQ(r->tracks[0].notes.at(0).duration_sec, 1.5);
    EXPECT_DOUBLE_EQ(r->tempo_bpm, 60.0);
    // Seven-bit values are divided by 127 and the 14-bit bend by 16383, so 0x40 gives 64 / 127 and
    // 7F 7F gives 1. Channel pressure and pitch bend come out as controllers 128 and 129.
    EXPECT_EQ(r->tracks[1].controls, (std::vector<MidiControl>{{0.5, 7, 1.0f, 2},
                                                                {0.5, 128, 64.0f / 127.0f, 2},
                                                                {0.5, 129, 1.0f, 2}}));
}

// 0xE7 is -25 in two's complement, and 0x87 0x68 is 7 * 128 + 104 = 1000 ticks. The two bytes
// behind the end-of-track event do not form an event, so reading has to stop before them.
TEST(MidiFileReader, SmpteTimingAndChunkRules) {
    // -25 frames a second, 40 ticks a frame: 1000 ticks a second.
    const Bytes events = Bytes{0x00, 0x90, 60, 100, 0x87, 0x68, 0x80, 60, 0} + kEnd + Bytes{0x12, 0x34};
    auto r = read_midi_file(file(2, 0xE728, {chunk("XFIH", {1, 2, 3}), track(events), track(events)}));
    ASSERT_TRUE(r) << r.error().message();
    // The unknown chunk counts toward the two declared tracks.
    ASSERT_EQ(r->tracks.size(), 1u);
    EXPECT_DOUBLE_EQ(r->tracks[0].notes.at(0).duration_sec, 1.0);
    // A longer header is skipped; an empty track is kept.
    Bytes long_header = chunk("MThd", {0, 0, 0, 1, 0x01, 0xE0, 9, 9}) + track(kEnd);
    // The header declares 8 bytes, so the track begins after the extra 9, 9 and not at the usual
    // offset 14.
    auto r2 = read_midi_file(long_header);
    ASSERT_TRUE(r2) << r2.error().message();
    EXPECT_EQ(r2->tracks.size(), 1u);
    EXPECT_EQ(r2->duration_sec, 0.0);
}

TEST(MidiFileReader, RefusesBrokenFiles) {
    struct Case {
        Bytes bytes;
        std::string_view message;
    };
    // A complete note-on that leaves status 0x90 running. Meta and SysEx events cancel running
    // status, so the bare 61, 100 after one must not be taken as another note.
    const Bytes note = {0x00, 0x90, 60, 100};
    // Six bytes of RIFF get the "no MThd" text, so the type is compared before the length is
    // needed. A header declaring 4 bytes is "too short", while one declaring 6 and holding 2 "ends
    // early". A variable-length number has at most four bytes: FF FF FF FF still asks for a fifth
    // and is refused, whereas 81 80 simply runs out.
    for (const Case& c : std::vector<Case>{
             {{'M', 'T', 'h'}, "it ends early"},
             {{'R', 'I', 'F', 'F', 0, 0}, "not a MIDI file (no MThd header)"},
             {{'M', 'T', 'h', 'd', 0, 0, 0}, "it ends early"},
             {chunk("MThd", {0, 1, 0, 1}), "the MIDI header is too short"},
             {Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}, "it ends early"},
             {Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 8, 0, 1, 0, 1, 1, 0xE0}, "it ends early"},
             {file(1, 0, {}), "the MIDI file has zero ticks per quarter note"},
             {file(1, 0xE628, {}), "unknown SMPTE frame rate"},
             {file(1, 480, {Bytes{'M', 'T', 'r', 'k', 0, 0, 0}}), "it ends early"},
             {file(1, 480, {Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 9, 0}}), "it ends early"},
             {file(1, 480, {track({0x81, 0x80})}), "it ends early"},
             {file(1, 480, {track({0xFF, 0xFF, 0xFF, 0xFF, 0x00})}), "a length is too long"},
             {file(1, 480, {track({0x00, 60, 100})}), "running status without a status byte"},
             {file(1, 480, {track(note + Bytes{0x00, 0xFF, 0x01, 0x00, 0x00, 61, 100})}), "running status without a status byte"},
             {file(1, 480, {track(note + Bytes{0x00, 0xF0, 0x01, 0xF7, 0x00, 61, 100})}), "running status without a status byte"},
             {file(1, 480, {track({0x00, 0xF2, 0, 0})}), "an unknown event"},
             {file(1, 480, {track({0x00, 0x90, 60})}), "it ends early"},
             {file(1, 480, {track({0x00, 0xFF, 0x03, 0x05, 'a'})}), "it ends early"},
             {file(1, 480, {track({0x00, 0xF0, 0x81})}), "it ends early"},
         }) {
        EXPECT_EQ(error_of(c.bytes), "MIDI file: " + std::string(c.message));
    }
}

TEST(MidiFileReader, LimitsNoteEventsAndControllers) {
    Bytes notes;
    // Seven bytes a note: a note-on, then under running status the same key with velocity 0, which
    // ends it. The loop makes one note more than the limit.
    for (int i = 0; i < 1'000'001; ++i) notes.insert(notes.end(), {0x00, 0x90, 60, 100, 0x00, 60, 0});
    EXPECT_EQ(error_of(file(1, 480, {track(notes)})), "MIDI file: the file has more than 1000000 notes");
    // This first change brings the status byte; the loop adds 1,000,000 more under running status,
    // which makes 1,000,001.
    Bytes controls = {0x00, 0xB0, 1, 1};
    for (int i = 0; i < 1'000'000; ++i) controls.insert(controls.end(), {0x00, 1, 1});
    EXPECT_EQ(error_of(file(1, 480, {track(controls)})), "MIDI file: a track has more than 1000000 controller changes");
}

// At 120 BPM and 960 ticks a quarter a second has 1920 ticks. 0.75 s is therefore tick 1440, where
// a note end, two controllers and a note start meet.
TEST(MidiFileWriter, WritesFormatOneBytes) {
    MidiFileTrack t;
    t.name = "Бас";
    // 0.001 * 127 rounds to 0, and a note-on with velocity 0 means note-off, so the writer has to
    // raise it to 1. Channel 17 does not fit the four channel bits.
    t.notes = {{0.5, 0.25, 60, 0.001f, 0}, {0.75, 0.0, 60, 1.0f, 17}};
    // Values above 1 are limited to the largest data value, 127 or 7F 7F. The change at 0.0 s
    // stands last here and must still be written first.
    t.controls = {{0.75, 7, 1.5f, 0}, {0.75, 129, 2.0f, 1}, {0.0, 128, 0.5f, 2}};
    auto bytes = write_midi_file(std::vector<MidiFileTrack>{t}, 120.0, 7, 8, MidiTextEncoding::Cp1251);
    ASSERT_TRUE(bytes) << bytes.error().message();
    // The tempo track counts too, hence 2. 07 A1 20 is 500,000 microseconds a quarter, and a time
    // signature stores its denominator as a power of two, so 7/8 is 7, 3. With ends written before
    // starts at one tick, a repeated key is not cut off by the end of its earlier note.
    const Bytes expected =
        file(2, 960,
             {track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 7, 3, 24, 8, 0x00, 0xFF, 0x2F, 0x00}),
              track({0x00, 0xFF, 0x03, 0x03, 0xC1, 0xE0, 0xF1,  // name in Windows-1251
                     0x00, 0xD2, 64,                            // tick 0: pressure 0.5 -> 64 (63.5 rounds up)
                     0x87, 0x40, 0x90, 60, 1,                   // tick 960: on, velocity at least 1
                     0x83, 0x60, 0x80, 60, 64,                  // tick 1440: off first,
                     0x00, 0xB0, 7, 127,                        // then the controllers,
                     0x00, 0xE1, 0x7F, 0x7F,
                     0x00, 0x91, 60, 127,                       // then the note-on (channel 17 -> 1)
                     0x01, 0x81, 60, 64,                        // zero length: off one tick later
                     0x00, 0xFF, 0x2F, 0x00})});
    EXPECT_EQ(*bytes, expected);

    auto latin = write_midi_file(std::vector<MidiFileTrack>{t}, 120.0, 4, 4, MidiTextEncoding::Latin);
    ASSERT_TRUE(latin);
    // Offset 53 is the 14-byte header, the tempo track of 8 + 19 bytes, the next chunk's 8-byte
    // frame and the 00 FF 03 03 before the name.
    EXPECT_EQ(Bytes(latin->begin() + 53, latin->begin() + 56), (Bytes{'B', 'a', 's'}));
}

TEST(MidiFileWriter, ChecksAndNames) {
    const std::vector<MidiFileTrack> none;
    auto empty = write_midi_file(none, 100.0, 4, 4, MidiTextEncoding::Utf8);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 14u + 8u + 19u);
    EXPECT_EQ((*empty)[11], 1);  // one track: the tempo track

    EXPECT_EQ(write_midi_file(none, 120.0, 4, 3, MidiTextEncoding::Utf8).error().text,
              "a time signature is 1..32 notes of 1/2, 1/4, 1/8, 1/16 or 1/32");
    EXPECT_EQ(write_midi_file(none, 120.0, 0, 4, MidiTextEncoding::Utf8).error().text,
              "a time signature is 1..32 notes of 1/2, 1/4, 1/8, 1/16 or 1/32");
    EXPECT_EQ(write_midi_file(none, 120.0, 4, 64, MidiTextEncoding::Utf8).error().text,
              "a time signature is 1..32 notes of 1/2, 1/4, 1/8, 1/16 or 1/32");
    // NaN is false in ordered comparisons, so a check that looked just for bpm < 1 or bpm > 1000
    // would let it pass.
    for (double bpm : {0.5, 1000.5, double(NAN), double(INFINITY)})
        EXPECT_EQ(write_midi_file(none, bpm, 4, 4, MidiTextEncoding::Utf8).error().text,
                  "MIDI file: MIDI files are written at 1..1000 BPM");
    // The tempo track makes 65536, one more than the header's 16-bit count can hold.
    EXPECT_EQ(write_midi_file(std::vector<MidiFileTrack>(65535), 120.0, 4, 4, MidiTextEncoding::Utf8).error().text,
              "MIDI file: too many MIDI tracks");

    // Names are cut to 1024 bytes, never inside a character.
    MidiFileTrack ascii{std::string(2000, 'a'), {}, {}};
    // ж takes two bytes in UTF-8, and the leading a puts each one at an odd offset. 1 + 511 * 2 =
    // 1023 bytes fit; the next character would cross the cut at 1024.
    MidiFileTrack cyrillic{std::string("a") + [] {
                               std::string s;
                               for (int i = 0; i < 600; ++i) s += "ж";
                               return s;
                           }(),
                           {}, {}};
    auto named = write_midi_file(std::vector<MidiFileTrack>{ascii, cyrillic}, 120.0, 4, 4, MidiTextEncoding::Utf8);
    ASSERT_TRUE(named);
    auto back = read_midi_file(*named);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->tracks.at(1).name->size(), 1024u);
    EXPECT_EQ(back->tracks.at(2).name->size(), 1023u);
}

TEST(MidiFileWriter, ReadsBackWhatItWrites) {
    MidiFileTrack t;
    t.name = "Keys";
    // Starts rise with i, so the reader's sorted order matches this one and notes can be compared
    // by index. Velocities are whole steps of 1/127 and survive the 7-bit form unchanged.
    for (int i = 0; i < 50; ++i)
        t.notes.push_back({i * 0.125, 0.25, static_cast<std::uint8_t>(40 + i % 30), (1 + i % 127) / 127.0f,
                           static_cast<std::uint8_t>(i % 16)});
    t.controls = {{0.0, 1, 0.0f, 0}, {1.0, 129, 8192.0f / 16383.0f, 3}};
    auto bytes = write_midi_file(std::vector<MidiFileTrack>{t, MidiFileTrack{}}, 90.0, 3, 4, MidiTextEncoding::Utf8);
    ASSERT_TRUE(bytes);
    auto back = read_midi_file(*bytes);
    ASSERT_TRUE(back) << back.error().message();
    ASSERT_EQ(back->tracks.size(), 3u);  // the tempo track comes back as an empty track
    EXPECT_EQ(back->tracks[0], MidiFileTrack{});
    // 60,000,000 / 90 is 666,666.67 and is stored as 666,667, so the tempo reads back slightly
    // below 90. Times shift with it, hence the tolerance below.
    EXPECT_DOUBLE_EQ(back->tempo_bpm, 60000000.0 / 666667.0);
    const MidiFileTrack& k = back->tracks[1];
    EXPECT_EQ(k.name, "Keys");
    ASSERT_EQ(k.notes.size(), t.notes.size());
    for (std::size_t i = 0; i < k.notes.size(); ++i) {
        EXPECT_NEAR(k.notes[i].start_sec, t.notes[i].start_sec, 1e-3);
        EXPECT_NEAR(k.notes[i].duration_sec, t.notes[i].duration_sec, 1e-3);
        EXPECT_EQ(k.notes[i].key, t.notes[i].key);
        EXPECT_EQ(k.notes[i].velocity, t.notes[i].velocity);
        EXPECT_EQ(k.notes[i].channel, t.notes[i].channel);
    }
    EXPECT_EQ(k.controls.size(), 2u);
    EXPECT_EQ(back->tracks[2].notes.size(), 0u);
}

}  // namespace
}  // namespace daw::model
