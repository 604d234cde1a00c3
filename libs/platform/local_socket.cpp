/*
 * Carries length-prefixed frames between processes of one user over Unix stream sockets kept as
 * files in a private folder. Both ends find that folder by the same ordered search, so a bare name
 * leads a client to the listener's file. A client checks the owner of the file and then of the
 * process behind it; a listener checks the process that connects. Sockets are non-blocking: a call
 * is tried first, and wait_for polls up to the caller's deadline when it would block. System error
 * codes decide between trying again, treating a file as stale and giving up.
 */
#include "platform/local_socket.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace daw::platform {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// Counts the plain name too, so the numbered suffixes run from -1 to -15.
constexpr int kFallbackFolders = 16;

bool owned_by_me(const struct stat& st) { return st.st_uid == ::geteuid(); }

SocketError not_ours(const std::filesystem::path& path) {
    SocketError e;
    e.kind = SocketError::Kind::NotOurs;
    e.detail = path.string();
    return e;
}

SocketError of_kind(SocketError::Kind kind) {
    SocketError e;
    e.kind = kind;
    return e;
}

// Waits until `fd` is ready for `events` or the deadline passes.
SocketResult<void> wait_for(int fd, short events, Deadline deadline) {
    for (;;) {
        // Rounding up keeps a wait with 0.4 ms left alive as 1 ms; rounding down would report a
        // timeout early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::unexpected(of_kind(SocketError::Kind::TimedOut));
        pollfd p{fd, events, 0};
        // The cap keeps the value within poll's int. With 90 s left, the first poll returns 0
        // after 60 s and the loop polls again for the remaining 30 s.
        int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(SocketError::system(errno));
        }
        // A hang-up or socket error also counts as ready; the caller's next call on the descriptor
        // reports it.
        if (n > 0) return {};
    }
}

SocketResult<sockaddr_un> address_of(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // A path as long as the array is refused too, because one byte must stay zero as the
    // terminator: with Linux's 108 bytes the longest path is 107.
    if (text.size() >= sizeof(addr.sun_path)) return std::unexpected(SocketError::system(ENAMETOOLONG));
    std::memcpy(addr.sun_path, text.data(), text.size());
    return addr;
}

// Returns a bare descriptor, which the caller must hand to an owner at once or it leaks on the
// next early return.
SocketResult<int> new_socket() {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::unexpected(SocketError::system(errno));
    return fd;
}

// Why the path is no folder that only this user can enter (a real folder, not a link, ours,
// closed to others); nothing when it is one.
std::optional<RefusedFolder> refusal(const std::filesystem::path& path) {
    using Why = RefusedFolder::Why;
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and the link test below could never
    // match.
    if (::lstat(path.c_str(), &st) != 0) return RefusedFolder{path, Why::CannotMake, 0, 0, errno};
    if (S_ISLNK(st.st_mode)) return RefusedFolder{path, Why::Link, 0, 0, 0};
    if (!S_ISDIR(st.st_mode)) return RefusedFolder{path, Why::NotFolder, 0, 0, 0};
    if (!owned_by_me(st)) return RefusedFolder{path, Why::OthersFolder, st.st_uid, 0, 0};
    // Any group or other bit refuses the folder: 0750 & 077 leaves 050, so it is refused and
    // reported as 0750, while 0700 leaves 0 and passes.
    if ((st.st_mode & 077) != 0)
        return RefusedFolder{path, Why::OpenToOthers, 0, static_cast<unsigned>(st.st_mode & 07777), 0};
    return std::nullopt;
}

// The fallback under the user's home: the state folder of the XDG layout.
std::optional<std::filesystem::path> home_socket_folder() {
    // A relative value is passed over as if unset, since it would name a different folder for each
    // working directory.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
        return std::filesystem::path(state) / "sonavel" / "sockets";
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::filesystem::path(home) / ".local" / "state" / "sonavel" / "sockets";
    return std::nullopt;
}

