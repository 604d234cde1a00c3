/*
 * Paints a toolkit frame into an offscreen texture, redoing only the areas whose triangles differ
 * from the previous frame, then copies the result to the window. KeptFrame::draw picks the route:
 * straight to the window, a whole repaint, a partial one through paint_changes, or nothing at all.
 * The stored shapes, the texture count and kept_ together describe what the offscreen picture
 * holds, so they have to change in step with it.
 */
#include "shell/kept_frame.hpp"

#include <atomic>
#include <cmath>
#include <utility>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

namespace daw::shell {

namespace {

// Shared by all windows, each comparing it with its own textures_seen_. Relaxed order is enough
// because only the count matters and it guards no other data.
std::atomic<std::uint64_t> g_texture_changes{0};

// Repainting more than this share of the window costs about what painting it whole does.
constexpr long long kWholeShare = 2;  // one half

// Changed areas are boxes of whole pixels, so a scaled or fractionally placed frame can't use them
// and draw sends it straight to the window.
bool whole_pixels(const ImDrawData& data) {
    return data.FramebufferScale.x == 1.0f && data.FramebufferScale.y == 1.0f &&
           std::floor(data.DisplayPos.x) == data.DisplayPos.x && std::floor(data.DisplayPos.y) == data.DisplayPos.y;
}

void clear_area(const PixelBox* box, int height, const float (&clear)[4]) {
    if (box) {
        glEnable(GL_SCISSOR_TEST);
        // Boxes count rows from the top, GL from the bottom: in a height of 600, a box from 100 to
        // 150 gets y = 450 and height 50.
        glScissor(box->left, height - box->bottom, box->right - box->left, box->bottom - box->top);
    }
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    // glClear obeys the scissor test, and a call without a box doesn't switch it off itself, so it
    // must not be left on.
    glDisable(GL_SCISSOR_TEST);
}

}  // namespace

void note_textures_changed() noexcept { g_texture_changes.fetch_add(1, std::memory_order_relaxed); }

KeptFrame::KeptFrame() = default;

KeptFrame::~KeptFrame() {
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (colour_) glDeleteTextures(1, &colour_);
}

// Leaves framebuffer 0 bound after building, and restores the caller's texture binding. An
// unchanged size returns true without a new completeness check, so draw must not call again after
// a failure; failed_ sees to that.
bool KeptFrame::make_target(int width, int height) {
    if (framebuffer_ && width == width_ && height == height_) return true;
    if (!framebuffer_) glGenFramebuffers(1, &framebuffer_);
    if (!colour_) glGenTextures(1, &colour_);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, colour_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    width_ = width;
    height_ = height;
    // The new storage has no defined content, so the next picture has to be painted whole.
    kept_ = false;
    return complete;
}

bool KeptFrame::draw(ImDrawData& data, int width, int height, const float (&clear)[4], bool present) {
    const bool fits = whole_pixels(data) && int(data.DisplaySize.x) == width && int(data.DisplaySize.y) == height;
    // The first frame is painted whole anyway: it goes straight to the window, so that making the
    // kept picture (and the software renderer's first copy between buffers) waits for the next.
    const bool first = !std::exchange(shown_, true);
    if (!first && !failed_ && fits && !make_target(width, height)) failed_ = true;
    if (first || failed_ || !fits || width <= 0 || height <= 0) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, width, height);
        clear_area(nullptr, height, clear);
        ImGui_ImplOpenGL3_RenderDrawData(&data);
        // This frame bypassed the offscreen picture, which is now out of date and can't be the
        // base of a partial repaint.
        kept_ = false;
        return true;
    }
    FrameShapes frame = drawn_shapes(data, &lists_, shapes_);
    // Read before painting and stored afterwards, so a change noted in between makes the next
    // frame's comparison fail and repaints it whole.
    const std::uint64_t textures = g_texture_changes.load(std::memory_order_relaxed);
    const bool comparable = kept_ && !whole_ && frame.comparable && textures == textures_seen_;
    std::vector<PixelBox> boxes;
    long long changed = 0;
    if (comparable) {
        boxes = changed_areas(shapes_, frame.shapes);
        for (const PixelBox& box : boxes) changed += box.area();
    }
    // Most frames while the pointer moves change nothing; copying and swapping the unchanged
    // picture was most of the software renderer's work.
    if (comparable && boxes.empty() && !present) {
        shapes_ = std::move(frame.shapes);
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, width, height);
    // For 1000 × 800 pixels, 400000 changed ones still go box by box (800000 is not more than
    // 800000), and 400001 repaint everything. With no boxes but present set, neither branch runs
    // and the picture is only copied.
    if (!comparable || changed * kWholeShare > (long long)width * height) {
        clear_area(nullptr, height, clear);
        ImGui_ImplOpenGL3_RenderDrawData(&data);
    } else if (!boxes.empty()) {
        // The old pixels must go first, or translucent shapes would blend over their own earlier
        // image.
        for (const PixelBox& box : boxes) clear_area(&box, height, clear);
        paint_changes(data, frame.shapes, boxes);
    }
    shapes_ = std::move(frame.shapes);
    // A frame that can't be compared can't be the base for the next one either.
    kept_ = frame.comparable;
    textures_seen_ = textures;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The whole picture is copied, not just the boxes, because a back buffer's content is
    // undefined after a swap.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

