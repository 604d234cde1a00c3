/*
 * Exercises the transport's two halves, a controller that sends commands and a renderer that
 * carries them out. Most tests follow one path on a single thread: push a command or graph swap
 * into the controller, call run() to play the part of the audio callback, then read the published
 * state back. Queued work takes effect only when run() is called, so checks placed before it see
 * the controller's own bookkeeping and checks after it see what the renderer applied. The final
 * test puts the renderer on a second thread, because there the controller has to wait while
 * callbacks continue.
 */
#include "engine/transport.hpp"

#include <chrono>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine_fixtures.hpp"

namespace daw::engine {
namespace {

using namespace daw::engine::testing;
using namespace std::chrono_literals;

// Shared by the tests of new_transport, push_transport_command and swap_live_graph, which must
// refuse a bad tempo with identical wording.
constexpr const char* kTempoText = "playback tempo must be finite, > 0 and <= 1000 BPM";

TEST(TransportError, TextsAndDebugForms) {
    EXPECT_EQ(transport_error_text(TransportError::invalid("seek is beyond the playback duration")),
              "seek is beyond the playback duration");
    EXPECT_EQ(transport_error_text(TransportError::queue_full()),
              "transport command queue is full; retry on the control thread");
    EXPECT_EQ(transport_error_text(TransportError::disconnected()), "audio renderer has disconnected");
    EXPECT_EQ(transport_error_text(TransportError::device("no such device")), "audio device: no such device");
    // A render error wraps the graph's own ProcessError: message() yields a sentence for the kind,
    // while debug_text() yields the kind's name, as in Render(TimeRange).
    const TransportError render = TransportError::render_error(graph::ProcessError{graph::ProcessError::Kind::TimeRange});
    EXPECT_EQ(render.message(), "audio block end overflows the frame counter");
    // The debug form quotes its text and escapes inner quotes, so bad "x" comes out as
    // Invalid("bad \"x\"").
    EXPECT_EQ(TransportError::invalid("bad \"x\"").debug_text(), "Invalid(\"bad \\\"x\\\"\")");
    EXPECT_EQ(TransportError::queue_full().debug_text(), "QueueFull");
    EXPECT_EQ(TransportError::device("gone").debug_text(), "Device(\"gone\")");
    EXPECT_EQ(render.debug_text(), "Render(TimeRange)");
}

TEST(NewTransport, RefusesBadSettingsInOrder) {
    const auto g = constant_graph(1000, 0.5f);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double tempo;
        std::uint16_t channels;
        std::optional<std::uint64_t> duration;
        std::uint32_t smoothing;
        const char* text;
    };
    for (const Case& c : {
             // Rows carry later faults as well, so the text reveals which check ran first:
             // smoothing, tempo, channels, then duration. This row is wrong in all four and must
             // report smoothing; the next has smoothing at its permitted limit of 65536, so tempo
             // is reported instead.
             Case{nan, 3, 0, 65537, "smoothing must be in 0..=65536 frames"},
             Case{0.0, 3, 0, 65536, kTempoText},
             Case{1000.0001, 2, std::nullopt, 0, kTempoText},
             Case{120.0, 0, 0, 0, "only mono/stereo device output is supported"},
             Case{120.0, 3, std::nullopt, 0, "only mono/stereo device output is supported"},
             Case{120.0, 2, 0, 0, "playback duration must be positive"},
         }) {
        auto t = new_transport(g, c.tempo, c.channels, c.duration, c.smoothing);
        ASSERT_FALSE(t.has_value()) << c.text;
        EXPECT_EQ(t.error().kind, TransportError::Kind::Invalid);
        EXPECT_EQ(t.error().message(), c.text);
    }
    auto empty = constant_graph(1000, 0.5f);
    // With no explicit duration the length comes from the graph, so a zero end frame is refused
    // just like an explicit duration of 0.
    empty->end_frame = 0;
    EXPECT_EQ(new_transport(empty, 120.0, 2, std::nullopt, 0).error().message(), "playback duration must be positive");
    EXPECT_TRUE(new_transport(empty, 120.0, 2, 10, 0).has_value());  // an explicit duration serves
    EXPECT_TRUE(new_transport(g, 1000.0, 1, std::nullopt, 65536).has_value());
    // A null graph must come back as an error although the other arguments are acceptable.
    EXPECT_FALSE(new_transport(nullptr, 120.0, 2, 10, 0).has_value());
}

TEST(NewTransport, PicturesWithoutSoundStillPlayToTheirEnd) {
    auto g = constant_graph(1000, 0.0f);
    g->end_frame = 0;
    g->video_end_frame = 300;
    auto t = make_transport(g);
    // The playback end is the later of the sound end and the picture end, here max(0, 300) = 300.
    EXPECT_EQ(t.controller.end_frame, 300u);
    push(t.controller, TransportCommand::play());
    // 256 frames stop short of 300, so playback must still be on. The second block would reach
    // 512, but the position has to halt at exactly 300.
    run(t.renderer, 256);
    EXPECT_TRUE(read_transport_state(t.controller).playing);
    run(t.renderer, 256);
    const PlaybackState s = read_transport_state(t.controller);
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(s.frame, 300u);

    g = constant_graph(1000, 0.0f);
    g->video_end_frame = 400;  // the sound ends later
    // A swap returns its new generation and updates the controller's end at once, without a
    // callback: max(1000, 400) = 1000 here, then max(1000, 2000) = 2000 below.
    EXPECT_EQ(swap_live_graph(t.controller, g, 120.0, std::nullopt), 1u);
    EXPECT_EQ(t.controller.end_frame, 1000u);
    g = constant_graph(1000, 0.0f);
    g->video_end_frame = 2000;
    EXPECT_EQ(swap_live_graph(t.controller, g, 120.0, std::nullopt), 2u);
    EXPECT_EQ(t.controller.end_frame, 2000u);
}

TEST(NewTransport, InitialStateBeforeAnyCallback) {
    auto g = constant_graph(1000, 0.5f, 44100);
    auto t = make_transport(g, 220, 2, 93.5);
    const PlaybackState s = read_transport_state(t.controller);
    // Fields not set here keep the defaults of PlaybackState, so the whole-struct comparison also
    // catches an unexpected starting value in those.
    PlaybackState expected;
    expected.end_frame = 1000;
    expected.tempo = 93.5;
    expected.sample_rate = 44100;
    expected.smoothing_frames = 220;
    EXPECT_EQ(s, expected);
    EXPECT_EQ(t.renderer.state, expected);
    EXPECT_TRUE(transport_is_connected(t.controller));
    EXPECT_EQ(t.controller.end_frame, 1000u);
    EXPECT_EQ(t.controller.graph_generation, 0u);
    EXPECT_EQ(t.renderer.metronome.settings, MetronomeSettings{});
    EXPECT_EQ(t.renderer.metronome.beats_per_bar, 4u);
    EXPECT_EQ(t.renderer.metronome.beat_unit, 1.0);
}

TEST(NewTransport, TimeSignatureZerosCountAsOne) {
    auto g = constant_graph(1000, 0.5f);
    g->beats_per_bar = 0;
    g->beat_unit = 8;
    auto t = make_transport(g);
    EXPECT_EQ(t.renderer.metronome.beats_per_bar, 1u);
    // The renderer keeps the beat unit as 4 divided by the graph's value: 4 / 8 = 0.5. A zero
    // counts as one, which gives 4 / 1 = 4.0 below and avoids dividing by zero.
    EXPECT_EQ(t.renderer.metronome.beat_unit, 0.5);
    g = constant_graph(1000, 0.5f);
    g->beat_unit = 0;
    EXPECT_EQ(make_transport(g).renderer.metronome.beat_unit, 4.0);
}

TEST(DeclickFrames, FiveMillisecondsAtTheRate) {
    EXPECT_EQ(declick_frames(48000), 240u);
    // 44100 * 0.005 is 220.5 and the fraction is dropped. A rate of 199 would give 0 and is raised
    // to 1, while 4000000000 would give 20000000 and is capped at 65536, the largest smoothing
    // new_transport accepts.
    EXPECT_EQ(declick_frames(44100), 220u);
    EXPECT_EQ(declick_frames(199), 1u);
    EXPECT_EQ(declick_frames(0), 1u);
    EXPECT_EQ(declick_frames(4000000000u), 65536u);
}

TEST(PushTransportCommand, ChecksSeekLoopAndTempo) {
    auto t = make_transport(constant_graph(1000, 0.5f));
    struct Case {
        TransportCommand command;
        const char* refusal;  // null: accepted
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c : {
             // Both limits are inclusive: a seek may land on the end frame itself, and a loop may
             // end there. An empty loop such as 5 to 5 is refused.
             Case{TransportCommand::seek(1000), nullptr},
             Case{TransportCommand::seek(1001), "seek is beyond the playback duration"},
             Case{TransportCommand::set_loop(0, 1000), nullptr},
             Case{TransportCommand::set_loop(5, 5), "loop must satisfy 0 <= start < end <= duration"},
             Case{TransportCommand::set_loop(6, 5), "loop must satisfy 0 <= start < end <= duration"},
             Case{TransportCommand::set_loop(0, 1001), "loop must satisfy 0 <= start < end <= duration"},
             Case{TransportCommand::loop_off(), nullptr},
             Case{TransportCommand::set_tempo(1000.0), nullptr},
             Case{TransportCommand::set_tempo(5e-324), nullptr},
             Case{TransportCommand::set_tempo(1000.0001), kTempoText},
             Case{TransportCommand::set_tempo(0.0), kTempoText},
             Case{TransportCommand::set_tempo(-0.0), kTempoText},
             Case{TransportCommand::set_tempo(-1.0), kTempoText},
             Case{TransportCommand::set_tempo(std::nan("")), kTempoText},
             Case{TransportCommand::set_tempo(inf), kTempoText},
             Case{TransportCommand::count_in(0), nullptr},
         }) {
        auto pushed = push_transport_command(t.controller, c.command);
        if (c.refusal) {
            ASSERT_FALSE(pushed.has_value());
            EXPECT_EQ(pushed.error().message(), c.refusal);
        } else {
            // error() is evaluated only if the expectation fails, since gtest streams the message
            // in the failing branch.
            EXPECT_TRUE(pushed.has_value()) << pushed.error().message();
        }
        run(t.renderer, 0);  // keep the ring from filling
    }
}

TEST(PushTransportCommand, SixtyFourFillTheRingAndTheNextIsQueueFull) {
    auto t = make_transport(constant_graph(1000, 0.5f));
    for (int i = 0; i < 64; ++i) push(t.controller, TransportCommand::set_tempo(100.0 + i));
    auto full = push_transport_command(t.controller, TransportCommand::play());
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error().kind, TransportError::Kind::QueueFull);
    EXPECT_EQ(full.error().message(), "transport command queue is full; retry on the control thread");
    // A refused command is checked before the ring: its own error wins.
    EXPECT_EQ(push_transport_command(t.controller, TransportCommand::seek(5000)).error().message(),
              "seek is beyond the playback duration");
    run(t.renderer, 16);  // the callback takes all 64
    // The last of the 64 tempos is 100 + 63 = 163, so seeing it shows that one callback worked
    // through the queue in order.
    EXPECT_EQ(read_transport_state(t.controller).tempo, 163.0);
    push(t.controller, TransportCommand::play());
}

