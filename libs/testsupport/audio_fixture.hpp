#pragma once
// Small generated WAV files for the tests that import, prepare and render audio.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "graph/wav_writer.hpp"

namespace daw::script::testing {

// Runs sox with the arguments (its chatter discarded); the test fails when sox does.
inline void sox(const std::string& args) {
    const std::string command = "sox " + args + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The integrated loudness of a file as ffmpeg's ebur128 filter gives it (one decimal), or NaN.
inline double ffmpeg_integrated_lufs(const std::filesystem::path& file) {
    const std::string command = "ffmpeg -hide_banner -nostats -i '" + file.string() +
                                "' -af ebur128 -f null - 2>&1 | grep -E '^ +I:' | tail -n 1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    const auto colon = out.find(':');
    return colon == std::string::npos ? std::nan("") : std::strtod(out.c_str() + colon + 1, nullptr);
}

// A mono 32-bit float WAV file of a quiet sine; `seed` changes the content.
inline void write_test_wav(const std::filesystem::path& path, std::uint32_t rate, std::uint32_t frames,
                           float seed = 1.0f) {
    std::filesystem::create_directories(path.parent_path());
    auto bytes = graph::wav_header(graph::RenderFormat::Float32, 1, rate, frames * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const float v = 0.25f * static_cast<float>(std::sin(0.05 * seed * i));
        unsigned char b[4];
        std::memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A stereo 48 kHz float WAV of noise bursts of irregular length and level (some silent): a
// recording with a clear shape in time that a shifted copy matches at one place only.
inline void write_noise_bursts(const std::filesystem::path& path, double seconds) {
    auto writer = graph::WavWriter::create(path, ".tmp-", 2, 48000, graph::RenderFormat::Float32);
    if (!writer) return;
    std::uint32_t state = 7;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / (1 << 24);
    };
    const auto frames = static_cast<std::size_t>(seconds * 48000);
    std::vector<float> samples(frames * 2);
    double level = 0.0;
    std::size_t until = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        if (i >= until) {
            level = next() < 0.3 ? 0.0 : 0.05 + 0.4 * next();
            until = i + static_cast<std::size_t>(2400 + next() * 14400);
        }
        samples[2 * i] = static_cast<float>(level * (next() - 0.5));
        samples[2 * i + 1] = static_cast<float>(level * (next() - 0.5));
    }
    if (writer->write_interleaved(samples.data(), frames)) (void)writer->finish();
}

}  // namespace daw::script::testing
