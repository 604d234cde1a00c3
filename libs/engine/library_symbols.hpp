#pragma once
// Functions of a library opened when first wanted (dlopen), looked up by name.
#include <dlfcn.h>

namespace daw::engine {

template <class Fn>
bool look_up(void* library, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    return fn != nullptr;
}

}  // namespace daw::engine
