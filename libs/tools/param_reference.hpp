#pragma once
// A tab-separated reference of a running plug-in's parameters: IDs, names, ranges, defaults,
// steps, flags, the texts the plug-in shows at its minimum, default and maximum, and for small
// stepped parameters every choice, so that a script author sees which values set_plugin_param
// needs for the texts the plug-in shows.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/ids.hpp"
#include "script/session.hpp"

namespace daw::tools {

// PLOVATEK_PARAMETERS when set and not empty; else "Plovatek Sonavel/Parameters" under
// LOCALAPPDATA when set, else under the user's data folder ($XDG_DATA_HOME, else
// ~/.local/share); nothing without any of them.
std::optional<std::filesystem::path> parameters_folder();

// "{name} ({format}).tsv" with the characters no file name may hold made "_" and the name trimmed.
std::string param_reference_file_name(std::string_view plugin_name, std::string_view format);

// Writes the reference to `path` (joined to the session's base folder) or into the parameters
// folder; the whole text is gathered before anything is written. The path and the parameter count.
script::AppResult<std::pair<std::filesystem::path, std::size_t>> write_param_reference(
    script::ScriptSession& session, model::InsertId insert, const std::optional<std::filesystem::path>& path);

}  // namespace daw::tools
