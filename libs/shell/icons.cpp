#include "shell/icons.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "graph/window_shapes.hpp"

namespace daw::shell {
namespace {

using K = IconShape::Kind;
using Points = std::vector<IconPoint>;
constexpr float kPi = std::numbers::pi_v<float>;

constexpr std::array<std::string_view, kIconCount> kNames{
    "New project", "Open…",       "Save",       "Save as",    "Export DAWproject", "Import audio", "Add",
    "Undo",        "Redo",        "Mixer",      "To project start", "Stop",      "Play",         "Pause",
    "Loop",        "Auto-scroll", "MIDI editor", "Metronome", "Zoom",         "Tracks",       "Inspector",
    "Settings",    "Pitch Tune",  "Time Warp",  "Full screen", "Exit full screen", "Pin the bars", "Unpin the bars",
    "Stems",       "Phone remote"};

struct Figure {
    float box;
    std::vector<IconShape> shapes;

    void line(float x0, float y0, float x1, float y1) { shapes.push_back({K::Line, {{x0, y0}, {x1, y1}}, 0, false}); }
    void path(Points p, bool thin = false) { shapes.push_back({K::Path, std::move(p), 0, thin}); }
    void closed(Points p) { shapes.push_back({K::ClosedPath, std::move(p), 0, false}); }
    void outline(float x0, float y0, float x1, float y1, float r) { shapes.push_back({K::OutlineRect, {{x0, y0}, {x1, y1}}, r, false}); }
    void filled(float x0, float y0, float x1, float y1, float r) { shapes.push_back({K::FilledRect, {{x0, y0}, {x1, y1}}, r, false}); }
    void triangle(Points p) { shapes.push_back({K::Triangle, std::move(p), 0, false}); }
    void disc(float x, float y, float r) { shapes.push_back({K::Disc, {{x, y}}, r, false}); }
    void ring(float x, float y, float r) { shapes.push_back({K::Ring, {{x, y}}, r, false}); }
    static Points icon_points(const std::vector<graph::PointF>& points) {
        Points p;
        for (const graph::PointF& point : points) p.push_back({point.x, point.y});
        return p;
    }
    // Points on an arc, both ends included.
    static Points arc(float cx, float cy, float r, float from, float to, int steps) {
        const auto n = static_cast<std::uint64_t>(steps);
        return icon_points(graph::arc_points(from, to, n, {cx, cy}, r, 0, n));
    }
    void wave(float x0, float x1, float centre, float amplitude) {
        path(icon_points(graph::sine_stroke_points({0, 0}, 1, x0, x1, centre, amplitude, 0, 10)), true);
    }
};

// The project's files: new, open, save (as), export, import and add.
void file_icon(Figure& f, std::uint8_t kind) {
    const float L = f.box;
    switch (kind) {
        case 0:
            f.outline(0.2f, 0.1f, 0.8f, 0.9f, 2.5f);
            f.line(0.34f, 0.5f, 0.66f, 0.5f);
            f.line(0.5f, 0.34f, 0.5f, 0.66f);
            break;
        case 1: f.closed({{0.08f, 0.22f}, {0.4f, 0.22f}, {0.5f, 0.34f}, {0.92f, 0.34f}, {0.92f, 0.84f}, {0.08f, 0.84f}}); break;
        case 2:
        case 3:
            f.outline(0.12f, 0.12f, 0.88f, 0.88f, 2.5f);
            f.filled(0.3f, 0.12f, 0.66f, 0.36f, 1);
            f.line(0.3f, 0.66f, 0.7f, 0.66f);
            if (kind == 3) f.disc(0.9f, 0.9f, 0.16f * L);
            break;
        case 4:
            f.path({{0.56f, 0.12f}, {0.12f, 0.12f}, {0.12f, 0.88f}, {0.88f, 0.88f}, {0.88f, 0.5f}});
            f.line(0.42f, 0.58f, 0.9f, 0.1f);
            f.line(0.56f, 0.1f, 0.9f, 0.1f);
            f.line(0.9f, 0.1f, 0.9f, 0.44f);
            break;
        case 5:
            f.line(0.5f, 0.08f, 0.5f, 0.6f);
            f.line(0.3f, 0.42f, 0.5f, 0.62f);
            f.line(0.7f, 0.42f, 0.5f, 0.62f);
            f.path({{0.12f, 0.62f}, {0.12f, 0.88f}, {0.88f, 0.88f}, {0.88f, 0.62f}});
            break;
        case 6:
            f.line(0.16f, 0.5f, 0.84f, 0.5f);
            f.line(0.5f, 0.16f, 0.5f, 0.84f);
            break;
    }
}

// Undo and redo: a hooked arrow back or forward.
void history_icon(Figure& f, bool undo) {
    const float tip = undo ? 0.18f : 0.82f, back = undo ? 0.36f : 0.64f;
    Points p{{tip, 0.34f}};
    const Points a = undo ? Figure::arc(0.56f, 0.6f, 0.26f, -kPi / 2, kPi / 2, 12)
                          : Figure::arc(0.44f, 0.6f, 0.26f, 3 * kPi / 2, kPi / 2, 12);
    p.insert(p.end(), a.begin(), a.end());
    p.push_back({back, 0.86f});
    f.path(std::move(p));
    f.line(tip, 0.34f, back, 0.18f);
    f.line(tip, 0.34f, back, 0.5f);
}

// The editors and panels: mixer, MIDI editor, metronome, zoom, tracks, inspector, settings,
// Pitch Tune and Time Warp.
void window_icon(Figure& f, std::uint8_t kind) {
    const float L = f.box;
    switch (kind) {
        case 9:
            for (const auto& [x, y] : std::array<std::pair<float, float>, 3>{{{0.24f, 0.62f}, {0.5f, 0.32f}, {0.76f, 0.54f}}}) {
                f.line(x, 0.1f, x, 0.9f);
                f.disc(x, y, 0.11f * L);
            }
            break;
        case 16:
            f.outline(0.12f, 0.2f, 0.88f, 0.8f, 1.5f);
            f.line(0.37f, 0.55f, 0.37f, 0.8f);
            f.line(0.63f, 0.55f, 0.63f, 0.8f);
            f.filled(0.3f, 0.2f, 0.44f, 0.55f, 0);
            f.filled(0.56f, 0.2f, 0.7f, 0.55f, 0);
            break;
        case 17:
            f.closed({{0.28f, 0.86f}, {0.72f, 0.86f}, {0.58f, 0.14f}, {0.42f, 0.14f}});
            f.line(0.5f, 0.72f, 0.74f, 0.3f);
            f.disc(0.66f, 0.44f, 0.06f * L);
            break;
        case 18:
            f.ring(0.42f, 0.42f, 0.28f * L);
            f.line(0.63f, 0.63f, 0.9f, 0.9f);
            break;
        case 19:
            for (const auto& [y, end] : std::array<std::pair<float, float>, 3>{{{0.25f, 0.9f}, {0.5f, 0.7f}, {0.75f, 0.82f}}}) {
                f.disc(0.14f, y, 0.07f * L);
                f.line(0.3f, y, end, y);
            }
            break;
        case 20:
            f.outline(0.12f, 0.18f, 0.88f, 0.82f, 0.1f * L);
            f.line(0.4f, 0.18f, 0.4f, 0.82f);
            f.line(0.18f, 0.36f, 0.32f, 0.36f);
            f.line(0.18f, 0.5f, 0.32f, 0.5f);
            break;
        case 21:
            f.ring(0.5f, 0.5f, 0.27f * L);
            f.ring(0.5f, 0.5f, 0.1f * L);
            for (int i = 0; i < 8; ++i) {
                const float a = static_cast<float>(i) * kPi / 4;
                f.line(0.5f + 0.27f * std::cos(a), 0.5f + 0.27f * std::sin(a), 0.5f + 0.42f * std::cos(a),
                       0.5f + 0.42f * std::sin(a));
            }
            break;
        case 22:
            f.filled(0.08f, 0.66f, 0.38f, 0.78f, 1);
            f.filled(0.42f, 0.36f, 0.62f, 0.48f, 1);
            f.filled(0.66f, 0.18f, 0.92f, 0.3f, 1);
            break;
        case 23: {
            f.line(0.2f, 0.08f, 0.2f, 0.92f);
            f.line(0.8f, 0.08f, 0.8f, 0.92f);
            Points p;
            for (int i = 0; i <= 16; ++i) {
                const float s = i / 16.0f;
                p.push_back({0.06f + 0.88f * s, 0.5f + 0.22f * std::sin(4 * kPi * s)});
            }
            f.path(std::move(p), true);
            break;
        }
    }
}

// The transport: to the start, stop, play, pause, loop and auto-scroll.
void transport_icon(Figure& f, std::uint8_t kind) {
    const float L = f.box;
    switch (kind) {
        case 10:
            f.filled(0.16f, 0.18f, 0.28f, 0.82f, 1);
            f.triangle({{0.84f, 0.18f}, {0.84f, 0.82f}, {0.32f, 0.5f}});
            break;
        case 11: f.filled(0.2f, 0.2f, 0.8f, 0.8f, 0.1f * L); break;
        case 12: f.triangle({{0.26f, 0.12f}, {0.88f, 0.5f}, {0.26f, 0.88f}}); break;
        case 13:
            f.filled(0.2f, 0.14f, 0.42f, 0.86f, 0.06f * L);
            f.filled(0.58f, 0.14f, 0.8f, 0.86f, 0.06f * L);
            break;
        case 14: {
            f.path(Figure::arc(0.5f, 0.5f, 0.34f, -0.47123894f, 4.24115f, 20));
            const IconPoint p{0.5f + 0.34f * 0.8910065f, 0.5f - 0.34f * 0.45399055f};
            f.triangle({{p.x - 0.2f, p.y - 0.16f}, {p.x + 0.14f, p.y - 0.2f}, {p.x + 0.06f, p.y + 0.12f}});
            break;
        }
        case 15:
            f.line(0.26f, 0.14f, 0.26f, 0.86f);
            f.line(0.42f, 0.5f, 0.72f, 0.5f);
            f.triangle({{0.88f, 0.5f}, {0.68f, 0.34f}, {0.68f, 0.66f}});
            break;
    }
}

// The window itself: full screen in and out, the bars pinned and unpinned, stems and the phone remote.
void screen_icon(Figure& f, std::uint8_t kind) {
    switch (kind) {
        case 24:
        case 25: {
            // Four corner brackets, pointing out (24) or in (25).
            const float in = kind == 24 ? 0.12f : 0.38f, out = kind == 24 ? 0.38f : 0.12f;
            for (const auto& [sx, sy] : std::array<std::pair<int, int>, 4>{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}}) {
                const auto at = [](int side, float v) { return side ? 1 - v : v; };
                f.line(at(sx, in), at(sy, in), at(sx, out), at(sy, in));
                f.line(at(sx, in), at(sy, in), at(sx, in), at(sy, out));
            }
            break;
        }
        case 26:
            f.line(0.28f, 0.12f, 0.72f, 0.12f);
            f.line(0.36f, 0.12f, 0.36f, 0.48f);
            f.line(0.64f, 0.12f, 0.64f, 0.48f);
            f.line(0.2f, 0.56f, 0.8f, 0.56f);
            f.line(0.5f, 0.56f, 0.5f, 0.92f);
            break;
        case 27:
            f.line(0.552f, 0.064f, 0.904f, 0.328f);
            f.line(0.616f, 0.112f, 0.4f, 0.4f);
            f.line(0.84f, 0.28f, 0.624f, 0.568f);
            f.line(0.224f, 0.368f, 0.704f, 0.728f);
            f.line(0.464f, 0.548f, 0.248f, 0.836f);
            break;
        case 28:
            f.wave(0.04f, 0.42f, 0.5f, 0.16f);
            f.line(0.42f, 0.5f, 0.58f, 0.24f);
            f.line(0.42f, 0.5f, 0.58f, 0.76f);
            f.wave(0.58f, 0.96f, 0.24f, 0.08f);
            f.wave(0.58f, 0.96f, 0.76f, 0.08f);
            break;
        case 29:
            f.outline(0.24f, 0.08f, 0.62f, 0.92f, 2.5f);
            f.line(0.38f, 0.8f, 0.48f, 0.8f);
            f.path(Figure::arc(0.62f, 0.32f, 0.16f, -0.9f, 0, 8), true);
            f.path(Figure::arc(0.62f, 0.32f, 0.3f, -0.9f, 0, 8), true);
            break;
    }
}

}  // namespace

std::string_view icon_name(std::uint8_t kind) { return kNames[kind < kIconCount ? kind : 2]; }

float icon_stroke_width(float box) noexcept { return std::clamp(0.1f * box, 1.3f, 2.2f); }

std::vector<IconShape> icon_figure(std::uint8_t kind, float L) {
    Figure f{L, {}};
    const std::uint8_t k = kind < kIconCount ? kind : 2;
    if (k <= 6) file_icon(f, k);
    else if (k <= 8) history_icon(f, k == 7);
    else if (k >= 10 && k <= 15) transport_icon(f, k);
    else if (k >= 24) screen_icon(f, k);
    else window_icon(f, k);
    return std::move(f.shapes);
}

}  // namespace daw::shell
