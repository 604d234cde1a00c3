#include "shell/pointer.hpp"

#include <imgui.h>

#include "shell/native_window.hpp"

namespace daw::shell {

namespace {

constexpr int kSize = 16;

constexpr const char* kOpenHand[kSize] = {
    "       ##       ",  //
    "   ## #..###    ",  //
    "  #..##..#..#   ",  //
    "  #..##..#..# # ",  //
    "   #..#..#..##.#",  //
    "   #..#..#..#..#",  //
    " ## #.......#..#",  //
    "#..##..........#",  //
    "#...#.........# ",  //
    " #............# ",  //
    "  #...........# ",  //
    "  #..........#  ",  //
    "   #.........#  ",  //
    "    #.......#   ",  //
    "     #......#   ",  //
    "     #......#   ",  //
};

constexpr const char* kGrabbing[kSize] = {
    "                ",  //
    "                ",  //
    "                ",  //
    "    ## ## ##    ",  //
    "   #..#..#..##  ",  //
    "   #........#.# ",  //
    "    #.........# ",  //
    "   ##.........# ",  //
    "  #...........# ",  //
    "  #...........# ",  //
    "   #.........#  ",  //
    "    #........#  ",  //
    "     #......#   ",  //
    "     #......#   ",  //
    "                ",  //
    "                ",  //
};

// The arrow with a plus: what a drag with Alt does is make a copy.
constexpr const char* kCopy[kSize] = {
    "#               ",  //
    "##              ",  //
    "#.#             ",  //
    "#..#            ",  //
    "#...#           ",  //
    "#....#          ",  //
    "#.....#         ",  //
    "#......#        ",  //
    "#.......#       ",  //
    "#....#####      ",  //
    "#..#..#   ##### ",  //
    "#.# #..#  #...# ",  //
    "##  #..# ##...##",  //
    "#    #..##.....#",  //
    "     ####.....##",  //
    "         ##...# ",  //
};

constexpr bool rows_fit(const char* const (&rows)[kSize]) {
    for (const char* row : rows) {
        int n = 0;
        while (row[n]) ++n;
        if (n != kSize) return false;
    }
    return true;
}
static_assert(rows_fit(kOpenHand) && rows_fit(kGrabbing) && rows_fit(kCopy));

// What the toolkit is told meanwhile: the shape a window without this layer would show.
ImGuiMouseCursor stand_in(Pointer shape) {
    switch (shape) {
    case Pointer::OpenHand:
    case Pointer::Grabbing: return ImGuiMouseCursor_Hand;
    case Pointer::Crosshair:
    case Pointer::Copy: break;
    }
    return ImGuiMouseCursor_Arrow;
}

}  // namespace

PointerGlyph pointer_glyph(Pointer shape) {
    switch (shape) {
    case Pointer::OpenHand: return {kOpenHand, kSize, 8, 8};
    case Pointer::Grabbing: return {kGrabbing, kSize, 8, 8};
    case Pointer::Copy: return {kCopy, kSize, 0, 0};
    case Pointer::Crosshair: break;
    }
    return {nullptr, 0, 0, 0};
}

void set_pointer(Pointer shape) {
    const ImGuiMouseCursor toolkit = stand_in(shape);
    ImGui::SetMouseCursor(toolkit);
    if (NativeWindow* window = NativeWindow::drawing()) window->ask_pointer(shape, toolkit);
}

}  // namespace daw::shell
