#include "shell/native_window.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

// glfw3native.h wants the XRandR headers for a type this file does not use; the one function
// needed is declared here instead.
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

namespace daw::shell {

namespace {

std::mutex g_error_mutex;
std::string g_last_error;  // guarded by g_error_mutex

void on_error(int, const char* text) {
    std::lock_guard lock(g_error_mutex);
    g_last_error = text ? text : "unknown window system error";
}

std::string take_error(std::string_view fallback) {
    std::lock_guard lock(g_error_mutex);
    std::string text = g_last_error.empty() ? std::string(fallback) : g_last_error;
    g_last_error.clear();
    return text;
}

// The toolkit's renderer uploads the font atlas as colour, four bytes a texel of which three are
// always white: converting, copying and paging in those bytes took a sizeable share of the first
// frame. The texture holds the atlas's one channel instead and reads it back as white with that
// channel as alpha, the same texels to the shaders. The renderer is handed a single white texel
// to make its texture from, which then takes the atlas's channel.
void upload_font_texture(bool with_device_objects) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    unsigned char* alpha = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsAlpha8(&alpha, &width, &height);
    static unsigned int white = 0xFFFFFFFFu;
    unsigned int* const colour = std::exchange(atlas.TexPixelsRGBA32, &white);
    const int atlas_width = std::exchange(atlas.TexWidth, 1), atlas_height = std::exchange(atlas.TexHeight, 1);
    if (with_device_objects) ImGui_ImplOpenGL3_CreateDeviceObjects();
    else ImGui_ImplOpenGL3_CreateFontsTexture();
    atlas.TexPixelsRGBA32 = colour;
    atlas.TexWidth = atlas_width;
    atlas.TexHeight = atlas_height;
    if (!alpha) return;
    GLint bound = 0, alignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(atlas.TexID)));
    const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, alpha);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

// Runs `fn` with the window's toolkit context current, restoring the previous one after.
template <class Fn>
void in_context(ImGuiContext* context, Fn fn) {
    ImGuiContext* before = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context);
    fn();
    ImGui::SetCurrentContext(before);
}

// The drawn pointers, made on first use; the window system frees them when it ends.
GLFWcursor* g_pointers[4] = {};

GLFWcursor* pointer_cursor(Pointer shape) {
    GLFWcursor*& made = g_pointers[static_cast<int>(shape)];
    if (made) return made;
    const PointerGlyph glyph = pointer_glyph(shape);
    if (!glyph.rows) return made = glfwCreateStandardCursor(GLFW_CROSSHAIR_CURSOR);
    std::vector<unsigned char> pixels(std::size_t(glyph.size) * std::size_t(glyph.size) * 4, 0);
    for (int y = 0; y < glyph.size; ++y)
        for (int x = 0; x < glyph.size; ++x) {
            const char c = glyph.rows[y][x];
            if (c == ' ') continue;
            unsigned char* p = &pixels[(std::size_t(y) * std::size_t(glyph.size) + std::size_t(x)) * 4];
            const unsigned char level = c == '.' ? 255 : 0;
            p[0] = p[1] = p[2] = level;
            p[3] = 255;
        }
    GLFWimage image{glyph.size, glyph.size, pixels.data()};
    return made = glfwCreateCursor(&image, glyph.hot_x, glyph.hot_y);
}

}  // namespace

struct WindowCallbacks {
    static NativeWindow* of(GLFWwindow* w) { return static_cast<NativeWindow*>(glfwGetWindowUserPointer(w)); }

