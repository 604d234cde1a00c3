#include "core/png.hpp"

#include <csetjmp>
#include <png.h>

namespace daw::core {

namespace {

void append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// libpng reports through longjmp: the text is kept for the caller instead of printed.
void keep_error(png_structp png, png_const_charp text) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = text;
    png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

}  // namespace

std::expected<std::string, std::string> encode_rgb_png(std::uint32_t width, std::uint32_t height,
                                                       std::span<const std::uint8_t> rgb, int compression) {
    if (width == 0 || height == 0 || rgb.size() != std::size_t(width) * height * 3)
        return std::unexpected(std::string("empty or inconsistent image"));
    std::string error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, keep_error, ignore_warning);
    if (!png) return std::unexpected(std::string("out of memory"));
    png_infop info = png_create_info_struct(png);
    std::string out;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::unexpected(error.empty() ? std::string("encoding failed") : error);
    }
    png_set_write_fn(png, &out, append, nullptr);
    png_set_compression_level(png, compression);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t stride = std::size_t(width) * 3;
    for (std::uint32_t y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb.data() + std::size_t(y) * stride));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace daw::core
