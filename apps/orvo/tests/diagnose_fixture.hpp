#pragma once
// Generated songs with planted mix problems for the report tests: each a set of stereo 32-bit
// float WAV files that a script imports as tracks.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace orvo::test {

inline constexpr std::uint32_t kRate = 48000;
inline constexpr double kPi = 3.14159265358979323846;

struct Stereo {
    std::vector<float> left, right;
};

// A 32-bit float WAV of one or two channels of equal length.
inline void write_float_wav(const std::filesystem::path& path, const std::vector<const std::vector<float>*>& channels) {
    const std::uint32_t frames = static_cast<std::uint32_t>(channels[0]->size());
    const auto count = static_cast<std::uint16_t>(channels.size());
    const std::uint32_t data = frames * 4 * count;
    std::vector<unsigned char> out;
    auto put = [&](const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        out.insert(out.end(), b, b + n);
    };
    auto u32 = [&](std::uint32_t v) { put(&v, 4); };
    auto u16 = [&](std::uint16_t v) { put(&v, 2); };
    put("RIFF", 4);
    u32(36 + data);
    put("WAVEfmt ", 8);
    u32(16);
    u16(3);
    u16(count);
    u32(kRate);
    u32(kRate * 4 * count);
    u16(static_cast<std::uint16_t>(4 * count));
    u16(32);
    put("data", 4);
    u32(data);
    for (std::uint32_t i = 0; i < frames; ++i)
        for (const std::vector<float>* c : channels) put(&(*c)[i], 4);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                static_cast<std::streamsize>(out.size()));
}

inline void write_stereo_wav(const std::filesystem::path& path, const Stereo& s) {
    write_float_wav(path, {&s.left, &s.right});
}

// The same mono signal on both channels, `seconds` long.
inline Stereo mono(double seconds, const std::function<double(double)>& f) {
    Stereo s;
    const std::size_t n = static_cast<std::size_t>(seconds * kRate);
    s.left.resize(n);
    for (std::size_t i = 0; i < n; ++i) s.left[i] = static_cast<float>(f(static_cast<double>(i) / kRate));
    s.right = s.left;
    return s;
}

// Deterministic white noise in -1 .. 1.
struct Noise {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    double operator()() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / static_cast<double>(1ull << 52) - 1.0;
    }
};

// A sung line: harmonics of 220 Hz up to 4 kHz in syllables of 0.3 s with 0.1 s breaks, or held.
inline double voice(double t, double level, bool syllables = true) {
    const double phase = std::fmod(t, 0.4);
    if (syllables && phase > 0.3) return 0.0;
    const double env = syllables ? std::sin(kPi * phase / 0.3) : 1.0;
    double v = 0.0;
    for (int h = 1; h * 220.0 < 4000.0; ++h) v += std::sin(2.0 * kPi * 220.0 * h * t) / h;
    return level * env * v;
}

// A strummed guitar wall: forty partials from 300 Hz to 4 kHz, steady.
inline double guitar(double t, double level) {
    double v = 0.0;
    for (int k = 0; k < 40; ++k) v += std::sin(2.0 * kPi * (300.0 + 93.0 * k) * t + k);
    return level * v / 6.0;
}

// A kick every half second from 0.25 s: a 60 Hz thump that dies away in a tenth of a second.
inline double kick(double t) {
    const double since = std::fmod(t + 0.25, 0.5);
    return since < 0.15 ? 0.9 * std::sin(2.0 * kPi * 60.0 * since) * std::exp(-since / 0.04) : 0.0;
}

// 1 right after each kick, falling back to 0 over 0.2 s.
inline double after_kick(double t) {
    const double since = std::fmod(t + 0.25, 0.5);
    return since < 0.12 ? 1.0 : since < 0.2 ? (0.2 - since) / 0.08 : 0.0;
}

}  // namespace orvo::test
