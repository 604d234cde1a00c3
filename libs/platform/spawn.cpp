/*
 * Starts a child with its standard streams on pipes, reads its output with cancellable waits, and
 * reaps it. spawn collects descriptors in local Pipe guards, and hands this process's ends to the
 * ChildProcess once the child exists. Readers poll their stream together with an eventfd, so
 * cancel_reads can end a read even when the pipe stays open. try_wait is the one place that reaps;
 * it remembers the status, and stop builds on it. Destruction and move assignment run stop before
 * closing descriptors.
 */
#include "platform/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

extern char** environ;

namespace daw::platform {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// Resetting to -1 makes a second call do nothing, so a number the system has since given to
// another file is not closed by mistake.
void close_fd(int& fd) noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Closes whichever ends it still holds, which is what cleans up on the early returns in spawn. An
// end that must live on is taken out with std::exchange.
struct Pipe {
    int read = -1, write = -1;
    ~Pipe() {
        close_fd(read);
        close_fd(write);
    }
};

// Ends a child whose writes to a closed pipe would otherwise kill this process.
void ignore_sigpipe_once() {
    // A local static is initialised once even when threads spawn together. SIGPIPE is changed only
    // from its default, so a handler the program installed stays.
    static const bool done = [] {
        struct sigaction action{};
        if (::sigaction(SIGPIPE, nullptr, &action) == 0 && action.sa_handler == SIG_DFL) ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)done;
}

}  // namespace

std::expected<ChildProcess, std::error_code> ChildProcess::spawn(const std::filesystem::path& program,
                                                                 const std::vector<std::string>& args,
                                                                 StdinMode stdin_mode) {
    ignore_sigpipe_once();
    Pipe in, out, err;
    int null_fd = -1;
    if (stdin_mode == StdinMode::Pipe) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_error());
        in.read = fds[0];
        in.write = fds[1];
    } else {
        null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null_fd < 0) return std::unexpected(last_error());
        // Stored in the guard so it gets closed on return. in.write stays -1, which is what
        // stdin_fd() then reports.
        in.read = null_fd;
    }
    for (Pipe* p : {&out, &err}) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_error());
        p->read = fds[0];
        p->write = fds[1];
    }
    const int cancel = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (cancel < 0) return std::unexpected(last_error());

    // These actions run in order in the child. The dup2 calls must come before closefrom, which
    // closes the original descriptors; the copies on 0, 1 and 2 do not carry close-on-exec.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in.read, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    ::posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    // The child starts with default signal handling and no blocked signals, whatever this
    // process's threads have set.
    sigset_t none, all;
    sigemptyset(&none);
    // Ignored signals stay ignored across exec, so without this reset the child would inherit the
    // SIGPIPE setting made above.
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &all);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.push_back(program.native());
    for (const auto& a : args) owned.push_back(a);
    std::vector<char*> argv;
    // Pointers are taken once the list is complete, because a growing vector could move the
    // strings. The strings must live until posix_spawn returns.
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        ::close(cancel);
        // posix_spawn returns its error number directly, so errno is not consulted.
        return std::unexpected(std::error_code(rc, std::system_category()));
    }
    ChildProcess child;
    child.pid_ = pid;
    // The child's ends remain in the guards and close on return. If this process kept out.write
    // open, reading the output would never reach the end of the stream.
    child.stdin_ = std::exchange(in.write, -1);
    child.stdout_ = std::exchange(out.read, -1);
    child.stderr_ = std::exchange(err.read, -1);
    child.cancel_ = cancel;
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_(std::exchange(other.stdin_, -1)),
      stdout_(std::exchange(other.stdout_, -1)),
      stderr_(std::exchange(other.stderr_, -1)),
      cancel_(std::exchange(other.cancel_, -1)),
      status_(std::exchange(other.status_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // With no grace a child still running is killed at once. This must precede taking over
        // pid_, or the old child would be left unreaped.
        stop(std::chrono::milliseconds(0));
        close_all();
        pid_ = std::exchange(other.pid_, -1);
        stdin_ = std::exchange(other.stdin_, -1);
        stdout_ = std::exchange(other.stdout_, -1);
        stderr_ = std::exchange(other.stderr_, -1);
        cancel_ = std::exchange(other.cancel_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    stop(std::chrono::milliseconds(0));
    close_all();
}

void ChildProcess::close_all() noexcept {
    close_fd(stdin_);
    close_fd(stdout_);
    close_fd(stderr_);
    close_fd(cancel_);
}

void ChildProcess::close_stdin() noexcept { close_fd(stdin_); }

std::expected<std::size_t, std::error_code> ChildProcess::read_from(int fd, std::span<char> buffer) const noexcept {
    // A closed stream or an empty buffer gives 0, the same answer as the end of the stream.
    if (fd < 0 || buffer.empty()) return 0;
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {cancel_, POLLIN, 0}};
        const int ready = ::poll(fds, cancel_ >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        // Checked before the data, so cancelling wins over output still waiting. The eventfd is
        // not read, so it stays readable and later reads end here too.
        if (cancel_ >= 0 && (fds[1].revents & POLLIN) != 0) return 0;
        // Other events such as POLLHUP go on to read, which returns remaining data first and then
        // 0.
        if (fds[0].revents == 0) continue;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR || errno == EAGAIN) continue;
        return std::unexpected(last_error());
    }
}

std::expected<std::size_t, std::error_code> ChildProcess::read_stdout(std::span<char> buffer) const noexcept {
    return read_from(stdout_, buffer);
}

std::expected<std::size_t, std::error_code> ChildProcess::read_stderr(std::span<char> buffer) const noexcept {
    return read_from(stderr_, buffer);
}

void ChildProcess::cancel_reads() const noexcept {
    if (cancel_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(cancel_, &one, sizeof one);
}

std::optional<int> ChildProcess::try_wait() noexcept {
    if (status_) return status_;
    // With no child the answer is 0 rather than nothing, so running() is false for a default or
    // moved-from object.
    if (pid_ <= 0) return 0;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        // This is the raw wait status, to be taken apart with WIFEXITED and its relatives, not an
        // exit code.
        status_ = status;
    } else if (r < 0 && errno != EINTR) {
        // Not our child any more (reaped elsewhere): nothing to wait for.
        status_ = -1;
    }
    return status_;
}

void ChildProcess::stop(std::chrono::milliseconds grace) noexcept {
    // The pid check matters: kill with -1 would signal every process we may signal. Stopping once
    // reaped avoids hitting a reused pid.
    if (pid_ <= 0 || try_wait()) return;
    using namespace std::chrono_literals;
    // Grace is rounded up to whole steps: 12 ms sleeps at waited 0, 5 and 10, so 15 ms in total.
    for (auto waited = 0ms; waited < grace; waited += 5ms) {
        std::this_thread::sleep_for(5ms);
        if (try_wait()) return;
    }
    ::kill(pid_, SIGKILL);
    for (int i = 0; i < 200; ++i) {
        if (try_wait()) return;
        std::this_thread::sleep_for(10ms);
    }
}

std::expected<std::filesystem::path, std::error_code> current_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(ec);
    return path;
}

}  // namespace daw::platform
