#include <gtest/gtest.h>

#include <cmath>

#include "measure/item_compare.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;

TEST(ItemCompare, LevelsAndOctavesPerItemFromTheTapsItOwns) {
    // Bins at 100 Hz (octave 125 Hz), 1000 Hz (1 kHz) and 30000 Hz (above every band).
    const std::vector<double> bins{100.0, 1000.0, 30000.0};
    const std::vector<measure::ComparedItem> items{{"Bass", 1.5, 2.5}, {"Keys", 0, 0}, {"Nothing", 0, 0}};
    const std::vector<std::optional<std::size_t>> owners{0, 0, 1, std::nullopt};
    const std::vector<std::vector<float>> first{{1, 1, 5}, {1, 0}, {2, 2, 2, 99}, {7, 7, 7}};
    const std::vector<std::vector<float>> second{{1, 1, 5}, {0, 0}, {1, 0, 1}, {7, 7, 7}};
    const auto out = measure::compare_items(items, owners, first, second, bins, 2.0);
    ASSERT_EQ(out.size(), 3u);
    // Bass: 8 against 7, the first render scaled by 2.
    ASSERT_TRUE(out[0].level_db);
    EXPECT_NEAR(*out[0].level_db, 10 * std::log10(8 * 2.0 / 7), 1e-12);
    EXPECT_NEAR(*out[0].octaves_db[2], 10 * std::log10(2 * 2.0 / 1) - *out[0].level_db, 1e-12);
    EXPECT_NEAR(*out[0].octaves_db[5], 10 * std::log10(2.0) - *out[0].level_db, 1e-12);
    EXPECT_FALSE(out[0].octaves_db[9]);  // no bin lies in it
    EXPECT_EQ(out[0].first_extra, 1.5);
    EXPECT_EQ(out[0].second_extra, 2.5);
    // Keys: nothing at 1 kHz in the second render, so that band is absent.
    EXPECT_TRUE(out[1].octaves_db[2]);
    EXPECT_FALSE(out[1].octaves_db[5]);
    // An item without taps has nothing.
    EXPECT_FALSE(out[2].level_db);
    for (const auto& band : out[2].octaves_db) EXPECT_FALSE(band);
}

TEST(ItemCompare, NumberedPathsAreSafeAndRefuseWhatExists) {
    script::testing::TempFolder dir;
    std::vector<std::string> names(100, "x");
    names[0] = "Lead: vox?";
    names[1] = " .. ";
    auto paths = measure::numbered_item_paths(dir.path, "ab", names);
    ASSERT_TRUE(paths);
    EXPECT_EQ((*paths)[0], dir.path / "ab" / "01 Lead_ vox_.wav");
    EXPECT_EQ((*paths)[1], dir.path / "ab" / "02 untitled.wav");
    EXPECT_EQ((*paths)[9].filename(), "10 x.wav");
    EXPECT_EQ((*paths)[99].filename(), "100 x.wav");
    std::filesystem::create_directories(dir.path / "ab");
    std::filesystem::create_symlink(dir.path / "gone", dir.path / "ab" / "02 untitled.wav");
    EXPECT_EQ(measure::numbered_item_paths(dir.path, "ab", names).error().message(),
              ((dir.path / "ab" / "02 untitled.wav").string() + " already exists; choose another folder"));
}

}  // namespace
