/*
 * Plays sound through libpulse, whose functions are looked up at run time. The builder checks the
 * format and limits, gets the function table, then connects a corked stream on the caller's thread
 * by pumping a main loop there. play() starts a thread that takes over the same loop, uncorks the
 * stream and answers each server request by filling whole periods through the data callback. The
 * loop has no lock, so one thread at a time may use it: the caller until play(), then the stream
 * thread, and the destroying thread after the join.
 */
#include "engine/pulse_output.hpp"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/stream.h>

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "core/thread_name.hpp"
#include "engine/library_symbols.hpp"

namespace daw::engine {
namespace {

// Opened at the first playback through the server, as the capture opens its own (see
// pulse_capture.cpp): most runs never need it.
struct PulseApi {
    // decltype takes the signatures from the libpulse headers without calling anything, so the
    // table needs no link against the library. The types have to match the symbol names given in
    // pulse_api().
    decltype(&::pa_mainloop_new) mainloop_new = nullptr;
    decltype(&::pa_mainloop_free) mainloop_free = nullptr;
    decltype(&::pa_mainloop_get_api) mainloop_get_api = nullptr;
    decltype(&::pa_mainloop_iterate) mainloop_iterate = nullptr;
    decltype(&::pa_mainloop_wakeup) mainloop_wakeup = nullptr;
    decltype(&::pa_context_new) context_new = nullptr;
    decltype(&::pa_context_unref) context_unref = nullptr;
    decltype(&::pa_context_connect) context_connect = nullptr;
    decltype(&::pa_context_disconnect) context_disconnect = nullptr;
    decltype(&::pa_context_get_state) context_get_state = nullptr;
    decltype(&::pa_context_errno) context_errno = nullptr;
    decltype(&::pa_stream_new) stream_new = nullptr;
    decltype(&::pa_stream_unref) stream_unref = nullptr;
    decltype(&::pa_stream_connect_playback) stream_connect_playback = nullptr;
    decltype(&::pa_stream_disconnect) stream_disconnect = nullptr;
    decltype(&::pa_stream_get_state) stream_get_state = nullptr;
    decltype(&::pa_stream_set_write_callback) stream_set_write_callback = nullptr;
    decltype(&::pa_stream_write) stream_write = nullptr;
    decltype(&::pa_stream_writable_size) stream_writable_size = nullptr;
    decltype(&::pa_stream_get_latency) stream_get_latency = nullptr;
    decltype(&::pa_stream_cork) stream_cork = nullptr;
    decltype(&::pa_operation_unref) operation_unref = nullptr;
    decltype(&::pa_strerror) strerror = nullptr;
};

// The first call decides for the whole process: a failed load is remembered and reported again to
// later callers, not retried. The table is static and the library is never closed, so streams may
// keep a reference to it.
std::expected<const PulseApi*, std::string> pulse_api() {
    static std::once_flag once;
    static PulseApi api;
    static std::string error;
    std::call_once(once, [] {
        void* library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        PulseApi f;
        // The && chain stops at the first missing symbol. Since f is local, a partly filled table
        // never reaches `api`.
        if (library && look_up(library, "pa_mainloop_new", f.mainloop_new) &&
            look_up(library, "pa_mainloop_free", f.mainloop_free) &&
            look_up(library, "pa_mainloop_get_api", f.mainloop_get_api) &&
            look_up(library, "pa_mainloop_iterate", f.mainloop_iterate) &&
            look_up(library, "pa_mainloop_wakeup", f.mainloop_wakeup) && look_up(library, "pa_context_new", f.context_new) &&
            look_up(library, "pa_context_unref", f.context_unref) &&
            look_up(library, "pa_context_connect", f.context_connect) &&
            look_up(library, "pa_context_disconnect", f.context_disconnect) &&
            look_up(library, "pa_context_get_state", f.context_get_state) &&
            look_up(library, "pa_context_errno", f.context_errno) && look_up(library, "pa_stream_new", f.stream_new) &&
            look_up(library, "pa_stream_unref", f.stream_unref) &&
            look_up(library, "pa_stream_connect_playback", f.stream_connect_playback) &&
            look_up(library, "pa_stream_disconnect", f.stream_disconnect) &&
            look_up(library, "pa_stream_get_state", f.stream_get_state) &&
            look_up(library, "pa_stream_set_write_callback", f.stream_set_write_callback) &&
            look_up(library, "pa_stream_write", f.stream_write) &&
            look_up(library, "pa_stream_writable_size", f.stream_writable_size) &&
            look_up(library, "pa_stream_get_latency", f.stream_get_latency) &&
            look_up(library, "pa_stream_cork", f.stream_cork) && look_up(library, "pa_operation_unref", f.operation_unref) &&
            look_up(library, "pa_strerror", f.strerror)) {
            api = f;
            return;
        }
        const char* why = dlerror();
        error = std::string("the sound server library could not be loaded: ") + (why ? why : "a function is missing");
    });
    if (!error.empty()) return std::unexpected(error);
    return &api;
}

// The NE constants mean the machine's own byte order, so the callback's samples go to the server
// without conversion.
std::expected<pa_sample_format_t, std::string> playback_format(SampleFormat format) {
    switch (format) {
        case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
        case SampleFormat::I16: return PA_SAMPLE_S16NE;
        case SampleFormat::I32: return PA_SAMPLE_S32NE;
        default: return std::unexpected(std::string("the sound server does not play this sample format"));
    }
}

// How long the connection may take to come up before the stream is given up.
constexpr int kConnectPolls = 5000;  // of 1 ms

// Lives on the heap at a fixed address, because libpulse holds `this` as the write callback's user
// data. The order is connect(), take_callbacks(), play().
class PulseOutputStream final : public Stream {
public:
    // Rounds the storage up to whole doubles. 480 frames of 2 channels at 4 bytes make 3840 bytes,
    // which gives 481 doubles, or 3848 bytes.
    PulseOutputStream(const PulseApi& pa, StreamParams params, std::uint32_t period)
        : pa_(pa),
          params_(params),
          period_(period),
          period_bytes_(static_cast<std::size_t>(period) * params.channels * sample_bytes(params.format)),
          storage_(period_bytes_ / sizeof(double) + 1) {}

