#include "graph/decode.hpp"
#include "graph/decode_detail.hpp"
#include "graph/wav_header.hpp"
#include "graph/media_libraries.hpp"
#include "core/file_kind.hpp"
#include "core/crypto_library.hpp"
#include "core/thread_name.hpp"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <cctype>
#include <array>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <utility>

#include <fmt/format.h>
#include <openssl/evp.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}


namespace daw::graph {

AudioError AudioError::io(std::error_code error, std::string text) {
    AudioError e;
    e.kind = Kind::Io;
    e.text = text.empty() ? error.message() : std::move(text);
    e.io_error = error;
    return e;
}
AudioError AudioError::decode(std::string text) {
    AudioError e;
    e.kind = Kind::Decode;
    e.text = std::move(text);
    return e;
}
AudioError AudioError::resample(dsp::ResampleAudioError error) {
    AudioError e;
    e.kind = Kind::Resample;
    e.text = dsp::resample_error_text(error);
    e.resample_error = std::move(error);
    return e;
}
AudioError AudioError::model(model::ProjectModelError error) {
    AudioError e;
    e.kind = Kind::Model;
    e.text = error.message();
    e.model_error = std::move(error);
    return e;
}
AudioError AudioError::invalid(std::string message) {
    AudioError e;
    e.kind = Kind::Invalid;
    e.text = std::move(message);
    return e;
}

std::string AudioError::message() const {
    if (kind == Kind::Invalid) return "audio import failed: " + text;
    return text;
}

std::optional<std::string> AudioError::cause() const {
    switch (kind) {
        case Kind::Io:
            return std::nullopt;  // the message is the system error's own text; it has no cause beneath
        case Kind::Resample:
            if (resample_error && !resample_error->inner.empty()) return resample_error->inner;
            return std::nullopt;
        case Kind::Model:
            if (model_error)
                if (auto source = model_error->source()) return source->message();
            return std::nullopt;
        case Kind::Decode:
        case Kind::Invalid:
            return std::nullopt;
    }
    return std::nullopt;
}

std::array<std::uint8_t, 32> hash_audio_file(std::string_view bytes) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    core::crypto().EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, core::crypto().EVP_sha256(), nullptr);
    return digest;
}

namespace {

std::string content_key_of_digest(const std::array<std::uint8_t, 32>& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key = "sha256:";
    key.reserve(7 + 64);
    for (std::uint8_t b : digest) {
        key.push_back(kHex[b >> 4]);
        key.push_back(kHex[b & 15]);
    }
    return key;
}

}  // namespace

std::string content_key_of(std::string_view bytes) { return content_key_of_digest(hash_audio_file(bytes)); }

namespace {

AudioResult<std::string> content_key_read(int fd, const std::atomic<bool>* stop) {
    const core::CryptoFunctions& crypto = core::crypto();
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(crypto.EVP_MD_CTX_new(), crypto.EVP_MD_CTX_free);
    if (!context || crypto.EVP_DigestInit_ex(context.get(), crypto.EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
    std::vector<char> block(1 << 20);
    std::uint64_t offset = 0;
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed)) return std::string();
        const ssize_t n = ::pread(fd, block.data(), block.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(AudioError::io(std::error_code(errno, std::system_category())));
        }
        if (n == 0) break;
        crypto.EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    crypto.EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    return content_key_of_digest(digest);
}

}  // namespace

AudioResult<std::string> content_key_of_file(int fd) { return content_key_read(fd, nullptr); }

AudioResult<std::string> detail::content_key_of_file(int fd, const std::atomic<bool>& stop) {
    return content_key_read(fd, &stop);
}

AudioResult<SharedAudio> audio_from_channels(std::uint32_t sample_rate, std::vector<std::vector<float>> channels) {
    const auto refuse = [] {
        return std::unexpected(AudioError::invalid("audio needs one or two equally long channels of finite samples"));
    };
    if (sample_rate == 0 || channels.empty() || channels.size() > 2 || channels[0].empty()) return refuse();
    if (channels.size() == 2 && channels[1].size() != channels[0].size()) return refuse();
    for (const auto& channel : channels)
        for (float s : channel)
            if (!std::isfinite(s)) return refuse();
    return std::make_shared<const DecodedAudio>(DecodedAudio{std::move(channels), sample_rate});
}

namespace {

constexpr int kIoBufferBytes = 65536;
constexpr const char* kAllowedFormats = "wav,mp3,flac,ogg,matroska,webm";

bool codec_allowed(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_PCM_S8: case AV_CODEC_ID_PCM_U8:
        case AV_CODEC_ID_PCM_S16LE: case AV_CODEC_ID_PCM_S16BE: case AV_CODEC_ID_PCM_U16LE: case AV_CODEC_ID_PCM_U16BE:
        case AV_CODEC_ID_PCM_S24LE: case AV_CODEC_ID_PCM_S24BE: case AV_CODEC_ID_PCM_U24LE: case AV_CODEC_ID_PCM_U24BE:
        case AV_CODEC_ID_PCM_S32LE: case AV_CODEC_ID_PCM_S32BE: case AV_CODEC_ID_PCM_U32LE: case AV_CODEC_ID_PCM_U32BE:
        case AV_CODEC_ID_PCM_F32LE: case AV_CODEC_ID_PCM_F32BE: case AV_CODEC_ID_PCM_F64LE: case AV_CODEC_ID_PCM_F64BE:
        case AV_CODEC_ID_PCM_ALAW: case AV_CODEC_ID_PCM_MULAW:
        case AV_CODEC_ID_ADPCM_MS: case AV_CODEC_ID_ADPCM_IMA_WAV:
        case AV_CODEC_ID_MP1: case AV_CODEC_ID_MP2: case AV_CODEC_ID_MP3:
        case AV_CODEC_ID_FLAC: case AV_CODEC_ID_VORBIS:
            return true;
        default:
            return false;
    }
}

// The reader's verdict on a file it cannot open ("Invalid argument", "Cannot allocate memory")
// points at another cause than the real one: the file is of a kind the import does not read, or
// its header does not read. Say which, from the file's own first bytes.
std::string unrecognised_file_text(std::string_view head) {
    const auto kind = core::file_kind(head);
    if (!kind) return fmt::format("unrecognised audio file: not audio that imports ({})", core::kImportedAudioKinds);
    if (core::file_kind_imports(*kind))
        return fmt::format("unrecognised audio file: {} whose header does not read (a damaged or cut-off file)",
                           core::file_kind_text(*kind));
    return fmt::format("unrecognised audio file: {}, which does not import (audio that imports: {})",
                       core::file_kind_text(*kind), core::kImportedAudioKinds);
}

}  // namespace

std::string detail::av_error_text(int error) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, buffer, sizeof buffer);
    return buffer;
}

namespace {

using detail::av_error_text;

// The bytes of a file already read into memory.
class MemoryBytes final : public detail::ByteSource {
public:
    explicit MemoryBytes(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::expected<std::size_t, int> read_at(std::uint64_t offset, void* out, std::size_t count) override {
        if (offset >= bytes_.size()) return 0;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes_.size() - offset));
        std::memcpy(out, bytes_.data() + offset, n);
        return n;
    }

private:
    std::string bytes_;
};

