#pragma once
// The geometry and colours behind the shell's shared painting routines (paint.hpp draws them):
// the segmented level meter, the soft glow mesh, the note rows of the pitch grid, note-block
// styles, the brand mark's texture size and picture, and the short error caption. Plain functions, no toolkit.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/screen_rect.hpp"
#include "shell/themes.hpp"

namespace daw::shell {

ScreenRect intersect(ScreenRect a, ScreenRect b);
inline bool is_empty(ScreenRect r) { return !(r.right > r.left && r.bottom > r.top); }

// The meter's lit fraction of a linear peak: -60 dB to 0 dB; 0 at or below 1e-6.
float meter_fraction(float level);
struct MeterSegment {
    ScreenRect rect;
    Colour colour;
    bool lit = false;
};
// Vertical when taller than wide; segments 3 long with a gap of 1, at most 200, inset 1 (a side
// under 10) or 2.
std::vector<MeterSegment> level_meter_segments(ScreenRect rect, float level, const ThemePalette& palette);

struct GlowMesh {
    std::vector<std::array<float, 2>> points;  // the centre, then three rings of 48
    std::vector<Colour> colours;
    std::vector<std::uint16_t> indices;        // triangles
};
// Empty for a radius of 1 or less, or not finite.
GlowMesh glow_mesh(float cx, float cy, float radius, Colour colour);

struct GridRow {
    int note = 0;
    ScreenRect rect;                        // the row, bottom edge at y1
    bool is_c = false;
    bool line = false;                 // the row's bottom line is drawn
    std::optional<std::string> label;  // "C4" for note 60, when labels are asked for
};
// Rows from `low` (bottom) to `high`; none when high < low.
std::vector<GridRow> pitch_grid_rows(ScreenRect rect, int low, int high, bool labels);

struct NoteBlockLook {
    Colour fill, outline;
    float width = 1.0f;
};
NoteBlockLook note_block_look(int style, bool emphasised, const ThemePalette& palette);

// The brand mark's texture edge: the first of 32, 48, 64, 96, 128, 192, 256, 384 at least the
// square's side in pixels, else 512.
int brand_texture_size(float side_points, float pixels_per_point);
// The brand mark as unmultiplied RGBA pixels, size by size (the window icon at 256): the bundled
// logo, scaled.
std::vector<std::uint8_t> logo_image(int size);

// The text up to the first " (" (all of it when there is none).
std::string_view short_error_text(std::string_view text);


}  // namespace daw::shell
