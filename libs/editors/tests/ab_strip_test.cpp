/*
 * Checks the texts the A/B strip shows for an audition set and which variant it marks as playing.
 * Both tests start from the same three-variant set and compare finished strings, so a change of
 * rounding, sign or wording fails here.
 */
#include <gtest/gtest.h>

#include "editors/ab_strip.hpp"

namespace daw::editors {
namespace {

gui::AbAuditionState three_variants() {
    gui::AbAuditionState set;
    set.variants = {{"mix", 0.0}, {"quiet", -3.5}, {"loud", 2.26}};
    set.loudness = "integrated loudness";
    set.start = 12.0;
    set.end = 20.46;
    return set;
}

TEST(AbStrip, TextsOfTheRangeAndEachVariant) {
    const gui::AbAuditionState set = three_variants();
    // One decimal is shown, so the end at 20.46 reads 20.5. The labels below round 2.26 to +2.3 in
    // the same way, while the hints keep two decimals.
    EXPECT_EQ(ab_range_text(set), "12.0–20.5 s · matched by integrated loudness");
    struct Case {
        std::size_t index;
        const char* label;
        const char* hint;
    } cases[] = {
        {0, "1 mix +0.0 dB", "Play this variant (Alt+1); its level is changed by +0.00 dB to match the first"},
        {1, "2 quiet -3.5 dB", "Play this variant (Alt+2); its level is changed by -3.50 dB to match the first"},
        {2, "3 loud +2.3 dB", "Play this variant (Alt+3); its level is changed by +2.26 dB to match the first"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ab_variant_label(c.index, set.variants[c.index]), c.label);
        EXPECT_EQ(ab_variant_hint(c.index, set.variants[c.index]), c.hint);
    }
    // Beyond the ninth variant the number goes on; only the keys stop at Alt+9.
    EXPECT_EQ(ab_variant_label(11, {"twelfth", 1.0}), "12 twelfth +1.0 dB");
}

TEST(AbStrip, OnlyThePlayingVariantIsLitAndThePositionCountsFromTheSetsStart) {
    gui::AbAuditionState set = three_variants();
    set.current = 1;
    EXPECT_FALSE(ab_variant_playing(set, 1));  // held by the player but stopped
    set.playing = true;
    set.seconds = 2.3;
    EXPECT_TRUE(ab_variant_playing(set, 1));
    EXPECT_FALSE(ab_variant_playing(set, 0));
    // The set starts at 12.0 s and 2.3 s have played: 12.0 + 2.3 = 14.3.
    EXPECT_EQ(ab_position_text(set), "14.3 s");
    // Without a current variant nothing is lit, although playing is still true.
    set.current.reset();
    EXPECT_FALSE(ab_variant_playing(set, 0));
}

}  // namespace
}  // namespace daw::editors
