// The top bar, the project bar and the transport bar, laid out by bar_layout.hpp, with their
// arrangement mode (unpinned: drag items along and between bars, put them away), and the strip of
// editor tabs.
#include <algorithm>
#include <cmath>
#include <utility>

#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "shell/bar_item_texts.hpp"
#include "shell/bar_layout.hpp"
#include "shell/bar_menus.hpp"
#include "shell/bars.hpp"
#include "shell/editor_tabs.hpp"
#include "shell/global_shortcuts.hpp"
#include "shell/frame_logic.hpp"
#include "shell/project_actions.hpp"
#include "remote/server.hpp"
#include "script/progress.hpp"
#include "shell/icons.hpp"
#include "shell/themed_shapes.hpp"
#include "shell/screen_paint.hpp"
#include "shell/screens.hpp"
#include "shell/settings.hpp"
#include "shell/translation.hpp"
#include "shell/widgets.hpp"

namespace daw::shell {
namespace {

struct BarsRecord {
    bool loaded = false;
    BarArrangement bars = BarArrangement::defaults();
    BarWidths widths;
    std::vector<BarRecord> drawn;
    std::map<BarKind, std::vector<std::uint8_t>> spilled;
    std::uint8_t spill_open = 255;
    // An item drag while unpinned.
    std::uint8_t dragged_item = 0;
    std::uint8_t dragged_item_bar = 255;
    ImVec2 item_drag_offset, item_drag_size;
    // The top bar dragged by its grip while unpinned.
    bool bar_drag = false;
    ImVec2 bar_drag_offset;
    OverloadMemory overloads;  // the load meter's warning
    std::optional<ImVec2> floating_bar_size;  // the floating top bar as last drawn
    bool spacer_hovered = false;  // a spacer's handle is under the pointer: a free part of its bar
};

struct TabsRecord {
    EditorTabs tabs;
    Animations hover;
};

BarsRecord& bars_record(FrameContext& ctx) {
    BarsRecord& r = ctx.state.ext<BarsRecord>();
    if (!r.loaded) {
        r.loaded = true;
        r.bars = load_settings().bars;
    }
    return r;
}

void save_bars(const BarsRecord& r) {
    Settings settings = load_settings();
    settings.bars = r.bars;
    save_settings(settings);
}

ScreenRect to_rect(ImVec2 min, ImVec2 max) { return {min.x, min.y, max.x, max.y}; }

BarConditions conditions(FrameContext& ctx, const BarsRecord& r) {
    BarConditions c;
    c.pinned = r.bars.pinned;
    c.track_selected = ctx.state.selected_track.has_value();
    c.clip_focused = ctx.state.focused_clip.has_value();
    c.reference_loaded = ctx.update().reference_listening.has_value();
    return c;
}

EngineReading engine_reading(FrameContext& ctx) {
    const gui::GuiUpdate& u = ctx.update();
    EngineReading r;
    r.idle = worker_caught_up(ctx.state);
    if (u.playback) {
        r.open = true;
        r.playing = u.playback->playing;
        r.counting_in = u.playback->counting_in;
        r.buffer_frames = u.playback->buffer_frames;
        r.sample_rate = u.playback->sample_rate;
    }
    if (u.import_progress) {
        r.import_files = u.import_progress->total.load();
        r.import_done = u.import_progress->done.load();
    }
    if (u.progress)
        if (auto reading = script::read_progress(*u.progress)) {
            r.task = std::move(reading->status);
            r.task_fraction = reading->fraction;
        }
    return r;
}

std::optional<LoadReading> load_reading(const FrameContext& ctx) {
    const auto& playback = ctx.update().playback;
    if (!playback) return std::nullopt;
    return LoadReading{playback->load, playback->load_peak, playback->buffer_frames, playback->overloads, playback->sample_rate};
}

std::string hover_of(FrameContext& ctx, std::uint8_t item) {
    const gui::GuiUpdate& u = ctx.update();
    switch (item) {
        case 1: {
            const model::Project* project = ctx.project();
            return project_title_hover(project ? std::string_view(project->name) : std::string_view(), u.unsaved);
        }
        case 12: return u.output_label;
        case 19: return fullscreen_hover(ctx.state.settings.fullscreen);
        case 25: {
            const auto remote = remote::remote_status();
            return phone_hover(remote ? std::optional<std::size_t>(remote->paired) : std::nullopt);
        }
        case 36: return u.output_label + "\n" + engine_status(engine_reading(ctx)).buffer_line;
        case 43:
            if (!u.reference_listening) return {};
            return reference_hover(u.reference_listening->path.filename().string(), u.reference_listening->gain_db,
                                   u.reference_listening->measured_sec);
        case 45: return performance_hover(load_reading(ctx), ctx.state.frame_ms);
        default: return bar_item_hover(item);
    }
}

// What an item shows: an icon and/or a short text.
struct ItemFace {
    std::uint8_t icon = kNoIcon;
    std::string text;
    bool lit = false;
};

void toggle_window(WindowState& state, const char* id) { state.set_window_open(id, !state.window_open(id)); }

ItemFace face_of(FrameContext& ctx, std::uint8_t item) {
    const gui::GuiUpdate& u = ctx.update();
    const model::Project* project = ctx.project();
    // A narrow window keeps four wide items to their icons.
    const bool narrow = ImGui::GetIO().DisplaySize.x < 1360;
    switch (item) {
        case 0: return {12, ""};
        case 1: return {kNoIcon, (project ? project->name : std::string()) + (u.unsaved ? " *" : "")};
        case 2: return {0, ""};
        case 3: return {1, ""};
        case 4: return {2, ""};
        case 5: return {3, ""};
        case 6: return {4, ""};
        case 7: return {kNoIcon, std::string(tr("Export")), ctx.state.window_open("export")};
        case 8: return {5, std::string(tr("Import audio"))};
        case 9: return {6, std::string(tr("Track"))};
        case 10: return {7, ""};
        case 11: return {8, ""};
        case 12: return {kNoIcon, status_pill(engine_reading(ctx)).text};
        case 13: return {kNoIcon, project ? tr_format("{} kHz", fmt::format("{:.1f}", project->sample_rate / 1000.0)) : std::string()};
        case 14: return {6, narrow ? std::string() : std::string(tr("Plugins")), ctx.state.window_open("plugins")};
        case 15: return {21, "", ctx.state.window_open("settings")};
        case 16: return {3, narrow ? std::string() : std::string(tr("Versions")), ctx.state.window_open(kVersionsWindow)};
        case 17: return {20, narrow ? std::string() : std::string(tr("Inspector")), ctx.state.inspector_shown};
        case 18: return {9, "VodAdovevu", ctx.state.ext<TabsRecord>().tabs.current == kTabMixer};
        case 19: return {ctx.state.settings.fullscreen ? std::uint8_t(25) : std::uint8_t(24), "", ctx.state.settings.fullscreen};
        case 20: return {bars_record(ctx).bars.pinned ? std::uint8_t(26) : std::uint8_t(27), ""};
        case 21: return {19, project ? tr_format(project->tracks.size() == 1 ? "{} track" : "{} tracks", project->tracks.size()) : std::string()};
        case 23: return {28, narrow ? std::string() : std::string(tr("Stems")), ctx.state.window_open(kStemsWindow)};
        case 24: return {kNoIcon, std::string(tr("Video")), ctx.state.window_open(kVideoWindow)};
        case 25: return {29, "", remote::remote_status().has_value()};
        case 27: return {kNoIcon, std::string(tr("Browser")), ctx.state.window_open(kAudioBrowserWindow)};
        case 28: return {kNoIcon, "Rhai", ctx.state.window_open(kConsoleWindow)};
        case 29: return {kNoIcon, std::string(tr("Clip")), ctx.state.window_open(kClipWindow)};
        case 31: return {kNoIcon, std::string(tr("Info Line")), ctx.state.info_line_shown};
        case 33: return {18, ""};
        case 34: return {kNoIcon, "0:00.000"};
        case 37: return {10, ""};
        case 38: return {11, ""};
        case 39: return {12, ""};
        case 41: return {14, ""};
        case 42: return {15, std::string(tr("Auto-scroll"))};
        case 43: return {kNoIcon, std::string(tr("Reference")), u.reference_listening && u.reference_listening->on};
        case 32: return {kNoIcon, std::string(tr("Snap")), ctx.state.snap};
        default: return {kNoIcon, std::string(bar_item_info(item).translated ? tr(bar_item_info(item).label)
                                                                             : bar_item_info(item).label)};
    }
}

// The VodAdovevu tab shown or put away; torn off, its own window takes the keyboard instead.
void toggle_vodadovevu(WindowState& state) {
    if (state.ext<TabsRecord>().tabs.toggle_mixer()) state.focus_window = "tab-" + std::to_string(kTabMixer);
}

void act(const ViewHost& host, FrameContext& ctx, std::uint8_t item) {
    WindowState& s = ctx.state;
    switch (item) {
        case 0: show_start_screen(s); break;
        case 2:
            show_start_screen(s);
            s.ext<StartScreenRecord>().wizard_open = true;
            break;
        case 3: open_project_dialog(s); break;
        case 4: save_project_dialog(s, false); break;
        case 5: save_project_dialog(s, true); break;
        case 6: export_dawproject_dialog(s); break;
        case 7: toggle_window(s, "export"); break;
        case 8: import_media_dialog(s); break;
        case 9: ctx.send(gui::cmd::AddAudioTrack{}); break;
        case 10: ctx.send(gui::cmd::Undo{}); break;
        case 11: ctx.send(gui::cmd::Redo{}); break;
        case 14: toggle_window(s, "plugins"); break;
        case 15: toggle_window(s, "settings"); break;
        case 16: toggle_window(s, kVersionsWindow); break;
        case 17: s.inspector_shown = !s.inspector_shown; break;
        case 18: toggle_vodadovevu(s); break;
        case 19: host.run_action(kActionToggleFullscreen, ctx); break;
        case 23: toggle_window(s, kStemsWindow); break;
        case 24: toggle_window(s, kVideoWindow); break;
        case 25: host.run_action(kActionTogglePhoneRemote, ctx); break;
        case 27: toggle_window(s, kAudioBrowserWindow); break;
        case 28: toggle_window(s, kConsoleWindow); break;
        case 29: toggle_window(s, kClipWindow); break;
        case 30: add_midi_clip_at_cursor(s); break;
        case 31: s.info_line_shown = !s.info_line_shown; break;
        case 20: {
            BarsRecord& r = bars_record(ctx);
            r.bars.pinned = !r.bars.pinned;
            r.dragged_item_bar = 255;
            r.bar_drag = false;
            normalize_bar_layout(r.bars);
            save_bars(r);
            break;
        }
        case 32: s.snap = !s.snap; break;
        case 41: toggle_looping(s); break;
        case 42: host.run_action(kActionToggleAutoScroll, ctx); break;
        case 43: host.run_action(kActionToggleReference, ctx); break;
        case 37: ctx.send(gui::cmd::SeekPlayhead{0.0}); break;
        case 38: ctx.send(gui::cmd::StopPlayback{}); break;
        case 39: ctx.send(gui::cmd::PlayPause{}); break;
        default: break;
    }
}

// The hover text, shown beside the pointer and published for screen readers and tests.
void show_hover(FrameContext& ctx, const std::string& text) { ui::hover_text(ctx.a11y, text); }

// The bar menu's entries (the whole menu of a free part of a bar, the tail of an item's menu).
void bar_menu_body(const ViewHost& host, FrameContext& ctx) {
    BarsRecord& r = bars_record(ctx);
    const auto apply = [&](BarMenuAction action, std::uint8_t item = 0) {
        apply_bar_menu(r.bars, action, item);
        if (action == BarMenuAction::TogglePin) {
            r.dragged_item_bar = 255;
            r.bar_drag = false;
        }
        save_bars(r);
    };
    for (const BarMenuEntry& entry : bar_menu_entries(r.bars, ctx.state.settings.fullscreen)) {
        const std::string label(tr(entry.label));
        switch (entry.action) {
            case BarMenuAction::PutBack:
                if (ui::begin_menu(label)) {
                    // The put-back list: one entry per put-away item.
                    for (std::uint8_t item : put_away_bar_items(r.bars)) {
                        const BarItemInfo& info = bar_item_info(item);
                        const std::string name(info.translated ? tr(info.label) : info.label);
                        if (ui::menu_item(name + "##put-back-" + std::string(info.key))) apply(BarMenuAction::PutBack, item);
                    }
                    ui::end_menu();
                }
                break;
            case BarMenuAction::FullScreen:
                if (ui::menu_item(label)) host.run_action(kActionToggleFullscreen, ctx);
                break;
            case BarMenuAction::Reset:
                ImGui::Separator();
                if (ui::menu_item(label)) apply(entry.action);
                break;
            default:
                if (ui::menu_item(label)) apply(entry.action);
                break;
        }
    }
}

// The video button's menu: the video window, a video track after the selected one, the video export.
void video_menu(const ViewHost& host, FrameContext& ctx) {
    for (const VideoMenuEntry& entry : video_menu_entries(ctx.project(), ctx.state.window_open(kVideoWindow))) {
        if (!ui::menu_item(tr(entry.label), {}, entry.checked, entry.enabled)) continue;
        switch (entry.action) {
            case VideoMenuAction::ToggleWindow: toggle_window(ctx.state, kVideoWindow); break;
            case VideoMenuAction::AddVideoTrack: host.run_action(kActionAddVideoTrack, ctx); break;
            case VideoMenuAction::ExportVideo: host.run_action(kActionExportVideo, ctx); break;
        }
    }
}

// The mute and solo summary: two small buttons that clear every mute or every solo.
float draw_mute_solo(FrameContext& ctx, ImVec2 at, float height, bool enabled) {
    const Roles p{ctx.palette};
    std::size_t muted = 0, soloed = 0;
    if (const model::Project* project = ctx.project())
        for (const model::Track& track : project->tracks) {
            muted += track.muted;
            soloed += track.soloed;
        }
    Painter paint{ImGui::GetWindowDrawList(), ctx.fonts};
    const float side = std::min(height, 24.0f), top = at.y + (height - side) / 2;
    struct Half {
        const char* letter;
        std::size_t count;
        Colour colour;
        std::string name;
        bool solos;
    };
    const Half halves[] = {{"M", muted, p.pink(), tr_format("Muted tracks: {}. Click to unmute them all", muted), false},
                           {"S", soloed, p.accent(), tr_format("Soloed tracks: {}. Click to take all solos off", soloed), true}};
    float x = at.x;
    for (const Half& half : halves) {
        ImGui::SetCursorScreenPos(ImVec2(x, top));
        ImGui::PushID(half.letter);
        ImGui::BeginDisabled(!enabled);
        const bool clicked = ImGui::InvisibleButton("half", ImVec2(side, side));
        ImGui::EndDisabled();
        if (ImGui::IsItemHovered()) show_hover(ctx, half.name);
        ImGui::PopID();
        const bool lit = half.count > 0;
        paint.box(ImVec2(x, top), ImVec2(x + side, top + side), 5, lit ? scaled(half.colour, 30) : scaled(p.raised(), 60),
                  lit ? half.colour : p.border());
        paint.text(x + side / 2, top + side / 2, FontFamily::Proportional, 12, lit ? half.colour : p.text_weak(), half.letter,
                   Align::Centre);
        ctx.a11y.publish(Role::Button, std::string("bar mute_solo ") + half.letter, half.name, NodeRect{x, top, side, side},
                         lit ? tr("on") : std::string_view(), (enabled ? 0 : node_state::kDisabled) | (lit ? node_state::kChecked : 0));
        if (clicked && enabled && lit && bars_record(ctx).bars.pinned) ctx.send(gui::cmd::ClearMutesOrSolos{half.solos});
        x += side + 4;
    }
    return x - 4 - at.x;
}

// The readouts' frame: compact (a row in the top and project bars) or large (the transport bar).
struct ReadoutBox {
    ImVec2 min, max, inner;  // inner: top-left of the content
};
ReadoutBox readout_box(FrameContext& ctx, ImVec2 at, float height, bool large, ImVec2 content) {
    const Roles p{ctx.palette};
    const ImVec2 margin = large ? ImVec2(12, 5) : ImVec2(8, 3);
    const float h = std::min(height, content.y + 2 * margin.y), top = at.y + (height - h) / 2;
    const ReadoutBox box{ImVec2(at.x, top), ImVec2(at.x + content.x + 2 * margin.x, top + h),
                         ImVec2(at.x + margin.x, top + (h - content.y) / 2)};
    Painter{ImGui::GetWindowDrawList(), ctx.fonts}.box(box.min, box.max, large ? 10.0f : 7.0f,
                                                      large ? mix(p.well(), p.raised(), 0.3) : p.well(), p.border());
    return box;
}

// The engine status: its word over (large) or beside (compact) the cancel row of a long
// operation, or in the large form the buffer line.
float draw_engine(FrameContext& ctx, ImVec2 at, float height, bool large, bool enabled) {
    const Roles p{ctx.palette};
    const EngineStatus s = engine_status(engine_reading(ctx));
    Painter paint{ImGui::GetWindowDrawList(), ctx.fonts};
    const bool cancel = !s.cancel_row.empty();
    const std::string& second = cancel ? s.cancel_row : large ? s.buffer_line : s.cancel_row;
    const ImVec2 a = paint.measure(FontFamily::Proportional, 10, s.word);
    const ImVec2 b = second.empty() ? ImVec2(0, 0) : paint.measure(FontFamily::Proportional, 11, second);
    const ImVec2 content = large ? ImVec2(std::max(a.x, b.x), a.y + (second.empty() ? 0 : 2 + b.y))
                                 : ImVec2(a.x + (second.empty() ? 0 : 8 + b.x), std::max(a.y, b.y));
    const ReadoutBox box = readout_box(ctx, at, height, large, content);
    const float cx = (box.min.x + box.max.x) / 2;
    const ImVec2 word_at = large ? ImVec2(cx - a.x / 2, box.inner.y) : ImVec2(box.inner.x, box.inner.y + (content.y - a.y) / 2);
    paint.text(word_at.x, word_at.y + a.y / 2, FontFamily::Proportional, 10, ctx.palette.colour(s.slot), s.word);
    ImVec2 row_min(0, 0);
    if (!second.empty()) {
        row_min = large ? ImVec2(cx - b.x / 2, box.inner.y + a.y + 2) : ImVec2(word_at.x + a.x + 8, box.inner.y + (content.y - b.y) / 2);
        paint.text(row_min.x, row_min.y + b.y / 2, FontFamily::Proportional, 11, p.text_weak(), second);
    }
    bool over_cancel = false;
    if (cancel) {
        ImGui::SetCursorScreenPos(row_min);
        ImGui::BeginDisabled(!enabled);
        const bool clicked = ImGui::InvisibleButton("engine-cancel", ImVec2(std::max(b.x, 1.0f), std::max(b.y, 1.0f)));
        ImGui::EndDisabled();
        over_cancel = ImGui::IsItemHovered();
        if (over_cancel) show_hover(ctx, std::string(tr("Stop the render; finished files stay")));
        ctx.a11y.publish(Role::Button, "bar engine cancel", s.cancel_row, NodeRect{row_min.x, row_min.y, b.x, b.y}, {},
                         enabled ? 0 : node_state::kDisabled);
        if (clicked && enabled && ctx.update().progress) script::request_cancel(*ctx.update().progress);
    }
    if (!over_cancel && ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(box.min, box.max))
        show_hover(ctx, hover_of(ctx, 36));
    ctx.a11y.publish(Role::Label, "bar engine", tr(bar_item_info(36).label),
                     NodeRect{box.min.x, box.min.y, box.max.x - box.min.x, box.max.y - box.min.y},
                     large || cancel ? s.word + "\n" + second : s.word);
    return box.max.x - at.x;
}

// A load bar 8 points high in the themed box the phone's load bar uses too: the value from the
// left, the peak marked, the outline in the error colour while overloaded; empty without a reading.
void paint_load_bar(ImDrawList* dl, ImVec2 min, float width, std::optional<std::pair<float, float>> value_peak,
                    bool overloaded) {
    const auto [value, peak] = value_peak.value_or(std::pair(0.0f, 0.0f));
    paint_shapes(dl, remote::themed_box_shapes(min.x, min.y, width, 8, value, peak, overloaded), Colour{}, Colour{});
}

// The rows of the large load body: AUDIO with the load, its peak and the overload state, then
// WINDOW with the frame time (a frame of 33.3 ms fills its bar). Three columns, 6 points apart
// across and 2 down: caption, a 60-point bar, value. Measures without `dl`, paints with it.
ImVec2 load_rows(FrameContext& ctx, ImDrawList* dl, ImVec2 at, std::optional<LoadReading> reading, bool overloaded,
                 std::string_view audio_text, float frame_ms) {
    const Roles p{ctx.palette};
    const Painter paint{dl, ctx.fonts};
    const std::string window_text = frame_time_text(frame_ms);
    const std::string_view captions[2] = {tr("AUDIO"), tr("WINDOW")};
    const std::string_view values[2] = {audio_text, window_text};
    float caption_w = 0, value_w = 0, row_h = 8;
    for (int i = 0; i < 2; ++i) {
        const ImVec2 c = paint.measure(FontFamily::Proportional, 9, captions[i]), v = paint.measure(FontFamily::Proportional, 10, values[i]);
        caption_w = std::max(caption_w, c.x);
        value_w = std::max(value_w, v.x);
        row_h = std::max({row_h, c.y, v.y});
    }
    const ImVec2 size(caption_w + 6 + 60 + 6 + value_w, 2 * row_h + 2);
    if (!dl) return size;
    const float window_load = window_load_fraction(frame_ms);
    const std::optional<std::pair<float, float>> bars[2] = {
        reading ? std::optional(std::pair(reading->load, reading->load_peak)) : std::nullopt, std::pair(window_load, window_load)};
    for (int i = 0; i < 2; ++i) {
        const float mid = at.y + i * (row_h + 2) + row_h / 2;
        paint.text(at.x, mid, FontFamily::Proportional, 9, p.text_secondary(), captions[i]);
        paint_load_bar(dl, ImVec2(at.x + caption_w + 6, mid - 4), 60, bars[i], i == 0 && overloaded);
        paint.text(at.x + caption_w + 72, mid, FontFamily::Proportional, 10, p.text_secondary(), values[i]);
    }
    return size;
}

// The audio load: a bar of the average with the recent peak marked, its value, and the overload
// warning for five seconds after a new overload. The large form adds the window's frame time.
float draw_performance(FrameContext& ctx, ImVec2 at, float height, bool large) {
    const Roles p{ctx.palette};
    const std::optional<LoadReading> reading = load_reading(ctx);
    const bool overloaded = bars_record(ctx).overloads.recent(ImGui::GetTime());
    const std::string value = performance_value(reading);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    Painter paint{dl, ctx.fonts};
    const std::string_view load = tr("LOAD"), warning = tr("OVERLOAD");
    const ImVec2 l = paint.measure(FontFamily::Proportional, 9.5f, load), v = paint.measure(FontFamily::Proportional, 10.5f, value);
    const float warn_w = overloaded ? 6 + paint.measure(FontFamily::Proportional, 9.5f, warning).x : 0.0f;
    const ImVec2 rows = large ? load_rows(ctx, nullptr, at, reading, overloaded, value, ctx.state.frame_ms) : ImVec2(0, 0);
    const ImVec2 content = large ? ImVec2(std::max(l.x + warn_w, rows.x), l.y + 3 + rows.y)
                                 : ImVec2(l.x + 6 + 56 + 6 + v.x, std::max(l.y, v.y));
    const ReadoutBox box = readout_box(ctx, at, height, large, content);
    if (large) {
        paint.text(box.inner.x, box.inner.y + l.y / 2, FontFamily::Proportional, 9.5f, p.text_weak(), load);
        if (overloaded) paint.text(box.inner.x + l.x + 6, box.inner.y + l.y / 2, FontFamily::Proportional, 9.5f, p.error(), warning);
        load_rows(ctx, dl, ImVec2(box.inner.x, box.inner.y + l.y + 3), reading, overloaded, value, ctx.state.frame_ms);
    } else {
        const float x = box.inner.x, row = box.inner.y + content.y / 2;
        paint.text(x, row, FontFamily::Proportional, 9.5f, p.text_weak(), load);
        const float bar_x = x + l.x + 6;
        paint_load_bar(dl, ImVec2(bar_x, row - 4), 56,
                       reading ? std::optional(std::pair(reading->load, reading->load_peak)) : std::nullopt, overloaded);
        paint.text(bar_x + 56 + 6, row, FontFamily::Proportional, 10.5f, p.text_secondary(), value);
    }
    if (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(box.min, box.max)) show_hover(ctx, hover_of(ctx, 45));
    ctx.a11y.publish(Role::Meter, "bar performance", tr(bar_item_info(45).label),
                     NodeRect{box.min.x, box.min.y, box.max.x - box.min.x, box.max.y - box.min.y}, value,
                     overloaded ? node_state::kChecked : 0);
    if (overloaded) ctx.state.repaint_after(std::chrono::milliseconds(500));
    return box.max.x - at.x;
}

// Draws one item in its cell and returns the width it took; the transport bar's 60-pixel cells
// take the large form.
float draw_item(const ViewHost& host, FrameContext& ctx, std::uint8_t item, ImVec2 at, float height, bool enabled) {
    const bool large = height > 26;
    if (const BarItemDrawFn* drawn_by_view = host.bar_item(item))
        return (*drawn_by_view)(ctx, BarItemCell{at.x, at.y, height, enabled && bars_record(ctx).bars.pinned, large});
    if (item == 26) return draw_mute_solo(ctx, at, height, enabled);
    if (item == 36) return draw_engine(ctx, at, height, large, enabled);
    if (item == 45) return draw_performance(ctx, at, height, large);
    const Roles p{ctx.palette};
    const ItemFace face = face_of(ctx, item);
    Painter paint{ImGui::GetWindowDrawList(), ctx.fonts};
    const float size = 12.5f;
    const float text_w = face.text.empty() ? 0 : paint.measure(FontFamily::Proportional, size, face.text).x;
    const bool icon = face.icon != kNoIcon;
    const float pad = face.text.empty() ? 5.0f : 10.0f;
    const float width = std::max(26.0f, 2 * pad + (icon ? 16.0f : 0.0f) + (icon && text_w > 0 ? 6.0f : 0.0f) + text_w);
    const float h = std::min(height, 26.0f), top = at.y + (height - h) / 2;
    ImGui::SetCursorScreenPos(ImVec2(at.x, top));
    ImGui::PushID(item);
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::InvisibleButton("item", ImVec2(width, h));
    const bool right_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    ImGui::EndDisabled();
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    const float t = ctx.state.ext<TabsRecord>().hover.step(ImGui::GetItemID(), hovered && enabled, float(ctx.dt));
    if (hovered && bars_record(ctx).bars.pinned) show_hover(ctx, hover_of(ctx, item));
    const Colour fill = face.lit ? scaled(p.accent(), 16 + 8 * t) : mix(scaled(p.raised(), 60), p.hover(), t);
    const Colour ink = !enabled ? scaled(p.text_weak(), 80) : face.lit ? p.accent() : mix(p.text_secondary(), p.text(), t);
    if (item != 1 && item != 12 && item != 13 && item != 21 && item != 34)
        paint.box(ImVec2(at.x, top), ImVec2(at.x + width, top + h), h / 2, fill, face.lit ? scaled(p.accent(), 75) : p.border());
    if (icon) paint.icon(ImVec2(at.x + pad, top + (h - 16) / 2), 16, face.icon, ink);
    if (text_w > 0)
        paint.text(at.x + pad + (icon ? 22.0f : 0.0f), top + h / 2, FontFamily::Proportional, size, ink, face.text);
    const std::string_view label = bar_item_info(item).translated ? tr(bar_item_info(item).label) : bar_item_info(item).label;
    ctx.a11y.publish(Role::Button, "bar " + std::string(bar_item_info(item).key), label, NodeRect{at.x, top, width, h},
                     face.lit ? tr("on") : std::string_view(), (enabled ? 0 : node_state::kDisabled) | (face.lit ? node_state::kChecked : 0));
    if (enabled && bars_record(ctx).bars.pinned) {
        if (clicked) act(host, ctx, item);
        // The running phone remote's window (its QR code) comes back with a right click.
        if (right_clicked && item == 25 && face.lit) ctx.state.set_window_open(kPhoneWindow, true);
        if (right_clicked && item == 24) ImGui::OpenPopup("video-menu");
        if (right_clicked && host.bar_item_menu(item)) ImGui::OpenPopup(("own-menu " + std::to_string(item)).c_str());
    }
    if (item == 24 && ImGui::BeginPopup("video-menu")) {
        video_menu(host, ctx);
        ImGui::EndPopup();
    }
    if (const DrawFn* menu = host.bar_item_menu(item); menu && ImGui::BeginPopup(("own-menu " + std::to_string(item)).c_str())) {
        (*menu)(ctx);
        ImGui::EndPopup();
    }
    return width;
}

// A dashed outline through the rect's four corners: dashes 4 long with gaps of 3.
void dashed_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 colour) {
    const ImVec2 corners[5] = {min, ImVec2(max.x, min.y), max, ImVec2(min.x, max.y), min};
    float phase = 0;  // how far into the 7-point pattern the side starts
    for (int side = 0; side < 4; ++side) {
        const ImVec2 a = corners[side], b = corners[side + 1];
        const float length = std::hypot(b.x - a.x, b.y - a.y);
        const ImVec2 unit((b.x - a.x) / std::max(length, 1e-3f), (b.y - a.y) / std::max(length, 1e-3f));
        for (float at = -phase; at < length; at += 7) {
            const float from = std::max(at, 0.0f), to = std::min(at + 4, length);
            if (to > from)
                dl->AddLine(ImVec2(a.x + unit.x * from, a.y + unit.y * from), ImVec2(a.x + unit.x * to, a.y + unit.y * to), colour, 1);
        }
        phase = std::fmod(phase + length, 7.0f);
    }
}

// An item's drag overlay while the bars are unpinned. It is laid down before the item itself, so
// that it and not the item's own control takes the pointer.
void item_overlay(const ViewHost& host, FrameContext& ctx, BarsRecord& r, BarKind bar, std::uint8_t item, ScreenRect rect) {
    const Roles p{ctx.palette};
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(rect.left, rect.top));
    ImGui::PushID(1000 + item);
    ImGui::InvisibleButton("handle", ImVec2(std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = ImGui::IsItemHovered();
    const bool clicked = ImGui::IsItemDeactivated() && item == kBarPin &&
                         ImGui::GetIO().MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] < 16.0f;
    r.spacer_hovered = r.spacer_hovered || (hovered && is_bar_spacer(item));
    if (bar_item_can_put_away(item) && ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("item-menu");
    if (ImGui::BeginPopup("item-menu")) {
        if (ui::menu_item(tr("Put away"))) {
            put_away_bar_item(r.bars, item);
            normalize_bar_layout(r.bars);
            save_bars(r);
        }
        bar_menu_body(host, ctx);
        ImGui::EndPopup();
    }
    if (ImGui::IsItemActivated() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        r.item_drag_offset = ImVec2(m.x - rect.left, m.y - rect.top);
        r.item_drag_size = ImVec2(rect.width(), rect.height());
        r.dragged_item = item;
        r.dragged_item_bar = static_cast<std::uint8_t>(bar);
    }
    ImGui::PopID();
    const bool dragging = r.dragged_item_bar != 255 && r.dragged_item == item;
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (!dragging) show_hover(ctx, bar_handle_hover(item));
    }
    const Colour c = dragging ? p.accent() : hovered ? scaled(p.text(), 70) : scaled(p.accent(), 45);
    dashed_rect(ImGui::GetWindowDrawList(), ImVec2(rect.left - 2, rect.top - 2), ImVec2(rect.right + 2, rect.bottom + 2), im(c));
    ImGui::SetCursorScreenPos(cursor);
    // A click on the pin item's overlay pins the bars again (a drag of it only moves it).
    if (clicked) {
        r.bars.pinned = true;
        r.dragged_item_bar = 255;
        r.bar_drag = false;
        normalize_bar_layout(r.bars);
        save_bars(r);
    }
}

// The top bar's grip while unpinned: two columns of four dots; dragged, it floats or docks the bar.
void bar_grip(FrameContext& ctx, BarsRecord& r, ScreenRect grip, ScreenRect bar_rect, bool floating) {
    const Roles p{ctx.palette};
    ImGui::SetCursorScreenPos(ImVec2(grip.left, grip.top));
    ImGui::InvisibleButton("##bar-grip", ImVec2(grip.width(), grip.height()));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
        if (!r.bar_drag) show_hover(ctx, std::string(bar_grip_hover(floating)));
    }
    if (ImGui::IsItemActivated() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        r.bar_drag = true;
        r.bar_drag_offset = ImVec2(m.x - bar_rect.left, m.y - bar_rect.top);
    }
    const ImU32 ink = im(hovered || r.bar_drag ? p.accent() : p.text_secondary());
    const float cx = (grip.left + grip.right) / 2;
    for (int row = 0; row < 4; ++row)
        for (const float dx : {-2.5f, 2.5f})
            ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(cx + dx, grip.top + 6 + 4.8f * float(row)), 1.3f, ink, 8);
    ctx.a11y.publish(Role::Button, "bar grip", tr(bar_grip_hover(floating)), NodeRect{grip.left, grip.top, grip.width(), grip.height()});
}

