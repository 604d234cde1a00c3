/*
 * Walks the object tree from the root's track list and fills one CprImport, the state shared by
 * the readers here. Tempo map, time signature and colour table are read before the tracks, because
 * clip times depend on the map and track colours are indexes into the table. read_cpr_tracks and
 * read_folder call each other to descend nested folders; read_track hands events to
 * read_cpr_track_event and mixer values to read_cpr_channel. Notes on what is left behind are
 * added on the spot or from counters totalled at the end.
 */
#include "interchange/cpr_walk.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "interchange/cpr_events.hpp"
#include "script/errors.hpp"

namespace daw::interchange {

namespace m = model;

namespace {

constexpr std::uint32_t kMaxTempoEvents = 100000;
constexpr std::uint32_t kMaxColours = 256;
// Stride of one tempo event: an f32 of seconds per beat at 0, an f64 position at 12 and a u16 ramp
// flag at 20, which ends exactly at 22.
constexpr std::size_t kTempoEventBytes = 22;
constexpr std::uint64_t kColourWindow = 256;
constexpr std::uint8_t kColourPattern[] = {0x62, 0x72, 0x61, 0x46, 0x00, 0x01};

using Kind = CprValue::Kind;

const CprObject& object_of(const CprImport& import, CprIndex index) { return import.archive.objects[index]; }

std::optional<std::string> string_at(const CprImport& import, std::uint64_t offset) {
    auto read = read_cpr_string(import.archive.bytes, offset);
    if (!read) return std::nullopt;
    return std::move(read->first);
}

// Duration of the stretch from point `at` of the map to position x (ticks).
double stretch_seconds(const std::vector<CprTempoPoint>& map, std::size_t at, double x) {
    const CprTempoPoint& a = map[at];
    const double beats = (x - a.position) / kCprTicksPerBeat;
    if (a.ramp && at + 1 < map.size()) {
        const CprTempoPoint& n = map[at + 1];
        // Equal tempos would make the slope zero and equal positions would make it infinite, so
        // both fall through to the constant-tempo formula.
        if (std::abs(n.tempo - a.tempo) > 1e-9 && a.position < n.position) {
            // Slope in BPM per beat. The time is the integral of 60 / tempo over the beats, hence
            // the logarithm: gliding from 120 to 60 BPM over 1920 ticks (4 beats) gives a slope of
            // -15 and ln(0.5) * 60 / -15 = 2.77 seconds, against 2 seconds at a steady 120.
            const double slope = (n.tempo - a.tempo) / ((n.position - a.position) / kCprTicksPerBeat);
            return std::log((beats * slope + a.tempo) / a.tempo) * 60.0 / slope;
        }
    }
    return beats * 60.0 / a.tempo;
}

// ---- tempo, time signature, colours

void read_tempo(CprImport& import, CprIndex list) {
    auto events = find_cpr_descendants(import.archive, list, "MTempoTrackEvent");
    // Without a tempo event the default map, one point at 120 BPM, stays in place.
    if (events.empty()) return;
    const CprBytes in{import.archive.bytes};
    const std::uint64_t body = object_of(import, events.front()).body_start;
    auto count = in.u32(body);
    if (!count) return;
    const std::uint64_t n = std::min(*count, kMaxTempoEvents);
    const std::uint64_t first = body + 4;
    // This check also covers the unguarded dereferences in the loop below; a list cut short is
    // dropped whole.
    if (!in.holds(first, n * kTempoEventBytes)) return;  // every promised event must be there

    std::vector<CprTempoPoint> points;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t at = first + i * kTempoEventBytes;
        // Events store seconds per beat, so 0.5 becomes 120 BPM.
        const double tempo = 60.0 / static_cast<double>(*in.f32(at));
        const double position = *in.f64(at + 12);
        // Written as a negated range so that a NaN tempo fails too; a stored zero gives infinity
        // and is also skipped. One bad event does not discard the others.
        if (!(tempo >= 1.0 && tempo <= 10000.0) || !std::isfinite(position)) continue;
        points.push_back({std::max(position, 0.0), 0.0, tempo, *in.u16(at + 20) != 0});
    }
    const std::uint64_t behind = first + n * kTempoEventBytes;
    // The fixed tempo and its switch follow the events directly. Unlike the events, this value is
    // already in BPM.
    const std::optional<float> fixed = in.f32(behind);
    const bool fixed_valid = fixed && std::isfinite(*fixed) && *fixed > 0.0f;
    const bool fixed_on = in.u16(behind + 4) == 1;

