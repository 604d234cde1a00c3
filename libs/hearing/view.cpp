/*
 * Connects the hearing side to the desktop window. At startup it fills the window's hooks and
 * command sender, loads the key bindings and starts the screen reader bridge. In each frame it
 * copies the shell's state into the HearingWindow, publishes what is to be spoken, gives the input
 * to the open list or to the key bindings, and writes changes back. A HearingRecord kept in the
 * window state is shared by all these steps. The frame's work has to lie between the two syncs,
 * and the tree hook exports the finished accessibility tree.
 */
#include "hearing/view.hpp"

#include <chrono>

#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <imgui.h>

#include "arrange/track_menu.hpp"
#include "arrange/view.hpp"
#include "gui/text.hpp"
#include "gui/window_runner.hpp"
#include "gui/worker.hpp"
#include "hearing/actions.hpp"
#include "hearing/lists.hpp"
#include "hearing/screen_reader.hpp"
#include "hearing/shell_link.hpp"
#include "shell/fonts.hpp"
#include "shell/frame_logic.hpp"
#include "shell/native_window.hpp"
#include "shell/peak_memory.hpp"
#include "shell/project_actions.hpp"
#include "shell/settings.hpp"
#include "shell/small_panels.hpp"
#include "shell/theme_style.hpp"
#include "shell/themes.hpp"
#include "shell/translation.hpp"

namespace daw::hearing {

namespace {

using shell::FrameContext;
using shell::NodeRect;
using shell::Role;

// Wakes the window when a text is announced from another thread.
class WindowWake final : public gui::RepaintSink {
public:
    // Runs on the announcing thread, so it only wakes the event loop and leaves the window's state
    // alone.
    void request_repaint() noexcept override { shell::platform_wake(); }
};

// What the window keeps for the hearing side.
struct HearingRecord {
    HearingWindow window;
    // Stays null until the startup hook has run; the tree hook checks for that.
    std::unique_ptr<ScreenReaderBridge> bridge;
    std::shared_ptr<gui::RepaintSink> wake = std::make_shared<WindowWake>();
    // Hooks that need a frame to run a shell action test this pointer and do nothing when it is
    // null.
    FrameContext* ctx = nullptr;  // the frame being drawn, while the hearing side works in it
    shell::PeakMemory peaks;      // what the peak reports say
    // Requests set by the hooks during a frame's work. finish_frame reads and clears them, so each
    // request is carried out once.
    bool save_settings = false, apply_language = false, apply_theme = false;
    // A first start's keys.json (or an upgraded one), written once the first frame is up: its
    // file write and flushes showed nothing in that frame.
    std::optional<KeysFileWrite> keys_file;
};

constexpr float kRowWidth = 460.0f, kRowHeight = 24.0f;
// Longer lists scroll inside this height.
constexpr std::size_t kRowsShown = 12;

// The floating window of the open screen, drawn with the shell's spoken rows.
class DrawnList final : public ListView {
public:
    // The key is built from kind and target, so kind 2 with target 7 gives "hearing-2-7" and
    // another screen becomes a different dialog in the accessibility tree. Key and kind are
    // copied, so nothing here refers to the screen after construction.
    DrawnList(HearingWindow& window, FrameContext& ctx, const HearingScreen& screen)
        : window_(window), ctx_(ctx), key_(fmt::format("hearing-{}-{}", static_cast<int>(screen.kind), screen.target)),
          kind_(screen.kind) {}

    void text_field(HearingScreen& screen, std::vector<InputEvent>& events) override {
        // Typing is applied before anything is drawn, so the field already shows the characters of
        // this frame.
        apply_typing(screen.text, events);
        begin(screen_title(window_, screen));
        const shell::ThemePalette& p = ctx_.palette;
        const bool rename = kind_ == ScreenKind::Rename;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float height = ImGui::GetFrameHeight();
        ImDrawList& painter = *ImGui::GetWindowDrawList();
        painter.AddRectFilled(at, ImVec2(at.x + kRowWidth, at.y + height), p.deep.packed(), 6);
        painter.AddRect(at, ImVec2(at.x + kRowWidth, at.y + height), p.accent.packed(), 6);
        // The bar is a drawn caret only. The accessibility node below gets the bare text, so the
        // caret is never read out.
        const std::string shown = screen.text.empty()
                                      ? gui::tr(rename ? "Type the name, then Enter" : "Type to filter")
                                      : screen.text + "|";
        painter.AddText(ImVec2(at.x + 8, at.y + (height - ImGui::GetTextLineHeight()) / 2),
                        (screen.text.empty() ? p.text_faint : p.text).packed(), shown.c_str());
        // Painting through the draw list does not move the layout cursor. This reserves the space;
        // without it the rows would be drawn over the field.
        ImGui::Dummy(ImVec2(kRowWidth, height));
        // The field is marked as focused only for a rename. While filtering, the selected row
        // below is what the user moves through.
        ctx_.a11y.publish(Role::TextField, "field", gui::tr(rename ? "New name" : "Filter"),
                          NodeRect{at.x, at.y, kRowWidth, height}, screen.text,
                          rename ? shell::node_state::kFocused : 0);
        field_ = true;
    }

