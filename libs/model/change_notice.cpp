/*
 * Passes notices between threads through a mutex-guarded queue that the receiver owns and the
 * sender only watches, so dropping the receiver is what makes later sends fail.
 */
#include "model/change_notice.hpp"

namespace daw::model {

bool ChangeSender::send(ChangeNotice notice) const {
    // The locked pointer keeps the queue alive until this send ends, even if the receiver goes
    // meanwhile.
    std::shared_ptr<detail::ChangeQueue> queue = queue_.lock();
    if (!queue) return false;
    {
        std::lock_guard lock(queue->mutex);
        queue->notices.push_back(notice);
    }
    // Signalled after the mutex is released, so the woken thread need not wait for it.
    queue->ready.notify_one();
    return true;
}

std::optional<ChangeNotice> ChangeReceiver::try_receive() {
    if (!queue_) return std::nullopt;
    std::lock_guard lock(queue_->mutex);
    if (queue_->notices.empty()) return std::nullopt;
    ChangeNotice notice = queue_->notices.front();
    queue_->notices.pop_front();
    return notice;
}

std::optional<ChangeNotice> ChangeReceiver::receive_for(std::chrono::milliseconds timeout) {
    if (!queue_) return std::nullopt;
    std::unique_lock lock(queue_->mutex);
    // The predicate returns at once when a notice is already queued and ignores spurious wake-ups.
    if (!queue_->ready.wait_for(lock, timeout, [&] { return !queue_->notices.empty(); })) return std::nullopt;
    ChangeNotice notice = queue_->notices.front();
    queue_->notices.pop_front();
    return notice;
}

std::vector<ChangeNotice> ChangeReceiver::drain() {
    if (!queue_) return {};
    std::lock_guard lock(queue_->mutex);
    std::vector<ChangeNotice> out(queue_->notices.begin(), queue_->notices.end());
    queue_->notices.clear();
    return out;
}

std::pair<ChangeSender, ChangeReceiver> change_channel() {
    auto queue = std::make_shared<detail::ChangeQueue>();
    return {ChangeSender(queue), ChangeReceiver(queue)};
}

}  // namespace daw::model
