// The in-window file dialogs, the file operations that use them, the "Bring in video" prompt and
// the handling of files dropped onto the window.
#include <algorithm>
#include <cstdlib>

#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "shell/file_drag_watch.hpp"
#include "shell/file_drop.hpp"
#include "shell/frame_logic.hpp"
#include "shell/screen_paint.hpp"
#include "shell/screens.hpp"
#include "shell/translation.hpp"
#include "shell/widgets.hpp"

namespace daw::shell {
namespace fs = std::filesystem;

namespace {

// The one file dialog's whole state, kept in the window state between frames. `dialog` holds a
// value exactly while a dialog is up, and resetting it ends the life of whatever still refers into
// it, so code that may have finished the dialog has to look at `dialog` again before going on.
struct DialogRecord {
    std::optional<FileDialogState> dialog;
    // Called at most once, through finish(). Cancelling drops it uncalled, so a caller never hears
    // of a cancelled dialog.
    DialogDone done;
    std::vector<FolderEntry> entries;
    std::string listing_error;
    fs::path listed;  // the folder `entries` came from
    // Together with `listed` this is the key of the cached `entries`: draw_dialog() reads the
    // folder again when either differs from the dialog's own value.
    std::size_t listed_filter = 0;
    bool focus_name = false;
    std::optional<fs::path> replace;  // a chosen file that exists, while the dialog asks about it
};

// Videos waiting for the user's answer, with the place they were dropped at. `track` stays empty
// when the target was not an existing track.
struct VideoPrompt {
    std::vector<fs::path> paths;
    std::optional<model::TrackId> track;
    double start = 0;
};

struct DropRecord {
    std::optional<VideoPrompt> pending_video;
    std::optional<DropGeometry> geometry;  // the timeline's, from the previous frame
};

// An unset and an empty HOME both fall back to the root, so callers get a non-empty path in either
// case.
fs::path home_folder() {
    const char* home = std::getenv("HOME");
    return home && *home ? fs::path(home) : fs::path("/");
}

// Reads the folder into the cache. A folder that cannot be read gives an empty list and a message
// in place of the rows.
void refresh_listing(DialogRecord& r) {
    const FileDialogState& d = *r.dialog;
    // A null filter stands for "no filter chosen": it covers a dialog without filters, where index
    // 0 is already out of range.
    const FileFilter* filter = d.filter < d.spec.filters.size() ? &d.spec.filters[d.filter] : nullptr;
    auto listed = list_folder(d.folder, filter, d.show_hidden);
    r.entries = listed ? std::move(*listed) : std::vector<FolderEntry>{};
    r.listing_error = listed ? std::string() : listed.error();
    // Recorded after a failure too; otherwise the keys would keep differing and an unreadable
    // folder would be read again on every frame.
    r.listed = d.folder;
    r.listed_filter = d.filter;
}

// Closes the dialog and hands over the choice. `chosen` is taken by value because callers pass
// paths that live inside the dialog, which is destroyed here before the callback sees them.
void finish(FrameContext& ctx, DialogRecord& r, std::vector<fs::path> chosen) {
    // The callback is moved out and the record cleared before the call, so a callback may itself
    // open another dialog: clearing afterwards would wipe out the new one.
    DialogDone done = std::move(r.done);
    r.dialog.reset();
    r.done = nullptr;
    if (done) done(ctx, std::move(chosen));
}

// Changes the folder without reading it; the next draw_dialog() sees that `listed` differs and
// refreshes. Selection and error belong to the old folder and go.
void enter_folder(DialogRecord& r, const fs::path& folder) {
    r.dialog->folder = folder;
    r.dialog->selected.clear();
    // When saving, the name typed so far is kept, so a user can write "song" first and then look
    // for the folder to put it in.
    if (r.dialog->spec.kind != FileDialogKind::Save) r.dialog->typed.clear();
    r.dialog->error.clear();
}

// The accept button or Enter: the typed name, else the selection, else (folders) the folder shown.
void accept(FrameContext& ctx, DialogRecord& r) {
    // `d` points into the dialog, so each path that calls finish() must leave without touching it
    // again.
    FileDialogState& d = *r.dialog;
    // With several files selected the name field, which shows just the last one clicked, is passed
    // over. A single selection goes the typed way below, so a name edited after the click wins.
    if (d.spec.kind == FileDialogKind::OpenMany && d.selected.size() > 1) return finish(ctx, r, d.selected);
    if (d.typed.empty() && d.spec.kind == FileDialogKind::Folder) return finish(ctx, r, {d.folder});
    auto path = resolve_typed_path(d.folder, d.typed, home_folder());
    if (!path) {
        d.error = path.error();
        return;
    }
    // A typed folder has to exist already. The error_code form keeps a failed lookup from
    // throwing; it counts as "not a folder".
    if (d.spec.kind == FileDialogKind::Folder) {
        std::error_code ec;
        if (fs::is_directory(*path, ec)) return finish(ctx, r, {*path});
        d.error = "Choose a folder.";
        return;
    }
    // For files the decision is made elsewhere and carried out here: a folder name moves the
    // dialog there, a refusal leaves it open with the message, and a file that exists is set aside
    // in `replace` until the question is answered.
    const DialogChoice choice = choose_in_dialog(d, *path);
    switch (choice.kind) {
        case DialogChoice::Kind::EnterFolder: enter_folder(r, choice.path); break;
        case DialogChoice::Kind::Accept: finish(ctx, r, {choice.path}); break;
        case DialogChoice::Kind::Refuse: d.error = choice.message; break;
        case DialogChoice::Kind::AskReplace: r.replace = choice.path; break;
    }
}

// "Replace it?" over the dialog: Replace finishes with the file, Cancel (or Escape) goes back to
// the dialog and leaves the file alone.
void draw_replace_question(FrameContext& ctx, DialogRecord& r) {
    // Drawn by draw_dialog() after the dialog itself, on each frame until there is an answer.
    // Needs both `dialog` and `replace` to hold a value.
    const ImGuiViewport* view = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(view->Pos.x + view->Size.x / 2, view->Pos.y + view->Size.y / 2), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(440, 0));
    ImGui::SetNextWindowFocus();
    // Three states: empty is no answer yet, true is Replace, false is Cancel.
    std::optional<bool> replace;
    // The dialog leaves Escape in the queue while the question is up, so one press closes the
    // question and not the dialog under it.
    if (ctx.input.take_key({GLFW_KEY_ESCAPE, 0})) replace = false;
    if (ui::begin_window(std::string(tr("Replace file?")) + "###replace-question", nullptr,
                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::PushTextWrapPos(0);
        ui::label(tr_format("{} already exists. Replace it?", core::lossy_utf8(r.replace->filename().native())));
        ImGui::PopTextWrapPos();
        ImGui::Dummy(ImVec2(1, 6));
        if (ui::button(std::string(tr("Replace")) + "##replace-yes", 120, 30)) replace = true;
        ImGui::SameLine();
        if (ui::button(std::string(tr("Cancel")) + "##replace-no", 120, 30)) replace = false;
    }
    ui::end_window();
    if (!replace) return;
    // Moved out before the reset, since the path lives in the record. After Cancel the dialog is
    // still open with its folder and typed name as they were.
    const fs::path file = std::move(*r.replace);
    r.replace.reset();
    if (*replace) finish(ctx, r, {file});
}

// Draws one frame of the dialog and acts on its input. Clicks set flags or change the record;
// closing is left to the end so that each ImGui Begin still meets its End.
void draw_dialog(FrameContext& ctx) {
    DialogRecord& r = ctx.state.ext<DialogRecord>();
    if (!r.dialog) return;
    FileDialogState& d = *r.dialog;
    // The disk is read when the folder or filter has changed, not on every frame. A click on a
    // folder below therefore shows its contents from the next frame on.
    if (r.listed != d.folder || r.listed_filter != d.filter) refresh_listing(r);
    const Roles p{ctx.palette};
    const ImGuiViewport* view = ImGui::GetMainViewport();
    ImGui::GetForegroundDrawList();
    ImGui::GetBackgroundDrawList();
    // Dim what lies behind, and keep the dialog in front.
    ImGui::SetNextWindowPos(view->Pos);
    ImGui::SetNextWindowSize(view->Size);
    // Black at 130 of 255, about 51 percent, over the whole viewport.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 130 / 255.0f));
    ImGui::Begin("##dialog-dim", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::End();
    ImGui::PopStyleColor();

    const ImVec2 size(680, 500);
    ImGui::SetNextWindowPos(ImVec2(view->Pos.x + (view->Size.x - size.x) / 2, view->Pos.y + (view->Size.y - size.y) / 2),
                            ImGuiCond_Appearing);
    // Position and size are set on appearing alone; from then on the user can move and resize the
    // window.
    ImGui::SetNextWindowSize(size, ImGuiCond_Appearing);
    // Fixed once for the frame. If accept() raises the replace question further down, this stays
    // false until the next frame, so BeginDisabled and EndDisabled agree and the question is first
    // drawn one frame later.
    const bool asking = r.replace.has_value();
    if (!asking) ImGui::SetNextWindowFocus();
    bool open = true;
    // ImGui takes the window's identity from what follows "###", so the window keeps it whatever
    // the title or language.
    const std::string title = std::string(tr(d.spec.title)) + "###file-dialog";
    const bool shown = ui::begin_window(title, &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    ImGui::BeginDisabled(asking);
    if (shown) {
        if (!asking && ctx.input.take_key({GLFW_KEY_ESCAPE, 0})) open = false;
        // The folder shown, with a way up.
        const bool at_root = d.folder == d.folder.root_path() || !d.folder.has_parent_path();
        if (ui::button(std::string(tr("Up")) + "##dialog-up", 0, 0, !at_root)) enter_folder(r, d.folder.parent_path());
        ImGui::SameLine();
        ui::label(core::display_path(d.folder));

        // Leaves 110 pixels under the list for the name row, the error line and the buttons.
        const float list_height = ImGui::GetContentRegionAvail().y - 110;
        ImGui::BeginChild("##entries", ImVec2(0, list_height), true);
        if (!r.listing_error.empty()) ui::label(r.listing_error);
        // Kept until the loop is over: entering at once would clear the selection while rows are
        // still being drawn from it.
        std::optional<fs::path> entered;
        for (const FolderEntry& e : r.entries) {
            const bool selected = std::ranges::find(d.selected, e.path) != d.selected.end();
            const std::string label = (e.folder ? "▸ " : "   ") + e.name + "##" + e.name;
            if (ui::list_row(label, selected)) {
                if (e.folder) {
                    entered = e.path;
                } else {
                    // Ctrl adds to the selection where several files may be opened; any other
                    // click replaces it. Clicking a.wav and then Ctrl+clicking b.wav selects both,
                    // with "b.wav" in the name field.
                    const bool add = d.spec.kind == FileDialogKind::OpenMany && ImGui::GetIO().KeyCtrl;
                    if (!add) d.selected.clear();
                    d.selected.push_back(e.path);
                    // A name that is not valid text cannot go through the text field, so the field
                    // is emptied, the error shown and a double click ignored.
                    d.typed = e.valid_text ? e.name : std::string();
                    d.error = e.valid_text ? std::string() : std::string("Path is not valid Unicode");
                    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && e.valid_text) accept(ctx, r);
                }
            }
            // A double click may have finished the dialog through accept(). `d` is then dangling,
            // so the loop stops before the next row reads it.
            if (!r.dialog) break;
        }
        ImGui::EndChild();
        // The early way out closes what is open, in the same order as the normal end of the
        // function: the child above, then the disabled block, then the window.
        if (!r.dialog) {
            ImGui::EndDisabled();
            ui::end_window();
            return;
        }
        if (entered) enter_folder(r, *entered);

        const bool folder_kind = d.spec.kind == FileDialogKind::Folder;
        // Holds for one frame after opening. The focus call applies to the next widget, so nothing
        // may come between it and the name field.
        if (r.focus_name) {
            ImGui::SetKeyboardFocusHere();
            r.focus_name = false;
        }
        bool enter = false;
        ui::text_field(std::string(tr(folder_kind ? "Folder" : "File name")) + "##dialog-name", d.typed, &enter, 420);
        // The toolkit misses a press and release that fall between two frames; the queue keeps it.
        if (!asking)
            enter = ctx.input.take_key({GLFW_KEY_ENTER, 0}) || ctx.input.take_key({GLFW_KEY_KP_ENTER, 0}) || enter;
        if (!d.spec.filters.empty()) {
            ImGui::SameLine();
            // The index is clamped to the last filter. The list is known not to be empty here, so
            // size() - 1 cannot wrap around.
            const FileFilter& f = d.spec.filters[std::min(d.filter, d.spec.filters.size() - 1)];
            ImGui::SetNextItemWidth(-1);
            if (ImGui::BeginCombo("##filter", std::string(f.translated ? tr(f.name) : f.name).c_str())) {
                for (std::size_t i = 0; i < d.spec.filters.size(); ++i) {
                    const FileFilter& g = d.spec.filters[i];
                    if (ui::list_row(std::string(g.translated ? tr(g.name) : g.name), i == d.filter)) d.filter = i;
                }
                ImGui::EndCombo();
            }
        }
        if (!d.error.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im(p.error())));
            ui::label(tr(d.error));
            ImGui::PopStyleColor();
        } else {
            // An empty line of the same height keeps the buttons from jumping when an error comes
            // or goes.
            ImGui::Dummy(ImVec2(1, ImGui::GetTextLineHeight()));
        }
        const std::string_view verb = d.spec.kind == FileDialogKind::Save     ? tr("Save")
                                      : d.spec.kind == FileDialogKind::Folder ? tr("Choose this folder")
                                                                              : tr("Open");
        const bool go = ui::button(std::string(verb) + "##dialog-accept", 160, 30);
        ImGui::SameLine();
        if (ui::button(std::string(tr("Cancel")) + "##dialog-cancel", 120, 30)) open = false;
        // Nothing below this in the block may use `d`, as accept() may have ended the dialog.
        if ((go || enter) && r.dialog && !asking) accept(ctx, r);
    }
    ImGui::EndDisabled();
    ui::end_window();
    // Escape, Cancel and the window's close box all meet here. While the question is up none of
    // them closes the dialog.
    if (!open && r.dialog && !asking) {
        r.dialog.reset();
        r.done = nullptr;
    }
    if (asking && r.dialog && r.replace) draw_replace_question(ctx, r);
}

// Where an untitled project would be saved: its working folder.
std::optional<fs::path> suggested_save_path(const WindowState& state) {
    // Without a working folder there is nothing to suggest, and the caller gets an empty value.
    if (state.update.base_folder.empty()) return std::nullopt;
    return state.update.base_folder / "untitled.orvo";
}

// Empty when no project is shown.
std::string project_name(const WindowState& state) {
    const model::Project* project = shown_project(state);
    return project ? project->name : std::string();
}

// Sends the media files: audio and MIDI as one import, videos to the "Bring in video" prompt.
void import_media_files(WindowState& state, const std::vector<fs::path>& files, const DropTarget& target) {
    // Shared by the import dialog and by drops. An empty list sends no command and raises no
    // prompt.
    const MediaImport sorted = sort_media_files(files);
    std::vector<gui::cmd::DroppedFile> dropped;
    for (const auto* list : {&sorted.audio, &sorted.midi})
        for (const fs::path& f : *list) {
            gui::cmd::DroppedFile d;
            // Just the first file goes onto the track it was dropped on. Two audio files and a
            // MIDI file dropped on a track give true, false, false; audio comes before MIDI in
            // that order.
            d.onto_track = target.kind == DropTarget::Kind::Track && dropped.empty();
            d.track = model::TrackId{target.track};
            d.path = f;
            dropped.push_back(std::move(d));
        }
    if (!dropped.empty()) send_command(state, gui::cmd::AddDroppedFiles{std::move(dropped), target.time});
    if (!sorted.video.empty()) {
        // Videos wait for an answer, while the audio and MIDI of the same batch have already been
        // sent. The record holds one prompt, so a newer one takes its place.
        VideoPrompt prompt{sorted.video, std::nullopt, target.time};
        if (target.kind == DropTarget::Kind::Track) prompt.track = model::TrackId{target.track};
        state.ext<DropRecord>().pending_video = std::move(prompt);
    }
}

void draw_video_prompt(FrameContext& ctx) {
    DropRecord& r = ctx.state.ext<DropRecord>();
    if (!r.pending_video) return;
    const Roles p{ctx.palette};
    // True when every file already has the extension. One other file in a mixed batch is enough to
    // bring up the convert question for all of them.
    const bool own = std::ranges::all_of(r.pending_video->paths, [](const fs::path& f) {
        return core::equal_ascii_nocase(f.extension().native(), ".qzvideo");
    });
    // 0 brings the files in as they are, 1 converts them, 2 cancels; empty means no answer yet and
    // the prompt stays. Enter picks the button shown first: 0 for files already in the format,
    // otherwise 1.
    std::optional<int> choice;
    if (ctx.input.take_key({GLFW_KEY_ESCAPE, 0})) choice = 2;
    else if (ctx.input.take_key({GLFW_KEY_ENTER, 0})) choice = own ? 0 : 1;
    const ImGuiViewport* view = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(view->Pos.x + view->Size.x / 2, view->Pos.y + view->Size.y / 2), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(500, 0));
    if (ui::begin_window(std::string(tr("Bring in video")) + "###video-prompt", nullptr,
                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        std::string names;
        for (const fs::path& f : r.pending_video->paths)
            names += (names.empty() ? "" : ", ") + core::lossy_utf8(f.filename().native());
        ImGui::PushTextWrapPos(0);
        ui::label(names);
        ImGui::Dummy(ImVec2(1, 6));
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im(p.text_secondary())));
        if (own) {
            ui::label(tr("Already in Sonavel's format."));
        } else {
            ui::label(tr("Convert it to Sonavel's format? 720p, every frame a picture of its own: it plays and seeks "
                         "without loading the processor or the sound. The file itself stays where it is, and the export "
                         "takes its picture from it."));
            ui::label(tr("Kept as it is, the file plays itself: decoding costs the processor more and seeking waits for "
                         "keyframes."));
        }
        ui::label(tr("Its sound goes onto an audio track of its own."));
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
        ImGui::Dummy(ImVec2(1, 10));
        if (own) {
            if (ui::button(tr("Bring in"), 0, 30)) choice = 0;
        } else {
            if (ui::button(tr("Convert (recommended)"), 0, 30)) choice = 1;
            ImGui::SameLine();
            if (ui::button(tr("Keep as it is"), 0, 30)) choice = 0;
        }
        ImGui::SameLine();
        if (ui::button(tr("Cancel"), 0, 30)) choice = 2;
    }
    ui::end_window();
    if (!choice) return;
    // Taken out of the record before the command goes, so the prompt is gone on the next frame
    // whatever the answer was.
    VideoPrompt prompt = std::move(*r.pending_video);
    r.pending_video.reset();
    if (*choice == 2) return;
    send_command(ctx.state, gui::cmd::ImportVideos{prompt.track, std::move(prompt.paths), std::string(tr("Video")),
                                                   prompt.start, *choice == 1});
}

