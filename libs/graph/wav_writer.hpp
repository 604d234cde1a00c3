#pragma once
// The one WAV writer of the system: interleaved 32-bit float or 24/16-bit integer samples with
// exactly the headers below and no other chunks, written into a temporary file in the
// destination's folder and given the destination name, never replacing a file, only when finished.
//   float32 and pcm24: WAVE_FORMAT_EXTENSIBLE, 68-byte header (IEEE-float or PCM sub-format);
//   pcm16: plain PCM, 44-byte header.
#include "core/atomic_file.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daw::graph {

enum class RenderFormat : std::uint8_t { Float32 = 0, Pcm24 = 1, Pcm16 = 2 };

std::string_view render_format_word(RenderFormat format);  // "float32", "pcm24", "pcm16"
std::optional<RenderFormat> render_format_from_word(std::string_view word);
std::uint32_t bytes_per_sample(RenderFormat format);

struct WavError {
    // Where it failed, so callers can map it to their own error kinds: creating the temporary
    // file and syncing it are I/O failures, header and sample writes are the writer's own,
    // and the final rename reports an existing destination apart.
    enum class Stage { Create, Write, Sync, Rename, AlreadyExists };
    Stage stage = Stage::Write;
    std::string text;
    int error_number = 0;
    const std::string& message() const { return text; }
};

// The samples a fixed-point file cannot hold (beyond full scale, or not a number) and the frame of
// the first of them.
struct ClipCount {
    std::uint64_t samples = 0;
    std::optional<std::uint64_t> first_frame;

    void add(std::uint64_t frame) {
        ++samples;
        if (!first_frame) first_frame = frame;
    }
    bool operator==(const ClipCount&) const = default;
};

class WavWriter {
public:
    // Creates "<destination folder>/<temp_prefix>XXXXXX" and writes the header with zero sizes.
    static std::expected<WavWriter, WavError> create(const std::filesystem::path& destination,
                                                     std::string_view temp_prefix, std::uint16_t channels,
                                                     std::uint32_t sample_rate, RenderFormat format);

    // Appends frames; `channels` pointers each hold `frames` samples. Integer formats round
    // halves away from zero, clamp to the full scale and count samples whose magnitude is above 1.
    std::expected<void, WavError> write_planar(const float* const* channels, std::size_t frames);
    std::expected<void, WavError> write_interleaved(const float* samples, std::size_t frames);

    std::uint64_t frames_written() const { return frames_; }
    std::uint64_t clipped_samples() const { return clips_.samples; }
    const ClipCount& clips() const { return clips_; }
    const std::filesystem::path& temp_path() const { return file_.temp_path(); }

    // Writes out what is buffered and fills the header's sizes in for the frames so far, so that
    // the temporary file reads as a whole WAV file should the program end before `finish`.
    std::expected<void, WavError> checkpoint();

    // Fills in the sizes, syncs and renames onto the destination without replacing anything.
    // On any failure (here or when the writer is dropped unfinished) the temporary file is removed.
    std::expected<void, WavError> finish();

    static std::uint32_t header_size(RenderFormat format) { return format == RenderFormat::Pcm16 ? 44 : 68; }
    // The largest data length a RIFF file can describe, less the header's own bytes.
    static constexpr std::uint64_t kMaxDataBytes = 4294967167ull;

private:
    explicit WavWriter(core::AtomicFile file) : file_(std::move(file)) {}
    std::expected<void, WavError> flush_buffer();
    std::expected<void, WavError> patch_sizes();
    // Whether the sample had to be clipped.
    bool put_sample(float value);

    core::AtomicFile file_;
    RenderFormat format_ = RenderFormat::Float32;
    std::uint16_t channels_ = 2;
    std::uint64_t frames_ = 0;
    ClipCount clips_;
    std::vector<unsigned char> buffer_;
};

// The header bytes for a given data length (exposed for tests and for readers that check them).
std::vector<unsigned char> wav_header(RenderFormat format, std::uint16_t channels, std::uint32_t sample_rate,
                                      std::uint32_t data_bytes);

}  // namespace daw::graph
