#include "engine/transport_callback.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "dsp/effects.hpp"
#include "graph/live_input.hpp"
#include "testsupport/alloc_counter.hpp"
#include "testsupport/manual_clock.hpp"
#include "engine_fixtures.hpp"

namespace daw::engine {
namespace {

using namespace daw::engine::testing;
using namespace daw::graph::doubles;

TEST(TransportCallback, PlayRampsInFromSilenceAndAdvances) {
    auto t = make_transport(constant_graph(10000, 0.5f), 4);
    auto silent = run(t.renderer, 8);
    EXPECT_EQ(silent, std::vector<float>(16, 0.0f));
    push(t.controller, TransportCommand::play());
    const auto out = run(t.renderer, 8);
    EXPECT_EQ(out, (std::vector<float>{0.125f, 0.125f, 0.25f, 0.25f, 0.375f, 0.375f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,
                                       0.5f, 0.5f, 0.5f, 0.5f, 0.5f}));
    const PlaybackState s = read_transport_state(t.controller);
    EXPECT_TRUE(s.playing);
    EXPECT_EQ(s.frame, 8u);
    EXPECT_EQ(s.callbacks, 2u);
    EXPECT_EQ(s.buffer_frames, 8u);
    EXPECT_EQ(s.peak_left, 0.5f);
    EXPECT_EQ(s.peak_right, 0.5f);
    EXPECT_EQ(s.transition_remaining_frames, 0u);
}

TEST(TransportCallback, StopFadesOutAcrossCallsThenStaysSilent) {
    auto t = make_transport(constant_graph(10000, 0.5f), 8);
    push(t.controller, TransportCommand::play());
    run(t.renderer, 64);
    push(t.controller, TransportCommand::stop());
    auto first = left_of(run(t.renderer, 4));
    EXPECT_EQ(first, (std::vector<float>{0.4375f, 0.375f, 0.3125f, 0.25f}));
    PlaybackState s = read_transport_state(t.controller);
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(s.frame, 0u);
    EXPECT_EQ(s.transition_remaining_frames, 4u);
    auto rest = left_of(run(t.renderer, 8));
    EXPECT_EQ(rest, (std::vector<float>{0.1875f, 0.125f, 0.0625f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}));
    s = read_transport_state(t.controller);
    EXPECT_EQ(s.transition_remaining_frames, 0u);
    EXPECT_EQ(left_of(run(t.renderer, 8)), std::vector<float>(8, 0.0f));
}

TEST(TransportCallback, PlayingToTheEndStopsWithARampAndPlayRestartsFromZero) {
    auto t = make_transport(counting_graph(300), 4);
    push(t.controller, TransportCommand::play());
    const auto out = left_of(run(t.renderer, 310));
    EXPECT_FLOAT_EQ(out[299], 299e-6f);
    // The last frame fades out over the next 4 frames.
    EXPECT_FLOAT_EQ(out[300], 299e-6f * 0.75f);
    EXPECT_FLOAT_EQ(out[303], 0.0f);
    PlaybackState s = read_transport_state(t.controller);
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(s.frame, 300u);
    push(t.controller, TransportCommand::play());
    const auto again = left_of(run(t.renderer, 8));
    EXPECT_FLOAT_EQ(again[7], 7e-6f);
    EXPECT_EQ(read_transport_state(t.controller).frame, 8u);
}

// How the transport came to stand in a held note, and what the note goes through.
struct Standstill {
    enum class Echo { None, OnTheTrack, OnTheMaster };
    const char* label;
    bool at_end;  // playing ran to the end, where the note is held, and stopped by itself
    Echo echo;    // a kept echo after the instrument
};

// A chain whose reset leaves its release or its tail sounding, stopped during a note: the next
// start, a callback later, plays nothing of it where the new place has none.
TEST(TransportCallback, AStartSoonAfterAStopHearsNothingTheStopLeft) {
    constexpr std::uint64_t kSecond = kRate;
    constexpr std::size_t kBlock = 256;
    using Echo = Standstill::Echo;
    constexpr Standstill kStandstills[] = {
        {"a stop, a seek, a start", false, Echo::None},
        {"a stop, a seek, a start, through an echo", false, Echo::OnTheTrack},
        {"a stop, a seek, a start, through an echo on the master", false, Echo::OnTheMaster},
        {"the end, a start from the beginning", true, Echo::None},
        {"the end, a start from the beginning, through an echo", true, Echo::OnTheTrack},
    };
    for (const Standstill& standstill : kStandstills) {
        SCOPED_TRACE(standstill.label);
        // A note held from 0.5 s to the end at 1 s, or to 1 s of a 2 s song.
        auto releasing = std::make_shared<TestNode>(0, [](std::shared_ptr<ProcessorLog> log) {
            return std::make_unique<ReleasingInstrument>(std::move(log));
        });
        graph::TrackNode track = plain_track(1);
        track.instrument = graph::InstrumentNode{insert_of(releasing),
                                                 graph::build_midi_schedule({{kSecond / 2, kSecond, 1.0f, 60, 0}}, {})};
        const graph::InsertNode echo = insert_of(std::make_shared<TestNode>(0, [](std::shared_ptr<ProcessorLog> log) {
            return std::make_unique<KeptEcho>(std::move(log), kRate);
        }), 2);
        if (standstill.echo == Echo::OnTheTrack) track.inserts.push_back(echo);
        auto g = graph_of({track});
        if (standstill.echo == Echo::OnTheMaster) g->master_inserts.push_back(echo);
        g->end_frame = standstill.at_end ? kSecond : 2 * kSecond;
        auto t = make_transport(g, 4);
        // However busy the machine, the start waits for the run-out rather than giving up on it.
        t.renderer.stream_wait = std::chrono::seconds(60);
        push(t.controller, TransportCommand::play());
        float played = 0.0f;
        for (int c = 0; c < 10000 && (c == 0 || t.renderer.state.playing) && t.renderer.state.frame < kSecond * 3 / 4; ++c)
            for (float v : run(t.renderer, kBlock)) played = std::max(played, std::abs(v));
        ASSERT_GT(played, 0.5f) << "the note sounds";
        if (standstill.at_end) {
            for (int c = 0; c < 10000 && t.renderer.state.playing; ++c) run(t.renderer, kBlock);
        } else {
            push(t.controller, TransportCommand::stop());
            run(t.renderer, kBlock);
            push(t.controller, TransportCommand::seek(kSecond * 3 / 2));
        }
        ASSERT_FALSE(t.renderer.state.playing);
        const std::uint64_t from = standstill.at_end ? 0 : kSecond * 3 / 2;
        push(t.controller, TransportCommand::play());
        // The next 0.3 s of playing, where no note sounds.
        float after = 0.0f;
        for (int c = 0; c < 100000 && (c == 0 || t.renderer.state.frame < from + kSecond * 3 / 10); ++c)
            for (float v : run(t.renderer, kBlock)) after = std::max(after, std::abs(v));
        EXPECT_TRUE(t.renderer.state.playing);
        EXPECT_LT(after, 1e-3f) << "nothing of the note";
    }
}

// The new place rises as what would have followed the old one (frame 256 on) falls: never a
// held frame, which under a tone is a bump of its level decaying beneath the new signal.
TEST(TransportCallback, SeekCrossfadesFromWhatWouldHavePlayedOn) {
    auto t = make_transport(counting_graph(5000), 4);
    push(t.controller, TransportCommand::play());
    const float last = left_of(run(t.renderer, 256)).back();
    EXPECT_FLOAT_EQ(last, 255e-6f);
    push(t.controller, TransportCommand::seek(1000));
    const auto out = left_of(run(t.renderer, 6));
    for (int k = 0; k < 4; ++k) {
        const double f = (k + 1) / 4.0;
        EXPECT_FLOAT_EQ(out[k], static_cast<float>((1000 + k) * 1e-6f * f + (256 + k) * 1e-6f * (1.0 - f))) << k;
    }
    EXPECT_FLOAT_EQ(out[5], 1005e-6f);
    EXPECT_EQ(read_transport_state(t.controller).frame, 1006u);
}

// A stop fades out what would have followed (frame 64 on), across calls.
TEST(TransportCallback, AStopFadesOutWhatWouldHavePlayedOn) {
    auto t = make_transport(counting_graph(5000), 8);
    push(t.controller, TransportCommand::play());
    run(t.renderer, 64);
    push(t.controller, TransportCommand::stop());
    auto out = left_of(run(t.renderer, 4));
    const auto rest = left_of(run(t.renderer, 8));
    out.insert(out.end(), rest.begin(), rest.end());
    for (int k = 0; k < 8; ++k) {
        const double f = (k + 1) / 8.0;
        EXPECT_FLOAT_EQ(out[k], static_cast<float>((64 + k) * 1e-6f * (1.0 - f))) << k;
    }
    EXPECT_EQ(std::vector<float>(out.begin() + 8, out.end()), std::vector<float>(4, 0.0f));
    EXPECT_FALSE(read_transport_state(t.controller).playing);
}

// How playing came to leave its place, and what a listener hears there: what the graph would
// have played on from it (the counting graph tells which frames), faded out over the ramp into
// what follows, never a held frame.
struct Leaving {
    const char* label;
    std::function<void(TransportHalves&)> leave;  // after 256 frames of playing from 0
    std::function<double(int)> heard;             // frame k of the ramp
    std::uint64_t place;                          // where the transport stands or plays after it
};

TEST(TransportCallback, AJumpWhileOneFadesAndAPauseFadeOutWhatWasHeard) {
    constexpr int kRamp = 8;
    const auto fade = [](int k) { return 1.0 - (k + 1) / static_cast<double>(kRamp); };
    const auto at = [](std::uint64_t frame) { return static_cast<double>(static_cast<float>(frame) / 1e6f); };
    const std::vector<Leaving> cases = {
        {"a pause, the place kept where the fade ends",
         [](TransportHalves& t) { push(t.controller, TransportCommand::pause()); },
         [&](int k) { return at(256 + k) * fade(k); }, 256 + kRamp},
        {"a stop, a seek and a start at once: the new place comes in as the old one goes",
         [](TransportHalves& t) {
             push(t.controller, TransportCommand::stop());
             push(t.controller, TransportCommand::seek(1000));
             push(t.controller, TransportCommand::play());
         },
         [&](int k) { return at(1000 + k) * (1.0 - fade(k)) + at(256 + k) * fade(k); }, 1000 + 2 * kRamp},
        {"a seek and a start while a pause's fade runs: the new place rises from silence as the old one goes on",
         [](TransportHalves& t) {
             push(t.controller, TransportCommand::pause());
             run(t.renderer, 3);
             push(t.controller, TransportCommand::seek(1000));
             push(t.controller, TransportCommand::play());
         },
         [&](int k) { return at(1000 + k) * (1.0 - fade(k)) + (k + 3 < kRamp ? at(259 + k) * fade(k + 3) : 0.0); },
         1000 + 2 * kRamp},
        {"a start while a stop's fade runs", [](TransportHalves& t) {
             push(t.controller, TransportCommand::stop());
             run(t.renderer, 5);
             push(t.controller, TransportCommand::play());
         },
         [&](int k) { return at(k) * (1.0 - fade(k)) + (k + 5 < kRamp ? at(261 + k) * fade(k + 5) : 0.0); }, 2 * kRamp},
        {"a stop during a loop's return: the return's crossfade plays on in the fade",
         [](TransportHalves& t) {
             push(t.controller, TransportCommand::set_loop(100, 256));
             run(t.renderer, 4);  // the return, then 100..103 as 256..259 fades out
             push(t.controller, TransportCommand::stop());
         },
         [&](int k) {
             const double f = (4 + k + 1) / static_cast<double>(kRamp);
             const double returning = k < 4 ? at(104 + k) * f + at(260 + k) * (1.0 - f) : at(104 + k);
             return returning * fade(k);
         }, 0},
    };
    for (const Leaving& c : cases) {
        SCOPED_TRACE(c.label);
        auto t = make_transport(counting_graph(5000), kRamp);
        push(t.controller, TransportCommand::play());
        run(t.renderer, 256);
        c.leave(t);
        const auto out = left_of(run(t.renderer, 2 * kRamp));
        for (int k = 0; k < kRamp; ++k) EXPECT_FLOAT_EQ(out[k], static_cast<float>(c.heard(k))) << k;
        EXPECT_EQ(read_transport_state(t.controller).frame, c.place);
    }
}

TEST(TransportCallback, APauseResumesWhereItsFadeEndedWithoutAJump) {
    auto node = gain_node(0.5f);
    auto g = counting_graph(5000);
    g->tracks[0].inserts.push_back(insert_of(node));
    auto t = make_transport(g, 8);
    push(t.controller, TransportCommand::play());
    run(t.renderer, 256);
    const int resets = node->log()->resets_requested;
    push(t.controller, TransportCommand::pause());
    run(t.renderer, 64);
    EXPECT_EQ(read_transport_state(t.controller).frame, 264u);
    push(t.controller, TransportCommand::play());
    const auto out = left_of(run(t.renderer, 16));
    // The plug-in goes on where it was, faded in from the silence of the pause.
    for (int k = 0; k < 16; ++k)
        EXPECT_FLOAT_EQ(out[k], static_cast<float>((264 + k) * 1e-6f * 0.5f * std::min(1.0, (k + 1) / 8.0))) << k;
    EXPECT_EQ(node->log()->resets_requested, resets);
}

TEST(TransportCallback, LoopReturnCrossfadesTheEndsContinuationOverHalfAShortLoop) {
    auto t = make_transport(counting_graph(5000), 240);
    push(t.controller, TransportCommand::set_loop(300, 400));
    push(t.controller, TransportCommand::play());
    run(t.renderer, 400);  // past the start's own ramp
    PlaybackState s = read_transport_state(t.controller);
    EXPECT_EQ(s.frame, 300u);  // wrapped at the end of the buffer
    EXPECT_EQ(s.transition_remaining_frames, 50u);
    const auto out = left_of(run(t.renderer, 60));
    // The loop's start rises as what follows its end (frame 400 on) falls: never a held frame.
    for (int k = 0; k < 50; k += 7) {
        const double f = (k + 1) / 50.0;
        EXPECT_FLOAT_EQ(out[k], static_cast<float>((300 + k) * 1e-6f * f + (400 + k) * 1e-6f * (1.0 - f))) << k;
    }
    EXPECT_FLOAT_EQ(out[55], 355e-6f);
}

// A seek or a start with a lead played behind the graph holds its place while the callbacks
// render the lead's pre-roll, a share fixed by their size alone: the place is heard after as many
// callbacks as that gives, however fast the machine, and from there as a processor that jumps
// there plays it, to the bit. A loop's return, whose pre-roll is rendered ahead, is never held.
TEST(TransportCallback, ASeekOrStartWithALeadIsHeardAfterTheCallbacksItsPreRollTakes) {
    constexpr std::uint64_t kPlace = 6000, kElsewhere = 3000;
    enum class Jump { Start, Seek, SeekAgain, SwapEach, Return };
    struct Case {
        const char* what;
        std::size_t frames;  // a callback's
        Jump jump;
        std::size_t held;    // callbacks of silence before the place is heard
        bool live = false;   // an input is open: its live signal would play on, held
    };
    const Case cases[] = {
        {"a start at 64 frames", 64, Jump::Start, 7},
        {"a start at 96 frames", 96, Jump::Start, 7},
        {"a start at 128 frames", 128, Jump::Start, 3},
        {"a start at 192 frames", 192, Jump::Start, 2},
        {"a start at 256 frames", 256, Jump::Start, 1},
        {"a start at 1024 frames: at once", 1024, Jump::Start, 0},
        {"a seek while playing at 64 frames", 64, Jump::Seek, 7},
        {"a seek while held starts over", 64, Jump::SeekAgain, 1 + 7},
        // An edit's swap starts the pre-roll afresh: held for the stream wait's frames (1,200).
        {"a start with a swap in every held call", 64, Jump::SwapEach, 1200 / 64 + 1},
        {"a loop's return at 64 frames", 64, Jump::Return, 0},
        {"a seek while playing under a live input: at once", 64, Jump::Seek, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto g = counting_graph(20000);
        auto lead = latency_node(2048);
        lead->set_played_behind(2048);
        g->master_inserts.push_back(insert_of(lead, 99));
        g->tracks[0].downstream_latency = lead->latency();
        if (c.live) {
            auto input = std::make_shared<FakeLiveInput>();
            input->value = 0.0f;
            g->input_capture = input;
        }
        auto t = make_transport(g);
        t.renderer.stream_wait = std::chrono::milliseconds(25);
        auto plain = std::move(*graph::prepare_processor(g, graph::kLiveCapacity));
        const std::size_t n = c.frames;
        // A seek while standing leaves what played to run out first (a start waits for it, as
        // long as the machine takes): the start comes once it has.
        const auto seek_standing = [&] {
            push(t.controller, TransportCommand::seek(kPlace));
            for (int k = 0; k < 10000 && (k == 0 || t.renderer.processor->running_out()); ++k) run(t.renderer, n);
            ASSERT_FALSE(t.renderer.processor->running_out());
        };
        if (c.jump == Jump::Return) {
            // The loop ends on a callback's edge; the return is the callback after.
            push(t.controller, TransportCommand::set_loop(kPlace, kPlace + 40 * n));
            seek_standing();
            push(t.controller, TransportCommand::play());
            for (int k = 0; k < 100 && t.renderer.state.frame != kPlace + 39 * n; ++k) run(t.renderer, n);
            ASSERT_EQ(t.renderer.state.frame, kPlace + 39 * n);
            run(t.renderer, n);
        } else if (c.jump == Jump::Start || c.jump == Jump::SwapEach) {
            seek_standing();
            push(t.controller, TransportCommand::play());
        } else {
            push(t.controller, TransportCommand::play());
            for (int k = 0; k < 20; ++k) run(t.renderer, n);
            if (c.jump == Jump::SeekAgain) {
                push(t.controller, TransportCommand::seek(kElsewhere));
                EXPECT_EQ(run(t.renderer, n), std::vector<float>(2 * n, 0.0f));
            }
            push(t.controller, TransportCommand::seek(kPlace));
        }
        for (std::size_t k = c.jump == Jump::SeekAgain ? 1 : 0; k < c.held; ++k) {
            EXPECT_EQ(run(t.renderer, n), std::vector<float>(2 * n, 0.0f)) << "held call " << k;
            EXPECT_EQ(read_transport_state(t.controller).frame, kPlace);
            drain_return_ring(t.controller);
            if (c.jump == Jump::SwapEach) {
                ASSERT_EQ(swap_live_graph(t.controller, g, 120.0, std::nullopt), k + 1);
            }
        }
        // What a processor that jumps to the place plays there, in the transport's sub-blocks.
        std::vector<float> l(kSubBlockFrames), r(kSubBlockFrames);
        for (std::uint64_t at = kPlace; at < kPlace + 8 * n; at += n) {
            const auto heard = run(t.renderer, n);
            for (std::size_t done = 0; done < n; done += kSubBlockFrames) {
                const std::size_t m = std::min(n - done, kSubBlockFrames);
                ASSERT_TRUE(plain->render_block(at + done, std::span(l.data(), m), std::span(r.data(), m)));
                for (std::size_t i = 0; i < m; ++i) {
                    ASSERT_EQ(heard[2 * (done + i)], l[i]) << " at " << at + done + i;
                    ASSERT_EQ(heard[2 * (done + i) + 1], r[i]) << " at " << at + done + i;
                }
            }
            EXPECT_FLOAT_EQ(heard[0], static_cast<float>(at) / 1e6f) << "the frame heard there";
        }
    }
}

TEST(TransportCallback, LoopOfThreeFramesWrapsWithoutARamp) {
    auto t = make_transport(counting_graph(5000), 240);
    push(t.controller, TransportCommand::set_loop(10, 13));
    push(t.controller, TransportCommand::play());
    run(t.renderer, 20);
    const PlaybackState s = read_transport_state(t.controller);
    EXPECT_EQ(s.frame, 11u);  // 0..12, then 10..12 twice, then 10
    EXPECT_EQ(s.transition_remaining_frames, 220u);  // only the start ramp runs
    EXPECT_TRUE(s.loop_enabled);
    EXPECT_TRUE(s.playing);
}

TEST(TransportCallback, GraphSwapKeepsPositionAndPluginStateAndRetiresTheOldProcessor) {
    auto node = gain_node(1.0f);
    auto graph_with_insert = [&] {
        graph::TrackNode track = plain_track(1);
        track.sources.push_back(whole_clip(make_audio(10000, 2, [](std::size_t, std::size_t) { return 0.5f; }), 0));
        track.inserts.push_back(insert_of(node));
        auto g = graph_of({track});
        g->end_frame = 10000;
        return g;
    };
    auto t = make_transport(graph_with_insert(), 16);
    push(t.controller, TransportCommand::play());
    run(t.renderer, 512);
    const int resets_before = node->log()->resets_requested;
    ASSERT_EQ(swap_live_graph(t.controller, graph_with_insert(), 100.0, std::nullopt), 1u);
    const auto out = left_of(run(t.renderer, 512));
    EXPECT_EQ(out, std::vector<float>(512, 0.5f));  // no jump, no reset, no dip
    EXPECT_EQ(node->log()->resets_requested, resets_before);
    EXPECT_GE(node->log()->continued.load(), 1);
    const PlaybackState s = read_transport_state(t.controller);  // frees the retired processor
    EXPECT_EQ(s.frame, 1024u);
    EXPECT_EQ(s.graph_generation, 1u);
    EXPECT_EQ(s.tempo, 100.0);
    EXPECT_TRUE(s.playing);
    EXPECT_EQ(drain_return_ring(t.controller), 0u);
}

TEST(TransportCallback, SwapToAShorterGraphClampsStopsAndDropsTheLoop) {
    auto t = make_transport(constant_graph(10000, 0.5f));
    push(t.controller, TransportCommand::set_loop(100, 900));
    push(t.controller, TransportCommand::seek(600));
    push(t.controller, TransportCommand::play());
    run(t.renderer, 64);
    ASSERT_TRUE(swap_live_graph(t.controller, constant_graph(500, 0.5f), 120.0, std::nullopt).has_value());
    run(t.renderer, 64);
    PlaybackState s = read_transport_state(t.controller);
    EXPECT_EQ(s.frame, 500u);
    EXPECT_EQ(s.end_frame, 500u);
    EXPECT_FALSE(s.playing);
    EXPECT_FALSE(s.loop_enabled);

    // A loop that still fits survives a swap.
    push(t.controller, TransportCommand::set_loop(100, 400));
    push(t.controller, TransportCommand::seek(150));
    push(t.controller, TransportCommand::play());
    run(t.renderer, 16);
    ASSERT_TRUE(swap_live_graph(t.controller, constant_graph(450, 0.5f), 120.0, std::nullopt).has_value());
    run(t.renderer, 16);
    s = read_transport_state(t.controller);
    EXPECT_TRUE(s.loop_enabled);
    EXPECT_TRUE(s.playing);
    EXPECT_EQ(s.frame, 182u);
}

TEST(TransportCallback, CountInClicksBeatsThenPlays) {
    auto t = make_transport(constant_graph(100000, 0.0f));
    push(t.controller, TransportCommand::count_in(48000));
    const auto out = left_of(run(t.renderer, 30000));
    PlaybackState s = read_transport_state(t.controller);
    EXPECT_TRUE(s.counting_in);
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(s.frame, 0u);
    auto loud = [](const std::vector<float>& v, std::size_t from, std::size_t to) {
        float peak = 0.0f;
        for (std::size_t i = from; i < to; ++i) peak = std::max(peak, std::fabs(v[i]));
        return peak;
    };
    EXPECT_GT(loud(out, 0, 2880), 0.1f);      // beat 1
    EXPECT_EQ(loud(out, 2880, 24000), 0.0f);  // silence between clicks
    EXPECT_GT(loud(out, 24000, 26880), 0.1f); // beat 2
    // The metronome itself stays off: it only counts in.
    EXPECT_FALSE(t.renderer.metronome.settings.enabled);

    run(t.renderer, 20000);
    s = read_transport_state(t.controller);
    EXPECT_FALSE(s.counting_in);
    EXPECT_TRUE(s.playing);
    EXPECT_EQ(s.frame, 2000u);

    // Ignored while playing.
    push(t.controller, TransportCommand::count_in(48000));
    run(t.renderer, 16);
    EXPECT_FALSE(read_transport_state(t.controller).counting_in);
}

TEST(TransportCallback, PauseEndsACountInAndSeekKeepsIt) {
    auto t = make_transport(constant_graph(100000, 0.0f));
    push(t.controller, TransportCommand::count_in(1000));
    run(t.renderer, 100);
    push(t.controller, TransportCommand::seek(5000));
    run(t.renderer, 100);
    PlaybackState s = read_transport_state(t.controller);
    EXPECT_TRUE(s.counting_in);
    EXPECT_EQ(s.frame, 5000u);
    run(t.renderer, 900);
    s = read_transport_state(t.controller);
    EXPECT_TRUE(s.playing);
    EXPECT_EQ(s.frame, 5100u);

    push(t.controller, TransportCommand::stop());
    push(t.controller, TransportCommand::count_in(1000));
    run(t.renderer, 100);
    push(t.controller, TransportCommand::pause());
    run(t.renderer, 2000);
    s = read_transport_state(t.controller);
    EXPECT_FALSE(s.counting_in);
    EXPECT_FALSE(s.playing);
}

TEST(TransportCallback, NonFiniteRenderFailsUntilStop) {
    auto t = make_transport(clip_graph(10000, [](std::size_t i) {
        return i == 300 ? std::numeric_limits<float>::quiet_NaN() : 0.5f;
    }), 0);
    push(t.controller, TransportCommand::play());
    const auto out = left_of(run(t.renderer, 600));
    EXPECT_EQ(out[255], 0.5f);
    EXPECT_EQ(out[256], 0.0f);  // the failing block and the rest are silent
    EXPECT_EQ(out[599], 0.0f);
    PlaybackState s = read_transport_state(t.controller);
    EXPECT_TRUE(s.render_failed);
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(s.frame, 256u);
    EXPECT_EQ(s.transition_remaining_frames, 0u);

    push(t.controller, TransportCommand::play());
    push(t.controller, TransportCommand::count_in(100));
    run(t.renderer, 16);
    s = read_transport_state(t.controller);
    EXPECT_FALSE(s.playing);
    EXPECT_FALSE(s.counting_in);
    push(t.controller, TransportCommand::stop());
    run(t.renderer, 16);
    s = read_transport_state(t.controller);
    EXPECT_FALSE(s.render_failed);
    EXPECT_EQ(s.frame, 0u);
}

TEST(TransportCallback, ANodeFaultEndsPlaybackUntilANewGraphArrives) {
    auto throwing = std::make_shared<TestNode>(0, [](std::shared_ptr<ProcessorLog> log) {
        return std::make_unique<ThrowingProcessor>(std::move(log));
    });
    // The fault comes from a playing track's insert, or from the live instrument heard while stopped.
    auto playing_graph = [&] {
        auto g = constant_graph(10000, 0.5f);
        g->tracks[0].inserts.push_back(insert_of(throwing));
        return g;
    };
    auto live_graph = [&] {
        graph::TrackNode target = plain_track(1);
        target.instrument = graph::InstrumentNode{insert_of(throwing), graph::build_midi_schedule({}, {})};
        auto g = graph_of({target});
        g->end_frame = 10000;
        g->live_context = std::make_shared<FakeLiveMidi>();
        g->live_track = model::TrackId{1};
        return g;
    };
    for (bool while_playing : {true, false}) {
        SCOPED_TRACE(while_playing ? "playing" : "stopped");
        auto t = make_transport(while_playing ? playing_graph() : live_graph(), 4);
        if (while_playing) push(t.controller, TransportCommand::play());
        EXPECT_EQ(run(t.renderer, 300), std::vector<float>(600, 0.0f));
        PlaybackState s = read_transport_state(t.controller);
        EXPECT_TRUE(s.render_failed);
        EXPECT_FALSE(s.playing);
        EXPECT_EQ(s.transition_remaining_frames, 0u);

        // The faulted processor is not run again, not even after a stop.
        const int calls = throwing->log()->calls;
        push(t.controller, TransportCommand::stop());
        push(t.controller, TransportCommand::play());
        EXPECT_EQ(run(t.renderer, 300), std::vector<float>(600, 0.0f));
        EXPECT_EQ(throwing->log()->calls, calls);
        s = read_transport_state(t.controller);
        EXPECT_TRUE(s.render_failed);
        EXPECT_FALSE(s.playing);

        // A new graph plays again.
        ASSERT_TRUE(swap_live_graph(t.controller, constant_graph(10000, 0.5f), 120.0, std::nullopt).has_value());
        push(t.controller, TransportCommand::play());
        EXPECT_EQ(left_of(run(t.renderer, 300))[299], 0.5f);
        s = read_transport_state(t.controller);
        EXPECT_FALSE(s.render_failed);
        EXPECT_TRUE(s.playing);
    }
}

TEST(TransportCallback, PartialFrameMarksTheTransportFailed) {
    auto t = make_transport(constant_graph(10000, 0.5f));
    push(t.controller, TransportCommand::play());
    std::vector<float> odd(5, 3.0f);
    transport_audio_callback<float>(t.renderer, std::span<float>(odd));
    EXPECT_EQ(odd, std::vector<float>(5, 0.0f));
    const PlaybackState s = read_transport_state(t.controller);
    EXPECT_TRUE(s.render_failed);
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(s.buffer_frames, 2u);
}

TEST(TransportCallback, SilentOnceTheControllerIsGone) {
    auto t = make_transport(constant_graph(10000, 0.5f), 4);
    push(t.controller, TransportCommand::play());
    run(t.renderer, 64);
    auto reader = std::move(t.controller);
    { TransportController gone = std::move(reader); }
    std::vector<std::int16_t> out(64, 5);
    transport_audio_callback<std::int16_t>(t.renderer, std::span<std::int16_t>(out));
    EXPECT_EQ(out, std::vector<std::int16_t>(64, 0));
    std::vector<std::uint16_t> unsigned_out(8, 5);
    transport_audio_callback<std::uint16_t>(t.renderer, std::span<std::uint16_t>(unsigned_out));
    EXPECT_EQ(unsigned_out, std::vector<std::uint16_t>(8, 0x8000));
    EXPECT_FALSE(t.renderer.state.playing);
    EXPECT_EQ(t.renderer.state.transition_remaining_frames, 0u);
}

TEST(TransportCallback, MonoDevicesFoldAndClippingIsCountedUntilStop) {
    auto t = make_transport(constant_graph(10000, 1.5f), 0, 1);
    push(t.controller, TransportCommand::play());
    const auto out = run(t.renderer, 10);
    EXPECT_EQ(out, std::vector<float>(10, 1.0f));
    PlaybackState s = read_transport_state(t.controller);
    EXPECT_EQ(s.clipped_samples, 10u);  // one per mono frame
    EXPECT_EQ(s.peak_left, 1.5f);
    push(t.controller, TransportCommand::stop());
    run(t.renderer, 1);
    EXPECT_EQ(read_transport_state(t.controller).clipped_samples, 0u);
}

TEST(TransportCallback, MetronomeClicksWhilePlaying) {
    auto t = make_transport(constant_graph(100000, 0.0f));
    MetronomeSettings m;
    m.enabled = true;
    push(t.controller, TransportCommand::set_metronome(m));
    push(t.controller, TransportCommand::set_tempo(240.0));
    push(t.controller, TransportCommand::seek(11990));
    push(t.controller, TransportCommand::play());
    const auto out = left_of(run(t.renderer, 100));
    EXPECT_EQ(out[9], 0.0f);
    EXPECT_EQ(out[10], 0.0f);  // the click's first sample is 0
    EXPECT_NE(out[11], 0.0f);
    EXPECT_EQ(t.renderer.metronome.settings, m);
}

// Where playing leaves the place while a click sounds.
struct ClickCut {
    const char* label;
    std::function<void(TransportHalves&)> leave;
    std::uint64_t song_end = 100000;
};

// A click sounding when playing leaves its place fades out with the mix over the ramp: it is not
// cut off in one sample, nor held over a pause to go on at the next start.
TEST(TransportCallback, AClickSoundingWhenPlayingLeavesItsPlaceFadesOut) {
    constexpr std::uint32_t kRamp = 240;
    // The downbeat's click at frame 0 is 1.5 kHz; 490 frames in, its sine is near a peak.
    constexpr std::size_t kCut = 490;
    const ClickCut cuts[] = {
        {"a stop", [](TransportHalves& t) { push(t.controller, TransportCommand::stop()); }},
        {"a seek", [](TransportHalves& t) { push(t.controller, TransportCommand::seek(5000)); }},
        {"a pause", [](TransportHalves& t) { push(t.controller, TransportCommand::pause()); }},
        {"a loop's return", [](TransportHalves& t) { push(t.controller, TransportCommand::set_loop(100, kCut)); }},
        {"the song's end", [](TransportHalves&) {}, kCut},
    };
    for (const ClickCut& cut : cuts) {
        SCOPED_TRACE(cut.label);
        auto t = make_transport(constant_graph(cut.song_end, 0.0f), kRamp);
        MetronomeSettings m;
        m.enabled = true;
        push(t.controller, TransportCommand::set_metronome(m));
        push(t.controller, TransportCommand::play());
        std::vector<float> out = left_of(run(t.renderer, kCut));
        cut.leave(t);
        for (float v : left_of(run(t.renderer, 2 * kRamp))) out.push_back(v);
        ASSERT_GT(std::fabs(out[kCut - 1]), 0.15f) << "the click sounds where playing leaves";
        float own = 0.0f, after = 0.0f;
        for (std::size_t i = kCut - 64; i + 1 < kCut; ++i) own = std::max(own, std::fabs(out[i + 1] - out[i]));
        for (std::size_t i = kCut - 1; i + 1 < out.size(); ++i) after = std::max(after, std::fabs(out[i + 1] - out[i]));
        EXPECT_LE(after, own * 1.05f);
        EXPECT_EQ(out.back(), 0.0f) << "the click is gone after the ramp";
        if (std::string_view(cut.label) == "a pause") {
            push(t.controller, TransportCommand::play());
            EXPECT_EQ(left_of(run(t.renderer, 2 * kRamp)), std::vector<float>(2 * kRamp, 0.0f))
                << "no rest of the click at the next start";
        }
        push(t.controller, TransportCommand::seek(200));
        EXPECT_EQ(left_of(run(t.renderer, 2 * kRamp)), std::vector<float>(2 * kRamp, 0.0f))
            << "nothing of the click at a seek afterwards";
    }
}

TEST(TransportCallback, ReferenceTrackIsMixedInWhileListening) {
    auto g = constant_graph(100000, 0.0f);
    auto reference = graph::new_reference_player(make_audio(100000, 2, [](std::size_t, std::size_t) { return 0.25f; }), 0.0);
    graph::set_reference_gain(*reference, 0.0);
    graph::set_reference_mode(*reference, true);
    g->reference = reference;
    auto t = make_transport(g);
    push(t.controller, TransportCommand::play());
    const auto out = left_of(run(t.renderer, 4800));  // the 50 ms crossfade is done by the end
    EXPECT_LT(out[0], 0.001f);
    EXPECT_NEAR(out[4799], 0.25f, 1e-4f);
    EXPECT_EQ(reference->events_written.load(), 1u);  // one level pair per 100 ms
}

TEST(TransportCallback, AStopWhileListeningToTheReferenceFadesItOutWithTheRest) {
    auto g = constant_graph(100000, 0.0f);
    auto reference = graph::new_reference_player(
        make_audio(100000, 2, [](std::size_t, std::size_t i) { return static_cast<float>(i) / 1e6f; }), 0.0);
    graph::set_reference_gain(*reference, 0.0);
    graph::set_reference_mode(*reference, true);
    g->reference = reference;
    auto t = make_transport(g, 8);
    push(t.controller, TransportCommand::play());
    run(t.renderer, 4800);  // past the 50 ms crossfade into the reference
    push(t.controller, TransportCommand::stop());
    const auto out = left_of(run(t.renderer, 16));
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(out[k], (4800 + k) * 1e-6 * std::max(0.0, 1.0 - (k + 1) / 8.0), 1e-7) << k;
}

TEST(TransportCallback, LiveSectionIsHeardWhileStopped) {
    graph::TrackNode target = plain_track(1);
    auto g = graph_of({target});
    g->end_frame = 1000;
    auto input = std::make_shared<FakeLiveInput>();
    input->value = 0.25f;
    g->input_capture = input;
    g->live_context = std::make_shared<FakeLiveMidi>();
    g->live_track = model::TrackId{1};
    auto t = make_transport(g);
    const auto out = left_of(run(t.renderer, 300));
    EXPECT_GT(out[100], 0.0f);
    EXPECT_GE(input->stopped_blocks, 2);  // in sub-blocks of at most 256
    EXPECT_FALSE(read_transport_state(t.controller).render_failed);
}

// A live track monitoring a capture ring fed as a device does, one period ahead of each callback.
struct MonitoredInput {
    static constexpr std::size_t kPeriod = 64;
    graph::SharedInputCapture capture = graph::new_input_capture();
    std::shared_ptr<FakeLiveMidi> midi = std::make_shared<FakeLiveMidi>();
    std::uint64_t fed = 0;
    // Never 0, exact in a float, and it tells which frame of the input it is.
    static float value(std::uint64_t frame) { return static_cast<float>(frame % 4096 + 1) / 8192.0f; }
    // The live track first, then the others.
    graph::SharedRenderGraph graph(graph::TrackNode live = plain_track(1), std::vector<graph::TrackNode> others = {}) const {
        others.insert(others.begin(), std::move(live));
        auto g = graph_of(std::move(others));
        g->end_frame = 1000000;
        g->input_capture = capture;
        g->live_context = midi;
        g->live_track = model::TrackId{1};
        return g;
    }
    void feed() {
        std::vector<float> l(kPeriod);
        for (float& v : l) v = value(fed++);
        graph::write_captured_frames(*capture, l, l);
    }
    std::vector<float> callbacks(TransportRenderer& r, int count) {
        std::vector<float> out;
        for (int k = 0; k < count; ++k) {
            feed();
            for (float v : left_of(run(r, kPeriod))) out.push_back(v);
        }
        return out;
    }
};

struct LeavingWhileRecording {
    const char* label;
    std::optional<TransportCommand> before_play;
    std::optional<TransportCommand> leave;  // after 2560 frames played
    std::size_t arrived;                    // input frames in the ring past the last one heard
    std::uint64_t owed = 0;                 // frames the place moved on by, which the take is given
};

TEST(TransportCallback, LeavingThePlaceNeitherTakesNorRecordsInputNotYetPlayed) {
    constexpr std::uint32_t kRamp = 240;
    constexpr std::uint64_t kPlayed = 2560;
    const std::vector<LeavingWhileRecording> cases = {
        // At the start of a callback: its own period and the one fed ahead.
        {"a stop", std::nullopt, TransportCommand::stop(), 2 * MonitoredInput::kPeriod},
        {"a pause", std::nullopt, TransportCommand::pause(), 2 * MonitoredInput::kPeriod, kRamp},
        {"a seek", std::nullopt, TransportCommand::seek(48000), 2 * MonitoredInput::kPeriod},
        // At the end of the callback that reaches it: the period fed ahead.
        {"a loop's return", TransportCommand::set_loop(1280, kPlayed), std::nullopt, MonitoredInput::kPeriod},
    };
    for (const LeavingWhileRecording& c : cases) {
        SCOPED_TRACE(c.label);
        MonitoredInput input;
        auto t = make_transport(input.graph(), kRamp);
        input.feed();
        input.callbacks(t.renderer, 10);
        graph::start_recording(*input.capture);
        if (c.before_play) push(t.controller, *c.before_play);
        push(t.controller, TransportCommand::play());
        const auto played = input.callbacks(t.renderer, static_cast<int>(kPlayed / MonitoredInput::kPeriod));
        if (c.leave) push(t.controller, *c.leave);
        const auto out = input.callbacks(t.renderer, 10);

        // The take ends with the last frame heard (after a pause, with the frames its fade moved
        // the place on by, as they came in). The input passes the fade unchanged where its frames
        // had arrived when the place was left, and goes on from the next frame after it: none
        // lost, none made up.
        std::vector<float> take;
        EXPECT_EQ(graph::drain_input_capture(*input.capture, take), kPlayed + c.owed);
        ASSERT_EQ(take.size(), 2 * (kPlayed + c.owed));
        EXPECT_EQ(take[2 * (kPlayed - 1)], played.back());
        const std::uint64_t last = static_cast<std::uint64_t>(std::lround(played.back() * 8192.0f)) - 1;
        for (std::uint64_t k = 0; k < c.owed; ++k)
            ASSERT_EQ(take[2 * (kPlayed + k)], MonitoredInput::value(last + 1 + k)) << k;
        for (std::size_t k = 0; k < out.size(); ++k) {
            if (k >= c.arrived && k < kRamp) continue;
            ASSERT_NEAR(out[k], MonitoredInput::value(last + 1 + k), 1e-6f) << k;
        }
        if (c.owed == 0) continue;
        // Playing on after the pause goes on with the same take.
        push(t.controller, TransportCommand::play());
        input.callbacks(t.renderer, 4);
        EXPECT_EQ(graph::drain_input_capture(*input.capture, take), 4 * MonitoredInput::kPeriod);
        EXPECT_FALSE(graph::recorder_status(*input.capture)->discontinuous);
    }
}

// A live track monitoring its input through a chain, and what happens to the transport while it
// is heard; a twin given the same input and no commands hears what it should sound like.
struct MonitoredChain {
    const char* label;
    std::function<void(graph::TrackNode&)> shape;
};

struct HeardAcross {
    const char* label;
    std::vector<TransportCommand> before;  // 40 callbacks before the event
    std::vector<TransportCommand> at;      // the event
    bool edit = false;                     // the event: the same graph swapped in
};

// What a monitored input's graph plays over 12 callbacks from `e` on, and what its twin plays
// there without `e` (`twin_plays`: the twin is started as the other's commands before it are
// given), both fed the same input from 50 callbacks before.
struct AcrossTwin {
    std::vector<float> out, expected;
    // Where `out` first parts from `expected` by more than rounding (its size: never), and how far
    // it is off at worst.
    std::size_t first_off = 0;
    float worst = 0.0f;
};
AcrossTwin play_across(const std::function<graph::SharedRenderGraph(const MonitoredInput&)>& graph,
                       const HeardAcross& e, std::uint32_t ramp, bool twin_plays) {
    constexpr int kLead = 40;
    MonitoredInput input, twin_input;
    auto t = make_transport(graph(input), ramp);
    auto twin = make_transport(graph(twin_input), ramp);
    input.feed();
    twin_input.feed();
    input.callbacks(t.renderer, 10);
    twin_input.callbacks(twin.renderer, 10);
    for (const TransportCommand& c : e.before) push(t.controller, c);
    if (twin_plays) push(twin.controller, TransportCommand::play());
    input.callbacks(t.renderer, kLead);
    twin_input.callbacks(twin.renderer, kLead);
    for (const TransportCommand& c : e.at) push(t.controller, c);
    if (e.edit) {
        EXPECT_EQ(swap_live_graph(t.controller, graph(input), 120.0, std::nullopt), 1u);
    }
    AcrossTwin across{input.callbacks(t.renderer, 12), twin_input.callbacks(twin.renderer, 12)};
    across.first_off = across.out.size();
    for (std::size_t k = 0; k < across.out.size(); ++k) {
        const float off = std::fabs(across.out[k] - across.expected[k]);
        if (off > 1e-6f && across.first_off == across.out.size()) across.first_off = k;
        across.worst = std::max(across.worst, off);
    }
    return across;
}

TEST(TransportCallback, AMonitoredInputPassesEveryTransportEventUnchanged) {
    constexpr std::uint32_t kRamp = 240;
    constexpr int kLead = 40;
    const MetronomeSettings silent_clicks{.gain = 0.0f};
    const auto holding = latency_node(48);
    const std::vector<MonitoredChain> chains = {
        {"no plug-in", [](graph::TrackNode&) {}},
        {"a built-in EQ", [](graph::TrackNode& t) { t.filters.push_back(*dsp::peak_eq_coefficients(kRate, 1000.0, 6.0, 1.0)); }},
        {"a plug-in holding frames", [&](graph::TrackNode& t) { t.inserts.push_back(insert_of(holding)); }},
    };
    const std::vector<HeardAcross> events = {
        {"an edit while stopped", {}, {}, true},
        {"a start", {}, {TransportCommand::play()}},
        {"a count-in's end", {TransportCommand::set_metronome(silent_clicks), TransportCommand::count_in(kLead * 64 + 16)}, {}},
        {"a stop while stopped", {}, {TransportCommand::stop()}},
        {"a seek while stopped", {}, {TransportCommand::seek(48000)}},
        {"a stop", {TransportCommand::play()}, {TransportCommand::stop()}},
        {"a pause", {TransportCommand::play()}, {TransportCommand::pause()}},
        {"a seek while playing", {TransportCommand::play()}, {TransportCommand::seek(48000)}},
        // Its end 320 frames into the callbacks after the lead.
        {"a loop's return", {TransportCommand::set_loop(1280, kLead * 64 + 320), TransportCommand::play()}, {}},
    };
    for (const MonitoredChain& chain : chains)
        for (const HeardAcross& e : events) {
            SCOPED_TRACE(std::string(chain.label) + ", " + e.label);
            auto graph = [&](const MonitoredInput& i) {
                graph::TrackNode live = plain_track(1);
                chain.shape(live);
                return i.graph(std::move(live));
            };
            // Frame by frame as the twin's; where not, where first and how far off at worst.
            const AcrossTwin a = play_across(graph, e, kRamp, false);
            const bool off = a.first_off < a.out.size();
            EXPECT_EQ(a.first_off, a.out.size()) << "off by up to " << a.worst << " from " << a.first_off << ": "
                                                 << (off ? a.out[a.first_off] : 0.0f) << " for "
                                                 << (off ? a.expected[a.first_off] : 0.0f);
        }
}

TEST(TransportCallback, AFaderMovedWhileStoppedRampsTheMonitoredInputOverTheSmoothing) {
    constexpr std::uint32_t kRamp = 240;
    MonitoredInput input;
    auto t = make_transport(input.graph(), kRamp);
    input.feed();
    const auto before = input.callbacks(t.renderer, 20);
    graph::TrackNode quieter = plain_track(1);
    quieter.gain = 0.5f;
    ASSERT_EQ(swap_live_graph(t.controller, input.graph(quieter), 120.0, std::nullopt), 1u);
    const auto out = input.callbacks(t.renderer, 6);
    const std::uint64_t last = static_cast<std::uint64_t>(std::lround(before.back() * 8192.0f)) - 1;
    for (std::size_t k = 0; k < out.size(); ++k) {
        const double f = std::min(1.0, static_cast<double>(k + 1) / kRamp);
        ASSERT_NEAR(out[k], MonitoredInput::value(last + 1 + k) * (1.0 - 0.5 * f), 1e-6) << k;
    }
}

TEST(TransportCallback, AStartUnderTheMonitoredInputFadesInOnlyWhatItAdds) {
    constexpr std::uint32_t kRamp = 240;
    MonitoredInput input;
    const auto constant = [](float v) { return make_audio(100000, 2, [v](std::size_t, std::size_t) { return v; }); };
    graph::TrackNode live = plain_track(1);
    live.sources.push_back(whole_clip(constant(0.25f), 0));
    graph::TrackNode other = plain_track(2);
    other.sources.push_back(whole_clip(constant(0.125f), 0));
    auto t = make_transport(input.graph(live, {other}), kRamp);
    input.feed();
    const auto before = input.callbacks(t.renderer, 20);
    push(t.controller, TransportCommand::play());
    const auto out = input.callbacks(t.renderer, 6);
    // Its own clips and the other track's come in over the ramp; the input goes on as it was.
    const std::uint64_t last = static_cast<std::uint64_t>(std::lround(before.back() * 8192.0f)) - 1;
    for (std::size_t k = 0; k < out.size(); ++k) {
        const double f = std::min(1.0, static_cast<double>(k + 1) / kRamp);
        ASSERT_NEAR(out[k], MonitoredInput::value(last + 1 + k) + 0.375 * f, 1e-6) << k;
    }
}

// A jump while playing under the monitored input: the other tracks cross over from the place
// left to the place that comes in (or fade out where the transport stands after it), and the
// input goes on under them as it was.
TEST(TransportCallback, AJumpUnderTheMonitoredInputCrossesOverOnlyTheOtherTracks) {
    constexpr std::uint32_t kRamp = 240;
    struct Jump {
        const char* label;
        std::vector<TransportCommand> before, at;
        bool stands;
    };
    const std::vector<Jump> jumps = {
        {"a stop", {}, {TransportCommand::stop()}, true},
        {"a pause", {}, {TransportCommand::pause()}, true},
        {"a seek", {}, {TransportCommand::seek(48000)}, false},
        {"a loop's return", {TransportCommand::set_loop(640, 20 * 64)}, {}, false},
    };
    for (const Jump& j : jumps) {
        SCOPED_TRACE(j.label);
        MonitoredInput input;
        graph::TrackNode other = plain_track(2);
        other.sources.push_back(whole_clip(make_audio(100000, 2, [](std::size_t, std::size_t) { return 0.125f; }), 0));
        auto t = make_transport(input.graph(plain_track(1), {other}), kRamp);
        input.feed();
        input.callbacks(t.renderer, 10);
        for (const TransportCommand& c : j.before) push(t.controller, c);
        push(t.controller, TransportCommand::play());
        const auto before = input.callbacks(t.renderer, 20);
        for (const TransportCommand& c : j.at) push(t.controller, c);
        const auto out = input.callbacks(t.renderer, 6);
        const std::uint64_t last = static_cast<std::uint64_t>(std::lround((before.back() - 0.125f) * 8192.0f)) - 1;
        std::size_t first_off = out.size();
        for (std::size_t k = 0; k < out.size() && first_off == out.size(); ++k) {
            const double f = std::min(1.0, static_cast<double>(k + 1) / kRamp);
            const double heard = MonitoredInput::value(last + 1 + k) + 0.125 * (j.stands ? 1.0 - f : 1.0);
            if (std::fabs(out[k] - heard) > 1e-6) first_off = k;
        }
        EXPECT_EQ(first_off, out.size()) << "frame " << first_off << " is off";
    }
}

// A monitored input whose way to the master is not straight (a bus, a send, a line that delays it
// for another track's latency) through a jump that plays on: a twin that plays on without it hears
// what it should sound like.
TEST(TransportCallback, AMonitoredInputOnItsWayThroughABusPassesASeekOrALoopsReturn) {
    constexpr std::uint32_t kRamp = 240;
    constexpr int kLead = 40;
    const auto half_bus = [] {
        graph::TrackNode bus = plain_track(2);
        bus.is_bus = true;
        bus.gain = 0.5f;
        return bus;
    };
    const auto holding = gain_node(0.75f);
    struct Way {
        const char* label;
        std::function<void(graph::TrackNode& live, std::vector<graph::TrackNode>& others)> shape;
    };
    const std::vector<Way> ways = {
        {"through a bus at half level",
         [&](graph::TrackNode& live, std::vector<graph::TrackNode>& others) {
             live.bus_output = 1;
             others.push_back(half_bus());
         }},
        {"through a bus with a plug-in",
         [&](graph::TrackNode& live, std::vector<graph::TrackNode>& others) {
             live.bus_output = 1;
             others.push_back(half_bus());
             others.back().inserts.push_back(insert_of(holding, 20));
         }},
        {"and a send to a bus",
         [&](graph::TrackNode& live, std::vector<graph::TrackNode>& others) {
             live.sends.push_back(graph::SendLink{std::nullopt, 1, 0, 0.5f, false});
             others.push_back(half_bus());
         }},
        {"delayed for another track's latency",
         [](graph::TrackNode& live, std::vector<graph::TrackNode>&) { live.output_delay = 48; }},
    };
    const std::vector<HeardAcross> events = {
        {"a seek while playing", {TransportCommand::play()}, {TransportCommand::seek(48000)}},
        {"a loop's return", {TransportCommand::set_loop(1280, kLead * 64 + 320), TransportCommand::play()}, {}},
    };
    for (const Way& way : ways)
        for (const HeardAcross& e : events) {
            SCOPED_TRACE(std::string(way.label) + ", " + e.label);
            auto graph = [&](const MonitoredInput& i) {
                graph::TrackNode live = plain_track(1);
                std::vector<graph::TrackNode> others;
                way.shape(live, others);
                return i.graph(std::move(live), std::move(others));
            };
            const AcrossTwin a = play_across(graph, e, kRamp, true);
            EXPECT_GT(a.expected.back(), 0.0f) << "the input is heard";
            EXPECT_EQ(a.first_off, a.out.size()) << "off by up to " << a.worst << " from " << a.first_off;
        }
}

// A start from standing under a monitored input heard alone while standing and through a bus or a
// send while playing: its level changes with the start, over the smoothing, never at once.
TEST(TransportCallback, AStartUnderAMonitoredInputThroughABusRampsToItsLevel) {
    constexpr std::uint32_t kRamp = 240;
    const auto half_bus = [] {
        graph::TrackNode bus = plain_track(2);
        bus.is_bus = true;
        bus.gain = 0.5f;
        return bus;
    };
    struct Way {
        const char* label;
        std::function<void(graph::TrackNode& live)> shape;
    };
    const std::vector<Way> ways = {
        {"through a bus at half level", [](graph::TrackNode& live) { live.bus_output = 1; }},
        {"and a send to a bus", [](graph::TrackNode& live) { live.sends.push_back(graph::SendLink{std::nullopt, 1, 0, 0.5f, false}); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.label);
        MonitoredInput input;
        graph::TrackNode live = plain_track(1);
        way.shape(live);
        auto t = make_transport(input.graph(std::move(live), {half_bus()}), kRamp);
        input.feed();
        // The input's own steps (1/8192 a frame) stay far below a level's; it wraps after 4,096.
        const float standing = input.callbacks(t.renderer, 40).back();
        push(t.controller, TransportCommand::play());
        auto out = input.callbacks(t.renderer, 12);
        out.insert(out.begin(), standing);
        float step = 0.0f;
        std::size_t at = 0;
        for (std::size_t k = 1; k < out.size(); ++k)
            if (std::fabs(out[k] - out[k - 1]) > step) {
                step = std::fabs(out[k] - out[k - 1]);
                at = k;
            }
        EXPECT_LT(step, 0.005f) << "frame " << at << ": " << out[at - 1] << " to " << out[at];
    }
}

// A plug-in called within the callback whose latency a jump cannot fill there: what it held of
// the place left (here, the silence its reset left) is heard as silence, the track comes in from
// it without a step and plays in step with the timeline from then on.
TEST(TransportCallback, ALatencyTheJumpCannotFillComesInWithoutAStep) {
    constexpr std::uint32_t kRamp = 240;
    constexpr std::size_t kCallback = 64;
    constexpr int kLead = 100;  // past the start's own fill
    const auto value = [](std::uint64_t frame) { return static_cast<float>(0.05 + 1e-6 * static_cast<double>(frame)); };
    struct Jump {
        const char* label;
        std::uint32_t latency;
        std::vector<TransportCommand> before, at;
        std::size_t jump_at;  // the frame heard after the lead where the new place begins
        std::uint64_t place;
    };
    const std::uint64_t lead_end = kLead * kCallback;
    const std::vector<Jump> jumps = {
        {"a seek, 1,500 frames", 1500, {}, {TransportCommand::seek(48000)}, 0, 48000},
        {"a seek, 4,000 frames", 4000, {}, {TransportCommand::seek(48000)}, 0, 48000},
        {"a loop's return, 1,500 frames", 1500, {TransportCommand::set_loop(1280, lead_end + 320)}, {}, 320, 1280},
        {"a loop's return, 4,000 frames", 4000, {TransportCommand::set_loop(1280, lead_end + 320)}, {}, 320, 1280},
    };
    for (const Jump& j : jumps) {
        SCOPED_TRACE(j.label);
        graph::TrackNode track = plain_track(1);
        track.sources.push_back(whole_clip(make_audio(64000, 2, [&](std::size_t, std::size_t i) { return value(i); }), 0));
        track.inserts.push_back(insert_of(latency_node(j.latency)));
        track.latency = j.latency;
        auto g = graph_of({track});
        g->end_frame = 64000;
        g->live_context = std::make_shared<FakeLiveMidi>();
        g->live_track = model::TrackId{1};
        auto t = make_transport(g, kRamp);
        for (const TransportCommand& c : j.before) push(t.controller, c);
        push(t.controller, TransportCommand::play());
        for (int k = 0; k < kLead; ++k) run(t.renderer, kCallback);
        for (const TransportCommand& c : j.at) push(t.controller, c);
        std::vector<float> out;
        for (int k = 0; k < 80; ++k)
            for (float v : left_of(run(t.renderer, kCallback))) out.push_back(v);
        float step = 0.0f;
        std::size_t at = 0;
        for (std::size_t k = 1; k < out.size(); ++k)
            if (std::fabs(out[k] - out[k - 1]) > step) {
                step = std::fabs(out[k] - out[k - 1]);
                at = k;
            }
        EXPECT_LT(step, 0.005f) << "frame " << at << ": " << out[at - 1] << " to " << out[at];
        const std::size_t in_step = j.jump_at + std::max<std::size_t>(kRamp, j.latency - 1024 + 128);
        for (std::size_t k = in_step; k < in_step + 1000; ++k)
            ASSERT_NEAR(out[k], value(j.place + k - j.jump_at), 1e-6f) << k;
    }
}

TEST(TransportCallback, LoadIsTheShareOfTheBufferTimeSpentRendering) {
    auto t = make_transport(constant_graph(100000, 0.5f));
    // The callback reads the clock twice, so each buffer takes exactly one step.
    testsupport::SteppingClock clock;
    t.renderer.clock = &clock;
    push(t.controller, TransportCommand::play());
    // 48 frames are 1 ms of sound; rendering them took 3 ms.
    clock.step = std::chrono::nanoseconds(3'000'000);
    run(t.renderer, 48);
    PlaybackState s = read_transport_state(t.controller);
    const float t1 = 0.001f;
    EXPECT_EQ(s.overloads, 1u);
    EXPECT_FLOAT_EQ(s.load_peak, 3.0f);
    EXPECT_FLOAT_EQ(s.load, (1.0f - std::exp(-2.0f * t1)) * 3.0f);

    // Then 0.5 ms for 1 ms: no overload; the peak decays over 3 s, the load follows over 0.5 s.
    clock.step = std::chrono::nanoseconds(500'000);
    run(t.renderer, 48);
    const float before = s.load;
    s = read_transport_state(t.controller);
    EXPECT_EQ(s.overloads, 1u);
    EXPECT_FLOAT_EQ(s.load_peak, std::exp(-t1 / 3.0f) * 3.0f);
    EXPECT_FLOAT_EQ(s.load, (1.0f - std::exp(-2.0f * t1)) * 0.5f + std::exp(-2.0f * t1) * before);

    // Exactly as long as the sound is no overload either.
    clock.step = std::chrono::nanoseconds(1'000'000);
    run(t.renderer, 48);
    EXPECT_EQ(read_transport_state(t.controller).overloads, 1u);
}

TEST(TransportCallback, NeverAllocatesOrFrees) {
    // Swaps alternate between plain graphs and graphs whose shifted clip and insert carry over.
    const auto audio = make_audio(20000, 2, [](std::size_t, std::size_t i) { return 0.001f * static_cast<float>(i % 100); });
    auto node = gain_node(0.5f);
    auto carried_graph = [&] {
        graph::TrackNode track = plain_track(1);
        graph::ClipSource clip = whole_clip(audio, 0);
        clip.transpose = 2.0;
        track.sources.push_back(clip);
        track.inserts.push_back(insert_of(node));
        auto g = graph_of({track});
        g->end_frame = 20000;
        return g;
    };
    auto t = make_transport(carried_graph(), 240);
    std::vector<float> f32(2 * 700);
    std::vector<std::int32_t> i32(2 * 300);
    std::vector<std::int16_t> i16(2 * 128);
    std::vector<std::uint16_t> u16(2 * 1000);
    MetronomeSettings m;
    m.enabled = true;
    m.subdivisions = 4;
    const std::vector<TransportCommand> commands{
        TransportCommand::set_metronome(m), TransportCommand::count_in(500), TransportCommand::set_loop(100, 900),
        TransportCommand::seek(850), TransportCommand::set_tempo(300.0), TransportCommand::pause(),
        TransportCommand::play(), TransportCommand::loop_off(), TransportCommand::stop(), TransportCommand::play(),
    };
    for (std::size_t round = 0; round < commands.size(); ++round) {
        if (round % 3 == 0) {
            auto next = round < 6 ? carried_graph() : constant_graph(20000, 0.25f);
            ASSERT_TRUE(swap_live_graph(t.controller, next, 120.0, std::nullopt).has_value());
        }
        push(t.controller, commands[round]);
        testsupport::CountAllocations counter;
        transport_audio_callback<float>(t.renderer, std::span<float>(f32));
        transport_audio_callback<std::int32_t>(t.renderer, std::span<std::int32_t>(i32));
        transport_audio_callback<std::int16_t>(t.renderer, std::span<std::int16_t>(i16));
        transport_audio_callback<std::uint16_t>(t.renderer, std::span<std::uint16_t>(u16));
        EXPECT_EQ(counter.count(), 0u) << round;
        EXPECT_EQ(counter.frees(), 0u) << round;
    }
    EXPECT_GT(read_transport_state(t.controller).callbacks, 0u);
}

}  // namespace
}  // namespace daw::engine
