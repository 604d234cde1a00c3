#pragma once
// Playback through the sound server's own interface (libpulse; PipeWire serves it too) rather
// than through its ALSA plug-in. The plug-in's device thread waits on the lock of libpulse's
// threaded main loop, which threads of normal priority hold, and recovers an underrun by building
// the server stream anew on that thread. Here one thread of our own, at real-time priority where
// the process may have it, runs a main loop without threads or locks: the server's requests
// arrive on it and each is answered by the data callback, one device buffer at a time, and an
// underrun is the server's to ride out.
#include <expected>
#include <string>

#include "engine/audio_host.hpp"

namespace daw::engine {

// Periods a device buffer holds, through ALSA or the server alike, so that a buffer size gives the
// same latency and the same room for a late callback whichever way it plays.
inline constexpr unsigned kDevicePeriods = 4;

// Connects to the server named by the environment (PULSE_SERVER, else the user's own) without
// starting one; fails with the server's text where none answers, the callbacks then left with
// the caller. Formats: f32, i16, i32.
std::expected<StreamBox, std::string> build_pulse_output_stream(const StreamParams& params, OutputCallback& data,
                                                                ErrorCallback& error);

}  // namespace daw::engine
