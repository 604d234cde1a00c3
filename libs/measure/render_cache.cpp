/*
 * Keeps rendered track audio between renders, so that a track whose sound has not changed need not
 * be computed again. A lookup hashes each track node, with everything upstream that shapes its
 * output, into a key, returns the renders that cover the needed window, and makes capture buffers
 * for heavy nodes that missed. The calls run in order: lookup_cached_renders, capture_set, the
 * render itself, then store_cached_renders, which files the captures under the keys of that same
 * lookup. The cache hangs off the session and keeps its size in bytes bounded by dropping the
 * renders used longest ago.
 */
#include "measure/render_cache.hpp"

#include <algorithm>
#include <functional>
#include <limits>

#include <unistd.h>

#include "measure/deferred_tap.hpp"
#include "core/siphash.hpp"
#include "script/record_json.hpp"

namespace daw::measure {

namespace {

// When sysconf gives no answer the result is the largest number, so the min in the RenderCache
// constructor falls back to the default size.
std::uint64_t half_of_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page <= 0) return std::numeric_limits<std::uint64_t>::max();
    // Halving before multiplying keeps the product small: 4194304 pages of 4096 bytes give 2097152
    // * 4096, which is 8 GiB.
    return static_cast<std::uint64_t>(pages) / 2 * static_cast<std::uint64_t>(page);
}

// Feeds the key hash; remembers whether any description failed.
struct KeyHasher {
    core::SipHasher hash;
    // Stays set once raised. The hash then lacks part of its input, so compute must read this
    // before using the key.
    bool failed = false;

    // The closing 0xFF, a byte that valid UTF-8 never holds, keeps neighbouring texts apart: "ab"
    // then "c" hashes differently from "a" then "bc".
    void text(std::string_view s) {
        hash.text(s);
        hash.u8(0xFF);
    }
    // The leading flag separates an absent text (0) from an empty one (1, then the 0xFF).
    void optional_text(const std::optional<std::string_view>& s) {
        hash.u64(s ? 1 : 0);
        if (s) text(*s);
    }
    template <class T>
    void json(const T& record) {
        // The record is streamed into the hash piece by piece; no full JSON text is built here.
        auto written = script::write_record_json(record, [this](std::string_view bytes) { hash.text(bytes); });
        if (!written) failed = true;
    }
};

// The flag and the size go in before the bytes, so no state and an empty state hash differently.
std::uint64_t state_hash(const std::optional<model::PluginState>& state) {
    core::SipHasher h;
    h.u64(state ? 1 : 0);
    if (state) {
        h.u64(state->size());
        h.bytes(state->data(), state->size());
    }
    return h.finish();
}

// The pointer leads into p.tracks, so it holds only while that list is left unchanged. The two
// searches below work the same way.
const model::Track* track_by_id(const model::Project& p, model::TrackId id) {
    for (const model::Track& t : p.tracks)
        if (t.id == id) return &t;
    return nullptr;
}

const model::AudioSource* source_by_id(const model::Project& p, model::AudioSourceId id) {
    for (const model::AudioSource& s : p.audio_sources)
        if (s.id == id) return &s;
    return nullptr;
}

// Looks through every track, because the guide of a follow setting may sit on another track than
// the clip that follows it.
const model::Clip* clip_by_id(const model::Project& p, model::ClipId id) {
    for (const model::Track& t : p.tracks)
        for (const model::Clip& c : t.clips)
            if (c.id == id) return &c;
    return nullptr;
}

// The content of a source: its hash text, or, for a source imported without one, what names it
// on disk (two unhashed files must never share a key).
void feed_source(KeyHasher& k, const model::Project& p, model::AudioSourceId id) {
    const model::AudioSource* source = source_by_id(p, id);
    if (!source) return k.optional_text(std::nullopt);
    // With a content hash the path plays no part, so the same audio under another path gives the
    // same key.
    if (!source->content_hash.empty()) return k.optional_text(source->content_hash);
    k.optional_text(source->path.native());
    k.hash.u32(source->sample_rate);
    k.hash.u64(source->channels);
    k.hash.u64(source->duration_frames);
}

