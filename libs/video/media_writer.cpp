#include "video/media_writer.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <limits>
#include <string>
#include <vector>

#include "core/atomic_file.hpp"
#include "video/media_input.hpp"
#include "video/run_rate.hpp"

namespace daw::video {
namespace {

constexpr int kIoBufferBytes = 65536;

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

void release_picture(void* holder, std::uint8_t*) { delete static_cast<std::shared_ptr<const YuvPicture>*>(holder); }

VideoError failure(const std::filesystem::path& path, std::string_view what, int code) {
    return VideoError::file(path, fmt::format("{}: {}", what, detail::av_error_text(code)));
}

// A muxer's output: a temporary file beside the destination, written through FFmpeg's I/O
// callbacks (the muxers seek back to patch headers), named only by commit().
class OutputFile {
public:
    static VideoResult<std::unique_ptr<OutputFile>> create(const std::filesystem::path& path) {
        auto file = core::AtomicFile::create(path);
        if (!file) return std::unexpected(VideoError::io(file.error().text));
        std::unique_ptr<OutputFile> out(new OutputFile(std::move(*file)));
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
        if (buffer) out->io_ = avio_alloc_context(buffer, kIoBufferBytes, 1, out.get(), nullptr, &write_packet, &seek);
        if (!out->io_) {
            av_free(buffer);
            return std::unexpected(failure(path, "cannot write", AVERROR(ENOMEM)));
        }
        return out;
    }
    ~OutputFile() {
        if (io_) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
    }
    AVIOContext* io() const { return io_; }
    VideoResult<void> commit() {
        avio_flush(io_);
        if (io_->error < 0) return std::unexpected(VideoError::io(last_error_));
        if (auto done = file_.commit(); !done) return std::unexpected(VideoError::io(done.error().text));
        return {};
    }

private:
    explicit OutputFile(core::AtomicFile file) : file_(std::move(file)) {}

    static int write_packet(void* opaque, std::uint8_t* data, int size) {
        auto* self = static_cast<OutputFile*>(opaque);
        if (auto written = self->file_.write_at(static_cast<std::uint64_t>(self->position_), data,
                                                static_cast<std::size_t>(size));
            !written) {
            self->last_error_ = written.error().text;
            return AVERROR(written.error().error_number ? written.error().error_number : EIO);
        }
        self->position_ += size;
        return size;
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<OutputFile*>(opaque);
        const auto size = static_cast<std::int64_t>(self->file_.size());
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

    core::AtomicFile file_;
    AVIOContext* io_ = nullptr;
    std::int64_t position_ = 0;
    std::string last_error_ = "cannot write";
};

// Sends a frame (or the end, with null) to an encoder and hands each packet that comes out to
// `sink`, which may keep it (it then takes its contents) or leave it to be unreferenced.
template <typename Sink>
VideoResult<void> encode_into(AVCodecContext* codec, const AVFrame* frame, AVPacket* packet,
                              const std::filesystem::path& path, std::string_view what, Sink&& sink) {
    if (const int sent = avcodec_send_frame(codec, frame); sent < 0 && sent != AVERROR_EOF)
        return std::unexpected(failure(path, what, sent));
    for (;;) {
        const int got = avcodec_receive_packet(codec, packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return {};
        if (got < 0) return std::unexpected(failure(path, what, got));
        auto taken = sink(packet);
        av_packet_unref(packet);
        if (!taken) return taken;
    }
}

// A sink for encode_into that keeps each packet: its contents move into a packet of `into`'s own.
template <typename Packets>
auto keep_in(Packets& into, const std::filesystem::path& path, std::string_view what) {
    return [&into, &path, what](AVPacket* packet) -> VideoResult<void> {
        Packet kept(av_packet_alloc());
        if (!kept) return std::unexpected(failure(path, what, AVERROR(ENOMEM)));
        av_packet_move_ref(kept.get(), packet);
        into.push_back(std::move(kept));
        return {};
    };
}

struct Muxer {
    std::filesystem::path path;
    std::unique_ptr<OutputFile> output;
    AVFormatContext* format = nullptr;
    Packet packet{av_packet_alloc()};

    ~Muxer() {
        if (format) avformat_free_context(format);
    }
    VideoResult<void> open(const std::filesystem::path& p, const char* container) {
        path = p;
        auto out = OutputFile::create(p);
        if (!out) return std::unexpected(out.error());
        output = std::move(*out);
        if (const int status = avformat_alloc_output_context2(&format, nullptr, container, nullptr); status < 0)
            return std::unexpected(failure(path, "cannot write", status));
        format->pb = output->io();
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (!packet) return std::unexpected(failure(path, "cannot write", AVERROR(ENOMEM)));
        return {};
    }
    // Sends a frame (or the end, with null) to an encoder and writes what comes out.
    VideoResult<void> encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame, std::string_view what) {
        return encode_into(codec, frame, packet.get(), path, what,
                           [&](AVPacket* out) { return write(codec, stream, out, what); });
    }
    // Writes an encoded packet of the stream's encoder (or of one at the same settings).
    VideoResult<void> write(const AVCodecContext* codec, AVStream* stream, AVPacket* out, std::string_view what) {
        av_packet_rescale_ts(out, codec->time_base, stream->time_base);
        out->stream_index = stream->index;
        const int written = av_interleaved_write_frame(format, out);
        if (written < 0) return std::unexpected(failure(path, what, written));
        return {};
    }
};

// Sound going into an encoder: interleaved integer samples at a given depth, cut into the
// encoder's frame size and converted to its sample format.
struct SoundEncoder {
    detail::CodecContext codec;
    AVStream* stream = nullptr;
    Frame frame{av_frame_alloc()};
    std::vector<std::int32_t> pending;  // interleaved, at `bits` full scale
    int bits = 16;
    int channels = 2;
    std::int64_t next_pts = 0;
    std::uint64_t frames_in = 0;
    // While `hold` is set, what the encoder gives waits here, in order, for write_held: the
    // sound of an export whose pictures come in runs is encoded ahead of them.
    bool hold = false;
    std::deque<Packet> held;

