// Every media library function the system calls is defined here with the library's own
// declaration and forwards through a table that load_media_libraries fills once. The forwarders
// are hidden: the program never exports them, so the libraries, once opened, can never bind their
// own calls to these names instead of their real functions.
#include "graph/media_libraries.hpp"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

// The libraries, by the names of the major versions the headers describe.
enum Library : std::size_t { avutil, swresample, swscale, avcodec, avformat, kLibraries };

// The # operator takes its argument as written, without expanding it. DAW_MEDIA_STRING is
// therefore a step of its own: by the time it runs, DAW_MEDIA_SONAME has already expanded `major`
// to its number. Put directly as #major, the name would end in the text LIBAVUTIL_VERSION_MAJOR.
#define DAW_MEDIA_STRING(x) #x
// `lib` is stringized unexpanded, which is what is wanted of a bare word. If
// LIBAVUTIL_VERSION_MAJOR were 7, the avutil entry would join "lib", "avutil", ".so." and "7" into
// "libavutil.so.7".
#define DAW_MEDIA_SONAME(lib, major) "lib" #lib ".so." DAW_MEDIA_STRING(major)
// Indexed by Library, so the entries must stay in the enumeration's order: open_libraries stores
// the handle of entry i at i, and the lookups pick a handle by enumerator. The major version comes
// from the headers this was compiled with because struct layouts may change between majors, and
// the program reads and writes fields of these structs directly.
constexpr std::array<const char*, kLibraries> kLibraryNames{
    DAW_MEDIA_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR),
    DAW_MEDIA_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR),
    DAW_MEDIA_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR),
    DAW_MEDIA_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
    DAW_MEDIA_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR),
};

}  // namespace

