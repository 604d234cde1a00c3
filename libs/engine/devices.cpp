/*
 * Lists the output and input devices, turns a list entry into a device and picks an output
 * configuration for a project rate. Both listings go through `list_devices`, whose order gives the
 * indices that `output_device_at` later takes. Entries for host devices and loopbacks already
 * carry their device. Driver entries carry just a name, and `resolve_device` looks that up in the
 * process-wide cell, which keeps one loaded driver for reuse. Errors of the device layer are
 * passed on as text or wrapped in a `TransportError`.
 */
#include "engine/devices.hpp"

#include <fmt/format.h>

#include <mutex>
#include <tuple>

namespace daw::engine {
namespace {

// The process-wide driver cell: the driver host (made on first use) and the one driver that is
// loaded at a time. One lock, held for a whole resolution.
struct DriverCell {
    std::mutex mutex;
    bool host_made = false;
    SharedHost host;
    // Name and device are set together and cleared together, so a name here means the device
    // beside it is the one to hand out.
    std::optional<std::string> cached_name;
    SharedDevice cached_device;
};

// A function-local static is built on the first call, and the language makes that construction
// thread-safe, so the cell needs no start-up order.
DriverCell& driver_cell() {
    static DriverCell cell;
    return cell;
}

// This platform has no driver host.
SharedHost make_driver_host() { return nullptr; }

// Takes the cell's lock itself, so it must not be called with that lock held: `std::mutex` is not
// recursive. `host_made` is kept apart from `host` because a null host is a valid answer that
// should not be asked for again.
SharedHost current_driver_host() {
    DriverCell& cell = driver_cell();
    std::lock_guard lock(cell.mutex);
    if (!cell.host_made) {
        cell.host = make_driver_host();
        cell.host_made = true;
    }
    return cell.host;
}

// A missing driver host or a failed query gives an empty list instead of an error, so the host
// devices can still be listed. A driver whose name cannot be read is left out, since a driver is
// later found by its name.
std::vector<std::string> driver_names() {
    std::vector<std::string> names;
    SharedHost host = current_driver_host();
    if (!host) return names;
    auto devices = host->devices();
    if (!devices) return names;
    for (const auto& device : *devices) {
        if (auto name = device->name()) names.push_back(*name);
    }
    return names;
}

// A failed query counts as not offering the direction, which drops that one device and lets the
// listing go on.
bool offers(const Device& device, Direction direction) {
    auto ranges = device.supported_configs(direction);
    return ranges && !ranges->empty();
}

// A name that cannot be read fails the whole list, while a missing default configuration just
// leaves `channels` and `sample_rate` empty. Drivers and PC sound get neither value, so listing
// does not resolve a driver.
TransportResult<std::vector<DeviceInfo>> infos(Direction kind) {
    auto choices = list_devices(kind);
    if (!choices) return std::unexpected(TransportError::device(choices.error()));
    std::vector<DeviceInfo> list;
    for (std::size_t i = 0; i < choices->size(); ++i) {
        const DeviceChoice& choice = (*choices)[i];
        auto name = device_display_name(choice);
        if (!name) return std::unexpected(TransportError::device(name.error()));
        DeviceInfo info{*name, i, std::nullopt, std::nullopt};
        if (choice.kind == DeviceChoice::Kind::Device || choice.kind == DeviceChoice::Kind::Loopback) {
            // A loopback appears in the input list but records an output, so its channels and rate
            // come from the output configuration.
            const Direction dir = choice.kind == DeviceChoice::Kind::Device ? kind : Direction::Output;
            if (auto config = choice.device->default_config(dir)) {
                info.channels = config->channels;
                info.sample_rate = config->sample_rate;
            }
        }
        list.push_back(std::move(info));
    }
    return list;
}

}  // namespace

// The cached driver belongs to the previous host, so it is let go before that host is replaced.
// Setting `host_made` even for a null host keeps the lazy creation from overwriting the choice.
void set_driver_host(SharedHost host) {
    DriverCell& cell = driver_cell();
    std::lock_guard lock(cell.mutex);
    cell.cached_device.reset();
    cell.cached_name.reset();
    cell.host = std::move(host);
    cell.host_made = true;
}

// The order of the pushes defines the indices. With two inputs, no drivers and three outputs, the
// input list has PC sound at 2 and the loopbacks at 3 to 5. A device that offers both directions
// appears there twice, once as an input and once as a loopback.
std::expected<std::vector<DeviceChoice>, std::string> list_devices(Direction kind) {
    SharedHost host = default_host();
    auto devices = host->devices();
    if (!devices) return std::unexpected(devices.error());
    std::vector<DeviceChoice> list;
    for (const auto& device : *devices) {
        if (offers(*device, kind)) list.push_back(DeviceChoice::host_device(device));
    }
    for (auto& name : driver_names()) list.push_back(DeviceChoice::driver_named(std::move(name)));
    if (kind == Direction::Output) return list;
    list.push_back(DeviceChoice::pc_sound());
    auto again = host->devices();
    if (!again) return std::unexpected(again.error());
    for (const auto& device : *again) {
        if (offers(*device, Direction::Output)) list.push_back(DeviceChoice::loopback_of(device));
    }
    return list;
}

TransportResult<std::vector<DeviceInfo>> list_output_devices() { return infos(Direction::Output); }
TransportResult<std::vector<DeviceInfo>> list_input_devices() { return infos(Direction::Input); }

std::expected<std::string, std::string> device_display_name(const DeviceChoice& choice) {
    switch (choice.kind) {
        case DeviceChoice::Kind::Device: return choice.device->name();
        case DeviceChoice::Kind::Driver: return fmt::format("ASIO: {}", choice.driver);
        case DeviceChoice::Kind::Loopback: {
            auto name = choice.device->name();
            if (!name) return name;
            return fmt::format("Loopback: {}", *name);
        }
        case DeviceChoice::Kind::PcSound: return std::string(kPcSoundName);
    }
    // Reached only when `kind` holds a value outside the enumeration.
    return std::string();
}

TransportResult<SharedDevice> resolve_device(const DeviceChoice& choice) {
    switch (choice.kind) {
        case DeviceChoice::Kind::Device:
        case DeviceChoice::Kind::Loopback: return choice.device;
        case DeviceChoice::Kind::PcSound: return std::unexpected(TransportError::invalid("PC sound is not a device"));
        case DeviceChoice::Kind::Driver: break;
    }
    DriverCell& cell = driver_cell();
    std::lock_guard lock(cell.mutex);
    // Repeats the lazy creation of `current_driver_host`, because calling that here would lock the
    // same mutex twice.
    if (!cell.host_made) {
        cell.host = make_driver_host();
        cell.host_made = true;
    }
    // An empty cache never equals a name, not even an empty one. A hit returns the loaded driver
    // without querying the host again.
    if (cell.cached_name == choice.driver) return cell.cached_device;
    // One driver is loaded at a time: the old one goes before the next is looked for.
    cell.cached_device.reset();
    cell.cached_name.reset();
    if (!cell.host) return std::unexpected(TransportError::invalid("ASIO is not available"));
    auto devices = cell.host->devices();
    if (!devices) return std::unexpected(TransportError::device(devices.error()));
    for (auto& device : *devices) {
        auto name = device->name();
        if (name && *name == choice.driver) {
            cell.cached_name = *name;
            cell.cached_device = std::move(device);
            return cell.cached_device;
        }
    }
    return std::unexpected(TransportError::invalid(
        "the ASIO driver could not be loaded (is its interface connected, or another ASIO driver in use?)"));
}

bool is_stream_format(SampleFormat format) {
    return format == SampleFormat::F32 || format == SampleFormat::I16 || format == SampleFormat::I32 ||
           format == SampleFormat::U16;
}

// The device's default is taken first if it already runs at `rate` with one or two channels.
// Otherwise the supported ranges are ranked by key, and the last resort is the default at its own
// rate, so a caller must read `sample_rate` from the result rather than assume `rate`.
TransportResult<DeviceConfig> select_stream_config(const Device& device, std::uint32_t rate) {
    auto fallback = device.default_config(Direction::Output);
    if (fallback && fallback->sample_rate == rate && (fallback->channels == 1 || fallback->channels == 2) &&
        is_stream_format(fallback->format)) {
        return *fallback;
    }
    auto ranges = device.supported_configs(Direction::Output);
    if (!ranges) return std::unexpected(TransportError::device(ranges.error()));
    std::optional<DeviceConfig> best;
    std::tuple<bool, int, bool> best_key{};
    for (const ConfigRange& range : *ranges) {
        if (rate < range.min_rate || rate > range.max_rate || range.channels == 0 || !is_stream_format(range.format)) {
            continue;
        }
        // Compared left to right: at most two channels, then more channels, then F32. Stereo I16
        // (true, 2, false) beats mono F32 (true, 1, true), and both beat eight-channel F32 (false,
        // 2, true).
        const std::tuple<bool, int, bool> key{range.channels <= 2, std::min<int>(range.channels, 2),
                                              range.format == SampleFormat::F32};
        if (!best || key >= best_key) {  // among equals the last one wins
            best = range.at_rate(rate);
            best_key = key;
        }
    }
    if (best) return *best;
    if (fallback && fallback->channels != 0 && is_stream_format(fallback->format)) return *fallback;
    return std::unexpected(TransportError::invalid("device does not support f32/i16/u16/i32 output"));
}

// Matches the whole text exactly, so an error that already has words around it passes through
// unchanged. A problem with the host setting takes precedence over the general advice.
std::string with_device_hint(std::string text) {
    if (text != kNoDefaultOutput) return text;
    if (auto problem = host_setting_problem()) return text + ": " + *problem;
    text += " (`orvo devices` lists none); set DAW_AUDIO_HOST=null to play without sound";
    return text;
}

TransportResult<SharedDevice> output_device_at(std::optional<std::uint64_t> index) {
    if (!index) {
        SharedDevice device = default_host()->default_output_device();
        if (!device) return std::unexpected(TransportError::invalid(std::string(kNoDefaultOutput)));
        return device;
    }
    auto list = list_devices(Direction::Output);
    if (!list) return std::unexpected(TransportError::device(list.error()));
    // The list is made anew for this call, so an index from an earlier listing can be out of range
    // or name another device if devices changed in between.
    if (*index >= list->size()) return std::unexpected(TransportError::invalid("output device index does not exist"));
    return resolve_device((*list)[*index]);
}

}  // namespace daw::engine
