#pragma once
// The shared audio block of one plug-in instance: a shared memory object and two events (request
// "r", done "d") through which one block of audio, its parameter points, notes, controllers,
// transport and side chain go to the host process, and the processed audio comes back. Outside
// processing, parameter changes go through a 256-slot ring in the same memory.
//
// Handshake: the client owns every client-written field while request_seq == done_seq; it
// publishes a block by a release store of request_seq + 1. The host reads request_seq with
// acquire and claims the block by a compare-and-swap of claim_seq to it before it reads anything
// of the block; it writes the output, status and statistics, then done_seq with release. A block
// the host has not claimed yet, after one it did claim, may be withdrawn by the client, which
// marks claim_seq with kWithdrawn and sets done_seq itself; its events then travel with the next
// block. All integers
// are little-endian (the only byte order this program runs on).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "graph/automation.hpp"
#include "graph/held_notes.hpp"
#include "platform/shared_memory.hpp"

namespace daw::plugin::block {

inline constexpr char kMagic[4] = {'P', 'V', 'C', 'P'};
inline constexpr std::uint32_t kLayoutVersion = 9;
inline constexpr std::uint32_t kChannels = 2;
inline constexpr std::uint32_t kMaxCapacity = 8192;
inline constexpr std::uint32_t kMaxEvents = 512;
inline constexpr std::uint32_t kRingSlots = 256;

// Byte offsets from the start of the mapping.
inline constexpr std::size_t kMagicAt = 0, kLayoutVersionAt = 4, kFrameCapacityAt = 8, kChannelsAt = 12;
inline constexpr std::size_t kRequestSeqAt = 16, kDoneSeqAt = 24, kBusyNanosAt = 32, kBlocksDoneAt = 40;
inline constexpr std::size_t kTransportPositionAt = 48, kTransportTempoAt = 56, kTransportPresentAt = 64;
inline constexpr std::size_t kSidechainPresentAt = 68, kBlockFramesAt = 72, kBlockFlagsAt = 76;
inline constexpr std::size_t kBlockStatusAt = 80, kQuitAt = 84, kStateDirtyAt = 88, kLatencyAt = 92;
inline constexpr std::size_t kParamEventCountAt = 96, kNoteEventCountAt = 100, kControllerEventCountAt = 104;
inline constexpr std::size_t kRingWriteAt = 108, kRingReadAt = 112, kLatencyAskedAt = 116;
inline constexpr std::size_t kParamRingAt = 120, kRingSlotSize = 16;
inline constexpr std::size_t kParamEventsAt = 4216, kParamEventSize = 16;
inline constexpr std::size_t kNoteEventsAt = 12408, kNoteEventSize = 12;
inline constexpr std::size_t kControllerEventsAt = 18552, kControllerEventSize = 12;
inline constexpr std::size_t kClaimSeqAt = 24696;
inline constexpr std::size_t kPlanesAt = 24704;
inline constexpr std::size_t kPlaneCount = 6;
static_assert(kLatencyAskedAt + 4 == kParamRingAt);
static_assert(kParamEventsAt == kParamRingAt + kRingSlots * kRingSlotSize);
static_assert(kNoteEventsAt == kParamEventsAt + kMaxEvents * kParamEventSize);
static_assert(kControllerEventsAt == kNoteEventsAt + kMaxEvents * kNoteEventSize);
static_assert(kClaimSeqAt == kControllerEventsAt + kMaxEvents * kControllerEventSize);
static_assert(kPlanesAt == kClaimSeqAt + 8);
// claim_seq of a block the client took back before the host claimed it.
inline constexpr std::uint64_t kWithdrawn = std::uint64_t{1} << 63;

inline constexpr std::uint32_t kFlagReset = 1, kFlagOffline = 2;
inline constexpr std::uint32_t kControllerPressure = 128, kControllerPitchBend = 129;

constexpr std::size_t mapping_size(std::uint32_t capacity) { return 24 * std::size_t{capacity} + kPlanesAt; }
constexpr std::size_t plane_at(std::uint32_t capacity, std::size_t plane) {
    return kPlanesAt + 4 * std::size_t{capacity} * plane;
}
constexpr std::uint32_t pack_note(std::uint8_t key, std::uint8_t channel, bool on) {
    return (key & 0x7Fu) | ((channel & 0x0Fu) << 8) | (on ? 1u << 16 : 0u);
}
constexpr std::uint32_t pack_controller(std::uint8_t number, std::uint8_t channel) {
    return number | ((channel & 0x0Fu) << 8);
}

// Field access on a mapped block, shared by both sides.
class View {
public:
    View() = default;
    View(std::byte* base, std::uint32_t capacity) : base_(base), capacity_(capacity) {}
    std::byte* base() const noexcept { return base_; }
    std::uint32_t capacity() const noexcept { return capacity_; }

