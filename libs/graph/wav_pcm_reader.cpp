// WAV files of plain samples read without the media libraries: loading them (and the hundred
// libraries they pull in) costs more memory than measuring an hour of audio. The reader takes
// only the files whose reading by those libraries it matches exactly; any doubt leaves the file
// to them.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <system_error>

#include "dsp/resample.hpp"
#include "graph/decode_detail.hpp"
#include "graph/wav_header.hpp"

namespace daw::graph::detail {
namespace {

enum class Sample { U8, S16, S24, S32, F32, F64 };

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
// The media libraries cut WAV audio into packets of this size, in whole blocks; moving to a frame
// starts at a boundary of theirs, so that damage between it and the frame fails alike.
constexpr std::uint64_t kLibraryPacketBytes = 4096;
// Read at once here: fewer calls per hour of audio, and still a small buffer.
constexpr std::uint64_t kReadBytes = 1 << 16;
// The media libraries look in the first 64 KiB of integer PCM for S/PDIF bursts (compressed
// audio carried as PCM) and then read it as that; a file with the burst's sync words there is
// left to them.
constexpr std::uint64_t kBurstSearchBytes = 1 << 16;
// The sub-format GUID of an extensible format after its first two bytes, the format tag.
constexpr std::array<unsigned char, 14> kSubFormatTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// More channels than this, read from their first two or all, are left to the media libraries.
constexpr std::uint16_t kMostChannels = 64;

std::uint32_t le32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

std::optional<Sample> sample_kind(std::uint16_t tag, std::uint16_t bits) {
    if (tag == kTagPcm) {
        switch (bits) {
            case 8: return Sample::U8;
            case 16: return Sample::S16;
            case 24: return Sample::S24;
            case 32: return Sample::S32;
            default: return std::nullopt;
        }
    }
    if (tag == kTagFloat && bits == 32) return Sample::F32;
    if (tag == kTagFloat && bits == 64) return Sample::F64;
    return std::nullopt;
}

// The extensible fields as the media libraries take them: a full extension of the standard
// sub-formats, and valid bits that fill the container or are whole bytes fewer (read as a
// narrower format, then as the container, as the whole-file decoder does).
bool plain_extension(const WavHeader& h, std::string_view fields) {
    if (fields.size() < 40 || (static_cast<unsigned char>(fields[16]) | static_cast<unsigned char>(fields[17]) << 8) < 22)
        return false;
    if (std::memcmp(fields.data() + 26, kSubFormatTail.data(), kSubFormatTail.size()) != 0) return false;
    return h.valid_bits == 0 || h.valid_bits == h.bits_per_sample ||
           (h.valid_bits < h.bits_per_sample && h.valid_bits % 8 == 0);
}

// The sample format when the reader takes the file; nothing leaves it to the media libraries.
std::optional<Sample> plain_format(const WavHeader& h, std::string_view fields, ChannelUse use) {
    const bool extensible = h.format_tag == kTagExtensible;
    if (fields.size() < 16) return std::nullopt;
    if (extensible && !plain_extension(h, fields)) return std::nullopt;
    const auto kind = sample_kind(extensible ? h.sub_format : h.format_tag, h.bits_per_sample);
    if (!kind) return std::nullopt;
    if (h.channels > (use != ChannelUse::MonoOrStereo ? kMostChannels : 2)) return std::nullopt;
    // Blocks of several frames, or a byte rate other than the blocks', make the libraries count
    // and seek in their own ways.
    const std::uint32_t frame = static_cast<std::uint32_t>(h.channels) * (h.bits_per_sample / 8u);
    if (h.block_align != frame || le32(fields, 8) != static_cast<std::uint64_t>(h.sample_rate) * frame) return std::nullopt;
    return kind;
}

bool has_burst_sync(std::string_view head) {
    static constexpr std::string_view kSync("\x72\xF8\x1F\x4E", 4);
    static constexpr std::string_view kSwapped("\xF8\x72\x4E\x1F", 4);
    return head.find(kSync) != std::string_view::npos || head.find(kSwapped) != std::string_view::npos;
}

template <Sample S>
float sample_at(const unsigned char* p) {
    if constexpr (S == Sample::U8) {
        return sample_from_u8(p[0]);
    } else if constexpr (S == Sample::S16) {
        return sample_from_s16(static_cast<std::int16_t>(p[0] | p[1] << 8));
    } else if constexpr (S == Sample::S24) {
        // Placed at the top of 32 bits, as the libraries hand 24-bit samples on.
        return sample_from_s32(static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                         static_cast<std::uint32_t>(p[1]) << 16 |
                                                         static_cast<std::uint32_t>(p[2]) << 24));
    } else if constexpr (S == Sample::S32) {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return sample_from_s32(v);
    } else if constexpr (S == Sample::F32) {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    } else {
        double v;
        std::memcpy(&v, p, 8);
        return sample_from_f64(v);
    }
}

// Appends `frames` frames of interleaved samples to the kept channels; false when one is not finite.
template <Sample S>
bool append_samples(const unsigned char* bytes, std::size_t frames, std::size_t frame_bytes, std::size_t sample_bytes,
                    std::vector<std::vector<float>>& channels) {
    bool finite = true;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        std::vector<float>& out = channels[c];
        const std::size_t start = out.size();
        out.resize(start + frames);
        float* dst = out.data() + start;
        const unsigned char* src = bytes + c * sample_bytes;
        for (std::size_t i = 0; i < frames; ++i) dst[i] = sample_at<S>(src + i * frame_bytes);
        if constexpr (S == Sample::F32 || S == Sample::F64)
            finite = finite && std::all_of(dst, dst + frames, [](float v) { return std::isfinite(v); });
    }
    return finite;
}