    // Completes the window: it begins one if text_field has not done so, and it always ends it. It
    // therefore has to be called once per frame, after text_field where there is one, or Begin and
    // End and the tree's push and pop no longer match.
    std::optional<std::size_t> rows(const std::string& title, const std::vector<ListEntry>& entries,
                                    std::size_t selected, bool scroll_to_selected) override {
        if (!begun_) begin(title);
        if (!field_) {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImGui::Dummy(ImVec2(kRowWidth, 1));
            // Without a text field, a label one pixel high carries the title into the
            // accessibility tree.
            ctx_.a11y.publish(Role::Label, "title", title, NodeRect{at.x, at.y, kRowWidth, 1});
        }
        std::optional<std::size_t> clicked;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Between 1 and 12 rows: an empty list still gets the height of one row, and 30 entries
        // get that of twelve. With a vertical spacing of 4, twelve rows make 12 * (24 + 4) = 336.
        const std::size_t shown = std::max<std::size_t>(1, std::min(entries.size(), kRowsShown));
        const float height = static_cast<float>(shown) * (kRowHeight + ImGui::GetStyle().ItemSpacing.y);
        ctx_.a11y.push(Role::List, "list", title, NodeRect{at.x, at.y, kRowWidth, height});
        if (ImGui::BeginChild("##hearing-rows", ImVec2(kRowWidth + 16, height), false, ImGuiWindowFlags_NoNav)) {
            // Runs over every entry, including those scrolled out of sight, so a row's index is
            // also its index in entries. That index is what a click returns.
            for (std::size_t i = 0; i < entries.size(); ++i)
                if (shell::spoken_list_row(ctx_.fonts, entries[i].label, i == selected, scroll_to_selected)) clicked = i;
        }
        // ImGui requires this call even when BeginChild returned false, so it stands outside the
        // condition.
        ImGui::EndChild();
        ctx_.a11y.pop();
        end();
        return clicked;
    }

    // ImGui::Begin clears open_ when the close button is clicked, so the answer is only meaningful
    // after the window has been drawn in this frame.
    bool close_clicked() override { return !open_; }

private:
    void begin(const std::string& title) {
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        // Below the bars, in the middle; always in front, since it takes every key while open.
        ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x / 2, viewport->Pos.y + 80),
                                ImGuiCond_Always, ImVec2(0.5f, 0.0f));
        ImGui::SetNextWindowFocus();
        // ImGui takes the window's identity from the part after "###", so it remains the same
        // window when the title changes with the screen or the language.
        const std::string label = title + "###hearing-view";
        ImGui::Begin(label.c_str(), &open_,
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
        const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        // Stays open until end(), which makes the field, the label and the list children of this
        // dialog.
        ctx_.a11y.push(Role::Dialog, key_, title, NodeRect{pos.x, pos.y, size.x, size.y});
        begun_ = true;
    }
    void end() {
        ctx_.a11y.pop();
        ImGui::End();
    }

