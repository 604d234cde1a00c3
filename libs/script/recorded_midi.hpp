#pragma once
// The notes of a MIDI take: recorded note-ons paired with their note-offs, first in first out per
// channel and key, in seconds from the take's start; notes still held when recording stopped end
// with the take.
#include <cstdint>
#include <span>
#include <vector>

#include "graph/midi_queue.hpp"
#include "model/midi.hpp"

namespace daw::script {

// Controller events are passed over; a note-off without an open note-on makes nothing. Durations
// are at least one frame, velocities at least 1/127. Sorted by start, then key (stable).
std::vector<model::MidiNote> notes_from_recorded_midi(std::span<const graph::RecordedMidiEvent> events,
                                                      std::uint64_t start_frame, std::uint64_t end_frame,
                                                      std::uint32_t sample_rate);

}  // namespace daw::script