std::optional<model::AutomationLane> lane_of(const model::Track& t, model::MixerParam param) {
    auto it = t.automation.find(param);
    if (it == t.automation.end()) return std::nullopt;
    return it->second;
}

// Packs the flags into separate bits so that combinations stay distinct: a mono bus with a main
// output gives 1 | 4 = 5.
std::uint8_t routing_flags(const graph::TrackNode& node) {
    return static_cast<std::uint8_t>((node.is_bus ? 1 : 0) | (node.no_main_output ? 2 : 0) | (node.mono ? 4 : 0));
}

// Computes node keys by recursion, each at most once. It holds references, so the project, graph
// and revisions must outlive it, and both vectors must have one slot per graph track before key is
// called.
struct KeyBuilder {
    const model::Project& project;
    const graph::RenderGraph& graph;
    const std::map<model::InsertId, std::uint64_t>& revisions;
    std::vector<std::optional<std::uint64_t>> keys;
    std::vector<std::uint8_t> state;  // 0 not yet, 1 in progress, 2 done
    // Set when a description could not be written; the lookup is then abandoned as a whole, not
    // just for one node.
    bool failed = false;

    // In a loop where A feeds B and B feeds A, key(A) asks for key(B), which asks for key(A) again
    // and gets nothing. B is then left without a key, and so is A, and neither is cached.
    std::optional<std::uint64_t> key(std::size_t i) {
        if (state[i] == 2) return keys[i];
        if (state[i] == 1) return std::nullopt;  // a loop in the routing: no key
        state[i] = 1;
        keys[i] = compute(i);
        state[i] = 2;
        return keys[i];
    }

    // A direct output wins over sends: when both exist, direct is true and the sends are not
    // looked at here. compute hashes the matching sends in either case.
    bool feeds(const graph::TrackNode& j, std::size_t target, bool& direct) const {
        direct = j.bus_output && *j.bus_output == target;
        if (direct) return true;
        return std::any_of(j.sends.begin(), j.sends.end(), [&](const graph::SendLink& s) { return s.target == target; });
    }

