#include "core/atomic_file.hpp"
#include "core/visible_file.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace daw::core {
namespace {

namespace fs = std::filesystem;

FileError os_error(std::string_view what, const std::filesystem::path& path, int err) {
    return FileError{fmt::format("{}: {}: {}", what, path.string(), std::strerror(err)), err};
}

FileError exists_error(const fs::path& destination) { return os_error("file already exists", destination, EEXIST); }

std::atomic<unsigned> g_temp_counter{0};

// ---------------------------------------------------------------- interrupted writes
// The temporary files of live AtomicFiles, for the SIGINT/SIGTERM handler. A slot is claimed by
// a compare-and-swap, so the handler only ever reads a path whose writer has finished with it
// and whose owner cannot hand the slot on while the handler reads it.
constexpr int kTempSlots = 64;
constexpr std::size_t kSlotPathBytes = 4096;
enum SlotState : int { kSlotFree = 0, kSlotBusy = 1, kSlotLive = 2 };
struct TempSlot {
    std::atomic<int> state{kSlotFree};
    char path[kSlotPathBytes]{};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free slots");
// Initialised by the compiler, not at start-up: a constructor run over the table would touch
// each of its 64 pages in every process, for slots most never use.
constinit TempSlot g_temp_slots[kTempSlots]{};

extern "C" void remove_temporaries_and_end(int signal_number) {
    const int saved = errno;
    remove_live_temporaries();
    // SA_RESETHAND has put the default action back and the signal stays blocked until this
    // handler returns, so the re-raised signal then ends the process as it would have.
    ::raise(signal_number);
    errno = saved;
}

// Checked with every temporary file rather than once, since a program may put the default
// action back (SA_RESETHAND does) after an earlier file.
void install_cleanup_handlers() {
    for (int signal_number : {SIGINT, SIGTERM}) {
        struct sigaction old {};
        // A program with its own handler (or one that ignores the signal) keeps it.
        if (::sigaction(signal_number, nullptr, &old) != 0) continue;
        if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = remove_temporaries_and_end;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signal_number, &action, nullptr);
    }
}

// The slot now holding `temp`, or -1 when the path is too long or every slot is taken (the file
// is then only removed by its owner).
int register_temporary(const fs::path& temp) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(temp, ec);
    if (ec || absolute.native().size() >= kSlotPathBytes) return -1;
    install_cleanup_handlers();
    for (int i = 0; i < kTempSlots; ++i) {
        int expected = kSlotFree;
        if (!g_temp_slots[i].state.compare_exchange_strong(expected, kSlotBusy)) continue;
        std::memcpy(g_temp_slots[i].path, absolute.c_str(), absolute.native().size() + 1);
        g_temp_slots[i].state.store(kSlotLive, std::memory_order_release);
        return i;
    }
    return -1;
}

void unregister_temporary(int slot) {
    if (slot < 0) return;
    int expected = kSlotLive;
    g_temp_slots[slot].state.compare_exchange_strong(expected, kSlotFree);
}

// ---------------------------------------------------------------- destinations

// The descriptor a standard-stream path names ("/dev/stdout", "/dev/fd/3", "/proc/self/fd/3"):
// these are links into /proc whose targets ("pipe:[123]") are no paths, so they are recognised
// by name before any link is followed.
std::optional<int> stream_descriptor(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    const std::string text = (ec ? path : absolute).lexically_normal().string();
    if (text == "/dev/stdin") return 0;
    if (text == "/dev/stdout") return 1;
    if (text == "/dev/stderr") return 2;
    for (const std::string& folder : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                      std::string("/proc/thread-self/fd/"), fmt::format("/proc/{}/fd/", ::getpid())}) {
        if (!text.starts_with(folder)) continue;
        const std::string_view number = std::string_view(text).substr(folder.size());
        if (number.empty() || number.size() > 9) return std::nullopt;
        int value = 0;
        for (char c : number) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    }
    return std::nullopt;
}

// No write permission: decided by the mode bits, since a process running as root passes every
// access() check; access() adds what the bits alone cannot tell for other users.
bool is_read_only(const WriteTarget& target) {
    if ((target.mode & 0222) == 0) return true;
    return ::access(target.path.c_str(), W_OK) != 0 && errno == EACCES;
}

FileError read_only_error(const fs::path& destination) {
    return FileError{fmt::format("{} is read-only", destination.string()), EACCES};
}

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

