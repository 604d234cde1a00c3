#pragma once
// Small projects for the arrange view's tests.
#include <string>

#include "model/project.hpp"

namespace daw::arrange::testing {

inline model::Track track(std::uint64_t id, std::string name = "Audio") {
    return model::track_new(model::TrackId{id}, name);
}

inline model::Clip audio_clip(std::uint64_t id, double start, double length, std::uint64_t source = 1) {
    model::Clip c;
    c.id = model::ClipId{id};
    c.name = "clip " + std::to_string(id);
    c.source_id = model::AudioSourceId{source};
    c.timeline_start_sec = start;
    c.duration_sec = length;
    return c;
}

inline model::MidiClip midi_clip(std::uint64_t id, double start, double length) {
    model::MidiClip c;
    c.id = model::ClipId{id};
    c.name = "midi " + std::to_string(id);
    c.timeline_start_sec = start;
    c.duration_sec = length;
    return c;
}

inline model::Project project_with_tracks(std::size_t count) {
    model::Project p = model::project_new("test", 48000, 120.0);
    for (std::size_t i = 0; i < count; ++i) p.tracks.push_back(track(i + 1, "Audio " + std::to_string(i + 1)));
    return p;
}

}  // namespace daw::arrange::testing
