#pragma once
// What crosses between the two halves of the transport: the commands a control thread sends, the
// graph swaps, and the state snapshot the audio callback publishes after every call.
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "engine/metronome.hpp"
#include "graph/processor.hpp"

namespace daw::engine {

struct LoopRange {
    std::uint64_t loop_start = 0;
    std::uint64_t loop_end = 0;  // exclusive
    bool operator==(const LoopRange&) const = default;
};

struct TransportCommand {
    struct Play {
        bool operator==(const Play&) const = default;
    };
    struct Pause {
        bool operator==(const Pause&) const = default;
    };
    struct Stop {
        bool operator==(const Stop&) const = default;
    };
    struct Seek {
        std::uint64_t frame = 0;
        bool operator==(const Seek&) const = default;
    };
    struct SetLoop {
        std::optional<LoopRange> range;  // none: looping off
        bool operator==(const SetLoop&) const = default;
    };
    struct SetTempo {
        double bpm = 120.0;
        bool operator==(const SetTempo&) const = default;
    };
    struct SetMetronome {
        MetronomeSettings settings;
        bool operator==(const SetMetronome&) const = default;
    };
    struct CountIn {
        std::uint64_t frames = 0;  // 0 plays at once
        bool operator==(const CountIn&) const = default;
    };

    std::variant<Play, Pause, Stop, Seek, SetLoop, SetTempo, SetMetronome, CountIn> value;

    static TransportCommand play() { return {Play{}}; }
    static TransportCommand pause() { return {Pause{}}; }
    static TransportCommand stop() { return {Stop{}}; }
    static TransportCommand seek(std::uint64_t frame) { return {Seek{frame}}; }
    static TransportCommand set_loop(std::uint64_t start, std::uint64_t end) { return {SetLoop{LoopRange{start, end}}}; }
    static TransportCommand loop_off() { return {SetLoop{std::nullopt}}; }
    static TransportCommand set_tempo(double bpm) { return {SetTempo{bpm}}; }
    static TransportCommand set_metronome(const MetronomeSettings& s) { return {SetMetronome{s}}; }
    static TransportCommand count_in(std::uint64_t frames) { return {CountIn{frames}}; }

    bool operator==(const TransportCommand&) const = default;
};

// A new live graph, its processor built on the control thread, to be moved into place by the
// audio callback.
struct GraphSwap {
    std::unique_ptr<graph::RenderProcessor> processor;  // block capacity 256
    std::uint64_t end_frame = 0;                        // playback duration in frames
    double tempo = 120.0;
    std::uint64_t graph_generation = 0;
    std::uint8_t beats_per_bar = 4;  // numerator as the graph gives it, 0 allowed
    std::uint8_t beat_unit = 4;      // denominator, 0 allowed
    // Where playing is to be when the swap takes place: its processor's plug-ins were got ready
    // for that frame. While the transport plays towards it, within kTimedSwapReach frames and with
    // nothing queued behind the swap, the swap waits in the ring and the callback ends a block
    // there to take it; otherwise (stopped, past it, jumped away, a command after it) it takes
    // place as any swap does, and the plug-ins start as they would without it.
    std::optional<std::uint64_t> at_frame;
};

// Further ahead than any timing the control side gives (tens of milliseconds): a frame a seek
// left far ahead is not waited for.
inline constexpr std::uint64_t kTimedSwapReach = 16384;

using EngineMessage = std::variant<TransportCommand, GraphSwap>;

// The snapshot the audio callback publishes at the end of every call.
struct PlaybackState {
    bool loop_enabled = false;
    std::uint64_t loop_start = 0;
    std::uint64_t loop_end = 0;
    std::uint64_t frame = 0;
    std::uint64_t end_frame = 0;
    double tempo = 120.0;
    std::uint64_t clipped_samples = 0;  // saturating; reset by Stop
    std::uint64_t callbacks = 0;
    std::uint64_t buffer_frames = 0;
    std::uint64_t graph_generation = 0;
    std::uint64_t overloads = 0;
    std::uint32_t sample_rate = 0;
    float peak_left = 0.0f;   // before clamping
    float peak_right = 0.0f;
    std::uint32_t smoothing_frames = 0;
    std::uint32_t transition_remaining_frames = 0;
    float load = 0.0f;       // 1.0 = rendering took as long as the sound it made
    float load_peak = 0.0f;
    bool playing = false;
    bool render_failed = false;
    bool counting_in = false;

    bool operator==(const PlaybackState&) const = default;
};

}  // namespace daw::engine
