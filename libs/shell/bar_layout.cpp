#include "shell/bar_layout.hpp"

#include <algorithm>

namespace daw::shell {
namespace {

constexpr float kSpacerRoom = 24;      // a spacer's share of the needed width
constexpr float kGroupGap = 12;        // least room between the middle group and its neighbours
constexpr float kFloatingGapPinned = 6, kFloatingGapUnpinned = 22;
constexpr float kFloatingBarMargin = 6;
constexpr float kDropBand = 8;

struct Groups {
    std::size_t first = 0, second = 0;  // positions of the two spacers, first < second
};

Groups find_groups(const std::vector<std::uint8_t>& list) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (is_bar_spacer(list[i])) at.push_back(i);
    // The arrangement always holds both spacers; a list that lost them puts everything left.
    if (at.size() < 2) return {list.size(), list.size()};
    return {at[0], at[1]};
}

ScreenRect cell(float left, float width, float centre_y, float height) {
    return {left, centre_y - height / 2, left + width, centre_y + height / 2};
}

}  // namespace

float bar_item_spacing(BarKind bar) noexcept { return bar == BarKind::Transport ? 8.0f : 5.0f; }
float bar_cell_height(BarKind bar) noexcept { return bar == BarKind::Transport ? 60.0f : 26.0f; }

bool bar_item_shown(std::uint8_t item, const BarConditions& c) noexcept {
    if (item > kBarLastControl) return false;
    if (!c.pinned) return true;
    if (item == kBarReference) return c.reference_loaded;
    if (item == kBarMidiClip) return c.track_selected;
    if (item == kBarClip) return c.clip_focused;
    return true;
}

bool bar_item_enabled(std::uint8_t item, const BarConditions& c) noexcept {
    BarConditions pinned = c;
    pinned.pinned = true;
    return bar_item_shown(item, pinned);
}

float BarWidths::of(std::uint8_t item) const {
    const auto it = measured.find(item);
    return it == measured.end() ? kBarDefaultItemWidth : it->second;
}

std::vector<std::uint8_t> bar_spill(const std::vector<std::uint8_t>& list, BarKind bar, float width,
                                    const BarWidths& widths, const BarConditions& conditions) {
    // Unpinned too: an item that does not fit would be drawn over its neighbours.
    std::vector<std::uint8_t> spilled;
    const float t = bar_item_spacing(bar);
    float needed = bar == BarKind::Top && !conditions.pinned ? kBarGripWidth + t : 0;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (is_bar_spacer(list[i])) needed += kSpacerRoom;
        if (!bar_item_shown(list[i], conditions)) continue;
        needed += widths.of(list[i]) + t;
        order.push_back(i);
    }
    // Ascending priority; among equals the item standing later goes first.
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
        const auto pa = bar_item_info(list[a]).spill_priority, pb = bar_item_info(list[b]).spill_priority;
        return pa != pb ? pa < pb : a > b;
    });
    for (std::size_t i : order) {
        if (needed <= width) break;
        if (!bar_item_spillable(list[i])) break;
        if (spilled.empty()) needed += kBarSpillButtonWidth + t;
        needed -= widths.of(list[i]) + t;
        spilled.push_back(list[i]);
    }
    return spilled;
}

float bar_middle_left(ScreenRect rect, float left_end, float right_start, float middle_width) noexcept {
    if (right_start - kGroupGap - middle_width < left_end + kGroupGap) return left_end + kGroupGap;
    return std::clamp(rect.centre_x() - middle_width / 2, left_end + kGroupGap, right_start - kGroupGap - middle_width);
}

BarRecord BarPlan::record(std::uint64_t frame, BarKind bar) const {
    BarRecord out{bar, frame, rect, cells};
    out.items.insert(out.items.end(), spacers.begin(), spacers.end());
    std::ranges::stable_sort(out.items, {}, [](const BarCell& c) { return c.rect.left; });
    return out;
}