// The shared lock a writer holds on its temporary `name` in the folder while it writes, which
// tells a sweep in any process to leave the file alone. False (`fd` closed) when a sweep holds the
// file already, or took it before the lock and removed it since: the writer takes another name.
bool take_writer_lock(int fd, int folder_fd, const char* name) {
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return false;
    }
    struct stat mine {}, named {};
    if (::fstat(fd, &mine) == 0 && ::fstatat(folder_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
        return true;
    ::close(fd);
    return false;
}

bool is_own_word(std::string_view word) { return std::ranges::find(kOwnTemporaryWords, word) != kOwnTemporaryWords.end(); }

// ".orvo-{word}-" for one of the program's own words.
bool is_own_prefix(std::string_view prefix) {
    return prefix.size() > kOwnTemporaryPrefix.size() + 1 && prefix.starts_with(kOwnTemporaryPrefix) &&
           prefix.ends_with('-') &&
           is_own_word(prefix.substr(kOwnTemporaryPrefix.size(), prefix.size() - kOwnTemporaryPrefix.size() - 1));
}

std::string random_name(std::string_view prefix) {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
    std::string text(prefix);
    for (int i = 0; i < 6; ++i) text.push_back(kChars[random() % (sizeof kChars - 1)]);
    if (is_own_prefix(prefix)) text += kOwnTemporaryTag;
    return text;
}

struct OpenedTemp {
    int fd = -1;
    fs::path temp, target;
};

// Creates a temporary file beside what `destination` resolves to, asking `next_name` for
// candidate names while they are taken (a stale file of an earlier process with this ID, say).
std::expected<OpenedTemp, FileError> open_temp(const fs::path& destination, Replace replace, unsigned mode,
                                               const std::function<std::string(const fs::path&)>& next_name) {
    auto target = resolve_write_target(destination);
    if (!target) return std::unexpected(target.error());
    using Kind = WriteTarget::Kind;
    if (target->kind != Kind::Missing && replace == Replace::Never) return std::unexpected(exists_error(destination));
    if (target->kind == Kind::Special || target->kind == Kind::Stream)
        return std::unexpected(FileError{fmt::format("{} is not a regular file", destination.string()), EINVAL});
    if (target->kind == Kind::Regular && is_read_only(*target)) return std::unexpected(read_only_error(destination));
    const fs::path folder = target->path.parent_path();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        fs::path temp = folder / next_name(target->path);
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(os_error("cannot create file", destination, errno));
        }
        if (!take_writer_lock(fd, AT_FDCWD, temp.c_str())) continue;
        if (target->kind == Kind::Regular) {
            if (auto kept = keep_owner_and_mode(fd, *target, destination); !kept) {
                ::close(fd);
                ::unlink(temp.c_str());
                return std::unexpected(kept.error());
            }
        }
        return OpenedTemp{fd, std::move(temp), std::move(target->path)};
    }
    return std::unexpected(FileError{
        fmt::format("cannot create file: {}: every temporary name tried beside it exists", destination.string()), EEXIST});
}

bool is_random_suffix(std::string_view text) {
    if (text.size() != 6) return false;
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

std::optional<pid_t> parse_pid(std::string_view digits) {
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    pid_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// ---------------------------------------------------------------- temporaries of killed writers
// A sweep removes only names that a writer of this program made, judged by the writer's own
// mark: the process ID in the name of a temporary of the file being written, or the fixed tag in
// the name of a hidden temporary of the program's own form, whose live writer holds a lock on it.
// A user's file that merely looks like a temporary of some other file, however old, is never
// touched.

// "{pid}-{n}": what AtomicFile::create puts after its prefix.
std::optional<pid_t> pid_and_counter(std::string_view rest) {
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || !all_digits(rest.substr(dash + 1))) return std::nullopt;
    return parse_pid(rest.substr(0, dash));
}

// The writer named by a temporary of the file `file_name`: "<file>.tmp-{pid}-{n}" and
// "<file>.partial{pid}-{n}" (AtomicFile::create), "<file>.partial.{pid}", optionally followed by
// "-{n}" or by a dot and six random letters or digits (archives and what their library writes
// beside them).
std::optional<pid_t> writer_of_temporary(std::string_view name, std::string_view file_name) {
    if (file_name.empty() || !name.starts_with(file_name)) return std::nullopt;
    const std::string_view rest = name.substr(file_name.size());
    if (rest.starts_with(".tmp-")) return pid_and_counter(rest.substr(5));
    if (rest.starts_with(".partial.")) {
        const std::string_view tail = rest.substr(9);
        const std::size_t end = tail.find_first_of("-.");
        const std::optional<pid_t> pid = parse_pid(tail.substr(0, end));
        if (!pid || end == std::string_view::npos) return pid;
        const std::string_view after = tail.substr(end + 1);
        return (tail[end] == '-' ? all_digits(after) : is_random_suffix(after)) ? pid : std::nullopt;
    }
    if (rest.starts_with(".partial")) return pid_and_counter(rest.substr(8));
    return std::nullopt;
}

bool process_gone(pid_t pid) { return pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH); }

