// Any catalog file must read as a cache or count as absent: a refresh over it never crashes,
// never fails, and leaves the file alone when it scans nothing.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "plugin/catalog.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() / ("orvo-fuzz-catalog-" + std::to_string(::getpid()));
        fs::create_directories(f);
        std::ofstream(f / "a.clap") << "bundle";
        return f;
    }();
    const fs::path cache = folder / "plugin-scan.ron";
    {
        std::ofstream out(cache, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // A scanner that never runs a program: a bundle the cache does not answer gets a failure.
    const daw::plugin::BundleScanner scan = [](const fs::path&) -> daw::plugin::ClientResult<std::vector<daw::plugin::PluginDescriptor>> {
        return std::unexpected(daw::plugin::PluginClientError::host_missing("nowhere"));
    };
    const auto result = daw::plugin::refresh_plugin_catalog({folder / "a.clap"}, cache, false, scan);
    if (result.plugins.size() + result.failures.size() == 0 && result.from_cache == 0) std::abort();
    return 0;
}
