#pragma once
// The notes a plug-in has been given and not yet the end of. A block that starts the plug-in
// afresh (a jump of playing, a new processor) ends them first: not every instrument ends its
// voices when it is reset, and one that does not would ring on over the new place.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "graph/automation.hpp"

namespace daw::graph {

class HeldNotes {
public:
    void note(std::uint8_t channel, std::uint8_t key, bool on) noexcept { held_.set(index(channel, key), on); }
    bool any() const noexcept { return held_.any(); }
    bool held(std::uint8_t channel, std::uint8_t key) const noexcept { return held_.test(index(channel, key)); }
    void add(const HeldNotes& other) noexcept { held_ |= other.held_; }
    // Calls `release(channel, key)` for each held note, by channel then key, and forgets them.
    template <class Release>
    void release_all(Release&& release) noexcept {
        if (!held_.any()) return;
        for (std::size_t i = 0; i < held_.size(); ++i)
            if (held_.test(i)) release(static_cast<std::uint8_t>(i >> 7), static_cast<std::uint8_t>(i & 127));
        held_.reset();
    }

private:
    static std::size_t index(std::uint8_t channel, std::uint8_t key) noexcept {
        return (std::size_t{channel} & 15) << 7 | (std::size_t{key} & 127);
    }
    std::bitset<16 * 128> held_;
};

// A note an instrument was given from live input and not yet the end of: its key, channel and
// velocity, the frame of the instrument's block it came with, and whether its key was let go
// with the sustain pedal down, which holds it on.
struct LiveNote {
    std::uint64_t frame = 0;
    float velocity = 0.0f;
    std::uint8_t key = 0;
    std::uint8_t channel = 0;
    bool let_go = false;
    bool operator==(const LiveNote&) const = default;
};
// A controller's value an instrument was given from live input, and the frame of the block it
// came with: the same record as a clip's scheduled controller.
using LiveControl = ScheduledControl;
inline constexpr std::uint8_t kSustainPedal = 64;
constexpr bool pedal_down(float value) noexcept { return value >= 0.5f; }

// The ends of live notes the live track's instrument never got (the key went down while another
// track was the live one), and the lifts of a sustain pedal it did not put down, on their way to
// the track whose instrument holds that key or that pedal. Audio thread only. An end no
// instrument claims within a block goes nowhere.
class LiveNoteEnds {
public:
    void push(std::uint8_t channel, std::uint8_t key) noexcept { add({channel, key, false, false}); }
    void push_pedal_lift(std::uint8_t channel) noexcept { add({channel, 0, true, false}); }
    // Calls `end(channel, key)` for each end of a note `held` holds, and `lift(channel)` for each
    // lift of a pedal down in `pedals` (a bit per channel), and takes them away.
    template <class End, class Lift>
    void take(const HeldNotes& held, std::uint16_t pedals, End&& end, Lift&& lift) noexcept {
        keep_if([&](const Entry& e) {
            if (e.pedal) {
                if ((pedals >> (e.channel & 15) & 1) == 0) return true;
                lift(e.channel);
                return false;
            }
            if (!held.held(e.channel, e.key)) return true;
            end(e.channel, e.key);
            return false;
        });
    }
    // At the start of a block: every track has had a block to claim the ends there before, and
    // they go; those since wait for this one.
    void next_block() noexcept {
        keep_if([](const Entry& e) { return !e.seen; });
        for (std::size_t i = 0; i < count_; ++i) ends_[i].seen = true;
    }
    // At a swap: the ends the replaced processor had on their way.
    void take_over(LiveNoteEnds& from) noexcept {
        *this = from;
        from = {};
    }
    std::size_t size() const noexcept { return count_; }

private:
    struct Entry {
        std::uint8_t channel = 0, key = 0;
        bool pedal = false;  // a lift of the channel's sustain pedal, not a note's end
        bool seen = false;   // there at the last block's start
    };
    void add(const Entry& e) noexcept {
        if (count_ < ends_.size()) ends_[count_++] = e;
    }
    template <class Keep>
    void keep_if(Keep&& keep) noexcept {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count_; ++i)
            if (keep(ends_[i])) ends_[kept++] = ends_[i];
        count_ = kept;
    }
    // As many as one host block takes: a chord let go at once, however wide.
    std::array<Entry, 512> ends_{};
    std::size_t count_ = 0;
};

// The value a controller returns to when nothing sets it: what an instrument starts from, and what
// it is given back at a jump. Controllers 128 and 129 are channel pressure and pitch bend.
constexpr std::optional<float> controller_reset_value(std::uint8_t controller) noexcept {
    switch (controller) {
        case 1: return 0.0f;
        case 7: return 100.0f / 127.0f;
        case 10: return 64.0f / 127.0f;
        case 11: return 1.0f;
        case 64: case 65: case 66: case 67: return 0.0f;
        case 128: return 0.0f;
        case 129: return 0.5f;
        default: return std::nullopt;
    }
}

// The controllers a plug-in has been given away from their reset value (a pedal held down, a
// bend). A block that starts it afresh gives them back first, as the built-in instruments reset
// theirs: a pedal left down would hold every ended note on, a bend would detune the next start.
class MovedControllers {
public:
    void control(std::uint8_t channel, std::uint8_t controller, float value) noexcept {
        const auto reset = controller_reset_value(controller);
        if (!reset) return;
        const std::size_t i = index(channel, controller);
        moved_.set(i, !(value == *reset));
        value_[i] = value;
    }
    bool any() const noexcept { return moved_.any(); }
    // Calls `visit(channel, controller, value given, reset value)` for each moved one.
    template <class Visit>
    void for_each(Visit&& visit) const noexcept {
        if (!moved_.any()) return;
        for (std::size_t i = 0; i < moved_.size(); ++i) {
            if (!moved_.test(i)) continue;
            const auto controller = static_cast<std::uint8_t>(i % kSlots);
            visit(static_cast<std::uint8_t>(i / kSlots), controller, value_[i], *controller_reset_value(controller));
        }
    }
    // Calls `restore(channel, controller, reset value)` for each moved one, by channel then
    // controller, and forgets them.
    template <class Restore>
    void restore_all(Restore&& restore) noexcept {
        if (!moved_.any()) return;
        for (std::size_t i = 0; i < moved_.size(); ++i) {
            if (!moved_.test(i)) continue;
            const auto controller = static_cast<std::uint8_t>(i % kSlots);
            restore(static_cast<std::uint8_t>(i / kSlots), controller, *controller_reset_value(controller));
        }
        moved_.reset();
    }

private:
    static constexpr std::size_t kSlots = 130;
    static std::size_t index(std::uint8_t channel, std::uint8_t controller) noexcept {
        return (std::size_t{channel} & 15) * kSlots + std::min<std::size_t>(controller, kSlots - 1);
    }
    std::bitset<16 * kSlots> moved_;
    std::array<float, 16 * kSlots> value_{};
};

}  // namespace daw::graph
