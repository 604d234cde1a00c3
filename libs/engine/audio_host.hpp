#pragma once
// The audio device layer: hosts enumerate devices; a device reports its name, default and
// supported configurations and builds typed input and output streams. A stream runs on a thread
// of its own and calls the program's data callback once per device buffer (interleaved samples of
// the stream's format, with the callback's timestamps) and its error callback on stream errors.
// Errors are the backend's own texts.
//
// Backends: ALSA (which also reaches PipeWire and PulseAudio through their ALSA plug-ins) and a
// null backend that needs no sound hardware. `default_host` is ALSA unless the environment
// variable DAW_AUDIO_HOST is "null"; tests install a null host of their own with `set_default_host`.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace daw::engine {

enum class SampleFormat { U8, I16, U16, I24, I32, F32, F64 };
std::string_view sample_format_name(SampleFormat format);  // "f32", "i16", ...
std::size_t sample_bytes(SampleFormat format);

enum class Direction { Input, Output };

struct BufferRange {
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    bool operator==(const BufferRange&) const = default;
};

// One concrete stream configuration; the buffer range is absent when the device does not know it.
struct StreamConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::optional<BufferRange> buffer_range;
    SampleFormat format = SampleFormat::F32;
    bool operator==(const StreamConfig&) const = default;
};

// A range of configurations: one channel count and format over a range of rates.
struct ConfigRange {
    std::uint16_t channels = 0;
    std::uint32_t min_rate = 0;
    std::uint32_t max_rate = 0;
    std::optional<BufferRange> buffer_range;
    SampleFormat format = SampleFormat::F32;
    bool operator==(const ConfigRange&) const = default;
    StreamConfig at_rate(std::uint32_t rate) const { return {channels, rate, buffer_range, format}; }
};

// Absent: the device's default buffer size.
using BufferFrames = std::optional<std::uint32_t>;

struct StreamParams {
    std::uint16_t channels = 2;
    std::uint32_t sample_rate = 48000;
    BufferFrames buffer;
    SampleFormat format = SampleFormat::F32;
};

using Instant = std::chrono::steady_clock::time_point;

// Output: when the callback ran and when its first frame reaches the speaker.
struct OutputTimes {
    Instant callback;
    Instant playback;
};
// Input: when the callback ran and when its first frame was captured.
struct InputTimes {
    Instant callback;
    Instant capture;
};

// An interleaved buffer of `samples` values of `format`.
struct SampleBuffer {
    void* data = nullptr;
    std::size_t samples = 0;
    SampleFormat format = SampleFormat::F32;
    template <class T>
    std::span<T> as() const {
        return {static_cast<T*>(data), samples};
    }
};
struct ConstSampleBuffer {
    const void* data = nullptr;
    std::size_t samples = 0;
    SampleFormat format = SampleFormat::F32;
    template <class T>
    std::span<const T> as() const {
        return {static_cast<const T*>(data), samples};
    }
};

// Callbacks run on the stream's thread; they are released with the stream, after its last call.
using OutputCallback = std::move_only_function<void(SampleBuffer, const OutputTimes&)>;
using InputCallback = std::move_only_function<void(ConstSampleBuffer, const InputTimes&)>;
using ErrorCallback = std::move_only_function<void(std::string_view)>;

class Stream {
public:
    virtual ~Stream() = default;  // stops the device, ends the stream's thread, releases the callbacks
    virtual std::expected<void, std::string> play() = 0;
};
using StreamBox = std::unique_ptr<Stream>;

// Starts a stream's thread unless it runs already; a thread the system refuses is the stream's error.
std::expected<void, std::string> start_stream_thread(std::thread& thread, std::move_only_function<void()> run);

class Device {
public:
    virtual ~Device() = default;
    virtual std::expected<std::string, std::string> name() const = 0;
    // An error means the device has no default configuration in that direction.
    virtual std::expected<StreamConfig, std::string> default_config(Direction direction) const = 0;
    virtual std::expected<std::vector<ConfigRange>, std::string> supported_configs(Direction direction) const = 0;
    virtual std::expected<StreamBox, std::string> build_output_stream(const StreamParams& params, OutputCallback data,
                                                                      ErrorCallback error) = 0;
    virtual std::expected<StreamBox, std::string> build_input_stream(const StreamParams& params, InputCallback data,
                                                                     ErrorCallback error) = 0;
    // Records what this output device plays (its default output configuration's channels).
    virtual std::expected<StreamBox, std::string> build_loopback_stream(const StreamParams& params, InputCallback data,
                                                                        ErrorCallback error);
};
using SharedDevice = std::shared_ptr<Device>;

class Host {
public:
    virtual ~Host() = default;
    virtual std::string_view name() const = 0;
    virtual std::expected<std::vector<SharedDevice>, std::string> devices() = 0;
    virtual SharedDevice default_output_device() = 0;  // null when there is none
    virtual SharedDevice default_input_device() = 0;
    // Names of the drivers of the process-wide low-latency driver host; none on this platform.
    virtual std::vector<std::string> driver_names() { return {}; }
};
using SharedHost = std::shared_ptr<Host>;

enum class HostChoice { Alsa, Null };
// What a DAW_AUDIO_HOST value asks for, read without regard to case and blanks ("NULL " is the
// null host; empty is ALSA); a value still not understood is refused with the values allowed.
std::expected<HostChoice, std::string> host_choice(std::string_view setting);
// The refusal of the environment's DAW_AUDIO_HOST, when it is set to a value not understood.
std::optional<std::string> host_setting_problem();

// The host that device lists and streams use: the one installed by `set_default_host`, else the
// one DAW_AUDIO_HOST chooses (ALSA when it is not set); a value not understood gives a host with
// no devices whose listing is that refusal.
SharedHost default_host();
// Replaces the process's host (null restores the environment's choice).
void set_default_host(SharedHost host);

SharedHost make_alsa_host();
// Asks for real-time scheduling (SCHED_FIFO) of the calling thread, as every ALSA stream thread
// does when it starts; true when granted. A refusal (no privilege, no real-time allowance) leaves
// the thread as it was.
bool request_realtime_scheduling() noexcept;
// One ALSA PCM by its name ("default", "hw:CARD=...", "null"), offering both directions.
SharedDevice alsa_device(std::string pcm_name);

}  // namespace daw::engine
