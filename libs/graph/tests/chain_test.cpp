#include "graph/chain.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "graph/mixing.hpp"
#include "graph/processor.hpp"

#include "testsupport/graph_doubles.hpp"

namespace daw::graph {
namespace {

using namespace daw::graph::doubles;

TEST(DelayLine, MixIntoDelaysAndScales) {
    DelayBuffer d = new_delay_buffer(3);
    const std::vector<float> in{1, 2, 3, 4, 5};
    std::vector<float> sl(5), sr(5), dl(5), dr(5);
    mix_into(in, in, 0.5f, d, sl, sr, dl, dr);
    EXPECT_EQ(dl, (std::vector<float>{0, 0, 0, 0.5f, 1}));
    // A gain list applies before the delay; the ring carries over between calls.
    DelayBuffer d2 = new_delay_buffer(2);
    const std::vector<float> gains{1, 2, 3};
    std::vector<float> out_l(3), out_r(3);
    mix_into(std::span<const float>(in).first(3), std::span<const float>(in).first(3), gains, d2, sl, sr, out_l, out_r);
    EXPECT_EQ(out_l, (std::vector<float>{0, 0, 1}));
    // Without a delay the input is added directly; a ring of 0 copies through.
    DelayBuffer none = new_delay_buffer(0);
    std::vector<float> direct(5, 1.0f), direct_r(5, 1.0f);
    mix_into(in, in, 2.0f, none, sl, sr, direct, direct_r);
    EXPECT_EQ(direct[4], 11.0f);
    std::vector<float> copy_l(5), copy_r(5);
    delay_buffer_process(none, in, in, copy_l, copy_r);
    EXPECT_EQ(copy_l, in);
}

// A track's plug-in played on as its latency fell, its read-ahead held: its line grows by the fall.
// What came out of the old line last goes out again, so the new line gives the frames `grew`
// later than the old one would, and the output moves from the old timing to the new one.
TEST(DelayLine, ALineGrownByAFallMovesFromTheOldTimingToTheNew) {
    struct Case {
        std::uint64_t held, grew;
    };
    for (const Case c : {Case{3, 2}, Case{0, 2}, Case{0, 5}}) {
        TrackNode was = plain_track(1), now = plain_track(1);
        was.inserts.push_back(insert_of(retimed_node(5, 0)));
        was.output_delay = c.held;
        now.output_delay = c.held + c.grew;
        auto theirs = make_track_state(was, 48000, 64), mine = make_track_state(now, 48000, 64);
        std::vector<float> in(10), scratch_l(10), scratch_r(10), out_l(10), out_r(10);
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i + 1);
        mix_into(in, in, 1.0f, theirs->output_delay, scratch_l, scratch_r, out_l, out_r);
        constexpr std::uint32_t kMove = 4;
        carry_track_state(*mine, *theirs, LatencyFall{c.grew, true, kMove});
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i + 11);
        std::fill(out_l.begin(), out_l.end(), 0.0f);
        mix_into(in, in, 1.0f, mine->output_delay, scratch_l, scratch_r, out_l, out_r, &mine->fall);
        for (std::size_t k = 0; k < in.size(); ++k) {
            const float old_timing = static_cast<float>(11 + k - c.held), new_timing = old_timing - static_cast<float>(c.grew);
            const float f = std::min(1.0f, static_cast<float>(k + 1) / kMove);
            EXPECT_FLOAT_EQ(out_l[k], old_timing + (new_timing - old_timing) * f) << c.held << "+" << c.grew << " at " << k;
        }
    }
}

TEST(PanLaw, GainsAtKeyPositions) {
    const PanGains hard_left = pan_gains(-1.0f);
    EXPECT_EQ(hard_left.mono_left, 1.0f);
    EXPECT_EQ(hard_left.mono_right, 0.0f);
    EXPECT_EQ(hard_left.stereo_right, 0.0f);
    const PanGains centre = pan_gains(0.0f);
    EXPECT_FLOAT_EQ(centre.mono_left, 0.70710677f);
    EXPECT_FLOAT_EQ(centre.mono_right, 0.70710677f);
    EXPECT_EQ(centre.stereo_left, 1.0f);
    EXPECT_EQ(centre.stereo_right, 1.0f);
    const PanGains half = pan_gains(0.5f);
    EXPECT_FLOAT_EQ(half.stereo_left, 0.70710677f);
    EXPECT_EQ(half.stereo_right, 1.0f);
    EXPECT_EQ(db_to_gain(-120.0f), 0.0f);
    EXPECT_EQ(envelope_db_to_gain(-120.0), 0.0f);
    EXPECT_GT(envelope_db_to_gain(-119.9), 0.0f);
}

