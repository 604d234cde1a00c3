#include "shell/artwork.hpp"

#include <gtest/gtest.h>

#include "shell/painting.hpp"
#include "shell/start_model.hpp"

namespace daw::shell {
namespace {

TEST(Artwork, TheAnimationHas122PaletteFramesOf480By360) {
    const std::string_view container = chase_container();
    for (int i = 0; i < kChaseFrames; ++i) {
        const auto frame = chase_frame(container, i);
        ASSERT_TRUE(frame) << i;
        EXPECT_EQ(static_cast<unsigned char>((*frame)[25]), 3) << "frame " << i << " is not in palette colour";
        const auto image = decode_png(*frame);
        ASSERT_TRUE(image) << i;
        EXPECT_EQ(image->width, 480);
        EXPECT_EQ(image->height, 360);
    }
    EXPECT_EQ(chase_frame(container, kChaseFrames), std::nullopt);
    EXPECT_EQ(chase_frame(container, -1), std::nullopt);
    // A container cut short in its last frame has no such frame.
    const std::string_view cut = container.substr(0, container.size() - 10);
    EXPECT_EQ(chase_frame(cut, kChaseFrames - 1), std::nullopt);
    EXPECT_TRUE(chase_frame(cut, kChaseFrames - 2));
    // The frames differ: it moves.
    EXPECT_NE(chase_frame_image(0).pixels, chase_frame_image(30).pixels);
}

TEST(Artwork, LogoAndStartPictureAreBundledAtTheirSizes) {
    const RgbaImage& logo = logo_picture();
    EXPECT_EQ(logo.width, 512);
    EXPECT_EQ(logo.height, 512);
    EXPECT_EQ(&logo_picture(), &logo);  // decoded once
    EXPECT_EQ(logo_image(512), logo.pixels);
    const RgbaImage& start = start_picture();
    EXPECT_EQ(start.width, 399);
    EXPECT_EQ(start.height, 640);
    bool clear = false, opaque = false;
    for (std::size_t i = 3; i < start.pixels.size(); i += 4) {
        clear = clear || start.pixels[i] == 0;
        opaque = opaque || start.pixels[i] == 255;
    }
    EXPECT_TRUE(clear && opaque) << "the start picture has alpha";
}

TEST(Artwork, LanczosKeepsFlatColoursAndScalesTheLogo) {
    RgbaImage flat{40, 30, {}};
    for (int i = 0; i < 40 * 30; ++i) flat.pixels.insert(flat.pixels.end(), {200, 100, 50, 255});
    const RgbaImage small = resample_lanczos3(flat, 13, 7);
    ASSERT_EQ(small.pixels.size(), 13u * 7 * 4);
    for (std::size_t i = 0; i < small.pixels.size(); i += 4)
        EXPECT_EQ((std::vector<std::uint8_t>(small.pixels.begin() + long(i), small.pixels.begin() + long(i) + 4)),
                  (std::vector<std::uint8_t>{200, 100, 50, 255}));
    const auto logo = logo_image(48);
    ASSERT_EQ(logo.size(), 48u * 48 * 4);
    EXPECT_EQ(logo[3], 0);                       // outside the rounded square
    EXPECT_EQ(logo[(24 * 48 + 24) * 4 + 3], 255);  // the middle is opaque
}

TEST(Artwork, StartPictureSizeAndTheOpeningHint) {
    struct Case {
        float available;
        StartPictureSize size;
    };
    for (const Case& c : {Case{500, {399.0f * 150 / 640, 150}}, {1100, {399, 640}}, {3000, {399, 640}}, {700, {399.0f * 270 / 640, 270}}})
        EXPECT_EQ(start_picture_size(399, 640, c.available), c.size) << c.available;
    EXPECT_FALSE(opening_hint_shown(2, 6.0));
    EXPECT_TRUE(opening_hint_shown(2, 6.01));
    EXPECT_FALSE(opening_hint_shown(1, 30));
    EXPECT_FALSE(opening_hint_shown(3, 30));
}

}  // namespace
}  // namespace daw::shell