// A WAV file as the decoder sees it: a header of the chunks it uses, then the file's audio data
// where it lies in the file. Tags and other chunks, before the data or after it, are never read.
class WavAudioBytes final : public detail::ByteSource {
public:
    WavAudioBytes(std::unique_ptr<detail::ByteSource> file, std::string header, std::uint64_t data_offset,
                  std::uint64_t data_bytes)
        : file_(std::move(file)), header_(std::move(header)), data_offset_(data_offset), data_bytes_(data_bytes) {}
    std::uint64_t size() const override { return header_.size() + data_bytes_; }
    std::expected<std::size_t, int> read_at(std::uint64_t offset, void* out, std::size_t count) override {
        auto* bytes = static_cast<char*>(out);
        std::size_t have = 0;
        if (offset < header_.size()) {
            have = static_cast<std::size_t>(std::min<std::uint64_t>(count, header_.size() - offset));
            std::memcpy(bytes, header_.data() + offset, have);
        }
        const std::uint64_t at = offset + have - header_.size();
        if (have == count || at >= data_bytes_) return have;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count - have, data_bytes_ - at));
        auto read = file_->read_at(data_offset_ + at, bytes + have, n);
        if (!read) return read;
        return have + *read;
    }

private:
    std::unique_ptr<detail::ByteSource> file_;
    std::string header_;
    std::uint64_t data_offset_;
    std::uint64_t data_bytes_;
};

// The sample codec of an extensible WAV's containers. The reader names one by the bits that are
// valid in each, but the valid bits stand at the top of their container and the rest are zero:
// 24 valid bits in 32 are integers of 32 bits.
std::optional<AVCodecID> container_codec(const WavHeader& wav) {
    if (wav.format_tag != 0xFFFE) return std::nullopt;
    if (wav.sub_format == 1) {
        switch (wav.bits_per_sample) {
            case 8: return AV_CODEC_ID_PCM_U8;
            case 16: return AV_CODEC_ID_PCM_S16LE;
            case 24: return AV_CODEC_ID_PCM_S24LE;
            case 32: return AV_CODEC_ID_PCM_S32LE;
            default: return std::nullopt;
        }
    }
    if (wav.sub_format == 3) {
        if (wav.bits_per_sample == 32) return AV_CODEC_ID_PCM_F32LE;
        if (wav.bits_per_sample == 64) return AV_CODEC_ID_PCM_F64LE;
    }
    return std::nullopt;
}

// The streams of an Ogg file one after another (several where streaming tools chain them),
// each by the granule position of its last page: for Vorbis the frame count it ends at, which
// cuts the padding its encoder gave its last block. -1 where a stream's pages state none. Walks
// the page headers only; a walk that meets anything but a page stops and gives what it found.
std::vector<std::int64_t> ogg_stream_ends(detail::ByteSource& source) {
    constexpr std::size_t kPageHeader = 27;
    std::array<std::uint8_t, kPageHeader + 255> header{};
    std::vector<std::int64_t> ends;
    bool past_first_pages = false;
    std::uint32_t serial = 0;
    for (std::uint64_t at = 0; at < source.size();) {
        const auto got = source.read_at(at, header.data(), header.size());
        if (!got || *got < kPageHeader || std::memcmp(header.data(), "OggS", 4) != 0) break;
        const std::size_t segments = header[26];
        if (*got < kPageHeader + segments) break;
        std::uint32_t page_serial = 0;
        std::uint64_t granule = 0;
        for (int i = 3; i >= 0; --i) page_serial = page_serial << 8 | header[14 + static_cast<std::size_t>(i)];
        for (int i = 7; i >= 0; --i) granule = granule << 8 | header[6 + static_cast<std::size_t>(i)];
        const bool first_page = (header[5] & 0x02) != 0;
        if (first_page && (ends.empty() || past_first_pages)) {
            ends.push_back(-1);
            serial = page_serial;
            past_first_pages = false;
        }
        past_first_pages = past_first_pages || !first_page;
        const auto position = static_cast<std::int64_t>(granule);
        if (page_serial == serial && position >= 0) ends.back() = position;
        std::uint64_t body = 0;
        for (std::size_t i = 0; i < segments; ++i) body += header[kPageHeader + i];
        at += kPageHeader + segments + body;
    }
    return ends;
}

// A Vorbis header packet (identification 1, comments 3, set-up 5); a chained file starts each
// later stream with them.
int vorbis_header_type(const AVPacket& packet) {
    if (packet.size < 7 || std::memcmp(packet.data + 1, "vorbis", 6) != 0) return 0;
    const int type = packet.data[0];
    return type == 1 || type == 3 || type == 5 ? type : 0;
}

// The packet reader's view of a source.
int read_source(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<detail::SourceCursor*>(opaque);
    const std::int64_t left = static_cast<std::int64_t>(self->source->size()) - self->position;
    if (left <= 0 || size <= 0) return AVERROR_EOF;
    const auto read = self->source->read_at(static_cast<std::uint64_t>(self->position), buffer,
                                            static_cast<std::size_t>(std::min<std::int64_t>(left, size)));
    if (!read) return AVERROR(read.error());
    if (*read == 0) return AVERROR_EOF;
    self->position += static_cast<std::int64_t>(*read);
    return static_cast<int>(*read);
}
std::int64_t seek_source(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<detail::SourceCursor*>(opaque);
    const auto size = static_cast<std::int64_t>(self->source->size());
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return size;
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = self->position;
    else if (whence == SEEK_END) base = size;
    else if (whence != SEEK_SET) return AVERROR(EINVAL);
    if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset)) return AVERROR(EINVAL);
    const std::int64_t target = base + offset;
    if (target < 0) return AVERROR(EINVAL);
    self->position = std::min(target, size);
    return self->position;
}

int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

}  // namespace

void detail::Decoder::IoContextDeleter::operator()(AVIOContext* io) const {
    if (!io) return;
    av_freep(&io->buffer);
    avio_context_free(&io);
}
void detail::Decoder::FormatDeleter::operator()(AVFormatContext* f) const { avformat_close_input(&f); }
void detail::Decoder::CodecDeleter::operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
void detail::Decoder::PacketDeleter::operator()(AVPacket* p) const { av_packet_free(&p); }
void detail::Decoder::FrameDeleter::operator()(AVFrame* f) const { av_frame_free(&f); }

namespace detail {

// FLAC keeps an MD5 of the decoded samples (each as ceil(bits/8) little-endian bytes,
// interleaved) in its stream information. An all-zero sum means "not computed".
// The sum is one serial chain as long as the decoding, so it runs on a thread of its own beside
// the decoder: a whole read then takes the longer of the two rather than both, which matters most
// where the decoding thread shares its processor with other work.
class FlacChecksum {
public:
    FlacChecksum(const AVCodecParameters& params) {
        if (params.codec_id != AV_CODEC_ID_FLAC || !params.extradata) return;
        const std::uint8_t* info = params.extradata;
        int size = params.extradata_size;
        if (size >= 8 && std::memcmp(info, "fLaC", 4) == 0) {  // a whole metadata header in front
            info += 8;
            size -= 8;
        }
        if (size < 34) return;
        std::memcpy(expected_.data(), info + 18, 16);
        if (std::all_of(expected_.begin(), expected_.end(), [](std::uint8_t b) { return b == 0; })) return;
        bits_ = static_cast<int>(((info[12] & 1) << 4) | (info[13] >> 4)) + 1;
        recorded_ = true;
        context_ = core::crypto().EVP_MD_CTX_new();
        if (context_ && core::crypto().EVP_DigestInit_ex(context_, core::crypto().EVP_md5(), nullptr) != 1) {
            core::crypto().EVP_MD_CTX_free(context_);
            context_ = nullptr;
        }
    }
    ~FlacChecksum() {
        stop();
        give_up();
    }
    FlacChecksum(const FlacChecksum&) = delete;
    FlacChecksum& operator=(const FlacChecksum&) = delete;

