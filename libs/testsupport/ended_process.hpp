#pragma once
// The ID of a process that has ended, for files whose names claim a writer that is gone.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace daw::testsupport {

inline pid_t ended_process() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

}  // namespace daw::testsupport
