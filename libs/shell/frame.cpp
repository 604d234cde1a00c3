/*
 * Draws the windows' frames and sees to what surrounds each one: begin, draw, present, hand on the
 * accessibility tree, clear the input. For the main window run_frame wraps draw_frame, which first
 * takes the worker's updates into the shared WindowState, then handles keys, and only then draws
 * menus, panels or the current screen, floating windows, overlays, prompts and toasts. Other
 * native windows go through run_extra_frame, which uses the frame number draw_frame raised but
 * never raises it. What is drawn comes from the views registered with ViewHost, called with a
 * FrameContext over the same state. The current accessibility tree is set before drawing and
 * cleared after it, so each window fills its own.
 */
#include "shell/frame.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "core/visible_file.hpp"
#include "core/number_parse.hpp"
#include "gui/text.hpp"
#include "shell/frame_logic.hpp"
#include "shell/global_shortcuts.hpp"
#include "shell/paint.hpp"
#include "shell/project_actions.hpp"
#include "shell/prompts.hpp"
#include "shell/picture_requests.hpp"
#include "shell/screenshot.hpp"
#include "shell/shortcut_keys.hpp"
#include "shell/themes.hpp"
#include "shell/tool_placement.hpp"
#include "shell/translation.hpp"
#include "shell/widgets.hpp"

