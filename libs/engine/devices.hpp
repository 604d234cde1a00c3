#pragma once
// The device lists that playback and input use, the turning of a list entry into a device of the
// audio device layer, and the choice of an output configuration for a project rate.
//
// The output list is [host outputs, drivers]; the input list is [host inputs, drivers, PC sound,
// one loopback per host output]. Indices are positions in these lists at the moment they are
// made. Drivers are those of the process-wide low-latency driver host, which this platform does
// not have: the list holds none unless a test installs one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio_host.hpp"
#include "engine/transport_error.hpp"

namespace daw::engine {

inline constexpr std::string_view kPcSoundName = "PC sound (without Sonavel)";

struct DeviceChoice {
    // The numbers are the entry tags.
    enum class Kind : std::uint8_t { Device = 0, Driver = 1, Loopback = 2, PcSound = 3 };
    Kind kind = Kind::Device;
    SharedDevice device;  // Device and Loopback
    std::string driver;   // Driver: the driver's name

    static DeviceChoice host_device(SharedDevice d) { return {Kind::Device, std::move(d), {}}; }
    static DeviceChoice driver_named(std::string name) { return {Kind::Driver, nullptr, std::move(name)}; }
    static DeviceChoice loopback_of(SharedDevice d) { return {Kind::Loopback, std::move(d), {}}; }
    static DeviceChoice pc_sound() { return {Kind::PcSound, nullptr, {}}; }
};

struct DeviceInfo {
    std::string name;
    std::uint64_t index = 0;
    std::optional<std::uint16_t> channels;
    std::optional<std::uint32_t> sample_rate;
    bool operator==(const DeviceInfo&) const = default;
};

// The configuration chosen for a device: format is one of f32, i16, i32, u16.
using DeviceConfig = StreamConfig;

// Absent: the device's default buffer size; else a fixed buffer of n frames.
using BufferChoice = std::optional<std::uint32_t>;

// Errors are the device layer's texts.
std::expected<std::vector<DeviceChoice>, std::string> list_devices(Direction kind);
TransportResult<std::vector<DeviceInfo>> list_output_devices();
TransportResult<std::vector<DeviceInfo>> list_input_devices();

std::expected<std::string, std::string> device_display_name(const DeviceChoice& choice);
TransportResult<SharedDevice> resolve_device(const DeviceChoice& choice);

// Whether a format is one the streams render (f32, i16, i32, u16).
bool is_stream_format(SampleFormat format);
TransportResult<DeviceConfig> select_stream_config(const Device& device, std::uint32_t rate);

// The refusal of a machine without a default output (a server, a container, CI).
inline constexpr std::string_view kNoDefaultOutput = "no default audio output device";
// The error text with the advice a person can act on, where there is one: a machine without sound
// hardware still plays through the null host.
std::string with_device_hint(std::string text);

// The entry at `index` of the output list, resolved, or the default output device.
TransportResult<SharedDevice> output_device_at(std::optional<std::uint64_t> index);

// The driver host (none on this platform); tests install a null host to stand for one.
void set_driver_host(SharedHost host);

}  // namespace daw::engine
