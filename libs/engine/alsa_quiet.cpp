#include "engine/alsa_quiet.hpp"

#include <alsa/asoundlib.h>

#include "engine/alsa_library.hpp"

#include <mutex>

namespace daw::engine {

namespace {

void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void silence_alsa_errors() noexcept {
    static std::once_flag once;
    std::call_once(once, [] { alsa().snd_lib_error_set_handler(ignore_alsa_error); });
}

}  // namespace daw::engine
