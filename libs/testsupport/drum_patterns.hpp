#pragma once
// Drum patterns of known timing for the tempo and timing tests: kick, snare, hi-hat and click
// strokes, each starting exactly at its sample (the kick at phase 0, its hardest case), laid on
// a grid of steps at a tempo, a sample rate and an offset.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "graph/wav_writer.hpp"

namespace daw::script::testing {

struct DrumPattern {
    std::vector<std::string> steps;  // per step the strokes: K kick, S snare, H hi-hat, C click, N noise
    std::uint32_t steps_per_beat = 1;
};

// A played take: strokes up to `jitter_ms` off their steps and up to `velocity` (a share) softer,
// both from a fixed sequence; with a band, a bass line on the eighths under a held chord.
struct Playing {
    double jitter_ms = 0.0;
    double velocity = 0.0;
    bool band = false;
};

namespace drums {

inline void add_stroke(std::vector<float>& out, std::size_t at, char kind, std::uint32_t rate, std::uint32_t& noise,
                       double gain = 1.0) {
    const auto white = [&] {
        noise = noise * 1664525u + 1013904223u;
        return static_cast<double>(noise >> 8) / double(1 << 23) - 1.0;
    };
    const double r = rate;
    const std::size_t length = static_cast<std::size_t>((kind == 'K' ? 0.4 : kind == 'S' ? 0.25 : 0.08) * r);
    double phase = 0.0, previous = 0.0;
    for (std::size_t i = 0; i < length && at + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / r;
        double v = 0.0;
        if (kind == 'K') {
            v = 0.8 * std::sin(phase) * std::exp(-t / 0.15);
            phase += 2.0 * std::numbers::pi * (50.0 + 100.0 * std::exp(-t / 0.03)) / r;
        } else if (kind == 'S') {
            v = 0.35 * white() * std::exp(-t / 0.05) +
                0.3 * std::sin(2.0 * std::numbers::pi * 190.0 * t) * std::exp(-t / 0.08);
        } else if (kind == 'H') {
            const double n = white();
            v = 0.12 * (n - previous) * std::exp(-t / 0.02);
            previous = n;
        } else if (kind == 'N') {
            v = 0.5 * white() * std::exp(-t / 0.01);
        } else if (kind == 'C') {
            v = 0.6 * std::sin(2.0 * std::numbers::pi * 2000.0 * t) * std::exp(-t / 0.0025);
        }
        out[at + i] += static_cast<float>(gain * v);
    }
}

// Eighth-note bass (A1, C2, D2, E2 a bar each, 10 ms rise) under a quiet held A minor chord.
inline void add_band(std::vector<float>& out, double bpm, std::uint32_t rate, double offset_sec) {
    const double r = rate, eighth = 30.0 / bpm;
    const double roots[] = {55.0, 65.41, 73.42, 82.41};
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / r - offset_sec;
        if (t < 0.0) continue;
        const double note = std::fmod(t, eighth);
        const double root = roots[static_cast<std::size_t>(t / (8 * eighth)) % 4];
        const double bass = 0.25 * std::min(1.0, note / 0.01) * std::exp(-note / 0.3) *
                            std::sin(2.0 * std::numbers::pi * root * t);
        double pad = 0.0;
        for (double hz : {220.0, 261.63, 329.63}) pad += 0.03 * std::sin(2.0 * std::numbers::pi * hz * t);
        out[i] += static_cast<float>(bass + pad);
    }
}

}  // namespace drums

// The pattern repeated from `offset_sec` for `seconds`; the last stroke may be cut.
inline std::vector<float> render_drums(const DrumPattern& pattern, double bpm, std::uint32_t rate, double offset_sec,
                                       double seconds, const Playing& playing = {}) {
    std::vector<float> out(static_cast<std::size_t>(seconds * rate), 0.0f);
    if (playing.band) drums::add_band(out, bpm, rate, offset_sec);
    std::uint32_t noise = 12345, human = 777;
    const auto spread = [&] {
        human = human * 1664525u + 1013904223u;
        return static_cast<double>(human >> 8) / double(1 << 24);
    };
    const double step = 60.0 / bpm / pattern.steps_per_beat;
    for (std::size_t k = 0;; ++k) {
        const double t = offset_sec + static_cast<double>(k) * step + (2.0 * spread() - 1.0) * playing.jitter_ms / 1000.0;
        const double gain = 1.0 - playing.velocity * spread();
        const auto at = static_cast<std::size_t>(std::llround(std::max(t, 0.0) * rate));
        if (at >= out.size()) break;
        for (char kind : pattern.steps[k % pattern.steps.size()]) drums::add_stroke(out, at, kind, rate, noise, gain);
    }
    return out;
}

// A mono 32-bit float WAV of the samples.
inline void write_mono_wav(const std::filesystem::path& path, const std::vector<float>& samples, std::uint32_t rate) {
    auto bytes = graph::wav_header(graph::RenderFormat::Float32, 1, rate, static_cast<std::uint32_t>(samples.size() * 4));
    const auto* raw = reinterpret_cast<const unsigned char*>(samples.data());
    bytes.insert(bytes.end(), raw, raw + samples.size() * 4);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace daw::script::testing
