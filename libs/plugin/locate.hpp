#pragma once
// Where the host program and the plug-in bundles are looked for.
#include <filesystem>
#include <string_view>
#include <vector>

namespace daw::plugin {

// CLAP_PATH's entries, ~/.clap, /usr/lib/clap and /usr/local/lib/clap; sorted, no duplicates.
std::vector<std::filesystem::path> clap_search_folders();
// ~/.vst3, /usr/lib/vst3 and /usr/local/lib/vst3; sorted, no duplicates.
std::vector<std::filesystem::path> vst3_search_folders();

// Paths below `folders` whose extension is `extension` (ASCII letters in any case), files or
// folders, not entered; other folders are entered down to 8 levels below each given folder and
// skipped when unreadable. Sorted, no duplicates.
std::vector<std::filesystem::path> find_plugin_bundles(const std::vector<std::filesystem::path>& folders,
                                                       std::string_view extension);
inline std::vector<std::filesystem::path> find_clap_bundles(const std::vector<std::filesystem::path>& folders) {
    return find_plugin_bundles(folders, "clap");
}
inline std::vector<std::filesystem::path> find_vst3_bundles(const std::vector<std::filesystem::path>& folders) {
    return find_plugin_bundles(folders, "vst3");
}

}  // namespace daw::plugin
