#pragma once
// The preset file: its size-limited read and the VST 2 program-chunk container around the
// vendor's payload.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "nexus/error.hpp"

namespace daw::nexus {

inline constexpr std::size_t kPresetSizeLimit = 64u << 20;      // 67,108,864 bytes
inline constexpr std::size_t kNxsSampleSizeLimit = 512u << 20;  // 536,870,912 bytes
inline constexpr std::size_t kFxpHeaderBytes = 76;

struct FxpContainer {
    std::string marker;          // e.g. "NEXUS2.7 Preset"
    std::string program_name;    // invalid UTF-8 shown as U+FFFD
    std::uint32_t fx_version = 0;
    std::size_t payload_offset = kFxpHeaderBytes;
    std::size_t payload_length = 0;
    bool byte_size_was_zero = false;
};

// Reads the whole file, refusing one larger than limit without reading past limit + 1 bytes.
Result<std::vector<std::uint8_t>> read_fxp_file(const std::filesystem::path& path, std::size_t limit);

Result<FxpContainer> check_fxp_container(std::span<const std::uint8_t> file);

// True for the 16-byte marker field of an accepted preset.
bool is_nexus_preset_marker(std::span<const std::uint8_t> field);

}  // namespace daw::nexus