    HearingWindow& window_;
    FrameContext& ctx_;
    std::string key_;
    ScreenKind kind_;
    bool begun_ = false, field_ = false, open_ = true;
};

double monotonic_seconds() {
    // A steady clock, since the end of a note preview is compared with it and must not shift when
    // the system time is set.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The hooks keep references to host, record and state, so all three must live as long as the hooks
// can be called.
void wire_hooks(const shell::ViewHost& host, HearingRecord& record, shell::WindowState& state) {
    WindowHooks& hooks = record.window.hooks;
    // Makes a hook that runs a shell action by name. The name is held as a view, so it has to
    // point to text that outlives the hook, as the shell's constants do.
    auto action = [&host, &record](std::string_view name) {
        return [&host, &record, name](HearingWindow&) {
            if (record.ctx) host.run_action(name, *record.ctx);
        };
    };
    hooks.save = [&host, &record, &state](HearingWindow&) {
        // A track name still being typed is committed first, so that the save includes it. A
        // project with a path is then saved there directly, and one without goes through the Save
        // As dialog.
        shell::commit_track_rename(state);
        if (state.update.project_path) shell::send_command(state, gui::cmd::SaveProject{*state.update.project_path});
        else if (record.ctx) host.run_action(shell::kActionSaveAsDialog, *record.ctx);
    };
    hooks.save_as = action(shell::kActionSaveAsDialog);
    hooks.open_project = action(shell::kActionOpenDialog);
    hooks.import_media = action(shell::kActionImportDialog);
    hooks.export_dawproject = action(shell::kActionExportDawprojectDialog);
    hooks.metronome = action(shell::kActionToggleMetronome);
    hooks.auto_scroll = action(shell::kActionToggleAutoScroll);
    hooks.mixer = action(shell::kActionToggleVodadovevu);
    hooks.exit = [&state](HearingWindow&) {
        shell::request_project_action(state, shell::PendingAction{shell::PendingAction::Kind::Quit, {}, {}});
    };
    hooks.add_track_of_kind = [&state](HearingWindow& window, std::uint8_t kind, std::optional<model::TrackId> after) {
        shell::send_command(state, arrange::add_track_of_kind_command(window_project(window),
                                                                      static_cast<arrange::TrackKind>(kind), after));
    };
    // Settings reach the window's record after the frame's work (sync_to_window), then apply.
    hooks.save_settings = [&record](HearingWindow&) { record.save_settings = true; };
    hooks.apply_language = [&record](HearingWindow&) { record.apply_language = true; };
    hooks.apply_theme = [&record](HearingWindow&) { record.apply_theme = true; };
    hooks.show_start_screen = [&host, &record, &state](HearingWindow&, bool new_project) {
        shell::commit_track_rename(state);
        if (!new_project) return shell::show_start_screen(state);
        // The wizard path sets up the start screen itself: it notes whether the project has
        // unsaved changes, switches the screen and then runs the wizard, which needs a frame.
        state.start_opened_unsaved = state.update.unsaved;
        state.screen = shell::Screen::Start;
        if (record.ctx) host.run_action(shell::kActionNewProjectWizard, *record.ctx);
    };
    hooks.close_start_screen = [&state](HearingWindow&) {
        // The start screen closes only if there is something to return to: a project with a path
        // or one with at least one track. Otherwise the call leaves it open.
        const model::Project* project = shown_project(state);
        if (state.update.project_path || (project && !project->tracks.empty())) state.screen = shell::Screen::Project;
    };
    hooks.new_project_request = [&state](HearingWindow&, std::optional<RecentProjectEntry> entry) {
        shell::commit_track_rename(state);
        using Kind = shell::PendingAction::Kind;
        // With an entry this asks to open its path, without one to start a new project. Both go
        // through the shell's pending action instead of replacing the project here.
        shell::request_project_action(state, entry ? shell::PendingAction{Kind::Open, entry->path, {}}
                                                   : shell::PendingAction{Kind::New, {}, {}});
    };
    // An empty track means the whole project. Each outcome is both spoken and shown as a toast.
    auto measure = [&state](HearingWindow& window, std::optional<model::TrackId> track) {
        // Without a clip there is no sound to measure: say so rather than the renderer's refusal.
        bool sounds = false;
        // A track counts when it is the one asked for, or any when none is given, and has an audio
        // or MIDI clip. With clips only on track 2, measuring track 1 stops here while measuring
        // the project goes on.
        for (const model::Track& t : window_project(window).tracks)
            if ((!track || t.id == *track) && (!t.clips.empty() || !t.midi_clips.empty())) sounds = true;
        if (!sounds) {
            const std::string nothing = gui::tr(track ? "Nothing to measure: the track has no clips"
                                                      : "Nothing to measure: the project has no clips");
            say(window, nothing);
            shell::push_toast(state, nothing);
            return;
        }
        const std::string measuring = gui::tr("Measuring\u2026");
        say(window, measuring);
        shell::push_toast(state, measuring);
        send_command(window, gui::cmd::RunScript{loudness_script(window_project(window), track)});
    };
    // Each hook holds its own copy of measure, which is a local of this function and gone once it
    // returns.
    hooks.mix_loudness = [measure](HearingWindow& window) { measure(window, std::nullopt); };
    hooks.track_loudness = [measure](HearingWindow& window, model::TrackId track) { measure(window, track); };
    hooks.toggle_lane = [&state](HearingWindow& window, model::TrackId id) {
        // An id that is no longer in the project matches no track, and nothing is toggled.
        for (const model::Track& track : window_project(window).tracks)
            if (track.id == id) arrange::toggle_lane(state.ext<arrange::ArrangeState>().automation, track);
    };
    hooks.lane_shown = [&state](const HearingWindow&, model::TrackId id) {
        return state.ext<arrange::ArrangeState>().automation.shown_lanes.contains(id);
    };
    record.window.sender = [&state](gui::GuiCommand command) -> std::optional<std::string> {
        // A refused command has already left its text in the window's notice, which is spoken.
        if (shell::send_command(state, std::move(command))) return std::nullopt;
        return std::string("refused");
    };
}

// Applies what the hearing side asked for once its changes are in the window's record.
void finish_frame(HearingRecord& record, shell::WindowState& state, const LinkedFields& before) {
    // Has to come first: the steps below save and apply state.settings, which must already contain
    // the hearing side's changes.
    sync_to_window(record.window, before, state);
    // Each frame loads window.master_peak from the record. Without this copy back, a peak reset by
    // a report would return in the next frame.
    record.peaks.master_peak = {record.window.master_peak.left, record.window.master_peak.right};  // a report resets it
    // Reading and clearing in one step keeps the request from being carried out again in the next
    // frame.
    if (std::exchange(record.save_settings, false)) shell::save_settings(state.settings);
    // The parameter screen's list comes from the worker's parameter cache, kept while it is open.
    if (record.window.screen && record.window.screen->kind == ScreenKind::Parameters)
        state.wanted_parameters.push_back(model::InsertId{record.window.screen->target});
    if (std::exchange(record.apply_language, false)) shell::set_language(state.settings.language);
    if (std::exchange(record.apply_theme, false)) {
        // The chosen theme is made current before the style is applied, since apply_theme() is not
        // told which one to use.
        shell::set_current_theme(state.settings.theme);
        shell::apply_theme();
    }
    // Texts said now are published by the next frame's drain, and a screen just opened speaks
    // in its first frame: both need a frame soon.
    if (!record.window.speech.pending.empty() || (record.window.screen && !record.window.screen->announced))
        state.repaint_after(std::chrono::milliseconds(0));
}

void hearing_frame_hook(const shell::ViewHost& host, FrameContext& ctx) {
    HearingRecord& record = ctx.state.ext<HearingRecord>();
    // Waits for a frame number above 1, then drops the data so that the file is written only once.
    if (record.keys_file && ctx.state.frame > 1) {
        write_keys_file(*record.keys_file);
        record.keys_file.reset();
    }
    HearingWindow& window = record.window;
    record.ctx = &ctx;
    // Everything below works on the window's own fields, so they are brought up to date before any
    // of them is read.
    sync_from_window(window, ctx.state);
    window.now = monotonic_seconds();
    take_window_announcements(window, ctx.state);
    // Taking the same record again in a later frame changes nothing: peaks only rise.
    if (auto clipping = shell::note_peaks_and_clipping(record.peaks, window.update, std::chrono::steady_clock::now()))
        say_now(window.speech, std::move(*clipping));
    // Rebuilt from the record in each frame, so a track absent from the record keeps no old peak.
    window.held_peaks.clear();
    for (const auto& [track, peak] : record.peaks.track_peaks) window.held_peaks[track] = {peak.first, peak.second};
    window.master_peak = {record.peaks.master_peak.first, record.peaks.master_peak.second};
    // Stands before the drain so that a transport change noticed now is spoken in this same frame.
    observe_transport(window.speech, observation_of(window.update), window.status_error);
    if (auto live = drain_announcements(window.speech, announcement_queue(), record.wake))
        ctx.a11y.publish(Role::Status, fmt::format("speech-{:016x}", live->id), live->text, NodeRect{});

    // Taken after the sync from the shell and before the hearing side changes anything:
    // finish_frame passes it on as the starting state for writing back. Taken later, it would
    // already contain the changes.
    const LinkedFields before = linked_fields(window);
    if (window.note_preview && window.now >= window.note_preview->ends_at) {
        // The false ends the sounding note. The first frame at or past ends_at sends it, and the
        // reset keeps later frames from sending it again.
        send_command(window, gui::cmd::PreviewNote{window.note_preview->track, window.note_preview->key, false});
        window.note_preview.reset();
    }
    if (window.screen) {
        // F10 stays with the window's menu key, which closes the menu.
        const RoutedInput routed = route_input(ctx.input, shell::KeyChord{GLFW_KEY_F10, 0});
        // A working copy: the handlers get this one, while routed keeps the full list that
        // consume_taken needs to find the matching input events.
        std::vector<InputEvent> events = routed.events;
        DrawnList view(window, ctx, *window.screen);
        hearing_frame(window, events, view);
        consume_taken(ctx.input, routed, {});  // the open view takes every key and typed character
    } else if (ctx.state.screen == shell::Screen::Project && !ctx.state.prompt && !ImGui::GetIO().WantTextInput) {
        // Bindings apply only on the project screen, with no prompt open and no text field taking
        // input, so that typing a letter into a field does not run a command.
        const RoutedInput routed = route_input(ctx.input);
        std::vector<InputEvent> events = routed.events;
        // The note editors step through their notes with the arrows: the piano roll, and the audio
        // editor while it shows Pitch Tune, in their tabs or in the panel holding the keyboard.
        const bool arrows_taken =
            host.editor_keys_current(ctx, shell::kEditorTabMidi) ||
            (host.editor_keys_current(ctx, shell::kEditorTabAudio) && ctx.state.audio_editor_mode != 1);
        // Matching also takes the used presses out of events. What is left is handed to
        // consume_taken, so unbound keys still reach the rest of the window.
        for (const BoundCommand& command : match_key_presses(events, window.key_bindings, arrows_taken))
            run_bound_command(window, command);
        consume_taken(ctx.input, routed, events);
    }
    finish_frame(record, ctx.state, before);
    // The frame context belongs to this call only, so the pointer must not outlast it.
    record.ctx = nullptr;
}

}  // namespace

void register_hearing(shell::ViewHost& host) {
    host.add_startup([&host](shell::WindowState& state) {
        HearingRecord& record = state.ext<HearingRecord>();
        // From here on, texts said by scripts go into the announcement queue, which the frame hook
        // drains.
        gui::set_say_sink(&announce);
        wire_hooks(host, record, state);
        sync_from_window(record.window, state);
        // Reading the bindings may also leave a file to be written in record.keys_file; the frame
        // hook does the writing later.
        install_key_bindings(record.window, read_key_bindings(keys_folder(), record.keys_file));
        // The callback only wakes the window, which then handles the matter in its next frame.
        record.bridge = ScreenReaderBridge::start("sonavel", shell::kAppName, [] { shell::platform_wake(); });
    });
    host.add_frame_hook([&host](FrameContext& ctx) { hearing_frame_hook(host, ctx); });
    host.add_action(shell::kActionToggleSpokenMenu, [](FrameContext& ctx) {
        HearingRecord& record = ctx.state.ext<HearingRecord>();
        // The menu key arrives as a shell action, outside the frame hook, so it needs the same
        // bracket: set the frame, note the linked fields, do the work, write back and clear the
        // frame.
        record.ctx = &ctx;
        const LinkedFields before = linked_fields(record.window);
        menu_key(record.window);
        finish_frame(record, ctx.state, before);
        record.ctx = nullptr;
    });
    host.add_tree_hook([](shell::WindowState& state, const shell::TreeWindow& window) {
        HearingRecord& record = state.ext<HearingRecord>();
        // The bridge may be null, and then there is nothing to export to.
        if (!record.bridge) return;
        // A window passed without a tree is gone, so its exported nodes are withdrawn under the
        // same key they were published with.
        if (!window.tree) return record.bridge->close(std::string(window.key));
        record.bridge->publish(std::string(window.key), accessible_nodes(window.tree->nodes()), std::string(window.title),
                               WindowPlace{window.x, window.y, window.width, window.height});
    });
}

}  // namespace daw::hearing
