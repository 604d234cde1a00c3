/*
 * Checks four helpers that turn analysis results into short texts, lists and JSON, feeding each
 * one small literal inputs and comparing the whole result. The tests share no state, so they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "measure/assistant_lists.hpp"

namespace {

using namespace daw;
using nlohmann::json;

TEST(AssistantLists, AuditionLinesNameTheirSourcesBeforeTheProfile) {
    analysis::SoundProfile silent;
    silent.silent = true;
    const std::vector<std::string> sources{"kick", "snare"};
    EXPECT_EQ(measure::audition_line(sources, silent), "kick+snare: silent");

    std::vector<measure::AuditionSound> sounds(2);
    sounds[0].keys = {60, 64, 67};
    sounds[0].profile = silent;
    sounds[1].keys = {61};
    sounds[1].profile = silent;
    // Key numbers become note names with 60 as C4 and 61 as C#4, joined by a plus sign in the
    // order given.
    EXPECT_EQ(measure::audition_lines(sounds), (std::vector<std::string>{"C4+E4+G4: silent", "C#4: silent"}));
}

TEST(AssistantLists, DescriptionWordsAreTheFirstFour) {
    const std::vector<std::pair<std::string, double>> six{{"C", 1.0}, {"E", 0.9}, {"G", 0.8},
                                                          {"A", 0.7}, {"D", 0.6}, {"F", 0.5}};
    // The input is already sorted by falling weight, so this shows a cut after four entries, not a
    // sort.
    EXPECT_EQ(measure::description_words(six), (std::vector<std::string>{"C", "E", "G", "A"}));
    const std::vector<std::pair<std::string, double>> two{{"C", 1.0}, {"G", 0.2}};
    EXPECT_EQ(measure::description_words(two), (std::vector<std::string>{"C", "G"}));
}

TEST(AssistantLists, BandMeansTakeTheKeysInsideEachBand) {
    struct Case {
        std::vector<double> keys, values;
        double mean;
    };
    const std::vector<std::pair<double, double>> band{{100.0, 200.0}};
    for (const Case& c : std::vector<Case>{
             {{100.0, 150.0, 200.0}, {1.0, 3.0, 5.0}, 2.0},  // 200 lies outside
             {{100.0, 150.0, 160.0}, {1.0, 3.0}, 2.0},       // walked up to the shorter list
             {{NAN, 150.0}, {7.0, 3.0}, 3.0},                 // a NaN key falls in no band
             {{50.0, 250.0}, {1.0, 1.0}, 0.0},                // none inside
         }) {
        // A band holds its lower edge but not its upper: keys 100 and 150 count and 200 does not,
        // so the mean is (1 + 3) / 2 = 2. A band with no keys yields 0, not a division by zero.
        const auto means = measure::band_means(band, c.keys, c.values);
        ASSERT_EQ(means.size(), 1u);
        EXPECT_EQ(means[0], (measure::BandMean{100.0, 200.0, c.mean})) << c.keys[1];
    }
}

TEST(AssistantLists, NumericChangesOfEveryKeyOfTheFirstObject) {
    const json first{{"lufs", -14.2}, {"name", "mix"}, {"peak", 3}, {"lra", 6.0}, {"huge", 1e308}};
    const json second{{"lufs", -16.0}, {"name", "ref"}, {"peak", 1.5}, {"huge", -1e308}};
    const json changes = measure::numeric_changes(first, second);
    // The change is first minus second: -14.2 - (-16.0). In doubles that difference is not exactly
    // 1.8, so this exact comparison also requires a rounded result.
    EXPECT_EQ(changes["lufs"], 1.8);
    EXPECT_EQ(changes["peak"], 1.5);  // an integer counts as a number
    EXPECT_TRUE(changes["name"].is_null());
    EXPECT_TRUE(changes["lra"].is_null());   // missing from the second object
    EXPECT_TRUE(changes["huge"].is_null());  // not finite
    EXPECT_EQ(changes.size(), first.size());
}

}  // namespace