// Each function: its library, its result, its name, its parameters and the arguments passed on.
#define DAW_MEDIA_PLAIN(X)                                                                                       \
    X(avutil, int, av_channel_layout_copy, (AVChannelLayout * dst, const AVChannelLayout* src), (dst, src))         \
    X(avutil, void, av_channel_layout_default, (AVChannelLayout * ch_layout, int nb_channels), (ch_layout, nb_channels)) \
    X(avutil, AVBufferRef*, av_buffer_create,                                                                        \
      (uint8_t * data, size_t size, void (*free)(void* opaque, uint8_t* data), void* opaque, int flags),             \
      (data, size, free, opaque, flags))                                                                             \
    X(avutil, AVFrame*, av_frame_alloc, (void), ())                                                                  \
    X(avutil, AVFrame*, av_frame_clone, (const AVFrame* src), (src))                                                 \
    X(avutil, void, av_frame_free, (AVFrame * *frame), (frame))                                                      \
    X(avutil, int, av_frame_get_buffer, (AVFrame * frame, int align), (frame, align))                                \
    X(avutil, int, av_frame_make_writable, (AVFrame * frame), (frame))                                               \
    X(avutil, void, av_frame_unref, (AVFrame * frame), (frame))                                                      \
    X(avutil, void, av_free, (void* ptr), (ptr))                                                                     \
    X(avutil, void, av_freep, (void* ptr), (ptr))                                                                    \
    X(avutil, enum AVSampleFormat, av_get_packed_sample_fmt, (enum AVSampleFormat sample_fmt), (sample_fmt))         \
    X(avutil, void, av_log_set_level, (int level), (level))                                                          \
    X(avutil, void*, av_malloc, (size_t size), (size))                                                               \
    X(avutil, int, av_opt_set, (void* obj, const char* name, const char* val, int search_flags),                     \
      (obj, name, val, search_flags))                                                                                \
    X(avutil, int64_t, av_rescale_q, (int64_t a, AVRational bq, AVRational cq), (a, bq, cq))                         \
    X(avutil, int, av_sample_fmt_is_planar, (enum AVSampleFormat sample_fmt), (sample_fmt))                          \
    X(avutil, char*, av_strdup, (const char* s), (s))                                                                \
    X(avcodec, int, av_get_bits_per_sample, (enum AVCodecID codec_id), (codec_id))                                   \
    X(avcodec, AVPacket*, av_packet_alloc, (void), ())                                                               \
    X(avcodec, void, av_packet_free, (AVPacket * *pkt), (pkt))                                                       \
    X(avcodec, uint8_t*, av_packet_get_side_data, (const AVPacket* pkt, enum AVPacketSideDataType type, size_t* size), \
      (pkt, type, size))                                                                                             \
    X(avcodec, void, av_packet_move_ref, (AVPacket * dst, AVPacket * src), (dst, src))                               \
    X(avcodec, void, av_packet_rescale_ts, (AVPacket * pkt, AVRational tb_src, AVRational tb_dst), (pkt, tb_src, tb_dst)) \
    X(avcodec, void, av_packet_unref, (AVPacket * pkt), (pkt))                                                       \
    X(avcodec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))                             \
    X(avcodec, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id))                                      \
    X(avcodec, const AVCodec*, avcodec_find_encoder, (enum AVCodecID id), (id))                                      \
    X(avcodec, const AVCodec*, avcodec_find_encoder_by_name, (const char* name), (name))                             \
    X(avcodec, void, avcodec_flush_buffers, (AVCodecContext * avctx), (avctx))                                       \
    X(avcodec, void, avcodec_free_context, (AVCodecContext * *avctx), (avctx))                                       \
    X(avcodec, int, avcodec_open2, (AVCodecContext * avctx, const AVCodec* codec, AVDictionary** options),           \
      (avctx, codec, options))                                                                                       \
    X(avcodec, int, avcodec_parameters_from_context, (AVCodecParameters * par, const AVCodecContext* codec), (par, codec)) \
    X(avcodec, int, avcodec_parameters_to_context, (AVCodecContext * codec, const AVCodecParameters* par), (codec, par)) \
    X(avcodec, int, avcodec_receive_frame, (AVCodecContext * avctx, AVFrame * frame), (avctx, frame))                \
    X(avcodec, int, avcodec_receive_packet, (AVCodecContext * avctx, AVPacket * avpkt), (avctx, avpkt))              \
    X(avcodec, int, avcodec_send_frame, (AVCodecContext * avctx, const AVFrame* frame), (avctx, frame))              \
    X(avcodec, int, avcodec_send_packet, (AVCodecContext * avctx, const AVPacket* avpkt), (avctx, avpkt))            \
    X(avformat, int, av_add_index_entry,                                                                            \
      (AVStream * st, int64_t pos, int64_t timestamp, int size, int distance, int flags),                            \
      (st, pos, timestamp, size, distance, flags))                                                                   \
    X(avformat, int, av_interleaved_write_frame, (AVFormatContext * s, AVPacket * pkt), (s, pkt))                    \
    X(avformat, int, av_read_frame, (AVFormatContext * s, AVPacket * pkt), (s, pkt))                                 \
    X(avformat, int, av_seek_frame, (AVFormatContext * s, int stream_index, int64_t timestamp, int flags),           \
      (s, stream_index, timestamp, flags))                                                                           \
    X(avformat, int, av_write_trailer, (AVFormatContext * s), (s))                                                   \
    X(avformat, AVFormatContext*, avformat_alloc_context, (void), ())                                                \
    X(avformat, int, avformat_alloc_output_context2,                                                                 \
      (AVFormatContext * *ctx, const AVOutputFormat* oformat, const char* format_name, const char* filename),        \
      (ctx, oformat, format_name, filename))                                                                         \
    X(avformat, void, avformat_close_input, (AVFormatContext * *s), (s))                                             \
    X(avformat, int, avformat_find_stream_info, (AVFormatContext * ic, AVDictionary * *options), (ic, options))      \
    X(avformat, void, avformat_free_context, (AVFormatContext * s), (s))                                             \
    X(avformat, AVStream*, avformat_new_stream, (AVFormatContext * s, const AVCodec* c), (s, c))                     \
    X(avformat, int, avformat_open_input,                                                                            \
      (AVFormatContext * *ps, const char* url, const AVInputFormat* fmt, AVDictionary** options), (ps, url, fmt, options)) \
    X(avformat, int, avformat_write_header, (AVFormatContext * s, AVDictionary * *options), (s, options))            \
    X(avformat, AVIOContext*, avio_alloc_context,                                                                    \
      (unsigned char* buffer, int buffer_size, int write_flag, void* opaque,                                         \
       int (*read_packet)(void* opaque, uint8_t* buf, int buf_size),                                                 \
       int (*write_packet)(void* opaque, uint8_t* buf, int buf_size),                                                \
       int64_t (*seek)(void* opaque, int64_t offset, int whence)),                                                   \
      (buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek))                                    \
    X(avformat, void, avio_context_free, (AVIOContext * *s), (s))                                                    \
    X(avformat, int, avio_feof, (AVIOContext * s), (s))                                                              \
    X(avformat, void, avio_flush, (AVIOContext * s), (s))                                                            \
    X(swresample, int, swr_alloc_set_opts2,                                                                          \
      (struct SwrContext * *ps, AVChannelLayout* out_ch_layout, enum AVSampleFormat out_sample_fmt,            \
       int out_sample_rate, AVChannelLayout* in_ch_layout, enum AVSampleFormat in_sample_fmt,                  \
       int in_sample_rate, int log_offset, void* log_ctx),                                                           \
      (ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt, in_sample_rate, log_offset,  \
       log_ctx))                                                                                                     \
    X(swresample, int, swr_convert,                                                                                  \
      (struct SwrContext * s, uint8_t** out, int out_count, const uint8_t** in, int in_count),                       \
      (s, out, out_count, in, in_count))                                                                             \
    X(swresample, void, swr_free, (struct SwrContext * *s), (s))                                                     \
    X(swresample, int, swr_init, (struct SwrContext * s), (s))                                                       \
    X(swscale, void, sws_freeContext, (struct SwsContext * swsContext), (swsContext))                                \
    X(swscale, struct SwsContext*, sws_getCachedContext,                                                             \
      (struct SwsContext * context, int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH,            \
       enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, SwsFilter* dstFilter, const double* param),    \
      (context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))                   \
    X(swscale, struct SwsContext*, sws_getContext,                                                                   \
      (int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH, enum AVPixelFormat dstFormat, int flags, \
       SwsFilter* srcFilter, SwsFilter* dstFilter, const double* param),                                             \
      (srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))                            \
    X(swscale, int, sws_scale,                                                                                       \
      (struct SwsContext * c, const uint8_t* const srcSlice[], const int srcStride[], int srcSliceY, int srcSliceH,  \
       uint8_t* const dst[], const int dstStride[]),                                                                 \
      (c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride))

