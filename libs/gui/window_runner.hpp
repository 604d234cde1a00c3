#pragma once
// Runs one script on the window's own session, on the control worker: the command line's whole
// script interface plus the window's functions (session_info, project_path, save_project,
// open_project, say, screenshot, wait_ms, wait_for_sync). Everything the script prints, says or is warned
// about comes back as lines and joins the window's console history.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/backend.hpp"

namespace daw::gui {

inline constexpr std::size_t kConsoleHistoryLines = 200;
// print and say stop adding lines once a run's lines total more than this.
inline constexpr std::size_t kConsoleOutputLimit = (64u << 20) - 1;

struct WindowRequestResult {
    std::vector<std::string> lines;
    std::optional<std::string> error;  // present when the script failed; the last line then reads "Error: ..."
};

// Called without the session lock held; each window function takes it for its own call. The
// lines carry the warnings of this run alone, and of the projects it opened.
WindowRequestResult run_window_request(GuiBackend& backend, std::string_view script);

// What the window's own work was warned about (a project opened from the menu, a file read
// again) goes to its notice line, not into the next script's reply. Called without the session
// lock held.
void notice_session_warnings(GuiBackend& backend);

// Where `say` sends its text besides the run's output: the window's announcement queue, once the
// window installs it. Called on the control worker's thread; none: only the output.
using SaySink = void (*)(std::string_view text);
void set_say_sink(SaySink sink);

// What `screenshot(path)` asks of the window: a PNG of its next drawn frame at the path (relative
// paths already joined like save_project's). Called on the control worker's thread; returns once
// the picture is written, with an error text when it could not be. None: the window takes no
// pictures (a run outside the desktop window).
using PictureSink = std::optional<std::string> (*)(const std::filesystem::path& path);
void set_picture_sink(PictureSink sink);

}  // namespace daw::gui