    int frame_size() const { return codec->frame_size > 0 ? codec->frame_size : 4096; }

    VideoResult<void> push(Muxer& muxer, bool final, std::string_view what) {
        if (final) {
            if (auto written = write_held(muxer, std::numeric_limits<std::int64_t>::max(), what); !written)
                return written;
            hold = false;
        }
        const auto wanted = static_cast<std::size_t>(frame_size());
        while (pending.size() >= wanted * channels || (final && !pending.empty())) {
            const std::size_t frames = std::min(wanted, pending.size() / channels);
            if (auto sent = send(muxer, frames, what); !sent) return sent;
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(frames * channels));
        }
        if (final) return muxer.encode(codec.get(), stream, nullptr, what);
        return {};
    }

    // Writes the packets held that start before `before` (in samples).
    VideoResult<void> write_held(Muxer& muxer, std::int64_t before, std::string_view what) {
        while (!held.empty() && held.front()->pts < before) {
            if (auto written = muxer.write(codec.get(), stream, held.front().get(), what); !written) return written;
            held.pop_front();
        }
        return {};
    }

private:
    VideoResult<void> send(Muxer& muxer, std::size_t frames, std::string_view what) {
        av_frame_unref(frame.get());
        frame->nb_samples = static_cast<int>(frames);
        frame->format = codec->sample_fmt;
        frame->sample_rate = codec->sample_rate;
        if (const int s = av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout); s < 0)
            return std::unexpected(failure(muxer.path, what, s));
        if (const int s = av_frame_get_buffer(frame.get(), 0); s < 0) return std::unexpected(failure(muxer.path, what, s));
        const auto format = static_cast<AVSampleFormat>(codec->sample_fmt);
        const bool planar = av_sample_fmt_is_planar(format);
        const double scale = 1.0 / static_cast<double>(1 << (bits - 1));
        for (std::size_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c) {
                const std::int32_t v = pending[f * channels + c];
                const std::size_t slot = planar ? f : f * channels + c;
                std::uint8_t* plane = frame->extended_data[planar ? c : 0];
                switch (av_get_packed_sample_fmt(format)) {
                    case AV_SAMPLE_FMT_S16:
                        reinterpret_cast<std::int16_t*>(plane)[slot] = static_cast<std::int16_t>(bits == 16 ? v : v >> 8);
                        break;
                    case AV_SAMPLE_FMT_S32:
                        reinterpret_cast<std::int32_t*>(plane)[slot] = static_cast<std::int32_t>(
                            static_cast<std::uint32_t>(v) << (32 - bits));
                        break;
                    case AV_SAMPLE_FMT_FLT:
                        reinterpret_cast<float*>(plane)[slot] = static_cast<float>(v * scale);
                        break;
                    default: return std::unexpected(failure(muxer.path, what, AVERROR(EINVAL)));
                }
            }
        frame->pts = next_pts;
        next_pts += static_cast<std::int64_t>(frames);
        if (!hold) return muxer.encode(codec.get(), stream, frame.get(), what);
        return encode_into(codec.get(), frame.get(), muxer.packet.get(), muxer.path, what,
                           keep_in(held, muxer.path, what));
    }
};

// Opens an encoder for sound; nullopt-like failure codes name what is missing.
std::expected<detail::CodecContext, int> open_sound_encoder(const AVCodec* encoder, std::uint32_t rate, int channels,
                                                            std::int64_t bit_rate, int raw_bits, bool global_header,
                                                            AVSampleFormat prefer) {
    if (!encoder) return std::unexpected(AVERROR_ENCODER_NOT_FOUND);
    detail::CodecContext codec(avcodec_alloc_context3(encoder));
    if (!codec) return std::unexpected(AVERROR(ENOMEM));
    codec->sample_rate = static_cast<int>(rate);
    av_channel_layout_default(&codec->ch_layout, channels);
    codec->time_base = AVRational{1, static_cast<int>(rate)};
    if (bit_rate > 0) codec->bit_rate = bit_rate;
    if (raw_bits > 0) codec->bits_per_raw_sample = raw_bits;
    // The first supported format, or the preferred one when the encoder offers it.
    codec->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : prefer;
    if (encoder->sample_fmts)
        for (const AVSampleFormat* f = encoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == prefer) codec->sample_fmt = prefer;
    if (encoder->supported_samplerates) {
        bool offered = false;
        for (const int* r = encoder->supported_samplerates; *r; ++r) offered = offered || *r == static_cast<int>(rate);
        if (!offered) return std::unexpected(AVERROR(EINVAL));
    }
    if (global_header) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int status = avcodec_open2(codec.get(), encoder, nullptr); status < 0) return std::unexpected(status);
    return codec;
}

}  // namespace

std::uint32_t aac_bit_rate_kbps(std::uint32_t requested) {
    if (requested < 112) return 96;
    if (requested < 144) return 128;
    if (requested < 176) return 160;
    return 192;
}

