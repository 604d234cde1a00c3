// Draws the window's pictures at build time and writes them as byte arrays of one C++ source:
// the logo (512 x 512, RGBA), the start picture (399 x 640, RGBA: a cat in headphones with a
// banana) and the opening screen's animation (122 frames of 480 x 360 in 8-bit palette colour,
// in a container: count, width, height, then each frame's length and PNG bytes).
//   draw_artwork <out.cpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <png.h>

namespace {

constexpr float kPi = 3.14159265f;

struct Rgb {
    float r, g, b;
};

// Signed distances, negative inside.
float rounded_box(float px, float py, float x0, float y0, float x1, float y1, float r) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
    const float dx = std::fabs(px - cx) - hx, dy = std::fabs(py - cy) - hy;
    return std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f)) + std::min(std::max(dx, dy), 0.0f) - r;
}
float ellipse(float px, float py, float cx, float cy, float rx, float ry) {
    const float k = std::hypot((px - cx) / rx, (py - cy) / ry);
    return (k - 1.0f) * std::min(rx, ry);
}
float circle(float px, float py, float cx, float cy, float r) { return std::hypot(px - cx, py - cy) - r; }
float capsule(float px, float py, float ax, float ay, float bx, float by, float r) {
    const float vx = bx - ax, vy = by - ay, wx = px - ax, wy = py - ay;
    const float t = std::clamp((wx * vx + wy * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
    return std::hypot(wx - vx * t, wy - vy * t) - r;
}
float triangle(float px, float py, float ax, float ay, float bx, float by, float cx, float cy) {
    // Outside distance to the nearest edge, negative inside (by the edges' sides).
    const auto edge = [&](float x0, float y0, float x1, float y1) {
        const float ex = x1 - x0, ey = y1 - y0, len = std::hypot(ex, ey);
        return ((px - x0) * ey - (py - y0) * ex) / len;
    };
    const float d = std::max({edge(ax, ay, bx, by), edge(bx, by, cx, cy), edge(cx, cy, ax, ay)});
    return d;
}
// Coverage of a shape at a distance, one pixel of smoothing.
float cover(float d) { return std::clamp(0.5f - d, 0.0f, 1.0f); }

// ---- straight-alpha RGBA canvas

struct Canvas {
    int width, height;
    std::vector<float> px;  // premultiplied r, g, b, a
    Canvas(int w, int h) : width(w), height(h), px(std::size_t(w) * std::size_t(h) * 4, 0.0f) {}
    // Paints `colour` over the canvas where `shape` (distance in pixels) covers, at `alpha`.
    void fill(const std::function<float(float, float)>& shape, Rgb colour, float alpha = 1.0f) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const float a = cover(shape(float(x) + 0.5f, float(y) + 0.5f)) * alpha;
                if (a <= 0) continue;
                float* p = &px[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
                p[0] = colour.r * a + p[0] * (1 - a);
                p[1] = colour.g * a + p[1] * (1 - a);
                p[2] = colour.b * a + p[2] * (1 - a);
                p[3] = a + p[3] * (1 - a);
            }
    }
    std::vector<std::uint8_t> rgba() const {
        std::vector<std::uint8_t> out(px.size());
        for (std::size_t i = 0; i < px.size(); i += 4) {
            const float a = px[i + 3];
            for (int c = 0; c < 3; ++c) out[i + c] = std::uint8_t(std::lround(std::clamp(a > 0 ? px[i + c] / a : 0.0f, 0.0f, 1.0f) * 255));
            out[i + 3] = std::uint8_t(std::lround(std::clamp(a, 0.0f, 1.0f) * 255));
        }
        return out;
    }
};

Rgb hex(unsigned v) { return {float((v >> 16) & 255) / 255, float((v >> 8) & 255) / 255, float(v & 255) / 255}; }

// ---- PNG writing

void to_string(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
void no_flush(png_structp) {}

// `palette`: none for RGBA pixels; else (r, g, b, a) entries and one index a pixel.
std::string encode(int width, int height, const std::vector<std::uint8_t>& pixels,
                   const std::vector<std::array<std::uint8_t, 4>>* palette) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        std::fputs("draw_artwork: PNG encoding failed\n", stderr);
        std::exit(1);
    }
    png_set_write_fn(png, &out, to_string, no_flush);
    png_set_compression_level(png, 9);
    const int channels = palette ? 1 : 4;
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    std::vector<png_byte> alphas;
    if (palette) {
        for (const auto& e : *palette) {
            colours.push_back({e[0], e[1], e[2]});
            alphas.push_back(e[3]);
        }
        png_set_PLTE(png, info, colours.data(), int(colours.size()));
        png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    }
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, pixels.data() + std::size_t(y) * std::size_t(width) * std::size_t(channels));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// ---- the logo: a rounded square in the accent orange, lightening toward the top, with five
// rounded level bars in cream.

