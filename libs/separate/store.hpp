/*
 * Plain value types carry the data between the calls: a CatalogueModel names two RemoteFiles,
 * install_catalogue_model turns it into a folder, and the lookups return that folder as an
 * InstalledModel with its ModelInfo. Lookups report absence with an empty optional, while calls
 * that write, hash or download report errors through SeparationResult.
 */
#pragma once
// The model store: where installed separation models live, what a model folder holds, its
// model.json description, choosing a model, and downloading one with curl, checked by SHA-256.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "separate/error.hpp"

namespace daw::separate {

struct ModelInfo {
    std::string name, task, license, source;
    // Empty when no figure is known, which differs from 0.0 in default_model: a model without one
    // is passed over until the last fallback.
    std::optional<double> vocals_sdr_db;
    std::string measured_on;
    std::map<std::string, double> stems_sdr_db;
    bool operator==(const ModelInfo&) const = default;
};

struct InstalledModel {
    ModelInfo info;
    // The folder's name, also used as info.name when model.json gives none.
    std::string id;
    std::filesystem::path folder, weights, settings;
    bool operator==(const InstalledModel&) const = default;
};

struct RemoteFile {
    // sha256 is 64 lower-case hex digits, since it is compared as text.
    std::string url, file_name, sha256;
    std::uint64_t size = 0;
};

struct CatalogueModel {
    std::string id, title, task;
    std::vector<std::string> stems;
    std::string license, page;
    RemoteFile weights, config;
};

const std::vector<CatalogueModel>& model_catalogue();

std::filesystem::path models_folder();
std::filesystem::path reference_stems_folder();

std::optional<InstalledModel> read_installed_model(const std::filesystem::path& folder);
std::vector<InstalledModel> installed_models();
std::optional<InstalledModel> default_model();
std::optional<InstalledModel> stems_model();

std::optional<ModelInfo> parse_model_info(std::string_view text);
std::string model_info_json(const ModelInfo& info);
SeparationResult<void> write_model_info(const std::filesystem::path& folder, ModelInfo info);

SeparationResult<std::string> file_sha256(const std::filesystem::path& path);

// (bytes done, bytes in all); false cancels.
using DownloadProgress = std::function<bool(std::uint64_t, std::uint64_t)>;
SeparationResult<void> fetch_file(const RemoteFile& file, const std::filesystem::path& folder,
                                  const DownloadProgress& progress);
SeparationResult<InstalledModel> install_catalogue_model(const CatalogueModel& entry, const DownloadProgress& progress);

}  // namespace daw::separate