    // Anything that can change this node's output must be fed in here, or an old render would be
    // served after an edit. No key means the node is neither served nor captured.
    std::optional<std::uint64_t> compute(std::size_t i) {
        const graph::TrackNode& node = graph.tracks[i];
        const model::Track* track = track_by_id(project, node.track_id);
        if (!track || !node.active) return std::nullopt;
        KeyHasher k;
        k.hash.u32(4);
        k.hash.u32(project.sample_rate);
        k.hash.f64(project.tempo_bpm);
        k.hash.u64(node.latency);
        // Fader, mute, routing and sends are left out of the node's own key. They are added below,
        // in the key of whichever node hears them.
        k.json(normalise_track_for_key(*track));
        // The flag tells an insert without a revision from one at revision 0.
        const auto revision = [&](const model::PluginInsert& insert) {
            auto it = revisions.find(insert.id);
            k.hash.u64(it != revisions.end() ? 1 : 0);
            if (it != revisions.end()) k.hash.u64(it->second);
        };
        for (const model::PluginInsert& insert : track->inserts) revision(insert);
        if (track->instrument) revision(*track->instrument);
        for (const model::Clip& clip : track->clips) {
            feed_source(k, project, clip.source_id);
            // A following clip depends on its guide, so the guide's record and source belong in
            // the key; editing the guide must change the follower's key too. A guide that is not
            // in the project adds nothing.
            for (const auto* follow : {clip.pitch_follow ? &clip.pitch_follow->guide : nullptr,
                                       clip.level_follow ? &clip.level_follow->guide : nullptr}) {
                if (!follow) continue;
                const model::Clip* guide = clip_by_id(project, *follow);
                if (!guide) continue;
                k.json(*guide);
                feed_source(k, project, guide->source_id);
            }
        }
        // Side-chains into this node: the feeding node's output and the level it is tapped at.
        bool keyed = true;
        for (std::size_t s = 0; s < graph.tracks.size(); ++s) {
            for (const graph::SidechainTap& tap : graph.tracks[s].sidechain_taps) {
                if (tap.consumer != i) continue;
                // A node's key cannot contain itself, so a node that taps its own output gets no
                // key.
                const auto source_key = s == i ? std::nullopt : key(s);
                if (!source_key) {
                    keyed = false;
                    continue;
                }
                const model::Track* feeder = track_by_id(project, graph.tracks[s].track_id);
                k.hash.u64(*source_key);
                k.hash.u64(tap.insert);
                k.hash.u8(tap.pre_fader ? 1 : 0);
                // Moving the feeder's fader from -3 to -6 dB changes the key of a consumer that
                // taps after the fader, but not of one that taps before it. The mute lane counts
                // for both.
                if (!tap.pre_fader) {
                    k.hash.f32(feeder ? feeder->gain_db : 0.0f);
                    k.json(feeder ? lane_of(*feeder, model::MixerParam::volume()) : std::nullopt);
                }
                k.json(feeder ? lane_of(*feeder, model::MixerParam::mute()) : std::nullopt);
            }
        }
        if (!keyed) return std::nullopt;
        // A bus hears its inputs at their fader, mute and send levels.
        if (node.is_bus) {
            // Input keys carry changes downstream: editing a track changes its key, then that of
            // its bus, then that of the bus this one feeds. An input that turns inactive drops out
            // of the hash, which changes the key as well.
            for (std::size_t j = 0; j < graph.tracks.size(); ++j) {
                if (j == i || !graph.tracks[j].active) continue;
                bool direct = false;
                if (!feeds(graph.tracks[j], i, direct)) continue;
                const auto input_key = key(j);
                // One input without a key leaves the bus without one, since the key could not
                // describe all that the bus hears.
                if (!input_key) return std::nullopt;
                const model::Track* input = track_by_id(project, graph.tracks[j].track_id);
                if (!input) return std::nullopt;
                k.hash.u64(*input_key);
                k.hash.u8(direct ? 1 : 0);
                k.hash.u8(routing_flags(graph.tracks[j]));
                k.hash.f32(input->gain_db);
                std::map<model::MixerParam, model::AutomationLane> lanes;
                for (const auto& [param, lane] : input->automation) {
                    // Pan lanes are already part of the input's own key. Lanes for sends to other
                    // buses are left out, so automating those does not disturb this bus.
                    const bool wanted = param.kind == model::MixerParam::Kind::Volume ||
                                        param.kind == model::MixerParam::Kind::Mute ||
                                        (param.kind == model::MixerParam::Kind::Send && param.send_target == track->id);
                    if (wanted) lanes.emplace(param, lane);
                }
                k.json(lanes);
                for (const model::TrackSend& send : input->sends)
                    if (send.target == track->id) k.json(send);
            }
        }
        if (k.failed) {
            failed = true;
            return std::nullopt;
        }
        return k.hash.finish();
    }
};

// Raises each insert's revision when both its change count and its state hash moved.
std::map<model::InsertId, std::uint64_t> note_insert_revisions(script::ScriptSession& session, RenderCache& cache,
                                                               const model::Project& copy) {
    std::map<model::InsertId, std::uint64_t> noted;
    // An insert seen for the first time starts at revision 0. If its count then goes from 3 to 5
    // with the same hash it stays at 0; if the count next goes to 6 with a new hash it becomes 1.
    const auto see = [&](const model::PluginInsert& insert) {
        const std::uint64_t hash = state_hash(insert.state);
        const auto counted = session.plugin_change_counts.find(insert.id);
        const std::uint64_t count = counted == session.plugin_change_counts.end() ? 0 : counted->second;
        auto [it, fresh] = cache.insert_state_revisions.try_emplace(insert.id, InsertStateRevision{count, hash, 0});
        if (!fresh) {
            InsertStateRevision& r = it->second;
            if (r.change_count != count && r.state_hash != hash) ++r.revision;
            // Both values are stored even when the revision stays, so the next comparison is
            // against the last lookup, not the last raise.
            r.change_count = count;
            r.state_hash = hash;
        }
        noted[insert.id] = it->second.revision;
    };
    for (const model::Track& t : copy.tracks) {
        if (t.instrument) see(*t.instrument);
        for (const model::PluginInsert& insert : t.inserts) see(insert);
    }
    for (const model::PluginInsert& insert : copy.master_inserts) see(insert);
    return noted;
}

