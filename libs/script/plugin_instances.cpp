/*
 * Keeps the hosted plug-ins in step with the inserts of a project. A sync drops the instances of
 * inserts that are gone, then reuses, updates or starts one for each remaining insert and wraps
 * those that run as graph nodes. An insert that cannot run leaves a reason beside the key it was
 * tried with, and the same key is not tried again until the entry is forgotten. The session
 * functions copy those reasons into the session after a sync. In the other direction, live plug-in
 * states are read back into a copy of the project for saving and rendering.
 */
#include "script/plugin_instances.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "dsp/instrument_names.hpp"
#include "dsp/instrument_params.hpp"
#include "dsp/state_blob.hpp"
#include "graph/processor.hpp"
#include "model/queries.hpp"
#include "plugin/ahead_insert.hpp"
#include "plugin/hosted_insert.hpp"
#include "plugin/locate.hpp"
#include "plugin/render_mode.hpp"
#include "script/errors.hpp"
#include "script/session.hpp"

namespace daw::script {

namespace fs = std::filesystem;
namespace m = daw::model;

namespace {

// Every instance the session starts gets this block capacity; the graph's processors send chunks
// of at most this many frames.
constexpr std::uint32_t kSessionBlockFrames = 2048;
// The block capacity must hold half of the frames played ahead and also two live graph blocks.
// Raising either constant past that stops the build here instead of overrunning a host's block at
// run time.
static_assert(plugin::fits_behind(plugin::kLiveAheadFrames, kSessionBlockFrames) &&
                  std::max<std::size_t>(plugin::kLiveAheadFrames / 2, 2 * graph::kLiveCapacity) <= kSessionBlockFrames,
              "a live graph plays its hosted plug-ins behind it, their queue going over in pieces");

// Takes the error_code overload, so a path that cannot be examined reads as absent instead of
// throwing.
bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// Gives two spellings of one path the same form, with symbolic links resolved as far as the path
// exists. When the file system reports an error, only the "." and ".." parts are tidied. Both
// sides of a comparison have to pass through here.
fs::path comparable(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : c;
}

// The list is sorted because bundle_allowed searches it by halving. The sort comes after
// comparable(), which can change a path and with it its place in the order.
std::vector<fs::path> plugin_folder_bundles() {
    auto bundles = plugin::find_clap_bundles(plugin::clap_search_folders());
    for (auto& b : plugin::find_vst3_bundles(plugin::vst3_search_folders())) bundles.push_back(std::move(b));
    for (auto& b : bundles) b = comparable(b);
    std::ranges::sort(bundles);
    return bundles;
}

// Compares the file name alone, with either extension, so a project that carries another
// computer's folder for the built-in instruments still finds the local library.
bool is_builtin_instruments_name(const fs::path& p) {
    const auto name = p.filename();
    return name == "orvo_instruments.dll" || name == "orvo_instruments.clap";
}

// Whether a project may make the session load this bundle: only the built-in instruments and
// bundles in the plug-in folders; never code from anywhere a project file points.
bool bundle_allowed(PluginInstances& instances, const fs::path& bundle) {
    // Both sides are compared in resolved form, so a link inside a plug-in folder and its target
    // count as one bundle.
    const fs::path wanted = comparable(bundle);
    if (auto builtin = plugin::find_instruments_library(); builtin && comparable(*builtin) == wanted) return true;
    const auto known = [&] { return std::ranges::binary_search(*instances.known_bundles, wanted); };
    // The kept list can only say yes. A miss scans the folders again, so a bundle installed since
    // the last scan is found, and each refused bundle costs a full scan.
    if (instances.known_bundles && known()) return true;
    instances.known_bundles = plugin_folder_bundles();
    return known();
}

// Tries the built-in library first, then the stored path (relative ones start at the project's
// base folder), then a bundle of the same file name in the plug-in folders. If none matches, the
// stored path comes back unchanged and the caller reports it as missing.
fs::path resolve_bundle(const m::PluginRef& ref, const fs::path& base_folder) {
    if (is_builtin_instruments_name(ref.path))
        if (auto builtin = plugin::find_instruments_library()) return *builtin;
    fs::path path = ref.path.is_absolute() ? ref.path : base_folder / ref.path;
    // A path that ends in a separator has no file name to look for in the plug-in folders.
    if (path_exists(path) || !path.has_filename()) return path;
    const bool vst3 = plugin::is_vst3_bundle_path(path);
    const auto bundles = vst3 ? plugin::find_vst3_bundles(plugin::vst3_search_folders())
                              : plugin::find_clap_bundles(plugin::clap_search_folders());
    // The first bundle with the same file name wins, so the order in which the folders are
    // searched matters.
    for (const auto& b : bundles)
        if (b.filename() == path.filename()) return b;
    return path;
}

// No state and an empty state stay different results; restore_plugin_instance compares this value
// with the recorded one to decide whether to load again.
std::optional<std::vector<std::uint8_t>> state_bytes(const m::PluginInsert& insert) {
    if (!insert.state) return std::nullopt;
    return insert.state->vec();
}

// Kept with the running entry, so that the next sync can tell which parameters have lost their
// automation lane.
std::set<std::uint32_t> automated_ids(const m::PluginInsert& insert) {
    std::set<std::uint32_t> ids;
    for (const auto& [id, lane] : insert.automation) ids.insert(id);
    return ids;
}

// How a host process ended, from its wait status: the signal that ended it, or its exit status.
std::string host_end_text(std::optional<int> status) {
    // The text starts with a space because it is appended to a sentence; an unknown status adds
    // nothing. Signal 11 on Linux gives " on signal SIGSEGV (Segmentation fault)".
    if (!status) return {};
    if (WIFSIGNALED(*status)) {
        // Both lookups return null for a number without a name, and then the bare number and
        // "unknown signal" are used.
        const int sig = WTERMSIG(*status);
        const char* name = sigabbrev_np(sig);
        const char* what = sigdescr_np(sig);
        return fmt::format(" on signal {} ({})", name ? fmt::format("SIG{}", name) : std::to_string(sig),
                           what ? what : "unknown signal");
    }
    if (WIFEXITED(*status)) return fmt::format(" with exit status {}", WEXITSTATUS(*status));
    return {};
}

// "the plugin stopped (crashed)", how its host ended, and the last line the host wrote to its
// error stream, which is only what the plug-in last said, not why it went.
std::string crashed_text(std::string_view tail, std::optional<int> status) {
    std::string_view last;
    std::size_t start = 0;
    // Walks the lines and keeps the last one that is not blank: "loading\nbad state\n\n" leaves
    // "bad state". At the end of the text, end is the size and start becomes size + 1, which ends
    // the loop.
    while (start <= tail.size()) {
        std::size_t end = tail.find('\n', start);
        if (end == std::string::npos) end = tail.size();
        const std::string_view line = core::trim_white_space(std::string_view(tail).substr(start, end - start));
        if (!line.empty()) last = line;
        start = end + 1;
    }
    // stopped_running recognises a crash by this opening, so the two wordings have to change
    // together.
    std::string text = "the plugin stopped (crashed)" + host_end_text(status);
    if (!last.empty()) text += fmt::format("; it last said \"{}\"", last);
    return text;
}

std::string crash_reason(const plugin::PluginHostClient& plugin) {
    return crashed_text(plugin.plugin_host_error_output(), plugin.plugin_host_wait_status());
}

// A host that ends while it loads the plug-in (in its initialisation, say) crashed as one that
// ends while it plays, and reads the same.
std::string start_failure_text(const plugin::PluginClientError& error) {
    // Only a host that exited is worded as a crash; other start errors keep their own message.
    if (error.kind != plugin::PluginClientError::Kind::HostExited) return error.message();
    std::string_view tail = error.text;
    // The separator would otherwise become part of the quoted last line.
    if (tail.starts_with(": ")) tail.remove_prefix(2);
    return crashed_text(tail, error.wait_status);
}

// Moves an insert from running to failed and returns null, so callers can return the result
// directly. The key is stored with the reason because a later sync skips the start while the key
// is the same. References to the running entry are dead after this call; the arguments are taken
// by value for that reason.
plugin::SharedPluginSession fail(PluginInstances& instances, m::InsertId id, PluginStartKey key, std::string reason) {
    instances.failed[id] = FailedPlugin{std::move(key), std::move(reason)};
    instances.running.erase(id);
    return nullptr;
}

// An entry can stay in the running map after its host died, so being in the map does not mean
// being alive. The pointer refers into the map and must not be kept across a call that can fail,
// forget or sync inserts.
const RunningPlugin* live_entry(const PluginInstances& instances, m::InsertId id) {
    auto it = instances.running.find(id);
    if (it == instances.running.end() || !it->second.plugin->plugin_host_alive()) return nullptr;
    return &it->second;
}

// The session's failures as the snapshot and the preset operations read them.
void mirror_failures(ScriptSession& session) {
    // Rebuilt from nothing each time, so a failure that has since been cleared also disappears
    // from the session.
    session.plugin_failures.clear();
    for (const auto& [id, failed] : session_plugin_instances(session).failed) session.plugin_failures[id] = failed.reason;
}

}  // namespace

graph::InsertInstances sync_session_plugins(ScriptSession& session, const m::Project& project,
                                            const PluginSyncProgress& progress) {
    // The failures are copied after the sync, which is what adds and removes them.
    auto nodes = sync_plugin_instances(session_plugin_instances(session), project, session.base_folder, progress);
    mirror_failures(session);
    return nodes;
}

RenderPlugins plugins_for_render(ScriptSession& session) {
    RenderPlugins out;
    // Without playback, nothing else is using the session's instances, so the render takes them
    // and needs no second set of hosts.
    if (!session.playback) {
        out.project = session.project();
        out.nodes = offline_render_nodes(sync_session_plugins(session, out.project));
        return out;
    }
    // During playback the live instances stay with the live graph. Their current states are
    // written into the project copy first, so the separate set started from it sounds like what is
    // playing.
    out.project = sync_plugin_states(session);
    out.own = std::make_shared<PluginInstances>();
    // The separate set starts its hosts through the same client as the session, but has its own
    // running and failed entries.
    out.own->client = session_plugin_instances(session).client;
    out.nodes = offline_render_nodes(sync_plugin_instances(*out.own, out.project, session.base_folder));
    return out;
}

// Replaces each hosted node with one that plays through the offline handle of its plug-in and
// leaves other kinds of node as they are. The plug-ins are handed over in one call, and results
// are matched to inserts by position, so ids and plugins must grow together.
graph::InsertInstances offline_render_nodes(const graph::InsertInstances& nodes) {
    std::vector<m::InsertId> ids;
    std::vector<plugin::SharedPluginSession> plugins;
    for (const auto& [id, node] : nodes)
        if (const auto* hosted = dynamic_cast<const plugin::HostedInsert*>(node.get())) {
            ids.push_back(id);
            plugins.push_back(hosted->plugin());
        }
    graph::InsertInstances out = nodes;
    std::vector<plugin::OfflinePlugin> held = plugin::hold_offline(plugins);
    for (std::size_t i = 0; i < ids.size(); ++i)
        out[ids[i]] = std::make_shared<plugin::HostedInsert>(std::move(held[i].plugin), held[i].latency);
    return out;
}

namespace {

std::string shown_plugin_name(const m::PluginInsert& insert) {
    return insert.plugin.name.empty() ? insert.plugin.id : insert.plugin.name;
}

// A plug-in that crashed or stopped answering was meant to run: the render would lose it, where a
// missing bundle or a refused start is the project's state on this computer.
bool stopped_running(const std::string& reason) {
    // The decision rests on the wording of the reasons. The timeout text is searched for anywhere
    // because it may follow an opening such as "restoring the plugin state failed: "; the other
    // two must stand at the start.
    return reason.starts_with("the plugin stopped (crashed)") ||
           reason.starts_with(plugin::PluginClientError::host_exited({}).message()) ||
           reason.find(plugin::PluginClientError::timeout().message()) != std::string::npos;
}

}  // namespace

// Every running plug-in is watched, also one whose host died while the render was being prepared
// (a plug-in that crashes on its first parameters can go before the first block): its insert would
// play unprocessed all through the render.
PluginRenderWatch::PluginRenderWatch(const PluginInstances& instances, const m::Project& project) {
    for (const m::OwnedInsert& owned : m::iter_all_inserts(project)) {
        const m::PluginInsert& insert = *owned.insert;
        // A bypassed insert is not heard, so neither its crash nor its absence matters to the
        // render.
        if (insert.bypass) continue;
        // The count of missed blocks is noted now, because an instance may already have missed
        // some before this render. The watch therefore has to be made before the first block is
        // rendered.
        if (auto it = instances.running.find(insert.id); it != instances.running.end()) {
            watched_.push_back({insert.id, shown_plugin_name(insert), it->second.plugin, it->second.plugin->missed_blocks()});
            continue;
        }
        const auto failed = instances.failed.find(insert.id);
        if (failed == instances.failed.end()) continue;
        const std::string& reason = failed->second.reason;
        if (stopped_running(reason)) {
            // Only the first such insert in project order is kept, since one is enough to fail the
            // render.
            if (!failed_before_) failed_before_ = insert_not_running_text(insert.id, shown_plugin_name(insert), reason);
        } else {
            left_out_.push_back(fmt::format("plugin insert {} ({}) is left out of the render: {}", insert.id.value,
                                            shown_plugin_name(insert), reason));
        }
    }
}

// Answers yes or no without building any text, which suits repeated calls while rendering;
// failure() gives the words.
bool PluginRenderWatch::gone() const noexcept {
    return failed_before_ || std::ranges::any_of(watched_, [](const Watched& w) { return !w.plugin->plugin_host_alive(); });
}

// A failure from before the render comes first, then the first watched plug-in whose host has
// ended. Nothing is returned while all is well.
std::optional<std::string> PluginRenderWatch::failure() const {
    if (failed_before_) return failed_before_;
    for (const Watched& w : watched_)
        if (!w.plugin->plugin_host_alive())
            return insert_not_running_text(w.insert, w.name, crash_reason(*w.plugin));
    return std::nullopt;
}

std::vector<std::string> PluginRenderWatch::warnings() const {
    std::vector<std::string> out = left_out_;
    // Counts only what was missed since the watch was made: 40 before and 43 now is reported as 3.
    for (const Watched& w : watched_)
        if (const std::uint64_t missed = w.plugin->missed_blocks() - w.missed_before; missed > 0)
            out.push_back(fmt::format("plugin insert {} ({}) missed {} of the render's audio blocks", w.insert.value,
                                      w.name, missed));
    return out;
}

std::string insert_not_running_text(m::InsertId id, std::string_view plugin_name, std::string_view reason) {
    return fmt::format("plugin insert {} ({}) is not running: {}", id.value, plugin_name, reason);
}

// Creates the set on first use. A caller that must not create one tests the pointer first, as
// project_with_plugin_states does.
PluginInstances& session_plugin_instances(ScriptSession& session) {
    if (!session.plugin_instances) session.plugin_instances = std::make_shared<PluginInstances>();
    return *session.plugin_instances;
}

// Sends only the differences between what was last applied and what is stored. With {5: 0.3, 7:
// 1.0} applied and {5: 0.3, 9: 0.2} stored, 5 is skipped, 9 is set, and 7 returns to its baseline.
std::expected<void, std::string> apply_insert_params(RunningPlugin& entry, const std::map<std::uint32_t, double>& stored) {
    for (const auto& [id, value] : stored) {
        auto applied = entry.applied.find(id);
        if (applied != entry.applied.end() && applied->second == value) continue;
        if (auto set = entry.plugin->set_param_value(id, value); !set) return std::unexpected(set.error().message());
    }
    for (const auto& [id, value] : entry.applied) {
        if (stored.contains(id)) continue;
        // The baseline is the value the plug-in had after its state was loaded; a parameter
        // without one has nothing to return to and is left alone.
        if (auto base = entry.baseline.find(id); base != entry.baseline.end())
            if (auto set = entry.plugin->set_param_value(id, base->second); !set)
                return std::unexpected(set.error().message());
    }
    // Recorded only once all calls have succeeded. After an error the record no longer matches the
    // plug-in, and restore_plugin_instance drops the entry.
    entry.applied = stored;
    return {};
}

// A built-in synthesizer that was playing a Nexus preset keeps it when its insert loses the
// state, so the insert would sound unlike what it stores; it gets the synthesizer's own voice.
bool plays_a_nexus_preset(const RunningPlugin& entry, const m::PluginInsert& insert) {
    // Judged from the state last recorded for this entry, so it must be asked before that record
    // is replaced. A state that cannot be decoded counts as no preset.
    if (insert.plugin.id != dsp::builtin_instruments()[0].plugin_id || !entry.recorded_state) return false;
    const auto decoded = dsp::read_instrument_state(*entry.recorded_state);
    return decoded && decoded->nexus.has_value();
}

// Lists each parameter of the synthesizer at its default explicitly, so that loading it overwrites
// whatever values the preset had left.
std::vector<std::uint8_t> default_synth_state() {
    std::vector<dsp::StateParam> params;
    for (const dsp::ParamSpec& spec : dsp::synth_param_table()) params.push_back({spec.id, spec.default_value});
    return dsp::write_instrument_state(params, std::nullopt);
}

// Loads the insert's state, then reads the parameters back as the new baseline, then puts the
// stored parameters on top. Reading them later would turn the insert's own values into the
// baseline, and removing one could no longer undo it. Without a state, plug-ins other than the
// preset case are left as they are.
std::expected<void, std::string> apply_insert_state(RunningPlugin& entry, const m::PluginInsert& insert) {
    auto state = state_bytes(insert);
    if (state) {
        if (auto loaded = entry.plugin->load_plugin_state(*state); !loaded)
            return std::unexpected(fmt::format("restoring the plugin state failed: {}", loaded.error().message()));
    } else if (plays_a_nexus_preset(entry, insert)) {
        if (auto loaded = entry.plugin->load_plugin_state(default_synth_state()); !loaded)
            return std::unexpected(fmt::format("restoring the Synth voice failed: {}", loaded.error().message()));
    }
    // Replaced only after the preset check above, which reads the previous record.
    entry.recorded_state = std::move(state);
    auto params = entry.plugin->refresh_params();
    if (!params) return std::unexpected(params.error().message());
    entry.baseline.clear();
    for (const auto& p : *params) entry.baseline[p.id] = p.value;
    // Loading a state may have overwritten earlier parameter values, so nothing counts as applied
    // and all stored ones are sent again.
    entry.applied.clear();
    entry.automated = automated_ids(insert);
    return apply_insert_params(entry, insert.params);
}

// Returns the insert's running plug-in, brought up to date, or null with the reason in the failed
// map. An entry with the same key is adjusted in place; otherwise it is dropped and a new host is
// started.
plugin::SharedPluginSession restore_plugin_instance(PluginInstances& instances, const m::PluginInsert& insert,
                                                    std::uint32_t sample_rate, const fs::path& base_folder) {
    const m::InsertId id = insert.id;
    // Holds what a host cannot change once it is started. A change of bundle, plug-in, sample rate
    // or side-chain means a new host, while state, parameters and automation are applied to the
    // running one.
    PluginStartKey key{resolve_bundle(insert.plugin, base_folder), insert.plugin.id, sample_rate,
                       insert.sidechain.has_value()};
    std::optional<std::vector<std::uint8_t>> carried;
    if (auto it = instances.running.find(id); it != instances.running.end()) {
        RunningPlugin& entry = it->second;
        if (entry.key == key) {
            // A dead host is not started again here; the crash becomes a failure under this key,
            // so a plug-in that keeps crashing is not restarted at each sync.
            if (!entry.plugin->plugin_host_alive()) return fail(instances, id, key, crash_reason(*entry.plugin));
            std::expected<void, std::string> applied;
            // A changed state resets everything that lies on top of it, so the finer steps below
            // are needed only when the state is the same.
            if (entry.recorded_state != state_bytes(insert)) {
                applied = apply_insert_state(entry, insert);
            } else {
                // Automation moves a parameter without changing the applied record. If 0.5 is
                // stored and a lane left the plug-in at 0.9, apply_insert_params would still see
                // 0.5 as applied and skip it. So a parameter that lost its lane is sent its stored
                // value, or else its baseline.
                for (const std::uint32_t param : entry.automated) {
                    if (insert.automation.contains(param)) continue;
                    std::optional<double> value;
                    if (auto stored = insert.params.find(param); stored != insert.params.end())
                        value = stored->second;
                    else if (auto base = entry.baseline.find(param); base != entry.baseline.end())
                        value = base->second;
                    if (!value) continue;
                    if (auto set = entry.plugin->set_param_value(param, *value); !set) {
                        applied = std::unexpected(set.error().message());
                        break;
                    }
                }
                if (applied) {
                    // Updated only after the loop, which needs the previous set to see which lanes
                    // were removed.
                    entry.automated = automated_ids(insert);
                    applied = apply_insert_params(entry, insert.params);
                }
            }
            if (!applied) return fail(instances, id, key, applied.error());
            return entry.plugin;
        }
        // Only the rate or the side-chain changed: the new host takes over the live state.
        if (entry.key.bundle == key.bundle && entry.key.plugin_id == key.plugin_id &&
            entry.plugin->plugin_host_alive())
            if (auto state = entry.plugin->save_plugin_state()) carried = std::move(*state);
        // The live state has to be saved before this, since the entry is gone afterwards.
        instances.running.erase(it);
    }
    // The recorded reason stays as it is. A different key, such as another sample rate, passes
    // this check and is tried.
    if (auto failed = instances.failed.find(id); failed != instances.failed.end() && failed->second.key == key)
        return nullptr;
    if (!path_exists(key.bundle))
        return fail(instances, id, key, fmt::format("plugin bundle {} is missing", core::display_path(key.bundle)));
    // Must come before the start, which loads the bundle's code.
    if (!bundle_allowed(instances, key.bundle))
        return fail(instances, id, key,
                    fmt::format("plugin bundle {} is not in the plug-in folders", core::display_path(key.bundle)));
    auto started = plugin::start_plugin_session(key.bundle, key.plugin_id, sample_rate, kSessionBlockFrames,
                                                key.sidechain, instances.client);
    if (!started) return fail(instances, id, key, start_failure_text(started.error()));
    RunningPlugin entry{key, std::nullopt, std::move(*started), {}, {}, {}, insert.plugin.name};
    // The insert's own state goes in first, which fills the records that later syncs compare
    // against. The carried live state is then loaded over it, and since the recorded state equals
    // the insert's, the next sync does not load the older one again.
    if (auto applied = apply_insert_state(entry, insert); !applied) return fail(instances, id, key, applied.error());
    if (carried)
        if (auto loaded = entry.plugin->load_plugin_state(*carried); !loaded)
            return fail(instances, id, key,
                        fmt::format("restoring the plugin state failed: {}", loaded.error().message()));
    // Clears a failure left from an earlier key, which would otherwise still be shown for a
    // running plug-in.
    instances.failed.erase(id);
    // Copied before the entry is moved into the map, after which its handle is empty.
    auto session = entry.plugin;
    instances.running[id] = std::move(entry);
    return session;
}

// Instances of removed inserts go first, so their handles are released before new hosts start. The
// project must stay unchanged during the call, because the list points into it.
graph::InsertInstances sync_plugin_instances(PluginInstances& instances, const m::Project& project,
                                             const fs::path& base_folder, const PluginSyncProgress& progress) {
    const auto inserts = m::iter_project_inserts(project);
    std::set<m::InsertId> ids;
    for (const auto* insert : inserts) ids.insert(insert->id);
    std::erase_if(instances.running, [&](const auto& e) { return !ids.contains(e.first); });
    std::erase_if(instances.failed, [&](const auto& e) { return !ids.contains(e.first); });
    graph::InsertInstances nodes;
    for (std::size_t i = 0; i < inserts.size(); ++i) {
        const m::PluginInsert& insert = *inserts[i];
        // Called before the insert is handled, with a position counted from 0, so the name shown
        // is the one being worked on.
        if (progress) progress(i, inserts.size(), insert.plugin.name);
        auto session = restore_plugin_instance(instances, insert, project.sample_rate, base_folder);
        // An insert that failed gets no node; its reason is in the failed map.
        if (!session) continue;
        // Read in its own statement because the handle is moved on the next line, and the order in
        // which arguments are evaluated is not fixed.
        const std::uint32_t latency = session->plugin_latency();
        nodes[insert.id] = std::make_shared<plugin::HostedInsert>(std::move(session), latency);
    }
    return nodes;
}

// Remembers the latencies of the given nodes, against which check_plugin_instances later compares
// the live ones.
void record_live_latencies(PluginInstances& instances, const graph::InsertInstances& nodes) {
    instances.latencies.clear();
    for (const auto& [id, node] : nodes) instances.latencies[id] = node->latency();
}

// Brings one insert up to date without touching the others. Null means either that the project has
// no such insert or that it failed; only the second leaves a reason in the session.
plugin::SharedPluginSession ensure_plugin_instance(ScriptSession& session, m::InsertId id) {
    const m::Project& project = session.project();
    for (const auto* insert : m::iter_project_inserts(project)) {
        if (insert->id != id) continue;
        auto running = restore_plugin_instance(session_plugin_instances(session), *insert, project.sample_rate,
                                               session.base_folder);
        mirror_failures(session);
        return running;
    }
    return nullptr;
}

// Starts a second host with the same key and the current live state. Neither the given entry nor
// the instance set is changed; the caller decides what to do with the twin.
std::expected<RunningPlugin, std::string> start_twin_instance(const PluginInstances& instances, const RunningPlugin& entry) {
    auto state = entry.plugin->save_plugin_state();
    if (!state) return std::unexpected(state.error().message());
    const PluginStartKey& key = entry.key;
    auto started = plugin::start_plugin_session(key.bundle, key.plugin_id, key.sample_rate, kSessionBlockFrames,
                                                key.sidechain, instances.client);
    if (!started) return std::unexpected(start_failure_text(started.error()));
    if (auto loaded = (*started)->load_plugin_state(*state); !loaded) return std::unexpected(loaded.error().message());
    // The graph is compensated for the latency the running one reports.
    if ((*started)->plugin_latency() != entry.plugin->plugin_latency())
        return std::unexpected("the new instance reports another latency");
    // The records of applied values, baseline and state are copied with the entry, so a later sync
    // can treat the twin as it would the first one.
    RunningPlugin twin = entry;
    twin.plugin = std::move(*started);
    return twin;
}

// Clearing the failure as well is what allows another start with the same key.
void forget_plugin_instance(PluginInstances& instances, m::InsertId id) {
    instances.running.erase(id);
    instances.failed.erase(id);
}

// True as soon as one live plug-in reports a latency other than the recorded one, say 512 where
// 256 was noted. Dead hosts are passed over.
bool check_plugin_instances(const PluginInstances& instances) {
    for (const auto& [id, recorded] : instances.latencies)
        if (const RunningPlugin* entry = live_entry(instances, id); entry && entry->plugin->plugin_latency() != recorded)
            return true;
    return false;
}

bool plugin_latency_changed(ScriptSession& session) { return check_plugin_instances(session_plugin_instances(session)); }

namespace {

// With `warn`, each insert whose plug-in did not give its state is named in the session's warnings.
m::Project carry_plugin_states(ScriptSession& session, bool warn) {
    m::Project copy = session.project();
    const PluginInstances& instances = session_plugin_instances(session);
    // A plug-in that is not alive, or does not give its state, keeps the state and parameters
    // stored in the project.
    const auto carry = [&](m::PluginInsert& insert) {
        const RunningPlugin* entry = live_entry(instances, insert.id);
        if (!entry) return;
        auto state = entry->plugin->save_plugin_state();
        if (!state) {
            if (warn)
                session.warnings.push_back(fmt::format("cannot keep the current state of plugin insert {} ({}): {}",
                                              insert.id.value, shown_plugin_name(insert), state.error().message()));
            return;
        }
        insert.state = m::PluginState(std::move(*state));
        // The saved state already contains the current parameter values. Stored ones left here
        // would be applied on top of it at the next load and bring back older values.
        insert.params.clear();
    };
    const auto running = [&](const m::PluginInsert& insert) { return live_entry(instances, insert.id) != nullptr; };
    for (std::size_t t = 0; t < copy.tracks.size(); ++t) {
        // Looks at the track through const access and takes a changeable reference only when one
        // of its plug-ins is alive, so other tracks are not opened for writing.
        const m::Track& track = std::as_const(copy.tracks)[t];
        const bool any = (track.instrument && running(*track.instrument)) || std::ranges::any_of(track.inserts, running);
        if (!any) continue;
        m::Track& changed = copy.tracks[t];
        if (changed.instrument) carry(*changed.instrument);
        for (std::size_t i = 0; i < changed.inserts.size(); ++i)
            if (running(std::as_const(changed.inserts)[i])) carry(changed.inserts[i]);
    }
    for (std::size_t i = 0; i < copy.master_inserts.size(); ++i)
        if (running(std::as_const(copy.master_inserts)[i])) carry(copy.master_inserts[i]);
    return copy;
}

}  // namespace

m::Project sync_plugin_states(ScriptSession& session) { return carry_plugin_states(session, false); }

m::Project sync_plugin_states_before_save(ScriptSession& session) {
    // The ids are collected first because ensuring an instance can erase it from the running map,
    // which would break a loop over that map.
    std::vector<m::InsertId> ids;
    for (const auto& [id, entry] : session_plugin_instances(session).running) ids.push_back(id);
    // Brings each running plug-in up to the project's latest values before its state is read;
    // otherwise the saved state could lack an edit not yet sent.
    for (const auto id : ids) (void)ensure_plugin_instance(session, id);
    return carry_plugin_states(session, true);
}

// A session that never used a plug-in gets its project back without an instance set being created.
m::Project project_with_plugin_states(ScriptSession& session) {
    return session.plugin_instances ? sync_plugin_states(session) : session.project();
}

void start_imported_plugins(ScriptSession& session) { start_plugins_with_progress(session, {}); }

void start_plugins_with_progress(ScriptSession& session, const PluginSyncProgress& progress) {
    // The sync holds pointers to inserts while it reports progress, so it works on a copy that
    // stays put for the whole call.
    const m::Project copy = session.project();
    (void)sync_session_plugins(session, copy, progress);
}

PluginStatus plugin_status_record(ScriptSession& session, m::TrackId track, const m::PluginInsert& insert) {
    const PluginInstances& instances = session_plugin_instances(session);
    PluginStatus status;
    status.name = insert.plugin.name;
    status.insert = insert.id;
    status.track = track;
    status.bypass = insert.bypass;
    // Looked up apart from the live entry to tell a host that died since the last sync, which has
    // no recorded failure yet, from an insert that was never started. A recorded failure takes
    // precedence, as it says more.
    const auto running = instances.running.find(insert.id);
    const RunningPlugin* entry = live_entry(instances, insert.id);
    status.running = entry != nullptr;
    if (auto failed = instances.failed.find(insert.id); failed != instances.failed.end())
        status.failure = failed->second.reason;
    else if (running != instances.running.end() && !entry)
        status.failure = "the plugin stopped (crashed)";
    // These values come from the host and keep their defaults when it is not alive.
    if (entry) {
        status.latency = entry->plugin->plugin_latency();
        status.failed_blocks = entry->plugin->missed_blocks();
        status.has_editor = entry->plugin->loaded().has_editor;
        status.sidechain_input = entry->plugin->loaded().sidechain_channels;
    }
    return status;
}

// Reports what is known now and starts nothing, unlike plugin_status_op. Inserts without an owning
// track are listed under track 0.
std::vector<PluginStatus> plugin_statuses(ScriptSession& session) {
    std::vector<PluginStatus> out;
    for (const auto& owned : m::iter_all_inserts(session.project()))
        out.push_back(plugin_status_record(session, owned.owner ? owned.owner->id : m::TrackId{0}, *owned.insert));
    return out;
}

AppResult<PluginStatus> plugin_status_op(ScriptSession& session, m::InsertId id) {
    // Syncs first, so that the answer covers an insert that has not been started yet.
    const m::Project copy = session.project();
    (void)sync_session_plugins(session, copy, {});
    for (const auto& owned : m::iter_all_inserts(copy))
        if (owned.insert->id == id)
            return plugin_status_record(session, owned.owner ? owned.owner->id : m::TrackId{0}, *owned.insert);
    return not_found("plugin insert", id.value);
}

// Adds up the latencies of one insert chain; track 0 stands for the master inserts. Bypassed
// inserts and those without a live host add nothing: 256, a bypassed 512 and 64 give 320.
AppResult<std::uint32_t> track_latency_op(ScriptSession& session, m::TrackId track_id) {
    const m::Project copy = session.project();
    const m::Track* track = nullptr;
    if (track_id.value != 0) {
        track = m::project_track_by_id(copy, track_id);
        // Checked before the sync, so an unknown track does not start any plug-ins.
        if (!track) return not_found("track", track_id.value);
    }
    (void)sync_session_plugins(session, copy, {});
    const PluginInstances& instances = session_plugin_instances(session);
    std::uint32_t total = 0;
    const auto add = [&](const m::PluginInsert& insert) {
        if (insert.bypass) return;
        if (const RunningPlugin* entry = live_entry(instances, insert.id)) total += entry->plugin->plugin_latency();
    };
    if (track)
        for (const auto& insert : track->inserts) add(insert);
    else
        for (const auto& insert : copy.master_inserts) add(insert);
    return total;
}

// Goes through all inserts instead of stopping at the first change, so that each changed one has
// its own count raised. The session's dirty mark is set here but not cleared.
bool poll_plugin_state_changes(ScriptSession& session) {
    PluginInstances& instances = session_plugin_instances(session);
    bool any = false;
    for (const auto* insert : m::iter_project_inserts(session.project())) {
        auto it = instances.running.find(insert->id);
        if (it == instances.running.end() || !it->second.plugin->take_state_changed()) continue;
        ++session.plugin_change_counts[insert->id];
        any = true;
    }
    if (any) session.plugin_state_dirty = true;
    return any;
}

// Also true for changes noticed by an earlier poll, as long as the mark is set, whereas
// poll_plugin_state_changes reports only what it found just now.
bool note_plugin_state_changes(ScriptSession& session) {
    if (poll_plugin_state_changes(session)) session.plugin_state_dirty = true;
    return session.plugin_state_dirty;
}

// A plug-in that is not running, or whose host does not answer, counts as having no open editor.
bool plugin_editor_open_op(ScriptSession& session, m::InsertId id) {
    const RunningPlugin* entry = live_entry(session_plugin_instances(session), id);
    if (!entry) return false;
    auto state = entry->plugin->plugin_editor_state();
    return state && state->open;
}

// Asks the host for its current parameters and leaves the entry's baseline alone, so removing a
// stored value still returns to the value from the loaded state.
std::optional<std::vector<plugin::ParamInfo>> fresh_plugin_params(ScriptSession& session, m::InsertId id) {
    const RunningPlugin* entry = live_entry(session_plugin_instances(session), id);
    if (!entry) return std::nullopt;
    auto params = entry->plugin->refresh_params();
    if (!params) return std::nullopt;
    return std::move(*params);
}

}  // namespace daw::script
