#pragma once
// The stems of a separated recording kept beside a manifest, stems.json, that names the
// recording's SHA-256 and the stem files, so a later report can take them instead of separating
// again. A manifest can come from anywhere the folder is reachable, so its file names are bare
// names inside the folder (a path, "." or ".." is no stem), the cache folders are private to this
// user, and clearing a folder deletes only the regular files our own manifest lists.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "script/app_error.hpp"

namespace daw::tools {

inline constexpr std::string_view kStemsManifestName = "stems.json";

struct StemFile {
    std::string name;
    std::filesystem::path path;
    bool operator==(const StemFile&) const = default;
};

// A stems object entry: a text that is a bare file name gives the stem, anything else nothing.
std::optional<StemFile> stem_file_entry(const std::filesystem::path& folder, const std::string& name,
                                        const nlohmann::json& value);

// The folder's stems when its manifest names `expected_sha256` (byte for byte) and every stem file
// it lists is a regular file in the folder; nothing otherwise, whatever the reason. Sorted by name.
std::optional<std::vector<StemFile>> read_stems_manifest(std::string_view expected_sha256,
                                                         const std::filesystem::path& folder);

// Writes the manifest (through a temporary file): "sha256", "stems" (name → bare file name) and
// the members of `extra`. Stems whose files are not bare names inside the folder are refused.
script::AppResult<void> write_stems_manifest(const std::filesystem::path& folder, std::string_view sha256,
                                             const std::vector<StemFile>& stems, const nlohmann::json& extra);

// Creates the folder (mode 0700) when missing and checks that it is a real folder of this user
// that nobody else can enter: "{} is not a private folder of this user" otherwise.
script::AppResult<void> ensure_private_folder(const std::filesystem::path& folder);

// Deletes the stem files the folder's manifest lists (bare names, regular files only) and then the
// manifest; whatever else the folder holds stays, and so does the folder.
script::AppResult<void> clear_stems_folder(const std::filesystem::path& folder);

}  // namespace daw::tools
