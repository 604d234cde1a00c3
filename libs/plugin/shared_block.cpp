/*
 * Moves audio blocks, their events and parameter changes between the client process and a plug-in
 * host through one shared mapping and two wake-up events. The client fills the block and raises
 * the request number; the host claims that number, works, writes its status and raises the done
 * number, after which the client copies the sound out. Those atomic numbers order all the plain
 * reads and writes around them, so each must be stored last. Above this, the runner functions
 * decide per callback whether a block is handed over at all, and a table of atomic words remembers
 * the live notes and controllers.
 */
#include "plugin/shared_block.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

namespace daw::plugin {

using namespace block;

namespace {

// One base gives three names: 'm' for the memory, 'r' for the request event and 'd' for the done
// event. HostBlock::open appends the same letters, so the two sides must change together.
std::string name_of(const std::string& base, char suffix) { return base + suffix; }

}  // namespace

std::string shared_object_name() {
    // 128 random bits: a name that can be guessed could be made first by another user, who
    // would then share the block with the plug-in host (creation with O_EXCL only refuses it).
    std::array<unsigned char, 16> bytes{};
    // A call may give fewer bytes than asked or be interrupted, so a positive count alone advances
    // `done` and the remainder is asked for again.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + done, bytes.size() - done, 0);
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    std::string name = "/plovatek-plugin-";
    // Two digits with a leading zero for each byte (10 gives "0a"), so the name has a fixed length
    // of the prefix and 32 digits.
    for (unsigned char b : bytes) name += fmt::format("{:02x}", b);
    return name;
}

// ---- client -------------------------------------------------------------------------------------

std::expected<SharedBlockPtr, SharedBlockError> SharedBlock::create(std::uint32_t frames) {
    // Tested before anything is created, so a refused size leaves no named object behind.
    if (frames < 1 || frames > kMaxCapacity)
        return std::unexpected(SharedBlockError{SharedBlockError::Kind::InvalidInput, {}, "block size must be 1..=8192 frames"});
    std::shared_ptr<SharedBlock> b(new SharedBlock());
    b->name_ = shared_object_name();
    auto memory = platform::SharedMemory::create(name_of(b->name_, 'm'), mapping_size(frames));
    if (!memory) return std::unexpected(memory.error());
    b->memory_ = std::move(*memory);
    // From here the destructor would unlink all three names. The failure paths below therefore
    // remove by hand just the names made so far and clear the flag again, so that no name is
    // unlinked that this object did not create.
    b->linked_ = true;
    auto request = platform::SharedEvent::create(name_of(b->name_, 'r'));
    if (!request) {
        platform::SharedMemory::unlink(name_of(b->name_, 'm'));
        b->linked_ = false;
        return std::unexpected(request.error());
    }
    b->request_ = std::move(*request);
    auto done = platform::SharedEvent::create(name_of(b->name_, 'd'));
    if (!done) {
        platform::SharedMemory::unlink(name_of(b->name_, 'm'));
        platform::SharedEvent::unlink(name_of(b->name_, 'r'));
        b->linked_ = false;
        return std::unexpected(done.error());
    }
    b->done_ = std::move(*done);
    b->view_ = View(b->memory_.data(), frames);
    // HostBlock::open refuses the mapping unless the mark, layout version, channel count and
    // capacity fit, so the header is complete before the caller gets the block and can pass its
    // name on.
    std::memcpy(b->memory_.data() + kMagicAt, kMagic, 4);
    b->view_.put<std::uint32_t>(kLayoutVersionAt, kLayoutVersion);
    b->view_.put<std::uint32_t>(kFrameCapacityAt, frames);
    b->view_.put<std::uint32_t>(kChannelsAt, kChannels);
    return b;
}

SharedBlock::~SharedBlock() { unlink_names(); }

// The flag is cleared first, so an early call followed by the destructor removes the names once.
void SharedBlock::unlink_names() noexcept {
    if (!linked_) return;
    linked_ = false;
    platform::SharedMemory::unlink(name_ + 'm');
    platform::SharedEvent::unlink(name_ + 'r');
    platform::SharedEvent::unlink(name_ + 'd');
}

void SharedBlock::request_quit() noexcept {
    // Stored before the signal: a host woken by the event must already find the flag. The release
    // pairs with the acquire in quit_requested.
    view_.word<std::uint32_t>(kQuitAt).store(1, std::memory_order_release);
    request_.signal();
}

bool SharedBlock::push_param(std::uint32_t id, double value) noexcept {
    // The client is the one that moves the write index, so a relaxed load sees its own last value.
    // The read index needs acquire: it shows that the host has finished copying the slot that is
    // about to be reused.
    const auto write = view_.word<std::uint32_t>(kRingWriteAt).load(std::memory_order_relaxed);
    const auto read = view_.word<std::uint32_t>(kRingReadAt).load(std::memory_order_acquire);
    // Both indices run freely and wrap at 2^32, and unsigned subtraction survives that: write 5
    // and read 4294967295 give 6 waiting entries.
    if (write - read >= kRingSlots) return false;  // full, or read ahead of write (wrapped)
    // The low eight bits of the index pick the slot, so index 300 lands in slot 44.
    const std::size_t slot = kParamRingAt + kRingSlotSize * (write & 0xFFu);
    view_.put<std::uint32_t>(slot, id);
    view_.put<std::uint32_t>(slot + 4, 0);
    view_.put<double>(slot + 8, value);
    // The release store publishes the slot; moved above the three writes, it would let the host
    // read a half-written entry. The signal then wakes a host that is waiting.
    view_.word<std::uint32_t>(kRingWriteAt).store(write + 1, std::memory_order_release);
    request_.signal();
    return true;
}

std::optional<std::uint32_t> SharedBlock::ring_pending() const noexcept {
    // The two indices are only seen together while the write index holds still: a change pushed
    // from another thread, and taken by the host, between the two loads would look like a broken
    // ring in either order.
    const auto write_at = view_.word<std::uint32_t>(kRingWriteAt);
    const auto read_at = view_.word<std::uint32_t>(kRingReadAt);
    // Bounded, so a steady stream of pushes cannot hold the caller here.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const auto write = write_at.load(std::memory_order_acquire);
        const auto read = read_at.load(std::memory_order_acquire);
        // The write index is read a second time: if it has moved, the two values do not belong
        // together and the turn is repeated.
        if (write_at.load(std::memory_order_acquire) != write) continue;
        // An exactly full ring is still valid. Beyond that the indices are broken: write 9 with
        // read 10 gives 4294967295, and the caller gets nothing instead of a count.
        if (write - read > kRingSlots) return std::nullopt;
        return write - read;
    }
    // Changing all the while: someone is still pushing, and the host taking.
    return kRingSlots;
}

