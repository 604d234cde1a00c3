// The single place where the rules of a whole project are checked, in a fixed order so that a
// project with several faults always reports the same one.
#include "model/validate.hpp"

#include <cmath>
#include <unordered_map>

#include "core/white_space.hpp"
#include "model/element_checks.hpp"
#include "model/id_set.hpp"
#include "model/number_terms.hpp"
#include "model/path_eq.hpp"
#include "model/queries.hpp"

namespace daw::model {
namespace {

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

Result<void> check_roles(const Project& p) {
    for (const Track& track : p.tracks) {
        if (track.roles.size() > kMaxRolesPerTrack) return fail("a track has at most 32 roles");
        for (std::size_t i = 0; i < track.roles.size(); ++i) {
            const TrackRole& role = track.roles[i];
            if (auto r = check_role_name(role.role); !r) return r;
            if (role.part && !has_song_part(p, *role.part))
                return fail("a track role names a song part that does not exist");
            for (std::size_t j = 0; j < i; ++j)
                if (track.roles[j] == role) return fail("a track has each role once per part");
        }
    }
    for (const auto& [clip, role] : p.clip_roles)
        if (auto r = check_role_name(role); !r) return r;
    return {};
}

Result<void> check_note(const std::string& note) {
    if (note.size() > kMaxNoteChars && core::utf8_length(note) > kMaxNoteChars)
        return fail("a note holds at most 4000 characters");
    return {};
}

Result<void> check_notes_and_levels(const Project& p) {
    for (const Track& track : p.tracks) {
        if (auto r = check_note(track.note); !r) return r;
        if (track.instrument)
            if (auto r = check_note(track.instrument->note); !r) return r;
        for (const PluginInsert& insert : track.inserts)
            if (auto r = check_note(insert.note); !r) return r;
    }
    for (const PluginInsert& insert : p.master_inserts)
        if (auto r = check_note(insert.note); !r) return r;
    for (const Track& track : p.tracks) {
        for (const auto& [name, level] : track.part_levels) {
            if (!has_song_part(p, name)) return fail("a part level names a song part that does not exist");
            if (!std::isfinite(level) || std::abs(level) > 24.0f) return fail("a part level is within ±24 dB");
        }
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

Result<void> check_sources(const Project& p) {
    IdSet seen(p.audio_sources.size());
    for (const AudioSource& s : p.audio_sources) {
        if (!seen.insert(s.id.value)) return fail("duplicate audio source ID");
        if (s.sample_rate == 0) return fail("source sample rate must be positive");
        if (s.channels == 0) return fail("source must have audio channels");
        if (s.path.empty()) return fail("source path is empty");
    }
    IdSet seen_video(p.video_sources.size());
    for (const VideoSource& s : p.video_sources) {
        if (!seen_video.insert(s.id.value)) return fail("duplicate video source ID");
        if (s.path.empty()) return fail("video source path is empty");
        if (s.width == 0 || s.height == 0) return fail("a video has a picture size");
        if (!positive(s.frame_rate) || !positive(s.duration_sec)) return fail("a video has a frame rate and a length");
    }
    return {};
}

Result<void> check_lane_range(const AutomationLane& lane, double lo, double hi, const char* message) {
    for (const AutomationPoint& point : lane)
        if (!within(point.value, lo, hi)) return fail(message);
    return {};
}

Result<void> check_insert(const PluginInsert& insert, IdSet& insert_ids) {
    if (!insert_ids.insert(insert.id.value)) return fail("duplicate plugin insert ID");
    return validate_plugin_insert(insert);
}

struct Lookups {
    std::unordered_map<std::uint64_t, const AudioSource*> audio_sources;
    std::unordered_map<std::uint64_t, const VideoSource*> video_sources;
    std::unordered_map<std::uint64_t, const Track*> tracks;  // the first track with each identifier
};

Result<void> check_audio_clip(const Clip& clip, const Lookups& lookups, IdSet& clip_ids) {
    if (!clip_ids.insert(clip.id.value)) return fail("duplicate clip ID");
    auto source_it = lookups.audio_sources.find(clip.source_id.value);
    if (source_it == lookups.audio_sources.end()) return fail_not_found("source", clip.source_id.value);
    const AudioSource& source = *source_it->second;
    if (!from_zero(clip.timeline_start_sec)) return fail("invalid clip start");
    if (!from_zero(clip.source_offset_sec)) return fail("invalid source offset");
    if (!positive(clip.duration_sec)) return fail("clip duration must be positive");
    if (!is_finite(clip.timeline_start_sec + clip.duration_sec)) return fail("clip end overflows");
    if (auto r = check_gain_db(clip.gain_db); !r) return r;
    if (!from_zero(clip.fade_in_sec) || !from_zero(clip.fade_out_sec)) return fail("fades are lengths from 0 s");
    const auto& warp = clip.warp_map.points;
    if (auto r = validate_warp_map(warp.vec(), clip.duration_sec); !r) return r;
    const double span = warp.empty() ? clip.duration_sec : warp.back().source_sec;
    const double source_length = static_cast<double>(source.duration_frames) / static_cast<double>(source.sample_rate);
    if (clip.source_offset_sec + span > source_length + 1e-9) return fail("clip extends beyond its audio source");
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

Result<void> check_tracks_first_pass(const Project& p, const Lookups& lookups, IdSet& insert_ids) {
    std::size_t clip_count = 0;
    for (const Track& t : p.tracks) clip_count += t.clips.size() + t.midi_clips.size() + t.video_clips.size();
    IdSet clip_ids(clip_count);
    IdSet track_ids(p.tracks.size());
    for (const Track& track : p.tracks) {
        if (track.inserts.size() > kMaxInserts) return fail("a track holds at most 16 plugin inserts");
        for (const MidiClip& clip : track.midi_clips) {
            if (!clip_ids.insert(clip.id.value)) return fail("duplicate clip ID");
            if (auto r = validate_midi_clip(clip); !r) return r;
        }
        if (track.video) {
            if (!track.clips.empty() || !track.midi_clips.empty() || track.instrument || track.folder || track.bus)
                return fail("a video track holds only video clips");
        } else if (!track.video_clips.empty()) {
            return fail("video clips go on video tracks only");
        }
        for (const VideoClip& clip : track.video_clips) {
            if (!clip_ids.insert(clip.id.value)) return fail("duplicate clip ID");
            auto it = lookups.video_sources.find(clip.source_id.value);
            if (it == lookups.video_sources.end()) return fail_not_found("video source", clip.source_id.value);
            if (auto r = validate_video_clip(clip, it->second->duration_sec); !r) return r;
        }
        if (track.instrument)
            if (auto r = check_insert(*track.instrument, insert_ids); !r) return r;
        for (const PluginInsert& insert : track.inserts)
            if (auto r = check_insert(insert, insert_ids); !r) return r;
        if (auto r = check_effect_settings(track.effects, p.sample_rate); !r) return r;
        if (!track_ids.insert(track.id.value)) return fail("duplicate track ID");
        if (auto r = check_gain_db(track.gain_db); !r) return r;
        if (!std::isfinite(track.pan) || std::abs(track.pan) > 1.0f) return fail("pan must be between -1 and 1");
        for (const Clip& clip : track.clips)
            if (auto r = check_audio_clip(clip, lookups, clip_ids); !r) return r;
    }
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

Result<void> check_route_target(const Track& track, TrackId target, const Lookups& lookups) {
    if (target == track.id) return fail("a track cannot route to itself");
    auto it = lookups.tracks.find(target.value);
    if (it == lookups.tracks.end()) return fail_not_found("bus track", target.value);
    if (!it->second->bus) return fail("outputs and sends go to bus tracks");
    return {};
}

Result<void> check_mixer_lane(MixerParam param, const AutomationLane& lane) {
    if (auto r = validate_automation_lane(lane.vec()); !r) return r;
    constexpr const char* kMessage = "mixer automation values are out of range";
    switch (param.kind) {
        case MixerParam::Kind::Volume:
        case MixerParam::Kind::Send: return check_lane_range(lane, -120.0, 24.0, kMessage);
        case MixerParam::Kind::Pan: return check_lane_range(lane, -1.0, 1.0, kMessage);
        case MixerParam::Kind::Mute: return check_lane_range(lane, 0.0, 1.0, kMessage);
    }
    return {};
}

Result<void> check_tracks_second_pass(const Project& p, const Lookups& lookups) {
    for (const Track& track : p.tracks) {
        if (track.id.value == 0) return fail("track ID 0 belongs to the master");
        const bool holds_content = !track.clips.empty() || !track.midi_clips.empty() || track.instrument;
        if (track.bus && (track.folder || holds_content))
            return fail("a bus track holds no clips or instrument and is not a folder");
        if (track.sends.size() > kMaxSends) return fail("a track has at most 8 sends");
        if (track.output)
            if (auto r = check_route_target(track, *track.output, lookups); !r) return r;
        for (const TrackSend& send : track.sends)
            if (auto r = check_route_target(track, send.target, lookups); !r) return r;
        for (const auto& [param, lane] : track.automation)
            if (auto r = check_mixer_lane(param, lane); !r) return r;
        for (std::size_t i = 0; i < track.sends.size(); ++i) {
            if (auto r = check_gain_db(track.sends[i].gain_db); !r) return r;
            for (std::size_t j = 0; j < i; ++j)
                if (track.sends[j].target == track.sends[i].target) return fail("a track sends to a bus once");
        }
        if (track.folder && (holds_content || !track.inserts.empty()))
            return fail("a folder track holds no clips, instrument or plugins");
        const Track* current = &track;
        std::size_t steps = 0;
        while (current->parent) {
            const TrackId parent = *current->parent;
            if (parent == track.id) return fail("a track cannot be inside itself");
            auto it = lookups.tracks.find(parent.value);
            if (it == lookups.tracks.end()) return fail_not_found("folder track", parent.value);
            if (!it->second->folder) return fail("a track can only be put inside a folder track");
            if (++steps > p.tracks.size()) return fail("folder tracks form a cycle");
            current = it->second;
        }
    }
    return {};
}

Result<void> check_sidechain(const PluginInsert& insert, TrackId owner, const Lookups& lookups) {
    if (!insert.sidechain) return {};
    const TrackId source = insert.sidechain->source;
    if (source.value == 0 || source == owner) return fail("a plugin side-chains another track");
    auto it = lookups.tracks.find(source.value);
    if (it == lookups.tracks.end()) return fail_not_found("side-chain source track", source.value);
    if (it->second->folder) return fail("a folder track has no signal to side-chain");
    return {};
}

Result<void> check_sidechains(const Project& p, const Lookups& lookups) {
    for (const Track& track : p.tracks) {
        if (track.instrument)
            if (auto r = check_sidechain(*track.instrument, track.id, lookups); !r) return r;
        for (const PluginInsert& insert : track.inserts)
            if (auto r = check_sidechain(insert, track.id, lookups); !r) return r;
    }
    for (const PluginInsert& insert : p.master_inserts)
        if (auto r = check_sidechain(insert, TrackId{0}, lookups); !r) return r;
    return {};
}

Result<void> check_follow_guides(const Project& p) {
    struct Follows {
        bool pitch = false;
        bool level = false;
    };
    std::unordered_map<std::uint64_t, Follows> follows;
    bool any = false;
    for (const Track& track : p.tracks)
        for (const Clip& clip : track.clips)
            if (clip.pitch_follow || clip.level_follow) any = true;
    if (!any) return {};
    for (const Track& track : p.tracks)
        for (const Clip& clip : track.clips) follows.try_emplace(clip.id.value, Follows{clip.pitch_follow.has_value(), clip.level_follow.has_value()});
    for (const Track& track : p.tracks) {
        for (const Clip& clip : track.clips) {
            if (clip.pitch_follow) {
                auto it = follows.find(clip.pitch_follow->guide.value);
                if (it != follows.end() && it->second.pitch)
                    return fail("a pitch-follow guide cannot itself follow another clip");
            }
            if (clip.level_follow) {
                auto it = follows.find(clip.level_follow->guide.value);
                if (it != follows.end() && it->second.level)
                    return fail("a level-follow guide cannot itself follow another clip");
            }
        }
    }
    return {};
}

}  // namespace

Result<void> validate_project(const Project& p) {
    if (auto r = check_view_and_header(p); !r) return r;
    if (auto r = check_song_parts(p); !r) return r;
    if (auto r = check_roles(p); !r) return r;
    if (auto r = check_notes_and_levels(p); !r) return r;
    if (auto r = check_references(p); !r) return r;
    if (auto r = check_sources(p); !r) return r;
    if (!p.master_automation.empty()) {
        if (auto r = validate_automation_lane(p.master_automation.vec()); !r) return r;
        if (auto r = check_lane_range(p.master_automation, -120.0, 24.0, "master automation values are out of range"); !r)
            return r;
    }
    if (p.master_inserts.size() > kMaxInserts) return fail("the master holds at most 16 plugin inserts");
    IdSet insert_ids(p.master_inserts.size() + p.tracks.size());
    for (const PluginInsert& insert : p.master_inserts)
        if (auto r = check_insert(insert, insert_ids); !r) return r;

    Lookups lookups;
    lookups.audio_sources.reserve(p.audio_sources.size());
    for (const AudioSource& s : p.audio_sources) lookups.audio_sources.try_emplace(s.id.value, &s);
    for (const VideoSource& s : p.video_sources) lookups.video_sources.try_emplace(s.id.value, &s);
    if (auto r = check_tracks_first_pass(p, lookups, insert_ids); !r) return r;
    if (auto r = check_midi_mappings(p); !r) return r;
    lookups.tracks.reserve(p.tracks.size());
    for (const Track& t : p.tracks) lookups.tracks.try_emplace(t.id.value, &t);
    if (auto r = check_tracks_second_pass(p, lookups); !r) return r;
    if (auto r = check_sidechains(p, lookups); !r) return r;
    if (!routing_graph(p)) return fail("buses and side-chains cannot route back into themselves");
    if (auto r = check_follow_guides(p); !r) return r;
    return {};
}

}  // namespace daw::model
