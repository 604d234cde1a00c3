/*
 * Checks that common_stem_names returns the names found in all three maps, in a fixed order of its
 * own.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "reference/stem_names.hpp"

namespace {

using daw::reference::common_stem_names;
using Stems = std::map<std::string, int>;

// Only the keys matter to these tests, so each value is 0.
Stems stems(std::initializer_list<const char*> names) {
    Stems out;
    for (const char* name : names) out[name] = 0;
    return out;
}

TEST(StemNames, StemsHeldByAllThreeMapsInTheListOrder) {
    // The map sorts its keys alphabetically, so the expected order can only come from the
    // function.
    const Stems all = stems({"other", "piano", "guitar", "bass", "drums", "vocals"});
    EXPECT_EQ(common_stem_names(all, all, all),
              (std::vector<std::string>{"vocals", "drums", "bass", "guitar", "piano", "other"}));
    EXPECT_EQ(common_stem_names(all, stems({"bass", "vocals", "other"}), all),
              (std::vector<std::string>{"vocals", "bass", "other"}));
    // Names match by exact case: "Vocals" does not meet "vocals".
    EXPECT_EQ(common_stem_names(stems({"Vocals", "synth", "drums"}), all, stems({"Vocals", "synth", "drums"})),
              std::vector<std::string>{"drums"});
    EXPECT_TRUE(common_stem_names(stems({"vocals"}), stems({"drums"}), all).empty());
}

}  // namespace
