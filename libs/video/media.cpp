/*
 * Reads media files through FFmpeg: probes them, decodes pictures at given times, finds key
 * pictures and turns sound into a WAV file or float channels. A MediaReader request goes through
 * advance_to, which seeks or decodes forward until the current picture is the one due, and
 * convert_current, which scales that one alone; frame_at and yuv_frame_at hand it out. The
 * reader's current_ and next_ hold times and converted pictures, while Decoding holds the matching
 * decoded frames, so both pairs must move together. The two sound functions share decode_stream
 * and SoundConverter. Stream times are seconds from the stream's own start.
 */
#include "video/media.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "graph/wav_writer.hpp"
#include "video/media_input.hpp"

namespace daw::video {
namespace {

using detail::MediaInput;

// FFmpeg's packet, frame and resampler free functions take the address of a pointer and null it;
// here that is the deleter's own copy, as unique_ptr clears its own.
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

// At this side an RGBA row is 65536 bytes, well within the int strides of the scaler, and a whole
// picture is 1 GiB.
constexpr std::uint32_t kMaxPictureSide = 16384;
// Bounds the buffers sized by channel count and keeps the cast to the WAV writer's 16-bit count
// exact.
constexpr int kMaxChannels = 64;

// Seconds of a stream time stamp, counted from the stream's start.
double stream_seconds(const AVStream* stream, std::int64_t timestamp) {
    // A missing time stamp counts as the stream's start.
    if (timestamp == AV_NOPTS_VALUE) return 0.0;
    const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    // With a time base of 1/90000 and a start of 180000, the stamp 270000 is 1.0 second.
    return static_cast<double>(timestamp - start) * av_q2d(stream->time_base);
}

// Cuts fractions off and keeps the cast defined: NaN, zero and negatives give 0. The upper literal
// rounds to 2 to the 64th as a double, the first value that would not fit.
std::uint64_t saturating_frames(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

// The length of a file in seconds: the container's, else the longest stream's; 0 when unknown.
double media_length(const AVFormatContext* format) {
    // The container counts in AV_TIME_BASE units, microseconds: 12500000 is 12.5 seconds. Streams
    // below count in their own time base.
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return static_cast<double>(format->duration) / AV_TIME_BASE;
    double longest = 0.0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            longest = std::max(longest, static_cast<double>(stream->duration) * av_q2d(stream->time_base));
    }
    return longest;
}

// Decodes one stream packet by packet; `on_frame` gets every decoded frame and may stop the run
// with an error.
template <class OnFrame>
VideoResult<void> decode_stream(MediaInput& input, AVCodecContext* codec, int stream, std::string_view what,
                                OnFrame&& on_frame) {
    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    if (!packet || !frame) return std::unexpected(input.fail(what, AVERROR(ENOMEM)));
    // The sound of a 400 MB video otherwise comes with every byte of its pictures.
    input.read_only(stream);
    bool flushed = false;
    for (;;) {
        // Frames are drained before another packet is sent, so the decoder has room for it when
        // the send comes.
        const int received = avcodec_receive_frame(codec, frame.get());
        if (received == 0) {
            auto handled = on_frame(*frame);
            // The frame is emptied for the next round, so `on_frame` must copy whatever it wants
            // to keep.
            av_frame_unref(frame.get());
            if (!handled) return handled;
            continue;
        }
        if (received == AVERROR_EOF) return {};
        if (received != AVERROR(EAGAIN)) return std::unexpected(input.fail(what, received));
        // The decoder asks for more although it was told that nothing follows; without this the
        // loop would go on reading past the end.
        if (flushed) return {};
        const int read = av_read_frame(input.format(), packet.get());
        // Some inputs report another error when their bytes run out, as a cut-off file may; that
        // counts as the end, and what was decoded is kept. `pb` is tested because some formats
        // have no byte stream.
        if (read == AVERROR_EOF || (read < 0 && input.format()->pb && avio_feof(input.format()->pb))) {
            // A null packet starts draining: the decoder now gives out the frames it held back,
            // and then AVERROR_EOF.
            avcodec_send_packet(codec, nullptr);
            flushed = true;
            continue;
        }
        if (read < 0) return std::unexpected(input.fail(what, read));
        if (packet->stream_index == stream) {
            const int sent = avcodec_send_packet(codec, packet.get());
            // A damaged packet loses its own pictures or samples only.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                av_packet_unref(packet.get());
                return std::unexpected(input.fail(what, sent));
            }
        }
        av_packet_unref(packet.get());
    }
}

// Converts decoded sound frames to interleaved floats at the stream's own rate and layout.
class SoundConverter {
public:
    VideoResult<void> open(MediaInput& input, const AVCodecContext* codec, std::string_view what) {
        SwrContext* raw = nullptr;
        // This FFmpeg takes the layouts as non-const pointers but only reads them.
        auto* layout = const_cast<AVChannelLayout*>(&codec->ch_layout);
        // Rate and layout are the same on both sides, so nothing is resampled or mixed; the sample
        // format alone changes, to packed floats.
        const int status = swr_alloc_set_opts2(&raw, layout, AV_SAMPLE_FMT_FLT, codec->sample_rate, layout,
                                               codec->sample_fmt, codec->sample_rate, 0, nullptr);
        // Owned before the status is looked at, so that no return below leaks it.
        swr_.reset(raw);
        if (status < 0) return std::unexpected(input.fail(what, status));
        if (const int init = swr_init(swr_.get()); init < 0) return std::unexpected(input.fail(what, init));
        channels_ = codec->ch_layout.nb_channels;
        return {};
    }
    // The frame's samples, interleaved; valid until the next call.
    VideoResult<std::span<const float>> convert(MediaInput& input, const AVFrame& frame, std::string_view what) {
        // A change of channel count in mid-stream is refused: the buffer size here and the
        // callers' division into frames both rest on the count seen at opening.
        if (frame.ch_layout.nb_channels != channels_) return std::unexpected(input.fail(what, AVERROR_INVALIDDATA));
        // 1024 samples of 2 channels need 2048 floats. Packed output is one plane, hence the
        // single output pointer below.
        samples_.resize(static_cast<std::size_t>(frame.nb_samples) * channels_);
        auto* out = reinterpret_cast<std::uint8_t*>(samples_.data());
        // extended_data is used instead of data because planar sound with more than eight channels
        // has more planes than data can list.
        const int got = swr_convert(swr_.get(), &out, frame.nb_samples,
                                    const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
        if (got < 0) return std::unexpected(input.fail(what, got));
        return std::span<const float>(samples_.data(), static_cast<std::size_t>(got) * channels_);
    }

private:
    std::unique_ptr<SwrContext, SwrDeleter> swr_;
    int channels_ = 0;
    // Kept between calls so that its memory is reused; the span returned by convert points into
    // it.
    std::vector<float> samples_;
};

// Seeks to the key picture at or before `seconds` of the stream, where decoding can start.
int seek_stream(MediaInput& input, int index, double seconds) {
    const AVStream* stream = input.format()->streams[index];
    // NaN and times before the start both seek to the start.
    const double position = std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0);
    const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    // A thousandth of a tick over: a time reckoned a hair short of a key picture's own, as a
    // picture's time summed from the rate may be, still finds that key picture.
    const double ticks = position / av_q2d(stream->time_base) + 0.001;
    // Beyond about 9.2e18 the cast to a signed 64-bit integer would be undefined, so such times
    // are pinned near the largest tick.
    const std::int64_t target =
        ticks >= 9.2e18 ? std::numeric_limits<std::int64_t>::max() - start : static_cast<std::int64_t>(ticks) + start;
    return av_seek_frame(input.format(), index, target, AVSEEK_FLAG_BACKWARD);
}

// Pictures are opaque whatever the source's alpha.
void make_opaque(VideoPicture& picture) {
    // Pixels are four bytes, R, G, B, A, so the alpha bytes are 3, 7, 11 and so on.
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;
}

// The three planes lie back to back in one buffer: luma, then two chroma planes of half the width,
// so a 1280 wide picture has strides 1280, 640, 640. The fourth entries are not touched; callers
// clear them first. The const is cast away for the scaler, so a caller may write through the
// planes only while nobody else holds the picture.
void yuv_planes(const YuvPicture& picture, std::uint8_t* planes[4], int strides[4]) {
    planes[0] = const_cast<std::uint8_t*>(picture.planes.data());
    planes[1] = planes[0] + picture.luma_size();
    planes[2] = planes[1] + picture.chroma_size();
    strides[0] = static_cast<int>(picture.width);
    strides[1] = strides[2] = static_cast<int>(picture.width / 2);
}

// The pictures a Yuv420 reader hands out come back to it when their last holder lets them go, so
// that an export reuses a few buffers rather than taking fresh pages from the kernel for each
// picture. A picture let go after its reader is gone is freed.
class YuvPicturePool : public std::enable_shared_from_this<YuvPicturePool> {
public:
    // A picture of that size, its planes left as they were: the caller overwrites them whole.
    std::shared_ptr<YuvPicture> take(std::uint32_t width, std::uint32_t height) {
        std::unique_ptr<YuvPicture> picture;
        {
            // The lock covers the list alone; making a new picture happens outside it, so that a
            // picture being given back on another thread need not wait for that.
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                picture = std::move(free_.back());
                free_.pop_back();
            }
        }
        // A kept picture of another size is freed here and replaced by a new one.
        if (!picture || picture->width != width || picture->height != height)
            picture = std::make_unique<YuvPicture>(black_yuv_picture(width, height));
        // The deleter holds the pool weakly, so pictures still out do not keep it alive. Owning
        // the picture first means it is freed if the pool is gone. weak_from_this works only on a
        // pool owned by a shared_ptr, so the pool must be made with make_shared.
        return std::shared_ptr<YuvPicture>(picture.release(), [pool = weak_from_this()](YuvPicture* p) {
            std::unique_ptr<YuvPicture> back(p);
            if (auto alive = pool.lock()) alive->give_back(std::move(back));
        });
    }

private:
    // The pictures an export has in flight from one reader: those made ahead, the reader's
    // current and next, and the one being encoded.
    static constexpr std::size_t kKept = 8;

