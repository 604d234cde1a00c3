#include "engine/alsa_library.hpp"

namespace daw::engine {

const AlsaFunctions& alsa() {
    static const AlsaFunctions table =
        core::load_library_table<AlsaFunctions>("libasound.so.2", [](void* library, const char* file, AlsaFunctions& table) {
            DAW_ALSA_FUNCTIONS(DAW_LIBRARY_BIND)
        });
    return table;
}

}  // namespace daw::engine
