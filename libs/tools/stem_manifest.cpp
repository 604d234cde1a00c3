#include "tools/stem_manifest.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "core/read_file.hpp"

namespace daw::tools {

namespace fs = std::filesystem;
using nlohmann::json;
using script::AppError;
using script::AppResult;

namespace {

// Manifests are a few hundred bytes; a huge one is not ours.
constexpr std::uint64_t kMaxManifestBytes = 1 << 20;

bool is_bare_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// A regular file itself, not a link to one.
bool is_regular_file_here(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<json> read_manifest(const fs::path& folder) {
    auto text = core::read_file(folder / kStemsManifestName, kMaxManifestBytes);
    if (!text) return std::nullopt;
    json manifest = json::parse(*text, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) return std::nullopt;
    return manifest;
}

}  // namespace

std::optional<StemFile> stem_file_entry(const fs::path& folder, const std::string& name, const json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string& file = value.get_ref<const std::string&>();
    if (!is_bare_file_name(file)) return std::nullopt;
    return StemFile{name, folder / file};
}

std::optional<std::vector<StemFile>> read_stems_manifest(std::string_view expected_sha256, const fs::path& folder) {
    auto manifest = read_manifest(folder);
    if (!manifest) return std::nullopt;
    auto sha = manifest->find("sha256");
    if (sha == manifest->end() || !sha->is_string() || sha->get_ref<const std::string&>() != expected_sha256)
        return std::nullopt;
    auto stems = manifest->find("stems");
    if (stems == manifest->end() || !stems->is_object()) return std::nullopt;
    std::vector<StemFile> files;
    for (const auto& [name, value] : stems->items())
        if (auto entry = stem_file_entry(folder, name, value)) files.push_back(std::move(*entry));
    if (files.empty()) return std::nullopt;
    if (!std::all_of(files.begin(), files.end(), [](const StemFile& f) { return is_regular_file_here(f.path); }))
        return std::nullopt;
    return files;
}

AppResult<void> write_stems_manifest(const fs::path& folder, std::string_view sha256, const std::vector<StemFile>& stems,
                                     const json& extra) {
    json manifest = extra.is_object() ? extra : json::object();
    json listed = json::object();
    for (const StemFile& stem : stems) {
        const std::string file = stem.path.filename().string();
        if (stem.path.parent_path() != folder || !is_bare_file_name(file))
            return std::unexpected(AppError::invalid(
                fmt::format("stem {} is not a file of {}", stem.name, folder.string())));
        listed[stem.name] = file;
    }
    manifest["sha256"] = std::string(sha256);
    manifest["stems"] = std::move(listed);
    if (auto written = core::write_file_atomic(folder / kStemsManifestName, manifest.dump(2) + "\n"); !written)
        return std::unexpected(AppError::invalid(written.error().message()));
    return {};
}

AppResult<void> ensure_private_folder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        return std::unexpected(
            AppError::io(fmt::format("{}: {}", folder.string(), std::generic_category().message(error)), error));
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return std::unexpected(AppError::invalid(fmt::format("{} is not a private folder of this user", folder.string())));
    return {};
}

AppResult<void> clear_stems_folder(const fs::path& folder) {
    auto manifest = read_manifest(folder);
    if (!manifest) return {};
    if (auto stems = manifest->find("stems"); stems != manifest->end() && stems->is_object())
        for (const auto& [name, value] : stems->items()) {
            auto entry = stem_file_entry(folder, name, value);
            if (!entry || !is_regular_file_here(entry->path)) continue;
            std::error_code ec;
            fs::remove(entry->path, ec);
            if (ec) return std::unexpected(AppError::io(fmt::format("{}: {}", entry->path.string(), ec.message()), ec.value()));
        }
    std::error_code ec;
    fs::remove(folder / kStemsManifestName, ec);
    if (ec) return std::unexpected(AppError::io(ec.message(), ec.value()));
    return {};
}

}  // namespace daw::tools