// GLFW's drop callback has no room for our data, so the one drop record lives here.
DropState& drop_state() {
    // Built on first use and kept until the program ends, so the callback and take_drops() see the
    // same record.
    static DropState state;
    return state;
}

void on_glfw_drop(GLFWwindow* window, int count, const char** paths) {
    // The drop lands where the drag was last seen; a drop without a watched drag, at the pointer.
    apply_file_drags(drop_state());
    // GLFW's path strings are valid only until this callback returns, so nothing may hold on to
    // the pointers themselves.
    std::optional<ScreenPoint> at = last_file_drag_point();
    if (!at) {
        double x = 0, y = 0;
        glfwGetCursorPos(window, &x, &y);
        at = ScreenPoint{static_cast<float>(x), static_cast<float>(y)};
    }
    receive_os_drop(drop_state(), count, paths, at);
    // Wakes a loop that is waiting for events, so that take_drops() gets to the files in a new
    // frame.
    glfwPostEmptyEvent();
}

// The timeline's geometry of the last frame; one drawn earlier no longer describes the screen.
std::optional<DropGeometry> timeline_geometry(WindowState& state) {
    const DropTimeline& t = state.ext<DropTimeline>();
    // Geometry drawn in frame 41 still counts in frame 42 (41 + 1 is not less than 42) and is
    // dropped from frame 43 on.
    if (!t.geometry || t.frame + 1 < state.frame) return std::nullopt;
    return t.geometry;
}

