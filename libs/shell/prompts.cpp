#include "shell/prompts.hpp"

#include <algorithm>
#include <chrono>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "gui/text.hpp"
#include "shell/frame_logic.hpp"
#include "shell/paint.hpp"
#include "shell/icons.hpp"
#include "shell/project_actions.hpp"
#include "shell/skin_widgets.hpp"
#include "shell/themes.hpp"
#include "shell/view_host.hpp"
#include "shell/widgets.hpp"

namespace daw::shell {

std::optional<NoticeText> notice_for(const WindowState& state) {
    if (state.window_notice) return NoticeText{*state.window_notice, true};
    if (const auto& error = status_error(state)) return NoticeText{gui::tr_message(*error), true};
    if (state.update.notice_text) return NoticeText{*state.update.notice_text, false};
    return std::nullopt;
}

ShownPrompts prompts_to_show(const WindowState& state) {
    ShownPrompts shown;
    shown.notice = notice_for(state);
    shown.save_session = state.prompt.has_value();
    shown.file_changed = state.update.outside_change_pending && !shown.notice && !shown.save_session;
    return shown;
}

std::string job_label(std::string_view status, std::string_view prefix) {
    const auto open = status.find(prefix);
    if (open == std::string_view::npos || status.empty() || status.back() != ')') return {};
    const std::size_t from = open + prefix.size();
    if (from > status.size() - 1) return {};
    return std::string(status.substr(from, status.size() - 1 - from));
}

std::string_view video_job_title(std::string_view status) {
    return status.starts_with("video export") ? "Exporting video" : "Bringing in video";
}

void settle_prompt_after_save(WindowState& state) {
    if (!state.run_prompt_action_after_save || !worker_caught_up(state)) return;
    state.run_prompt_action_after_save = false;
    // A save that left the project unsaved failed, even without a message: the action that would
    // replace the project waits, so the edits are not lost.
    if (state.window_notice || status_error(state) || state.update.unsaved || !state.prompt) return;
    const PendingAction action = *state.prompt;
    state.prompt.reset();
    new_project_command(state, action);
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr ImGuiWindowFlags kPromptFlags =
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove;

ScreenRect screen_rect() {
    const ImGuiViewport* v = ImGui::GetMainViewport();
    return ScreenRect{v->Pos.x, v->Pos.y, v->Pos.x + v->Size.x, v->Pos.y + v->Size.y};
}

// Anchored at the centre of the screen with an offset; a fixed width when given.
// Only the topmost prompt takes the focus each frame: a focus moved to another window lets go
// of a button held down in this one.
bool begin_prompt(std::string_view title, float dy, float width, bool focus = true) {
    const ScreenRect s = screen_rect();
    ImGui::SetNextWindowPos(ImVec2((s.left + s.right) / 2, (s.top + s.bottom) / 2 + dy), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0));
    if (focus) ImGui::SetNextWindowFocus();
    return ui::begin_window(title, nullptr, kPromptFlags & ~(width > 0 ? ImGuiWindowFlags_AlwaysAutoResize : 0));
}

void wrapped(std::string_view text) {
    ImGui::PushTextWrapPos(0.0f);
    ui::label(text);
    ImGui::PopTextWrapPos();
}

void save_session_prompt(const ViewHost& host, FrameContext& ctx, bool focus) {
    WindowState& state = ctx.state;
    if (begin_prompt(gui::tr("Save your session?"), 0.0f, 0.0f, focus)) {
        wrapped(gui::tr("This project has unsaved changes."));
        ImGui::Dummy(ImVec2(0, 10));
        const bool enabled = worker_caught_up(state) && !state.run_prompt_action_after_save;
        if (ui::button(gui::tr("Save changes"), 0, 30, enabled)) {
            commit_track_rename(state);
            if (state.update.project_path) {
                send_command(state, gui::cmd::SaveProject{*state.update.project_path});
                state.run_prompt_action_after_save = true;
            } else if (host.run_action(kActionSaveAsDialog, ctx)) {
                state.run_prompt_action_after_save = true;
            }
        }
        ImGui::SameLine();
        if (ui::button(gui::tr("Discard changes"), 0, 30, enabled)) {
            const PendingAction action = *state.prompt;
            state.prompt.reset();
            new_project_command(state, action);
        }
        ImGui::SameLine();
        // The whole row waits for the worker: a Cancel during a save would leave the save's
        // follow-up without the action it was started for.
        if (ui::button(gui::tr("Cancel"), 0, 30, enabled)) state.prompt.reset();
    }
    ui::end_window();
}

void file_changed_prompt(FrameContext& ctx) {
    WindowState& state = ctx.state;
    if (begin_prompt(gui::tr("The project file changed"), -120.0f, 460.0f)) {
        wrapped(gui::tr("Another program saved this project while the window has unsaved edits."));
        ImGui::Dummy(ImVec2(0, 10));
        const bool enabled = worker_caught_up(state);
        if (ui::button(gui::tr("Read the file again"), 0, 30, enabled)) send_command(state, gui::cmd::ReloadProjectFile{});
        ImGui::SameLine();
        if (ui::button(gui::tr("Keep my edits"), 0, 30, enabled)) send_command(state, gui::cmd::KeepMyEdits{});
    }
    ui::end_window();
}

// A spoken list takes every key while it is open: the notice waits behind it (its text is spoken).
bool spoken_list_open() {
    const ImGuiWindow* list = ImGui::FindWindowByName("###hearing-view");
    return list && (list->Active || list->WasActive);
}

// Pages to scroll the notice by, taken from the keys before the views see them.
struct NoticeKeys {
    int pages = 0;
};

// A notice taller than this share of the screen scrolls inside its window (the wheel, Page Up and
// Page Down), so that every line of a long list (each missing file of a project) can be reached;
// a screen reader reads the whole text either way.
constexpr float kNoticeScreenShare = 0.5f;

void notice_lines(FrameContext& ctx, const std::string& text) {
    const ScreenRect s = screen_rect();
    const float room = std::max((s.bottom - s.top) * kNoticeScreenShare, ImGui::GetTextLineHeightWithSpacing() * 4);
    const float wrap = ImGui::GetContentRegionAvail().x;
    if (ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap).y <= room) {
        wrapped(text);
        return;
    }
    ImGui::BeginChild("##notice-lines", ImVec2(0, room), false);
    wrapped(text);
    const float page = room - ImGui::GetTextLineHeightWithSpacing();
    NoticeKeys& keys = ctx.state.ext<NoticeKeys>();
    const float scroll = std::clamp(ImGui::GetScrollY() + page * static_cast<float>(keys.pages), 0.0f, ImGui::GetScrollMaxY());
    keys.pages = 0;
    if (scroll != ImGui::GetScrollY()) {
        ImGui::SetScrollY(scroll);
        // The toolkit moves the list at the next frame, which an idle window draws only when asked.
        ctx.state.repaint_after(std::chrono::milliseconds(0));
    }
    ImGui::EndChild();
}

