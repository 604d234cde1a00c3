/*
 * Checks that an instrument's saved state is complete, portable and applied whole or not at all.
 * The tests save bytes from one instance and load them into another of the same or a different
 * kind, or build blobs directly with the daw::dsp writers, then compare parameter values or a
 * second save. Byte equality of two saves stands for "nothing changed", so these tests also depend
 * on saving being repeatable.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clap_test_host.hpp"
#include "dsp/state_blob.hpp"

namespace orvo_instruments::testing {
namespace {

using daw::dsp::StateParam;

TEST(InstrumentsState, SaveLoadSaveGivesIdenticalBytes) {
    Bundle bundle;
    for (const char* id : {"com.plovatek.synth", "com.plovatek.patch", "com.plovatek.drums"}) {
        Plugin first(bundle, id);
        first.set(1, -7.25);  // Volume on the patch, a wave or kick tune elsewhere: clamped either way
        first.set(2, 0.125);
        const std::vector<std::uint8_t> saved = first.save();
        Plugin second(bundle, id);
        ASSERT_TRUE(second.load(saved)) << id;
        EXPECT_EQ(second.save(), saved) << id;
        // Comparing bytes alone would also pass if both instances had dropped the value, so it is
        // read back as well.
        EXPECT_EQ(second.value(2), first.value(2));
        // An active instance saves the same.
        ASSERT_TRUE(second.activate(48000, 256));
        second.play(256, {note_on(0, 60, 1.0)});
        EXPECT_EQ(second.save(), saved) << id;
    }
}

TEST(InstrumentsState, PatchStateCarriesItsTextAndReactivationUsesIt) {
    Bundle bundle;
    Plugin fresh(bundle, "com.plovatek.patch");
    const auto state = daw::dsp::read_instrument_state(fresh.save());
    ASSERT_TRUE(state.has_value());
    ASSERT_TRUE(state->patch_text.has_value());
    EXPECT_EQ(state->patch_text->size(), 237u);
    EXPECT_EQ(state->params.size(), 9u);

    const std::string text = "out = 0.25";
    Plugin patch(bundle, "com.plovatek.patch");
    // The state is loaded before activation, so the constant 0.25 in the block below shows that
    // activating builds the program from the loaded text and not from the default one.
    ASSERT_TRUE(patch.load(daw::dsp::write_instrument_state(std::vector<StateParam>{{1, 0.0}}, text)));
    ASSERT_TRUE(patch.activate(48000, 64));
    const Block b = patch.play(64, {note_on(0, 60, 1.0)});
    EXPECT_FLOAT_EQ(b.left[10], 0.25f);
    EXPECT_EQ(daw::dsp::read_instrument_state(patch.save())->patch_text, text);

    // A text that does not compile changes nothing.
    const auto before = patch.save();
    // The blob also carries a valid -20.0 for parameter 1. The equal save below shows that the bad
    // text stops that value too, not just the program.
    EXPECT_FALSE(patch.load(daw::dsp::write_instrument_state(std::vector<StateParam>{{1, -20.0}}, "out = (")));
    EXPECT_EQ(patch.save(), before);
    EXPECT_EQ(patch.logs.back(), "3: the patch does not compile");
}

TEST(InstrumentsState, BlobsOfOtherKindsApplyByParameterNumber) {
    Bundle bundle;
    Plugin drums(bundle, "com.plovatek.drums");
    drums.set(11, 800);  // Side Stick Tune
    Plugin synth(bundle, "com.plovatek.synth");
    // Parameters are matched by number alone: what the drums call 11 lands in the synthesizer's
    // 11, whatever either means by it.
    ASSERT_TRUE(synth.load(drums.save()));
    EXPECT_EQ(synth.value(11), 800.0);  // the synthesizer's Cutoff
    EXPECT_EQ(synth.value(1), 3.0);     // Kick Tune 52 limited to the wave range

    // A patch text block is ignored by the synthesizer; ids beyond its table are ignored.
    ASSERT_TRUE(synth.load(daw::dsp::write_instrument_state(std::vector<StateParam>{{40, 1.0}, {27, 3.6}}, "out = 1")));
    // 3.6 comes back as 4.0: a loaded value is rounded to a whole step for this parameter.
    EXPECT_EQ(synth.value(27), 4.0);
    // No pairs at all: accepted, nothing changes.
    const auto before = synth.save();
    ASSERT_TRUE(synth.load(daw::dsp::write_instrument_state({}, std::nullopt)));
    EXPECT_EQ(synth.save(), before);
}

TEST(InstrumentsState, RefusedBlobsChangeNothing) {
    Bundle bundle;
    // A state in another format, well formed in itself, so the refusals below come from the
    // instrument's kind and not from damaged bytes.
    const auto nexus = daw::dsp::write_nexus_state(std::vector<StateParam>{{1, 1.0}}, "/presets/a.fxp", "/library");
    ASSERT_TRUE(nexus.has_value());
    for (const char* id : {"com.plovatek.patch", "com.plovatek.drums"}) {
        Plugin p(bundle, id);
        const auto before = p.save();
        EXPECT_FALSE(p.load(*nexus));
        EXPECT_EQ(p.logs.back(), "3: Nexus state requires Plovatek Synth");
        EXPECT_EQ(p.save(), before);
    }
    Plugin synth(bundle, "com.plovatek.synth");
    const auto before = synth.save();
    // One blob is just three bytes long, the other begins with foreign letters; each refusal adds
    // one log line, hence the count of two.
    EXPECT_FALSE(synth.load({'P', 'V', 'I'}));
    EXPECT_FALSE(synth.load({'X', 'Y', 'Z', 'W', 0, 0, 0, 0}));
    EXPECT_EQ(synth.logs.size(), 2u);
    EXPECT_EQ(synth.save(), before);
}

}  // namespace
}  // namespace orvo_instruments::testing
