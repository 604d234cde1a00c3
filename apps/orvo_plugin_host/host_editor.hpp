#pragma once
// Editor windows: top-level X11 windows on the host's main thread that hold a plug-in's editor as
// a child window. The close button and size changes are queued and applied by pump_editor_events
// from the adapter's idle, so the plug-in is only ever called from the main thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "orvo_plugin_host/host_plugin.hpp"
#include "platform/window_place.hpp"

namespace daw::host {

struct EditorWindow {
    unsigned long window = 0;            // X11 window id
    std::optional<std::uint64_t> owner;  // the client's window, as asked
    bool hidden = false;
    bool resizable = false;
};

inline constexpr std::uint32_t kDefaultEditorWidth = 640, kDefaultEditorHeight = 400;

// Where a shown editor window's top-left corner goes: beside its owner window, so that it never
// covers the owner's menus and tabs (platform::beside_owner). Screen coordinates.
using ScreenBox = platform::WindowBox;
using ScreenPoint = platform::WindowOrigin;
inline ScreenPoint editor_window_origin(ScreenBox owner, std::uint32_t width, std::uint32_t height, int screen_width,
                                        int screen_height) {
    return platform::beside_owner(owner, width, height, screen_width, screen_height);
}

// Once per process, before the first plug-in library is loaded: lets plug-ins use Xlib from
// their own threads.
void init_process_ui();
// Takes the X events waiting for the host's windows into their queues.
void pump_window_messages();

std::expected<EditorWindow, std::string> create_editor_window(EditorView& view, const std::string& title,
                                                              std::optional<std::uint64_t> owner, bool hidden);
void show_editor_window(EditorWindow& window);
// Applies the window's queued events; false when the window is gone or the user asked to close it.
bool pump_editor_events(EditorWindow& window, EditorView& view);
void destroy_editor_window(EditorWindow& window);
void set_client_size(unsigned long window, std::uint32_t width, std::uint32_t height);
EditorSize client_size(const EditorWindow& window);

}  // namespace daw::host
