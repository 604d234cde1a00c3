// devices: the output devices that play can use.
#include "orvo/commands.hpp"

#include <cstdio>
#include <fmt/format.h>

#include "engine/devices.hpp"

namespace orvo {
namespace {

template <class T>
std::string or_unknown(const std::optional<T>& value) {
    return value ? fmt::format("{}", *value) : std::string("unknown");
}

}  // namespace

CommandResult cmd_devices(const Args& args) {
    if (args.size() > 1)
        return std::unexpected(usage_error("devices", fmt::format("takes nothing after it, not '{}'", args[1])));
    auto devices = daw::engine::list_output_devices();
    if (!devices) return std::unexpected(devices.error().message());
    std::string text;
    if (devices->empty()) text += "No output devices found\n";
    for (const auto& device : *devices) {
        text += fmt::format("[{}] {} | default {} Hz, {} channels\n", device.index, device.name,
                            or_unknown(device.sample_rate), or_unknown(device.channels));
    }
    text += "Without --device, play uses the OS default output. Indices may change after reconnects.\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return {};
}

}  // namespace orvo
