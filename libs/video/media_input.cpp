/*
 * Feeds a local media file to FFmpeg's demuxers through two callbacks on one open descriptor, and
 * opens decoders for the streams found. Opening loads the libraries, opens the file, builds the
 * I/O context, then lets libavformat probe the container and gather stream details. From then on,
 * whatever the demuxer reads passes through the callbacks, which share one file position. The
 * stream lookups and the decoder setup work on the resulting format context, so they need an input
 * that opened successfully.
 */
#include "video/media_input.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fmt/format.h>
#include <unistd.h>

#include "graph/media_libraries.hpp"

namespace daw::video::detail {
namespace {

// The containers videos and their sound come in; anything else is refused before it is parsed.
constexpr const char* kAllowedFormats = "mov,matroska,avi,asf,mpeg,mpegts,wav,mp3,flac,ogg,aac";
constexpr int kIoBufferBytes = 65536;

// Installed as the context's `io_open`, so a demuxer that asks for another file or URL gets EPERM.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

}  // namespace

VideoResult<void> load_media() {
    if (auto loaded = graph::load_media_libraries(); !loaded) return std::unexpected(VideoError::message(loaded.error()));
    return {};
}

std::string av_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

VideoError MediaInput::fail(std::string_view what, int code) const {
    return VideoError::file(path_, fmt::format("{}: {}", what, av_error_text(code)));
}

// `position_` is the only read cursor, since `pread` leaves the descriptor's own offset alone. A
// short read is fine: the position advances by what arrived. End of file must be reported as
// AVERROR_EOF, not 0.
int MediaInput::read_packet(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<MediaInput*>(opaque);
    if (size <= 0) return 0;
    for (;;) {
        const ssize_t got = ::pread(self->file_->fd(), buffer, static_cast<std::size_t>(size), self->position_);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return AVERROR(errno);
        if (got == 0) return AVERROR_EOF;
        self->position_ += got;
        return static_cast<int>(got);
    }
}

std::int64_t MediaInput::seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<MediaInput*>(opaque);
    const auto size = static_cast<std::int64_t>(self->size_);
    // AVSEEK_FORCE is a flag mixed into `whence`, so it is masked off before the comparison.
    // AVSEEK_SIZE only asks for the length and moves nothing. With size 1000 and position 200,
    // SEEK_CUR 50 gives 250 and SEEK_END -100 gives 900.
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return size;
        case SEEK_SET: break;
        case SEEK_CUR: offset += self->position_; break;
        case SEEK_END: offset += size; break;
        default: return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    self->position_ = offset;
    return offset;
}

VideoResult<std::unique_ptr<MediaInput>> MediaInput::open(const std::filesystem::path& path) {
    if (auto loaded = load_media(); !loaded) return std::unexpected(loaded.error());
    std::unique_ptr<MediaInput> input(new MediaInput());
    input->path_ = path;
    auto file = core::open_regular_file(path);
    if (!file) return std::unexpected(VideoError::file(path, "cannot open: " + file.error().reason));
    // Taken once: seeks from the end and size queries keep using this value even if the file grows
    // later.
    input->size_ = static_cast<std::uint64_t>(file->status().st_size);
    input->file_ = std::make_unique<core::ReadableFile>(std::move(*file));

    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (!buffer) return std::unexpected(input->fail("cannot open", AVERROR(ENOMEM)));
    // The callbacks get the raw object pointer, so the input must stay at one address; it lives on
    // the heap and cannot be copied.
    input->io_ = avio_alloc_context(buffer, kIoBufferBytes, 0, input.get(), &read_packet, nullptr, &seek);
    if (!input->io_) {
        av_free(buffer);
        return std::unexpected(input->fail("cannot open", AVERROR(ENOMEM)));
    }
    AVFormatContext* format = avformat_alloc_context();
    if (!format) return std::unexpected(input->fail("cannot open", AVERROR(ENOMEM)));
    format->pb = input->io_;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = &refuse_nested_open;
    // The context frees this string itself, so it needs an FFmpeg-allocated copy, not the
    // constant.
    format->format_whitelist = av_strdup(kAllowedFormats);
    format->protocol_whitelist = av_strdup("none");
    // The extension hints the prober; the name is never opened.
    std::string hint = "input";
    const std::string extension = path.extension().string();
    // The limit of 16 counts the dot, which the character check skips. "clip.mp4" gives
    // "input.mp4"; an extension with a space or a dash leaves plain "input".
    if (!extension.empty() && extension.size() <= 16 &&
        std::all_of(extension.begin() + 1, extension.end(), [](unsigned char ch) { return std::isalnum(ch); }))
        hint += extension;
    if (const int status = avformat_open_input(&format, hint.c_str(), nullptr, nullptr); status < 0)
        return std::unexpected(input->fail("cannot open", status));  // avformat frees the context
    // Stored only after a successful open, so the destructor never closes a context that avformat
    // has already freed. From here on, an early return closes it through the destructor.
    input->format_ = format;
    if (const int status = avformat_find_stream_info(format, nullptr); status < 0)
        return std::unexpected(input->fail("cannot open", status));
    return input;
}

MediaInput::~MediaInput() {
    // The format context goes first, while its `pb` is still valid. With AVFMT_FLAG_CUSTOM_IO
    // closing it leaves the I/O context to us.
    if (format_) avformat_close_input(&format_);
    if (io_) {
        // Freed through the context, because libavformat may have replaced the buffer allocated in
        // `open`.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

int MediaInput::first_video_stream() const {
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVStream* stream = format_->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return static_cast<int>(i);
    }
    return -1;
}

// Discards are only added, never lifted: a second call for another stream would leave that one
// discarded as well.
void MediaInput::read_only(int stream) {
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (static_cast<int>(i) != stream) format_->streams[i]->discard = AVDISCARD_ALL;
}

int MediaInput::first_audio_stream() const {
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return static_cast<int>(i);
    return -1;
}

void CodecDeleter::operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }

// `stream` must be a valid index; the -1 of a failed lookup has to be caught before. The bare code
// lets the caller word the error, for instance with `MediaInput::fail`.
std::expected<CodecContext, int> open_decoder(const MediaInput& input, int stream, int threads) {
    const AVCodecParameters* parameters = input.format()->streams[stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder) return std::unexpected(AVERROR_DECODER_NOT_FOUND);
    CodecContext codec(avcodec_alloc_context3(decoder));
    if (!codec) return std::unexpected(AVERROR(ENOMEM));
    if (const int status = avcodec_parameters_to_context(codec.get(), parameters); status < 0)
        return std::unexpected(status);
    // Tells the decoder the unit of the packets' time stamps. Like the thread count, it is set
    // before `avcodec_open2`.
    codec->pkt_timebase = input.format()->streams[stream]->time_base;
    codec->thread_count = threads;
    if (const int status = avcodec_open2(codec.get(), decoder, nullptr); status < 0) return std::unexpected(status);
    return codec;
}

}  // namespace daw::video::detail
