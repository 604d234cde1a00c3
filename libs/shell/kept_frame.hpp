#pragma once
// A window's last picture, kept in a renderbuffer of the window's own GL context: each frame
// repaints only the areas that changed since the last (redraw_areas.hpp) and copies the picture to
// the window's back buffer.
#include <cstdint>
#include <memory>
#include <vector>

#include "shell/redraw_areas.hpp"

struct ImDrawData;
struct ImDrawList;

namespace daw::shell {

// A texture changed what it shows (a picture uploaded into it, or a texture made or deleted, whose
// name can be given out again): every window paints its next frame whole.
void note_textures_changed() noexcept;

class KeptFrame {
public:
    KeptFrame();
    // With the window's GL context current.
    ~KeptFrame();
    KeptFrame(const KeptFrame&) = delete;
    KeptFrame& operator=(const KeptFrame&) = delete;

    // Draws the toolkit's frame over `clear` (0-1 RGBA) into the window's back buffer of `width`
    // × `height` pixels, which is left bound. False when the frame shows exactly the picture the
    // window shows already and `present` is false: the back buffer is then left as it was and
    // need not be swapped. The caller swaps after every true, so the window shows the kept picture.
    bool draw(ImDrawData& data, int width, int height, const float (&clear)[4], bool present);
    // Every frame painted whole (the kept picture is not used), as a check of the repainted ones.
    void paint_whole_frames(bool whole) { whole_ = whole; }

private:
    bool make_target(int width, int height);
    void paint_changes(ImDrawData& data, const std::vector<DrawnShape>& shapes, const std::vector<PixelBox>& boxes);
    ImDrawList& pass_list(int vertices);

    unsigned framebuffer_ = 0, colour_ = 0;
    int width_ = 0, height_ = 0;
    bool kept_ = false;    // the renderbuffer holds the last frame's picture
    bool failed_ = false;  // no renderbuffer could be made: frames go straight to the window
    bool whole_ = false;
    bool shown_ = false;   // a frame has reached the window
    std::uint64_t textures_seen_ = 0;
    std::vector<DrawnShape> shapes_;  // the kept picture's triangles
    ListMemory lists_;                // and the lists they came from
    std::vector<std::unique_ptr<ImDrawList>> pass_;
    int pass_used_ = 0;
};

}  // namespace daw::shell
