#include "shell/close_signals.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "core/atomic_file.hpp"

namespace daw::shell {
namespace {

// What the handler may touch: lock-free words and the pipe's write end.
std::atomic<int> g_requests{0};
std::atomic<bool> g_pending{false};
std::atomic<int> g_wake_fd{-1};
struct sigaction g_previous[2];
constexpr int kSignals[2] = {SIGINT, SIGTERM};

extern "C" void ask_to_close(int signal_number) {
    const int saved = errno;
    if (g_requests.fetch_add(1) > 0) {
        // The second: the user means it. Ended as the default action would end it.
        core::remove_live_temporaries();
        ::signal(signal_number, SIG_DFL);
        ::raise(signal_number);
    }
    g_pending.store(true);
    const int fd = g_wake_fd.load();
    if (fd >= 0) {
        const char byte = 1;
        (void)!::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

std::unique_ptr<CloseSignals> CloseSignals::install(std::function<void()> wake) {
    std::unique_ptr<CloseSignals> signals(new CloseSignals());
    if (::pipe2(signals->pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    // The reader blocks; only the handler's end stays non-blocking, so a full pipe never holds it.
    ::fcntl(signals->pipe_[0], F_SETFL, 0);
    const int read_end = signals->pipe_[0];
    try {
        signals->waker_ = std::thread([read_end, wake = std::move(wake)] {
            char bytes[16];
            for (;;) {
                const ssize_t n = ::read(read_end, bytes, sizeof bytes);
                if (n == 0 || (n < 0 && errno != EINTR)) return;  // closed: the window is ending
                if (n > 0) wake();
            }
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    g_requests.store(0);
    g_pending.store(false);
    g_wake_fd.store(signals->pipe_[1]);
    for (int i = 0; i < 2; ++i) {
        struct sigaction action {};
        action.sa_handler = ask_to_close;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    }
    return signals;
}

CloseSignals::~CloseSignals() {
    for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
    g_wake_fd.store(-1);
    if (pipe_[1] >= 0) ::close(pipe_[1]);
    if (waker_.joinable()) waker_.join();
    if (pipe_[0] >= 0) ::close(pipe_[0]);
}

bool CloseSignals::take_request() noexcept { return g_pending.exchange(false); }

}  // namespace daw::shell
