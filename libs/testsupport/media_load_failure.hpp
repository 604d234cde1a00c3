#pragma once
// A child process short of memory: its address space is capped just above what it already uses,
// as when memory runs out, so that a decode runs out or mapping the media libraries fails.
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

extern "C" {
#include <libavformat/version.h>
}

// The sanitizer's shadow memory does not fit under an address-space cap: the tests that cap it
// skip themselves there.
#if defined(__SANITIZE_ADDRESS__)
#define DAW_SKIP_UNDER_ADDRESS_SANITIZER() GTEST_SKIP() << "address-space limits do not mix with the address sanitizer"
#else
#define DAW_SKIP_UNDER_ADDRESS_SANITIZER() (void)0
#endif

namespace daw::testsupport {

// Whether this process opened the media libraries already (a child would inherit them open).
inline bool media_libraries_open() {
#define DAW_TEST_STRING(x) #x
#define DAW_TEST_SONAME(major) "libavformat.so." DAW_TEST_STRING(major)
    void* handle = ::dlopen(DAW_TEST_SONAME(LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_NOLOAD);
#undef DAW_TEST_SONAME
#undef DAW_TEST_STRING
    if (handle) ::dlclose(handle);
    return handle != nullptr;
}

// The text the user gets when the libraries cannot be opened starts so.
inline const std::string kLoadFailure = "the media libraries could not be loaded: ";

inline bool tells_of_failed_load(const std::string& message) {
    if (message.starts_with(kLoadFailure) && message.size() > kLoadFailure.size()) return true;
    std::fprintf(stderr, "not the failed load: \"%s\"\n", message.c_str());
    return false;
}

// How `check` ended in a child whose address space is capped `headroom` bytes above what it
// already uses, as when memory runs out: "held", "failed", "could not cap the child", or the
// signal that ended it.
inline std::string run_under_address_cap(rlim_t headroom, const std::function<bool()>& check) {
    const pid_t child = ::fork();
    if (child < 0) return "no child process";
    if (child == 0) {
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        if (pages <= 0) ::_exit(3);
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + headroom;
        const rlimit cap{limit, limit};
        if (::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(3);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return "lost the child process";
    if (WIFSIGNALED(status)) return "crashed with signal " + std::to_string(WTERMSIG(status));
    switch (WEXITSTATUS(status)) {
        case 0: return "held";
        case 1: return "failed";
        default: return "could not cap the child";
    }
}

// The same where the media libraries cannot be opened: room for the check's own allocations and
// a thread's heap, where the libraries need over 150 MB.
inline std::string run_where_media_libraries_cannot_load(const std::function<bool()>& check) {
    return run_under_address_cap(rlim_t{96} << 20, check);
}

}  // namespace daw::testsupport