// Makes the folder (0700) when it is missing; its parents as the user's other folders are.
std::optional<RefusedFolder> make_private_folder(const std::filesystem::path& folder, bool parents) {
    if (parents) {
        std::error_code ec;
        // The error is dropped on purpose: if a parent is still missing, mkdir below fails and its
        // errno becomes the reason.
        std::filesystem::create_directories(folder.parent_path(), ec);
    }
    // An existing entry is no failure yet; refusal then judges whatever stands there, be it our
    // folder from an earlier run, a link or someone else's folder.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return RefusedFolder{folder, RefusedFolder::Why::CannotMake, 0, 0, errno};
    return refusal(folder);
}

// A listener whose queue is full (EAGAIN) is busy accepting others, not gone: the connection is
// tried again until the deadline.
SocketResult<void> connect_until(int fd, const sockaddr_un& addr, Deadline deadline) {
    constexpr auto kBusyRetry = std::chrono::milliseconds(10);
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) return {};
        if (errno == EAGAIN) {
            const auto left = deadline - Clock::now();
            // Reports EAGAIN rather than TimedOut, because is_live and connect_local_within read
            // this code as "a listener exists but its queue is full".
            if (left <= Clock::duration::zero()) return std::unexpected(SocketError::system(EAGAIN));
            std::this_thread::sleep_for(std::min<Clock::duration>(left, kBusyRetry));
            continue;
        }
        // A connection under way or interrupted by a signal goes on in the kernel, so it is waited
        // for and not started again.
        if (errno != EINPROGRESS && errno != EINTR) return std::unexpected(SocketError::system(errno));
        if (auto ready = wait_for(fd, POLLOUT, deadline); !ready) return std::unexpected(ready.error());
        // Writability only says that the attempt has ended; SO_ERROR tells whether it succeeded.
        int err = 0;
        socklen_t len = sizeof(err);
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return std::unexpected(SocketError::system(errno));
        if (err != 0) return std::unexpected(SocketError::system(err));
        return {};
    }
}

// The longest listen queue the system allows: a window that accepts slowly for a moment (a busy
// machine, many clients at once) keeps its clients waiting in the queue, and none is refused.
int listen_backlog() {
    std::ifstream file("/proc/sys/net/core/somaxconn");
    long long value = 0;
    // An unreadable file or a value of zero or less falls through to the compile-time constant,
    // and a value too large for listen's int is clamped.
    if (file >> value && value > 0) return static_cast<int>(std::min<long long>(value, INT_MAX));
    return SOMAXCONN;
}

// Connects to an existing socket file by path, with the ownership check first.
SocketResult<LocalSocket> connect_path(const std::filesystem::path& path, Deadline deadline) {
    auto addr = address_of(path);
    if (!addr) return std::unexpected(addr.error());
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(SocketError::system(errno));
    // A link fails here even when it points to a socket of ours, as lstat does not follow it.
    if (!S_ISSOCK(st.st_mode) || !owned_by_me(st)) return std::unexpected(not_ours(path));
    auto fd = new_socket();
    if (!fd) return std::unexpected(fd.error());
    // Takes ownership of the descriptor, so each return below closes it.
    LocalSocket socket(*fd);
    if (auto connected = connect_until(*fd, *addr, deadline); !connected) return std::unexpected(connected.error());
    // The file is ours, but whoever listens behind it must be too before a script goes out.
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(*fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid())
        return std::unexpected(not_ours(path));
    return socket;
}

// A socket file with a listener behind it (a full queue counts as live).
bool is_live(const std::filesystem::path& path) {
    // The probe is a real connection: the listener sees a client that leaves at once. A full queue
    // holds the caller for up to 200 ms.
    auto socket = connect_path(path, deadline_after(std::chrono::milliseconds(200)));
    if (socket) return true;
    return socket.error().kind == SocketError::Kind::System && socket.error().code == EAGAIN;
}

