#pragma once
// A hosted plug-in played a fixed number of frames behind the live graph. Each callback hands
// the host the block it is given and plays what the host made of the frames `ahead` before, so a
// host has more than a whole block to answer instead of a share of the callback, and one that
// wakes late costs nothing while it answers within that slack: its blocks wait in a queue and go
// over together. The frames count as the insert's latency, which the graph's delay compensation
// lines up like a plug-in's own. Only what the host has not made by the time it is to be played
// is lost: those frames play what stands in for the plug-in, the insert's dry input at its time
// (an instrument's silence), and count as missed.
//
// The output never steps between the plug-in and what stands in: it is played a bridge's length
// later still, so a gap is seen coming and the output crossfades into it and out of it again.
// After a jump nothing stands in but silence, from which the plug-in's own output fades in when
// it comes late, until the plug-in has played on for twice the frames it runs behind: a track
// never plays its dry input in place of a plug-in that has not started or is still catching up.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "graph/node_processor.hpp"
#include "plugin/host_waker.hpp"
#include "plugin/shared_block.hpp"

namespace daw::plugin {

class PluginHostClient;

// The frames a live graph's hosted plug-ins run behind (those of tracks nobody plays in, whose
// player would hear the lag): 40 ms at 48 kHz, so that a host whose processor the machine stalls
// for that less a callback (builds beside, a virtual machine's neighbours, seen stopping one
// processor for 20 to 40 ms) misses nothing. With the bridge it is a session's block capacity;
// the queue goes to the host in pieces of half of it at most. What it costs such a track: a
// change of its plug-in's parameters is heard this much later, and its sources are read this
// much further ahead.
inline constexpr std::uint32_t kLiveAheadFrames = 1920;
// The crossfade between a plug-in's output and what stands in for it, and so the frames the
// output is played later than the slack: 2.7 ms at 48 kHz.
inline constexpr std::uint32_t kBridgeFrames = 128;

// Whether a host whose block holds `capacity` frames can play `ahead` frames behind: its output
// and the bridge fit one block (the queue goes over in pieces no longer than a block).
constexpr bool fits_behind(std::uint32_t ahead, std::uint32_t capacity) noexcept {
    return ahead > 0 && std::uint64_t{ahead} + kBridgeFrames <= capacity;
}

class AheadInsertProcessor final : public graph::InsertProcessor {
public:
    // `ahead` fits_behind the host's block capacity. The output is `delay()` frames behind the
    // input. `latency`, the plug-in's own: a host late with its answers is still given every
    // frame of the input of a plug-in that has one (see cover_missing).
    AheadInsertProcessor(const PluginHostClient& plugin, std::uint32_t ahead, std::uint32_t latency = 0);
    AheadInsertProcessor(RunnerState runner, std::uint32_t ahead, HostWaker& waker = HostWaker::shared(),
                         std::uint32_t latency = 0);
    ~AheadInsertProcessor() override;
    AheadInsertProcessor(const AheadInsertProcessor&) = delete;
    AheadInsertProcessor& operator=(const AheadInsertProcessor&) = delete;

