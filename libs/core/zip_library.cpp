#include "core/zip_library.hpp"

#include "core/shared_library.hpp"

namespace daw::core {

namespace {

ZipFunctions load_zip() {
    constexpr const char* file = "libzip.so.4";
    void* library = open_shared_library(file);
    ZipFunctions z;
#define DAW_ZIP_BIND(name) bind_function(library, file, #name, z.name);
    DAW_ZIP_FUNCTIONS(DAW_ZIP_BIND)
#undef DAW_ZIP_BIND
    return z;
}

}  // namespace

const ZipFunctions& libzip() {
    static const ZipFunctions functions = load_zip();
    return functions;
}

}  // namespace daw::core