// The top bar's drag: the preview of where it goes and, at the release, the move.
void finish_bar_drag(FrameContext& ctx) {
    BarsRecord& r = bars_record(ctx);
    if (!r.bar_drag) return;
    const Roles p{ctx.palette};
    const ImVec2 m = ImGui::GetIO().MousePos, display = ImGui::GetIO().DisplaySize;
    const bool docks = top_bar_docks_at(m.y);
    ImVec2 min, max;
    if (docks) {
        min = ImVec2(0, 0);
        max = ImVec2(display.x, kTopBarHeight);
    } else {
        const auto top = std::ranges::find(r.drawn, BarKind::Top, &BarRecord::bar);
        const ImVec2 size = r.bars.floating && r.floating_bar_size ? *r.floating_bar_size
                            : top != r.drawn.end()                 ? ImVec2(std::min(top->rect.width(), 900.0f), kTopBarHeight)
                                                                   : ImVec2(600, kTopBarHeight);
        min = ImVec2(m.x - r.bar_drag_offset.x, m.y - r.bar_drag_offset.y);
        max = ImVec2(min.x + size.x, min.y + size.y);
    }
    Painter paint{ImGui::GetForegroundDrawList(), ctx.fonts};
    paint.box(min, max, docks ? 0.0f : 10.0f, scaled(p.accent(), 8), scaled(p.accent(), 80), 1.5f);
    const std::string_view text = tr(docks ? "Release to dock the bar at the top" : "Release to leave the bar here");
    paint.text((min.x + max.x) / 2, (min.y + max.y) / 2, FontFamily::Proportional, 12, p.text(), text, Align::Centre);
    ctx.a11y.publish(Role::Label, "bar drag preview", text, NodeRect{min.x, min.y, max.x - min.x, max.y - min.y});
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        r.bar_drag = false;
        const auto dropped = top_bar_drop({m.x, m.y}, {r.bar_drag_offset.x, r.bar_drag_offset.y});
        r.bars.floating = dropped ? std::optional(*dropped) : std::nullopt;
        if (dropped) r.floating_bar_size.reset();
        normalize_bar_layout(r.bars);
        save_bars(r);
    }
    ctx.state.repaint_after(std::chrono::milliseconds(16));
}