    bool active() const { return context_ != nullptr; }
    // The sum the file records, whether or not this reading can still check it.
    std::optional<FlacSumRecord> record() const {
        if (!recorded_) return std::nullopt;
        return FlacSumRecord{expected_, bits_};
    }
    // Reading that skips samples can no longer be checked against the sum.
    void forgo() {
        stop();
        give_up();
    }

    void add_frame(const AVFrame& frame) {
        if (!context_) return;
        const AVSampleFormat packed = av_get_packed_sample_fmt(static_cast<AVSampleFormat>(frame.format));
        if (packed != AV_SAMPLE_FMT_S16 && packed != AV_SAMPLE_FMT_S32) {
            forgo();
            return;
        }
        if (!worker_.joinable() && !start_worker()) {
            // Without a thread of its own the sum is taken here, as the frame comes.
            if (!digest(frame)) give_up();
            return;
        }
        // A new reference to the frame's buffers: the decoder takes fresh ones for its next frame.
        AVFrame* held = av_frame_clone(&frame);
        if (!held) throw std::bad_alloc();
        std::unique_lock lock(mutex_);
        if (queued_.size() >= kQueuedFrames) {
            decoder_waits_ = true;
            room_.wait(lock, [&] { return queued_.size() < kQueuedFrames; });
            decoder_waits_ = false;
        }
        queued_.push_back(held);
        // Woken once a batch has gathered, not for each frame: a woken thread may take this
        // one's processor on a busy machine.
        if (summer_waits_ && queued_.size() >= kBatchFrames) ready_.notify_one();
    }

    // True when a sum was recorded and the decoded samples do not match it.
    bool mismatch() {
        stop();
        if (!context_) return false;
        std::array<std::uint8_t, 16> actual{};
        unsigned int length = 0;
        if (core::crypto().EVP_DigestFinal_ex(context_, actual.data(), &length) != 1 || length != 16) return false;
        return actual != expected_;
    }

private:
    // Enough frames that the decoder rarely waits for the sum, few enough to hold little memory.
    static constexpr std::size_t kQueuedFrames = 16;
    // The frames the sum's thread waits for before it is woken (or the end of the frames).
    static constexpr std::size_t kBatchFrames = kQueuedFrames / 2;

    bool start_worker() {
        try {
            worker_ = std::thread([this] { sum_frames(); });
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    // The sum's thread: each frame handed over, in order, until stop() closes the queue.
    void sum_frames() {
        core::set_current_thread_name("flac-checksum");
        std::deque<AVFrame*> batch;
        std::unique_lock lock(mutex_);
        for (;;) {
            summer_waits_ = true;
            ready_.wait(lock, [&] { return queued_.size() >= kBatchFrames || closing_; });
            summer_waits_ = false;
            if (queued_.empty()) return;
            // The whole queue at once: the decoder, if it waits, is woken once for all of it.
            batch.swap(queued_);
            if (decoder_waits_) room_.notify_one();
            lock.unlock();
            for (AVFrame*& frame : batch) {
                if (!failed_) failed_ = !digest(*frame);
                av_frame_free(&frame);
            }
            batch.clear();
            lock.lock();
        }
    }

    // Sums the frames still queued and ends the thread; the context is this thread's again after.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (!worker_.joinable()) return;
            closing_ = true;
        }
        ready_.notify_one();
        worker_.join();
        closing_ = false;
        if (failed_) give_up();
        failed_ = false;
    }

    bool digest(const AVFrame& frame) {
        const auto format = static_cast<AVSampleFormat>(frame.format);
        const bool planar = av_sample_fmt_is_planar(format);
        const bool wide = av_get_packed_sample_fmt(format) == AV_SAMPLE_FMT_S32;
        const int channels = frame.ch_layout.nb_channels;
        const int bytes_per_sample = (bits_ + 7) / 8;
        const int shift = wide ? 32 - bits_ : 16 - bits_;
        buffer_.resize(static_cast<std::size_t>(frame.nb_samples) * channels * bytes_per_sample);
        // The packing is the checksum's main cost besides the sum itself: it is built for each
        // sample type and width, so that its inner loops know them.
        const auto pack = [&]<class Sample>(const Sample*) {
            switch (bytes_per_sample) {
                case 1: pack_samples<Sample, 1>(frame, planar, channels, shift, buffer_.data()); break;
                case 2: pack_samples<Sample, 2>(frame, planar, channels, shift, buffer_.data()); break;
                case 3: pack_samples<Sample, 3>(frame, planar, channels, shift, buffer_.data()); break;
                default: pack_samples<Sample, 4>(frame, planar, channels, shift, buffer_.data()); break;
            }
        };
        if (wide) pack(static_cast<const std::int32_t*>(nullptr));
        else pack(static_cast<const std::int16_t*>(nullptr));
        return core::crypto().EVP_DigestUpdate(context_, buffer_.data(), buffer_.size()) == 1;
    }

    // Each sample shifted down to the stream's bits, as `Bytes` little-endian bytes, interleaved.
    template <class Sample, int Bytes>
    static void pack_samples(const AVFrame& frame, bool planar, int channels, int shift, std::uint8_t* out) {
        const auto put = [&](std::int32_t value) {
            value = shift > 0 ? (value >> shift) : value;
            for (int b = 0; b < Bytes; ++b) *out++ = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * b));
        };
        const auto n = static_cast<std::size_t>(frame.nb_samples);
        if (!planar) {
            const auto* samples = reinterpret_cast<const Sample*>(frame.extended_data[0]);
            for (std::size_t k = 0; k < n * static_cast<std::size_t>(channels); ++k) put(samples[k]);
            return;
        }
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) put(reinterpret_cast<const Sample*>(frame.extended_data[c])[i]);
    }

    void give_up() {
        if (context_) core::crypto().EVP_MD_CTX_free(context_);
        context_ = nullptr;
    }
    EVP_MD_CTX* context_ = nullptr;
    std::array<std::uint8_t, 16> expected_{};
    int bits_ = 16;
    bool recorded_ = false;
    std::vector<std::uint8_t> buffer_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<AVFrame*> queued_;
    bool closing_ = false;
    bool decoder_waits_ = false;  // for room in the queue
    bool summer_waits_ = false;   // for a batch of frames
    bool failed_ = false;  // the sum's thread's own until stop() has joined it
    std::thread worker_;
};

}  // namespace detail

