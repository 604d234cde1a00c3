/*
 * Prepares the data for judging which tracks cover each other in a mix. analyse_track_masking
 * renders the tracks and buses, carries a track's band levels through the buses it feeds, derives
 * what it masks, and gathers tracks into groups by bus, folder or the track itself. group_class
 * then labels the groups from names and roles. The per-track lists share one index, the position
 * in track_ids, and groups refer to their members by it. The section functions pick the frames of
 * a song part from such an analysis.
 */
#include "measure/diag_masking.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "measure/diag_names.hpp"
#include "measure/report_frame.hpp"
#include "measure/render_taps.hpp"

namespace daw::measure {

namespace {

using script::AppError;
using script::AppResult;

// The pointer leads into the project's own track list, so it holds only as long as that list isn't
// changed.
AppResult<const model::Track*> find_track(const model::Project& p, model::TrackId id) {
    for (const model::Track& t : p.tracks)
        if (t.id == id) return &t;
    return std::unexpected(AppError::invalid(fmt::format("track {} not found", id.value)));
}

// Folders and buses are ruled out even if they hold clips, so this list and the bus list in
// analyse_track_masking can't share a track.
bool has_clips(const model::Track& t) { return !t.folder && !t.bus && (!t.clips.empty() || !t.midi_clips.empty()); }

void multiply_frames(analysis::BandFrames& frames, const analysis::BandFrames& gains) {
    frames = analysis::apply_band_gains(frames, gains);
}

// Rule 2 and 3 of the group classes.
AppResult<TrackClass> group_class(const model::Project& p, const AudibilityGroup& g, const MaskingAnalysis& a,
                                  const std::vector<bool>& vocal_track) {
    // An effect return is settled before its name is looked at, so a return named after a vocal is
    // still Other.
    if (g.kind == GroupKind::Return) return TrackClass::Other;
    std::vector<const model::Track*> members;
    std::vector<const model::Track*> folders;
    // Members are positions in a.track_ids. `members` and `folders` are filled in step with
    // g.members, with null for a track without a folder, so one index serves all three below.
    for (std::size_t m : g.members) {
        DAW_TRY_ASSIGN(track, find_track(p, a.track_ids[m]));
        members.push_back(track);
        const model::Track* folder = nullptr;
        if (track->parent) {
            DAW_TRY_ASSIGN(f, find_track(p, *track->parent));
            folder = f;
        }
        folders.push_back(folder);
    }
    bool vocal = is_vocal_name(g.name);
    // One vocal member is enough to make the group vocal, and this comes before the rhythm test,
    // so a voice among drums wins.
    if (!vocal) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (vocal_track[g.members[i]] || has_vocal_role(*members[i]) ||
                (folders[i] && is_vocal_name(folders[i]->name)))
                vocal = true;
        }
    }
    if (!vocal) {
        if (is_rhythm_name(g.name)) return TrackClass::Rhythm;
        std::size_t rhythmic = 0;
        for (std::size_t i = 0; i < members.size(); ++i)
            if (is_rhythm_name(members[i]->name) || (folders[i] && is_rhythm_name(folders[i]->name))) ++rhythmic;
        // Needs more than half: 2 rhythmic members of 4 give Other, 3 of 4 give Rhythm.
        return rhythmic * 2 > members.size() ? TrackClass::Rhythm : TrackClass::Other;
    }
    using K = model::RoleKind;
    // Unless the group's own name says backing, a single member with no backing sign in its roles,
    // name or folder makes the whole group a lead vocal.
    if (!is_backing_vocal_name(g.name)) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            const model::Track& t = *members[i];
            const bool backing_role = has_role(t, K::Double) || has_role(t, K::Harmony) ||
                                      has_role(t, K::BackingVocal) || has_role(t, K::AdLib);
            if (!backing_role && !is_backing_vocal_name(t.name) &&
                !(folders[i] && is_backing_vocal_name(folders[i]->name)))
                return TrackClass::LeadVocal;
        }
    }
    // Reached when the group's name or all its members point to backing; an explicit lead role on
    // a member still overrides that.
    for (const model::Track* t : members)
        if (has_role(*t, K::LeadVocal)) return TrackClass::LeadVocal;
    return TrackClass::BackingVocal;
}

}  // namespace

std::string_view group_kind_word(GroupKind kind) {
    switch (kind) {
        case GroupKind::Group: return "group";
        case GroupKind::Folder: return "folder";
        case GroupKind::Track: return "track";
        case GroupKind::Member: return "member";
        case GroupKind::Return: return "return";
    }
    return "track";
}

