#pragma once
// Folders the program makes below a folder it was given (the project's "Audio" and "Stems", a
// plug-in's preset folder), to write files named from outside into. Each folder on the way is
// created when missing and must be a real folder: a link in its place, or anything else that is
// not a folder, is refused and never followed, so a planted link cannot send the files elsewhere.
#include <expected>
#include <filesystem>
#include <vector>

#include "core/atomic_file.hpp"

namespace daw::core {

// An open folder, closed when this is destroyed.
struct RealFolder {
    RealFolder() = default;
    RealFolder(RealFolder&& other) noexcept;
    RealFolder& operator=(RealFolder&& other) noexcept;
    RealFolder(const RealFolder&) = delete;
    RealFolder& operator=(const RealFolder&) = delete;
    ~RealFolder();

    int fd = -1;
    std::filesystem::path path;                // base / relative
    std::vector<std::filesystem::path> made;  // the folders this call created, outermost first

    // Removes the folders this call made, innermost first, where they are empty again.
    void remove_made_if_empty() const;
};

// `relative` is a plain relative path (no "..", not absolute). The error names the folder that is
// a link or not a folder: "{path}: not a folder (a link or a file); files are only written into a
// real folder", or the system's own error.
std::expected<RealFolder, FileError> open_real_folder(const std::filesystem::path& base,
                                                      const std::filesystem::path& relative);

}  // namespace daw::core
