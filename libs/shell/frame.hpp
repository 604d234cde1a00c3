#pragma once
// One frame of a native window: takes in status records, runs the frame hooks, draws the screen
// that shows (menu bar, panels, tool windows, overlays), sets the title and runs the test hooks.
#include <filesystem>
#include <optional>

#include "shell/fonts.hpp"
#include "shell/native_window.hpp"
#include "shell/view_host.hpp"

namespace daw::shell {

// The environment hooks for tests: SONAVEL_A11Y_DUMP and SONAVEL_SCREENSHOT.
struct TestHooks {
    std::optional<std::filesystem::path> a11y_dump;
    std::optional<std::filesystem::path> screenshot;
    // How many further native windows the window system gives (SONAVEL_WINDOW_LIMIT): a window
    // system that refuses them, for tests; none: as many as it can.
    std::optional<std::size_t> window_limit;
    // Every frame painted whole rather than where it changed (SONAVEL_WHOLE_FRAMES), for tests
    // that compare the two pictures.
    bool whole_frames = false;
    // A folder (SONAVEL_OPENED_FRAMES) that keeps the tree and the picture of the first frame
    // showing a project after one that showed none, as frame-N.json and frame-N.png, for tests
    // that look at what an open shows first; the live dump is rewritten by the next frame.
    std::optional<std::filesystem::path> opened_frames;
    bool showed_project = false;
    std::uint64_t last_picture_hash = 0;
    static TestHooks from_environment();
};

// True when the frame took in a record from the worker.
bool run_frame(WindowState& state, const ViewHost& host, NativeWindow& window, Fonts& fonts, TestHooks& hooks,
               double dt);

// What one frame needs from its native window and hands back to it.
struct FrameSurface {
    bool focused = true;
    bool close_requested = false;  // in: the window asks to close; out: false when refused
    bool fullscreen = false;
    bool want_fullscreen = false;  // out: the start-up setting asks for full screen
    bool news = false;             // out: a record from the worker came in
};
// The frame between the toolkit's NewFrame and Render, without a native window (the benchmark
// runs it on a bare toolkit context).
void draw_frame(WindowState& state, const ViewHost& host, Fonts& fonts, InputFrame& input, A11yTree& tree,
                FrameSurface& surface, double dt);

// One frame of an extra native window: its view's draw over the whole window. With a tree dump
// asked for, the window's tree goes beside the main window's (extra_tree_dump_path).
void run_extra_frame(WindowState& state, const ViewHost& host, const NativeWindowView& view, NativeWindow& window,
                     Fonts& fonts, const TestHooks& hooks, double dt);
// "a11y.json" and the view "video" give "a11y-video.json" in the same folder.
std::filesystem::path extra_tree_dump_path(const std::filesystem::path& main_dump, std::string_view view_id);
// Tells the tree hooks about a native window's finished frame (`tree` none: it has closed).
void run_tree_hooks(WindowState& state, const ViewHost& host, std::string_view key, std::string_view title,
                    const NativeWindow* window, const A11yTree* tree);

// The screen's name in the accessibility dump: "start", "waiting" or "project".
std::string_view screen_name(Screen screen);

}  // namespace daw::shell