// Gives the list in use while it has room, else the next one, emptied. Lists are reused between
// passes, and holding them by pointer keeps references valid when pass_ grows. At three vertices a
// triangle, one list takes 21845 triangles (65535 vertices).
ImDrawList& KeptFrame::pass_list(int vertices) {
    // 16-bit indices: a list holds at most 65536 vertices.
    if (pass_used_ > 0 && pass_[std::size_t(pass_used_ - 1)]->VtxBuffer.Size + vertices <= 65535)
        return *pass_[std::size_t(pass_used_ - 1)];
    if (std::size_t(pass_used_) == pass_.size()) pass_.push_back(std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData()));
    ImDrawList& list = *pass_[std::size_t(pass_used_++)];
    list.CmdBuffer.resize(0);
    list.IdxBuffer.resize(0);
    list.VtxBuffer.resize(0);
    return list;
}

// The triangles that touch each changed box, in their order, each box's scissored to it.
void KeptFrame::paint_changes(ImDrawData& data, const std::vector<DrawnShape>& shapes, const std::vector<PixelBox>& boxes) {
    pass_used_ = 0;
    for (const PixelBox& box : boxes) {
        // Reset for each box, since the same source command needs another clip there. A triangle
        // touching two boxes is copied into both.
        const ImDrawCmd* last_source = nullptr;
        ImDrawList* list = nullptr;
        for (const DrawnShape& shape : shapes) {
            if (intersect(shape.box, box).empty()) continue;
            const ImDrawList& source = *data.CmdLists[shape.list];
            const ImDrawCmd& command = source.CmdBuffer[int(shape.command)];
            ImDrawList& into = pass_list(3);
            // A new command starts when the source command changes, as clip and texture may
            // differ, or when pass_list moved on, as back() below must belong to this list.
            if (&command != last_source || &into != list) {
                // The clip as whole pixels, which the renderer's arithmetic gives back unchanged.
                const PixelBox clip = intersect(command_scissor(command, data), box);
                const ImVec2 off = data.DisplayPos;
                ImDrawCmd piece;
                piece.ClipRect = ImVec4(float(clip.left) + off.x, float(clip.top) + off.y, float(clip.right) + off.x,
                                        float(clip.bottom) + off.y);
                piece.TextureId = command.TextureId;
                piece.VtxOffset = 0;
                piece.IdxOffset = unsigned(into.IdxBuffer.Size);
                piece.ElemCount = 0;
                into.CmdBuffer.push_back(piece);
                last_source = &command;
                list = &into;
            }
            for (unsigned c = 0; c < 3; ++c) {
                // Each corner gets its own vertex, numbered from the start of the new list, which
                // is why VtxOffset is 0 above.
                into.IdxBuffer.push_back(ImDrawIdx(into.VtxBuffer.Size));
                into.VtxBuffer.push_back(source.VtxBuffer[int(command.VtxOffset + source.IdxBuffer[int(shape.first + c)])]);
            }
            into.CmdBuffer.back().ElemCount += 3;
        }
    }
    std::vector<ImDrawList*> lists;
    // The copy keeps the display position and size, so the pieces land where the full frame would
    // put them. Its CmdLists points into the local vector, which has to outlive the render call.
    ImDrawData pass = data;
    pass.TotalIdxCount = pass.TotalVtxCount = 0;
    for (int i = 0; i < pass_used_; ++i) {
        lists.push_back(pass_[std::size_t(i)].get());
        pass.TotalIdxCount += lists.back()->IdxBuffer.Size;
        pass.TotalVtxCount += lists.back()->VtxBuffer.Size;
    }
    pass.CmdLists = lists.data();
    pass.CmdListsCount = int(lists.size());
    ImGui_ImplOpenGL3_RenderDrawData(&pass);
}

}  // namespace daw::shell