// The window is worked out per node because it takes the node's downstream latency, so nodes in
// one render may need different starts.
std::pair<std::int64_t, std::uint64_t> span_of(const graph::RenderGraph& graph, const graph::ExportSettings& settings,
                                               std::uint64_t frames, const graph::TrackNode& node) {
    return graph::capture_window(graph, settings, frames, node.downstream_latency);
}

// A longer render can serve a shorter request: 500 frames from 1000 cover 300 frames from 1200,
// but not 301. The 128-bit sums cannot overflow, and the cast of start brings back a negative
// start stored as unsigned.
bool covers(const CachedRender& r, std::int64_t start, std::uint64_t length) {
    const __int128 have = static_cast<std::int64_t>(r.start);
    const __int128 have_end = have + static_cast<__int128>(r.left.size());
    return have <= start && have_end >= static_cast<__int128>(start) + static_cast<__int128>(length);
}

// True for an empty render too, as there is no sample to object.
bool all_zero(const CachedRender& r) {
    const auto zero = [](float x) { return x == 0.0f; };
    return std::all_of(r.left.begin(), r.left.end(), zero) && std::all_of(r.right.begin(), r.right.end(), zero);
}

// Eight bytes per frame, one float for each of two channels. A size too large to express becomes
// the maximum instead of wrapping to a small number that would seem to fit.
std::uint64_t saturating_times_8(std::uint64_t n) {
    return n > std::numeric_limits<std::uint64_t>::max() / 8 ? std::numeric_limits<std::uint64_t>::max() : n * 8;
}

}  // namespace

RenderCache::RenderCache() : capacity(std::min(kDefaultRenderCacheBytes, half_of_memory())) {}

// Counts the right channel as long as the left. Adding and removing both use this function, which
// keeps held_ balanced.
std::uint64_t cached_render_bytes(const CachedRender& render) { return saturating_times_8(render.left.size()); }

std::size_t RenderCache::render_count() const {
    std::size_t n = 0;
    for (const auto& [key, list] : entries_) n += list.size();
    return n;
}

// Takes the first render that covers the window and renews its stamp, which delays its eviction.
// The shared pointer keeps the audio alive for the caller even if the entry is evicted meanwhile.
SharedCachedRender RenderCache::find(std::uint64_t key, std::int64_t start, std::uint64_t length,
                                     std::uint64_t now) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    for (Entry& e : it->second)
        if (covers(*e.render, start, length)) {
            e.stamp = now;
            return e.render;
        }
    return nullptr;
}

// Checks neither capacity nor overlap: the caller runs remove_inside before it and make_room after
// it. The size is read before the render is moved away.
void RenderCache::add(std::uint64_t key, SharedCachedRender render, std::uint64_t stamp) {
    held_ += cached_render_bytes(*render);
    entries_[key].push_back(Entry{std::move(render), stamp});
}

// Drops renders that a new window makes redundant. A window of 0 to 1000 removes one of 200 to 700
// and an identical one, but keeps 800 to 1200, which still holds frames the new one lacks.
void RenderCache::remove_inside(std::uint64_t key, std::int64_t start, std::uint64_t length) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    const __int128 end = static_cast<__int128>(start) + static_cast<__int128>(length);
    std::erase_if(it->second, [&](const Entry& e) {
        const __int128 s = static_cast<std::int64_t>(e.render->start);
        const bool inside = s >= start && s + static_cast<__int128>(e.render->left.size()) <= end;
        // The predicate runs exactly once per entry, so the bytes can be taken off here.
        if (inside) held_ -= cached_render_bytes(*e.render);
        return inside;
    });
    if (it->second.empty()) entries_.erase(it);
}

// The insert revisions and the clock are kept, so revisions and stamps go on from where they were.
void RenderCache::clear() {
    entries_.clear();
    held_ = 0;
    tap_memo.reset();
    mix_memo.reset();
    hits_memo.reset();
}

MemoSource MemoSource::of(const script::ScriptSession& session) {
    return MemoSource{session.project(), session.plugin_change_counts};
}

// The projects are compared only when the change counts already agree.
bool MemoSource::holds(const script::ScriptSession& session) const {
    return plugin_counts == session.plugin_change_counts && project == session.project();
}

