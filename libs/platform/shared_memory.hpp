#pragma once
// Named POSIX shared memory and process-shared events, the Linux form of named file mappings and
// auto-reset events. The creator makes the objects with O_EXCL and mode 0600; once the other
// process has opened them, either side unlinks the names so nothing is left in /dev/shm.
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace daw::platform {

struct SharedObjectError {
    enum class Kind { AlreadyExists, InvalidInput, System };
    Kind kind = Kind::System;
    std::error_code code;  // System
    std::string text;      // InvalidInput
    // "shared object name already in use", the text, or the system's message.
    std::string message() const;
};

template <class T>
using SharedResult = std::expected<T, SharedObjectError>;

// A mapped shared memory object; unmapped when destroyed.
class SharedMemory {
public:
    // Creates `name` (a leading "/" and no other) of `size` zero bytes and maps it.
    static SharedResult<SharedMemory> create(const std::string& name, std::size_t size);
    // Opens and maps an existing object whole; `size()` is the object's size as the system reports it.
    static SharedResult<SharedMemory> open(const std::string& name);
    static void unlink(const std::string& name) noexcept;

    SharedMemory() = default;
    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    ~SharedMemory();

    std::byte* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

private:
    std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

// A named auto-reset event: `signal` wakes one wait; signals made while nobody waits collapse into one.
class SharedEvent {
public:
    static SharedResult<SharedEvent> create(const std::string& name);
    static SharedResult<SharedEvent> open(const std::string& name);
    static void unlink(const std::string& name) noexcept;

    SharedEvent() = default;
    SharedEvent(SharedEvent&& other) noexcept;
    SharedEvent& operator=(SharedEvent&& other) noexcept;
    ~SharedEvent();

    // Real-time safe: no allocation, no lock.
    void signal() noexcept;
    // Waits up to `timeout` (none waits without limit); true when signalled. The event is reset
    // by a successful wait.
    bool wait(std::optional<std::chrono::nanoseconds> timeout) noexcept;
    // The same until an instant, to the nanosecond: an audio callback's waits share one deadline.
    bool wait_until(std::chrono::steady_clock::time_point deadline) noexcept;

private:
    void* sem_ = nullptr;  // sem_t*
};

}  // namespace daw::platform