    // With eight already waiting, the picture is not stored and is freed on return. This runs on
    // whichever thread let the picture go, hence the lock.
    void give_back(std::unique_ptr<YuvPicture> picture) {
        std::lock_guard lock(mutex_);
        if (free_.size() < kKept) free_.push_back(std::move(picture));
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<YuvPicture>> free_;
};

}  // namespace

// The reader's FFmpeg state, held by pointer so that moving a MediaReader leaves it in place.
// Members are destroyed in reverse order, so the codec goes before the input it was opened from.
struct MediaReader::Decoding {
    std::unique_ptr<MediaInput> input;
    detail::CodecContext codec;
    int stream = -1;
    Packet packet;
    Frame frame;
    // `scaler` takes a decoded frame to the output size and layout; `to_rgba` turns a finished
    // Yuv420 picture into RGBA at the same size. Both are kept from picture to picture.
    std::unique_ptr<SwsContext, SwsDeleter> scaler, to_rgba;
    std::shared_ptr<YuvPicturePool> pictures;  // Yuv420 readers only
    // The null packet that ends the stream was sent; a seek must clear this together with the
    // codec's buffers.
    bool flushed = false;
    // The reader's current and next pictures as decoded, and the one just read: a picture is
    // converted only once it is shown, so that those passed over on the way to a later time
    // cost the decoding alone.
    Frame current, next, read;
    // A picture before this time is passed over: a later one up to the time asked for was
    // decoded. Such a picture is left undecoded unless another refers to it.
    double passed = -std::numeric_limits<double>::infinity();
};

