/*
 * Builds notes in one pass over the events: note-ons queue up per channel and key, a note-off
 * closes the oldest one in its queue, and whatever is still queued afterwards is closed at the
 * take's end before the result is sorted.
 */
#include "script/recorded_midi.hpp"

#include <algorithm>
#include <compare>
#include <deque>
#include <map>
#include <utility>

namespace daw::script {

namespace {

constexpr float kLowestVelocity = 1.0f / 127.0f;

struct HeldNote {
    std::uint64_t position = 0;
    float velocity = 0.0f;
};

}  // namespace

std::vector<model::MidiNote> notes_from_recorded_midi(std::span<const graph::RecordedMidiEvent> events,
                                                      std::uint64_t start_frame, std::uint64_t end_frame,
                                                      std::uint32_t sample_rate) {
    // A rate of 0 would make every duration infinite; the project model refuses such a rate anyway.
    const double rate = std::max<std::uint32_t>(sample_rate, 1);
    const auto seconds = [&](std::uint64_t frame) {
        // Frames are unsigned, so an event before the start is held at 0 instead of wrapping to a
        // huge time.
        return static_cast<double>(frame > start_frame ? frame - start_frame : 0) / rate;
    };
    const auto note = [&](std::uint8_t channel, std::uint8_t key, const HeldNote& on, std::uint64_t end) {
        const double start = seconds(on.position);
        // At 48000 Hz with the take starting at frame 1000, on at 25000 and off at 49000 gives
        // start 0.5 s and length 0.5 s; on and off in the same frame give 1/48000 s.
        return model::MidiNote{start, std::max(seconds(end) - start, 1.0 / rate), key,
                               std::max(on.velocity, kLowestVelocity), channel};
    };

    // Open note-ons per (channel, key), oldest first; ordered, so held notes come out the same in
    // every run.
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::deque<HeldNote>> open;
    std::vector<model::MidiNote> notes;
    for (const graph::RecordedMidiEvent& event : events) {
        if (event.is_control) continue;
        const std::uint8_t key = event.bytes[0], channel = event.bytes[1];
        const bool note_on = event.bytes[2] == 1;
        if (note_on) {
            open[{channel, key}].push_back({event.position, event.value});
            continue;
        }
        auto held = open.find({channel, key});
        if (held == open.end() || held->second.empty()) continue;
        notes.push_back(note(channel, key, held->second.front(), event.position));
        held->second.pop_front();
    }
    // A note-on at or after end_frame ends one frame after its own position, not before it.
    for (const auto& [where, held] : open)
        for (const HeldNote& on : held) notes.push_back(note(where.first, where.second, on, std::max(end_frame, on.position + 1)));

    // Notes are added when they end, so a long note lands after a shorter one that began later;
    // sorting restores the start order.
    std::stable_sort(notes.begin(), notes.end(), [](const model::MidiNote& a, const model::MidiNote& b) {
        if (auto order = std::strong_order(a.start_sec, b.start_sec); order != 0) return order < 0;
        return a.key < b.key;
    });
    return notes;
}

}  // namespace daw::script
