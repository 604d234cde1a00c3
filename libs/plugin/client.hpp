#pragma once
// The plug-in client: one `orvo_plugin_host` process per plug-in instance, started with
// posix_spawn and driven one request at a time through the protocol (protocol.hpp); audio goes
// through the instance's shared block (shared_block.hpp), never through this file. A host that
// crashes, hangs past its time limit or answers garbage counts as gone from then on: every request
// answers `HostExited`, every block `HostGone`, and the workstation carries on.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin/protocol.hpp"
#include "plugin/shared_block.hpp"
#include "plugin/units.hpp"

namespace daw::plugin {

namespace fs = std::filesystem;

struct PluginClientError {
    enum class Kind { HostMissing, Io, HostExited, Timeout, Plugin, Protocol };
    Kind kind = Kind::Protocol;
    // HostMissing: the places looked at, joined by ", "; Io: the system's or reader's message;
    // HostExited: empty or ": " and the host's last error output; Plugin: the text.
    std::string text;
    // HostExited: how the host process ended (a wait status), when it ended on its own.
    std::optional<int> wait_status;

    static PluginClientError host_missing(std::string places) { return {Kind::HostMissing, std::move(places), {}}; }
    static PluginClientError io(std::string text) { return {Kind::Io, std::move(text), {}}; }
    static PluginClientError host_exited(std::string detail, std::optional<int> status = std::nullopt) {
        return {Kind::HostExited, std::move(detail), status};
    }
    static PluginClientError timeout() { return {Kind::Timeout, {}, {}}; }
    static PluginClientError plugin(std::string text) { return {Kind::Plugin, std::move(text), {}}; }
    static PluginClientError protocol() { return {Kind::Protocol, {}, {}}; }
    // The user-facing text ("plugin: ...", "plugin host stopped...", ...).
    std::string message() const;
    bool operator==(const PluginClientError&) const = default;
};
template <class T>
using ClientResult = std::expected<T, PluginClientError>;

// How long the client waits for a host. Tests shorten them to meet a hung host quickly.
struct ClientTimeouts {
    std::chrono::milliseconds request{20'000};
    std::chrono::milliseconds scan{45'000};
    std::chrono::milliseconds shutdown{3'000};
};

struct ClientOptions {
    std::optional<fs::path> host;  // the host program; none: find_plugin_host()
    ClientTimeouts timeouts;
};

// Most of anything a host may send: an answer beyond these counts as garbage and ends the
// conversation (the frame limit alone would let a host make this process allocate gigabytes).
inline constexpr std::size_t kMaxHostTextBytes = 64 * 1024;
inline constexpr std::size_t kMaxHostParams = 100'000;
inline constexpr std::size_t kMaxHostFeatures = 256;
inline constexpr std::size_t kMaxScannedPlugins = 4096;
inline constexpr std::size_t kMaxStateBytes = std::size_t{1} << 26;
inline constexpr std::size_t kMaxErrorTail = 4096;

// ORVO_PLUGIN_HOST unchanged when set; otherwise the first existing file among
// "orvo_plugin_host" beside this program, in its parent folder, and in the parent folder's
// "orvo_plugin_host" folder (the build tree's layout).
ClientResult<fs::path> find_plugin_host();
// The built-in instruments bundle: ORVO_INSTRUMENTS when it names an existing file (and nothing
// else when it is set); otherwise "orvo_instruments.clap" beside this program or in its "deps"
// folder, then the same in the parent folder, then the build tree's "orvo_instruments" folder.
std::optional<fs::path> find_instruments_library();

struct EditorState {
    bool open = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const EditorState&) const = default;
};

struct ProcessStats {
    std::uint64_t busy_nanos = 0;
    std::uint64_t blocks_done = 0;
};

struct HostLink;

// One running plug-in instance in its host process. Shared: the instance table, graph nodes and
// operations hold it; the host is told to shut down, then stopped and reaped, when the last
// holder lets go.
class PluginHostClient {
public:
    ~PluginHostClient();
    PluginHostClient(const PluginHostClient&) = delete;
    PluginHostClient& operator=(const PluginHostClient&) = delete;

    // What the host answered to Load; its parameter list is the table every lookup by ID uses.
    const LoadedPlugin& loaded() const noexcept { return loaded_; }
    const SharedBlockPtr& block() const noexcept { return block_; }
    const std::shared_ptr<std::atomic<bool>>& alive_flag() const noexcept { return alive_; }
    const std::shared_ptr<std::atomic<std::uint8_t>>& in_flight_flag() const noexcept { return in_flight_; }
    const std::shared_ptr<std::atomic<std::uint64_t>>& dropped_blocks() const noexcept { return dropped_; }

    // Requests; the ones that read or replace parameters or state first give the host up to
    // 400 ms to take queued ring changes.
    ClientResult<std::vector<ParamInfo>> refresh_params();
    ClientResult<std::vector<ParamInfo>> params_of(const std::vector<std::uint32_t>& ids);
    ClientResult<std::vector<std::optional<std::string>>> param_texts(std::uint32_t id, const std::vector<double>& values);
    ClientResult<std::optional<double>> param_from_text(std::uint32_t id, const std::string& text);
    ClientResult<std::vector<std::uint8_t>> save_plugin_state();
    ClientResult<void> load_plugin_state(const std::vector<std::uint8_t>& state);
    ClientResult<void> request_open_editor(const std::string& title, std::optional<std::uint64_t> owner, bool hidden);
    ClientResult<void> request_close_editor();
    ClientResult<EditorState> plugin_editor_state();

    // Sets a parameter at once through the block's ring (no request); the value is clamped to
    // the parameter's range. Safe from several threads.
    ClientResult<void> set_param_value(std::uint32_t id, double value);
    // A typed value ("-6 dB", "Low Pass") as the parameter's value, asking the plug-in for texts
    // where the unit rules need them; and the value names of a stepped parameter.
    ClientResult<double> parse_param_text(std::uint32_t id, const std::string& text);
    ClientResult<std::optional<std::vector<std::pair<double, std::string>>>> param_value_names(std::uint32_t id);

    // Facts read without a request.
    std::uint32_t plugin_latency() const noexcept { return block_->latency(); }
    // How long the host is given to answer a request.
    std::chrono::milliseconds request_timeout() const noexcept { return timeouts_.request; }
    bool plugin_host_alive() const noexcept { return alive_->load(std::memory_order_acquire); }
    ProcessStats plugin_process_stats() const noexcept;
    std::uint64_t missed_blocks() const noexcept { return dropped_->load(std::memory_order_relaxed); }
    // The last (at most 4096) bytes the host wrote to its error stream.
    std::string plugin_host_error_output() const;
    // How a host that is gone ended (a wait status); nothing while it runs or when this side
    // stopped it.
    std::optional<int> plugin_host_wait_status() const;
    // Reads and clears the mark the host sets when the plug-in reports a change of its own.
    bool take_state_changed() noexcept;

private:
    friend ClientResult<std::shared_ptr<PluginHostClient>> start_plugin_session(const fs::path&, std::string_view,
                                                                               std::uint32_t, std::uint32_t, bool,
                                                                               const ClientOptions&);
    PluginHostClient() = default;
    const ParamInfo* find_param(std::uint32_t id) const noexcept;
    ClientResult<Response> host_request(const Request& request);
    void wait_for_ring() const;
    // Whether the ring's host-written read index makes sense; a host whose index does not is
    // given up as failing, as a host that stopped.
    bool ring_holds() const;
    HostQueries host_queries(std::uint32_t id);

    LoadedPlugin loaded_;
    SharedBlockPtr block_;
    std::shared_ptr<std::atomic<bool>> alive_;
    std::shared_ptr<std::atomic<std::uint8_t>> in_flight_ = std::make_shared<std::atomic<std::uint8_t>>(0);
    std::shared_ptr<std::atomic<std::uint64_t>> dropped_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::unique_ptr<HostLink> link_;
    std::mutex ring_mutex_;
    ClientTimeouts timeouts_;
};
// The name the session operations give a running instance.
using PluginSession = PluginHostClient;
using SharedPluginSession = std::shared_ptr<PluginHostClient>;

// The instance's block and flags, as each graph processor of it starts with them.
RunnerState runner_state_of(const PluginHostClient& plugin);

// Creates the shared block, starts the host with "serve" and loads the plug-in `plugin_id` of
// the bundle (as VST3 when its extension is vst3 in any letter case, else as CLAP).
ClientResult<std::shared_ptr<PluginHostClient>> start_plugin_session(const fs::path& bundle, std::string_view plugin_id,
                                                                    std::uint32_t sample_rate, std::uint32_t max_frames,
                                                                    bool sidechain, const ClientOptions& options = {});

// The plug-ins one bundle offers, from a short-lived host started with "scan <bundle>"; the
// bundle is never loaded into this process.
ClientResult<std::vector<PluginDescriptor>> scan_plugin_bundle(const fs::path& bundle, const ClientOptions& options = {});

// Clamps to [lo, hi] without undefined behaviour: bounds in the wrong order are swapped, a NaN
// bound leaves that side open.
double clamp_to_range(double value, double lo, double hi) noexcept;

}  // namespace daw::plugin
