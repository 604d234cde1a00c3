#pragma once
// Pictures of the window that a script asks for: the control worker leaves the path and waits,
// the window thread writes its next drawn frame there and answers.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace daw::shell {

class PictureRequests {
public:
    // Worker side: asks for a picture at `path`, wakes the window and waits for its answer (an
    // error text, or none once written). One request at a time; a later one waits its turn.
    std::optional<std::string> take(const std::filesystem::path& path, const std::function<void()>& wake,
                                    std::chrono::milliseconds limit);
    // Window side: the path waiting for a picture, and the answer for it.
    std::optional<std::filesystem::path> pending() const;
    void answer(std::optional<std::string> error);
    // The window is closing: the request waiting and every later one are refused.
    void close();

private:
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::mutex turn_;  // held by the worker for its whole request
    std::optional<std::filesystem::path> pending_;
    std::optional<std::optional<std::string>> answer_;
    bool closed_ = false;
};

// The one the window serves and `screenshot` reaches.
PictureRequests& window_pictures();

}  // namespace daw::shell
