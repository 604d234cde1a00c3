#pragma once
// Scoped parallel work: threads are started for one call and all of them are joined before the
// call returns. Work items are handed out one at a time from a shared counter, so a slow item
// never holds up the others. An exception that escapes a work item never reaches
// std::terminate: it is caught on its thread, the remaining items are not started, and its text
// comes back as a ThreadError once every thread has ended.
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/thread_name.hpp"

namespace daw::core {

struct ThreadError {
    enum class Kind { WorkFailed, StartFailed };
    Kind kind = Kind::WorkFailed;
    std::string text;
    std::string message() const { return text; }
};

// The machine's available parallelism, or 0 when it cannot be determined.
std::size_t available_parallelism();

// Runs body(index) for every index in [0, count) on at most `workers` threads (at least one,
// never more than count) and returns after all of them have ended; a single item runs on the
// calling thread, where starting a thread would cost more than it saves. Threads are named
// "<name>-<n>" (the kernel sees at most 15 bytes; current_thread_name() keeps the full name).
// When no thread can be started, the calling thread does the work itself; when some could not,
// the started ones share all items. The first failure is returned: a ThreadError of kind
// WorkFailed carrying the exception's text.
std::expected<void, ThreadError> parallel_for(std::string_view name, std::size_t workers, std::size_t count,
                                              const std::function<void(std::size_t index)>& body);

// Named threads kept for many rounds of work, for callers that would otherwise start threads
// for every short round (a block of a long stream, say). A round hands out body(index) for every
// index in [0, count) as parallel_for does, the calling thread taking items too, and returns
// once all have ended, with the first failure. Threads are named "<name>-<n>"; those that cannot
// be started leave their share to the others. The destructor ends and joins them.
class WorkerGroup {
public:
    WorkerGroup(std::string_view name, std::size_t workers);
    ~WorkerGroup();
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    std::expected<void, ThreadError> run(std::size_t count, const std::function<void(std::size_t index)>& body);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Starts one named thread and joins it; convenience for running work with its own name and
// stack while the caller waits.
std::expected<void, ThreadError> run_named(std::string_view name, const std::function<void()>& body);

}  // namespace daw::core
