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

}  // namespace daw::engine