std::string draw_logo() {
    constexpr int size = 512;
    const float s = float(size);
    std::vector<std::uint8_t> pixels(std::size_t(size) * size * 4, 0);
    constexpr float kBars[5] = {0.34f, 0.58f, 0.82f, 0.50f, 0.26f};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float px = (float(x) + 0.5f) / s, py = (float(y) + 0.5f) / s, pixel = 1.0f / s;
            const float body = cover(rounded_box(px, py, 0.04f, 0.04f, 0.96f, 0.96f, 0.22f) / pixel);
            float bars = 0.0f;
            for (int i = 0; i < 5; ++i) {
                const float cx = 0.22f + 0.14f * float(i), half = kBars[i] / 2;
                bars = std::max(bars, cover(rounded_box(px, py, cx - 0.045f, 0.5f - half, cx + 0.045f, 0.5f + half, 0.045f) / pixel));
            }
            const float r = 255.0f, g = 146.0f + 40.0f * (1 - py), b = 46.0f + 66.0f * (1 - py);
            std::uint8_t* out = &pixels[(std::size_t(y) * size + std::size_t(x)) * 4];
            out[0] = std::uint8_t(std::lround(r + (255.0f - r) * bars));
            out[1] = std::uint8_t(std::lround(g + (248.0f - g) * bars));
            out[2] = std::uint8_t(std::lround(b + (236.0f - b) * bars));
            out[3] = std::uint8_t(std::lround(255.0f * body));
        }
    return encode(size, size, pixels, nullptr);
}

// ---- the start picture

