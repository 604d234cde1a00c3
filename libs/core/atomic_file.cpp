#include "core/atomic_file.hpp"

#include <atomic>
#include <random>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace daw::core {
namespace {

FileError os_error(std::string_view what, const std::filesystem::path& path, int err) {
    return FileError{fmt::format("{}: {}: {}", what, path.string(), std::strerror(err)), err};
}

std::atomic<unsigned> g_temp_counter{0};

int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef RENAME_NOREPLACE
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
#else
    // link() fails with EEXIST when the destination exists, which gives the same guarantee.
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    ::unlink(from.c_str());
    return 0;
#endif
}

void fsync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

std::expected<AtomicFile, FileError> AtomicFile::create(const std::filesystem::path& destination,
                                                        std::string_view temp_prefix, unsigned mode) {
    std::filesystem::path folder = destination.parent_path();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        unsigned n = g_temp_counter.fetch_add(1);
        std::string name = temp_prefix.empty() ? fmt::format(".tmp-{}-{}", ::getpid(), n)
                                                : fmt::format("{}{}-{}", temp_prefix, ::getpid(), n);
        std::filesystem::path temp = folder / name;
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            AtomicFile file;
            file.fd_ = fd;
            file.temp_ = std::move(temp);
            file.destination_ = destination;
            return file;
        }
        if (errno != EEXIST) return std::unexpected(os_error("cannot create file", temp, errno));
    }
    return std::unexpected(os_error("cannot create file", folder, EEXIST));
}

std::expected<AtomicFile, FileError> AtomicFile::create_exact(const std::filesystem::path& destination,
                                                              const std::filesystem::path& temp_path, unsigned mode) {
    int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(os_error("cannot create file", temp_path, errno));
    AtomicFile file;
    file.fd_ = fd;
    file.temp_ = temp_path;
    file.destination_ = destination;
    return file;
}

std::expected<AtomicFile, FileError> AtomicFile::create_random(const std::filesystem::path& destination,
                                                               std::string_view temp_prefix, unsigned mode) {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
    std::filesystem::path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name(temp_prefix);
        for (int i = 0; i < 6; ++i) name.push_back(kChars[random() % (sizeof kChars - 1)]);
        auto file = create_exact(destination, folder / name, mode);
        if (file || file.error().error_number != EEXIST) return file;
    }
    return std::unexpected(os_error("cannot create file", folder, EEXIST));
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : fd_(other.fd_), temp_(std::move(other.temp_)), destination_(std::move(other.destination_)), size_(other.size_) {
    other.fd_ = -1;
    other.temp_.clear();
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = other.fd_;
        temp_ = std::move(other.temp_);
        destination_ = std::move(other.destination_);
        size_ = other.size_;
        other.fd_ = -1;
        other.temp_.clear();
    }
    return *this;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

std::expected<void, FileError> AtomicFile::write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }

std::expected<void, FileError> AtomicFile::write(const void* data, std::size_t size) {
    auto r = write_at(size_, data, size);
    return r;
}

std::expected<void, FileError> AtomicFile::write_at(std::uint64_t offset, const void* data, std::size_t size) {
    if (fd_ < 0) return std::unexpected(FileError{"file is not open", EBADF});
    const char* p = static_cast<const char*>(data);
    std::size_t left = size;
    std::uint64_t at = offset;
    while (left > 0) {
        ssize_t n = ::pwrite(fd_, p, left, static_cast<off_t>(at));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error("cannot write file", temp_, errno));
        }
        p += n;
        left -= static_cast<std::size_t>(n);
        at += static_cast<std::uint64_t>(n);
    }
    if (at > size_) size_ = at;
    return {};
}

std::expected<void, FileError> AtomicFile::commit(Replace replace) {
    if (fd_ < 0) return std::unexpected(FileError{"file is not open", EBADF});
    if (::fsync(fd_) != 0) {
        int err = errno;
        discard();
        return std::unexpected(os_error("cannot write file", destination_, err));
    }
    if (::close(fd_) != 0) {
        int err = errno;
        fd_ = -1;
        discard();
        return std::unexpected(os_error("cannot write file", destination_, err));
    }
    fd_ = -1;
    int rc = replace == Replace::Allow ? ::rename(temp_.c_str(), destination_.c_str())
                                       : rename_no_replace(temp_, destination_);
    if (rc != 0) {
        int err = errno;
        discard();
        return std::unexpected(os_error(err == EEXIST ? "file already exists" : "cannot rename file", destination_, err));
    }
    temp_.clear();
    fsync_folder(destination_.parent_path());
    return {};
}

std::expected<void, FileError> write_file_atomic(const std::filesystem::path& destination, std::string_view bytes,
                                                 Replace replace, std::string_view temp_prefix) {
    auto file = AtomicFile::create(destination, temp_prefix);
    if (!file) return std::unexpected(file.error());
    if (auto w = file->write(bytes); !w) return w;
    return file->commit(replace);
}

std::expected<std::string, FileError> read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error("cannot read file", path, errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return std::unexpected(os_error("cannot read file", path, err));
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::unexpected(os_error("cannot read file", path, EISDIR));
    }
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        ::close(fd);
        return std::unexpected(os_error("cannot read file", path, EFBIG));
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return std::unexpected(os_error("cannot read file", path, err));
        }
        if (n == 0) break;
        if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
            ::close(fd);
            return std::unexpected(os_error("cannot read file", path, EFBIG));
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace daw::core