namespace daw::shell {

namespace {

using Clock = std::chrono::steady_clock;
// A toast goes in the first frame drawn at or after this age, so draw_toasts has to keep frames
// coming while one is up.
constexpr auto kToastLife = std::chrono::seconds(4);
// A peak that falls by a factor never reaches zero, so draw_frame stops asking for frames once
// every peak is at or under this value.
constexpr float kSilentMeter = 0.001f;  // -60 dB, the foot of the meters' scale
// What the arrange keeps of the window's height when views stack below it: the info line and the
// ruler. No more, so that one view alone keeps its height in the smallest window, where its
// controls need it more than the arrange needs a track row.
constexpr float kLeastArrangeHeight = 96.0f;
// Panels are placed anew each frame, so there is nothing for the user to move or the toolkit to
// save. Without NoBringToFrontOnFocus a click in a panel would raise it over the floating tool
// windows.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings;

ImU32 col(Colour c) { return c.packed(); }

// Runs the chosen item's action at once, in the middle of the frame, so whatever is drawn later in
// the same frame already shows its effect. An item without an enabled test is enabled, one without
// a checked test is unchecked.
void draw_menu_bar(const ViewHost& host, FrameContext& ctx) {
    if (!ui::begin_menu_bar()) return;
    for (const std::string& menu : host.menus()) {
        const auto items = host.items_of(menu);
        if (items.empty()) continue;
        // A menu that is not open returns false and must not reach end_menu, which pairs only with
        // a begin that returned true.
        if (!ui::begin_menu(gui::tr(menu))) continue;
        for (const MenuItemView* item : items) {
            const bool enabled = !item->enabled || item->enabled(ctx);
            const bool checked = item->checked && item->checked(ctx);
            if (ui::menu_item(gui::tr(item->label), item->shortcut, checked, enabled) && item->run) item->run(ctx);
        }
        ui::end_menu();
    }
    ui::end_menu_bar();
}

// A top left corner with a width and height, unlike ScreenRect, which draw_frame fills with two
// corners.
struct Area {
    float x, y, w, h;
};

void draw_panel(const PanelView& panel, Area area, FrameContext& ctx) {
    ImGui::SetNextWindowPos(ImVec2(area.x, area.y));
    ImGui::SetNextWindowSize(ImVec2(area.w, area.h));
    const std::string id = "##panel-" + panel.id;
    // ImGui wants End after every Begin, whatever Begin returned, so End stands outside this
    // block. The accessibility push and pop stay inside it as a pair, which puts the nodes the
    // panel publishes under the panel's own.
    if (ImGui::Begin(id.c_str(), nullptr, kPanelFlags)) {
        ctx.a11y.push(Role::Panel, panel.id, std::string(panel_title(panel.id)), NodeRect{area.x, area.y, area.w, area.h});
        panel.draw(ctx);
        ctx.a11y.pop();
    }
    ImGui::End();
}

// Cuts the panels out of the area side by side, and the order of the sides decides who gets the
// corners: top and bottom panels span the full width, left and right ones share the height that is
// left. `area` is a copy, so the caller's stays whole for the toasts.
void draw_project_screen(const ViewHost& host, FrameContext& ctx, Area area) {
    auto shown = [&](const PanelView* p) { return !p->shown || p->shown(ctx); };
    // A size_of answer takes precedence over the fixed size. It is asked several times for one
    // panel, before and after its draw, so it must give the same answer throughout a frame.
    auto size = [&](const PanelView* p) { return p->size_of ? p->size_of(ctx) : p->size; };
    for (const PanelView* p : host.panels_of(PanelSide::Top))
        if (shown(p)) {
            draw_panel(*p, {area.x, area.y, area.w, size(p)}, ctx);
            area.y += size(p);
            area.h -= size(p);
        }
    // Bottom panels are collected before any is drawn, because their heights depend on each other:
    // stacked_heights needs all the requests together with the height left under the top panels.
    std::vector<const PanelView*> below;
    std::vector<StackedPanel> asks;
    for (const PanelView* p : host.panels_of(PanelSide::Bottom))
        if (shown(p)) {
            below.push_back(p);
            asks.push_back({size(p), p->yields});
        }
    const std::vector<float> heights = stacked_heights(asks, area.h, kLeastArrangeHeight);
    // Stacks upwards, the first panel lowest. With 700 left and heights of 200 and 100, the first
    // is drawn 500 below the area's top, the second 400 below it, and 400 remain for the sides and
    // the centre.
    for (std::size_t i = 0; i < below.size(); ++i) {
        area.h -= heights[i];
        draw_panel(*below[i], {area.x, area.y + area.h, area.w, heights[i]}, ctx);
    }
    for (const PanelView* p : host.panels_of(PanelSide::Left))
        if (shown(p)) {
            draw_panel(*p, {area.x, area.y, size(p), area.h}, ctx);
            area.x += size(p);
            area.w -= size(p);
        }
    for (const PanelView* p : host.panels_of(PanelSide::Right))
        if (shown(p)) {
            // The width comes off first, so that x + w is then the panel's left edge: 250 taken
            // from 1000 puts the panel at 750. The first right panel is therefore the outermost,
            // as the first left one is.
            area.w -= size(p);
            draw_panel(*p, {area.x + area.w, area.y, size(p), area.h}, ctx);
        }
    // The centre takes what the other sides left and cuts nothing off, so two centre panels shown
    // at once would get the same rectangle.
    for (const PanelView* p : host.panels_of(PanelSide::Centre))
        if (shown(p)) draw_panel(*p, area, ctx);
}

// Until the start screen view is registered: its heading and the error of a failed open.
void draw_plain_start_screen(FrameContext& ctx, Area area) {
    ImGui::SetNextWindowPos(ImVec2(area.x, area.y));
    ImGui::SetNextWindowSize(ImVec2(area.w, area.h));
    if (ImGui::Begin("##start", nullptr, kPanelFlags)) {
        ctx.a11y.push(Role::Panel, "start", tr("Start screen"), NodeRect{area.x, area.y, area.w, area.h});
        ui::heading(gui::tr("Start screen"));
        if (ctx.state.start_error) ui::label(*ctx.state.start_error);
        ctx.a11y.pop();
    }
    ImGui::End();
}

// A window that is open but belongs to the project stays marked open while another screen is up,
// and is drawn again when the project screen returns.
void draw_tool_windows(const ViewHost& host, FrameContext& ctx) {
    for (const ToolWindowView& view : host.tool_windows()) {
        if (!ctx.state.window_open(view.id)) continue;
        if (ctx.state.screen != Screen::Project && !view.every_screen) continue;
        bool open = true;
        ImGui::SetNextWindowSize(ImVec2(view.width, view.height), ImGuiCond_FirstUseEver);
        if (const auto placement = tool_window_placement(view.id)) {
            const ImGuiViewport* viewport = ImGui::GetMainViewport();
            const PlacedWindow placed = place_tool_window(
                *placement, ScreenRect::from_size(viewport->Pos.x, viewport->Pos.y, viewport->Size.x, viewport->Size.y));
            const bool first = placement->anchor == ToolPlacement::Anchor::First;
            // A window anchored First is only given its starting place and can be moved
            // afterwards; any other anchor is applied every frame and so follows the main window
            // when that moves or changes size. The pivot says which point of the window lands
            // there: 0.5, 0.5 would centre it on the point.
            ImGui::SetNextWindowPos(ImVec2(placed.point.x, placed.point.y), first ? ImGuiCond_FirstUseEver : ImGuiCond_Always,
                                    ImVec2(placed.pivot.x, placed.pivot.y));
        }
        if (ctx.state.focus_window == view.id) {
            ImGui::SetNextWindowFocus();
            // The request is used up here, or the window would take the focus back every frame.
            // One for a window not drawn in this loop is left standing.
            ctx.state.focus_window.reset();
        }
        const std::string title = gui::tr(view.title_of ? view.title_of(ctx) : view.title) + "##" + view.id;
        if (view.look) {
            const auto vec = [&](int slot) { return ImGui::ColorConvertU32ToFloat4(ctx.palette.colour(slot).packed()); };
            // Three style variables and two colours are pushed; the pops after begin_window must
            // match these counts and the same condition, or ImGui's style stacks go out of
            // balance.
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(view.look->padding, view.look->padding));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, view.look->rounding);
            ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
            ImGui::PushStyleColor(ImGuiCol_WindowBg, vec(view.look->fill));
            ImGui::PushStyleColor(ImGuiCol_Border, vec(view.look->outline));
        }
        const bool shown = ui::begin_window(
            title, &open, view.fixed ? ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse : 0);
        if (view.look) {
            // The frame only: the window's own controls keep the theme's spacing and colours.
            ImGui::PopStyleColor(2);
            ImGui::PopStyleVar(3);
        }
        if (shown) view.draw(ctx);
        ui::end_window();
        if (!open) ctx.state.set_window_open(view.id, false);
    }
}

