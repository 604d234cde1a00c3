/*
 * Holds a project for one holder at a time through an flock on a file named after a hash of the
 * project's path. take() opens and locks that file without waiting, then checks that the name
 * still leads to the file it locked. The descriptor in the resulting claim carries the lock;
 * moving hands it on, and release() unlinks before closing.
 */
#include "platform/project_claim.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/siphash.hpp"
#include "platform/local_socket.hpp"

namespace daw::platform {

namespace fs = std::filesystem;

namespace {

fs::path lock_file_for(const fs::path& folder, const fs::path& project) {
    core::SipHasher hasher;
    // The path is hashed as spelled, so two spellings of one file give different locks.
    hasher.text(project.native());
    return folder / fmt::format("plovatek-open-{:016x}", hasher.finish());
}

}  // namespace

std::expected<std::optional<ProjectClaim>, std::string> ProjectClaim::take(const fs::path& project) {
    auto folder = socket_folder();
    if (!folder) return std::unexpected(folder.error().message());
    const fs::path lock_file = lock_file_for(*folder, project);
    // The holder removes the file as it lets go, so a lock won on a file that is gone by then is
    // taken again on the new one.
    for (int round = 0; round < 1000; ++round) {
        // O_CLOEXEC matters for the lock too: a descriptor inherited across exec would keep it
        // held after this process ends.
        const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return std::unexpected(fmt::format("{}: {}", lock_file.string(), std::strerror(errno)));
        int rc;
        while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            // Saved first, since close() may change errno.
            const int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK) return std::optional<ProjectClaim>();
            return std::unexpected(fmt::format("{}: {}", lock_file.string(), std::strerror(err)));
        }
        struct stat held {}, now {};
        // Example: we open inode 10, its holder unlinks it and lets go, and another taker creates
        // inode 11. Our lock on 10 then excludes nobody, so the mismatch starts another round.
        if (::fstat(fd, &held) == 0 && ::lstat(lock_file.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
            held.st_ino == now.st_ino) {
            ProjectClaim claim;
            claim.fd_ = fd;
            claim.lock_file_ = lock_file;
            claim.project_ = project;
            return std::optional<ProjectClaim>(std::move(claim));
        }
        ::close(fd);
    }
    return std::unexpected(fmt::format("{}: it keeps being replaced", lock_file.string()));
}

ProjectClaim::ProjectClaim(ProjectClaim&& other) noexcept
    : fd_(other.fd_), lock_file_(std::move(other.lock_file_)), project_(std::move(other.project_)) {
    other.fd_ = -1;
}

ProjectClaim& ProjectClaim::operator=(ProjectClaim&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        other.fd_ = -1;
        lock_file_ = std::move(other.lock_file_);
        project_ = std::move(other.project_);
    }
    return *this;
}

ProjectClaim::~ProjectClaim() { release(); }

void ProjectClaim::release() noexcept {
    // A moved-from claim stops here, leaving the new owner's file alone.
    if (fd_ < 0) return;
    ::unlink(lock_file_.c_str());  // while still held: a taker that waits for it then finds it gone
    ::close(fd_);
    fd_ = -1;
}

}  // namespace daw::platform
