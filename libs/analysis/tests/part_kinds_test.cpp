#include <gtest/gtest.h>

#include <vector>

#include "analysis/part_kinds.hpp"

namespace daw::analysis {
namespace {

MixDescription measured(std::vector<double> shares) {
    MixDescription d;
    d.active = {{0.0, 10.0}};
    d.active_sec = 10.0;
    const char* names[] = {"sub", "bass", "low_mid", "mid", "upper_mid", "presence", "air"};
    for (std::size_t i = 0; i < 7; ++i) {
        d.band_share.emplace_back(names[i], shares[i]);
        d.band_hits.push_back({names[i], 0.0, 0.0, std::nullopt});
    }
    d.hits.band = "all";
    return d;
}

TEST(PartKinds, Ramp) {
    EXPECT_EQ(ramp(0.0, 0.1, 0.4), 0.0);
    EXPECT_EQ(ramp(1.0, 0.1, 0.4), 1.0);
    EXPECT_NEAR(ramp(0.25, 0.1, 0.4), 0.5, 1e-12);
}

TEST(PartKinds, SilentAndUnknown) {
    MixDescription quiet = measured({0, 0, 0, 1, 0, 0, 0});
    quiet.active_sec = 0.49;
    quiet.tonality_upper = 1.0;
    const PartKinds silent = guess_part_kinds(quiet);
    EXPECT_EQ(silent.guesses, (std::vector<PartGuess>{{"silent", 1.0}}));
    EXPECT_EQ(silent.reasons, std::vector<std::string>{"nothing sounds"});
    EXPECT_FALSE(silent.tonal);

    // A faint bass leads with a score under 0.05: the guess is unknown, yet its phrases remain
    // and the recording still counts as tonal.
    MixDescription faint = measured({0.2, 0.26, 0, 0, 0, 0.54, 0});
    faint.tonality = 0.5;
    faint.tonality_upper = 0.2;
    const PartKinds unknown = guess_part_kinds(faint);
    EXPECT_EQ(unknown.guesses, (std::vector<PartGuess>{{"unknown", 0.0}}));
    EXPECT_EQ(unknown.reasons, (std::vector<std::string>{"46% of power below 150 Hz", "tonality 0.50"}));
    EXPECT_TRUE(unknown.tonal);
}

TEST(PartKinds, DrumsBassAndLead) {
    MixDescription drums = measured({0.1, 0.1, 0.1, 0.2, 0.2, 0.2, 0.1});
    drums.hits = {"all", 4.0, 0.9, 0.25};
    drums.tonality = 0.05;
    drums.tonality_upper = 0.05;
    drums.decay_db = 30.0;
    for (std::size_t b = 0; b < 7; ++b) drums.band_hits[b].rate = 3.0;
    const PartKinds k = guess_part_kinds(drums);
    EXPECT_EQ(k.guesses[0], (PartGuess{"drums", 1.0}));
    EXPECT_EQ(k.reasons.size(), 3u);  // no cymbals (30% above 3 kHz), no tuned kick
    EXPECT_EQ(k.reasons[0], "hits 4.0/s, repeating every 0.25 s");
    EXPECT_EQ(k.reasons[1], "7 bands hit, falling 30 dB in 250 ms");
    EXPECT_FALSE(k.tonal);
    EXPECT_TRUE(k.rhythmic);

    MixDescription bass = measured({0.3, 0.6, 0.1, 0, 0, 0, 0});
    bass.tonality = 0.5;
    bass.tonality_upper = 0.05;
    bass.steadiness = 0.9;
    const PartKinds b = guess_part_kinds(bass);
    EXPECT_EQ(b.guesses[0], (PartGuess{"bass", 1.0}));
    EXPECT_EQ(b.reasons, (std::vector<std::string>{"90% of power below 150 Hz", "tonality 0.50"}));
    EXPECT_TRUE(b.tonal);  // bass with tonality 0.2 or more

    MixDescription lead = measured({0, 0, 0, 0.2, 0.8, 0, 0});
    lead.tonality = 0.9;
    lead.tonality_upper = 0.9;
    lead.decay_db = 20.0;  // not held: no pad
    lead.pitch_range_hz = std::pair{500.0, 900.0};
    lead.side_to_mid_db = 0.0;
    const PartKinds one = guess_part_kinds(lead);
    EXPECT_EQ(one.guesses[0], (PartGuess{"lead", 1.0}));
    EXPECT_EQ(one.reasons, (std::vector<std::string>{"strong single pitches (tonality 0.90)", "range 500\u2013900 Hz"}));
    lead.notes = {{"C", 0.3}, {"D", 0.3}, {"E", 0.2}, {"G", 0.2}};
    const PartKinds four = guess_part_kinds(lead);
    for (const PartGuess& g : four.guesses) {
        if (g.part == "lead") {
            EXPECT_EQ(g.confidence, 0.7);
        }
    }
}

}  // namespace
}  // namespace daw::analysis
