#pragma once
// The null audio host: devices described in memory, streams that call their callbacks on a thread
// of their own at the stream's pace (or as fast as the callbacks return), no sound hardware.
// Machines without sound select it with DAW_AUDIO_HOST=null (DAW_AUDIO_NULL_PACE=fast for the
// fast pace, DAW_AUDIO_NULL_FILE=<path.wav> to keep what the outputs played); tests build one with chosen devices, configurations and failures and install it.
// A device's probe lets a test see what its streams were given, feed its inputs, stall its
// callbacks or raise a stream error.
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio_host.hpp"

namespace daw::engine {

enum class NullPace { RealTime, Fast };

// What one device's streams did; shared between the host, its streams and the test.
struct NullProbe {
    std::atomic<std::uint64_t> output_callbacks{0};
    std::atomic<std::uint64_t> input_callbacks{0};
    std::atomic<std::uint64_t> streams_built{0};
    std::atomic<std::uint64_t> streams_alive{0};
    std::atomic<bool> stalled{false};           // streams stop calling back while set
    std::atomic<std::uint32_t> last_buffer_samples{0};

    // Output samples as the device received them (converted to float, u16 recentred), up to
    // `keep_samples` values in total; read them with `output()`.
    void keep_output(std::size_t keep_samples);
    std::vector<float> output() const;
    StreamParams last_params() const;
    // Fires the error callback of every open stream once (on the stream's thread).
    void raise_error(std::string text);

    // Internal to the backend.
    void record(const StreamParams& params);
    void append_output(ConstSampleBuffer buffer);
    std::optional<std::string> take_error(std::uint64_t& seen_generation) const;
    std::uint64_t error_generation() const;

private:
    mutable std::mutex mutex_;
    std::vector<float> output_;
    std::size_t keep_ = 0;
    StreamParams params_;
    std::string error_text_;
    std::uint64_t error_generation_ = 0;
};

struct NullDeviceSpec {
    std::string name;
    std::optional<StreamConfig> default_output;
    std::optional<StreamConfig> default_input;
    std::vector<ConfigRange> output_ranges;
    std::vector<ConfigRange> input_ranges;
    std::optional<std::string> name_error;
    std::optional<std::string> output_query_error;
    std::optional<std::string> input_query_error;
    std::optional<std::string> build_error;
    std::optional<std::string> play_error;
    std::uint32_t default_buffer_frames = 512;
    // Fills each input buffer; `frame` counts frames since the stream started. Silence without it.
    std::function<void(SampleBuffer buffer, std::uint16_t channels, std::uint64_t frame)> input_source;
    // Added to the callback instant for the output's playback instant; absent: one buffer.
    std::optional<std::chrono::nanoseconds> output_delay;
    // Subtracted from the callback instant for the input's capture instant; absent: one buffer.
    std::optional<std::chrono::nanoseconds> input_delay;
};

struct NullHostSpec {
    std::vector<NullDeviceSpec> devices;
    std::optional<std::size_t> default_output;  // index into devices
    std::optional<std::size_t> default_input;
    std::optional<std::string> enumeration_error;
    NullPace pace = NullPace::RealTime;
    // Every output stream writes what it received to this WAV file (32-bit float), made when the
    // stream closes; an existing file is never replaced.
    std::optional<std::filesystem::path> output_file;
};

class NullHost final : public Host {
public:
    explicit NullHost(NullHostSpec spec);
    std::string_view name() const override { return "null"; }
    std::expected<std::vector<SharedDevice>, std::string> devices() override;
    SharedDevice default_output_device() override;
    SharedDevice default_input_device() override;

    std::shared_ptr<NullProbe> probe(std::size_t device) const { return probes_.at(device); }
    std::uint64_t enumerations() const { return enumerations_.load(); }

private:
    NullHostSpec spec_;
    std::vector<SharedDevice> devices_;
    std::vector<std::shared_ptr<NullProbe>> probes_;
    std::atomic<std::uint64_t> enumerations_{0};
};

// A stereo f32/i16 device at any common rate, default 48000 Hz stereo f32 both ways.
NullDeviceSpec plain_null_device(std::string name);
// The host that DAW_AUDIO_HOST=null selects: one plain device "Null audio device".
std::shared_ptr<NullHost> make_null_host(NullPace pace = NullPace::RealTime,
                                         std::optional<std::filesystem::path> output_file = std::nullopt);

}  // namespace daw::engine
