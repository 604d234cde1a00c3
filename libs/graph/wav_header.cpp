#include "graph/wav_header.hpp"

#include <fmt/format.h>

#include <limits>
#include <string_view>

namespace daw::graph {
namespace {

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
// Chunks looked at before giving up on finding the data: real files have a handful.
constexpr int kMaxChunks = 4096;

std::uint16_t u16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t u32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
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
            if (auto fault = format_fault(header, size)) return std::unexpected(std::move(*fault));
            have_format = true;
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
