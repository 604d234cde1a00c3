/*
 * Checks the legacy audio block decoder against streams built bit by bit, so that every expected
 * sample can be worked out by hand. BitWriter lays bits down behind a flags byte,
 * decode_legacy_block turns the block and a frame count into samples or an error, and error_of
 * reduces the outcome to a text that the refusal tests compare. Together the cases pin down the
 * predictor, the adaptive width codes and the limits on frame count and block length.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nexus/legacy_audio.hpp"

namespace daw::nexus {
namespace {

// Bits written least significant first, as the decoder reads them.
struct BitWriter {
    std::vector<std::uint8_t> bytes;
    std::size_t count = 0;
    explicit BitWriter(std::uint8_t flags) : bytes{flags} {}
    // A new byte is opened whenever count is a multiple of 8. As count starts at 0, the first put
    // opens a byte of its own and leaves the flags byte alone, so count holds payload bits only.
    void put(std::uint64_t value, unsigned width) {
        for (unsigned i = 0; i < width; ++i, ++count) {
            if (count % 8 == 0) bytes.push_back(0);
            bytes.back() |= static_cast<std::uint8_t>(((value >> i) & 1u) << (count % 8));
        }
    }
    void ones(unsigned n) {
        for (unsigned i = 0; i < n; ++i) put(1, 1);
    }
};

// An empty result means the block decoded, so a refusal test fails on the comparison when nothing
// is refused.
std::string error_of(const std::vector<std::uint8_t>& block, std::uint64_t frames) {
    auto r = decode_legacy_block(block, frames);
    return r ? "" : r.error().text;
}

TEST(LegacyAudio, AllZeroBitsDecodeToTriangularNumbers) {
    const std::vector<std::uint8_t> block(1 + 40, 0);
    auto r = decode_legacy_block(block, 100);
    ASSERT_TRUE(r.has_value()) << r.error().text;
    EXPECT_EQ(r->bit_depth, 16u);
    // A zero frame takes 3 bits, two of width code and one of value, after the 8 flag bits. The
    // 100 frames use 300 of the 320 payload bits, so spare bits at the end are accepted.
    EXPECT_EQ(r->bits_used, 8u + 300u);
    for (std::int32_t n = 1; n <= 100; ++n) {
        // A value bit of 0 means a step of +1, which is added to a slope that is in turn added to
        // the value: slopes 1, 2, 3 give samples 1, 3, 6. The last sample, 5050, still fits 16
        // bits.
        EXPECT_EQ(r->samples[n - 1], static_cast<std::int16_t>(n * (n + 1) / 2)) << n;
    }
    const std::vector<float> f = legacy_samples_to_float(*r);
    EXPECT_EQ(f[2], 6.0f * 3.0517578e-05f);
}

TEST(LegacyAudio, TwentyFourBitFramesCarryFourLowBits) {
    BitWriter w(1);
    w.put(0, 2);   // q = 0, b = 0: width 1
    w.put(1, 1);   // top bit set: v = -1
    w.put(0xA, 4); // low bits
    w.put(0, 2);
    w.put(0, 1);   // v = +1
    w.put(0x3, 4);
    auto r = decode_legacy_block(w.bytes, 2);
    ASSERT_TRUE(r.has_value()) << r.error().text;
    EXPECT_EQ(r->bit_depth, 24u);
    // The predicted value moves up four bits to make room for the low ones: -16 + 10 = -6, then
    // -16 + 3 = -13.
    EXPECT_EQ(r->samples[0], -1 * 16 + 0xA);  // value -1
    EXPECT_EQ(r->samples[1], -1 * 16 + 0x3);  // slope 0, value -1
    EXPECT_FLOAT_EQ(legacy_samples_to_float(*r)[0], -6.0f * 1.1920929e-07f);
}

TEST(LegacyAudio, WidthCodesAndTheirLimits) {
    // q = 1 raises the width to 2; a 2-bit field 01 is +3 (top bit added).
    BitWriter up(0);
    up.put(1, 1);
    up.put(0, 1);
    up.put(1, 2);
    auto r = decode_legacy_block(up.bytes, 1);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->samples[0], 3);

    BitWriter negative(0);  // q = 2 lowers the width by 2: k = -1
    negative.ones(2);
    negative.put(0, 1);
    EXPECT_EQ(error_of(negative.bytes, 1), "invalid legacy audio adaptive width");

    BitWriter unary(0);  // 97 ones, then data
    unary.ones(97);
    unary.put(0, 64);
    EXPECT_EQ(error_of(unary.bytes, 1), "invalid legacy audio unary code");

    BitWriter widest(0);  // q = 88 is +30: k = 31
    widest.ones(88);
    widest.put(0, 1);
    // More bits than a width of 31 needs, so the refusal comes from the width and not from running
    // out of data.
    widest.put(0, 40);
    EXPECT_EQ(error_of(widest.bytes, 1), "invalid legacy audio adaptive width");
    BitWriter width30(0);  // q = 85 is +29: k = 30
    width30.ones(85);
    width30.put(0, 1);
    width30.put(0, 30);
    EXPECT_TRUE(decode_legacy_block(width30.bytes, 1).has_value());
}

TEST(LegacyAudio, RefusesBlocksThatCannotHoldTheirFrames) {
    struct Case {
        std::vector<std::uint8_t> block;
        std::uint64_t frames;
        std::string message;
    };
    // The length check counts the shortest possible frame, 2 bits at 16-bit depth: one payload
    // byte can hold 4 frames but not 5. Zero frames really take 3 bits, so 4 of them pass that
    // check and then run out of data.
    for (const Case& c : std::vector<Case>{
             {{}, 1, "empty legacy audio block"},
             {{2, 0}, 1, "unknown legacy audio flags"},
             {{0, 0}, 0, "legacy audio frame count exceeds the supported range"},
             {{0, 0}, 33554433, "legacy audio frame count exceeds the supported range"},
             {{0}, 1, "legacy audio block is too short for the declared frames"},
             {{0, 0}, 5, "legacy audio block is too short for the declared frames"},
             {{0, 0}, 4, "truncated legacy audio"},
             {{1, 0, 0, 0, 0, 0, 0}, 9, "legacy audio block is too short for the declared frames"},
             {{0, 0xFF}, 1, "truncated legacy audio"},
         }) {
        EXPECT_EQ(error_of(c.block, c.frames), c.message) << c.frames;
    }
    // 2^25 frames pass the range check (and then need 8 MiB of bits).
    EXPECT_EQ(error_of({0, 0}, 33554432), "legacy audio block is too short for the declared frames");
    // At 24 bits the shortest frame is 2 + 4 = 6 bits. Six payload bytes are 48 bits, just enough
    // for 8 frames, while the 9 frames in the table above would need 54.
    EXPECT_EQ(error_of(std::vector<std::uint8_t>(7, 1), 8), "truncated legacy audio");
}

}  // namespace
}  // namespace daw::nexus
