#pragma once
// Reading files named from outside (a command line, a project file, a script). Only regular files
// are read: a FIFO, terminal, device or folder is refused at once, where reading it would block
// or never end. A file larger than the caller's limit is refused from its size, before any byte
// of it is read.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <utility>

#include "core/atomic_file.hpp"

namespace daw::core {

// `text` is "{path}: {reason}"; `reason` alone serves callers that name the file their own way.
struct ReadError : FileError {
    std::string reason;
};

// An open descriptor, closed when this is destroyed.
class ReadableFile {
public:
    ReadableFile(ReadableFile&& other) noexcept : fd_(other.fd_), status_(other.status_) { other.fd_ = -1; }
    ReadableFile& operator=(ReadableFile&& other) noexcept;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;
    ~ReadableFile() { close(); }

    int fd() const { return fd_; }
    // The file's status when it was opened.
    const struct stat& status() const { return status_; }
    void close();
    // Hands the descriptor over to the caller, who closes it.
    int release() { return std::exchange(fd_, -1); }

private:
    friend std::expected<ReadableFile, ReadError> open_regular_file(const std::filesystem::path& path);
    ReadableFile(int fd, const struct stat& status) : fd_(fd), status_(status) {}
    int fd_ = -1;
    struct stat status_ {};
};

// Opens a regular file for reading (blocking reads). Anything else fails with the reason
// "not a regular file"; the open itself never waits for a FIFO's writer.
std::expected<ReadableFile, ReadError> open_regular_file(const std::filesystem::path& path);

// Reads a whole regular file. A file over `max_bytes` fails with the reason
// "file exceeds the {size} size limit" (and EFBIG) unread.
std::expected<std::string, ReadError> read_file(const std::filesystem::path& path,
                                                std::uint64_t max_bytes = UINT64_MAX);

// A byte count as people write limits: "1 GiB", "64 MiB", "512 KiB", else "{n} bytes".
std::string byte_size_text(std::uint64_t bytes);

}  // namespace daw::core