std::string draw_start_picture() {
    Canvas c(399, 640);
    using P = float;
    const Rgb fur = hex(0x3a4150), fur_light = hex(0x565f73), belly = hex(0xd9dde6), pink = hex(0xe6a6c8);
    const Rgb orange = hex(0xff922e), orange_light = hex(0xffba70), banana = hex(0xf5d04c), banana_dark = hex(0xc9a22a);
    const Rgb eye = hex(0x67e8d0), dark = hex(0x13161c);
    // The tail curling up beside the body.
    for (int i = 0; i < 24; ++i) {
        const float t = float(i) / 23.0f, a = -0.2f + 2.4f * t;
        const float x = 300 + 70 * std::cos(a), y = 520 - 150 * t - 40 * std::sin(a);
        c.fill([=](P px, P py) { return circle(px, py, x, y, 17 - 5 * t); }, fur);
    }
    c.fill([](P x, P y) { return ellipse(x, y, 200, 470, 120, 150); }, fur);         // body
    c.fill([](P x, P y) { return ellipse(x, y, 200, 500, 70, 105); }, belly, 0.9f);   // belly
    c.fill([](P x, P y) { return ellipse(x, y, 140, 612, 42, 22); }, fur_light);      // paws
    c.fill([](P x, P y) { return ellipse(x, y, 260, 612, 42, 22); }, fur_light);
    // The head with its ears.
    c.fill([](P x, P y) { return triangle(x, y, 110, 250, 135, 140, 190, 215) - 6; }, fur);
    c.fill([](P x, P y) { return triangle(x, y, 210, 215, 265, 140, 290, 250) - 6; }, fur);
    c.fill([](P x, P y) { return triangle(x, y, 132, 228, 145, 170, 178, 214); }, pink, 0.8f);
    c.fill([](P x, P y) { return triangle(x, y, 222, 214, 255, 170, 268, 228); }, pink, 0.8f);
    c.fill([](P x, P y) { return ellipse(x, y, 200, 280, 112, 98); }, fur);
    c.fill([](P x, P y) { return ellipse(x, y, 200, 318, 52, 36); }, belly, 0.85f);   // muzzle
    c.fill([](P x, P y) { return ellipse(x, y, 158, 268, 17, 21); }, eye);
    c.fill([](P x, P y) { return ellipse(x, y, 242, 268, 17, 21); }, eye);
    c.fill([](P x, P y) { return ellipse(x, y, 160, 270, 6, 15); }, dark);
    c.fill([](P x, P y) { return ellipse(x, y, 244, 270, 6, 15); }, dark);
    c.fill([](P x, P y) { return circle(x, y, 152, 260, 4); }, hex(0xffffff));
    c.fill([](P x, P y) { return circle(x, y, 236, 260, 4); }, hex(0xffffff));
    c.fill([](P x, P y) { return triangle(x, y, 190, 302, 210, 302, 200, 314) - 2; }, pink);
    for (int side : {-1, 1})
        for (int k = 0; k < 3; ++k) {
            const float x0 = 200 + side * 45.0f, y0 = 318 + 8.0f * k, x1 = 200 + side * 120.0f, y1 = 305 + 16.0f * k;
            c.fill([=](P x, P y) { return capsule(x, y, x0, y0, x1, y1, 1.2f); }, belly, 0.8f);
        }
    // Headphones: the band over the head and the two cups.
    c.fill([](P x, P y) {
        const float ring = std::fabs(circle(x, y, 200, 285, 128)) - 9;
        return std::max(ring, y - 262);
    }, orange);
    c.fill([](P x, P y) { return rounded_box(x, y, 62, 240, 102, 330, 18); }, orange);
    c.fill([](P x, P y) { return rounded_box(x, y, 298, 240, 338, 330, 18); }, orange);
    c.fill([](P x, P y) { return rounded_box(x, y, 70, 252, 86, 318, 8); }, orange_light);
    c.fill([](P x, P y) { return rounded_box(x, y, 314, 252, 330, 318, 8); }, orange_light);
    // The banana, held against the belly: a crescent with dark tips.
    const auto crescent = [](P x, P y) { return std::max(circle(x, y, 215, 395, 95), -circle(x, y, 245, 365, 92)); };
    c.fill(crescent, banana);
    c.fill([&](P x, P y) { return std::max(crescent(x, y), -(y - 468.0f)) ; }, banana_dark, 0.5f);
    c.fill([](P x, P y) { return circle(x, y, 131, 352, 7); }, hex(0x6b4f1d));
    c.fill([](P x, P y) { return circle(x, y, 285, 476, 6); }, hex(0x6b4f1d));
    c.fill([](P x, P y) { return ellipse(x, y, 120, 430, 34, 26); }, fur_light);  // the holding paw
    return encode(c.width, c.height, c.rgba(), nullptr);
}

// ---- the opening animation: the brand plate with its five bars moving like meters, bobbing
// on its stage, with a chase of dots circling it. Every motion has a whole number of periods in
// the 122 frames, so the loop has no seam.

constexpr int kFrames = 122, kWidth = 480, kHeight = 360;

struct FramePalette {
    std::vector<std::array<std::uint8_t, 4>> entries{{0, 0, 0, 0}};
    // One group of 15 levels (1/15 .. 15/15) per look.
    int group(Rgb over, std::optional<Rgb> under, float max_alpha) {
        const int first = int(entries.size());
        for (int k = 1; k <= 15; ++k) {
            const float t = float(k) / 15.0f;
            const Rgb c = under ? Rgb{under->r + (over.r - under->r) * t, under->g + (over.g - under->g) * t,
                                      under->b + (over.b - under->b) * t}
                                : over;
            const float a = under ? 1.0f : t * max_alpha;
            entries.push_back({std::uint8_t(std::lround(c.r * 255)), std::uint8_t(std::lround(c.g * 255)),
                               std::uint8_t(std::lround(c.b * 255)), std::uint8_t(std::lround(a * 255))});
        }
        return first - 1;  // index of level k is first - 1 + k
    }
};

int level(float coverage) { return std::clamp(int(std::lround(coverage * 15)), 0, 15); }

