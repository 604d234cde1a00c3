#pragma once
// A wait clock that only moves when the code under test sleeps on it: every sleep moves it on by
// the span at once and then runs `on_sleep`, so watchdog limits are reached exactly and at once.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "core/wait_clock.hpp"

namespace daw::testsupport {

class ManualClock final : public core::WaitClock {
public:
    time_point now() noexcept override { return start_ + std::chrono::nanoseconds(elapsed_ns_.load()); }
    void sleep_for(std::chrono::nanoseconds span) override {
        elapsed_ns_.fetch_add(span.count());
        sleeps_.fetch_add(1);
        if (on_sleep) on_sleep();
    }
    // Time moved on since the clock was made.
    std::chrono::nanoseconds elapsed() const { return std::chrono::nanoseconds(elapsed_ns_.load()); }
    std::uint64_t sleeps() const { return sleeps_.load(); }

    std::function<void()> on_sleep;

private:
    const time_point start_ = std::chrono::steady_clock::now();
    std::atomic<std::int64_t> elapsed_ns_{0};
    std::atomic<std::uint64_t> sleeps_{0};
};

// A clock that moves on by `step` every time it is read, so code that reads it around a piece of
// work sees that work take exactly `step`.
class SteppingClock final : public core::WaitClock {
public:
    explicit SteppingClock(std::chrono::nanoseconds step = {}) : step(step) {}
    time_point now() noexcept override { return at += step; }
    void sleep_for(std::chrono::nanoseconds span) override { at += span; }

    std::chrono::nanoseconds step;
    time_point at{};
};

}  // namespace daw::testsupport
