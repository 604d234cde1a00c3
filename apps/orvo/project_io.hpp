#pragma once
// The project-file operations of the command line: every command that edits a project file
// loads it whole and saves it so that the destination is only ever replaced by a complete file.
#include "core/atomic_file.hpp"
#include "model/error.hpp"
#include "model/project.hpp"
#include "model/project_load.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace orvo {

using daw::model::load_project_file;

// The absolute path, links followed, of a project named on the command line; it must exist.
// Failure: "{path}: {reason}".
std::expected<std::filesystem::path, std::string> canonical_project_path(const std::filesystem::path& path);

// A project read for a change: the file stays locked against other writers that lock it (every
// command that edits a project, and the script session's save) until this is destroyed, which is
// after the save, so two commands run at once never lose one of their changes.
struct ProjectForUpdate {
    daw::core::FileLock lock;
    daw::model::Project project;
};
daw::model::Result<ProjectForUpdate> load_project_for_update(const std::filesystem::path& path);

// The command's own words for a track ID no track has (`refusal`), then the tracks the project has,
// so that the right ID is at hand.
std::string track_not_found(const daw::model::Project& project, std::string_view refusal);

// The first bytes (up to `bytes`) of a regular file; nothing for what is not a regular file (a
// pipe, whose opening would wait for a writer) or cannot be read.
std::optional<std::string> regular_file_head(const std::filesystem::path& path, std::size_t bytes);
// The text without its spaces, tabs and line breaks.
std::string without_spaces(std::string text);

// Writes "<path>.tmp-{pid}-{n}" (created exclusively, never reused), syncs it and renames it over
// the destination, by the rules of core::write_file_atomic. Nothing is left behind on failure.
// With Replace::Never a file that exists at `path` when the write ends is kept and the write
// refused (EEXIST), however late it appeared.
daw::model::Result<void> save_project_to(const daw::model::Project& project, const std::filesystem::path& path,
                                         daw::core::Replace replace = daw::core::Replace::Allow);

}  // namespace orvo
