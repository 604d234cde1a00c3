#pragma once
// The digests of OpenSSL's crypto library, opened at their first use rather than by the loader
// at start (see shared_library.hpp): the library is among the largest a start would load.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "core/shared_library.hpp"

namespace daw::core {

#define DAW_CRYPTO_FUNCTIONS(X)                                                                              \
    X(CRYPTO_memcmp) X(EVP_Digest) X(EVP_DigestFinal_ex) X(EVP_DigestInit_ex) X(EVP_DigestUpdate) X(EVP_EncodeBlock) X(EVP_MD_CTX_free) \
    X(EVP_MD_CTX_new) X(EVP_md5) X(EVP_sha1) X(EVP_sha256)

struct CryptoFunctions {
    DAW_CRYPTO_FUNCTIONS(DAW_LIBRARY_MEMBER)
};

// The library's functions, opened at the first call. Throws std::runtime_error when it cannot be
// opened.
const CryptoFunctions& crypto();

}  // namespace daw::core