// These two give a text even before a load, written out by hand below.
#define DAW_MEDIA_TEXTS(X)                                                                                      \
    X(avutil, int, av_strerror, (int errnum, char* errbuf, size_t errbuf_size), (errnum, errbuf, errbuf_size)) \
    X(avcodec, const char*, avcodec_get_name, (enum AVCodecID id), (id))

// The whole list, used for the table's slots and for the lookups, while the generated forwarders
// take DAW_MEDIA_PLAIN alone. A function added to DAW_MEDIA_PLAIN thus gets its slot, lookup and
// forwarder from one entry; one added to DAW_MEDIA_TEXTS gets the first two and needs its
// forwarder written by hand.
#define DAW_MEDIA_FUNCTIONS(X) DAW_MEDIA_PLAIN(X) DAW_MEDIA_TEXTS(X)

namespace {

// One pointer for each function in the list, named like the function itself, so a forwarder can
// write table->name. The slots start null and are filled one after another by open_libraries,
// which is why code outside it goes through g_loaded and not through g_table.
struct Table {
// The type is taken from the header's declaration, so a slot cannot drift from the real signature.
// For av_malloc this gives decltype(&::av_malloc) av_malloc = nullptr, a pointer to a function
// from size_t to void*. The leading :: names the global function rather than the member being
// declared.
#define DAW_MEDIA_SLOT(lib, ret, name, params, args) decltype(&::name) name = nullptr;
    DAW_MEDIA_FUNCTIONS(DAW_MEDIA_SLOT)
#undef DAW_MEDIA_SLOT
};

// Published once every slot is filled; the forwarders read it without a lock.
Table g_table;
// Either null or the address of g_table, and once set it is not cleared. After a failed load it
// stays null even if some slots were filled, so a forwarder never calls through a half-filled
// table.
std::atomic<const Table*> g_loaded{nullptr};

// Held for the whole of the first load, so a second caller waits for the outcome instead of
// filling g_table at the same time.
std::mutex g_load_mutex;
// Empty means no load was tried yet; otherwise it holds the success or the error that later calls
// are given.
std::optional<std::expected<void, std::string>> g_load_result;  // guarded by g_load_mutex

// Has to be called straight after the dlopen that failed, since another call into the loader may
// replace the message.
std::string loader_reason() {
    // dlerror clears the message as it returns it, so it is called once and the pointer kept; a
    // second call would give null. The null case needs the fallback text because a std::string
    // cannot be built from a null pointer.
    const char* reason = dlerror();
    return reason ? reason : "unknown reason";
}

// Runs under g_load_mutex, called by load_media_libraries alone. It is all or nothing: the first
// library that does not open, or the first function not found, ends it with an error and g_loaded
// untouched. The plain writes to g_table need no atomics, because other threads get at the table
// only through g_loaded.
std::expected<void, std::string> open_libraries() {
    std::array<void*, kLibraries> handles{};
    // RTLD_NOW resolves a library's symbols while it is being opened, so an unmet one fails here
    // with a reason and not later in the middle of a decode. RTLD_LOCAL keeps its names out of the
    // global scope, which is why every function is then looked up through its library's own
    // handle.
    for (std::size_t i = 0; i < kLibraries; ++i) {
        // The handles stay open for the life of the process, also after a failure: a library's
        // constructors may have started what its unloading would pull away.
        handles[i] = dlopen(kLibraryNames[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) return std::unexpected(loader_reason());
    }
// Expands to one lookup for each list entry, and its return leaves open_libraries itself. `lib`
// serves as the enumerator that picks the handle and the name for the message, and #name is the
// exact symbol searched for. The cast is needed because dlsym gives a void*, whatever the
// function's type. A missing av_free would report the library's file name followed by "has no
// function av_free".
#define DAW_MEDIA_LOOKUP(lib, ret, name, params, args)                                                   \
    if (void* found = dlsym(handles[lib], #name)) {                                                      \
        g_table.name = reinterpret_cast<decltype(&::name)>(found);                                       \
    } else {                                                                                             \
        return std::unexpected(fmt::format("{} has no function {}", kLibraryNames[lib], #name));         \
    }
    // Covers the two hand-written functions as well as the plain ones. Past this line no slot is
    // null, so the forwarders check only the table pointer and not the slot they call.
    DAW_MEDIA_FUNCTIONS(DAW_MEDIA_LOOKUP)
#undef DAW_MEDIA_LOOKUP
    // The system reports through its own errors; the libraries never print.
    g_table.av_log_set_level(AV_LOG_QUIET);
    // Comes last: the release store pairs with the acquire loads in the forwarders, so a thread
    // that sees the pointer also sees every slot written before it. Until this store a plain call
    // to av_log_set_level would still end in not_loaded and do nothing, which is why the log level
    // is set through g_table directly.
    g_loaded.store(&g_table, std::memory_order_release);
    return {};
}

// What a forwarder reached before a load gives: the failure each function documents.
template <class R>
R not_loaded() {
    // The result type alone picks the value, and if constexpr drops the other branches, which
    // would not compile for every R. So av_frame_alloc gives null as when memory runs out,
    // av_rescale_q gives AV_NOPTS_VALUE, av_get_packed_sample_fmt gives -1, which is
    // AV_SAMPLE_FMT_NONE, and avcodec_open2 gives AVERROR(ENOSYS), a negative error code. The
    // int64_t test must come before the last branch, which would otherwise take it as an error
    // code.
    if constexpr (std::is_void_v<R>) return;
    else if constexpr (std::is_pointer_v<R>) return nullptr;
    else if constexpr (std::is_same_v<R, int64_t>) return AV_NOPTS_VALUE;
    else if constexpr (std::is_enum_v<R>) return static_cast<R>(-1);  // the enumeration's NONE
    else return AVERROR(ENOSYS);
}

// Has to remain a whole string literal: av_strerror passes its data() to a %s, which relies on the
// terminating zero that a string_view does not promise by itself.
constexpr std::string_view kNotLoaded = "the media libraries are not loaded";

}  // namespace

namespace daw::graph {

// Checks for a finished load without the lock, then settles the first load under it. A failure is
// final for the process: it is stored like a success, and later calls return the same error
// without trying again.
std::expected<void, std::string> load_media_libraries() {
    // The usual path once loaded, costing one atomic read. After a failure g_loaded is still null,
    // so those calls go on to the lock and the stored result.
    if (g_loaded.load(std::memory_order_acquire)) return {};
    std::lock_guard lock(g_load_mutex);
    // Tested under the lock, so a thread that waited while another one loaded finds the result
    // here and does not open the libraries a second time.
    if (!g_load_result) {
        auto opened = open_libraries();
        // The prefix is added before the result is stored, so the first caller and all later ones
        // get the same text, for example "the media libraries could not be loaded: unknown
        // reason".
        if (!opened) opened = std::unexpected("the media libraries could not be loaded: " + opened.error());
        g_load_result = std::move(opened);
    }
    // Returns a copy made while the lock is still held; the stored result has to remain for later
    // calls.
    return *g_load_result;
}

}  // namespace daw::graph

// `params` and `args` carry their own parentheses, so they paste in as a signature and as a call,
// and the commas inside them do not split the macro's arguments. For av_free this gives void
// av_free(void* ptr) with return table->av_free(ptr), which C++ allows for a void result. extern
// "C" gives the definition the unmangled name that calls compiled against the library's header
// link to. The call goes through the slot, so a forwarder does not call itself.
#define DAW_MEDIA_FORWARD(lib, ret, name, params, args)                  \
    extern "C" __attribute__((visibility("hidden"))) ret name params {  \
        const Table* table = g_loaded.load(std::memory_order_acquire); \
        if (!table) return not_loaded<ret>();                           \
        return table->name args;                                        \
    }
// Only the plain list: with DAW_MEDIA_FUNCTIONS, av_strerror and avcodec_get_name would be defined
// here and again below, which does not compile.
DAW_MEDIA_PLAIN(DAW_MEDIA_FORWARD)
#undef DAW_MEDIA_FORWARD

extern "C" __attribute__((visibility("hidden"))) int av_strerror(int errnum, char* errbuf, size_t errbuf_size) {
    // Once loaded, the library's own text and result are passed on unchanged.
    if (const Table* table = g_loaded.load(std::memory_order_acquire)) return table->av_strerror(errnum, errbuf, errbuf_size);
    // A null buffer or a size of zero is left alone. Otherwise snprintf cuts the text to fit and
    // ends it with a zero: a buffer of 10 receives "the media".
    if (errbuf && errbuf_size > 0) std::snprintf(errbuf, errbuf_size, "%s", kNotLoaded.data());
    // Negative although a text was written, so a caller can still tell that errnum itself was not
    // described.
    return AVERROR(ENOSYS);
}

extern "C" __attribute__((visibility("hidden"))) const char* avcodec_get_name(enum AVCodecID id) {
    // The name belongs to the library and stays valid, since its handle is never closed.
    if (const Table* table = g_loaded.load(std::memory_order_acquire)) return table->avcodec_get_name(id);
    // not_loaded would give null for this pointer type, which a caller that formats the name or
    // builds a string from it could not take; so every id gets this fixed text.
    return "unknown_codec";
}
