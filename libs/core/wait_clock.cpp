/*
 * Provides the real-time WaitClock: one shared object, created at the first call, whose time and
 * sleeps come from the standard library.
 */
#include "core/wait_clock.hpp"

#include <thread>

namespace daw::core {
namespace {

class SteadyWaitClock final : public WaitClock {
public:
    time_point now() noexcept override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::nanoseconds span) override { std::this_thread::sleep_for(span); }
};

}  // namespace

WaitClock& steady_wait_clock() noexcept {
    static SteadyWaitClock clock;
    return clock;
}

}  // namespace daw::core