namespace {

// Converts and appends the frame's samples; false when a sample is not finite.
bool append_frame(const AVFrame& frame, std::vector<std::vector<float>>& channels) {
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(format);
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    const std::size_t count = channels.size();
    // Interleaved samples step over every channel of the file, also those not kept.
    const std::size_t frame_channels = static_cast<std::size_t>(frame.ch_layout.nb_channels);
    const std::size_t n = static_cast<std::size_t>(frame.nb_samples);
    bool finite = true;
    for (std::size_t c = 0; c < count; ++c) {
        std::vector<float>& out = channels[c];
        const std::size_t start = out.size();
        out.resize(start + n);
        float* dst = out.data() + start;
        const std::uint8_t* plane = frame.extended_data[planar ? c : 0];
        const std::size_t stride = planar ? 1 : frame_channels;
        const std::size_t offset = planar ? 0 : c;
        switch (packed) {
            case AV_SAMPLE_FMT_U8: {
                for (std::size_t i = 0; i < n; ++i) dst[i] = detail::sample_from_u8(plane[i * stride + offset]);
                break;
            }
            case AV_SAMPLE_FMT_S16: {
                const auto* src = reinterpret_cast<const std::int16_t*>(plane);
                for (std::size_t i = 0; i < n; ++i) dst[i] = detail::sample_from_s16(src[i * stride + offset]);
                break;
            }
            case AV_SAMPLE_FMT_S32: {
                const auto* src = reinterpret_cast<const std::int32_t*>(plane);
                for (std::size_t i = 0; i < n; ++i) dst[i] = detail::sample_from_s32(src[i * stride + offset]);
                break;
            }
            case AV_SAMPLE_FMT_S64: {
                const auto* src = reinterpret_cast<const std::int64_t*>(plane);
                for (std::size_t i = 0; i < n; ++i)
                    dst[i] = static_cast<float>(static_cast<double>(src[i * stride + offset]) / 9223372036854775808.0);
                break;
            }
            case AV_SAMPLE_FMT_FLT: {
                const auto* src = reinterpret_cast<const float*>(plane);
                for (std::size_t i = 0; i < n; ++i) {
                    dst[i] = src[i * stride + offset];
                    finite = finite && std::isfinite(dst[i]);
                }
                break;
            }
            case AV_SAMPLE_FMT_DBL: {
                const auto* src = reinterpret_cast<const double*>(plane);
                for (std::size_t i = 0; i < n; ++i) {
                    dst[i] = detail::sample_from_f64(src[i * stride + offset]);
                    finite = finite && std::isfinite(dst[i]);
                }
                break;
            }
            default:
                std::fill(dst, dst + n, 0.0f);
                break;
        }
    }
    return finite;
}

struct SkipSamples {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

SkipSamples read_skip(const AVPacket& packet) {
    std::size_t size = 0;
    const std::uint8_t* data = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    SkipSamples skip;
    if (data && size >= 8) {
        skip.start = static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24);
        skip.end = static_cast<std::uint32_t>(data[4] | data[5] << 8 | data[6] << 16 | static_cast<std::uint32_t>(data[7]) << 24);
    }
    return skip;
}

// The stream's length in frames as the container states it (durations guessed from the bit rate
// do not count), rounded to whole frames; `exact` when it fell on a whole frame.
struct StatedLength {
    std::uint64_t frames = 0;
    bool exact = false;
};
std::optional<StatedLength> stated_length(const AVFormatContext& format, const AVStream& stream, int rate) {
    if (rate <= 0 || stream.duration == AV_NOPTS_VALUE || stream.duration < 0) return std::nullopt;
    if (format.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return std::nullopt;
    const AVRational tb = stream.time_base;
    if (tb.num <= 0 || tb.den <= 0) return std::nullopt;
    const __int128 numerator = static_cast<__int128>(stream.duration) * tb.num * rate;
    const __int128 frames = (numerator + tb.den / 2) / tb.den;
    if (frames > static_cast<__int128>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return StatedLength{static_cast<std::uint64_t>(frames), numerator % tb.den == 0};
}

// The container's frame count when it states one exactly in sample units; durations that are
// estimated or kept in coarser units (milliseconds) do not count as a header.
std::optional<std::uint64_t> header_frame_count(const AVFormatContext& format, const AVStream& stream, int rate) {
    const auto stated = stated_length(format, stream, rate);
    if (!stated || !stated->exact) return std::nullopt;
    return stated->frames;
}

bool is_pcm(AVCodecID id) { return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT; }
bool is_adpcm(AVCodecID id) { return id == AV_CODEC_ID_ADPCM_MS || id == AV_CODEC_ID_ADPCM_IMA_WAV; }

// The bytes of one frame of PCM as the codec takes them: its own sample size, whatever the
// header's bits per sample say (mu-law and A-law are a byte a sample however wide the header
// calls them).
std::uint64_t pcm_frame_bytes(const AVCodecParameters& params, const WavHeader& wav) {
    const int bits = av_get_bits_per_sample(params.codec_id);
    const std::uint64_t sample = bits >= 8 ? static_cast<std::uint64_t>(bits) / 8u : (wav.bits_per_sample + 7u) / 8u;
    return static_cast<std::uint64_t>(wav.channels) * sample;
}

std::uint64_t packet_frames(const AVPacket& packet, const AVStream& stream, int rate) {
    if (packet.duration <= 0 || rate <= 0) return 0;
    const std::int64_t frames = av_rescale_q(packet.duration, stream.time_base, AVRational{1, rate});
    return frames > 0 ? static_cast<std::uint64_t>(frames) : 0;
}

}  // namespace

namespace detail {

ReadBytes bytes_reader(const std::unique_ptr<ByteSource>& source) {
    return [&source](std::uint64_t offset, std::size_t count) {
        std::string bytes(count, '\0');
        const auto got = source->read_at(offset, bytes.data(), count);
        bytes.resize(got ? *got : 0);
        return bytes;
    };
}

AudioResult<void> load_codecs() {
    if (auto loaded = load_media_libraries(); !loaded) return std::unexpected(AudioError::decode(std::move(loaded.error())));
    return {};
}

Decoder::Decoder(std::uint64_t max_bytes, std::unique_ptr<ByteSource> source, const std::filesystem::path& path,
                 ChannelUse use)
    : max_bytes_(max_bytes), path_(path), source_(std::move(source)), use_(use) {
    cursor_.source = source_.get();
}

Decoder::~Decoder() = default;

AudioResult<void> Decoder::open() {
    // Header fields no reader can take audio through are refused with what is wrong in them,
    // before a reader gives its own vaguer verdict.
    const ReadBytes read_bytes = bytes_reader(source_);
    auto wav = read_wav_header(source_->size(), read_bytes);
    if (!wav) return std::unexpected(AudioError::invalid(std::move(wav.error())));
    wav_ = *wav;
    if (wav_)
        if (auto header = decoder_wav_header(*wav_, read_bytes)) {
            source_ = std::make_unique<WavAudioBytes>(std::move(source_), std::move(*header), wav_->data_offset,
                                                      wav_->audio_bytes());
            cursor_.source = source_.get();
        }

    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer) throw std::bad_alloc();
    io_.reset(avio_alloc_context(buffer, kIoBufferBytes, 0, &cursor_, &read_source, nullptr, &seek_source));
    if (!io_) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) throw std::bad_alloc();
    raw->pb = io_.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    raw->io_open = &refuse_nested_open;
    raw->format_whitelist = av_strdup(kAllowedFormats);
    raw->protocol_whitelist = av_strdup("none");
    // The extension hints the prober; the reader never opens this name.
    std::string hint = "input";
    const std::string extension = path_.extension().string();
    if (!extension.empty() && extension.size() <= 16 &&
        std::all_of(extension.begin() + 1, extension.end(), [](unsigned char ch) { return std::isalnum(ch); }))
        hint += extension;
    int error = avformat_open_input(&raw, hint.c_str(), nullptr, nullptr);
    if (error < 0) return std::unexpected(AudioError::decode(unrecognised_file_text(read_bytes(0, core::kFileKindHeadBytes))));
    format_.reset(raw);

    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            stream_ = format_->streams[i];
            break;
        }
    }
    // Other streams (a video's pictures, a cover) are passed over unread where the format allows.
    for (unsigned i = 0; stream_ && i < format_->nb_streams; ++i)
        if (format_->streams[i] != stream_) format_->streams[i]->discard = AVDISCARD_ALL;
    if (stream_ && wav_)
        if (const auto codec = container_codec(*wav_); codec && *codec != stream_->codecpar->codec_id) {
            stream_->codecpar->codec_id = *codec;
            stream_->codecpar->bits_per_coded_sample = wav_->bits_per_sample;
            // The reader counted the frames in samples of the valid bits; the data chunk's size
            // gives the count below.
            stream_->duration = AV_NOPTS_VALUE;
        }
    if (!stream_ || stream_->codecpar->codec_id == AV_CODEC_ID_NONE) {
        if (stream_ && wav_)
            return std::unexpected(AudioError::invalid(fmt::format(
                "no supported default audio track (the WAV header's format {:#06x} with {} bits per sample)",
                wav_->format_tag, wav_->bits_per_sample)));
        return std::unexpected(AudioError::invalid("no supported default audio track"));
    }
    const AVCodecParameters& params = *stream_->codecpar;
    // A codec the container names but none of our decoders reads is the decoders' refusal.
    if (!codec_allowed(params.codec_id))
        return std::unexpected(AudioError::decode(fmt::format("no decoder for the audio codec {} (audio that imports: {})",
                                                              avcodec_get_name(params.codec_id), core::kImportedAudioKinds)));
    vorbis_ = params.codec_id == AV_CODEC_ID_VORBIS;
    if (vorbis_ && std::string_view(format_->iformat->name) == "ogg") link_ends_ = ogg_stream_ends(*source_);
    chained_ = link_ends_.size() > 1;
    header_rate_ = params.sample_rate > 0 ? params.sample_rate : 0;
    header_channels_ = params.ch_layout.nb_channels > 0 ? params.ch_layout.nb_channels : 0;
    header_frames_ = header_frame_count(*format_, *stream_, header_rate_);
    adpcm_ = is_adpcm(params.codec_id);
    pcm_ = is_pcm(params.codec_id) && std::string_view(format_->iformat->name) == "wav";
    flac_ = params.codec_id == AV_CODEC_ID_FLAC && std::string_view(format_->iformat->name) == "flac";
    mp3_ = params.codec_id == AV_CODEC_ID_MP3 && std::string_view(format_->iformat->name) == "mp3";
    compressed_seek_ = mp3_ || (vorbis_ && !chained_ && !link_ends_.empty());
    flac_codec_ = params.codec_id == AV_CODEC_ID_FLAC;
    // A WAV file cut off while recording holds fewer bytes than its header says: what is there
    // is its audio, up to its last whole frame (PCM) or block (ADPCM).
    open_ended_ = (pcm_ || adpcm_) && wav_ && wav_->open_ended();
    if (pcm_ && wav_) frame_bytes_ = pcm_frame_bytes(params, *wav_);
    else if (open_ended_ && params.block_align > 0) frame_bytes_ = static_cast<std::uint64_t>(params.block_align);
    if (open_ended_) {
        if (adpcm_) cut_adpcm_limit_ = header_frames_;
        header_frames_.reset();
    } else if (!header_frames_ && pcm_ && wav_ && frame_bytes_ > 0) {
        header_frames_ = wav_->declared_bytes / frame_bytes_;
    }

    const AVCodec* codec = avcodec_find_decoder(params.codec_id);
    if (!codec) return std::unexpected(AudioError::decode("no decoder for the audio codec"));
    codec_.reset(avcodec_alloc_context3(codec));
    if (!codec_) throw std::bad_alloc();
    if ((error = avcodec_parameters_to_context(codec_.get(), &params)) < 0)
        return std::unexpected(AudioError::decode(av_error_text(error)));
    codec_->pkt_timebase = stream_->time_base;
    codec_->err_recognition |= AV_EF_CRCCHECK;
    // A FLAC frame whose CRC fails is a failed packet, not audio to keep.
    if (params.codec_id == AV_CODEC_ID_FLAC) codec_->err_recognition |= AV_EF_EXPLODE;
    codec_->thread_count = 1;  // files are decoded in parallel instead
    if ((error = avcodec_open2(codec_.get(), codec, nullptr)) < 0)
        return std::unexpected(AudioError::decode(av_error_text(error)));
    // Some readers leave rate and layout to the codec's own setup data (FLAC's stream
    // information), which the decoder has read by now.
    if (header_rate_ == 0 && codec_->sample_rate > 0) header_rate_ = codec_->sample_rate;
    if (header_channels_ == 0 && codec_->ch_layout.nb_channels > 0) header_channels_ = codec_->ch_layout.nb_channels;
    if (!header_frames_ && !open_ended_) header_frames_ = header_frame_count(*format_, *stream_, header_rate_);
    // The reader's length of a chained file is that of its last stream only.
    if (chained_) header_frames_.reset();
    checksum_ = std::make_unique<FlacChecksum>(params);
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!packet_ || !frame_) throw std::bad_alloc();
    return {};
}