TEST(PushTransportCommand, DisconnectedOnceTheRendererIsGone) {
    auto t = make_transport(constant_graph(1000, 0.5f));
    { TransportRenderer gone = std::move(t.renderer); }
    // The renderer was moved into a local and destroyed with it. The moved-from object left in t
    // must not count as a live connection.
    EXPECT_FALSE(transport_is_connected(t.controller));
    // Pushing twice shows that the refusal persists and is not reported just once.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(push_transport_command(t.controller, TransportCommand::play()).error().kind,
                  TransportError::Kind::Disconnected);
    EXPECT_EQ(swap_live_graph(t.controller, constant_graph(10, 0.1f), 120.0, std::nullopt).error().kind,
              TransportError::Kind::Disconnected);
    EXPECT_FALSE(stop_and_wait(t.controller, 50ms));
}

TEST(SwapLiveGraph, ChecksInOrder) {
    auto t = make_transport(constant_graph(1000, 0.5f));
    // The rate is checked first, even when everything else is wrong too.
    EXPECT_EQ(swap_live_graph(t.controller, constant_graph(10, 0.1f, 44100), std::nan(""), 0).error().message(),
              "live graph sample rate must match the open stream");
    // Tempo and duration are both bad here and the tempo is reported, so its check comes before
    // the duration's.
    EXPECT_EQ(swap_live_graph(t.controller, constant_graph(10, 0.1f), 0.0, 0).error().message(), kTempoText);
    EXPECT_EQ(swap_live_graph(t.controller, constant_graph(10, 0.1f), 120.0, 0).error().message(),
              "explicit playback duration must be positive");
    // The counter is set by hand because real swaps could not reach the maximum. One more would
    // wrap to 0, so the swap is refused; the reset below lets the following swaps count from 1.
    t.controller.graph_generation = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(swap_live_graph(t.controller, constant_graph(10, 0.1f), 120.0, std::nullopt).error().message(),
              "graph generation overflow");
    t.controller.graph_generation = 0;

    auto empty = constant_graph(10, 0.1f);
    empty->end_frame = 0;  // a graph of no length is not refused here
    EXPECT_EQ(swap_live_graph(t.controller, empty, 120.0, std::nullopt), 1u);
    EXPECT_EQ(t.controller.end_frame, 0u);
    // An explicit duration overrides the graph's own length, so the end becomes 500 although the
    // graph has 10 frames.
    EXPECT_EQ(swap_live_graph(t.controller, constant_graph(10, 0.1f), 90.0, 500), 2u);
    EXPECT_EQ(t.controller.end_frame, 500u);
    EXPECT_EQ(t.controller.graph_generation, 2u);
    // The renderer has not run yet, so seeks are checked against the controller's newest end
    // rather than the one still playing.
    EXPECT_EQ(push_transport_command(t.controller, TransportCommand::seek(501)).error().message(),
              "seek is beyond the playback duration");

    // Swaps and commands share one ring of 64: the two accepted swaps plus these 62 fill it.
    for (int i = 0; i < 62; ++i) push(t.controller, TransportCommand::play());
    EXPECT_EQ(swap_live_graph(t.controller, constant_graph(10, 0.1f), 120.0, std::nullopt).error().kind,
              TransportError::Kind::QueueFull);
    // A swap refused for lack of room must not use up a generation number.
    EXPECT_EQ(t.controller.graph_generation, 2u);
    run(t.renderer, 16);
    const PlaybackState s = read_transport_state(t.controller);
    EXPECT_EQ(s.graph_generation, 2u);
    EXPECT_EQ(s.end_frame, 500u);
    EXPECT_EQ(s.tempo, 90.0);
}

