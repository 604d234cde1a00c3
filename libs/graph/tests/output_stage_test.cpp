/*
 * Feeds constant signals through process_track for a single track and checks what reaches the main
 * output, the bus, the side chain, the tap and the peak meters. Each test sets the fields of the
 * node first, then calls build, which makes the track state from them, then run. A run clears the
 * output buffers it checks but keeps the track state, so fades and delays carry over from one run
 * to the next until reset_track_state.
 */
#include "graph/output_stage.hpp"

#include <bit>
#include <cmath>

#include <gtest/gtest.h>

#include "testsupport/graph_doubles.hpp"

namespace daw::graph {
namespace {

using namespace daw::graph::doubles;

// One track (index 0) with a bus (index 1) to send into, all buffers of 2048 frames.
struct Stage {
    TrackNode node = plain_track(1);
    std::unique_ptr<TrackState> state;
    RenderScratch scratch = new_render_scratch(2048, 2048);
    // Indexed by track like the side chains below: entry 0 stays empty because nothing feeds the
    // track itself, and entry 1 is the bus.
    std::vector<StereoBuffer> buses{StereoBuffer{}, StereoBuffer::zeros(2048)};
    std::vector<std::vector<StereoBuffer>> sidechains{{}, {StereoBuffer::zeros(2048)}};
    std::vector<float> out_left = std::vector<float>(2048), out_right = std::vector<float>(2048);
    SharedTrackPeakMeters meters;
    RecordingTap tap;

