/*
 * Simulates audio devices inside the process: streams run their callbacks from a thread of their
 * own with no sound card behind them. The host makes one probe per device, shared by all streams
 * built on that device; streams report counts, parameters and played samples to it and take stalls
 * and errors from it. An output buffer goes from the callback to the probe and, if a path was
 * given, into a WAV file, while an input buffer goes from the source to the callback. Errors set
 * in the specs replace the normal result of the matching step. Building a stream starts nothing;
 * its thread begins with play.
 */
#include "engine/null_backend.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/thread_name.hpp"
#include "graph/wav_writer.hpp"

namespace daw::engine {
namespace {

// Maps integer samples to -1 up to just below 1: I16 16384 gives 0.5, and the unsigned formats are
// first shifted so that their midpoint gives 0.
float sample_as_float(ConstSampleBuffer buffer, std::size_t i) {
    switch (buffer.format) {
        case SampleFormat::F32: return buffer.as<float>()[i];
        case SampleFormat::F64: return static_cast<float>(buffer.as<double>()[i]);
        case SampleFormat::I16: return static_cast<float>(buffer.as<std::int16_t>()[i]) / 32768.0f;
        case SampleFormat::U16: return (static_cast<float>(buffer.as<std::uint16_t>()[i]) - 32768.0f) / 32768.0f;
        // Both formats are read as 32-bit words over the full 32-bit range, so 1073741824 gives
        // 0.5. Dividing as double avoids rounding the integer before the scaling.
        case SampleFormat::I32:
        case SampleFormat::I24: return static_cast<float>(static_cast<double>(buffer.as<std::int32_t>()[i]) / 2147483648.0);
        case SampleFormat::U8: return (static_cast<float>(buffer.as<std::uint8_t>()[i]) - 128.0f) / 128.0f;
    }
    return 0.0f;
}

// Unsigned formats are silent at their midpoint; zero bytes there would mean full negative level.
// For the signed and float formats zero bytes are zero.
void fill_silence(SampleBuffer buffer) {
    const std::size_t bytes = buffer.samples * sample_bytes(buffer.format);
    switch (buffer.format) {
        case SampleFormat::U16:
            std::ranges::fill(buffer.as<std::uint16_t>(), std::uint16_t{32768});
            break;
        case SampleFormat::U8:
            std::ranges::fill(buffer.as<std::uint8_t>(), std::uint8_t{128});
            break;
        default:
            std::memset(buffer.data, 0, bytes);
    }
}

// Storage for one buffer of any format, aligned for the widest sample.
struct RawBuffer {
    std::vector<double> storage;
    SampleBuffer view(std::size_t samples, SampleFormat format) {
        // Rounds the bytes up to whole doubles and adds a spare one, so even an empty buffer has
        // storage: 6 bytes give (6 + 7) / 8 + 1 = 2 doubles. Another call may move the storage and
        // leave an earlier view dangling.
        storage.assign((samples * sample_bytes(format) + sizeof(double) - 1) / sizeof(double) + 1, 0.0);
        return {storage.data(), samples, format};
    }
};

// Serves one direction: the device passes either an output or an input callback, and run picks its
// branch by which one is set.
class NullStream final : public Stream {
public:
    NullStream(std::shared_ptr<NullProbe> probe, StreamParams params, std::uint32_t buffer_frames, NullPace pace,
               std::optional<std::chrono::nanoseconds> delay, OutputCallback output, InputCallback input,
               std::function<void(SampleBuffer, std::uint16_t, std::uint64_t)> source, ErrorCallback error,
               std::optional<std::filesystem::path> output_file)
        : probe_(std::move(probe)),
          params_(params),
          frames_(std::max<std::uint32_t>(buffer_frames, 1)),
          pace_(pace),
          delay_(delay),
          output_(std::move(output)),
          input_(std::move(input)),
          source_(std::move(source)),
          error_(std::move(error)) {
        probe_->streams_alive.fetch_add(1);
        // Sized once for the stream's life: 512 frames of 2 channels make 1024 samples. The view
        // points into raw_, which is not resized afterwards.
        buffer_view_ = raw_.view(static_cast<std::size_t>(frames_) * params_.channels, params_.format);
        if (output_file && output_) {
            // Only output streams record. If the file cannot be created the stream still works,
            // just without a recording.
            auto writer = graph::WavWriter::create(*output_file, ".orvo-null-audio-", params_.channels, params_.sample_rate,
                                                   graph::RenderFormat::Float32);
            if (writer) {
                writer_.emplace(std::move(*writer));
                // Allocated here so that run can convert each buffer without allocating.
                as_float_.resize(buffer_view_.samples);
            } else {
                report_unwritten(writer.error());
            }
        }
    }

