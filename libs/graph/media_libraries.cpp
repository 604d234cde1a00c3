// The media libraries (containers, codecs, resampling and scaling) are opened on first use rather
// than by the program loader: they and what they pull in take longer to load than the rest of a
// program that may never decode a compressed file or touch a video. Every function the system
// calls is defined here with the library's own declaration and forwards to the library's symbol,
// looked up once.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

#define DAW_MEDIA_STRING(x) #x
#define DAW_MEDIA_SONAME(lib, major) "lib" #lib ".so." DAW_MEDIA_STRING(major)
constexpr const char* kavformat = DAW_MEDIA_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR);
constexpr const char* kavcodec = DAW_MEDIA_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR);
constexpr const char* kavutil = DAW_MEDIA_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR);
constexpr const char* kswresample = DAW_MEDIA_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR);
constexpr const char* kswscale = DAW_MEDIA_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR);

// A library the program was built against that cannot be opened is an installation fault, as a
// missing library at start-up was before: the program ends with the loader's reason.
[[noreturn]] void missing(const char* what) {
    const char* reason = dlerror();
    std::fprintf(stderr, "the media library %s could not be loaded: %s\n", what, reason ? reason : "unknown reason");
    std::abort();
}

void* symbol(const char* library, const char* name) {
    // The loader keeps one handle per library however often it is opened; the handle stays open.
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) missing(library);
    void* found = dlsym(handle, name);
    if (!found) missing(name);
    return found;
}

template <typename Fn>
Fn media_symbol(const char* library, const char* name) {
    return reinterpret_cast<Fn>(symbol(library, name));
}

}  // namespace

