#pragma once
// A file other processes read while the program runs and that means nothing after a crash (the
// window's accessibility dump for tests, rewritten every frame): replaced through a temporary file
// and a rename like every other file, but not synced to the disk, which can take milliseconds a
// write on a busy machine.
#include <expected>
#include <filesystem>
#include <string_view>

#include "core/atomic_file.hpp"

namespace daw::core {

// Writes the whole of `bytes` to the regular file (or new file) `destination`: readers see the old
// contents or the new, never a part.
std::expected<void, FileError> write_file_visible(const std::filesystem::path& destination, std::string_view bytes);

}  // namespace daw::core
