#pragma once
// Where a frame's picture can differ from the one before it. The window keeps its last picture and
// repaints only these areas: with software GL, filling pixels is most of a frame's cost, and while
// the pointer moves over a large project little but a hover changes.
//
// A frame is read as the toolkit's triangles in drawing order, each reduced to a key of everything
// that decides its pixels (corners, texture coordinates, colours, texture, scissor) and the pixels
// it can touch. A pixel that no unmatched triangle of either frame touches is covered by the same
// triangles in the same order in both, so it keeps its colour.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct ImDrawData;
struct ImDrawCmd;

namespace daw::shell {

// Framebuffer pixels, rows from the top, right and bottom exclusive.
struct PixelBox {
    int left = 0, top = 0, right = 0, bottom = 0;

    bool empty() const { return right <= left || bottom <= top; }
    long long area() const { return empty() ? 0 : (long long)(right - left) * (bottom - top); }
    bool operator==(const PixelBox&) const = default;
};

PixelBox intersect(const PixelBox& a, const PixelBox& b);
PixelBox unite(const PixelBox& a, const PixelBox& b);

struct DrawnShape {
    std::uint64_t key = 0;
    PixelBox box;
    // Where the triangle is: its draw list, its command there and its first index.
    std::uint32_t list = 0, command = 0, first = 0;
};

// The scissor the GL 3 renderer sets for a command, in the same pixels (empty: it draws nothing).
PixelBox command_scissor(const ImDrawCmd& command, const ImDrawData& data);

// The triangles that can touch a pixel of the framebuffer, in drawing order. A frame with a command
// drawn by a callback cannot be compared (`comparable` false): what the callback draws is unknown.
struct FrameShapes {
    std::vector<DrawnShape> shapes;
    bool comparable = true;
};
// The last frame's draw lists as they were, and where their triangles were among its shapes: a
// list that came back unchanged keeps its triangles without being read again.
struct ListMemory {
    struct List {
        std::vector<std::uint8_t> bytes;  // its vertices, indices and commands
        std::size_t first = 0, count = 0;
    };
    std::vector<List> lists;
    float view[6] = {};  // the frame's display place, size and scale
};
// With `memory` and the last frame's shapes, unchanged lists are copied from those, and `memory`
// then holds this frame's lists.
FrameShapes drawn_shapes(const ImDrawData& data, ListMemory* memory = nullptr, std::span<const DrawnShape> last = {});

// The areas where two frames can differ, as at most `limit` boxes that do not overlap.
std::vector<PixelBox> changed_areas(std::span<const DrawnShape> before, std::span<const DrawnShape> after,
                                    std::size_t limit = 8);

}  // namespace daw::shell