// The native windows the window system refused, each as a floating window of the main one.
void draw_embedded_windows(const ViewHost& host, FrameContext& ctx) {
    // Walks the registered views rather than the set of embedded ids, so ids can be erased from
    // the set inside the loop.
    for (const NativeWindowView& view : host.native_windows()) {
        if (!ctx.state.embedded_windows.contains(view.id)) continue;
        // The view's own state says it is closed, or it cannot be shown this way: only the id
        // goes, without the closed callback, which is for the user closing the floating window
        // below.
        if (!view.embedded_title || !view.open || !view.open(ctx.state)) {
            ctx.state.embedded_windows.erase(view.id);
            continue;
        }
        ImGui::SetNextWindowSize(ImVec2(float(view.width), float(view.height)), ImGuiCond_FirstUseEver);
        if (ctx.state.focus_window == view.id) {
            ImGui::SetNextWindowFocus();
            ctx.state.focus_window.reset();
        }
        bool open = true;
        // ImGui takes a window's identity only from what follows ###, so the window keeps its
        // place and size when its title changes, with the name of what it shows or with the
        // language.
        if (ui::begin_window(gui::tr(view.embedded_title(ctx.state)) + "###embedded-" + view.id, &open) && view.draw)
            view.draw(ctx);
        ui::end_window();
        if (!open) {
            ctx.state.embedded_windows.erase(view.id);
            if (view.closed) view.closed(ctx.state);
        }
    }
}