// The top-left corner a bar's drag is measured from: the floating bar's frame, else the bar.
ScreenRect bar_rect_of(const BarsRecord& r, BarKind bar, ScreenRect rect) {
    if (bar == BarKind::Top && r.bars.floating) return ScreenRect{r.bars.floating->x, r.bars.floating->y, rect.right, rect.bottom};
    return rect;
}

// The items of a bar that show and were never drawn are drawn once in a hidden window of their
// own, taking no input and publishing nothing, so that the frame that first shows them places
// them by their real widths rather than a guess.
void measure_new_items(const ViewHost& host, FrameContext& ctx, BarKind bar) {
    BarsRecord& r = bars_record(ctx);
    const BarConditions c = conditions(ctx, r);
    std::vector<std::uint8_t> unknown;
    for (std::uint8_t item : r.bars.list(bar))
        if (bar_item_shown(item, c) && !r.widths.measured.contains(item)) unknown.push_back(item);
    if (unknown.empty()) return;
    A11yTree unseen;
    InputFrame no_input;
    FrameContext quiet{ctx.state, unseen, no_input, ctx.palette, ctx.fonts, ctx.dt};
    A11yTree* published = current_a11y_tree();
    set_current_a11y_tree(&unseen);
    // As wide as the window, so that an item filling the room it is given is not squeezed.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->Pos);
    ImGui::SetNextWindowSize(ImGui::GetMainViewport()->Size);
    ImGui::Begin(("##bar-measure" + std::to_string(int(bar))).c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoNav |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBackground);
    // Laid out but never painted.
    ImGui::GetCurrentWindow()->Hidden = true;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    for (std::uint8_t item : unknown)
        r.widths.measured[item] = draw_item(host, quiet, item, at, bar_cell_height(bar), bar_item_enabled(item, c));
    ImGui::End();
    set_current_a11y_tree(published);
}

