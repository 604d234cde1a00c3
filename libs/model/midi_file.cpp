/*
 * Reads a Standard MIDI File into tracks of notes and controller changes timed in seconds, and
 * writes such tracks back as a format 1 file. Reading takes two passes, since a tempo found in one
 * track changes the times of all: first the track chunks become raw events at absolute ticks and
 * their tempo changes gather in one list, then that list, sorted, drives a clock from ticks to
 * seconds while note starts are paired with ends. Writing converts seconds to ticks at one tempo,
 * sorts each track's events and stores the distances between them.
 */
#include "model/midi_file.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/float_cast.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"

namespace daw::model {
namespace {

// Counts starts and ends together over the whole file, so it allows 1,000,000 complete notes, the
// number the error text gives.
constexpr std::size_t kMaxNoteEvents = 2'000'000;
constexpr std::size_t kMaxTrackControls = 1'000'000;
constexpr std::uint32_t kWriteTicksPerQuarter = 960;
// The largest number that four groups of seven bits hold, which is also the most that
// read_variable_length accepts.
constexpr std::uint32_t kMaxVariableLength = 0x0FFF'FFFF;
constexpr std::size_t kMaxNameBytes = 1024;

// Goes through fail(), so the kind is Invalid and the user sees, for example, "invalid project:
// MIDI file: it ends early".
std::unexpected<ProjectModelError> midi_fail(std::string_view message) {
    return fail("MIDI file: " + std::string(message));
}

constexpr std::string_view kEndsEarly = "it ends early";

// One note event before pairing. `start` is false for a note-off and also for a note-on with
// velocity 0, which MIDI treats as a note-off.
struct RawNote {
    std::uint64_t tick;
    std::uint8_t channel, key, velocity;
    bool start;
};

struct RawControl {
    std::uint64_t tick;
    std::uint8_t channel, controller;
    float value;
};

struct TempoEvent {
    std::uint64_t tick;
    std::uint32_t usec_per_quarter;
};

// What one track chunk yields, in file order and still in ticks. final_tick is the time of the
// last event read, where notes that were never ended are cut off.
struct RawTrack {
    std::optional<std::string> name;
    std::vector<RawNote> notes;
    std::vector<RawControl> controls;
    std::uint64_t final_tick = 0;
};

// Reads two bytes, high byte first. The span does not check its index, so the caller must have
// made sure that at + 1 lies inside it.
std::uint32_t be16(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 8) | b[at + 1];
}
// Each byte is widened before its shift; as a plain int, a byte of 0x80 or more shifted by 24
// would run into the sign bit.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Reads a variable-length number of at most four bytes from a chunk's bytes.
std::optional<std::string_view> read_variable_length(std::span<const std::uint8_t> chunk, std::size_t& pos,
                                                     std::uint32_t& out) {
    // Each byte gives seven bits, highest group first, and a set top bit means that more follow:
    // 0x81 0x48 gives 1 * 128 + 72 = 200. The result is empty on success and otherwise the error
    // text, a view of a literal that callers can pass on.
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= chunk.size()) return kEndsEarly;
        const std::uint8_t b = chunk[pos++];
        v = (v << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) {
            out = v;
            return std::nullopt;
        }
    }
    return "a length is too long";
}

// Trims Unicode white space and NUL characters at both ends of a UTF-8 text.
std::string trim_name(const std::string& text) {
    return std::string(core::trim_code_points(text, [](char32_t c) { return c == 0 || core::is_unicode_white_space(c); }));
}

