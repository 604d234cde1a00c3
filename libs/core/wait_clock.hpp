#pragma once
// The time that watchdogs and retry loops read and wait on. Programs use the steady clock; tests
// pass a clock they move by hand, so that a limit of seconds is checked exactly and costs no wait.
#include <chrono>

namespace daw::core {

class WaitClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~WaitClock() = default;
    // Read on the audio thread too (the callback measures its load with it): never blocks or throws.
    virtual time_point now() noexcept = 0;
    // Returns once `span` has passed on this clock.
    virtual void sleep_for(std::chrono::nanoseconds span) = 0;
};

// std::chrono::steady_clock with real sleeps.
WaitClock& steady_wait_clock() noexcept;

}  // namespace daw::core
