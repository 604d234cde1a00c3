#include "core/thread_name.hpp"

#include <pthread.h>

namespace daw::core {
namespace {

thread_local std::string t_thread_name;

}  // namespace

std::string kernel_thread_name(std::string_view name, std::size_t max_bytes) {
    if (name.size() <= max_bytes) return std::string(name);
    std::size_t cut = max_bytes;
    // Back off continuation bytes (10xxxxxx) so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut));
}

void set_current_thread_name(std::string_view name) {
    t_thread_name.assign(name);
    const std::string short_name = kernel_thread_name(name);
    pthread_setname_np(pthread_self(), short_name.c_str());
}

const std::string& current_thread_name() { return t_thread_name; }

}  // namespace daw::core
