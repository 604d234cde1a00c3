#pragma once
// The one way a .orvo file is read from disk, for every place that opens a project or a saved
// version of one.
#include <cstdint>
#include <filesystem>

#include "core/file_version.hpp"
#include "model/error.hpp"
#include "model/project.hpp"

namespace daw::model {

// Far above any real project (500 tracks of 200 clips each write about 75 MB), and low enough
// that a file which is no project is refused before it is read into memory.
inline constexpr std::uint64_t kMaxProjectFileBytes = std::uint64_t{1} << 30;

// Reads the file as UTF-8 text and parses it with read_project_file. Every failure names the
// file (ProjectModelError::file): Io for a file that cannot be read, is not a regular file, is
// larger than kMaxProjectFileBytes or is not UTF-8; otherwise the reader's own error. With
// `version`, what the bytes read were goes there (for a save that must find them unchanged).
Result<Project> load_project_file(const std::filesystem::path& path, core::FileVersion* version = nullptr);

}  // namespace daw::model
