/*
 * Picks the video clips that show at a song time, sizes the output and blends pictures in memory.
 * video_layers_at lists the layers bottom first; drawing their decoded pictures in that order with
 * compose_frame onto a black_picture builds the frame, since each call blends with what the
 * earlier ones left. Nothing is kept between calls, but the returned layers point into the
 * project's sources, so the project must outlive them unchanged.
 */
#include "video/picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/time_curves.hpp"

namespace daw::video {
namespace {

const model::VideoSource* find_source(const model::Project& project, model::VideoSourceId id) {
    for (const model::VideoSource& source : project.video_sources)
        if (source.id == id) return &source;
    return nullptr;
}

std::uint32_t even_side(double side, double s) {
    // Flooring the half and doubling it gives an even side. The tiny addend keeps a product that
    // lands just under a whole number from losing two pixels: 1080 at 2/3 has the half 360 and
    // gives 720. The negated test below also sends NaN to 2.
    const double half = std::floor(side * s * 0.5 + 0.000000001);
    if (!(half >= 1.0)) return 2;
    if (half >= 2147483647.0) return 4294967294u;
    return static_cast<std::uint32_t>(half) * 2;
}

// The weight `a` is in 256ths, so 256 gives the new value exactly and 0 keeps `d`. For 200 over
// 100 at 128: (25600 + 12800) >> 8 = 150.
std::uint8_t blend(double value, std::uint32_t a, std::uint8_t d) {
    const auto v = static_cast<std::uint32_t>(value);
    return static_cast<std::uint8_t>((v * a + d * (256 - a)) >> 8);
}

}  // namespace

VideoPicture black_picture(std::uint32_t width, std::uint32_t height) {
    VideoPicture picture;
    picture.width = std::max<std::uint32_t>(width, 2);
    picture.height = std::max<std::uint32_t>(height, 2);
    picture.pixels.assign(std::size_t{picture.width} * picture.height * 4, 0);
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;
    return picture;
}

YuvPicture black_yuv_picture(std::uint32_t width, std::uint32_t height) {
    YuvPicture picture;
    picture.width = std::max<std::uint32_t>(width & ~1u, 2);
    picture.height = std::max<std::uint32_t>(height & ~1u, 2);
    picture.planes.assign(picture.luma_size(), 16);
    // resize fills just the bytes it adds, so the luma stays 16 and both chroma planes get 128:
    // black in limited range.
    picture.planes.resize(picture.luma_size() + 2 * picture.chroma_size(), 128);
    return picture;
}

std::pair<std::uint32_t, std::uint32_t> scaled_even_size(double w, double h, double s) {
    return {even_side(w, s), even_side(h, s)};
}

const model::VideoSource* first_video_source(const model::Project& project) {
    for (const model::Track& track : project.tracks) {
        if (!track.video) continue;
        for (const model::VideoClip& clip : track.video_clips)
            if (const model::VideoSource* source = find_source(project, clip.source_id)) return source;
    }
    return nullptr;
}

std::vector<VideoLayer> video_layers_at(const model::Project& project, double seconds) {
    std::vector<VideoLayer> layers;
    // Walking from the last track to the first puts the first track's layers at the end, to be
    // drawn last.
    for (std::size_t i = project.tracks.size(); i-- > 0;) {
        const model::Track& track = project.tracks[i];
        if (!track.video || track.muted) continue;
        for (const model::VideoClip& clip : track.video_clips) {
            const double weight = model::video_clip_opacity_at(clip, seconds);
            if (!(weight > 0.0)) continue;
            const model::VideoSource* source = find_source(project, clip.source_id);
            // A clip without a source is passed over before the clear below, so it cannot hide the
            // layers under it.
            if (!source) continue;
            if (weight >= 1.0) layers.clear();
            const double time = seconds - clip.timeline_start_sec + clip.source_offset_sec;
            // At 12 s, a clip starting at 10 s with a source offset of 3 s shows source time 5 s.
            // A clip that runs past its source stays at the source's end.
            layers.push_back({source, clip.id.value, std::clamp(time, 0.0, std::max(source->duration_sec, 0.0)),
                              static_cast<float>(weight)});
        }
    }
    return layers;
}

std::pair<std::uint32_t, std::uint32_t> fit_video_size(const model::Project& project, std::uint32_t box_width,
                                                       std::uint32_t box_height) {
    double w = 1920.0, h = 1080.0;
    if (const model::VideoSource* source = first_video_source(project)) {
        w = source->width;
        h = source->height;
    }
    double s = static_cast<double>(box_height) / std::max(h, 1.0);
    if (std::isnan(s)) s = static_cast<double>(box_width) / std::max(w, 1.0);
    // The smaller ratio lets the whole picture fit: 1920 by 1080 in a 1280 by 1280 box takes
    // 0.667, not 1.185, and becomes 1280 by 720.
    s = std::min(s, static_cast<double>(box_width) / std::max(w, 1.0));
    const auto [fw, fh] = scaled_even_size(w, h, s);
    return {std::min(std::max<std::uint32_t>(box_width, 2), fw), std::min(std::max<std::uint32_t>(box_height, 2), fh)};
}

void compose_frame(VideoPicture& dst, const VideoPicture& src, float weight) {
    if (src.width == 0 || src.height == 0 || dst.width == 0 || dst.height == 0) return;
    // NaN compares false both ways and so draws with factor 0.
    const float w = std::isnan(weight) ? 0.0f : std::clamp(weight, 0.0f, 1.0f);
    if (!(w > 0.0f)) return;
    const auto a = static_cast<std::uint32_t>(w * 256.0f);
    if (src.width == dst.width && src.height == dst.height) {
        if (w >= 1.0f) {
            std::memcpy(dst.pixels.data(), src.pixels.data(), std::min(dst.pixels.size(), src.pixels.size()));
            return;
        }
        const std::size_t n = std::min(dst.pixels.size(), src.pixels.size());
        for (std::size_t i = 0; i < n; ++i) dst.pixels[i] = blend(src.pixels[i], a, dst.pixels[i]);
        return;
    }
    const double sw = src.width, sh = src.height, dw = dst.width, dh = dst.height;
    double s = dh / sh;
    if (std::isnan(s)) s = dw / sw;
    s = std::min(s, dw / sw);
    // A 640 by 480 picture in 1280 by 720 takes s = 1.5, is drawn 960 by 720 and leaves 160
    // columns on each side. The lower bound of 1 keeps a very thin picture from vanishing.
    const auto drawn_w = static_cast<std::uint32_t>(std::clamp(std::round(sw * s), 1.0, dw));
    const auto drawn_h = static_cast<std::uint32_t>(std::clamp(std::round(sh * s), 1.0, dh));
    const std::uint32_t left = (dst.width - drawn_w) / 2;
    const std::uint32_t top = (dst.height - drawn_h) / 2;
    const auto pixel = [&](std::uint32_t y, std::uint32_t x, int channel) {
        return static_cast<double>(src.pixels[(std::size_t{y} * src.width + x) * 4 + channel]);
    };
    for (std::uint32_t r = 0; r < drawn_h; ++r) {
        // Pixel centres are mapped, not corners, so scaling does not shift the picture: 2 source
        // rows over 4 drawn ones sample at 0, 0.25, 0.75 and 1 after the clamp.
        const double sy = std::clamp((r + 0.5) * sh / drawn_h - 0.5, 0.0, sh - 1.0);
        const auto y0 = static_cast<std::uint32_t>(sy);
        const std::uint32_t y1 = std::min(y0 + 1, src.height - 1);
        const double fy = sy - y0;
        std::uint8_t* out = dst.pixels.data() + (std::size_t{top + r} * dst.width + left) * 4;
        for (std::uint32_t c = 0; c < drawn_w; ++c, out += 4) {
            const double sx = std::clamp((c + 0.5) * sw / drawn_w - 0.5, 0.0, sw - 1.0);
            const auto x0 = static_cast<std::uint32_t>(sx);
            const std::uint32_t x1 = std::min(x0 + 1, src.width - 1);
            const double fx = sx - x0;
            for (int ch = 0; ch < 3; ++ch) {
                const double v = (pixel(y1, x1, ch) * fx + pixel(y1, x0, ch) * (1 - fx)) * fy +
                                 (pixel(y0, x1, ch) * fx + pixel(y0, x0, ch) * (1 - fx)) * (1 - fy);
                out[ch] = blend(std::round(v), a, out[ch]);
            }
            out[3] = 255;
        }
    }
}

}  // namespace daw::video
