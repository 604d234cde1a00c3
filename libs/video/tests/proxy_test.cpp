/*
 * Checks the proxy video file by writing short ones with ProxyWriter and reading them back with
 * ProxyReader, both whole and damaged. The byte offsets used here follow its layout: a 64-byte
 * header, the JPEG frames, an index of 12 bytes a frame and a 24-byte trailer. The reader checks
 * header, trailer and index on opening, but a frame's JPEG only when that frame is asked for.
 */
#include <fstream>
#include <gtest/gtest.h>

#include "testsupport/temp_folder.hpp"
#include "video/proxy.hpp"

namespace daw::video {
namespace {

// Red carries the shade, so a frame can be told by its first byte; green and blue are ramps that
// stay below 255, as x < w and y < h.
VideoPicture gradient(std::uint32_t w, std::uint32_t h, std::uint8_t shade) {
    VideoPicture p = black_picture(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = &p.pixels[(std::size_t{y} * w + x) * 4];
            px[0] = shade;
            px[1] = static_cast<std::uint8_t>(x * 255 / w);
            px[2] = static_cast<std::uint8_t>(y * 255 / h);
        }
    return p;
}

std::filesystem::path write_proxy(const std::filesystem::path& path, std::uint32_t frames) {
    auto writer = ProxyWriter::create(path, 64, 48, 30000, 1001);
    EXPECT_TRUE(writer.has_value());
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The shades go 0, 40, 80; the cast would wrap from the eighth frame on, where 7 * 40 =
        // 280 becomes 24.
        auto jpeg = encode_jpeg_picture(gradient(64, 48, static_cast<std::uint8_t>(i * 40)));
        EXPECT_TRUE(jpeg.has_value());
        EXPECT_TRUE(writer->add_frame(*jpeg).has_value());
    }
    auto finished = std::move(*writer).finish();
    EXPECT_TRUE(finished.has_value());
    return path;
}

std::string bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void put(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
// Overwrites eight bytes in place, lowest byte first; the string must already reach at + 8.
void put_u64(std::string& bytes, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

TEST(Proxy, FramesReadBackAtTheirOwnSizeAndTheLastFrameServesLaterTimes) {
    testsupport::TempFolder dir("video-proxy");
    const auto path = write_proxy(dir / "clip.qzvideo", 3);
    auto reader = ProxyReader::open(path);
    ASSERT_TRUE(reader.has_value()) << reader.error().message();
    EXPECT_EQ(reader->frame_count(), 3u);
    EXPECT_EQ(reader->width(), 64u);
    EXPECT_NEAR(reader->frame_rate(), 29.97, 0.001);
    auto last = reader->frame(10000);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ((*last)->width, 64u);
    EXPECT_NEAR((*last)->pixels[0], 80, 6);  // the third frame's shade, through JPEG
    EXPECT_EQ((*last)->pixels[3], 255);
    // Asked again, the cached picture is the same object.
    EXPECT_EQ(*reader->frame(2), *last);

    EXPECT_EQ(proxy_index_at(*reader, 1.0), 2u);  // capped at the last of three
    EXPECT_EQ(frame_index_at(1.0, 30000, 1001, 300), 29u);
    EXPECT_EQ(frame_index_at(-2.0, 30000, 1001, 300), 0u);
    EXPECT_EQ(frame_index_at(std::numeric_limits<double>::quiet_NaN(), 30, 1, 300), 0u);
    // Converting a double too large for the integer type is undefined, so the limit has to be
    // applied before the conversion.
    EXPECT_EQ(frame_index_at(1e300, 30, 1, 300), 299u);
}

TEST(Proxy, WriterRefusesBadSizesAndEmptyFilesAndLeavesNothing) {
    testsupport::TempFolder dir("video-proxy");
    // 65536 is one more than a JPEG's 16-bit width can hold.
    for (auto [w, h] : {std::pair{0u, 10u}, std::pair{65536u, 10u}, std::pair{10u, 0u}}) {
        auto writer = ProxyWriter::create(dir / "a.qzvideo", w, h, 30, 1);
        ASSERT_FALSE(writer.has_value());
        EXPECT_EQ(writer.error().message(), (dir / "a.qzvideo").string() + ": picture size out of range");
    }
    {
        // The block destroys the writer before the folder is checked, so files it still held would
        // show up there.
        auto writer = ProxyWriter::create(dir / "b.qzvideo", 10, 10, 30, 1);
        ASSERT_TRUE(writer.has_value());
        auto finished = std::move(*writer).finish();
        ASSERT_FALSE(finished.has_value());
        EXPECT_EQ(finished.error().message(), (dir / "b.qzvideo").string() + ": no frames were written");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

TEST(Proxy, DamagedFilesAreRefusedWithTheirReason) {
    testsupport::TempFolder dir("video-proxy");
    const std::string good = bytes_of(write_proxy(dir / "good.qzvideo", 2));
    const std::size_t trailer = good.size() - 24;
    // Two frames make 2 * 12 = 24 bytes of index, just before the 24-byte trailer.
    const std::uint64_t index_offset = good.size() - 24 - 24;

    // This trailer has its end mark but follows the header at once, which leaves no room for an
    // index entry.
    std::string header_only = good.substr(0, 64) + std::string(24, '\0');
    put_u64(header_only, 64, 64);
    put_u64(header_only, 72, 1);
    header_only.replace(80, 8, "QZVINDEX");

    std::string into_header = good;
    // Offset 63 is the header's last byte, one before the first frame can start. The second entry,
    // changed below, points at the index itself, where the frames have already ended.
    put_u64(into_header, index_offset, 63);
    std::string past_index = good;
    put_u64(past_index, index_offset + 12, index_offset);

    std::string zero_rate = good;
    // Index and trailer stay whole, so only a check of the header can refuse this file.
    zero_rate[20] = zero_rate[21] = zero_rate[22] = zero_rate[23] = 0;

    struct Case {
        std::string bytes;
        std::string reason;
    };
    // 87 bytes are one short of header and trailer, 64 + 24, and are refused like a wrong opening
    // mark; header_only has exactly 88 and gets as far as the index check.
    for (const Case& c : std::vector<Case>{
             {good.substr(0, 87), "not a Sonavel video"},
             {"QZVIDEO2" + good.substr(8), "not a Sonavel video"},
             {zero_rate, "damaged header"},
             {header_only, "unfinished or damaged (no index)"},
             {good.substr(0, trailer), "unfinished or damaged (no index)"},
             {into_header, "damaged index"},
             {past_index, "damaged index"},
         }) {
        put(dir / "bad.qzvideo", c.bytes);
        auto reader = ProxyReader::open(dir / "bad.qzvideo");
        ASSERT_FALSE(reader.has_value()) << c.reason;
        EXPECT_EQ(reader.error().message(), (dir / "bad.qzvideo").string() + ": " + c.reason);
    }

    // A frame whose bytes are not a JPEG fails that frame only.
    std::string garbage_frame = good;
    // The first frame follows the header directly, so this spoils the start of its JPEG while the
    // index stays valid, and opening still succeeds.
    for (std::size_t i = 64; i < 80; ++i) garbage_frame[i] = 'x';
    put(dir / "frame.qzvideo", garbage_frame);
    auto reader = ProxyReader::open(dir / "frame.qzvideo");
    ASSERT_TRUE(reader.has_value());
    auto first = reader->frame(0);
    ASSERT_FALSE(first.has_value());
    EXPECT_TRUE(first.error().message().starts_with((dir / "frame.qzvideo").string() + ": damaged frame"));
    EXPECT_TRUE(reader->frame(1).has_value());
}

}  // namespace
}  // namespace daw::video
