#include "plugin/render_mode.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "graph/node_processor.hpp"

namespace daw::plugin {

namespace {

using Clock = std::chrono::steady_clock;

// Hands over an empty block of the mode once no other block of the instance is with its host.
bool post_mode(const PluginHostClient& plugin, bool offline, Clock::time_point deadline) {
    std::atomic<std::uint8_t>& in_flight = *plugin.in_flight_flag();
    for (std::uint8_t expected = 0; !in_flight.compare_exchange_strong(expected, 1, std::memory_order_acquire);
         expected = 0) {
        if (Clock::now() >= deadline || !plugin.plugin_host_alive()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    BlockInput input;
    input.offline = offline;
    if (post_block(*plugin.block(), {}, {}, input) == BlockOutcome::Done) return true;
    in_flight.store(0, std::memory_order_release);
    return false;
}

// Whether the host answered: a plug-in that refuses to process is in the mode all the same.
bool collect_mode(const PluginHostClient& plugin, Clock::time_point deadline) {
    const BlockOutcome outcome = collect_block(*plugin.block(), {}, {}, deadline, *plugin.alive_flag());
    plugin.in_flight_flag()->store(0, std::memory_order_release);
    return outcome == BlockOutcome::Done || outcome == BlockOutcome::Failed;
}

// As long as the host is given for a request, and no longer than for one block of a render.
Clock::time_point deadline_of(const PluginHostClient& plugin) {
    const auto per_block = std::chrono::duration_cast<std::chrono::milliseconds>(graph::kOfflineBudget.per_call);
    return Clock::now() + std::min(plugin.request_timeout(), per_block);
}

// One instance held in offline processing for as long as a render holds it.
struct OfflineHold {
    explicit OfflineHold(SharedPluginSession held) : plugin(std::move(held)) {}
    OfflineHold(const OfflineHold&) = delete;
    OfflineHold& operator=(const OfflineHold&) = delete;
    ~OfflineHold();

    SharedPluginSession plugin;
};

// The holds alive, by instance; the lock also keeps a switch back from crossing a switch to offline.
std::mutex holds_mutex;
std::map<const PluginHostClient*, std::weak_ptr<OfflineHold>> holds;

OfflineHold::~OfflineHold() {
    std::lock_guard lock(holds_mutex);
    if (auto it = holds.find(plugin.get()); it != holds.end() && it->second.expired()) holds.erase(it);
    if (!plugin->plugin_host_alive()) return;
    const auto deadline = deadline_of(*plugin);
    if (post_mode(*plugin, false, deadline)) (void)collect_mode(*plugin, deadline);
}

}  // namespace

std::vector<OfflinePlugin> hold_offline(const std::vector<SharedPluginSession>& plugins) {
    std::lock_guard lock(holds_mutex);
    std::vector<std::shared_ptr<OfflineHold>> held(plugins.size());
    std::vector<std::optional<Clock::time_point>> posted(plugins.size());
    for (std::size_t i = 0; i < plugins.size(); ++i) {
        if (auto it = holds.find(plugins[i].get()); it != holds.end()) held[i] = it->second.lock();
        if (held[i]) continue;
        const auto deadline = deadline_of(*plugins[i]);
        if (post_mode(*plugins[i], true, deadline)) posted[i] = deadline;
    }
    // The hosts switch their plug-ins side by side; each answer comes once its plug-in is offline.
    for (std::size_t i = 0; i < plugins.size(); ++i) {
        if (!posted[i] || !collect_mode(*plugins[i], *posted[i])) continue;
        held[i] = std::make_shared<OfflineHold>(plugins[i]);
        holds[plugins[i].get()] = held[i];
    }
    std::vector<OfflinePlugin> out;
    out.reserve(plugins.size());
    for (std::size_t i = 0; i < plugins.size(); ++i) {
        const std::uint32_t latency = plugins[i]->plugin_latency();
        out.push_back({held[i] ? SharedPluginSession(held[i], held[i]->plugin.get()) : plugins[i], latency});
    }
    return out;
}

}  // namespace daw::plugin
