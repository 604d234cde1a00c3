#pragma once
// Local control sockets: Unix domain stream sockets in a private per-user folder, with framed
// messages (a four-byte little-endian length, then the bytes). Every wait has a deadline and every
// length read from a peer is checked against a limit before anything is allocated for it.
//
// The folder is $XDG_RUNTIME_DIR when it is set to a folder of this user; otherwise
// "<temporary folder>/sonavel-<uid>", created with mode 0700 and refused when it is a link, is
// owned by someone else or is open to other users. Anyone can take those names in a shared
// temporary folder first, so when all of them are refused the sockets go to a private folder under
// the user's home. Sockets are created with mode 0600 and a server accepts only peers of its own
// user.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/wait_clock.hpp"

namespace daw::platform {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

inline Deadline deadline_after(std::chrono::milliseconds wait) { return Clock::now() + wait; }

struct SocketError {
    enum class Kind {
        System,    // `code` holds the errno value
        Closed,    // the peer ended the connection before the expected bytes arrived
        TimedOut,  // the deadline passed
        TooLarge,  // a frame longer than the limit
        NotOurs,   // a folder or socket file that is not this user's private one
    };
    Kind kind = Kind::System;
    int code = 0;
    std::string detail;  // NotOurs: the path

    static SocketError system(int code);
    std::string message() const;
};

template <class T>
using SocketResult = std::expected<T, SocketError>;

// The desktop windows' control sockets: each window listens on its own, named after its process
// ID, and one window at a time also on the shared one. Requests to them are at most 1 MiB.
inline constexpr std::string_view kSharedControlSocket = "plovatek-sonavel";
inline constexpr std::string_view kWindowControlSocketPrefix = "plovatek-sonavel-";
inline constexpr std::size_t kMaxControlRequestBytes = 1'048'576;
std::string window_control_socket(std::uint32_t session_id);

// A folder passed over for the control sockets, and why.
struct RefusedFolder {
    enum class Why { NotFolder, Link, OthersFolder, OpenToOthers, CannotMake };
    std::filesystem::path path;
    Why why = Why::NotFolder;
    unsigned owner = 0;  // OthersFolder: the user ID it belongs to
    unsigned mode = 0;   // OpenToOthers: its permission bits
    int code = 0;        // CannotMake: the errno value
    std::string reason() const;  // "it belongs to user 12345", ...
};

struct SocketFolderChoice {
    std::filesystem::path folder;  // empty when no candidate could be used
    std::vector<RefusedFolder> refused;  // in the order they were tried
};

// Where this user's control sockets are (the folder created when missing), and the candidates
// passed over on the way.
SocketFolderChoice choose_socket_folder();
// The private folder for this user's control sockets, created when missing.
SocketResult<std::filesystem::path> socket_folder();
// "<folder>/<name>"; fails when the folder is unusable or the path does not fit a socket address.
SocketResult<std::filesystem::path> socket_path(std::string_view name);

// The names of the entries in the socket folder that start with `prefix`, are sockets owned by this user and have a
// listener behind them (stale files are skipped). Any failure gives the empty list.
std::vector<std::string> list_live_sockets(std::string_view prefix);

// Removes the window sockets ("plovatek-sonavel-<pid>") that killed windows left in the socket
// folder, and returns how many. Only sockets of this user count; one goes when a connection is
// refused and no process of its ID runs (a window that has made its socket but not yet listens
// refuses too). Nothing else in the folder is touched.
std::size_t remove_stale_window_sockets();

// One connected stream socket; closes on destruction. Writes never raise SIGPIPE.
class LocalSocket {
public:
    LocalSocket() = default;
    explicit LocalSocket(int fd) : fd_(fd) {}
    LocalSocket(LocalSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    LocalSocket& operator=(LocalSocket&& other) noexcept;
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;
    ~LocalSocket();

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close();
    // Ends the writing direction; the peer then reads the end of the stream.
    void shutdown_write();

    SocketResult<void> write_all(std::string_view bytes, Deadline deadline);
    // Exactly `size` bytes.
    SocketResult<std::string> read_exact(std::size_t size, Deadline deadline);
    SocketResult<std::uint8_t> read_byte(Deadline deadline);

private:
    int fd_ = -1;
};

// Both ends of a connected pair (tests and in-process use).
SocketResult<std::pair<LocalSocket, LocalSocket>> socket_pair();

// Connects to the named socket in the folder. The file must be a socket owned by this user.
// A missing file fails with System/ENOENT, a stale one with System/ECONNREFUSED. A listener whose
// queue is full is tried again until `deadline`, and then fails with System/EAGAIN; `deadline`
// also bounds the wait for the connection to complete.
SocketResult<LocalSocket> connect_local(std::string_view name, Deadline deadline);
// connect_local tried again every 50 ms while there is no listener (no file, or a stale one),
// until `window` has passed on `clock`; then the last attempt's error. A full queue is waited
// for until `window` has passed in real time.
SocketResult<LocalSocket> connect_local_within(std::string_view name, std::chrono::milliseconds window,
                                               core::WaitClock& clock);

// Frames: the byte count as an unsigned 32-bit little-endian number, then the bytes.
inline constexpr std::uint64_t kMaxFrameBytes = 0xFFFFFFFFull;
SocketResult<void> write_frame(LocalSocket& socket, std::string_view bytes, Deadline deadline);
// Fails with TooLarge when the announced length is above `limit`, before reading any more; the
// bytes are collected as they arrive, so a false length costs no memory up front.
SocketResult<std::string> read_frame(LocalSocket& socket, std::uint64_t limit, Deadline deadline);

// A listening socket, with the longest queue the system allows. A stale file of the same name is
// replaced; a live one is EADDRINUSE, also one that another listener starting at the same moment
// has just bound (of any number starting at once, one gets the name).
// The file is removed on destruction when it is still the one this listener created.
class LocalListener {
public:
    static SocketResult<LocalListener> listen(std::string_view name);
    LocalListener(LocalListener&& other) noexcept;
    LocalListener& operator=(LocalListener&& other) noexcept;
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;
    ~LocalListener();

    // The next connection from a peer of this user, or nothing when the deadline passes first.
    // Connections of other users are closed without a word.
    SocketResult<std::optional<LocalSocket>> accept(Deadline deadline);
    const std::filesystem::path& path() const { return path_; }

private:
    LocalListener() = default;
    void close();
    int fd_ = -1;
    std::filesystem::path path_;
    std::uint64_t device_ = 0, inode_ = 0;
};

}  // namespace daw::platform