std::uint64_t Decoder::room() const {
    if (channels_.empty()) return 0;
    return frame_room(max_bytes_, channels_.size(), taken_, channels_.front().size());
}

AudioResult<void> Decoder::append_silence(std::uint64_t frames) {
    if (frames > room()) return std::unexpected(decoded_past_room());
    for (auto& channel : channels_) channel.resize(channel.size() + frames, 0.0f);
    return {};
}

AudioResult<void> Decoder::on_frame(const AVFrame& frame) {
    const int c = kept_channels(frame.ch_layout.nb_channels);
    if (c == 0) return std::unexpected(AudioError::invalid(std::string(kChannelCountRefusal)));
    const int r = frame.sample_rate;
    if (r <= 0) return std::unexpected(AudioError::resample(dsp::convert_frame_count(1, 0, 0).error()));
    if (auto ok = dsp::convert_frame_count(1, static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(r)); !ok)
        return std::unexpected(AudioError::resample(ok.error()));
    if (channels_.empty()) {
        channels_.resize(static_cast<std::size_t>(c));
        keep_roles(&frame.ch_layout, c);
        rate_ = static_cast<std::uint32_t>(r);
    } else if (static_cast<std::uint32_t>(r) != rate_ || static_cast<std::size_t>(c) != channels_.size()) {
        return std::unexpected(AudioError::invalid("audio format changes inside the file"));
    }
    if (pending_silence_ > 0) {
        if (auto ok = append_silence(pending_silence_); !ok) return ok;
        pending_silence_ = 0;
    }
    if (static_cast<std::uint64_t>(frame.nb_samples) > room())
        return std::unexpected(decoded_past_room());
    checksum_->add_frame(frame);
    packet_decoded_ += static_cast<std::uint64_t>(frame.nb_samples);
    if (!append_frame(frame, channels_)) return std::unexpected(AudioError::invalid("audio contains NaN or infinity"));
    if (drop_front_ > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(drop_front_, static_cast<std::uint64_t>(frame.nb_samples)));
        for (auto& channel : channels_) {
            const auto start = channel.end() - frame.nb_samples;
            channel.erase(start, start + static_cast<std::ptrdiff_t>(n));
        }
        drop_front_ -= n;
    }
    return {};
}

