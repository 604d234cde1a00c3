#pragma once
// VST3 preset files (.vstpreset) and the plug-in host's VST3 state blob ("PV3S", a u32 length and
// the component state, a u32 length and the controller state; little-endian), in both directions.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace daw::tools {

// The state blob of a preset file's "Comp" and "Cont" chunks; nothing when the file is not a
// VST3 preset, its chunk list or a chunk lies outside it, or it has no component state.
std::optional<std::vector<std::uint8_t>> vst3_preset_to_state(std::span<const std::uint8_t> bytes);

// The blob of a component state and a controller state (empty when there is none).
std::vector<std::uint8_t> vst3_state_blob(std::span<const std::uint8_t> component, std::span<const std::uint8_t> controller);

// The preset file for a class ID of exactly 32 ASCII characters and a usable state blob; nothing
// otherwise. A damaged controller part is left out rather than refused.
std::optional<std::vector<std::uint8_t>> write_vst3_preset(std::string_view class_id,
                                                           std::span<const std::uint8_t> state);

}  // namespace daw::tools
