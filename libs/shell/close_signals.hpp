#pragma once
// Ctrl+C and SIGTERM ask the window to close as its own close button does: with unsaved changes
// the save-session prompt comes up instead of the work going. A second such signal ends the
// program at once, as the signal's default action would (its temporary files removed first).
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace daw::shell {

class CloseSignals {
public:
    // Installs the handlers; `wake` is called on a thread of its own when a signal came, to wake
    // the window thread. None when no pipe or thread can be had (the signals keep their action).
    static std::unique_ptr<CloseSignals> install(std::function<void()> wake);
    CloseSignals(const CloseSignals&) = delete;
    CloseSignals& operator=(const CloseSignals&) = delete;
    // Puts the signals' earlier actions back.
    ~CloseSignals();
    // Whether a signal asked for a close since the last call.
    bool take_request() noexcept;

private:
    CloseSignals() = default;
    int pipe_[2] = {-1, -1};
    std::thread waker_;
};

}  // namespace daw::shell