    // A block of at most `ahead` frames; a longer one is missed whole and false. Frames the host
    // did not make count as missed, but the block is bridged over them and so true.
    bool process(std::span<float> left, std::span<float> right, std::span<const graph::ParamEvent> params,
                 std::span<const graph::NoteEvent> notes, std::span<const graph::ControlEvent> controls,
                 graph::Budget budget) noexcept override;
    // Drops what is queued or with the host: after a jump none of it is wanted.
    void request_reset() noexcept override {
        flush_owed_ = true;
        restart_owed_ = false;
        if (runner_.block) runner_.block->forget_live_notes();
    }
    void continue_without_reset() noexcept override;
    bool begin_stream_in_band() noexcept override;
    bool continue_from(graph::InsertProcessor& previous) noexcept override;
    // A successor of another kind takes the instance over (the track became the live one): a
    // block still with the host is left to it unanswered, for its first block to withdraw or
    // wait for, and this processor forgets it.
    void let_go() noexcept;
    void leave() noexcept override { let_go(); }
    bool shares_block_with(const RunnerState& runner) const noexcept { return runner_.block == runner.block; }
    bool settled() const noexcept override;
    // Drops what is queued and hands the host the reset at once, unless it is busy with a block
    // (the next processor's reset then ends the notes).
    void end_notes() noexcept override;
    void set_offline(bool) noexcept override {}
    void set_sidechain_input(std::span<const float> left, std::span<const float> right) noexcept override;
    void set_transport(std::uint64_t position, double tempo_bpm) noexcept override;
    void note_live(const graph::NoteEvent& note, std::uint64_t frame) noexcept override {
        plugin::note_live(runner_, note, frame);
    }
    void pedal_live(std::uint8_t channel, bool down) noexcept override { plugin::pedal_live(runner_, channel, down); }
    void control_live(const graph::LiveControl& control) noexcept override { plugin::control_live(runner_, control); }
    std::uint32_t delay() const noexcept { return ahead_ + kBridgeFrames; }
    // The frames of its own output a plug-in plays after a jump before its dry input may stand in.
    std::size_t steady_frames() const noexcept { return 2 * std::size_t{delay()}; }

private:
    struct Pipeline;
    // The room beyond twice the delay kept for the input of a plug-in with `latency` frames of
    // its own: after a jump the graph fills its whole latency and the slack at once.
    std::size_t kept_frames(std::uint32_t latency) const noexcept {
        return latency > 0 ? std::size_t{latency} + delay() : 0;
    }
    // `restarts`: the plug-in starts afresh while playing, with no fill before its output is heard.
    void flush(bool restarts = false) noexcept;
    // The frames of output a plug-in gives after its reset that the track would hear of what it
    // held rather than of its input (see Pipeline::hush).
    std::uint32_t held_after_reset(bool restarts) const noexcept;
    void enqueue(std::span<const float> left, std::span<const float> right, std::span<const graph::ParamEvent> params,
                 std::span<const graph::NoteEvent> notes, std::span<const graph::ControlEvent> controls,
                 std::size_t n) noexcept;
    bool take_answer(std::chrono::steady_clock::time_point deadline) noexcept;
    void catch_up(std::size_t n, std::chrono::steady_clock::time_point deadline) noexcept;
    void cover_missing(std::size_t n) noexcept;
    // Whether the call's `n` frames all come before the plug-in's first output after a jump.
    bool silent_until_first_output(std::size_t n) const noexcept;
    // What a block's answer told of the plug-in's latency (see LatencyNote).
    void note_latency(const LatencyNote& note) noexcept;
    // A new latency the plug-in asked for in its stream, once its host has read it back: what it
    // plays of what it held is hushed (see Pipeline::asked). `restarted`: its host restarted it,
    // so that a latency still as it was is the one it asked for.
    void follow_asked_latency(bool restarted = false) noexcept;
    bool play(std::span<float> left, std::span<float> right, std::size_t n) noexcept;
    void mark_gaps(std::size_t n) noexcept;
    void consume_queue(std::size_t k, bool sent) noexcept;
    // Hands the first `frames` of the queue (all by default) to the host.
    void hand_over(std::size_t frames = ~std::size_t{0}) noexcept;
    // The most a block handed over after a call of `n` frames holds: a long queue (after a jump
    // or a stall) goes in pieces, the first of them, due soonest, back soon; each piece at least
    // two calls' worth, so that a queue shrinks at any call length, and never more than the
    // host's block holds.
    std::size_t piece(std::size_t n) const noexcept;

    // Before the callback waits for the host: the waker may not have got to it yet.
    void make_sure_woken() noexcept;

    RunnerState runner_;
    DeferredWake wake_;
    std::uint32_t ahead_ = 0;
    std::uint32_t latency_ = 0;  // the plug-in's own, as the graph counts it
    std::unique_ptr<Pipeline> pipe_;
    bool flush_owed_ = false;
    bool restart_owed_ = false;  // the owed flush is a restart (its queue overflowed), not a jump
    std::optional<Transport> call_transport_;
    std::size_t sidechain_frames_ = 0;
    bool sidechain_pending_ = false;
};

}  // namespace daw::plugin
