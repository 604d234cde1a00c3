#pragma once
// The .orvo project file: RON text holding one record with the format version and the whole
// project. Both operations work on text in memory; the callers read and store the file.
#include <cstdint>
#include <string>
#include <string_view>

#include "model/error.hpp"
#include "model/project.hpp"

namespace daw::model {

inline constexpr std::uint32_t kProjectFormatVersion = 30;
inline constexpr std::uint32_t kOldestProjectFormatVersion = 1;

// Validates the project and returns the complete file text (format version 30, CR LF line ends,
// four-space indentation, no final line end). Fails with the validation error, or with Encode
// when a path or text is not valid Unicode.
Result<std::string> write_project_file(const Project& project);

// Reads a project of any format version from 1 to 30 and validates it. Fails with Decode (and
// the line and column where reading stopped) for text that is not well-formed, with
// UnsupportedVersion for a version outside 1..30, or with the validation error.
Result<Project> read_project_file(std::string_view text);

}  // namespace daw::model
