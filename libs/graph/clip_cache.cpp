/*
 * Keeps rendered clips in a map and fills it either one clip at a time on demand or in parallel
 * ahead of need. Both paths turn a clip into a job, drop entries whose source is gone, look the
 * job's key up, render what is missing channel by channel and store it through
 * insert_prepared_clip. The cache's clock orders entries for eviction, and its pass number shields
 * those touched since the last prepare_clip_jobs began. Nothing here locks the cache, so calls on
 * one cache must not overlap; worker threads write only to their own result slots.
 */
#include "graph/clip_cache.hpp"

#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>

#include "core/siphash.hpp"
#include "core/thread_pool.hpp"

namespace daw::graph {
namespace {

using core::SipHasher;

// The count goes in first so that the end of one list and the start of the next field cannot be
// confused in the hash.
void hash_segments(SipHasher& h, const std::vector<ClipSegment>& segments) {
    h.u64(segments.size());
    for (const ClipSegment& s : segments) {
        h.u64(s.source_start);
        h.u64(s.source_end);
        h.u64(s.output_start);
        h.u64(s.output_end);
        h.f64(s.shift_semitones);
        h.f64(s.formant_semitones);
        h.u8(s.in_shift_region ? 1 : 0);
    }
}

void hash_curve(SipHasher& h, const std::optional<CurveKey>& curve) {
    // The flag keeps a missing curve apart from one that is present but empty.
    h.u64(curve ? 1 : 0);
    if (!curve) return;
    h.u64(curve->hop_frames);
    h.u64(curve->values.size());
    h.bytes(curve->values.data(), curve->values.size() * sizeof(double));
}

std::uint64_t sample_bytes(const PreparedClip& clip) {
    std::uint64_t n = 0;
    for (const auto& channel : clip.channels) n += channel.size();
    return n * 4;
}

// Stops at the maximum instead of wrapping, since a clock back at 0 would make the newest entries
// look oldest.
void tick(std::uint64_t& counter) {
    if (counter < std::numeric_limits<std::uint64_t>::max()) ++counter;
}

// Entries whose source has gone can never be asked for again.
void purge(ClipRenderCache& cache) {
    std::erase_if(cache.entries, [](const auto& item) { return item.second.source.expired(); });
}

void insert_prepared_clip(ClipRenderCache& cache, const ClipJob& job, SharedPreparedClip prepared, bool prefetched,
                          model::ClipId clip) {
    if (cache.max_entries == 0 || cache.max_bytes == 0) return;
    const std::uint64_t size = sample_bytes(*prepared);
    for (;;) {
        std::uint64_t used = 0;
        for (const auto& [key, entry] : cache.entries) used += sample_bytes(*entry.prepared);
        // Subtracting from the limit avoids an overflowing sum. With a limit of 100 bytes, 70 used
        // and 40 to add, 40 exceeds the 30 left, so an entry must go.
        if (cache.entries.size() < cache.max_entries && used <= cache.max_bytes && size <= cache.max_bytes - used) break;
        auto victim = cache.entries.end();
        for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it) {
            // Entries of the current pass are spared because the preparation under way wants them.
            // A use count above 1 means something else holds the samples, so erasing the entry
            // would free nothing.
            if (it->second.pass == cache.pass || it->second.prepared.use_count() != 1) continue;
            if (victim == cache.entries.end() || it->second.last_use < victim->second.last_use) victim = it;
        }
        // With no entry left to evict, the new one is stored all the same, so the limits can be
        // exceeded.
        if (victim == cache.entries.end()) break;
        cache.entries.erase(victim);
    }
    tick(cache.clock);
    ClipCacheEntry entry{job.source, std::move(prepared), cache.clock, cache.pass, prefetched, clip};
    cache.entries.insert_or_assign(job.key, std::move(entry));
}

}  // namespace

std::size_t ClipJobKeyHash::operator()(const ClipJobKey& key) const {
    SipHasher h(keys[0], keys[1]);
    h.u64(reinterpret_cast<std::uintptr_t>(key.source_identity));
    h.u32(key.sample_rate);
    h.u64(key.source_start_frame);
    hash_segments(h, key.segments);
    h.u64(static_cast<std::uint64_t>(key.algorithm));
    hash_curve(h, key.pitch_curve_key);
    hash_curve(h, key.level_curve_key);
    h.u64(key.gain_regions.size());
    for (const GainRegion& r : key.gain_regions) {
        h.u64(r.output_start);
        h.u64(r.output_end);
        h.f64(r.gain_db);
    }
    h.u64(key.voice_plan ? 1 : 0);
    if (key.voice_plan) {
        hash_segments(h, key.voice_plan->segments);
        h.u64(key.voice_plan->notes.size());
        for (const VoiceNote& n : key.voice_plan->notes) {
            h.u8(n.voice);
            h.f64(n.span.start_sec);
            h.f64(n.span.end_sec);
            h.f64(n.span.pitch_midi);
        }
    }
    return static_cast<std::size_t>(h.finish());
}

ClipRenderCache new_render_cache() {
    std::random_device random;
    ClipJobKeyHash hash;
    for (auto& k : hash.keys) k = (static_cast<std::uint64_t>(random()) << 32) ^ random();
    ClipRenderCache cache;
    // The map stores its own copy of the hasher, so the keys have to be in place when it is built.
    cache.entries = decltype(cache.entries)(16, hash);
    return cache;
}

void set_pitch_corrections(ClipRenderCache& cache, std::map<model::ClipId, SharedCurve> curves) {
    cache.pitch_corrections = std::move(curves);
}