AudioResult<void> Decoder::on_failed_packet(std::uint64_t frames, bool counted) {
    if (counted) ++failed_;
    if (!channels_.empty()) return append_silence(frames);
    if (const int kept = kept_channels(header_channels_); header_rate_ > 0 && kept > 0) {
        // The header's rate is checked by the first decoded buffer or the rate conversion; a
        // file that ends before either counts its failed packets first.
        channels_.resize(static_cast<std::size_t>(kept));
        keep_roles(codec_ ? &codec_->ch_layout : nullptr, kept);
        rate_ = static_cast<std::uint32_t>(header_rate_);
        return append_silence(frames);
    }
    pending_silence_ += frames;
    return {};
}

// Drains decoded frames; true when the decoder reported malformed data.
AudioResult<bool> Decoder::receive_frames() {
    for (;;) {
        const int error = avcodec_receive_frame(codec_.get(), frame_.get());
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return false;
        if (error == AVERROR_INVALIDDATA) return true;
        if (error < 0) return std::unexpected(AudioError::decode(av_error_text(error)));
        auto ok = on_frame(*frame_);
        av_frame_unref(frame_.get());
        if (!ok) return std::unexpected(std::move(ok.error()));
    }
}

AudioResult<bool> Decoder::decode_packet() {
    const int stream_index = stream_->index;
    for (;;) {
        int error = av_read_frame(format_.get(), packet_.get());
        if (error == AVERROR_EOF) break;
        if (error < 0) return std::unexpected(AudioError::decode(av_error_text(error)));
        std::unique_ptr<AVPacket, void (*)(AVPacket*)> unref(packet_.get(), &av_packet_unref);
        if (packet_->stream_index != stream_index) continue;
        // Only whole frames (whole blocks) are audio: a file cut off inside its last one ends
        // before it.
        if (frame_bytes_ > 0 && packet_->size > 0 && static_cast<std::uint64_t>(packet_->size) % frame_bytes_ != 0) {
            packet_->size -= static_cast<int>(static_cast<std::uint64_t>(packet_->size) % frame_bytes_);
            if (packet_->size == 0) continue;
        }
        // The WAV reader cuts the data into packets of one size from the data's start on.
        if (pcm_ && packets_ == 0 && frame_bytes_ > 0) packet_step_ = static_cast<std::uint64_t>(packet_->size) / frame_bytes_;
        if (resync_) resync_on(*packet_);
        else check_stamp(*packet_);
        // A packet read again after seek_exact was counted the first time.
        const bool counted = next_packet_ >= packets_;
        if (counted) ++packets_;
        ++next_packet_;
        const SkipSamples skip = read_skip(*packet_);
        if (vorbis_ && skip.end > 0) {
            // The Ogg reader's end trim assumes the first Vorbis packet yields audio, which it
            // never does, and so cuts too much; the header frame count trims the end instead.
            std::size_t size = 0;
            if (std::uint8_t* data = av_packet_get_side_data(packet_.get(), AV_PKT_DATA_SKIP_SAMPLES, &size); data && size >= 8)
                std::memset(data + 4, 0, 4);
            if (counted) trimmed_ += skip.start;
        } else if (counted) {
            trimmed_ += static_cast<std::uint64_t>(skip.start) + skip.end;
        }
        if (counted) start_skip_ += skip.start;
        const int rate = !channels_.empty() ? static_cast<int>(rate_) : header_rate_;
        const std::uint64_t duration = packet_frames(*packet_, *stream_, rate);
        if (chained_) place_in_link(*packet_, duration, rate);
        packet_decoded_ = 0;
        error = avcodec_send_packet(codec_.get(), packet_.get());
        bool failed = false;
        if (error == AVERROR_INVALIDDATA) {
            failed = true;
        } else if (error < 0 && error != AVERROR(EAGAIN)) {
            return std::unexpected(AudioError::decode(av_error_text(error)));
        }
        auto received = receive_frames();
        drop_front_ = 0;  // only the packet's own frames
        if (!received) return std::unexpected(std::move(received.error()));
        failed = failed || *received;
        if (failed && counted && !first_failed_at_)
            first_failed_at_ = packet_->pts != AV_NOPTS_VALUE
                                   ? static_cast<double>(packet_->pts) * av_q2d(stream_->time_base)
                                   : static_cast<double>(taken_ + (channels_.empty() ? 0 : channels_.front().size())) /
                                         std::max(1, rate);
        // A packet cut short (the last block of an ADPCM file cut off) fails after giving the
        // audio of its whole blocks: only what it did not give becomes silence.
        if (failed)
            if (auto ok = on_failed_packet(duration > packet_decoded_ ? duration - packet_decoded_ : 0, counted); !ok)
                return std::unexpected(std::move(ok.error()));
        if (discard_) {
            for (auto& channel : channels_) channel.clear();
            pending_silence_ = 0;
            discard_ = false;
        }
        return true;
    }
    // Flush what the decoder still holds.
    if (avcodec_send_packet(codec_.get(), nullptr) >= 0) {
        auto received = receive_frames();
        if (!received) return std::unexpected(std::move(received.error()));
    }
    return false;
}

void Decoder::place_in_link(const AVPacket& packet, std::uint64_t duration, int rate) {
    const int header = vorbis_header_type(packet);
    if (header == 1) {
        // A new stream: the last one ends where its last page (or else its last packet's time)
        // says, which drops the padding its encoder gave its last block.
        const std::uint64_t length = taken_ + (channels_.empty() ? 0 : channels_.front().size());
        const std::uint64_t end = link_limit();
        if (!channels_.empty() && end < length)
            for (auto& channel : channels_) channel.resize(end > taken_ ? end - taken_ : 0);
        link_start_ = link_end_ = std::min(end, length);
        if (link_origin_) ++link_;  // a stream that had audio ends here
        link_origin_.reset();
        return;
    }
    if (header != 0) return;
    if (packet.pts == AV_NOPTS_VALUE || rate <= 0) {
        link_end_ += duration;
        return;
    }
    const std::int64_t at = av_rescale_q(packet.pts, stream_->time_base, AVRational{1, rate});
    // A stream's first audio packet only starts the overlap of the blocks: a fresh decoder gives
    // nothing for it, one that goes on from the last stream gives what is to be dropped.
    if (!link_origin_) {
        link_origin_ = at + static_cast<std::int64_t>(duration);
        drop_front_ = duration;
    }
    const std::int64_t end = at + static_cast<std::int64_t>(duration) - *link_origin_;
    link_end_ = std::max(link_end_, link_start_ + static_cast<std::uint64_t>(std::max<std::int64_t>(end, 0)));
}

AudioResult<void> Decoder::decode_all() {
    for (;;) {
        auto more = decode_packet();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return {};
    }
}

AudioResult<void> Decoder::check_complete() {
    if (2 * failed_ > packets_)
        return std::unexpected(AudioError::invalid(fmt::format("{} of {} audio packets could not be decoded", failed_, packets_)));
    if (checksum_->mismatch()) return std::unexpected(AudioError::invalid("audio checksum verification failed"));
    if (channels_.empty()) return std::unexpected(AudioError::invalid("file contains no decoded audio"));

    const std::optional<std::uint64_t> header = header_frames();
    // Vorbis streams end inside their last packet, and ADPCM files fill their last block; the
    // header's count is the real length of both.
    if (const auto limit = frame_limit(); limit && *limit < taken_ + channels_.front().size())
        for (auto& channel : channels_) channel.resize(*limit > taken_ ? *limit - taken_ : 0);
    return check_length(taken_ + channels_.front().size(), header);
}

