#pragma once
// The bars' layout as the settings file holds it, and where a put-away bar item goes back.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace daw::mixer {

// One byte naming a bar item, 0..48 (49 kinds); 47 and 48 are the gap items that part a bar into
// its left, middle and right groups.
using BarItem = std::uint8_t;
inline constexpr BarItem kBarItemCount = 49;
inline constexpr BarItem kSpacer = 47;
inline constexpr BarItem kSpacer2 = 48;

// The settings-file word of an item ("clock", "spacer2"); empty past the last item.
std::string_view bar_item_word(BarItem item);
// The item a word names.
std::optional<BarItem> bar_item_from_word(std::string_view word);

// Top bar, project bar, transport bar.
using BarLists = std::array<std::vector<BarItem>, 3>;

struct BarLayout {
    BarLists bars;
    bool pinned = false;
    std::optional<std::pair<float, float>> float_position;
};

// The bar_top, bar_project, bar_transport, bar_pinned and (with a float position) bar_float lines,
// each ending in a line feed. The marker words tell the reader the layout needs no migration.
std::string format_bar_layout(const BarLayout& layout);

// Puts an item back into the bar that holds it by default, right after the nearest item that comes
// before it there and is still present; an item already shown stays where it is.
void restore_bar_item(BarLists& bars, const BarLists& defaults, BarItem item);
// Every item except the gaps keeps only its first occurrence, top bar first.
void tidy_bar_lists(BarLists& bars);

}  // namespace daw::mixer
