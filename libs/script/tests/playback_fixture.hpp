#pragma once
// Playback tests on the null audio host: a host of the test's own (fast pace, optionally a WAV
// file of everything its output played) and a project whose one clip never sounds silent.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio_host.hpp"
#include "engine/null_backend.hpp"
#include "graph/wav_writer.hpp"
#include "model/project.hpp"
#include "script/session.hpp"
#include "testsupport/float_wav.hpp"

namespace daw::script::testing {

// Installs a null host for the length of a test and puts the previous choice back after it.
struct NullAudioHost {
    explicit NullAudioHost(std::optional<std::filesystem::path> output_file = std::nullopt,
                           std::vector<std::string> device_names = {"Null audio device"}) {
        engine::NullHostSpec spec;
        for (const std::string& name : device_names) spec.devices.push_back(engine::plain_null_device(name));
        spec.default_output = 0;
        spec.pace = engine::NullPace::Fast;
        spec.output_file = std::move(output_file);
        host = std::make_shared<engine::NullHost>(std::move(spec));
        engine::set_default_host(host);
    }
    ~NullAudioHost() { engine::set_default_host(nullptr); }
    NullAudioHost(const NullAudioHost&) = delete;
    NullAudioHost& operator=(const NullAudioHost&) = delete;

    std::shared_ptr<engine::NullProbe> probe(std::size_t device = 0) const { return host->probe(device); }
    std::shared_ptr<engine::NullHost> host;
};

// A mono float WAV of 0.3 + 0.2 sin(...): never zero, so where playback starts and stops shows.
inline void write_offset_sine(const std::filesystem::path& path, std::uint32_t rate, std::uint32_t frames) {
    std::filesystem::create_directories(path.parent_path());
    auto bytes = graph::wav_header(graph::RenderFormat::Float32, 1, rate, frames * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const float v = 0.3f + 0.2f * static_cast<float>(std::sin(0.013 * i));
        unsigned char b[4];
        std::memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Track 1 "Tone" with one clip of `seconds` of the offset sine from the file "tone.wav" (which the
// caller writes with write_offset_sine) at 0 s.
inline model::Project tone_project(double seconds) {
    model::Project p = model::project_new("Song", 48000, 120.0);
    model::AudioSource source;
    source.id = model::AudioSourceId{1};
    source.path = "tone.wav";
    source.sample_rate = 48000;
    source.channels = 1;
    source.duration_frames = static_cast<std::uint64_t>(seconds * 48000);
    p.audio_sources.push_back(source);
    model::Track track = model::track_new(model::TrackId{1}, "Tone");
    track.clips.push_back(make_audio_clip(model::ClipId{1}, "tone", source.id, 0.0, 0.0, seconds));
    p.tracks.push_back(std::move(track));
    return p;
}

using testsupport::read_float_wav;

}  // namespace daw::script::testing
