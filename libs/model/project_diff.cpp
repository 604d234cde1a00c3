#include "model/project_diff.hpp"

#include <unordered_set>

namespace daw::model {
namespace {

// Lists of equal length compared where their trees differ.
template <class T, class Same>
bool same_elements(const CowList<T>& a, const CowList<T>& b, Same same) {
    if (a.size() != b.size()) return false;
    if (a.shares_with(b)) return true;
    bool equal = true;
    a.for_each_difference(b, [&](std::size_t i) {
        if (equal && !same(a[i], b[i])) equal = false;
    });
    return equal;
}

template <class T>
bool same_elements(const CowList<T>& a, const CowList<T>& b) {
    return same_elements(a, b, [](const T& x, const T& y) { return x == y; });
}

// Empties both when they are one shared list, so that the record holding them compares the rest.
template <class List>
void drop_shared(List& a, List& b) {
    if (a.shares_with(b) || (a.empty() && b.empty())) {
        a.clear();
        b.clear();
    }
}

bool same_automation(const Track& a, const Track& b) {
    if (a.automation.size() != b.automation.size()) return false;
    for (auto x = a.automation.begin(), y = b.automation.begin(); x != a.automation.end(); ++x, ++y)
        if (!(x->first == y->first) || !(x->second.shares_with(y->second) || x->second == y->second)) return false;
    return true;
}

// The track apart from its clip lists, inserts and automation.
Track track_fields(const Track& t) {
    Track out = t;
    out.clips.clear();
    out.midi_clips.clear();
    out.video_clips.clear();
    out.inserts.clear();
    out.automation.clear();
    return out;
}

bool same_track_outside_clips(const Track& a, const Track& b) {
    return same_elements(a.inserts, b.inserts) && same_automation(a, b) && track_fields(a) == track_fields(b);
}

bool same_track(const Track& a, const Track& b) {
    return same_elements(a.clips, b.clips) && same_elements(a.midi_clips, b.midi_clips) &&
           same_elements(a.video_clips, b.video_clips) && same_track_outside_clips(a, b);
}

// Everything of the projects but their tracks (and, without `marks`, the clips' colours and roles).
bool same_outside_tracks(const Project& a, const Project& b, bool marks) {
    Project x = a, y = b;
    x.tracks.clear();
    y.tracks.clear();
    drop_shared(x.audio_sources, y.audio_sources);
    drop_shared(x.midi_mappings, y.midi_mappings);
    drop_shared(x.master_inserts, y.master_inserts);
    drop_shared(x.master_automation, y.master_automation);
    drop_shared(x.video_sources, y.video_sources);
    drop_shared(x.clip_colors, y.clip_colors);
    drop_shared(x.clip_roles, y.clip_roles);
    if (!marks) {
        x.clip_colors.clear();
        y.clip_colors.clear();
        x.clip_roles.clear();
        y.clip_roles.clear();
    }
    return x == y;
}

// The records of `now` between the ends it shares with `old` that are not records of `old`
// there; with `replaced`, the identifiers of the records of `old` there that `now` lacks.
template <class T>
void changed_records(const CowList<T>& now, const CowList<T>& old, std::vector<const T*>& put,
                     std::vector<ClipId>* replaced) {
    const auto [front, back] = now.shared_ends(old);
    const std::size_t now_end = now.size() - back, old_end = old.size() - back;
    // Records that only moved (an insertion or removal before them) are still the same records.
    std::unordered_set<const T*> kept, seen;
    for (std::size_t j = front; j < old_end; ++j) kept.insert(&old[j]);
    for (std::size_t i = front; i < now_end; ++i) {
        const T* record = &now[i];
        if (kept.contains(record))
            seen.insert(record);
        else
            put.push_back(record);
    }
    if (!replaced) return;
    for (std::size_t j = front; j < old_end; ++j)
        if (!seen.contains(&old[j])) replaced->push_back(old[j].id);
}

}  // namespace

bool same_project(const Project& a, const Project& b) {
    return same_outside_tracks(a, b, true) && same_elements(a.tracks, b.tracks, same_track);
}

std::optional<ClipChanges> clip_changes(const Project& after, const Project& before) {
    if (after.tracks.size() != before.tracks.size() || !same_outside_tracks(after, before, false)) return std::nullopt;
    ClipChanges changes;
    bool elsewhere = false;
    after.tracks.for_each_difference(before.tracks, [&](std::size_t i) {
        const Track& now = after.tracks[i];
        const Track& old = before.tracks[i];
        if (elsewhere || now.id != old.id || !same_track_outside_clips(now, old)) {
            elsewhere = true;
            return;
        }
        changed_records(now.clips, old.clips, changes.audio, &changes.audio_replaced);
        changed_records(now.midi_clips, old.midi_clips, changes.midi, nullptr);
        changed_records(now.video_clips, old.video_clips, changes.video, nullptr);
    });
    if (elsewhere) return std::nullopt;
    return changes;
}

}  // namespace daw::model
