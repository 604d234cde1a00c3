#include "core/crypto_library.hpp"

namespace daw::core {

const CryptoFunctions& crypto() {
    static const CryptoFunctions table =
        load_library_table<CryptoFunctions>("libcrypto.so.3", DAW_LIBRARY_FILL(CryptoFunctions, DAW_CRYPTO_FUNCTIONS));
    return table;
}

}  // namespace daw::core
