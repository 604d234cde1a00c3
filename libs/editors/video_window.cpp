// The video window: the project's picture at the playhead, decoded by the video player's thread
// and shown as a texture that is replaced whenever the player finishes a newer picture. The
// player and the texture exist only while the window is open.
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "editors/video_view.hpp"
#include "editors/views.hpp"
#include "shell/fonts.hpp"
#include "shell/frame_logic.hpp"
#include "shell/kept_frame.hpp"
#include "shell/native_window.hpp"
#include "shell/translation.hpp"
#include "shell/widgets.hpp"
#include "video/picture.hpp"
#include "video/player.hpp"

namespace daw::editors {

namespace {

using shell::tr;

struct VideoWindowState {
    std::optional<video::VideoPlayer> player;
    std::optional<std::string> start_error;
    GLuint texture = 0;
    std::uint32_t width = 0, height = 0;  // of the picture in the texture
    std::uint64_t serial = 0;             // the player's picture in the texture
    std::string centre;                   // the picture's middle pixel, for the accessibility tree
};

void release(VideoWindowState& v) {
    v.player.reset();
    v.start_error.reset();
    if (v.texture) {
        glDeleteTextures(1, &v.texture);
        shell::note_textures_changed();
    }
    v.texture = 0;
    v.width = v.height = 0;
    v.serial = 0;
    v.centre.clear();
}

void upload(VideoWindowState& v, const video::VideoPicture& picture) {
    shell::note_textures_changed();  // the kept pictures that show it are out of date
    if (!v.texture) {
        glGenTextures(1, &v.texture);
        glBindTexture(GL_TEXTURE_2D, v.texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    glBindTexture(GL_TEXTURE_2D, v.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (picture.width != v.width || picture.height != v.height)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(picture.width), GLsizei(picture.height), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, picture.pixels.data());
    else
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(picture.width), GLsizei(picture.height), GL_RGBA,
                        GL_UNSIGNED_BYTE, picture.pixels.data());
    v.width = picture.width;
    v.height = picture.height;
    const std::size_t middle = (std::size_t(picture.height / 2) * picture.width + picture.width / 2) * 4;
    v.centre = middle + 2 < picture.pixels.size()
                   ? fmt::format("#{:02x}{:02x}{:02x}", picture.pixels[middle], picture.pixels[middle + 1], picture.pixels[middle + 2])
                   : std::string();
}

double shown_time(const shell::WindowState& w) {
    const auto& playback = w.update.playback;
    std::optional<double> reported;
    if (playback && playback->sample_rate > 0) reported = double(playback->frame) / playback->sample_rate;
    return video_window_time(w.edit_cursor, playback && playback->playing, w.display_position, reported, w.idle_position);
}

// The picture view: black, the picture whole and centred, the playhead's time at the bottom left
// and the player's message at the top left. True on a double click (full screen asked for).
bool video_view(shell::FrameContext& ctx, const VideoWindowState& v, ImVec2 area, bool no_video, double t,
                const std::optional<std::string>& message) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(origin, {origin.x + area.x, origin.y + area.y}, IM_COL32(0, 0, 0, 255));
    if (no_video) {
        const std::string text(tr("No video at the playhead"));
        ImFont* font = ctx.fonts.font(shell::FontFamily::Proportional, 12.0f);
        const ImVec2 size = font->CalcTextSizeA(12.0f, 1e9f, 0, text.c_str());
        dl->AddText(font, 12.0f, {origin.x + (area.x - size.x) / 2, origin.y + (area.y - size.y) / 2},
                    colour_u32(ctx.palette.text_faint), text.c_str());
    } else if (v.texture) {
        const PictureRect r = fit_picture(v.width, v.height, origin.x, origin.y, area.x, area.y);
        dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(v.texture)), {r.x, r.y},
                     {r.x + r.width, r.y + r.height});
    }
    const std::string caption = video_caption(t);
    ImFont* mono = ctx.fonts.font(shell::FontFamily::Monospace, 10.0f);
    dl->AddText(mono, 10.0f, {origin.x + 8, origin.y + area.y - 6 - 10.0f}, colour_u32(ctx.palette.text_weak, 0.8f),
                caption.c_str());
    if (message)
        dl->AddText(ctx.fonts.font(shell::FontFamily::Proportional, 11.0f), 11.0f, {origin.x + 8, origin.y + 6},
                    colour_u32(ctx.palette.error), message->c_str());
    ImGui::InvisibleButton("##video-picture", area.x > 0 && area.y > 0 ? area : ImVec2(1, 1));
    shell::ui::publish_last_item(shell::Role::Image, tr("Video picture"),
                                 no_video ? std::string(tr("none")) : fmt::format("{} {}", caption, v.centre));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("Double-click: full screen")).c_str());
    return ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
}

