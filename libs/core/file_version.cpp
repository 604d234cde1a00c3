/*
 * Reduces a file's content to its length and a SipHash, through one function for bytes in memory
 * and bytes on disk, so that the two can be compared.
 */
#include "core/file_version.hpp"

#include <cerrno>

#include "core/siphash.hpp"

namespace daw::core {

FileVersion file_version_of(std::string_view bytes) {
    SipHasher hasher;
    hasher.text(bytes);
    return FileVersion{bytes.size(), hasher.finish()};
}

std::expected<std::optional<FileVersion>, ReadError> read_file_version(const std::filesystem::path& path,
                                                                       std::uint64_t max_bytes) {
    auto bytes = read_file(path, max_bytes);
    if (!bytes) {
        // A missing file is a successful answer without a version; other read failures stay
        // errors.
        if (bytes.error().error_number == ENOENT) return std::optional<FileVersion>();
        return std::unexpected(std::move(bytes.error()));
    }
    return file_version_of(*bytes);
}

}  // namespace daw::core