// The events of one "MTrk" chunk.
std::optional<std::string_view> read_track(std::span<const std::uint8_t> chunk, RawTrack& track,
                                           std::vector<TempoEvent>& tempos, std::size_t& note_events) {
    std::size_t pos = 0;
    // Absolute time, the sum of the deltas. It has 64 bits because many deltas of up to 28 bits
    // can add up to more than 32 bits hold.
    std::uint64_t tick = 0;
    std::uint8_t running = 0;  // 0: none
    while (pos < chunk.size()) {
        std::uint32_t delta = 0;
        if (auto e = read_variable_length(chunk, pos, delta)) return e;
        tick += delta;
        if (pos >= chunk.size()) return kEndsEarly;
        std::uint8_t byte = chunk[pos++];
        std::uint8_t status = 0;
        std::uint8_t data1 = 0;
        // A set top bit marks a status byte; anything lower is a data byte that relies on running
        // status.
        if (byte & 0x80) {
            if (byte < 0xF0) {
                status = byte;
                running = byte;
                if (pos >= chunk.size()) return kEndsEarly;
                // Every channel message has at least one data byte, so it is read here; the switch
                // below reads the second one where the message has it.
                data1 = chunk[pos++] & 0x7F;
            } else if (byte == 0xF0 || byte == 0xF7) {
                // System exclusive data ends running status, as meta events do below, so a data
                // byte coming next is an error. The contents are skipped by their length.
                running = 0;
                std::uint32_t length = 0;
                if (auto e = read_variable_length(chunk, pos, length)) return e;
                // Compared with the bytes left rather than as pos + length; pos never passes the
                // end, so the subtraction cannot wrap.
                if (length > chunk.size() - pos) return kEndsEarly;
                pos += length;
                continue;
            } else if (byte == 0xFF) {
                running = 0;
                if (pos >= chunk.size()) return kEndsEarly;
                const std::uint8_t type = chunk[pos++];
                std::uint32_t length = 0;
                if (auto e = read_variable_length(chunk, pos, length)) return e;
                if (length > chunk.size() - pos) return kEndsEarly;
                const auto data = chunk.subspan(pos, length);
                pos += length;
                // The first name that is not blank stays. A blank one leaves the field unset, so a
                // later name event can still fill it.
                if (type == 0x03 && !track.name) {
                    std::string name = trim_name(decode_midi_text(data));
                    if (!name.empty()) track.name = std::move(name);
                } else if (type == 0x51 && length == 3) {
                    // The bytes 07 A1 20 give 500000 microseconds a quarter, which is 120 BPM.
                    const std::uint32_t usec = (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2];
                    // A zero must not enter the list, because read_midi_file divides by the first
                    // entry to get the tempo.
                    if (usec != 0) tempos.push_back({tick, usec});
                } else if (type == 0x2F) {
                    // End of track leaves the while loop, not just this branch, so bytes after it
                    // in the chunk are ignored. Its delta is already in tick and thus counts
                    // towards the track's length.
                    break;
                }
                continue;
            } else {
                return "an unknown event";
            }
        } else {
            if (running == 0) return "running status without a status byte";
            // With running status the byte just read is already the first data byte: after 90 3C
            // 64, the bytes 00 3E 64 start key 0x3E on the same channel at the same tick.
            status = running;
            data1 = byte;
        }
        const auto channel = static_cast<std::uint8_t>(status & 0x0F);
        // Reads a message's second data byte; false when the chunk has no more bytes.
        auto second = [&](std::uint8_t& out) -> bool {
            if (pos >= chunk.size()) return false;
            out = chunk[pos++] & 0x7F;
            return true;
        };
        std::uint8_t data2 = 0;
        switch (status & 0xF0) {
            case 0x80:
            case 0x90:
                if (!second(data2)) return kEndsEarly;
                track.notes.push_back({tick, channel, data1, data2, (status & 0xF0) == 0x90 && data2 != 0});
                if (++note_events > kMaxNoteEvents) return "the file has more than 1000000 notes";
                break;
            case 0xA0:
                // Key pressure is not kept, but its second byte must still be consumed, or it
                // would be taken for the next delta.
                if (!second(data2)) return kEndsEarly;
                break;
            case 0xB0:
                if (!second(data2)) return kEndsEarly;
                track.controls.push_back({tick, channel, data1, static_cast<float>(data2) / 127.0f});
                break;
            case 0xC0:
                // A program change has a single data byte, which was read above, so nothing is
                // left to skip.
                break;
            case 0xD0:
                track.controls.push_back({tick, channel, kControllerAftertouch, static_cast<float>(data1) / 127.0f});
                break;
            case 0xE0:
                if (!second(data2)) return kEndsEarly;
                // The low seven bits come first: data bytes 0 and 64 make 0 + 128 * 64 = 8192,
                // stored as 8192 / 16383, a little over 0.5.
                track.controls.push_back(
                    {tick, channel, kControllerPitchBend, static_cast<float>(data1 + 128u * data2) / 16383.0f});
                break;
        }
    }
    if (track.controls.size() > kMaxTrackControls) return "a track has more than 1000000 controller changes";
    track.final_tick = tick;
    return std::nullopt;
}