// Removes a left-over folder that holds nothing but regular files, as a writer of such a folder
// leaves it; anything else in it means it is not (only) ours.
void remove_folder_of_files(int folder_fd, const char* name, int fd) {
    const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        if (listing >= 0) ::close(listing);
        return;
    }
    std::vector<std::string> files;
    bool only_files = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view entry_name = entry->d_name;
        if (entry_name == "." || entry_name == "..") continue;
        struct stat st {};
        only_files = only_files && ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
        files.emplace_back(entry_name);
    }
    ::closedir(dir);
    if (!only_files) return;
    for (const std::string& file : files) ::unlinkat(fd, file.c_str(), 0);
    ::unlinkat(folder_fd, name, AT_REMOVEDIR);
}

// Removes the entry `name` of the folder when it is a writable regular file (or, for a hidden name
// of the program's own, a folder of files) of this user that its writer left: the process named (if any)
// is gone and no live writer holds its lock. The lock is taken exclusively before the check that
// the name still holds what was locked, so a writer that creates an entry of that name meanwhile
// fails to take its shared lock, or finds the name gone once it has it, and moves on to another.
void remove_if_abandoned(int folder_fd, const char* name, std::optional<pid_t> writer) {
    struct stat named {};
    if (::fstatat(folder_fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_uid != ::geteuid()) return;
    // A writer's temporary can always be written; one without write permission was made
    // read-only by someone who meant to keep it.
    if ((named.st_mode & 0222) == 0) return;
    const bool folder = S_ISDIR(named.st_mode) && is_own_temporary_name(name);
    if (!S_ISREG(named.st_mode) && !folder) return;
    if (writer && !process_gone(*writer)) return;
    const int fd = ::openat(folder_fd, name,
                            O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return;
    bool no_writer = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // A file system without locks: only a process named in the name can tell.
    if (!no_writer && errno != EWOULDBLOCK && writer) no_writer = true;
    struct stat held {}, now {};
    if (no_writer && ::fstat(fd, &held) == 0 && ::fstatat(folder_fd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == now.st_dev && held.st_ino == now.st_ino) {
        if (folder)
            remove_folder_of_files(folder_fd, name, fd);
        else
            ::unlinkat(folder_fd, name, 0);
    }
    ::close(fd);
}

// For a name in the folder: no value when it is no temporary this sweep looks at, else the
// process it names (none: only the lock tells).
using TemporaryKind = std::function<std::optional<std::optional<pid_t>>(std::string_view name)>;

void sweep_folder(int folder_fd, const TemporaryKind& kind) {
    const int listing = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    std::vector<std::pair<std::string, std::optional<pid_t>>> found;
    while (const dirent* entry = ::readdir(dir))
        if (auto writer = kind(entry->d_name)) found.emplace_back(entry->d_name, *writer);
    ::closedir(dir);
    for (const auto& [name, writer] : found) remove_if_abandoned(folder_fd, name.c_str(), writer);
}

// The folder's own lock, held exclusively for a sweep of the program's own temporaries there: -1
// when a writer holds it (hold_own_temporaries) or the file system has no locks, and those
// temporaries are then left for a later sweep.
int lock_folder_for_sweep(int folder_fd) {
    const int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    ::close(fd);
    return -1;
}

// What killed writers left beside `target` (links followed): its own temporaries, those under the
// prefix of the writer about to write it followed by "{pid}-{n}", and the hidden ones of the
// program's own form.
void sweep_beside(const fs::path& target, std::string_view prefix) {
    const fs::path folder = target.parent_path();
    const int folder_fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) return;
    const std::string own = target.filename().string();
    const int held = lock_folder_for_sweep(folder_fd);
    sweep_folder(folder_fd, [&](std::string_view name) -> std::optional<std::optional<pid_t>> {
        if (auto writer = writer_of_temporary(name, own)) return writer;
        if (held >= 0 && is_own_temporary_name(name)) return std::optional<pid_t>{};
        if (prefix.empty() || !name.starts_with(prefix)) return std::nullopt;
        if (auto writer = pid_and_counter(name.substr(prefix.size()))) return writer;
        return std::nullopt;
    });
    if (held >= 0) ::close(held);
    ::close(folder_fd);
}

// How long a device or named pipe may take nothing before its write is given up: a reader that
// stopped reading would otherwise hold the writer, and whatever waits on it, for ever.
constexpr int kStalledWriteMs = 30000;

// Writes everything; on a descriptor opened without blocking it waits for room while the other
// side takes something within kStalledWriteMs.
std::expected<void, FileError> write_all(int fd, const char* p, std::size_t left, const fs::path& destination) {
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLOUT, 0};
            const int polled = ::poll(&ready, 1, kStalledWriteMs);
            if (polled == 0)
                return std::unexpected(FileError{
                    fmt::format("cannot write file: {}: nothing read from it for {} seconds", destination.string(),
                                kStalledWriteMs / 1000),
                    ETIMEDOUT});
            if (polled < 0 && errno != EINTR) return std::unexpected(os_error("cannot write file", destination, errno));
            continue;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error("cannot write file", destination, errno));
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

// A device, FIFO or standard stream receives the bytes directly: replacing it by a rename would
// swap a device node for a plain file, and a pipe's reader would never see them. A named pipe that
// no program reads is refused at once rather than waited on (its open would block until a reader
// came, past every time limit).
std::expected<void, FileError> write_in_place(const fs::path& destination, const WriteTarget& target,
                                              std::string_view bytes) {
    if (target.kind == WriteTarget::Kind::Stream) {
        const int fd = ::fcntl(target.descriptor, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return std::unexpected(os_error("cannot write file", destination, errno));
        auto written = write_all(fd, bytes.data(), bytes.size(), destination);
        if (::close(fd) != 0 && written && errno != EINTR)
            return std::unexpected(os_error("cannot write file", destination, errno));
        return written;
    }
    const int fd = ::open(target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && errno == ENXIO && S_ISFIFO(target.mode))
        return std::unexpected(FileError{
            fmt::format("cannot write file: {}: a named pipe that no program reads", destination.string()), ENXIO});
    if (fd < 0) return std::unexpected(os_error("cannot write file", destination, errno));
    auto written = write_all(fd, bytes.data(), bytes.size(), destination);
    if (::close(fd) != 0 && written && errno != EINTR)
        return std::unexpected(os_error("cannot write file", destination, errno));
    return written;
}

}  // namespace

std::expected<WriteTarget, FileError> resolve_write_target(const fs::path& destination) {
    fs::path path = destination;
    for (int hop = 0; hop < 40; ++hop) {
        if (auto descriptor = stream_descriptor(path)) {
            WriteTarget target;
            target.kind = WriteTarget::Kind::Stream;
            target.path = path;
            target.descriptor = *descriptor;
            return target;
        }
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return std::unexpected(os_error("cannot write file", destination, errno));
            WriteTarget target;
            target.path = std::move(path);
            return target;
        }
        if (S_ISLNK(st.st_mode)) {
            std::error_code ec;
            fs::path link = fs::read_symlink(path, ec);
            if (ec) return std::unexpected(os_error("cannot write file", destination, ec.value()));
            path = link.is_absolute() ? link : path.parent_path() / link;
            continue;
        }
        if (S_ISDIR(st.st_mode)) return std::unexpected(os_error("cannot write file", destination, EISDIR));
        WriteTarget target;
        target.kind = S_ISREG(st.st_mode) ? WriteTarget::Kind::Regular : WriteTarget::Kind::Special;
        target.path = std::move(path);
        target.mode = st.st_mode;
        target.owner = st.st_uid;
        target.group = st.st_gid;
        return target;
    }
    return std::unexpected(os_error("cannot write file", destination, ELOOP));
}

