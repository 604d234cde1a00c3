#pragma once
// Child programs started with posix_spawn (never through a shell), with their standard streams
// piped to this process. The child inherits no descriptor of ours beyond its three streams, so a
// plug-in host cannot hold on to another instance's pipes or shared memory. A child that is still
// running when its handle goes away is killed and reaped; no zombie is left behind.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace daw::platform {

enum class StdinMode { Pipe, Null };

class ChildProcess {
public:
    // Starts `program` with `args` (argv[0] is the program's path); standard output and error
    // are always piped. The error is the system's (ENOENT for a missing program, ...).
    static std::expected<ChildProcess, std::error_code> spawn(const std::filesystem::path& program,
                                                              const std::vector<std::string>& args,
                                                              StdinMode stdin_mode);
    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills a child that still runs and reaps it; closes every pipe.
    ~ChildProcess();

    pid_t pid() const noexcept { return pid_; }
    // The write end of the child's standard input, or -1 (StdinMode::Null, or closed).
    int stdin_fd() const noexcept { return stdin_; }
    void close_stdin() noexcept;

    // Reads from the child's standard output or error; 0 at the end of the stream and after
    // cancel_reads(). Safe to call from one reader thread per stream while other threads stop
    // or cancel.
    std::expected<std::size_t, std::error_code> read_stdout(std::span<char> buffer) const noexcept;
    std::expected<std::size_t, std::error_code> read_stderr(std::span<char> buffer) const noexcept;
    // Wakes every read now blocked (and every later one) with the end of the stream, whatever a
    // grandchild still holding the pipes does.
    void cancel_reads() const noexcept;

    // Reaps the child when it has ended: its wait status, or nothing while it runs. Once reaped
    // the answer stays the same.
    std::optional<int> try_wait() noexcept;
    bool running() noexcept { return !try_wait().has_value(); }
    // Gives the child `grace` to end on its own (looking every 5 ms), then kills it (SIGKILL) and
    // waits up to 2 s, looking every 10 ms, for it to be reaped.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(100)) noexcept;

private:
    std::expected<std::size_t, std::error_code> read_from(int fd, std::span<char> buffer) const noexcept;
    void close_all() noexcept;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    int cancel_ = -1;  // eventfd that ends blocked reads
    std::optional<int> status_;
};

// This program's own path (/proc/self/exe), or the system's error.
std::expected<std::filesystem::path, std::error_code> current_executable();

}  // namespace daw::platform
