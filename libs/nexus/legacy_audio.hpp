#pragma once
// The compressed sample blocks of the sample libraries: one block per channel of a zone, a
// lossless adaptive code of the signal's second difference in 16 or 24 bits.
#include <cstdint>
#include <span>
#include <vector>

#include "nexus/error.hpp"

namespace daw::nexus {

inline constexpr std::uint64_t kMaxLegacyFrames = 33554432;  // 2^25

struct LegacyBlock {
    std::vector<std::int32_t> samples;  // exactly the requested frames
    std::uint64_t bits_used = 0;        // the flags byte included
    std::uint32_t bit_depth = 16;       // 16 or 24
};

// Byte 0 is the flags byte (0: 16-bit, 1: 24-bit); the bit stream follows, least significant
// bit first. Fails with the decoder's message; nothing partial comes back. (The player's Parts
// call this decode_legacy_audio.)
Result<LegacyBlock> decode_legacy_block(std::span<const std::uint8_t> block, std::uint64_t frames);

// The samples as floats: times 2^-23 for 24-bit blocks, 2^-15 for 16-bit blocks.
std::vector<float> legacy_samples_to_float(const LegacyBlock& block);

}  // namespace daw::nexus
