#pragma once
// A small valid project for the model tests: one audio source, an audio track with one clip,
// a group bus and a folder.
#include "model/project.hpp"

namespace daw::model::testing {

inline AudioSource test_source(std::uint64_t id = 1, std::uint64_t frames = 480000) {
    return AudioSource{AudioSourceId{id}, "audio/take.wav", 48000, 2, frames, ""};
}

inline Clip test_clip(std::uint64_t id, double start = 0.0, double duration = 4.0, std::uint64_t source = 1) {
    Clip c;
    c.id = ClipId{id};
    c.name = "clip";
    c.source_id = AudioSourceId{source};
    c.timeline_start_sec = start;
    c.duration_sec = duration;
    return c;
}

inline PluginInsert test_insert(std::uint64_t id) {
    PluginInsert i;
    i.id = InsertId{id};
    i.plugin = PluginRef{PluginFormat::Clap, "/usr/lib/clap/fx.clap", "com.example.fx", "Fx"};
    return i;
}

inline VideoSource test_video_source(std::uint64_t id = 1) {
    return VideoSource{VideoSourceId{id}, "video/film.mp4", std::nullopt, 1920, 1080, 25.0, 60.0};
}

// Tracks: 1 "Audio" (clip 10 from 0 s to 4 s), 2 "Bus" (group bus), 3 "Folder" (folder).
inline Project test_project() {
    Project p = project_new("test", 48000, 120.0);
    p.audio_sources.push_back(test_source());
    Track audio = track_new(TrackId{1}, "Audio");
    audio.clips.push_back(test_clip(10));
    p.tracks.push_back(audio);
    Track bus = track_new(TrackId{2}, "Bus");
    bus.bus = BusKind::Group;
    p.tracks.push_back(bus);
    Track folder = track_new(TrackId{3}, "Folder");
    folder.folder = true;
    p.tracks.push_back(folder);
    return p;
}

}  // namespace daw::model::testing
