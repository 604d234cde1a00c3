#pragma once
// The session's running plug-ins: one host process per plug-in insert or instrument, kept in step
// with the project. Every graph build and render first synchronises the table with the project
// (sync_plugin_instances): it starts, restarts or drops host processes, loads each plug-in's saved
// state and parameter values, remembers why an insert could not start (and does not try the same
// start again), and returns a HostedInsert node per running insert for the graph. A project file
// can only make the session load bundles found in the plug-in folders (or the built-in
// instruments): anything else is recorded as "plugin bundle {} is not in the plug-in folders".
//
// Every operation here runs under the session lock, never on the audio thread; the audio side
// reaches plug-ins only through the nodes' processors.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "graph/source_prep_graph.hpp"
#include "model/project.hpp"
#include "plugin/client.hpp"
#include "script/app_error.hpp"

namespace daw::script {

struct ScriptSession;

// What a host was started with; a change of any part starts a new host.
struct PluginStartKey {
    std::filesystem::path bundle;  // resolved
    std::string plugin_id;
    std::uint32_t sample_rate = 0;
    bool sidechain = false;
    bool operator==(const PluginStartKey&) const = default;
};

struct RunningPlugin {
    PluginStartKey key;
    std::optional<std::vector<std::uint8_t>> recorded_state;  // the stored state last loaded
    plugin::SharedPluginSession plugin;
    std::unordered_map<std::uint32_t, double> baseline;  // every value right after the state loaded
    std::map<std::uint32_t, double> applied;             // stored values last pushed
    std::set<std::uint32_t> automated;                   // parameters with automation when last applied
    std::string name;                                    // the plug-in's display name, for messages
};

// "plugin insert {id} ({plug-in name}) is not running: {reason}": the insert number alone does not
// tell the user which plug-in failed.
std::string insert_not_running_text(model::InsertId id, std::string_view plugin_name, std::string_view reason);

struct FailedPlugin {
    PluginStartKey key;
    std::string reason;
};

// Progress of a synchronisation: (index from 0, total, the insert's plug-in name).
using PluginSyncProgress = std::function<void(std::size_t, std::size_t, const std::string&)>;

struct PluginInstances {
    std::map<model::InsertId, RunningPlugin> running;
    std::map<model::InsertId, FailedPlugin> failed;
    // The latencies the nodes of the live graph were made with. Other builds (renders, a
    // track's latency asked for) read newer ones without rebuilding what plays, so only the
    // live graph's build records them.
    std::map<model::InsertId, std::uint32_t> latencies;

