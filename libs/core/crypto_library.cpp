#include "core/crypto_library.hpp"

#include "core/shared_library.hpp"

namespace daw::core {

namespace {

CryptoFunctions load_crypto() {
    constexpr const char* file = "libcrypto.so.3";
    void* library = open_shared_library(file);
    CryptoFunctions c;
#define DAW_CRYPTO_BIND(name) bind_function(library, file, #name, c.name);
    DAW_CRYPTO_FUNCTIONS(DAW_CRYPTO_BIND)
#undef DAW_CRYPTO_BIND
    return c;
}

}  // namespace

const CryptoFunctions& crypto() {
    static const CryptoFunctions functions = load_crypto();
    return functions;
}

}  // namespace daw::core
