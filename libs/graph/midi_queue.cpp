/*
 * Passes note and control events through rings of atomic words, without locks. An event is packed
 * into the low 32 bits of a word and its index plus one into the high 32, so the word itself tells
 * a reader whether the slot holds the event it expects. A writer claims an index from a counter
 * and then stores the word; a reader keeps its own position and stops at a slot whose sequence
 * does not match. One ring serves drain, the other keeps events with their positions for
 * read_recorded_midi.
 */
#include "graph/midi_queue.hpp"

#include <cmath>

namespace daw::graph {
namespace {

// Bits 30 and 31 lie above the channel, which ends at bit 27, so neither flag touches an event's
// data.
constexpr std::uint64_t kControlBit = std::uint64_t{1} << 30;
constexpr std::uint64_t kNoteOnBit = std::uint64_t{1} << 31;

// round(clamp(v, 0, 1) × scale), halves away from zero; NaN gives 0.
std::uint64_t quantise(float v, double scale) {
    if (!(v > 0.0f)) return 0;  // also NaN
    const double clamped = v >= 1.0f ? 1.0 : static_cast<double>(v);
    return static_cast<std::uint64_t>(std::round(clamped * scale));
}

// A zeroed slot has sequence 0 while the event at index 0 is stored with sequence 1, so an
// unwritten slot is not taken for the first event.
std::unique_ptr<std::atomic<std::uint64_t>[]> zeroed_words(std::size_t count) {
    auto words = std::make_unique<std::atomic<std::uint64_t>[]>(count);
    for (std::size_t i = 0; i < count; ++i) words[i].store(0, std::memory_order_relaxed);
    return words;
}

}  // namespace

// Kind 1, channel 2, key 60 and velocity 1.0 give 0x823C007F.
std::uint64_t note_event_word(const NoteEvent& event) {
    std::uint64_t w = 0;
    if (event.kind == 1) w |= kNoteOnBit;
    w |= std::uint64_t{event.channel & 0x0Fu} << 24;
    w |= std::uint64_t{event.key & 0x7Fu} << 16;
    // A faint velocity may round to 0; the note stays a note-on, since the kind has a bit of its
    // own.
    w |= quantise(event.velocity, 127.0);
    return w;
}

// Controller 7 on channel 0 at 0.5 gives 8191.5, rounded to 8192, so the word is 0x40072000.
std::uint64_t control_event_word(const ControlEvent& event) {
    std::uint64_t w = kControlBit;
    w |= std::uint64_t{event.channel & 0x0Fu} << 24;
    w |= std::uint64_t{event.controller} << 16;
    w |= quantise(event.value, 16383.0);
    return w;
}

std::uint64_t sequenced_word(std::uint64_t event_bits, std::uint64_t index) {
    // Wraps after 32 bits; readers cut their own position plus one in the same way before
    // comparing.
    const std::uint64_t sequence = (index + 1) & 0xFFFFFFFFu;
    return (sequence << 32) | (event_bits & 0xFFFFFFFFu);
}

std::uint32_t word_sequence(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 32); }
bool word_is_control(std::uint64_t word) { return (word & kControlBit) != 0; }

NoteEvent decode_note_word(std::uint64_t word) {
    NoteEvent e;
    // The word has no room for an offset, so a decoded event starts at 0.
    e.offset = 0;
    e.velocity = static_cast<float>(word & 0x7F) / 127.0f;
    e.key = static_cast<std::uint8_t>((word >> 16) & 0x7F);
    e.channel = static_cast<std::uint8_t>((word >> 24) & 0x0F);
    e.kind = (word & kNoteOnBit) != 0 ? 1 : 0;
    return e;
}

ControlEvent decode_control_word(std::uint64_t word) {
    ControlEvent e;
    e.offset = 0;
    e.value = static_cast<float>(word & 0x3FFF) / 16383.0f;
    e.channel = static_cast<std::uint8_t>((word >> 24) & 0x0F);
    e.controller = static_cast<std::uint8_t>((word >> 16) & 0xFF);
    return e;
}

LiveMidiQueues::LiveMidiQueues()
    : live_slots_(zeroed_words(kLiveMidiSlots)),
      recorded_positions_(zeroed_words(kRecordedMidiSlots)),
      recorded_words_(zeroed_words(kRecordedMidiSlots)) {}

void LiveMidiQueues::push_word(std::uint64_t event_bits) {
    // Each writer gets an index of its own. Until its word is stored, the slot's old sequence
    // holds readers back.
    const std::uint64_t i = live_written_.fetch_add(1, std::memory_order_acq_rel);
    live_slots_[i % kLiveMidiSlots].store(sequenced_word(event_bits, i), std::memory_order_release);
}