std::uint64_t frame_room(std::uint64_t max_bytes, std::size_t channels, std::uint64_t taken, std::uint64_t staged) {
    if (channels == 0) return 0;
    const std::uint64_t length_budget = max_bytes / (std::min<std::uint64_t>(channels, 2) * 4);
    const std::uint64_t held_budget = max_bytes / (channels * 4);
    const std::uint64_t length = taken + staged;
    const std::uint64_t length_room = length_budget > length ? length_budget - length : 0;
    return std::min(length_room, held_budget > staged ? held_budget - staged : 0);
}

bool header_past_room(std::uint64_t max_bytes, std::size_t channels, std::uint64_t header_frames) {
    // More than any delay and padding an MP3 or Vorbis encoder records.
    constexpr std::uint64_t kTrimmed = std::uint64_t{1} << 16;
    if (channels == 0) return false;
    const std::uint64_t room = frame_room(max_bytes, std::min<std::size_t>(channels, 2), 0, 0);
    return header_frames > room && header_frames - room > kTrimmed;
}

AudioError decoded_past_room() { return AudioError::invalid("decoded audio exceeds cache byte limit"); }

void Decoder::forgo_checksum() { checksum_->forgo(); }

std::optional<std::string> Decoder::damage_note() const {
    if (failed_ == 0 || !first_failed_at_) return std::nullopt;
    // A FLAC frame fails its own check; other formats' packets fail to decode.
    const char* what = flac_codec_ ? "frames failed their check" : "packets could not be decoded";
    return fmt::format("{} of {} audio {} and play as silence, the first at {:.3f} s (the file is damaged)", failed_,
                       packets_, what, *first_failed_at_);
}

std::optional<FlacSumRecord> Decoder::flac_sum() const { return checksum_ ? checksum_->record() : std::nullopt; }

AudioResult<void> check_length(std::uint64_t length, std::optional<std::uint64_t> header) {
    if (length == 0) return std::unexpected(AudioError::invalid("file contains no audio frames"));
    if (header && *header != length)
        return std::unexpected(AudioError::invalid(
            fmt::format("decoded length {} does not match file header {} (possibly truncated audio)", length, *header)));
    return {};
}

void StreamDecoder::take(std::size_t frames) {
    for (auto& channel : channels_) channel.erase(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(frames));
    taken_ += frames;
}

int Decoder::kept_channels(int file_channels) const {
    if (file_channels <= 0) return 0;
    if (file_channels <= 2) return file_channels;
    switch (use_) {
        case ChannelUse::MonoOrStereo: return 0;
        case ChannelUse::FirstTwo: return 2;
        case ChannelUse::All: return file_channels;
    }
    return 0;
}

void Decoder::keep_roles(const AVChannelLayout* layout, int file_channels) {
    if (use_ != ChannelUse::All || file_channels <= 2 || !roles_.empty()) return;
    const auto n = static_cast<std::size_t>(file_channels);
    if (layout && layout->nb_channels == file_channels && layout->order == AV_CHANNEL_ORDER_NATIVE) {
        roles_ = channel_roles(layout->u.mask, n);
    } else if (layout && layout->nb_channels == file_channels && layout->order == AV_CHANNEL_ORDER_CUSTOM &&
               layout->u.map) {
        for (std::size_t i = 0; i < n; ++i) roles_.push_back(speaker_role(layout->u.map[i].id));
    } else {
        roles_ = channel_roles(0, n);
    }
}

std::uint32_t Decoder::rate() const {
    return !channels_.empty() ? rate_ : static_cast<std::uint32_t>(header_rate_);
}

std::optional<std::uint64_t> Decoder::header_frames() const {
    if (!header_frames_) return std::nullopt;
    return *header_frames_ > trimmed_ ? *header_frames_ - trimmed_ : 0;
}

std::optional<std::uint64_t> Decoder::claimed_frames() const {
    if (header_frames_) return header_frames_;
    if (!mp3_ || channels_.empty()) return std::nullopt;
    const auto stated = stated_length(*format_, *stream_, static_cast<int>(rate_));
    // 8 kbit/s, the lowest rate an MP3 frame header names: 1000 bytes a second.
    const unsigned __int128 most = static_cast<unsigned __int128>(source_->size()) * rate_ / 1000;
    if (!stated || stated->frames > most) return std::nullopt;
    return stated->frames;
}

std::optional<std::uint64_t> Decoder::frame_limit() const {
    if (chained_) return link_limit();
    if (!vorbis_ && !adpcm_) return std::nullopt;
    // The fact chunk of a cut ADPCM file still tells where a last block full of padding ends.
    if (open_ended_) return cut_adpcm_limit_;
    return header_frames();
}

// A stream's last page tells where it ends; its packets' times are off by the padding of its
// last block and by the first packet, which yields no audio.
std::uint64_t Decoder::link_limit() const {
    const std::int64_t stated = link_ < link_ends_.size() ? link_ends_[link_] : -1;
    return stated < 0 ? link_end_ : link_start_ + static_cast<std::uint64_t>(stated);
}

std::uint64_t Decoder::expected_frames() const {
    if (channels_.empty()) return 0;
    std::optional<std::uint64_t> expected = header_frames_;
    if (!expected)
        if (const auto stated = stated_length(*format_, *stream_, static_cast<int>(rate_))) expected = stated->frames;
    if (!expected) return 0;
    const std::uint64_t count = channels_.size();
    // Only a count within the budget and one the file's size can back: a small file claiming a
    // huge length must not make the decoder take memory it will never fill.
    const unsigned __int128 claimed = static_cast<unsigned __int128>(*expected) * count * 4;
    if (*expected > max_bytes_ / (count * 4) || claimed > static_cast<unsigned __int128>(source_->size()) * 64) return 0;
    return *expected;
}

std::size_t Decoder::ready() const {
    std::uint64_t have = channels_.empty() ? 0 : channels_.front().size();
    if (const auto limit = frame_limit()) have = std::min<std::uint64_t>(have, *limit > taken_ ? *limit - taken_ : 0);
    return static_cast<std::size_t>(have);
}

namespace {

// Gives back spare capacity, unless it is so small that copying the samples would cost more
// memory for a moment than it saves.
void release_spare(std::vector<float>& channel) {
    if (channel.capacity() - channel.size() > channel.size() / 32) channel.shrink_to_fit();
}

}  // namespace

AudioResult<CachedAudio> Decoder::run(std::uint32_t sample_rate) { return decode_through(sample_rate, true); }

AudioResult<CachedAudio> Decoder::count(std::uint32_t sample_rate) { return decode_through(sample_rate, false); }