// Defaulted here, where Decoding is a complete type, which destroying it through a unique_ptr
// requires.
MediaReader::MediaReader() = default;
MediaReader::MediaReader(MediaReader&&) noexcept = default;
MediaReader& MediaReader::operator=(MediaReader&&) noexcept = default;
MediaReader::~MediaReader() = default;

VideoResult<MediaReader> MediaReader::open(const std::filesystem::path& path, std::uint32_t width,
                                           std::uint32_t height, PictureLayout layout, int decoder_threads) {
    auto input = MediaInput::open(path);
    if (!input) return std::unexpected(input.error());
    MediaReader reader;
    reader.decoding_ = std::make_unique<Decoding>();
    Decoding& d = *reader.decoding_;
    d.input = std::move(*input);
    d.stream = d.input->first_video_stream();
    if (d.stream < 0) return std::unexpected(d.input->fail("cannot decode", AVERROR_STREAM_NOT_FOUND));
    // Tells the input which stream is wanted; read_frame still checks each packet's stream.
    d.input->read_only(d.stream);
    auto codec = detail::open_decoder(*d.input, d.stream, std::max(decoder_threads, 1));
    if (!codec) return std::unexpected(d.input->fail("cannot decode", codec.error()));
    d.codec = std::move(*codec);
    d.packet.reset(av_packet_alloc());
    d.frame.reset(av_frame_alloc());
    d.current.reset(av_frame_alloc());
    d.next.reset(av_frame_alloc());
    d.read.reset(av_frame_alloc());
    if (!d.packet || !d.frame || !d.current || !d.next || !d.read) return std::unexpected(d.input->fail("cannot decode", AVERROR(ENOMEM)));
    // The lower bound of 2 also keeps the rounding to even sides below from reaching 0: 1281
    // becomes 1280, and 3 becomes 2.
    reader.width_ = std::clamp<std::uint32_t>(width, 2, kMaxPictureSide);
    reader.height_ = std::clamp<std::uint32_t>(height, 2, kMaxPictureSide);
    // Chroma at half size needs even sides.
    reader.layout_ = layout;
    if (layout == PictureLayout::Yuv420) {
        reader.width_ &= ~1u;
        reader.height_ &= ~1u;
        d.pictures = std::make_shared<YuvPicturePool>();
    }
    return reader;
}