// Drops the render with the oldest stamp until the need fits: with capacity 100, 90 held and 30
// needed, it evicts until at most 70 are held. Every window under a protected key is spared. A
// false result may still have evicted something, and a true one reserves nothing.
bool RenderCache::make_room(std::uint64_t needed, std::span<const std::uint64_t> protected_keys) {
    if (needed > capacity) return false;
    for (;;) {
        // The first test guards the subtraction, which would wrap if more were held than the
        // capacity allows; subtracting also avoids overflow in held_ + needed.
        if (held_ <= capacity && needed <= capacity - held_) return true;
        std::uint64_t victim_key = 0;
        std::size_t victim_index = 0;
        const Entry* victim = nullptr;
        for (const auto& [key, list] : entries_) {
            if (std::find(protected_keys.begin(), protected_keys.end(), key) != protected_keys.end()) continue;
            for (std::size_t i = 0; i < list.size(); ++i)
                if (!victim || list[i].stamp < victim->stamp) {
                    victim = &list[i];
                    victim_key = key;
                    victim_index = i;
                }
        }
        if (!victim) return false;
        auto& list = entries_[victim_key];
        held_ -= cached_render_bytes(*list[victim_index].render);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(victim_index));
        // Keys with no renders left are removed, so the map holds no empty lists.
        if (list.empty()) entries_.erase(victim_key);
    }
}

RenderCache& session_render_cache(script::ScriptSession& session) {
    if (!session.render_cache) session.render_cache = std::make_shared<RenderCache>();
    return *session.render_cache;
}

// Strips what does not change the track's own captured sound. Renaming a track or moving its fader
// keeps its render usable, though the fader still changes the key of a bus it feeds.
model::Track normalise_track_for_key(const model::Track& track) {
    model::Track t = track;
    t.name.clear();
    t.note.clear();
    // The test reads through std::as_const, so an insert is accessed for writing only when it has
    // a note to clear. The clip loops below do the same.
    for (std::size_t i = 0; i < t.inserts.size(); ++i)
        if (!std::as_const(t.inserts)[i].note.empty()) t.inserts[i].note.clear();
    if (t.instrument) t.instrument->note.clear();
    for (std::size_t i = 0; i < t.clips.size(); ++i)
        if (!std::as_const(t.clips)[i].name.empty()) t.clips[i].name.clear();
    for (std::size_t i = 0; i < t.midi_clips.size(); ++i)
        if (!std::as_const(t.midi_clips)[i].name.empty()) t.midi_clips[i].name.clear();
    t.gain_db = 0.0f;
    t.muted = false;
    t.soloed = false;
    t.color.reset();
    t.parent.reset();
    t.output.reset();
    t.sends.clear();
    t.roles.clear();
    std::erase_if(t.automation, [](const auto& lane) { return lane.first.kind != model::MixerParam::Kind::Pan; });
    return t;
}