void draw_toasts(FrameContext& ctx, Area area) {
    auto& toasts = ctx.state.toasts;
    const auto now = Clock::now();
    std::erase_if(toasts, [&](const Toast& t) { return now - t.created >= kToastLife; });
    if (toasts.empty()) return;
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    float y = area.y + area.h - 16.0f;
    const ThemePalette& p = ctx.palette;
    // Goes from the last toast to the first and upwards from the bottom edge, so the last in the
    // list sits lowest. A text of 100 by 14 makes a box of 128 by 30, whose top is 46 above the
    // area's bottom; the next box ends 8 higher.
    for (auto it = toasts.rbegin(); it != toasts.rend(); ++it) {
        const ImVec2 size = ImGui::CalcTextSize(it->text.c_str());
        const float w = size.x + 28.0f, h = size.y + 16.0f;
        const float x = area.x + area.w - w - 16.0f;
        y -= h;
        draw->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + h), col(p.control), 8.0f);
        draw->AddRect(ImVec2(x, y), ImVec2(x + w, y + h), col(p.window_border), 8.0f);
        draw->AddText(ImVec2(x + 14.0f, y + 8.0f), col(p.text), it->text.c_str());
        ctx.a11y.publish(Role::Toast, "toast", it->text, NodeRect{x, y, w, h});
        y -= 8.0f;
    }
    // Without this an idle window would leave an expired toast standing. Four frames a second are
    // enough to remove it within about a quarter second of its time.
    ctx.state.repaint_after(std::chrono::milliseconds(250));
}

// Has to run while the finished frame can still be read from the framebuffer, which is why
// run_frame passes it to end_frame. One read serves both the requested picture and the test
// screenshot, and with neither wanted the costly read is left out.
void run_hooks(TestHooks& hooks, int w, int h) {
    const std::optional<std::filesystem::path> asked = window_pictures().pending();
    if (!hooks.screenshot && !asked) return;
    const RgbaImage image = read_framebuffer(w, h);
    if (asked) {
        auto written = write_png(*asked, image);
        // The answer is given on failure too, with the error, so the request does not stay open.
        window_pictures().answer(written ? std::nullopt : std::optional(written.error()));
    }
    if (hooks.screenshot) {
        // Identical pictures are not written again: the worker wakes the window 30 times a second.
        const std::uint64_t hash = std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(image.pixels.data()), image.pixels.size()));
        if (hash != hooks.last_picture_hash) {
            hooks.last_picture_hash = hash;
            (void)write_png(*hooks.screenshot, image);
        }
    }
}

}  // namespace

std::string_view screen_name(Screen screen) {
    switch (screen) {
        case Screen::Start: return "start";
        case Screen::Waiting: return "waiting";
        case Screen::Project: return "project";
    }
    // Reached only by a value outside the enumerators, since the switch returns for each of them.
    return "project";
}

// A variable that is unset or empty leaves its hook at the default, and so does a window limit
// that does not parse as a number. The whole-frames switch looks only at whether there is a value,
// so "0" turns it on as well.
TestHooks TestHooks::from_environment() {
    TestHooks hooks;
    if (const char* dump = std::getenv("SONAVEL_A11Y_DUMP"); dump && *dump) hooks.a11y_dump = dump;
    if (const char* shot = std::getenv("SONAVEL_SCREENSHOT"); shot && *shot) hooks.screenshot = shot;
    if (const char* limit = std::getenv("SONAVEL_WINDOW_LIMIT"); limit && *limit)
        if (const auto n = core::parse_u64(limit)) hooks.window_limit = static_cast<std::size_t>(*n);
    if (const char* whole = std::getenv("SONAVEL_WHOLE_FRAMES"); whole && *whole) hooks.whole_frames = true;
    if (const char* opened = std::getenv("SONAVEL_OPENED_FRAMES"); opened && *opened) hooks.opened_frames = opened;
    return hooks;
}

