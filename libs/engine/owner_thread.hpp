#pragma once
// The pieces that owner threads share: a one-message reply from the thread to its starter, and a
// stop signal the other way whose last sender going away counts as a stop.
#include <condition_variable>
#include <expected>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "engine/transport_error.hpp"

namespace daw::engine {

class StopSignal {
public:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool stopped = false;
    };

    // The sending side; releasing it counts as a stop.
    class Sender {
    public:
        explicit Sender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&& other) noexcept {
            if (this != &other) {
                send();
                shared_ = std::move(other.shared_);
            }
            return *this;
        }
        ~Sender() { send(); }
        void send() {
            if (!shared_) return;
            {
                std::lock_guard lock(shared_->mutex);
                shared_->stopped = true;
            }
            shared_->changed.notify_all();
        }

    private:
        std::shared_ptr<Shared> shared_;
    };

    StopSignal() : shared_(std::make_shared<Shared>()) {}
    Sender sender() const { return Sender(shared_); }
    void wait() const {
        std::unique_lock lock(shared_->mutex);
        shared_->changed.wait(lock, [&] { return shared_->stopped; });
    }

private:
    std::shared_ptr<Shared> shared_;
};

// Starts a named thread; the error is the operating system's text.
template <class F>
std::expected<std::thread, std::string> start_named_thread(F&& body) {
    try {
        return std::thread(std::forward<F>(body));
    } catch (const std::system_error& e) {
        return std::unexpected(std::string(e.what()));
    }
}

// An owner thread that answered its starter with success: the running thread, the sender of its
// stop signal and the value it answered with.
template <class Value>
struct StartedOwner {
    std::thread thread;
    StopSignal::Sender stop;
    Value value;
};

// Starts `main(reply, stop)` on a named thread and waits, without a time limit, for its one answer.
// A thread that ends without answering gives `disconnected`; on any failure the thread is joined.
template <class Value, class Main>
TransportResult<StartedOwner<Value>> start_owner_thread(Main main) {
    std::promise<TransportResult<Value>> reply;
    std::future<TransportResult<Value>> answer = reply.get_future();
    StopSignal stop;
    auto sender = stop.sender();
    auto thread = start_named_thread([main = std::move(main), reply = std::move(reply), stop]() mutable {
        main(std::move(reply), std::move(stop));
    });
    if (!thread) return std::unexpected(TransportError::device(thread.error()));
    TransportResult<Value> result = std::unexpected(TransportError::disconnected());
    try {
        result = answer.get();
    } catch (const std::future_error&) {
    }
    if (!result) {
        thread->join();
        return std::unexpected(result.error());
    }
    return StartedOwner<Value>{std::move(*thread), std::move(sender), std::move(*result)};
}

}  // namespace daw::engine
