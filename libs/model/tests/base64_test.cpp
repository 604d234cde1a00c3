/*
 * Checks base64 encoding of short inputs, a round trip over all 256 byte values, and which
 * malformed texts the decoder takes or refuses.
 */
#include <gtest/gtest.h>

#include "model/base64.hpp"

namespace daw::model {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesAndDecodesStrictly) {
    EXPECT_EQ(base64_encode({}), "");
    EXPECT_EQ(base64_encode(bytes_of("A")), "QQ==");
    EXPECT_EQ(base64_encode(bytes_of("AB")), "QUI=");
    EXPECT_EQ(base64_encode(bytes_of("ABC")), "QUJD");
    const std::vector<std::uint8_t> all = [] {
        std::vector<std::uint8_t> v;
        for (int i = 0; i < 256; ++i) v.push_back(static_cast<std::uint8_t>(255 - i));
        return v;
    }();
    EXPECT_EQ(base64_decode(base64_encode(all)), all);
    for (std::string_view t : {"QQ", "QQ=", "QQ==", "QQ====="}) EXPECT_EQ(base64_decode(t), bytes_of("A")) << t;
    // One character carries six bits, too few for a byte, so decoding succeeds with no bytes; a
    // character outside the alphabet or after padding fails instead.
    EXPECT_EQ(base64_decode("Q"), std::vector<std::uint8_t>{});
    EXPECT_EQ(base64_decode(""), std::vector<std::uint8_t>{});
    for (std::string_view t : {"QU JD", "QQ=A", "QU-D", "QU_D", "QUJD\n"}) EXPECT_FALSE(base64_decode(t)) << t;
}

}  // namespace
}  // namespace daw::model