void draw_frame(WindowState& state, const ViewHost& host, Fonts& fonts, InputFrame& input, A11yTree& tree,
                FrameSurface& surface, double dt) {
    const auto started = Clock::now();
    // Cleared before anything is drawn, so that the time of the next frame is made up only of what
    // this frame asks for through repaint_after.
    state.repaint_at.reset();
    ++state.frame;
    tree.begin_frame(state.frame);
    set_current_a11y_tree(&tree);
    FrameContext ctx{state, tree, input, palette(), fonts, dt};

    // What the worker reported, and what follows from it.
    surface.news = take_updates(state) > 0;
    // The fall follows elapsed time, not the number of frames: a frame of 33 ms keeps about 77% of
    // a peak, so full level reaches the silent mark in some 27 frames, under a second. The cap of
    // 0.1 s keeps at least 45% after a long pause, so meters do not drop to nothing in one step.
    const float decay = float(std::exp(-8.0 * std::min(dt, 0.1)));
    for (auto& [track, peak] : state.peaks) {
        peak.first *= decay;
        peak.second *= decay;
    }
    update_playhead(state, started);
    update_selection(state);
    // A refused close is only cleared in the surface here; run_frame compares that with the
    // window's own flag and takes the request back there.
    if (surface.close_requested && !allow_close(state)) surface.close_requested = false;
    note_recent_project(state);
    update_screen(state);
    // Compared with "at least", since several commands may finish between two frames: waiting for
    // command 7, a count that jumps from 6 to 9 still ends the wait.
    if (state.opening_command && state.update.finished_commands >= *state.opening_command) state.opening_command.reset();
    take_notice_keys(ctx);  // before the hooks: the hearing layer's key bindings take Page Down too
    for (const DrawFn& hook : host.frame_hooks()) hook(ctx);

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ScreenRect screen{viewport->Pos.x, viewport->Pos.y, viewport->Pos.x + viewport->Size.x,
                            viewport->Pos.y + viewport->Size.y};
    paint_window_backdrop(ImGui::GetBackgroundDrawList(), screen);

    const ImGuiIO& io = ImGui::GetIO();
    const bool text_focus = io.WantTextInput;
    const int held = (io.KeyCtrl ? kModCtrl : 0) | (io.KeyShift ? kModShift : 0) | (io.KeyAlt ? kModAlt : 0) |
                     (io.KeySuper ? kModSuper : 0);
    // Tells a tap of Alt alone from Alt held for something else, so wheel movement and clicks in
    // the same frame are passed along. A waiting prompt or a project being opened leaves the
    // gesture alone.
    if (!state.prompt && !state.opening_command) {
        bool pointer = io.MouseWheel != 0.0f || io.MouseWheelH != 0.0f;
        for (bool clicked : io.MouseClicked) pointer = pointer || clicked;
        if (step_alt_gesture(state.alt_state, alt_tap(input, surface.focused, held, pointer)))
            host.run_action(kActionToggleSpokenMenu, ctx);
    }

    draw_menu_bar(host, ctx);
    // ImGui's main menu bar is one frame height tall, and the area starts beneath it: a bar of 24
    // in a window 1080 high leaves 1056.
    const float bar = ImGui::GetFrameHeight();
    const Area area{viewport->Pos.x, viewport->Pos.y + bar, viewport->Size.x, viewport->Size.y - bar};

    if (state.screen == Screen::Project) {
        if (!state.prompt) {
            // Keys are handled before the panels are drawn, so their effect shows in this frame.
            // Shortcuts stay off while a text field has the focus, or typing a letter would also
            // trigger its action; project_screen_keys is told of the focus instead.
            project_screen_keys(host, ctx, text_focus, held);
            if (!text_focus) run_shortcuts(host, ctx);
        }
        // While the save-session prompt waits, the panels are drawn but take no input.
        const float opacity = ImGui::GetStyle().Alpha;
        ImGui::BeginDisabled(state.prompt.has_value());
        draw_project_screen(host, ctx, area);
        ImGui::EndDisabled();
        // The toolkit keeps one saved opacity for disabled areas: a panel disabling part of itself
        // in here overwrites it with the dimmed one, which would dim the prompt more every frame.
        ImGui::GetStyle().Alpha = opacity;
    } else {
        if (state.screen == Screen::Start) start_screen_shortcuts(host, ctx, text_focus);
        const ScreenView* shown = nullptr;
        for (const ScreenView& view : host.screens())
            if (view.active && view.active(ctx)) {
                shown = &view;
                break;
            }
        if (shown) shown->draw(ctx);
        else if (state.screen == Screen::Start) draw_plain_start_screen(ctx, area);
    }
    every_screen_keys(host, ctx);
    // The start-up full-screen setting, once the toolkit has run two passes.
    if (!state.startup_done && state.frame > 2) {
        // The frame number was raised at the top, so this first holds in the frame numbered 3. The
        // mark is set even when the setting is off, so turning it on later does not switch the
        // window here.
        state.startup_done = true;
        if (state.settings.fullscreen && !surface.fullscreen) surface.want_fullscreen = true;
    }
    draw_tool_windows(host, ctx);
    draw_embedded_windows(host, ctx);
    // Later overlays are drawn over earlier ones, so they are sorted by order on each frame. The
    // stable sort keeps equal ones as registered: orders 10, 5, 10 are drawn as 5, then the first
    // 10, then the second.
    for (const OverlayView* overlay : [&] {
             std::vector<const OverlayView*> list;
             for (const OverlayView& o : host.overlays()) list.push_back(&o);
             std::stable_sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->order < b->order; });
             return list;
         }())
        overlay->draw(ctx);
    draw_prompts(host, ctx);
    draw_toasts(ctx, area);
    send_watched_parameters(state);
    // From here until the next window sets its own, no tree is current, so nothing can be added to
    // this one by mistake.
    set_current_a11y_tree(nullptr);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    // A running average that moves 8% of the way to each new time: at 10 ms, a single frame of 20
    // ms shows as 10.8, so one slow frame hardly stirs the figure.
    state.frame_ms += float((ms - state.frame_ms) * 0.08);
    // The worker sends nothing new once playback stops; the meters fall back on the window's own frames.
    const bool meters_fall = std::ranges::any_of(state.peaks, [](const auto& entry) {
        return std::max(entry.second.first, entry.second.second) > kSilentMeter;
    });
    if ((state.update.playback && state.update.playback->playing) || meters_fall)
        state.repaint_after(std::chrono::milliseconds(33));
    // The caret of a focused text field blinks on the toolkit's frames.
    if (ImGui::GetIO().WantTextInput) state.repaint_after(std::chrono::milliseconds(200));
}

