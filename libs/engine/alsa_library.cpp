#include "engine/alsa_library.hpp"

#include "core/shared_library.hpp"

namespace daw::engine {

namespace {

AlsaFunctions load_alsa() {
    constexpr const char* file = "libasound.so.2";
    void* library = core::open_shared_library(file);
    AlsaFunctions a;
#define DAW_ALSA_BIND(name) core::bind_function(library, file, #name, a.name);
    DAW_ALSA_FUNCTIONS(DAW_ALSA_BIND)
#undef DAW_ALSA_BIND
    return a;
}

}  // namespace

const AlsaFunctions& alsa() {
    static const AlsaFunctions functions = load_alsa();
    return functions;
}

}  // namespace daw::engine