void draw_docked_bar(const ViewHost& host, FrameContext& ctx, BarKind bar, ScreenRect rect) {
    measure_new_items(host, ctx, bar);
    BarsRecord& r = bars_record(ctx);
    const BarConditions c = conditions(ctx, r);
    const BarPlan plan = plan_docked_bar(r.bars.list(bar), bar, rect, r.widths, c);
    r.spilled[bar] = plan.spilled;
    const float h = bar_cell_height(bar);
    if (plan.grip) bar_grip(ctx, r, *plan.grip, bar_rect_of(r, bar, rect), r.bars.floating.has_value());
    for (const BarCell& cell : plan.cells) {
        if (!c.pinned) item_overlay(host, ctx, r, bar, cell.item, cell.rect);
        const float w = draw_item(host, ctx, cell.item, ImVec2(cell.rect.left, cell.rect.top), h, bar_item_enabled(cell.item, c));
        r.widths.measured[cell.item] = w;
    }
    if (!c.pinned)
        for (std::size_t i = 0; i < 2; ++i)
            if (plan.spacer_handles[i]) item_overlay(host, ctx, r, bar, plan.spacers[i].item, *plan.spacer_handles[i]);
    if (plan.spill_button) {
        ImGui::SetCursorScreenPos(ImVec2(plan.spill_button->left, plan.spill_button->top));
        const std::string id = "»##spill" + std::to_string(int(bar));
        if (ui::button(id, kBarSpillButtonWidth, 26)) r.spill_open = r.spill_open == std::uint8_t(bar) ? 255 : std::uint8_t(bar);
        if (ImGui::IsItemHovered()) ui::hover_text(ctx.a11y, tr("More: what this bar has no room for in the window"));
        if (r.spill_open == std::uint8_t(bar)) {
            ImGui::SetNextWindowPos(ImVec2(plan.spill_button->right, bar == BarKind::Transport ? plan.spill_button->top - 6
                                                                                               : plan.spill_button->bottom + 6),
                                    ImGuiCond_Always, ImVec2(1, bar == BarKind::Transport ? 1.0f : 0.0f));
            if (ImGui::Begin(("##bar-spill" + std::to_string(int(bar))).c_str(), nullptr,
                             ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
                for (std::uint8_t item : plan.spilled) {
                    const ImVec2 at = ImGui::GetCursorScreenPos();
                    const float w = draw_item(host, ctx, item, at, 26, bar_item_enabled(item, c));
                    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 34));
                    ImGui::Dummy(ImVec2(w, 0));
                }
            }
            ImGui::End();
        }
    } else if (r.spill_open == std::uint8_t(bar)) {
        r.spill_open = 255;
    }
    store_bar_record(r.drawn, plan.record(ctx.state.frame, bar));
}