// Ticks to seconds through the tempo list (metrical) or at a fixed rate (SMPTE).
class TickClock {
public:
    // The tempos must be sorted by tick, since the unsigned differences below would wrap
    // otherwise. A positive ticks_per_second selects the fixed rate, and then the tempos and
    // ticks_per_quarter are not used.
    TickClock(std::vector<TempoEvent> tempos, double ticks_per_quarter, double ticks_per_second)
        : ticks_per_quarter_(ticks_per_quarter), ticks_per_second_(ticks_per_second) {
        if (ticks_per_second_ > 0) return;
        // Seconds at each tempo boundary, summed in order from tick 0 at 500000 us a quarter.
        double sum = 0.0;
        std::uint64_t previous = 0;
        double usec = 500000.0;
        for (const TempoEvent& t : tempos) {
            // At 480 ticks a quarter, a change to 250000 at tick 960 gets 960 / 480 * 0.5 = 1.0
            // second as its boundary.
            sum += static_cast<double>(t.tick - previous) / ticks_per_quarter_ * usec / 1000000.0;
            previous = t.tick;
            usec = t.usec_per_quarter;
            bounds_.push_back({t.tick, sum, usec});
        }
    }

    double seconds(std::uint64_t tick) const {
        if (ticks_per_second_ > 0) return static_cast<double>(tick) / ticks_per_second_;
        // The last boundary strictly below the tick rules.
        auto it = std::lower_bound(bounds_.begin(), bounds_.end(), tick,
                                   [](const Bound& b, std::uint64_t t) { return b.tick < t; });
        // No boundary before the tick: the default of 500000 microseconds a quarter still holds.
        if (it == bounds_.begin()) return static_cast<double>(tick) / ticks_per_quarter_ * 500000.0 / 1000000.0;
        const Bound& b = *std::prev(it);
        // Continuing the example, tick 1440 gives 1.0 + 480 / 480 * 0.25 = 1.25 seconds. Of
        // several changes at one tick, the last in the list is the one found here.
        return b.seconds + static_cast<double>(tick - b.tick) / ticks_per_quarter_ * b.usec / 1000000.0;
    }

private:
    // The time at which a tempo takes over, and the microseconds a quarter lasts from there on.
    struct Bound {
        std::uint64_t tick;
        double seconds;
        double usec;
    };
    double ticks_per_quarter_;
    double ticks_per_second_;
    std::vector<Bound> bounds_;
};

struct OpenNote {
    std::uint64_t tick;
    std::uint8_t velocity;
};

struct TickNote {
    std::uint64_t start, end;
    std::uint8_t channel, key, velocity;
};

// Joins starts and ends of one track at a time, oldest start first for each channel and key. One
// object serves all tracks of a file, so its queues are not rebuilt for each; pair() must
// therefore leave them empty.
class NotePairing {
public:
    // One queue for each of 16 channels times 128 keys.
    NotePairing() : queues_(2048), heads_(2048, 0) {}

    std::vector<TickNote> pair(const RawTrack& track) {
        std::vector<TickNote> notes;
        for (const RawNote& n : track.notes) {
            // Channel 9 with key 36 gives 9 * 128 + 36 = 1188; the division and remainder further
            // down undo this.
            const std::size_t q = std::size_t{n.channel} * 128 + n.key;
            if (n.start) {
                // Ended notes stay in the queue and are only passed over by heads_, so a queue is
                // empty just once in a track and enters touched_ once.
                if (queues_[q].empty()) touched_.push_back(q);
                queues_[q].push_back({n.tick, n.velocity});
            } else if (heads_[q] < queues_[q].size()) {
                // An end with no open note of its channel and key adds nothing.
                const OpenNote open = queues_[q][heads_[q]++];
                notes.push_back({open.tick, n.tick, n.channel, n.key, open.velocity});
            }
        }
        std::sort(touched_.begin(), touched_.end());
        for (std::size_t q : touched_) {
            for (std::size_t k = heads_[q]; k < queues_[q].size(); ++k) {
                const OpenNote open = queues_[q][k];
                // A note still open at the end of the track lasts until final_tick, but at least
                // one tick when it starts there.
                notes.push_back({open.tick, std::max(track.final_tick, open.tick + 1), static_cast<std::uint8_t>(q / 128),
                                 static_cast<std::uint8_t>(q % 128), open.velocity});
            }
            // Clearing only the touched queues avoids a walk over all 2048 for each track.
            queues_[q].clear();
            heads_[q] = 0;
        }
        touched_.clear();
        // Notes were added in the order of their ends, so they need sorting by start.
        std::stable_sort(notes.begin(), notes.end(), [](const TickNote& a, const TickNote& b) {
            if (a.start != b.start) return a.start < b.start;
            if (a.channel != b.channel) return a.channel < b.channel;
            return a.key < b.key;
        });
        return notes;
    }

private:
    std::vector<std::vector<OpenNote>> queues_;
    std::vector<std::size_t> heads_;
    std::vector<std::size_t> touched_;
};

