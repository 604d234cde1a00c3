// The single place where the rules of a whole project are checked, in a fixed order so that a
// project with several faults always reports the same one.
#include "model/validate.hpp"

#include <algorithm>
#include <cmath>
#include <ranges>

#include "core/white_space.hpp"
#include "model/checked_roles.hpp"
#include "model/element_checks.hpp"
#include "model/id_set.hpp"
#include "model/number_terms.hpp"
#include "model/path_eq.hpp"
#include "model/position_index.hpp"
#include "model/queries.hpp"

namespace daw::model {
namespace {

// The tables of one validation, kept per thread: validation runs on every edit, and once the
// tables have grown to the project's size it allocates nothing.
struct Scratch {
    IdSet audio_source_ids, video_source_ids, insert_ids, clip_ids;
    IdMap<const AudioSource*> audio_sources;
    IdMap<const VideoSource*> video_sources;
    IdMap<std::uint32_t> track_index;    // the position of the first track with each identifier
    // When set, track_index holds entries of these positions instead, which follow tracks put in
    // and taken out without a rewrite of every identifier after them.
    const detail::PositionIndex* track_places = nullptr;
    std::vector<char> repeated_track;    // per position: an earlier track has the same identifier
    bool any_follow = false;             // some audio clip follows a guide
    bool sources_known = false;          // the audio sources are those of the project validated before
    // Sizes seen by the last validation, so that the sets rarely grow.
    std::size_t clips_seen = 0, inserts_seen = 0;
    struct Follows {
        bool pitch = false;
        bool level = false;
    };
    IdMap<Follows> follows;
    // The routing graph as (from, to) positions, then with the edges of track i at
    // edges[edge_start[i]..edge_start[i + 1]).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> routes;
    std::vector<std::uint32_t> edge_start, edges, in_degree, cursor, ready;
};

// The position of the first track with the identifier, or empty.
std::optional<std::uint32_t> track_at(const Scratch& scratch, std::uint64_t id) {
    const std::uint32_t* index = scratch.track_index.find(id);
    if (!index) return std::nullopt;
    if (!scratch.track_places) return *index;
    return static_cast<std::uint32_t>(scratch.track_places->position(*index));
}

Scratch& validation_scratch() {
    thread_local Scratch s;
    return s;
}

bool has_song_part(const Project& p, const std::string& name) {
    for (const SongPart& part : p.parts)
        if (part.name == name) return true;
    return false;
}

Result<void> check_view_and_header(const Project& p) {
    if (p.sample_rate == 0) return fail("sample rate must be positive");
    if (p.view.locators) {
        const auto [left, right] = *p.view.locators;
        if (!(from_zero(left) && is_finite(right) && left < right))
            return fail("the left locator must come before the right one");
    }
    if (p.view.pinned.size() > kMaxPinnedTracks) return fail("at most three tracks are pinned");
    if (!positive(p.tempo_bpm)) return fail("tempo must be finite and positive");
    if (auto r = check_gain_db(p.master_gain_db); !r) return r;
    return check_time_signature(p.time_signature);
}

Result<void> check_song_parts(const Project& p) {
    if (p.parts.size() > kMaxSongParts) return fail("a project has at most 256 song parts");
    for (std::size_t i = 0; i < p.parts.size(); ++i) {
        const SongPart& part = p.parts[i];
        if (core::trim_white_space(part.name).empty() || core::utf8_length(part.name) > 64)
            return fail("a song part's name has 1 to 64 characters");
        if (!is_finite(part.start_sec) || !is_finite(part.end_sec) || part.end_sec <= part.start_sec ||
            part.start_sec < 0.0)
            return fail("a song part needs 0 <= start < end");
        for (std::size_t j = 0; j < i; ++j)
            if (p.parts[j].name == part.name) return fail("song part names must differ");
    }
    return {};
}

// Each track is checked by the steps below, which the two orders of validation share (see
// validate_project).

Result<void> check_track_roles(const Project& p, const Track& track) {
    if (track.roles.size() > kMaxRolesPerTrack) return fail("a track has at most 32 roles");
    for (std::size_t i = 0; i < track.roles.size(); ++i) {
        const TrackRole& role = track.roles[i];
        if (auto r = check_role_name(role.role); !r) return r;
        if (role.part && !has_song_part(p, *role.part)) return fail("a track role names a song part that does not exist");
        for (std::size_t j = 0; j < i; ++j)
            if (track.roles[j] == role) return fail("a track has each role once per part");
    }
    return {};
}

Result<void> check_clip_roles(const Project& p) {
    for (const auto& [clip, role] : p.clip_roles)
        if (auto r = check_role_name(role); !r) return r;
    return {};
}

// The roles an edit noted as checked last on this thread (see checked_roles.hpp).
thread_local CowMap<ClipId, Role> t_checked_roles;

Result<void> check_note(const std::string& note) {
    if (note.size() > kMaxNoteChars && core::utf8_length(note) > kMaxNoteChars)
        return fail("a note holds at most 4000 characters");
    return {};
}

Result<void> check_track_notes(const Track& track) {
    if (auto r = check_note(track.note); !r) return r;
    if (track.instrument)
        if (auto r = check_note(track.instrument->note); !r) return r;
    for (const PluginInsert& insert : track.inserts)
        if (auto r = check_note(insert.note); !r) return r;
    return {};
}

Result<void> check_master_notes(const Project& p) {
    for (const PluginInsert& insert : p.master_inserts)
        if (auto r = check_note(insert.note); !r) return r;
    return {};
}

Result<void> check_track_part_levels(const Project& p, const Track& track) {
    for (const auto& [name, level] : track.part_levels) {
        if (!has_song_part(p, name)) return fail("a part level names a song part that does not exist");
        if (!std::isfinite(level) || std::abs(level) > 24.0f) return fail("a part level is within ±24 dB");
    }
    return {};
}

Result<void> check_references(const Project& p) {
    if (p.references.size() > kMaxReferences) return fail("a project keeps at most 64 reference alignments");
    for (std::size_t i = 0; i < p.references.size(); ++i) {
        const ReferenceAlignment& ref = p.references[i];
        if (!is_finite(ref.shift_sec) || std::abs(ref.shift_sec) > 3600.0)
            return fail("a reference shift is finite and within an hour");
        bool repeated = ref.path.empty();
        for (std::size_t j = 0; j < i && !repeated; ++j) repeated = paths_equal(p.references[j].path, ref.path);
        if (repeated) return fail("each reference recording is aligned once");
    }
    return {};
}

Result<void> check_sources(const Project& p, Scratch& scratch) {
    IdSet& seen = scratch.audio_source_ids;
    seen.reset(p.audio_sources.size());
    for (const AudioSource& s : p.audio_sources) {
        if (!seen.insert(s.id.value)) return fail("duplicate audio source ID");
        if (s.sample_rate == 0) return fail("source sample rate must be positive");
        if (s.channels == 0) return fail("source must have audio channels");
        if (s.path.empty()) return fail("source path is empty");
    }
    IdSet& seen_video = scratch.video_source_ids;
    seen_video.reset(p.video_sources.size());
    for (const VideoSource& s : p.video_sources) {
        if (!seen_video.insert(s.id.value)) return fail("duplicate video source ID");
        if (s.path.empty()) return fail("video source path is empty");
        if (s.width == 0 || s.height == 0) return fail("a video has a picture size");
        if (!positive(s.frame_rate) || !positive(s.duration_sec)) return fail("a video has a frame rate and a length");
    }
    return {};
}

// The values of the points [first, end) of a lane lie within lo to hi.
Result<void> check_lane_range(const AutomationLane& lane, LaneChange part, double lo, double hi, const char* message) {
    for (auto it = lane.begin() + static_cast<std::ptrdiff_t>(part.first),
              stop = lane.begin() + static_cast<std::ptrdiff_t>(part.end);
         it != stop; ++it)
        if (!within(it->value, lo, hi)) return fail(message);
    return {};
}

// A lane's checks, read only where it differs from `before` (the valid lane an edit made it from)
// when there is one: the points outside passed them before.
Result<void> check_lane(const AutomationLane& lane, const AutomationLane* before, double lo, double hi,
                        const char* message) {
    if (!before) {
        if (auto r = validate_automation_lane(lane); !r) return r;
        return check_lane_range(lane, {0, lane.size()}, lo, hi, message);
    }
    if (lane.shares_with(*before)) return {};
    if (auto r = validate_automation_lane_change(lane, *before); !r) return r;
    return check_lane_range(lane, lane_change(lane, *before), lo, hi, message);
}

Result<void> check_master_lane(const AutomationLane& lane, const AutomationLane* before) {
    return check_lane(lane, before, -120.0, 24.0, "master automation values are out of range");
}

// `known`, here and below: the record passed these checks before (see validate_project_after),
// so only its links to the rest of the project are checked again. `earlier`: the valid insert
// with its identifier that an edit changed into this one, whose unchanged lanes are not read.
Result<void> check_insert(const PluginInsert& insert, IdSet& insert_ids, bool known,
                          const PluginInsert* earlier = nullptr) {
    if (!insert_ids.insert(insert.id.value)) return fail("duplicate plugin insert ID");
    if (known) return {};
    return earlier ? validate_plugin_insert_change(insert, *earlier) : validate_plugin_insert(insert);
}

// The insert of `before` at position i when it has the identifier of the insert of `now` there.
const PluginInsert* insert_before(const CowList<PluginInsert>& now, const CowList<PluginInsert>& before,
                                  std::size_t i) {
    return i < before.size() && before[i].id == now[i].id ? &before[i] : nullptr;
}

// The track with the identifier (the first one when several share it), or null.
const Track* find_track(const Project& p, const Scratch& scratch, TrackId id) {
    const auto index = track_at(scratch, id.value);
    return index ? &p.tracks[*index] : nullptr;
}

// `was`: the valid clip with its identifier that an edit changed into this one, whose warp map is
// read only where it differs.
Result<void> check_audio_clip(const Clip& clip, Scratch& scratch, bool known, const Clip* was = nullptr) {
    if (!scratch.clip_ids.insert(clip.id.value)) return fail("duplicate clip ID");
    if (clip.pitch_follow || clip.level_follow) scratch.any_follow = true;
    if (known && scratch.sources_known) return {};
    const AudioSource* const* found = scratch.audio_sources.find(clip.source_id.value);
    if (!found) return fail_not_found("source", clip.source_id.value);
    const AudioSource& source = **found;
    const auto& warp = clip.warp_map.points;
    if (!known) {
        if (!from_zero(clip.timeline_start_sec)) return fail("invalid clip start");
        if (!from_zero(clip.source_offset_sec)) return fail("invalid source offset");
        if (!positive(clip.duration_sec)) return fail("clip duration must be positive");
        if (!is_finite(clip.timeline_start_sec + clip.duration_sec)) return fail("clip end overflows");
        if (auto r = check_gain_db(clip.gain_db); !r) return r;
        if (!from_zero(clip.fade_in_sec) || !from_zero(clip.fade_out_sec)) return fail("fades are lengths from 0 s");
        if (auto r = was ? validate_warp_map_change(warp, was->warp_map.points, clip.duration_sec)
                         : validate_warp_map(warp, clip.duration_sec);
            !r)
            return r;
    }
    const double span = warp.empty() ? clip.duration_sec : warp.back().source_sec;
    const double source_length = static_cast<double>(source.duration_frames) / static_cast<double>(source.sample_rate);
    if (clip.source_offset_sec + span > source_length + 1e-9) return fail("clip extends beyond its audio source");
    if (known) return {};
    if (!is_finite(clip.transpose_cents) || std::abs(clip.transpose_cents) > 1200.0)
        return fail("clip transposition must be -1200..1200 cents");
    if (clip.pitch_follow) {
        if (!from_zero(clip.pitch_follow->strength) || clip.pitch_follow->strength > 1.0)
            return fail("pitch follow strength must be 0..1");
        if (clip.pitch_follow->guide == clip.id) return fail("a clip cannot follow itself");
    }
    if (clip.level_follow) {
        if (!from_zero(clip.level_follow->strength) || clip.level_follow->strength > 1.0)
            return fail("level follow strength must be 0..1");
        if (clip.level_follow->guide == clip.id) return fail("a clip cannot follow itself");
    }
    for (const PitchNote& note : clip.pitch_map.notes) {
        if (!(from_zero(note.start_sec) && positive(note.end_sec) && note.start_sec < note.end_sec && note.end_sec <= span))
            return fail("pitch note is outside the source span");
        if (!is_finite(note.pitch_midi) || !is_finite(note.shift_cents)) return fail("pitch must be finite");
        if (!(within(note.straighten, 0.0, 1.0) && within(note.vibrato, 0.0, 2.0) &&
              within(note.formant_cents, -1200.0, 1200.0)))
            return fail("straighten must be 0..1, vibrato 0..2 and formant shift -1200..1200 cents");
    }
    return {};
}

// The elements of a track's three clip lists that a check reads: all of them, or after an edit
// only those the edit put in (each list's [first, end)).
struct ClipRanges {
    static constexpr std::size_t kAll = static_cast<std::size_t>(-1);
    std::size_t audio_first = 0, audio_end = kAll;
    std::size_t midi_first = 0, midi_end = kAll;
    std::size_t video_first = 0, video_end = kAll;
};

// The elements [first, end) of a list, read through iterators that look each leaf up once.
template <class List>
auto elements(const List& list, std::size_t first, std::size_t end) {
    const std::size_t stop = std::min(end, list.size());
    const std::size_t start = std::min(first, stop);
    return std::ranges::subrange(list.begin() + static_cast<std::ptrdiff_t>(start),
                                 list.begin() + static_cast<std::ptrdiff_t>(stop));
}

// The valid track that an edit changed in place, keeping its place and identifier, and the parts
// of its clip lists the edit took out.
struct EarlierTrack {
    const Track* old = nullptr;
    ClipRanges removed;