// The process a window socket is named after: its name is the prefix and a process ID.
std::optional<long long> window_process(std::string_view name) {
    if (!name.starts_with(kWindowControlSocketPrefix)) return std::nullopt;
    const std::string_view digits = name.substr(kWindowControlSocketPrefix.size());
    // Ten digits hold every positive int, and the limit keeps the sum below far from overflow.
    // After the prefix, "4821" gives 4821, while "48a" or an empty rest gives nothing.
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    long long id = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        id = id * 10 + (c - '0');
    }
    return id;
}

// No process of that ID runs. An ID no process can have counts as ended; kill is never asked
// about 0 or negative IDs, which name groups of processes.
bool process_ended(long long id) {
    if (id <= 0 || id > INT_MAX) return true;
    // Signal 0 sends nothing and only checks the ID. EPERM means that the process exists under
    // another user, so ESRCH alone counts as ended.
    return ::kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH;
}

// Both numbers are needed, since an inode number is unique only within its device.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// An exclusive lock on the socket folder while it lives, for the check of a name's old file and
// the bind that takes its place: two listeners starting at once would each find the old file
// stale, and the later one would unlink the socket the earlier one had just bound, which then
// listens on a name no client reaches.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock() {
        // Closing the descriptor also releases the lock, so no separate unlock is needed.
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice and could end the lock while the other object
    // still counts on it.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

}  // namespace

// `code` is an errno value. Callers pass errno straight in, before another call can overwrite it,
// and later compare the code to choose what to do.
SocketError SocketError::system(int code) {
    SocketError e;
    e.kind = Kind::System;
    e.code = code;
    return e;
}

std::string SocketError::message() const {
    switch (kind) {
        case Kind::System: return std::strerror(code);
        case Kind::Closed: return "the other end closed the connection";
        case Kind::TimedOut: return std::strerror(ETIMEDOUT);
        case Kind::TooLarge: return "frame exceeds the limit";
        case Kind::NotOurs: return fmt::format("{} is not private to this user", detail);
    }
    // Reached only by a value that none of the cases names.
    return {};
}

std::string window_control_socket(std::uint32_t session_id) {
    return fmt::format("{}-{}", kSharedControlSocket, session_id);
}

// Each detail belongs to one reason: `owner` to OthersFolder, `mode` to OpenToOthers and `code` to
// CannotMake; refusal leaves the others at 0. A mode of 0755 is printed with all four digits.
std::string RefusedFolder::reason() const {
    switch (why) {
        case Why::NotFolder: return "it is not a folder";
        case Why::Link: return "it is a link";
        case Why::OthersFolder: return fmt::format("it belongs to user {}", owner);
        case Why::OpenToOthers: return fmt::format("it is open to other users (mode {:04o})", mode);
        case Why::CannotMake: return fmt::format("it cannot be made: {}", std::strerror(code));
    }
    return {};
}

// Tries the runtime folder, then the names in the temporary folder, then the one under the home,
// and stops at the first private one. `refused` keeps the folders passed over in that order, even
// when a later one is chosen; an empty `folder` means that none would do.
SocketFolderChoice choose_socket_folder() {
    SocketFolderChoice choice;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && xdg[0] == '/') {
        // This folder is only checked, never made: a missing one is refused with ENOENT and the
        // search goes on.
        auto refused = refusal(xdg);
        if (!refused) {
            choice.folder = xdg;
            return choice;
        }
        choice.refused.push_back(std::move(*refused));
    }
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    // Anyone may make a folder of our name in the shared temporary folder first. One that is not
    // ours alone is passed over for the next name; the window and its clients walk the names in
    // the same order, so they meet in the first private one.
    for (int n = 0; n < kFallbackFolders; ++n) {
        const std::filesystem::path folder =
            temp / (n == 0 ? fmt::format("sonavel-{}", ::geteuid()) : fmt::format("sonavel-{}-{}", ::geteuid(), n));
        auto refused = make_private_folder(folder, false);
        if (!refused) {
            choice.folder = folder;
            return choice;
        }
        choice.refused.push_back(std::move(*refused));
    }
    if (const auto home = home_socket_folder()) {
        auto refused = make_private_folder(*home, true);
        if (!refused) choice.folder = *home;
        else choice.refused.push_back(std::move(*refused));
    }
    return choice;
}