// Called once a window's frame has ended, so hooks see the complete tree. Without a native handle
// the position and size keep TreeWindow's defaults. The main window passes an empty key, the
// others their view's id.
void run_tree_hooks(WindowState& state, const ViewHost& host, std::string_view key, std::string_view title,
                    const NativeWindow* window, const A11yTree* tree) {
    TreeWindow seen{key, title, tree};
    if (window && window->handle()) {
        glfwGetWindowPos(window->handle(), &seen.x, &seen.y);
        glfwGetWindowSize(window->handle(), &seen.width, &seen.height);
    }
    for (const auto& hook : host.tree_hooks()) hook(state, seen);
}

// Puts the view's id between the name and its extension, in the same folder: "out/tree.json" and
// "mixer" give "out/tree-mixer.json". Each window thus has a dump of its own beside the main one.
std::filesystem::path extra_tree_dump_path(const std::filesystem::path& main_dump, std::string_view view_id) {
    std::filesystem::path name = main_dump.stem();
    name += "-";
    name += std::string(view_id);
    name += main_dump.extension();
    return main_dump.parent_path() / name;
}

void run_extra_frame(WindowState& state, const ViewHost& host, const NativeWindowView& view, NativeWindow& window,
                     Fonts& fonts, const TestHooks& hooks, double dt) {
    window.begin_frame();
    A11yTree& tree = window.a11y();
    tree.begin_frame(state.frame);
    set_current_a11y_tree(&tree);
    FrameContext ctx{state, tree, window.input(), palette(), fonts, dt};
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    const std::string id = "##native-" + view.id;
    if (view.edge_to_edge) ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    const ImGuiWindowFlags flags =
        kPanelFlags | (view.edge_to_edge ? ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse : 0);
    const bool shown = ImGui::Begin(id.c_str(), nullptr, flags);
    // Taken back straight after Begin, which has read the padding by then; left on the stack it
    // would also reach popups and child windows the view opens.
    if (view.edge_to_edge) ImGui::PopStyleVar();
    if (shown) {
        tree.push(Role::Window, view.id, view.title ? view.title(state) : view.id,
                  NodeRect{viewport->Pos.x, viewport->Pos.y, viewport->Size.x, viewport->Size.y});
        if (view.draw) view.draw(ctx);
        tree.pop();
    }
    ImGui::End();
    set_current_a11y_tree(nullptr);
    // Asked again after the drawing, because view.draw may have changed the state the title is
    // made from; the window, the dump and the hooks then get the current one.
    const std::string title = view.title ? view.title(state) : view.id;
    if (view.title) window.set_title(title);
    window.paint_whole_frames(hooks.whole_frames);
    window.end_frame();
    if (hooks.a11y_dump)
        (void)core::write_file_visible(extra_tree_dump_path(*hooks.a11y_dump, view.id),
                                       tree.to_json(title, screen_name(state.screen)));
    run_tree_hooks(state, host, view.id, title, &window, &tree);
    window.input().clear();
}