    // The earlier version of the one MIDI clip an edit put in place of one with its identifier.
    const MidiClip* midi_clip_of(const MidiClip& clip, const ClipRanges& added) const {
        if (!old || added.midi_end - added.midi_first != 1 || removed.midi_end - removed.midi_first != 1)
            return nullptr;
        const MidiClip& was = old->midi_clips[removed.midi_first];
        return was.id == clip.id ? &was : nullptr;
    }
    // The earlier version of the one audio clip an edit put in place of one with its identifier.
    const Clip* audio_clip_of(const Clip& clip, const ClipRanges& added) const {
        if (!old || added.audio_end - added.audio_first != 1 || removed.audio_end - removed.audio_first != 1)
            return nullptr;
        const Clip& was = old->clips[removed.audio_first];
        return was.id == clip.id ? &was : nullptr;
    }
};

// Clip and insert identifiers go into the scratch sets, which the caller has emptied; the tracks
// are indexed. A replaced MIDI clip, and an insert of the earlier track, are checked where they
// differ from the valid ones they replaced.
Result<void> check_track_contents(const Project& p, Scratch& scratch, std::size_t position, bool known,
                                  const ClipRanges& only = {}, const EarlierTrack& earlier = {}) {
    const Track& track = p.tracks[position];
    if (!known && track.inserts.size() > kMaxInserts) return fail("a track holds at most 16 plugin inserts");
    for (const MidiClip& clip : elements(track.midi_clips, only.midi_first, only.midi_end)) {
        if (!scratch.clip_ids.insert(clip.id.value)) return fail("duplicate clip ID");
        if (known) continue;
        const MidiClip* was = earlier.midi_clip_of(clip, only);
        if (auto r = was ? validate_midi_clip_change(clip, *was) : validate_midi_clip(clip); !r) return r;
    }
    if (!known) {
        if (track.video) {
            if (!track.clips.empty() || !track.midi_clips.empty() || track.instrument || track.folder || track.bus)
                return fail("a video track holds only video clips");
        } else if (!track.video_clips.empty()) {
            return fail("video clips go on video tracks only");
        }
    }
    for (const VideoClip& clip : elements(track.video_clips, only.video_first, only.video_end)) {
        if (!scratch.clip_ids.insert(clip.id.value)) return fail("duplicate clip ID");
        const VideoSource* const* found = scratch.video_sources.find(clip.source_id.value);
        if (!found) return fail_not_found("video source", clip.source_id.value);
        if (auto r = validate_video_clip(clip, (*found)->duration_sec); !r) return r;
    }
    const Track* old = earlier.old;
    if (track.instrument) {
        const PluginInsert* was =
            old && old->instrument && old->instrument->id == track.instrument->id ? &*old->instrument : nullptr;
        if (auto r = check_insert(*track.instrument, scratch.insert_ids, known, was); !r) return r;
    }
    for (std::size_t i = 0; i < track.inserts.size(); ++i) {
        const PluginInsert& insert = track.inserts[i];
        const bool same = old && track.inserts.shares_element_with(old->inserts, i);
        const PluginInsert* was = old ? insert_before(track.inserts, old->inserts, i) : nullptr;
        if (auto r = check_insert(insert, scratch.insert_ids, known || same, was); !r) return r;
    }
    if (!known)
        if (auto r = check_effect_settings(track.effects, p.sample_rate); !r) return r;
    if (scratch.repeated_track[position]) return fail("duplicate track ID");
    if (!known) {
        if (auto r = check_gain_db(track.gain_db); !r) return r;
        if (!std::isfinite(track.pan) || std::abs(track.pan) > 1.0f) return fail("pan must be between -1 and 1");
    }
    for (const Clip& clip : elements(track.clips, only.audio_first, only.audio_end))
        if (auto r = check_audio_clip(clip, scratch, known, known ? nullptr : earlier.audio_clip_of(clip, only)); !r)
            return r;
    return {};
}

Result<void> check_midi_mappings(const Project& p) {
    const auto& mappings = p.midi_mappings;
    if (mappings.size() > kMaxMidiMappings) return fail("a project holds at most 4096 MIDI mappings");
    for (std::size_t i = 0; i < mappings.size(); ++i) {
        const MidiMapping& m = mappings[i];
        if (m.controller > 129 || (m.channel && *m.channel > 15))
            return fail("MIDI mappings use controllers 0..129 and channels 0..15");
        for (std::size_t j = 0; j < i; ++j) {
            const MidiMapping& earlier = mappings[j];
            const bool channels_overlap = !m.channel || !earlier.channel || *m.channel == *earlier.channel;
            if (m.controller == earlier.controller && channels_overlap) return fail("a MIDI controller drives one target");
            if (m.target == earlier.target) return fail("a target is driven by one MIDI controller");
        }
    }
    return {};
}

Result<void> check_route_target(const Project& p, const Scratch& scratch, const Track& track, TrackId target) {
    if (target == track.id) return fail("a track cannot route to itself");
    const Track* bus = find_track(p, scratch, target);
    if (!bus) return fail_not_found("bus track", target.value);
    if (!bus->bus) return fail("outputs and sends go to bus tracks");
    return {};
}

Result<void> check_mixer_lane(MixerParam param, const AutomationLane& lane, const AutomationLane* before) {
    constexpr const char* kMessage = "mixer automation values are out of range";
    switch (param.kind) {
        case MixerParam::Kind::Volume:
        case MixerParam::Kind::Send: return check_lane(lane, before, -120.0, 24.0, kMessage);
        case MixerParam::Kind::Pan: return check_lane(lane, before, -1.0, 1.0, kMessage);
        case MixerParam::Kind::Mute: return check_lane(lane, before, 0.0, 1.0, kMessage);
    }
    return {};
}

// The lane of `param` on a track, or null.
const AutomationLane* lane_of(const Track* track, MixerParam param) {
    if (!track) return nullptr;
    const auto found = track->automation.find(param);
    return found == track->automation.end() ? nullptr : &found->second;
}

// Needs the index of every track. `old`: the valid track an edit changed in place into this one,
// whose lanes are read only where they changed.
Result<void> check_track_routing(const Project& p, const Scratch& scratch, const Track& track, bool known,
                                 const Track* old = nullptr) {
    const bool holds_content = !track.clips.empty() || !track.midi_clips.empty() || track.instrument;
    if (!known) {
        if (track.id.value == 0) return fail("track ID 0 belongs to the master");
        if (track.bus && (track.folder || holds_content))
            return fail("a bus track holds no clips or instrument and is not a folder");
        if (track.sends.size() > kMaxSends) return fail("a track has at most 8 sends");
    }
    if (track.output)
        if (auto r = check_route_target(p, scratch, track, *track.output); !r) return r;
    for (const TrackSend& send : track.sends)
        if (auto r = check_route_target(p, scratch, track, send.target); !r) return r;
    if (!known) {
        for (const auto& [param, lane] : track.automation)
            if (auto r = check_mixer_lane(param, lane, lane_of(old, param)); !r) return r;
        for (std::size_t i = 0; i < track.sends.size(); ++i) {
            if (auto r = check_gain_db(track.sends[i].gain_db); !r) return r;
            for (std::size_t j = 0; j < i; ++j)
                if (track.sends[j].target == track.sends[i].target) return fail("a track sends to a bus once");
        }
        if (track.folder && (holds_content || !track.inserts.empty()))
            return fail("a folder track holds no clips, instrument or plugins");
    }
    const Track* current = &track;
    std::size_t steps = 0;
    while (current->parent) {
        const TrackId parent = *current->parent;
        if (parent == track.id) return fail("a track cannot be inside itself");
        const Track* folder = find_track(p, scratch, parent);
        if (!folder) return fail_not_found("folder track", parent.value);
        if (!folder->folder) return fail("a track can only be put inside a folder track");
        if (++steps > p.tracks.size()) return fail("folder tracks form a cycle");
        current = folder;
    }
    return {};
}

Result<void> check_sidechain(const Project& p, const Scratch& scratch, const PluginInsert& insert, TrackId owner) {
    if (!insert.sidechain) return {};
    const TrackId source = insert.sidechain->source;
    if (source.value == 0 || source == owner) return fail("a plugin side-chains another track");
    const Track* found = find_track(p, scratch, source);
    if (!found) return fail_not_found("side-chain source track", source.value);
    if (found->folder) return fail("a folder track has no signal to side-chain");
    return {};
}

Result<void> check_track_sidechains(const Project& p, const Scratch& scratch, const Track& track) {
    if (track.instrument)
        if (auto r = check_sidechain(p, scratch, *track.instrument, track.id); !r) return r;
    for (const PluginInsert& insert : track.inserts)
        if (auto r = check_sidechain(p, scratch, insert, track.id); !r) return r;
    return {};
}

Result<void> check_master_sidechains(const Project& p, const Scratch& scratch) {
    for (const PluginInsert& insert : p.master_inserts)
        if (auto r = check_sidechain(p, scratch, insert, TrackId{0}); !r) return r;
    return {};
}

// The routes of a checked track into scratch.routes: its output and sends, and a side-chain
// source into the track whose plug-in listens to it.
void collect_routes(const Project& p, Scratch& scratch, std::size_t position) {
    const Track& track = p.tracks[position];
    auto index_of = [&](TrackId id) { return *track_at(scratch, id.value); };
    const auto self = static_cast<std::uint32_t>(position);
    if (track.output) scratch.routes.emplace_back(self, index_of(*track.output));
    for (const TrackSend& send : track.sends) scratch.routes.emplace_back(self, index_of(send.target));
    auto listen = [&](const PluginInsert& insert) {
        if (insert.sidechain) scratch.routes.emplace_back(index_of(insert.sidechain->source), self);
    };
    if (track.instrument) listen(*track.instrument);
    for (const PluginInsert& insert : track.inserts) listen(insert);
}

// Whether the collected routes leave the tracks in an order where every track comes before
// those it feeds.
bool routing_is_acyclic(std::size_t n, Scratch& scratch) {
    if (scratch.routes.empty()) return true;
    std::vector<std::uint32_t>& start = scratch.edge_start;
    std::vector<std::uint32_t>& edges = scratch.edges;
    std::vector<std::uint32_t>& in_degree = scratch.in_degree;
    std::vector<std::uint32_t>& next = scratch.cursor;
    start.assign(n + 1, 0);
    in_degree.assign(n, 0);
    for (const auto& [from, to] : scratch.routes) {
        ++start[from + 1];
        ++in_degree[to];
    }
    for (std::size_t i = 0; i < n; ++i) start[i + 1] += start[i];
    edges.resize(start[n]);
    next.assign(start.begin(), start.end() - 1);
    for (const auto& [from, to] : scratch.routes) edges[next[from]++] = to;
    std::vector<std::uint32_t>& ready = scratch.ready;
    ready.clear();
    for (std::size_t i = 0; i < n; ++i)
        if (in_degree[i] == 0) ready.push_back(static_cast<std::uint32_t>(i));
    std::size_t done = 0;
    while (!ready.empty()) {
        const std::uint32_t t = ready.back();
        ready.pop_back();
        ++done;
        for (std::uint32_t e = start[t]; e < start[t + 1]; ++e)
            if (--in_degree[edges[e]] == 0) ready.push_back(edges[e]);
    }
    return done == n;
}

Result<void> check_follow_guides(const Project& p, Scratch& scratch) {
    if (!scratch.any_follow) return {};
    IdMap<Scratch::Follows>& follows = scratch.follows;
    follows.reset(scratch.clips_seen);
    for (const Track& track : p.tracks)
        for (const Clip& clip : track.clips)
            follows.try_emplace(clip.id.value, {clip.pitch_follow.has_value(), clip.level_follow.has_value()});
    for (const Track& track : p.tracks) {
        for (const Clip& clip : track.clips) {
            if (clip.pitch_follow) {
                const Scratch::Follows* guide = follows.find(clip.pitch_follow->guide.value);
                if (guide && guide->pitch) return fail("a pitch-follow guide cannot itself follow another clip");
            }
            if (clip.level_follow) {
                const Scratch::Follows* guide = follows.find(clip.level_follow->guide.value);
                if (guide && guide->level) return fail("a level-follow guide cannot itself follow another clip");
            }
        }
    }
    return {};
}

// The checks of the project itself that come before the tracks.
Result<void> check_before_tracks(const Project& p) {
    if (auto r = check_view_and_header(p); !r) return r;
    if (auto r = check_song_parts(p); !r) return r;
    return {};
}

Result<void> check_sources_and_master(const Project& p, Scratch& scratch) {
    if (auto r = check_references(p); !r) return r;
    if (auto r = check_sources(p, scratch); !r) return r;
    if (!p.master_automation.empty())
        if (auto r = check_master_lane(p.master_automation, nullptr); !r) return r;
    if (p.master_inserts.size() > kMaxInserts) return fail("the master holds at most 16 plugin inserts");
    scratch.insert_ids.reset(p.master_inserts.size() + scratch.inserts_seen);
    for (const PluginInsert& insert : p.master_inserts)
        if (auto r = check_insert(insert, scratch.insert_ids, false); !r) return r;
    scratch.audio_sources.reset(p.audio_sources.size());
    for (const AudioSource& s : p.audio_sources) scratch.audio_sources.try_emplace(s.id.value, &s);
    scratch.video_sources.reset(p.video_sources.size());
    for (const VideoSource& s : p.video_sources) scratch.video_sources.try_emplace(s.id.value, &s);
    scratch.clip_ids.reset(scratch.clips_seen);
    return {};
}

// Tracks lie apart on the heap and validation reads most of each: asking for the memory of the
// tracks ahead while one is checked hides most of the wait for it.
constexpr std::size_t kPrefetchAhead = 8;

// A known track is read only where its links are.
void prefetch_track(const Track& track, bool known) {
    if (known) {
        const auto* flag = reinterpret_cast<const char*>(&track.instrument + 1) - 1;  // the instrument's flag
        for (const void* field : {static_cast<const void*>(&track.id), static_cast<const void*>(&track.inserts),
                                  static_cast<const void*>(flag), static_cast<const void*>(&track.output),
                                  static_cast<const void*>(&track.sends), static_cast<const void*>(&track.video_clips)})
            __builtin_prefetch(field);
        return;
    }
    const char* bytes = reinterpret_cast<const char*>(&track);
    for (std::size_t offset = 0; offset < sizeof(Track); offset += 64) __builtin_prefetch(bytes + offset);
}

// The one read of every track that the others need first: the position of each identifier.
// It also counts the clips and inserts, which size the sets of the next validation.
void index_tracks(const Project& p, Scratch& scratch) {
    const std::size_t n = p.tracks.size();
    scratch.track_index.reset(n);
    scratch.repeated_track.assign(n, 0);
    scratch.routes.clear();
    scratch.any_follow = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (i + 2 * kPrefetchAhead < n) __builtin_prefetch(&p.tracks[i + 2 * kPrefetchAhead].id);
        if (!scratch.track_index.try_emplace(p.tracks[i].id.value, static_cast<std::uint32_t>(i)))
            scratch.repeated_track[i] = 1;
    }
}

Result<void> check_after_tracks(const Project& p, Scratch& scratch) {
    if (!routing_is_acyclic(p.tracks.size(), scratch))
        return fail("buses and side-chains cannot route back into themselves");
    return check_follow_guides(p, scratch);
}

void count_contents(const Track& track, std::size_t& clips, std::size_t& inserts) {
    clips += track.clips.size() + track.midi_clips.size() + track.video_clips.size();
    inserts += track.inserts.size() + (track.instrument ? 1 : 0);
}

// The rules one after the other over the whole project: the first failure in this order is the
// one reported.
Result<void> validate_in_order(const Project& p, Scratch& scratch) {
    const std::size_t n = p.tracks.size();
    if (auto r = check_before_tracks(p); !r) return r;
    for (const Track& track : p.tracks)
        if (auto r = check_track_roles(p, track); !r) return r;
    if (auto r = check_clip_roles(p); !r) return r;
    for (const Track& track : p.tracks)
        if (auto r = check_track_notes(track); !r) return r;
    if (auto r = check_master_notes(p); !r) return r;
    for (const Track& track : p.tracks)
        if (auto r = check_track_part_levels(p, track); !r) return r;
    index_tracks(p, scratch);
    if (auto r = check_sources_and_master(p, scratch); !r) return r;
    for (std::size_t i = 0; i < n; ++i)
        if (auto r = check_track_contents(p, scratch, i, false); !r) return r;
    if (auto r = check_midi_mappings(p); !r) return r;
    for (const Track& track : p.tracks)
        if (auto r = check_track_routing(p, scratch, track, false); !r) return r;
    for (const Track& track : p.tracks)
        if (auto r = check_track_sidechains(p, scratch, track); !r) return r;
    if (auto r = check_master_sidechains(p, scratch); !r) return r;
    for (std::size_t i = 0; i < n; ++i) collect_routes(p, scratch, i);
    return check_after_tracks(p, scratch);
}

// The same rules with every step of one track run together, so that each track is read once
// after indexing: whether the project is valid, without saying why. With `before`, a project that
// passed validation, tracks that are its very records see only their links checked again.
bool valid_track_by_track(const Project& p, Scratch& scratch, const Project* before) {
    index_tracks(p, scratch);
    if (!check_before_tracks(p) || !check_clip_roles(p) || !check_master_notes(p) ||
        !check_sources_and_master(p, scratch) || !check_midi_mappings(p))
        return false;
    // A track's own checks read the sample rate and the song parts besides the track.
    const bool same_context = before && before->sample_rate == p.sample_rate && song_parts_eq(before->parts, p.parts);
    scratch.sources_known = before && (p.audio_sources.shares_with(before->audio_sources) ||
                                       (p.audio_sources.empty() && before->audio_sources.empty()));
    auto known = [&](std::size_t i) { return same_context && p.tracks.shares_element_with(before->tracks, i); };
    std::size_t clips = 0, inserts = 0;
    for (std::size_t i = 0; i < p.tracks.size(); ++i) {
        if (i + kPrefetchAhead < p.tracks.size()) prefetch_track(p.tracks[i + kPrefetchAhead], known(i + kPrefetchAhead));
        // The EQ's bands lie elsewhere; their address is read from a track asked for earlier.
        if (const std::size_t j = i + kPrefetchAhead / 2; j < p.tracks.size() && !known(j))
            __builtin_prefetch(p.tracks[j].effects.equalizer.bands.data());
        const Track& track = p.tracks[i];
        const bool seen = known(i);
        if (!seen && (!check_track_roles(p, track) || !check_track_notes(track) || !check_track_part_levels(p, track)))
            return false;
        if (!check_track_contents(p, scratch, i, seen) || !check_track_routing(p, scratch, track, seen) ||
            !check_track_sidechains(p, scratch, track))
            return false;
        collect_routes(p, scratch, i);
        count_contents(track, clips, inserts);
    }
    scratch.clips_seen = clips;
    scratch.inserts_seen = inserts;
    return check_master_sidechains(p, scratch) && check_after_tracks(p, scratch);
}

// ---------------------------------------------------------------- checks of a change

template <class List>
bool same_list(const List& a, const List& b) {
    return a.shares_with(b) || (a.empty() && b.empty());
}

void add_count(IdMap<std::uint32_t>& counts, std::uint64_t id, int delta) {
    std::uint32_t* count = counts.find(id);
    if (delta > 0) {
        if (count)
            ++*count;
        else
            counts.try_emplace(id, 1);
    } else if (count && --*count == 0) {
        counts.erase(id);
    }
}

std::uint32_t count_of(const IdMap<std::uint32_t>& counts, std::uint64_t id) {
    const std::uint32_t* count = counts.find(id);
    return count ? *count : 0;
}

// The side-chain sources of a track's plug-ins, in order.
std::vector<TrackId> sidechain_sources(const Track& t) {
    std::vector<TrackId> out;
    if (t.instrument && t.instrument->sidechain) out.push_back(t.instrument->sidechain->source);
    for (const PluginInsert& insert : t.inserts)
        if (insert.sidechain) out.push_back(insert.sidechain->source);
    return out;
}

// The output, sends and side-chain sources of a track are the edges it adds to the routing graph.
bool has_routes(const Track& t) { return t.output || !t.sends.empty() || !sidechain_sources(t).empty(); }

bool same_routes(const Track& a, const Track& b) {
    if (a.id != b.id || a.output != b.output || a.sends.size() != b.sends.size()) return false;
    for (std::size_t i = 0; i < a.sends.size(); ++i)
        if (a.sends[i].target != b.sends[i].target) return false;
    return sidechain_sources(a) == sidechain_sources(b);
}

}  // namespace

