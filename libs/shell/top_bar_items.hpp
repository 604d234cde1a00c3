#pragma once
// The list operations of the top bar's layout: a bar is a list of item kinds (0-46 items, above
// 46 the gap markers that part its left, middle and right groups); these find the gaps, the items
// a group shows, and the items left over for the spill menu.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace daw::shell {

inline constexpr std::uint8_t kLastBarItemKind = 46;  // above: a gap marker

// The three items that show only in some window states; every other item always can.
struct BarItemAvailability {
    bool has_current_clip = false;     // the "Clip" item (29)
    bool track_selected = false;       // the "MIDI clip" item (30)
    bool reference_listening = false;  // the "Reference" item (43)
    bool available(std::uint8_t kind) const noexcept;
};

// Positions [begin, end) of the bar's list; an end past the list stops at its end.
struct BarRange {
    std::size_t begin = 0, end = 0;
};

// Ascending positions in the range whose kind is a gap marker.
std::vector<std::size_t> bar_gap_positions(std::span<const std::uint8_t> kinds, BarRange range);
// Ascending positions in the range holding an item (not a gap) that is available.
std::vector<std::size_t> bar_shown_items(std::span<const std::uint8_t> kinds, BarRange range,
                                         const BarItemAvailability& state);
// Ascending positions in the range not in `excluded` and, unless `show_all`, available (gaps
// are not skipped).
std::vector<std::size_t> bar_remaining_items(std::span<const std::uint8_t> kinds, BarRange range, bool show_all,
                                             std::span<const std::size_t> excluded, const BarItemAvailability& state);
// The kind at each position, in the order given (positions past the list are skipped).
std::vector<std::uint8_t> bar_item_kinds(std::span<const std::size_t> positions, std::span<const std::uint8_t> kinds);

}  // namespace daw::shell