struct ChainRig {
    TrackNode node;
    std::unique_ptr<TrackState> state;
    RenderScratch scratch;
    std::uint32_t rate = 48000;

    void build(std::size_t capacity = 512, std::size_t chunk = 256) {
        state = make_track_state(node, rate, capacity);
        scratch = new_render_scratch(capacity, chunk);
    }
    std::pair<std::vector<float>, std::vector<float>> run(std::int64_t p, std::size_t length, bool reset,
                                                          ChainInputs in = {}, std::size_t chunk = 256) {
        BlockContext ctx;
        ctx.position = p;
        ctx.length = length;
        ctx.sample_rate = rate;
        ctx.chunk = chunk;
        ctx.reset = reset;
        process_chain(node, *state, scratch, ctx, in);
        return {std::vector<float>(state->track_left.begin(), state->track_left.begin() + length),
                std::vector<float>(state->track_right.begin(), state->track_right.begin() + length)};
    }
};

TEST(TrackChain, OneChannelClipPanAndFade) {
    ChainRig rig;
    rig.node = plain_track(1);
    const PanGains g = pan_gains(1.0f);
    rig.node.mono_pan_left = g.mono_left;
    rig.node.mono_pan_right = g.mono_right;
    ClipSource s = whole_clip(make_audio(16, 1, [](std::size_t, std::size_t) { return 1.0f; }), 0);
    s.fade_in = 4;
    rig.node.sources.push_back(s);
    rig.build();
    const auto [l, r] = rig.run(0, 8, true);
    EXPECT_EQ(l, std::vector<float>(8, 0.0f));
    EXPECT_EQ(r, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1, 1, 1, 1}));
}

TEST(TrackChain, BusPannedHardLeftKeepsOnlyTheLeftInput) {
    ChainRig rig;
    rig.node = plain_track(1);
    rig.node.is_bus = true;
    const PanGains g = pan_gains(-1.0f);
    rig.node.stereo_pan_left = g.stereo_left;
    rig.node.stereo_pan_right = g.stereo_right;
    rig.build();
    std::vector<float> bl(4, 0.5f), br(4, 0.25f);
    ChainInputs in;
    in.bus_input = BusInputSlice{bl, br};
    const auto [l, r] = rig.run(0, 4, false, in);
    EXPECT_EQ(l, bl);
    EXPECT_EQ(r, std::vector<float>(4, 0.0f));
}

TEST(TrackChain, NegativePositionsSplitAtFrameZeroAndPlayNothingBefore) {
    ChainRig rig;
    rig.node = plain_track(1);
    auto node = gain_node(1.0f);
    rig.node.inserts.push_back(insert_of(node));
    rig.node.sources.push_back(whole_clip(make_audio(512, 2, [](std::size_t, std::size_t) { return 1.0f; }), 0));
    rig.build();
    const auto [l, r] = rig.run(-100, 256, false);
    EXPECT_EQ(l[99], 0.0f);
    EXPECT_EQ(l[100], 1.0f);
    EXPECT_EQ(node->log()->calls, 2);  // sub-blocks of 100 and 156
    ASSERT_EQ(node->log()->transports.size(), 1u);  // only the playing one gets the transport
    EXPECT_EQ(node->log()->transports[0], 0u);
}

