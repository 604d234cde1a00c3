/*
 * Keeps the tab strip's state and applies clicks, drags and docking to it. A drag runs through
 * start_drag, drag_to for each move, then release, which either leaves the new order or turns the
 * tab into a detached window. Drags use the main window's coordinates, detached windows those of
 * the screen. The project tab can be neither closed nor torn off, which makes it the fallback
 * whenever the current tab goes away.
 */
#include "shell/editor_tabs.hpp"

#include <algorithm>

namespace daw::shell {

std::string_view tab_title(std::uint8_t kind, bool warp_mode) {
    switch (kind) {
        case kTabMixer: return "VodAdovevu";
        case kTabAudioEditor: return warp_mode ? "Time Warp" : "Pitch Tune";
        case kTabMidiEditor: return "MIDI editor";
        default: return "Project";
    }
}

bool tab_title_translated(std::uint8_t kind) { return kind != kTabMixer; }
bool tab_closable(std::uint8_t kind) { return kind != kTabProject; }

float tab_chip_width(std::uint8_t kind, float title_width) {
    // A title 60 wide gives 134 for a closable tab and 112 for the project tab, which has no close
    // button to make room for.
    return title_width + 52 + (tab_closable(kind) ? 22.0f : 0.0f);
}

bool EditorTabs::is_detached(std::uint8_t kind) const {
    return std::ranges::find(detached, kind, &DetachedTab::kind) != detached.end();
}

void EditorTabs::show(std::uint8_t kind) {
    if (std::ranges::find(open, kind) == open.end()) open.push_back(kind);
    current = kind;
}

void EditorTabs::click(std::uint8_t kind) {
    if (std::ranges::find(open, kind) != open.end()) current = kind;
}

void EditorTabs::close(std::uint8_t kind) {
    if (!tab_closable(kind)) return;
    std::erase(open, kind);
    std::erase_if(detached, [&](const DetachedTab& d) { return d.kind == kind; });
    if (current == kind) current = kTabProject;
}

void EditorTabs::start_drag(std::uint8_t kind, ScreenPoint pointer, ScreenPoint chip_top_left) {
    dragged = kind;
    // Remembers where the chip was gripped, so the preview keeps the same spot under the pointer.
    drag_offset = {pointer.x - chip_top_left.x, pointer.y - chip_top_left.y};
    drag_pointer = pointer;
    current = kind;
}

namespace {
// Only the height counts; a pointer beyond the strip's left or right end is still in the band.
bool in_band(const ScreenRect& strip, ScreenPoint p) {
    return p.y >= strip.top - kTabBand && p.y <= strip.bottom + kTabBand;
}
}  // namespace

void EditorTabs::drag_to(ScreenPoint pointer, const std::vector<ScreenRect>& chips) {
    if (dragged == kNoTab) return;
    // Stored before the early returns, because tearing_off and tear_off_preview read it when the
    // pointer is outside the band.
    drag_pointer = pointer;
    if (!in_band(strip_local, pointer)) return;
    const auto from = std::ranges::find(open, dragged);
    if (from == open.end()) return;
    for (std::size_t i = 0; i < chips.size() && i < open.size(); ++i)
        if (pointer.x >= chips[i].left && pointer.x <= chips[i].right) {
            // Copied first, since erasing invalidates the iterator. The index is taken from the
            // order before the move: with tabs 0, 1, 2, dragging 0 onto the last chip gives 1, 2,
            // 0.
            const std::uint8_t kind = *from;
            open.erase(from);
            open.insert(open.begin() + static_cast<std::ptrdiff_t>(std::min(i, open.size())), kind);
            return;
        }
}

bool EditorTabs::tearing_off() const {
    return dragged != kNoTab && dragged != kTabProject && !in_band(strip_local, drag_pointer);
}

ScreenPoint EditorTabs::tear_off_preview() const {
    return {drag_pointer.x - drag_offset.x, drag_pointer.y - drag_offset.y};
}

void EditorTabs::release() {
    if (dragged == kNoTab) return;
    const std::uint8_t kind = dragged;
    // Must be worked out before dragged is cleared, as tearing_off is false without a dragged tab.
    const bool torn = tearing_off();
    const ScreenPoint preview = tear_off_preview();
    dragged = kNoTab;
    if (!torn) return;
    std::erase(open, kind);
    if (current == kind) current = kTabProject;
    // Moves the preview from window to screen coordinates: a main window at (200, 100) and a
    // preview at (300, 200) give a window at (500, 270).
    const ScreenPoint origin = main_viewport ? ScreenPoint{main_viewport->left, main_viewport->top} : ScreenPoint{};
    detached.push_back({origin.x + preview.x, origin.y + preview.y - 30, 1100, 460, kind});
}

bool EditorTabs::release_detached_chip(std::uint8_t kind, ScreenPoint pointer) {
    if (!strip_rect.grown(kTabBand).contains(pointer)) return false;
    // The window entry goes before show puts the tab back, so the tab isn't both docked and
    // detached. It returns at the end of the strip, not at its former place.
    std::erase_if(detached, [&](const DetachedTab& d) { return d.kind == kind; });
    show(kind);
    return true;
}

bool EditorTabs::toggle_mixer() {
    if (is_detached(kTabMixer)) return true;
    // Switching away leaves the mixer's chip in the strip; only the current tab changes.
    if (current == kTabMixer) current = kTabProject;
    else show(kTabMixer);
    return false;
}

void EditorTabs::close_editors() {
    close(kTabAudioEditor);
    close(kTabMidiEditor);
}

}  // namespace daw::shell
