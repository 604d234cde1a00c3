// Preloaded into a writer under test: the rename that ends a project's save (a temporary
// "<name>.orvo.tmp-..." moved over the project, or into a place where nothing may be replaced)
// first stops the process, so that the test can kill it while its new file is written whole and
// the old one not yet replaced, or let another writer in before it goes on.
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <string_view>

namespace {

void stop_before_moving(const char* from, const char* to) {
    if (std::strstr(from, ".tmp-") != nullptr && std::string_view(to).ends_with(".orvo")) ::raise(SIGSTOP);
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
    stop_before_moving(from, to);
    using Rename = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    return real(from, to);
}

extern "C" int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) {
    stop_before_moving(from, to);
    using Renameat2 = int (*)(int, const char*, int, const char*, unsigned);
    static const auto real = reinterpret_cast<Renameat2>(::dlsym(RTLD_NEXT, "renameat2"));
    return real(from_folder, from, to_folder, to, flags);
}