// Only root may give a file away, so an EPERM there keeps the writer as owner (and still tries
// the group).
std::expected<void, FileError> keep_owner_and_mode(int fd, const WriteTarget& target, const fs::path& destination) {
    if (::fchown(fd, target.owner, target.group) != 0) {
        if (errno != EPERM) return std::unexpected(os_error("cannot write file", destination, errno));
        (void)::fchown(fd, static_cast<uid_t>(-1), target.group);
    }
    // After fchown, which clears set-user-ID and set-group-ID bits.
    if (::fchmod(fd, target.mode & 07777) != 0) return std::unexpected(os_error("cannot write file", destination, errno));
    return {};
}

std::expected<void, FileError> check_replaceable(const fs::path& destination) {
    auto target = resolve_write_target(destination);
    if (!target) return std::unexpected(target.error());
    if (target->kind == WriteTarget::Kind::Regular && is_read_only(*target))
        return std::unexpected(read_only_error(destination));
    return {};
}

bool same_file(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void sweep_dead_temporaries(const fs::path& file) {
    auto target = resolve_write_target(file);
    if (target && (target->kind == WriteTarget::Kind::Missing || target->kind == WriteTarget::Kind::Regular))
        sweep_beside(target->path, {});
}

bool is_own_temporary_name(std::string_view name) {
    constexpr std::size_t kRandom = 6;
    if (name.size() < kOwnTemporaryPrefix.size() + 2 + kRandom + kOwnTemporaryTag.size() ||
        !name.starts_with(kOwnTemporaryPrefix) || !name.ends_with(kOwnTemporaryTag))
        return false;
    const std::string_view rest = name.substr(0, name.size() - kOwnTemporaryTag.size());
    return is_random_suffix(rest.substr(rest.size() - kRandom)) && is_own_prefix(rest.substr(0, rest.size() - kRandom));
}

void sweep_own_temporaries(int folder_fd) {
    const int held = lock_folder_for_sweep(folder_fd);
    if (held < 0) return;
    sweep_folder(folder_fd, [](std::string_view name) -> std::optional<std::optional<pid_t>> {
        if (is_own_temporary_name(name)) return std::optional<pid_t>{};
        return std::nullopt;
    });
    ::close(held);
}

std::expected<void, FileError> hold_own_temporaries(int folder_fd) {
    int rc;
    while ((rc = ::flock(folder_fd, LOCK_SH)) != 0 && errno == EINTR) {
    }
    // A file system without locks: its sweeps never take a temporary of the program's own either.
    if (rc != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL)
        return std::unexpected(FileError{std::strerror(errno), errno});
    return {};
}

std::expected<OwnTemporary, FileError> create_own_folder(const fs::path& parent, std::string_view prefix) {
    const int parent_fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0) return std::unexpected(FileError{std::strerror(errno), errno});
    sweep_own_temporaries(parent_fd);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = random_name(prefix);
        if (::mkdirat(parent_fd, name.c_str(), 0777) != 0) {
            if (errno == EEXIST) continue;
            const int err = errno;
            ::close(parent_fd);
            return std::unexpected(FileError{std::strerror(err), err});
        }
        // Gone again when a sweep came between: another name is taken.
        const int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || !take_writer_lock(fd, parent_fd, name.c_str())) continue;
        ::close(parent_fd);
        return OwnTemporary{fd, std::move(name)};
    }
    ::close(parent_fd);
    return std::unexpected(FileError{std::strerror(EEXIST), EEXIST});
}