std::string_view track_class_word(TrackClass cls) {
    switch (cls) {
        case TrackClass::LeadVocal: return "lead vocal";
        case TrackClass::BackingVocal: return "backing vocal";
        case TrackClass::Rhythm: return "rhythm";
        case TrackClass::Other: return "other";
    }
    return "other";
}

analysis::BandFrames frames_minus(const analysis::BandFrames& frames, const analysis::BandFrames& other) {
    analysis::BandFrames out = frames;
    analysis::subtract_band_frames(out, other);
    return out;
}

// Gives 0 for a project without clips. Unlike has_clips, it looks at folders and buses as well.
double latest_clip_end(const model::Project& p) {
    double end = 0.0;
    for (const model::Track& t : p.tracks) {
        for (const model::Clip& c : t.clips) end = std::max(end, c.timeline_start_sec + c.duration_sec);
        for (const model::MidiClip& c : t.midi_clips) end = std::max(end, c.timeline_start_sec + c.duration_sec);
    }
    return end;
}

// A part that overlaps the range keeps its full bounds. For 10 to 20 s, a part from 8 to 12 is
// listed as 8 to 12, and one from 5 to 10 is left out because it just touches.
std::vector<Section> song_sections(const model::Project& project, double start, double end) {
    std::vector<Section> out;
    for (const model::SongPart& part : project.parts)
        if (part.end_sec > start && part.start_sec < end) out.push_back({part.name, part.start_sec, part.end_sec});
    if (out.empty()) out.push_back({"all", start, end});
    return out;
}

// `active` has one flag per analysis frame, and the result holds frame numbers in rising order. A
// frame exactly on the border of two adjoining sections belongs to the later one.
std::vector<std::size_t> section_frames(const MaskingAnalysis& a, const std::vector<bool>& active,
                                        const Section& section) {
    std::vector<std::size_t> out;
    for (std::size_t p = 0; p < active.size(); ++p) {
        if (!active[p]) continue;
        const double t = a.frame_time(p);
        if (t >= section.start && t < section.end) out.push_back(p);
    }
    return out;
}

