/*
 * Turns the walked import into model tracks. build_project_from_cpr takes the tracks out of the
 * import and, for each, cuts overlapping audio clips in lay_clips, fits the pieces to their
 * sources in place_clips, sorts the MIDI clips and matches plug-in slots in place_plugins. The
 * import stays in use meanwhile: its counters give out clip and insert ids, and its notes collect
 * the plug-ins that could not be placed. cpr_sample_rate stands apart and just reads the import.
 */
#include "interchange/cpr_build.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <map>

#include "core/float_cast.hpp"
#include "model/time_curves.hpp"

namespace daw::interchange {

namespace m = model;

namespace {

constexpr double kSliver = 1e-9;      // shorter pieces of a cut clip are dropped
constexpr double kShortestClip = 1e-6;
// Applies to inserts alone; the instrument has its own place.
constexpr std::size_t kMaxInserts = 16;

// strong_order is total even when a start is NaN, where a plain less-than would break the ordering
// that sorting requires.
bool starts_before(const CprAudioClip& a, const CprAudioClip& b) { return std::strong_order(a.start, b.start) < 0; }

CprAudioClip piece_of(const CprAudioClip& clip, double start, double end) {
    CprAudioClip piece = clip;
    piece.start = start;
    piece.end = end;
    // Speed is timeline seconds per source second: with speed 2 and offset 3, a piece starting 4 s
    // into the clip begins at source second 5.
    piece.offset = clip.offset + (start - clip.start) / clip.speed;
    return piece;
}

// Each clip keeps what no later clip covers: the later clip lies on top. Clips are taken from
// the last to the first against the merged extents of those after them, so a track of many
// clips costs n log n rather than n squared. A clip that no later clip overlaps stays whole; the
// pieces of one that is cut are kept only when longer than a sliver.
std::vector<CprAudioClip> lay_clips(const std::vector<CprAudioClip>& clips) {
    std::vector<CprAudioClip> pieces;
    std::map<double, double> covered;  // start -> end, disjoint and merged
    for (auto clip = clips.rbegin(); clip != clips.rend(); ++clip) {
        // upper_bound passes over an extent that starts at or before the clip, yet that one may
        // still reach into it, so the step back picks it up.
        auto it = covered.upper_bound(clip->start);
        if (it != covered.begin() && std::prev(it)->second > clip->start) --it;
        bool overlapped = false;
        double cursor = clip->start;
        std::vector<CprAudioClip> own;
        // A clip 0..10 under extents 2..4 and 6..12 yields 0..2 and 4..6; the cursor then stands
        // at 12, so no tail is added.
        for (auto cover = it; cover != covered.end() && cover->first < clip->end; ++cover) {
            if (!(cover->second > clip->start)) continue;
            overlapped = true;
            if (cover->first - cursor > kSliver) own.push_back(piece_of(*clip, cursor, cover->first));
            cursor = std::max(cursor, cover->second);
        }
        if (!overlapped) own.push_back(*clip);
        else if (clip->end - cursor > kSliver) own.push_back(piece_of(*clip, cursor, clip->end));
        pieces.insert(pieces.end(), own.begin(), own.end());

        // Merge this clip's extent into the cover.
        double start = clip->start, end = clip->end;
        // Touching extents are joined as well: with 2..4 and 6..8 covered, a clip 3..6 replaces
        // both by 2..8. Merging keeps the extents disjoint, which the single step back above
        // depends on.
        auto first = covered.lower_bound(start);
        if (first != covered.begin() && std::prev(first)->second >= start) --first;
        auto last = first;
        for (; last != covered.end() && last->first <= end; ++last) {
            start = std::min(start, last->first);
            end = std::max(end, last->second);
        }
        covered.erase(first, last);
        covered.emplace(start, end);
    }
    // Pieces were gathered from the last clip to the first, so they still need ordering by start.
    std::stable_sort(pieces.begin(), pieces.end(), starts_before);
    return pieces;
}

std::vector<m::Clip> place_clips(CprImport& import, const std::vector<CprAudioClip>& clips, const SourceTable& sources) {
    std::vector<m::Clip> placed;
    for (const CprAudioClip& piece : lay_clips(clips)) {
        auto source = sources.find(piece.audio_file);
        // A clip whose file has no prepared source is left out without a note.
        if (source == sources.end()) continue;
        const double available = source->second.seconds;
        // A clamp that lets nothing through: an unreadable offset plays from the start.
        const double offset = std::isnan(piece.offset) ? 0.0 : std::clamp(piece.offset, 0.0, available);
        // The source left after the offset is scaled to timeline time: 10 s available, offset 4
        // and speed 2 leave 12 s, so a 20 s piece is cut to 12.
        double length = std::min((available - offset) * piece.speed, piece.end - piece.start);
        // std::min returns its first argument when that is NaN, so an unknown source length falls
        // back to the piece's own.
        if (std::isnan(length)) length = piece.end - piece.start;
        if (!(length > kShortestClip)) continue;
        m::Clip clip;
        // Ids are drawn after the checks, so dropped pieces use none. MIDI clips draw from the
        // same counter.
        clip.id = m::ClipId{import.next_clip_id++};
        clip.name = piece.name;
        clip.source_id = source->second.id;
        clip.timeline_start_sec = std::max(piece.start, 0.0);
        clip.source_offset_sec = offset;
        clip.duration_sec = length;
        clip.gain_db = piece.gain_db;
        clip.transpose_cents = piece.transpose;
        // The last warp point pairs source time with timeline time: a length of 12 s at speed 2
        // ends at {6, 12}.
        if (std::abs(piece.speed - 1.0) <= 1e-9) clip.warp_map = m::identity_warp_map(length);
        else clip.warp_map.points = m::CowSeq<m::WarpPoint>{{0.0, 0.0}, {length / piece.speed, length}};
        placed.push_back(std::move(clip));
    }
    return placed;
}

void place_plugins(CprImport& import, CprTrack& track, const std::vector<tools::PluginDescriptor>& catalog) {
    m::Track& t = track.track;
    std::vector<m::PluginInsert> inserts;
    for (const CprPluginSlot& slot : track.slots) {
        // Looking up first means that a plug-in that is not installed takes up no insert place.
        const tools::PluginDescriptor* found = tools::find_catalog_plugin(catalog, m::PluginFormat::Vst3, slot.guid, slot.name);
        if (!found) {
            import.notes.push_back(ImportNote::named(ImportNote::Kind::PluginNotInstalled, t.name, slot.name));
            continue;
        }
        // An instrument already set is kept and a seventeenth insert is refused; each refused slot
        // adds its own note.
        if (slot.instrument ? t.instrument.has_value() : inserts.size() >= kMaxInserts) {
            import.notes.push_back(ImportNote::named(ImportNote::Kind::TooManyPlugins, t.name));
            continue;
        }
        m::PluginInsert insert;
        insert.id = m::InsertId{import.next_insert_id++};
        // Path, id and name come from the catalog entry, not from the project's slot.
        insert.plugin = m::PluginRef{m::PluginFormat::Vst3, found->path, found->id, found->name};
        insert.bypass = slot.bypassed;
        if (slot.state) insert.state = m::PluginState(*slot.state);
        if (slot.instrument) t.instrument = std::move(insert);
        else inserts.push_back(std::move(insert));
    }
    t.inserts = m::CowList<m::PluginInsert>(std::move(inserts));
}

}  // namespace

std::uint32_t cpr_sample_rate(const CprImport& import) {
    std::map<std::uint32_t, std::size_t> counts;
    // Files that were not found have no path and do not vote.
    for (const CprAudioFile& file : import.audio_files)
        if (file.path) ++counts[core::saturating_cast<std::uint32_t>(std::round(file.sample_rate))];
    if (counts.empty()) return 48000;
    // Ascending rates: the last of the highest count is the higher rate.
    auto best = counts.begin();
    // With 44100 and 48000 counted three times each, the >= lets 48000 replace 44100.
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it->second >= best->second) best = it;
    return std::clamp<std::uint32_t>(best->first, 8000, 384000);
}

void build_project_from_cpr(CprImport& import, m::Project& project, const SourceTable& sources,
                            const std::vector<tools::PluginDescriptor>& catalog) {
    // With the tracks moved out first, the loop below can pass import on as mutable without
    // touching the list it walks.
    std::vector<CprTrack> walked = std::move(import.tracks);
    import.tracks.clear();
    std::vector<m::Track> tracks;
    tracks.reserve(walked.size());
    for (CprTrack& track : walked) {
        track.track.clips = m::CowList<m::Clip>(place_clips(import, track.audio_clips, sources));
        std::stable_sort(track.midi_clips.begin(), track.midi_clips.end(), [](const m::MidiClip& a, const m::MidiClip& b) {
            return std::strong_order(a.timeline_start_sec, b.timeline_start_sec) < 0;
        });
        track.track.midi_clips = m::CowList<m::MidiClip>(std::move(track.midi_clips));
        // Must run before the move below, as it fills the track and takes its name for the notes.
        place_plugins(import, track, catalog);
        tracks.push_back(std::move(track.track));
    }
    project.tracks = m::CowList<m::Track>(std::move(tracks));
}

}  // namespace daw::interchange
