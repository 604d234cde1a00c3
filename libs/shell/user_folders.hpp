#pragma once
// Where the window keeps its per-user files: the settings and the recent projects in the folder
// "Plovatek Sonavel" under LOCALAPPDATA when that is set, else under $XDG_CONFIG_HOME (or
// ~/.config); and the default folder for new projects under the user's home.
#include <filesystem>
#include <optional>
#include <string_view>

namespace daw::shell {

inline constexpr std::string_view kUserFolderName = "Plovatek Sonavel";

// The per-user folder, or none when no variable names a place for it (no LOCALAPPDATA, no
// XDG_CONFIG_HOME and no HOME; empty values count as unset, and so does a relative
// XDG_CONFIG_HOME, which the XDG rules tell readers to ignore).
std::optional<std::filesystem::path> user_settings_folder();
std::optional<std::filesystem::path> settings_path();         // the folder + "settings.txt"
std::optional<std::filesystem::path> recent_projects_path();  // the folder + "recent-projects.txt"

// The default folder for new projects: the profile folder (USERPROFILE, else HOME; empty when
// neither is set), its "Documents" subfolder when that is a directory, then "Plovatek Sonavel".
std::filesystem::path projects_folder();

}  // namespace daw::shell
