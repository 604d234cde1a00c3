#pragma once
// Run-time forms of automation and of the MIDI input of instruments: lanes of breakpoints on the
// frame axis, evaluated per sample or turned into sample-exact parameter events per block, and
// MIDI schedules that yield each block's note and controller events (with chasing after a jump).
// Lanes and schedules are immutable once built and may be read by many render threads at once;
// the per-block operations write into fixed-capacity event lists and never allocate.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace daw::graph {

// Room of every per-block event list.
inline constexpr std::size_t kEventListCapacity = 512;

// A list with a capacity fixed when it is made; an entry that does not fit is dropped. Only
// `reserve_fixed` allocates, so the block path can fill, clear and sort it freely.
template <class T>
class EventList {
public:
    EventList() = default;
    explicit EventList(std::size_t capacity) { reserve_fixed(capacity); }
    void reserve_fixed(std::size_t capacity) {
        items_.clear();
        items_.reserve(capacity);
        capacity_ = capacity;
    }
    // False (and nothing stored) when the list is full.
    bool push(const T& item) {
        if (items_.size() >= capacity_) return false;
        items_.push_back(item);
        return true;
    }
    void clear() { items_.clear(); }
    // Keeps the first `n` entries.
    void keep_first(std::size_t n) {
        if (n < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(n), items_.end());
    }
    bool empty() const { return items_.empty(); }
    bool full() const { return items_.size() >= capacity_; }
    std::size_t size() const { return items_.size(); }
    std::size_t capacity() const { return capacity_; }
    T& operator[](std::size_t i) { return items_[i]; }
    const T& operator[](std::size_t i) const { return items_[i]; }
    T& back() { return items_.back(); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    std::span<const T> view() const { return items_; }
    std::span<T> view() { return items_; }

private:
    std::vector<T> items_;
    std::size_t capacity_ = 0;
};

// Stable insertion sort: the lists are short and std::stable_sort may allocate.
template <class T, class Less>
void stable_sort_in_place(std::span<T> items, Less less) {
    for (std::size_t i = 1; i < items.size(); ++i) {
        T item = items[i];
        std::size_t j = i;
        while (j > 0 && less(item, items[j - 1])) {
            items[j] = items[j - 1];
            --j;
        }
        items[j] = item;
    }
}

struct LanePoint {
    std::uint64_t frame = 0;
    double value = 0.0;
    bool operator==(const LanePoint&) const = default;
};

struct AutomationLane {
    std::vector<LanePoint> points;  // ascending frames, at least one; at equal frames the later wins
    std::vector<double> curves;     // shape of the segment starting at each point; missing entries are 0
    std::uint32_t param = 0;        // plug-in parameter ID (mixer lanes: 0)
    bool hold = false;              // staircase: each value holds until the next point
};

struct ParamEvent {
    double value = 0.0;
    std::uint32_t offset = 0;
    std::uint32_t param = 0;
    bool operator==(const ParamEvent&) const = default;
};

struct ScheduledNote {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // > start
    float velocity = 0.0f;
    std::uint8_t key = 0;
    std::uint8_t channel = 0;
    bool operator==(const ScheduledNote&) const = default;
};

// Controllers 0..127 as in MIDI, 128 channel pressure, 129 pitch bend.
struct ScheduledControl {
    std::uint64_t frame = 0;
    float value = 0.0f;
    std::uint8_t channel = 0;
    std::uint8_t controller = 0;
    bool operator==(const ScheduledControl&) const = default;
};

struct ControlReset {
    std::uint8_t channel = 0;
    std::uint8_t controller = 0;
    float value = 0.0f;
    bool operator==(const ControlReset&) const = default;
};

struct MidiSchedule {
    std::vector<ScheduledNote> notes;       // by start (stable)
    std::vector<std::uint32_t> by_end;      // indices into notes, by end (stable)
    std::vector<ScheduledControl> controls; // by frame (stable)
    std::vector<ControlReset> resets;       // in order of each pair's first change
};

struct NoteEvent {
    std::uint32_t offset = 0;
    float velocity = 0.0f;  // 0 for note-offs
    std::uint8_t key = 0;
    std::uint8_t channel = 0;
    std::uint8_t kind = 0;  // 0 note-off, 1 note-on
    bool operator==(const NoteEvent&) const = default;
};

struct ControlEvent {
    std::uint32_t offset = 0;
    float value = 0.0f;
    std::uint8_t channel = 0;
    std::uint8_t controller = 0;
    bool operator==(const ControlEvent&) const = default;
};

using ParamEventList = EventList<ParamEvent>;
using NoteEventList = EventList<NoteEvent>;
using ControlEventList = EventList<ControlEvent>;

double automation_value_at(const AutomationLane& lane, std::uint64_t frame);

// Appends the parameter events of the block [position, position + frames): the value at the
// block's start, both sides of every breakpoint inside it and the value at its last frame; one
// event for a block over which the lane stays constant.
void lane_block_events(const AutomationLane& lane, std::uint64_t position, std::uint64_t frames,
                       ParamEventList& events);

MidiSchedule build_midi_schedule(std::vector<ScheduledNote> notes, std::vector<ScheduledControl> controls);

// Whether a note of `key` and `channel` that started before `position` still sounds there.
bool note_sounding(const MidiSchedule& schedule, std::uint64_t position, std::uint8_t key, std::uint8_t channel) noexcept;
// The value the schedule's last change of the controller before `position` set, if any.
std::optional<float> control_value_before(const MidiSchedule& schedule, std::uint64_t position, std::uint8_t channel,
                                          std::uint8_t controller) noexcept;

// Clears `events` and fills it with the block's note-offs and note-ons, sorted by offset with
// note-offs first; with `chase`, notes still sounding at the block start are struck again.
void note_events(const MidiSchedule& schedule, std::uint64_t position, std::uint64_t frames, bool chase,
                 NoteEventList& events);

// Clears `events` and fills it with the block's controller changes; with `chase`, every
// controller first takes its latest value before the block (or its reset value).
void control_events(const MidiSchedule& schedule, std::uint64_t position, std::uint64_t frames, bool chase,
                    ControlEventList& events);
// Appends the controller changes of [from, to) at their offsets from `position`.
void push_control_events(const MidiSchedule& schedule, std::uint64_t from, std::uint64_t to, std::uint64_t position,
                         ControlEventList& events);

}  // namespace daw::graph
