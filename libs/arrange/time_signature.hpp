#pragma once
// The time signature control: its presets, the beat values offered, and the text a user types.
#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "model/project.hpp"

namespace daw::arrange {

inline constexpr std::array<model::TimeSignature, 10> kSignaturePresets = {{
    {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {3, 8}, {6, 8}, {7, 8}, {9, 8}, {12, 8},
}};
inline constexpr std::array<std::uint8_t, 5> kBeatValues = {2, 4, 8, 16, 32};

// The preset equal to the signature, if any.
std::optional<std::size_t> preset_index(model::TimeSignature signature);

// "6/8" (spaces around the parts allowed) into a signature the project accepts; the model's
// rule text when it is outside 1..32 of 1/2 ... 1/32, "type a time signature like 6/8" when it is
// not of that form.
std::expected<model::TimeSignature, std::string> parse_time_signature(std::string_view text);

}  // namespace daw::arrange
