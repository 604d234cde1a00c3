/*
 * Records from a PulseAudio source and delivers the sound as an input stream.
 * `build_pulse_input_stream` opens a `PulseRecorder` and gives it to a `PulseInputStream`, whose
 * thread reads one fragment at a time and passes it to the data callback with an estimated capture
 * time. The client library is loaded on first use through a table of function pointers, and the
 * recorder's calls go through that table. Opening a recorder must succeed before any other
 * recorder call reaches the library.
 */
#include "engine/pulse_capture.hpp"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/thread_name.hpp"
#include "engine/library_symbols.hpp"

namespace daw::engine {
namespace {

// The sound server's client library and the dozen it pulls in are opened at the first capture
// rather than by the loader at start: most runs never record the PC's sound, and every library
// loaded at start slows the start and each library opened after it.
struct PulseFunctions {
    // Taking the types from the library's headers keeps each pointer in step with its declaration,
    // and `decltype` alone creates no link dependency.
    decltype(&::pa_simple_new) simple_new = nullptr;
    decltype(&::pa_simple_free) simple_free = nullptr;
    decltype(&::pa_simple_read) simple_read = nullptr;
    decltype(&::pa_simple_get_latency) simple_get_latency = nullptr;
    decltype(&::pa_strerror) strerror = nullptr;
    decltype(&::pa_sample_spec_valid) sample_spec_valid = nullptr;
    decltype(&::pa_frame_size) frame_size = nullptr;
};

// Opened once per process; an error is the loader's reason, given again to every later call.
std::expected<const PulseFunctions*, std::string> pulse_functions() {
    static std::once_flag once;
    static PulseFunctions functions;
    static std::string error;
    // Threads that arrive during the first load wait for it. Afterwards `functions` and `error` no
    // longer change, so they are read without a lock.
    std::call_once(once, [] {
        // The handle is never closed, because the pointers must stay valid for the rest of the
        // process. `RTLD_NOW` makes unresolved symbols fail here instead of in the middle of a
        // recording.
        void* library = dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* why = dlerror();
            error = std::string("the sound server library could not be loaded: ") + (why ? why : "unknown error");
            return;
        }
        // Filled separately and copied only when every lookup succeeded, so `functions` is never
        // partly set.
        PulseFunctions found;
        if (look_up(library, "pa_simple_new", found.simple_new) && look_up(library, "pa_simple_free", found.simple_free) &&
            look_up(library, "pa_simple_read", found.simple_read) &&
            look_up(library, "pa_simple_get_latency", found.simple_get_latency) &&
            look_up(library, "pa_strerror", found.strerror) &&
            look_up(library, "pa_sample_spec_valid", found.sample_spec_valid) &&
            look_up(library, "pa_frame_size", found.frame_size)) {
            functions = found;
            return;
        }
        const char* why = dlerror();
        error = std::string("the sound server library could not be loaded: ") + (why ? why : "a function is missing");
    });
    // An empty text means success; both failure paths store a non-empty one.
    if (!error.empty()) return std::unexpected(error);
    return &functions;
}

// Only called on a recorder that was opened, so after the library loaded.
const PulseFunctions& pulse() { return **pulse_functions(); }

// The NE formats use the machine's own byte order, so samples need no swapping. U16 ends in the
// error, as PulseAudio has no unsigned 16-bit format.
std::expected<pa_sample_format_t, std::string> pulse_format(SampleFormat format) {
    switch (format) {
        case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
        case SampleFormat::I16: return PA_SAMPLE_S16NE;
        case SampleFormat::I32: return PA_SAMPLE_S32NE;
        case SampleFormat::U8: return PA_SAMPLE_U8;
        default: return std::unexpected(std::string("the sound server does not record this sample format"));
    }
}

// Owns the recorder and the thread that reads it. A read error is reported once and ends the
// thread, after which no more data arrives.
class PulseInputStream final : public Stream {
public:
    PulseInputStream(PulseRecorder recorder, StreamParams params, std::uint32_t fragment, InputCallback data,
                     ErrorCallback error)
        : recorder_(std::move(recorder)),
          params_(params),
          fragment_(fragment),
          data_(std::move(data)),
          error_(std::move(error)),
          storage_((static_cast<std::size_t>(fragment) * params.channels * sample_bytes(params.format)) / sizeof(double) + 1) {}

    // The callbacks are cleared only after the join, since the thread may still be using them. A
    // read in progress is not interrupted, so this can wait until that read returns. It must not
    // run on the stream's own thread, which cannot join itself.
    ~PulseInputStream() override {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        data_ = nullptr;
        error_ = nullptr;
    }

