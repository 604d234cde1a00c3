// plugins: scans CLAP and VST3 bundles through the plug-in catalog and its scan cache, and lists
// what they hold. Bundles are only ever loaded by the host program, never by orvo itself.
#include "orvo/commands.hpp"

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "plugin/catalog.hpp"
#include "plugin/locate.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fmt/format.h>

namespace orvo {
namespace {

namespace fs = std::filesystem;

void print(const std::string& line) { std::fwrite(line.data(), 1, line.size(), stdout); }

bool is_bundle_argument(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext.size() > 1 && (daw::core::equal_ascii_nocase(ext.substr(1), "clap") ||
                              daw::core::equal_ascii_nocase(ext.substr(1), "vst3"));
}

}  // namespace

CommandResult cmd_plugins(const Args& args) {
    auto clap_folders = daw::plugin::clap_search_folders();
    auto vst3_folders = daw::plugin::vst3_search_folders();
    std::vector<fs::path> bundles;
    bool rescan = false;
    for (const auto& arg : args) {
        const fs::path path(arg);
        std::error_code ec;
        if (arg == "--rescan") {
            rescan = true;
        } else if (is_bundle_argument(path)) {
            bundles.push_back(path);
        } else if (fs::is_directory(path, ec)) {
            clap_folders.push_back(path);
            vst3_folders.push_back(path);
        } else {
            return std::unexpected(
                fmt::format("{} is neither a folder nor a .clap / .vst3 bundle", daw::core::display_path(path)));
        }
    }
    for (const auto& folder : clap_folders) print(fmt::format("Folder {}\n", daw::core::display_path(folder)));
    for (const auto& folder : vst3_folders) print(fmt::format("Folder {}\n", daw::core::display_path(folder)));
    for (auto& b : daw::plugin::find_plugin_bundles(clap_folders, "clap")) bundles.push_back(std::move(b));
    for (auto& b : daw::plugin::find_plugin_bundles(vst3_folders, "vst3")) bundles.push_back(std::move(b));
    std::ranges::sort(bundles);
    bundles.erase(std::unique(bundles.begin(), bundles.end()), bundles.end());

    const auto started = std::chrono::steady_clock::now();
    const auto scan = daw::plugin::refresh_plugin_catalog(bundles, daw::plugin::plugin_catalog_path(), rescan);
    std::size_t clap = 0;
    for (const auto& d : scan.plugins) {
        const bool is_clap = d.format == daw::plugin::PluginFormat::Clap;
        clap += is_clap ? 1 : 0;
        print(fmt::format("{:<4} {}  {} ({}, {}) {} \u2014 {}\n", is_clap ? "CLAP" : "VST3", d.id, d.name,
                          d.vendor.empty() ? "unknown vendor" : d.vendor,
                          daw::plugin::is_instrument(d) ? "instrument" : "effect", d.version,
                          daw::core::display_path(d.path)));
    }
    for (const auto& f : scan.failures)
        print(fmt::format("FAILED {}: {}\n", daw::core::display_path(f.bundle), f.message));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    print(fmt::format("{} plugins ({} CLAP, {} VST3) in {} bundles, {} failed, {} from cache, {:.1f} s\n",
                      scan.plugins.size(), clap, scan.plugins.size() - clap, bundles.size(), scan.failures.size(),
                      scan.from_cache, seconds));
    return {};
}

}  // namespace orvo