// Decodes the next picture into `read` and returns its time alone, or none at the end; the caller
// swaps `read` into place. `until` is the time being sought and serves to decide which pictures
// can be left undecoded.
VideoResult<std::optional<MediaFrame>> MediaReader::read_frame(double until) {
    if (ended_) return std::optional<MediaFrame>{};
    Decoding& d = *decoding_;
    MediaInput& input = *d.input;
    const AVStream* stream = input.format()->streams[d.stream];
    for (;;) {
        const int received = avcodec_receive_frame(d.codec.get(), d.frame.get());
        if (received == AVERROR_EOF) {
            ended_ = true;
            return std::optional<MediaFrame>{};
        }
        if (received == AVERROR(EAGAIN)) {
            // Once drained there is nothing more to feed, so a further request for input is the
            // end.
            if (d.flushed) {
                ended_ = true;
                return std::optional<MediaFrame>{};
            }
            const int read = av_read_frame(input.format(), d.packet.get());
            if (read == AVERROR_EOF || (read < 0 && avio_feof(input.format()->pb))) {
                avcodec_send_packet(d.codec.get(), nullptr);
                d.flushed = true;
                continue;
            }
            if (read < 0) return std::unexpected(input.fail("cannot decode", read));
            if (d.packet->stream_index == d.stream) {
                const bool timed = d.packet->pts != AV_NOPTS_VALUE;
                const double time = timed ? stream_seconds(stream, d.packet->pts) : 0.0;
                // Packets come in decoding order, not in order of time. With `until` at 0.2, a
                // packet for 0.12 that is sent first sets `passed` to 0.12; the packets for 0.04
                // and 0.08 that follow it cannot be the picture shown, so they are dropped unless
                // others refer to them. A packet without a time is decoded in full.
                const bool passed_over = timed && time < d.passed;
                d.codec->skip_frame = passed_over ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
                const int sent = avcodec_send_packet(d.codec.get(), d.packet.get());
                if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                    av_packet_unref(d.packet.get());
                    return std::unexpected(input.fail("cannot decode", sent));
                }
                // Raised only by a packet the decoder took and whose time is not past `until`; a
                // damaged one may yield no picture, and the earlier pictures would then still be
                // needed.
                if (timed && !passed_over && sent >= 0 && time <= until + 0.0001) d.passed = std::max(d.passed, time);
            }
            av_packet_unref(d.packet.get());
            continue;
        }
        if (received < 0) return std::unexpected(input.fail("cannot decode", received));

        if (d.frame->width <= 0 || d.frame->height <= 0) {
            av_frame_unref(d.frame.get());
            return std::unexpected(input.fail("no picture size", AVERROR_INVALIDDATA));
        }
        MediaFrame out;
        out.time = stream_seconds(stream, d.frame->best_effort_timestamp);
        av_frame_unref(d.read.get());
        // A swap hands the decoded data over without copying and leaves `frame` empty for the next
        // receive.
        std::swap(d.read, d.frame);
        ++frames_read_;
        return std::optional<MediaFrame>(std::move(out));
    }
}

