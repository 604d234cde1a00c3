#include "orvo_plugin_host/host_plugin.hpp"

#include <sched.h>

#include "core/thread_priority.hpp"

namespace daw::host {

// Under the engine's device thread, which takes the whole allowance when it has no privilege.
void raise_audio_thread_priority() noexcept {
    (void)core::request_fifo_priority(sched_get_priority_min(SCHED_FIFO) + 10, 1);  // refused: normal priority
}

}  // namespace daw::host
