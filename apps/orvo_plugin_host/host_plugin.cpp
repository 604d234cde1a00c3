#include "orvo_plugin_host/host_plugin.hpp"

#include <pthread.h>
#include <sched.h>

namespace daw::host {

void raise_audio_thread_priority() noexcept {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
    (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);  // EPERM without the right: fine
}

}  // namespace daw::host