struct ValidationIndex::State {
    bool built = false;
    Scratch scratch;  // track_index and the source tables describe the indexed project
    CowVec<AudioSource> audio_sources;  // the lists the source tables point into
    CowVec<VideoSource> video_sources;
    IdMap<std::uint32_t> track_ids, clip_ids, insert_ids;  // how many records hold each identifier
    IdMap<Scratch::Follows> follows;                        // audio clips that follow a guide
    IdMap<std::uint32_t> pitch_guides, level_guides;        // how many clips follow each guide
    // How many parents, outputs, sends, send lanes and side-chains name each track: a track
    // nothing names may go without a check or a change of the others.
    IdMap<std::uint32_t> referrers;
    // The tracks' entries in one list of positions, which follow every track put in or taken
    // out at the cost of the logarithm of the count: scratch.track_index names them.
    using Handle = detail::PositionIndex::Handle;
    detail::PositionIndex track_places;
    // Where each clip of one kind is: its track's entry, and its own entry in the positions of
    // that track's list (named by the track's entry), which follow every clip put in or taken
    // out at the cost of the logarithm of the list's length.
    struct ClipSpot {
        Handle track = 0;
        Handle entry = 0;
    };
    struct ClipPlaces {
        IdMap<ClipSpot> spots;
        detail::PositionIndex positions;  // one list per track position

