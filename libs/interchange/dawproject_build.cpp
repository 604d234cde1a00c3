// The last step of a DAWproject import before validation: the reader's tracks, routes, clips,
// automation and markers move into the prepared project.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "interchange/dawproject_reader.hpp"
#include "core/utf8.hpp"
#include "model/queries.hpp"
#include "model/time_curves.hpp"
#include "model/validate.hpp"

namespace daw::interchange {

namespace m = model;

namespace {

constexpr std::size_t kMaxPartName = 60;
// What this program's own export names the bus that carries the master's plug-ins.
constexpr std::string_view kMasterPluginsNote =
    "Sonavel: the Stereo Out plugins (Cubase imports none onto its Stereo Out)";

void drop_sends_to(m::Track& track, std::optional<m::TrackId> target) {
    std::erase_if(track.sends, [&](const m::TrackSend& send) { return !target || send.target == *target; });
    std::erase_if(track.automation, [&](const auto& lane) {
        return lane.first.kind == m::MixerParam::Kind::Send && (!target || lane.first.send_target == *target);
    });
}

void apply_routes(DawprojectReader& reader, const std::map<m::TrackId, std::size_t>& index) {
    if (reader.channel_ids.empty()) return;
    for (const PendingRoute& route : reader.routes) {
        auto destination = reader.channel_ids.find(route.destination);
        if (destination == reader.channel_ids.end()) continue;
        auto target = index.find(destination->second);
        auto source = index.find(route.track);
        if (target == index.end() || source == index.end() || target->first == source->first) continue;
        if (!reader.tracks[target->second].bus) continue;
        m::Track& track = reader.tracks[source->second];
        if (route.kind == RouteKind::Output) {
            track.output = target->first;
            continue;
        }
        const bool doubled = std::any_of(track.sends.begin(), track.sends.end(),
                                         [&](const m::TrackSend& send) { return send.target == target->first; });
        if (track.sends.size() >= m::kMaxSends || doubled) continue;
        track.sends.push_back(
            m::TrackSend{target->first, route.gain_db, route.kind == RouteKind::PreFaderSend, !route.enabled});
    }
}

// Outputs and sends that run in a loop cannot be played. They are taken back one at a time in
// track order, each track's output before its sends, and the one that would close a loop is
// left out (with its automation), so one loop costs only the routes that make it.
void drop_looping_routes(std::vector<m::Track>& tracks) {
    m::Project trial = m::project_new("", 48000, 120.0);
    trial.tracks = tracks;
    if (m::routing_graph(trial)) return;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        trial.tracks[i].output.reset();
        trial.tracks[i].sends.clear();
    }
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        m::Track& track = tracks[i];
        if (track.output) {
            trial.tracks[i].output = track.output;
            if (!m::routing_graph(trial)) {
                trial.tracks[i].output.reset();
                track.output.reset();
            }
        }
        const std::vector<m::TrackSend> sends = track.sends;
        for (const m::TrackSend& send : sends) {
            trial.tracks[i].sends.push_back(send);
            if (m::routing_graph(trial)) continue;
            trial.tracks[i].sends.pop_back();
            drop_sends_to(track, send.target);
        }
    }
}

std::optional<m::Clip> build_audio_clip(PendingAudioClip& pending, const DecodedSource& source) {
    const double file_length = source.seconds;
    const double offset = std::clamp(pending.source_offset_sec, 0.0, file_length);
    const double rest = file_length - offset;
    m::WarpMap warp;
    double length = 0.0;
    if (!pending.warp) {
        length = std::isnan(rest) ? pending.length_sec : std::min(pending.length_sec, rest);
        warp = m::identity_warp_map(length);
    } else {
        std::vector<m::WarpPoint> kept;
        for (const m::WarpPoint& point : *pending.warp) {
            if (!(point.source_sec <= rest + 1e-9)) break;
            const m::WarpPoint limited{std::min(point.source_sec, rest), point.timeline_sec};
            if (!kept.empty() && !(limited.source_sec > kept.back().source_sec &&
                                   limited.timeline_sec > kept.back().timeline_sec))
                continue;
            kept.push_back(limited);
        }
        if (kept.size() < 2) return std::nullopt;
        // The clip ends where its last kept point lies, so that the map always ends at the clip's end.
        length = kept.back().timeline_sec;
        warp.points = std::move(kept);
    }
    if (!(length > 1e-6)) return std::nullopt;
    m::Clip clip;
    clip.name = std::move(pending.name);
    clip.source_id = source.id;
    clip.timeline_start_sec = pending.start_sec;
    clip.source_offset_sec = offset;
    clip.duration_sec = length;
    clip.warp_map = std::move(warp);
    clip.fade_in_sec = pending.fade_in_sec;
    clip.fade_out_sec = pending.fade_out_sec;
    return clip;
}

// The bus that this program's export made for the master's plug-ins goes back onto the master.
void restore_master_plugins(m::Project& project) {
    if (!project.master_inserts.empty()) return;
    for (std::size_t i = 0; i < project.tracks.size(); ++i) {
        const m::Track& candidate = project.tracks[i];
        if (candidate.bus != m::BusKind::Group || candidate.output || candidate.note != kMasterPluginsNote) continue;
        m::Track bus = project.tracks.take_at(i);
        project.master_inserts = bus.inserts;
        for (std::size_t t = 0; t < project.tracks.size(); ++t) {
            const m::Track& track = project.tracks[t];
            const bool routed = track.output == bus.id;
            const bool sends = std::any_of(track.sends.begin(), track.sends.end(),
                                           [&](const m::TrackSend& send) { return send.target == bus.id; });
            if (!routed && !sends) continue;
            m::Track& changed = project.tracks[t];
            if (routed) changed.output.reset();
            drop_sends_to(changed, bus.id);
        }
        return;
    }
}