TEST(TrackChain, InsertLatencyWarmUpAndProbePositions) {
    ChainRig rig;
    rig.node = plain_track(1);
    auto node = latency_node(64);
    rig.node.inserts.push_back(insert_of(node));
    rig.node.latency = 64;
    rig.node.sources.push_back(
        whole_clip(make_audio(1024, 2, [](std::size_t, std::size_t i) { return static_cast<float>(i + 1); }), 0));
    rig.build();
    ChainProbe probe = new_chain_probe(ProbeTarget::of_track(1), 1, 0, 128, 48000, 1.0 / 48000.0);
    ChainInputs in;
    in.probe = &probe;
    const auto [l, r] = rig.run(0, 128, true, in);
    // The warm-up ran frames 0..63, so the output is aligned with the timeline at once.
    for (std::size_t i = 0; i < 128; ++i) ASSERT_EQ(l[i], static_cast<float>(i + 1)) << i;
    // The row after the insert measures at position 0: window 0 holds frame 0's value.
    EXPECT_EQ(probe.rows[3].peaks[0], 1.0f);
    EXPECT_EQ(probe.rows[3].peaks[127], 128.0f);
    EXPECT_EQ(node->log()->transports.front(), 0u);
}

TEST(TrackChain, LiveWarmUpFillsAtMostFourBlocks) {
    ChainRig rig;
    rig.node = plain_track(1);
    auto node = latency_node(1500);
    rig.node.inserts.push_back(insert_of(node));
    rig.node.latency = 1500;
    rig.build(256, 256);
    BlockContext ctx;
    ctx.length = 256;
    ctx.chunk = 256;
    ctx.reset = true;
    ctx.live = true;
    process_chain(rig.node, *rig.state, rig.scratch, ctx, {});
    EXPECT_EQ(node->log()->calls, 5);
    ASSERT_EQ(node->log()->transports.size(), 5u);
    EXPECT_EQ(node->log()->transports[0], 476u);  // the 1,024 frames just before the block proper
    EXPECT_EQ(node->log()->transports[1], 732u);
    EXPECT_EQ(node->log()->transports[4], 1500u);
}

// A chain played behind the graph (its plug-ins' hosts given a slack) is filled whole after a
// live jump, the plug-ins' own latency with the slack: the host works those frames out, and the
// output is aligned with the timeline at once, its first frames no silence.
TEST(TrackChain, LiveWarmUpFillsAChainPlayedBehindTheGraphWhole) {
    ChainRig rig;
    rig.node = plain_track(1);
    auto node = latency_node(480 + 2048);
    node->set_played_behind(2048);
    rig.node.inserts.push_back(insert_of(node));
    rig.node.latency = 480 + 2048;
    rig.node.sources.push_back(
        whole_clip(make_audio(8192, 2, [](std::size_t, std::size_t i) { return static_cast<float>(i + 1); }), 0));
    rig.build(256, 256);
    BlockContext ctx;
    ctx.position = 1000;
    ctx.length = 256;
    ctx.chunk = 256;
    ctx.sample_rate = rig.rate;
    ctx.reset = true;
    ctx.live = true;
    process_chain(rig.node, *rig.state, rig.scratch, ctx, {});
    for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(rig.state->track_left[i], static_cast<float>(1000 + i + 1)) << i;
}

TEST(TrackChain, FailingInsertKeepsTheDryPathAligned) {
    ChainRig rig;
    rig.node = plain_track(1);
    auto node = std::make_shared<TestNode>(64, [](std::shared_ptr<ProcessorLog> log) {
        return std::make_unique<FailingProcessor>(std::move(log), 64, 3, 4);
    });
    rig.node.inserts.push_back(insert_of(node));
    rig.node.latency = 64;
    rig.node.sources.push_back(
        whole_clip(make_audio(4096, 2, [](std::size_t, std::size_t i) { return static_cast<float>(i + 1); }), 0));
    rig.build(64, 64);
    // Warm-up call, then blocks: calls 2-3 succeed, 4-7 fail (dry delayed), then recover.
    std::vector<float> all;
    for (std::int64_t b = 0; b < 12; ++b) {
        const auto [l, r] = rig.run(b * 64, 64, b == 0, {}, 64);
        all.insert(all.end(), l.begin(), l.end());
    }
    for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], static_cast<float>(i + 1)) << i;
}

TEST(TrackChain, SkippedInsertWithoutLatencyPassesItsInput) {
    ChainRig rig;
    rig.node = plain_track(1);
    auto node = std::make_shared<TestNode>(0, [](std::shared_ptr<ProcessorLog> log) {
        return std::make_unique<FailingProcessor>(std::move(log), 0, 0, 100);
    });
    rig.node.inserts.push_back(insert_of(node));
    rig.node.sources.push_back(whole_clip(make_audio(64, 2, [](std::size_t, std::size_t) { return 0.5f; }), 0));
    rig.build();
    const auto [l, r] = rig.run(0, 64, true);
    EXPECT_EQ(l, std::vector<float>(64, 0.5f));
}