// The search runs anew on each call and may make a folder, even for a caller that only wants to
// look. When nothing fits, the error names the last folder refused.
SocketResult<std::filesystem::path> socket_folder() {
    SocketFolderChoice choice = choose_socket_folder();
    if (!choice.folder.empty()) return choice.folder;
    return std::unexpected(not_ours(choice.refused.empty() ? std::filesystem::path() : choice.refused.back().path));
}

SocketResult<std::filesystem::path> socket_path(std::string_view name) {
    auto folder = socket_folder();
    if (!folder) return std::unexpected(folder.error());
    std::filesystem::path path = *folder / std::string(name);
    // Checking the length here gives an overlong name a clear error before any file is touched,
    // and listen relies on it.
    if (auto addr = address_of(path); !addr) return std::unexpected(addr.error());
    return path;
}

std::vector<std::string> list_live_sockets(std::string_view prefix) {
    std::vector<std::string> names;
    auto folder = socket_folder();
    if (!folder) return names;
    std::error_code ec;
    std::filesystem::directory_iterator it(*folder, ec), end;
    // The error_code form of increment does not throw; a failure ends the loop, and the names
    // found so far are still returned.
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().native();
        if (!name.starts_with(prefix)) continue;
        struct stat st {};
        // The cheap checks come first, so that only socket files of this user are probed with a
        // connection.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || !owned_by_me(st)) continue;
        if (is_live(it->path())) names.push_back(std::move(name));
    }
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// Removes a socket file only when its name carries a process ID, it is a socket of this user,
// connecting is refused and that process has ended. An answer, a full queue or any other error
// keeps the file, and so does an ID that a newer process has taken over.
std::size_t remove_stale_window_sockets() {
    std::size_t removed = 0;
    auto folder = socket_folder();
    if (!folder) return removed;
    std::error_code ec;
    std::filesystem::directory_iterator it(*folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        const auto process = window_process(path.filename().native());
        struct stat before {};
        if (!process || ::lstat(path.c_str(), &before) != 0 || !S_ISSOCK(before.st_mode) || !owned_by_me(before))
            continue;
        // A window between making its socket and listening on it refuses too, but its process runs.
        auto probe = connect_path(path, deadline_after(std::chrono::milliseconds(200)));
        if (probe || probe.error().kind != SocketError::Kind::System || probe.error().code != ECONNREFUSED ||
            !process_ended(*process))
            continue;
        struct stat now {};
        // The probe takes time, in which a new window may have bound the same name; the file goes
        // only if it is still the one examined at the start.
        if (::lstat(path.c_str(), &now) == 0 && same_file(before, now) && ::unlink(path.c_str()) == 0) ++removed;
    }
    return removed;
}

LocalSocket& LocalSocket::operator=(LocalSocket&& other) noexcept {
    // Without this test, assigning a socket to itself would close its descriptor and lose it.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

LocalSocket::~LocalSocket() { close(); }

void LocalSocket::close() {
    if (fd_ >= 0) ::close(fd_);
    // Marks the object as empty, so a second close does nothing and cannot hit a descriptor number
    // that the system has since given out again.
    fd_ = -1;
}

// Ends the sending direction only: the peer reads end of stream, while its answer can still be
// read here.
void LocalSocket::shutdown_write() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

// The deadline counts only when the socket cannot take more, so data that fits at once is sent
// even after it has passed. On an error, part of the bytes may already be on their way, which
// leaves a frame cut short.
SocketResult<void> LocalSocket::write_all(std::string_view bytes, Deadline deadline) {
    if (fd_ < 0) return std::unexpected(SocketError::system(EBADF));
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE, which by
        // default ends the process; with it the call fails with EPIPE.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(SocketError::system(errno));
        if (auto ready = wait_for(fd_, POLLOUT, deadline); !ready) return std::unexpected(ready.error());
    }
    return {};
}