    // With the switch on, the fixed tempo replaces the whole list, and no note on tempo changes is
    // made.
    if (fixed_on && fixed_valid) {
        import.tempo_map = {CprTempoPoint{0.0, 0.0, *fixed, false}};
        return;
    }
    if (points.empty()) {
        import.tempo_map = {CprTempoPoint{0.0, 0.0, fixed_valid ? static_cast<double>(*fixed) : 120.0, false}};
        return;
    }
    // Stable, so events at the same position keep their file order and the later one governs from
    // there on, see cpr_seconds_at.
    std::stable_sort(points.begin(), points.end(),
                     [](const CprTempoPoint& a, const CprTempoPoint& b) { return a.position < b.position; });
    // The map has to begin at tick 0 with time 0; the first tempo is stretched back to cover any
    // gap before it.
    points.front().position = 0.0;
    // Each time builds on the one before, so this needs the sorted order: at 120 BPM, a second
    // point at tick 960 lies 2 beats on, at 1.0 second.
    for (std::size_t i = 1; i < points.size(); ++i)
        points[i].time = points[i - 1].time + stretch_seconds(points, i - 1, points[i].position);
    // The first tempo is the one the project keeps. Clip times still follow the full map, so the
    // note is only needed when some point differs from it by more than 0.001 BPM.
    const double kept = points.front().tempo;
    if (std::any_of(points.begin(), points.end(), [&](const CprTempoPoint& p) { return std::abs(p.tempo - kept) > 0.001; }))
        import.notes.push_back(ImportNote::tempo_changes(std::round(kept * 1000.0) / 1000.0));
    import.tempo_map = std::move(points);
}

void read_time_signature(CprImport& import, CprIndex list) {
    auto events = find_cpr_descendants(import.archive, list, "MSignatureTrackEvent");
    if (events.empty()) return;
    const CprBytes in{import.archive.bytes};
    const std::uint64_t body = object_of(import, events.front()).body_start;
    // A missing count is treated like an empty list. Only the first signature of the list is read.
    if (in.u32(body).value_or(0) == 0) return;
    auto numerator = in.u16(body + 8);
    auto denominator = in.u16(body + 10);
    if (!numerator || !denominator) return;
    // The denominator must be a power of two; a value outside these limits is ignored without a
    // note and the default signature stays.
    if (*numerator < 1 || *numerator > 64 || !std::has_single_bit(*denominator)) return;
    // A denominator of 256 or more does not fit the byte and is offered as 0. The note below gets
    // the values as read, not the narrowed ones.
    const m::TimeSignature offered{static_cast<std::uint8_t>(*numerator),
                                   static_cast<std::uint8_t>(*denominator > 255 ? 0 : *denominator)};
    if (m::check_time_signature(offered)) import.time_signature = offered;
    else import.notes.push_back(ImportNote::time_signature(*numerator, *denominator));
}

void read_colours(CprImport& import, CprIndex root) {
    auto set = find_cpr_child(import.archive, root, "UColorSet");
    if (!set) return;
    const CprObject& object = object_of(import, *set);
    const CprBytes in{import.archive.bytes};
    auto name = read_cpr_string(in.bytes, object.body_start);
    if (!name) return;
    auto count = in.u32(name->second);
    if (!count) return;
    std::uint64_t at = name->second + 4;
    for (std::uint32_t i = 0; i < std::min(*count, kMaxColours); ++i) {
        auto entry = read_cpr_string(in.bytes, at);
        // Entries are a string followed by four bytes, the last three being red, green and blue.
        // Reading stops at the first incomplete entry rather than skipping it, which keeps the
        // indexes of the colours already read correct.
        if (!entry || !in.holds(entry->second, 4, object.end)) return;
        const std::uint8_t* rgb = in.bytes.data() + entry->second + 1;
        import.colours.push_back(m::Color{rgb[0], rgb[1], rgb[2]});
        at = entry->second + 4;
    }
}

// The colour index behind the pattern, searched in the first 256 bytes from `from`.
void search_colour(const CprImport& import, m::Track& track, std::uint64_t from, std::uint64_t to) {
    const CprBytes in{import.archive.bytes};
    // The offsets are unsigned, so a reversed range would wrap to a huge window in the subtraction
    // below.
    if (to < from) return;
    const std::uint64_t window = std::min(to - from, kColourWindow);
    if (window < sizeof(kColourPattern) || !in.holds(from, window)) return;
    const std::uint8_t* bytes = in.bytes.data() + from;
    for (std::uint64_t i = 0; i + sizeof(kColourPattern) <= window; ++i) {
        if (std::memcmp(bytes + i, kColourPattern, sizeof(kColourPattern)) != 0) continue;
        auto index = in.u64(from + i + sizeof(kColourPattern));
        // An index beyond the table leaves the default colour. The first match ends the search
        // either way.
        if (index && *index < import.colours.size()) track.color = import.colours[*index];
        return;
    }
}

// ---- tracks

std::string list_node_name(const CprImport& import, CprIndex entry, std::string fallback) {
    auto node = find_cpr_child(import.archive, entry, "MListNode");
    if (!node) return fallback;
    return string_at(import, object_of(import, *node).body_start).value_or(std::move(fallback));
}

// A counted object list behind a name string: complete, or the holder's children instead.
std::vector<CprIndex> counted_entries(const CprImport& import, CprIndex holder, std::uint64_t skip, std::uint64_t count_at,
                                      std::uint64_t list_at) {
    const CprObject& object = object_of(import, holder);
    const CprBytes in{import.archive.bytes};
    auto name = read_cpr_string(in.bytes, object.body_start);
    if (name) {
        const std::uint64_t q = name->second + skip;
        // Holding list_at bytes also covers the count, which ends there for both callers: 14 + 4 =
        // 18 for track lists and 12 + 4 = 16 for list nodes.
        if (in.holds(q, list_at)) {
            const std::uint32_t count = *in.u32(q + count_at);
            CprObjectList list = read_cpr_object_list(import.archive, q + list_at, count, object.end);
            // A list that yields fewer objects than its count is not used in part; the children
            // recorded by the parser stand in for it.
            if (list.read == count) return list.objects;
        }
    }
    return object.children;
}

// Adds the folder first and its contents behind it, so a parent precedes its children in
// import.tracks and has the lower id.
void read_folder(CprImport& import, CprIndex entry, std::optional<m::TrackId> folder) {
    auto list = find_cpr_child(import.archive, entry, "MTrackList");
    if (!list) return;
    const m::TrackId id{import.next_track_id++};
    CprTrack track;
    track.track = m::track_new_owned_name(id, string_at(import, object_of(import, *list).body_start).value_or(""));
    track.track.parent = folder;
    // A track can only lie in a folder track, so the folder must say what it is.
    track.track.folder = true;
    search_colour(import, track.track, object_of(import, *list).end, object_of(import, entry).end);
    import.tracks.push_back(std::move(track));
    // Kept as an index because reading the contents can grow the vector and move its elements.
    const std::size_t position = import.tracks.size() - 1;
    read_cpr_tracks(import, *list, id);
    if (import.tracks.size() == position + 1) {  // empty folders are not imported
        import.tracks.pop_back();
        // Nothing was added, so any inner folders have already given their ids back and this one
        // was the last taken. A folder holding only empty folders disappears the same way.
        --import.next_track_id;
    }
}

// The name is set before the channel is read, because the notes made in read_cpr_channel quote it.
void read_track(CprImport& import, CprIndex entry, std::optional<m::TrackId> folder) {
    const m::TrackId id{import.next_track_id++};
    CprTrack track;
    track.track = m::track_new_owned_name(id, list_node_name(import, entry, "Track"));
    track.track.parent = folder;
    if (auto node = find_cpr_child(import.archive, entry, "MListNode")) {
        search_colour(import, track.track, object_of(import, *node).end, object_of(import, entry).end);
        // Wide archives have 8 more bytes between the name and the counted list.
        const std::uint64_t wide_skip = import.archive.wide ? 8 : 0;
        for (CprIndex event : counted_entries(import, *node, wide_skip, 12, 16)) read_cpr_track_event(import, track, event);
    }
    std::optional<CprIndex> channel;
    // The first class found in this order supplies the channel; without one, the mixer values keep
    // their defaults.
    for (const char* cls : {"MAudioTrack", "MInstrumentTrack", "MMidiTrack"})
        if (!channel) channel = find_cpr_child(import.archive, entry, cls);
    if (channel) {
        const CprObject& object = object_of(import, *channel);
        if (auto list = read_cpr_attribute_list(import.archive.bytes, object.body_start + 2, object.end))
            read_cpr_channel(import, track, list->members);
    }
    import.tracks.push_back(std::move(track));
}

// Only adds the stored marker count to the total, which read_cpr_root reports in one note; the
// markers themselves are not read.
void count_markers(CprImport& import, CprIndex entry) {
    auto node = find_cpr_child(import.archive, entry, "MListNode");
    if (!node) return;
    const CprBytes in{import.archive.bytes};
    auto name = read_cpr_string(in.bytes, object_of(import, *node).body_start);
    if (!name) return;
    const std::uint64_t q = name->second + (import.archive.wide ? 8 : 0);
    if (in.holds(q, 16)) import.marker_count += *in.u32(q + 12);
}

// ---- channel values

std::optional<double> member_number(const CprMembers& members, std::string_view name) {
    for (const CprMember& member : members) {
        // The first member of this name decides: if it is not a number the result is empty, even
        // if another of the same name follows.
        if (member.name != name) continue;
        if (member.value.kind == Kind::Float) return member.value.number;
        if (member.value.kind == Kind::Integer) return static_cast<double>(member.value.integer);
        return std::nullopt;
    }
    return std::nullopt;
}

// Fader value to decibels in three pieces that meet at their borders: 18688 gives gain 0.5 (about
// -6 dB), 25856 gives 1.0 (0 dB) and 32767 gives 2.0 (about +6 dB). Below 18688 the gain falls
// with the square of the value.
float volume_db(double v) {
    // Zero has no logarithm, so it maps to the -120 dB floor, as do negative, NaN and infinite
    // values.
    if (!(v > 0.0) || !std::isfinite(v)) return -120.0f;
    double gain = 0.0;
    if (v >= 25856.0) gain = (v - 25856.0) / 6911.0 + 1.0;
    else if (v >= 18688.0) gain = (v - 11520.0) / 14336.0;
    else gain = (v / 18688.0) * (v / 18688.0) * 0.5;
    return static_cast<float>(std::clamp(20.0 * std::log10(gain), -120.0, 24.0));
}

bool any_band_enabled(const CprMembers& eq) {
    const auto* bands = cpr_member_lists(eq, "Band");
    if (!bands) return false;
    return std::any_of(bands->begin(), bands->end(),
                       [](const CprMembers& band) { return cpr_member_integer(band, "Enable") == 1; });
}

}  // namespace

