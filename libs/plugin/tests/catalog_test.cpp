/*
 * Runs refresh_plugin_catalog over small bundles made in a temporary folder and checks which of
 * them are scanned, which are answered from the cache file, and what that file holds afterwards. A
 * counting scanner stands in for the host program, so a bundle missing from its list was answered
 * without a scan. The refreshes within a test share one cache file and build on what the refresh
 * before them left there, so their order matters. The last test passes no scanner and goes through
 * a real child program instead.
 */
#include "plugin/catalog.hpp"
#include "testsupport/temp_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace daw::plugin {
namespace {

namespace fs = std::filesystem;

struct Folder : daw::testsupport::TempFolder {
    Folder() : TempFolder("orvo-catalog") {}
};

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Tells a replaced file from one left in place: a new file renamed over the path brings its own
// inode number, even where its text is the same.
ino_t inode(const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_ino;
}

// A scanner that lists one plug-in per bundle (or fails for "bad" ones) and counts its scans.
struct CountingScanner {
    // Guards `scanned` in case bundles are scanned on several threads; the tests read the list
    // without it, but after the refresh has returned.
    std::mutex mutex;
    std::vector<fs::path> scanned;
    bool host_missing = false;
    // The returned function holds `this`, so the CountingScanner must outlive the refresh it is
    // passed to.
    BundleScanner scanner() {
        return [this](const fs::path& bundle) -> ClientResult<std::vector<PluginDescriptor>> {
            {
                std::lock_guard lock(mutex);
                // Noted before the outcome is chosen, so a scan that fails counts as well.
                scanned.push_back(bundle);
            }
            if (host_missing) return std::unexpected(PluginClientError::host_missing("/x/orvo_plugin_host"));
            if (bundle.stem() == "bad") return std::unexpected(PluginClientError::timeout());
            PluginDescriptor d;
            d.path = bundle;
            // "a.clap" gives "id.a" and "V.vst3" gives "id.V", so an id tells which bundle it came
            // from.
            d.id = "id." + bundle.stem().string();
            d.name = bundle.stem().string();
            return std::vector<PluginDescriptor>{d};
        };
    }
};

// Keeps the order of the scan, so that comparisons check the order as well as the content.
std::vector<std::string> ids(const CatalogScan& scan) {
    std::vector<std::string> out;
    for (const auto& p : scan.plugins) out.push_back(p.id);
    return out;
}

TEST(PluginCatalog, ScansOnlyWhatIsNewOrChanged) {
    Folder dir;
    const fs::path cache = dir.path / "data" / "plugin-scan.ron";
    std::ofstream(dir.path / "a.clap") << "a";
    fs::create_directories(dir.path / "V.vst3/Contents/x86_64-linux");
    // Made before the first scan, so that adding deep.txt later changes nothing above the fourth
    // level.
    fs::create_directories(dir.path / "V.vst3/1/2/3/4");
    std::ofstream(dir.path / "V.vst3/Contents/x86_64-linux/V.so") << "v";
    const std::vector<fs::path> bundles{dir.path / "a.clap", dir.path / "V.vst3"};

    CountingScanner first;
    auto scan = refresh_plugin_catalog(bundles, cache, false, first.scanner());
    // 'V' (0x56) sorts before 'a' (0x61), although a.clap is given first.
    EXPECT_EQ(ids(scan), (std::vector<std::string>{"id.V", "id.a"})) << "paths in byte order";
    EXPECT_EQ(scan.from_cache, 0u);
    EXPECT_EQ(first.scanned.size(), 2u);
    ASSERT_TRUE(fs::exists(cache));
    EXPECT_TRUE(read_text(cache).starts_with("(version:1,bundles:{\""));

    // Unchanged: all from the file, no scan, the file left alone.
    const auto before = inode(cache);
    CountingScanner second;
    scan = refresh_plugin_catalog(bundles, cache, false, second.scanner());
    EXPECT_EQ(ids(scan), (std::vector<std::string>{"id.V", "id.a"})) << "paths in byte order";
    EXPECT_EQ(scan.from_cache, 2u);
    EXPECT_TRUE(second.scanned.empty());
    EXPECT_EQ(inode(cache), before);

    // A file added inside the folder bundle changes it alone; a file four levels down does not.
    std::ofstream(dir.path / "V.vst3/1/2/3/4/deep.txt") << "deep";
    // Serves both refreshes below: it is still empty after deep.txt, so the one bundle it holds at
    // the end was scanned because of more.txt.
    CountingScanner third;
    scan = refresh_plugin_catalog(bundles, cache, false, third.scanner());
    EXPECT_TRUE(third.scanned.empty());
    std::ofstream(dir.path / "V.vst3/Contents/more.txt") << "more";
    scan = refresh_plugin_catalog(bundles, cache, false, third.scanner());
    EXPECT_EQ(third.scanned, std::vector<fs::path>{dir.path / "V.vst3"});
    EXPECT_EQ(scan.from_cache, 1u);

    // The same paths written differently meet the same entries; a bundle named twice counts twice.
    CountingScanner fourth;
    scan = refresh_plugin_catalog({dir.path / "./a.clap", dir.path / "a.clap", dir.path / "V.vst3/"}, cache, false,
                                  fourth.scanner());
    EXPECT_TRUE(fourth.scanned.empty());
    // The order follows the paths as they were written: "./a.clap" comes before "V.vst3/", and
    // that before "a.clap", since '.' < 'V' < 'a'.
    EXPECT_EQ(ids(scan), (std::vector<std::string>{"id.a", "id.V", "id.a"}));

    // A rescan reads nothing and scans everything.
    CountingScanner fifth;
    scan = refresh_plugin_catalog(bundles, cache, true, fifth.scanner());
    EXPECT_EQ(fifth.scanned.size(), 2u);
    EXPECT_EQ(scan.from_cache, 0u);
}

TEST(PluginCatalog, KeepsFailuresButScansAgainWhenTheHostWasMissing) {
    Folder dir;
    const fs::path cache = dir.path / "plugin-scan.ron";
    std::ofstream(dir.path / "bad.clap") << "x";
    std::ofstream(dir.path / "good.clap") << "x";
    // missing.clap is never created, so it fails when its files are looked at and does not reach
    // the scanner.
    const std::vector<fs::path> bundles{dir.path / "good.clap", dir.path / "missing.clap", dir.path / "bad.clap"};

    CountingScanner first;
    auto scan = refresh_plugin_catalog(bundles, cache, false, first.scanner());
    ASSERT_EQ(scan.failures.size(), 2u);
    EXPECT_EQ(scan.failures[0], (ScanFailure{dir.path / "missing.clap", "the bundle cannot be read"}));
    EXPECT_EQ(scan.failures[1], (ScanFailure{dir.path / "bad.clap", "plugin host did not answer in time"}));

    CountingScanner second;
    scan = refresh_plugin_catalog(bundles, cache, false, second.scanner());
    EXPECT_TRUE(second.scanned.empty()) << "a failed scan is answered from the file";
    EXPECT_EQ(scan.failures.size(), 2u);

    // A missing host program is not kept: those bundles are scanned again next time.
    CountingScanner missing;
    missing.host_missing = true;
    // Forced, since the results kept from the first refresh would otherwise answer both bundles
    // and the missing host would go unnoticed.
    scan = refresh_plugin_catalog(bundles, cache, true, missing.scanner());
    // The unreadable missing.clap is listed ahead of failed scans, so index 1 is a scanned bundle
    // even though good.clap stands first in the list.
    EXPECT_TRUE(scan.failures[1].message.starts_with("plugin host executable not found"));
    CountingScanner third;
    scan = refresh_plugin_catalog(bundles, cache, false, third.scanner());
    // good.clap and bad.clap, so the forced refresh also dropped the results kept for them
    // earlier.
    EXPECT_EQ(third.scanned.size(), 2u);
}

TEST(PluginCatalog, AnUnusableFileIsACacheOfNothing) {
    Folder dir;
    const fs::path cache = dir.path / "plugin-scan.ron";
    std::ofstream(dir.path / "a.clap") << "a";
    // The entry carries the true size and time of the bundle, so in the loop below only the
    // version or the damaged text can be why it is not used.
    const auto print = *bundle_fingerprint(dir.path / "a.clap");
    const std::string entry = "{\"" + (dir.path / "a.clap").string() + "\":(size:" + std::to_string(print.size) +
                              ",modified:" + std::to_string(print.modified) + ",result:Ok([]))}";
    // Another version, a text cut off inside the entry, and a whole catalog with something after
    // it.
    for (const std::string& text : {"(version:2,bundles:" + entry + ")", "(version:1,bundles:" + entry.substr(0, 20),
                                    "(version:1,bundles:" + entry + ") trailing"}) {
        SCOPED_TRACE(text);
        std::ofstream(cache) << text;
        CountingScanner scanner;
        auto scan = refresh_plugin_catalog({dir.path / "a.clap"}, cache, false, scanner.scanner());
        EXPECT_EQ(scanner.scanned.size(), 1u);
        EXPECT_TRUE(read_text(cache).starts_with("(version:1,"));
    }
    // The same entry in a readable file (with names, blanks and a comment) answers the bundle.
    std::ofstream(cache) << "Cache( version: 1, // ours\n bundles: " << entry << ", extra: 5 )";
    CountingScanner scanner;
    auto scan = refresh_plugin_catalog({dir.path / "a.clap"}, cache, false, scanner.scanner());
    EXPECT_TRUE(scanner.scanned.empty());
    // The entry lists no plug-ins, so this count, not the plug-in list, shows that it was used.
    EXPECT_EQ(scan.from_cache, 1u);

    Folder empty;
    const fs::path none = empty.path / "plugin-scan.ron";
    (void)refresh_plugin_catalog({}, none, false);
    // Nothing to keep and no file yet: none is made. A forced rescan, below, writes the empty
    // catalog all the same.
    EXPECT_FALSE(fs::exists(none));
    (void)refresh_plugin_catalog({}, none, true);
    EXPECT_EQ(read_text(none), "(version:1,bundles:{})");
}

TEST(PluginCatalog, ScansBundlesInTheHostProgram) {
    Folder dir;
    std::ofstream(dir.path / "Echo.clap") << "x";
    std::ofstream(dir.path / "crash.clap") << "x";
    ::setenv("ORVO_PLUGIN_HOST", FAKE_HOST, 1);
    // Without a scanner argument the bundles go to the program named by ORVO_PLUGIN_HOST, and
    // without a cache path no earlier result can answer them. The variable is cleared again before
    // the checks, so a failed one cannot leave it set for later tests.
    auto scan = refresh_plugin_catalog({dir.path / "crash.clap", dir.path / "Echo.clap"}, std::nullopt, false);
    ::unsetenv("ORVO_PLUGIN_HOST");
    EXPECT_EQ(ids(scan), std::vector<std::string>{"test.Echo"});
    ASSERT_EQ(scan.failures.size(), 1u);
    EXPECT_EQ(scan.failures[0].message, "plugin host stopped: cannot scan this bundle");

    ::setenv("LOCALAPPDATA", dir.path.c_str(), 1);
    EXPECT_EQ(plugin_catalog_path(), dir.path / "Plovatek Sonavel" / "plugin-scan.ron");
    ::unsetenv("LOCALAPPDATA");
}

}  // namespace
}  // namespace daw::plugin