// While files hover over the lanes: the band they would land in, the line at the drop time and
// what the drop would do.
void draw_drop_hover(FrameContext& ctx, const std::optional<DropGeometry>& geometry, ScreenPoint hover) {
    // The code below reads `geometry` without a check of its own: it relies on no highlight being
    // returned when there is no geometry.
    const std::optional<DropHighlight> h = drop_highlight(geometry, hover);
    if (!h) return;
    const Roles p{ctx.palette};
    ImDrawList* list = ImGui::GetForegroundDrawList();
    // Clipped to the lanes below the ruler, so a band scrolled partly out of view does not paint
    // over the ruler or the track heads.
    list->PushClipRect(ImVec2(geometry->lanes_left, geometry->view_top + geometry->ruler_height),
                       ImVec2(geometry->view_right, geometry->view_bottom), true);
    const ScreenRect& b = h->band;
    list->AddRectFilled(ImVec2(b.left + 1, b.top + 1), ImVec2(b.right - 1, b.bottom - 1), im(scaled(p.accent(), 8)), 4);
    list->AddRect(ImVec2(b.left + 1, b.top + 1), ImVec2(b.right - 1, b.bottom - 1), im(p.accent()), 4, 0, 1.5f);
    list->AddLine(ImVec2(h->line_x, b.top), ImVec2(h->line_x, b.bottom), im(p.accent()), 2);
    const std::string_view label = tr(h->on_track ? "Drop on this track" : "Drop on new tracks");
    Painter paint{list, ctx.fonts};
    const ImVec2 size = paint.measure(FontFamily::Proportional, 11, label);
    paint.text(h->line_x + 6, b.top + 4 + size.y / 2, FontFamily::Proportional, 11, p.text(), label);
    list->PopClipRect();
    ctx.a11y.publish(Role::Label, "drop target", label, NodeRect{b.left, b.top, b.width(), b.height()});
}