    template <class T>
    T get(std::size_t at) const noexcept {
        T v;
        std::memcpy(&v, base_ + at, sizeof v);
        return v;
    }
    template <class T>
    void put(std::size_t at, T v) const noexcept {
        std::memcpy(base_ + at, &v, sizeof v);
    }
    // The words the two processes hand over with; aligned in the mapping.
    template <class T>
    std::atomic_ref<T> word(std::size_t at) const noexcept {
        return std::atomic_ref<T>(*reinterpret_cast<T*>(base_ + at));
    }
    float* plane(std::size_t index) const noexcept {
        return reinterpret_cast<float*>(base_ + plane_at(capacity_, index));
    }

private:
    std::byte* base_ = nullptr;
    std::uint32_t capacity_ = 0;
};

}  // namespace daw::plugin::block

namespace daw::plugin {

using SharedBlockError = platform::SharedObjectError;

// A new base name "/plovatek-plugin-" and 32 random lower-case hexadecimal digits.
std::string shared_object_name();

// The client's block: creates and owns the objects; shared by the client and every graph
// processor of the instance.
class SharedBlock {
public:
    // Creates base + "m" (24 × frames + 24704 zero bytes, identity fields written), base + "r"
    // and base + "d"; frames outside 1..=8192 fails with "block size must be 1..=8192 frames".
    static std::expected<std::shared_ptr<SharedBlock>, SharedBlockError> create(std::uint32_t frames);
    ~SharedBlock();

    const std::string& base_name() const noexcept { return name_; }
    std::uint32_t capacity() const noexcept { return view_.capacity(); }
    std::size_t mapped_size() const noexcept { return memory_.size(); }
    const block::View& view() const noexcept { return view_; }
    platform::SharedEvent& request_event() noexcept { return request_; }
    platform::SharedEvent& done_event() noexcept { return done_; }
    // Removes the names once the host has opened the objects (or never will).
    void unlink_names() noexcept;

    std::uint32_t latency() const noexcept { return view_.word<std::uint32_t>(block::kLatencyAt).load(std::memory_order_relaxed); }
    void request_quit() noexcept;
    // Parameter ring (single writer): false when the ring is full, or broken (ring_pending).
    bool push_param(std::uint32_t id, double value) noexcept;
    bool ring_empty() const noexcept;
    // The entries the host has yet to take, or none when the read index the host keeps says what
    // no ring of this size can hold (ahead of the writer, or more than the ring behind it): a host
    // that writes that is failing, and nothing it says of the ring can be waited on.
    std::optional<std::uint32_t> ring_pending() const noexcept;

    // The transport position of the block that last reset the instance, handed over: its voices
    // are what the blocks since struck. None before any, or when that block had no position.
    std::optional<std::uint64_t> struck_from() const noexcept {
        const std::uint64_t at = struck_from_.load(std::memory_order_acquire);
        if (at == kNotStruck) return std::nullopt;
        return at;
    }
    void mark_struck(std::optional<std::uint64_t> at) noexcept {
        struck_from_.store(at.value_or(kNotStruck), std::memory_order_release);
    }

