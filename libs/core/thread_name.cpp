/*
 * Keeps each thread's full name in a thread-local string and hands the kernel a shortened copy.
 */
#include "core/thread_name.hpp"

#include <pthread.h>

#include "core/utf8.hpp"

namespace daw::core {
namespace {

thread_local std::string t_thread_name;

}  // namespace

std::string kernel_thread_name(std::string_view name, std::size_t max_bytes) {
    return std::string(utf8_prefix(name, max_bytes));
}

void set_current_thread_name(std::string_view name) {
    t_thread_name.assign(name);
    const std::string short_name = kernel_thread_name(name);
    // Linux refuses a longer name outright instead of cutting it, hence the shortening first.
    pthread_setname_np(pthread_self(), short_name.c_str());
}

const std::string& current_thread_name() { return t_thread_name; }

}  // namespace daw::core
