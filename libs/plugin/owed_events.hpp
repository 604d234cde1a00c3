#pragma once
// The notes and controller changes of blocks that never reached a plug-in's host: dropped before
// they were handed over (the callback's time was up, the host still busy or failing). The next
// block that goes over gives them first, at its first frame, so that a stall costs a note at most
// its timing: a note-off lost with its block would leave the note hanging until the next jump,
// a lost note-on would leave it unheard throughout.
#include <array>
#include <bitset>
#include <cstddef>
#include <vector>

#include "plugin/shared_block.hpp"

namespace daw::plugin {

class OwedEvents {
public:
    OwedEvents();
    bool any() const noexcept { return ends_.any() || starts_.any() || controls_owed_.any(); }
    // The notes and controller changes of `input`'s frames, which did not go over; they happened
    // after whatever is owed already.
    void owe(const BlockInput& input) noexcept;
    // `input` with as much of what is owed as the block has room for ahead of its own events
    // (the rest stays owed for the next block); the spans stay valid until the next call.
    // Unchanged when nothing is owed.
    BlockInput ahead_of(const BlockInput& input) noexcept;
    // The block made by the last ahead_of went over: what it gave is owed no longer.
    void given() noexcept;
    void clear() noexcept;
    // What `other` owes is owed here instead (a processor that takes its instance's stream over).
    void take_from(OwedEvents& other) noexcept;

private:
    static constexpr std::size_t kNoteSlots = 16 * 128, kControlSlots = 16 * 130;
    // Per channel and key: an end owed (the plug-in may hold the note) and a start owed after it.
    std::bitset<kNoteSlots> ends_, starts_;
    std::array<float, kNoteSlots> velocity_{};
    std::bitset<kControlSlots> controls_owed_;
    std::array<float, kControlSlots> value_{};
    // ahead_of's lists, the owed events first: how many of them were owed.
    std::vector<graph::NoteEvent> notes_;
    std::vector<graph::ControlEvent> controls_;
    std::size_t notes_given_ = 0, controls_given_ = 0;
};

}  // namespace daw::plugin
