#pragma once
// Recording from a source of the sound server through libpulse's simple interface (PipeWire
// serves the same interface). Used for the monitor of the default output: the PC sound input and
// the loopback of an output. Where no sound server runs, opening fails with the server's text.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "engine/audio_host.hpp"

struct pa_simple;

namespace daw::engine {

// The monitor of the output the sound server currently plays to.
inline constexpr const char* kDefaultMonitor = "@DEFAULT_MONITOR@";

class PulseRecorder {
public:
    // `fragment_frames` is the size of one delivery; reads block for at most about that long.
    static std::expected<PulseRecorder, std::string> open(const char* source, std::uint32_t rate, std::uint16_t channels,
                                                          SampleFormat format, std::uint32_t fragment_frames);
    PulseRecorder(PulseRecorder&&) noexcept;
    PulseRecorder& operator=(PulseRecorder&&) noexcept;
    ~PulseRecorder();

    // Fills the whole buffer (interleaved samples of the opened format).
    std::expected<void, std::string> read(void* data, std::size_t bytes);
    // Frames between capture and delivery, as the server reports them.
    std::uint64_t latency_frames() const;

private:
    PulseRecorder(pa_simple* simple, std::uint32_t rate) : simple_(simple), rate_(rate) {}
    pa_simple* simple_ = nullptr;
    std::uint32_t rate_ = 0;
};

// A device-layer input stream over a sound-server source: a thread that reads one fragment at
// a time and hands it to the data callback.
std::expected<StreamBox, std::string> build_pulse_input_stream(const char* source, const StreamParams& params,
                                                               InputCallback data, ErrorCallback error);

}  // namespace daw::engine