    void build() {
        state = make_track_state(node, 48000, 2048);
        const std::vector<std::uint64_t> ids{1, 2};
        meters = new_track_peak_meters(ids);
    }
    // Runs the stage over `length` frames of a constant signal.
    void run(std::size_t length, float value = 1.0f, std::int64_t position = 0, bool warm_up = false) {
        std::fill_n(state->track_left.begin(), length, value);
        std::fill_n(state->track_right.begin(), length, value);
        // Sends add to what the bus already holds, so samples left from an earlier run would spoil
        // the next check.
        for (auto* v : {&out_left, &out_right, &buses[1].left, &buses[1].right, &sidechains[1][0].left})
            std::fill(v->begin(), v->end(), 0.0f);
        BlockContext ctx;
        ctx.position = position;
        ctx.length = length;
        ctx.chunk = 2048;
        ctx.warm_up = warm_up;
        OutputTargets t;
        t.bus_inputs = buses;
        t.sidechain_inputs = sidechains;
        t.out_left = std::span<float>(out_left).first(length);
        t.out_right = std::span<float>(out_right).first(length);
        t.scratch = &scratch;
        t.tap = &tap;
        t.meters = meters.get();
        process_track(0, node, *state, ctx, t);
    }
};

TEST(OutputStage, MuteEnvelopeFadesInsteadOfCutting) {
    Stage s;
    AutomationLane mute;
    // With hold the envelope stays 0 up to sample 99 and jumps to 1, muted, at sample 100.
    mute.points = {{0, 0.0}, {100, 1.0}};
    mute.hold = true;
    s.node.mute = mute;
    s.build();
    s.run(1000);
    EXPECT_EQ(s.out_left[99], 1.0f);
    // An exponential fall that reaches 1 % after 460 samples still stands near 0.61 after 50.
    EXPECT_GT(s.out_left[150], 0.5f);
    // Down to about 1 % some 460 samples after the switch.
    EXPECT_GT(s.out_left[100 + 455], 0.01f);
    EXPECT_LT(s.out_left[100 + 465], 0.01f);
    // After a reset the level starts from the envelope at once.
    reset_track_state(*s.state);
    // Position 500 lies in the muted part. The first run's fade would have left a tiny level above
    // zero, so an exact 0 shows that it was dropped.
    s.run(16, 1.0f, 500);
    EXPECT_EQ(s.out_left[0], 0.0f);
}

TEST(OutputStage, FaderVolumeAndSends) {
    {  // pre-fader send of a silent-fader track carries the signal, post-fader carries nothing
        Stage s;
        s.node.gain = 0.0f;
        s.node.sends.push_back(SendLink{std::nullopt, 1, 0, 0.5f, true});
        s.build();
        s.run(64);
        EXPECT_EQ(s.buses[1].left[10], 0.5f);
        EXPECT_EQ(s.out_left[10], 0.0f);
        // The node is passed anew on every run, so this switch needs no second build.
        s.node.sends[0].pre_fader = false;
        s.run(64);
        EXPECT_EQ(s.buses[1].left[10], 0.0f);
    }
    {  // two sends to one bus add up; peaks after the fader
        Stage s;
        s.node.gain = 0.5f;
        s.node.sends.push_back(SendLink{std::nullopt, 1, 0, 1.0f, false});
        // The third field delays this send by two samples: bus sample 1 holds only the first
        // send's 0.4, and sample 2 holds 0.4 + 0.4 = 0.8.
        s.node.sends.push_back(SendLink{std::nullopt, 1, 2, 1.0f, false});
        s.build();
        s.run(64, 0.8f);
        EXPECT_EQ(s.buses[1].left[1], 0.4f);
        EXPECT_EQ(s.buses[1].left[2], 0.8f);
        EXPECT_EQ(s.out_left[0], 0.4f);
        // The meter hands out the bits of a float, so the expected peak 0.8 * 0.5 is compared as
        // bits.
        EXPECT_EQ(std::get<1>(take_track_peaks(*s.meters)[0]), std::bit_cast<std::uint32_t>(0.4f));
    }
    // A volume of -120 dB counts as silence, while -119.9 dB is still a gain of about 0.000001 and
    // must leave a signal.
    for (const auto& [db, silent] : std::vector<std::pair<double, bool>>{{-120.0, true}, {-119.9, false}}) {
        Stage s;
        AutomationLane volume;
        volume.points = {{0, db}};
        s.node.volume = volume;
        s.build();
        s.run(8);
        EXPECT_EQ(s.out_left[3] == 0.0f, silent) << db;
    }
    {  // a send level envelope is read per sample, in dB
        Stage s;
        AutomationLane level;
        // Sample 3 still has -120 dB and sample 4 has 0 dB, so a level read once per block would
        // fail one of the two checks.
        level.points = {{0, -120.0}, {4, 0.0}};
        level.hold = true;
        s.node.sends.push_back(SendLink{level, 1, 0, 1.0f, false});
        s.build();
        s.run(8);
        EXPECT_EQ(s.buses[1].left[3], 0.0f);
        EXPECT_EQ(s.buses[1].left[4], 1.0f);
    }
}

TEST(OutputStage, NoMainOutputFeedsOnlySendsAndSideChains) {
    Stage s;
    s.node.no_main_output = true;
    s.node.sends.push_back(SendLink{std::nullopt, 1, 0, 1.0f, false});
    s.node.sidechain_taps.push_back(SidechainTap{1, 0, 0, true});
    s.build();
    s.run(32, 0.25f);
    EXPECT_EQ(s.out_left[5], 0.0f);
    EXPECT_EQ(s.buses[1].left[5], 0.25f);
    EXPECT_EQ(s.sidechains[1][0].left[5], 0.25f);
    // The tap listens to the main output, so without one it gets no block.
    EXPECT_TRUE(s.tap.blocks.empty());
}

TEST(OutputStage, TapSeesTheFadedOutputAndWarmUpLeavesMetersAlone) {
    Stage s;
    s.node.gain = 0.5f;
    s.node.downstream_latency = 10;
    s.node.bus_output = 1;
    s.node.output_delay = 3;
    s.build();
    s.run(16, 1.0f, 0, true);
    // The signal did pass, but a warm-up run must not show as a peak.
    EXPECT_EQ(std::get<1>(take_track_peaks(*s.meters)[0]), 0u);
    ASSERT_EQ(s.tap.blocks.size(), 1u);
    // The tap is told position 0 plus the downstream latency of 10, and the 16 frames of the run.
    EXPECT_EQ(s.tap.blocks[0], (std::pair<std::uint64_t, std::size_t>{10, 16}));
    // Sample 0 already carries the faded level, so the tap sits after the fader but before the
    // output delay of 3.
    EXPECT_EQ(s.tap.left[0], 0.5f);
    // The main output reaches the bus through its compensation delay.
    EXPECT_EQ(s.buses[1].left[2], 0.0f);
    EXPECT_EQ(s.buses[1].left[3], 0.5f);
    EXPECT_EQ(s.out_left[3], 0.0f);
}

}  // namespace
}  // namespace daw::graph