// Equal indices mean the host has taken each pushed change out of the ring, not that the plug-in
// has applied it: next_ring_entry moves the read index as soon as the entry is copied.
bool SharedBlock::ring_empty() const noexcept {
    return view_.word<std::uint32_t>(kRingWriteAt).load(std::memory_order_relaxed) ==
           view_.word<std::uint32_t>(kRingReadAt).load(std::memory_order_acquire);
}

namespace {

// NaN is tested on its own because std::clamp compares, and with NaN both comparisons fail and it
// would pass through to the host.
float unit(float v) noexcept { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// Writes the events whose offset lies in [in.start, in.end) behind the `first` entries already in
// the table, and returns the new total. Offsets become relative to the block: with start 64, an
// event at 70 is written at 6.
template <class Event, class Write>
std::uint32_t fill_events(std::span<const Event> events, const BlockInput& in, std::uint32_t frames, std::uint32_t first,
                          Write&& write) noexcept {
    std::uint32_t count = first;
    for (const auto& e : events) {
        // A full table drops the remaining events of this kind; the block itself still goes out.
        if (count == kMaxEvents) break;
        if (e.offset < in.start || e.offset >= in.end) continue;
        // The range may be longer than the audio: with start 0, end 512 and 256 frames, an event
        // at 300 is placed at 256, the end of the block.
        write(count, std::min(e.offset - in.start, frames), e);
        ++count;
    }
    return count;
}

// What a withdrawn block leaves for the next one: its events, moved to the start of the block.
struct Carried {
    // The counts are also where the next block's own events start in each table, so carried events
    // stay in place and come first.
    std::uint32_t params = 0, notes = 0, controls = 0;
    bool reset = false;
};

// Takes back the unanswered block `seq` when the host has not claimed it but did claim the block
// before it: a host that has never served a block, or that left the last one taken back
// unclaimed too, is stuck, and finds its blocks busy rather than costing a wait every callback.
std::optional<Carried> withdraw(const View& v, std::uint64_t seq) noexcept {
    auto claim = v.word<std::uint64_t>(kClaimSeqAt);
    std::uint64_t seen = claim.load(std::memory_order_acquire);
    // Say the host claimed 7 and block 8 is unanswered: 7 + 1 is 8, so 8 can be taken back and the
    // claim becomes 8 with the withdrawn bit. If 9 then goes unclaimed too, that marked value plus
    // one is not 9, and the client gets Busy.
    if (seen == 0 || seen + 1 != seq) return std::nullopt;
    // This exchange races with the one in take_request, and whichever succeeds owns the block.
    // After a failure here the host is reading the tables and they must not be touched.
    if (!claim.compare_exchange_strong(seen, seq | kWithdrawn, std::memory_order_acq_rel)) return std::nullopt;
    // The counts lie in memory the host can write as well, so they are clamped again before they
    // bound the loops below.
    Carried c{std::min(v.get<std::uint32_t>(kParamEventCountAt), kMaxEvents),
              std::min(v.get<std::uint32_t>(kNoteEventCountAt), kMaxEvents),
              std::min(v.get<std::uint32_t>(kControllerEventCountAt), kMaxEvents),
              (v.get<std::uint32_t>(kBlockFlagsAt) & kFlagReset) != 0};
    // Only the time field at the start of each entry is rewritten; parameter, key and value stay
    // as they were. Their block has passed, so they take effect at frame 0 of the next one.
    for (std::uint32_t i = 0; i < c.params; ++i) v.put<std::uint32_t>(kParamEventsAt + kParamEventSize * i, 0);
    for (std::uint32_t i = 0; i < c.notes; ++i) v.put<std::uint32_t>(kNoteEventsAt + kNoteEventSize * i, 0);
    for (std::uint32_t i = 0; i < c.controls; ++i) v.put<std::uint32_t>(kControllerEventsAt + kControllerEventSize * i, 0);
    // Marks the block as answered, because collect_block and take_request expect the done number
    // to trail a new request by exactly one.
    v.word<std::uint64_t>(kDoneSeqAt).store(seq, std::memory_order_release);
    return c;
}

}  // namespace

namespace {

// One live note in a word, its slot telling its key and channel: whether the slot holds one (bit
// 63), its place among the notes struck in the same block (52-62), the velocity in 127ths
// (45-51), whether it was let go (44) and the frame (0-43: over ten years at 48 kHz). A
// one-voice instrument plays the last of a chord struck at once: the order is kept.
constexpr std::uint64_t kLiveHeld = std::uint64_t{1} << 63;
constexpr std::uint64_t kLiveLetGo = std::uint64_t{1} << 44;
constexpr std::uint64_t kLiveFrameMask = kLiveLetGo - 1;
// Eleven bits hold places 0 to 2047; a later place in the same block wraps around.
constexpr std::uint64_t kLiveOrderMask = 0x7FF;

// Packs a note so that one atomic store replaces it whole and a reader cannot see half of it.
// Velocity is rounded, so 0.5 becomes 64 and reads back as 64/127.
std::uint64_t live_note_word(const graph::LiveNote& n, std::uint32_t order) noexcept {
    // Written as comparisons so that NaN, which fails them, ends as 0 before the conversion to an
    // integer. The clamp on the frame below keeps a huge frame out of the let-go bit.
    const float v = n.velocity > 0.0f ? (n.velocity < 1.0f ? n.velocity : 1.0f) : 0.0f;
    const auto velocity = static_cast<std::uint64_t>(std::lround(v * 127.0f));
    return kLiveHeld | (order & kLiveOrderMask) << 52 | velocity << 45 | (n.let_go ? kLiveLetGo : 0) |
           std::min(n.frame, kLiveFrameMask);
}

// Notes come in the order struck: by frame, then by their place in the block.
std::uint64_t live_note_order(std::uint64_t word) noexcept { return (word & kLiveFrameMask) << 11 | (word >> 52 & kLiveOrderMask); }

// 128 keys per channel: channel 2, key 60 is slot 2 * 128 + 60 = 316. The masks keep any argument
// inside the 2048 slots.
std::size_t live_note_slot(std::uint8_t channel, std::uint8_t key) noexcept {
    return (std::size_t{channel} & 15) << 7 | (key & 0x7Fu);
}

// The held note a slot's word tells of.
graph::LiveNote live_note_of(std::uint64_t word, std::size_t slot) noexcept {
    // Undoes live_note_word; key and channel come from the slot number, since the word does not
    // hold them.
    return {word & kLiveFrameMask, static_cast<float>((word >> 45) & 0x7F) / 127.0f, static_cast<std::uint8_t>(slot & 127),
            static_cast<std::uint8_t>((slot >> 7) & 15), (word & kLiveLetGo) != 0};
}

// One live controller in a word: whether it was given (bit 63), its value in 65535ths (44-59:
// a 14-bit bend comes back whole) and the frame (0-43).
constexpr std::uint64_t kControlScale = 65535;

std::uint64_t live_control_word(const graph::LiveControl& c) noexcept {
    // NaN becomes 0 here as well. A value of 0.5 is stored as 32768, the rounded 32767.5.
    const float v = c.value > 0.0f ? (c.value < 1.0f ? c.value : 1.0f) : 0.0f;
    return kLiveHeld | static_cast<std::uint64_t>(std::lround(v * static_cast<float>(kControlScale))) << 44 |
           std::min(c.frame, kLiveFrameMask);
}

}  // namespace

void SharedBlock::hold_live_note(const graph::LiveNote& note) noexcept {
    // Marks the channel as used, which is what lets forget_live_notes pass over the others. Load
    // and store are separate steps, and the order counter below is shared by all notes, so these
    // updates need a single writing thread at a time.
    live_channels_.store(live_channels_.load(std::memory_order_relaxed) | 1u << (note.channel & 15), std::memory_order_relaxed);
    // Notes with the same frame count upwards: after an earlier note at another frame, a chord of
    // three at 4800 gets places 0, 1 and 2. A new frame starts at 0 again.
    live_order_ = note.frame == live_frame_ ? live_order_ + 1 : 0;
    live_frame_ = note.frame;
    live_notes_[live_note_slot(note.channel, note.key)].store(live_note_word(note, live_order_), std::memory_order_release);
}

// With the channel's pedal down the note still sounds, so it stays in the table marked as let go
// until hold_live_pedal lifts the pedal. Otherwise its slot is emptied.
void SharedBlock::end_live_note(std::uint8_t channel, std::uint8_t key) noexcept {
    const bool pedalled = (live_pedals_.load(std::memory_order_relaxed) >> (channel & 15) & 1) != 0;
    auto& slot = live_notes_[live_note_slot(channel, key)];
    const std::uint64_t word = slot.load(std::memory_order_relaxed);
    // The end of a note that is not held changes nothing; without this test a pedalled channel
    // would gain a let-go mark in an empty slot.
    if ((word & kLiveHeld) != 0) slot.store(pedalled ? word | kLiveLetGo : 0, std::memory_order_release);
}

void SharedBlock::hold_live_pedal(std::uint8_t channel, bool down) noexcept {
    const std::uint32_t bit = std::uint32_t{1} << (channel & 15);
    const std::uint32_t pedals = live_pedals_.load(std::memory_order_relaxed);
    live_pedals_.store(down ? pedals | bit : pedals & ~bit, std::memory_order_release);
    if (down) return;
    // Lifting the pedal ends the notes whose keys are already up, while keys still down keep
    // theirs. For channel 1 the loop covers slots 128 to 255.
    for (std::size_t i = live_note_slot(channel, 0); i < live_note_slot(channel, 127) + 1; ++i) {
        const std::uint64_t word = live_notes_[i].load(std::memory_order_relaxed);
        if ((word & kLiveHeld) != 0 && (word & kLiveLetGo) != 0) live_notes_[i].store(0, std::memory_order_release);
    }
}

void SharedBlock::hold_live_control(const graph::LiveControl& control) noexcept {
    // The sustain pedal is kept as a bit in live_pedals_ and handled by hold_live_pedal; numbers
    // past the table have no slot and are dropped.
    if (control.controller == graph::kSustainPedal || control.controller >= kLiveControllers) return;
    live_channels_.store(live_channels_.load(std::memory_order_relaxed) | 1u << (control.channel & 15),
                         std::memory_order_relaxed);
    // One row of kLiveControllers per channel, so a newer value replaces the older one of the same
    // controller.
    live_controls_[(control.channel & 15u) * kLiveControllers + control.controller].store(live_control_word(control),
                                                                                          std::memory_order_release);
}

void SharedBlock::forget_live_notes() noexcept {
    live_pedals_.store(0, std::memory_order_release);
    // Reads and clears the channel marks in one step, and the sweep below then touches just the
    // rows of channels that were used.
    const std::uint32_t channels = live_channels_.exchange(0, std::memory_order_relaxed);
    for (std::size_t channel = 0; channel < 16; ++channel) {
        if ((channels >> channel & 1) == 0) continue;
        for (std::size_t key = 0; key < 128; ++key) live_notes_[channel << 7 | key].store(0, std::memory_order_release);
        for (std::size_t c = 0; c < kLiveControllers; ++c)
            live_controls_[channel * kLiveControllers + c].store(0, std::memory_order_release);
    }
}

// Each word is read whole, but the slots are read one after another: notes struck or ended
// meanwhile may or may not appear in the result.
std::vector<graph::LiveNote> SharedBlock::live_notes() const {
    std::vector<std::pair<std::uint64_t, graph::LiveNote>> held;
    for (std::size_t i = 0; i < live_notes_.size(); ++i) {
        const std::uint64_t word = live_notes_[i].load(std::memory_order_acquire);
        if ((word & kLiveHeld) == 0) continue;
        held.push_back({live_note_order(word), live_note_of(word, i)});
    }
    // Slots stand in channel and key order, so sorting by frame and then by place brings back the
    // order in which the notes were struck.
    std::sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<graph::LiveNote> out;
    out.reserve(held.size());
    for (const auto& [order, note] : held) out.push_back(note);
    return out;
}

// Also returns a note whose key is up but which the pedal still holds; its let_go field tells the
// two apart.
std::optional<graph::LiveNote> SharedBlock::live_note(std::uint8_t channel, std::uint8_t key) const noexcept {
    const std::size_t slot = live_note_slot(channel, key);
    const std::uint64_t word = live_notes_[slot].load(std::memory_order_acquire);
    if ((word & kLiveHeld) == 0) return std::nullopt;
    return live_note_of(word, slot);
}

std::vector<graph::LiveControl> SharedBlock::live_controls() const {
    std::vector<graph::LiveControl> out;
    for (std::size_t i = 0; i < live_controls_.size(); ++i) {
        const std::uint64_t word = live_controls_[i].load(std::memory_order_acquire);
        if ((word & kLiveHeld) == 0) continue;
        // The slot number gives channel and controller back by division and remainder, the reverse
        // of the index used in hold_live_control.
        out.push_back({word & kLiveFrameMask, static_cast<float>((word >> 44) & 0xFFFF) / static_cast<float>(kControlScale),
                       static_cast<std::uint8_t>(i / kLiveControllers), static_cast<std::uint8_t>(i % kLiveControllers)});
    }
    // Stable, so controllers given at the same frame stay in channel and number order.
    std::stable_sort(out.begin(), out.end(),
                     [](const graph::LiveControl& a, const graph::LiveControl& b) { return a.frame < b.frame; });
    return out;
}

void note_live(RunnerState& state, const graph::NoteEvent& note, std::uint64_t frame) noexcept {
    if (!state.block) return;
    // Kind 1 strikes a note and any other kind ends it. `frame` is kept as the time of the strike;
    // an end does not need it.
    if (note.kind == 1)
        state.block->hold_live_note({frame, note.velocity, note.key, note.channel});
    else
        state.block->end_live_note(note.channel, note.key);
}

void pedal_live(RunnerState& state, std::uint8_t channel, bool down) noexcept {
    if (state.block) state.block->hold_live_pedal(channel, down);
}

void control_live(RunnerState& state, const graph::LiveControl& control) noexcept {
    if (state.block) state.block->hold_live_control(control);
}

// Writes one block into the mapping and returns without waiting. Done here means handed over, not
// processed: the result comes from collect_block. TooLong and Busy leave the shared block as it
// was.
BlockOutcome post_block(SharedBlock& b, std::span<const float> left, std::span<const float> right,
                        const BlockInput& in, bool wake_host) noexcept {
    const View& v = b.view();
    const std::uint32_t capacity = v.capacity();
    // The shorter side counts. Empty spans are valid and give a block of 0 frames that still
    // carries its flags, which is how a switch of mode reaches the host without audio.
    const std::size_t n = std::min(left.size(), right.size());
    if (n > capacity) return BlockOutcome::TooLong;
    const auto frames = static_cast<std::uint32_t>(n);
    // The client is the one that advances the request number, so its own last value needs no
    // ordering.
    const std::uint64_t seq = v.word<std::uint64_t>(kRequestSeqAt).load(std::memory_order_relaxed);
    Carried carried;
    // An earlier block is still unanswered. Either it is taken back and its events join this
    // block, or nothing may be written because the host could be using the tables.
    if (v.word<std::uint64_t>(kDoneSeqAt).load(std::memory_order_acquire) != seq) {
        const auto taken = withdraw(v, seq);
        if (!taken) return BlockOutcome::Busy;
        carried = *taken;
    }

    if (in.transport) {
        v.put<std::uint64_t>(kTransportPositionAt, in.transport->position);
        v.put<double>(kTransportTempoAt, in.transport->tempo);
        v.put<std::uint32_t>(kTransportPresentAt, 1);
    } else {
        // Position and tempo of an earlier block stay in memory, and this zero keeps the host from
        // reading them.
        v.put<std::uint32_t>(kTransportPresentAt, 0);
    }
    if (!in.sidechain_left.empty() || !in.sidechain_right.empty()) {
        // The sidechain may be longer than the block itself, so the capacity bounds the copy to
        // its plane.
        const std::size_t sc = std::min({in.sidechain_left.size(), in.sidechain_right.size(), std::size_t{capacity}});
        std::copy_n(in.sidechain_left.data(), sc, v.plane(4));
        std::copy_n(in.sidechain_right.data(), sc, v.plane(5));
        v.put<std::uint32_t>(kSidechainPresentAt, 1);
    } else {
        v.put<std::uint32_t>(kSidechainPresentAt, 0);
    }
    // Planes 0 and 1 carry the input, 2 and 3 the host's output, 4 and 5 the sidechain.
    std::copy_n(left.data(), n, v.plane(0));
    std::copy_n(right.data(), n, v.plane(1));

    // Starting at the carried count puts new events behind those of a block taken back; the
    // returned total covers both.
    const auto params = fill_events(in.params, in, frames, carried.params, [&](std::uint32_t i, std::uint32_t at,
                                                                             const graph::ParamEvent& e) {
        const std::size_t p = kParamEventsAt + kParamEventSize * i;
        v.put<std::uint32_t>(p, at);
        v.put<std::uint32_t>(p + 4, e.param);
        v.put<double>(p + 8, e.value);
    });
    const auto notes = fill_events(in.notes, in, frames, carried.notes, [&](std::uint32_t i, std::uint32_t at,
                                                                             const graph::NoteEvent& e) {
        const std::size_t p = kNoteEventsAt + kNoteEventSize * i;
        v.put<std::uint32_t>(p, at);
        v.put<std::uint32_t>(p + 4, pack_note(e.key, e.channel, e.kind == 1));
        v.put<float>(p + 8, unit(e.velocity));
    });
    const auto controls = fill_events(in.controls, in, frames, carried.controls, [&](std::uint32_t i, std::uint32_t at,
                                                                             const graph::ControlEvent& e) {
        const std::size_t p = kControllerEventsAt + kControllerEventSize * i;
        v.put<std::uint32_t>(p, at);
        v.put<std::uint32_t>(p + 4, pack_controller(e.controller, e.channel));
        v.put<float>(p + 8, unit(e.value));
    });
    v.put<std::uint32_t>(kParamEventCountAt, params);
    v.put<std::uint32_t>(kNoteEventCountAt, notes);
    v.put<std::uint32_t>(kControllerEventCountAt, controls);
    v.put<std::uint32_t>(kBlockFramesAt, frames);
    // A reset from a block taken back is kept, or the plug-in would miss it. The offline flag
    // comes from this call alone, since each block states its own mode.
    v.put<std::uint32_t>(kBlockFlagsAt, (in.reset || carried.reset ? kFlagReset : 0u) | (in.offline ? kFlagOffline : 0u));

    // A reset carried on from a block taken back keeps the place that block had.
    if (in.reset) b.mark_struck(in.transport ? std::optional{in.transport->position} : std::nullopt);
    // Publishes everything written above: take_request loads this number with acquire. A field
    // written after this line could be read by the host before it is set.
    v.word<std::uint64_t>(kRequestSeqAt).store(seq + 1, std::memory_order_release);
    // Without wake_host the block is published but nobody is woken, which leaves the signal to the
    // caller.
    if (wake_host) b.request_event().signal();
    return BlockOutcome::Done;
}

// Returned says nothing about success; collect_block reads the status.
bool block_returned(const SharedBlock& b) noexcept {
    const View& v = b.view();
    return v.word<std::uint64_t>(kDoneSeqAt).load(std::memory_order_acquire) ==
           v.word<std::uint64_t>(kRequestSeqAt).load(std::memory_order_relaxed);
}

// True once the host owns the latest block, from when post_block can no longer take it back. A
// withdrawn block does not count, because its claim carries an extra bit.
bool block_claimed(const SharedBlock& b) noexcept {
    const View& v = b.view();
    return v.word<std::uint64_t>(kClaimSeqAt).load(std::memory_order_acquire) ==
           v.word<std::uint64_t>(kRequestSeqAt).load(std::memory_order_relaxed);
}

// Waits for the block handed over last and copies its output. On every outcome but Done the two
// spans are left untouched, so a caller that passed its input there still has it.
BlockOutcome collect_block(SharedBlock& b, std::span<float> left, std::span<float> right,
                           std::chrono::steady_clock::time_point deadline, std::atomic<bool>& alive) noexcept {
    using Clock = std::chrono::steady_clock;
    const View& v = b.view();
    const std::uint64_t seq = v.word<std::uint64_t>(kRequestSeqAt).load(std::memory_order_relaxed);
    // One reading of the answer's number per turn: read twice, an answer landing between the two
    // readings would look like one for a block never handed over.
    for (std::uint64_t done; (done = v.word<std::uint64_t>(kDoneSeqAt).load(std::memory_order_acquire)) != seq;) {
        // Only the block before stays answered while the host works on this one: any other answer
        // is one no block was handed over for, from a host that is failing.
        if (done + 1 != seq) {
            // The flag is shared with the other users of this host, so they stop as well.
            alive.store(false, std::memory_order_release);
            return BlockOutcome::HostGone;
        }
        const auto now = Clock::now();
        // Tested after the done number, so an answer that is already there is collected even when
        // the deadline has passed.
        if (now >= deadline) return BlockOutcome::TimedOut;
        if (!alive.load(std::memory_order_acquire)) return BlockOutcome::HostGone;
        // Woken by the host's answer; the slice bounds how late a host that died is noticed.
        b.done_event().wait_until(std::min<Clock::time_point>(deadline, now + std::chrono::milliseconds(20)));
    }
    // Status, frame count and output are plain memory; the acquire load that ended the loop makes
    // them visible here.
    if (v.get<std::uint32_t>(kBlockStatusAt) != 0) return BlockOutcome::Failed;
    const std::size_t n = std::min({left.size(), right.size(), std::size_t{v.get<std::uint32_t>(kBlockFramesAt)}});
    std::copy_n(v.plane(2), n, left.data());
    std::copy_n(v.plane(3), n, right.data());
    return BlockOutcome::Done;
}

namespace {
// The low 30 bits hold asked_from plus one, so that 0 can mean none: a stored 1 reads back as
// frame 0.
constexpr std::uint32_t kRestarted = 1u << 31, kServed = 1u << 30, kAskedMask = kServed - 1;
}  // namespace

// The host writes this word before it raises the done number, so it belongs to the last block once
// that block has returned.
LatencyNote latency_note(const SharedBlock& b) noexcept {
    const auto word = b.view().get<std::uint32_t>(kLatencyAskedAt);
    LatencyNote note;
    if ((word & kAskedMask) != 0) note.asked_from = (word & kAskedMask) - 1;
    note.served = (word & kServed) != 0;
    note.restarted = (word & kRestarted) != 0;
    return note;
}

// Works in place: the spans are the input when posting and receive the output when collecting. The
// timeout starts after the hand-over.
BlockOutcome exchange_block(SharedBlock& b, std::span<float> left, std::span<float> right, const BlockInput& in,
                            std::chrono::nanoseconds timeout, std::atomic<bool>& alive) noexcept {
    const BlockOutcome posted = post_block(b, left, right, in);
    if (posted != BlockOutcome::Done) return posted;
    return collect_block(b, left, right, std::chrono::steady_clock::now() + timeout, alive);
}

namespace {

// Returns false so that a caller can count the drop and leave in one statement.
bool drop_block(RunnerState& s) noexcept {
    s.dropped->fetch_add(1, std::memory_order_relaxed);
    return false;
}

}  // namespace

bool post_hosted_block(RunnerState& s, std::span<const float> left, std::span<const float> right, BlockInput input,
                       std::chrono::steady_clock::time_point deadline) noexcept {
    // Cleared first, so that collecting after a drop finds nothing to wait for.
    s.posted = false;
    if (!s.alive->load(std::memory_order_acquire)) return drop_block(s);
    // After eight failures in a row 31 calls are dropped and the 32nd tries the host again.
    // `failures` is not lowered by that, so another failure starts the next 31 at once; a block
    // that comes back done clears both counters.
    if (s.failures >= 8) {
        if (++s.skips < 32) return drop_block(s);
        s.skips = 0;
    }
    // Past the callback's deadline a block handed over could only come back too late, and would
    // keep the host busy into the next callback: the chain goes on without it.
    if (std::chrono::steady_clock::now() >= deadline) return drop_block(s);
    std::uint8_t expected = 0;
    // The same flag is taken when an instance is switched to or from offline processing, so one
    // block at a time is with the host whichever side sends it.
    if (!s.in_flight->compare_exchange_strong(expected, 1, std::memory_order_acquire)) return drop_block(s);
    // The transport goes out with one block and is then forgotten. It is taken after the checks
    // above, so a call dropped there leaves it for the next one.
    input.transport = std::exchange(s.transport, std::nullopt);
    // Copied, not cleared: a block that is refused as busy must not lose the reset, so
    // collect_hosted_block clears it later.
    input.reset = s.reset;
    input.offline = s.offline;
    const BlockOutcome outcome = post_block(*s.block, left, right, input);
    if (outcome != BlockOutcome::Done) {
        // Nothing is out, so no collect will free the flag; left set, it would block each later
        // hand-over.
        s.in_flight->store(0, std::memory_order_release);
        // A host still on an earlier block costs no wait, and may only be held up: counted, it
        // would keep the blocks from the host for 31 calls after it is back, which at a stop is
        // the time its release has to run out in.
        if (outcome != BlockOutcome::Busy) ++s.failures;
        return drop_block(s);
    }
    s.posted = true;
    return true;
}

bool collect_hosted_block(RunnerState& s, std::span<float> left, std::span<float> right,
                          std::chrono::steady_clock::time_point deadline) noexcept {
    // Without a block handed over, or on a second call, this leaves before the in-flight flag,
    // which another user may hold by then.
    if (!std::exchange(s.posted, false)) return false;
    const BlockOutcome outcome = collect_block(*s.block, left, right, deadline, *s.alive);
    // Freed on a timeout too. The late block stays unanswered in the mapping, and the next
    // post_block takes it back or reports Busy.
    s.in_flight->store(0, std::memory_order_release);
    switch (outcome) {
        case BlockOutcome::Done:
            s.reset = false;
            s.failures = 0;
            s.skips = 0;
            return true;
        // The host answered, so a plug-in that refuses a block is a drop but does not count
        // towards the eight failures.
        case BlockOutcome::Failed: s.reset = false; return drop_block(s);
        case BlockOutcome::TimedOut:
        // The reset is already written in the late block's flags, and withdraw carries it on if
        // that block is taken back; kept here, it would be sent twice.
        case BlockOutcome::HostGone: s.reset = false; break;
        case BlockOutcome::Busy:
        case BlockOutcome::TooLong: break;
    }
    ++s.failures;
    return drop_block(s);
}

bool run_hosted_block(RunnerState& s, std::span<float> left, std::span<float> right, BlockInput input,
                      std::chrono::steady_clock::time_point deadline) noexcept {
    // On false the spans still hold the input, so the chain goes on with the unprocessed sound.
    return post_hosted_block(s, left, right, input, deadline) && collect_hosted_block(s, left, right, deadline);
}

// ---- host -------------------------------------------------------------------------------------

std::expected<std::shared_ptr<HostBlock>, std::string> HostBlock::open(const std::string& base) {
    std::shared_ptr<HostBlock> b(new HostBlock());
    auto memory = platform::SharedMemory::open(base + 'm');
    if (!memory) return std::unexpected(memory.error().message());
    b->memory_ = std::move(*memory);
    const std::size_t size = b->memory_.size();
    // Comes before the header is read: a smaller mapping could end inside the fields tested next.
    if (size < kPlanesAt) return std::unexpected("shared block is too small");
    const View head(b->memory_.data(), 0);
    if (std::memcmp(b->memory_.data(), kMagic, 4) != 0 || head.get<std::uint32_t>(kLayoutVersionAt) != kLayoutVersion ||
        head.get<std::uint32_t>(kChannelsAt) != kChannels)
        return std::unexpected("shared block has an unknown layout");
    const auto capacity = head.get<std::uint32_t>(kFrameCapacityAt);
    // The range is tested first, so mapping_size is computed from a capacity within its limits,
    // and the real size must then cover it.
    if (capacity < 1 || capacity > kMaxCapacity || size < mapping_size(capacity))
        return std::unexpected("shared block size does not match its header");
    auto request = platform::SharedEvent::open(base + 'r');
    if (!request) return std::unexpected(request.error().message());
    auto done = platform::SharedEvent::open(base + 'd');
    if (!done) return std::unexpected(done.error().message());
    b->request_ = std::move(*request);
    b->done_ = std::move(*done);
    b->view_ = View(b->memory_.data(), capacity);
    return b;
}

bool HostBlock::quit_requested() const noexcept {
    return view_.word<std::uint32_t>(kQuitAt).load(std::memory_order_acquire) != 0;
}

std::optional<RingEntry> HostBlock::next_ring_entry() noexcept {
    // The host is the one that moves the read index, so relaxed is enough; the acquire on the
    // write index below makes the pushed slot visible.
    const auto read = view_.word<std::uint32_t>(kRingReadAt).load(std::memory_order_relaxed);
    if (view_.word<std::uint32_t>(kRingWriteAt).load(std::memory_order_acquire) == read) return std::nullopt;
    const std::size_t slot = kParamRingAt + kRingSlotSize * (read & 0xFFu);
    RingEntry e{view_.get<std::uint32_t>(slot), view_.get<double>(slot + 8)};
    // Stored after the entry is copied out, since this lets push_param reuse the slot.
    view_.word<std::uint32_t>(kRingReadAt).store(read + 1, std::memory_order_release);
    return e;
}

std::uint32_t HostBlock::ring_taken() const noexcept {
    return view_.word<std::uint32_t>(kRingReadAt).load(std::memory_order_relaxed);
}

// Like ring_taken, a running count that wraps at 2^32, so the two are compared by their difference
// and not by size.
std::uint32_t HostBlock::ring_written() const noexcept {
    return view_.word<std::uint32_t>(kRingWriteAt).load(std::memory_order_acquire);
}

// Claims the newest unanswered block and describes it. Calling it again before complete_request
// gives the same block once more, because the claim already equals its number.
std::optional<BlockRequest> HostBlock::take_request() noexcept {
    const auto seq = view_.word<std::uint64_t>(kRequestSeqAt).load(std::memory_order_acquire);
    if (seq == view_.word<std::uint64_t>(kDoneSeqAt).load(std::memory_order_acquire)) return std::nullopt;
    // Claimed before anything of it is read: a block the client has taken back is not touched.
    auto claim = view_.word<std::uint64_t>(kClaimSeqAt);
    std::uint64_t seen = claim.load(std::memory_order_acquire);
    if (seen != seq) {
        // With the withdrawn bit masked off, a claim of 8 taken back lets block 9 through but
        // refuses 8 itself. The exchange fails if the client takes the block back in between.
        if ((seen & ~kWithdrawn) + 1 != seq || !claim.compare_exchange_strong(seen, seq, std::memory_order_acq_rel))
            return std::nullopt;
    }
    if (started_ == 0) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - clock_base_);
        // One is added because 0 in started_ means that no block is being timed.
        started_ = static_cast<std::uint64_t>(ns.count()) + 1;
    }
    const auto flags = view_.get<std::uint32_t>(kBlockFlagsAt);
    // The counts come from the other process, so they are clamped to the planes and tables before
    // anything loops over them.
    return BlockRequest{
        .sequence = seq,
        .frames = std::min(view_.get<std::uint32_t>(kBlockFramesAt), capacity()),
        .param_count = std::min(view_.get<std::uint32_t>(kParamEventCountAt), kMaxEvents),
        .note_count = std::min(view_.get<std::uint32_t>(kNoteEventCountAt), kMaxEvents),
        .controller_count = std::min(view_.get<std::uint32_t>(kControllerEventCountAt), kMaxEvents),
        .reset = (flags & kFlagReset) != 0,
        .offline = (flags & kFlagOffline) != 0,
    };
}