// Returns whether the worker had reported anything new in this frame. The surface carries the
// window's state into draw_frame and its wishes back out, so draw_frame itself never touches the
// native window.
bool run_frame(WindowState& state, const ViewHost& host, NativeWindow& window, Fonts& fonts, TestHooks& hooks,
               double dt) {
    window.begin_frame();
    FrameSurface surface{window.focused(), window.close_requested(), window.fullscreen(), false};
    draw_frame(state, host, fonts, window.input(), window.a11y(), surface, dt);
    if (!surface.close_requested && window.close_requested()) window.set_close_requested(false);
    if (surface.want_fullscreen) window.set_fullscreen(true);
    const std::string title = window_title_for(state.update);
    // The window system is told of a title only when it differs from the last one set, not on
    // every frame.
    if (title != state.window_title) {
        window.set_title(title);
        state.window_title = title;
    }
    window.paint_whole_frames(hooks.whole_frames);
    const bool shows_project = state.screen == Screen::Project;
    // Set only in the first frame that shows the project after a frame that did not, so each
    // opening leaves one pair of files: frame 42 gives frame-42.png and frame-42.json. The flag
    // below must be updated after this test, or the change would never be seen.
    const std::optional<std::filesystem::path> opened =
        hooks.opened_frames && shows_project && !hooks.showed_project
            ? std::optional(*hooks.opened_frames / ("frame-" + std::to_string(state.frame)))
            : std::nullopt;
    hooks.showed_project = shows_project;
    // A frame that reads its picture back is put on screen whole; any other may be skipped where
    // it changed nothing.
    if (hooks.screenshot || window_pictures().pending() || opened)
        window.end_frame([&](int w, int h) {
            run_hooks(hooks, w, h);
            if (opened) (void)write_png(std::filesystem::path(*opened).replace_extension(".png"), read_framebuffer(w, h));
        });
    else window.end_frame();
    // A function rather than a ready string, so the tree is turned into JSON only when a hook
    // wants it.
    const auto tree_json = [&] { return window.a11y().to_json(state.window_title, screen_name(state.screen)); };
    if (hooks.a11y_dump) (void)core::write_file_visible(*hooks.a11y_dump, tree_json());
    // The picture first: a test that sees the tree finds the picture beside it.
    if (opened) (void)core::write_file_visible(std::filesystem::path(*opened).replace_extension(".json"), tree_json());
    run_tree_hooks(state, host, {}, state.window_title, &window, &window.a11y());
    // Cleared last, after drawing and hooks, so the next frame starts without this frame's input
    // and no key acts twice.
    window.input().clear();
    return surface.news;
}

}  // namespace daw::shell
