/*
 * Turns raw RGB window pictures into what goes to the phone and maps what the phone sends back
 * onto window pixels, without any window-system call. A picture's fingerprint can be compared with
 * the last one before the costlier path of shrinking, PNG encoding and prefixing. Those functions
 * keep nothing between calls; the table of held windows is the one shared state, guarded by its
 * own mutex.
 */
#include "remote/view_picture.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace daw::remote {

std::uint64_t picture_fingerprint(const WindowPicture& picture, std::uint32_t requested_width) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    const std::size_t size = picture.rgb.size();
    // Sampling restarts at each chunk, so a full one gives ten bytes, at offsets 0, 7, 14 up to
    // 63. As 7 is no multiple of 3, the samples fall on all three colour channels.
    for (std::size_t chunk = 0; chunk < size; chunk += 64) {
        const std::size_t end = std::min(size, chunk + 64);
        for (std::size_t i = chunk; i < end; i += 7) h = (h ^ picture.rgb[i]) * 0x100000001b3ull;
    }
    // Width and height sit in separate halves, so 200 × 100 and 100 × 200 pictures with equal
    // bytes still differ.
    return h ^ ((static_cast<std::uint64_t>(picture.width) << 32) | picture.height) ^ requested_width;
}

namespace {

void append_to_string(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// Box-filtered by k: each output channel the truncated mean of its k × k source block.
WindowPicture reduce(const WindowPicture& in, std::uint32_t k) {
    WindowPicture out;
    // Rounding down drops the columns and rows that don't fill a block: 1921 wide with k = 2 gives
    // 960, and the last column is never read.
    out.width = in.width / k;
    out.height = in.height / k;
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    // One output row of running totals, reused for each row. A total reaches at most 255 · k²,
    // which fits 32 bits up to k = 4104.
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(out.width) * 3);
    const std::uint32_t area = k * k;
    for (std::uint32_t r = 0; r < out.height; ++r) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (std::uint32_t dy = 0; dy < k; ++dy) {
            const std::uint8_t* row = in.rgb.data() + (static_cast<std::size_t>(r) * k + dy) * in.width * 3;
            for (std::uint32_t c = 0; c < out.width; ++c)
                for (std::uint32_t dx = 0; dx < k; ++dx)
                    for (std::uint32_t ch = 0; ch < 3; ++ch)
                        sums[c * 3 + ch] += row[(static_cast<std::size_t>(c) * k + dx) * 3 + ch];
        }
        std::uint8_t* dest = out.rgb.data() + static_cast<std::size_t>(r) * out.width * 3;
        for (std::size_t i = 0; i < sums.size(); ++i) dest[i] = static_cast<std::uint8_t>(sums[i] / area);
    }
    return out;
}

// The PNG of a picture; libpng reports errors by longjmp, so nothing here owns resources a jump
// would skip, and the function's only state is its output.
std::optional<std::string> write_png(const WindowPicture& source) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::nullopt;
    }
    // Must come before the first call that can fail by a jump. Both pointers are set by now, so
    // the error path can free them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::nullopt;
    }
    png_set_write_fn(png, &out, append_to_string, nullptr);
    png_set_IHDR(png, info, source.width, source.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    // Sub stores each byte's difference from the pixel to its left, so flat areas become zeros
    // that even level 1 packs well.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < source.height; ++y)
        png_write_row(png, const_cast<png_bytep>(source.rgb.data() + static_cast<std::size_t>(y) * source.width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

std::optional<std::string> encode_view_png(const WindowPicture& picture, std::uint32_t max_width) {
    // The reading loops below trust width and height, so a buffer of another size is refused here.
    if (picture.rgb.size() != static_cast<std::size_t>(picture.width) * picture.height * 3) return std::nullopt;
    // The floor of 64 also keeps a requested width of 0 from dividing by zero.
    const std::uint64_t m = std::max<std::uint32_t>(max_width, 64);
    // For 1280 wanted, 1920 stays whole (3840 is not above 3840), while 1921 gives k = 3200 / 1280
    // = 2.
    const std::uint32_t k =
        2ull * picture.width > 3ull * m ? static_cast<std::uint32_t>((picture.width + m - 1) / m) : 1u;
    if (k > picture.width || k > picture.height || picture.width == 0 || picture.height == 0) return std::nullopt;
    const WindowPicture reduced = k == 1 ? WindowPicture{} : reduce(picture, k);

    return write_png(k == 1 ? picture : reduced);
}

std::string plugin_picture_message(std::uint64_t insert, std::string_view png) {
    std::string out(4, '\0');
    // Insert 258 becomes the bytes 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((insert >> (8 * i)) & 0xFF);
    out.append(png);
    return out;
}

std::string video_picture_message(std::string_view jpeg) {
    std::string out(4, '\xFF');
    out.append(jpeg);
    return out;
}

std::optional<PixelPoint> touch_pixel(std::int64_t width, std::int64_t height, double x, double y) {
    if (width < 1 || height < 1 || width > 8192 || height > 8192) return std::nullopt;
    const auto place = [](std::int64_t extent, double fraction) {
        // NaN is tested first because clamp would pass it through, and converting it to an integer
        // is undefined.
        const double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
        // The last pixel is extent - 1: for 100 pixels, 1.0 gives 99 and 0.5 gives 49.5, rounded
        // to 50.
        return static_cast<std::int32_t>(std::round(static_cast<double>(extent - 1) * f));
    };
    return PixelPoint{place(width, x), place(height, y)};
}

std::uint64_t HeldWindows::hold(unsigned long window) {
    std::lock_guard lock(mutex_);
    // The counter is shared by all windows and never goes back, so a window released and held
    // again can't match an old generation.
    held_[window] = ++next_;
    return next_;
}

std::optional<std::uint64_t> HeldWindows::generation(unsigned long window) const {
    std::lock_guard lock(mutex_);
    const auto found = held_.find(window);
    if (found == held_.end()) return std::nullopt;
    return found->second;
}

bool HeldWindows::release_if_current(unsigned long window, std::uint64_t generation,
                                     const std::function<void()>& let_go) {
    // The lock stays held through let_go, which therefore must not call back into this object. A
    // callback that takes another lock also fixes the order: nobody may hold that lock while
    // calling in here.
    std::lock_guard lock(mutex_);
    const auto found = held_.find(window);
    if (found == held_.end() || found->second != generation) return false;
    held_.erase(found);
    if (let_go) let_go();
    return true;
}

}  // namespace daw::remote