void LiveMidiQueues::drain(std::uint64_t& read_position, NoteEventList& notes, ControlEventList& controls) noexcept {
    const std::uint64_t end = live_written_.load(std::memory_order_acquire);
    std::uint64_t r = read_position;
    // A reader left behind by more than the ring loses the oldest events: 5 too many written means
    // 5 skipped.
    if (end > r && end - r > kLiveMidiSlots) r = end - kLiveMidiSlots;
    while (r < end) {
        const std::uint64_t word = live_slots_[r % kLiveMidiSlots].load(std::memory_order_acquire);
        // Either the word is not stored yet or a newer one replaced it; the next drain starts
        // again from here.
        if (word_sequence(word) != static_cast<std::uint32_t>(r + 1)) break;
        if (word_is_control(word)) {
            // The event stays for the next drain, and so do those behind it, which keeps notes and
            // controls in order.
            if (controls.full()) break;
            controls.push(decode_control_word(word));
        } else {
            if (notes.full()) break;
            notes.push(decode_note_word(word));
        }
        ++r;
    }
    read_position = r;
}

void LiveMidiQueues::record_word(std::uint64_t position, std::uint64_t event_bits) {
    const std::uint64_t i = recorded_written_.fetch_add(1, std::memory_order_acq_rel);
    // Stored before the word, so a reader that finds this word's sequence also finds its position
    // written.
    recorded_positions_[i % kRecordedMidiSlots].store(position, std::memory_order_release);
    recorded_words_[i % kRecordedMidiSlots].store(sequenced_word(event_bits, i), std::memory_order_release);
}

void LiveMidiQueues::record_note(std::uint64_t position, const NoteEvent& event) noexcept {
    record_word(position, note_event_word(event));
}

void LiveMidiQueues::record_control(std::uint64_t position, const ControlEvent& event) noexcept {
    record_word(position, control_event_word(event));
}

SharedLiveMidiQueues new_live_midi_queues() { return std::make_shared<LiveMidiQueues>(); }

void push_live_note(LiveMidiQueues& queues, const NoteEvent& event) { queues.push_word(note_event_word(event)); }

void push_live_control(LiveMidiQueues& queues, const ControlEvent& event) {
    queues.push_word(control_event_word(event));
}

void set_midi_recording(LiveMidiQueues& queues, bool recording) {
    // Relaxed is enough for a flag that publishes no other data.
    queues.recording_.store(recording, std::memory_order_relaxed);
}

void drain_live_events(LiveMidiQueues& queues, std::uint64_t& read_position, NoteEventList& notes,
                       ControlEventList& controls) {
    queues.drain(read_position, notes, controls);
}

void record_live_event(LiveMidiQueues& queues, std::uint64_t position, const NoteEvent& event) {
    queues.record_note(position, event);
}

void record_live_event(LiveMidiQueues& queues, std::uint64_t position, const ControlEvent& event) {
    queues.record_control(position, event);
}

std::vector<RecordedMidiEvent> read_recorded_midi(LiveMidiQueues& queues, std::uint64_t& read_position) {
    std::vector<RecordedMidiEvent> out;
    const std::uint64_t end = queues.recorded_written_.load(std::memory_order_acquire);
    const std::uint64_t oldest = end > kRecordedMidiSlots ? end - kRecordedMidiSlots : 0;
    std::uint64_t j = read_position > oldest ? read_position : oldest;
    for (; j < end; ++j) {
        read_position = j;
        const std::size_t slot = j % kRecordedMidiSlots;
        const std::uint64_t word = queues.recorded_words_[slot].load(std::memory_order_acquire);
        // read_position already stands at this event, so the next call resumes with it.
        if (word_sequence(word) != static_cast<std::uint32_t>(j + 1)) return out;
        RecordedMidiEvent e;
        e.position = queues.recorded_positions_[slot].load(std::memory_order_acquire);
        e.is_control = word_is_control(word);
        if (e.is_control) {
            const ControlEvent c = decode_control_word(word);
            e.value = c.value;
            e.bytes[0] = c.channel;
            e.bytes[1] = c.controller;
        } else {
            const NoteEvent n = decode_note_word(word);
            e.value = n.velocity;
            // The bytes differ by kind: a note puts its key first, a control its channel, so
            // is_control decides how to read them.
            e.bytes[0] = n.key;
            e.bytes[1] = n.channel;
            e.bytes[2] = n.kind;
        }
        out.push_back(e);
    }
    read_position = j;
    return out;
}

}  // namespace daw::graph
