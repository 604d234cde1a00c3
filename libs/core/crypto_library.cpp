#include "core/crypto_library.hpp"

namespace daw::core {

const CryptoFunctions& crypto() {
    static const CryptoFunctions table = load_library_table<CryptoFunctions>(
        "libcrypto.so.3", [](void* library, const char* file, CryptoFunctions& table) {
            DAW_CRYPTO_FUNCTIONS(DAW_LIBRARY_BIND)
        });
    return table;
}

}  // namespace daw::core
