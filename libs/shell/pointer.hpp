#pragma once
// Pointer shapes the toolkit has no name for. The toolkit's own shapes (arrow, hand, resizes, not
// allowed) are asked for with its own call; these four are asked for here, each frame they apply.

namespace daw::shell {

enum class Pointer { Crosshair, OpenHand, Grabbing, Copy };

// Shows `shape` while the pointer is over the window being drawn, from the next frame on and for
// as long as a frame asks for it. A later call of the toolkit's own pointer call in the same frame
// wins, as a later call of this one does.
void set_pointer(Pointer shape);

// The glyph of a drawn shape: rows of '#' (outline), '.' (fill) and ' ' (clear), and its hot spot.
struct PointerGlyph {
    const char* const* rows;
    int size;
    int hot_x, hot_y;
};
PointerGlyph pointer_glyph(Pointer shape);

}  // namespace daw::shell
