#pragma once
// UTF-8 checks for texts inside preset files.
#include <cstddef>
#include <cstdint>
#include <span>
#include <optional>
#include <string>

namespace daw::nexus {

// Length of the valid UTF-8 sequence at the front of the bytes, or 0 when it is not one.
std::size_t utf8_sequence_length(std::span<const std::uint8_t> bytes);
bool is_valid_utf8(std::span<const std::uint8_t> bytes);
// Each invalid sequence becomes U+FFFD.
std::string lossy_utf8(std::span<const std::uint8_t> bytes);
// For bytes that are not UTF-8, the decoding error as text: "invalid utf-8 sequence of {n} bytes
// from index {i}" or, when the text ends inside a sequence, "incomplete utf-8 byte sequence from
// index {i}".
std::optional<std::string> utf8_error_text(std::span<const std::uint8_t> bytes);

}  // namespace daw::nexus
