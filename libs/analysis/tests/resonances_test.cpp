#include "analysis/resonances.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace daw::analysis {
namespace {

// Feeds whole blocks of a sum of sines, as the render tap does.
ResonanceAnalyser analyse(std::uint32_t rate, std::size_t blocks, std::vector<std::pair<double, double>> sines) {
    ResonanceAnalyser a = new_resonance_analyser(rate);
    std::size_t n = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        for (std::size_t i = 0; i < kResonanceBlock; ++i, ++n) {
            double v = 0.0;
            for (auto [hz, amp] : sines) v += amp * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate);
            a.input.push_back(static_cast<float>(v));
        }
        process_resonance_block(a);
        a.input.clear();
    }
    return a;
}

TEST(Resonances, SteadyToneIsNamedByItsNote) {
    ResonanceAnalyser a = analyse(48000, 5, {{440.0, 0.5}});
    EXPECT_EQ(a.counted_blocks, 5u);
    std::vector<Resonance> found = find_resonances(a, 6.0, 0.5);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].note, "A4");
    EXPECT_NEAR(found[0].frequency, 440.0, 48000.0 / 16384.0);
    EXPECT_DOUBLE_EQ(found[0].persistence, 1.0);
    EXPECT_NEAR(found[0].cents, 0.0, 12.0);
    EXPECT_GT(found[0].prominence, 6.0);
    EXPECT_GT(found[0].width, 0.0);
}

TEST(Resonances, NeedFourCountedBlocks) {
    EXPECT_TRUE(find_resonances(analyse(48000, 3, {{440.0, 0.5}}), 6.0, 0.5).empty());
    ResonanceAnalyser silent = analyse(48000, 6, {});
    EXPECT_EQ(silent.counted_blocks, 0u);
    EXPECT_TRUE(find_resonances(silent, 6.0, 0.5).empty());
}

TEST(Resonances, OfTwoWithinASemitoneTheMoreProminentStays) {
    // 70 cents apart: the quieter one is dropped.
    std::vector<Resonance> found =
        find_resonances(analyse(48000, 5, {{1000.0, 0.05}, {1000.0 * std::pow(2.0, 0.7 / 12.0), 0.5}}), 6.0, 0.5);
    ASSERT_FALSE(found.empty());
    EXPECT_NEAR(found[0].frequency, 1041.3, 3.0);
    for (std::size_t i = 1; i < found.size(); ++i) EXPECT_GT(std::abs(std::log2(found[i].frequency / 1041.3)), 1.0 / 12.0);
}

TEST(Resonances, NotesAcrossOctaves) {
    std::vector<Resonance> found = find_resonances(analyse(48000, 4, {{65.41, 0.3}, {277.18, 0.3}}), 6.0, 0.5);
    std::vector<std::string> notes;
    for (const Resonance& r : found) notes.push_back(r.note);
    EXPECT_NE(std::find(notes.begin(), notes.end(), "C2"), notes.end());
    EXPECT_NE(std::find(notes.begin(), notes.end(), "C#4"), notes.end());
}

TEST(SpectralBaseline, FlatLevelsGiveAFlatBaseline) {
    std::vector<double> flat(1000, -30.0);
    for (double b : spectral_baseline(flat, 2.93)) EXPECT_DOUBLE_EQ(b, -30.0);
    // A peak sits above its own baseline: the bin itself is left out of its surroundings.
    flat[500] = 0.0;
    std::vector<double> base = spectral_baseline(flat, 2.93);
    EXPECT_DOUBLE_EQ(base[500], -30.0);
    EXPECT_TRUE(spectral_baseline({}, 2.93).empty());
}

}  // namespace
}  // namespace daw::analysis