void notice_prompt(FrameContext& ctx, const NoticeText& notice) {
    WindowState& state = ctx.state;
    if (begin_prompt(gui::tr("Sonavel · Notice"), -120.0f, 440.0f, !spoken_list_open())) {
        // The window's own messages and the worker's errors stand out; the worker's notices read
        // as plain text.
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(
                                                 (notice.error ? palette().warning : palette().text_weak).packed()));
        notice_lines(ctx, notice.text);
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 8));
        const bool enabled = notice.error || worker_caught_up(state);
        if (icon_button(ctx, kNoIcon, gui::tr("OK"), ButtonTone::Primary, 30, enabled)) {
            state.window_notice.reset();
            send_command(state, gui::cmd::DismissMessages{});
        }
    }
    ui::end_window();
}

void job_window(std::string_view title, const std::string& label, Clock::time_point since) {
    const ScreenRect s = screen_rect();
    ImGui::SetNextWindowPos(ImVec2((s.left + s.right) / 2, (s.top + s.bottom) / 2 - 40), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (ui::begin_window(std::string(title), nullptr, kPromptFlags)) {
        ui::label(label);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - since).count();
        ui::label(fmt::format("{}:{:02}", seconds / 60, seconds % 60));
    }
    ui::end_window();
}

void progress_windows(FrameContext& ctx) {
    WindowState& state = ctx.state;
    std::string status;
    if (const auto& progress = state.update.progress) {
        if (auto reading = script::read_progress(*progress)) status = reading->status;
    }
    // A separation's progress window is the stems window's (libs/editors).
    const bool video = status.starts_with("video");
    if (video) {
        if (!state.video_job_since) state.video_job_since = Clock::now();
        job_window(gui::tr(video_job_title(status)), job_label(status, "("), *state.video_job_since);
    } else {
        state.video_job_since.reset();
    }
    if (video) state.repaint_after(std::chrono::milliseconds(250));
}

}  // namespace

void take_notice_keys(FrameContext& ctx) {
    NoticeKeys& keys = ctx.state.ext<NoticeKeys>();
    keys.pages = 0;
    // A spoken list in front takes every key; the notice waits behind it.
    if (!notice_for(ctx.state) || spoken_list_open()) return;
    keys.pages += static_cast<int>(ctx.input.take_key({GLFW_KEY_PAGE_DOWN, 0})) -
                  static_cast<int>(ctx.input.take_key({GLFW_KEY_PAGE_UP, 0}));
}

void draw_prompts(const ViewHost& host, FrameContext& ctx) {
    settle_prompt_after_save(ctx.state);
    progress_windows(ctx);
    const ShownPrompts shown = prompts_to_show(ctx.state);
    if (!shown.any()) return;
    paint_modal_dim(screen_rect());
    if (shown.file_changed) file_changed_prompt(ctx);
    if (shown.save_session) save_session_prompt(host, ctx, !shown.notice);
    // Last, so it lies over the question it may explain.
    if (shown.notice) notice_prompt(ctx, *shown.notice);
}

}  // namespace daw::shell
