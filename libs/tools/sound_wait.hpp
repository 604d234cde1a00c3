#pragma once
// Waiting until an instrument really sounds on a key: an instrument that loads its samples in the
// background stays silent for a while after it is put on a track. The wait probes the key, and
// between probes it leaves the session free, so the window and other callers are not held up for
// as long as the wait lasts, and a cancel request ends it.
#include <cstdint>

#include "tools/sound_probes.hpp"
#include "core/wait_clock.hpp"
#include "script/script_frame.hpp"

namespace daw::tools {

inline constexpr double kMaxSoundWaitSeconds = 600.0;

struct SoundWait {
    PlayTarget target;
    std::uint8_t key = 60;
    double timeout = 60.0;  // seconds, 1 .. 600
};

// The seconds from the start of the wait until a probe of the key was heard (not silent, louder
// than -60 LUFS). The session lock is taken only for each probe; the pauses between probes (at
// most 2 s) run on `clock` with the lock released and stop at a cancel request.
AppResult<double> wait_for_sound(const script::SharedSession& shared, const SoundWait& wait, core::WaitClock& clock);

// wait_for_sound(target, key) and wait_for_sound(target, key, options).
void register_sound_wait_function(script::Registrar& r);

}  // namespace daw::tools
