#include "nexus/records.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace daw::nexus {

namespace {

std::uint32_t u32_le(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

}  // namespace

Result<DecodedPreset> decode_preset_payload(Bytes payload) {
    DecodedPreset out;
    std::size_t pos = 0;
    while (pos < payload.size()) {
        if (payload.size() - pos < kRecordHeaderBytes) return fail("truncated FXP record table");
        if (out.records.size() == kMaxRecords) return fail("too many FXP records");
        const std::uint8_t* head = payload.data() + pos;
        const auto name_end = std::find(head, head + kRecordNameBytes, std::uint8_t{0});
        if (name_end == head) return fail("invalid FXP record name");
        const std::size_t length = u32_le(head + kRecordNameBytes);
        pos += kRecordHeaderBytes;
        if (length > payload.size() - pos) return fail("truncated FXP record table");
        out.records.push_back({std::string(head, name_end), pos, length});
        pos += length;
    }
    out.payload.assign(payload.begin(), payload.end());
    return out;
}

bool record_is_present(const DecodedPreset& preset, const PresetRecord& record) {
    return record.offset <= preset.payload.size() &&
           record.length <= preset.payload.size() - record.offset;
}

std::optional<Bytes> find_record(const DecodedPreset& preset, std::string_view name) {
    for (const auto& record : preset.records) {
        if (record.name != name) continue;
        if (!record_is_present(preset, record)) return std::nullopt;
        return record_data(preset, record);
    }
    return std::nullopt;
}

Bytes record_data(const DecodedPreset& preset, const PresetRecord& record) {
    // Tables made by decode_preset_payload always fit; a hand-made one that does not reads as empty.
    if (!record_is_present(preset, record)) return {};
    return Bytes(preset.payload).subspan(record.offset, record.length);
}

Result<Bytes> require_record(const DecodedPreset& preset, std::string_view name, std::size_t size) {
    auto data = find_record(preset, name);
    if (!data) return fail(fmt::format("missing FXP record {}", name));
    if (data->size() != size) return fail(fmt::format("unsupported {} size: {}", name, data->size()));
    return *data;
}

std::string layer_prefix(unsigned layer) { return fmt::format("LAY{:X}_", layer); }

Result<std::uint32_t> preset_revision(const DecodedPreset& preset) {
    auto data = find_record(preset, "PRESET_VERSI");
    if (!data) return fail("preset revision record is missing");
    if (data->size() != 4) return fail("invalid preset revision record");
    return u32_le(data->data());
}

}  // namespace daw::nexus