// Runs once a frame. Hooks up the window on the first frame that has a current context, then shows
// the hover and carries out the drops gathered since the last frame.
void take_drops(FrameContext& ctx) {
    static GLFWwindow* installed = nullptr;
    if (GLFWwindow* window = glfwGetCurrentContext(); window && !installed) {
        glfwSetDropCallback(window, on_glfw_drop);
        watch_file_drags(window);
        installed = window;
    }
    apply_file_drags(drop_state());
    const std::optional<DropGeometry> geometry = timeline_geometry(ctx.state);
    // Stored before the batches are handled, because handle_dropped_batch() plans from this copy;
    // the highlight and the landing place thus come from the same geometry.
    ctx.state.ext<DropRecord>().geometry = geometry;
    const DropState::Taken taken = drop_state().take(ImGui::GetIO().DisplayFramebufferScale.x);
    if (taken.hover && ctx.state.screen == Screen::Project) draw_drop_hover(ctx, geometry, *taken.hover);
    for (const DropBatch& batch : taken.drops) handle_dropped_batch(ctx, batch);
}

}  // namespace

// Sets the dialog up and returns at once; the answer comes through `done` in a later frame. A
// dialog already open is replaced and its callback dropped.
void open_dialog(WindowState& state, FileDialogSpec spec, DialogDone done) {
    DialogRecord& r = state.ext<DialogRecord>();
    r.dialog = open_file_dialog(std::move(spec), home_folder());
    r.done = std::move(done);
    // An empty path matches no real folder, so the first frame reads the listing even if the same
    // folder was shown last time.
    r.listed.clear();
    r.focus_name = true;
}