    ~NullStream() override {
        // The thread uses the writer, the buffers and the callbacks without a lock, so it must
        // have ended before any of them is touched here.
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        if (writer_)
            if (auto finished = writer_->finish(); !finished) unwritten_ = finished.error();
        // Reports a write failure that run stored as well as one from finishing the file just now.
        if (unwritten_) report_unwritten(*unwritten_);
        // The callbacks go before the stream counts as gone.
        output_ = nullptr;
        input_ = nullptr;
        error_ = nullptr;
        // Comes last, so whoever sees the count fall knows that the callbacks and all they
        // captured have been released.
        probe_->streams_alive.fetch_sub(1);
    }

    std::expected<void, std::string> play() override {
        return start_stream_thread(thread_, [this] { run(); });
    }

private:
    // A recording asked for and not made is said, not left for its reader to find missing.
    static void report_unwritten(const graph::WavError& error) {
        const std::string line = "the null device's recording was not written: " + error.message() + "\n";
        std::fputs(line.c_str(), stderr);
    }

    void run() {
        core::set_current_thread_name("daw-null-stream");
        // Paced like a device, it is scheduled like one, so its timings stand for a device's. A
        // fast stream never sleeps: at real-time priority it would starve its core.
        if (pace_ == NullPace::RealTime) (void)request_realtime_scheduling();
        // The time one buffer lasts: 480 frames at 48000 Hz give 10 ms.
        const auto period = std::chrono::round<std::chrono::nanoseconds>(
            std::chrono::duration<double>(static_cast<double>(frames_) / std::max<std::uint32_t>(params_.sample_rate, 1)));
        // Without a delay of its own the device claims one buffer period of latency.
        const auto delay = delay_.value_or(period);
        auto next = std::chrono::steady_clock::now();
        // An error raised before this stream opened was meant for the streams open then.
        std::uint64_t error_seen = probe_->error_generation();
        std::uint64_t frame = 0;
        while (!stop_.load()) {
            // Checked before the stall, so a stalled stream still passes on errors.
            if (auto text = probe_->take_error(error_seen); text && error_) error_(*text);
            if (probe_->stalled.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                // Moving the deadline along while stalled prevents a burst of catch-up callbacks
                // on resuming.
                next = std::chrono::steady_clock::now();
                continue;
            }
            const Instant now = std::chrono::steady_clock::now();
            probe_->last_buffer_samples.store(static_cast<std::uint32_t>(buffer_view_.samples));
            if (output_) {
                // Samples the callback leaves untouched are then silent instead of repeating the
                // previous buffer.
                fill_silence(buffer_view_);
                // The buffer is stamped as heard later than the callback by the delay; an input
                // buffer is stamped as captured earlier by it.
                output_(buffer_view_, OutputTimes{now, now + delay});
                probe_->output_callbacks.fetch_add(1);
                const ConstSampleBuffer played{buffer_view_.data, buffer_view_.samples, buffer_view_.format};
                probe_->append_output(played);
                if (writer_) {
                    for (std::size_t i = 0; i < played.samples; ++i) as_float_[i] = sample_as_float(played, i);
                    if (auto written = writer_->write_interleaved(as_float_.data(), frames_); !written) {
                        // The first failed write ends the recording but not the stream; the error
                        // is kept for the destructor to report.
                        unwritten_ = written.error();
                        writer_.reset();
                    }
                }
            } else if (input_) {
                fill_silence(buffer_view_);
                // The source gets the number of the buffer's first frame, so 256-frame buffers
                // bring 0, 256, 512. Without a source the input stays silent.
                if (source_) source_(buffer_view_, params_.channels, frame);
                input_(ConstSampleBuffer{buffer_view_.data, buffer_view_.samples, buffer_view_.format},
                       InputTimes{now, now - delay});
                probe_->input_callbacks.fetch_add(1);
            }
            // A stalled pass skips this, so frame numbers continue without a gap after a stall.
            frame += frames_;
            if (pace_ == NullPace::RealTime) {
                // Counted from the previous deadline, not from now, so late wake-ups and slow
                // callbacks do not add up to drift. After an overrun the sleep returns at once
                // until the stream has caught up.
                next += period;
                std::this_thread::sleep_until(next);
            } else {
                std::this_thread::yield();
            }
        }
    }