std::vector<m::SongPart> song_parts(std::vector<PendingMarker> markers, const m::Project& project) {
    std::stable_sort(markers.begin(), markers.end(),
                     [](const PendingMarker& a, const PendingMarker& b) { return a.time_sec < b.time_sec; });
    std::vector<PendingMarker> kept;
    for (PendingMarker& marker : markers) {
        if (!kept.empty() && marker.time_sec - kept.back().time_sec < 1e-6) continue;
        kept.push_back(std::move(marker));
    }
    double song_end = 0.0;
    for (const m::Track& track : project.tracks) {
        for (const m::Clip& clip : track.clips) song_end = std::max(song_end, clip.timeline_start_sec + clip.duration_sec);
        for (const m::MidiClip& clip : track.midi_clips)
            song_end = std::max(song_end, clip.timeline_start_sec + clip.duration_sec);
    }
    // A project holds a limited number of parts; markers beyond it are left out.
    if (kept.size() > m::kMaxSongParts) kept.resize(m::kMaxSongParts);
    std::vector<m::SongPart> parts;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const std::string base = kept[k].name.empty()
                                     ? fmt::format("Part {}", k + 1)
                                     : std::string(kept[k].name.substr(0, core::utf8_offset(kept[k].name, kMaxPartName)));
        std::string name = base;
        auto taken = [&](const std::string& candidate) {
            return std::any_of(parts.begin(), parts.end(), [&](const m::SongPart& p) { return p.name == candidate; });
        };
        for (std::uint64_t n = 2; taken(name); ++n) name = fmt::format("{} {}", base, n);
        const double start = kept[k].time_sec;
        const double end = k + 1 < kept.size() ? kept[k + 1].time_sec : std::max(song_end, start + 1.0);
        parts.push_back(m::SongPart{std::move(name), start, end});
    }
    return parts;
}

}  // namespace

void build_project_from_dawproject(DawprojectReader& reader, m::Project& project, const SourceTable& sources) {
    std::map<m::TrackId, std::size_t> index;
    for (std::size_t i = 0; i < reader.tracks.size(); ++i) index.try_emplace(reader.tracks[i].id, i);

    apply_routes(reader, index);
    apply_mixer_lanes(reader);
    drop_looping_routes(reader.tracks);

    std::map<std::size_t, m::Color> colours(reader.clip_colors.begin(), reader.clip_colors.end());
    for (std::size_t j = 0; j < reader.audio_clips.size(); ++j) {
        PendingAudioClip& pending = reader.audio_clips[j];
        auto source = sources.find(pending.file);
        auto track = index.find(pending.track);
        if (source == sources.end() || track == index.end()) continue;
        std::optional<m::Clip> clip = build_audio_clip(pending, source->second);
        if (!clip) continue;
        clip->id = m::ClipId{reader.next_clip_id++};
        if (auto colour = colours.find(j); colour != colours.end()) project.clip_colors[clip->id] = colour->second;
        reader.tracks[track->second].clips.push_back(std::move(*clip));
    }
    for (PendingMidiClip& pending : reader.midi_clips)
        if (auto track = index.find(pending.track); track != index.end())
            reader.tracks[track->second].midi_clips.push_back(std::move(pending.clip));
    apply_plugin_automation(reader, index);

    for (m::Track& track : reader.tracks) {
        // An equalizer frequency the project's rate cannot play (at or above half of it) leaves
        // the equalizer and its filters out.
        if (!m::check_effect_settings(track.effects, project.sample_rate)) {
            track.effects.equalizer = m::default_eq_bands();
            track.effects.prep.high_pass.reset();
            track.effects.prep.low_pass.reset();
            reader.notes.push_back(ImportNote::named(ImportNote::Kind::ForeignBuiltIn, track.name, "EQ"));
        }
        if (track.clips.size() > 1) {
            std::vector<m::Clip> clips = track.clips.to_vector();
            std::stable_sort(clips.begin(), clips.end(), [](const m::Clip& a, const m::Clip& b) {
                return a.timeline_start_sec < b.timeline_start_sec;
            });
            track.clips = std::move(clips);
        }
        if (track.midi_clips.size() > 1) {
            std::vector<m::MidiClip> clips = track.midi_clips.to_vector();
            std::stable_sort(clips.begin(), clips.end(), [](const m::MidiClip& a, const m::MidiClip& b) {
                return a.timeline_start_sec < b.timeline_start_sec;
            });
            track.midi_clips = std::move(clips);
        }
    }
    project.tracks = std::move(reader.tracks);
    project.master_inserts = std::move(reader.master_inserts);
    project.master_automation = std::move(reader.master_automation);
    reader.tracks.clear();
    reader.master_inserts.clear();
    reader.master_automation.clear();
    restore_master_plugins(project);
    project.parts = song_parts(std::move(reader.markers), project);
    reader.markers.clear();
}

}  // namespace daw::interchange
