#pragma once
// The plug-in catalog: the plug-ins a list of bundles holds, with each bundle's scan kept in a
// per-user cache file (plugin-scan.ron) beside a fingerprint of the bundle on disk. A refresh
// scans (in short-lived host processes, six at a time, never in this process) only the bundles
// that are new, changed, or failed for want of the host program; the rest come from the file.
// A refresh never fails as a whole: each problem is one bundle's failure or is passed over.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plugin/client.hpp"
#include "plugin/protocol.hpp"

namespace daw::plugin {

struct ScanFailure {
    std::filesystem::path bundle;
    std::string message;
    bool operator==(const ScanFailure&) const = default;
};

struct CatalogScan {
    std::vector<PluginDescriptor> plugins;  // bundle by bundle in path order
    std::vector<ScanFailure> failures;      // unreadable bundles first (input order), then failed scans
    std::size_t from_cache = 0;
};

// Size and latest modification time (nanoseconds since 1970) of a bundle: a file's own, or a
// folder's with the files down to three levels below it.
struct BundleFingerprint {
    std::uint64_t size = 0;
    std::uint64_t modified = 0;
    bool operator==(const BundleFingerprint&) const = default;
};
std::optional<BundleFingerprint> bundle_fingerprint(const std::filesystem::path& bundle);

// "plugin-scan.ron" in the per-user data folder "Plovatek Sonavel": under LOCALAPPDATA when it is
// set, else under XDG_DATA_HOME, else ~/.local/share; none when none of these can be found.
std::optional<std::filesystem::path> plugin_catalog_path();

// How one bundle is scanned; the default runs the host program (scan_plugin_bundle).
using BundleScanner = std::function<ClientResult<std::vector<PluginDescriptor>>(const std::filesystem::path&)>;

CatalogScan refresh_plugin_catalog(const std::vector<std::filesystem::path>& bundles,
                                   const std::optional<std::filesystem::path>& cache_path, bool rescan,
                                   const BundleScanner& scan = {});

}  // namespace daw::plugin
