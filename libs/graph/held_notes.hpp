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

namespace daw::graph {

class HeldNotes {
public:
    void note(std::uint8_t channel, std::uint8_t key, bool on) noexcept { held_.set(index(channel, key), on); }
    bool any() const noexcept { return held_.any(); }
    bool held(std::uint8_t channel, std::uint8_t key) const noexcept { return held_.test(index(channel, key)); }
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