std::uint32_t mp3_bit_rate_kbps(std::uint32_t requested, std::uint16_t channels) {
    if (channels == 1) return std::clamp<std::uint32_t>(requested, 64, 128);
    return std::max<std::uint32_t>(requested, 96);
}

std::int64_t picture_time(std::uint64_t n, std::uint32_t numerator, std::uint32_t denominator) {
    const double t = static_cast<double>(n) * 10000000.0 * denominator / numerator;
    if (!(t > 0.0)) return 0;
    if (t >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(t);
}

namespace {

// What every H.264 encoder of one file is opened with: a file's runs of pictures encoded apart
// must come out as one stream.
struct PictureSettings {
    std::uint32_t width = 0, height = 0, numerator = 0, denominator = 0, bit_rate = 0;
    bool global_header = false;
};

// The lookahead plans each picture's type and bits over the pictures after it. Over 20 instead
// of the encoder's 40 an encoder holds 20 pictures fewer (130 MB at 1080p) and its picture
// threads start sooner, for the same PSNR within 0.01 dB on a clean and a noisy 1080p clip at
// the export's bit rate.
constexpr std::size_t kLookahead = 20;

// Blocks choose their modes by a cheap estimate of their cost instead of weighing each
// mode's bits against its error, which the encoder's own level does in every picture. The
// encoder's psychovisual weighing, which keeps texture at the cost of PSNR, goes with it. At
// the export's bit rate on 1080p clips: 8 to 15 % less processor time for 0.05 dB more on
// clean moving pictures (49.77 dB, where one encoder at the encoder's own level gives 49.29),
// 0.07 dB more under strong noise and 0.1 to 0.2 dB more in fast motion, SSIM no lower; with
// the weighing of P pictures' modes kept, B pictures' alone left out, each clip took a tenth
// more time for up to 0.2 dB less.
// Without that weighing the encoder also gives colour the same quantizer as brightness, which
// the stream's description names, so the file's header comes from an encoder at this level too.
constexpr int kRunSubpelRefine = 5;

// The pictures an encoder holds before it starts encoding the first: its lookahead's, and on
// several picture threads the preset's three B pictures and one more, which its lookahead
// threads keep decided ahead. On four threads its 26th picture sent starts the first encoding.
std::size_t held_before_encoding(int threads) { return kLookahead + (threads == 1 ? 0 : 4); }

// An H.264 encoder and the two ways a picture reaches it: an RGBA picture converted into a frame
// of its own, or a YUV picture referred to as it is.
struct PictureEncoder {
    std::filesystem::path path;  // of the file, for errors
    detail::CodecContext codec;
    std::unique_ptr<SwsContext, SwsDeleter> scaler;
    Frame picture{av_frame_alloc()};         // an RGBA picture converted
    Frame shared_picture{av_frame_alloc()};  // a YUV picture referred to
    Packet packet{av_packet_alloc()};
    std::uint32_t width = 0, height = 0;

    // `threads` 0 lets the encoder choose from the cores, and `lookahead_threads` 0 from those;
    // `subpel_refine` 0 keeps the encoder's own. With `quality` the encoder keeps that constant
    // quality, which its owner may change picture by picture, instead of the bit rate.
    // `for_noise` weighs fewer ways of coding each block, for pictures whose bits code mostly noise.
    static std::expected<PictureEncoder, int> open(const std::filesystem::path& path, const PictureSettings& settings,
                                                   int threads, int lookahead_threads = 0, int subpel_refine = 0,
                                                   std::optional<double> quality = std::nullopt,
                                                   bool for_noise = false) {
        PictureEncoder e;
        e.path = path;
        e.width = settings.width;
        e.height = settings.height;
        const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
        if (!h264) h264 = avcodec_find_encoder(AV_CODEC_ID_H264);
        if (!h264) return std::unexpected(AVERROR_ENCODER_NOT_FOUND);
        e.codec.reset(avcodec_alloc_context3(h264));
        if (!e.codec || !e.picture || !e.shared_picture || !e.packet) return std::unexpected(AVERROR(ENOMEM));
        AVCodecContext& c = *e.codec;
        c.width = static_cast<int>(settings.width);
        c.height = static_cast<int>(settings.height);
        c.time_base = AVRational{static_cast<int>(settings.denominator), static_cast<int>(settings.numerator)};
        c.framerate = AVRational{static_cast<int>(settings.numerator), static_cast<int>(settings.denominator)};
        c.sample_aspect_ratio = AVRational{1, 1};
        c.pix_fmt = AV_PIX_FMT_YUV420P;
        c.bit_rate = settings.bit_rate;
        c.thread_count = threads;
        c.profile = FF_PROFILE_H264_HIGH;
        if (settings.global_header) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(c.priv_data, "profile", "high", 0);
        av_opt_set(c.priv_data, "rc-lookahead", fmt::format("{}", kLookahead).c_str(), 0);
        if (quality) av_opt_set(c.priv_data, "crf", fmt::format("{:.2f}", *quality).c_str(), 0);
        // The stream's description must not depend on how its encoder keeps its rate: the file's
        // header comes from an encoder kept at the bit rate, its runs' from ones kept at a quality.
        std::vector<std::string> params{"stitchable=1"};
        if (lookahead_threads > 0) params.push_back(fmt::format("lookahead-threads={}", lookahead_threads));
        if (subpel_refine > 0) params.push_back(fmt::format("subme={}", subpel_refine));
        // Kept at a quality, every picture of a hard clip is encoded in full where a rate kept
        // by each encoder starved a hundred after each start: on a noisy 1080p clip a fifth more
        // processor time. Two reference pictures instead of three and weighting them by their
        // mean alone take an eighth of it back, for 0.1 dB on a clean clip and none on a noisy
        // one or one in fast motion. Every block of a picture takes the picture's quantizer: the
        // encoder's own varies it with each block's detail, which moves bits from flat parts to
        // textured ones for the eye and leaves more error in the picture (0.11 dB on a noisy 4K
        // pan, as much processor time).
        if (quality) params.insert(params.end(), {"ref=2", "weightp=1", "aq-mode=0"});
        // On clean pictures, motion refined in two quarter-pixel steps and no tree of how much
        // each block is referred to took 0.6 of ffmpeg's processor time on the 1080p test
        // pictures instead of 0.8, for 49.7 dB against 50.0 (ffmpeg's 49.3); their lookahead
        // still places the B pictures. On those pictures the tree's quantizers cost 0.3 dB;
        // on a pan that starts nearly still it is worth 0.3 to 0.5 dB, where the runs lie 2 dB
        // over ffmpeg at the same size. In fast motion both together cost 0.3 to 0.6 dB, and
        // the runs still lie 0.7 dB over ffmpeg at the same size; on a fractal slowly zooming
        // in they cost 0.9 dB.
        if (quality && !for_noise) params.insert(params.end(), {"subme=2", "mbtree=0"});
        // Under noise the finer choices save a few per cent of the bits, worth hundredths of a
        // dB there, and cost the more time the more detail there is to weigh. On the noisy test
        // pictures at 1080p: choosing coefficients by trellis took 5 to 20 % of the export's
        // processor time for 0.04 dB (on clean pictures it is worth 0.72); a reference for each
        // part of a block and intra blocks of 4x4 and 8x8 in predicted pictures took a fifth of
        // the encoders' time for 0.02 dB at the same size. On a noisy 4K pan a diamond motion
        // search refined to two steps on brightness alone, and the three B pictures taken as
        // they come, took a quarter of the encoders' time for 0.06 dB less; refined to one
        // step and with no partitions of blocks, the runs kept their setting's bits no longer
        // (a fifth over the rate asked).
        if (for_noise)
            params.insert(params.end(), {"trellis=0", "mixed-refs=0", "partitions=p8x8,b8x8", "me=dia", "subme=2",
                                         "chroma-me=0", "b-adapt=0"});
        av_opt_set(c.priv_data, "x264-params", fmt::format("{}", fmt::join(params, ":")).c_str(), 0);
        if (const int status = avcodec_open2(&c, h264, nullptr); status < 0) return std::unexpected(status);
        e.picture->format = AV_PIX_FMT_YUV420P;
        e.picture->width = c.width;
        e.picture->height = c.height;
        if (const int status = av_frame_get_buffer(e.picture.get(), 0); status < 0) return std::unexpected(status);
        e.scaler.reset(sws_getContext(c.width, c.height, AV_PIX_FMT_RGBA, c.width, c.height, AV_PIX_FMT_YUV420P,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!e.scaler) return std::unexpected(AVERROR(EINVAL));
        return e;
    }

    // The picture at `index` (its time stamp in frames); the packets that come out go to `sink`.
    template <typename Sink>
    VideoResult<void> send(const VideoPicture& rgba, std::int64_t index, Sink&& sink) {
        if (rgba.width != width || rgba.height != height ||
            rgba.pixels.size() != std::size_t{rgba.width} * rgba.height * 4)
            return std::unexpected(VideoError::message("frame size differs from the file's"));
        if (const int status = av_frame_make_writable(picture.get()); status < 0)
            return std::unexpected(failure(path, "cannot write a frame", status));
        const std::uint8_t* planes[1] = {rgba.pixels.data()};
        const int strides[1] = {static_cast<int>(rgba.width * 4)};
        sws_scale(scaler.get(), planes, strides, 0, static_cast<int>(rgba.height), picture->data, picture->linesize);
        picture->pts = index;
        return encode_into(codec.get(), picture.get(), packet.get(), path, "cannot write a frame", sink);
    }
    template <typename Sink>
    VideoResult<void> send(std::shared_ptr<const YuvPicture> yuv, std::int64_t index, Sink&& sink) {
        if (!yuv || yuv->width != width || yuv->height != height ||
            yuv->planes.size() != yuv->luma_size() + 2 * yuv->chroma_size())
            return std::unexpected(VideoError::message("frame size differs from the file's"));
        // The encoder's frame refers to the picture's planes and holds the picture until it lets
        // the frame go, so the decoded picture reaches the encoder without a copy.
        AVFrame* frame = shared_picture.get();
        av_frame_unref(frame);
        auto* holder = new std::shared_ptr<const YuvPicture>(std::move(yuv));
        const YuvPicture& p = **holder;
        frame->buf[0] = av_buffer_create(const_cast<std::uint8_t*>(p.planes.data()), p.planes.size(), &release_picture,
                                         holder, AV_BUFFER_FLAG_READONLY);
        if (!frame->buf[0]) {
            delete holder;
            return std::unexpected(failure(path, "cannot write a frame", AVERROR(ENOMEM)));
        }
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = static_cast<int>(p.width);
        frame->height = static_cast<int>(p.height);
        frame->data[0] = frame->buf[0]->data;
        frame->data[1] = frame->data[0] + p.luma_size();
        frame->data[2] = frame->data[1] + p.chroma_size();
        frame->linesize[0] = frame->width;
        frame->linesize[1] = frame->linesize[2] = frame->width / 2;
        frame->pts = index;
        auto encoded = encode_into(codec.get(), frame, packet.get(), path, "cannot write a frame", sink);
        av_frame_unref(frame);
        return encoded;
    }
    template <typename Sink>
    VideoResult<void> drain(std::string_view what, Sink&& sink) {
        return encode_into(codec.get(), nullptr, packet.get(), path, what, sink);
    }
};

// The summed squared error of a decoded picture against the picture it was made from, whose
// samples are added to `samples`; none for one of another size.
double squared_error(const AVFrame& decoded, const YuvPicture& source, double& samples) {
    if (decoded.width != static_cast<int>(source.width) || decoded.height != static_cast<int>(source.height) ||
        source.planes.size() != source.luma_size() + 2 * source.chroma_size())
        return 0.0;
    double error = 0.0;
    const std::uint8_t* plane = source.planes.data();
    for (int k = 0; k < 3; ++k) {
        const int w = k == 0 ? decoded.width : decoded.width / 2, h = k == 0 ? decoded.height : decoded.height / 2;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* a = decoded.data[k] + static_cast<std::ptrdiff_t>(y) * decoded.linesize[k];
            const std::uint8_t* b = plane + static_cast<std::size_t>(y) * w;
            std::int64_t row = 0;
            for (int x = 0; x < w; ++x) row += (a[x] - b[x]) * (a[x] - b[x]);
            error += static_cast<double>(row);
        }
        plane += static_cast<std::size_t>(w) * h;
        samples += static_cast<double>(w) * h;
    }
    return error;
}

std::span<const std::uint8_t> extradata(const AVCodecContext& codec) {
    if (!codec.extradata || codec.extradata_size <= 0) return {};
    return {codec.extradata, static_cast<std::size_t>(codec.extradata_size)};
}

}  // namespace

struct EncodedRun::Packets {
    std::vector<Packet> packets;  // in decoding order
    std::vector<std::uint8_t> description;  // of the stream, from its encoder
};

EncodedRun::EncodedRun() : packets_(std::make_unique<Packets>()) {}
EncodedRun::EncodedRun(EncodedRun&&) noexcept = default;
EncodedRun& EncodedRun::operator=(EncodedRun&&) noexcept = default;
EncodedRun::~EncodedRun() = default;
std::size_t EncodedRun::packets() const { return packets_ ? packets_->packets.size() : 0; }
double EncodedRun::mean_bytes_after_key() const {
    if (!packets_) return 0.0;
    double bytes = 0.0;
    std::size_t counted = 0;
    for (const Packet& p : packets_->packets)
        if (!(p->flags & AV_PKT_FLAG_KEY)) {
            bytes += p->size;
            ++counted;
        }
    return counted ? bytes / static_cast<double>(counted) : 0.0;
}

struct VideoRunEncoder::State {
    static constexpr std::size_t kSettingsKept = 3;
    PictureEncoder encoder;
    EncodedRun run;
    std::shared_ptr<RunRate> rate;
    double quality = 0.0;        // the encoder's setting now
    std::size_t sent = 0;         // pictures
    std::size_t held = 0;         // before the encoder starts encoding
    std::deque<double> settings;  // its setting at each of the last pictures sent
    bool for_noise = false;       // as opened
    bool counting = true;         // tells the rate of each picture as it comes out
    struct Uncounted {
        double quality;
        std::size_t bytes;
        bool key;
    };
    std::vector<Uncounted> uncounted;  // until it counts

    // Sets the encoder to the runs' setting for the picture it is sent next: it takes it for
    // the picture it starts encoding then, which comes out two pictures later.
    void follow_rate() {
        if (const double q = rate->quality(sent++, held); std::abs(q - quality) >= 0.01) {
            av_opt_set(encoder.codec->priv_data, "crf", fmt::format("{:.2f}", q).c_str(), 0);
            quality = q;
        }
        settings.push_back(quality);
        if (settings.size() > kSettingsKept) settings.pop_front();
    }
    // Keeps what the encoder gave, in the run, and tells the runs' rate of it.
    auto keep() {
        return [this, kept = keep_in(run.packets_->packets, encoder.path, "cannot write a frame")](AVPacket* packet) {
            const Uncounted picture{settings.empty() ? quality : settings.front(),
                                    static_cast<std::size_t>(packet->size), (packet->flags & AV_PKT_FLAG_KEY) != 0};
            if (counting)
                rate->encoded(picture.quality, picture.bytes, picture.key);
            else
                uncounted.push_back(picture);
            return kept(packet);
        };
    }
    void count() {
        counting = true;
        for (const Uncounted& p : std::exchange(uncounted, {})) rate->encoded(p.quality, p.bytes, p.key);
    }
};

double EncodedRun::psnr_after_key(std::span<const std::shared_ptr<const YuvPicture>> pictures) const {
    const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
    detail::CodecContext codec(h264 ? avcodec_alloc_context3(h264) : nullptr);
    Frame frame{av_frame_alloc()};
    if (!codec || !frame || packets_->description.empty()) return 0.0;
    const std::size_t size = packets_->description.size();
    codec->extradata = static_cast<std::uint8_t*>(av_malloc(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!codec->extradata) return 0.0;
    std::memcpy(codec->extradata, packets_->description.data(), size);
    std::memset(codec->extradata + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    codec->extradata_size = static_cast<int>(size);
    codec->thread_count = 4;  // the trial waits for it
    if (avcodec_open2(codec.get(), h264, nullptr) < 0) return 0.0;
    double error = 0.0, samples = 0.0;
    const auto compare = [&] {
        while (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
            const auto i = static_cast<std::size_t>(std::max<std::int64_t>(frame->pts, 0));
            const bool compared = frame->pts >= 0 && i < pictures.size() && pictures[i] &&
                                  frame->pict_type != AV_PICTURE_TYPE_I && frame->format == AV_PIX_FMT_YUV420P;
            if (compared) error += squared_error(*frame, *pictures[i], samples);
            av_frame_unref(frame.get());
        }
    };
    for (const Packet& p : packets_->packets) {
        if (avcodec_send_packet(codec.get(), p.get()) < 0) return 0.0;
        compare();
    }
    avcodec_send_packet(codec.get(), nullptr);
    compare();
    if (!(samples > 0.0)) return 0.0;
    return error > 0.0 ? 10.0 * std::log10(255.0 * 255.0 * samples / error) : 100.0;
}

VideoRunEncoder::VideoRunEncoder() = default;
VideoRunEncoder::VideoRunEncoder(VideoRunEncoder&&) noexcept = default;
VideoRunEncoder& VideoRunEncoder::operator=(VideoRunEncoder&&) noexcept = default;
VideoRunEncoder::~VideoRunEncoder() = default;

VideoResult<void> VideoRunEncoder::write_frame(const VideoPicture& picture, std::uint64_t index) {
    state_->follow_rate();
    return state_->encoder.send(picture, static_cast<std::int64_t>(index), state_->keep());
}
VideoResult<void> VideoRunEncoder::write_frame(std::shared_ptr<const YuvPicture> picture, std::uint64_t index) {
    state_->follow_rate();
    return state_->encoder.send(std::move(picture), static_cast<std::int64_t>(index), state_->keep());
}
std::size_t VideoRunEncoder::held_before_encoding(int threads) { return video::held_before_encoding(threads); }

VideoResult<VideoRunEncoder> VideoRunEncoder::open(const std::filesystem::path& path,
                                                   const VideoStreamSettings& settings, int threads,
                                                   std::shared_ptr<RunRate> rate) {
    // An MP4 file describes its stream once, in its header, for all the runs.
    const PictureSettings picture{settings.width,           settings.height,   settings.rate_numerator,
                                  settings.rate_denominator, settings.bit_rate, true};
    // The lookahead analyses the pictures ahead for all the picture threads, on a sixth of them
    // by the encoder's own choice, and on one below six: that one was busy nine tenths of the
    // time in each of four runs on four threads of a noisy 1080p clip, whose picture threads
    // waited on it half of theirs, so the four kept only 10 to 13 of 16 cores busy. On two the
    // cores stay busy and the export takes a tenth less time for the same PSNR (27.97 dB). At 16
    // threads three made a run of 1080p pictures 5% faster than two (its PSNR 49.9 dB against
    // 49.8); four was as fast but 0.2 dB worse, six and eight were slower.
    const int lookahead = threads >= 4 ? std::max(2, threads / 5) : 0;
    if (auto loaded = detail::load_media(); !loaded) return std::unexpected(loaded.error());
    if (!rate) return std::unexpected(failure(path, "cannot write", AVERROR(EINVAL)));
    const std::size_t held = held_before_encoding(threads);
    const bool counting = rate->begun();
    const double start = rate->quality(0, held);
    const bool for_noise = rate->codes_noise();
    auto opened =
        PictureEncoder::open(path, picture, std::max(threads, 0), lookahead, kRunSubpelRefine, start, for_noise);
    if (!opened) return std::unexpected(failure(path, "cannot write", opened.error()));
    VideoRunEncoder encoder;
    encoder.state_ =
        std::make_unique<VideoRunEncoder::State>(VideoRunEncoder::State{std::move(*opened), {}, {}, 0.0, 0, held, {}, false, true, {}});
    State& s = *encoder.state_;
    s.rate = std::move(rate);
    s.quality = start;
    s.for_noise = for_noise;
    s.counting = counting;
    const auto description = extradata(*s.encoder.codec);
    s.run.packets_->description.assign(description.begin(), description.end());
    return encoder;
}

bool VideoRunEncoder::codes_noise() const { return state_->for_noise; }
void VideoRunEncoder::count_in_rate() { state_->count(); }

VideoResult<EncodedRun> VideoRunEncoder::finish() && {
    // The pictures still in the encoder all start at its last setting.
    state_->settings.clear();
    state_->count();
    if (auto drained = state_->encoder.drain("cannot write a frame", state_->keep());
        !drained)
        return std::unexpected(drained.error());
    return std::move(state_->run);
}

struct MediaWriter::State {
    Muxer muxer;
    PictureEncoder video;
    AVStream* video_stream = nullptr;
    std::optional<SoundEncoder> sound;
    std::uint64_t pictures = 0;

    // Whole frames of the samples to the sound's encoder; what it gives is held, or written
    // after what is held.
    VideoResult<void> push_sound(std::span<const std::int16_t> samples, bool hold);
    auto write_to_file() {
        return [this](AVPacket* p) { return muxer.write(video.codec.get(), video_stream, p, "cannot write a frame"); };
    }
};

MediaWriter::MediaWriter() = default;
MediaWriter::MediaWriter(MediaWriter&&) noexcept = default;
MediaWriter& MediaWriter::operator=(MediaWriter&&) noexcept = default;
MediaWriter::~MediaWriter() = default;
std::uint64_t MediaWriter::pictures_written() const { return state_->pictures; }

VideoResult<MediaWriter> MediaWriter::create(const std::filesystem::path& path, std::uint32_t width,
                                             std::uint32_t height, std::uint32_t numerator, std::uint32_t denominator,
                                             std::uint32_t video_bit_rate,
                                             const std::optional<SoundTrackSettings>& sound, bool from_runs) {
    if (auto loaded = detail::load_media(); !loaded) return std::unexpected(loaded.error());
    av_log_set_level(AV_LOG_QUIET);
    MediaWriter writer;
    writer.state_ = std::make_unique<State>();
    State& s = *writer.state_;
    const auto fail = [&](int code) { return std::unexpected(failure(path, "cannot write", code)); };
    if (width < 2 || height < 2 || width > 16384 || height > 16384 || (width | height) & 1 || numerator == 0 ||
        denominator == 0 || numerator > std::numeric_limits<int>::max() || denominator > std::numeric_limits<int>::max())
        return fail(AVERROR(EINVAL));
    if (auto opened = s.muxer.open(path, "mp4"); !opened) return std::unexpected(opened.error());
    const bool global_header = s.muxer.format->oformat->flags & AVFMT_GLOBALHEADER;
    const PictureSettings settings{width, height, numerator, denominator, video_bit_rate, global_header};
    // The level the stream's description names follows from how its encoder keeps the rate.
    auto video = from_runs ? PictureEncoder::open(path, settings, 0, 0, kRunSubpelRefine, RunRate::kTrialLow)
                           : PictureEncoder::open(path, settings, 0);
    if (!video) return fail(video.error());
    s.video = std::move(*video);
    s.video_stream = avformat_new_stream(s.muxer.format, nullptr);
    if (!s.video_stream) return fail(AVERROR(ENOMEM));
    s.video_stream->time_base = s.video.codec->time_base;
    s.video_stream->avg_frame_rate = s.video.codec->framerate;
    if (const int status = avcodec_parameters_from_context(s.video_stream->codecpar, s.video.codec.get()); status < 0)
        return fail(status);

    if (sound) {
        if (sound->channels < 1 || sound->channels > 2 || sound->rate == 0) return fail(AVERROR(EINVAL));
        auto codec = open_sound_encoder(avcodec_find_encoder(AV_CODEC_ID_AAC), sound->rate, sound->channels,
                                        std::int64_t{aac_bit_rate_kbps(sound->bit_rate_kbps)} * 1000, 0, global_header,
                                        AV_SAMPLE_FMT_FLTP);
        if (!codec) return fail(codec.error());
        SoundEncoder& encoder = s.sound.emplace();
        encoder.codec = std::move(*codec);
        encoder.channels = sound->channels;
        encoder.bits = 16;
        encoder.stream = avformat_new_stream(s.muxer.format, nullptr);
        if (!encoder.stream || !encoder.frame) return fail(AVERROR(ENOMEM));
        encoder.stream->time_base = encoder.codec->time_base;
        if (const int status = avcodec_parameters_from_context(encoder.stream->codecpar, encoder.codec.get()); status < 0)
            return fail(status);
    }
    if (const int status = avformat_write_header(s.muxer.format, nullptr); status < 0) return fail(status);
    return writer;
}

VideoResult<void> MediaWriter::write_frame(const VideoPicture& picture) {
    State& s = *state_;
    if (auto sent = s.video.send(picture, static_cast<std::int64_t>(s.pictures), s.write_to_file()); !sent) return sent;
    ++s.pictures;
    return {};
}

VideoResult<void> MediaWriter::write_frame(std::shared_ptr<const YuvPicture> picture) {
    State& s = *state_;
    if (auto sent = s.video.send(std::move(picture), static_cast<std::int64_t>(s.pictures), s.write_to_file()); !sent)
        return sent;
    ++s.pictures;
    return {};
}

VideoResult<void> MediaWriter::write_run(EncodedRun run, const std::function<VideoResult<void>(std::uint64_t)>& after) {
    State& s = *state_;
    if (!run.packets_) return {};
    // The file has one description of its stream, written before its first picture: a run
    // whose encoder would describe it otherwise cannot join it.
    if (!run.packets_->packets.empty() && !std::ranges::equal(run.packets_->description, extradata(*s.video.codec)))
        return std::unexpected(failure(s.muxer.path, "cannot write", AVERROR_BUG));
    for (Packet& packet : run.packets_->packets) {
        if (auto written = s.muxer.write(s.video.codec.get(), s.video_stream, packet.get(), "cannot write a frame");
            !written)
            return written;
        packet.reset();
        ++s.pictures;
        if (after)
            if (auto done = after(s.pictures); !done) return done;
    }
    return {};
}

VideoResult<void> MediaWriter::State::push_sound(std::span<const std::int16_t> samples, bool hold) {
    if (!sound) return {};
    if (!hold)
        if (auto written = sound->write_held(muxer, std::numeric_limits<std::int64_t>::max(), "cannot write the sound");
            !written)
            return written;
    sound->hold = hold;
    if (samples.size() < static_cast<std::size_t>(sound->channels)) return {};
    const std::size_t whole = samples.size() / sound->channels * sound->channels;
    sound->pending.insert(sound->pending.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(whole));
    return sound->push(muxer, false, "cannot write the sound");
}

VideoResult<void> MediaWriter::write_sound(std::span<const std::int16_t> samples) {
    return state_->push_sound(samples, false);
}

VideoResult<void> MediaWriter::encode_sound_ahead(std::span<const std::int16_t> samples) {
    return state_->push_sound(samples, true);
}

VideoResult<void> MediaWriter::write_sound_before(std::uint64_t frame) {
    State& s = *state_;
    if (!s.sound) return {};
    const auto before = static_cast<std::int64_t>(std::min<std::uint64_t>(frame, std::numeric_limits<std::int64_t>::max()));
    return s.sound->write_held(s.muxer, before, "cannot write the sound");
}

VideoResult<void> MediaWriter::finish() && {
    State& s = *state_;
    if (auto flushed = s.video.drain("cannot finish the file", s.write_to_file()); !flushed) return flushed;
    if (s.sound)
        if (auto flushed = s.sound->push(s.muxer, true, "cannot finish the file"); !flushed) return flushed;
    if (const int status = av_write_trailer(s.muxer.format); status < 0)
        return std::unexpected(failure(s.muxer.path, "cannot finish the file", status));
    return s.muxer.output->commit();
}

struct SoundWriter::State {
    Muxer muxer;
    SoundEncoder encoder;
    int bytes_per_sample = 2;
};

SoundWriter::SoundWriter() = default;
SoundWriter::SoundWriter(SoundWriter&&) noexcept = default;
SoundWriter& SoundWriter::operator=(SoundWriter&&) noexcept = default;
SoundWriter::~SoundWriter() = default;

VideoResult<SoundWriter> SoundWriter::create(const std::filesystem::path& path, const AudioCodec& codec,
                                             std::uint32_t rate, std::uint16_t channels) {
    if (auto loaded = detail::load_media(); !loaded) return std::unexpected(loaded.error());
    av_log_set_level(AV_LOG_QUIET);
    SoundWriter writer;
    writer.state_ = std::make_unique<State>();
    State& s = *writer.state_;
    const char* container = std::holds_alternative<FlacCodec>(codec)  ? "flac"
                            : std::holds_alternative<Mp3Codec>(codec) ? "mp3"
                                                                      : "ipod";
    if (channels < 1 || channels > 2 || rate == 0) return std::unexpected(failure(path, "cannot write", AVERROR(EINVAL)));
    if (auto opened = s.muxer.open(path, container); !opened) return std::unexpected(opened.error());
    const bool global_header = s.muxer.format->oformat->flags & AVFMT_GLOBALHEADER;
    std::expected<detail::CodecContext, int> opened_codec = std::unexpected(AVERROR_ENCODER_NOT_FOUND);
    int bits = 16;
    if (const auto* flac = std::get_if<FlacCodec>(&codec)) {
        bits = flac->bits == 24 ? 24 : 16;
        opened_codec = open_sound_encoder(avcodec_find_encoder(AV_CODEC_ID_FLAC), rate, channels, 0, bits,
                                          global_header, bits == 24 ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16);
    } else if (const auto* mp3 = std::get_if<Mp3Codec>(&codec)) {
        const AVCodec* lame = avcodec_find_encoder_by_name("libmp3lame");
        opened_codec = open_sound_encoder(lame ? lame : avcodec_find_encoder(AV_CODEC_ID_MP3), rate, channels,
                                          std::int64_t{mp3_bit_rate_kbps(mp3->kbps, channels)} * 1000, 0,
                                          global_header, AV_SAMPLE_FMT_S16P);
    } else {
        opened_codec = open_sound_encoder(avcodec_find_encoder(AV_CODEC_ID_AAC), rate, channels,
                                          std::int64_t{aac_bit_rate_kbps(std::get<AacCodec>(codec).kbps)} * 1000, 0,
                                          global_header, AV_SAMPLE_FMT_FLTP);
    }
    if (!opened_codec)
        return std::unexpected(failure(path, "this system has no encoder for these settings", opened_codec.error()));
    s.encoder.codec = std::move(*opened_codec);
    s.encoder.channels = channels;
    s.encoder.bits = bits;
    s.bytes_per_sample = bits / 8;
    s.encoder.stream = avformat_new_stream(s.muxer.format, nullptr);
    if (!s.encoder.stream || !s.encoder.frame) return std::unexpected(failure(path, "cannot write", AVERROR(ENOMEM)));
    s.encoder.stream->time_base = s.encoder.codec->time_base;
    if (const int status = avcodec_parameters_from_context(s.encoder.stream->codecpar, s.encoder.codec.get());
        status < 0)
        return std::unexpected(failure(path, "cannot write", status));
    if (const int status = avformat_write_header(s.muxer.format, nullptr); status < 0)
        return std::unexpected(failure(path, "cannot write", status));
    return writer;
}

VideoResult<void> SoundWriter::write(std::span<const std::uint8_t> bytes) {
    State& s = *state_;
    const std::size_t frame_bytes = static_cast<std::size_t>(s.bytes_per_sample) * s.encoder.channels;
    const std::size_t samples = bytes.size() / frame_bytes * s.encoder.channels;
    s.encoder.pending.reserve(s.encoder.pending.size() + samples);
    for (std::size_t i = 0; i < samples; ++i) {
        const std::uint8_t* b = bytes.data() + i * s.bytes_per_sample;
        std::int32_t v = 0;
        if (s.bytes_per_sample == 2)
            v = static_cast<std::int16_t>(b[0] | (b[1] << 8));
        else
            v = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0] | (b[1] << 8) | (b[2] << 16)) << 8) >> 8;
        s.encoder.pending.push_back(v);
    }
    return s.encoder.push(s.muxer, false, "cannot write the sound");
}

VideoResult<void> SoundWriter::finish() && {
    State& s = *state_;
    if (auto flushed = s.encoder.push(s.muxer, true, "cannot finish the file"); !flushed) return flushed;
    if (const int status = av_write_trailer(s.muxer.format); status < 0)
        return std::unexpected(failure(s.muxer.path, "cannot finish the file", status));
    return s.muxer.output->commit();
}

}  // namespace daw::video
