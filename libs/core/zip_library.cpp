#include "core/zip_library.hpp"

namespace daw::core {

const ZipFunctions& libzip() {
    static const ZipFunctions table =
        load_library_table<ZipFunctions>("libzip.so.4", [](void* library, const char* file, ZipFunctions& table) {
            DAW_ZIP_FUNCTIONS(DAW_LIBRARY_BIND)
        });
    return table;
}

}  // namespace daw::core
