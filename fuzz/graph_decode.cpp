// Audio file decoding of arbitrary bytes: every input ends in audio or an error, never a crash,
// a hang or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <string>

#include "graph/decode.hpp"

// FFT plans are cached for the life of the process (one per transform length the resampler
// meets); they are not leaks of a run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfftw3.so\nleak:libfftw3f.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the name hint and the requested rate; the rest is the file.
    static const char* const kNames[] = {"f.wav", "f.mp3", "f.flac", "f.ogg", "f.webm", "f.mkv", "f.mp2", "f"};
    static const std::uint32_t kRates[] = {44100, 48000, 8000, 96000};
    const std::uint8_t selector = data[0];
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    // A small decoded limit keeps each run bounded in memory.
    auto decoded = daw::graph::decode_audio_file(64u << 20, std::move(bytes), kNames[selector & 7],
                                                 kRates[(selector >> 3) & 3]);
    if (decoded) {
        const auto& audio = *decoded->audio;
        if (audio.channels.empty() || audio.channels.size() > 2) __builtin_trap();
        for (const auto& channel : audio.channels)
            if (channel.size() != audio.channels[0].size()) __builtin_trap();
    } else if (decoded.error().message().empty()) {
        __builtin_trap();
    }
    return 0;
}