        void reset(std::size_t n) {
            spots.reset(n);
            positions.clear();
        }
        // Takes the clips [first, end) of the track's list out; `gone(id)` tells whether no
        // record holds a clip's identifier any more.
        template <class List, class Gone>
        void remove(const List& clips, Handle track, std::size_t first, std::size_t end, Gone gone) {
            const std::size_t stop = std::min(end, positions.size(track));
            for (const auto& clip : elements(clips, first, stop))
                if (gone(clip.id.value)) spots.erase(clip.id.value);
            positions.erase(track, first, stop);
        }
        template <class List>
        void add(const List& clips, Handle track, std::size_t first, std::size_t end) {
            const auto range = elements(clips, first, end);
            auto it = range.begin();
            positions.insert(track, std::min(first, clips.size()), range.size(),
                             [&](std::size_t, detail::PositionIndex::Handle h) {
                                 spots.assign((it++)->id.value, ClipSpot{track, h});
                             });
        }
        std::optional<std::pair<std::size_t, std::size_t>> place(std::uint64_t id,
                                                                 const detail::PositionIndex& tracks) const {
            const ClipSpot* spot = spots.find(id);
            if (!spot || !positions.live(spot->entry) || !tracks.live(spot->track)) return std::nullopt;
            return std::pair<std::size_t, std::size_t>{tracks.position(spot->track), positions.position(spot->entry)};
        }
    };
    ClipPlaces audio_places, midi_places, video_places;
    std::vector<std::uint32_t> changed;                     // positions of the tracks that differ
    std::size_t gone_first = 0, gone_end = 0, come_first = 0, come_end = 0;  // see collect_changes
    std::vector<Handle> entries;  // of the changed positions
    // For each changed position: whether the track there kept its identifier, and then which
    // parts of its clip lists the edit took out of the old record and put into the new one. A long
    // track that gains or loses a clip is then counted and checked where it changed.
    struct Delta {
        bool in_place = false;
        ClipRanges removed, added;
        // The parts of removed and added whose clips changed identifier or place: those put in where
        // clips with the same identifiers were taken out (a clip set) keep their counts and places.
        ClipRanges recounted_removed, recounted_added;
    };
    std::vector<Delta> deltas;