BlockParam HostBlock::param_event_at(std::uint32_t i) const noexcept {
    // An index past the table reads the last entry instead of leaving the mapping.
    const std::size_t p = kParamEventsAt + kParamEventSize * std::min(i, kMaxEvents - 1);
    return {view_.get<std::uint32_t>(p), view_.get<std::uint32_t>(p + 4), view_.get<double>(p + 8)};
}

BlockNote HostBlock::note_event_at(std::uint32_t i) const noexcept {
    const std::size_t p = kNoteEventsAt + kNoteEventSize * std::min(i, kMaxEvents - 1);
    // Key in bits 0-6, channel in 8-11, and bit 16 set for a strike: 0x1023C is key 60 struck on
    // channel 2.
    const auto word = view_.get<std::uint32_t>(p + 4);
    return {view_.get<std::uint32_t>(p), static_cast<std::uint8_t>(word & 0x7F), static_cast<std::uint8_t>((word >> 8) & 0x0F),
            (word & (1u << 16)) != 0, view_.get<float>(p + 8)};
}

BlockController HostBlock::controller_event_at(std::uint32_t i) const noexcept {
    const std::size_t p = kControllerEventsAt + kControllerEventSize * std::min(i, kMaxEvents - 1);
    // Here the number takes eight bits, not seven as a key does; the channel sits in bits 8-11 as
    // for notes.
    const auto word = view_.get<std::uint32_t>(p + 4);
    return {view_.get<std::uint32_t>(p), word & 0xFF, static_cast<std::uint8_t>((word >> 8) & 0x0F), view_.get<float>(p + 8)};
}

