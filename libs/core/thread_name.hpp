#pragma once
// Thread names. Linux keeps at most 15 bytes of a thread's name; the full name stays in this
// thread's own record, where logs and reports read it.
#include <cstddef>
#include <string>
#include <string_view>

namespace daw::core {

// Gives the calling thread a name: the full text is kept for current_thread_name(), the kernel
// gets it cut to 15 bytes at a UTF-8 character boundary.
void set_current_thread_name(std::string_view name);
// The full name given with set_current_thread_name, or empty.
const std::string& current_thread_name();
// The name cut to at most `max_bytes` bytes without splitting a UTF-8 character.
std::string kernel_thread_name(std::string_view name, std::size_t max_bytes = 15);

}  // namespace daw::core