    static void key(GLFWwindow* w, int key, int scancode, int action, int mods) {
        NativeWindow* self = of(w);
        self->event_seen_ = true;
        InputEvent e;
        e.kind = action == GLFW_PRESS    ? InputEvent::Kind::KeyPress
                 : action == GLFW_REPEAT ? InputEvent::Kind::KeyRepeat
                                         : InputEvent::Kind::KeyRelease;
        e.key = key;
        e.mods = mods;
        self->pending_.push(e);
        if (action == GLFW_PRESS) self->pressed_since_frame_.push_back(key);
        if (action == GLFW_RELEASE && std::ranges::find(self->pressed_since_frame_, key) != self->pressed_since_frame_.end()) {
            self->releases_waiting_.push_back({key, scancode, mods});
            return;
        }
        in_context(self->context_, [&] { ImGui_ImplGlfw_KeyCallback(w, key, scancode, action, mods); });
    }
    static void character(GLFWwindow* w, unsigned int c) {
        NativeWindow* self = of(w);
        self->event_seen_ = true;
        InputEvent e;
        e.kind = InputEvent::Kind::Char;
        e.codepoint = char32_t(c);
        self->pending_.push(e);
        in_context(self->context_, [&] { ImGui_ImplGlfw_CharCallback(w, c); });
    }
    static void scroll(GLFWwindow* w, double dx, double dy) {
        NativeWindow* self = of(w);
        self->event_seen_ = true;
        InputEvent e;
        e.kind = InputEvent::Kind::Scroll;
        e.dx = dx;
        e.dy = dy;
        int mods = 0;
        if (glfwGetKey(w, GLFW_KEY_LEFT_CONTROL) == GLFW_PRESS || glfwGetKey(w, GLFW_KEY_RIGHT_CONTROL) == GLFW_PRESS) mods |= kModCtrl;
        if (glfwGetKey(w, GLFW_KEY_LEFT_SHIFT) == GLFW_PRESS || glfwGetKey(w, GLFW_KEY_RIGHT_SHIFT) == GLFW_PRESS) mods |= kModShift;
        if (glfwGetKey(w, GLFW_KEY_LEFT_ALT) == GLFW_PRESS || glfwGetKey(w, GLFW_KEY_RIGHT_ALT) == GLFW_PRESS) mods |= kModAlt;
        e.mods = mods;
        self->pending_.push(e);
        in_context(self->context_, [&] { ImGui_ImplGlfw_ScrollCallback(w, dx, dy); });
    }
    static void button(GLFWwindow* w, int b, int action, int mods) {
        NativeWindow* self = of(w);
        self->event_seen_ = true;
        if (b >= 0 && b < 3) {
            // The pointer as the events left it, not as it is now: the press or release came there.
            if (!self->pointer_) {
                self->pointer_.emplace();
                glfwGetCursorPos(w, &self->pointer_->x, &self->pointer_->y);
            }
            const PointerAt at{self->pointer_->x, self->pointer_->y, mods};
            if (action == GLFW_PRESS) self->buttons_[b].pressed(at);
            else self->buttons_[b].released(at);
        }
        in_context(of(w)->context_, [&] { ImGui_ImplGlfw_MouseButtonCallback(w, b, action, mods); });
    }
    static void focus(GLFWwindow* w, int focused) {
        of(w)->event_seen_ = true;
        in_context(of(w)->context_, [&] { ImGui_ImplGlfw_WindowFocusCallback(w, focused); });
    }
    // The window system lost what the window showed (uncovered, or mapped anew): the next frame
    // is put on screen even where it changed nothing.
    static void exposed(GLFWwindow* w) { of(w)->exposed_ = true; }
    static void enter(GLFWwindow* w, int entered) {
        of(w)->event_seen_ = true;
        in_context(of(w)->context_, [&] { ImGui_ImplGlfw_CursorEnterCallback(w, entered); });
    }
    // The toolkit reads the pointer's place itself each frame; this notes that it moved, and where
    // the events put it, for the buttons.
    static void moved(GLFWwindow* w, double x, double y) {
        NativeWindow* self = of(w);
        self->event_seen_ = true;
        self->pointer_ = PointerAt{x, y};
    }
};

std::expected<void, std::string> platform_init() {
    glfwSetErrorCallback(on_error);
    if (!glfwInit()) return std::unexpected("cannot open the window: " + take_error("the window system could not be started"));
    return {};
}

void platform_terminate() {
    glfwTerminate();
    for (GLFWcursor*& made : g_pointers) made = nullptr;
}
void platform_wake() noexcept { glfwPostEmptyEvent(); }

void platform_wait(double seconds) {
    if (seconds < 0) glfwWaitEvents();
    else glfwWaitEventsTimeout(seconds);
}

std::expected<std::unique_ptr<NativeWindow>, std::string> NativeWindow::open(const WindowOptions& options,
                                                                             ImFontAtlas* atlas,
                                                                             const NativeWindow* share) {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHint(GLFW_SAMPLES, 0);
    glfwWindowHint(GLFW_VISIBLE, options.visible ? GLFW_TRUE : GLFW_FALSE);
    std::unique_ptr<NativeWindow> self(new NativeWindow());
    self->window_ = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr,
                                     share ? share->window_ : nullptr);
    if (!self->window_) return std::unexpected(take_error("the window could not be created"));
    glfwSetWindowSizeLimits(self->window_, options.min_width, options.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    glfwSetWindowUserPointer(self->window_, self.get());
    glfwMakeContextCurrent(self->window_);
    glfwSwapInterval(1);

    if (atlas) self->use_atlas(atlas);

    glfwSetKeyCallback(self->window_, WindowCallbacks::key);
    glfwSetCharCallback(self->window_, WindowCallbacks::character);
    glfwSetScrollCallback(self->window_, WindowCallbacks::scroll);
    glfwSetMouseButtonCallback(self->window_, WindowCallbacks::button);
    glfwSetWindowFocusCallback(self->window_, WindowCallbacks::focus);
    glfwSetCursorEnterCallback(self->window_, WindowCallbacks::enter);
    glfwSetCursorPosCallback(self->window_, WindowCallbacks::moved);
    glfwSetWindowRefreshCallback(self->window_, WindowCallbacks::exposed);
    return self;
}

