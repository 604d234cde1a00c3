#include "shell/artwork.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <vector>

namespace daw::shell {
namespace artwork {
extern const unsigned char logo_png[], start_png[], chase[];
extern const std::size_t logo_png_size, start_png_size, chase_size;
}  // namespace artwork

namespace {

std::string_view bytes(const unsigned char* data, std::size_t size) { return {reinterpret_cast<const char*>(data), size}; }

// The pictures are part of the program: one that does not decode is a fault of the build.
RgbaImage decode_bundled(std::string_view png, const char* what) {
    auto image = decode_png(png);
    if (!image) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
    return std::move(*image);
}

std::uint32_t u32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + std::size_t(i)]);
    return v;
}

double lanczos3(double x) {
    x = std::fabs(x);
    if (x < 1e-9) return 1.0;
    if (x >= 3.0) return 0.0;
    const double px = M_PI * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// One pass along one axis: `count` lines of `from` samples each become `to` samples.
std::vector<double> resample_axis(const std::vector<double>& in, int from, int to, int lines, bool along_rows) {
    std::vector<double> out(std::size_t(to) * std::size_t(lines) * 4, 0.0);
    const double scale = double(from) / double(to), support = 3.0 * std::max(scale, 1.0);
    const double stretch = std::max(scale, 1.0);
    for (int o = 0; o < to; ++o) {
        const double centre = (o + 0.5) * scale - 0.5;
        const int first = std::max(0, int(std::floor(centre - support))), last = std::min(from - 1, int(std::ceil(centre + support)));
        std::vector<double> weights;
        double sum = 0;
        for (int i = first; i <= last; ++i) sum += weights.emplace_back(lanczos3((i - centre) / stretch));
        for (int line = 0; line < lines; ++line)
            for (int i = first; i <= last; ++i) {
                const std::size_t src = along_rows ? (std::size_t(line) * from + std::size_t(i)) : (std::size_t(i) * lines + std::size_t(line));
                const std::size_t dst = along_rows ? (std::size_t(line) * to + std::size_t(o)) : (std::size_t(o) * lines + std::size_t(line));
                const double w = weights[std::size_t(i - first)] / sum;
                for (int c = 0; c < 4; ++c) out[dst * 4 + std::size_t(c)] += in[src * 4 + std::size_t(c)] * w;
            }
    }
    return out;
}

}  // namespace

const RgbaImage& logo_picture() {
    static const RgbaImage image = decode_bundled(bytes(artwork::logo_png, artwork::logo_png_size), "bundled logo");
    return image;
}

const RgbaImage& start_picture() {
    static const RgbaImage image = decode_bundled(bytes(artwork::start_png, artwork::start_png_size), "bundled start picture");
    return image;
}

std::string_view chase_container() { return bytes(artwork::chase, artwork::chase_size); }

std::optional<std::string_view> chase_frame(std::string_view container, int index) {
    if (container.size() < 12 || index < 0 || std::uint32_t(index) >= u32(container, 0)) return std::nullopt;
    std::size_t at = 12;
    for (int i = 0;; ++i) {
        if (container.size() - at < 4) return std::nullopt;
        const std::uint32_t length = u32(container, at);
        at += 4;
        if (container.size() - at < length) return std::nullopt;
        if (i == index) return container.substr(at, length);
        at += length;
    }
}

RgbaImage chase_frame_image(int index) {
    const auto frame = chase_frame(chase_container(), index);
    if (!frame) {
        std::fputs("bundled chase\n", stderr);
        std::abort();
    }
    return decode_bundled(*frame, "bundled chase");
}

RgbaImage resample_lanczos3(const RgbaImage& image, int width, int height) {
    RgbaImage out{width, height, std::vector<std::uint8_t>(std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)) * 4)};
    if (width <= 0 || height <= 0 || image.width <= 0 || image.height <= 0) return out;
    if (width == image.width && height == image.height) return image;
    std::vector<double> premultiplied(image.pixels.size());
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        const double a = image.pixels[i + 3] / 255.0;
        for (int c = 0; c < 3; ++c) premultiplied[i + std::size_t(c)] = image.pixels[i + std::size_t(c)] / 255.0 * a;
        premultiplied[i + 3] = a;
    }
    const std::vector<double> rows = resample_axis(premultiplied, image.width, width, image.height, true);
    const std::vector<double> both = resample_axis(rows, image.height, height, width, false);
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        const double a = std::clamp(both[i + 3], 0.0, 1.0);
        for (int c = 0; c < 3; ++c)
            out.pixels[i + std::size_t(c)] = std::uint8_t(std::lround(a > 0 ? std::clamp(both[i + std::size_t(c)] / a, 0.0, 1.0) * 255 : 0.0));
        out.pixels[i + 3] = std::uint8_t(std::lround(a * 255));
    }
    return out;
}

}  // namespace daw::shell
