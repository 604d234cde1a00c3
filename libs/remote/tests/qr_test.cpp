#include <gtest/gtest.h>

#include <string>

#include "remote/qr.hpp"

namespace daw::remote {
namespace {

TEST(QrCode, TheSmallestVersionThatHoldsTheText) {
    for (const auto& [length, side] : std::vector<std::pair<std::size_t, std::uint32_t>>{
             {0, 21}, {14, 21}, {15, 25}, {30, 29}, {180, 53}, {181, 57}, {213, 57}}) {
        auto code = qr_encode(std::string(length, 'a'));
        ASSERT_TRUE(code) << length;
        EXPECT_EQ(code->side, side) << length;
        EXPECT_EQ(code->modules.size(), std::size_t{side} * side);
    }
    EXPECT_FALSE(qr_encode(std::string(214, 'a')));
}

TEST(QrCode, FixedPatternsAndTheSameModulesForTheSameText) {
    const std::string address = "http://192.168.1.20:8080/#0042";
    auto code = qr_encode(address);
    ASSERT_TRUE(code);
    // Finder corners: a dark 7 × 7 ring with a light ring inside and a dark 3 × 3 core.
    for (auto [ox, oy] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {code->side - 7, 0}, {0, code->side - 7}}) {
        EXPECT_TRUE(code->dark(ox, oy));
        EXPECT_FALSE(code->dark(ox + 1, oy + 1));
        EXPECT_TRUE(code->dark(ox + 3, oy + 3));
    }
    for (std::uint32_t i = 8; i < code->side - 8; ++i) EXPECT_EQ(code->dark(i, 6), i % 2 == 0);  // timing
    EXPECT_TRUE(code->dark(8, code->side - 8));  // the dark module
    EXPECT_EQ(qr_encode(address)->modules, code->modules);
}

}  // namespace
}  // namespace daw::remote