bool HostBlock::sidechain_present() const noexcept { return view_.get<std::uint32_t>(kSidechainPresentAt) == 1; }

std::optional<Transport> HostBlock::transport() const noexcept {
    // Position and tempo have meaning just while this flag is 1; they may be left over from an
    // earlier block.
    if (view_.get<std::uint32_t>(kTransportPresentAt) != 1) return std::nullopt;
    return Transport{view_.get<std::uint64_t>(kTransportPositionAt), view_.get<double>(kTransportTempoAt)};
}

// Relaxed is enough, as the flag stands alone and publishes no other data.
void HostBlock::mark_state_dirty() noexcept { view_.word<std::uint32_t>(kStateDirtyAt).store(1, std::memory_order_relaxed); }

void HostBlock::set_latency(std::uint32_t frames) noexcept {
    view_.word<std::uint32_t>(kLatencyAt).store(frames, std::memory_order_relaxed);
}

void HostBlock::complete_request(std::uint64_t sequence, bool ok, const LatencyNote& latency) noexcept {
    view_.put<std::uint32_t>(kBlockStatusAt, ok ? 0u : 1u);
    // One is added to tell frame 0 from none, and the clamp keeps the sum within 30 bits so that a
    // large frame cannot spill into the two flags.
    const std::uint32_t asked = latency.asked_from ? std::min(*latency.asked_from, kAskedMask - 1) + 1 : 0u;
    view_.put<std::uint32_t>(kLatencyAskedAt, asked | (latency.served ? kServed : 0u) | (latency.restarted ? kRestarted : 0u));
    // Busy time runs from the first take_request of the block to here; a completion without one is
    // not counted.
    if (started_ != 0) {
        const auto now = static_cast<std::uint64_t>(
                             std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - clock_base_)
                                 .count()) +
                         1;
        view_.word<std::uint64_t>(kBusyNanosAt).fetch_add(now > started_ ? now - started_ : 0, std::memory_order_relaxed);
        view_.word<std::uint64_t>(kBlocksDoneAt).fetch_add(1, std::memory_order_relaxed);
        started_ = 0;
    }
    // Ends the host's turn: from here the client may read the output and overwrite the block.
    // Status, latency and output must be in place before it, and the signal after it, or the
    // client would wake, see the old number and wait again.
    view_.word<std::uint64_t>(kDoneSeqAt).store(sequence, std::memory_order_release);
    done_.signal();
}

