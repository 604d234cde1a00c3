#pragma once
// Where the views of the window register. A view library's register_...(ViewHost&) adds its
// panels, tool windows, screens, menu items and global shortcuts once, before the window opens;
// the shell then calls their draw callbacks every frame with a FrameContext.
//
// Draw callbacks run on the window thread inside the frame, with the toolkit context of the
// native window being drawn current: they may call the toolkit directly, and should use the
// shell's widgets (widgets.hpp) or publish into `ctx.a11y` for custom-drawn items.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/gui_command.hpp"
#include "shell/a11y.hpp"
#include "shell/input_queue.hpp"
#include "shell/window_state.hpp"

namespace daw::shell {

struct ThemePalette;
class Fonts;

// What a draw callback receives, rebuilt every frame.
struct FrameContext {
    WindowState& state;    // selection, open windows, the view records (state.ext<T>())
    A11yTree& a11y;        // the tree of the native window being drawn
    InputFrame& input;     // this frame's keys, characters and scrolls; consume what you act on
    const ThemePalette& palette;
    Fonts& fonts;
    double dt = 0.0;       // seconds since the last frame

    const gui::GuiUpdate& update() const { return state.update; }
    const model::Project* project() const { return shown_project(state); }
    bool send(gui::GuiCommand command) { return send_command(state, std::move(command)); }
    void toast(std::string text) { push_toast(state, std::move(text)); }
};

using DrawFn = std::function<void(FrameContext&)>;
using WhenFn = std::function<bool(const FrameContext&)>;

// Where a panel of the project screen sits; panels of one side are drawn in `order`.
enum class PanelSide : std::uint8_t { Top, Bottom, Left, Right, Centre };

struct PanelView {
    std::string id;
    PanelSide side = PanelSide::Centre;
    float size = 0.0f;  // height (Top, Bottom) or width (Left, Right); ignored for Centre
    int order = 0;
    DrawFn draw;
    WhenFn shown;       // none: always shown
    std::function<float(const FrameContext&)> size_of = {};  // none: `size`, every frame
    bool yields = false;  // Bottom: a view that gives up height before the arrange runs out of it
};

// What a screen reader calls a panel, in the window's language (its id stays the node's key).
std::string_view panel_title(std::string_view id);

// A tool window's own frame: inner margins, corner rounding, and its fill and outline as palette
// slots (a 1-point outline).
struct ToolWindowLook {
    float padding = 8.0f, rounding = 0.0f;
    int fill = 4, outline = 10;
};

// A floating tool window, open while state.window_open(id).
struct ToolWindowView {
    std::string id;
    std::string title;  // English; translated when drawn
    float width = 480.0f, height = 360.0f;
    DrawFn draw;
    bool every_screen = false;  // also drawn over the start screen
    std::optional<ToolWindowLook> look = std::nullopt;  // none: the theme's frame
    // The title of this frame (English, translated when drawn) when it changes; none: `title`.
    std::function<std::string(const FrameContext&)> title_of = {};
    bool fixed = false;  // neither resized nor collapsed: it takes the size of what it holds
};

// A whole screen in place of the project screen (the start screen), drawn while `active`.
struct ScreenView {
    std::string id;
    WhenFn active;
    DrawFn draw;
};

// Drawn after everything else, on every screen (prompts, toasts, dialogs, overlays).
struct OverlayView {
    std::string id;
    int order = 0;
    DrawFn draw;
};

// A native window of its own (the video picture, a detached editor tab): made while `open` holds,
// with its own toolkit context on the shared atlas, drawn each frame after the main window.
// `draw` fills the whole window; `closed` runs when the user closes it (clear what `open` reads).
struct NativeWindowView {
    std::string id;
    std::function<std::string(const WindowState&)> title;  // the native title, each frame
    int width = 640, height = 360, min_width = 240, min_height = 135;
    std::function<bool(const WindowState&)> open;
    DrawFn draw;
    std::function<void(WindowState&)> closed;
    bool edge_to_edge = false;  // `draw` gets the whole window: no margins, no scroll bars
    // Where the window opens (screen position and inner size) when not the default size.
    struct Place {
        int x = 0, y = 0, width = 0, height = 0;
    };
    std::function<std::optional<Place>(const WindowState&)> place = nullptr;
    // The floating window's title (English, translated when drawn) when the window system cannot
    // open another window and the content is drawn inside the main window; none: the view is
    // closed then.
    std::function<std::string(const WindowState&)> embedded_title = nullptr;
};

// A bar item's cell, for a view that draws the item in place of the shell's own face: the cell's
// top-left corner in window pixels, its height (26, or 60 in the transport bar), whether the item
// reacts (unpinned, the items are being arranged and stay inert) and whether the transport bar's
// large form is asked for. The drawer publishes its own nodes and returns the width it took.
struct BarItemCell {
    float x = 0, y = 0, height = 26;
    bool enabled = true;
    bool large = false;
};
using BarItemDrawFn = std::function<float(FrameContext&, const BarItemCell&)>;

// A section of the settings window, drawn below the shell's own sections in `order`, under its
// heading (English, translated when drawn) when it has one.
struct SettingsSectionView {
    std::string id;
    int order = 0;
    DrawFn draw;
    std::string heading = {};
};
// The default audio devices' section, which the start screen shows too.
inline constexpr std::string_view kAudioDevicesSection = "audio-devices";

struct MenuItemView {
    std::string menu;      // "File", "Edit", "View", "Track", "Window", "Help" (English)
    std::string label;     // English; translated when drawn
    std::string shortcut;  // shown beside the label ("Ctrl+S")
    int order = 0;
    std::function<void(FrameContext&)> run;
    WhenFn enabled;        // none: enabled
    WhenFn checked;        // none: not a check item
};

// A key that acts anywhere on the project screen unless a text field holds the keyboard or a
// prompt waits; the modifiers match as chord_matches() says.
struct ShortcutView {
    std::string id;
    KeyChord chord;
    std::function<void(FrameContext&)> run;
    WhenFn enabled;        // none: always
};

// Actions one part of the window offers the others by name (a key opens a dialog another part
// draws). Running an action nobody registered does nothing.
inline constexpr std::string_view kActionOpenDialog = "file.open_dialog";
inline constexpr std::string_view kActionSaveAsDialog = "file.save_as_dialog";
inline constexpr std::string_view kActionImportDialog = "file.import_dialog";
inline constexpr std::string_view kActionExportDawprojectDialog = "file.export_dawproject_dialog";
inline constexpr std::string_view kActionNewProjectWizard = "start.new_project_wizard";
inline constexpr std::string_view kActionToggleVodadovevu = "tabs.toggle_vodadovevu";
inline constexpr std::string_view kActionToggleAutoScroll = "view.toggle_auto_scroll";
inline constexpr std::string_view kActionToggleMetronome = "transport.toggle_metronome";
inline constexpr std::string_view kActionToggleReference = "transport.toggle_reference";
inline constexpr std::string_view kActionExportWindow = "window.export";
inline constexpr std::string_view kActionAddMarker = "markers.add_at_cursor";
inline constexpr std::string_view kActionToggleFullscreen = "window.toggle_fullscreen";
inline constexpr std::string_view kActionToggleSpokenMenu = "hearing.toggle_menu";
// Starts the phone remote and shows its window, or stops it (the top bar's phone item).
inline constexpr std::string_view kActionTogglePhoneRemote = "remote.toggle_phone";
// A video track after the selected track, or at the end (the video button's menu).
inline constexpr std::string_view kActionAddVideoTrack = "tracks.add_video";
// The export window, set to write MP4 video over the video's range.
inline constexpr std::string_view kActionExportVideo = "window.export_video";
// Gives the main window the keyboard focus (a tab docked from its own window).
inline constexpr std::string_view kActionFocusMainWindow = "window.focus_main";

// Tool windows the shell itself opens by key (their views register under these ids).
inline constexpr const char* kSettingsWindow = "settings";
inline constexpr const char* kVersionsWindow = "versions";
inline constexpr const char* kStemsWindow = "stems";
inline constexpr const char* kVideoWindow = "video";
inline constexpr const char* kClipWindow = "clip";
inline constexpr const char* kPhoneWindow = "phone";
inline constexpr const char* kAudioBrowserWindow = "audio-browser";
inline constexpr const char* kConsoleWindow = "console";

// Editor tab kinds the shell's keys ask about (the tabs themselves are another part's).
inline constexpr std::uint8_t kEditorTabProject = 0, kEditorTabAudio = 2, kEditorTabMidi = 3;

// A native window whose frame was just drawn, as the tree hooks see it: its tree (none once the
// window has closed), its title and where its drawing area lies on the screen.
struct TreeWindow {
    std::string_view key;  // empty: the main window; else the view's id
    std::string_view title;
    const A11yTree* tree = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
};

class ViewHost {
public:
    // A named action; a second registration of a name replaces the first.
    void add_action(std::string_view name, std::function<void(FrameContext&)> run);
    // Runs the action; false when none is registered under the name.
    bool run_action(std::string_view name, FrameContext& ctx) const;
    // The current editor tab, as the tabs report it (none registered: the Project tab).
    void set_current_tab(std::function<std::uint8_t(const FrameContext&)> current) { current_tab_ = std::move(current); }
    bool editor_tab_current(const FrameContext& ctx, std::uint8_t kind) const {
        return (current_tab_ ? current_tab_(ctx) : kEditorTabProject) == kind;
    }
    // The editor of that kind has the keyboard: its tab is current, or the note editors' panel
    // showed it holding the keyboard focus in the frame before.
    bool editor_keys_current(const FrameContext& ctx, std::uint8_t kind) const;
    // Whether an editor tab is open, in the strip or torn off (none registered: only the current one).
    void set_tab_open(std::function<bool(const FrameContext&, std::uint8_t)> open) { tab_open_ = std::move(open); }
    bool editor_tab_open(const FrameContext& ctx, std::uint8_t kind) const {
        return tab_open_ ? tab_open_(ctx, kind) : editor_tab_current(ctx, kind);
    }
    // Whether an editor tab is torn off into a window of its own (none registered: never).
    void set_tab_detached(std::function<bool(const FrameContext&, std::uint8_t)> detached) {
        tab_detached_ = std::move(detached);
    }
    bool editor_tab_detached(const FrameContext& ctx, std::uint8_t kind) const {
        return tab_detached_ && tab_detached_(ctx, kind);
    }

