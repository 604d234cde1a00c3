/*
 * Converts between RGBA pixels and PNG bytes and reads the GL back buffer into the same image
 * type. Encoding drops alpha and hands the RGB bytes to the core encoder, while decoding drives
 * libpng directly and brings the formats it reads to 8-bit RGBA. Failures come back as texts,
 * except that read_framebuffer gives an empty image for a size that is not positive.
 */
#include "shell/screenshot.hpp"

#include <cstring>
#include <csetjmp>

#include <GL/gl.h>
#include <png.h>

#include "core/atomic_file.hpp"
#include "core/png.hpp"

namespace daw::shell {

namespace {

struct Reader {
    std::string_view bytes;
    std::size_t at = 0;
};

void take(png_structp png, png_bytep data, png_size_t length) {
    auto* in = static_cast<Reader*>(png_get_io_ptr(png));
    // `at` never passes the end, so the subtraction cannot wrap. png_error does not return: it
    // jumps to the setjmp in decode_png, which is why this function holds no object with a
    // destructor.
    if (in->bytes.size() - in->at < length) png_error(png, "truncated PNG");
    std::memcpy(data, in->bytes.data() + in->at, length);
    in->at += length;
}

}  // namespace

std::expected<std::string, std::string> encode_png(const RgbaImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * 4)
        return std::unexpected(std::string("empty or inconsistent image"));
    std::vector<std::uint8_t> rgb(std::size_t(image.width) * std::size_t(image.height) * 3);
    // Copies the first three of each four bytes; the size check above keeps the last read inside
    // the pixels.
    for (std::size_t i = 0, n = rgb.size() / 3; i < n; ++i) std::memcpy(&rgb[i * 3], &image.pixels[i * 4], 3);
    // Fast compression: tests write a picture after every frame.
    return core::encode_rgb_png(std::uint32_t(image.width), std::uint32_t(image.height), rgb, 1);
}

std::expected<RgbaImage, std::string> decode_png(std::string_view bytes) {
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
        return std::unexpected(std::string("not a PNG image"));
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return std::unexpected(std::string("out of memory"));
    png_infop info = png_create_info_struct(png);
    Reader reader{bytes, 0};
    RgbaImage image;
    std::vector<png_bytep> rows;
    // libpng errors after this point land here a second time with a non-zero result. The reader,
    // image and rows are declared before it, so the error return still destroys them. Without an
    // info struct setjmp is not reached.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::unexpected(std::string("unreadable PNG image"));
    }
    png_set_read_fn(png, &reader, take);
    png_read_info(png, info);
    // These steps turn palette, grey, low-bit and 16-bit pictures into four 8-bit channels, with
    // alpha 0xFF where the file has none. png_read_update_info must follow them, as the rows below
    // count on width * 4 bytes.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    image.width = int(png_get_image_width(png, info));
    image.height = int(png_get_image_height(png, info));
    // The limit bounds the allocation: 16384 * 16384 * 4 is 1 GiB at most.
    if (image.width <= 0 || image.height <= 0 || image.width > 16384 || image.height > 16384)
        png_error(png, "image size out of range");
    image.pixels.resize(std::size_t(image.width) * std::size_t(image.height) * 4);
    for (int y = 0; y < image.height; ++y) rows.push_back(image.pixels.data() + std::size_t(y) * std::size_t(image.width) * 4);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

std::expected<void, std::string> write_png(const std::filesystem::path& path, const RgbaImage& image) {
    auto bytes = encode_png(image);
    if (!bytes) return std::unexpected(bytes.error());
    auto written = core::write_file_atomic(path, *bytes);
    if (!written) return std::unexpected(written.error().message());
    return {};
}

RgbaImage read_framebuffer(int width, int height) {
    RgbaImage image;
    if (width <= 0 || height <= 0) return image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * std::size_t(height) * 4);
    // Rows must be packed without padding, as the buffer is exactly width * height * 4 bytes; an
    // alignment of 8 would pad rows of an odd width.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    // GL's rows run bottom to top.
    const std::size_t stride = std::size_t(width) * 4;
    std::vector<std::uint8_t> swap(stride);
    // Swaps rows from both ends inwards: with height 5, rows 0 and 4, then 1 and 3, while row 2
    // stays.
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t* a = image.pixels.data() + std::size_t(y) * stride;
        std::uint8_t* b = image.pixels.data() + std::size_t(height - 1 - y) * stride;
        std::memcpy(swap.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, swap.data(), stride);
    }
    return image;
}

}  // namespace daw::shell
