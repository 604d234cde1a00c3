#include "engine/alsa_quiet.hpp"

#include <alsa/asoundlib.h>

#include "core/shared_library.hpp"
#include "engine/alsa_library.hpp"

#include <mutex>
#include <stdexcept>

namespace daw::engine {

namespace {

void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}
void ignore_jack_text(const char*) {}

// ALSA's JACK plug-in, which device listing opens like any other PCM, loads the JACK client
// library, and that library prints five lines of its own when no JACK server runs. Its printers
// are process-wide, so silencing them in the instance the plug-in will share keeps the listing
// quiet; a machine without the library has nothing to silence.
void silence_jack_client() noexcept {
    try {
        void* jack = core::open_shared_library("libjack.so.0");
        using SetPrinter = void (*)(void (*)(const char*));
        SetPrinter set_printer = nullptr;
        core::bind_function(jack, "libjack.so.0", "jack_set_error_function", set_printer);
        set_printer(ignore_jack_text);
        core::bind_function(jack, "libjack.so.0", "jack_set_info_function", set_printer);
        set_printer(ignore_jack_text);
    } catch (const std::runtime_error&) {
    }
}

}  // namespace

void silence_alsa_errors() noexcept {
    static std::once_flag once;
    std::call_once(once, [] {
        alsa().snd_lib_error_set_handler(ignore_alsa_error);
        silence_jack_client();
    });
}

}  // namespace daw::engine
