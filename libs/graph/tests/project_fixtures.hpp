#pragma once
// Projects the tests build over files they write: a clip placed on a source, and a source
// recorded with the content key its file's bytes give.
#include <cstdint>
#include <string>

#include "audio_fixtures.hpp"
#include "graph/decode.hpp"
#include "model/project.hpp"
#include "model/time_curves.hpp"

namespace daw::graph::testing {

inline model::Clip clip(std::uint64_t id, std::uint64_t source, double start, double offset, double duration) {
    model::Clip c;
    c.id = {id};
    c.name = "c";
    c.source_id = {source};
    c.timeline_start_sec = start;
    c.source_offset_sec = offset;
    c.duration_sec = duration;
    c.warp_map = model::identity_warp_map(duration);
    return c;
}

inline void add_source(model::Project& project, const TempFolder& folder, std::uint64_t id, const char* name,
                       const std::string& bytes, std::uint32_t rate, std::uint16_t channels, std::uint64_t frames) {
    write_bytes(folder / name, bytes);
    project.audio_sources.push_back(model::AudioSource{{id}, name, rate, channels, frames, content_key_of(bytes)});
}

}  // namespace daw::graph::testing