#define DAW_MEDIA_CALL(lib, ret, name, params, args)                                 \
    extern "C" ret name params {                                                     \
        static const auto real = media_symbol<decltype(&name)>(k##lib, #name);      \
        return real args;                                                            \
    }

DAW_MEDIA_CALL(avutil, int, av_channel_layout_copy, (AVChannelLayout *dst, const AVChannelLayout *src), (dst, src))
DAW_MEDIA_CALL(avutil, void, av_channel_layout_default, (AVChannelLayout *ch_layout, int nb_channels), (ch_layout, nb_channels))
DAW_MEDIA_CALL(avutil, AVFrame *, av_frame_alloc, (void), ())
DAW_MEDIA_CALL(avutil, void, av_frame_free, (AVFrame **frame), (frame))
DAW_MEDIA_CALL(avutil, int, av_frame_get_buffer, (AVFrame *frame, int align), (frame, align))
DAW_MEDIA_CALL(avutil, int, av_frame_make_writable, (AVFrame *frame), (frame))
DAW_MEDIA_CALL(avutil, void, av_frame_unref, (AVFrame *frame), (frame))
DAW_MEDIA_CALL(avutil, void, av_free, (void *ptr), (ptr))
DAW_MEDIA_CALL(avutil, void, av_freep, (void *ptr), (ptr))
DAW_MEDIA_CALL(avutil, enum AVSampleFormat, av_get_packed_sample_fmt, (enum AVSampleFormat sample_fmt), (sample_fmt))
DAW_MEDIA_CALL(avformat, int, av_interleaved_write_frame, (AVFormatContext *s, AVPacket *pkt), (s, pkt))
DAW_MEDIA_CALL(avutil, void, av_image_copy_plane, (uint8_t *dst, int dst_linesize, const uint8_t *src, int src_linesize, int bytewidth, int height), (dst, dst_linesize, src, src_linesize, bytewidth, height))
DAW_MEDIA_CALL(avutil, void, av_log_set_level, (int level), (level))
DAW_MEDIA_CALL(avutil, void *, av_malloc, (size_t size), (size))
DAW_MEDIA_CALL(avutil, int, av_opt_set, (void *obj, const char *name, const char *val, int search_flags), (obj, name, val, search_flags))
DAW_MEDIA_CALL(avcodec, AVPacket *, av_packet_alloc, (void), ())
DAW_MEDIA_CALL(avcodec, void, av_packet_free, (AVPacket **pkt), (pkt))
DAW_MEDIA_CALL(avcodec, uint8_t*, av_packet_get_side_data, (const AVPacket *pkt, enum AVPacketSideDataType type, size_t *size), (pkt, type, size))
DAW_MEDIA_CALL(avcodec, void, av_packet_rescale_ts, (AVPacket *pkt, AVRational tb_src, AVRational tb_dst), (pkt, tb_src, tb_dst))
DAW_MEDIA_CALL(avcodec, void, av_packet_unref, (AVPacket *pkt), (pkt))
DAW_MEDIA_CALL(avformat, int, av_read_frame, (AVFormatContext *s, AVPacket *pkt), (s, pkt))
DAW_MEDIA_CALL(avutil, int64_t, av_rescale_q, (int64_t a, AVRational bq, AVRational cq), (a, bq, cq))
DAW_MEDIA_CALL(avutil, int, av_sample_fmt_is_planar, (enum AVSampleFormat sample_fmt), (sample_fmt))
DAW_MEDIA_CALL(avformat, int, av_seek_frame, (AVFormatContext *s, int stream_index, int64_t timestamp, int flags), (s, stream_index, timestamp, flags))
DAW_MEDIA_CALL(avutil, char *, av_strdup, (const char *s), (s))
DAW_MEDIA_CALL(avutil, int, av_strerror, (int errnum, char *errbuf, size_t errbuf_size), (errnum, errbuf, errbuf_size))
DAW_MEDIA_CALL(avformat, int, av_write_trailer, (AVFormatContext *s), (s))
DAW_MEDIA_CALL(avcodec, AVCodecContext *, avcodec_alloc_context3, (const AVCodec *codec), (codec))
DAW_MEDIA_CALL(avcodec, const AVCodec *, avcodec_find_decoder, (enum AVCodecID id), (id))
DAW_MEDIA_CALL(avcodec, const AVCodec *, avcodec_find_encoder, (enum AVCodecID id), (id))
DAW_MEDIA_CALL(avcodec, const AVCodec *, avcodec_find_encoder_by_name, (const char *name), (name))
DAW_MEDIA_CALL(avcodec, void, avcodec_flush_buffers, (AVCodecContext *avctx), (avctx))
DAW_MEDIA_CALL(avcodec, void, avcodec_free_context, (AVCodecContext **avctx), (avctx))
DAW_MEDIA_CALL(avcodec, const char *, avcodec_get_name, (enum AVCodecID id), (id))
DAW_MEDIA_CALL(avcodec, int, avcodec_open2, (AVCodecContext *avctx, const AVCodec *codec, AVDictionary **options), (avctx, codec, options))
DAW_MEDIA_CALL(avcodec, int, avcodec_parameters_from_context, (AVCodecParameters *par, const AVCodecContext *codec), (par, codec))
DAW_MEDIA_CALL(avcodec, int, avcodec_parameters_to_context, (AVCodecContext *codec, const AVCodecParameters *par), (codec, par))
DAW_MEDIA_CALL(avcodec, int, avcodec_receive_frame, (AVCodecContext *avctx, AVFrame *frame), (avctx, frame))
DAW_MEDIA_CALL(avcodec, int, avcodec_receive_packet, (AVCodecContext *avctx, AVPacket *avpkt), (avctx, avpkt))
DAW_MEDIA_CALL(avcodec, int, avcodec_send_frame, (AVCodecContext *avctx, const AVFrame *frame), (avctx, frame))
DAW_MEDIA_CALL(avcodec, int, avcodec_send_packet, (AVCodecContext *avctx, const AVPacket *avpkt), (avctx, avpkt))
DAW_MEDIA_CALL(avformat, AVFormatContext *, avformat_alloc_context, (void), ())
DAW_MEDIA_CALL(avformat, int, avformat_alloc_output_context2, (AVFormatContext **ctx, const AVOutputFormat *oformat, const char *format_name, const char *filename), (ctx, oformat, format_name, filename))
DAW_MEDIA_CALL(avformat, void, avformat_close_input, (AVFormatContext **s), (s))
DAW_MEDIA_CALL(avformat, int, avformat_find_stream_info, (AVFormatContext *ic, AVDictionary **options), (ic, options))
DAW_MEDIA_CALL(avformat, void, avformat_free_context, (AVFormatContext *s), (s))
DAW_MEDIA_CALL(avformat, AVStream *, avformat_new_stream, (AVFormatContext *s, const AVCodec *c), (s, c))
DAW_MEDIA_CALL(avformat, int, avformat_open_input, (AVFormatContext **ps, const char *url, const AVInputFormat *fmt, AVDictionary **options), (ps, url, fmt, options))
DAW_MEDIA_CALL(avformat, int, avformat_write_header, (AVFormatContext *s, AVDictionary **options), (s, options))
DAW_MEDIA_CALL(avformat, AVIOContext *, avio_alloc_context, (unsigned char *buffer, int buffer_size, int write_flag, void *opaque, int (*read_packet)(void *opaque, uint8_t *buf, int buf_size), int (*write_packet)(void *opaque, uint8_t *buf, int buf_size), int64_t (*seek)(void *opaque, int64_t offset, int whence)), (buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek))
DAW_MEDIA_CALL(avformat, void, avio_context_free, (AVIOContext **s), (s))
DAW_MEDIA_CALL(avformat, int, avio_feof, (AVIOContext *s), (s))
DAW_MEDIA_CALL(avformat, void, avio_flush, (AVIOContext *s), (s))
DAW_MEDIA_CALL(swresample, int, swr_alloc_set_opts2, (struct SwrContext **ps, AVChannelLayout *out_ch_layout, enum AVSampleFormat out_sample_fmt, int out_sample_rate, AVChannelLayout *in_ch_layout, enum AVSampleFormat in_sample_fmt, int in_sample_rate, int log_offset, void *log_ctx), (ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt, in_sample_rate, log_offset, log_ctx))
DAW_MEDIA_CALL(swresample, int, swr_convert, (struct SwrContext *s, uint8_t **out, int out_count, const uint8_t **in , int in_count), (s, out, out_count, in, in_count))
DAW_MEDIA_CALL(swresample, void, swr_free, (struct SwrContext **s), (s))
DAW_MEDIA_CALL(swresample, int, swr_init, (struct SwrContext *s), (s))
DAW_MEDIA_CALL(swscale, void, sws_freeContext, (struct SwsContext *swsContext), (swsContext))
DAW_MEDIA_CALL(swscale, struct SwsContext *, sws_getCachedContext, (struct SwsContext *context, int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH, enum AVPixelFormat dstFormat, int flags, SwsFilter *srcFilter, SwsFilter *dstFilter, const double *param), (context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))
DAW_MEDIA_CALL(swscale, struct SwsContext *, sws_getContext, (int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH, enum AVPixelFormat dstFormat, int flags, SwsFilter *srcFilter, SwsFilter *dstFilter, const double *param), (srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))
DAW_MEDIA_CALL(swscale, int, sws_scale, (struct SwsContext *c, const uint8_t *const srcSlice[], const int srcStride[], int srcSliceY, int srcSliceH, uint8_t *const dst[], const int dstStride[]), (c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride))