// Stays true while the replace question is up, as the dialog remains open under it.
bool dialog_showing(WindowState& state) { return state.ext<DialogRecord>().dialog.has_value(); }

void open_project_dialog(WindowState& state) {
    open_dialog(state, open_project_dialog_spec(), [](FrameContext& ctx, std::vector<fs::path> chosen) {
        if (!chosen.empty()) request_open_project(ctx.state, chosen.front());
    });
}

void import_media_dialog(WindowState& state) {
    open_dialog(state, import_media_dialog_spec(), [](FrameContext& ctx, std::vector<fs::path> chosen) {
        import_media_files(ctx.state, chosen, DropTarget{});
    });
}

// Returns what sending the save gave when the project already has a path. Otherwise false: the
// dialog has just opened and nothing has been saved yet.
bool save_project_dialog(WindowState& state, bool save_as) {
    if (!save_as && state.update.project_path) return send_command(state, gui::cmd::SaveProject{*state.update.project_path});
    open_dialog(state, save_project_dialog_spec(project_name(state), state.update.project_path, suggested_save_path(state)),
                [](FrameContext& ctx, std::vector<fs::path> chosen) {
                    // "Saved" comes once the save is done: a refused one says why instead.
                    if (!chosen.empty())
                        send_command(ctx.state, gui::cmd::SaveProject{project_save_path(chosen.front()), true});
                });
    return false;
}