    void add_panel(PanelView view) { panels_.push_back(std::move(view)); }
    // One view owns a window id: a second registration of the id is refused (false), so two
    // views never draw into one window; others open the window by its id.
    bool add_tool_window(ToolWindowView view);
    void add_screen(ScreenView view) { screens_.push_back(std::move(view)); }
    void add_overlay(OverlayView view) { overlays_.push_back(std::move(view)); }
    void add_menu_item(MenuItemView view) { menu_items_.push_back(std::move(view)); }
    void add_shortcut(ShortcutView view) { shortcuts_.push_back(std::move(view)); }
    void add_native_window(NativeWindowView view) { native_windows_.push_back(std::move(view)); }
    // What a torn-off editor tab's own window shows under its chip (the view that draws the tab
    // in the main area registers it); none: the chip alone.
    void set_tab_body(std::uint8_t kind, DrawFn draw) { tab_bodies_[kind] = std::move(draw); }
    const DrawFn* tab_body(std::uint8_t kind) const {
        const auto found = tab_bodies_.find(kind);
        return found == tab_bodies_.end() ? nullptr : &found->second;
    }
    // The drawing of one bar item (ids 0-46) in every bar and in the spill popup; a second
    // registration replaces the first; none: the shell's own face.
    void set_bar_item(std::uint8_t item, BarItemDrawFn draw) { bar_items_[item] = std::move(draw); }
    const BarItemDrawFn* bar_item(std::uint8_t item) const {
        const auto found = bar_items_.find(item);
        return found == bar_items_.end() ? nullptr : &found->second;
    }
    // The body of the menu a right click on a bar item opens (the view that owns what the item
    // shows registers it); none: the item has no menu of its own.
    void set_bar_item_menu(std::uint8_t item, DrawFn draw) { bar_item_menus_[item] = std::move(draw); }
    const DrawFn* bar_item_menu(std::uint8_t item) const {
        const auto found = bar_item_menus_.find(item);
        return found == bar_item_menus_.end() ? nullptr : &found->second;
    }
    // The audio editor's side content (its view registers it), drawn at the top of the inspector
    // while inspector_side_shown() holds.
    void set_inspector_side(DrawFn draw) { inspector_side_ = std::move(draw); }
    const DrawFn* inspector_side() const { return inspector_side_ ? &inspector_side_ : nullptr; }
    // The inspector holds the audio editor's side content this frame: it is shown on the project
    // screen while the audio editor is the main window's current tab or is torn off into a window
    // of its own. The editor then leaves out
    // its own copy, so that the side panel's rules step once a frame on its state.
    bool inspector_side_shown(const FrameContext& ctx) const;
    void add_settings_section(SettingsSectionView view) { settings_sections_.push_back(std::move(view)); }
    // Run once when the window state exists, before the first frame (loading settings, recent
    // projects, key bindings), in registration order.
    void add_startup(std::function<void(WindowState&)> hook) { startup_.push_back(std::move(hook)); }
    // Run at the start of every frame, before any drawing (file drops, announcements).
    void add_frame_hook(DrawFn hook) { frame_hooks_.push_back(std::move(hook)); }
    // Run after each frame of every native window with its finished accessibility tree, and once
    // more when a view's window closes (the export to screen readers).
    void add_tree_hook(std::function<void(WindowState&, const TreeWindow&)> hook) { tree_hooks_.push_back(std::move(hook)); }