// Returns exactly `size` bytes or an error; bytes received before a failure are dropped with the
// buffer. A size of 0 returns an empty string without touching the socket.
SocketResult<std::string> LocalSocket::read_exact(std::size_t size, Deadline deadline) {
    if (fd_ < 0) return std::unexpected(SocketError::system(EBADF));
    std::string out(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::recv(fd_, out.data() + got, size - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        // recv gives 0 only when the peer has finished sending, as the size asked for here is
        // never 0.
        if (n == 0) return std::unexpected(of_kind(SocketError::Kind::Closed));
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(SocketError::system(errno));
        if (auto ready = wait_for(fd_, POLLIN, deadline); !ready) return std::unexpected(ready.error());
    }
    return out;
}

SocketResult<std::uint8_t> LocalSocket::read_byte(Deadline deadline) {
    auto byte = read_exact(1, deadline);
    if (!byte) return std::unexpected(byte.error());
    return static_cast<std::uint8_t>((*byte)[0]);
}

// Both ends get the same flags as new_socket gives, so deadlines work on them as on connected
// sockets.
SocketResult<std::pair<LocalSocket, LocalSocket>> socket_pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return std::unexpected(SocketError::system(errno));
    return std::pair<LocalSocket, LocalSocket>{LocalSocket(fds[0]), LocalSocket(fds[1])};
}

SocketResult<LocalSocket> connect_local(std::string_view name, Deadline deadline) {
    auto path = socket_path(name);
    if (!path) return std::unexpected(path.error());
    return connect_path(*path, deadline);
}

// Tries at least once, even with a window of zero. If each attempt fails at once in a window of
// 120 ms, tries fall at about 0, 50, 100 and 150 ms, and the last one returns its error.
SocketResult<LocalSocket> connect_local_within(std::string_view name, std::chrono::milliseconds window,
                                               core::WaitClock& clock) {
    constexpr auto kRetryInterval = std::chrono::milliseconds(50);
    const core::WaitClock::time_point start = clock.now();
    const Deadline end = deadline_after(window);
    for (;;) {
        auto socket = connect_local(name, end);
        if (socket) return socket;
        const SocketError& e = socket.error();
        // ENOENT means no file yet, ECONNREFUSED a file nobody listens on and EAGAIN a full queue;
        // a starting or busy window can get past all three. Other errors, such as a file that is
        // not ours, are returned at once.
        const bool absent_or_busy = e.kind == SocketError::Kind::System &&
                                    (e.code == ENOENT || e.code == ECONNREFUSED || e.code == EAGAIN);
        if (!absent_or_busy || clock.now() - start >= window) return socket;
        clock.sleep_for(kRetryInterval);
    }
}

// Sends four length bytes, lowest first, and then the body: 300 bytes give the header 2C 01 00 00.
// These are separate writes under one deadline, so two threads must not send frames on one socket
// at the same time.
SocketResult<void> write_frame(LocalSocket& socket, std::string_view bytes, Deadline deadline) {
    if (bytes.size() > kMaxFrameBytes) return std::unexpected(of_kind(SocketError::Kind::TooLarge));
    auto size = static_cast<std::uint32_t>(bytes.size());
    char header[4] = {static_cast<char>(size & 0xFF), static_cast<char>((size >> 8) & 0xFF),
                      static_cast<char>((size >> 16) & 0xFF), static_cast<char>((size >> 24) & 0xFF)};
    if (auto w = socket.write_all(std::string_view(header, 4), deadline); !w) return w;
    return socket.write_all(bytes, deadline);
}

