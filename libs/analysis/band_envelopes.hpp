#pragma once
// Mean-square envelopes on a 5 ms grid: one of the whole signal and one for each of seven fixed
// perception bands. Hit detection, the harshness scan, smear and the dynamics profile read them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace daw::analysis {

struct EnvelopeBand {
    std::string_view name;
    double low_hz;
    double high_hz;
};

inline constexpr std::size_t kEnvelopeBandCount = 7;
inline constexpr std::array<EnvelopeBand, kEnvelopeBandCount> kEnvelopeBands{{
    {"sub", 20.0, 60.0},
    {"bass", 60.0, 150.0},
    {"low_mid", 150.0, 400.0},
    {"mid", 400.0, 1000.0},
    {"upper_mid", 1000.0, 3000.0},
    {"presence", 3000.0, 7000.0},
    {"air", 7000.0, 16000.0},
}};

struct HitEnvelope {
    std::vector<float> overall;             // mean square per frame
    std::vector<std::vector<float>> bands;  // seven envelopes in table order (may be empty)
    double frame_seconds = 0.0;             // hop / sample rate (0 for a rate of 0)

    bool operator==(const HitEnvelope&) const = default;
};

// The envelope hop in samples: 5 ms rounded half away from zero, at least 1.
std::size_t hit_envelope_hop(std::uint32_t sample_rate);

HitEnvelope hit_envelope(std::span<const float> samples, std::uint32_t sample_rate);

}  // namespace daw::analysis