// The item drag's ghost, insertion mark and release, after every bar was drawn.
void finish_item_drag(FrameContext& ctx) {
    BarsRecord& r = bars_record(ctx);
    if (r.dragged_item_bar == 255) return;
    const Roles p{ctx.palette};
    const ImVec2 m = ImGui::GetIO().MousePos;
    const BarKind from = static_cast<BarKind>(r.dragged_item_bar);
    const auto target = bar_drop_target(r.drawn, ctx.state.frame, {m.x, m.y}, r.dragged_item, from);
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    Painter paint{fg, ctx.fonts};
    const ImVec2 g0(m.x - r.item_drag_offset.x, m.y - r.item_drag_offset.y);
    const ImVec2 g1(g0.x + std::min(r.item_drag_size.x, 220.0f), g0.y + std::min(r.item_drag_size.y, 26.0f));
    const bool away = !target && bar_item_can_put_away(r.dragged_item);
    paint.box(g0, g1, 13, scaled(p.raised(), 92), away ? p.pink() : p.accent(), 1.5f);
    const BarItemInfo& info = bar_item_info(r.dragged_item);
    paint.text((g0.x + g1.x) / 2, (g0.y + g1.y) / 2, FontFamily::Proportional, 12, p.text(),
               info.translated ? tr(info.label) : info.label, Align::Centre);
    if (away)
        paint.text((g0.x + g1.x) / 2, g1.y + 12 + 6, FontFamily::Proportional, 11.5f, p.text_secondary(),
                   tr("Release to put it away"), Align::Centre);
    if (target) {
        const auto record = std::ranges::find(r.drawn, target->bar, &BarRecord::bar);
        const float x = bar_insertion_mark_x(*record, target->index);
        const float cy = record->rect.centre_y();
        fg->AddLine(ImVec2(x, cy - 13), ImVec2(x, cy + 13), im(p.accent()), 2.5f);
    }
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        r.dragged_item_bar = 255;
        if (target) move_bar_item(r.bars, r.dragged_item, from, target->bar, target->index);
        else put_away_bar_item(r.bars, r.dragged_item);
        normalize_bar_layout(r.bars);
        save_bars(r);
    }
    ctx.state.repaint_after(std::chrono::milliseconds(16));
}

