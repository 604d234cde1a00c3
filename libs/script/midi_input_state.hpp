#pragma once
// The MIDI input state every session owns: it joins an open MIDI input port, whose callback runs
// on the MIDI system's thread and never takes the session lock, to the session's MIDI mapping and
// MIDI learn, which run under the lock. Only the controller block is shared with that thread;
// controller changes cross to the session through a bounded channel.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "model/midi.hpp"

namespace daw::script {

inline constexpr std::size_t kMidiInputQueueCapacity = 4096;
inline constexpr unsigned kMidiChannels = 16;
inline constexpr unsigned kMidiControllers = 130;  // 0..127, channel pressure 128, pitch bend 129

// A controller change passed on by the input for mapping or learning.
struct MidiControlChange {
    std::uint8_t controller = 0;  // 0..129
    std::uint8_t channel = 0;     // 0..15
    float value = 0.0f;           // 0..1
    bool operator==(const MidiControlChange&) const = default;
};

// The bounded channel from the input callback to the session: a sender per open input, one
// receiver. Sending never waits: a change that finds the channel full is dropped.
class MidiChangeChannel {
public:
    bool try_send(const MidiControlChange& change);
    std::optional<MidiControlChange> try_receive();
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::deque<MidiControlChange> queue_;
};

// One bit per channel and controller (bit channel x 130 + controller in 33 words) marking the
// mapped pairs, and one flag byte that is set while MIDI learn is armed. Any thread.
class MidiControllerBlock {
public:
    static constexpr std::size_t kWords = (kMidiChannels * kMidiControllers + 63) / 64;

    void mark(std::uint8_t channel, std::uint8_t controller, bool mapped) noexcept;
    // Every word is stored whole, so the callback sees each one either old or new.
    void store(const std::array<std::uint64_t, kWords>& words) noexcept;
    bool marked(std::uint8_t channel, std::uint8_t controller) const noexcept;
    void set_flag(bool on) noexcept { flag_.store(on ? 1 : 0, std::memory_order_release); }
    bool flag() const noexcept { return flag_.load(std::memory_order_acquire) != 0; }
    // Whether a controller, channel pressure or pitch-bend event of the input goes to the live
    // controller path rather than to the session: only while learn is off and the pair unmapped.
    bool goes_live(std::uint8_t channel, std::uint8_t controller) const noexcept {
        return !flag() && !marked(channel, controller);
    }

private:
    std::array<std::atomic<std::uint64_t>, kWords> words_{};
    std::atomic<std::uint8_t> flag_{0};
};

// A track's send level, moved as a fader is: by a drag in the window or from a phone.
struct SendLevelControl {
    model::TrackId track, bus;
    bool operator==(const SendLevelControl&) const = default;
};
// A control whose quick moves fold into one undo step.
using QuickControl = std::variant<model::MidiTarget, SendLevelControl>;

// The last quick change of a gain, pan or send level, which a quick next one of the same control joins.
struct MappedValueChange {
    QuickControl target;
    std::uint64_t revision = 0;
    std::chrono::steady_clock::time_point time;
};

struct SessionMidiInput {
    std::shared_ptr<MidiChangeChannel> sender;    // cloned into an open input's callback
    std::shared_ptr<MidiChangeChannel> receiver;  // emptied by the session's MIDI polling
    std::vector<model::MidiMapping> list;         // the mappings the input was last given
    std::optional<MappedValueChange> pending_value;
    std::optional<model::MidiTarget> learn;       // armed MIDI learn; "learning" while filled
    std::shared_ptr<MidiControllerBlock> controllers;

    bool learning() const { return learn.has_value(); }
};

// An empty state: an empty channel, no mappings, nothing pending or armed, every bit clear.
SessionMidiInput session_midi_input_state();

}  // namespace daw::script
