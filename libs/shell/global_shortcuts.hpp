#pragma once
// The keys that act on the whole window whatever view has the pointer: project files, transport,
// undo, tools, selection, panels and windows. Run by the frame once per frame; a key is consumed
// when it acts. What a key opens that another part of the window draws (the file dialogs, the
// new-project wizard, the export window, the tabs) is reached through the host's named actions.
#include <optional>

#include "shell/view_host.hpp"

namespace daw::shell {

// The keys of the project screen (Screen::Project): files, transport, tools, selection, windows.
void project_screen_keys(const ViewHost& host, FrameContext& ctx, bool text_focus, int held_mods);
// Ctrl+S and Ctrl+Shift+S alone: the keys a torn-off editor window shares with the main one.
void save_keys(const ViewHost& host, FrameContext& ctx);
// The keys of the start screen.
void start_screen_shortcuts(const ViewHost& host, FrameContext& ctx, bool text_focus);
// The keys of every screen: Ctrl+, (settings), F11 (full screen), Escape (closes the settings,
// versions and stems windows).
void every_screen_keys(const ViewHost& host, FrameContext& ctx);

// Space: stop (returning to where playback started when the settings say so) or play from the
// edit cursor, the reported playhead or the idle position.
void play_or_stop(FrameContext& ctx);
// Ctrl+Space: pause without returning, or play as Space.
void play_or_pause(FrameContext& ctx);
// The span of the selected clips (or of the selected track's clips): start and end in seconds.
std::optional<std::pair<double, double>> selection_span(const WindowState& state);

}  // namespace daw::shell