// The top bar floating over the window at its stored place, moved as needed to stay inside.
void draw_floating_top_bar(const ViewHost& host, FrameContext& ctx) {
    BarsRecord& r = bars_record(ctx);
    if (!r.bars.floating) return;
    measure_new_items(host, ctx, BarKind::Top);
    ImVec2 size = r.floating_bar_size.value_or(ImVec2(60, kTopBarHeight));
    if (!r.floating_bar_size)
        for (std::uint8_t item : r.bars.top) size.x += r.widths.of(item) + 5;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImVec2 at(std::clamp(r.bars.floating->x, 0.0f, std::max(display.x - size.x, 0.0f)),
                    std::clamp(r.bars.floating->y, 0.0f, std::max(display.y - size.y, 0.0f)));
    ImGui::SetNextWindowPos(at, ImGuiCond_Always);
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    const int flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                      ImGuiWindowFlags_NoBackground;
    if (ImGui::Begin("##floating-top-bar", nullptr, flags)) {
        const Roles p{ctx.palette};
        ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), im(p.overlay()), 10);
        ImGui::GetWindowDrawList()->AddRect(at, ImVec2(at.x + size.x, at.y + size.y), im(p.border()), 10);
        ctx.a11y.push(Role::Panel, "top-bar", std::string(panel_title("top-bar")), NodeRect{at.x, at.y, size.x, size.y});
        draw_docked_bar(host, ctx, BarKind::Top, to_rect(ImVec2(at.x + 10, at.y + 5), ImVec2(at.x + size.x - 10, at.y + size.y - 5)));
        ctx.a11y.pop();
        r.floating_bar_size = ImGui::GetWindowSize();
    }
    ImGui::End();
    ImGui::PopStyleVar();
}

