#pragma once
// Small generated WAV files for the tests that import, prepare and render audio.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "graph/wav_writer.hpp"

namespace daw::script::testing {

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

}  // namespace daw::script::testing