BarPlan plan_docked_bar(const std::vector<std::uint8_t>& list, BarKind bar, ScreenRect rect, const BarWidths& widths,
                        const BarConditions& conditions) {
    BarPlan plan;
    plan.rect = rect;
    plan.spilled = bar_spill(list, bar, rect.width(), widths, conditions);
    const float t = bar_item_spacing(bar), h = bar_cell_height(bar), cy = rect.centre_y();
    const Groups groups = find_groups(list);
    const auto drawn = [&](std::size_t i) {
        return bar_item_shown(list[i], conditions) && std::ranges::find(plan.spilled, list[i]) == plan.spilled.end();
    };

    float x = rect.left;
    bool any = false;
    if (bar == BarKind::Top && !conditions.pinned) {
        plan.grip = cell(x, kBarGripWidth, cy, 26);
        x += kBarGripWidth + t;
        any = true;
    }
    for (std::size_t i = 0; i < groups.first; ++i) {
        if (!drawn(i)) continue;
        const float w = widths.of(list[i]);
        plan.cells.push_back({i, list[i], cell(x, w, cy, h)});
        x += w + t;
        any = true;
    }
    const float left_end = any ? x - t : rect.left;

    x = rect.right;
    any = false;
    if (!plan.spilled.empty()) {
        plan.spill_button = cell(x - kBarSpillButtonWidth, kBarSpillButtonWidth, cy, 26);
        x -= kBarSpillButtonWidth + t;
        any = true;
    }
    for (std::size_t i = list.size(); i-- > groups.second + 1;) {
        if (!drawn(i)) continue;
        const float w = widths.of(list[i]);
        plan.cells.push_back({i, list[i], cell(x - w, w, cy, h)});
        x -= w + t;
        any = true;
    }
    const float right_start = any ? x + t : rect.right;

    float middle_width = 0;
    std::size_t middle_count = 0;
    for (std::size_t i = groups.first + 1; i < groups.second; ++i)
        if (drawn(i)) middle_width += widths.of(list[i]) + (middle_count++ ? t : 0);
    const float middle_left = bar_middle_left(rect, left_end, right_start, middle_width);
    x = middle_left;
    float middle_end = middle_left;
    for (std::size_t i = groups.first + 1; i < groups.second; ++i) {
        if (!drawn(i)) continue;
        const float w = widths.of(list[i]);
        plan.cells.push_back({i, list[i], cell(x, w, cy, h)});
        middle_end = x + w;
        x += w + t;
    }

    const std::uint8_t first_id = groups.first < list.size() ? list[groups.first] : kBarSpacer;
    const std::uint8_t second_id = groups.second < list.size() ? list[groups.second] : kBarSpacer2;
    plan.spacers[0] = {groups.first, first_id, {left_end, cy - h / 2, middle_left, cy + h / 2}};
    plan.spacers[1] = {groups.second, second_id, {middle_end, cy - h / 2, std::max(right_start, middle_end), cy + h / 2}};
    if (!conditions.pinned) {
        if (middle_left - left_end > kSpacerRoom)
            plan.spacer_handles[0] = ScreenRect{left_end + 6, cy - h / 2, middle_left - 6, cy + h / 2};
        if (right_start - middle_end > kSpacerRoom)
            plan.spacer_handles[1] = ScreenRect{middle_end + 6, cy - h / 2, right_start - 6, cy + h / 2};
    }
    return plan;
}

BarPlan plan_floating_bar(const std::vector<std::uint8_t>& list, ScreenPoint origin, const BarWidths& widths,
                          const BarConditions& conditions) {
    BarPlan plan;
    const BarKind bar = BarKind::Top;
    const float t = bar_item_spacing(bar), h = bar_cell_height(bar), cy = origin.y + h / 2;
    const float gap = conditions.pinned ? kFloatingGapPinned : kFloatingGapUnpinned;
    const Groups groups = find_groups(list);
    float x = origin.x;
    if (!conditions.pinned) {
        plan.grip = cell(x, kBarGripWidth, cy, 26);
        x += kBarGripWidth + t;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i == groups.first || i == groups.second) {
            plan.spacers[i == groups.first ? 0 : 1] = {i, list[i], cell(x, gap, cy, h)};
            x += gap + t;
            continue;
        }
        if (!bar_item_shown(list[i], conditions)) continue;
        const float w = widths.of(list[i]);
        plan.cells.push_back({i, list[i], cell(x, w, cy, h)});
        x += w + t;
    }
    if (!plan.cells.empty()) {
        ScreenRect box = plan.cells.front().rect;
        for (const BarCell& c : plan.cells) {
            box.left = std::min(box.left, c.rect.left);
            box.top = std::min(box.top, c.rect.top);
            box.right = std::max(box.right, c.rect.right);
            box.bottom = std::max(box.bottom, c.rect.bottom);
        }
        plan.rect = box.grown(kFloatingBarMargin);
    }
    return plan;
}

std::optional<BarDropTarget> bar_drop_target(const std::vector<BarRecord>& drawn, std::uint64_t frame,
                                             ScreenPoint pointer, std::uint8_t item, BarKind from) {
    for (const BarRecord& record : drawn) {
        if (record.frame + 1 < frame || record.frame > frame) continue;
        if (!record.rect.grown(0, kDropBand).contains(pointer)) continue;
        if (is_bar_spacer(item) && record.bar != from) return std::nullopt;
        const auto index = std::ranges::count_if(record.items, [&](const BarCell& c) { return c.rect.centre_x() < pointer.x; });
        return BarDropTarget{record.bar, static_cast<std::size_t>(index)};
    }
    return std::nullopt;
}

float bar_insertion_mark_x(const BarRecord& record, std::size_t index) noexcept {
    if (record.items.empty()) return record.rect.left + 4;
    if (index >= record.items.size()) return record.items.back().rect.right + 3;
    return record.items[index].rect.left - 3;
}

void store_bar_record(std::vector<BarRecord>& drawn, BarRecord record) {
    std::erase_if(drawn, [&](const BarRecord& r) { return r.bar == record.bar; });
    drawn.push_back(std::move(record));
}

}  // namespace daw::shell