void put_be16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put_be16(out, v >> 16);
    put_be16(out, v & 0xFFFF);
}
// Splits off seven bits at a time, lowest first, then writes the groups in reverse: 200 becomes
// 0x81 0x48. Five groups cover any 32-bit value, and the do loop makes zero come out as one byte.
void put_variable_length(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<std::uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) out.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80));
    out.push_back(groups[0]);
}

// The length goes before the contents, so the body must be complete, its end-of-track event
// included, when it is passed in.
void put_chunk(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& body) {
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    put_be32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

// One channel message at its absolute tick. `order` settles what comes first at the same tick, and
// `size` tells how many of the three bytes are written.
struct WriteEvent {
    std::uint32_t tick;
    std::uint8_t order;  // 0 note-off, 1 controller change, 2 note-on
    std::uint8_t bytes[3];
    std::uint8_t size;
};

// Clamps before narrowing to 32 bits, so both limits must themselves fit an unsigned 32-bit
// number.
std::uint32_t rounded_in(double value, std::int64_t low, std::int64_t high) {
    return static_cast<std::uint32_t>(std::clamp(core::saturating_cast<std::int64_t>(std::round(value)), low, high));
}

}  // namespace

// Each size check stands before the first read of the bytes it covers. From 14 bytes on, the
// subtraction of 8 cannot wrap, and a header longer than 6 bytes is skipped by its stated length.
Result<MidiFileContents> read_midi_file(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) return midi_fail(kEndsEarly);
    if (!(bytes[0] == 'M' && bytes[1] == 'T' && bytes[2] == 'h' && bytes[3] == 'd'))
        return midi_fail("not a MIDI file (no MThd header)");
    if (bytes.size() < 8) return midi_fail(kEndsEarly);
    const std::uint32_t header_length = be32(bytes, 4);
    if (header_length < 6) return midi_fail("the MIDI header is too short");
    if (bytes.size() < 14) return midi_fail(kEndsEarly);
    const std::uint32_t declared_tracks = be16(bytes, 10);
    const std::uint32_t division = be16(bytes, 12);
    if (header_length > bytes.size() - 8) return midi_fail(kEndsEarly);
    std::size_t pos = 8 + std::size_t{header_length};

    // Exactly one of the two ends up above zero, and TickClock chooses its way of counting by
    // that.
    double ticks_per_quarter = 0.0;
    double ticks_per_second = 0.0;
    if ((division & 0x8000) == 0) {
        if (division == 0) return midi_fail("the MIDI file has zero ticks per quarter note");
        ticks_per_quarter = division;
    } else {
        // The high byte is a negative frame rate: a division of 0xE728 gives -25 and 40 ticks a
        // frame, so 1000 ticks a second.
        const auto rate = static_cast<std::int8_t>(division >> 8);
        double fps = 0.0;
        switch (rate) {
            case -24: fps = 24.0; break;
            case -25: fps = 25.0; break;
            case -29: fps = 29.97; break;
            case -30: fps = 30.0; break;
            default: return midi_fail("unknown SMPTE frame rate");
        }
        const std::uint32_t ticks_per_frame = division & 0xFF;
        // Without ticks in a frame no time could be finite.
        if (ticks_per_frame == 0) return midi_fail("the MIDI file has zero ticks per frame");
        ticks_per_second = ticks_per_frame * fps;
    }

    std::vector<RawTrack> raw_tracks;
    std::vector<TempoEvent> tempos;
    std::size_t note_events = 0;
    std::uint32_t chunks = 0;
    // Fewer chunks than declared are accepted when the file ends exactly after a chunk; a chunk
    // cut short is an error.
    while (chunks < declared_tracks && pos < bytes.size()) {
        if (bytes.size() - pos < 8) return midi_fail(kEndsEarly);
        const bool is_track = bytes[pos] == 'M' && bytes[pos + 1] == 'T' && bytes[pos + 2] == 'r' && bytes[pos + 3] == 'k';
        const std::uint32_t length = be32(bytes, pos + 4);
        pos += 8;
        if (length > bytes.size() - pos) return midi_fail(kEndsEarly);
        const auto chunk = bytes.subspan(pos, length);
        pos += length;
        ++chunks;
        if (!is_track) continue;
        RawTrack track;
        if (auto e = read_track(chunk, track, tempos, note_events)) return midi_fail(*e);
        raw_tracks.push_back(std::move(track));
    }

    // Tempo changes come from several tracks and must be in time order for the clock. The stable
    // sort keeps file order among changes at one tick.
    std::stable_sort(tempos.begin(), tempos.end(), [](const TempoEvent& a, const TempoEvent& b) { return a.tick < b.tick; });
    MidiFileContents contents;
    // Must be read before the list is moved into the clock.
    contents.tempo_bpm = tempos.empty() ? 120.0 : 60000000.0 / tempos.front().usec_per_quarter;
    const TickClock clock(std::move(tempos), ticks_per_quarter, ticks_per_second);

    NotePairing pairing;
    double duration = 0.0;
    contents.tracks.reserve(raw_tracks.size());
    for (const RawTrack& raw : raw_tracks) {
        MidiFileTrack track;
        track.name = raw.name;
        const std::vector<TickNote> notes = pairing.pair(raw);
        track.notes.reserve(notes.size());
        for (const TickNote& n : notes) {
            // A start and end on the same tick still make a note of one tick.
            const std::uint64_t end = n.end <= n.start ? n.start + 1 : n.end;
            MidiNote note;
            note.start_sec = clock.seconds(n.start);
            // Taken as the difference of two clock times, so a tempo change in the middle of the
            // note is counted. The floor below keeps the duration above zero even at very fast
            // tempos.
            const double length = clock.seconds(end) - note.start_sec;
            note.duration_sec = length > 0.000001 ? length : 0.000001;
            note.key = n.key;
            note.velocity = static_cast<float>(n.velocity == 0 ? 1 : n.velocity) / 127.0f;
            note.channel = n.channel;
            duration = std::max(duration, note.start_sec + note.duration_sec);
            track.notes.push_back(note);
        }
        track.controls.reserve(raw.controls.size());
        for (const RawControl& c : raw.controls)
            track.controls.push_back({clock.seconds(c.tick), c.controller, c.value, c.channel});
        // The end of the track counts too, so silence after the last note is part of the duration.
        duration = std::max(duration, clock.seconds(raw.final_tick));
        contents.tracks.push_back(std::move(track));
    }
    contents.duration_sec = duration;
    return contents;
}

