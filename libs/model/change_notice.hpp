#pragma once
// Change notices from a controller to its watchers: an unbounded queue per watcher. Sending
// never waits; a send fails only when the receiving end is gone.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace daw::model {

enum class ChangeKind : std::uint8_t { Edited = 0, Undone = 1, Redone = 2 };

// The revision after the change and what kind of change it was.
struct ChangeNotice {
    std::uint64_t revision = 0;
    ChangeKind kind = ChangeKind::Edited;
    bool operator==(const ChangeNotice&) const = default;
};

namespace detail {
struct ChangeQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<ChangeNotice> notices;
};
}  // namespace detail

// The sending end, held by the controller.
class ChangeSender {
public:
    ChangeSender() = default;
    explicit ChangeSender(std::weak_ptr<detail::ChangeQueue> queue) : queue_(std::move(queue)) {}
    // False when the receiving end has been dropped.
    bool send(ChangeNotice notice) const;

private:
    std::weak_ptr<detail::ChangeQueue> queue_;
};

// The receiving end, held by the watcher; dropping it takes the watcher off the controller's
// list at the next notice.
class ChangeReceiver {
public:
    ChangeReceiver() = default;
    explicit ChangeReceiver(std::shared_ptr<detail::ChangeQueue> queue) : queue_(std::move(queue)) {}
    ChangeReceiver(ChangeReceiver&&) = default;
    ChangeReceiver& operator=(ChangeReceiver&&) = default;
    ChangeReceiver(const ChangeReceiver&) = delete;
    ChangeReceiver& operator=(const ChangeReceiver&) = delete;

    std::optional<ChangeNotice> try_receive();
    std::optional<ChangeNotice> receive_for(std::chrono::milliseconds timeout);
    std::vector<ChangeNotice> drain();

private:
    std::shared_ptr<detail::ChangeQueue> queue_;
};

std::pair<ChangeSender, ChangeReceiver> change_channel();

}  // namespace daw::model