TEST(DrainReturnRing, FreesAtMostEightAndSwapsWaitForRoom) {
    auto t = make_transport(constant_graph(1000, 0.5f));
    auto g = constant_graph(1000, 0.25f);
    // Queue ten swaps without the control thread draining in between.
    for (std::uint64_t i = 1; i <= 10; ++i) {
        auto p = graph::prepare_processor(g, 256);
        ASSERT_TRUE(p.has_value());
        // Here a returned value means refusal, so an empty result is success, the reverse of
        // push_transport_command. Generation i is passed by hand because this call goes around
        // swap_live_graph.
        EXPECT_FALSE(push_graph_message(t.controller, GraphSwap{std::move(*p), 1000, 120.0, i, 4, 4, std::nullopt}).has_value());
    }
    push(t.controller, TransportCommand::set_tempo(77.0));
    EXPECT_FALSE(transport_commands_taken(t.controller));
    run(t.renderer, 16);
    // Each swap sends the replaced processor back through the return ring, which holds eight. With
    // that ring full the renderer stops at the ninth swap, and the tempo command queued behind it
    // keeps its place.
    EXPECT_EQ(t.renderer.state.graph_generation, 8u);  // the 9th waits for room in the return ring
    EXPECT_EQ(t.renderer.state.tempo, 120.0);          // and so does the command behind it
    EXPECT_FALSE(transport_commands_taken(t.controller));
    EXPECT_EQ(drain_return_ring(t.controller), 8u);
    EXPECT_EQ(drain_return_ring(t.controller), 0u);
    // The drain made room, so this callback can apply swaps 9 and 10 and then the tempo.
    run(t.renderer, 16);
    EXPECT_EQ(t.renderer.state.graph_generation, 10u);
    EXPECT_EQ(t.renderer.state.tempo, 77.0);
    EXPECT_TRUE(transport_commands_taken(t.controller));
    // Those two swaps retired two processors: one is popped here, leaving exactly one for the
    // drain below.
    EXPECT_NE(pop_return_ring(t.controller), nullptr);
    EXPECT_EQ(drain_return_ring(t.controller), 1u);
}

