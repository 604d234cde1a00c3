#pragma once
// The prompts and notices every screen may show over the window, and the small progress windows
// of long jobs: which one shows is decided here from the window state (plain functions, tested
// directly); prompts.cpp hosts them, dimming the window behind a prompt.
#include <optional>
#include <string>
#include <string_view>

#include "shell/window_state.hpp"

namespace daw::shell {

struct FrameContext;
class ViewHost;

// The notice text: the window's own notice, else the worker's error (its status text), and only
// when neither is set the worker's notice text.
struct NoticeText {
    std::string text;
    bool error = false;
};
std::optional<NoticeText> notice_for(const WindowState& state);

// The prompts that show this frame; a notice and the save-session question show together (the
// notice may be why a save failed). The project file changed shows only while no notice shows
// and no action waits.
struct ShownPrompts {
    std::optional<NoticeText> notice;
    bool file_changed = false;
    bool save_session = false;
    bool any() const { return notice || file_changed || save_session; }
};
ShownPrompts prompts_to_show(const WindowState& state);

// A long job's label from its status text ("separate (3/8 stems)" gives "3/8 stems"); empty when
// the text has another form. `prefix` is "separate (" for stems, "(" for video jobs.
std::string job_label(std::string_view status, std::string_view prefix);
// "Exporting video" for a status beginning with "video export", else "Bringing in video".
std::string_view video_job_title(std::string_view status);

// After the save that the prompt started is processed: the pending action runs unless a notice
// or an error says the save failed, or the project is still unsaved. Call once per frame before
// drawing the prompts.
void settle_prompt_after_save(WindowState& state);

// While a notice shows, Page Up and Page Down are its own (they scroll a long one): taken before
// the views and the hearing layer see the frame's keys. Call once per frame before the frame hooks.
void take_notice_keys(FrameContext& ctx);

// Draws the prompts and the job progress windows (common tail of every frame).
void draw_prompts(const ViewHost& host, FrameContext& ctx);

}  // namespace daw::shell