class PlainWavDecoder final : public StreamDecoder {
public:
    PlainWavDecoder(std::unique_ptr<ByteSource> source, const WavHeader& header, Sample sample, std::uint64_t max_bytes,
                    std::vector<ChannelRole> roles)
        : source_(std::move(source)), header_(header), sample_(sample), max_bytes_(max_bytes), all_(!roles.empty()),
          roles_of_file_(std::move(roles)),
          frame_bytes_(header.block_align), sample_bytes_(header.bits_per_sample / 8u),
          data_bytes_(header.audio_bytes()) {
        packet_frames_ = std::max<std::uint64_t>(kLibraryPacketBytes / frame_bytes_, 1);
        first_packet_ = std::min(packet_frames_, data_bytes_ / frame_bytes_);
    }

    AudioResult<void> open() override { return {}; }

    // One of the libraries' packets, so that reading stops at a bad sample in the same packet
    // as theirs.
    AudioResult<bool> decode_packet() override {
        const std::uint64_t left = data_bytes_ - std::min(data_bytes_, read_bytes_);
        std::size_t frames = static_cast<std::size_t>(std::min(packet_frames_, left / frame_bytes_));
        if (frames == 0) return false;
        if (read_bytes_ < buffer_at_ || read_bytes_ + frames * frame_bytes_ > buffer_at_ + buffer_.size())
            if (auto ok = fill(left); !ok) return std::unexpected(std::move(ok.error()));
        const std::size_t offset = static_cast<std::size_t>(read_bytes_ - buffer_at_);
        frames = std::min(frames, (buffer_.size() - offset) / frame_bytes_);
        if (frames == 0) return false;
        read_bytes_ += frames * frame_bytes_;
        if (resync_) taken_ = seek_to_;
        resync_ = false;
        if (channels_.empty()) {
            if (auto ok = dsp::convert_frame_count(1, header_.sample_rate, header_.sample_rate); !ok)
                return std::unexpected(AudioError::resample(ok.error()));
            // More than two channels are taken only where all or their first two are asked for.
            channels_.resize(all_ ? header_.channels : std::min<std::size_t>(header_.channels, 2));
            roles_ = roles_of_file_;
        }
        // The same frame budget as decoding the file whole, before the packet takes memory.
        if (frames > frame_room(max_bytes_, channels_.size(), taken_, channels_.front().size()))
            return std::unexpected(decoded_past_room());
        if (!append(reinterpret_cast<const unsigned char*>(buffer_.data()) + offset, frames))
            return std::unexpected(AudioError::invalid("audio contains NaN or infinity"));
        return true;
    }

    AudioResult<void> check_complete() override {
        if (channels_.empty()) return std::unexpected(AudioError::invalid("file contains no decoded audio"));
        return check_length(taken_ + channels_.front().size(), header_frames());
    }

