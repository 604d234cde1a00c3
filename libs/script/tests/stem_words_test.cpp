/*
 * Pins the sentences that compare a stem of the mix with the same stem of a reference, and the
 * verdict on how present a part is in a stretch of time. The sentence tests fill two StemDynamics,
 * pair them with row() and compare the returned text, so a change of wording, order or rounding
 * shows up here. The presence test runs one list of windows through several time ranges.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "script/stem_words.hpp"

namespace daw::script {
namespace {

// Fields not set here keep the defaults of StemDynamics until a test sets them. The duration
// matters to the tests: 5 endings in these 10 s are told as 0.5 times a second.
StemDynamics dynamics(double crest, double spread) {
    StemDynamics d;
    d.crest_db = crest;
    d.spread_db = spread;
    d.duration_sec = 10.0;
    d.hits_per_sec = 2.0;
    return d;
}

StemComparisonRow row(StemDynamics mix, StemDynamics reference) {
    return StemComparisonRow{mix, reference, "Chorus", "Drums", -10.0, -12.0};
}

constexpr DynamicsTolerances kTolerances{2.0, 2.0, 2.0, 1.0, 2.0};

TEST(StemDynamicsWords, EachDifferenceInItsOrder) {
    StemDynamics mix = dynamics(8.0, 5.0), ref = dynamics(12.0, 3.0);
    // Differences are mix minus reference, and the sentences print their size without a sign:
    // attack 4 - 1 gives "3.0 dB stronger", crest 8 - 12 gives "4.0 dB lower".
    mix.attack_db = 4.0, ref.attack_db = 1.0;
    mix.depth_db = -10.0, ref.depth_db = -14.0;
    mix.tail_db = -20.0, ref.tail_db = -25.0;
    EXPECT_EQ(stem_dynamics_sentences(row(mix, ref), kTolerances),
              (std::vector<std::string>{
                  "Drums in Chorus: peaks 4.0 dB lower over its level than the reference's (more compressed or limited)",
                  "Drums in Chorus: its level moves 2.0 dB more than the reference's (5.0 vs 3.0 dB)",
                  "Drums in Chorus: attacks 3.0 dB stronger than the reference's (less compressed)",
                  "Drums in Chorus: gaps 4.0 dB deeper than the reference's (drier)",
                  "Drums in Chorus: what follows its notes and phrases is 5.0 dB louder than the reference's (wetter or "
                  "longer: reverb, delay or release)",
              }));
    // A stem at -25 dB on either side says nothing, however large the differences.
    StemComparisonRow quiet = row(mix, ref);
    quiet.reference_level_db = -25.0;
    EXPECT_TRUE(stem_dynamics_sentences(quiet, kTolerances).empty());
    // A level that is not a number does not silence the stem: all five sentences come back.
    quiet.reference_level_db = std::nan("");
    EXPECT_EQ(stem_dynamics_sentences(quiet, kTolerances).size(), 5u);
}

TEST(StemDynamicsWords, ShallowGapsNameTheirCause) {
    struct Case {
        double mix_attack;
        const char* sentence;
    };
    // Both cases have the same gaps, depth -12 against -10, which reads as 2.0 dB shallower. The
    // attack picks the cause: -2.0 against 1.0 is weaker, while 0.5 against 1.0 is close enough to
    // count as kept.
    for (const Case& c : {
             Case{-2.0, "Drums in Chorus: gaps 2.0 dB shallower than the reference's, with weaker attacks "
                        "(compression fills them)"},
             Case{0.5, "Drums in Chorus: gaps 2.0 dB shallower than the reference's with the attacks kept "
                       "(tails or longer notes fill them)"},
         }) {
        StemDynamics mix = dynamics(10.0, 3.0), ref = dynamics(10.0, 3.0);
        mix.attack_db = c.mix_attack, ref.attack_db = 1.0;
        mix.depth_db = -12.0, ref.depth_db = -10.0;
        const auto words = stem_dynamics_sentences(row(mix, ref), kTolerances);
        // back() on an empty vector is undefined, so the test has to stop here when there are no
        // sentences.
        ASSERT_FALSE(words.empty());
        EXPECT_EQ(words.back(), c.sentence);
    }
}

TEST(StemDynamicsWords, ATailMissingInTheMixIsToldByItsEndings) {
    StemDynamics mix = dynamics(10.0, 3.0), ref = dynamics(10.0, 3.0);
    ref.tail_db = -6.0;
    mix.tail_count = 5;
    ref.tail_count = 30;
    // A difference exactly at its tolerance is told.
    mix.crest_db = 12.0;
    EXPECT_EQ(stem_dynamics_sentences(row(mix, ref), kTolerances),
              (std::vector<std::string>{
                  "Drums in Chorus: peaks 2.0 dB higher over its level than the reference's (less compressed)",
                  "Drums in Chorus: its notes and phrases end clearly 0.5 times a second against the reference's 3.0 "
                  "(tails or legato blur the ends: wetter?)",
              }));
}

TEST(PartPresence, VerdictsOverTheWindowsOfThePart) {
    // A window is a time and a value that may be missing; a missing value counts as a window but
    // not as a measured one.
    const std::vector<PresenceWindow> windows = {
        {0.0, 0.9}, {1.0, 0.3}, {2.0, std::nullopt}, {3.0, 0.1}, {4.0, std::nullopt}, {5.0, 1.0}};
    // The end of the range is left out: the windows at 0, 1, 2 and 3 count and the one at 4 does
    // not, which gives 4 windows with 3 measured.
    auto faint = summarize_part_presence(windows, "Verse", 0.0, 4.0);
    ASSERT_TRUE(faint);
    EXPECT_EQ(faint->verdict, "faint");  // (0.9 + 0.3 + 0.1) / 3 is below 0.6
    EXPECT_EQ(faint->windows, 4u);
    EXPECT_EQ(faint->measured, 3u);
    EXPECT_EQ(summarize_part_presence(windows, "Bridge", 1.0, 2.0)->verdict, "faint");  // exactly 0.3
    EXPECT_EQ(summarize_part_presence(windows, "Outro", 5.0, 6.0)->verdict, "present");
    EXPECT_EQ(summarize_part_presence(windows, "Tag", 3.0, 4.0)->verdict, "absent");
    // A range whose windows hold no value still gives a result, marked as not known. A range
    // without windows, as 6 to 9 below, gives no result.
    auto unknown = summarize_part_presence(windows, "Break", 4.0, 5.0);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->verdict, "unknown");
    EXPECT_FALSE(unknown->known);
    EXPECT_FALSE(summarize_part_presence(windows, "End", 6.0, 9.0));
}

}  // namespace
}  // namespace daw::script