AudioResult<CachedAudio> Decoder::decode_through(std::uint32_t sample_rate, bool keep) {
    if (auto ok = open(); !ok) return std::unexpected(std::move(ok.error()));
    // A file at another rate is converted packet by packet as it is decoded, so its audio is
    // never held whole at its own rate beside the converted copy: the decoded channels keep
    // only what waits for the resampler. The length the header promises is reserved once, for
    // whichever channels hold the result, as soon as the first audio tells rate and channels.
    const bool target_ok = dsp::convert_frame_count(1, sample_rate, sample_rate).has_value();
    bool reserved = false;
    std::optional<dsp::ResampleStream> stream;
    std::optional<dsp::ResampleAudioError> stream_error;  // reported after the checks on the whole file
    std::vector<std::vector<float>> converted;
    // Without keeping: converted frames let go after each packet, and whether any was not finite.
    std::uint64_t let_go = 0;
    bool not_finite = false;
    const auto drop_converted = [&] {
        if (keep || converted.empty()) return;
        let_go += converted.front().size();
        for (auto& channel : converted) {
            not_finite = not_finite || !dsp::all_finite(channel);
            channel.clear();
        }
    };
    bool header_checked = false;
    const auto feed = [&]() -> AudioResult<void> {
        if (channels_.empty()) return {};
        // Once the first audio has passed the checks on rate and channels, a file whose header
        // says it is too long is refused without decoding up to the limit.
        if (!header_checked) {
            header_checked = true;
            if (const auto claimed = claimed_frames(); claimed && header_past_room(max_bytes_, channels_.size(), *claimed))
                return std::unexpected(decoded_past_room());
        }
        const bool converting = target_ok && rate_ != sample_rate;
        const std::uint64_t budget = max_bytes_ / (channels_.size() * 4);
        if (!keep && !converting) {
            // Staged frames past the frame limit wait for the checks on the whole stream.
            take(ready());
            return {};
        }
        if (!reserved && keep) {
            reserved = true;
            const std::uint64_t expected = expected_frames();
            if (!converting) {
                for (auto& channel : channels_) channel.reserve(expected);
            } else if (auto frames = dsp::convert_frame_count(expected, rate_, sample_rate); frames && *frames <= budget) {
                converted.resize(channels_.size());
                for (auto& channel : converted) channel.reserve(*frames);
            }
        }
        if (!converting || stream_error) return {};
        if (!stream) {
            auto made = dsp::ResampleStream::create(rate_, sample_rate, channels_.size());
            if (!made) {
                stream_error = std::move(made.error());
                return {};
            }
            stream = std::move(*made);
            converted.resize(channels_.size());
        }
        const std::size_t n = ready();
        if (n == 0) return {};
        const std::vector<std::span<const float>> views(channels_.begin(), channels_.end());
        std::vector<std::span<const float>> first(views.size());
        for (std::size_t c = 0; c < views.size(); ++c) first[c] = views[c].first(n);
        // Past the budget the conversion is refused below; nothing beyond it is kept.
        if (auto pushed = stream->push(first, converted, budget - std::min(budget, let_go)); !pushed)
            stream_error = std::move(pushed.error());
        take(n);
        drop_converted();
        return {};
    };
    for (;;) {
        auto more = decode_packet();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        if (auto fed = feed(); !fed) return std::unexpected(std::move(fed.error()));
    }
    if (auto ok = check_complete(); !ok) return std::unexpected(std::move(ok.error()));
    if (auto fed = feed(); !fed) return std::unexpected(std::move(fed.error()));
    const std::uint64_t length = taken_ + channels_.front().size();

    // The file's bytes and the decoder are no longer needed; free them before converting the tail.
    frame_.reset();
    packet_.reset();
    codec_.reset();
    format_.reset();
    io_.reset();
    source_.reset();

    const std::uint64_t budget = max_bytes_ / (channels_.size() * 4);
    auto frames = dsp::convert_frame_count(length, rate_, sample_rate);
    if (!frames) return std::unexpected(AudioError::resample(frames.error()));
    if (*frames > budget) return std::unexpected(AudioError::invalid("resampled audio exceeds cache byte limit"));
    if (rate_ != sample_rate) {
        if (!stream_error && *frames == 0) stream_error = dsp::ResampleAudioError{dsp::ResampleAudioError::Kind::TooLarge, {}};
        if (!stream_error)
            if (auto finished = stream->finish(converted, *frames - std::min(*frames, let_go)); !finished)
                stream_error = std::move(finished.error());
        drop_converted();
        if (!stream_error)
            for (const auto& channel : converted)
                if (!dsp::all_finite(channel)) not_finite = true;
        if (!stream_error && not_finite)
            stream_error = dsp::ResampleAudioError{dsp::ResampleAudioError::Kind::InvalidBuffer, {}};
        if (stream_error) return std::unexpected(AudioError::resample(std::move(*stream_error)));
        channels_ = std::move(converted);
    }
    for (auto& channel : channels_) release_spare(channel);
    std::uint64_t samples = 0;
    for (const auto& channel : channels_) samples += channel.size();
    if (!keep) samples = *frames * channels_.size();
    if (samples > max_bytes_ / 4) return std::unexpected(AudioError::invalid("audio exceeds cache byte limit"));

    CachedAudio result;
    DecodedAudio audio{std::move(channels_), sample_rate};
    audio.roles = roles_;
    if (!keep) {
        for (auto& channel : audio.channels) channel = {};
        audio.whole_frames = *frames;
    }
    result.audio = std::make_shared<const DecodedAudio>(std::move(audio));
    result.source_frames = length;
    result.source_sample_rate = rate_;
    if (open_ended_) result.warning = open_ended_wav_warning(*wav_, length);
    if (auto note = damage_note()) result.warning = result.warning ? *result.warning + "; " + *note : *note;
    return result;
}

}  // namespace detail

ChannelRole detail::speaker_role(int speaker) {
    // The speaker bits of the low-frequency channels, and of those behind or beside the listener.
    constexpr std::array<int, 2> kLowFrequency{3, 35};
    constexpr std::array<int, 10> kSurround{4, 5, 8, 9, 10, 15, 16, 17, 33, 34};
    if (std::find(kLowFrequency.begin(), kLowFrequency.end(), speaker) != kLowFrequency.end())
        return ChannelRole::LowFrequency;
    if (std::find(kSurround.begin(), kSurround.end(), speaker) != kSurround.end()) return ChannelRole::Surround;
    return ChannelRole::Front;
}

std::vector<ChannelRole> channel_roles(std::uint64_t mask, std::size_t channels) {
    // The layout the media libraries guess for a count of channels with no mask: 2.1, 4.0, 5.0,
    // 5.1, 6.1, 7.1.
    constexpr std::array<std::uint64_t, 9> kUsual{0, 0x4, 0x3, 0xB, 0x107, 0x37, 0x3F, 0x70F, 0x63F};
    if (static_cast<std::size_t>(std::popcount(mask)) != channels) mask = channels < kUsual.size() ? kUsual[channels] : 0;
    std::vector<ChannelRole> roles;
    roles.reserve(channels);
    for (int bit = 0; bit < 64 && mask != 0 && roles.size() < channels; ++bit)
        if (mask >> bit & 1u) roles.push_back(detail::speaker_role(bit));
    roles.resize(channels, ChannelRole::Front);
    return roles;
}

AudioResult<CachedAudio> decode_audio_file(std::uint64_t max_bytes, std::string bytes, const std::filesystem::path& path,
                                           std::uint32_t sample_rate) {
    return detail::decode_file_bytes(max_bytes, std::move(bytes), path, sample_rate, detail::ChannelUse::MonoOrStereo);
}

namespace detail {

AudioResult<CachedAudio> decode_file_bytes(std::uint64_t max_bytes, std::string bytes, const std::filesystem::path& path,
                                           std::uint32_t sample_rate, ChannelUse use) {
    try {
        if (auto loaded = load_codecs(); !loaded) return std::unexpected(std::move(loaded.error()));
        Decoder decoder(max_bytes, std::make_unique<MemoryBytes>(std::move(bytes)), path, use);
        return decoder.run(sample_rate);
    } catch (const std::bad_alloc&) {
        return std::unexpected(AudioError::invalid("not enough memory to decode the file"));
    } catch (const std::length_error&) {
        return std::unexpected(AudioError::invalid("not enough memory to decode the file"));
    }
}

}  // namespace detail

}  // namespace daw::graph