std::string draw_frame(int f, FramePalette& palette, const std::array<int, 6>& groups) {
    const float t = float(f) / float(kFrames);
    std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight, 0);
    const float bob = 7.0f * std::sin(2 * kPi * 2 * t);
    const float cx = 240, cy = 170 + bob, half = 78;
    constexpr int kSpeed[5] = {3, 5, 4, 6, 2};
    constexpr float kPhase[5] = {0.1f, 0.7f, 0.35f, 0.9f, 0.55f};
    float bar_half[5];
    for (int i = 0; i < 5; ++i) bar_half[i] = half * (0.22f + 0.2f * (1 + std::sin(2 * kPi * (kSpeed[i] * t + kPhase[i]))));
    const float shadow_rx = 95 - bob * 2.5f, shadow_ry = 14 - bob * 0.4f;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            std::uint8_t& out = pixels[std::size_t(y) * kWidth + std::size_t(x)];
            // The chase: twelve dots on an ellipse, the head big and bright, the tail fading.
            float dot = 0;
            int dot_group = groups[1];
            for (int k = 0; k < 12; ++k) {
                const float a = 2 * kPi * (t - float(k) * 0.022f) - kPi / 2;
                const float r = 11.0f - 0.7f * float(k);
                const float d = cover(circle(px, py, 240 + 165 * std::cos(a), 170 + 120 * std::sin(a), r)) * (1 - float(k) / 13);
                if (d > dot) {
                    dot = d;
                    dot_group = k < 4 ? groups[1] : groups[3];
                }
            }
            if (dot > 0) {
                out = std::uint8_t(dot_group + level(dot));
                continue;
            }
            const float plate = cover(rounded_box(px, py, cx - half, cy - half, cx + half, cy + half, 36));
            if (plate > 0) {
                float bars = 0;
                for (int i = 0; i < 5; ++i) {
                    const float bx = cx - half + (0.22f + 0.14f * float(i)) * 2 * half;
                    bars = std::max(bars, cover(rounded_box(px, py, bx - 7, cy - bar_half[i], bx + 7, cy + bar_half[i], 7)));
                }
                out = plate >= 1 && level(bars) > 0 ? std::uint8_t(groups[2] + level(bars))
                                                    : std::uint8_t(groups[0] + std::max(level(plate), 1));
                continue;
            }
            const float shadow = cover(ellipse(px, py, 240, 292, shadow_rx, shadow_ry));
            if (shadow > 0 && level(shadow) > 0) out = std::uint8_t(groups[4] + level(shadow));
        }
    return encode(kWidth, kHeight, pixels, &palette.entries);
}

std::string draw_chase() {
    FramePalette palette;
    const Rgb orange = hex(0xff922e), orange_light = hex(0xffba70), cream = hex(0xfff8ec), teal = hex(0x67e8d0);
    const std::array<int, 6> groups{palette.group(orange, std::nullopt, 1.0f), palette.group(orange_light, std::nullopt, 1.0f),
                                    palette.group(cream, orange, 1.0f), palette.group(teal, std::nullopt, 1.0f),
                                    palette.group(hex(0x000000), std::nullopt, 0.45f), 0};
    std::string out;
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 255));
    };
    u32(kFrames);
    u32(kWidth);
    u32(kHeight);
    for (int f = 0; f < kFrames; ++f) {
        const std::string png = draw_frame(f, palette, groups);
        u32(std::uint32_t(png.size()));
        out += png;
    }
    return out;
}

void write_array(std::ofstream& out, const char* name, const std::string& bytes) {
    out << "extern const unsigned char " << name << "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 40 == 0) out << "\n";
        out << unsigned(static_cast<unsigned char>(bytes[i])) << ",";
    }
    out << "0};\nextern const std::size_t " << name << "_size = " << bytes.size() << ";\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: draw_artwork <out.cpp>\n", stderr);
        return 2;
    }
    const std::string path = argv[1], temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary);
        out << "// Drawn by draw_artwork at build time; do not edit.\n#include <cstddef>\nnamespace daw::shell::artwork {\n";
        write_array(out, "logo_png", draw_logo());
        write_array(out, "start_png", draw_start_picture());
        write_array(out, "chase", draw_chase());
        out << "}  // namespace daw::shell::artwork\n";
        if (!out) {
            std::fprintf(stderr, "draw_artwork: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "draw_artwork: cannot rename to %s\n", path.c_str());
        return 1;
    }
    return 0;
}