AppResult<MaskingAnalysis> analyse_track_masking(script::ScriptSession& session, RenderOptions range,
                                                 double listen_db) {
    const model::Project& p = session.project();
    // Keeps the default range at least one second long: with the last clip ending at 20 s and a
    // start of 30, the end is 31.
    if (!range.end) range.end = std::max(latest_clip_end(p), range.start + 1.0);

    // Effect buses are in two lists: they are rendered as buses, and later analysed like tracks of
    // their own. Other buses serve just to work out what they do to their feeders.
    std::vector<model::TrackId> with_clips, buses, effect_buses;
    for (const model::Track& t : p.tracks) {
        if (has_clips(t)) with_clips.push_back(t.id);
        if (!t.folder && t.bus) buses.push_back(t.id);
        if (!t.folder && t.bus == model::BusKind::Effect) effect_buses.push_back(t.id);
    }
    std::vector<model::TrackId> render_list = with_clips;
    render_list.insert(render_list.end(), buses.begin(), buses.end());

    auto rendered = render_for_audibility(session, range, render_list, false);
    if (!rendered) return std::unexpected(rendered.error());
    // Holds pointers into `rendered`, which therefore has to stay alive and unchanged while the
    // map is in use.
    std::map<std::uint64_t, const analysis::BandFrames*> tap_of;
    for (const TapAnalysis& tap : rendered->tracks) tap_of.emplace(tap.track.value, &tap.bands.frames);

    // Per bus fed by at least one track: its power over the sum of its feeders'.
    std::map<std::uint64_t, analysis::BandFrames> transfer;
    for (model::TrackId bus : buses) {
        std::vector<analysis::BandFrames> feeders;
        for (model::TrackId id : render_list) {
            DAW_TRY_ASSIGN(t, find_track(p, id));
            if (t->output == bus && !t->folder) feeders.push_back(*tap_of.at(id.value));
        }
        // A bus without feeders gets no entry, and the walk along the outputs below then leaves
        // the levels as they are.
        if (!feeders.empty()) transfer.emplace(bus.value, analysis::band_gains_to_target(*tap_of.at(bus.value), feeders));
    }

    MaskingAnalysis a;
    a.start = range.start;
    a.end = *range.end;
    a.hop = rendered->band_step;
    a.window_offset = 4096.0 / static_cast<double>(rendered->sample_rate);
    // Tracks with clips come first and effect buses after them; the vocal loops near the end rely
    // on this order when they stop at with_clips.size().
    a.track_ids = with_clips;
    a.track_ids.insert(a.track_ids.end(), effect_buses.begin(), effect_buses.end());

    struct Placement {
        model::TrackId id;
        std::string name;
        GroupKind kind;
    };
    std::vector<Placement> placement;
    for (model::TrackId id : a.track_ids) {
        DAW_TRY_ASSIGN(track, find_track(p, id));
        // A copy, because the gains of the buses on the way are multiplied into it. A track that
        // feeds bus A, which feeds bus B, gets A's gains and then B's.
        analysis::BandFrames frames = *tap_of.at(id.value);
        std::optional<Placement> group_bus;
        std::optional<model::TrackId> next = track->output;
        // The step limit ends the walk if outputs form a circle, such as two buses feeding each
        // other.
        for (int step = 0; next && step < 64; ++step) {
            if (auto it = transfer.find(next->value); it != transfer.end()) multiply_frames(frames, it->second);
            DAW_TRY_ASSIGN(reached, find_track(p, *next));
            // Keeps the first group bus reached, so with nested group buses the one nearest the
            // track names the group.
            if (!group_bus && reached->bus == model::BusKind::Group)
                group_bus = Placement{reached->id, reached->name, GroupKind::Group};
            next = reached->output;
        }
        a.names.push_back(track->name);
        a.own_frames.push_back(std::move(frames));
        a.frame_count = std::max(a.frame_count, a.own_frames.back().left.size());
        // The order of these cases is the order of precedence: an effect bus stays a return even
        // when it feeds a group bus, and a group bus counts before the folder.
        if (track->bus == model::BusKind::Effect) {
            placement.push_back({track->id, track->name, GroupKind::Return});
        } else if (group_bus) {
            placement.push_back(*group_bus);
        } else if (track->parent) {
            DAW_TRY_ASSIGN(folder, find_track(p, *track->parent));
            placement.push_back({folder->id, folder->name, GroupKind::Folder});
        } else {
            placement.push_back({track->id, track->name, GroupKind::Track});
        }
    }

    analysis::BandFrames mix = analysis::new_band_frames(a.frame_count);
    for (const analysis::BandFrames& f : a.own_frames) analysis::accumulate_band_frames(mix, f);
    // Has to come before the loop below, which uses the spreading found here for the tracks'
    // maskers.
    a.masking = analysis::audibility_masking(mix, listen_db);
    a.mix_masker_frames = analysis::new_band_frames(a.frame_count);
    for (const analysis::BandFrames& f : a.own_frames) {
        a.masker_frames.push_back(
            analysis::spread_band_frames(analysis::cross_feed_band_frames(f), a.masking.spreading));
        // The mix's maskers are the sum of the tracks' maskers. The groups add up the same frames,
        // so taking one group's share out of the mix leaves that of the others.
        analysis::accumulate_band_frames(a.mix_masker_frames, a.masker_frames.back());
    }

    for (std::size_t i = 0; i < a.track_ids.size(); ++i) {
        const Placement& pl = placement[i];
        // Groups are matched by id, so two buses of the same name stay apart. If tracks 0 and 2 go
        // to one bus and track 1 stands alone, the groups hold {0, 2} and {1}, and group_of_track
        // is 0, 1, 0.
        auto it = std::find_if(a.groups.begin(), a.groups.end(), [&](const AudibilityGroup& g) { return g.id == pl.id; });
        if (it == a.groups.end()) {
            AudibilityGroup g;
            g.name = pl.name;
            g.id = pl.id;
            g.kind = pl.kind;
            a.groups.push_back(std::move(g));
            // Adding a group may move the vector's storage, so the iterator is taken anew.
            it = a.groups.end() - 1;
        }
        it->members.push_back(i);
        analysis::accumulate_band_frames(it->own_frames, a.own_frames[i]);
        analysis::accumulate_band_frames(it->masker_frames, a.masker_frames[i]);
        a.group_of_track.push_back(static_cast<std::size_t>(it - a.groups.begin()));
    }

    // Vocal tracks by role, or by name when no track carries a vocal role.
    std::vector<bool> vocal(a.track_ids.size(), false);
    bool any_role = false;
    for (std::size_t i = 0; i < with_clips.size(); ++i) {
        DAW_TRY_ASSIGN(t, find_track(p, a.track_ids[i]));
        vocal[i] = has_vocal_role(*t);
        any_role = any_role || vocal[i];
    }
    // A single vocal role among the tracks with clips turns the guess by name off for all of them.
    // Effect buses keep false either way.
    if (!any_role)
        for (std::size_t i = 0; i < with_clips.size(); ++i) {
            DAW_TRY_ASSIGN(t, find_track(p, a.track_ids[i]));
            vocal[i] = is_vocal_named_track(*t);
        }
    // Runs after the groups are complete, since the class depends on a group's full member list.
    for (AudibilityGroup& g : a.groups) {
        DAW_TRY_ASSIGN(cls, group_class(p, g, a, vocal));
        g.cls = cls;
    }
    return a;
}

}  // namespace daw::measure
