#include "engine/pulse_capture.hpp"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "core/thread_name.hpp"

namespace daw::engine {
namespace {

std::expected<pa_sample_format_t, std::string> pulse_format(SampleFormat format) {
    switch (format) {
        case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
        case SampleFormat::I16: return PA_SAMPLE_S16NE;
        case SampleFormat::I32: return PA_SAMPLE_S32NE;
        case SampleFormat::U8: return PA_SAMPLE_U8;
        default: return std::unexpected(std::string("the sound server does not record this sample format"));
    }
}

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
            if (auto ok = recorder_.read(storage_.data(), bytes); !ok) {
                if (error_) error_(ok.error());
                return;
            }
            const Instant now = std::chrono::steady_clock::now();
            const double behind = static_cast<double>(fragment_ + recorder_.latency_frames()) / params_.sample_rate;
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
    std::vector<double> storage_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

std::expected<PulseRecorder, std::string> PulseRecorder::open(const char* source, std::uint32_t rate,
                                                              std::uint16_t channels, SampleFormat format,
                                                              std::uint32_t fragment_frames) {
    auto pa_format = pulse_format(format);
    if (!pa_format) return std::unexpected(pa_format.error());
    const pa_sample_spec spec{*pa_format, rate, static_cast<std::uint8_t>(channels)};
    if (!pa_sample_spec_valid(&spec)) return std::unexpected(std::string(pa_strerror(PA_ERR_INVALID)));
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(fragment_frames * pa_frame_size(&spec));
    int error = 0;
    pa_simple* simple =
        pa_simple_new(nullptr, "Sonavel", PA_STREAM_RECORD, source, "PC sound", &spec, nullptr, &attr, &error);
    if (simple == nullptr) return std::unexpected(std::string(pa_strerror(error)));
    return PulseRecorder(simple, rate);
}

PulseRecorder::PulseRecorder(PulseRecorder&& other) noexcept
    : simple_(std::exchange(other.simple_, nullptr)), rate_(other.rate_) {}

PulseRecorder& PulseRecorder::operator=(PulseRecorder&& other) noexcept {
    if (this != &other) {
        if (simple_ != nullptr) pa_simple_free(simple_);
        simple_ = std::exchange(other.simple_, nullptr);
        rate_ = other.rate_;
    }
    return *this;
}

PulseRecorder::~PulseRecorder() {
    if (simple_ != nullptr) pa_simple_free(simple_);
}

std::expected<void, std::string> PulseRecorder::read(void* data, std::size_t bytes) {
    int error = 0;
    if (pa_simple_read(simple_, data, bytes, &error) < 0) return std::unexpected(std::string(pa_strerror(error)));
    return {};
}

std::uint64_t PulseRecorder::latency_frames() const {
    int error = 0;
    const pa_usec_t usec = pa_simple_get_latency(simple_, &error);
    if (usec == static_cast<pa_usec_t>(-1)) return 0;
    return usec * rate_ / 1000000;
}

std::expected<StreamBox, std::string> build_pulse_input_stream(const char* source, const StreamParams& params,
                                                               InputCallback data, ErrorCallback error) {
    const std::uint32_t fragment = params.buffer.value_or(std::max<std::uint32_t>(params.sample_rate / 100, 64));
    auto recorder = PulseRecorder::open(source, params.sample_rate, params.channels, params.format, fragment);
    if (!recorder) return std::unexpected(recorder.error());
    return std::make_unique<PulseInputStream>(std::move(*recorder), params, fragment, std::move(data), std::move(error));
}

}  // namespace daw::engine
