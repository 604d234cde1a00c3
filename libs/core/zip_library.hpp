#pragma once
// libzip, opened at its first use rather than by the loader at start (see shared_library.hpp):
// archives are read and written by a few commands and the model download only.
#include <zip.h>

#include "core/shared_library.hpp"

namespace daw::core {

#define DAW_ZIP_FUNCTIONS(X)                                                                                  \
    X(zip_close) X(zip_discard) X(zip_error_code_system) X(zip_error_fini) X(zip_error_init)                   \
    X(zip_error_init_with_code) X(zip_error_set) X(zip_error_system_type)                                        \
    X(zip_error_strerror) X(zip_error_to_data) X(zip_fclose) X(zip_fdopen) X(zip_file_add) X(zip_file_get_error) \
    X(zip_file_get_external_attributes) X(zip_file_set_dostime) X(zip_file_set_external_attributes) X(zip_fopen) \
    X(zip_fopen_index) X(zip_fread) X(zip_get_error) X(zip_get_name) X(zip_get_num_entries) X(zip_name_locate)     \
    X(zip_open) X(zip_set_file_compression) X(zip_source_buffer) X(zip_source_free) X(zip_source_function)         \
    X(zip_source_make_command_bitmap) X(zip_stat) X(zip_stat_index) X(zip_stat_init) X(zip_strerror)

struct ZipFunctions {
    DAW_ZIP_FUNCTIONS(DAW_LIBRARY_MEMBER)
};

// The library's functions, opened at the first call. Throws std::runtime_error when it cannot be
// opened.
const ZipFunctions& libzip();

}  // namespace daw::core
