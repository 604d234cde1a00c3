#include "shell/gui_main.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <GLFW/glfw3.h>
#include <fmt/format.h>

#include "core/utf8.hpp"
#include "graph/media_libraries.hpp"
#include "gui/control_pipes.hpp"
#include "gui/text.hpp"
#include "gui/window_runner.hpp"
#include "gui/worker.hpp"
#include "platform/local_socket.hpp"
#include "platform/window_place.hpp"
#include "shell/artwork.hpp"
#include "shell/close_signals.hpp"
#include "shell/bake_process.hpp"
#include "shell/fonts.hpp"
#include "shell/fonts_growth.hpp"
#include "shell/frame.hpp"
#include "shell/frame_logic.hpp"
#include "shell/native_window.hpp"
#include "shell/paint.hpp"
#include "shell/picture_requests.hpp"
#include "shell/project_actions.hpp"
#include "shell/settings.hpp"
#include "shell/theme_style.hpp"
#include "shell/themes.hpp"
#include "shell/translation.hpp"

namespace daw::shell {

namespace {

// A window without a place of its own opens beside the main window: a display without a window
// manager would put it in the screen's corner, over the main window's menu bar.
void place_beside(GLFWwindow* owner, GLFWwindow* window) {
    const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
    if (!mode) return;
    int ox = 0, oy = 0, ow = 0, oh = 0, w = 0, h = 0;
    glfwGetWindowPos(owner, &ox, &oy);
    glfwGetWindowSize(owner, &ow, &oh);
    glfwGetWindowSize(window, &w, &h);
    const platform::WindowOrigin at = platform::beside_owner(
        {ox, oy, ow, oh}, static_cast<std::uint32_t>(std::max(w, 1)), static_cast<std::uint32_t>(std::max(h, 1)),
        mode->width, mode->height);
    glfwSetWindowPos(window, at.x, at.y);
}

using Clock = std::chrono::steady_clock;
constexpr int kSettleFrames = 4;
constexpr auto kSettleGap = std::chrono::milliseconds(16);

// The worker's way to wake the window thread.
class WakeSink final : public gui::RepaintSink {
public:
    void request_repaint() noexcept override { platform_wake(); }
};

struct Platform {
    ~Platform() { platform_terminate(); }
};

std::string refused_reason(const platform::RefusedFolder& refused) {
    using Why = platform::RefusedFolder::Why;
    switch (refused.why) {
        case Why::NotFolder: return std::string(tr("it is not a folder"));
        case Why::Link: return std::string(tr("it is a link"));
        case Why::OthersFolder: return tr_format("it belongs to user {}", refused.owner);
        case Why::OpenToOthers: return tr_format("it is open to other users (mode {})", fmt::format("{:04o}", refused.mode));
        case Why::CannotMake: return tr_format("it cannot be made: {}", std::strerror(refused.code));
    }
    return {};
}

// One sentence for each reason, naming the first folder refused for it and counting the others,
// in the order the folders were tried.
std::string refused_folders_text(const std::vector<platform::RefusedFolder>& refused) {
    std::vector<std::pair<std::string, std::vector<const platform::RefusedFolder*>>> by_reason;
    for (const platform::RefusedFolder& folder : refused) {
        std::string reason = refused_reason(folder);
        auto same = std::find_if(by_reason.begin(), by_reason.end(), [&](const auto& group) { return group.first == reason; });
        if (same == by_reason.end()) by_reason.push_back({std::move(reason), {&folder}});
        else same->second.push_back(&folder);
    }
    std::string text;
    for (const auto& [reason, folders] : by_reason) {
        const std::string first = core::display_path(folders.front()->path);
        if (!text.empty()) text += ' ';
        text += folders.size() == 1
                    ? tr_format("The control socket folder {} was refused: {}.", first, reason)
                    : tr_format("The control socket folder {} and {} more were refused: {}.", first, folders.size() - 1, reason);
    }
    return text;
}

// Another user may have taken the usual places of the control sockets first: the user learns
// why the window listens elsewhere, or nowhere.
void note_refused_socket_folders(WindowState& state) {
    const platform::SocketFolderChoice choice = platform::choose_socket_folder();
    if (choice.refused.empty()) return;
    const std::string where = choice.folder.empty()
                                  ? std::string(tr("The window has no control socket."))
                                  : tr_format("The window listens in {}.", core::display_path(choice.folder));
    std::string text = refused_folders_text(choice.refused) + " " + where;
    // The toast goes by in seconds; the log keeps it.
    std::fprintf(stderr, "Sonavel: %s\n", text.c_str());
    push_toast(state, std::move(text));
}

// `screenshot(path)` of a window script: the next frame drawn after the request is written.
std::optional<std::string> take_window_picture(const std::filesystem::path& path) {
    return window_pictures().take(path, [] { platform_wake(); }, std::chrono::seconds(30));
}

// Scripts still running when the window closes are told so rather than left waiting.
struct PictureService {
    PictureService() { gui::set_picture_sink(&take_window_picture); }
    ~PictureService() {
        gui::set_picture_sink(nullptr);
        window_pictures().close();
    }
};

// Opens, draws and closes the views' own native windows. Each shares the main window's GL objects
// and the font atlas; the atlas texture follows the last context that uploaded it, so closing a
// window uploads it again for the main one.
void run_native_windows(WindowState& state, const ViewHost& host, std::map<std::string, std::unique_ptr<NativeWindow>>& extra,
                        NativeWindow& main_window, Fonts& fonts, const TestHooks& hooks, double dt) {
    bool closed_any = false;
    const auto window_gone = [&](const NativeWindowView& view) {
        run_tree_hooks(state, host, view.id, {}, nullptr, nullptr);
        std::error_code ignored;
        if (hooks.a11y_dump) std::filesystem::remove(extra_tree_dump_path(*hooks.a11y_dump, view.id), ignored);
    };
    for (const NativeWindowView& view : host.native_windows()) {
        const bool wanted = view.open && view.open(state);
        auto it = extra.find(view.id);
        if (!wanted || state.embedded_windows.contains(view.id)) {
            if (it != extra.end()) {
                // The keyboard goes back to the main window, as a window manager would give it.
                if (it->second->focused()) glfwFocusWindow(main_window.handle());
                extra.erase(it);
                closed_any = true;
                window_gone(view);
            }
            continue;
        }
        if (it == extra.end()) {
            const auto place = view.place ? view.place(state) : std::nullopt;
            WindowOptions options{view.title ? view.title(state) : view.id, place ? place->width : view.width,
                                  place ? place->height : view.height, view.min_width, view.min_height};
            auto opened = hooks.window_limit && extra.size() >= *hooks.window_limit
                              ? std::unexpected(std::string("the window system opens no further windows"))
                              : NativeWindow::open(options, fonts.atlas(), &main_window);
            if (!opened) {
                // A view that can be drawn inside the main window is, from the next frame on.
                if (view.embedded_title) {
                    state.embedded_windows.insert(view.id);
                    state.repaint_after(std::chrono::milliseconds(0));
                    continue;
                }
                push_toast(state, opened.error());
                if (view.closed) view.closed(state);
                continue;
            }
            if (place) glfwSetWindowPos((*opened)->handle(), place->x, place->y);
            else place_beside(main_window.handle(), (*opened)->handle());
            (*opened)->in_context([&fonts] { fonts.make_default(); apply_theme(); });
            it = extra.emplace(view.id, std::move(*opened)).first;
        }
        if (state.focus_window == view.id) {
            glfwFocusWindow(it->second->handle());
            state.focus_window.reset();
        }
        run_extra_frame(state, host, view, *it->second, fonts, hooks, dt);
        if (it->second->close_requested()) {
            if (it->second->focused()) glfwFocusWindow(main_window.handle());
            extra.erase(it);
            closed_any = true;
            window_gone(view);
            if (view.closed) view.closed(state);
        }
    }
    if (closed_any) main_window.reload_font_texture();
}

}  // namespace

void register_shell(ViewHost& host) {
    host.add_menu_item({"File", "New session", "", 0,
                        [](FrameContext& ctx) {
                            commit_track_rename(ctx.state);
                            request_project_action(ctx.state, PendingAction{PendingAction::Kind::New, {}, {}});
                        },
                        {}, {}});
    host.add_menu_item({"File", "Save", "Ctrl+S", 20,
                        [](FrameContext& ctx) {
                            if (ctx.update().project_path) ctx.send(gui::cmd::SaveProject{*ctx.update().project_path});
                        },
                        [](const FrameContext& ctx) { return ctx.update().project_path.has_value(); }, {}});
    host.add_menu_item({"File", "Quit", "", 100, [](FrameContext& ctx) {
                            request_project_action(ctx.state, PendingAction{PendingAction::Kind::Quit, {}, {}});
                        }, {}, {}});
    host.add_menu_item({"Edit", "Undo", "Ctrl+Z", 0, [](FrameContext& ctx) { ctx.send(gui::cmd::Undo{}); },
                        [](const FrameContext& ctx) { return ctx.update().can_undo; }, {}});
    host.add_menu_item({"Edit", "Redo", "Ctrl+Y", 1, [](FrameContext& ctx) { ctx.send(gui::cmd::Redo{}); },
                        [](const FrameContext& ctx) { return ctx.update().can_redo; }, {}});
}

namespace {

// A frame that changed nothing is not swapped, so it did not wait for the display's refresh as a
// swap does: the next frame waits out that refresh from the last one's start, taking in every
// event meanwhile, so that a pointer reporting a thousand times a second is not drawn a thousand
// times.
void wait_out_refresh(Clock::time_point frame_start) {
    const auto next = frame_start + kSettleGap;
    for (auto now = Clock::now(); now < next; now = Clock::now())
        platform_wait(std::chrono::duration<double>(next - now).count());
}

// The lines of settings.txt that set nothing, named on standard error and in the window's notice,
// with what their keys take.
std::optional<std::string> unread_settings_notice(const std::vector<UnreadSetting>& unread) {
    if (unread.empty()) return std::nullopt;
    std::string notice;
    for (const UnreadSetting& line : unread) {
        fmt::print(stderr, "{}\n", unread_setting_text(line, false));
        if (!notice.empty()) notice += '\n';
        notice += unread_setting_text(line, true);
    }
    if (auto keys = unknown_keys_text(unread, false)) fmt::print(stderr, "{}\n", *keys);
    if (auto keys = unknown_keys_text(unread, true)) notice += '\n' + *keys;
    return notice;
}

// The characters every window showed in this frame's texts; an atlas baked with the ones it
// lacked is taken in once ready, after which every window draws with its fonts.
bool grow_atlas(AtlasGrowth& growth, Fonts& fonts, NativeWindow& main_window,
                const std::map<std::string, std::unique_ptr<NativeWindow>>& extra) {
    const auto note = [&](NativeWindow& window) {
        for (const A11yNode& node : window.a11y().nodes()) {
            growth.note(node.name, fonts);
            growth.note(node.value, fonts);
        }
    };
    note(main_window);
    for (const auto& [id, window] : extra) note(*window);
    growth.note_drawn(fonts);
    // The start bakes the interface's characters alone; the rest are baked once its frame is up.
    growth.note_ranges(fonts);
    growth.bake_if_wanted(fonts);
    if (!growth.take_into(fonts)) return false;
    main_window.in_context([&fonts] { fonts.make_default(); });
    for (const auto& [id, window] : extra) window->in_context([&fonts] { fonts.make_default(); });
    // The windows share the atlas and their texture: one upload serves them all.
    main_window.reload_font_texture();
    return true;
}

}  // namespace

std::expected<void, std::string> gui_main(ViewHost& host, std::optional<std::filesystem::path> project) {
    std::signal(SIGPIPE, SIG_IGN);
    // The atlas needs no window: it is baked while the window system, the session and the window
    // start, the longest steps before the first frame; by a helper process where there can be one.
    BakeProcess helper = BakeProcess::start(font_atlas_cache());
    // The window system starts before any other thread: its input method reads the keyboard's
    // compose table a character at a time, and once a second thread runs every such read takes
    // the stream's lock, which made the window system's start two thirds longer.
    if (auto started = platform_init(); !started) return std::unexpected(started.error());
    Platform platform;
    std::unique_ptr<Fonts> fonts;
    std::string font_error;
    auto bake = [&fonts, &font_error, &helper] {
        auto built = helper.finish();
        if (built) fonts.reset(built->release());
        else font_error = built.error();
    };
    // The helper's atlas is taken in by a thread that waits for it while the window is created.
    std::jthread baker;  // joined on every way out, before what it fills goes
    try {
        baker = std::jthread(bake);
    } catch (const std::system_error&) {
        // No thread to spare: baked below, after the window.
    }
    // The start screen's picture, which the first frame shows, is decoded beside the start rather
    // than in the middle of that frame. The window system's icon is no part of the first frame:
    // it is painted once that frame is up, so that its painting does not compete with the start.
    std::jthread picture_decoder;
    try {
        picture_decoder = std::jthread([] { (void)start_picture(); });
    } catch (const std::system_error&) {
        // Decoded by the first frame.
    }
    std::vector<std::uint8_t> icon;
    std::atomic<bool> icon_painted{false};
    std::jthread icon_painter;
    install_bridge_translator();
    Settings settings = load_settings();
    set_language(settings.language);
    set_current_theme(settings.theme);
    auto backend = gui::new_gui_backend();
    if (!backend) return std::unexpected(backend.error());
    auto first = gui::build_gui_update(*backend);
    if (!first) return std::unexpected(first.error());

    auto window = NativeWindow::open(WindowOptions{kAppName}, nullptr);
    if (baker.joinable()) baker.join();
    else bake();
    if (!window) return std::unexpected(window.error());
    if (!fonts) return std::unexpected(font_error);
    (*window)->use_atlas(fonts->atlas());
    (*window)->in_context([&] {
        fonts->make_default();
        apply_theme();
    });

    gui::attach_native_window(*backend, true, (*window)->native_id());
    {
        auto guard = backend->session.lock();
        if (guard) gui::set_render_cancel_slot((*guard)->progress);
    }
    auto handle = gui::control_worker_spawn(std::move(*backend), std::make_shared<WakeSink>());
    if (!handle) return std::unexpected(handle.error());
    WindowState state = window_state_new(std::move(*handle), std::move(*first));
    state.recent = load_recent_projects();
    state.window_notice = unread_settings_notice(settings.unread);
    apply_loaded_settings(state, std::move(settings));
    for (const auto& hook : host.startup()) hook(state);
    NativeWindow& main_window = **window;
    host.add_action(kActionToggleFullscreen, [&main_window](FrameContext& ctx) {
        const bool on = !main_window.fullscreen();
        ctx.state.startup_done = true;
        main_window.set_fullscreen(on);
        ctx.state.settings.fullscreen = on;
        save_settings(ctx.state.settings);
    });
    host.add_action(kActionFocusMainWindow, [&main_window](FrameContext&) { glfwFocusWindow(main_window.handle()); });
    if (project) {
        // A project that cannot be opened leaves the start screen up with its error.
        state.screen = Screen::Start;
        open_project_command(state, *project);
    } else {
        show_start_screen(state);
        push_toast(state, gui::tr("Start screen. Alt opens the menu"));
    }
    auto pipes = gui::ControlPipes::start(state.control.requests, gui::own_control_socket(),
                                          std::string(platform::kSharedControlSocket));
    note_refused_socket_folders(state);
    if (!pipes) push_toast(state, pipes.error());

    // Ctrl+C in the terminal and SIGTERM ask to close as the close button does.
    auto close_signals = CloseSignals::install([] { platform_wake(); });
    TestHooks hooks = TestHooks::from_environment();
    PictureService pictures;
    std::map<std::string, std::unique_ptr<NativeWindow>> extra;  // the views' own native windows
    // The media libraries are opened beside the window once its first frame is up, so that the
    // first decode or video usually finds them open. Without a thread to spare the first of those
    // opens them on its own thread.
    std::jthread media_loader;
    AtlasGrowth growth([] { platform_wake(); }, font_atlas_cache());
    auto last = Clock::now();
    int settle = 0;  // frames still to draw after the last input
    for (;;) {
        const auto now = Clock::now();
        const double dt = std::chrono::duration<double>(now - last).count();
        last = now;
        const bool news = run_frame(state, host, **window, *fonts, hooks, dt);
        if (state.frame == 1) {
            try {
                icon_painter = std::jthread([&icon, &icon_painted] {
                    icon = logo_image(256);
                    icon_painted.store(true);
                    platform_wake();
                });
            } catch (const std::system_error&) {
                icon = logo_image(256);
                icon_painted.store(true);
            }
            try {
                // The atlas the start baked is not kept: the growth's atlas of every range, baked
                // once this frame is up, is kept in its place (AtlasGrowth).
                media_loader = std::jthread([] { (void)graph::load_media_libraries(); });
            } catch (const std::system_error&) {
            }
        }
        if (icon_painted.exchange(false)) {
            if (icon_painter.joinable()) icon_painter.join();
            (*window)->set_icon(icon, 256);
        }
        run_native_windows(state, host, extra, **window, *fonts, hooks, dt);
        const bool grown = grow_atlas(growth, *fonts, **window, extra);
        if (state.quit_requested || (close_signals && close_signals->take_request())) {
            state.quit_requested = false;
            (*window)->set_close_requested(true);
        }
        if ((*window)->close_requested() && allow_close(state)) break;
        // The toolkit shows what an event or a record changed over a frame or two more (a window
        // sizes itself, a hover fades in); the window draws those, then sleeps until something new.
        bool changed = news || grown || (*window)->took_input() || (*window)->laying_out();
        for (const auto& [id, view_window] : extra)
            changed = changed || view_window->took_input() || view_window->laying_out();
        settle = changed ? kSettleFrames : std::max(0, settle - 1);
        if (settle > 0) state.repaint_after(kSettleGap);
        double wait = -1.0;
        if (state.repaint_at)
            wait = std::max(0.0, std::chrono::duration<double>(*state.repaint_at - Clock::now()).count());
        platform_wait(wait);
        if (!(*window)->swapped()) wait_out_refresh(now);
    }
    pipes = std::unexpected(std::string());  // the sockets close before the worker ends
    extra.clear();
    (*window)->in_context([] { release_paint_textures(); });
    return {};
}

}  // namespace daw::shell
