#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/pitch_track.hpp"
#include "clap_test_host.hpp"
#include "dsp/state_blob.hpp"
#include "testsupport/nexus_fixtures.hpp"
#include "testsupport/temp_folder.hpp"

namespace orvo_instruments::testing {
namespace {

namespace fs = std::filesystem;
namespace nx = daw::nexus::fixtures;

double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from));
}

double median_pitch(const std::vector<float>& x) {
    auto analysis = daw::analysis::track_pitch(x, 44100, daw::analysis::PitchOptions{});
    EXPECT_TRUE(analysis.has_value());
    std::vector<double> hz;
    for (const auto& frame : analysis->frames)
        if (frame.hz) hz.push_back(*frame.hz);
    std::sort(hz.begin(), hz.end());
    return hz.empty() ? 0.0 : hz[hz.size() / 2];
}

// A sample library of two files and a layered preset over them: layer 0 plays "Lib/Low", whose
// zones are a 441 Hz sine rooted at key 60 (keys 0..60) and a 220.5 Hz sine rooted at 72 (keys
// 61..95); layer 3 plays "Lib/High", a 551.25 Hz sine rooted at 100 (keys 96..127).
class NexusPlayer : public ::testing::Test {
protected:
    daw::testsupport::TempFolder temp_{"orvo_nexus_player"};
    void SetUp() override {
        nx::write_bytes(root_ / "Samples/Lib/Low.nxs",
                        nx::nxs_file({{nx::sine_periods(100, 40), 60, 0, 60}, {nx::sine_periods(200, 20), 72, 61, 95}}));
        nx::write_bytes(root_ / "Samples/Lib/High.nxs", nx::nxs_file({{nx::sine_periods(80, 50), 100, 96, 127}}));
        preset_ = root_ / "Layered.fxp";
        nx::write_bytes(preset_, nx::fxp_file(nx::preset_2700({{0, "Lib/Low"}, {3, "Lib/High"}})));
    }

    std::vector<std::uint8_t> selection_state() const {
        auto state = daw::dsp::write_nexus_state({}, preset_.string(), root_.string());
        EXPECT_TRUE(state.has_value());
        return state.value_or(std::vector<std::uint8_t>{});
    }

    fs::path root_ = temp_.path, preset_;
};

TEST_F(NexusPlayer, LayeredPresetPlaysEachKeyFromItsZone) {
    Bundle bundle;
    // Full velocity: sample amplitude 0.5 through the layer's level law and the soft clip at unity
    // drive, the voice's centre pan and the master level (both 4 * (64/127)^2 in the fixture), then
    // the default master limiter of these presets below its threshold: its input and output gains.
    const double law = 4.0 * (64.0 / 127) * (64.0 / 127);
    const double threshold = 0.9 * 0.99 + 0.01;
    const double limiter = (45.0 / 127) * (45.0 / 127) * 8 * (1 / threshold - 0.1);
    const double full = 0.5 * 32767 / 32768 * law * law * 0.997282 * limiter / std::sqrt(2.0);
    const struct {
        std::int16_t key;
        double velocity;
        double hz;
        double level;  // velocity scales the level linearly in the fixture's amplifier
    } cases[] = {
        {60, 1.0, 441.0, 1.0},
        {48, 1.0, 220.5, 1.0},                                 // zone 1 an octave down
        {72, 1.0, 220.5, 1.0},                                 // zone 2 at its root
        {67, 0.5, 220.5 * std::exp2(-5.0 / 12.0), 64.0 / 127},  // zone 2, half velocity
        {95, 1.0, 220.5 * std::exp2(23.0 / 12.0), 1.0},  // the last key of zone 2
        {96, 1.0, 551.25 * std::exp2(-4.0 / 12.0), 1.0},  // the first key of the second layer
        {100, 1.0, 551.25, 1.0},                               // only the second layer covers it
        {103, 0.25, 551.25 * std::exp2(3.0 / 12.0), 32.0 / 127},
    };
    for (const auto& c : cases) {
        Plugin synth(bundle, "com.plovatek.synth");
        ASSERT_TRUE(synth.load(selection_state())) << (synth.logs.empty() ? "" : synth.logs.back());
        ASSERT_TRUE(synth.activate(44100, 512));
        const Block b = synth.play(22050, {note_on(0, c.key, c.velocity)});
        EXPECT_NEAR(median_pitch(b.left), c.hz, c.hz * 0.005) << c.key;
        EXPECT_NEAR(rms(b.left, 4410, 22050), full * c.level, full * c.level * 0.01) << c.key;
        EXPECT_NEAR(rms(b.right, 4410, 22050), full * c.level, full * c.level * 0.01) << c.key;
    }
    // The two layers add: one note on each, below the limiter's threshold together.
    Plugin both(bundle, "com.plovatek.synth");
    ASSERT_TRUE(both.load(selection_state()));
    ASSERT_TRUE(both.activate(44100, 512));
    const Block chord = both.play(22050, {note_on(0, 95, 0.5), note_on(0, 96, 0.5)});
    const double half = full * 64 / 127;
    EXPECT_NEAR(rms(chord.left, 4410, 22050), half * std::sqrt(2.0), half * 0.02);
}

TEST_F(NexusPlayer, StateRoundTripsAndPlaysAfterReload) {
    Bundle bundle;
    Plugin first(bundle, "com.plovatek.synth");
    ASSERT_TRUE(first.load(selection_state()));
    const std::vector<std::uint8_t> saved = first.save();
    Plugin second(bundle, "com.plovatek.synth");
    ASSERT_TRUE(second.load(saved));
    EXPECT_EQ(second.save(), saved);
    ASSERT_TRUE(second.activate(44100, 256));
    const Block b = second.play(8820, {note_on(0, 60, 1.0)});
    EXPECT_GT(rms(b.left, 4410, 8820), 0.1);
    EXPECT_EQ(second.save(), saved);

    // The player only runs at 44100 Hz; the selection stays and the synth keeps its own voice.
    Plugin other_rate(bundle, "com.plovatek.synth");
    ASSERT_TRUE(other_rate.load(saved));
    EXPECT_FALSE(other_rate.activate(48000, 256));
    EXPECT_EQ(other_rate.save(), saved);
}

TEST_F(NexusPlayer, BlocksNeitherAllocateNorFree) {
    Bundle bundle;
    Plugin synth(bundle, "com.plovatek.synth");
    ASSERT_TRUE(synth.load(selection_state()));
    ASSERT_TRUE(synth.activate(44100, 256));
    const std::vector<Event> events{note_on(0, 60, 1.0), note_on(10, 100, 0.5), midi(30, 0xB0, 64, 127),
                                    note_off(50, 60), midi(60, 0xB0, 64, 0), note_off(200, -1)};
    const AllocationCount counted = count_process_allocations(synth, events, 8);
    EXPECT_EQ(counted.allocations, 0u);
    EXPECT_EQ(counted.frees, 0u);
}

}  // namespace
}  // namespace orvo_instruments::testing