void NativeWindow::reload_font_texture() {
    note_textures_changed();
    if (!device_objects_) return;  // the first frame uploads it
    in_context([] {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        upload_font_texture(false);
    });
}

void NativeWindow::use_atlas(ImFontAtlas* atlas) {
    if (context_) return;
    glfwMakeContextCurrent(window_);
    ImGuiContext* before = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext(atlas);
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // window layout is ours, not the toolkit's file
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ImGui_ImplGlfw_InitForOpenGL(window_, false);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    ImGui::SetCurrentContext(before);
}

NativeWindow::~NativeWindow() {
    if (kept_) {
        glfwMakeContextCurrent(window_);
        kept_.reset();
    }
    if (context_) {
        glfwMakeContextCurrent(window_);
        ImGuiContext* before = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(context_);
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext(context_);
        ImGui::SetCurrentContext(before == context_ ? nullptr : before);
    }
    if (window_) glfwDestroyWindow(window_);
}

void NativeWindow::begin_frame() {
    glfwMakeContextCurrent(window_);
    ImGui::SetCurrentContext(context_);
    // Events that arrived since the last frame become this frame's queue.
    input_ = std::move(pending_);
    pending_.clear();
    took_input_ = std::exchange(event_seen_, false);
    // Keys released before the last frame could see them go up now; those released before this
    // one stay down for it.
    for (const KeyUp& up : releases_due_) ImGui_ImplGlfw_KeyCallback(window_, up.key, up.scancode, GLFW_RELEASE, up.mods);
    releases_due_ = std::move(releases_waiting_);
    releases_waiting_.clear();
    pressed_since_frame_.clear();
    // A held-back release is shown by the next frame, which an idle window would draw only for
    // the next event: the key would look held meanwhile.
    if (!releases_due_.empty()) glfwPostEmptyEvent();
    ImGuiIO& io = ImGui::GetIO();
    // A drawn pointer keeps the toolkit from setting its own stand-in over it.
    GLFWcursor* drawn = shown_pointer_ ? pointer_cursor(*shown_pointer_) : nullptr;
    if (drawn) {
        io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
        if (applied_pointer_ != shown_pointer_) {
            glfwSetCursor(window_, drawn);
            glfwSetInputMode(window_, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
            applied_pointer_ = shown_pointer_;
        }
    } else {
        io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
        applied_pointer_.reset();
    }
    if (!device_objects_) {
        upload_font_texture(true);
        device_objects_ = true;
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    // The toolkit reads each button once a frame; a double click that arrived while the window was
    // busy is shown to it press by press (buttons_), and still counts as the double click it was.
    const double now = ImGui::GetTime() + io.DeltaTime;
    ButtonFrame shown[3];
    for (int b = 0; b < 3; ++b) {
        // Before the new frame the toolkit still holds the last frame's clicks.
        const bool after_first_click = io.MouseClickedLastCount[b] == 1 &&
                                       (io.MouseClicked[b] || now - io.MouseClickedTime[b] < io.MouseDoubleClickTime);
        shown[b] = buttons_[b].frame(glfwGetMouseButton(window_, b) == GLFW_PRESS, after_first_click);
        io.MouseDown[b] = shown[b].down;
        if (shown[b].at && ImGui::IsMousePosValid(&io.MousePos))
            io.MousePos = ImVec2(static_cast<float>(shown[b].at->x), static_cast<float>(shown[b].at->y));
        // A held-back press is shown by the next frame; an idle window would wait for the next
        // event before drawing it, and the click would sit unseen until the pointer moved.
        if (buttons_[b].pending()) glfwPostEmptyEvent();
    }
    show_modifiers(shown);
    ImGui::NewFrame();
    for (int b = 0; b < 3; ++b) {
        if (shown[b].double_click && io.MouseClicked[b] && io.MouseClickedCount[b] < 2) {
            io.MouseClickedCount[b] = 2;
            io.MouseClickedLastCount[b] = 2;
            io.MouseDoubleClicked[b] = true;
        }
    }
}

// The modifier keys as the toolkit's key table holds them (held-back releases included), or, in
// a frame that shows a button's press or release, as they were at that event.
void NativeWindow::show_modifiers(const ButtonFrame (&shown)[3]) {
    ImGuiIO& io = ImGui::GetIO();
    const auto down = [&](int left, int right) { return io.KeysDown[left] || io.KeysDown[right]; };
    io.KeyShift = down(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT);
    io.KeyCtrl = down(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL);
    io.KeyAlt = down(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT);
    io.KeySuper = down(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER);
    for (const ButtonFrame& f : shown) {
        if (!f.at) continue;
        io.KeyShift = (f.at->mods & GLFW_MOD_SHIFT) != 0;
        io.KeyCtrl = (f.at->mods & GLFW_MOD_CONTROL) != 0;
        io.KeyAlt = (f.at->mods & GLFW_MOD_ALT) != 0;
        io.KeySuper = (f.at->mods & GLFW_MOD_SUPER) != 0;
    }
}

void NativeWindow::end_frame(const std::function<void(int, int)>& before_swap) {
    // The drawn pointer holds only while nothing later in the frame asked the toolkit for another.
    shown_pointer_.reset();
    if (asked_pointer_ && ImGui::GetMouseCursor() == asked_pointer_->toolkit) shown_pointer_ = asked_pointer_->shape;
    asked_pointer_.reset();
    // A new shape is set as the next frame starts; an idle window would wait for an event first.
    const int wanted = shown_pointer_ ? -100 - static_cast<int>(*shown_pointer_) : ImGui::GetMouseCursor();
    if (wanted != wanted_pointer_) glfwPostEmptyEvent();
    wanted_pointer_ = wanted;
    ImGui::Render();
    auto [w, h] = framebuffer_size();
    if (!kept_) kept_ = std::make_unique<KeptFrame>();
    kept_->paint_whole_frames(whole_frames_);
    const bool present = before_swap || std::exchange(exposed_, false);
    swapped_ = kept_->draw(*ImGui::GetDrawData(), w, h, {9 / 255.0f, 9 / 255.0f, 9 / 255.0f, 1.0f}, present);
    if (!swapped_) return;
    if (before_swap) before_swap(w, h);
    glfwSwapBuffers(window_);
}

void NativeWindow::in_context(const std::function<void()>& fn) {
    glfwMakeContextCurrent(window_);
    shell::in_context(context_, fn);
}

bool NativeWindow::laying_out() const {
    if (!context_) return false;
    for (const ImGuiWindow* shown : context_->Windows)
        if (shown->Active && (shown->HiddenFramesCanSkipItems > 0 || shown->HiddenFramesCannotSkipItems > 0)) return true;
    return false;
}

bool NativeWindow::focused() const { return glfwGetWindowAttrib(window_, GLFW_FOCUSED) == GLFW_TRUE; }
NativeWindow* NativeWindow::drawing() {
    GLFWwindow* current = glfwGetCurrentContext();
    return current ? WindowCallbacks::of(current) : nullptr;
}

bool NativeWindow::fullscreen() const { return glfwGetWindowMonitor(window_) != nullptr; }

void NativeWindow::set_fullscreen(bool on) {
    if (on == fullscreen()) return;
    if (on) {
        glfwGetWindowPos(window_, &windowed_[0], &windowed_[1]);
        glfwGetWindowSize(window_, &windowed_[2], &windowed_[3]);
        GLFWmonitor* monitor = glfwGetPrimaryMonitor();
        const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
        if (mode) glfwSetWindowMonitor(window_, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
    } else {
        glfwSetWindowMonitor(window_, nullptr, windowed_[0], windowed_[1], windowed_[2], windowed_[3], GLFW_DONT_CARE);
    }
}

void NativeWindow::set_icon(const std::vector<std::uint8_t>& pixels, int size) {
    if (size <= 0 || pixels.size() != std::size_t(size) * std::size_t(size) * 4) return;
    GLFWimage image{size, size, const_cast<unsigned char*>(pixels.data())};
    glfwSetWindowIcon(window_, 1, &image);
}

bool NativeWindow::close_requested() const { return glfwWindowShouldClose(window_); }
void NativeWindow::set_close_requested(bool close) { glfwSetWindowShouldClose(window_, close ? GLFW_TRUE : GLFW_FALSE); }
void NativeWindow::set_title(const std::string& title) { glfwSetWindowTitle(window_, title.c_str()); }

std::pair<int, int> NativeWindow::framebuffer_size() const {
    int w = 0, h = 0;
    glfwGetFramebufferSize(window_, &w, &h);
    return {w, h};
}

std::uint64_t NativeWindow::native_id() const {
    return static_cast<std::uint64_t>(glfwGetX11Window(window_));
}

}  // namespace daw::shell