    // How hosts are started (the host program, time limits); tests name a stand-in host.
    plugin::ClientOptions client;
    // The bundles a project may name, found in the plug-in folders on first need and looked for
    // again when a project names one not yet seen.
    std::optional<std::vector<std::filesystem::path>> known_bundles;
};

// The session's table, made on first use.
PluginInstances& session_plugin_instances(ScriptSession& session);

// One insert's status, with the keys of the plugin_status script map.
struct PluginStatus {
    std::string name;
    std::optional<std::string> failure;
    model::InsertId insert;
    model::TrackId track;  // 0: the master chain
    std::uint64_t failed_blocks = 0;
    std::uint32_t latency = 0;
    std::uint32_t sidechain_input = 0;
    bool bypass = false;
    bool running = false;
    bool has_editor = false;
    bool operator==(const PluginStatus&) const = default;
};

// Brings the table in step with `project` and returns a node for every insert whose plug-in runs.
graph::InsertInstances sync_plugin_instances(PluginInstances& instances, const model::Project& project,
                                             const std::filesystem::path& base_folder,
                                             const PluginSyncProgress& progress = {});
// Brings one insert's running entry in step with it; nothing when it cannot run (the reason is
// then in `failed`).
// sync_plugin_instances on the session's own table and base folder, keeping the session's record
// of failed starts in step: what every graph build and render of the session calls first.
graph::InsertInstances sync_session_plugins(ScriptSession& session, const model::Project& project,
                                            const PluginSyncProgress& progress = {});
plugin::SharedPluginSession restore_plugin_instance(PluginInstances& instances, const model::PluginInsert& insert,
                                                    std::uint32_t sample_rate, const std::filesystem::path& base_folder);
// The running plug-in of the session's insert (instrument or chain insert) with that ID.
plugin::SharedPluginSession ensure_plugin_instance(ScriptSession& session, model::InsertId insert);
// A second instance of a running plug-in in a host of its own, started from the plug-in's current
// state: the entry as it is but for the plug-in. The error (a display text) when the plug-in
// cannot give its state, the host does not start or the new instance reports another latency.
std::expected<RunningPlugin, std::string> start_twin_instance(const PluginInstances& instances, const RunningPlugin& entry);
// Drops the insert's running and failed entries: the next synchronisation starts it afresh.
void forget_plugin_instance(PluginInstances& instances, model::InsertId insert);

// Notes the latencies of the nodes a live graph is made of (before they are played behind it).
void record_live_latencies(PluginInstances& instances, const graph::InsertInstances& nodes);
// True when a running plug-in's latency differs from the one its live node was made with: the
// live graph needs rebuilding.
bool check_plugin_instances(const PluginInstances& instances);
bool plugin_latency_changed(ScriptSession& session);

// A copy of the project whose inserts carry their running plug-ins' current states (and no
// stored parameter values, which the states hold). Never fails: an unreadable state stays.
model::Project sync_plugin_states(ScriptSession& session);
// The same after bringing every running insert in step with the project first, for a file: each
// insert whose plug-in could not give its state is named in the session's warnings.
model::Project sync_plugin_states_before_save(ScriptSession& session);
// sync_plugin_states, or the project itself while no plug-in has been started.
model::Project project_with_plugin_states(ScriptSession& session);

void start_imported_plugins(ScriptSession& session);
void start_plugins_with_progress(ScriptSession& session, const PluginSyncProgress& progress);

// Synchronises first; "plugin insert {} not found" for an unknown insert.
AppResult<PluginStatus> plugin_status_op(ScriptSession& session, model::InsertId insert);
// From the table as it is, without synchronising.
PluginStatus plugin_status_record(ScriptSession& session, model::TrackId track, const model::PluginInsert& insert);
std::vector<PluginStatus> plugin_statuses(ScriptSession& session);
// The latency of a track's chain (0: the master chain), instrument not counted; synchronises first.
AppResult<std::uint32_t> track_latency_op(ScriptSession& session, model::TrackId track);

// Reads and clears the marks plug-ins set when they change on their own; counts them per insert.
bool poll_plugin_state_changes(ScriptSession& session);
bool note_plugin_state_changes(ScriptSession& session);

bool plugin_editor_open_op(ScriptSession& session, model::InsertId insert);
std::optional<std::vector<plugin::ParamInfo>> fresh_plugin_params(ScriptSession& session, model::InsertId insert);

// What a render of the session runs: the project and a node per running insert. While playback
// runs the live graph on the session's plug-ins, the render gets hosts of its own, started from
// the running plug-ins' states (two graphs on one instance would take turns and drop each other's
// blocks); they end with the render.
struct RenderPlugins {
    model::Project project;
    graph::InsertInstances nodes;
    std::shared_ptr<PluginInstances> own;  // the render's own table, when it has one
};
RenderPlugins plugins_for_render(ScriptSession& session);
// A render's nodes: the plug-in of each hosted node switched to offline processing, with the
// latency it reports there; each returns to real time once the render lets go of its nodes.
graph::InsertInstances offline_render_nodes(const graph::InsertInstances& nodes);

// What a render tells about the plug-ins of the project it renders, so that none is dropped in
// silence. An insert that is not bypassed and whose plug-in crashed or stopped answering (before
// the render, or during it) fails the render with "plugin insert {} ({}) is not running: {}": its audio
// would pass unprocessed. An insert left out for another reason (a bundle that is missing, a start
// that failed) lets the render go on with a warning, and so does one that missed blocks during it.
class PluginRenderWatch {
public:
    PluginRenderWatch(const PluginInstances& instances, const model::Project& project);
    // True once a plug-in the render needs is gone: the render stops.
    bool gone() const noexcept;
    // "plugin insert {} ({}) is not running: {}" for the first such insert.
    std::optional<std::string> failure() const;
    // "plugin insert {} ({}) is left out of the render: {}" and "plugin insert {} ({}) missed {} of
    // the render's audio blocks", the latter counted from the watch's start.
    std::vector<std::string> warnings() const;

private:
    struct Watched {
        model::InsertId insert;
        std::string name;
        plugin::SharedPluginSession plugin;
        std::uint64_t missed_before = 0;
    };
    std::vector<Watched> watched_;
    std::optional<std::string> failed_before_;
    std::vector<std::string> left_out_;
};

// Loads the insert's stored state (if any) into the entry's plug-in, reads the parameter
// baseline and applies the stored values; the error is a display text.
std::expected<void, std::string> apply_insert_state(RunningPlugin& entry, const model::PluginInsert& insert);
// Pushes the stored values that changed since the last application, and returns values no
// longer stored to their baseline.
std::expected<void, std::string> apply_insert_params(RunningPlugin& entry, const std::map<std::uint32_t, double>& stored);

}  // namespace daw::script