    std::expected<void, std::string> play() override {
        return start_stream_thread(thread_, [this] { run(); });
    }

private:
    void run() {
        core::set_current_thread_name("daw-pulse-stream");
        const std::size_t samples = static_cast<std::size_t>(fragment_) * params_.channels;
        const std::size_t bytes = samples * sample_bytes(params_.format);
        while (!stop_.load()) {
            // The read blocks until the whole fragment has arrived, so the sound server sets the
            // pace of this loop and no sleep is needed.
            if (auto ok = recorder_.read(storage_.data(), bytes); !ok) {
                if (error_) error_(ok.error());
                return;
            }
            const Instant now = std::chrono::steady_clock::now();
            // Estimates the age of the fragment's first frame: its own length plus what the server
            // still holds. With 480 and 240 frames at 48000 Hz, capture lies 15 ms before now.
            const double behind = static_cast<double>(fragment_ + recorder_.latency_frames()) / params_.sample_rate;
            // The buffer points into `storage_`, which the next read overwrites, so the callback
            // must copy what it wants to keep.
            data_(ConstSampleBuffer{storage_.data(), samples, params_.format},
                  InputTimes{now, now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                            std::chrono::duration<double>(behind))});
        }
    }

    PulseRecorder recorder_;
    StreamParams params_;
    std::uint32_t fragment_;
    InputCallback data_;
    ErrorCallback error_;
    // Made of doubles so that the memory is aligned for every sample format; the extra element
    // covers the division's remainder. 480 stereo float frames take 3840 bytes, which gives 481
    // doubles.
    std::vector<double> storage_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

// The format is checked before the library is loaded, so an unsupported one fails without touching
// the sound server.
std::expected<PulseRecorder, std::string> PulseRecorder::open(const char* source, std::uint32_t rate,
                                                              std::uint16_t channels, SampleFormat format,
                                                              std::uint32_t fragment_frames) {
    auto pa_format = pulse_format(format);
    if (!pa_format) return std::unexpected(pa_format.error());
    auto loaded = pulse_functions();
    if (!loaded) return std::unexpected(loaded.error());
    const PulseFunctions& pa = **loaded;
    const pa_sample_spec spec{*pa_format, rate, static_cast<std::uint8_t>(channels)};
    // Catches rates and channel counts the library rejects, before the frame size is computed from
    // them.
    if (!pa.sample_spec_valid(&spec)) return std::unexpected(std::string(pa.strerror(PA_ERR_INVALID)));
    pa_buffer_attr attr{};
    // The value -1 leaves a field to the server. Only `fragsize` is chosen here: it asks for
    // delivery in pieces of the size the caller reads, for example 480 stereo float frames as 3840
    // bytes, instead of a larger default that would add delay.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(fragment_frames * pa.frame_size(&spec));
    int error = 0;
    // The first null selects the default server; a null `source` would select its default source.
    pa_simple* simple =
        pa.simple_new(nullptr, "Sonavel", PA_STREAM_RECORD, source, "PC sound", &spec, nullptr, &attr, &error);
    if (simple == nullptr) return std::unexpected(std::string(pa.strerror(error)));
    return PulseRecorder(simple, rate);
}

// Leaves the other recorder with a null handle, so the connection is freed exactly once.
PulseRecorder::PulseRecorder(PulseRecorder&& other) noexcept
    : simple_(std::exchange(other.simple_, nullptr)), rate_(other.rate_) {}

PulseRecorder& PulseRecorder::operator=(PulseRecorder&& other) noexcept {
    if (this != &other) {
        if (simple_ != nullptr) pulse().simple_free(simple_);
        simple_ = std::exchange(other.simple_, nullptr);
        rate_ = other.rate_;
    }
    return *this;
}

// The null check also guards `pulse()`, which dereferences the load result: a non-null handle
// exists only if loading succeeded.
PulseRecorder::~PulseRecorder() {
    if (simple_ != nullptr) pulse().simple_free(simple_);
}

std::expected<void, std::string> PulseRecorder::read(void* data, std::size_t bytes) {
    int error = 0;
    if (pulse().simple_read(simple_, data, bytes, &error) < 0) return std::unexpected(std::string(pulse().strerror(error)));
    return {};
}

// A failed query counts as 0, so the capture time then allows for the fragment alone. Multiplying
// before dividing keeps the precision: 10000 microseconds at 48000 Hz give 480 frames.
std::uint64_t PulseRecorder::latency_frames() const {
    int error = 0;
    const pa_usec_t usec = pulse().simple_get_latency(simple_, &error);
    if (usec == static_cast<pa_usec_t>(-1)) return 0;
    return usec * rate_ / 1000000;
}

std::expected<StreamBox, std::string> build_pulse_input_stream(const char* source, const StreamParams& params,
                                                               InputCallback data, ErrorCallback error) {
    // Without a requested size a fragment lasts 10 ms but has at least 64 frames: 480 at 48000 Hz,
    // and 64 rather than 40 at 4000 Hz. Recorder and stream get the same value, so each read
    // matches one delivered fragment.
    const std::uint32_t fragment = params.buffer.value_or(std::max<std::uint32_t>(params.sample_rate / 100, 64));
    auto recorder = PulseRecorder::open(source, params.sample_rate, params.channels, params.format, fragment);
    if (!recorder) return std::unexpected(recorder.error());
    return std::make_unique<PulseInputStream>(std::move(*recorder), params, fragment, std::move(data), std::move(error));
}

}  // namespace daw::engine
