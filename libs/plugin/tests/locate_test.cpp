#include "plugin/locate.hpp"
#include "testsupport/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace daw::plugin {
namespace {

namespace fs = std::filesystem;

TEST(Locate, BundlesAreFoundInAnyLetterCaseDownToEightLevels) {
    const daw::testsupport::TempFolder temp{"orvo-locate"};
    const fs::path& root = temp.path;
    const fs::path deep8 = root / "1/2/3/4/5/6/7/8";
    const fs::path deep9 = deep8 / "9";
    fs::create_directories(deep9);
    fs::create_directories(root / "Reverb.VST3/Contents/x86_64-linux");
    std::ofstream(root / "gain.clap") << "x";
    std::ofstream(root / "Gain.CLAP.txt") << "x";
    std::ofstream(root / ".clap") << "x";
    std::ofstream(deep8 / "deep.clap") << "x";
    std::ofstream(deep9 / "too-deep.clap") << "x";
    fs::create_directories(root / "Folder.clap/inner.clap");

    EXPECT_EQ(find_clap_bundles({root, root}),
              (std::vector<fs::path>{deep8 / "deep.clap", root / "Folder.clap", root / "gain.clap"}));
    EXPECT_EQ(find_vst3_bundles({root, root / "missing"}), (std::vector<fs::path>{root / "Reverb.VST3"}));
}

TEST(Locate, ClapFoldersTakeClapPathFirstAndTheStandardFolders) {
    ::setenv("CLAP_PATH", "/z/clap::/a/clap:/z/clap", 1);
    const char* home = std::getenv("HOME");
    const std::string saved_home = home ? home : "";
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(clap_search_folders(), (std::vector<fs::path>{"/a/clap", "/home/u/.clap", "/usr/lib/clap",
                                                             "/usr/local/lib/clap", "/z/clap"}));
    EXPECT_EQ(vst3_search_folders(), (std::vector<fs::path>{"/home/u/.vst3", "/usr/lib/vst3", "/usr/local/lib/vst3"}));
    ::unsetenv("CLAP_PATH");
    if (home) ::setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace daw::plugin
