#pragma once
// Waiting in tests for what other threads do: poll a condition with a limit far above any
// expected delay, never sleep and then assert.
#include <chrono>
#include <functional>
#include <string>

namespace daw::testsupport {

inline constexpr std::chrono::seconds kGenerousWait{60};

// Polls until `done` holds (true) or `limit` passed (the last answer of `done`).
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = kGenerousWait);

// Whether a thread of this process carries the name (the kernel keeps at most 15 bytes of it).
bool thread_named(const std::string& name);
// Waits until no thread carries the name: a joined thread can stay visible to /proc for a moment.
bool no_thread_named(const std::string& name);

}  // namespace daw::testsupport