    std::shared_ptr<NullProbe> probe_;
    StreamParams params_;
    // At least 1, so that the frame counter always advances.
    std::uint32_t frames_;
    NullPace pace_;
    std::optional<std::chrono::nanoseconds> delay_;
    OutputCallback output_;
    InputCallback input_;
    std::function<void(SampleBuffer, std::uint16_t, std::uint64_t)> source_;
    ErrorCallback error_;
    RawBuffer raw_;
    SampleBuffer buffer_view_;
    std::optional<graph::WavWriter> writer_;
    // Why the recording is incomplete, if it is; written by the thread and read after the join.
    std::optional<graph::WavError> unwritten_;
    std::vector<float> as_float_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Answers queries straight from its spec and hands its probe to each stream it builds.
class NullDevice final : public Device {
public:
    NullDevice(NullDeviceSpec spec, std::shared_ptr<NullProbe> probe, NullPace pace,
               std::optional<std::filesystem::path> output_file)
        : spec_(std::move(spec)), probe_(std::move(probe)), pace_(pace), output_file_(std::move(output_file)) {}

    std::expected<std::string, std::string> name() const override {
        if (spec_.name_error) return std::unexpected(*spec_.name_error);
        return spec_.name;
    }
    std::expected<StreamConfig, std::string> default_config(Direction direction) const override {
        // A direction without a default configuration is reported as an error, not as an empty
        // result.
        const auto& config = direction == Direction::Output ? spec_.default_output : spec_.default_input;
        if (!config) return std::unexpected(std::string("the device has no default configuration"));
        return *config;
    }
    std::expected<std::vector<ConfigRange>, std::string> supported_configs(Direction direction) const override {
        const auto& error = direction == Direction::Output ? spec_.output_query_error : spec_.input_query_error;
        if (error) return std::unexpected(*error);
        return direction == Direction::Output ? spec_.output_ranges : spec_.input_ranges;
    }
    std::expected<StreamBox, std::string> build_output_stream(const StreamParams& params, OutputCallback data,
                                                              ErrorCallback error) override {
        // The null input callback is what makes this an output stream; the input builders below
        // pass a null output instead.
        return build(params, std::move(data), nullptr, std::move(error), spec_.output_delay);
    }
    std::expected<StreamBox, std::string> build_input_stream(const StreamParams& params, InputCallback data,
                                                             ErrorCallback error) override {
        return build(params, nullptr, std::move(data), std::move(error), spec_.input_delay);
    }
    // Fed by the same source and delay as an input stream; it does not carry what the output
    // streams play.
    std::expected<StreamBox, std::string> build_loopback_stream(const StreamParams& params, InputCallback data,
                                                                ErrorCallback error) override {
        return build(params, nullptr, std::move(data), std::move(error), spec_.input_delay);
    }

private:
    std::expected<StreamBox, std::string> build(const StreamParams& params, OutputCallback output, InputCallback input,
                                                ErrorCallback error, std::optional<std::chrono::nanoseconds> delay) {
        // Checks come before the probe is touched, so it records and counts accepted requests
        // only. Of the parameters, just zero channels or a zero rate is refused here.
        if (spec_.build_error) return std::unexpected(*spec_.build_error);
        if (params.channels == 0 || params.sample_rate == 0) {
            return std::unexpected(std::string("the stream configuration is not supported"));
        }
        probe_->record(params);
        probe_->streams_built.fetch_add(1);
        // A request without a buffer size gets the device's default number of frames.
        auto stream = std::make_unique<NullStream>(probe_, params, params.buffer.value_or(spec_.default_buffer_frames),
                                                   pace_, delay, std::move(output), std::move(input),
                                                   spec_.input_source, std::move(error), output_file_);
        if (spec_.play_error) {
            // A device that builds but refuses to start: the failure comes from play().
            class Refusing final : public Stream {
            public:
                Refusing(StreamBox inner, std::string text) : inner_(std::move(inner)), text_(std::move(text)) {}
                std::expected<void, std::string> play() override { return std::unexpected(text_); }

            private:
                // Owning the built stream keeps it counted as alive while the caller holds the
                // wrapper; its play is not called, so its thread never starts.
                StreamBox inner_;
                std::string text_;
            };
            return std::make_unique<Refusing>(std::move(stream), *spec_.play_error);
        }
        return stream;
    }