TEST(StopAndWait, FalseWhenTheAudioSideNeverRuns) {
    auto t = make_transport(constant_graph(1000, 0.5f));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(stop_and_wait(t.controller, 30ms));
    // With no callback running, the call must wait out its full timeout before answering false.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(StopAndWait, TrueOnceTheCallbackRanSilentForLongEnough) {
    // The graph is long enough that playback does not simply run out: at 480 frames per callback,
    // 480000 frames take 1000 callbacks.
    auto t = make_transport(constant_graph(480000, 0.5f), 240);
    push(t.controller, TransportCommand::play());
    run(t.renderer, 512);
    std::atomic<bool> done{false};
    // From here until the join only this thread touches the renderer, while the test thread uses
    // the controller. The lambda captures locals by reference, so it must finish before they go
    // out of scope.
    std::thread audio([&] {
        while (!done) {
            run(t.renderer, 480);
            std::this_thread::sleep_for(2ms);
        }
    });
    // EXPECT rather than ASSERT matters here: an early return would destroy a joinable
    // std::thread, which terminates the program. The 60 s is just a ceiling, as the call returns
    // once the stop is confirmed.
    EXPECT_TRUE(stop_and_wait(t.controller, 60s));
    done = true;
    audio.join();
    const PlaybackState s = read_transport_state(t.controller);
    EXPECT_FALSE(s.playing);
    // Playback had already moved past the first 512 frames, so 0 shows that stopping also rewinds.
    EXPECT_EQ(s.frame, 0u);
}

}  // namespace
}  // namespace daw::engine
