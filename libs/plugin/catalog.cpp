/*
 * Turns a list of bundles into descriptors and failures, scanning a bundle when the cache gives no
 * usable result for its current fingerprint or when a rescan is asked for. refresh_plugin_catalog
 * loads the cache map, splits the bundles into unreadable, cached and queued, and hands the queue
 * to worker threads. Their outcomes update the map and, joined with the cached ones, are ordered
 * by path before they reach the result. The threads share the queue position and the outcome list,
 * each under its own mutex; the cache map stays with the calling thread.
 */
#include "plugin/catalog.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <variant>

#include "core/atomic_file.hpp"
#include "core/read_file.hpp"
#include "ron/reader.hpp"
#include "ron/writer.hpp"

namespace daw::plugin {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kScanWorkers = 6;
constexpr std::uint32_t kCacheVersion = 1;
// A cached failure that starts with this text tells nothing about the bundle, so
// refresh_plugin_catalog queues the bundle again even when its fingerprint still matches.
constexpr std::string_view kHostMissingPrefix = "plugin host executable not found";
// A cache file larger than this is no catalog of ours: it counts as absent.
constexpr std::size_t kMaxCatalogBytes = std::size_t{256} << 20;

using ScanResult = std::variant<std::vector<PluginDescriptor>, std::string>;  // descriptors, or the failure

struct CacheEntry {
    BundleFingerprint fingerprint;
    ScanResult result;
};

// Paths that are equal as paths meet one key: "." components and doubled or trailing
// separators make no difference; letter case does.
std::string cache_key(const fs::path& p) {
    // Works on the text alone, without looking at the disk: "a/./b//" becomes "a/b/" here and
    // "a/b" after the loop. A lone "/" keeps its one character.
    std::string key = p.lexically_normal().generic_string();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

std::optional<std::uint64_t> nanos_since_1970(const struct stat& st) {
    // A negative second count would wrap to a huge value in the unsigned cast below. Otherwise 2 s
    // and 5 ns give 2000000005.
    if (st.st_mtim.tv_sec < 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
}

// ---- the cache file -----------------------------------------------------------------------------

bool read_value(ron::Reader& r, CacheEntry& e) {
    static constexpr ron::Key keys[] = {{"size", ron::kRequired}, {"modified", ron::kRequired}, {"result", ron::kRequired}};
    static constexpr std::string_view results[] = {"Ok", "Err"};
    return r.record("Entry", keys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(e.fingerprint.size);
            case 1: return r.read(e.fingerprint.modified);
            default: {
                std::size_t which = 0;
                if (!r.variant(results, which) || !r.open_payload()) return false;
                if (which == 0) {
                    // Filled apart from the entry, so a list that breaks off half way does not
                    // reach e.result.
                    std::vector<PluginDescriptor> plugins;
                    if (!r.list([&] { return read_plugin_descriptor(r, plugins.emplace_back()); })) return false;
                    e.result = std::move(plugins);
                } else {
                    std::string text;
                    if (!r.read(text)) return false;
                    e.result = std::move(text);
                }
                return r.close_payload();
            }
        }
    });
}

// Anything but a whole, valid version-1 file is an empty cache.
std::map<std::string, CacheEntry> load_cache(const fs::path& path) {
    auto bytes = core::read_file(path, kMaxCatalogBytes);
    if (!bytes) return {};
    const std::string text(bytes->begin(), bytes->end());
    ron::ReadOptions options;
    options.top_level_name = true;
    ron::Reader r(text, options);
    std::uint32_t version = 0;
    std::map<std::string, CacheEntry> raw;
    static constexpr ron::Key keys[] = {{"version", ron::kRequired}, {"bundles", ron::kRequired}};
    if (!r.begin() || !r.record("Cache", keys, [&](std::size_t k) { return k == 0 ? r.read(version) : r.read(raw); }) ||
        !r.end() || version != kCacheVersion)
        return {};
    // Lookups go by cache_key, so keys are normalised again after reading. If two spellings in the
    // file meet in one key, the one later in the raw map's order wins.
    std::map<std::string, CacheEntry> cache;
    for (auto& [path, entry] : raw) cache.insert_or_assign(cache_key(path), std::move(entry));
    return cache;
}

void save_cache(const fs::path& path, const std::map<std::string, CacheEntry>& cache) {
    ron::Writer w(ron::Layout::compact());
    w.begin_record("Cache");
    w.field("version");
    w.write_unsigned(kCacheVersion);
    w.field("bundles");
    w.begin_map();
    // The map is ordered by key, so equal contents give the same entry order in the file.
    for (const auto& [key, entry] : cache) {
        w.item();
        w.write_text(key);
        w.map_value();
        w.begin_record("Entry");
        w.field("size");
        w.write_unsigned(entry.fingerprint.size);
        w.field("modified");
        w.write_unsigned(entry.fingerprint.modified);
        w.field("result");
        if (const auto* plugins = std::get_if<std::vector<PluginDescriptor>>(&entry.result)) {
            w.begin_newtype_variant("Ok");
            w.begin_list();
            for (const auto& d : *plugins) {
                w.item();
                write_plugin_descriptor(w, d);
            }
            w.end_list();
        } else {
            w.begin_newtype_variant("Err");
            w.write_text(std::get<std::string>(entry.result));
        }
        w.end_wrapper();
        w.end_record();
    }
    w.end_map();
    w.end_record();
    auto text = std::move(w).finish();
    if (!text) return;  // a path that is not text: the file keeps what it had
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // Each writer has a temporary file of its own; the last rename decides what the file holds.
    (void)core::write_file_atomic(path, *text);
}

struct Outcome {
    fs::path bundle;
    BundleFingerprint fingerprint;
    ScanResult result;
    // False when the scan failed because the host program is missing. Such an outcome is reported
    // but kept out of the cache, so that the next refresh tries again.
    bool storable = true;
};

// Returns one outcome for each queued bundle, in the order the scans finish, so the caller has to
// sort them. The workers call scan at the same time, so a supplied scanner must allow concurrent
// calls.
std::vector<Outcome> scan_stale_bundles(const std::vector<std::pair<fs::path, BundleFingerprint>>& queue,
                                        const BundleScanner& scan) {
    std::mutex queue_mutex, outcome_mutex;
    std::size_t next = 0;
    std::vector<Outcome> outcomes;
    const auto work = [&] {
        for (;;) {
            std::size_t item = 0;
            {
                std::lock_guard lock(queue_mutex);
                // next grows by one at a time under this lock, so it meets queue.size() exactly.
                // With an empty queue each worker returns at once.
                if (next == queue.size()) return;
                item = next++;
            }
            const auto& [bundle, fingerprint] = queue[item];
            auto scanned = scan ? scan(bundle) : scan_plugin_bundle(bundle);
            Outcome outcome{bundle, fingerprint, std::string(), true};
            if (scanned) {
                outcome.result = std::move(*scanned);
            } else {
                outcome.result = scanned.error().message();
                outcome.storable = scanned.error().kind != PluginClientError::Kind::HostMissing;
            }
            // Taken only after the scan is done, so a slow bundle does not hold up the other
            // workers.
            std::lock_guard lock(outcome_mutex);
            outcomes.push_back(std::move(outcome));
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < kScanWorkers; ++i) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer workers still scan every bundle
        }
    }
    // If not even one thread could be started, the calling thread works through the whole queue
    // itself.
    if (workers.empty()) work();
    // The workers use this function's locals by reference, so they must all end before it returns.
    for (auto& t : workers) t.join();
    return outcomes;
}

}  // namespace

