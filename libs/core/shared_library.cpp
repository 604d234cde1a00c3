#include "core/shared_library.hpp"

#include <dlfcn.h>

#include <stdexcept>

namespace daw::core {

void* open_shared_library(const char* file) {
    if (void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL)) return library;
    const char* why = dlerror();
    throw std::runtime_error(std::string(file) + " could not be loaded: " + (why ? why : "unknown error"));
}

void* shared_library_symbol(void* library, const char* file, const char* name) {
    if (void* found = dlsym(library, name)) return found;
    throw std::runtime_error(std::string(file) + " has no function " + name);
}

}  // namespace daw::core