    void add_inserts(const CowList<PluginInsert>& inserts, int delta) {
        for (const PluginInsert& insert : inserts) add_count(insert_ids, insert.id.value, delta);
    }

    // Adds (delta 1) or takes away (delta -1) what an audio clip follows.
    void add_follows(const Clip& clip, int delta) {
        if (!clip.pitch_follow && !clip.level_follow) return;
        if (delta > 0)
            follows.assign(clip.id.value, {clip.pitch_follow.has_value(), clip.level_follow.has_value()});
        else
            follows.erase(clip.id.value);
        if (clip.pitch_follow) add_count(pitch_guides, clip.pitch_follow->guide.value, delta);
        if (clip.level_follow) add_count(level_guides, clip.level_follow->guide.value, delta);
    }

    // Adds (delta 1) or takes away (delta -1) the clips of a track in the ranges, and its inserts;
    // of the clips in `only` outside `recounted`, which kept their identifiers and places, only
    // what they follow.
    void add_contents(const Track& t, Handle entry, const ClipRanges& only, int delta) {
        add_contents(t, entry, only, only, delta);
    }
    void add_contents(const Track& t, Handle entry, const ClipRanges& only, const ClipRanges& recounted, int delta) {
        for (const Clip& clip : elements(t.clips, recounted.audio_first, recounted.audio_end))
            add_count(clip_ids, clip.id.value, delta);
        for (const Clip& clip : elements(t.clips, only.audio_first, only.audio_end)) add_follows(clip, delta);
        for (const MidiClip& clip : elements(t.midi_clips, recounted.midi_first, recounted.midi_end))
            add_count(clip_ids, clip.id.value, delta);
        for (const VideoClip& clip : elements(t.video_clips, recounted.video_first, recounted.video_end))
            add_count(clip_ids, clip.id.value, delta);
        place_clips(t, entry, recounted, delta);
        add_links(t, delta);
        if (t.instrument) add_count(insert_ids, t.instrument->id.value, delta);
        add_inserts(t.inserts, delta);
    }

