#pragma once
// The test side of the host program: starts orvo_plugin_host with pipes on its three standard
// streams, speaks the protocol to it and collects how it ended.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugin/protocol.hpp"

extern char** environ;

namespace daw::host::test {

inline std::filesystem::path host_binary() { return PLUGIN_HOST_BINARY; }
inline std::filesystem::path test_clap_bundle() { return std::filesystem::path(TEST_PLUGIN_DIR) / "clap/orvo_test.clap"; }
inline std::filesystem::path test_vst3_bundle() { return std::filesystem::path(TEST_PLUGIN_DIR) / "vst3/orvo_test.vst3"; }

// Reads with a limit far above any real delay, so a host that never answers fails the test
// instead of stopping the suite.
class PatientSource final : public plugin::ByteSource {
public:
    explicit PatientSource(int fd) : fd_(fd) {}
    std::expected<std::size_t, std::error_code> read_some(std::span<char> buffer) override {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 60'000) <= 0) return std::unexpected(std::make_error_code(std::errc::timed_out));
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
        return static_cast<std::size_t>(n);
    }

private:
    int fd_;
};

struct Exit {
    bool signalled = false;
    int code = 0;  // exit code, or the signal
};

// Who starts the host: the test itself, or a process of its own between them that the test can
// kill while it keeps the host's pipes open.
enum class Parent { Test, Own };

class HostProcess {
public:
    explicit HostProcess(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {},
                         Parent parent = Parent::Test) {
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> argv_text{host_binary().string()};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_text = extra_env;
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer would turn a crashing plug-in's fault into an exit with its report; the
        // tests look for the host ended by the signal, as a plain build ends. The first entry wins.
        const char* options = std::getenv("ASAN_OPTIONS");
        env_text.push_back(std::string("ASAN_OPTIONS=") + (options ? std::string(options) + ":" : "") + "handle_segv=0");
#endif
        for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (parent == Parent::Own) spawn_through_parent(actions, argv, envp);
        else if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) std::abort();
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        to_host_ = in[1];
        from_host_ = out[0];
        err_fd_ = err[0];
        source_ = PatientSource(from_host_);
        drain_ = std::thread([this] {
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(err_fd_, buffer, sizeof buffer);
                if (n <= 0) break;
                std::lock_guard lock(mutex_);
                stderr_.append(buffer, static_cast<std::size_t>(n));
            }
        });
    }
    ~HostProcess() {
        if (!exited_) {
            ::kill(pid_, SIGKILL);
            if (parent_ > 0) {
                // The host's own parent reaps it and ends.
                reap(parent_);
                ended(0);
            }
            wait_exit();
        }
        close_input();
        ::close(from_host_);
    }

    pid_t pid() const { return pid_; }
    bool send(const plugin::Request& request) { return plugin::write_control_frame(to_host_, request).has_value(); }
    bool send_bytes(std::string_view bytes) { return plugin::write_all(to_host_, bytes).has_value(); }
    void close_input() {
        if (to_host_ >= 0) ::close(to_host_);
        to_host_ = -1;
    }
    // The next answer; nothing at the end of the host's output.
    std::optional<plugin::Response> receive() {
        auto r = plugin::read_control_frame(source_);
        if (!r) return std::nullopt;
        return *r;
    }
    // The raw text of the next frame.
    std::optional<std::string> receive_text() {
        auto r = plugin::read_frame_text(source_);
        if (!r || !*r) return std::nullopt;
        return **r;
    }
    std::optional<plugin::Response> ask(const plugin::Request& request) {
        if (!send(request)) return std::nullopt;
        return receive();
    }
    Exit wait_exit() {
        if (!exited_) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            ended(status);
        }
        return exit_;
    }
    // Waits for the end at most `limit`, looking every 10 ms.
    std::optional<Exit> wait_exit_within(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!exited_) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                ended(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= until) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return exit_;
    }
    void kill() { ::kill(pid_, SIGKILL); }
    // Kills the host's own parent (Parent::Own); the host then becomes the test's child.
    void kill_parent() {
        ::kill(parent_, SIGKILL);
        reap(parent_);
        parent_ = -1;
    }
    std::string error_text() {
        std::lock_guard lock(mutex_);
        return stderr_;
    }

private:
    void ended(int status) {
        exited_ = true;
        exit_ = WIFSIGNALED(status) ? Exit{true, WTERMSIG(status)} : Exit{false, WEXITSTATUS(status)};
        if (drain_.joinable()) drain_.join();
        ::close(err_fd_);
    }
    static void reap(pid_t pid) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // Everything the parent needs is made before the fork: it only starts the host, says its
    // process ID and waits for it.
    void spawn_through_parent(const posix_spawn_file_actions_t& actions, std::vector<char*>& argv,
                              std::vector<char*>& envp) {
        // An orphaned host comes to this process rather than to the system's first process.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        int report[2];
        if (pipe2(report, O_CLOEXEC)) std::abort();
        parent_ = ::fork();
        if (parent_ < 0) std::abort();
        if (parent_ == 0) {
            pid_t host = -1;
            if (posix_spawn(&host, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) _exit(127);
            (void)!::write(report[1], &host, sizeof host);
            reap(host);
            _exit(0);
        }
        ::close(report[1]);
        if (::read(report[0], &pid_, sizeof pid_) != static_cast<ssize_t>(sizeof pid_)) std::abort();
        ::close(report[0]);
    }

    pid_t parent_ = -1;
    pid_t pid_ = -1;
    int to_host_ = -1, from_host_ = -1, err_fd_ = -1;
    PatientSource source_{-1};
    std::thread drain_;
    std::mutex mutex_;
    std::string stderr_;
    bool exited_ = false;
    Exit exit_;
};

}  // namespace daw::host::test
