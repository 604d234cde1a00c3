/*
 * Builds a synthetic project in memory with nothing random in it, so equal arguments give equal
 * content. Sources go in first; each track is then filled and moved into the project once
 * complete. Clips find their source by identifier, and a track's number is also its source's.
 */
#pragma once
// A large project for the benchmarks: `tracks` tracks of `clips` audio clips each (one source per
// track, identity warp maps, eight pitch notes per clip); with `mix`, every track also has volume
// and pan automation and one plug-in insert with 32 parameters and an automated one.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/project.hpp"
#include "model/time_curves.hpp"

namespace bench {

inline daw::model::Project large_project(std::uint64_t tracks, std::uint64_t clips, bool mix) {
    namespace model = daw::model;
    model::Project p = model::project_new("large", 48000, 120.0);
    for (std::uint64_t t = 1; t <= tracks; ++t)
        p.audio_sources.push_back(model::AudioSource{model::AudioSourceId{t}, "audio/take" + std::to_string(t) + ".wav",
                                                     48000, 2, 48000ull * 3600, "sha256:" + std::string(64, 'a')});
    for (std::uint64_t t = 1; t <= tracks; ++t) {
        model::Track track = model::track_new(model::TrackId{t}, "Track " + std::to_string(t));
        for (std::uint64_t c = 0; c < clips; ++c) {
            model::Clip clip;
            // Identifiers stay unique only up to 1000 clips per track: clip 999 of track 1 gets
            // 1999 and track 2 starts at 2000, which a clip 1000 of track 1 would get too.
            clip.id = model::ClipId{t * 1000 + c};
            clip.name = "take " + std::to_string(c);
            clip.source_id = model::AudioSourceId{t};
            clip.timeline_start_sec = static_cast<double>(c) * 10.0;
            // Source and timeline advance together, 8 s clips every 10 s leaving 2 s gaps. The
            // 3600 s source covers 360 clips: clip 359 ends at 3598 s.
            clip.source_offset_sec = static_cast<double>(c) * 10.0;
            clip.duration_sec = 8.0;
            clip.warp_map = model::identity_warp_map(8.0);
            std::vector<model::PitchNote> notes;
            for (int n = 0; n < 8; ++n) {
                model::PitchNote note;
                note.start_sec = n * 1.0;
                note.end_sec = n * 1.0 + 0.8;
                note.pitch_midi = 60 + n;
                notes.push_back(note);
            }
            clip.pitch_map.notes = std::move(notes);
            track.clips.push_back(std::move(clip));
        }
        if (mix) {
            std::vector<model::AutomationPoint> lane;
            // Points stand 10 s apart up to 1990 s, their values climbing from -6 to 5 and
            // starting over every 12 points.
            for (int i = 0; i < 200; ++i) lane.push_back({i * 10.0, -6.0 + (i % 12), 0.0});
            track.automation[model::MixerParam::volume()] = lane;
            track.automation[model::MixerParam::pan()] = {{0, 0, 0}, {100, 0.5, 0.2}};
            model::PluginInsert insert;
            insert.id = model::InsertId{t};
            insert.plugin = model::PluginRef{model::PluginFormat::Clap, "/usr/lib/clap/eq.clap", "com.example.eq", "EQ"};
            for (std::uint32_t k = 0; k < 32; ++k) insert.params[k] = 0.5;
            insert.automation[1] = lane;
            track.inserts.push_back(std::move(insert));
        }
        p.tracks.push_back(std::move(track));
    }
    return p;
}

}  // namespace bench
