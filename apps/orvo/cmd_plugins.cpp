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

// This command's line of the program's usage text.
std::string_view plugins_usage() {
    // Cuts one line out of the shared usage text, from the command's name up to the line break. If
    // the name is not found the whole text is returned.
    const std::string_view usage = usage_text();
    const std::size_t start = usage.find("orvo plugins ");
    if (start == std::string_view::npos) return usage;
    // On a last line without a line break, find gives npos and the length stays larger than the
    // rest; substr then stops at the end of the text.
    return usage.substr(start, usage.find('\n', start) - start);
}

void print(const std::string& line) { std::fwrite(line.data(), 1, line.size(), stdout); }

bool is_bundle_argument(const fs::path& path) {
    // The extension comes with its dot, so "Synth.CLAP" gives ".CLAP" and matches "clap". The size
    // test comes first because substr(1) throws on an empty string.
    const std::string ext = path.extension().string();
    return ext.size() > 1 && (daw::core::equal_ascii_nocase(ext.substr(1), "clap") ||
                              daw::core::equal_ascii_nocase(ext.substr(1), "vst3"));
}

}  // namespace

CommandResult cmd_plugins(const Args& args) {
    // A help flag anywhere wins over the other arguments, even ones that would be refused.
    if (std::ranges::any_of(args, [](const std::string& arg) { return arg == "--help" || arg == "-h"; })) {
        print(std::string(plugins_usage()) + "\n");
        return {};
    }
    // The standard folders are searched on each run; folders given as arguments are added to them.
    auto clap_folders = daw::plugin::clap_search_folders();
    auto vst3_folders = daw::plugin::vst3_search_folders();
    std::vector<fs::path> bundles;
    bool rescan = false;
    for (const auto& arg : args) {
        const fs::path path(arg);
        // The error code keeps the file system calls below from throwing on a path that cannot be
        // read.
        std::error_code ec;
        if (arg == "--rescan") {
            rescan = true;
        } else if (looks_like_option(arg)) {
            return std::unexpected(unknown_option_error("plugins", arg));
        } else if (is_bundle_argument(path)) {
            // Tested before the folder check, so a directory named like a bundle counts as a
            // bundle. Whether it exists is not checked here.
            bundles.push_back(path);
        } else if (fs::is_directory(path, ec)) {
            // Absolute, as the standard folders are, so the listing and the scan cache name the
            // bundles found there the same from wherever the command runs.
            fs::path folder = fs::absolute(path, ec).lexically_normal();
            if (ec) folder = path;
            // A trailing separator leaves an empty last part: "/a/plugins/" becomes "/a/plugins",
            // the form without it. The root has no relative part and stays as it is.
            if (folder.filename().empty() && folder.has_relative_path()) folder = folder.parent_path();
            clap_folders.push_back(folder);
            vst3_folders.push_back(folder);
        } else {
            return std::unexpected(
                fmt::format("{} is neither a folder nor a .clap / .vst3 bundle", daw::core::display_path(path)));
        }
    }
    // A folder searched for both kinds is listed once.
    std::vector<fs::path> listed;
    for (const auto* folders : {&clap_folders, &vst3_folders})
        for (const auto& folder : *folders)
            if (std::ranges::find(listed, folder) == listed.end()) {
                listed.push_back(folder);
                print(fmt::format("Folder {}\n", daw::core::display_path(folder)));
            }
    for (auto& b : daw::plugin::find_plugin_bundles(clap_folders, "clap")) bundles.push_back(std::move(b));
    for (auto& b : daw::plugin::find_plugin_bundles(vst3_folders, "vst3")) bundles.push_back(std::move(b));
    // Sorting puts equal paths side by side, which std::unique needs, so a bundle both named and
    // found in a folder is scanned once.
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
    // Bundles that failed are listed and counted, but the command still succeeds.
    for (const auto& f : scan.failures)
        print(fmt::format("FAILED {}: {}\n", daw::core::display_path(f.bundle), f.message));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Everything that is not CLAP is counted as VST3, by subtraction, in line with the label
    // printed above.
    print(fmt::format("{} plugins ({} CLAP, {} VST3) in {} bundles, {} failed, {} from cache, {:.1f} s\n",
                      scan.plugins.size(), clap, scan.plugins.size() - clap, bundles.size(), scan.failures.size(),
                      scan.from_cache, seconds));
    return {};
}

}  // namespace orvo
