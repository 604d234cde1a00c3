#pragma once
// Base64 with the standard alphabet ("A".."Z", "a".."z", "0".."9", "+", "/"), used for byte
// strings kept in text (plug-in states in the project file, presets, snapshots).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace daw::model {

// Four characters for every three bytes, the last group padded with "="; no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Every "=" at the end is dropped first; any other character outside the alphabet (a blank, an
// inner "=", the URL-safe "-" and "_") fails. Bits left over at the end are dropped unchecked,
// so "QQ", "QQ=" and "QQ==" all give the byte 0x41.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace daw::model
