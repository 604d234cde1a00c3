/*
 * Builds per-user paths from environment variables, which are read again on each call. The
 * settings and recent-projects paths both rest on user_settings_folder and pass on its empty
 * result, while projects_folder returns a path in every case. No folder is created here, so a path
 * returned may not exist yet.
 */
#include "shell/user_folders.hpp"

#include <cstdlib>
#include <system_error>

namespace daw::shell {

namespace fs = std::filesystem;

namespace {

const char* variable(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

}  // namespace

std::optional<fs::path> user_settings_folder() {
    if (const char* local = variable("LOCALAPPDATA")) return fs::path(local) / kUserFolderName;
    // A relative value falls through to HOME instead of ending the search.
    if (const char* config = variable("XDG_CONFIG_HOME"); config && fs::path(config).is_absolute()) {
        return fs::path(config) / kUserFolderName;
    }
    if (const char* home = variable("HOME")) return fs::path(home) / ".config" / kUserFolderName;
    return std::nullopt;
}

std::optional<fs::path> settings_path() {
    auto folder = user_settings_folder();
    if (!folder) return std::nullopt;
    return *folder / "settings.txt";
}

std::optional<fs::path> recent_projects_path() {
    auto folder = user_settings_folder();
    if (!folder) return std::nullopt;
    return *folder / "recent-projects.txt";
}

fs::path projects_folder() {
    const char* profile = variable("USERPROFILE");
    if (!profile) profile = variable("HOME");
    fs::path base = profile ? fs::path(profile) : fs::path();
    std::error_code ec;
    // With the error code, a failed check counts as no directory instead of throwing, and the base
    // stays the profile folder.
    if (const fs::path documents = base / "Documents"; fs::is_directory(documents, ec)) base = documents;
    return base / kUserFolderName;
}

}  // namespace daw::shell
