#pragma once
// Bounded channels between the window, its control worker and the pipe threads: a ring of fixed
// capacity, any number of senders and receivers, closed for good once every sender or every
// receiver is gone. A closed channel still hands out what it holds; a send to it fails at once.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace daw::gui {

enum class SendError { Full, Closed };

// The texts the window shows when its command cannot be queued.
inline std::string_view send_error_text(SendError error) {
    return error == SendError::Full ? "sending on a full channel" : "sending on a closed channel";
}

enum class RecvStatus { Value, TimedOut, Closed };

// Rung by every channel it is given to whenever a value arrives or the channel closes, so one
// thread can wait on several channels at once.
class Doorbell {
public:
    void ring() {
        {
            std::lock_guard lock(mutex_);
            ++rings_;
        }
        ready_.notify_all();
    }
    // Waits until `ready()` holds or the deadline passes; `ready` may take the channels' locks.
    template <class Clock, class Duration, class Ready>
    bool wait_until(std::chrono::time_point<Clock, Duration> deadline, Ready ready) {
        std::unique_lock lock(mutex_);
        return ready_.wait_until(lock, deadline, ready);
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::uint64_t rings_ = 0;
};

namespace detail {

template <class T>
struct ChannelState {
    ChannelState(std::size_t capacity, std::shared_ptr<Doorbell> bell)
        : capacity(capacity < 1 ? 1 : capacity), bell(std::move(bell)) {}
    std::mutex mutex;
    std::condition_variable readable, writable;
    std::deque<T> items;
    const std::size_t capacity;
    std::size_t senders = 0, receivers = 0;
    const std::shared_ptr<Doorbell> bell;

    bool closed() const { return senders == 0 || receivers == 0; }
    // Called without `mutex` held.
    void readable_now() {
        readable.notify_one();
        if (bell) bell->ring();
    }
};

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
public:
    Sender() = default;
    Sender(const Sender& other) : state_(other.state_) { join(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { leave(); }

    bool valid() const { return state_ != nullptr; }
    // Drops this end now (the channel closes when it was the last sender).
    void reset() {
        leave();
        state_.reset();
    }

    // Without waiting: Full when the ring is full, Closed when no receiver is left. On failure the
    // value is handed back through `value`, untouched.
    std::optional<SendError> try_send(T& value) {
        if (!state_) return SendError::Closed;
        std::unique_lock lock(state_->mutex);
        if (state_->receivers == 0) return SendError::Closed;
        if (state_->items.size() >= state_->capacity) return SendError::Full;
        state_->items.push_back(std::move(value));
        lock.unlock();
        state_->readable_now();
        return std::nullopt;
    }
    std::optional<SendError> try_send(T&& value) { return try_send(value); }

    // Waits while the ring is full; fails only when no receiver is left.
    bool send(T value) {
        if (!state_) return false;
        std::unique_lock lock(state_->mutex);
        state_->writable.wait(lock, [&] {
            return state_->receivers == 0 || state_->items.size() < state_->capacity;
        });
        if (state_->receivers == 0) return false;
        state_->items.push_back(std::move(value));
        lock.unlock();
        state_->readable_now();
        return true;
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t capacity, std::shared_ptr<Doorbell> bell);
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { join(); }
    void join() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void leave() {
        if (!state_) return;
        std::unique_lock lock(state_->mutex);
        if (--state_->senders == 0) {
            lock.unlock();
            state_->readable.notify_all();
            if (state_->bell) state_->bell->ring();
        }
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    Receiver(const Receiver& other) : state_(other.state_) { join(); }
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Receiver() { leave(); }

    bool valid() const { return state_ != nullptr; }
    void reset() {
        leave();
        state_.reset();
    }

    // Without waiting: a value, or nothing when the ring is empty (closed or not).
    std::optional<T> try_recv() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        if (state_->items.empty()) return std::nullopt;
        return take(lock);
    }

    // Waits until a value comes, the deadline passes or the channel is closed and empty.
    template <class Clock, class Duration>
    std::pair<RecvStatus, std::optional<T>> recv_until(std::chrono::time_point<Clock, Duration> deadline) {
        if (!state_) return {RecvStatus::Closed, std::nullopt};
        std::unique_lock lock(state_->mutex);
        const bool ready = state_->readable.wait_until(lock, deadline, [&] {
            return !state_->items.empty() || state_->senders == 0;
        });
        if (!state_->items.empty()) return {RecvStatus::Value, take(lock)};
        return {ready ? RecvStatus::Closed : RecvStatus::TimedOut, std::nullopt};
    }

    // Whether a try_recv would give a value, or the channel is closed for good and empty.
    bool ready() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->items.empty() || state_->senders == 0;
    }

    // Whether a try_recv would give a value.
    bool pending() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return !state_->items.empty();
    }

    // Waits without a limit: a value, or nothing once the channel is closed and empty.
    std::optional<T> recv() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->readable.wait(lock, [&] { return !state_->items.empty() || state_->senders == 0; });
        if (state_->items.empty()) return std::nullopt;
        return take(lock);
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t capacity, std::shared_ptr<Doorbell> bell);
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { join(); }
    std::optional<T> take(std::unique_lock<std::mutex>& lock) {
        std::optional<T> value(std::move(state_->items.front()));
        state_->items.pop_front();
        lock.unlock();
        state_->writable.notify_one();
        return value;
    }
    void join() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->receivers;
    }
    void leave() {
        if (!state_) return;
        std::unique_lock lock(state_->mutex);
        if (--state_->receivers == 0) {
            lock.unlock();
            state_->writable.notify_all();
        }
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity, std::shared_ptr<Doorbell> bell = nullptr) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity, std::move(bell));
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace daw::gui
