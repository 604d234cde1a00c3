#include "core/real_folder.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "core/utf8.hpp"

namespace daw::core {
namespace {

FileError system_error(const std::filesystem::path& path, int error_number) {
    return FileError{fmt::format("{}: {}", display_path(path), std::strerror(error_number)), error_number};
}

}  // namespace

RealFolder::RealFolder(RealFolder&& other) noexcept
    : fd(std::exchange(other.fd, -1)), path(std::move(other.path)), made(std::move(other.made)) {}

RealFolder& RealFolder::operator=(RealFolder&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
        path = std::move(other.path);
        made = std::move(other.made);
    }
    return *this;
}

RealFolder::~RealFolder() {
    if (fd >= 0) ::close(fd);
}

void RealFolder::remove_made_if_empty() const {
    for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
}


std::expected<RealFolder, FileError> open_real_folder(const std::filesystem::path& base,
                                                      const std::filesystem::path& relative) {
    RealFolder folder;
    folder.path = base;
    const auto refuse = [&](FileError error) {
        ::close(std::exchange(folder.fd, -1));
        folder.remove_made_if_empty();
        return std::unexpected(std::move(error));
    };
    folder.fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd < 0) return std::unexpected(system_error(base, errno));
    for (const std::filesystem::path& part : relative.lexically_normal()) {
        if (part.empty() || part == ".") continue;
        folder.path /= part;
        if (part == ".." || relative.is_absolute())
            return refuse(FileError{fmt::format("{}: not a folder below {}", display_path(folder.path), display_path(base)),
                                    EINVAL});
        if (::mkdirat(folder.fd, part.c_str(), 0777) == 0) folder.made.push_back(folder.path);
        else if (errno != EEXIST) return refuse(system_error(folder.path, errno));
        const int next = ::openat(folder.fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int open_errno = errno;
        ::close(std::exchange(folder.fd, next));
        if (next >= 0) continue;
        if (open_errno == ELOOP || open_errno == ENOTDIR)
            return refuse(FileError{fmt::format("{}: not a folder (a link or a file); files are only written into a "
                                                "real folder",
                                                display_path(folder.path)),
                                    open_errno});
        return refuse(system_error(folder.path, open_errno));
    }
    return folder;
}

}  // namespace daw::core
