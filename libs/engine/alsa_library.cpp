#include "engine/alsa_library.hpp"

namespace daw::engine {

const AlsaFunctions& alsa() {
    static const AlsaFunctions table =
        core::load_library_table<AlsaFunctions>("libasound.so.2", DAW_LIBRARY_FILL(AlsaFunctions, DAW_ALSA_FUNCTIONS));
    return table;
}

}  // namespace daw::engine
