#pragma once
// The window's three bars: the fixed set of items they hold, their arrangement (which item stands
// in which bar, pinned or not, the top bar docked or floating), the settings lines that store it
// and the rules that keep it valid. No drawing here: bar_layout.hpp places the items on screen.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/screen_rect.hpp"

namespace daw::shell {

enum class BarKind : std::uint8_t { Top = 0, Project = 1, Transport = 2 };
inline constexpr std::array<BarKind, 3> kBarKinds{BarKind::Top, BarKind::Project, BarKind::Transport};

inline constexpr std::uint8_t kBarLogo = 0;
inline constexpr std::uint8_t kBarPin = 20;
inline constexpr std::uint8_t kBarPlay = 39;
inline constexpr std::uint8_t kBarClip = 29;
inline constexpr std::uint8_t kBarMidiClip = 30;
inline constexpr std::uint8_t kBarReference = 43;
inline constexpr std::uint8_t kBarLastControl = 46;  // ids 0..46 are controls
inline constexpr std::uint8_t kBarSpacer = 47;       // between the left and the middle group
inline constexpr std::uint8_t kBarSpacer2 = 48;      // between the middle and the right group
inline constexpr std::uint8_t kBarItemCount = 49;
inline constexpr std::uint8_t kNeverSpills = 255;

struct BarItemInfo {
    std::string_view key;    // the word in the settings lines
    std::string_view label;  // English; shown through the translation unless `translated` is false
    std::uint8_t spill_priority;  // smaller leaves a crowded bar first
    BarKind default_bar;
    bool translated = true;
};

// Ids above 48 give the spacer's entry.
const BarItemInfo& bar_item_info(std::uint8_t item) noexcept;
std::optional<std::uint8_t> bar_item_from_key(std::string_view key) noexcept;
inline bool is_bar_spacer(std::uint8_t item) noexcept { return item == kBarSpacer || item == kBarSpacer2; }
// Whether the item may leave a crowded bar (the logo, pin, play and the spacers never do).
bool bar_item_spillable(std::uint8_t item) noexcept;
// Whether the item can be put away (everything but the pin item and the spacers).
inline bool bar_item_can_put_away(std::uint8_t item) noexcept { return item != kBarPin && !is_bar_spacer(item); }

struct BarFloat {
    float x = 0, y = 0;
    bool operator==(const BarFloat&) const = default;
};

// Where the top bar goes when its grip is let go with the pointer at `pointer` (window points):
// docked (none) with the pointer less than 30 points below the window's top, else floating at the
// pointer less the grab offset, never left of or above the window.
std::optional<BarFloat> top_bar_drop(ScreenPoint pointer, ScreenPoint grab_offset);
inline bool top_bar_docks_at(float pointer_y) { return pointer_y < 30.0f; }

// The arrangement as the settings record holds it.
struct BarArrangement {
    std::vector<std::uint8_t> top, project, transport;
    bool pinned = true;
    std::optional<BarFloat> floating;  // none: the top bar is docked

    static BarArrangement defaults();
    std::vector<std::uint8_t>& list(BarKind bar);
    const std::vector<std::uint8_t>& list(BarKind bar) const;
    bool operator==(const BarArrangement&) const = default;
};

const std::vector<std::uint8_t>& default_bar_list(BarKind bar);

// One settings line (key without the tab). Handles bar_top, bar_project, bar_transport,
// bar_pinned and bar_float with the upgrades of older files, normalises afterwards and returns
// true; any other key is left alone and gives false.
bool read_bar_setting(BarArrangement& bars, std::string_view key, std::string_view value);
// The stored lines in their order: (key, value); bar_float only while the top bar floats.
std::vector<std::pair<std::string, std::string>> bar_setting_lines(const BarArrangement& bars);

// Restores the invariants: no control twice over the three lists, exactly one of each spacer in
// every list, and the pin item somewhere.
void normalize_bar_layout(BarArrangement& bars);
void move_bar_item(BarArrangement& bars, std::uint8_t item, BarKind from, BarKind to, std::size_t index);
void put_away_bar_item(BarArrangement& bars, std::uint8_t item);
void put_back_bar_item(BarArrangement& bars, std::uint8_t item);
void reset_bars(BarArrangement& bars);
// The controls in no list, in the order the "Put back" menu lists them.
std::vector<std::uint8_t> put_away_bar_items(const BarArrangement& bars);
// Where the item stands now, if anywhere.
std::optional<BarKind> bar_of_item(const BarArrangement& bars, std::uint8_t item);

}  // namespace daw::shell