SocketResult<std::string> read_frame(LocalSocket& socket, std::uint64_t limit, Deadline deadline) {
    auto header = socket.read_exact(4, deadline);
    if (!header) return std::unexpected(header.error());
    std::uint64_t size = 0;
    // Starts at the highest byte: 2C 01 00 00 builds 0, 0, 1 and then 1 * 256 + 44 = 300. The
    // unsigned cast stops bytes from 80 up from spreading their sign over the higher bits.
    for (int i = 3; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>((*header)[static_cast<std::size_t>(i)]);
    // The body stays unread in the socket, so after this error the next read would not start at a
    // header.
    if (size > limit) return std::unexpected(of_kind(SocketError::Kind::TooLarge));
    std::string out;
    // Memory grows with the data that arrives, not with the length the header claims. A body of
    // 150,000 bytes is read as 65,536, 65,536 and 18,928.
    while (out.size() < size) {
        auto chunk = socket.read_exact(static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, size - out.size())),
                                       deadline);
        if (!chunk) return std::unexpected(chunk.error());
        out += *chunk;
    }
    return out;
}

SocketResult<LocalListener> LocalListener::listen(std::string_view name) {
    auto path = socket_path(name);
    if (!path) return std::unexpected(path.error());
    // Held until the function returns, past the call to listen: a socket that is bound but not yet
    // listening refuses connections, and another starter would take it for stale.
    const FolderLock lock(path->parent_path());
    struct stat st {};
    if (::lstat(path->c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || !owned_by_me(st)) return std::unexpected(not_ours(*path));
        if (is_live(*path)) return std::unexpected(SocketError::system(EADDRINUSE));
        ::unlink(path->c_str());  // stale: its listener is gone
    }
    // socket_path has already put this path through address_of, so the result is used below
    // without a check.
    auto addr = address_of(*path);
    auto fd = new_socket();
    if (!fd) return std::unexpected(fd.error());
    LocalListener listener;
    // The listener owns the descriptor from here, and failures below close it. Its path is set
    // only after bind succeeds, so a failed bind removes no file.
    listener.fd_ = *fd;
    if (::bind(*fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0)
        return std::unexpected(SocketError::system(errno));
    listener.path_ = *path;
    if (::chmod(path->c_str(), 0600) != 0 || ::stat(path->c_str(), &st) != 0)
        return std::unexpected(SocketError::system(errno));
    // Device and inode identify the file just made, which lets close tell it from a later file of
    // the same name.
    listener.device_ = st.st_dev;
    listener.inode_ = st.st_ino;
    if (::listen(*fd, listen_backlog()) != 0) return std::unexpected(SocketError::system(errno));
    return listener;
}

LocalListener::LocalListener(LocalListener&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), device_(other.device_), inode_(other.inode_) {
    other.fd_ = -1;
    // An emptied path keeps the moved-from listener's destructor from unlinking a socket file that
    // now belongs to this one.
    other.path_.clear();
}

LocalListener& LocalListener::operator=(LocalListener&& other) noexcept {
    if (this != &other) {
        // Gives up the socket held so far, including its file, before the other one is taken over.
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        device_ = other.device_;
        inode_ = other.inode_;
        other.fd_ = -1;
        other.path_.clear();
    }
    return *this;
}

LocalListener::~LocalListener() { close(); }

void LocalListener::close() {
    // The name goes before the descriptor, so that new clients find no file rather than one that
    // refuses them.
    if (!path_.empty()) {
        struct stat st {};
        // Another listener may have replaced the file since; leave that one alone.
        if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) ::unlink(path_.c_str());
        path_.clear();
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Gives a connected socket, an empty optional when the deadline passes without a client of this
// user, or an error. Since accept4 runs before any wait, a client already queued is taken even
// after the deadline.
SocketResult<std::optional<LocalSocket>> LocalListener::accept(Deadline deadline) {
    for (;;) {
        int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            // Ownership comes before the check, so that skipping a stranger closes the connection.
            LocalSocket socket(fd);
            ucred cred{};
            socklen_t len = sizeof(cred);
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid()) return socket;
            continue;  // another user's connection: closed silently
        }
        // ECONNABORTED means that a client left while still queued, which says nothing about the
        // listener.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(SocketError::system(errno));
        auto ready = wait_for(fd_, POLLIN, deadline);
        if (!ready) {
            if (ready.error().kind == SocketError::Kind::TimedOut) return std::optional<LocalSocket>{};
            return std::unexpected(ready.error());
        }
    }
}

}  // namespace daw::platform