void read_cpr_channel(CprImport& import, CprTrack& track, const CprMembers& channel) {
    m::Track& t = track.track;
    if (const CprMembers* volume = cpr_member_list(channel, "Volume"))
        if (auto value = member_number(*volume, "Value")) t.gain_db = volume_db(*value);
    if (const CprMembers* panner = cpr_member_list(channel, "Panner"))
        if (const CprValue* blob = cpr_member(*panner, "audioComponent", Kind::Bytes); blob && blob->bytes.size() >= 4) {
            // The first four bytes of the blob are a little-endian float, put together from the
            // highest byte down so that the host's byte order does not matter.
            std::uint32_t bits = 0;
            for (int i = 3; i >= 0; --i) bits = (bits << 8) | blob->bytes[static_cast<std::size_t>(i)];
            const float u = std::bit_cast<float>(bits);
            // Moves 0..1 to -1..1: 0.5 is the centre and 0.75 becomes 0.5 to the right.
            if (std::isfinite(u)) t.pan = std::clamp(2.0f * u - 1.0f, -1.0f, 1.0f);
        }
    // Bit 0 is mute and bit 1 is solo, so 3 sets both. Without the member both switches keep their
    // defaults.
    if (auto solo = cpr_member_integer(channel, "SoloFlag")) {
        t.muted = (*solo & 1) != 0;
        t.soloed = (*solo & 2) != 0;
    }

    if (const CprMembers* inserts = cpr_member_list(channel, "InsertFolder"))
        if (const auto* slots = cpr_member_lists(*inserts, "Slot"))
            for (const CprMembers& slot : *slots)
                if (auto read = read_cpr_plugin_slot(slot, false)) track.slots.push_back(std::move(*read));
    if (const CprMembers* synth = cpr_member_list(channel, "Synth Slot"))
        if (auto read = read_cpr_plugin_slot(*synth, true)) track.slots.push_back(std::move(*read));

    if (const CprMembers* eq = cpr_member_list(channel, "EQ"))
        if (cpr_member_integer(*eq, "Bypass") != 1 && any_band_enabled(*eq))
            import.notes.push_back(ImportNote::named(ImportNote::Kind::ForeignBuiltIn, t.name, "EQ"));
    if (const CprMembers* strip = cpr_member_list(channel, "StripFolder"))
        if (const auto* slots = cpr_member_lists(*strip, "Slot"))
            for (const CprMembers& slot : *slots) {
                const CprMembers* plugin = cpr_member_list(slot, "Plugin");
                const CprValue* name = plugin ? cpr_member(*plugin, "Plugin Name", Kind::String) : nullptr;
                // Strip modules that are unnamed or not switched on get no note.
                if (!name || cpr_member_integer(slot, "State") != 1) continue;
                const CprValue* is_a = cpr_member(slot, "Plugin isA", Kind::String);
                if (is_a && is_a->text == "VstCtrlEQ") continue;
                import.notes.push_back(ImportNote::named(ImportNote::Kind::ForeignBuiltIn, t.name, name->text));
            }
    if (const CprMembers* sends = cpr_member_list(channel, "SendFolder"))
        if (const auto* slots = cpr_member_lists(*sends, "Slot"))
            for (const CprMembers& slot : *slots) {
                const CprMembers* output = cpr_member_list(slot, "Output");
                if (output && cpr_member_integer(*output, "Value").value_or(0) != 0) {
                    import.notes.push_back(ImportNote::named(ImportNote::Kind::SendsNotCarried, t.name));
                    // One note per track is enough, however many sends have an output.
                    break;
                }
            }
}