// Returns nothing when the cache is off or a description failed; the later steps accept that and
// do nothing. Keys are built from the copy, while change counts come from the session.
std::optional<CacheLookup> lookup_cached_renders(script::ScriptSession& session, const model::Project& copy,
                                                 const graph::RenderGraph& graph,
                                                 const graph::ExportSettings& settings, std::uint64_t frames) {
    RenderCache& cache = session_render_cache(session);
    if (!cache.enabled) return std::nullopt;
    const auto revisions = note_insert_revisions(session, cache, copy);

    const std::size_t n = graph.tracks.size();
    KeyBuilder builder{copy, graph, revisions, std::vector<std::optional<std::uint64_t>>(n),
                       std::vector<std::uint8_t>(n, 0)};
    for (std::size_t i = 0; i < n; ++i) builder.key(i);
    if (builder.failed) return std::nullopt;

    // One tick per lookup, so all hits of a lookup share a stamp newer than that of earlier ones.
    ++cache.clock;
    const std::uint64_t now = cache.clock;
    CacheLookup result;
    result.cached.resize(n);
    result.captures.resize(n);
    result.keys = std::move(builder.keys);

    struct Miss {
        std::size_t node;
        std::size_t inserts;
    };
    std::vector<Miss> misses;
    std::vector<std::uint64_t> protected_keys;
    // This pass must finish before any room is made, so that every key that hit is protected from
    // eviction by the captures.
    for (std::size_t i = 0; i < n; ++i) {
        if (!result.keys[i]) continue;
        const graph::TrackNode& node = graph.tracks[i];
        const auto [start, length] = span_of(graph, settings, frames, node);
        result.cached[i] = cache.find(*result.keys[i], start, length, now);
        const bool hit = result.cached[i] != nullptr;
        if (hit) {
            ++cache.hits;
            protected_keys.push_back(*result.keys[i]);
        } else if (graph::track_is_heavy(node)) {
            ++cache.misses;
            misses.push_back(Miss{i, node.inserts.size()});
        }
    }
    // Nodes with the most inserts get room first, and equal counts keep their graph order.
    std::stable_sort(misses.begin(), misses.end(), [](const Miss& a, const Miss& b) { return a.inserts > b.inserts; });
    // Zeroing a capture buffer faults in all its memory; the buffers are made side by side, since
    // the render cannot start before they are all there.
    std::vector<std::function<void()>> make;
    for (const Miss& miss : misses) {
        const auto [start, length] = span_of(graph, settings, frames, graph.tracks[miss.node]);
        // A node without room gets no capture buffer. The loop goes on, since a shorter window may
        // still fit.
        if (!cache.make_room(saturating_times_8(length), protected_keys)) continue;
        // Each job writes only its own slot of result.captures, which is already at full size. The
        // reference to result requires all jobs to be done before this function returns.
        make.push_back([&result, node = miss.node, start, length] {
            result.captures[node] = graph::new_capture_buffer(static_cast<std::uint64_t>(start), length);
        });
    }
    side_by_side(settings.threads, make);
    return result;
}

// The buffers move into the set, while the keys and hits stay in the lookup for
// store_cached_renders. The emptied slots are refilled so the vector keeps its length; a second
// call would hand out no buffers.
std::optional<graph::TrackCaptureSet> capture_set(std::optional<CacheLookup>& lookup) {
    if (!lookup) return std::nullopt;
    graph::TrackCaptureSet set;
    set.cached = lookup->cached;
    set.capture = std::move(lookup->captures);
    lookup->captures.assign(set.capture.size(), std::nullopt);
    return set;
}

// Takes the set the render has filled and moves the audio out of it. Without a set, the tracks
// served from the cache are still reported.
StoredRenders store_cached_renders(script::ScriptSession& session, const graph::RenderGraph& graph,
                                   const std::optional<CacheLookup>& lookup,
                                   std::optional<graph::TrackCaptureSet> filled) {
    StoredRenders out;
    if (!lookup) return out;
    RenderCache& cache = session_render_cache(session);
    const auto name_of = [&](std::size_t i) {
        // Names come from the session's present project, so a track that is no longer there is
        // reported with an empty name.
        const model::Track* t = track_by_id(session.project(), graph.tracks[i].track_id);
        return t ? t->name : std::string();
    };
    std::vector<std::pair<std::uint64_t, SharedCachedRender>> queued;
    for (std::size_t i = 0; i < graph.tracks.size() && i < lookup->keys.size(); ++i) {
        if (lookup->cached[i]) out.served.push_back(name_of(i));
        if (!filled || i >= filled->capture.size() || !filled->capture[i]) continue;
        CachedRender& capture = *filled->capture[i];
        // A wholly silent instrument render is not kept, so the next lookup misses and renders it
        // again. Silence from other tracks is stored like any audio.
        if (graph.tracks[i].instrument && all_zero(capture)) continue;
        if (!lookup->keys[i]) continue;
        out.stored.push_back(name_of(i));
        queued.emplace_back(*lookup->keys[i], std::make_shared<const CachedRender>(std::move(capture)));
    }
    if (cache.enabled) {
        for (auto& [key, render] : queued) {
            // Must come before add: the new render lies inside its own window and would otherwise
            // be removed at once.
            cache.remove_inside(key, static_cast<std::int64_t>(render->start), render->left.size());
            cache.add(key, std::move(render), cache.clock);
        }
        // Needs no extra room and protects nothing; it only brings the total back within capacity,
        // oldest stamps first.
        cache.make_room(0, {});
    }
    return out;
}

}  // namespace daw::measure
