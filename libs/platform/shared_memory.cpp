/*
 * Wraps POSIX shared memory and named semaphores in move-only owners that give back their mapping
 * or handle when destroyed. Creating and opening turn errno into a SharedObjectError, and the
 * memory side closes its descriptor on success and failure alike, since a mapping outlives it.
 * Destruction leaves the name in place; removing that is the separate unlink call. The event is a
 * counting semaphore kept to auto-reset behaviour from both ends: signal posts when the count is
 * zero, and a successful wait drains what is left.
 */
#include "platform/shared_memory.hpp"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

namespace daw::platform {

namespace {

SharedObjectError system_error(int code) {
    // EEXIST gets its own kind so a caller can tell a taken name, which O_EXCL reports, from other
    // system failures.
    if (code == EEXIST) return {SharedObjectError::Kind::AlreadyExists, std::error_code(code, std::generic_category()), {}};
    return {SharedObjectError::Kind::System, std::error_code(code, std::generic_category()), {}};
}

sem_t* as_sem(void* p) { return static_cast<sem_t*>(p); }

}  // namespace

std::string SharedObjectError::message() const {
    switch (kind) {
        case Kind::AlreadyExists: return "shared object name already in use";
        case Kind::InvalidInput: return text;
        case Kind::System: break;
    }
    return code.message();
}

// A size of zero passes ftruncate but not mmap, so it ends as a System error with the name removed
// again.
SharedResult<SharedMemory> SharedMemory::create(const std::string& name, std::size_t size) {
    const int fd = ::shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(system_error(errno));
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        // Saved first because close and shm_unlink may overwrite errno.
        const int code = errno;
        ::close(fd);
        ::shm_unlink(name.c_str());
        return std::unexpected(system_error(code));
    }
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int code = errno;
    ::close(fd);
    // The name was made by this call, so it is taken back; left behind, it would make a retry fail
    // with EEXIST.
    if (p == MAP_FAILED) {
        ::shm_unlink(name.c_str());
        return std::unexpected(system_error(code));
    }
    SharedMemory m;
    m.data_ = static_cast<std::byte*>(p);
    m.size_ = size;
    return m;
}

SharedResult<SharedMemory> SharedMemory::open(const std::string& name) {
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(system_error(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        return std::unexpected(system_error(code));
    }
    SharedMemory m;
    m.size_ = static_cast<std::size_t>(st.st_size);
    // mmap rejects a length of zero, so an empty object opens successfully with null data and size
    // 0.
    if (m.size_ > 0) {
        void* p = ::mmap(nullptr, m.size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        const int code = errno;
        if (p == MAP_FAILED) {
            ::close(fd);
            return std::unexpected(system_error(code));
        }
        m.data_ = static_cast<std::byte*>(p);
    }
    ::close(fd);
    return m;
}

void SharedMemory::unlink(const std::string& name) noexcept { ::shm_unlink(name.c_str()); }

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    // Without this check a self-move would unmap the region and then keep pointing at it.
    if (this != &other) {
        if (data_) ::munmap(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SharedMemory::~SharedMemory() {
    if (data_) ::munmap(data_, size_);
}

SharedResult<SharedEvent> SharedEvent::create(const std::string& name) {
    // The last argument is the initial count: 0 means the event starts unsignalled.
    sem_t* s = ::sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (s == SEM_FAILED) return std::unexpected(system_error(errno));
    SharedEvent e;
    e.sem_ = s;
    return e;
}

SharedResult<SharedEvent> SharedEvent::open(const std::string& name) {
    sem_t* s = ::sem_open(name.c_str(), 0);
    if (s == SEM_FAILED) return std::unexpected(system_error(errno));
    SharedEvent e;
    e.sem_ = s;
    return e;
}

void SharedEvent::unlink(const std::string& name) noexcept { ::sem_unlink(name.c_str()); }

SharedEvent::SharedEvent(SharedEvent&& other) noexcept : sem_(std::exchange(other.sem_, nullptr)) {}

SharedEvent& SharedEvent::operator=(SharedEvent&& other) noexcept {
    if (this != &other) {
        if (sem_) ::sem_close(as_sem(sem_));
        sem_ = std::exchange(other.sem_, nullptr);
    }
    return *this;
}

SharedEvent::~SharedEvent() {
    if (sem_) ::sem_close(as_sem(sem_));
}

// Needs an event from create or open; a default or moved-from one has no semaphore.
void SharedEvent::signal() noexcept {
    // Auto-reset: a signal while already set stays one signal.
    int value = 0;
    if (::sem_getvalue(as_sem(sem_), &value) == 0 && value > 0) return;
    ::sem_post(as_sem(sem_));
}

bool SharedEvent::wait(std::optional<std::chrono::nanoseconds> timeout) noexcept {
    if (!timeout) {
        int rc = 0;
        do rc = ::sem_wait(as_sem(sem_));
        while (rc != 0 && errno == EINTR);
        if (rc != 0) return false;
        // Example: woken at count 3, sem_wait leaves 2, two trywaits bring it to 0 and the third
        // fails, ending the loop.
        while (::sem_trywait(as_sem(sem_)) == 0) {
        }
        return true;
    }
    // A wait too long for the clock is cut to about a year, the longest we ever need.
    const auto longest = std::chrono::nanoseconds(std::chrono::hours(24 * 365));
    // A negative timeout becomes zero, which still takes a signal already set. The upper bound
    // keeps the addition to now() from overflowing.
    return wait_until(std::chrono::steady_clock::now() + std::clamp(*timeout, std::chrono::nanoseconds(0), longest));
}

bool SharedEvent::wait_until(std::chrono::steady_clock::time_point deadline) noexcept {
    // The steady clock is CLOCK_MONOTONIC, so its instants are the wait's own.
    const auto since = std::max(deadline.time_since_epoch(), std::chrono::steady_clock::duration::zero());
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec until{};
    until.tv_sec = static_cast<time_t>(secs.count());
    // Only the part below a second goes here, as sem_clockwait requires: 2.5 s gives tv_sec 2 and
    // tv_nsec 500000000.
    until.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count());
    int rc = 0;
    do rc = ::sem_clockwait(as_sem(sem_), CLOCK_MONOTONIC, &until);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return false;
    while (::sem_trywait(as_sem(sem_)) == 0) {
    }
    return true;
}

}  // namespace daw::platform
