#pragma once
// The fields of a WAV file's header that the decoder's own checks read: what the format chunk
// says, and where the audio data starts and how long the header says it is. Files written to a
// pipe or cut off while recording leave the data size open or larger than what follows; the
// data that is there is still the file's audio.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace daw::graph {

struct WavHeader {
    std::uint16_t format_tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits_per_sample = 0;  // the size of each sample's container
    // WAVE_FORMAT_EXTENSIBLE only (0 elsewhere): the bits of each container that hold the
    // sample, and the format inside (1 integer PCM, 3 float).
    std::uint16_t valid_bits = 0;
    std::uint16_t sub_format = 0;
    std::uint64_t format_offset = 0;   // the format chunk's fields, format_bytes of them
    std::uint32_t format_bytes = 0;
    std::uint64_t fact_offset = 0;     // the fact chunk's fields, fact_bytes of them (0: none)
    std::uint32_t fact_bytes = 0;
    std::uint64_t data_offset = 0;     // the first byte of the audio data
    std::uint32_t declared_bytes = 0;  // the data chunk's size field
    std::uint64_t present_bytes = 0;   // the bytes from data_offset to the end of the file

    // The size field says nothing (0 or all ones, the placeholders of a writer that could not
    // seek back) or more than the file holds: the data runs to the end of the file.
    bool open_ended() const {
        return declared_bytes == 0 || declared_bytes == 0xFFFFFFFFu || declared_bytes > present_bytes;
    }
    // The bytes of audio data the file holds for its header.
    std::uint64_t audio_bytes() const { return open_ended() ? present_bytes : declared_bytes; }
};

// Up to `count` bytes of the file from `offset`; fewer only at its end.
using ReadBytes = std::function<std::string(std::uint64_t offset, std::size_t count)>;

// Nothing when the file is no RIFF WAVE file; the text (after "audio import failed: ") of what is
// wrong when it is one whose header cannot describe audio.
std::expected<std::optional<WavHeader>, std::string> read_wav_header(std::uint64_t file_size, const ReadBytes& read);

// The file as a decoder needs it: the RIFF header with the format and fact chunks, then the data
// chunk's header; the data itself follows at data_offset of the file. The chunks the decoder does
// not use (tags, cue points, pictures, however large) are left out, so that nothing reads them.
// Nothing when the format or fact chunk is too large to be a real one.
std::optional<std::string> decoder_wav_header(const WavHeader& header, const ReadBytes& read);

// The warning for an open-ended data chunk of which `frames` whole frames were read.
std::string open_ended_wav_warning(const WavHeader& header, std::uint64_t frames);

}  // namespace daw::graph