void set_level_envelopes(ClipRenderCache& cache, std::map<model::ClipId, SharedCurve> curves) {
    cache.level_envelopes = std::move(curves);
}

// render_clip only yields the job and its key here; the samples come from render_clip_voices on a
// miss. One failing channel fails the call with nothing stored.
RenderResult<SharedPreparedClip> render_clip_cached(ClipRenderCache& cache, const model::Clip& clip,
                                                    const SharedAudio& source, std::uint64_t source_start_frame,
                                                    std::uint64_t source_frames, std::uint64_t output_frames) {
    auto job = render_clip(cache, clip, source, source_start_frame, source_frames, output_frames);
    if (!job) return std::unexpected(job.error());
    // Must precede the lookup: keys hold the source's address, which a new source could reuse
    // after the old one has gone.
    purge(cache);
    tick(cache.clock);
    if (auto found = cache.entries.find(job->key); found != cache.entries.end()) {
        ClipCacheEntry& entry = found->second;
        entry.last_use = cache.clock;
        entry.pass = cache.pass;
        // The render of a prefetched entry was already counted as a miss, so its first use only
        // clears the flag and hits count from the second.
        if (entry.prefetched) entry.prefetched = false;
        else tick(cache.hits);
        return entry.prepared;
    }
    tick(cache.misses);
    std::vector<std::vector<float>> channels;
    for (std::size_t c = 0; c < source->channels.size(); ++c) {
        auto rendered = render_clip_voices(*job, c, cache.max_frames);
        if (!rendered) return std::unexpected(rendered.error());
        channels.push_back(std::move(*rendered));
    }
    auto prepared = std::make_shared<const PreparedClip>(PreparedClip{std::move(channels), source->sample_rate});
    insert_prepared_clip(cache, *job, prepared, false, clip.id);
    return prepared;
}

// The clip compared is the one the entry was stored for; a hit by another clip with an equal key
// does not change it.
void forget_superseded_renders(ClipRenderCache& cache, model::ClipId clip, const ClipJobKey& current) {
    std::erase_if(cache.entries, [&](const auto& item) {
        const ClipCacheEntry& entry = item.second;
        return entry.clip == clip && entry.prepared.use_count() == 1 && !(item.first == current);
    });
}

void prepare_clip_jobs(ClipRenderCache& cache, const std::vector<ClipJobRequest>& requests, std::size_t workers) {
    // Opens a new pass before any entry is touched, so entries of earlier passes become evictable
    // while those requested now are kept.
    tick(cache.pass);
    if (cache.max_entries == 0 || cache.max_bytes == 0) return;
    std::vector<ClipJob> pending;
    std::vector<model::ClipId> pending_clips;
    for (const ClipJobRequest& request : requests) {
        if (!request.clip || !request.source) continue;
        auto job = render_clip(cache, *request.clip, request.source, request.source_start_frame, request.source_frames,
                               request.output_frames);
        if (!job) continue;
        purge(cache);
        tick(cache.clock);
        if (auto found = cache.entries.find(job->key); found != cache.entries.end()) {
            found->second.last_use = cache.clock;
            found->second.pass = cache.pass;
            continue;
        }
        // Clips with equal keys share one render. The cache cannot show the duplicate yet, as
        // nothing is stored until the parallel work is done.
        if (std::any_of(pending.begin(), pending.end(), [&](const ClipJob& p) { return p.key == job->key; })) continue;
        pending.push_back(std::move(*job));
        pending_clips.push_back(request.clip->id);
    }
    if (pending.empty()) return;

    struct Item {
        std::size_t job;
        std::size_t channel;
    };
    // Jobs of two channels and one channel give (0,0), (0,1), (1,0); the collecting loop below
    // relies on this order.
    std::vector<Item> items;
    for (std::size_t j = 0; j < pending.size(); ++j)
        for (std::size_t c = 0; c < pending[j].source->channels.size(); ++c) items.push_back({j, c});
    struct Slot {
        std::mutex lock;
        std::optional<RenderResult<std::vector<float>>> result;
    };
    std::vector<Slot> slots(items.size());
    const std::uint64_t max_frames = cache.max_frames;
    const std::size_t threads = std::clamp<std::size_t>(workers, 1, items.size());
    // A worker that fails outside the renderer leaves its slot empty; that clip is then simply
    // not prepared here and renders (and reports) on the calling thread later.
    (void)core::parallel_for("clip-job", threads, items.size(), [&](std::size_t i) {
        auto rendered = render_clip_voices(pending[items[i].job], items[i].channel, max_frames);
        std::lock_guard guard(slots[i].lock);
        slots[i].result = std::move(rendered);
    });

    std::size_t item = 0;
    for (std::size_t j = 0; j < pending.size(); ++j) {
        ClipJob& job = pending[j];
        std::vector<std::vector<float>> channels;
        bool complete = true;
        // item advances with every channel, failed ones too, so that the next job starts at its
        // own slots.
        for (std::size_t c = 0; c < job.source->channels.size(); ++c, ++item) {
            std::lock_guard guard(slots[item].lock);
            auto& result = slots[item].result;
            if (!result || !*result) {
                complete = false;
                continue;
            }
            channels.push_back(std::move(**result));
        }
        if (!complete) continue;
        tick(cache.misses);
        auto prepared = std::make_shared<const PreparedClip>(PreparedClip{std::move(channels), job.source->sample_rate});
        insert_prepared_clip(cache, job, std::move(prepared), true, pending_clips[j]);
    }
}

}  // namespace daw::graph
