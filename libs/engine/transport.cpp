/*
 * Does the control thread's share of playback: it checks requests, builds graph processors and
 * queues both for the audio callback, which takes them in order. The controller's end_frame, graph
 * and graph_generation describe the newest graph queued, which may be ahead of what is heard, and
 * requests are judged by them. A graph edit is turned into one or more swaps, each planned against
 * the graph queued before it, and the controller changes when all of them are in the ring.
 * Replaced processors come back through a second ring, which most entry points drain first.
 */
#include "engine/transport.hpp"

#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include "graph/routing.hpp"

namespace daw::engine {
namespace {

constexpr const char* kTempoText = "playback tempo must be finite, > 0 and <= 1000 BPM";

TransportError invalid(const char* text) { return TransportError::invalid(text); }

// Judges a command by the controller's own end_frame, not the published state. A command queued
// behind a swap is applied after it, so the newest length is the right one. Kinds without a branch
// here pass unchecked.
bool check_command(const TransportController& c, const TransportCommand& command, TransportError& error) {
    if (const auto* seek = std::get_if<TransportCommand::Seek>(&command.value)) {
        // The end frame itself is allowed: a later play from there starts again at frame 0.
        if (seek->frame > c.end_frame) {
            error = invalid("seek is beyond the playback duration");
            return false;
        }
    } else if (const auto* loop = std::get_if<TransportCommand::SetLoop>(&command.value)) {
        // A missing range switches the loop off and always passes. With a duration of 48000,
        // 0..48000 is accepted, while 100..100 is refused as empty.
        if (loop->range && !(loop->range->loop_start < loop->range->loop_end && loop->range->loop_end <= c.end_frame)) {
            error = invalid("loop must satisfy 0 <= start < end <= duration");
            return false;
        }
    } else if (const auto* tempo = std::get_if<TransportCommand::SetTempo>(&command.value)) {
        if (!tempo_is_valid(tempo->bpm)) {
            error = invalid(kTempoText);
            return false;
        }
    }
    return true;
}

// The graphs to swap in before `graph` while playing: side-chain taps that go fade out first,
// while the plug-ins they fed still take a side input; plug-ins dropped from a chain that puts
// others in go next, where that keeps the plug-ins it keeps at their frames; tracks given their
// frames sooner past a gap then move by the excess; tracks given their frames sooner as their
// sound changes first grow as they sounded, then change; a master chain grown past a gap by
// several plug-ins goes in as the steps it is made of.
std::vector<graph::SharedRenderGraph> steps_before(const graph::RenderGraph& graph, const graph::RenderGraph& previous) {
    // These optionals own the intermediate graphs that the references below point into, so they
    // may be moved out only after master_steps has returned.
    std::optional<graph::SharedRenderGraph> untapped = graph::taps_out_before_changes(graph, previous);
    const graph::RenderGraph& first = untapped ? **untapped : previous;
    std::optional<graph::SharedRenderGraph> removed = graph::removals_before_additions(graph, first);
    const graph::RenderGraph& start = removed ? **removed : first;
    std::optional<graph::SharedRenderGraph> lead = graph::lead_before_growth(graph, start);
    const graph::RenderGraph& from = lead ? **lead : start;
    std::optional<graph::SharedRenderGraph> grown = graph::growth_before_changes(graph, from);
    std::vector<graph::SharedRenderGraph> graphs = graph::master_steps(grown ? **grown : graph, from);
    if (grown) graphs.push_back(std::move(*grown));
    // The inserts at the front run backwards to give the playing order: untapped, removed, lead,
    // the master steps, grown. The target graph is not in the list; prepare_swaps appends it.
    if (lead) graphs.insert(graphs.begin(), std::move(*lead));
    if (removed) graphs.insert(graphs.begin(), std::move(*removed));
    if (untapped) graphs.insert(graphs.begin(), std::move(*untapped));
    return graphs;
}

// The processors to swap in, in order, for `graph`, with the steps before it when the ring has
// room for them.
TransportResult<std::vector<PreparedSwap>> prepare_swaps(TransportController& c, graph::SharedRenderGraph graph) {
    const bool playing = c.graph && c.state.read().playing;
    std::vector<graph::SharedRenderGraph> graphs;
    if (playing) graphs = steps_before(*graph, *c.graph);
    // All steps or none: three steps need four free slots with the final graph, and with three
    // free only the final graph is sent. The callback only takes messages out, so the room counted
    // here cannot shrink before queueing unless this side pushes something else.
    if (graphs.size() + 1 > c.commands.free_slots()) graphs.clear();
    graphs.push_back(std::move(graph));
    std::vector<PreparedSwap> steps;
    const graph::RenderGraph* previous = c.graph.get();
    for (graph::SharedRenderGraph& g : graphs) {
        // While playing, a track whose compensation would shorten keeps its read-ahead instead, so
        // the tracks feeding one whose latency fell go on sample for sample.
        if (playing) g = graph::hold_read_ahead(std::move(g), *previous);
        // The callback never renders more than kSubBlockFrames at once. A failure here returns
        // before anything is queued and leaves the controller's graph as it was.
        auto processor = graph::prepare_processor(g, kSubBlockFrames);
        if (!processor) return std::unexpected(TransportError::render_error(processor.error()));
        // Swaps are applied in the order they are queued, so the processor this one replaces is
        // the one built for the graph sent before it.
        if (previous) (*processor)->plan_takeover(*previous);
        // Taken before g is moved from. The graph stays alive in steps, so the plain pointer holds
        // good for the next round.
        previous = g.get();
        steps.push_back({std::move(g), std::move(*processor)});
    }
    return steps;
}

}  // namespace

bool tempo_is_valid(double bpm) { return std::isfinite(bpm) && bpm > 0.0 && bpm <= 1000.0; }

std::uint32_t declick_frames(std::uint32_t sample_rate) {
    // The division would give 0, which means no ramp. At 48000 Hz the result is 240 frames, at
    // 44100 Hz 220, rounded down.
    if (sample_rate < 200) return 1;
    return std::min<std::uint32_t>(sample_rate / 200, kMaxSmoothingFrames);
}

TransportResult<TransportHalves> new_transport(graph::SharedRenderGraph graph, double tempo, std::uint16_t channels,
                                               std::optional<std::uint64_t> duration, std::uint32_t smoothing) {
    // Zero is accepted: the tail buffers stay empty and jumps have no continuation to fade.
    if (smoothing > kMaxSmoothingFrames) return std::unexpected(invalid("smoothing must be in 0..=65536 frames"));
    if (!tempo_is_valid(tempo)) return std::unexpected(invalid(kTempoText));
    if (channels != 1 && channels != 2) return std::unexpected(invalid("only mono/stereo device output is supported"));
    if (!graph) return std::unexpected(invalid("live graph is missing"));
    // An explicit duration of 0 is not replaced by the graph's length, so the next check refuses
    // it.
    const std::uint64_t frames = duration.value_or(graph::playback_end_frame(*graph));
    if (frames == 0) return std::unexpected(invalid("playback duration must be positive"));

    auto processor = graph::prepare_processor(graph, kSubBlockFrames);
    if (!processor) return std::unexpected(TransportError::render_error(processor.error()));

    auto commands = new_command_ring(kCommandRingCapacity);
    auto retired = new_return_ring();
    PlaybackState initial;
    initial.end_frame = frames;
    initial.tempo = tempo;
    initial.sample_rate = graph->sample_rate;
    initial.smoothing_frames = smoothing;
    auto published = new_triple_buffer(initial);

    // Each half gets the opposite ends of the same rings and state buffer. The graph is copied,
    // not moved, because it is read again below and the controller needs it as the base of the
    // first swap.
    TransportHalves halves{
        TransportController{std::move(commands.producer), std::move(published.reader), std::move(retired.consumer),
                            frames, 0, graph->sample_rate, graph},
        TransportRenderer{},
    };
    TransportRenderer& r = halves.renderer;
    r.processor = std::move(*processor);
    r.state = initial;
    r.reference = graph::new_reference_follower(graph->sample_rate);
    r.metronome = new_metronome(graph->beats_per_bar, graph->beat_unit);
    r.commands = std::move(commands.consumer);
    r.retired = std::move(retired.producer);
    r.publisher = std::move(published.writer);
    r.output.channels = channels;
    r.output.smoothing = smoothing;
    // Sized here so the callback need not allocate. It swaps the jump and next tails with each
    // other, so all four must have the same length.
    for (auto* tail : {&r.jump_tail_left, &r.jump_tail_right, &r.next_tail_left, &r.next_tail_right})
        tail->assign(smoothing, 0.0f);
    return halves;
}

std::size_t drain_return_ring(TransportController& c) {
    std::size_t released = 0;
    // The limit bounds the work of one call, as the callback may add processors while this runs.
    while (released < kReturnRingCapacity) {
        RetiredProcessor p = pop_return_ring(c);
        if (!p) break;
        p.reset();
        ++released;
    }
    return released;
}

// Null means the ring is empty; the callback sends back no null processors.
RetiredProcessor pop_return_ring(TransportController& c) {
    std::optional<RetiredProcessor> p = c.retired.pop();
    return p ? std::move(*p) : nullptr;
}

// A refused swap is handed back, so the caller still owns its processor; nullopt means it was
// queued.
std::optional<GraphSwap> push_graph_message(TransportController& c, GraphSwap swap) {
    std::optional<EngineMessage> refused = c.commands.push(EngineMessage(std::move(swap)));
    if (!refused) return std::nullopt;
    return std::move(std::get<GraphSwap>(*refused));
}

TransportResult<void> push_transport_command(TransportController& c, const TransportCommand& command) {
    // Draining also helps the queue move: the callback leaves a swap waiting while the return ring
    // is full.
    drain_return_ring(c);
    TransportError error;
    if (!check_command(c, command, error)) return std::unexpected(std::move(error));
    if (!transport_is_connected(c)) return std::unexpected(TransportError::disconnected());
    if (c.commands.is_full()) return std::unexpected(TransportError::queue_full());
    // push returns the message it refused, so a value here means failure.
    if (c.commands.push(EngineMessage(command))) return std::unexpected(TransportError::queue_full());
    return {};
}

TransportResult<PreparedEdit> prepare_graph_swap(TransportController& c, graph::SharedRenderGraph graph, double tempo,
                                                 std::optional<std::uint64_t> duration) {
    drain_return_ring(c);
    if (!graph) return std::unexpected(invalid("live graph is missing"));
    if (graph->sample_rate != c.sample_rate)
        return std::unexpected(invalid("live graph sample rate must match the open stream"));
    if (!tempo_is_valid(tempo)) return std::unexpected(invalid(kTempoText));
    if (duration && *duration == 0) return std::unexpected(invalid("explicit playback duration must be positive"));
    if (!transport_is_connected(c)) return std::unexpected(TransportError::disconnected());
    // Before the processor build, so that a full ring costs nothing.
    if (c.commands.is_full()) return std::unexpected(TransportError::queue_full());
    // queue_graph_swap adds one without a check, so the last value must be stopped here.
    if (c.graph_generation == std::numeric_limits<std::uint64_t>::max())
        return std::unexpected(invalid("graph generation overflow"));
    // Read before the graph is moved away. A graph with a length of 0 is accepted here, unlike in
    // new_transport; the callback then ignores play.
    const std::uint64_t frames = duration.value_or(graph::playback_end_frame(*graph));
    auto steps = prepare_swaps(c, std::move(graph));
    if (!steps) return std::unexpected(std::move(steps.error()));
    return PreparedEdit{std::move(*steps), frames, tempo};
}

TransportResult<std::uint64_t> queue_graph_swap(TransportController& c, PreparedEdit prepared,
                                                std::optional<std::uint64_t> at_frame) {
    // The steps before the last leave the generation as it is: the edit is there with the last.
    const std::uint64_t generation = c.graph_generation + 1;
    std::vector<PreparedSwap>& steps = prepared.steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Stays valid below, since only the processor is moved out of the step. The time signature
        // comes from each step's own graph.
        const graph::RenderGraph& g = *steps[i].graph;
        GraphSwap swap{std::move(steps[i].processor),
                       prepared.end_frame,
                       prepared.tempo,
                       i + 1 < steps.size() ? c.graph_generation : generation,
                       g.beats_per_bar,
                       g.beat_unit,
                       i == 0 ? at_frame : std::nullopt};
        // Not expected to fail after prepare_swaps counted the slots, provided nothing else was
        // pushed in between.
        if (push_graph_message(c, std::move(swap))) return std::unexpected(TransportError::queue_full());
    }
    // Updated only once every step is queued. The graph kept is the last step's, with its
    // read-ahead as held, because the next swap takes over from that one and not from the graph
    // the caller passed.
    c.end_frame = prepared.end_frame;
    c.graph_generation = generation;
    c.graph = std::move(steps.back().graph);
    return generation;
}

