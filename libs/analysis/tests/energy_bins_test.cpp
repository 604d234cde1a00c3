/*
 * Checks that energy bins start zeroed, keep their given start and round up to cover the whole
 * length.
 */
#include <gtest/gtest.h>

#include <vector>

#include "analysis/levels.hpp"

namespace daw::analysis {
namespace {

TEST(EnergyBins, FiveMillisecondBinsCoverTheAnnouncedLength) {
    struct Case {
        std::uint32_t rate;
        std::uint64_t count;
        std::uint64_t hop;
        std::size_t bins;
    };
    // At 48000 Hz a hop is 240 samples, so sample 48001 opens bin 201. Rates 99 and 0 still give a
    // hop of 1.
    for (const Case& c : {Case{48000, 48000, 240, 200}, Case{48000, 48001, 240, 201}, Case{48000, 0, 240, 0},
                          Case{44100, 44100, 221, 200}, Case{99, 10, 1, 10}, Case{0, 3, 1, 3}}) {
        const EnergyBins bins = new_energy_bins(c.rate, 7, c.count);
        EXPECT_EQ(bins.hop, c.hop) << c.rate;
        EXPECT_EQ(bins.bins.size(), c.bins) << c.rate << " Hz, " << c.count;
        EXPECT_EQ(bins.start, 7u);
        for (double b : bins.bins) EXPECT_EQ(b, 0.0);
    }
}

}  // namespace
}  // namespace daw::analysis
