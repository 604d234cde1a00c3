#pragma once
// The notes a plug-in has been given and not yet the end of. A block that starts the plug-in
// afresh (a jump of playing, a new processor) ends them first: not every instrument ends its
// voices when it is reset, and one that does not would ring on over the new place.
#include <bitset>
#include <cstddef>
#include <cstdint>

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

}  // namespace daw::graph