void bar_panel(const ViewHost& host, FrameContext& ctx, BarKind bar) {
    const ImVec2 min = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    const Roles p{ctx.palette};
    ImGui::GetWindowDrawList()->AddRectFilled(min, ImVec2(min.x + size.x, min.y + size.y), im(p.overlay()));
    if (bar == BarKind::Transport)
        if (const auto& playback = ctx.update().playback) bars_record(ctx).overloads.observe(playback->overloads, ImGui::GetTime());
    const ImVec2 margin = bar == BarKind::Transport ? ImVec2(18, 8) : bar == BarKind::Top ? ImVec2(10, 5) : ImVec2(10, 1);
    draw_docked_bar(host, ctx, bar, to_rect(ImVec2(min.x + margin.x, min.y + margin.y),
                                      ImVec2(min.x + size.x - margin.x, min.y + size.y - margin.y)));
    // A right click on a free part of the bar (a spacer's gap too) opens the bar menu.
    BarsRecord& r = bars_record(ctx);
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && (!ImGui::IsAnyItemHovered() || r.spacer_hovered) &&
        ImGui::IsMouseClicked(ImGuiMouseButton_Right))
        ImGui::OpenPopup("bar-menu");
    r.spacer_hovered = false;
    if (ImGui::BeginPopup("bar-menu")) {
        bar_menu_body(host, ctx);
        ImGui::EndPopup();
    }
    if (bar == BarKind::Transport) {
        draw_floating_top_bar(host, ctx);
        finish_item_drag(ctx);
        finish_bar_drag(ctx);
    }
    keep_panel_unscrolled();
}

// One tab's chip: rounded at the top, open at the bottom when active so it merges with the area
// below, with the tab's icon and title.
void draw_tab_chip(Painter& paint, const Roles& p, ScreenRect chip, std::uint8_t kind, std::string_view title, bool active,
                   float hover) {
    ImDrawList* list = paint.list;
    const Colour fill = active ? p.overlay_soft() : mix(p.overlay(), p.raised(), std::min(1.0, 0.35 + 0.4 * hover));
    list->AddRectFilled(ImVec2(chip.left, chip.top), ImVec2(chip.right, chip.bottom), im(fill), 9, ImDrawFlags_RoundCornersTop);
    list->AddRect(ImVec2(chip.left, chip.top), ImVec2(chip.right, chip.bottom), im(active ? p.line_strong() : p.border()), 9,
                  ImDrawFlags_RoundCornersTop);
    if (active) {
        list->AddLine(ImVec2(chip.left + 8, chip.top + 1), ImVec2(chip.right - 8, chip.top + 1), im(p.accent()), 2);
        list->AddLine(ImVec2(chip.left + 1, chip.bottom - 1), ImVec2(chip.right - 1, chip.bottom - 1), im(fill), 2);
    }
    const std::uint8_t icons[] = {19, 9, 22, 16};
    paint.icon(ImVec2(chip.left + 22 - 7.5f, chip.centre_y() - 7.5f), 15, icons[kind & 3], active ? p.accent() : p.text_weak());
    paint.text(chip.left + 22 + 7.5f + 8, chip.centre_y(), FontFamily::Proportional, 12.5f, active ? p.text() : p.text_secondary(), title);
}

void draw_tab_strip(FrameContext& ctx) {
    TabsRecord& r = ctx.state.ext<TabsRecord>();
    EditorTabs& tabs = r.tabs;
    if (const auto asked = std::exchange(ctx.state.open_editor_tab, std::nullopt)) {
        if (tabs.is_detached(*asked)) ctx.state.focus_window = "tab-" + std::to_string(*asked);
        else tabs.show(*asked);
    }
    const Roles p{ctx.palette};
    const ImVec2 min = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    ImDrawList* list = ImGui::GetWindowDrawList();
    Painter paint{list, ctx.fonts};
    list->AddRectFilled(min, ImVec2(min.x + size.x, min.y + size.y), im(p.overlay()));
    tabs.strip_local = {min.x + 10, min.y + 4, min.x + size.x - 10, min.y + size.y};
    // The detached windows dock by screen positions: the main window's corner turns the strip's.
    int wx = 0, wy = 0, ww = 0, wh = 0;
    if (GLFWwindow* window = glfwGetCurrentContext()) {
        glfwGetWindowPos(window, &wx, &wy);
        glfwGetWindowSize(window, &ww, &wh);
    }
    tabs.main_viewport = ScreenRect::from_size(float(wx), float(wy), float(ww), float(wh));
    tabs.strip_rect = {tabs.strip_local.left + float(wx), tabs.strip_local.top + float(wy), tabs.strip_local.right + float(wx),
                       tabs.strip_local.bottom + float(wy)};
    list->AddLine(ImVec2(min.x, min.y + size.y - 1), ImVec2(min.x + size.x, min.y + size.y - 1), im(p.line_strong()));
    const bool warp = ctx.state.audio_editor_mode == 1;
    float x = tabs.strip_local.left;
    std::vector<ScreenRect> chips;
    const std::vector<std::uint8_t> open = tabs.open;
    for (std::uint8_t kind : open) {
        const std::string_view title = tab_title_translated(kind) ? tr(tab_title(kind, warp)) : tab_title(kind, warp);
        const float w = tab_chip_width(kind, paint.measure(FontFamily::Proportional, 12.5f, title).x);
        const ScreenRect chip{x, tabs.strip_local.top, x + w, tabs.strip_local.bottom};
        chips.push_back(chip);
        ImGui::SetCursorScreenPos(ImVec2(chip.left, chip.top));
        ImGui::PushID(kind);
        const bool clicked = ImGui::InvisibleButton("tab", ImVec2(w - (tab_closable(kind) ? 28.0f : 0.0f), chip.height()));
        const bool hovered = ImGui::IsItemHovered();
        if (ImGui::IsItemActivated()) tabs.start_drag(kind, {ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y}, {chip.left, chip.top});
        const float t = r.hover.step(ImGui::GetItemID(), hovered, float(ctx.dt));
        const bool active = tabs.current == kind;
        ctx.a11y.publish(Role::Tab, "tab " + std::to_string(kind), title, NodeRect{chip.left, chip.top, w, chip.height()},
                         {}, active ? node_state::kSelected : 0);
        draw_tab_chip(paint, p, chip, kind, title, active, t);
        if (clicked) tabs.click(kind);
        if (tab_closable(kind)) {
            const ImVec2 c(chip.right - 14, chip.centre_y());
            ImGui::SetCursorScreenPos(ImVec2(c.x - 8, c.y - 8));
            const bool close = ImGui::InvisibleButton("close", ImVec2(16, 16));
            const bool over = ImGui::IsItemHovered();
            if (over) ImGui::SetTooltip("%s", std::string(tr("Close tab")).c_str());
            const ImU32 ink = im(over ? p.text() : p.text_weak());
            list->AddLine(ImVec2(c.x - 3.5f, c.y - 3.5f), ImVec2(c.x + 3.5f, c.y + 3.5f), ink, 1.4f);
            list->AddLine(ImVec2(c.x - 3.5f, c.y + 3.5f), ImVec2(c.x + 3.5f, c.y - 3.5f), ink, 1.4f);
            if (close) tabs.close(kind);
        }
        ImGui::PopID();
        x += w + kTabChipGap;
    }
    if (tabs.dragged != kNoTab) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        tabs.drag_to({m.x, m.y}, chips);
        if (tabs.tearing_off()) {
            const ScreenPoint at = tabs.tear_off_preview();
            Painter fg{ImGui::GetForegroundDrawList(), ctx.fonts};
            fg.box(ImVec2(at.x, at.y), ImVec2(at.x + 360, at.y + 160), 10, scaled(p.accent(), 6), scaled(p.accent(), 70), 1.5f);
            fg.text(at.x + 180, at.y + 80 + 12, FontFamily::Proportional, 12, p.text_secondary(),
                    tr("Release to open in a new window"), Align::Centre);
        }
        if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) tabs.release();
        ctx.state.repaint_after(std::chrono::milliseconds(16));
    }
    if (r.hover.take_moving()) ctx.state.repaint_after(std::chrono::milliseconds(16));
    keep_panel_unscrolled();
}

