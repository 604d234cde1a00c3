#pragma once
// The shell's shared painting routines, drawn with the toolkit's painter into a given rectangle in
// the current theme's colours (the geometry is painting.hpp's). None keeps state between frames
// except the brand mark's texture cache.
#include <cstdint>
#include <string_view>

#include "shell/painting.hpp"

struct ImDrawList;

namespace daw::shell {

class Fonts;

// The window's backdrop over `screen`: a vertical gradient and three soft glows.
void paint_window_backdrop(ImDrawList* draw, ScreenRect screen);
void paint_glow(ImDrawList* draw, float cx, float cy, float radius, Colour colour);
// A filled ellipse: a fan of 40 triangles around its centre.
void draw_filled_ellipse(ImDrawList* draw, float cx, float cy, float rx, float ry, Colour colour);
void paint_vertical_gradient(ImDrawList* draw, ScreenRect rect, Colour top, Colour bottom);
// A segmented meter for a linear peak; an outline in the error colour above full scale.
void draw_level_meter(ImDrawList* draw, ScreenRect rect, float level);
// The frame of a clip: body, gradient, header strip with the name, outline. `visible` is the part
// of the clip on screen; returns the content area below the header.
ScreenRect paint_clip_box(ImDrawList* draw, const Fonts& fonts, ScreenRect rect, ScreenRect visible, std::string_view name,
                     Colour colour, bool selected, float opacity);
void paint_pitch_grid(ImDrawList* draw, const Fonts& fonts, ScreenRect rect, int low, int high, bool labels);
void paint_note_block(ImDrawList* draw, ScreenRect rect, int style, bool emphasised);
// An RGBA picture (rows without padding) as a texture that every window's context shares; delete
// it with delete_texture on the window thread.
unsigned make_texture(const std::uint8_t* rgba, int width, int height);
void delete_texture(unsigned texture);
// The brand mark, square and centred, from a texture cached per size bucket.
void paint_brand_mark(ImDrawList* draw, ScreenRect rect);
// Black at alpha 130 over the whole window, behind prompts and the export window.
void paint_modal_dim(ScreenRect screen);
void paint_short_error(ImDrawList* draw, const Fonts& fonts, ScreenRect rect, std::string_view text);
// The framed panel of the shell: margins 12/5, radius 10, the deep fill at 85 %, a 1-point border.
// Draws `body` inside, as wide as `width` at least (0: its contents). Frames do not nest.
template <class Body>
void skin_panel_frame(const char* id, float width, Body body);
void begin_skin_panel_frame(const char* id, float width);
void end_skin_panel_frame();

template <class Body>
void skin_panel_frame(const char* id, float width, Body body) {
    begin_skin_panel_frame(id, width);
    body();
    end_skin_panel_frame();
}

// Frees the brand mark textures (the GL context must be current); the window calls it at the end.
void release_paint_textures();

}  // namespace daw::shell
