#pragma once
// The window's vector icons as figures of lines, paths, rectangles and circles in a square box,
// so they stay sharp at any size and take the colour of the widget showing them. The figures are
// plain data here; icon_paint.hpp paints them with the toolkit.
#include <cstdint>
#include <string_view>
#include <vector>

namespace daw::shell {

inline constexpr std::uint8_t kIconCount = 30;
inline constexpr std::uint8_t kNoIcon = 255;

// The English name (translated when shown); kinds past 29 give the Save icon's name.
std::string_view icon_name(std::uint8_t kind);
// clamp(0.1 · L, 1.3, 2.2) for a box L points wide.
float icon_stroke_width(float box) noexcept;

struct IconPoint {
    float x = 0, y = 0;  // in box widths from the box's top-left corner
    bool operator==(const IconPoint&) const = default;
};

struct IconShape {
    enum class Kind { Line, Path, ClosedPath, OutlineRect, FilledRect, Triangle, Disc, Ring };
    Kind kind = Kind::Line;
    std::vector<IconPoint> points;  // rects: the two corners; circles: the centre
    float radius = 0;               // in points: corner radius, or the circle's radius
    bool thin = false;              // stroked at 0.8 of the stroke width
};

// The figure of `kind` for a box `box` points wide; kinds past 29 give the Save figure.
std::vector<IconShape> icon_figure(std::uint8_t kind, float box);

}  // namespace daw::shell