// A torn-off tab's own window: a bar 38 points high with the tab's chip (dragged back over the
// main window's strip, it docks the tab) and "Back to tabs" at its right end, and the tab's body
// under it, which takes no input while the main window asks a question.
void draw_detached_tab(const ViewHost& host, FrameContext& ctx, std::uint8_t kind) {
    EditorTabs& tabs = ctx.state.ext<TabsRecord>().tabs;
    const Roles p{ctx.palette};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    Painter paint{dl, ctx.fonts};
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 top_left = viewport->Pos, size = viewport->Size;
    constexpr float kBarHeight = 38;
    dl->AddRectFilled(top_left, ImVec2(top_left.x + size.x, top_left.y + kBarHeight), im(p.overlay()));
    dl->AddRectFilled(ImVec2(top_left.x, top_left.y + kBarHeight), ImVec2(top_left.x + size.x, top_left.y + size.y),
                      im(p.overlay_soft()));
    const bool warp = ctx.state.audio_editor_mode == 1;
    const std::string_view title = tab_title_translated(kind) ? tr(tab_title(kind, warp)) : tab_title(kind, warp);
    const ImVec2 origin(top_left.x + 10, top_left.y + 4);
    ImGui::SetCursorScreenPos(origin);
    const float w = tab_chip_width(kind, paint.measure(FontFamily::Proportional, 12.5f, title).x);
    const ScreenRect chip{origin.x, origin.y, origin.x + w, origin.y + 30};
    ImGui::InvisibleButton("detached-chip", ImVec2(w, chip.height()));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("Drag onto the main window's tabs to dock")).c_str());
    ctx.a11y.publish(Role::Tab, "tab " + std::to_string(kind), title, NodeRect{chip.left, chip.top, w, chip.height()}, {},
                     node_state::kSelected);
    draw_tab_chip(paint, p, chip, kind, title, true, 1.0f);
    // Only the end of a drag docks: a plain click on the chip does nothing.
    const ImGuiIO& io = ImGui::GetIO();
    const bool dragged = io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] >= io.MouseDragThreshold * io.MouseDragThreshold;
    if (ImGui::IsItemDeactivated() && dragged) {
        int wx = 0, wy = 0;
        if (GLFWwindow* window = glfwGetCurrentContext()) glfwGetWindowPos(window, &wx, &wy);
        const ImVec2 m = ImGui::GetIO().MousePos;
        if (tabs.release_detached_chip(kind, {m.x + float(wx), m.y + float(wy)})) host.run_action(kActionFocusMainWindow, ctx);
    }
    // At the bar's right end: docks the window as a tab of the main window again.
    const std::string back(tr("Back to tabs"));
    const float back_w = paint.measure(FontFamily::Proportional, 12.5f, back).x + 2 * ImGui::GetStyle().FramePadding.x;
    ImGui::SetCursorScreenPos(ImVec2(std::max(chip.right + 8, top_left.x + size.x - 10 - back_w), chip.top));
    if (ui::button(back, 0, 30)) {
        std::erase_if(tabs.detached, [kind](const DetachedTab& d) { return d.kind == kind; });
        tabs.show(kind);
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("Dock this window as a tab of the main window")).c_str());
    ImGui::SetCursorScreenPos(ImVec2(top_left.x + 12, top_left.y + kBarHeight + 8));
    const ImVec2 body(std::max(size.x - 24, 1.0f), std::max(size.y - kBarHeight - 16, 1.0f));
    ImGui::BeginDisabled(ctx.state.prompt.has_value());
    if (ImGui::BeginChild("##detached-body", body, false, ImGuiWindowFlags_NoBackground))
        if (const DrawFn* b = host.tab_body(kind)) (*b)(ctx);
    ImGui::EndChild();
    ImGui::EndDisabled();
    save_keys(host, ctx);  // what the editor left of them
}

}  // namespace

void register_bars(ViewHost& host) {
    for (const std::uint8_t kind : {kTabMixer, kTabAudioEditor, kTabMidiEditor}) {
        host.add_native_window({"tab-" + std::to_string(kind),
                                [kind](const WindowState& state) {
                                    const std::string_view title = tab_title(kind, state.audio_editor_mode == 1);
                                    return fmt::format("{} — {}", tab_title_translated(kind) ? tr(title) : title, kAppName);
                                },
                                1100, 460, 520, 280,
                                [kind](const WindowState& state) {
                                    return const_cast<WindowState&>(state).ext<TabsRecord>().tabs.is_detached(kind);
                                },
                                [&host, kind](FrameContext& ctx) { draw_detached_tab(host, ctx, kind); },
                                // Closing the window closes the tab.
                                [kind](WindowState& state) { state.ext<TabsRecord>().tabs.close(kind); }, true,
                                // It opens where the tab was let go, at the size it was given.
                                [kind](const WindowState& state) -> std::optional<NativeWindowView::Place> {
                                    for (const DetachedTab& d : const_cast<WindowState&>(state).ext<TabsRecord>().tabs.detached)
                                        if (d.kind == kind)
                                            return NativeWindowView::Place{int(std::lround(d.x)), int(std::lround(d.y)),
                                                                           int(std::lround(d.width)), int(std::lround(d.height))};
                                    return std::nullopt;
                                }});
    }
    host.add_action(kActionToggleReference, [](FrameContext& ctx) {
        if (const auto& reference = ctx.update().reference_listening) ctx.send(gui::cmd::ListenReference{!reference->on});
    });
    host.add_action(kActionToggleVodadovevu, [](FrameContext& ctx) { toggle_vodadovevu(ctx.state); });
    host.set_current_tab([](const FrameContext& ctx) { return const_cast<WindowState&>(ctx.state).ext<TabsRecord>().tabs.current; });
    host.set_tab_open([](const FrameContext& ctx, std::uint8_t kind) {
        const EditorTabs& tabs = const_cast<WindowState&>(ctx.state).ext<TabsRecord>().tabs;
        return std::ranges::find(tabs.open, kind) != tabs.open.end() || tabs.is_detached(kind);
    });
    host.set_tab_detached([](const FrameContext& ctx, std::uint8_t kind) {
        return const_cast<WindowState&>(ctx.state).ext<TabsRecord>().tabs.is_detached(kind);
    });
    // The host outlives the window: the items' actions run through it.
    host.add_panel({"top-bar", PanelSide::Top, kTopBarHeight, 0, [&host](FrameContext& ctx) { bar_panel(host, ctx, BarKind::Top); },
                    [](const FrameContext& ctx) { return !bars_record(const_cast<FrameContext&>(ctx)).bars.floating; }});
    host.add_panel({"tab-strip", PanelSide::Top, kTabStripHeight, 1, draw_tab_strip, {}});
    host.add_panel({"project-bar", PanelSide::Top, kProjectBarHeight + 2, 2,
                    [&host](FrameContext& ctx) { bar_panel(host, ctx, BarKind::Project); }, {}});
    host.add_panel({"transport-bar", PanelSide::Bottom, kTransportBarHeight, 0,
                    [&host](FrameContext& ctx) { bar_panel(host, ctx, BarKind::Transport); }, {}});
}

}  // namespace daw::shell
