// Any sample block and frame count must decode or be refused cleanly: no crash, no read past
// the block, and exactly the declared frames on success.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "nexus/legacy_audio.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the frame count (up to 65536), the rest is the block.
    const std::uint64_t frames = (static_cast<std::uint64_t>(data[0]) | static_cast<std::uint64_t>(data[1]) << 8) + 1;
    const std::span<const std::uint8_t> block(data + 2, size - 2);
    auto decoded = daw::nexus::decode_legacy_block(block, frames);
    if (!decoded) return 0;
    if (decoded->samples.size() != frames || decoded->bits_used > block.size() * 8) std::abort();
    if (daw::nexus::legacy_samples_to_float(*decoded).size() != frames) std::abort();
    return 0;
}
