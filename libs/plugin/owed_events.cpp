#include "plugin/owed_events.hpp"

#include <algorithm>

namespace daw::plugin {
namespace {

constexpr std::size_t kControllers = 130;

std::size_t note_slot(const graph::NoteEvent& e) noexcept {
    return (std::size_t{e.channel} & 15) << 7 | (std::size_t{e.key} & 127);
}

std::size_t control_slot(const graph::ControlEvent& e) noexcept {
    return (std::size_t{e.channel} & 15) * kControllers + std::min<std::size_t>(e.controller, kControllers - 1);
}

template <class Event>
bool in_block(const Event& e, const BlockInput& input) noexcept {
    return e.offset >= input.start && e.offset < input.end;
}

// Room for owed events beside the block's own, of which a block takes kMaxEvents of each kind.
template <class Event>
std::size_t room_beside(std::span<const Event> events, const BlockInput& input) noexcept {
    const auto own = static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(), [&](const Event& e) { return in_block(e, input); }));
    return block::kMaxEvents - std::min<std::size_t>(own, block::kMaxEvents);
}

// The block's own events after the owed ones, as far as the list holds (a block takes no more).
template <class Event>
void append_own(std::vector<Event>& list, std::span<const Event> events, const BlockInput& input) noexcept {
    for (const Event& e : events)
        if (in_block(e, input) && list.size() < list.capacity()) list.push_back(e);
}

}  // namespace

OwedEvents::OwedEvents() {
    notes_.reserve(block::kMaxEvents);
    controls_.reserve(block::kMaxEvents);
}

void OwedEvents::owe(const BlockInput& input) noexcept {
    for (const graph::NoteEvent& e : input.notes) {
        if (!in_block(e, input)) continue;
        const std::size_t slot = note_slot(e);
        if (e.kind == 1) {
            starts_.set(slot);
            velocity_[slot] = e.velocity;
        } else {
            // Ended unheard: the start is not owed, but the end is, in case the plug-in held the
            // note already (an end of a note it does not hold is nothing to it).
            starts_.reset(slot);
            ends_.set(slot);
        }
    }
    for (const graph::ControlEvent& e : input.controls) {
        if (!in_block(e, input)) continue;
        const std::size_t slot = control_slot(e);
        controls_owed_.set(slot);
        value_[slot] = e.value;
    }
}

BlockInput OwedEvents::ahead_of(const BlockInput& input) noexcept {
    notes_given_ = controls_given_ = 0;
    if (!any()) return input;
    notes_.clear();
    controls_.clear();
    const std::size_t note_room = room_beside(input.notes, input);
    const auto owe_note = [&](std::size_t slot, bool start) {
        if (notes_.size() < note_room)
            notes_.push_back({input.start, start ? velocity_[slot] : 0.0f, static_cast<std::uint8_t>(slot & 127),
                              static_cast<std::uint8_t>(slot >> 7), static_cast<std::uint8_t>(start ? 1 : 0)});
    };
    // Every end before any start: an end owed came before the start owed of its key.
    for (std::size_t slot = 0; slot < kNoteSlots; ++slot)
        if (ends_.test(slot)) owe_note(slot, false);
    for (std::size_t slot = 0; slot < kNoteSlots; ++slot)
        if (starts_.test(slot)) owe_note(slot, true);
    notes_given_ = notes_.size();
    const std::size_t control_room = room_beside(input.controls, input);
    for (std::size_t slot = 0; slot < kControlSlots && controls_.size() < control_room; ++slot)
        if (controls_owed_.test(slot))
            controls_.push_back({input.start, value_[slot], static_cast<std::uint8_t>(slot / kControllers),
                                 static_cast<std::uint8_t>(slot % kControllers)});
    controls_given_ = controls_.size();
    append_own(notes_, input.notes, input);
    append_own(controls_, input.controls, input);
    BlockInput out = input;
    out.notes = notes_;
    out.controls = controls_;
    return out;
}

void OwedEvents::given() noexcept {
    for (std::size_t i = 0; i < notes_given_; ++i) (notes_[i].kind == 1 ? starts_ : ends_).reset(note_slot(notes_[i]));
    for (std::size_t i = 0; i < controls_given_; ++i) controls_owed_.reset(control_slot(controls_[i]));
    notes_given_ = controls_given_ = 0;
}

void OwedEvents::clear() noexcept {
    ends_.reset();
    starts_.reset();
    controls_owed_.reset();
    notes_given_ = controls_given_ = 0;
}

void OwedEvents::take_from(OwedEvents& other) noexcept {
    ends_ = other.ends_;
    starts_ = other.starts_;
    velocity_ = other.velocity_;
    controls_owed_ = other.controls_owed_;
    value_ = other.value_;
    notes_given_ = controls_given_ = 0;
    other.clear();
}

}  // namespace daw::plugin
