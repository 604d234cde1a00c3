#pragma once
// Live MIDI between threads without locks. Notes and controller changes played live are pushed
// by any thread into a ring of 1024 event words that the audio callback drains at the live
// target track's instrument; while MIDI recording is armed the callback writes every event it
// played, with its block position, into a second ring of 16384 that the recorder reads back.
//
// Every slot holds one 64-bit word stored whole; its top 32 bits carry the event's sequence
// number (index + 1, modulo 2^32), so a reader can tell whether the word of the lap it expects
// has been stored yet, and lost events (overrun rings) are simply skipped.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "graph/automation.hpp"
#include "graph/node_processor.hpp"

namespace daw::graph {

inline constexpr std::size_t kLiveMidiSlots = 1024;
inline constexpr std::size_t kRecordedMidiSlots = 16384;

// The event word without its sequence number (bits 0 to 31).
std::uint64_t note_event_word(const NoteEvent& event);
std::uint64_t control_event_word(const ControlEvent& event);
// The word with its sequence number for event index `index`.
std::uint64_t sequenced_word(std::uint64_t event_bits, std::uint64_t index);
std::uint32_t word_sequence(std::uint64_t word);
bool word_is_control(std::uint64_t word);
// Offset 0 and the decoded fields.
NoteEvent decode_note_word(std::uint64_t word);
ControlEvent decode_control_word(std::uint64_t word);

struct RecordedMidiEvent {
    std::uint64_t position = 0;  // timeline frame of the sub-block in which the event was played
    bool is_control = false;
    float offset = 0.0f;         // always 0
    float value = 0.0f;          // velocity of a note, value of a controller
    // Note: key, channel, kind. Controller: channel, controller (the third byte means nothing).
    std::uint8_t bytes[3] = {0, 0, 0};
    bool operator==(const RecordedMidiEvent&) const = default;
};

class LiveMidiQueues final : public LiveMidiLink {
public:
    LiveMidiQueues();

    // LiveMidiLink: what a playback graph's processor uses.
    std::uint64_t live_written() const noexcept override { return live_written_.load(std::memory_order_acquire); }
    void drain(std::uint64_t& read_position, NoteEventList& notes, ControlEventList& controls) noexcept override;
    bool recording() const noexcept override { return recording_.load(std::memory_order_relaxed); }
    void record_note(std::uint64_t position, const NoteEvent& event) noexcept override;
    void record_control(std::uint64_t position, const ControlEvent& event) noexcept override;

    std::uint64_t recorded_written() const { return recorded_written_.load(std::memory_order_acquire); }

private:
    friend void push_live_note(LiveMidiQueues&, const NoteEvent&);
    friend void push_live_control(LiveMidiQueues&, const ControlEvent&);
    friend void set_midi_recording(LiveMidiQueues&, bool);
    friend std::vector<RecordedMidiEvent> read_recorded_midi(LiveMidiQueues&, std::uint64_t&);

    void push_word(std::uint64_t event_bits);
    void record_word(std::uint64_t position, std::uint64_t event_bits);

    std::unique_ptr<std::atomic<std::uint64_t>[]> live_slots_;
    std::unique_ptr<std::atomic<std::uint64_t>[]> recorded_positions_;
    std::unique_ptr<std::atomic<std::uint64_t>[]> recorded_words_;
    std::atomic<std::uint64_t> live_written_{0};
    std::atomic<std::uint64_t> recorded_written_{0};
    std::atomic<bool> recording_{false};
};
using SharedLiveMidiQueues = std::shared_ptr<LiveMidiQueues>;

SharedLiveMidiQueues new_live_midi_queues();

// Any thread; never blocks, never fails. The event's offset is ignored.
void push_live_note(LiveMidiQueues& queues, const NoteEvent& event);
void push_live_control(LiveMidiQueues& queues, const ControlEvent& event);
// Control side.
void set_midi_recording(LiveMidiQueues& queues, bool recording);

// Audio callback only: moves the queued events from `read_position` on into the lists (offset 0),
// skipping all but the newest 1024 and stopping at a full list or a word not stored yet.
void drain_live_events(LiveMidiQueues& queues, std::uint64_t& read_position, NoteEventList& notes,
                       ControlEventList& controls);
// Audio callback only: records one played event at its sub-block's position.
void record_live_event(LiveMidiQueues& queues, std::uint64_t position, const NoteEvent& event);
void record_live_event(LiveMidiQueues& queues, std::uint64_t position, const ControlEvent& event);

// Control side: the recorded events from `read_position` on (at most the newest 16384);
// `read_position` ends at the first index not read.
std::vector<RecordedMidiEvent> read_recorded_midi(LiveMidiQueues& queues, std::uint64_t& read_position);

}  // namespace daw::graph