// Feeds the player and draws the picture view over `area`; true on a double click.
bool video_body(shell::FrameContext& ctx, ImVec2 area) {
    VideoWindowState& v = ctx.state.ext<VideoWindowState>();
    const model::Project* project = ctx.project();
    const double t = shown_time(ctx.state);
    std::vector<video::VideoLayer> layers;
    if (project) layers = video::video_layers_at(*project, t);
    if (!layers.empty() && !v.player && !v.start_error) {
        auto started = video::VideoPlayer::start([] { shell::platform_wake(); });
        if (started) v.player.emplace(std::move(*started));
        else v.start_error = started.error().message();
    }
    std::optional<std::string> message = v.start_error;
    if (v.player) {
        if (!layers.empty()) {
            const auto [w, h] = video::fit_video_size(*project, 1280, 720);
            v.player->request(w, h, video::request_layers(layers));
        }
        if (const auto latest = v.player->latest()) {
            if (latest->serial != v.serial && !latest->picture.pixels.empty()) {
                upload(v, latest->picture);
                v.serial = latest->serial;
            }
            if (latest->error) message = latest->error;
        }
        // Decoding runs behind the window: look again soon for the picture asked for.
        ctx.state.repaint_after(std::chrono::milliseconds(40));
    }

    return video_view(ctx, v, area, layers.empty(), t, message);
}

// The window of its own: F8 in it closes it as in the main window; a double click on the picture
// switches full screen, Escape leaves it. Opening it again while it is open raises it.
// Drawn inside the main window (no window of its own could be opened), it fills its floating
// window and leaves full screen alone.
void video_window_body(shell::FrameContext& ctx) {
    if (ctx.input.take_key({GLFW_KEY_F8, 0})) ctx.state.set_window_open(shell::kVideoWindow, false);
    if (ctx.state.embedded_windows.contains(shell::kVideoWindow)) {
        const ImVec2 area = ImGui::GetContentRegionAvail();
        video_body(ctx, ImVec2(std::max(area.x, 1.0f), std::max(area.y, 1.0f)));
        return;
    }
    shell::NativeWindow* own = shell::NativeWindow::drawing();
    if (own && ctx.state.focus_window == shell::kVideoWindow) {
        glfwRestoreWindow(own->handle());
        glfwFocusWindow(own->handle());
        ctx.state.focus_window.reset();
    }
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetCursorScreenPos(viewport->Pos);
    const bool toggle = video_body(ctx, viewport->Size);
    if (!own) return;
    if (toggle) own->set_fullscreen(!own->fullscreen());
    else if (own->fullscreen() && ctx.input.take_key({GLFW_KEY_ESCAPE, 0})) own->set_fullscreen(false);
}

}  // namespace

void register_video_window(shell::ViewHost& host) {
    host.add_native_window({shell::kVideoWindow,
                            [](const shell::WindowState&) { return fmt::format("{} \u2014 {}", tr("Video"), shell::kAppName); },
                            480, 270, 240, 135,
                            [](const shell::WindowState& state) { return state.window_open(shell::kVideoWindow); },
                            video_window_body,
                            [](shell::WindowState& state) { state.set_window_open(shell::kVideoWindow, false); },
                            true, nullptr, [](const shell::WindowState&) { return std::string("Video"); }});
    host.add_menu_item({"Window", "Video", "F8", 45,
                        [](shell::FrameContext& ctx) {
                            ctx.state.set_window_open(shell::kVideoWindow, true);
                            ctx.state.focus_window = shell::kVideoWindow;  // raised when already open
                        },
                        {}, {}});
    // Closed: the player's thread ends and the texture goes.
    host.add_frame_hook([](shell::FrameContext& ctx) {
        if (!ctx.state.window_open(shell::kVideoWindow)) {
            VideoWindowState& v = ctx.state.ext<VideoWindowState>();
            if (v.player || v.texture || v.start_error) release(v);
        }
    });
}

}  // namespace daw::editors
