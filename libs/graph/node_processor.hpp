#pragma once
// What the processing graph calls on the things it runs but does not own:
// - hosted plug-in inserts and instruments (`HostedInsert` and the per-insert `InsertProcessor`
//   it makes), implemented by the plug-in client;
// - the live links a playback graph carries: the live MIDI queues and the live input capture,
//   implemented by the live input side. The graph only reads and drains them.
// Every operation here may be called from the audio callback and must not allocate or lock
// there; an offline render may call them from a render worker. Only `InsertProcessor::process`
// may fail by throwing (a broken plug-in): that is a fault of the node, which the audio callback
// turns into a failed playback and an offline render into its error. Everything else is noexcept.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "graph/automation.hpp"
#include "graph/held_notes.hpp"

namespace daw::graph {

// Time a plug-in call may take. Live, one deadline covers the whole callback: every wait for a
// plug-in takes what is left of it, so plug-ins that stop answering cost the mix at most that
// share of the block between them, never a wait each. Offline, each call may take `per_call`.
struct Budget {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    std::chrono::nanoseconds per_call{std::chrono::seconds(10)};

    // The instant a call started at `now` must be done by.
    Clock::time_point due(Clock::time_point now) const noexcept { return deadline ? *deadline : now + per_call; }
    bool operator==(const Budget&) const = default;
};

// The budget of a live callback that started at `start` for a block of `frames` at `sample_rate`:
// the plug-ins' share of the block (three quarters; the rest is the mix's and the device's).
Budget live_budget(Budget::Clock::time_point start, std::uint64_t frames, std::uint32_t sample_rate) noexcept;
inline constexpr Budget kOfflineBudget{};

// What plug-in processors leave to the end of a live callback, once it has run all its blocks:
// the waking of the hosts they handed blocks to, so that a callback wakes once however many
// blocks it ran. Set once, off the audio thread, by the side that defers the work.
using CallbackEndHook = void (*)() noexcept;
void set_callback_end_hook(CallbackEndHook hook) noexcept;
// Audio thread, after a live callback's last block.
void end_live_callback() noexcept;

// One insert's or instrument's processor; used by one thread at a time.
class InsertProcessor {
public:
    virtual ~InsertProcessor() = default;
    // Runs the plug-in in place over the two equally long buffers. True only when every
    // frame was processed; false for a dropped block (the buffers may then be untouched).
    virtual bool process(std::span<float> left, std::span<float> right, std::span<const ParamEvent> params,
                         std::span<const NoteEvent> notes, std::span<const ControlEvent> controls,
                         Budget budget) = 0;
    // `process` in two halves, for a plug-in that works elsewhere (a host process): `post` hands
    // the block over without waiting, taking the events and the buffers' contents at the call,
    // so that other chains go on meanwhile; `collect` then brings the result into the buffers,
    // waiting at most until the budget's deadline, and answers as `process` does (on false the
    // buffers keep what they held). `post` is false when the processor cannot split the call:
    // the caller runs `process` instead. Each true `post` is followed by one `collect`.
    virtual bool post(std::span<const float> /*left*/, std::span<const float> /*right*/,
                      std::span<const ParamEvent> /*params*/, std::span<const NoteEvent> /*notes*/,
                      std::span<const ControlEvent> /*controls*/, const Budget& /*budget*/) noexcept {
        return false;
    }
    // Whether `collect` would return without waiting.
    virtual bool collect_ready() const noexcept { return true; }
    virtual bool collect(std::span<float> /*left*/, std::span<float> /*right*/, const Budget& /*budget*/) noexcept {
        return false;
    }
    // The next processed block resets the plug-in first.
    virtual void request_reset() noexcept = 0;
    // Clears a pending reset (a processor taken over from a replaced graph continues).
    virtual void continue_without_reset() noexcept = 0;
    // The next block starts a new stream while the old one's frames still in the pipeline play
    // out: the output goes on with them for the processor's delay, and from then on is what a
    // reset and a fill of that delay would give (the frames a jump fills a chain with). Only for a
    // processor that plays a fixed delay behind its input; false when it cannot (or one is
    // still under way), and nothing changed.
    virtual bool begin_stream_in_band() noexcept { return false; }
    // At a graph swap, on the audio thread: takes over what `previous`, the processor of the same
    // plug-in instance in the replaced graph, still holds of the stream (blocks it handed over and
    // has not played yet), so the swap leaves no gap. Never allocates. True when the plug-in's
    // pipeline plays on through this processor, its latency changed or not: what it gives next is
    // what `previous` would have given. False: it starts afresh, from its own pipeline's silence.
    virtual bool continue_from(InsertProcessor& /*previous*/) noexcept { return false; }
    // At a graph swap, on the audio thread, for a node that runs twice (HostedInsert::runs_twice):
    // becomes a copy of `running`, a processor of the same node that goes on beside this one, so
    // the two continue from the same state. Never allocates; false when it cannot.
    virtual bool copy_state_from(const InsertProcessor& /*running*/) noexcept { return false; }
    // Whether what it plays is the plug-in's own output at full level: a processor that works
    // elsewhere and was started afresh plays silence until its host's first frames come back.
    virtual bool settled() const noexcept { return true; }
    // Audio thread, as an instrument's processor is retired with its plug-in left out of the graph
    // that replaces it (removed, bypassed): hands the plug-in a block that ends every note it
    // holds and resets it, without waiting for the answer, whose output goes nowhere. A processor
    // that plays behind the graph is also given it when no block of its follows for a while (the
    // transport stopped, its track left the mix), and plays on afterwards.
    virtual void end_notes() noexcept {}
    // Audio thread, as the graph it plays in is replaced for good (it is not called again, but is
    // freed later, off this thread): a block it handed over and did not take back is left to the
    // host, and the instance to its next processor, now rather than when this one is freed.
    virtual void leave() noexcept {}
    virtual void set_offline(bool offline) noexcept = 0;
    // Side-chain input of the next `process` only.
    virtual void set_sidechain_input(std::span<const float> left, std::span<const float> right) noexcept = 0;
    // Timeline position of the next `process` call's first frame, and the tempo.
    virtual void set_transport(std::uint64_t position, double tempo_bpm) noexcept = 0;
    // An instrument's processor, on the audio thread: it was given `note` (a start or an end)
    // from live input at `frame`. One whose instance may have another brought up beside it
    // publishes what it holds; a reset forgets it.
    virtual void note_live(const NoteEvent& /*note*/, std::uint64_t /*frame*/) noexcept {}
    // The same for the sustain pedal of `channel` put down or lifted.
    virtual void pedal_live(std::uint8_t /*channel*/, bool /*down*/) noexcept {}
    // The same for any other controller.
    virtual void control_live(const LiveControl& /*control*/) noexcept {}
};

struct ParamInfo {
    double minimum = 0.0;
    double maximum = 1.0;
    bool stepped = false;
    bool operator==(const ParamInfo&) const = default;
};

// An instrument's instance started while playing in place of another (a host of its own) and
// run ahead of the swap, off the audio thread, over the notes that sound where it comes in, from
// `from` (where the earliest of them began, all silent before) up to `to` (the instrument's
// frame at its first block in the graph): it holds their voices as the replaced instance does.
// Written before the swap is queued, read at the swap; `ready` false when it was not run.
// It was also given, at their frames, the live notes the replaced instance held (`live`), the
// sustain pedals live input held down (a bit per channel), the graph sending their ends and lifts
// to whichever instrument holds them, and the other controllers live input moved there.
struct BroughtUp {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    bool ready = false;
    std::vector<LiveNote> live;
    std::uint16_t live_pedals = 0;
    std::vector<LiveControl> live_controls;
};

// The graph node of one hosted plug-in insert or instrument; shared and unchanged after creation.
class HostedInsert {
public:
    virtual ~HostedInsert() = default;
    virtual std::string debug_text() const { return "HostedInsert"; }
    // A new processor for the insert at `insert_index`; it starts with a reset pending.
    virtual std::unique_ptr<InsertProcessor> make_processor(std::size_t insert_index) const = 0;
    virtual std::optional<ParamInfo> parameter(std::uint32_t param_id) const = 0;
    // Reported latency in frames, as last known.
    virtual std::uint32_t latency() const = 0;
    // The frames of `latency` the node is played behind the graph by choice rather than by the
    // plug-in's own latency (a live graph's slack for a host process); a jump fills them in whole.
    virtual std::uint32_t played_behind() const noexcept { return 0; }
    // The nanoseconds the plug-in has spent processing so far, where it keeps such a counter.
    virtual std::optional<std::uint64_t> processing_nanos() const noexcept { return std::nullopt; }
    // What the node runs: nodes of two graphs with the same instance drive one plug-in.
    virtual const void* instance() const noexcept { return this; }
    // Whether two processors of the node can run at once, each on a state of its own (a plug-in
    // in this process), so that one can be a copy of the other (InsertProcessor::copy_state_from).
    // A plug-in in a host process is one instance: its processors take turns.
    virtual bool runs_twice() const noexcept { return false; }
    // Whether the processor of a later node of the same instance, its latency read back changed,
    // takes the running one's stream over (InsertProcessor::continue_from): the plug-in's pipeline
    // plays on, so what it gives next is what the running processor would have given.
    virtual bool keeps_stream() const noexcept { return false; }
    // An instance brought up to its place before a swap (see BroughtUp), if it is one.
    virtual const BroughtUp* brought_up() const noexcept { return nullptr; }
    // Where the instance was last reset, at a jump or as it was brought up, in the frames its
    // blocks are given: what it holds began there at the earliest. None where it is not known.
    virtual std::optional<std::uint64_t> struck_from() const noexcept { return std::nullopt; }
    // The note of `channel` and `key` the instance holds from live input, as its processors
    // published it (InsertProcessor::note_live); none where it holds none or keeps no such record.
    virtual std::optional<LiveNote> live_note(std::uint8_t /*channel*/, std::uint8_t /*key*/) const noexcept {
        return std::nullopt;
    }
};
using SharedHostedInsert = std::shared_ptr<const HostedInsert>;

// Live MIDI of a playback graph, drained by the live target track's instrument.
class LiveMidiLink {
public:
    virtual ~LiveMidiLink() = default;
    // Number of events ever pushed; a new processor starts reading here.
    virtual std::uint64_t live_written() const noexcept = 0;
    // Moves the queued events from `read_position` on into the lists (offset 0), stopping at a
    // full list; advances `read_position` past every consumed event.
    virtual void drain(std::uint64_t& read_position, NoteEventList& notes, ControlEventList& controls) noexcept = 0;
    virtual bool recording() const noexcept = 0;
    virtual void record_note(std::uint64_t position, const NoteEvent& event) noexcept = 0;
    virtual void record_control(std::uint64_t position, const ControlEvent& event) noexcept = 0;
};

// Live audio input of a playback graph.
class LiveInputLink {
public:
    virtual ~LiveInputLink() = default;
    // Fills both buffers (their length is the block's) with the next captured frames; records
    // them when `playing` and recording is armed.
    virtual void capture_block(bool playing, std::uint64_t position, std::span<float> left,
                               std::span<float> right) noexcept = 0;
    // Fills both buffers with the captured frames from `offset` past the next block's first on,
    // as far as they have arrived, zeros past them; takes and records nothing, so the next block
    // still gets them.
    virtual void peek_block(std::uint64_t offset, std::span<float> left, std::span<float> right) noexcept = 0;
    // The place moved on by `frames` whose input has not come in yet (a pause's fade played on
    // ahead of it): while recording, the next frames captured go into the take for them, playing
    // or not, so the take resumes where it left off.
    virtual void owe_recorded(std::uint64_t /*frames*/) noexcept {}
    virtual bool monitoring() const noexcept = 0;
    virtual std::uint32_t channels() const noexcept = 0;
};

}  // namespace daw::graph