    // The live notes the instance holds, as the audio thread gave them (a word per key and
    // channel, each read whole), and the controllers live input moved, each at its last value:
    // what an instance brought up beside it is given to hold them alike. Written by the audio
    // thread only; read by any.
    // A key let go while the channel's sustain pedal is down leaves its note held, let go; the
    // pedal's lift ends those. The pedal is kept apart from the other controllers.
    void hold_live_note(const graph::LiveNote& note) noexcept;
    void end_live_note(std::uint8_t channel, std::uint8_t key) noexcept;
    void hold_live_pedal(std::uint8_t channel, bool down) noexcept;
    void hold_live_control(const graph::LiveControl& control) noexcept;
    void forget_live_notes() noexcept;
    std::vector<graph::LiveNote> live_notes() const;
    std::optional<graph::LiveNote> live_note(std::uint8_t channel, std::uint8_t key) const noexcept;
    std::uint16_t live_pedals() const noexcept {
        return static_cast<std::uint16_t>(live_pedals_.load(std::memory_order_acquire));
    }
    std::vector<graph::LiveControl> live_controls() const;

private:
    static constexpr std::uint64_t kNotStruck = ~std::uint64_t{0};
    SharedBlock() = default;
    std::string name_;
    platform::SharedMemory memory_;
    platform::SharedEvent request_;
    platform::SharedEvent done_;
    block::View view_;
    bool linked_ = false;
    std::atomic<std::uint64_t> struck_from_{kNotStruck};
    static constexpr std::size_t kLiveControllers = 130;
    std::array<std::atomic<std::uint64_t>, 16 * 128> live_notes_{};
    std::array<std::atomic<std::uint64_t>, 16 * kLiveControllers> live_controls_{};
    std::atomic<std::uint32_t> live_pedals_{0};
    // The channels written since the last forget_live_notes, which clears only those.
    std::atomic<std::uint32_t> live_channels_{0};
    // The frame of the last note held, and how many were held at it before (audio thread only).
    std::uint64_t live_frame_ = ~std::uint64_t{0};
    std::uint32_t live_order_ = 0;
};
using SharedBlockPtr = std::shared_ptr<SharedBlock>;

enum class BlockOutcome { Done, Busy, TimedOut, Failed, TooLong, HostGone };

struct Transport {
    std::uint64_t position = 0;
    double tempo = 0.0;
};

// One block's input besides the audio. Events are taken when start <= offset < end; their offset
// in the block is offset - start.
struct BlockInput {
    std::span<const graph::ParamEvent> params;
    std::span<const graph::NoteEvent> notes;
    std::span<const graph::ControlEvent> controls;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::optional<Transport> transport;
    std::span<const float> sidechain_left;  // both empty: no side chain
    std::span<const float> sidechain_right;
    bool reset = false;
    bool offline = false;
};

// Runs one block through the host in place; never allocates. The caller's buffers keep the input
// on every outcome but Done.
BlockOutcome exchange_block(SharedBlock& block, std::span<float> left, std::span<float> right, const BlockInput& input,
                            std::chrono::nanoseconds timeout, std::atomic<bool>& alive) noexcept;
// exchange_block in two halves, so that several hosts work at once. post_block hands the block
// over and wakes the host (Done), or finds the host still working on the last one (Busy), or the
// block too long. A last block the host has not even claimed (it woke too late for it) is taken
// back when the host did claim the one before, and its events and reset go with this one: a late
// host goes straight to the block that is due instead of one whose answer nobody waits for any
// more. With `wake_host` false the caller wakes the host (request_event) itself. collect_block
// waits for the answer until `deadline` and copies the output into the buffers on Done; a host
// whose answer word names no block handed over is marked gone (`alive` cleared) as failing.
BlockOutcome post_block(SharedBlock& block, std::span<const float> left, std::span<const float> right,
                        const BlockInput& input, bool wake_host = true) noexcept;
BlockOutcome collect_block(SharedBlock& block, std::span<float> left, std::span<float> right,
                           std::chrono::steady_clock::time_point deadline, std::atomic<bool>& alive) noexcept;
// What a block's answer says of the plug-in's latency. A plug-in takes a new latency at a point of
// its stream and asks its host to restart it; the host reads the new value back only with the
// restart, later, between blocks, so the block in which it asked is the only word of where.
struct LatencyNote {
    // The plug-in asked within the block (or since the block before it), its latency then this.
    std::optional<std::uint32_t> asked_from;
    // The restart it asked for was done before the block: the latency published is its new one.
    bool served = false;
    // A restart was done since the block before (for an ask an earlier block told of).
    bool restarted = false;
};
// After collect_block's Done: the latency note of that block.
LatencyNote latency_note(const SharedBlock& block) noexcept;
// Whether the host has answered the last block handed over (never waits).
bool block_returned(const SharedBlock& block) noexcept;
// Whether the host has taken up the last block handed over, and so is awake for it.
bool block_claimed(const SharedBlock& block) noexcept;

// What the graph's processor keeps between blocks of one instance.
struct RunnerState {
    std::optional<Transport> transport;
    SharedBlockPtr block;
    std::shared_ptr<std::atomic<bool>> alive;
    std::shared_ptr<std::atomic<std::uint8_t>> in_flight;
    std::shared_ptr<std::atomic<std::uint64_t>> dropped;
    std::uint32_t failures = 0;
    std::uint32_t skips = 0;
    bool reset = true;
    bool offline = false;
    bool posted = false;  // a block is with the host, to be collected
};

// What an instrument's processor was given from live input (InsertProcessor::note_live), into
// its block's live notes; a block-less runner keeps none.
void note_live(RunnerState& state, const graph::NoteEvent& note, std::uint64_t frame) noexcept;
void pedal_live(RunnerState& state, std::uint8_t channel, bool down) noexcept;
void control_live(RunnerState& state, const graph::LiveControl& control) noexcept;

// One chunk through the host with the failure rules of a hosted insert: true when the output is
// in the buffers by `deadline`, false when the block was dropped (the buffers hold the input).
bool run_hosted_block(RunnerState& state, std::span<float> left, std::span<float> right, BlockInput input,
                      std::chrono::steady_clock::time_point deadline) noexcept;
// The same in two halves: post_hosted_block hands the chunk over (false: dropped at once, nothing
// to collect); collect_hosted_block takes the answer back by the deadline. A chunk is not handed
// over once the deadline has passed, so a late chain never leaves its host busy into the next
// callback.
bool post_hosted_block(RunnerState& state, std::span<const float> left, std::span<const float> right, BlockInput input,
                       std::chrono::steady_clock::time_point deadline) noexcept;
bool collect_hosted_block(RunnerState& state, std::span<float> left, std::span<float> right,
                          std::chrono::steady_clock::time_point deadline) noexcept;

// ---- the host's side --------------------------------------------------------------------------

struct BlockRequest {
    std::uint64_t sequence = 0;
    std::uint32_t frames = 0;
    std::uint32_t param_count = 0, note_count = 0, controller_count = 0;
    bool reset = false;
    bool offline = false;
};
struct RingEntry {
    std::uint32_t id = 0;
    double value = 0.0;
};
struct BlockNote {
    std::uint32_t frame = 0;
    std::uint8_t key = 0, channel = 0;
    bool on = false;
    float velocity = 0.0f;
};
struct BlockController {
    std::uint32_t frame = 0;
    std::uint32_t number = 0;
    std::uint8_t channel = 0;
    float value = 0.0f;
};
struct BlockParam {
    std::uint32_t frame = 0;
    std::uint32_t id = 0;
    double value = 0.0;
};

// The block as the host opened it; names are unlinked by the client.
class HostBlock {
public:
    // Texts: "shared block is too small", "shared block has an unknown layout", "shared block
    // size does not match its header", or the system's message.
    static std::expected<std::shared_ptr<HostBlock>, std::string> open(const std::string& base_name);