std::expected<OwnTemporary, FileError> create_own_temporary(int folder_fd, std::string_view prefix, unsigned mode) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = random_name(prefix);
        const int fd = ::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return std::unexpected(FileError{std::strerror(errno), errno});
        if (!take_writer_lock(fd, folder_fd, name.c_str())) continue;
        return OwnTemporary{fd, std::move(name)};
    }
    return std::unexpected(FileError{std::strerror(EEXIST), EEXIST});
}

void remove_live_temporaries() noexcept {
    for (TempSlot& slot : g_temp_slots) {
        int expected = kSlotLive;
        // Claimed for good: the process is ending, and an owner finishing meanwhile finds the
        // slot no longer live and leaves it alone.
        if (slot.state.compare_exchange_strong(expected, kSlotBusy)) ::unlink(slot.path);
    }
}

std::expected<AtomicFile, FileError> AtomicFile::create_named(
    const fs::path& destination, Replace replace, unsigned mode,
    const std::function<std::string(const fs::path& target)>& next_name) {
    auto opened = open_temp(destination, replace, mode, next_name);
    if (!opened) return std::unexpected(opened.error());
    AtomicFile file;
    file.fd_ = opened->fd;
    file.slot_ = register_temporary(opened->temp);
    file.replace_ = replace;
    file.temp_ = std::move(opened->temp);
    file.target_ = std::move(opened->target);
    file.destination_ = destination;
    return file;
}

