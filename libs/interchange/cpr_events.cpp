/*
 * Reads a track's events from the archive bytes and adds audio and MIDI clips, timed in seconds,
 * to the CprTrack. read_cpr_track_event picks the reader by class name; read_audio_part calls
 * read_cpr_audio_event for each event inside the part, and that resolves its file through
 * read_cpr_audio_file. Audio files and decoded MIDI parts can be shared by several events and are
 * cached in the CprImport, which also counts muted events, fades and clips left out for pitch or
 * stretch. The tempo map must be ready beforehand, since positions become seconds at once.
 */
#include "interchange/cpr_events.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

#include "core/utf8.hpp"

namespace daw::interchange {

namespace m = model;

namespace {

// A larger count is taken as unreadable: read_cpr_audio_event then keeps pitch and stretch at 1
// and the gain at 0 dB.
constexpr std::uint32_t kMaxProperties = 64;
// In an audio event this is a 4-byte tag, a 2-byte type and an 8-byte value. The records inside a
// MIDI event have the same size and are skipped whole.
constexpr std::size_t kPropertyBytes = 14;
// Used when a clip has no AudioFile object, or when its stored rate is not finite or is below
// 1000.
constexpr double kDefaultSampleRate = 48000.0;
// Part events may share one MIDI part, so a small file can name the same long part many times
// over; past this many events gone through, further parts give no clip.
constexpr std::uint64_t kMidiEventBudget = 32'000'000;

struct EventFields {
    std::uint8_t flags = 0;
    // start is a tempo-map position in each event class. For part events length and offset are
    // positions too, while read_cpr_audio_event divides them by the sample rate, so there they
    // count samples.
    double start = 0.0, length = 0.0, offset = 0.0;
};

// The common head of the three event classes; nothing when its 26 bytes are not in the file.
std::optional<EventFields> event_fields(const CprImport& import, const CprObject& event) {
    const CprBytes in{import.archive.bytes};
    // The flag byte at 1 and the three f64 at 2, 10 and 18 end at 26, so this one check covers the
    // four dereferences below.
    if (!in.holds(event.body_start, 26)) return std::nullopt;
    return EventFields{*in.u8(event.body_start + 1), *in.f64(event.body_start + 2), *in.f64(event.body_start + 10),
                       *in.f64(event.body_start + 18)};
}

// Reads the flag byte directly, as callers test it before event_fields. A byte outside the file
// counts as not muted, and event_fields then refuses the event.
bool muted(const CprImport& import, const CprObject& event) {
    return (CprBytes{import.archive.bytes}.u8(event.body_start + 1).value_or(0) & 0x02) != 0;
}

bool has_class(const CprImport& import, CprIndex object, std::string_view cls) {
    return cpr_class_name(import.archive, object) == cls;
}

// The object named by the reference word at `offset`, when it has the class.
std::optional<CprIndex> referenced(const CprImport& import, std::uint64_t offset, std::string_view cls) {
    auto word = CprBytes{import.archive.bytes}.word(offset, import.archive.wide);
    if (!word) return std::nullopt;
    auto found = import.archive.object_map.find(*word);
    if (found == import.archive.object_map.end() || !has_class(import, found->second, cls)) return std::nullopt;
    return found->second;
}

// The earlier of two ends, or the one that is a number.
double earlier_end(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}

void read_audio_part(CprImport& import, CprTrack& track, CprIndex event) {
    const CprObject& object = import.archive.objects[event];
    auto fields = event_fields(import, object);
    // Missing fields leave part empty too, so the return below covers both failures.
    auto part = fields ? find_cpr_child(import.archive, event, "MAudioPart") : std::nullopt;
    if (!part) return;
    const double part_start = cpr_seconds_at(import.tempo_map, fields->start);
    const double part_end = cpr_seconds_at(import.tempo_map, fields->start + fields->length);
    // Where position 0 of the part's content falls on the timeline: a part at 100 with offset 20
    // puts an inner event at 30 on 110.
    const double base = fields->start - fields->offset;
    for (CprIndex audio : find_cpr_descendants(import.archive, *part, "MAudioEvent")) {
        auto clip = read_cpr_audio_event(import, audio, base);
        if (!clip) continue;
        const double end = earlier_end(clip->end, part_end);
        const double start = std::max(part_start, clip->start);
        // The negated comparison also drops a clip when either bound is NaN.
        if (!(end > start)) continue;
        // Needs the old clip->start, so it comes before the assignment below. A clip from 3 s cut
        // at 5 s with speed 2 moves its offset on by 1 s.
        if (part_start > clip->start) clip->offset += (part_start - clip->start) / clip->speed;
        clip->start = start;
        clip->end = end;
        track.audio_clips.push_back(std::move(*clip));
    }
}

// ---- MIDI

void read_midi_part(CprImport& import, CprTrack& track, CprIndex event) {
    const CprObject& object = import.archive.objects[event];
    if (muted(import, object)) {
        ++import.muted_count;
        return;
    }
    auto fields = event_fields(import, object);
    if (!fields) return;
    auto part = find_cpr_child(import.archive, event, "MMidiPart");
    // A part stored under the event is preferred; otherwise the word right after the 26-byte head
    // refers to one held elsewhere.
    if (!part) part = referenced(import, object.body_start + 26, "MMidiPart");
    if (!part || !(fields->length > 0.0)) return;
    auto name = read_cpr_string(import.archive.bytes, import.archive.objects[*part].body_start);
    if (!name) return;

    const auto& tempo = import.tempo_map;
    const double clip_start = cpr_seconds_at(tempo, fields->start);
    const double clip_end = cpr_seconds_at(tempo, fields->start + fields->length);
    if (!(clip_start < clip_end)) return;
    // Keyed by part, so events that share a part decode it once; an empty result is cached as
    // well.
    auto cached = import.midi_part_events.find(*part);
    if (cached == import.midi_part_events.end())
        cached = import.midi_part_events.emplace(*part, read_cpr_midi_events(import.archive, *part)).first;
    const std::vector<CprMidiEvent>& events = cached->second;
    // The tally rises only after this test, so the subtraction cannot wrap as long as the tally
    // starts within the budget. A part too long for what is left is skipped, while a shorter one
    // later may still fit.
    if (events.size() > kMidiEventBudget - import.midi_events_examined) return;
    import.midi_events_examined += events.size();
    m::MidiClip clip;
    clip.id = m::ClipId{import.next_clip_id++};
    clip.name = std::move(name->first);
    clip.timeline_start_sec = clip_start;
    clip.duration_sec = clip_end - clip_start;

    std::vector<m::MidiNote> notes;
    std::vector<m::MidiControl> controls;
    for (const CprMidiEvent& e : events) {
        // Moves a position within the part to the timeline: with start 100 and offset 20, position
        // 25 lands on 105, and position 15 on 95, which the window below rejects.
        const double t = e.position + fields->start - fields->offset;
        // An event up to 0.000001 early is kept and pulled to time 0 below; one exactly on the end
        // is left out.
        if (!(fields->start - 0.000001 <= t && t < fields->start + fields->length)) continue;
        const double time = std::max(cpr_seconds_at(tempo, t) - clip_start, 0.0);
        const auto seven_bit = [](std::uint8_t v) { return std::min<std::uint8_t>(v, 127); };
        switch (e.status & 0xF0) {
            case 0x90: {
                // By MIDI convention a note-on with velocity 0 is a release; the notes carry their
                // own lengths, so it adds nothing.
                if (e.data2 == 0) break;
                // The end goes through the tempo map itself, so tempo changes during the note
                // count. The duration is then cut at the clip's end and kept at 0.000001 s or
                // more.
                const double end = cpr_seconds_at(tempo, t + std::max(e.length, 0.0)) - clip_start - time;
                const double duration = std::max(std::min(end, clip.duration_sec - time), 0.000001);
                notes.push_back({time, duration, seven_bit(e.data1), seven_bit(e.data2) / 127.0f, e.channel});
                break;
            }
            case 0xB0: controls.push_back({time, seven_bit(e.data1), seven_bit(e.data2) / 127.0f, e.channel}); break;
            case 0xD0: controls.push_back({time, m::kControllerAftertouch, seven_bit(e.data1) / 127.0f, e.channel}); break;
            case 0xE0: {
                // Two 7-bit halves, data2 the upper: 0 with 64 gives 8192, about 0.5 after
                // scaling, and 127 with 127 gives 16383, which is 1. The remainders keep larger
                // bytes in range.
                const unsigned bend = (e.data2 * 128u) % 16384u + e.data1 % 128u;
                controls.push_back({time, m::kControllerPitchBend, static_cast<float>(bend / 16383.0), e.channel});
                break;
            }
            default: break;
        }
    }
    // Stable sorting keeps events at the same time in their stored order, which for controllers
    // decides the value that stands last.
    std::stable_sort(notes.begin(), notes.end(), [](const m::MidiNote& a, const m::MidiNote& b) { return a.start_sec < b.start_sec; });
    std::stable_sort(controls.begin(), controls.end(),
                     [](const m::MidiControl& a, const m::MidiControl& b) { return a.time_sec < b.time_sec; });
    clip.notes = m::CowSeq<m::MidiNote>(std::move(notes));
    clip.controls = m::CowSeq<m::MidiControl>(std::move(controls));
    track.midi_clips.push_back(std::move(clip));
}

// ---- audio files

bool is_file(const std::filesystem::path& path) {
    // The error_code form returns false for a path that cannot be examined, instead of throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// Walks the variable-length event records of a part. No event count bounds the loop: reading stops
// at the first record that does not parse or fit, and the events before it are kept.
std::vector<CprMidiEvent> read_cpr_midi_events(const CprArchive& archive, CprIndex part) {
    const CprObject& object = archive.objects[part];
    const CprBytes in{archive.bytes};
    auto name = read_cpr_string(archive.bytes, object.body_start);
    if (!name) return {};
    const std::uint64_t q = name->second + (archive.wide ? 8 : 0);
    // A zero in the u32 at q + 12 gives no events; the byte at q + 16 is the number of object
    // heads to pass over.
    if (!in.holds(q, 17) || in.u32(q + 12) == 0u) return {};
    std::uint64_t at = q + 17;
    for (unsigned heads = *in.u8(q + 16); heads > 0; --heads) {
        // Each head is skipped by its own reported end. If one cannot be read, the start of the
        // events is unknown and the part yields none.
        auto head = peek_cpr_object_head(archive, at, object.end);
        if (!head) return {};
        at = head->end;
    }
    std::vector<CprMidiEvent> events;
    for (;;) {
        auto status = in.u8(at, object.end);
        auto position = in.f64(at + 1, object.end);
        auto records = in.u16(at + 16, object.end);
        // A status byte has its high bit set, so a clear bit ends the walk. Once records has a
        // value, the bytes up to at + 17 exist, which the unchecked reads below rely on.
        if (!status || (*status & 0x80) == 0 || !position || !std::isfinite(*position) || !records) break;
        CprMidiEvent event{*status, *position, static_cast<std::uint8_t>(*in.u8(at + 9) & 0x0F), *in.u8(at + 10),
                           *in.u8(at + 11), 0.0};
        // 18 fixed bytes and 14 for each record: two records put next 46 bytes on.
        std::uint64_t next = at + 18 + kPropertyBytes * *records;
        // A note-on carries 25 more bytes, of which the first 8 are its length; a length that is
        // not finite becomes 0.
        if ((*status & 0xF0) == 0x90) {
            if (!in.holds(next, 25, object.end)) break;
            const double length = *in.f64(next);
            event.length = std::isfinite(length) ? length : 0.0;
            next += 25;
        }
        if (*status >= 0xF0) {
            auto length = in.u32(next + 4, object.end);
            if (!length) break;
            // Widening before the addition keeps a length near the 32-bit maximum from wrapping.
            next += 8 + std::uint64_t{*length};
        }
        // next is at least 18 past at, so the loop always advances. An event whose records or
        // payload run past the part is dropped here.
        if (!in.holds(at, next - at, object.end)) break;
        events.push_back(event);
        at = next;
    }
    return events;
}

std::optional<std::size_t> read_cpr_audio_file(CprImport& import, CprIndex clip) {
    const std::uint64_t key = import.archive.objects[clip].key;
    // Failures are cached as well as indexes, so a clip known to have no usable file entry is not
    // searched again.
    if (auto known = import.clip_map.find(key); known != import.clip_map.end()) return known->second;
    std::optional<std::size_t> result;
    if (auto fn_path = find_cpr_child(import.archive, clip, "FNPath")) {
        const CprObject& object = import.archive.objects[*fn_path];
        const auto bytes = import.archive.bytes;
        auto file = read_cpr_string(bytes, object.body_start);
        std::optional<std::pair<std::string, std::uint64_t>> folder;
        if (file) {
            // The file name is followed by 4 skipped bytes, three strings that are passed over, 6
            // more bytes and then the folder.
            std::uint64_t at = file->second + 4;
            bool readable = true;
            for (int i = 0; i < 3 && readable; ++i) {
                auto unused = read_cpr_string(bytes, at);
                readable = unused.has_value();
                if (unused) at = unused->second;
            }
            if (readable) folder = read_cpr_string(bytes, at + 6);
        }
        if (folder && folder->second <= object.end && !file->first.empty()) {
            double rate = kDefaultSampleRate;
            auto audio = find_cpr_descendants(import.archive, clip, "AudioFile");
            if (!audio.empty()) {
                auto stored = CprBytes{bytes}.f32(import.archive.objects[audio.front()].body_start + 14);
                if (stored && std::isfinite(*stored) && *stored >= 1000.0f) rate = *stored;
            }
            const std::filesystem::path name = file->first;
            const std::filesystem::path candidates[] = {std::filesystem::path(folder->first) / name,
                                                        import.folder / "Audio" / name, import.folder / name};
            // The order decides when several exist: the stored folder, "Audio" under
            // import.folder, then import.folder itself. If none is a file, the stored location is
            // listed without a path, so its display name remains.
            const auto found = std::find_if(std::begin(candidates), std::end(candidates), is_file);
            const std::filesystem::path& chosen = found != std::end(candidates) ? *found : candidates[0];
            // Clips that resolve to the same path share one entry, with the rate of the first. The
            // size passed here is the index that push_back fills next.
            auto [entry, added] = import.path_map.try_emplace(chosen, import.audio_files.size());
            if (added)
                import.audio_files.push_back(CprAudioFile{
                    core::display_path(chosen),
                    found != std::end(candidates) ? std::optional<std::filesystem::path>(chosen) : std::nullopt, rate});
            result = entry->second;
        }
    }
    import.clip_map[key] = result;
    return result;
}

// base is added to the event's start: 0 for an event directly on a track, the part's origin for
// one inside a part. Nothing comes back for a muted event, an unresolved clip or file, a pitch or
// stretch out of range, or an empty span.
std::optional<CprAudioClip> read_cpr_audio_event(CprImport& import, CprIndex event, double base) {
    const CprArchive& archive = import.archive;
    const CprObject& object = archive.objects[event];
    if (muted(import, object)) {
        ++import.muted_count;
        return std::nullopt;
    }
    auto fields = event_fields(import, object);
    if (!fields) return std::nullopt;
    const std::uint64_t clip_at = object.body_start + 26;
    // The clip object may be stored in place after the head or just named there by a reference
    // word; its class is checked either way.
    auto clip = cpr_object_at(archive, clip_at, object.end);
    if (clip && !has_class(import, *clip, "PAudioClip")) clip.reset();
    if (!clip) clip = referenced(import, clip_at, "PAudioClip");
    if (!clip) return std::nullopt;
    auto file = read_cpr_audio_file(import, *clip);
    if (!file) return std::nullopt;
    const double rate = import.audio_files[*file].sample_rate;

    const CprObject& clip_object = archive.objects[*clip];
    // An in-place clip has its body beyond clip_at and ends within the event, and the properties
    // follow it. Otherwise they follow the reference word.
    const bool inline_clip = clip_object.body_start > clip_at && clip_object.end <= object.end;
    const std::uint64_t properties = inline_clip ? clip_object.end : clip_at + archive.word_size();

    for (CprIndex child : object.children) {
        const std::string& cls = cpr_class_name(archive, child);
        if (cls == "MFade" || cls == "MFadeIn" || cls == "MFadeOut") {
            ++import.fades_count;
            // One is enough: the count is of events with fades, not of fades.
            break;
        }
    }

    double pitch = 1.0, stretch = 1.0;
    std::optional<float> gain_db;
    const CprBytes in{archive.bytes};
    auto count = in.u32(properties);
    if (count && *count <= kMaxProperties && in.holds(properties + 4, kPropertyBytes * *count)) {
        for (std::uint32_t i = 0; i < *count; ++i) {
            const std::uint64_t at = properties + 4 + kPropertyBytes * i;
            const double value = *in.f64(at + 6);
            // A value of another type or outside 0.001 to 1000 is ignored, which also keeps the
            // log2 of the pitch finite.
            if (*in.u16(at + 4) != 4 || !std::isfinite(value) || value < 0.001 || value > 1000.0) continue;
            if (std::memcmp(in.bytes.data() + at, "FtiP", 4) == 0) pitch = value;
            else if (std::memcmp(in.bytes.data() + at, "FrtS", 4) == 0) stretch = value;
        }
        // The gain comes after the properties: 28 bytes, a string, 4 bytes, then a linear factor.
        // If it cannot be read, the clip keeps 0 dB.
        if (auto text = read_cpr_string(archive.bytes, properties + 4 + kPropertyBytes * *count + 28)) {
            auto factor = in.f32(text->second + 4, object.end);
            // The floor of 0.000001 keeps the logarithm finite: a factor of 0 gives -120 dB, 0.5
            // about -6.02 dB and 1 gives 0 dB.
            if (factor && std::isfinite(*factor) && *factor >= 0.0f)
                gain_db = static_cast<float>(std::clamp(20.0 * std::log10(std::max<double>(*factor, 0.000001)), -120.0, 24.0));
        }
    }
    // In cents, rounded to a thousandth: a pitch of 1.5 gives 701.955, and 2 gives 1200, which is
    // still accepted.
    const double transpose = std::round(std::log2(pitch) * 1200.0 * 1000.0) / 1000.0;
    if (std::abs(transpose) > 1200.0 || stretch < 0.5 || stretch > 2.0) {
        ++import.stretched_count;
        return std::nullopt;
    }

    CprAudioClip result;
    result.start = cpr_seconds_at(import.tempo_map, base + fields->start);
    // The length is in samples, so it does not follow the tempo: 96000 at 48000 Hz last 2 s.
    result.end = result.start + fields->length / rate;
    if (!(result.start < result.end) || !std::isfinite(result.start)) return std::nullopt;
    if (auto name = read_cpr_string(archive.bytes, clip_object.body_start)) result.name = std::move(name->first);
    result.audio_file = *file;
    // Dividing by the stretch brings the offset back to source seconds: 96000 samples at 48000 Hz
    // and stretch 2 give 1 s.
    result.offset = fields->offset / rate / stretch;
    result.speed = stretch;
    result.transpose = transpose;
    result.gain_db = gain_db.value_or(0.0f);
    return result;
}

// Classes other than the three handled here are passed over without a count or a note.
void read_cpr_track_event(CprImport& import, CprTrack& track, CprIndex event) {
    const std::string& cls = cpr_class_name(import.archive, event);
    if (cls == "MAudioPartEvent") {
        read_audio_part(import, track, event);
    } else if (cls == "MMidiPartEvent") {
        read_midi_part(import, track, event);
    } else if (cls == "MAudioEvent") {
        // The position of an event directly on the track is already a timeline position, hence a
        // base of 0.
        if (auto clip = read_cpr_audio_event(import, event, 0.0)) track.audio_clips.push_back(std::move(*clip));
    }
}

}  // namespace daw::interchange