    void add_links(const Track& t, int delta) {
        if (t.parent) add_count(referrers, t.parent->value, delta);
        if (t.output) add_count(referrers, t.output->value, delta);
        for (const TrackSend& send : t.sends) add_count(referrers, send.target.value, delta);
        for (const TrackId source : sidechain_sources(t)) add_count(referrers, source.value, delta);
        for (const auto& [param, lane] : t.automation)
            if (param.kind == MixerParam::Kind::Send) add_count(referrers, param.send_target.value, delta);
    }
    void add_master(const Project& p, int delta) {
        add_inserts(p.master_inserts, delta);
        for (const PluginInsert& insert : p.master_inserts)
            if (insert.sidechain) add_count(referrers, insert.sidechain->source.value, delta);
    }

    // Moves the clips of a track in the ranges into (delta 1) or out of (delta -1) the places.
    void place_clips(const Track& t, Handle entry, const ClipRanges& only, int delta) {
        const auto gone = [&](std::uint64_t id) { return count_of(clip_ids, id) == 0; };
        if (delta < 0) {
            audio_places.remove(t.clips, entry, only.audio_first, only.audio_end, gone);
            midi_places.remove(t.midi_clips, entry, only.midi_first, only.midi_end, gone);
            video_places.remove(t.video_clips, entry, only.video_first, only.video_end, gone);
            return;
        }
        audio_places.add(t.clips, entry, only.audio_first, only.audio_end);
        midi_places.add(t.midi_clips, entry, only.midi_first, only.midi_end);
        video_places.add(t.video_clips, entry, only.video_first, only.video_end);
    }

    // Adds (delta 1) or takes away (delta -1) what one track, of the entry, holds.
    void add_track(const Track& t, Handle entry, int delta) {
        add_count(track_ids, t.id.value, delta);
        if (delta > 0)
            scratch.track_index.assign(t.id.value, entry);
        else if (count_of(track_ids, t.id.value) == 0)
            scratch.track_index.erase(t.id.value);
        add_contents(t, entry, ClipRanges{}, delta);
    }

    void learn_sources(const Project& p) {
        audio_sources = p.audio_sources;
        video_sources = p.video_sources;
        scratch.audio_sources.reset(p.audio_sources.size());
        // Read through const access: the tables point into the arrays shared with the project.
        for (const AudioSource& s : std::as_const(audio_sources)) scratch.audio_sources.try_emplace(s.id.value, &s);
        scratch.video_sources.reset(p.video_sources.size());
        for (const VideoSource& s : std::as_const(video_sources)) scratch.video_sources.try_emplace(s.id.value, &s);
    }

    void learn(const Project& p) {
        const std::size_t n = p.tracks.size();
        scratch.track_index.reset(n);
        track_ids.reset(n);
        clip_ids.reset(n);
        insert_ids.reset(n);
        audio_places.reset(n);
        midi_places.reset(0);
        video_places.reset(0);
        referrers.reset(0);
        follows.reset(0);
        pitch_guides.reset(0);
        level_guides.reset(0);
        track_places.clear();
        scratch.track_places = &track_places;
        std::vector<Handle> entries(n);
        track_places.insert(0, 0, n, [&](std::size_t i, Handle h) { entries[i] = h; });
        for (std::size_t i = 0; i < n; ++i) add_track(p.tracks[i], entries[i], 1);
        add_master(p, 1);
        learn_sources(p);
        built = true;
    }

    bool same_context(const Project& after, const Project& before) const {
        return after.sample_rate == before.sample_rate && song_parts_eq(after.parts, before.parts) &&
               same_list(after.audio_sources, audio_sources) && same_list(after.video_sources, video_sources);
    }