    AudioResult<bool> seek_exact(std::uint64_t frame) override {
        if (!can_seek_exact() || frame > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        const std::uint64_t at = frame / first_packet_ * first_packet_;
        read_bytes_ = at > data_bytes_ / frame_bytes_ ? data_bytes_ : at * frame_bytes_;
        for (auto& channel : channels_) channel.clear();
        seek_to_ = at;
        resync_ = true;
        return true;
    }

    bool can_seek_exact() const override { return first_packet_ != 0; }
    bool positioned() const override { return !resync_; }
    bool skips_checked_frames() const override { return false; }
    bool skipped_checked_frames() const override { return false; }
    std::uint32_t rate() const override { return header_.sample_rate; }

    std::optional<std::uint64_t> header_frames() const override {
        if (header_.open_ended()) return std::nullopt;
        return header_.declared_bytes / frame_bytes_;
    }

    std::size_t ready() const override { return channels_.empty() ? 0 : channels_.front().size(); }

private:
    // Reads on from the next packet's first byte.
    AudioResult<void> fill(std::uint64_t left) {
        buffer_.resize(static_cast<std::size_t>(std::min(kReadBytes, left)));
        buffer_at_ = read_bytes_;
        const auto got = source_->read_at(header_.data_offset + read_bytes_, buffer_.data(), buffer_.size());
        if (!got) {
            buffer_.clear();
            return std::unexpected(AudioError::decode(std::error_code(got.error(), std::system_category()).message()));
        }
        // A file that shrank while being read ends where its bytes do.
        if (*got < buffer_.size()) data_bytes_ = read_bytes_ + *got;
        buffer_.resize(*got);
        return {};
    }

    bool append(const unsigned char* bytes, std::size_t frames) {
        switch (sample_) {
            case Sample::U8: return append_samples<Sample::U8>(bytes, frames, frame_bytes_, sample_bytes_, channels_);
            case Sample::S16: return append_samples<Sample::S16>(bytes, frames, frame_bytes_, sample_bytes_, channels_);
            case Sample::S24: return append_samples<Sample::S24>(bytes, frames, frame_bytes_, sample_bytes_, channels_);
            case Sample::S32: return append_samples<Sample::S32>(bytes, frames, frame_bytes_, sample_bytes_, channels_);
            case Sample::F32: return append_samples<Sample::F32>(bytes, frames, frame_bytes_, sample_bytes_, channels_);
            case Sample::F64: return append_samples<Sample::F64>(bytes, frames, frame_bytes_, sample_bytes_, channels_);
        }
        return true;
    }

    std::unique_ptr<ByteSource> source_;
    WavHeader header_;
    Sample sample_;
    std::uint64_t max_bytes_;
    bool all_;  // every channel of a file of more than two is read
    std::vector<ChannelRole> roles_of_file_;
    std::size_t frame_bytes_;
    std::size_t sample_bytes_;
    std::uint64_t data_bytes_;
    std::uint64_t read_bytes_ = 0;    // of the data, from its start
    std::uint64_t packet_frames_ = 0;  // in each of the libraries' packets but the last
    // The frames of the first packet, whose size the libraries move in (0: no audio).
    std::uint64_t first_packet_ = 0;
    // As the libraries' reader: after a move, where the reader stands is known once a packet
    // was read.
    std::uint64_t seek_to_ = 0;
    bool resync_ = false;
    std::string buffer_;              // the data from buffer_at_ on
    std::uint64_t buffer_at_ = 0;
};

}  // namespace

AudioResult<std::unique_ptr<StreamDecoder>> plain_wav_decoder(std::unique_ptr<ByteSource>& source, ChannelUse use,
                                                              std::uint64_t max_bytes) {
    const ReadBytes read_bytes = bytes_reader(source);
    auto header = read_wav_header(source->size(), read_bytes);
    if (!header) return std::unexpected(AudioError::invalid(std::move(header.error())));
    // A header the libraries would be handed whole, chunks and all, is theirs to read.
    if (!*header || !decoder_wav_header(**header, read_bytes)) return nullptr;
    const WavHeader& h = **header;
    const std::string fields = read_bytes(h.format_offset, std::min<std::uint32_t>(h.format_bytes, 40));
    const auto kind = plain_format(h, fields, use);
    if (!kind || has_burst_sync(read_bytes(h.data_offset, std::min(kBurstSearchBytes, h.audio_bytes())))) return nullptr;
    std::vector<ChannelRole> roles;
    if (use == ChannelUse::All && h.channels > 2)
        roles = channel_roles(h.format_tag == kTagExtensible ? le32(fields, 20) : 0, h.channels);
    return std::make_unique<PlainWavDecoder>(std::move(source), h, *kind, max_bytes, std::move(roles));
}

}  // namespace daw::graph::detail
