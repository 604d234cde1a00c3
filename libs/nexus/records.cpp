#include "nexus/records.hpp"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>

#include "core/utf8.hpp"

namespace daw::nexus {

namespace {

std::uint32_t u32_le(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

}  // namespace

std::uint16_t u16_le(Bytes b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }
std::uint32_t u32_le(Bytes b, std::size_t at) { return u32_le(b.data() + at); }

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

std::optional<unsigned> find_layer_record(const DecodedPreset& preset, unsigned first, unsigned end) {
    for (unsigned layer = first; layer < end; ++layer)
        if (find_record(preset, layer_prefix(layer) + "PROP")) return layer;
    return std::nullopt;
}

bool layer_is_active(const DecodedPreset& preset, unsigned layer) {
    const auto prop = find_record(preset, layer_prefix(layer) + "PROP");
    return prop && !prop->empty() && (*prop)[0] != 0;
}

std::optional<unsigned> find_active_layer(const DecodedPreset& preset, unsigned first, unsigned end) {
    for (unsigned layer = first; layer < end; ++layer)
        if (layer_is_active(preset, layer)) return layer;
    return std::nullopt;
}

bool is_indexed_name(std::string_view name, std::string_view base, unsigned limit) {
    if (!name.starts_with(base) || name.size() == base.size()) return false;
    std::string_view rest = name.substr(base.size());
    // A leading "+" parses, so "MOD+7" reaches the length rule below and fails there.
    std::string_view digits = rest.starts_with('+') ? rest.substr(1) : rest;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || end != digits.data() + digits.size() || value > 255) return false;
    return value < limit && rest.size() == (value < 10 ? 1u : 2u);
}

bool is_slot_name(std::string_view name, std::string_view base, std::string_view set) {
    return name.size() == base.size() + 1 && name.starts_with(base) &&
           set.find(name.back()) != std::string_view::npos;
}

std::string_view text_before_nul(Bytes b) {
    const auto nul = std::find(b.begin(), b.end(), std::uint8_t{0});
    return {reinterpret_cast<const char*>(b.data()), std::size_t(nul - b.begin())};
}

bool is_text_field(Bytes b) {
    const std::string_view text = text_before_nul(b);
    if (!std::all_of(b.begin() + text.size(), b.end(), [](std::uint8_t x) { return x == 0; })) return false;
    if (!core::is_valid_utf8(text)) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 32 || c == 127) return false;
        // U+0080..U+009F are C2 80..C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return false;
    }
    return true;
}

bool are_text_fields(Bytes b) {
    for (std::size_t from = 0; from <= b.size();) {
        const auto nul = std::find(b.begin() + from, b.end(), std::uint8_t{0});
        const std::size_t to = std::size_t(nul - b.begin());
        if (!is_text_field(b.subspan(from, to - from))) return false;
        from = to + 1;
    }
    return true;
}

std::optional<std::string> utf8_error_text(std::string_view text) {
    const std::size_t at = core::first_invalid_utf8(text);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t bad = core::utf8_invalid_length(text, at);
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // The text stops in the middle of a sequence that was valid so far.
    if (lead >= 0xC2 && lead <= 0xF4 && at + bad == text.size() && bad < want)
        return fmt::format("incomplete utf-8 byte sequence from index {}", at);
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", bad, at);
}

}  // namespace daw::nexus
