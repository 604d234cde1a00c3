/*
 * Pure arithmetic on the boxes given: the first side wide enough wins, and height only limits the
 * top edge.
 */
#include "platform/window_place.hpp"

#include <algorithm>

namespace daw::platform {

WindowOrigin beside_owner(WindowBox owner, std::uint32_t width, std::uint32_t height, int screen_width,
                          int screen_height) {
    constexpr int kGap = 8, kBelowBars = 140;
    // Capped before the cast, so a huge unsigned size cannot turn negative.
    const int w = static_cast<int>(std::min<std::uint32_t>(width, 1u << 20));
    const int h = static_cast<int>(std::min<std::uint32_t>(height, 1u << 20));
    // Without the max, a window taller than the screen would give clamp an upper bound below 0,
    // which is undefined.
    const int top = std::clamp(owner.y, 0, std::max(screen_height - h, 0));
    if (owner.x + owner.width + kGap + w <= screen_width) return {owner.x + owner.width + kGap, top};
    if (owner.x - kGap - w >= 0) return {owner.x - kGap - w, top};
    // Owner x 100, width 800, w 400, screen 1280: right needs 1308, left starts at -308, so x is
    // 476.
    return {std::clamp(owner.x + owner.width - w - 24, 0, std::max(screen_width - w, 0)),
            std::clamp(owner.y + kBelowBars, 0, std::max(screen_height - h, 0))};
}

}  // namespace daw::platform
