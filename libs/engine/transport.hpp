#pragma once
// The control half of the transport. A control thread makes a transport for a live graph with
// `new_transport`, keeps the `TransportController` and moves the `TransportRenderer` into the
// device's audio callback (see transport_callback.hpp). Every operation here is non-blocking
// towards the callback: commands go through the command ring (64 messages) and take effect at the
// start of the next callback; the state comes back through a triple buffer. Processors the
// callback retired are freed here, at the next push, swap, stop or state read.
//
// One thread at a time uses a controller; share it between threads only behind a lock.
//
//     auto halves = new_transport(graph, 120.0, 2, std::nullopt, graph->sample_rate / 200);
//     // ... move halves->renderer into the stream's callback ...
//     push_transport_command(halves->controller, TransportCommand::play());
//     PlaybackState now = read_transport_state(halves->controller);
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/rings.hpp"
#include "engine/transport_callback.hpp"
#include "engine/transport_error.hpp"
#include "engine/transport_state.hpp"
#include "graph/render_graph.hpp"

namespace daw::engine {

struct TransportController {
    RingProducer<EngineMessage> commands;
    TripleReader<PlaybackState> state;
    RingConsumer<RetiredProcessor> retired;
    std::uint64_t end_frame = 0;         // what seeks and loops are checked against
    std::uint64_t graph_generation = 0;  // of the newest graph sent
    std::uint32_t sample_rate = 0;       // every swapped graph must have it
    graph::SharedRenderGraph graph;      // the newest graph sent: the next swap takes over from it
};

struct TransportHalves {
    TransportController controller;
    TransportRenderer renderer;
};

inline constexpr std::uint32_t kMaxSmoothingFrames = 65536;

// `smoothing`: declick ramp length in frames (5 ms at the graph rate for an output stream; see
// `declick_frames`). `channels`: 1 or 2. `duration`: overrides the graph's own length.
TransportResult<TransportHalves> new_transport(graph::SharedRenderGraph graph, double tempo, std::uint16_t channels,
                                               std::optional<std::uint64_t> duration, std::uint32_t smoothing);

// 5 ms of frames at `sample_rate` (1 below 200 Hz), at most 65536.
std::uint32_t declick_frames(std::uint32_t sample_rate);

// The tempo every command and swap is checked by: finite, above 0, at most 1000 BPM.
bool tempo_is_valid(double bpm);

TransportResult<void> push_transport_command(TransportController& controller, const TransportCommand& command);
// Builds the new graph's processor here, plans what it takes over from the current one, and
// queues it; returns the new graph generation.
TransportResult<std::uint64_t> swap_live_graph(TransportController& controller, graph::SharedRenderGraph graph,
                                               double tempo, std::optional<std::uint64_t> duration);
// The same in two parts, so that plug-ins can be got ready for the built processors before they
// go: prepare_graph_swap checks the graph and builds and plans the processors of the swaps it
// goes in as (see swap_live_graph's steps); queue_graph_swap queues them, the first timed for
// `at_frame` when given (see GraphSwap), and returns the new generation. Nothing else may reach
// the controller between the two.
struct PreparedSwap {
    graph::SharedRenderGraph graph;  // as it plays: its read-ahead held as while playing
    std::unique_ptr<graph::RenderProcessor> processor;
};
struct PreparedEdit {
    std::vector<PreparedSwap> steps;  // in order, never empty
    std::uint64_t end_frame = 0;
    double tempo = 120.0;
};
TransportResult<PreparedEdit> prepare_graph_swap(TransportController& controller, graph::SharedRenderGraph graph,
                                                 double tempo, std::optional<std::uint64_t> duration);
TransportResult<std::uint64_t> queue_graph_swap(TransportController& controller, PreparedEdit prepared,
                                                std::optional<std::uint64_t> at_frame = std::nullopt);
// Sends Stop and waits (sleeping 1 ms at a time) until the audio side has been seen stopped and
// silent for two callbacks and at least 20 ms; false when that did not happen within `timeout`.
bool stop_and_wait(TransportController& controller, std::chrono::steady_clock::duration timeout);
bool transport_is_connected(const TransportController& controller);
// The audio side has applied every command and graph swap queued so far.
bool transport_commands_taken(TransportController& controller);
PlaybackState read_transport_state(TransportController& controller);

// Ring operations of the controller.
std::optional<GraphSwap> push_graph_message(TransportController& controller, GraphSwap swap);
RetiredProcessor pop_return_ring(TransportController& controller);
// Frees up to 8 retired processors; returns how many.
std::size_t drain_return_ring(TransportController& controller);

}  // namespace daw::engine
