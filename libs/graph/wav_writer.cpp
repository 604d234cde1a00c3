/*
 * Turns float samples into a little-endian WAV byte stream and keeps it in a temporary file until
 * it is complete. Creation queues a header with a data length of zero, the write calls encode
 * samples into a buffer of about 64 KiB that is flushed to the file, and the two size fields are
 * overwritten in place later. The frame count is the shared figure: it drives the size limit, the
 * patched sizes and the last length check before the file gets its final name. A failed finish
 * discards the temporary file if the failure came before the commit.
 */
#include "graph/wav_writer.hpp"

#include <cmath>
#include <cstring>
#include <fmt/format.h>

namespace daw::graph {
namespace {

constexpr std::size_t kBufferBytes = 65536;

// Splits by shifts, so the file is little-endian whatever the host's byte order.
void put_u16(std::vector<unsigned char>& out, std::uint16_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
// Low byte first: 48000 (0xBB80) is stored as 80 BB 00 00.
void put_u32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}
// Copies exactly four characters and no terminator, which is why the format tag is spelled "fmt "
// with its trailing space.
void put_tag(std::vector<unsigned char>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

WavError io_error(WavError::Stage stage, const core::FileError& e) { return WavError{stage, e.text, e.error_number}; }

}  // namespace

// The words returned here are the ones render_format_from_word accepts, so the two must change
// together.
std::string_view render_format_word(RenderFormat format) {
    switch (format) {
        case RenderFormat::Float32: return "float32";
        case RenderFormat::Pcm24: return "pcm24";
        case RenderFormat::Pcm16: return "pcm16";
    }
    // Reached only by a value outside the enumerators, for example one cast from a stored number.
    return "float32";
}

// The match is exact and case-sensitive: "PCM24" gives nullopt rather than a default format.
std::optional<RenderFormat> render_format_from_word(std::string_view word) {
    if (word == "float32") return RenderFormat::Float32;
    if (word == "pcm24") return RenderFormat::Pcm24;
    if (word == "pcm16") return RenderFormat::Pcm16;
    return std::nullopt;
}

// The header, the size limit, the patched sizes and the final length check all build on this
// number, so it must equal what put_sample really appends.
std::uint32_t bytes_per_sample(RenderFormat format) {
    switch (format) {
        case RenderFormat::Float32: return 4;
        case RenderFormat::Pcm24: return 3;
        case RenderFormat::Pcm16: return 2;
    }
    return 4;
}

std::vector<unsigned char> wav_header(RenderFormat format, std::uint16_t channels, std::uint32_t sample_rate,
                                      std::uint32_t data_bytes) {
    const std::uint32_t sample_bytes = bytes_per_sample(format);
    // One frame across all channels. For stereo pcm24 at 48000 Hz it is 3 * 2 = 6 bytes, which
    // makes the byte rate below 288000.
    const std::uint32_t block_align = sample_bytes * channels;
    const std::uint32_t header = WavWriter::header_size(format);
    std::vector<unsigned char> h;
    h.reserve(header);
    put_tag(h, "RIFF");
    // The RIFF size leaves out its own tag and size field, hence the 8. A 68-byte header with 600
    // data bytes stores 660.
    put_u32(h, header - 8 + data_bytes);
    put_tag(h, "WAVE");
    put_tag(h, "fmt ");
    if (format == RenderFormat::Pcm16) {
        put_u32(h, 16);
        put_u16(h, 1);
        put_u16(h, channels);
        put_u32(h, sample_rate);
        put_u32(h, sample_rate * block_align);
        put_u16(h, static_cast<std::uint16_t>(block_align));
        put_u16(h, 16);
    } else {
        // 40 is the 16 common bytes, a 2-byte extension length and the 22 extension bytes counted
        // by that length.
        put_u32(h, 40);
        put_u16(h, 0xFFFE);
        put_u16(h, channels);
        put_u32(h, sample_rate);
        put_u32(h, sample_rate * block_align);
        put_u16(h, static_cast<std::uint16_t>(block_align));
        put_u16(h, static_cast<std::uint16_t>(sample_bytes * 8));
        put_u16(h, 22);
        put_u16(h, static_cast<std::uint16_t>(sample_bytes * 8));
        // Sets one speaker bit per channel from the lowest up, so stereo gives 3. Shifting a
        // 32-bit value by 32 or more is undefined, so larger channel counts take the full mask
        // instead.
        put_u32(h, channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1u);
        // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT / _PCM in the standard GUID byte order.
        put_u32(h, format == RenderFormat::Float32 ? 3 : 1);
        put_u16(h, 0x0000);
        put_u16(h, 0x0010);
        const unsigned char tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        h.insert(h.end(), tail, tail + 8);
    }
    put_tag(h, "data");
    // The data length is the last header field, and patch_sizes relies on that when it writes at
    // header size minus 4.
    put_u32(h, data_bytes);
    return h;
}

std::expected<WavWriter, WavError> WavWriter::create(const std::filesystem::path& destination,
                                                     std::string_view temp_prefix, std::uint16_t channels,
                                                     std::uint32_t sample_rate, RenderFormat format) {
    // Refused before the temporary file is created, so nothing is left on disk.
    if (channels == 0) return std::unexpected(WavError{WavError::Stage::Write, "a WAV file needs at least one channel", 0});
    auto file = core::AtomicFile::create_random(destination, temp_prefix, core::Replace::Never);
    if (!file) {
        const auto stage = file.error().error_number == EEXIST ? WavError::Stage::AlreadyExists : WavError::Stage::Create;
        return std::unexpected(io_error(stage, file.error()));
    }
    WavWriter writer(std::move(*file));
    writer.format_ = format;
    writer.channels_ = channels;
    writer.buffer_.reserve(kBufferBytes);
    // The header goes through the buffer like any sample data, so it reaches the file with the
    // first flush and ahead of all samples.
    writer.buffer_ = wav_header(format, channels, sample_rate, 0);
    return writer;
}

// Empties the buffer whether or not the write succeeded, so failed bytes are not sent again.
// Clearing keeps the vector's capacity for the next round.
std::expected<void, WavError> WavWriter::flush_buffer() {
    if (buffer_.empty()) return {};
    auto w = file_.write(buffer_.data(), buffer_.size());
    buffer_.clear();
    if (!w) return std::unexpected(io_error(WavError::Stage::Write, w.error()));
    return {};
}

// Float32 stores the bit pattern untouched, infinities and NaN included, and never reports a clip.
// The integer formats scale, round, clamp and then append the low bytes.
bool WavWriter::put_sample(float value) {
    switch (format_) {
        case RenderFormat::Float32: {
            std::uint32_t bits;
            // Copying the bytes is the defined way to view a float as an integer; a pointer cast
            // would break the aliasing rules.
            std::memcpy(&bits, &value, 4);
            for (int i = 0; i < 4; ++i) buffer_.push_back(static_cast<unsigned char>((bits >> (8 * i)) & 0xFF));
            return false;
        }
        case RenderFormat::Pcm24:
        case RenderFormat::Pcm16: {
            const double scale = format_ == RenderFormat::Pcm24 ? 8388608.0 : 32768.0;
            // Written as a negation so that NaN, which fails every comparison, also counts as
            // clipped.
            const bool clipped = !(std::fabs(value) <= 1.0f);
            double scaled = std::round(static_cast<double>(value) * scale);
            // Must come before the cast: NaN passes both clamps unchanged, and converting it to an
            // integer is undefined.
            if (std::isnan(scaled)) scaled = 0.0;
            if (scaled < -scale) scaled = -scale;
            // The positive side has one step less. In pcm16, -1.0 becomes -32768 exactly, while
            // 1.0 scales to 32768 and is stored as 32767 without counting as a clip.
            if (scaled > scale - 1.0) scaled = scale - 1.0;
            const auto v = static_cast<std::int32_t>(scaled);
            const auto bits = static_cast<std::uint32_t>(v);
            const int bytes = format_ == RenderFormat::Pcm24 ? 3 : 2;
            for (int i = 0; i < bytes; ++i) buffer_.push_back(static_cast<unsigned char>((bits >> (8 * i)) & 0xFF));
            return clipped;
        }
    }
    return false;
}

std::expected<void, WavError> WavWriter::write_planar(const float* const* channels, std::size_t frames) {
    const std::uint64_t frame_bytes = std::uint64_t{bytes_per_sample(format_)} * channels_;
    // Checked before any sample is encoded, so a refused call changes nothing. It also keeps the
    // sizes within 32 bits: the largest data length plus 60 is 4294967227.
    if ((frames_ + frames) * frame_bytes > kMaxDataBytes)
        return std::unexpected(WavError{WavError::Stage::Write, "WAV data would exceed the RIFF 4 GiB size limit", EFBIG});
    for (std::size_t f = 0; f < frames; ++f) {
        // Takes one sample from each channel per frame, which produces the interleaved order.
        // Clips are counted per sample but located by frame, numbered from the start of the file.
        for (std::uint16_t c = 0; c < channels_; ++c)
            if (put_sample(channels[c][f])) clips_.add(frames_ + f);
        // Flushes once another frame would not fit. Stereo float32 first flushes after 8183
        // frames: 68 + 8183 * 8 = 65532, and 8 more would pass 65536.
        if (buffer_.size() + frame_bytes > kBufferBytes) {
            if (auto r = flush_buffer(); !r) return r;
        }
    }
    // Advances only when the whole call succeeded; after a failed flush the frames of this call
    // are not counted.
    frames_ += frames;
    return {};
}

// Same path as write_planar, except that sample c of frame f is found at f * channels_ + c.
std::expected<void, WavError> WavWriter::write_interleaved(const float* samples, std::size_t frames) {
    const std::uint64_t frame_bytes = std::uint64_t{bytes_per_sample(format_)} * channels_;
    if ((frames_ + frames) * frame_bytes > kMaxDataBytes)
        return std::unexpected(WavError{WavError::Stage::Write, "WAV data would exceed the RIFF 4 GiB size limit", EFBIG});
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::uint16_t c = 0; c < channels_; ++c)
            if (put_sample(samples[f * channels_ + c])) clips_.add(frames_ + f);
        if (buffer_.size() + frame_bytes > kBufferBytes) {
            if (auto r = flush_buffer(); !r) return r;
        }
    }
    frames_ += frames;
    return {};
}