// The host's own way to the same flag; signalling the request event ends a wait on it.
void HostBlock::request_quit() noexcept {
    view_.word<std::uint32_t>(kQuitAt).store(1, std::memory_order_release);
    request_.signal();
}

// Gives the bytes of a MIDI channel message. NaN is turned into 0 first, as converting it to an
// integer is undefined.
std::array<std::uint8_t, 3> controller_to_midi(const BlockController& e) noexcept {
    const double v = std::isnan(e.value) ? 0.0 : std::clamp(static_cast<double>(e.value), 0.0, 1.0);
    const auto ch = static_cast<std::uint8_t>(e.channel & 0x0F);
    if (e.number == kControllerPressure)
        return {static_cast<std::uint8_t>(0xD0 | ch), static_cast<std::uint8_t>(std::round(v * 127)), 0};
    if (e.number == kControllerPitchBend) {
        // Fourteen bits, low seven first: 0.5 gives 8191.5, rounded to 8192, and so the bytes 0
        // and 64, the centre of the wheel.
        const auto bend = static_cast<std::uint32_t>(std::round(v * 16383));
        return {static_cast<std::uint8_t>(0xE0 | ch), static_cast<std::uint8_t>(bend & 0x7F),
                static_cast<std::uint8_t>((bend >> 7) & 0x7F)};
    }
    // An ordinary controller has seven bits of value, so 0.5 is sent as 64.
    return {static_cast<std::uint8_t>(0xB0 | ch), static_cast<std::uint8_t>(e.number & 0x7F),
            static_cast<std::uint8_t>(std::round(v * 127))};
}

}  // namespace daw::plugin
