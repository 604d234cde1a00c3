// Preloaded into a writer under test: the rename that ends a project's save (a temporary
// "<name>.orvo.tmp-..." moved over the project) first stops the process, so that the test can
// kill it while its new file is written whole and the old one not yet replaced.
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <string_view>

extern "C" int rename(const char* from, const char* to) {
    if (std::strstr(from, ".tmp-") != nullptr && std::string_view(to).ends_with(".orvo")) ::raise(SIGSTOP);
    using Rename = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    return real(from, to);
}
