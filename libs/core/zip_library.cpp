/*
 * Fills the table of libzip functions at the first call and returns that same table afterwards.
 */
#include "core/zip_library.hpp"

namespace daw::core {

const ZipFunctions& libzip() {
    static const ZipFunctions table =
        load_library_table<ZipFunctions>("libzip.so.4", DAW_LIBRARY_FILL(ZipFunctions, DAW_ZIP_FUNCTIONS));
    return table;
}

}  // namespace daw::core