// Adds up sizes and keeps the latest time. A folder of 4096 bytes at time 100 with files of 1000
// bytes at 90 and 500 bytes at 120 gives size 5596 and time 120. Subfolders are walked but add no
// size or time of their own.
std::optional<BundleFingerprint> bundle_fingerprint(const fs::path& bundle) {
    struct stat st{};
    if (::stat(bundle.c_str(), &st) != 0) return std::nullopt;
    const auto time = nanos_since_1970(st);
    if (!time) return std::nullopt;
    BundleFingerprint print{static_cast<std::uint64_t>(st.st_size), *time};
    if (!S_ISDIR(st.st_mode)) return print;
    std::vector<std::pair<fs::path, int>> stack{{bundle, 0}};
    while (!stack.empty()) {
        // Moved out before the pop, which destroys the stack's element.
        auto [folder, depth] = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        fs::directory_iterator it(folder, ec), end;
        if (ec) return std::nullopt;
        for (; it != end; it.increment(ec)) {
            if (ec) return std::nullopt;
            struct stat entry{};
            // stat follows symbolic links, so a link counts as its target. A dangling link or a
            // file that has just vanished is skipped and does not fail the bundle.
            if (::stat(it->path().c_str(), &entry) != 0) continue;
            if (S_ISDIR(entry.st_mode)) {
                // The bundle is depth 0, so a/b/c/file still counts, while a folder a/b/c/d is not
                // entered.
                if (depth < 3) stack.emplace_back(it->path(), depth + 1);
                continue;
            }
            const auto modified = nanos_since_1970(entry);
            if (!modified) continue;
            print.size += static_cast<std::uint64_t>(entry.st_size);
            print.modified = std::max(print.modified, *modified);
        }
        // A failed increment turns the iterator into the end iterator, which leaves the loop
        // before its own check runs; the error is caught here.
        if (ec) return std::nullopt;
    }
    return print;
}

