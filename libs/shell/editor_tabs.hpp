#pragma once
// The tabs that choose what fills the main area (project, mixer, audio editor, MIDI editor): the
// strip's order, the current tab, tabs torn off into windows of their own and docked again.
// Gestures arrive as plain calls so the rules are tested without a window.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/screen_rect.hpp"

namespace daw::shell {

enum TabKind : std::uint8_t { kTabProject = 0, kTabMixer = 1, kTabAudioEditor = 2, kTabMidiEditor = 3 };
inline constexpr std::uint8_t kNoTab = 255;

struct DetachedTab {
    float x = 0, y = 0, width = 1100, height = 460;
    std::uint8_t kind = 0;
    bool operator==(const DetachedTab&) const = default;
};

// English title (translated when drawn, except the mixer's own name).
std::string_view tab_title(std::uint8_t kind, bool warp_mode);
bool tab_title_translated(std::uint8_t kind);
bool tab_closable(std::uint8_t kind);
// The chip's width for a title laid out `title_width` wide at size 12.5.
float tab_chip_width(std::uint8_t kind, float title_width);

inline constexpr float kTabStripHeight = 34;
inline constexpr float kTabChipGap = 4;
inline constexpr float kTabBand = 24;  // how far above and below the strip a drag still reorders

struct EditorTabs {
    std::vector<std::uint8_t> open{kTabProject, kTabMixer};
    std::uint8_t current = kTabProject;
    std::vector<DetachedTab> detached;
    std::uint8_t dragged = kNoTab;
    ScreenPoint drag_offset, drag_pointer;
    ScreenRect strip_local;                 // the strip in the main window's coordinates (the drags')
    ScreenRect strip_rect;                  // the same on the screen, for the detached windows
    std::optional<ScreenRect> main_viewport;  // the main window on the screen

    bool is_detached(std::uint8_t kind) const;
    // Adds the tab if missing and makes it current.
    void show(std::uint8_t kind);
    void click(std::uint8_t kind);
    // Leaves the strip with its detached windows; the project tab never closes.
    void close(std::uint8_t kind);
    void start_drag(std::uint8_t kind, ScreenPoint pointer, ScreenPoint chip_top_left);
    // While dragging: inside the strip's band the tab takes the place of the chip under the
    // pointer (`chips` are the chips' rects in `open` order, as laid out this frame).
    void drag_to(ScreenPoint pointer, const std::vector<ScreenRect>& chips);
    // Whether the drag is now a tear-off (outside the band, and not the project tab).
    bool tearing_off() const;
    // The preview window's top-left corner while tearing off.
    ScreenPoint tear_off_preview() const;
    // The pointer button was released.
    void release();
    // A detached window's chip was released at `pointer` (screen coordinates): true when the tab
    // docked, so the main window should be brought to the front.
    bool release_detached_chip(std::uint8_t kind, ScreenPoint pointer);
    // The mixer item and F3: focus its window when detached (true), else switch.
    bool toggle_mixer();
    // A new project closes the editor tabs and their windows.
    void close_editors();
};

}  // namespace daw::shell