// Overwrites the header's two sizes in place, at offset 4 and at 40 or 64 depending on the format.
// The header must already be in the file, so callers flush the buffer first.
std::expected<void, WavError> WavWriter::patch_sizes() {
    const std::uint32_t data_bytes =
        static_cast<std::uint32_t>(frames_ * bytes_per_sample(format_) * channels_);
    const std::uint32_t riff = header_size(format_) - 8 + data_bytes;
    unsigned char le[4];
    auto patch = [&](std::uint64_t offset, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) le[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
        return file_.write_at(offset, le, 4);
    };
    if (auto r = patch(4, riff); !r) return std::unexpected(io_error(WavError::Stage::Write, r.error()));
    if (auto r = patch(header_size(format_) - 4, data_bytes); !r)
        return std::unexpected(io_error(WavError::Stage::Write, r.error()));
    return {};
}

// The flush comes first so that the sizes never describe frames still held in memory. Writing can
// go on afterwards, and later calls patch the sizes again.
std::expected<void, WavError> WavWriter::checkpoint() {
    if (auto r = flush_buffer(); !r) return r;
    return patch_sizes();
}

std::expected<void, WavError> WavWriter::finish() {
    if (auto r = flush_buffer(); !r) {
        file_.discard();
        return r;
    }
    if (auto r = patch_sizes(); !r) {
        file_.discard();
        return r;
    }
    const std::uint32_t data_bytes =
        static_cast<std::uint32_t>(frames_ * bytes_per_sample(format_) * channels_);
    // Compares the bytes really in the file with the frames counted, so a file whose length
    // disagrees with its header never gets the destination name.
    if (file_.size() != header_size(format_) + std::uint64_t{data_bytes}) {
        file_.discard();
        return std::unexpected(WavError{WavError::Stage::Write, "WAV data is not a whole number of frames", 0});
    }
    auto committed = file_.commit();
    if (!committed) {
        const auto& e = committed.error();
        // The destination can appear while rendering is under way, so this case is kept apart here
        // as it is in create.
        if (e.error_number == EEXIST) return std::unexpected(WavError{WavError::Stage::AlreadyExists, e.text, EEXIST});
        // commit() reports sync failures and rename failures alike; both are file-system errors.
        return std::unexpected(io_error(WavError::Stage::Rename, e));
    }
    return {};
}

}  // namespace daw::graph