std::expected<AtomicFile, FileError> AtomicFile::create(const fs::path& destination, std::string_view temp_prefix,
                                                        Replace replace, unsigned mode) {
    const auto name = [temp_prefix](const fs::path& target) {
        const unsigned n = g_temp_counter.fetch_add(1);
        if (temp_prefix.empty()) return fmt::format("{}.tmp-{}-{}", target.filename().string(), ::getpid(), n);
        return fmt::format("{}{}-{}", temp_prefix, ::getpid(), n);
    };
    if (auto target = resolve_write_target(destination);
        target && (target->kind == WriteTarget::Kind::Missing || target->kind == WriteTarget::Kind::Regular))
        sweep_beside(target->path, temp_prefix);
    return create_named(destination, replace, mode, name);
}

std::expected<AtomicFile, FileError> AtomicFile::create_random(const fs::path& destination,
                                                               std::string_view temp_prefix, Replace replace,
                                                               unsigned mode) {
    if (auto target = resolve_write_target(destination);
        target && (target->kind == WriteTarget::Kind::Missing || target->kind == WriteTarget::Kind::Regular))
        sweep_beside(target->path, {});
    return create_named(destination, replace, mode, [temp_prefix](const fs::path&) { return random_name(temp_prefix); });
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : fd_(other.fd_),
      slot_(other.slot_),
      replace_(other.replace_),
      temp_(std::move(other.temp_)),
      target_(std::move(other.target_)),
      destination_(std::move(other.destination_)),
      size_(other.size_) {
    other.fd_ = -1;
    other.slot_ = -1;
    other.temp_.clear();
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = other.fd_;
        slot_ = other.slot_;
        replace_ = other.replace_;
        temp_ = std::move(other.temp_);
        target_ = std::move(other.target_);
        destination_ = std::move(other.destination_);
        size_ = other.size_;
        other.fd_ = -1;
        other.slot_ = -1;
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
    unregister_temporary(slot_);
    slot_ = -1;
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
            return std::unexpected(os_error("cannot write file", destination_, errno));
        }
        p += n;
        left -= static_cast<std::size_t>(n);
        at += static_cast<std::uint64_t>(n);
    }
    if (at > size_) size_ = at;
    return {};
}

std::expected<void, FileError> AtomicFile::commit(Sync sync) {
    if (fd_ < 0) return std::unexpected(FileError{"file is not open", EBADF});
    if (sync == Sync::ToDisk && ::fsync(fd_) != 0) {
        int err = errno;
        discard();
        return std::unexpected(os_error("cannot write file", destination_, err));
    }
    // The writer's lock stays held through the rename on a second descriptor of the file: let go
    // at the close, a sweep in another process could take the temporary, closed and unlocked, for
    // one a killed writer left, and the rename would find nothing.
    const int held = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    const auto let_go = [held] {
        if (held >= 0) ::close(held);
    };
    if (::close(fd_) != 0) {
        int err = errno;
        fd_ = -1;
        let_go();
        discard();
        return std::unexpected(os_error("cannot write file", destination_, err));
    }
    fd_ = -1;
    int rc = replace_ == Replace::Allow ? ::rename(temp_.c_str(), target_.c_str()) : rename_no_replace(temp_, target_);
    let_go();
    if (rc != 0) {
        int err = errno;
        discard();
        if (err == EEXIST) return std::unexpected(exists_error(destination_));
        return std::unexpected(os_error("cannot rename file", destination_, err));
    }
    temp_.clear();
    unregister_temporary(slot_);
    slot_ = -1;
    if (sync == Sync::ToDisk) fsync_folder(target_.parent_path());
    return {};
}

std::expected<void, FileError> write_file_atomic(const fs::path& destination, std::string_view bytes, Replace replace,
                                                 std::string_view temp_prefix) {
    auto target = resolve_write_target(destination);
    if (!target) return std::unexpected(target.error());
    if (target->kind == WriteTarget::Kind::Special || target->kind == WriteTarget::Kind::Stream) {
        if (replace == Replace::Never) return std::unexpected(exists_error(destination));
        if (target->kind == WriteTarget::Kind::Special && is_read_only(*target))
            return std::unexpected(read_only_error(destination));
        return write_in_place(destination, *target, bytes);
    }
    auto file = AtomicFile::create(destination, temp_prefix, replace);
    if (!file) return std::unexpected(file.error());
    if (auto w = file->write(bytes); !w) return w;
    return file->commit();
}

