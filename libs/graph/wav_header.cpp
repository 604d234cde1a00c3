#include "graph/wav_header.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string_view>

namespace daw::graph {
namespace {

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
// Chunks looked at before giving up on finding the data: real files have a handful.
constexpr int kMaxChunks = 4096;
// The extensible format's fields: 16 plain ones, the extension's size, valid bits, channel mask
// and the sub-format GUID, whose first two bytes are the format tag inside.
constexpr std::uint32_t kExtensibleBytes = 40;
// Format and fact chunks hold a few dozen bytes (ADPCM's coefficients the most); larger ones are
// kept whole, not copied into the decoder's header.
constexpr std::uint32_t kMaxCopiedChunk = 4096;

std::uint16_t u16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t u32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
}

// The format chunk's fields that no decoder can read audio through.
std::optional<std::string> format_fault(const WavHeader& h, std::uint32_t chunk_bytes) {
    if (chunk_bytes < 16)
        return fmt::format("the WAV file's format chunk is {} bytes long, too short for its 16 bytes of fields",
                           chunk_bytes);
    if (h.channels == 0) return std::string("the WAV header gives 0 channels");
    if (h.sample_rate == 0 || h.sample_rate > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return fmt::format("the WAV header gives a sample rate of {} Hz", h.sample_rate);
    const bool plain = h.format_tag == kTagPcm || h.format_tag == kTagFloat || h.format_tag == kTagExtensible;
    if (!plain) return std::nullopt;
    if (h.bits_per_sample == 0) return std::string("the WAV header gives 0 bits per sample");
    const std::uint32_t frame = static_cast<std::uint32_t>(h.channels) * ((h.bits_per_sample + 7u) / 8u);
    if (h.block_align != 0 && h.block_align % frame != 0)
        return fmt::format("the WAV header's block size of {} bytes is no whole number of {}-byte frames ({} "
                           "channel(s) of {} bits)",
                           h.block_align, frame, h.channels, h.bits_per_sample);
    return std::nullopt;
}

}  // namespace

std::expected<std::optional<WavHeader>, std::string> read_wav_header(std::uint64_t file_size, const ReadBytes& read) {
    const std::string head = read(0, 12);
    if (head.size() < 12 || head.compare(0, 4, "RIFF") != 0 || head.compare(8, 4, "WAVE") != 0) return std::nullopt;
    WavHeader header;
    bool have_format = false;
    std::uint64_t at = 12;
    for (int chunks = 0; chunks < kMaxChunks; ++chunks) {
        const std::string chunk = read(at, 8);
        // A chunk walk that runs out of the file is left to the decoder's own reader.
        if (chunk.size() < 8) return std::nullopt;
        const std::string_view id = std::string_view(chunk).substr(0, 4);
        const std::uint32_t size = u32(chunk, 4);
        if (id == "fmt ") {
            const std::string fields = read(at + 8, 16);
            if (size >= 16 && fields.size() < 16) return std::nullopt;
            if (fields.size() >= 16) {
                header.format_tag = u16(fields, 0);
                header.channels = u16(fields, 2);
                header.sample_rate = u32(fields, 4);
                header.block_align = u16(fields, 12);
                header.bits_per_sample = u16(fields, 14);
            }
            if (header.format_tag == kTagExtensible && size >= kExtensibleBytes) {
                const std::string extension = read(at + 8 + 16, kExtensibleBytes - 16);
                if (extension.size() == kExtensibleBytes - 16) {
                    header.valid_bits = u16(extension, 2);
                    header.sub_format = u16(extension, 8);
                }
            }
            header.format_offset = at + 8;
            header.format_bytes = size;
            if (auto fault = format_fault(header, size)) return std::unexpected(std::move(*fault));
            have_format = true;
        } else if (id == "fact") {
            header.fact_offset = at + 8;
            header.fact_bytes = size;
        } else if (id == "data") {
            if (!have_format) return std::unexpected(std::string("the WAV file has no format chunk before its audio data"));
            header.data_offset = at + 8;
            header.declared_bytes = size;
            header.present_bytes = file_size > header.data_offset ? file_size - header.data_offset : 0;
            return header;
        }
        at += 8 + static_cast<std::uint64_t>(size) + (size & 1u);
    }
    return std::nullopt;
}

std::optional<std::string> decoder_wav_header(const WavHeader& header, const ReadBytes& read) {
    if (header.format_bytes > kMaxCopiedChunk || header.fact_bytes > kMaxCopiedChunk) return std::nullopt;
    std::string chunks = "WAVE";
    const auto copy = [&](std::string_view id, std::uint64_t offset, std::uint32_t size) {
        std::string fields = read(offset, size);
        if (fields.size() != size) return false;
        chunks += id;
        put32(chunks, size);
        chunks += fields;
        if (size & 1u) chunks.push_back('\0');
        return true;
    };
    if (!copy("fmt ", header.format_offset, header.format_bytes)) return std::nullopt;
    if (header.fact_bytes > 0 && !copy("fact", header.fact_offset, header.fact_bytes)) return std::nullopt;
    chunks += "data";
    put32(chunks, header.declared_bytes);
    const std::uint64_t riff = chunks.size() + header.audio_bytes();
    std::string out = "RIFF";
    put32(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(riff, 0xFFFFFFFFu)));
    return out + chunks;
}

std::string open_ended_wav_warning(const WavHeader& header, std::uint64_t frames) {
    if (header.declared_bytes == 0 || header.declared_bytes == 0xFFFFFFFFu)
        return fmt::format("the WAV header gives no length for its audio (a data size of {}); the {} whole frames up "
                           "to the end of the file were read",
                           header.declared_bytes, frames);
    return fmt::format("the WAV header gives {} bytes of audio but the file holds {}; the {} whole frames there were "
                       "read",
                       header.declared_bytes, header.present_bytes, frames);
}

}  // namespace daw::graph