void export_dawproject_dialog(WindowState& state) {
    open_dialog(state,
                export_dawproject_dialog_spec(project_name(state), state.update.project_path, suggested_save_path(state)),
                [](FrameContext& ctx, std::vector<fs::path> chosen) {
                    if (!chosen.empty())
                        send_command(ctx.state, gui::cmd::ExportDawproject{dawproject_export_path(chosen.front())});
                });
}

// Opening a project and ignoring the batch both end here early; the notice about refused files
// belongs to imports. Files refused do not hold back the accepted ones from the same batch.
void handle_dropped_batch(FrameContext& ctx, const DropBatch& batch) {
    DropRecord& r = ctx.state.ext<DropRecord>();
    const DropOutcome outcome = plan_dropped_batch(batch, ctx.state.prompt.has_value(), r.geometry);
    switch (outcome.kind) {
        case DropOutcome::Kind::Ignore: return;
        case DropOutcome::Kind::OpenProject: request_open_project(ctx.state, outcome.project); return;
        case DropOutcome::Kind::Import: break;
    }
    if (!outcome.refused.empty())
        ctx.state.window_notice = tr_format(kRefusedDropNotice, refused_file_names(outcome.refused));
    import_media_files(ctx.state, outcome.accepted, outcome.target);
}

void register_start_screen(ViewHost& host);
void register_settings_windows(ViewHost& host);
void register_bars(ViewHost& host);
void register_opening_screen(ViewHost& host);

