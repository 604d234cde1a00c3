#pragma once
// A render's plug-ins in offline processing. Before the render's first block each one is switched
// to it (an empty block that carries only the mode, which the host answers once the plug-in is in
// it), so the latency it reports offline is the one the render compensates. When nothing holds the
// render's share of an instance any more, it is switched back to real-time processing and reports
// its real-time latency again, the one playback compensates.
#include <cstdint>
#include <vector>

#include "plugin/client.hpp"

namespace daw::plugin {

struct OfflinePlugin {
    // The same instance, sharing the offline hold: the last copy to go returns it to real time.
    SharedPluginSession plugin;
    std::uint32_t latency = 0;
};

// All of them at once, in their order. One whose host is gone or does not answer within its
// request time (at most a render block's) is given as it is, with the latency it reports. Renders that overlap share the
// hold of an instance.
std::vector<OfflinePlugin> hold_offline(const std::vector<SharedPluginSession>& plugins);

}  // namespace daw::plugin