    std::uint32_t capacity() const noexcept { return view_.capacity(); }
    const block::View& view() const noexcept { return view_; }
    bool wait_request(std::optional<std::chrono::nanoseconds> timeout) noexcept { return request_.wait(timeout); }
    bool quit_requested() const noexcept;
    std::optional<RingEntry> next_ring_entry() noexcept;
    // Counts of ring entries taken so far and written so far (both wrap at 2^32).
    std::uint32_t ring_taken() const noexcept;
    std::uint32_t ring_written() const noexcept;
    std::optional<BlockRequest> take_request() noexcept;
    BlockParam param_event_at(std::uint32_t i) const noexcept;
    BlockNote note_event_at(std::uint32_t i) const noexcept;
    BlockController controller_event_at(std::uint32_t i) const noexcept;
    bool sidechain_present() const noexcept;
    std::optional<Transport> transport() const noexcept;
    void mark_state_dirty() noexcept;
    void set_latency(std::uint32_t frames) noexcept;
    void complete_request(std::uint64_t sequence, bool ok, const LatencyNote& latency = {}) noexcept;
    std::uint32_t latency() const noexcept {
        return view_.word<std::uint32_t>(block::kLatencyAt).load(std::memory_order_relaxed);
    }
    void request_quit() noexcept;
    // Wakes the audio thread to look at its own hand-offs (no flag changes).
    void wake_audio_thread() noexcept { request_.signal(); }

private:
    HostBlock() = default;
    platform::SharedMemory memory_;
    platform::SharedEvent request_;
    platform::SharedEvent done_;
    block::View view_;
    std::chrono::steady_clock::time_point clock_base_ = std::chrono::steady_clock::now();
    std::uint64_t started_ = 0;  // nanoseconds since clock_base_ + 1 of the pending block; 0 none
};

// Three MIDI bytes of a controller entry (pressure, pitch bend or control change).
std::array<std::uint8_t, 3> controller_to_midi(const BlockController& entry) noexcept;

}  // namespace daw::plugin
