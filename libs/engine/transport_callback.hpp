#pragma once
// The audio half of the transport. `TransportRenderer` is made by `new_transport` together with
// its controller and is then moved into the device's audio callback, which calls
// `transport_audio_callback` once for every device buffer:
//
//     // in the device's data callback (interleaved, renderer.output.channels samples per frame)
//     transport_audio_callback(renderer, std::span<std::int16_t>(data, sample_count));
//
// Each call applies the commands and graph swaps queued by the controller, runs a count-in or
// renders the live graph in sub-blocks of at most 256 frames, mixes the reference track and the
// metronome, smooths every jump, converts to the device format (32-bit float, signed 32-bit,
// signed 16-bit or unsigned 16-bit), and publishes a `PlaybackState`.
// A graph swap while playing continues the old graph and cross-fades only what the edit changed;
// a loop's return, a seek, a stop and a pause cross-fade what the graph would have played on from
// the place they leave into what follows (the loop's start, the new place, silence). A start from
// silence, the live signal heard while the transport stands, and the song's end (see stop_at_end)
// fade from the last frame written.
// It never allocates, locks, waits, logs or throws; an old processor goes back through the return
// ring and is freed on the control thread. Once the controller is gone every call writes silence.
//
// A fault in the graph (a plug-in that throws) ends the playback as a failed render does
// (`render_failed`, silence without a ramp); the faulted processor is not run again, so the
// failure stays until a graph swap brings a new one.
//
// When a stream closes, the callback holder may hand the whole renderer back through the state
// hand-back ring (capacity 1) so that it is destroyed on the closing thread, never on the audio
// thread.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/wait_clock.hpp"
#include "engine/metronome.hpp"
#include "engine/rings.hpp"
#include "engine/sample_convert.hpp"
#include "engine/transport_state.hpp"
#include "graph/processor.hpp"
#include "graph/reference_player.hpp"

namespace daw::engine {

inline constexpr std::size_t kSubBlockFrames = 256;
inline constexpr std::size_t kCommandRingCapacity = 64;
inline constexpr std::size_t kReturnRingCapacity = 8;
inline constexpr std::size_t kMaxMessagesPerCallback = 64;

using RetiredProcessor = std::unique_ptr<graph::RenderProcessor>;

struct CountInState {
    bool active = false;
    std::uint64_t elapsed = 0;
    std::uint64_t length = 0;
};

struct TransportRenderer {
    std::unique_ptr<graph::RenderProcessor> processor;  // of the current live graph
    bool processor_faulted = false;                     // it raised a fault: not run again
    PlaybackState state;                                // working state, published after every call
    graph::ReferenceFollower reference;
    CountInState count_in;
    Metronome metronome;
    RingConsumer<EngineMessage> commands;
    RingProducer<RetiredProcessor> retired;
    TripleWriter<PlaybackState> publisher;
    OutputStage output;  // channels (1 or 2) and the declick ramp
    std::array<float, kSubBlockFrames> work_left{};
    std::array<float, kSubBlockFrames> work_right{};
    // What the callback measures its own load with: the steady clock unless a test steps its own.
    core::WaitClock* clock = &core::steady_wait_clock();
    // After a locate or a start, playing holds its place (in silence) until the sources played
    // from their files have its frames decoded, so none of them starts late with a gap, and a
    // start until what a stop left sounding has run out (RenderProcessor::running_out); a disk or
    // a release slower than `stream_wait` plays on with whatever is there.
    std::chrono::nanoseconds stream_wait = std::chrono::milliseconds(250);
    core::WaitClock::time_point streams_awaited_since{};
    bool awaiting_streams = false;
    bool held_for_streams = false;
    // The frames held while a lead's pre-roll renders (RenderProcessor::prepare_jump): counted,
    // not timed, so that its length is the same however busy the machine; past `stream_wait`'s
    // worth of them (a swap in every call starts that pre-roll afresh) playing goes on.
    std::uint64_t frames_held = 0;
    // A jump (a loop's return, a seek, a stop, a pause) cross-fades what the place it leaves would
    // have played on, rendered at the jump, into what follows: the new place, or the silence or
    // live signal of a transport that stands. The next pair is where a jump's continuation is made
    // while an earlier one still fades (all sized to the smoothing when the transport is made).
    std::vector<float> jump_tail_left, jump_tail_right;
    std::vector<float> next_tail_left, next_tail_right;
    std::uint32_t jump_fade_length = 0;
    std::uint32_t jump_fade_done = 0;
    // What fades is what a stop or pause left, and the place has moved since (a stop, a seek while
    // standing): a start there does not take it up, it comes in from silence beside it.
    bool jump_tail_left_behind = false;
    // The continuation fading out leaves the live track out (RenderProcessor::part_live): what
    // follows plays on beside it at full level, the live track in it going on untouched, and
    // what the jump brings in fades in by itself.
    bool jump_fade_adds = false;
    // A swap whose new graph's output starts in silence (a latency longer than a gap put on the
    // master) waits here while the old graph plays on as if there were no edit, its output fading
    // out over the ramp instead of stopping at once; then the swap takes place at the next block.
    // A jump (stop, pause, seek) ends the wait; another swap waits behind it.
    GraphSwap pending_swap;
    std::uint32_t swap_fade_length = 0;
    std::uint32_t swap_fade_done = 0;
};

// One device buffer of `buffer.size()` interleaved samples. Instantiated for the four formats.
template <DeviceSample T>
void transport_audio_callback(TransportRenderer& renderer, std::span<T> buffer) noexcept;

// Applies one command at once, as the callback does for queued ones.
void apply_transport_command(TransportRenderer& renderer, const TransportCommand& command);

// The output stage for one frame written at `destination` (output.channels samples).
template <DeviceSample T>
inline void write_device_frames(TransportRenderer& renderer, T* destination, float left, float right) {
    write_device_frames(renderer.output, renderer.state, destination, left, right);
}

// The ring that carries a whole renderer back to the thread that closes the stream.
inline RingEnds<TransportRenderer> new_state_handback_ring() { return new_spsc_ring<TransportRenderer>(1); }

// Rings of the transport (capacities 64 and 8 in use).
inline RingEnds<EngineMessage> new_command_ring(std::size_t capacity) { return new_spsc_ring<EngineMessage>(capacity); }
inline RingEnds<RetiredProcessor> new_return_ring() { return new_spsc_ring<RetiredProcessor>(kReturnRingCapacity); }

// Whether the graph has monitored inputs or a live instrument, heard while the transport stands.
bool graph_has_live_section(const graph::RenderGraph& graph);

}  // namespace daw::engine