Result<std::vector<std::uint8_t>> write_midi_file(std::span<const MidiFileTrack> tracks, double tempo_bpm,
                                                  std::uint8_t numerator, std::uint8_t denominator,
                                                  MidiTextEncoding encoding) {
    if (numerator < 1 || numerator > 32 || denominator < 2 || denominator > 32 || !std::has_single_bit(denominator))
        return fail("a time signature is 1..32 notes of 1/2, 1/4, 1/8, 1/16 or 1/32");
    if (!std::isfinite(tempo_bpm) || tempo_bpm < 1.0 || tempo_bpm > 1000.0)
        return midi_fail("MIDI files are written at 1..1000 BPM");
    // The tempo track adds one to the count, and the sum must fit the header's 16 bits.
    if (tracks.size() >= 65535) return midi_fail("too many MIDI tracks");

    std::vector<std::uint8_t> out;
    out.insert(out.end(), {'M', 'T', 'h', 'd'});
    put_be32(out, 6);
    put_be16(out, 1);
    put_be16(out, static_cast<std::uint32_t>(tracks.size() + 1));
    put_be16(out, kWriteTicksPerQuarter);

    // Tempo track. Below about 3.58 BPM the quarter would outgrow the event's three bytes; such
    // tempos keep the longest quarter that fits.
    const std::uint32_t usec = rounded_in(60000000.0 / tempo_bpm, 1, 0xFFFFFF);
    // Three meta events at tick 0: tempo, time signature and end of track. The signature stores
    // the denominator as a power of two, so 8 is written as 3.
    std::vector<std::uint8_t> body = {0x00, 0xFF, 0x51, 0x03, static_cast<std::uint8_t>(usec >> 16),
                                      static_cast<std::uint8_t>(usec >> 8), static_cast<std::uint8_t>(usec),
                                      0x00, 0xFF, 0x58, 0x04, numerator,
                                      static_cast<std::uint8_t>(std::countr_zero(denominator)), 24, 8,
                                      0x00, 0xFF, 0x2F, 0x00};
    put_chunk(out, body);

    const double ticks_per_second = tempo_bpm * kWriteTicksPerQuarter / 60.0;
    // At 120 BPM a second is 1920 ticks. Negative times become tick 0 and very late ones the
    // largest tick a delta can express.
    auto to_tick = [&](double seconds) { return rounded_in(seconds * ticks_per_second, 0, kMaxVariableLength); };
    std::vector<WriteEvent> events;
    for (const MidiFileTrack& track : tracks) {
        body.clear();
        if (track.name) {
            std::string_view name_bytes;
            // Declared outside the branch because name_bytes may view it until the name has been
            // written.
            std::string encoded;
            if (encoding == MidiTextEncoding::Utf8) {
                name_bytes = core::utf8_prefix(*track.name, kMaxNameBytes);
            } else {
                const auto b = encode_midi_text(transliterate_cyrillic(*track.name, encoding), encoding);
                encoded.assign(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), kMaxNameBytes)));
                name_bytes = encoded;
            }
            body.insert(body.end(), {0x00, 0xFF, 0x03});
            put_variable_length(body, static_cast<std::uint32_t>(name_bytes.size()));
            body.insert(body.end(), name_bytes.begin(), name_bytes.end());
        }
        events.clear();
        for (const MidiNote& n : track.notes) {
            const std::uint32_t on = to_tick(n.start_sec);
            // Rounding the end time itself, not the length, lets a note that ends where another
            // starts fall on the same tick.
            std::uint32_t off = to_tick(n.start_sec + n.duration_sec);
            // Without the extra tick, the sort would put this note's end before its start, as ends
            // come first at equal ticks.
            if (off <= on) off = on + 1;
            // The remainders keep the channel inside the low four bits of the status byte and the
            // key below 128.
            const auto channel = static_cast<std::uint8_t>(n.channel % 16);
            const auto key = static_cast<std::uint8_t>(n.key % 128);
            // At least 1, because a note-on with velocity 0 would be read as a note-off.
            const auto velocity = static_cast<std::uint8_t>(rounded_in(static_cast<double>(n.velocity) * 127.0, 1, 127));
            events.push_back({on, 2, {static_cast<std::uint8_t>(0x90 + channel), key, velocity}, 3});
            events.push_back({off, 0, {static_cast<std::uint8_t>(0x80 + channel), key, 64}, 3});
        }
        for (const MidiControl& c : track.controls) {
            const std::uint32_t tick = to_tick(c.time_sec);
            const auto channel = static_cast<std::uint8_t>(c.channel % 16);
            // NaN is handled first, since std::clamp would let it through.
            const double value = std::isnan(c.value) ? 0.0 : std::clamp(static_cast<double>(c.value), 0.0, 1.0);
            if (c.controller == kControllerAftertouch) {
                // Channel aftertouch has one data byte; the trailing 0 is filler that size 2
                // leaves out.
                events.push_back({tick, 1, {static_cast<std::uint8_t>(0xD0 + channel), static_cast<std::uint8_t>(rounded_in(value * 127.0, 0, 127)), 0}, 2});
            } else if (c.controller == kControllerPitchBend) {
                // A value of 0.5 gives 8191.5, rounded to 8192, and is written as the data bytes 0
                // and 64.
                const std::uint32_t v = rounded_in(value * 16383.0, 0, 16383);
                events.push_back({tick, 1, {static_cast<std::uint8_t>(0xE0 + channel), static_cast<std::uint8_t>(v % 128), static_cast<std::uint8_t>(v / 128)}, 3});
            } else {
                events.push_back({tick, 1, {static_cast<std::uint8_t>(0xB0 + channel), static_cast<std::uint8_t>(c.controller % 128), static_cast<std::uint8_t>(rounded_in(value * 127.0, 0, 127))}, 3});
            }
        }
        // At one tick, ends go before starts so that a repeated key is released before it sounds
        // again, and controller changes go between them so that the new notes start with the new
        // values.
        std::stable_sort(events.begin(), events.end(), [](const WriteEvent& a, const WriteEvent& b) {
            if (a.tick != b.tick) return a.tick < b.tick;
            return a.order < b.order;
        });
        std::uint32_t previous = 0;
        for (const WriteEvent& e : events) {
            // The file stores distances, the first one from tick 0, which is why the events had to
            // be sorted first.
            put_variable_length(body, e.tick - previous);
            previous = e.tick;
            body.insert(body.end(), e.bytes, e.bytes + e.size);
        }
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        put_chunk(out, body);
    }
    return out;
}

}  // namespace daw::model
