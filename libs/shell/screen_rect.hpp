/*
 * Plain value types for layout arithmetic: y grows downwards, and a rectangle is held by its
 * edges, not by a size.
 */
#pragma once
// A rectangle in window points, for the layout code that must not depend on the toolkit.
#include <algorithm>

namespace daw::shell {

struct ScreenPoint {
    float x = 0, y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

struct ScreenRect {
    float left = 0, top = 0, right = 0, bottom = 0;

    static ScreenRect from_size(float x, float y, float width, float height) { return {x, y, x + width, y + height}; }
    float width() const { return right - left; }
    float height() const { return bottom - top; }
    float centre_x() const { return (left + right) / 2; }
    float centre_y() const { return (top + bottom) / 2; }
    // All four edges count as inside, so two rectangles that share an edge both contain a point on
    // it; the first one tested wins.
    bool contains(ScreenPoint p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }
    // A negative amount shrinks the rectangle; nothing stops the edges from crossing.
    ScreenRect grown(float by) const { return {left - by, top - by, right + by, bottom + by}; }
    ScreenRect grown(float dx, float dy) const { return {left - dx, top - dy, right + dx, bottom + dy}; }
    bool operator==(const ScreenRect&) const = default;
};

}  // namespace daw::shell