    // Collects what differs: the positions whose tracks differ in place, and the tracks of
    // `before` taken out [gone_first, gone_end) and of `after` put in [come_first, come_end). A
    // list whose tracks after a change moved (a track put in, taken out or moved) has one span of
    // each; else the span is the tracks past the shorter list. False when there are too many
    // changes to be worth it.
    bool collect_changes(const Project& after, const Project& before) {
        changed.clear();
        const std::size_t limit = 16 + after.tracks.size() / 8;
        const auto [front, back] = after.tracks.shared_ends(before.tracks);
        come_first = gone_first = front;
        come_end = after.tracks.size() - back;
        gone_end = before.tracks.size() - back;
        moved_one(after.tracks, before.tracks, come_first, come_end, gone_first, gone_end);
        const bool shifted = come_first != gone_first || come_end - come_first != gone_end - gone_first;
        if (shifted && (come_end - come_first) + (gone_end - gone_first) <= limit) return true;
        come_first = gone_first = std::min(after.tracks.size(), before.tracks.size());
        come_end = after.tracks.size();
        gone_end = before.tracks.size();
        bool many = false;
        after.tracks.for_each_difference(before.tracks, [&](std::size_t i) {
            if (changed.size() > limit) many = true;
            if (!many) changed.push_back(static_cast<std::uint32_t>(i));
        });
        const std::size_t resized = std::max(after.tracks.size(), before.tracks.size()) -
                                    std::min(after.tracks.size(), before.tracks.size());
        return !many && changed.size() + resized <= limit;
    }

    // Where a list differs from the one it was made from in the span [a_first, a_end) against
    // [b_first, b_end) of equal lengths, one element may have moved from one end of the span to
    // the other over a run that both share: then only the element is taken out and put in.
    template <class List>
    static void moved_one(const List& a, const List& b, std::size_t& a_first, std::size_t& a_end,
                          std::size_t& b_first, std::size_t& b_end) {
        const std::size_t length = a_end - a_first;
        if (length < 2 || b_end - b_first != length) return;
        const std::size_t run = length - 1, front = a_first;
        if (a.shared_run(front, b, front + 1, run) == run) {  // moved towards the end
            b_end = front + 1;
            a_first = front + run;
        } else if (a.shared_run(front + 1, b, front, run) == run) {  // moved towards the front
            a_end = front + 1;
            b_first = front + run;
        }
    }

    static Delta delta_of(const Track& now, const Track& old) {
        Delta d;
        if (now.id != old.id) return d;
        d.in_place = true;
        const auto between = [](const auto& a, const auto& b, std::size_t& a_first, std::size_t& a_end,
                                std::size_t& b_first, std::size_t& b_end) {
            const auto [front, back] = a.shared_ends(b);
            a_first = b_first = front;
            a_end = a.size() - back;
            b_end = b.size() - back;
            moved_one(a, b, a_first, a_end, b_first, b_end);
        };
        between(now.clips, old.clips, d.added.audio_first, d.added.audio_end, d.removed.audio_first,
                d.removed.audio_end);
        between(now.midi_clips, old.midi_clips, d.added.midi_first, d.added.midi_end, d.removed.midi_first,
                d.removed.midi_end);
        between(now.video_clips, old.video_clips, d.added.video_first, d.added.video_end, d.removed.video_first,
                d.removed.video_end);
        d.recounted_removed = d.removed;
        d.recounted_added = d.added;
        const auto keep = [](const auto& a, const auto& b, std::size_t& a_first, std::size_t& a_end,
                             std::size_t& b_first, std::size_t& b_end) {
            if (a_first != b_first || a_end != b_end || !same_ids(a, b, a_first, a_end)) return;
            a_end = a_first;
            b_end = b_first;
        };
        ClipRanges& in = d.recounted_added;
        ClipRanges& out = d.recounted_removed;
        keep(now.clips, old.clips, in.audio_first, in.audio_end, out.audio_first, out.audio_end);
        keep(now.midi_clips, old.midi_clips, in.midi_first, in.midi_end, out.midi_first, out.midi_end);
        keep(now.video_clips, old.video_clips, in.video_first, in.video_end, out.video_first, out.video_end);
        return d;
    }

    // Whether the clips [first, end) of both lists hold the same identifiers, one for one.
    template <class List>
    static bool same_ids(const List& a, const List& b, std::size_t first, std::size_t end) {
        const auto theirs = elements(b, first, end);
        return std::ranges::equal(elements(a, first, end), theirs, {}, &List::value_type::id, &List::value_type::id);
    }

    // Moves the counts from `before` to `after` at the collected positions: everything taken away
    // first, so that a clip moved between two changed tracks ends up counted once.
    void apply_changes(const Project& after, const Project& before) {
        deltas.clear();
        entries.clear();
        for (std::uint32_t i : changed) {
            deltas.push_back(delta_of(after.tracks[i], before.tracks[i]));
            entries.push_back(track_places.at(0, i));
        }
        for (std::size_t k = 0; k < changed.size(); ++k) {
            const std::uint32_t i = changed[k];
            if (deltas[k].in_place)
                add_contents(before.tracks[i], entries[k], deltas[k].removed, deltas[k].recounted_removed, -1);
            else
                add_track(before.tracks[i], entries[k], -1);
        }
        for (std::size_t i = gone_first; i < gone_end; ++i) add_track(before.tracks[i], track_places.at(0, i), -1);
        track_places.erase(0, gone_first, gone_end);
        for (std::size_t k = 0; k < changed.size(); ++k) {
            const std::uint32_t i = changed[k];
            if (deltas[k].in_place)
                add_contents(after.tracks[i], entries[k], deltas[k].added, deltas[k].recounted_added, 1);
            else
                add_track(after.tracks[i], entries[k], 1);
        }
        track_places.insert(0, come_first, come_end - come_first, [&](std::size_t k, Handle entry) {
            add_track(after.tracks[come_first + k], entry, 1);
        });
        if (!same_list(after.master_inserts, before.master_inserts)) {
            add_master(before, -1);
            add_master(after, 1);
        }
    }

    // Every track of `before` that changed or went: its identifier is still there, on a track that
    // is a bus and a folder exactly when it was, or gone with nothing naming it. Links of
    // unchanged tracks to it then still hold.
    bool links_to_changes_hold(const Project& after, const Project& before) const {
        auto holds = [&](const Track& old) {
            const auto at = track_at(scratch, old.id.value);
            if (!at) return count_of(referrers, old.id.value) == 0;
            const Track& now = after.tracks[*at];
            return now.folder == old.folder && now.bus == old.bus;
        };
        for (std::uint32_t i : changed)
            if (!holds(before.tracks[i])) return false;
        for (std::size_t i = gone_first; i < gone_end; ++i)
            if (!holds(before.tracks[i])) return false;
        return true;
    }

    bool project_fields_valid(const Project& after, const Project& before) {
        if (!check_view_and_header(after)) return false;
        if (!after.clip_roles.shares_with(before.clip_roles) && !detail::clip_roles_checked(after.clip_roles) &&
            !check_clip_roles(after))
            return false;
        detail::note_checked_clip_roles(after.clip_roles);
        if (!(after.references == before.references) && !check_references(after)) return false;
        if (!same_list(after.master_automation, before.master_automation) && !after.master_automation.empty() &&
            !check_master_lane(after.master_automation,
                               before.master_automation.empty() ? nullptr : &before.master_automation))
            return false;
        if (!same_list(after.midi_mappings, before.midi_mappings) && !check_midi_mappings(after)) return false;
        if (same_list(after.master_inserts, before.master_inserts)) return true;
        if (after.master_inserts.size() > kMaxInserts || !check_master_notes(after)) return false;
        for (std::size_t i = 0; i < after.master_inserts.size(); ++i) {
            const PluginInsert& insert = after.master_inserts[i];
            if (count_of(insert_ids, insert.id.value) > 1) return false;
            if (after.master_inserts.shares_element_with(before.master_inserts, i)) continue;
            const PluginInsert* was = insert_before(after.master_inserts, before.master_inserts, i);
            if (!(was ? validate_plugin_insert_change(insert, *was) : validate_plugin_insert(insert))) return false;
        }
        return static_cast<bool>(check_master_sidechains(after, scratch));
    }