    const std::vector<PanelView>& panels() const { return panels_; }
    const std::vector<ToolWindowView>& tool_windows() const { return tool_windows_; }
    const std::vector<ScreenView>& screens() const { return screens_; }
    const std::vector<OverlayView>& overlays() const { return overlays_; }
    const std::vector<MenuItemView>& menu_items() const { return menu_items_; }
    const std::vector<ShortcutView>& shortcuts() const { return shortcuts_; }
    const std::vector<NativeWindowView>& native_windows() const { return native_windows_; }
    // The settings window's added sections in `order`, ties in registration order.
    std::vector<const SettingsSectionView*> settings_sections() const;
    const std::vector<std::function<void(WindowState&)>>& startup() const { return startup_; }
    const std::vector<DrawFn>& frame_hooks() const { return frame_hooks_; }
    const std::vector<std::function<void(WindowState&, const TreeWindow&)>>& tree_hooks() const { return tree_hooks_; }

    // The menus in the order the menu bar shows them, then any other menu named by an item.
    std::vector<std::string> menus() const;
    // A menu's items in `order`, ties in registration order.
    std::vector<const MenuItemView*> items_of(std::string_view menu) const;
    // Panels of one side in `order`.
    std::vector<const PanelView*> panels_of(PanelSide side) const;

private:
    std::vector<PanelView> panels_;
    std::vector<ToolWindowView> tool_windows_;
    std::vector<ScreenView> screens_;
    std::vector<OverlayView> overlays_;
    std::vector<MenuItemView> menu_items_;
    std::vector<ShortcutView> shortcuts_;
    std::vector<NativeWindowView> native_windows_;
    std::vector<SettingsSectionView> settings_sections_;
    std::vector<std::function<void(WindowState&)>> startup_;
    std::vector<DrawFn> frame_hooks_;
    std::vector<std::function<void(WindowState&, const TreeWindow&)>> tree_hooks_;
    std::vector<std::pair<std::string, std::function<void(FrameContext&)>>> actions_;
    std::function<std::uint8_t(const FrameContext&)> current_tab_;
    std::function<bool(const FrameContext&, std::uint8_t)> tab_open_;
    std::function<bool(const FrameContext&, std::uint8_t)> tab_detached_;
    std::map<std::uint8_t, DrawFn> tab_bodies_;
    std::map<std::uint8_t, BarItemDrawFn> bar_items_;
    std::map<std::uint8_t, DrawFn> bar_item_menus_;
    DrawFn inspector_side_;
};

// Runs the first registered shortcut whose chord is pressed (and enabled), consuming the key;
// true when one ran.
bool run_shortcuts(const ViewHost& host, FrameContext& ctx);

}  // namespace daw::shell
