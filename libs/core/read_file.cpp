#include "core/read_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "core/utf8.hpp"

namespace daw::core {
namespace {

ReadError read_error(const std::filesystem::path& path, std::string reason, int error_number) {
    ReadError error;
    error.text = fmt::format("{}: {}", display_path(path), reason);
    error.error_number = error_number;
    error.reason = std::move(reason);
    return error;
}

ReadError os_read_error(const std::filesystem::path& path, int error_number) {
    return read_error(path, std::strerror(error_number), error_number);
}

}  // namespace

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        status_ = other.status_;
        other.fd_ = -1;
    }
    return *this;
}

void ReadableFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::expected<ReadableFile, ReadError> open_regular_file(const std::filesystem::path& path) {
    // O_NONBLOCK so that opening a FIFO returns at once instead of waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_read_error(path, errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error_number = errno;
        ::close(fd);
        return std::unexpected(os_read_error(path, error_number));
    }
    ReadableFile file(fd, status);
    if (S_ISDIR(status.st_mode)) return std::unexpected(read_error(path, "is a folder, not a file", EINVAL));
    if (!S_ISREG(status.st_mode)) return std::unexpected(read_error(path, "not a regular file", EINVAL));
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(os_read_error(path, errno));
    return file;
}

std::expected<std::string, ReadError> read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    auto file = open_regular_file(path);
    if (!file) return std::unexpected(std::move(file.error()));
    const auto too_large = [&] {
        return std::unexpected(read_error(path, fmt::format("file exceeds the {} size limit", byte_size_text(max_bytes)),
                                          EFBIG));
    };
    const auto size = static_cast<std::uint64_t>(file->status().st_size);
    if (size > max_bytes) return too_large();
    std::string out;
    out.reserve(static_cast<std::size_t>(size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(file->fd(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_read_error(path, errno));
        }
        if (n == 0) break;
        // The file may have grown since it was measured.
        if (static_cast<std::uint64_t>(n) > max_bytes - out.size()) return too_large();
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::string byte_size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kKiB = 1024;
    if (bytes != 0) {
        for (auto [unit, name] : {std::pair{kKiB * kKiB * kKiB, "GiB"}, std::pair{kKiB * kKiB, "MiB"}, std::pair{kKiB, "KiB"}})
            if (bytes % unit == 0) return fmt::format("{} {}", bytes / unit, name);
    }
    return fmt::format("{} bytes", bytes);
}

}  // namespace daw::core