TransportResult<std::uint64_t> swap_live_graph(TransportController& c, graph::SharedRenderGraph graph, double tempo,
                                               std::optional<std::uint64_t> duration) {
    auto prepared = prepare_graph_swap(c, std::move(graph), tempo, duration);
    if (!prepared) return std::unexpected(prepared.error());
    return queue_graph_swap(c, std::move(*prepared));
}

bool transport_is_connected(const TransportController& c) { return c.commands.peer_connected(); }

bool transport_commands_taken(TransportController& c) { return c.commands.is_emptied(); }

PlaybackState read_transport_state(TransportController& c) {
    drain_return_ring(c);
    return c.state.read();
}

bool stop_and_wait(TransportController& c, std::chrono::steady_clock::duration timeout) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers both loops, getting the stop queued and seeing it take effect.
    const Clock::time_point deadline = Clock::now() + timeout;
    // Read before the stop is sent: a state published earlier still has this count and cannot pass
    // for the stopped one below.
    const std::uint64_t callbacks_before = read_transport_state(c).callbacks;

    for (;;) {
        auto pushed = push_transport_command(c, TransportCommand::stop());
        if (pushed) break;
        // Only a full ring is worth retrying, and each try drains the return ring, which can let a
        // waiting swap through.
        if (pushed.error().kind != TransportError::Kind::QueueFull) return false;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::optional<Clock::time_point> stopped_since;
    for (;;) {
        const PlaybackState s = read_transport_state(c);
        // Frame 0 tells a stop from a pause or a run to the end, and no transition frames left
        // means the fades have played out.
        const bool stopped =
            s.callbacks != callbacks_before && !s.playing && s.frame == 0 && s.transition_remaining_frames == 0;
        if (stopped) {
            const Clock::time_point now = Clock::now();
            if (!stopped_since) stopped_since = now;
            // Two buffers of 512 frames at 48000 Hz take 21.3 ms, so that is the wait; with 256
            // frames they take 10.7 ms and the 20 ms floor applies. A rate of 0 would divide by
            // zero and uses the floor directly.
            const double needed =
                s.sample_rate == 0 ? 0.02
                                   : std::max(2.0 * static_cast<double>(s.buffer_frames) / s.sample_rate, 0.02);
            if (std::chrono::duration<double>(now - *stopped_since).count() >= needed) return true;
        } else {
            // The stopped time must be unbroken, so any other reading starts it again.
            stopped_since.reset();
        }
        // Comes after the stopped test, so a wait completed right at the deadline still counts.
        if (!transport_is_connected(c) || Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace daw::engine