void register_shell_screens(ViewHost& host) {
    register_start_screen(host);
    register_settings_windows(host);
    register_bars(host);
    register_opening_screen(host);
    host.add_frame_hook(take_drops);
    // Actions and the menu items below call the same functions, so a change to one of those
    // dialogs reaches both ways in.
    host.add_action(kActionOpenDialog, [](FrameContext& ctx) { open_project_dialog(ctx.state); });
    host.add_action(kActionSaveAsDialog, [](FrameContext& ctx) { save_project_dialog(ctx.state, true); });
    host.add_action(kActionImportDialog, [](FrameContext& ctx) { import_media_dialog(ctx.state); });
    host.add_action(kActionExportDawprojectDialog, [](FrameContext& ctx) { export_dawproject_dialog(ctx.state); });
    host.add_overlay({"video-prompt", 10, draw_video_prompt});
    host.add_overlay({"file-dialog", 20, draw_dialog});
    host.add_menu_item({"File", "Open…", "Ctrl+O", 10, [](FrameContext& ctx) { open_project_dialog(ctx.state); }, {}, {}});
    host.add_menu_item({"File", "Save as…", "Ctrl+Shift+S", 21, [](FrameContext& ctx) { save_project_dialog(ctx.state, true); },
                        {}, {}});
    host.add_menu_item({"File", "Import audio, MIDI or video…", "Ctrl+I", 30,
                        [](FrameContext& ctx) { import_media_dialog(ctx.state); }, {}, {}});
    host.add_menu_item({"File", "Export as DAWproject…", "Ctrl+E", 31,
                        [](FrameContext& ctx) { export_dawproject_dialog(ctx.state); }, {}, {}});
    host.add_menu_item({"File", "Start screen", "", 5, [](FrameContext& ctx) { show_start_screen(ctx.state); }, {}, {}});
}

}  // namespace daw::shell