    bool follows_valid(const Track& track, const ClipRanges& only) const {
        for (const Clip& clip : elements(track.clips, only.audio_first, only.audio_end)) {
            if (clip.pitch_follow) {
                const Scratch::Follows* guide = follows.find(clip.pitch_follow->guide.value);
                if ((guide && guide->pitch) || count_of(pitch_guides, clip.id.value) > 0) return false;
            }
            if (clip.level_follow) {
                const Scratch::Follows* guide = follows.find(clip.level_follow->guide.value);
                if ((guide && guide->level) || count_of(level_guides, clip.id.value) > 0) return false;
            }
        }
        return true;
    }

    // Every check of one changed or added track; `reroutes` is set when its routes differ. Of a
    // track that kept its place and identifier, only the clips the edit put in are read: the others
    // passed before, and any clash with a new one is found from the new one's side.
    bool track_valid(const Project& after, const Track* was_here, std::size_t i, const ClipRanges& only,
                     const EarlierTrack& earlier, bool& reroutes) {
        const Track& track = after.tracks[i];
        if (count_of(track_ids, track.id.value) > 1) return false;
        for (const Clip& clip : elements(track.clips, only.audio_first, only.audio_end))
            if (count_of(clip_ids, clip.id.value) > 1) return false;
        for (const MidiClip& clip : elements(track.midi_clips, only.midi_first, only.midi_end))
            if (count_of(clip_ids, clip.id.value) > 1) return false;
        for (const VideoClip& clip : elements(track.video_clips, only.video_first, only.video_end))
            if (count_of(clip_ids, clip.id.value) > 1) return false;
        if (track.instrument && count_of(insert_ids, track.instrument->id.value) > 1) return false;
        for (const PluginInsert& insert : track.inserts)
            if (count_of(insert_ids, insert.id.value) > 1) return false;
        scratch.repeated_track[i] = 0;
        if (!check_track_roles(after, track) || !check_track_notes(track) || !check_track_part_levels(after, track) ||
            !check_track_contents(after, scratch, i, false, only, earlier) ||
            !check_track_routing(after, scratch, track, false, earlier.old) ||
            !check_track_sidechains(after, scratch, track) ||
            !follows_valid(track, only))
            return false;
        // A track that is new to its place adds its edges; no other track can yet name it.
        if (was_here ? !same_routes(track, *was_here) : has_routes(track)) reroutes = true;
        return true;
    }

    // Whether `after` is valid, reading only what differs from `before`; false also when that
    // cannot be told cheaply. Afterwards the counts describe `after`, or are to be learnt again.
    bool change_valid(const Project& after, const Project& before) {
        if (!same_context(after, before) || !collect_changes(after, before)) return false;
        apply_changes(after, before);
        if (!links_to_changes_hold(after, before) || !project_fields_valid(after, before)) return false;
        scratch.clip_ids.reset(0);
        scratch.insert_ids.reset(0);
        if (scratch.repeated_track.size() < after.tracks.size()) scratch.repeated_track.resize(after.tracks.size());
        bool reroutes = false;
        const ClipRanges all;
        for (std::size_t k = 0; k < changed.size(); ++k) {
            const Track* was = &before.tracks[changed[k]];
            if (deltas[k].in_place ? !track_valid(after, was, changed[k], deltas[k].added, {was, deltas[k].removed}, reroutes)
                                   : !track_valid(after, was, changed[k], all, {}, reroutes))
                return false;
        }
        for (std::size_t i = come_first; i < come_end; ++i)
            if (!track_valid(after, nullptr, i, all, {}, reroutes)) return false;
        if (!reroutes) return true;
        // A new route may close a loop anywhere downstream: the graph is walked whole.
        scratch.routes.clear();
        for (std::size_t i = 0; i < after.tracks.size(); ++i) collect_routes(after, scratch, i);
        return routing_is_acyclic(after.tracks.size(), scratch);
    }
};

ValidationIndex::ValidationIndex() : state_(std::make_unique<State>()) {}
ValidationIndex::~ValidationIndex() = default;
ValidationIndex::ValidationIndex(ValidationIndex&&) noexcept = default;
ValidationIndex& ValidationIndex::operator=(ValidationIndex&&) noexcept = default;

Result<void> ValidationIndex::validate(const Project& after, const Project& before) {
    State& s = *state_;
    if (!s.built) s.learn(before);
    if (s.change_valid(after, before)) return {};
    // The counts may be half moved: they are learnt again from the next project checked.
    s.built = false;
    return validate_project_after(after, before);
}

void ValidationIndex::prepare(const Project& project) {
    if (!state_->built) state_->learn(project);
}

std::optional<std::size_t> ValidationIndex::track_position(TrackId id) const {
    if (!state_->built) return std::nullopt;
    const auto at = track_at(state_->scratch, id.value);
    return at ? std::optional<std::size_t>(*at) : std::nullopt;
}

std::optional<std::size_t> ValidationIndex::audio_clip_track(ClipId id) const {
    const State::ClipSpot* spot = state_->built ? state_->audio_places.spots.find(id.value) : nullptr;
    if (!spot || !state_->track_places.live(spot->track)) return std::nullopt;
    return state_->track_places.position(spot->track);
}

std::optional<std::pair<std::size_t, std::size_t>> ValidationIndex::audio_clip_place(ClipId id) const {
    if (!state_->built) return std::nullopt;
    return state_->audio_places.place(id.value, state_->track_places);
}

std::optional<std::pair<std::size_t, std::size_t>> ValidationIndex::midi_clip_place(ClipId id) const {
    if (!state_->built) return std::nullopt;
    return state_->midi_places.place(id.value, state_->track_places);
}

std::optional<std::pair<std::size_t, std::size_t>> ValidationIndex::video_clip_place(ClipId id) const {
    if (!state_->built) return std::nullopt;
    return state_->video_places.place(id.value, state_->track_places);
}

std::optional<std::size_t> ValidationIndex::links_to(TrackId id) const {
    if (!state_->built) return std::nullopt;
    return count_of(state_->referrers, id.value);
}

std::optional<std::size_t> ValidationIndex::followers_of(ClipId id) const {
    if (!state_->built) return std::nullopt;
    return count_of(state_->pitch_guides, id.value) + count_of(state_->level_guides, id.value);
}

void ValidationIndex::moved(const Project& after, const Project& before) {
    State& s = *state_;
    if (!s.built) return;
    if (!s.same_context(after, before) || !s.collect_changes(after, before)) {
        s.built = false;
        return;
    }
    s.apply_changes(after, before);
}

// Nearly every project validated is valid: one read of each track tells so. Only a project with a
// fault goes through the rules in their fixed order, which picks the fault reported.
Result<void> validate_project(const Project& p) {
    Scratch& scratch = validation_scratch();
    if (valid_track_by_track(p, scratch, nullptr)) return {};
    return validate_in_order(p, scratch);
}

Result<void> validate_project_after(const Project& p, const Project& before) {
    Scratch& scratch = validation_scratch();
    if (valid_track_by_track(p, scratch, &before)) return {};
    return validate_in_order(p, scratch);
}

namespace detail {

void note_checked_clip_roles(const CowMap<ClipId, Role>& roles) { t_checked_roles = roles; }

bool clip_roles_checked(const CowMap<ClipId, Role>& roles) {
    return roles.empty() || roles.shares_with(t_checked_roles);
}

}  // namespace detail

}  // namespace daw::model
