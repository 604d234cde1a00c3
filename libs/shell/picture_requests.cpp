#include "shell/picture_requests.hpp"

#include "gui/text.hpp"

namespace daw::shell {

namespace {

std::string closed_text() { return std::string(gui::tr("The window closed before its picture was taken")); }

}  // namespace

std::optional<std::string> PictureRequests::take(const std::filesystem::path& path, const std::function<void()>& wake,
                                                 std::chrono::milliseconds limit) {
    std::lock_guard turn(turn_);
    std::unique_lock lock(mutex_);
    if (closed_) return closed_text();
    pending_ = path;
    answer_.reset();
    lock.unlock();
    wake();
    lock.lock();
    if (!answered_.wait_for(lock, limit, [this] { return answer_.has_value() || closed_; })) {
        pending_.reset();
        return std::string(gui::tr("The window drew no picture in time"));
    }
    pending_.reset();
    if (!answer_) return closed_text();
    std::optional<std::string> error = std::move(*answer_);
    answer_.reset();
    return error;
}

std::optional<std::filesystem::path> PictureRequests::pending() const {
    std::lock_guard lock(mutex_);
    if (answer_) return std::nullopt;  // answered, not yet collected
    return pending_;
}

void PictureRequests::answer(std::optional<std::string> error) {
    {
        std::lock_guard lock(mutex_);
        if (!pending_ || answer_) return;
        answer_ = std::move(error);
    }
    answered_.notify_all();
}

void PictureRequests::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    answered_.notify_all();
}

PictureRequests& window_pictures() {
    static PictureRequests requests;
    return requests;
}

}  // namespace daw::shell
