#include "shell/painting.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

namespace daw::shell {

ScreenRect intersect(ScreenRect a, ScreenRect b) {
    return ScreenRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

float meter_fraction(float level) {
    if (!(level > 0.000001f)) return 0.0f;
    return std::clamp((20.0f * std::log10(level) + 60.0f) / 60.0f, 0.0f, 1.0f);
}

std::vector<MeterSegment> level_meter_segments(ScreenRect rect, float level, const ThemePalette& p) {
    std::vector<MeterSegment> out;
    const float inset = std::min(rect.width(), rect.height()) < 10.0f ? 1.0f : 2.0f;
    const ScreenRect inner{rect.left + inset, rect.top + inset, rect.right - inset, rect.bottom - inset};
    const bool vertical = rect.height() > rect.width();
    const float length = vertical ? inner.height() : inner.width();
    if (!(length > 0)) return out;
    const int count = std::min(200, int(length / 4.0f));
    const float f = meter_fraction(level);
    out.reserve(std::size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        MeterSegment s;
        if (vertical) s.rect = {inner.left, inner.bottom - 4.0f * i - 3.0f, inner.right, inner.bottom - 4.0f * i};
        else s.rect = {inner.left + 4.0f * i, inner.top, inner.left + 4.0f * i + 3.0f, inner.bottom};
        const float g = (float(i) + 0.5f) / float(count);
        s.lit = f >= g;
        if (!s.lit) s.colour = scale_colour(p.border, 0.6f);
        else if (g > 0.93f) s.colour = p.error;
        else if (g > 0.78f) s.colour = mix_colour(p.blue, p.violet, std::min(1.0f, (g - 0.78f) / 0.15f));
        else s.colour = mix_colour(scale_colour(p.teal, 0.8f), p.teal, std::min(1.0f, g / 0.78f));
        out.push_back(s);
    }
    return out;
}

GlowMesh glow_mesh(float cx, float cy, float radius, Colour colour) {
    GlowMesh mesh;
    if (!std::isfinite(radius) || radius <= 1.0f) return mesh;
    constexpr int kPoints = 48;
    constexpr float kRings[3][2] = {{0.38f, 0.55f}, {0.72f, 0.17f}, {1.0f, 0.0f}};
    mesh.points.push_back({cx, cy});
    mesh.colours.push_back(colour);
    for (const auto& ring : kRings)
        for (int j = 0; j < kPoints; ++j) {
            const float a = 2.0f * std::numbers::pi_v<float> * float(j) / kPoints;
            mesh.points.push_back({cx + radius * ring[0] * std::cos(a), cy + radius * ring[0] * std::sin(a)});
            mesh.colours.push_back(scale_colour(colour, ring[1]));
        }
    auto at = [](int ring, int j) { return std::uint16_t(1 + ring * kPoints + (j % kPoints)); };
    for (int j = 0; j < kPoints; ++j) mesh.indices.insert(mesh.indices.end(), {0, at(0, j), at(0, j + 1)});
    for (int ring = 0; ring < 2; ++ring)
        for (int j = 0; j < kPoints; ++j)
            mesh.indices.insert(mesh.indices.end(), {at(ring, j), at(ring + 1, j), at(ring + 1, j + 1), at(ring, j),
                                                     at(ring + 1, j + 1), at(ring, j + 1)});
    return mesh;
}

std::vector<GridRow> pitch_grid_rows(ScreenRect rect, int low, int high, bool labels) {
    std::vector<GridRow> rows;
    if (high < low) return rows;
    const float e = rect.height() / float(high - low + 1);
    for (int n = low; n <= high; ++n) {
        GridRow row;
        row.note = n;
        const float y = rect.bottom - float(n - low) * e;
        row.rect = {rect.left, y - e, rect.right, y};
        const int octave = int(std::floor(n / 12.0));
        row.is_c = n - octave * 12 == 0;
        row.line = row.is_c || e >= 3.0f;
        if (row.is_c && labels) row.label = fmt::format("C{}", octave - 1);
        rows.push_back(std::move(row));
    }
    return rows;
}

NoteBlockLook note_block_look(int style, bool emphasised, const ThemePalette& p) {
    switch (style) {
        case 1: return {scale_colour(p.blue, emphasised ? 0.3f : 0.1f), scale_colour(p.blue, 0.75f), 1.0f};
        case 2: return {scale_colour(p.blue, emphasised ? 0.45f : 0.35f), p.accent, 1.5f};
        case 3: return {scale_colour(p.teal, emphasised ? 0.3f : 0.1f), scale_colour(p.teal, 0.8f), 1.0f};
        default:
            // The quiet fill of style 0 is the same in every theme.
            return {emphasised ? scale_colour(p.violet, 0.55f) : Colour{0x40, 0x38, 0x56, 0x5c},
                    emphasised ? p.violet : scale_colour(p.violet, 0.8f), 1.0f};
    }
}

int brand_texture_size(float side_points, float pixels_per_point) {
    const float pixels = std::ceil(pixels_per_point * side_points);
    for (int size : {32, 48, 64, 96, 128, 192, 256, 384})
        if (float(size) >= pixels) return size;
    return 512;
}

std::vector<std::uint8_t> logo_image(int size) {
    // The mark: a rounded square in the accent orange, lightening toward the top, with five
    // rounded level bars in cream, drawn analytically with one pixel of edge smoothing.
    std::vector<std::uint8_t> pixels(std::size_t(std::max(size, 0)) * std::size_t(std::max(size, 0)) * 4, 0);
    if (size <= 0) return pixels;
    const float s = float(size);
    auto box = [](float px, float py, float x0, float y0, float x1, float y1, float r) {
        // Signed distance to a rounded box; negative inside.
        const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
        const float dx = std::max(std::fabs(px - cx) - hx, 0.0f), dy = std::max(std::fabs(py - cy) - hy, 0.0f);
        const float outside = std::hypot(dx, dy);
        const float inside = std::min(std::max(std::fabs(px - cx) - hx, std::fabs(py - cy) - hy), 0.0f);
        return outside + inside - r;
    };
    constexpr float kBars[5] = {0.34f, 0.58f, 0.82f, 0.50f, 0.26f};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float px = (float(x) + 0.5f) / s, py = (float(y) + 0.5f) / s;
            const float pixel = 1.0f / s;
            const float body = std::clamp(0.5f - box(px, py, 0.04f, 0.04f, 0.96f, 0.96f, 0.22f) / pixel, 0.0f, 1.0f);
            float bars = 0.0f;
            for (int i = 0; i < 5; ++i) {
                const float cx = 0.22f + 0.14f * float(i), half = kBars[i] / 2;
                bars = std::max(bars, std::clamp(0.5f - box(px, py, cx - 0.045f, 0.5f - half, cx + 0.045f, 0.5f + half, 0.045f) / pixel, 0.0f, 1.0f));
            }
            const float t = py;  // lighter at the top
            const float r = 255.0f, g = 146.0f + (186.0f - 146.0f) * (1 - t), b = 46.0f + (112.0f - 46.0f) * (1 - t);
            const float br = r + (255.0f - r) * bars, bg = g + (248.0f - g) * bars, bb = b + (236.0f - b) * bars;
            std::uint8_t* out = &pixels[(std::size_t(y) * std::size_t(size) + std::size_t(x)) * 4];
            out[0] = std::uint8_t(std::lround(br));
            out[1] = std::uint8_t(std::lround(bg));
            out[2] = std::uint8_t(std::lround(bb));
            out[3] = std::uint8_t(std::lround(255.0f * body));
        }
    return pixels;
}

std::string_view short_error_text(std::string_view text) {
    const auto cut = text.find(" (");
    return cut == std::string_view::npos ? text : text.substr(0, cut);
}


}  // namespace daw::shell
