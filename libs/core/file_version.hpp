#pragma once
// What a program that writes a file back remembers of the bytes it read from it, so that its save
// can tell whether another program has saved over them since: their length and a hash of them.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/read_file.hpp"

namespace daw::core {

struct FileVersion {
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    bool operator==(const FileVersion&) const = default;
};

FileVersion file_version_of(std::string_view bytes);
// The version of the file a path names now; none when there is no file there.
std::expected<std::optional<FileVersion>, ReadError> read_file_version(const std::filesystem::path& path,
                                                                       std::uint64_t max_bytes = UINT64_MAX);

}  // namespace daw::core
