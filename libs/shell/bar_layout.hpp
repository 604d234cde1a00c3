#pragma once
// Where one bar's items go this frame: the left, middle and right groups, what a narrow window
// spills behind the "»" button, and the record of where everything was drawn, which the item
// drags of the next frame use as drop targets. Plain geometry; the drawing places the controls in
// the cells computed here.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "shell/bars.hpp"
#include "shell/screen_rect.hpp"

namespace daw::shell {

inline constexpr float kBarDefaultItemWidth = 26;
inline constexpr float kBarSpillButtonWidth = 30;
inline constexpr float kBarGripWidth = 12;
inline constexpr float kTopBarHeight = 38;
inline constexpr float kProjectBarHeight = 28;
inline constexpr float kTransportBarHeight = 82;

float bar_item_spacing(BarKind bar) noexcept;  // 5, or 8 in the transport bar
float bar_cell_height(BarKind bar) noexcept;   // 26, or 60 in the transport bar

// What decides whether a conditional item shows while the bars are pinned.
struct BarConditions {
    bool pinned = true;
    bool reference_loaded = false;
    bool track_selected = false;
    bool clip_focused = false;
};
bool bar_item_shown(std::uint8_t item, const BarConditions& conditions) noexcept;
// Unpinned, the conditional items are drawn but take no input.
bool bar_item_enabled(std::uint8_t item, const BarConditions& conditions) noexcept;

// The width each item took when it was last drawn; an item never drawn counts as 26.
struct BarWidths {
    std::map<std::uint8_t, float> measured;
    float of(std::uint8_t item) const;
};

// The items a docked, pinned bar of `width` leaves out, in the order they were taken.
std::vector<std::uint8_t> bar_spill(const std::vector<std::uint8_t>& list, BarKind bar, float width,
                                    const BarWidths& widths, const BarConditions& conditions);

struct BarCell {
    std::size_t index = 0;  // in the bar's list
    std::uint8_t item = 0;
    ScreenRect rect;
    bool operator==(const BarCell&) const = default;
};

// Where a bar was drawn, kept for the drags of the next frame.
struct BarRecord {
    BarKind bar = BarKind::Top;
    std::uint64_t frame = 0;
    ScreenRect rect;
    std::vector<BarCell> items;  // the drawn items and both spacers, sorted by left edge
};

struct BarPlan {
    std::vector<BarCell> cells;           // the controls to draw, in drawing order
    std::vector<std::uint8_t> spilled;    // in spill order
    std::optional<ScreenRect> grip;       // the top bar's grip, while unpinned
    std::optional<ScreenRect> spill_button;
    std::array<BarCell, 2> spacers{};     // the first and second spacer with their gap
    std::array<std::optional<ScreenRect>, 2> spacer_handles;  // drag areas of wide gaps while unpinned
    ScreenRect rect;                      // the bar's rect (floating: around its items)
    BarRecord record(std::uint64_t frame, BarKind bar) const;
};

// A docked bar laid out in `rect` (its content rect).
BarPlan plan_docked_bar(const std::vector<std::uint8_t>& list, BarKind bar, ScreenRect rect, const BarWidths& widths,
                        const BarConditions& conditions);
// The floating top bar: one row from `origin`, no spill.
BarPlan plan_floating_bar(const std::vector<std::uint8_t>& list, ScreenPoint origin, const BarWidths& widths,
                          const BarConditions& conditions);
// The middle group's left edge between the left group's end and the right group's start.
float bar_middle_left(ScreenRect rect, float left_end, float right_start, float middle_width) noexcept;

struct BarDropTarget {
    BarKind bar = BarKind::Top;
    std::size_t index = 0;  // insertion index into the bar's list
    bool operator==(const BarDropTarget&) const = default;
};
// Where a dragged item would land: the first bar drawn in this frame or the previous one whose rect,
// stretched 8 px up and down, holds the pointer; a spacer only lands in its own bar.
std::optional<BarDropTarget> bar_drop_target(const std::vector<BarRecord>& drawn, std::uint64_t frame,
                                             ScreenPoint pointer, std::uint8_t item, BarKind from);
// The x of the insertion mark for a drop index into a recorded bar.
float bar_insertion_mark_x(const BarRecord& record, std::size_t index) noexcept;
// Puts the record in place of the bar's older one.
void store_bar_record(std::vector<BarRecord>& drawn, BarRecord record);

}  // namespace daw::shell