    NullDeviceSpec spec_;
    std::shared_ptr<NullProbe> probe_;
    NullPace pace_;
    std::optional<std::filesystem::path> output_file_;
};

}  // namespace

// Sets how many samples to keep and drops those gathered so far, so a new measurement starts
// empty.
void NullProbe::keep_output(std::size_t keep_samples) {
    std::lock_guard lock(mutex_);
    keep_ = keep_samples;
    output_.clear();
}

// Returns a copy taken under the lock, because a running stream may be appending at the same time.
std::vector<float> NullProbe::output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

StreamParams NullProbe::last_params() const {
    std::lock_guard lock(mutex_);
    return params_;
}

// The growing generation number lets each stream notice the error once by itself, with no list of
// streams to notify.
void NullProbe::raise_error(std::string text) {
    std::lock_guard lock(mutex_);
    error_text_ = std::move(text);
    ++error_generation_;
}

void NullProbe::record(const StreamParams& params) {
    std::lock_guard lock(mutex_);
    params_ = params;
}

void NullProbe::append_output(ConstSampleBuffer buffer) {
    std::lock_guard lock(mutex_);
    // Keeps the earliest samples and ignores the rest: with a limit of 1000 and buffers of 512,
    // the first adds 512, the second 488 and later ones nothing.
    for (std::size_t i = 0; i < buffer.samples && output_.size() < keep_; ++i) {
        output_.push_back(sample_as_float(buffer, i));
    }
}

std::optional<std::string> NullProbe::take_error(std::uint64_t& seen_generation) const {
    std::lock_guard lock(mutex_);
    // Each caller keeps its own seen number. If that is 2 and the generation is 4, the caller gets
    // one error, the latest text, and moves to 4; the text in between is lost to it.
    if (error_generation_ == seen_generation) return std::nullopt;
    seen_generation = error_generation_;
    return error_text_;
}

std::uint64_t NullProbe::error_generation() const {
    std::lock_guard lock(mutex_);
    return error_generation_;
}

// Probes and devices are added in pairs, so the same index in both lists belongs together.
NullHost::NullHost(NullHostSpec spec) : spec_(std::move(spec)) {
    for (const auto& device : spec_.devices) {
        auto probe = std::make_shared<NullProbe>();
        probes_.push_back(probe);
        devices_.push_back(std::make_shared<NullDevice>(device, probe, spec_.pace, spec_.output_file));
    }
}

std::expected<std::vector<SharedDevice>, std::string> NullHost::devices() {
    // Counted before the error check, so failed enumerations count too.
    enumerations_.fetch_add(1);
    if (spec_.enumeration_error) return std::unexpected(*spec_.enumeration_error);
    return devices_;
}

SharedDevice NullHost::default_output_device() {
    // An index past the device list is treated like no default at all: both give null.
    if (!spec_.default_output || *spec_.default_output >= devices_.size()) return nullptr;
    return devices_[*spec_.default_output];
}

SharedDevice NullHost::default_input_device() {
    if (!spec_.default_input || *spec_.default_input >= devices_.size()) return nullptr;
    return devices_[*spec_.default_input];
}

// Describes a device that works without further setup: stereo F32 at 48000 Hz by default, and for
// each direction four ranges, one or two channels in F32 or I16.
NullDeviceSpec plain_null_device(std::string name) {
    NullDeviceSpec spec;
    spec.name = std::move(name);
    spec.default_output = StreamConfig{2, 48000, BufferRange{16, 65536}, SampleFormat::F32};
    spec.default_input = spec.default_output;
    for (std::uint16_t channels : {1, 2}) {
        for (SampleFormat format : {SampleFormat::F32, SampleFormat::I16}) {
            const ConfigRange range{channels, 8000, 384000, BufferRange{16, 65536}, format};
            spec.output_ranges.push_back(range);
            spec.input_ranges.push_back(range);
        }
    }
    return spec;
}

// The single device at index 0 is the default for both directions. The recording path applies to
// each output stream built on it.
std::shared_ptr<NullHost> make_null_host(NullPace pace, std::optional<std::filesystem::path> output_file) {
    NullHostSpec spec;
    spec.devices.push_back(plain_null_device("Null audio device"));
    spec.default_output = 0;
    spec.default_input = 0;
    spec.pace = pace;
    spec.output_file = std::move(output_file);
    return std::make_shared<NullHost>(std::move(spec));
}

}  // namespace daw::engine