std::expected<void, FileError> write_file_visible(const fs::path& destination, std::string_view bytes) {
    auto file = AtomicFile::create(destination);
    if (!file) return std::unexpected(file.error());
    if (auto w = file->write(bytes); !w) return w;
    return file->commit(AtomicFile::Sync::None);
}

std::expected<ReplacementFile, FileError> ReplacementFile::create(const fs::path& destination) {
    auto target = resolve_write_target(destination);
    if (!target) return std::unexpected(target.error());
    if (target->kind == WriteTarget::Kind::Special || target->kind == WriteTarget::Kind::Stream)
        return std::unexpected(FileError{fmt::format("{} is not a regular file", destination.string()), EINVAL});
    if (target->kind == WriteTarget::Kind::Regular && is_read_only(*target))
        return std::unexpected(read_only_error(destination));
    auto folder = create_own_folder(target->path.parent_path(), ".orvo-export-");
    if (!folder) return std::unexpected(os_error("cannot create file", destination, folder.error().error_number));
    ReplacementFile file;
    file.folder_fd_ = folder->fd;
    file.folder_name_ = std::move(folder->name);
    // The destination's own name, whose extension the writer goes by even where a link names a
    // file of another.
    file.path_ = target->path.parent_path() / file.folder_name_ / destination.filename();
    file.target_ = std::move(*target);
    file.destination_ = destination;
    return file;
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : folder_fd_(other.folder_fd_),
      folder_name_(std::move(other.folder_name_)),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      destination_(std::move(other.destination_)) {
    other.folder_fd_ = -1;
}

ReplacementFile::~ReplacementFile() { remove_folder(); }

bool ReplacementFile::written() const {
    struct stat st {};
    return folder_fd_ >= 0 && ::fstatat(folder_fd_, path_.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode);
}

std::expected<void, FileError> ReplacementFile::commit() {
    if (!written()) return std::unexpected(os_error("cannot write file", destination_, ENOENT));
    const fs::path name = path_.filename();
    const int fd = ::openat(folder_fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error("cannot write file", destination_, errno));
    std::expected<void, FileError> kept;
    if (target_.kind == WriteTarget::Kind::Regular) kept = keep_owner_and_mode(fd, target_, destination_);
    if (kept && ::fsync(fd) != 0) kept = std::unexpected(os_error("cannot write file", destination_, errno));
    ::close(fd);
    if (!kept) return kept;
    if (::renameat(folder_fd_, name.c_str(), AT_FDCWD, target_.path.c_str()) != 0)
        return std::unexpected(os_error("cannot rename file", destination_, errno));
    fsync_folder(target_.path.parent_path());
    remove_folder();
    return {};
}

void ReplacementFile::remove_folder() {
    if (folder_fd_ < 0) return;
    const fs::path parent = target_.path.parent_path();
    const int parent_fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd >= 0) {
        remove_folder_of_files(parent_fd, folder_name_.c_str(), folder_fd_);
        ::close(parent_fd);
    }
    ::close(folder_fd_);
    folder_fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<FileLock, FileError> FileLock::acquire(const fs::path& path) {
    // Each round that does not end here found the file replaced by a writer that finished.
    for (int round = 0; round < 10000; ++round) {
        auto target = resolve_write_target(path);
        if (!target) return std::unexpected(target.error());
        if (target->kind != WriteTarget::Kind::Regular) return FileLock{};
        int fd = ::open(target->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ENOENT || errno == ELOOP) continue;
            return std::unexpected(os_error("cannot lock file", path, errno));
        }
        int rc;
        while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            const int err = errno;
            ::close(fd);
            // A file system without locks: the write goes ahead unguarded, as it did before.
            if (err == ENOLCK || err == EOPNOTSUPP || err == EINVAL) return FileLock{};
            return std::unexpected(os_error("cannot lock file", path, err));
        }
        struct stat held {}, now {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
            held.st_ino == now.st_ino) {
            FileLock lock;
            lock.fd_ = fd;
            return lock;
        }
        ::close(fd);
    }
    return std::unexpected(FileError{fmt::format("cannot lock file: {}: it keeps being replaced", path.string()), EAGAIN});
}

}  // namespace daw::core