    // Called only after connect() succeeded, so a failed build leaves the callbacks with the
    // caller, and before play(), because write() calls data_ without testing it.
    void take_callbacks(OutputCallback& data, ErrorCallback& error) {
        data_ = std::move(data);
        error_ = std::move(error);
    }

    ~PulseOutputStream() override {
        // The flag is set before the wakeup, so the thread, once roused from its blocking iterate,
        // finds it and leaves. The loop's objects may be touched here only after the join.
        stop_.store(true);
        if (loop_) pa_.mainloop_wakeup(loop_);
        if (thread_.joinable()) thread_.join();
        // Released in reverse order of creation: stream, context, loop. The null tests cover a
        // connect() that gave up halfway.
        if (stream_) {
            pa_.stream_disconnect(stream_);
            pa_.stream_unref(stream_);
        }
        if (context_) {
            pa_.context_disconnect(context_);
            pa_.context_unref(context_);
        }
        if (loop_) pa_.mainloop_free(loop_);
        data_ = nullptr;
        error_ = nullptr;
    }

    // Blocks the caller while the context and then the stream come up. What was made before a
    // failure is left for the destructor.
    std::expected<void, std::string> connect(pa_sample_format_t format) {
        loop_ = pa_.mainloop_new();
        if (!loop_) return std::unexpected(std::string("the sound server's main loop could not be made"));
        context_ = pa_.context_new(pa_.mainloop_get_api(loop_), "Sonavel");
        if (!context_ || pa_.context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return failure();
        if (!settle([this] { return context_ready(); })) return failure();
        const pa_sample_spec spec{format, params_.sample_rate, static_cast<std::uint8_t>(params_.channels)};
        stream_ = pa_.stream_new(context_, "Playback", &spec, nullptr);
        if (!stream_) return failure();
        // Set before connecting, so requests can already arrive while settle() pumps the loop;
        // write() ignores them while running_ is false.
        pa_.stream_set_write_callback(stream_, &PulseOutputStream::on_writable, this);
        // The buffers of a device in the server, asked for one at a time.
        pa_buffer_attr attr{};
        // The value -1 leaves a field to the server.
        attr.maxlength = static_cast<std::uint32_t>(-1);
        // The target fill: with periods of 3840 bytes, 4 of them are 15360 bytes, 40 ms at 48000
        // Hz.
        attr.tlength = static_cast<std::uint32_t>(kDevicePeriods * period_bytes_);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(period_bytes_);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        // The two timing flags keep latency figures up to date and interpolated, so write() can
        // ask for the latency without waiting on the server.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                          PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_START_CORKED);
        if (pa_.stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) return failure();
        if (!settle([this] { return stream_ready(); })) return failure();
        return {};
    }

    std::expected<void, std::string> play() override {
        return start_stream_thread(thread_, [this] { run(); });
    }

private:
    // 1: ready, -1: failed, 0: not yet.
    int context_ready() const {
        const pa_context_state_t s = pa_.context_get_state(context_);
        return s == PA_CONTEXT_READY ? 1 : (s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED) ? -1 : 0;
    }
    int stream_ready() const {
        const pa_stream_state_t s = pa_.stream_get_state(stream_);
        return s == PA_STREAM_READY ? 1 : (s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED) ? -1 : 0;
    }
    template <class Ready>
    bool settle(Ready ready) {
        // The context and the stream each get their own 5000 polls, at least 5 s apiece. Iterating
        // with 0 does not block, hence the sleep between polls.
        for (int i = 0; i < kConnectPolls; ++i) {
            if (pa_.mainloop_iterate(loop_, 0, nullptr) < 0) return false;
            if (const int r = ready(); r != 0) return r > 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // A context error code of 0 means the server reported nothing, as when settle() runs out of
    // polls, and is worded as a timeout. Without a context there is no code to ask for.
    std::unexpected<std::string> failure() const {
        const int code = context_ ? pa_.context_errno(context_) : PA_ERR_UNKNOWN;
        return std::unexpected(std::string(pa_.strerror(code == 0 ? PA_ERR_TIMEOUT : code)));
    }

    void run() {
        core::set_current_thread_name("daw-pulse-out");
        (void)request_realtime_scheduling();
        // Has to precede the uncork and the first write, since write() returns at once while it is
        // false. A plain bool is enough: the connecting thread is done with it before this thread
        // starts.
        running_ = true;
        uncork();
        // The requests made while the stream was being connected went unanswered: answer them now.
        write(stream_, pa_.stream_writable_size(stream_));
        while (!stop_.load()) {
            // The 1 makes iterate sleep until something happens; write callbacks run inside this
            // call. A lost context or stream ends the thread for good, after one error report
            // unless the stream is being destroyed.
            if (pa_.mainloop_iterate(loop_, 1, nullptr) < 0 || context_ready() < 0 || stream_ready() < 0) {
                if (!stop_.load() && error_) error_(pa_.strerror(pa_.context_errno(context_)));
                return;
            }
        }
    }

    // The stream waits corked until its thread runs, so no request comes before anyone answers.
    void uncork() {
        // Dropping the reference does not cancel the operation; the uncork still goes through as
        // the loop runs.
        if (pa_operation* op = pa_.stream_cork(stream_, 0, nullptr, nullptr)) pa_.operation_unref(op);
    }

    static void on_writable(pa_stream* stream, std::size_t bytes, void* self) {
        static_cast<PulseOutputStream*>(self)->write(stream, bytes);
    }

    void write(pa_stream* stream, std::size_t bytes) {
        // pa_stream_writable_size returns -1 as a size_t on error, which would otherwise pass for
        // a huge request.
        if (!running_ || bytes == static_cast<std::size_t>(-1)) return;
        const std::size_t samples = static_cast<std::size_t>(period_) * params_.channels;
        // Only whole periods are written: a request for 10000 bytes with periods of 3840 runs the
        // callback twice and leaves 2320 unfilled. Testing stop_ on each pass keeps the destructor
        // from waiting for the whole request.
        while (bytes >= period_bytes_ && !stop_.load(std::memory_order_relaxed)) {
            const Instant now = std::chrono::steady_clock::now();
            pa_usec_t latency = 0;
            int negative = 0;
            // The call fails until the first timing data has arrived, and the latency can come out
            // negative; both count as 0, so the play time handed over is never before `now`.
            if (pa_.stream_get_latency(stream, &latency, &negative) < 0 || negative) latency = 0;
            data_(SampleBuffer{storage_.data(), samples, params_.format},
                  OutputTimes{now, now + std::chrono::microseconds(latency)});
            // With no free function given, libpulse copies the data, so storage_ can be refilled
            // on the next pass.
            if (pa_.stream_write(stream, storage_.data(), period_bytes_, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            bytes -= period_bytes_;
        }
    }

    const PulseApi& pa_;
    StreamParams params_;
    std::uint32_t period_;
    // Declared before storage_, whose size is computed from it during construction.
    std::size_t period_bytes_;
    OutputCallback data_;
    ErrorCallback error_;
    // Doubles rather than bytes, so the buffer is aligned for each of the accepted sample formats.
    std::vector<double> storage_;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool running_ = false;  // the stream's thread answers the server's requests
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

std::expected<StreamBox, std::string> build_pulse_output_stream(const StreamParams& params, OutputCallback& data,
                                                                ErrorCallback& error) {
    auto format = playback_format(params.format);
    if (!format) return std::unexpected(format.error());
    // These bounds also make the later narrowing of the channel count to 8 bits lossless.
    if (params.channels < 1 || params.channels > PA_CHANNELS_MAX || params.sample_rate < 1 || params.sample_rate > PA_RATE_MAX)
        return std::unexpected(std::string("the sound server does not play this stream configuration"));
    auto api = pulse_api();
    if (!api) return std::unexpected(api.error());
    // Without a requested size a period lasts 10 ms but has at least 64 frames: 48000 Hz gives
    // 480, while 4000 Hz would give 40 and gets 64.
    const std::uint32_t period = params.buffer.value_or(std::max<std::uint32_t>(params.sample_rate / 100, 64));
    auto stream = std::make_unique<PulseOutputStream>(**api, params, period);
    if (auto connected = stream->connect(*format); !connected) return std::unexpected(connected.error());
    stream->take_callbacks(data, error);
    // Still corked and without a thread: nothing sounds until play() is called.
    return stream;
}

}  // namespace daw::engine
