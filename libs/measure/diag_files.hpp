#pragma once
// Free file names for new files beside others of their kind (a recording take, a converted or
// extracted file). The chosen name is claimed by creating the file exclusively, so two writers
// never pick the same name and nothing is overwritten; the caller then writes into the empty
// file (or replaces it by a rename of its own temporary file). Only "does not exist" counts as
// free: any other failure to create (no permission, not a folder) is an error, not a free name.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "script/app_error.hpp"

namespace daw::measure {

// Letters, digits (any script), space, "-" and "_" stay; every other character becomes "_".
std::string word_characters(std::string_view name);

// The first name of `name_for(1)`, `name_for(2)`, ... that could be created in `folder`,
// created empty; "exists" moves on, any other failure ends the search with its error.
script::AppResult<std::filesystem::path> claim_numbered_file(
    const std::filesystem::path& folder, const std::function<std::string(std::uint64_t)>& name_for);

// The first of the same names whose path does not exist, left uncreated (for a writer that makes
// its file itself and refuses an existing one).
script::AppResult<std::filesystem::path> unused_numbered_file(
    const std::filesystem::path& folder, const std::function<std::string(std::uint64_t)>& name_for);

// "{name} 01.wav", "{name} 02.wav", ...: the track name through word_characters, trimmed,
// "Audio" when nothing is left.
script::AppResult<std::filesystem::path> free_recording_path(const std::filesystem::path& folder,
                                                             std::string_view track_name);

// The same names, the first whose path does not exist yet, left uncreated (a recording's writer
// gives its file that name only when the take ends).
script::AppResult<std::filesystem::path> unused_recording_path(const std::filesystem::path& folder,
                                                               std::string_view track_name);

// "{stem}{ext}", "{stem} 2{ext}", "{stem} 3{ext}", ...
script::AppResult<std::filesystem::path> free_numbered_name(const std::filesystem::path& folder, std::string_view stem,
                                                            std::string_view extension);
// The same names, the first that does not exist, left uncreated.
script::AppResult<std::filesystem::path> unused_numbered_name(const std::filesystem::path& folder,
                                                              std::string_view stem, std::string_view extension);

}  // namespace daw::measure
