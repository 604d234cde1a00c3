/*
 * Checks waiting for an instrument key to sound, mostly against a clock that moves only when told
 * to, so a 600 s timeout costs no real time. The fixture shares one session between the direct
 * tool calls, the script engine and a second thread. The pause hook takes the session lock from
 * that thread and joins it, so a wait that kept the lock while pausing would hang or fail here
 * instead of passing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "assist/registrations.hpp"
#include "tools/sound_wait.hpp"
#include "script/plugin_instances.hpp"
#include "script/progress.hpp"
#include "script/script_engine.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;

// A clock moved by hand: each pause runs `during_pause` (from the waiting thread) and then moves
// the clock on by the pause.
struct HandClock final : core::WaitClock {
    time_point now() noexcept override { return at; }
    void sleep_for(std::chrono::nanoseconds span) override {
        // Counted before the hook runs, so the hook sees 1 during the first pause; the time moves
        // only after it returns.
        ++pauses;
        if (during_pause) during_pause();
        at += span;
    }
    time_point at{};
    int pauses = 0;
    std::function<void()> during_pause;
};

struct Fixture {
    Fixture() : shared(script::share_session(script::testing::make_session(script::testing::two_tracks(), dir.path))) {
        static std::once_flag installed;
        // Runs once per process, although every test builds its own fixture.
        std::call_once(installed, assist::install_script_functions);
        engine = script::build_script_engine(shared);
        ::setenv("ORVO_INSTRUMENTS", INSTRUMENTS_BUNDLE, 1);
        // The temporary lock guard is released at the end of this statement.
        script::session_plugin_instances(**shared.lock()).client.host = PLUGIN_HOST;
    }
    ~Fixture() { ::unsetenv("ORVO_INSTRUMENTS"); }
    // Runs `f` on another thread under the session lock, as the window's worker would.
    void from_another_user(const std::function<void(script::ScriptSession&)>& f) {
        // A failed assertion in here returns from the lambda only, so `f` is skipped and the test
        // body goes on. The caller must not hold the session lock, since the join waits for this
        // thread to get it.
        std::thread other([&] {
            auto guard = shared.lock();
            ASSERT_TRUE(guard);
            f(**guard);
        });
        other.join();
    }
    std::string error_of(const std::string& code) {
        auto r = engine->eval(code);
        return r ? std::string("<no error>") : r.error().message;
    }
    // Must stay declared before `shared`, whose initialiser reads its path; destruction runs in
    // reverse, so the folder outlasts the session and the engine.
    script::testing::TempFolder dir;
    script::SharedSession shared;
    std::unique_ptr<rhai::Engine> engine;
};

TEST(WaitForSound, ASilentKeyLeavesTheSessionFreeBetweenProbesUntilTheTimeout) {
    Fixture f;
    HandClock clock;
    int other_calls = 0;
    clock.during_pause = [&] { f.from_another_user([&](script::ScriptSession&) { ++other_calls; }); };
    // Key 0 of the drum kit plays nothing.
    auto waited = tools::wait_for_sound(f.shared, {std::string("builtin:drums"), 0, 5.0}, clock);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().message(),
              "key C-1 is still silent after 5 s; the instrument may still be loading, or the key plays nothing "
              "(put a slow instrument on a track first)");
    // Equal only if the other thread got the lock in every single pause.
    EXPECT_EQ(other_calls, clock.pauses);
    EXPECT_GE(clock.pauses, 25);  // 5 s of pauses in slices of at most 0.1 s
    // The clock starts at the epoch, so this is the sum of all pauses.
    EXPECT_GE(std::chrono::duration<double>(clock.at.time_since_epoch()).count(), 5.0);
}

TEST(WaitForSound, ACancelRequestEndsThePause) {
    Fixture f;
    HandClock clock;
    clock.during_pause = [&] {
        // Asked for during the third pause; a wait that slept on would count a fourth.
        if (clock.pauses == 3) f.from_another_user([](script::ScriptSession& s) { script::request_cancel(*s.progress); });
    };
    auto waited = tools::wait_for_sound(f.shared, {std::string("builtin:drums"), 0, 600.0}, clock);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().message(), "the render was cancelled");
    EXPECT_EQ(clock.pauses, 3);
}

TEST(WaitForSound, AKeyThatSoundsAtOnceNeedsNoPause) {
    Fixture f;
    HandClock clock;
    auto waited = tools::wait_for_sound(f.shared, {std::string("builtin:synth"), 60, 60.0}, clock);
    ASSERT_TRUE(waited) << waited.error().message();
    // Exact comparison holds because the clock never moved.
    EXPECT_EQ(*waited, 0.0);
    EXPECT_EQ(clock.pauses, 0);

    // No hand clock is passed here, so only the result's type is checked.
    auto r = f.engine->eval("wait_for_sound(\"builtin:synth\", \"C4\", #{timeout: 0})");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_TRUE(r->is_float());
}

TEST(WaitForSound, RefusesBadArgumentsBeforeProbing) {
    Fixture f;
    struct Case {
        const char* code;
        const char* message;
    } cases[] = {
        {"wait_for_sound(-1, 60)", "track ID must be positive"},
        {"wait_for_sound(1.5, 60)", "a track ID or an instrument name"},
        {"wait_for_sound(1, true)", "a MIDI key is a number 0..127 or a note name like C4"},
        {"wait_for_sound(1, 60, #{timeout: \"x\"})", "expected a number (integer or float), not the text \"x\""},
        {"wait_for_sound(1, 60)", "track 1 has no instrument; give it one with set_instrument"},
    };
    for (const Case& c : cases) EXPECT_EQ(f.error_of(c.code), c.message) << c.code;
}

}  // namespace
