#include "shell/painting.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "shell/artwork.hpp"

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
    if (size <= 0) return {};
    return resample_lanczos3(logo_picture(), size, size).pixels;
}

std::string_view short_error_text(std::string_view text) {
    const auto cut = text.find(" (");
    return cut == std::string_view::npos ? text : text.substr(0, cut);
}


}  // namespace daw::shell
