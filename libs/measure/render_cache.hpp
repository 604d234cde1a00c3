#pragma once
// The session's render cache: the rendered output of single track nodes, kept in memory so that a
// later render of an unchanged track takes its audio from here instead of computing it again.
//
// Every render of an assistant goes through one sequence:
//
//     auto lookup = lookup_cached_renders(session, copy, graph, settings, frames);
//     auto rendered = graph::render_project_range(graph, settings, progress, capture_set(lookup));
//     store_cached_renders(session, graph, lookup, std::move(rendered->captures));
//
// render_memory_cached and render_file_cached (measure/render_layer.hpp) run it for every render. A key describes
// everything that shapes a node's own output (the track without its fader, mute, solo, names and
// routing; the states of its plug-ins; the content of its audio sources; what reaches it through
// buses and side-chains); a track without processing is never stored, since reading its clips
// costs as much as reading the cache.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "graph/export.hpp"
#include "graph/probes.hpp"
#include "graph/render_graph.hpp"
#include "model/project.hpp"
#include "script/session.hpp"

namespace daw::measure {

// Immutable once stored; shared between the cache and every render that took it.
using CachedRender = graph::CaptureBuffer;
using SharedCachedRender = std::shared_ptr<const CachedRender>;

inline constexpr std::uint64_t kDefaultRenderCacheBytes = 8ull << 30;
inline constexpr std::uint64_t kMaxRenderCacheMb = 1048576;

struct InsertStateRevision {
    std::uint64_t change_count = 0;
    std::uint64_t state_hash = 0;
    std::uint64_t revision = 0;
};

struct TapRenderMemo;    // measure/render_taps.cpp
struct MixRenderMemo;    // measure/measure_project.cpp
struct TrackHitsMemo;    // diagnose/report_ducking.cpp

// What a memo of an analysis render was made from: the project and its plug-ins' own states. The
// memo serves while both are as they were.
struct MemoSource {
    model::Project project;
    std::map<model::InsertId, std::uint64_t> plugin_counts;

    static MemoSource of(const script::ScriptSession& session);
    bool holds(const script::ScriptSession& session) const;
};

class RenderCache {
public:
    struct Entry {
        SharedCachedRender render;
        std::uint64_t stamp = 0;
    };

    // 8 GiB, or half the machine's memory when that is less (several sessions may run at once).
    RenderCache();

    bool enabled = true;
    std::uint64_t capacity = kDefaultRenderCacheBytes;
    std::uint64_t clock = 0;
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::map<model::InsertId, InsertStateRevision> insert_state_revisions;
    // The last band analysis of a tapped mix render, for the next report over the same project.
    std::shared_ptr<const TapRenderMemo> tap_memo;
    // The last whole mix rendered for a measurement, and the last track's hits.
    std::shared_ptr<const MixRenderMemo> mix_memo;
    std::shared_ptr<const TrackHitsMemo> hits_memo;

    const std::unordered_map<std::uint64_t, std::vector<Entry>>& entries() const { return entries_; }
    std::uint64_t bytes_held() const { return held_; }
    std::size_t render_count() const;

    // The first render of `key` covering [start, start + length), stamped `now`; or nothing.
    SharedCachedRender find(std::uint64_t key, std::int64_t start, std::uint64_t length, std::uint64_t now);
    void add(std::uint64_t key, SharedCachedRender render, std::uint64_t stamp);
    // Removes the renders of `key` lying wholly inside [start, start + length).
    void remove_inside(std::uint64_t key, std::int64_t start, std::uint64_t length);
    void clear();
    // Evicts until an item of `needed` bytes fits, oldest first, never a protected key's render.
    // Refuses at once, evicting nothing, an item larger than the whole capacity.
    bool make_room(std::uint64_t needed, std::span<const std::uint64_t> protected_keys);

private:
    std::unordered_map<std::uint64_t, std::vector<Entry>> entries_;
    std::uint64_t held_ = 0;  // kept as entries come and go, so eviction is not quadratic
};

// The session's cache, made on first use.
RenderCache& session_render_cache(script::ScriptSession& session);

// Bytes a render holds: both channels at four bytes per sample.
std::uint64_t cached_render_bytes(const CachedRender& render);

// The copy of a track that goes into its key: names, notes, fader, mute, solo, colour, parent,
// output, sends and roles blanked, and of the mixer lanes only Pan kept.
model::Track normalise_track_for_key(const model::Track& track);

// One slot per graph track node, in node order.
struct CacheLookup {
    std::vector<SharedCachedRender> cached;           // served from the cache
    std::vector<std::optional<CachedRender>> captures;  // to fill during the render
    std::vector<std::optional<std::uint64_t>> keys;
};

// Which track renders the cache already holds for this render and which to capture. Nothing when
// the cache is disabled, and nothing when a key cannot be described (a plug-in path that is not
// text, say): that render then runs uncached rather than risk sharing a key with another track.
std::optional<CacheLookup> lookup_cached_renders(script::ScriptSession& session, const model::Project& copy,
                                                 const graph::RenderGraph& graph,
                                                 const graph::ExportSettings& settings, std::uint64_t frames);

// The capture list for render_project_range; the lookup's captures move into it.
std::optional<graph::TrackCaptureSet> capture_set(std::optional<CacheLookup>& lookup);

struct StoredRenders {
    std::vector<std::string> served;  // tracks taken from the cache, in node order
    std::vector<std::string> stored;  // tracks whose renders were stored now
};

// Stores the filled captures under their keys (an instrument track of pure digital silence is
// not stored), replacing shorter renders of the same key, then trims to the capacity.
StoredRenders store_cached_renders(script::ScriptSession& session, const graph::RenderGraph& graph,
                                   const std::optional<CacheLookup>& lookup,
                                   std::optional<graph::TrackCaptureSet> filled);

}  // namespace daw::measure