CprImport new_cpr_import(CprArchive archive, std::filesystem::path folder) {
    CprImport import;
    import.archive = std::move(archive);
    import.folder = std::move(folder);
    return import;
}

// The map must hold at least one point. A position exactly on a point belongs to that point: with
// points at 0 and 960, tick 960 uses the second and tick 959 the first.
double cpr_seconds_at(const std::vector<CprTempoPoint>& tempo_map, double position) {
    // The last point at or before the position; the first when it lies before every point.
    auto after = std::upper_bound(tempo_map.begin(), tempo_map.end(), position,
                                  [](double x, const CprTempoPoint& p) { return x < p.position; });
    const std::size_t at = after == tempo_map.begin() ? 0 : static_cast<std::size_t>(after - tempo_map.begin()) - 1;
    return tempo_map[at].time + stretch_seconds(tempo_map, at, position);
}

void read_cpr_tracks(CprImport& import, CprIndex list, std::optional<m::TrackId> folder) {
    // Track lists have no extra bytes after the name, in wide archives either. Entries of a class
    // not named below are passed over without a note.
    for (CprIndex entry : counted_entries(import, list, 0, 14, 18)) {
        const std::string& cls = cpr_class_name(import.archive, entry);
        if (cls == "MFolderTrack") {
            read_folder(import, entry, folder);
        } else if (cls == "MAudioTrackEvent" || cls == "MMidiTrackEvent" || cls == "MInstrumentTrackEvent" ||
                   cls == "MSamplerTrackEvent") {
            read_track(import, entry, folder);
        } else if (cls == "MVCATrackEvent" || cls == "MFXChannelTrackEvent" || cls == "MGroupChannelTrackEvent") {
            import.notes.push_back(ImportNote::named(ImportNote::Kind::BusChannel, list_node_name(import, entry, "?")));
        } else if (cls == "MMarkerTrackEvent") {
            count_markers(import, entry);
        }
    }
}

script::AppResult<void> read_cpr_root(CprImport& import) {
    const CprArchive& archive = import.archive;
    auto root = find_cpr_child(archive, archive.arrangement, "MRoot");
    auto list = root ? find_cpr_child(archive, *root, "MTrackList") : std::nullopt;
    // The only failure of the walk; the readers after it simply return when something cannot be
    // read.
    if (!list) return script::invalid("the Cubase project has no tracks");
    read_tempo(import, *list);
    read_time_signature(import, *list);
    read_colours(import, *root);
    read_cpr_tracks(import, *list, std::nullopt);
    using K = ImportNote::Kind;
    // Totals are complete only once the tracks have been read; a zero total makes no note.
    for (auto [kind, count] : {std::pair{K::MutedClips, import.muted_count}, {K::StretchedClips, import.stretched_count},
                               {K::Fades, import.fades_count}, {K::UnreadMarkers, import.marker_count}})
        if (count != 0) import.notes.push_back(ImportNote::counted(kind, count));
    return {};
}

}  // namespace daw::interchange
