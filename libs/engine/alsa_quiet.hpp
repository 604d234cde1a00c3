#pragma once
// The ALSA library prints its own error lines on the error stream; every failure it reports here
// is already turned into a message of ours, so the library's printer is silenced before the first
// open.

namespace daw::engine {

void silence_alsa_errors() noexcept;

}  // namespace daw::engine
