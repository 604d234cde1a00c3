#pragma once
// The shell's own screens, windows and overlays: the start screen with the new-project wizard, the
// in-window file dialogs, file drops, and the settings and versions windows. They register into
// the view host like any view.
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "shell/file_dialog.hpp"
#include "shell/recent.hpp"
#include "shell/start_model.hpp"
#include "shell/view_host.hpp"

namespace daw::shell {

void register_shell_screens(ViewHost& host);

// The recent projects, read once per window.
RecentProjects& window_recent(WindowState& state);

// The start screen's record between frames.
struct StartScreenRecord {
    bool live = false;  // made for the start screen now showing
    std::vector<StartRow> rows;
    std::string project_name;
    std::filesystem::path folder;
    bool wizard_open = false;
    std::uint8_t wizard_step = 0;
    bool focus_name = false;
    bool focus_create = false;  // the next frame gives the keyboard up, so that Enter creates
    bool folder_focus = false;  // the keyboard is on "Choose folder…" (Tab reached it)
};

// Opens an in-window file dialog; `done` gets the chosen paths (never called when cancelled).
using DialogDone = std::function<void(FrameContext&, std::vector<std::filesystem::path>)>;
void open_dialog(WindowState& state, FileDialogSpec spec, DialogDone done);
bool dialog_showing(WindowState& state);

// The project actions of the start screen and the dialogs: carried out at once when nothing is
// unsaved and every command is processed, else held for the save-session prompt.
void request_open_project(WindowState& state, const std::filesystem::path& path);
void request_create_project(WindowState& state, const std::filesystem::path& path, const std::string& name);
void request_new_session(WindowState& state);

// The dialogs of the file operations.
void open_project_dialog(WindowState& state);
void import_media_dialog(WindowState& state);
bool save_project_dialog(WindowState& state, bool save_as);
void export_dawproject_dialog(WindowState& state);

// The opening screen names this project while the open command runs.
void note_opening(WindowState& state, const std::filesystem::path& path);

// One dropped batch, as the GLFW drop callback's record hands it to the frame.
void handle_dropped_batch(FrameContext& ctx, const struct DropBatch& batch);

}  // namespace daw::shell