TEST(TrackChain, InstrumentPlaysScheduledNotesAndChasesAfterAJump) {
    ChainRig rig;
    rig.node = plain_track(1);
    auto node = std::make_shared<TestNode>(0, [](std::shared_ptr<ProcessorLog> log) {
        return std::make_unique<SineInstrument>(std::move(log), 48000.0);
    });
    rig.node.instrument = InstrumentNode{insert_of(node), build_midi_schedule({{100, 1000, 1.0f, 69, 0}}, {})};
    rig.build();
    auto [l, r] = rig.run(0, 256, true);
    EXPECT_EQ(l[99], 0.0f);
    EXPECT_NE(l[101], 0.0f);
    // Jumping into the middle of the note strikes it again at once.
    auto [l2, r2] = rig.run(500, 256, true);
    EXPECT_NE(l2[1], 0.0f);
    auto [l3, r3] = rig.run(1000, 64, true);
    EXPECT_EQ(l3[1], 0.0f);
}

TEST(TrackChain, CachedBufferReplacesTheTrackAndCaptureRecordsIt) {
    ChainRig rig;
    rig.node = plain_track(1);
    rig.node.sources.push_back(whole_clip(make_audio(64, 2, [](std::size_t, std::size_t) { return 0.5f; }), 0));
    rig.build();
    CaptureBuffer capture = new_capture_buffer(static_cast<std::uint64_t>(-8), 16);  // starts at frame -8
    ChainInputs in;
    in.capture = &capture;
    rig.run(0, 16, false, in);
    EXPECT_EQ(capture.left[7], 0.0f);
    EXPECT_EQ(capture.left[8], 0.5f);
    EXPECT_EQ(capture.left[15], 0.5f);
    auto cached = std::make_shared<CaptureBuffer>(new_capture_buffer(4, 4));
    std::fill(cached->left.begin(), cached->left.end(), 0.25f);
    ChainInputs play;
    play.cached = cached.get();
    const auto [l, r] = rig.run(0, 16, false, play);
    EXPECT_EQ(l, (std::vector<float>{0, 0, 0, 0, 0.25f, 0.25f, 0.25f, 0.25f, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// ---- finding the clips under a block ----

// A track's worth of clips in no particular order: short ones here and there (some sharing a
// start, some empty), a few long ones that span most of the others, mono and stereo, faded,
// quieter, silent, and one that runs to the end of time.
std::vector<ClipSource> many_clips(std::size_t count) {
    const SharedAudio stereo = noise_audio(4000, 2, 1), mono = noise_audio(4000, 1, 2), long_audio = noise_audio(100000, 2, 3);
    std::uint32_t x = 12345;
    auto next = [&] { return x = x * 1664525u + 1013904223u, x >> 8; };
    std::vector<ClipSource> clips;
    for (std::size_t k = 0; k < count; ++k) {
        ClipSource c = whole_clip(k % 3 == 0 ? mono : stereo, next() % 60000, k + 1);
        c.frames = next() % 3000;  // 0 now and then: plays nothing
        c.source_frame = next() % 1000;
        if (k % 7 == 0) c.start = clips.empty() ? 0 : clips.back().start;
        c.clip_start = c.start;
        c.clip_end = c.start + c.frames;
        if (k % 5 == 0) c.fade_in = 100;
        if (k % 4 == 0) c.fade_out = 300;
        c.gain = k % 11 == 0 ? 0.0f : 0.5f + 0.01f * static_cast<float>(k % 9);
        clips.push_back(c);
    }
    for (std::uint64_t start : {0u, 7000u, 30000u}) clips.insert(clips.begin() + start % 13, whole_clip(long_audio, start, 900 + start));
    ClipSource endless = whole_clip(stereo, 50000, 999);
    endless.frames = std::numeric_limits<std::uint64_t>::max();
    clips.push_back(endless);
    return clips;
}

TEST(ClipIndex, FindsExactlyTheClipsThatMeetAStretchInSourceOrder) {
    const std::vector<ClipSource> clips = many_clips(500);
    ClipIndex index(clips);
    auto brute_force = [&](std::uint64_t from, std::uint64_t to) {
        std::vector<std::size_t> found;
        for (std::size_t k = 0; k < clips.size(); ++k)
            if (clips[k].start < to && clip_source_end(clips[k]) > from) found.push_back(k);
        return found;
    };
    std::vector<std::pair<std::uint64_t, std::uint64_t>> stretches{
        {0, 1}, {0, 256}, {5, 5}, {100000, 100256}, {1000000, 1000256}, {0, std::numeric_limits<std::uint64_t>::max()},
    };
    // Each clip's own edges: starting at, ending at, one short of and one past them.
    for (std::size_t k = 0; k < clips.size(); k += 17) {
        const std::uint64_t start = clips[k].start, end = clip_source_end(clips[k]);
        for (std::uint64_t at : {start, end}) {
            stretches.emplace_back(at, at + 64);
            stretches.emplace_back(at > 64 ? at - 64 : 0, at);
            stretches.emplace_back(at > 0 ? at - 1 : 0, at + 1);
        }
    }
    for (std::uint64_t from = 0; from < 110000; from += 253) stretches.emplace_back(from, from + 256);
    for (const auto& [from, to] : stretches) {
        const auto found = index.overlapping(from, to);
        EXPECT_EQ(std::vector<std::size_t>(found.begin(), found.end()), brute_force(from, to)) << from << ".." << to;
    }
    EXPECT_TRUE(ClipIndex(std::span<const ClipSource>{}).overlapping(0, 1000).empty());
}

TEST(TrackChain, ManyClipsMixInSourceOrderBitForBit) {
    // The oracle: every clip rendered alone, added up in source order.
    const std::vector<ClipSource> clips = many_clips(150);
    const std::vector<std::int64_t> positions{-300, 0, 255, 256, 6990, 7000, 29999, 30100, 45000, 50000, 59000, 200000};
    auto render = [&](std::span<const ClipSource> sources) {
        ChainRig rig;
        rig.node = plain_track(1);
        rig.node.sources.assign(sources.begin(), sources.end());
        rig.build();
        std::vector<std::vector<float>> blocks;
        for (std::int64_t p : positions) {
            auto [l, r] = rig.run(p, 256, true);
            l.insert(l.end(), r.begin(), r.end());
            blocks.push_back(std::move(l));
        }
        return blocks;
    };
    std::vector<std::vector<float>> expected(positions.size(), std::vector<float>(512, 0.0f));
    for (std::size_t k = 0; k < clips.size(); ++k) {
        const auto alone = render(std::span<const ClipSource>(clips).subspan(k, 1));
        for (std::size_t b = 0; b < positions.size(); ++b)
            for (std::size_t i = 0; i < 512; ++i) expected[b][i] += alone[b][i];
    }
    const auto together = render(clips);
    bool heard = false;
    for (std::size_t b = 0; b < positions.size(); ++b) {
        EXPECT_EQ(together[b], expected[b]) << "block at " << positions[b];
        heard = heard || together[b] != std::vector<float>(512, 0.0f);
    }
    EXPECT_TRUE(heard);
}

TEST(TrackChain, ProcessorsFindTheClipsOfASimpleGraphBitForBit) {
    // A graph simple enough for the plain mixing path, which looks at every clip when it has no
    // processor's clip index to ask.
    TrackNode first = plain_track(1), second = plain_track(2);
    first.sources = many_clips(300);
    second.sources = many_clips(40);
    second.mono = true;
    auto g = graph_of({first, second});
    ASSERT_TRUE(graph_is_simple(*g));
    auto p = std::move(*prepare_processor(g, 256));
    std::vector<float> l(256), r(256), el(256), er(256);
    for (std::uint64_t at : {0u, 256u, 6990u, 7000u, 29999u, 50000u, 59000u, 200000u}) {
        ASSERT_TRUE(p->render_block(at, l, r));
        ASSERT_TRUE(render_simple_block(*g, at, el, er));
        EXPECT_EQ(l, el) << at;
        EXPECT_EQ(r, er) << at;
    }
}

}  // namespace
}  // namespace daw::graph
