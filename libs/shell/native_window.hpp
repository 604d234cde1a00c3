#pragma once
// One native window with its own toolkit context. The toolkit (1.86) has no multiple viewports,
// so every native window (the main window, the video window, detached tabs) owns a context of its
// own; all of them share one font atlas and one GL object space, and each routes its window's
// callbacks into its own context and its own input-event queue.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/a11y.hpp"
#include "shell/input_queue.hpp"
#include "shell/kept_frame.hpp"
#include "shell/pointer.hpp"

struct GLFWwindow;
struct ImGuiContext;
struct ImFontAtlas;

namespace daw::shell {

struct WindowOptions {
    std::string title;
    int width = 1400, height = 820;
    int min_width = 1080, min_height = 700;
    bool visible = true;
};

// The platform layer: GLFW with a GL 3.3 core context. The error text is GLFW's own words.
std::expected<void, std::string> platform_init();
void platform_terminate();
// Wakes the window thread from platform_wait(); any thread may call it.
void platform_wake() noexcept;
// Waits for window events or a wake, at most `seconds` (none: no limit).
void platform_wait(double seconds);

class NativeWindow {
public:
    // `share`: the window whose GL objects (the font texture) this one shares; none for the first.
    // Without an atlas the toolkit context is made later, by use_atlas() (the atlas can then be
    // baked while the window and its GL context are being made); no events reach it before.
    static std::expected<std::unique_ptr<NativeWindow>, std::string> open(const WindowOptions& options,
                                                                          ImFontAtlas* atlas,
                                                                          const NativeWindow* share = nullptr);
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    // Uploads the shared atlas again as this window's font texture (after another window that
    // shared it has closed and taken its texture along).
    void reload_font_texture();
    // Makes the window's toolkit context on the shared atlas (once; later calls do nothing).
    void use_atlas(ImFontAtlas* atlas);
    // Makes this window's GL and toolkit contexts current and starts a toolkit frame.
    void begin_frame();
    // Renders the toolkit frame; `before_swap` runs with the frame drawn into the back buffer
    // (the screenshot hook reads it there); then the buffers are swapped.
    void end_frame(const std::function<void(int width, int height)>& before_swap = {});
    // Frames painted whole, not only where they changed (see kept_frame.hpp).
    void paint_whole_frames(bool whole) { whole_frames_ = whole; }

    bool close_requested() const;
    bool focused() const;
    bool fullscreen() const;
    // Full screen on the window's monitor, or back to the size and place it had.
    void set_fullscreen(bool on);
    // The window's icon from unmultiplied RGBA pixels, size by size.
    void set_icon(const std::vector<std::uint8_t>& pixels, int size);
    void set_close_requested(bool close);
    void set_title(const std::string& title);
    // The framebuffer size in pixels.
    std::pair<int, int> framebuffer_size() const;
    // The X11 window id (0 when not on X11).
    std::uint64_t native_id() const;

    // Runs `fn` with this window's GL and toolkit contexts current (the previous one restored after).
    void in_context(const std::function<void()>& fn);

    // The window whose GL context is current (the one being drawn), if it is one of these.
    static NativeWindow* drawing();

    GLFWwindow* handle() const { return window_; }
    ImGuiContext* context() const { return context_; }
    InputFrame& input() { return input_; }
    // Whether an event from the window system (a key, a button, the pointer, focus) reached the
    // frame being drawn.
    bool took_input() const { return took_input_; }
    // Whether the last frame was swapped onto the screen (one that changed nothing is not).
    bool swapped() const { return swapped_; }
    // Whether a toolkit window of the last frame waits for one more to show at its measured size
    // (one that appeared is laid out unseen first).
    bool laying_out() const;
    A11yTree& a11y() { return a11y_; }
    // A drawn pointer for this frame, while the toolkit's own shape stays `toolkit_shape` (see
    // set_pointer).
    void ask_pointer(Pointer shape, int toolkit_shape) { asked_pointer_ = PointerAsk{shape, toolkit_shape}; }

private:
    void show_modifiers(const ButtonFrame (&shown)[3]);
    NativeWindow() = default;
    GLFWwindow* window_ = nullptr;
    ImGuiContext* context_ = nullptr;
    InputFrame input_;
    InputFrame pending_;  // events that arrived since the frame started
    bool event_seen_ = false, took_input_ = false;
    bool exposed_ = false;  // the next frame goes to the screen even if unchanged
    bool device_objects_ = false;  // the renderer's shaders, buffers and font texture
    bool swapped_ = false;
    // The toolkit reads held keys once a frame: a key pressed and released between two frames is
    // released only after one frame saw it down.
    struct KeyUp {
        int key = 0, scancode = 0, mods = 0;
    };
    std::vector<int> pressed_since_frame_;
    ButtonFrames buttons_[3];  // the left, right and middle buttons
    std::optional<PointerAt> pointer_;  // where the window system's events last put the pointer
    std::vector<KeyUp> releases_waiting_, releases_due_;
    A11yTree a11y_;
    std::unique_ptr<KeptFrame> kept_;  // the last picture, repainted where it changed
    bool whole_frames_ = false;
    struct PointerAsk {
        Pointer shape;
        int toolkit;
    };
    std::optional<PointerAsk> asked_pointer_;  // by the frame being drawn
    std::optional<Pointer> shown_pointer_;      // by the last frame: shown from the next one
    std::optional<Pointer> applied_pointer_;    // what this window's pointer is set to
    int wanted_pointer_ = 0;                    // the shape the last frame ended with
    int windowed_[4] = {0, 0, 1400, 820};  // x, y, width, height before full screen
    friend struct WindowCallbacks;
};

}  // namespace daw::shell
