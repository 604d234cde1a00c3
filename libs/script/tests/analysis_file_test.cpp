#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "script/analysis_file.hpp"

namespace {

using namespace daw::script;

std::vector<std::uint8_t> le_bytes(std::uint64_t v, int size) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}
std::vector<std::uint8_t> double_bytes(double v) { return le_bytes(std::bit_cast<std::uint64_t>(v), 8); }

TEST(AnalysisCursor, StepsTakeTheirWidthOrLeaveThePositionAlone) {
    const std::vector<std::uint8_t> seven(7, 0xAB);
    AnalysisCursor short_cursor(seven);
    EXPECT_EQ(short_cursor.read_u64().error(), "truncated analysis file");
    EXPECT_EQ(short_cursor.read_frequency().error(), "truncated analysis file");
    EXPECT_EQ(short_cursor.remaining(), 7u);
    EXPECT_EQ(short_cursor.read_u32(), 0xABABABABu);
    EXPECT_EQ(short_cursor.read_u32().error(), "truncated analysis file");
    EXPECT_EQ(short_cursor.read_bytes(4).error(), "truncated analysis file");
    ASSERT_TRUE(short_cursor.read_bytes(0));
    EXPECT_EQ(short_cursor.remaining(), 3u);
    auto rest = short_cursor.read_bytes(3);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->data(), seven.data() + 4);  // a view, not a copy
    EXPECT_EQ(short_cursor.remaining(), 0u);

    std::vector<std::uint8_t> numbers = le_bytes(0x0102030405060708ull, 8);
    AnalysisCursor cursor(numbers);
    EXPECT_EQ(cursor.read_u64(), 0x0102030405060708ull);
    EXPECT_EQ(cursor.remaining(), 0u);
}

TEST(AnalysisCursor, Frequencies) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::expected<std::optional<double>, std::string> value;
    };
    const std::string invalid = "invalid frequency in analysis file";
    for (const Case& c : std::vector<Case>{
             {double_bytes(nan), std::nullopt},
             {double_bytes(-nan), std::nullopt},
             {le_bytes(0x7FF0000000000001ull, 8), std::nullopt},  // a signalling NaN pattern
             {double_bytes(440.0), 440.0},
             {double_bytes(std::numeric_limits<double>::denorm_min()), std::numeric_limits<double>::denorm_min()},
             {double_bytes(0.0), std::unexpected(invalid)},
             {double_bytes(-0.0), std::unexpected(invalid)},
             {double_bytes(-1.0), std::unexpected(invalid)},
             {double_bytes(inf), std::unexpected(invalid)},
             {double_bytes(-inf), std::unexpected(invalid)},
         }) {
        AnalysisCursor cursor(c.bytes);
        EXPECT_EQ(cursor.read_frequency(), c.value);
        EXPECT_EQ(cursor.remaining(), 0u);  // taken even when refused
    }
}

TEST(AnalysisFile, CurveFileNamesFollowTheKeyBlock) {
    EXPECT_EQ(fnv1a_64({}), 0xcbf29ce484222325ull);
    const std::vector<std::uint8_t> a{'a'};
    EXPECT_EQ(f0_curve_file_name(a), "f0-af63dc4c8601ec8c.orf0");
    const std::vector<std::uint8_t> key{1, 2, 3, 4}, same{1, 2, 3, 4}, other{1, 2, 3, 5};
    EXPECT_EQ(f0_curve_file_name(key), f0_curve_file_name(same));
    EXPECT_NE(f0_curve_file_name(key), f0_curve_file_name(other));
    // Every name has 24 characters; hashes with leading zero digits keep them.
    for (std::uint8_t b = 0; b < 64; ++b) {
        const std::vector<std::uint8_t> one{b, 7};
        const std::string name = f0_curve_file_name(one);
        EXPECT_EQ(name.size(), 24u) << name;
        EXPECT_EQ(name, name.substr(0, 3) + name.substr(3, 16) + ".orf0");
    }
}

}  // namespace