// Turns the current decoded frame into the output picture once. The frame is let go at the end, so
// an empty `current` means the work is done and a second request for the same picture returns at
// once; after a failure it is still there to be tried again.
VideoResult<void> MediaReader::convert_current() {
    Decoding& d = *decoding_;
    if (!current_ || !d.current->buf[0]) return {};
    MediaInput& input = *d.input;
    const AVFrame& decoded = *d.current;
    MediaFrame& out = *current_;
    const bool yuv = layout_ == PictureLayout::Yuv420;
    // sws_getCachedContext keeps the context if size and format are unchanged, else frees it and
    // makes another. Ownership therefore goes in with release and comes back with reset. The input
    // size is taken from each frame because it may change within a stream.
    d.scaler.reset(sws_getCachedContext(d.scaler.release(), decoded.width, decoded.height,
                                        static_cast<AVPixelFormat>(decoded.format), static_cast<int>(width_),
                                        static_cast<int>(height_), yuv ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_RGBA,
                                        SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!d.scaler) return std::unexpected(input.fail("cannot read a frame", AVERROR(EINVAL)));
    std::uint8_t* planes[4] = {};
    int strides[4] = {};
    if (yuv) {
        // A new buffer for each picture, since a caller may still hold the one before.
        std::shared_ptr<YuvPicture> picture = d.pictures->take(width_, height_);
        yuv_planes(*picture, planes, strides);  // written here, before anyone else holds it
        out.yuv = std::move(picture);
    } else {
        out.picture = black_picture(width_, height_);
        planes[0] = out.picture.pixels.data();
        strides[0] = static_cast<int>(width_ * 4);
    }
    const int rows = sws_scale(d.scaler.get(), decoded.data, decoded.linesize, 0, decoded.height, planes, strides);
    if (rows <= 0) return std::unexpected(input.fail("cannot read a frame", rows < 0 ? rows : AVERROR_INVALIDDATA));
    if (!yuv) make_opaque(out.picture);
    av_frame_unref(d.current.get());
    return {};
}

// Makes current_ the last picture at or before t, or the first one decoded when all are later;
// null when there is none. next_ is read one picture ahead, as only its time shows that current_
// is still due.
VideoResult<MediaFrame*> MediaReader::advance_to(double t) {
    const double base = current_ ? current_->time : last_seek_;
    // Going back, or more than 1.5 s forward, seeks; a shorter way is decoded through. With the
    // current picture at 2.0 s, 3.4 decodes on and 3.6 seeks. With no picture held, the time of
    // the last seek stands in, so asking again near it past the end does not seek again.
    if (std::isnan(t) || t < base - 0.0001 || t > base + 1.5) {
        Decoding& d = *decoding_;
        if (const int status = seek_stream(*d.input, d.stream, t); status < 0)
            return std::unexpected(d.input->fail("cannot seek", status));
        // After a seek the codec still holds pictures from the old place and may be draining;
        // flushing clears both, which is why `flushed` is reset with it.
        avcodec_flush_buffers(d.codec.get());
        d.flushed = false;
        // Left as it was, this would have pictures skipped after a jump back, since their times
        // lie before it.
        d.passed = -std::numeric_limits<double>::infinity();
        av_frame_unref(d.current.get());
        av_frame_unref(d.next.get());
        ended_ = false;
        current_.reset();
        next_.reset();
        rgba_ready_ = false;
        last_seek_ = std::isnan(t) ? 0.0 : t;
        ++seeks_;
    }
    Decoding& d = *decoding_;
    if (!current_) {
        auto first = read_frame(t);
        if (!first) return std::unexpected(first.error());
        current_ = std::move(*first);
        // Each swap follows the move of the matching time: `current` belongs to current_ and
        // `next` to next_. It also leaves `read` empty.
        std::swap(d.current, d.read);
        if (current_) {
            auto second = read_frame(t);
            if (!second) return std::unexpected(second.error());
            next_ = std::move(*second);
            std::swap(d.next, d.read);
        }
    }
    while (next_ && next_->time <= t + 0.0001) {
        // Read before anything moves, so that an error leaves the current and next pictures as
        // they were.
        auto following = read_frame(t);
        if (!following) return std::unexpected(following.error());
        current_ = std::move(next_);
        next_ = std::move(*following);
        av_frame_unref(d.current.get());
        std::swap(d.current, d.next);
        std::swap(d.next, d.read);
        // The RGBA copy belonged to the picture just replaced.
        rgba_ready_ = false;
    }
    if (!current_) return nullptr;
    // Pictures stepped over in the loop were not converted; the scaling is paid for the one shown.
    if (auto converted = convert_current(); !converted) return std::unexpected(converted.error());
    return &*current_;
}

// The pointer leads into current_, so it holds until a later request moves the reader on. Null
// means there is no picture.
VideoResult<const VideoPicture*> MediaReader::frame_at(double t) {
    auto shown = advance_to(t);
    if (!shown) return std::unexpected(shown.error());
    if (!*shown) return nullptr;
    MediaFrame& frame = **shown;
    if (layout_ == PictureLayout::Yuv420 && !rgba_ready_) {
        // Drawing or blending needs RGBA: converted from the picture already held, once.
        Decoding& d = *decoding_;
        // Input and output have the same size, so this changes the colour format alone.
        d.to_rgba.reset(sws_getCachedContext(d.to_rgba.release(), static_cast<int>(width_), static_cast<int>(height_),
                                             AV_PIX_FMT_YUV420P, static_cast<int>(width_), static_cast<int>(height_),
                                             AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!d.to_rgba) return std::unexpected(d.input->fail("cannot read a frame", AVERROR(EINVAL)));
        std::uint8_t* planes[4] = {};
        int strides[4] = {};
        yuv_planes(*frame.yuv, planes, strides);
        frame.picture = black_picture(width_, height_);
        std::uint8_t* out[4] = {frame.picture.pixels.data(), nullptr, nullptr, nullptr};
        const int out_strides[4] = {static_cast<int>(width_ * 4), 0, 0, 0};
        const int rows = sws_scale(d.to_rgba.get(), planes, strides, 0, static_cast<int>(height_), out, out_strides);
        if (rows <= 0) return std::unexpected(d.input->fail("cannot read a frame", rows < 0 ? rows : AVERROR_INVALIDDATA));
        make_opaque(frame.picture);
        rgba_ready_ = true;
    }
    return &frame.picture;
}

VideoResult<std::shared_ptr<const YuvPicture>> MediaReader::yuv_frame_at(double t) {
    if (layout_ != PictureLayout::Yuv420)
        return std::unexpected(VideoError::message("this reader gives RGBA pictures only"));
    auto shown = advance_to(t);
    if (!shown) return std::unexpected(shown.error());
    if (!*shown) return nullptr;
    // The caller shares the picture, which stays whole while the reader moves on, because
    // convert_current writes each picture into another buffer.
    return (*shown)->yuv;
}

KeyPictures::KeyPictures(std::unique_ptr<MediaInput> input, int stream) : input_(std::move(input)), stream_(stream) {}
KeyPictures::KeyPictures(KeyPictures&&) noexcept = default;
KeyPictures& KeyPictures::operator=(KeyPictures&&) noexcept = default;
KeyPictures::~KeyPictures() = default;

VideoResult<KeyPictures> KeyPictures::open(const std::filesystem::path& path) {
    auto opened = MediaInput::open(path);
    if (!opened) return std::unexpected(opened.error());
    const int index = (*opened)->first_video_stream();
    if (index < 0) return std::unexpected((*opened)->fail("no picture", AVERROR_STREAM_NOT_FOUND));
    (*opened)->read_only(index);
    return KeyPictures(std::move(*opened), index);
}

// Gives the time of the key picture a seek to `seconds` lands on, from its packet alone, without
// decoding. Reaching the end of the file before a packet of the stream is an error here.
VideoResult<double> KeyPictures::at(double seconds) {
    MediaInput& input = *input_;
    if (const int status = seek_stream(input, stream_, seconds); status < 0)
        return std::unexpected(input.fail("cannot seek", status));
    Packet packet(av_packet_alloc());
    if (!packet) return std::unexpected(input.fail("cannot decode", AVERROR(ENOMEM)));
    for (;;) {
        if (const int read = av_read_frame(input.format(), packet.get()); read < 0)
            return std::unexpected(input.fail("cannot decode", read));
        const bool found = packet->stream_index == stream_;
        // The decoding time stands in for a missing picture time. Both are read before the packet
        // is emptied.
        const std::int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        av_packet_unref(packet.get());
        if (found) return stream_seconds(input.format()->streams[stream_], at);
    }
}

VideoResult<VideoProbe> probe_media_file(const std::filesystem::path& path) {
    auto input = MediaInput::open(path);
    if (!input) return std::unexpected(input.error());
    MediaInput& in = **input;
    const int index = in.first_video_stream();
    if (index < 0) return std::unexpected(in.fail("no picture", AVERROR_STREAM_NOT_FOUND));
    const AVStream* stream = in.format()->streams[index];
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->width <= 0 || parameters->height <= 0)
        return std::unexpected(in.fail("no picture size", AVERROR_INVALIDDATA));
    // Used when the stream states neither an average nor a base rate; the average is preferred.
    double rate = 30.0;
    if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
        rate = av_q2d(stream->avg_frame_rate);
    else if (stream->r_frame_rate.num > 0 && stream->r_frame_rate.den > 0)
        rate = av_q2d(stream->r_frame_rate);
    // The stream's pixel aspect goes before the codec's, and with neither the pixels are taken as
    // square.
    AVRational aspect = stream->sample_aspect_ratio;
    if (aspect.num <= 0 || aspect.den <= 0) aspect = parameters->sample_aspect_ratio;
    const double pixel_aspect = aspect.num > 0 && aspect.den > 0 ? av_q2d(aspect) : 1.0;
    VideoProbe probe;
    // The width is that of square pixels, rounded to an even number by way of its half: 1440
    // pixels at an aspect of 4/3 have a half of 960 and become 1920. The bound is the largest even
    // 32-bit number.
    const double half = std::round(parameters->width * pixel_aspect * 0.5);
    probe.width = half >= 1.0 ? static_cast<std::uint32_t>(std::min(half * 2.0, 4294967294.0)) : 2;
    probe.height = static_cast<std::uint32_t>(parameters->height);
    probe.has_sound = in.first_audio_stream() >= 0;
    probe.length_sec = media_length(in.format());
    // The negated comparison also catches a NaN length.
    if (probe.width < 1 || probe.height < 1 || !(probe.length_sec > 0.0) || !std::isfinite(probe.length_sec))
        return std::unexpected(VideoError::file(path, "no picture or no length"));
    probe.frame_rate = std::clamp(rate, 1.0, 240.0);
    return probe;
}

// Writes the first sound stream to a WAV at its own rate and channel count. False means there is
// no sound to write, and then no file is begun; errors are kept for real failures and
// cancellation.
VideoResult<bool> extract_sound(const std::filesystem::path& media_path, const std::filesystem::path& wav_path,
                                const Progress& progress) {
    auto opened = MediaInput::open(media_path);
    if (!opened) return std::unexpected(opened.error());
    MediaInput& input = **opened;
    const int index = input.first_audio_stream();
    if (index < 0) return false;
    const std::string_view what = "cannot decode the sound";
    auto codec = detail::open_decoder(input, index, 1);
    if (!codec) return std::unexpected(input.fail(what, codec.error()));
    const int channels = (*codec)->ch_layout.nb_channels;
    const int rate = (*codec)->sample_rate;
    if (channels <= 0 || rate <= 0) return false;
    if (channels > kMaxChannels) return std::unexpected(input.fail(what, AVERROR_PATCHWELCOME));
    SoundConverter converter;
    if (auto opened_converter = converter.open(input, codec->get(), what); !opened_converter)
        return std::unexpected(opened_converter.error());

    auto writer = graph::WavWriter::create(wav_path, ".orvo-sound-", static_cast<std::uint16_t>(channels),
                                           static_cast<std::uint32_t>(rate), graph::RenderFormat::Float32);
    if (!writer) return std::unexpected(VideoError::file(wav_path, writer.error().message()));
    const double length = media_length(input.format());
    // A hundredth of a second, 480 frames at 48000: smaller gaps come from rounded time stamps,
    // and filling them would put tiny silences into steady sound.
    const std::uint64_t tolerance = static_cast<std::uint64_t>(rate) / 100;
    // A hostile time stamp cannot make the file longer than the probed length.
    const std::uint64_t furthest = length > 0.0 ? saturating_frames(std::ceil(length * rate)) : 0;
    const AVStream* stream = input.format()->streams[index];
    std::uint64_t written = 0;
    std::vector<float> silence;
    auto decoded = decode_stream(input, codec->get(), index, what, [&](const AVFrame& frame) -> VideoResult<void> {
        const double time = stream_seconds(stream, frame.best_effort_timestamp);
        std::uint64_t position = saturating_frames(std::max(time, 0.0) * rate);
        if (furthest > 0) position = std::min(position, furthest);
        // Keeps sound in step with the pictures when it starts late or has holes. At 48000, a
        // frame stamped 2.0 s with 48000 frames written gets 48000 of silence first, in five
        // blocks of 8192 and one of 7040. A stamp at or behind the written end adds nothing, and
        // its samples simply follow on.
        if (position > written + tolerance) {
            std::uint64_t gap = position - written;
            silence.assign(std::size_t{8192} * channels, 0.0f);
            while (gap > 0) {
                const std::uint64_t n = std::min<std::uint64_t>(gap, 8192);
                if (auto w = writer->write_interleaved(silence.data(), n); !w)
                    return std::unexpected(VideoError::file(wav_path, w.error().message()));
                gap -= n;
            }
            written = position;
        }
        auto samples = converter.convert(input, frame, what);
        if (!samples) return std::unexpected(samples.error());
        // A frame is one sample of each channel, and `written` counts in frames too.
        const std::size_t frames = samples->size() / static_cast<std::size_t>(channels);
        if (auto w = writer->write_interleaved(samples->data(), frames); !w)
            return std::unexpected(VideoError::file(wav_path, w.error().message()));
        written += frames;
        // The lower bound avoids dividing by zero when the length is unknown.
        if (progress && !progress(std::clamp(time / std::max(length, 0.001), 0.0, 1.0)))
            return std::unexpected(VideoError::cancelled());
        return {};
    });
    if (!decoded) return std::unexpected(decoded.error());
    if (auto finished = writer->finish(); !finished)
        return std::unexpected(VideoError::file(wav_path, finished.error().message()));
    return true;
}

// Loads the whole sound into memory, one array per channel. Unlike extract_sound it takes a
// missing sound stream as an error, and it ignores time stamps, so gaps are not filled with
// silence.
VideoResult<SoundChannels> read_sound_channels(const std::filesystem::path& path) {
    auto opened = MediaInput::open(path);
    if (!opened) return std::unexpected(opened.error());
    MediaInput& input = **opened;
    const std::string_view what = "cannot read the sound";
    const int index = input.first_audio_stream();
    if (index < 0) return std::unexpected(input.fail(what, AVERROR_STREAM_NOT_FOUND));
    auto codec = detail::open_decoder(input, index, 1);
    if (!codec) return std::unexpected(input.fail(what, codec.error()));
    const int channels = (*codec)->ch_layout.nb_channels;
    if (channels <= 0 || channels > kMaxChannels || (*codec)->sample_rate <= 0)
        return std::unexpected(input.fail(what, AVERROR_INVALIDDATA));
    SoundConverter converter;
    if (auto c = converter.open(input, codec->get(), what); !c) return std::unexpected(c.error());
    SoundChannels sound;
    sound.rate = static_cast<std::uint32_t>((*codec)->sample_rate);
    // The first two channels are kept as they are and further ones left out, not mixed in; mono
    // gives a single array.
    const int kept = std::min(channels, 2);
    sound.channels.assign(static_cast<std::size_t>(kept), {});
    auto decoded = decode_stream(input, codec->get(), index, what, [&](const AVFrame& frame) -> VideoResult<void> {
        auto samples = converter.convert(input, frame, what);
        if (!samples) return std::unexpected(samples.error());
        const std::size_t frames = samples->size() / static_cast<std::size_t>(channels);
        for (int c = 0; c < kept; ++c) {
            // Left to grow by itself: reserving each packet's few samples more copied the whole
            // channel at every packet.
            std::vector<float>& out = sound.channels[static_cast<std::size_t>(c)];
            // The step is the stream's full channel count, not the kept one: with 6 channels,
            // frame 3 of channel 1 is sample 19.
            for (std::size_t f = 0; f < frames; ++f) out.push_back((*samples)[f * channels + c]);
        }
        return {};
    });
    if (!decoded) return std::unexpected(decoded.error());
    return sound;
}

}  // namespace daw::video
