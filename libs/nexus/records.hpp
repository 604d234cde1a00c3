#pragma once
// A decoded Nexus preset: named records over one payload buffer, and their lookups.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nexus/error.hpp"

namespace daw::nexus {

struct PresetRecord {
    std::string name;
    std::size_t offset = 0;
    std::size_t length = 0;
};

struct DecodedPreset {
    std::vector<std::uint8_t> payload;
    std::vector<PresetRecord> records;
};

using Bytes = std::span<const std::uint8_t>;

// Each record of a payload: a 12-byte name field (the name runs to the first NUL), its data
// length as a little-endian u32, then the data. The table ends exactly at the payload's end.
inline constexpr std::size_t kRecordNameBytes = 12;
inline constexpr std::size_t kRecordHeaderBytes = kRecordNameBytes + 4;
// Real presets hold a few hundred records; this only bounds what a hostile file can make us keep.
inline constexpr std::size_t kMaxRecords = 65536;

Result<DecodedPreset> decode_preset_payload(Bytes payload);

// True when the record's range neither overflows nor runs past the payload.
bool record_is_present(const DecodedPreset& preset, const PresetRecord& record);
std::optional<Bytes> find_record(const DecodedPreset& preset, std::string_view name);
Bytes record_data(const DecodedPreset& preset, const PresetRecord& record);
Result<Bytes> require_record(const DecodedPreset& preset, std::string_view name, std::size_t size);
std::string layer_prefix(unsigned layer);

// The revision from "PRESET_VERSI".
Result<std::uint32_t> preset_revision(const DecodedPreset& preset);

}  // namespace daw::nexus