std::optional<fs::path> plugin_catalog_path() {
    fs::path folder;
    if (const char* local = std::getenv("LOCALAPPDATA")) {
        folder = local;
    } else if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        folder = data;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        folder = fs::path(home) / ".local" / "share";
    } else {
        return std::nullopt;
    }
    return folder / "Plovatek Sonavel" / "plugin-scan.ron";
}

CatalogScan refresh_plugin_catalog(const std::vector<fs::path>& bundles, const std::optional<fs::path>& cache_path,
                                   bool rescan, const BundleScanner& scan) {
    std::map<std::string, CacheEntry> cache;
    // With rescan set the map stays empty: each readable bundle is queued, and old results do not
    // survive into the new file.
    if (cache_path && !rescan) cache = load_cache(*cache_path);

    CatalogScan out;
    std::vector<Outcome> merge;
    std::vector<std::pair<fs::path, BundleFingerprint>> queue;
    for (const auto& bundle : bundles) {
        const auto print = bundle_fingerprint(bundle);
        if (!print) {
            out.failures.push_back({bundle, "the bundle cannot be read"});
            continue;
        }
        const auto cached = cache.find(cache_key(bundle));
        if (cached != cache.end() && cached->second.fingerprint == *print) {
            const auto* failure = std::get_if<std::string>(&cached->second.result);
            if (!failure || !failure->starts_with(kHostMissingPrefix)) {
                ++out.from_cache;
                merge.push_back({bundle, *print, cached->second.result, true});
                continue;
            }
        }
        queue.emplace_back(bundle, *print);
    }

    auto scanned = scan_stale_bundles(queue, scan);
    for (auto& outcome : scanned) {
        // The result is copied because the outcome itself is moved into merge next. An outcome
        // that is not storable leaves an earlier entry for that bundle as it was.
        if (outcome.storable) cache.insert_or_assign(cache_key(outcome.bundle), CacheEntry{outcome.fingerprint, outcome.result});
        merge.push_back(std::move(outcome));
    }
    // Cached outcomes come first in merge and scanned ones in finishing order; sorting by path
    // makes the output independent of thread timing.
    std::ranges::stable_sort(merge, [](const Outcome& a, const Outcome& b) { return a.bundle < b.bundle; });
    for (auto& m : merge) {
        if (auto* plugins = std::get_if<std::vector<PluginDescriptor>>(&m.result))
            for (auto& d : *plugins) out.plugins.push_back(std::move(d));
        else
            out.failures.push_back({m.bundle, std::get<std::string>(m.result)});
    }

    if (cache_path) {
        std::vector<std::string> wanted;
        for (const auto& b : bundles) wanted.push_back(cache_key(b));
        std::ranges::sort(wanted);
        // Drops bundles that are no longer listed. An unreadable bundle is still listed, so its
        // entry stays. Dropping entries does not by itself cause a write; that takes a rescan or
        // at least one queued bundle.
        std::erase_if(cache, [&](const auto& e) { return !std::ranges::binary_search(wanted, e.first); });
        if (rescan || !queue.empty()) save_cache(*cache_path, cache);
    }
    return out;
}

}  // namespace daw::plugin
