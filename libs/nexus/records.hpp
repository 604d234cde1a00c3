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

// The first layer in [first, end) whose PROP record is present, whatever it holds.
std::optional<unsigned> find_layer_record(const DecodedPreset& preset, unsigned first, unsigned end);
// PROP present, non-empty and its first byte non-zero.
bool layer_is_active(const DecodedPreset& preset, unsigned layer);
std::optional<unsigned> find_active_layer(const DecodedPreset& preset, unsigned first, unsigned end);

// Base plus a decimal index below limit, without sign or leading zero (MOD7, PRESET_MM12).
bool is_indexed_name(std::string_view name, std::string_view base, unsigned limit);
// Base plus exactly one character of the set.
bool is_slot_name(std::string_view name, std::string_view base, std::string_view set);
// A UTF-8 text without control characters, then only zero bytes.
bool is_text_field(Bytes bytes);
// Every zero-separated piece passes is_text_field.
bool are_text_fields(Bytes bytes);

// The bytes before the first NUL (all of them when there is none).
std::string_view text_before_nul(Bytes bytes);
// For bytes that are not UTF-8, the decoder's error as text.
std::optional<std::string> utf8_error_text(std::string_view text);

std::uint16_t u16_le(Bytes bytes, std::size_t at);
std::uint32_t u32_le(Bytes bytes, std::size_t at);

}  // namespace daw::nexus
