#pragma once
// UTF-8 checks for texts inside preset files.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace daw::nexus {

// Length of the valid UTF-8 sequence at the front of the bytes, or 0 when it is not one.
std::size_t utf8_sequence_length(std::span<const std::uint8_t> bytes);
bool is_valid_utf8(std::span<const std::uint8_t> bytes);
// Each invalid sequence becomes U+FFFD.
std::string lossy_utf8(std::span<const std::uint8_t> bytes);

}  // namespace daw::nexus
