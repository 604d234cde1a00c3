// Session playback on the null audio host at its fast pace.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graph/live_input.hpp"
#include "graph/midi_queue.hpp"
#include "playback_fixture.hpp"
#include "script/automation_ops.hpp"
#include "script/session_edits.hpp"
#include "script/session_playback.hpp"
#include "script/session_save.hpp"
#include "testsupport/manual_clock.hpp"
#include "testsupport/script_fixture.hpp"
#include "testsupport/wait.hpp"

namespace daw::script {
namespace {

using namespace testing;
namespace m = daw::model;
using testsupport::eventually;

constexpr const char* kTimeText =
    "time must be finite, nonnegative and fit in signed 64-bit frames; duration must be positive";

// Two empty tracks played for an explicit five seconds.
struct OpenPlayback {
    explicit OpenPlayback(std::vector<std::string> devices = {"Null audio device"}) : audio(std::nullopt, devices) {}
    AppResult<void> open(PlaybackOpenOptions options = {std::nullopt, 240000, std::nullopt}) {
        return open_playback(s, options);
    }
    NullAudioHost audio;
    TempFolder dir;
    ScriptSession s = make_session(two_tracks(), dir.path);
};

std::string message(const AppResult<void>& r) { return r ? "" : r.error().message(); }

TEST(SessionPlayback, OpensOnceClosesOnce) {
    OpenPlayback p;
    EXPECT_EQ(message(play(p.s)), "playback is not open");
    EXPECT_EQ(take_live_track_peaks(p.s), std::vector<LiveTrackPeaks>{});
    ASSERT_TRUE(p.open()) << message(p.open());
    EXPECT_EQ(message(p.open()), "playback is already open; close it first");
    EXPECT_EQ(*playback_device_name(p.s), "Null audio device");
    // The first link keeps running.
    ASSERT_TRUE(play(p.s));
    const std::uint64_t callbacks = playback_status(p.s)->callbacks;
    EXPECT_TRUE(eventually([&] { return playback_status(p.s)->callbacks > callbacks; }));
    EXPECT_EQ(take_live_track_peaks(p.s).size(), 2u);
    EXPECT_TRUE(close_playback(p.s));
    EXPECT_FALSE(close_playback(p.s));
    EXPECT_EQ(message(play(p.s)), "playback is not open");
    EXPECT_EQ(p.audio.probe()->streams_alive.load(), 0u);
    {
        ScriptSession other = make_session(two_tracks(), p.dir.path);
        ASSERT_TRUE(open_playback(other, {std::nullopt, 48000, std::nullopt}));
        EXPECT_EQ(p.audio.probe()->streams_alive.load(), 1u);
    }
    EXPECT_EQ(p.audio.probe()->streams_alive.load(), 0u);  // a session that ends closes its playback
}

TEST(SessionPlayback, RemembersTheOutputDeviceByName) {
    OpenPlayback p({"First", "Second"});
    set_playback_device_name(p.s, "Gone");
    EXPECT_EQ(message(p.open()), "no audio output \"Gone\"");
    EXPECT_EQ(p.audio.host->enumerations(), 1u);
    ASSERT_TRUE(p.open({0, 48000, std::nullopt}));  // an explicit index skips the lookup
    EXPECT_EQ(*playback_device_name(p.s), "First");
    close_playback(p.s);

    set_playback_device_name(p.s, "Second");
    ASSERT_TRUE(p.open());
    EXPECT_EQ(*playback_device_name(p.s), "Second");
    set_playback_device_name(p.s, "Second");  // the same name keeps playback open
    EXPECT_TRUE(p.s.playback);
    set_playback_device_name(p.s, std::nullopt);
    EXPECT_FALSE(p.s.playback);
    EXPECT_EQ(p.audio.probe(1)->streams_alive.load(), 0u);
}

// A fader dragged while the audio side takes graphs slower than the edits come (a long device
// buffer; here a device that stopped calling back): each sync queued a graph of its own, played
// one a callback ever further behind the fader, until the queue was full and the edit failed.
TEST(SessionPlayback, EditsQuickerThanTheAudioSideGoAsOneGraph) {
    OpenPlayback p;
    ASSERT_TRUE(p.open());
    ASSERT_TRUE(play(p.s));
    p.audio.probe()->stalled = true;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(session_set_value(p.s, m::ValueTarget::tempo_bpm(), 100.0 + i));
        auto generation = sync_playback(p.s);
        ASSERT_TRUE(generation) << "edit " << i << ": " << generation.error().message();
        EXPECT_EQ(*generation, p.s.playback->graph_generation + (p.s.playback->sync_waiting ? 1 : 0));
    }
    // At most the graph a callback under way took and one queued behind it; the rest wait as one.
    EXPECT_LE(p.s.playback->graph_generation, 2u);
    EXPECT_TRUE(p.s.playback->sync_waiting);
    EXPECT_TRUE(live_graph_is_stale(p.s));
    const std::uint64_t waiting = p.s.playback->graph_generation + 1;

    // A transport command goes after the edits before it: the waiting graph goes first.
    ASSERT_TRUE(seek(p.s, 0.5));
    EXPECT_FALSE(p.s.playback->sync_waiting);
    EXPECT_EQ(p.s.playback->graph_generation, waiting);
    ASSERT_TRUE(session_set_value(p.s, m::ValueTarget::tempo_bpm(), 80.0));
    ASSERT_TRUE(sync_playback(p.s));
    EXPECT_TRUE(p.s.playback->sync_waiting);

    p.audio.probe()->stalled = false;
    ASSERT_TRUE(wait_for_sync(p.s, 60000));
    EXPECT_FALSE(p.s.playback->sync_waiting);
    EXPECT_EQ(p.s.playback->graph_generation, waiting + 1);
    EXPECT_EQ(playback_status(p.s)->graph_generation, waiting + 1);
    EXPECT_EQ(playback_status(p.s)->tempo, 80.0);
    EXPECT_FALSE(live_graph_is_stale(p.s));
}

TEST(SessionPlayback, PlayRebuildsTheGraphOnlyAfterAChange) {
    OpenPlayback p;
    ASSERT_TRUE(p.open());
    EXPECT_FALSE(live_graph_is_stale(p.s));
    ASSERT_TRUE(play(p.s));
    EXPECT_EQ(p.s.playback->graph_generation, 0u);
    ASSERT_TRUE(session_set_value(p.s, m::ValueTarget::tempo_bpm(), 90.0));
    EXPECT_TRUE(live_graph_is_stale(p.s));
    ASSERT_TRUE(play(p.s));
    EXPECT_EQ(p.s.playback->graph_generation, 1u);
    EXPECT_EQ(p.s.playback->graph_revision, p.s.controller.revision());
    ASSERT_TRUE(wait_for_sync(p.s, 60000));
    EXPECT_EQ(playback_status(p.s)->tempo, 90.0);
    EXPECT_EQ(*sync_playback(p.s), 2u);

    // A view change alone keeps an up-to-date graph; the automation modes make it stale.
    m::ProjectView view = p.s.project().view;
    view.locators = std::pair{1.0, 2.0};
    ASSERT_TRUE(set_view_keeping_graph(p.s, view));
    EXPECT_FALSE(live_graph_is_stale(p.s));
    view.locators = std::pair{2.0, 1.0};
    EXPECT_EQ(message(set_view_keeping_graph(p.s, view)),
              "invalid project: the left locator must come before the right one");
    ASSERT_TRUE(session_set_automation_mode(p.s, m::TrackId{1}, false, true));
    EXPECT_TRUE(live_graph_is_stale(p.s));
}

TEST(SessionPlayback, TimesBecomeFramesAtTheStreamRate) {
    OpenPlayback p;
    ASSERT_TRUE(p.open());
    for (double bad : {-1.0, std::numeric_limits<double>::infinity(), std::nan(""), 1e300})
        EXPECT_EQ(message(seek(p.s, bad)), kTimeText) << bad;
    ASSERT_TRUE(seek(p.s, 1.5));
    EXPECT_TRUE(eventually([&] { return playback_status(p.s)->frame == 72000; }));
    ASSERT_TRUE(seek(p.s, -0.0));
    EXPECT_TRUE(eventually([&] { return playback_status(p.s)->frame == 0; }));
    EXPECT_EQ(message(seek(p.s, 6.0)), "seek is beyond the playback duration");
    EXPECT_EQ(message(set_loop(p.s, 2.0, 1.0)), "loop must satisfy 0 <= start < end <= duration");
    ASSERT_TRUE(set_loop(p.s, 1.0, 2.0));
    EXPECT_TRUE(eventually([&] {
        auto s = playback_status(p.s);
        return s->loop_enabled && s->loop_start == 48000 && s->loop_end == 96000;
    }));
    ASSERT_TRUE(clear_loop(p.s));
    EXPECT_TRUE(eventually([&] { return !playback_status(p.s)->loop_enabled; }));
    EXPECT_EQ(*seconds_to_playback_frames(0.5 / 48000.0, 48000), 1u);  // halves away from zero
}

TEST(SessionPlayback, AFailedDeviceRefusesUntilReopened) {
    OpenPlayback p;
    ASSERT_TRUE(p.open());
    ASSERT_TRUE(eventually([&] { return p.audio.probe()->output_callbacks.load() > 0; }));
    p.audio.probe()->raise_error("unplugged");
    ASSERT_TRUE(eventually([&] { return !playback_status(p.s); }));
    for (const AppResult<void>& r : {AppResult<void>(play(p.s)), seek(p.s, 1.0), wait_ms(p.s, 0)})
        EXPECT_EQ(message(r), "audio device failed; close and reopen playback");
    EXPECT_EQ(playback_status(p.s).error().message(), "audio device failed; close and reopen playback");
    EXPECT_TRUE(close_playback(p.s));
    ASSERT_TRUE(p.open());
    EXPECT_TRUE(playback_status(p.s));
}

TEST(SessionPlayback, WaitsCheckTheirRangeAndTheAudioSide) {
    OpenPlayback p;
    for (std::int64_t ms : {60001, -1}) {
        EXPECT_EQ(message(wait_ms(p.s, ms)), "wait must be in 0..=60000 milliseconds");
        EXPECT_EQ(message(wait_for_sync(p.s, ms)), "wait must be in 0..=60000 milliseconds");
    }
    EXPECT_EQ(message(wait_ms(p.s, 0)), "playback is not open");
    EXPECT_EQ(message(wait_for_sync(p.s, 0)), "playback is not open");
    // The device never calls back: a new graph is never taken, and the waits give up at their
    // limits; a clock moved only by the waits' own sleeps makes both limits exact.
    p.audio.probe()->stalled = true;
    ASSERT_TRUE(p.open());
    EXPECT_TRUE(wait_ms(p.s, 0));
    EXPECT_TRUE(wait_for_sync(p.s, 0));  // generation 0 is the graph the stream opened with
    ASSERT_TRUE(sync_playback(p.s));
    testsupport::ManualClock clock;
    EXPECT_EQ(message(wait_for_sync(p.s, 50, clock)), "timed out waiting for the graph update");
    EXPECT_EQ(clock.elapsed(), std::chrono::milliseconds(50));
    testsupport::ManualClock long_clock;
    EXPECT_EQ(message(wait_ms(p.s, 10000, long_clock)), "audio callback stopped responding for 5 seconds");
    EXPECT_GT(long_clock.elapsed(), std::chrono::seconds(5));
    EXPECT_LE(long_clock.elapsed(), std::chrono::seconds(5) + std::chrono::milliseconds(5));
    p.audio.probe()->stalled = false;
    EXPECT_TRUE(wait_for_sync(p.s, 60000));
}

TEST(SessionPlayback, CountInLengthAndSettings) {
    struct Case {
        double tempo;
        std::uint8_t numerator, denominator, bars;
        std::uint32_t rate;
        std::uint64_t frames;
    };
    for (const Case& c : {Case{120.0, 4, 4, 2, 48000, 192000}, Case{120.0, 6, 8, 1, 44100, 66150},
                          Case{std::nan(""), 4, 4, 1, 48000, 0}, Case{1e-300, 4, 4, 4, 48000, UINT64_MAX}})
        EXPECT_EQ(count_in_frames(c.tempo, c.numerator, c.denominator, c.bars, c.rate), c.frames) << c.tempo;

    OpenPlayback p;
    set_count_in_bars(p.s, 9);
    EXPECT_EQ(p.s.count_in_bars, 4);
    engine::MetronomeSettings clicks;
    clicks.enabled = true;
    ASSERT_TRUE(set_metronome_settings(p.s, clicks));  // stored while closed
    EXPECT_EQ(p.s.metronome, clicks);
    EXPECT_EQ(message(play_with_count_in(p.s)), "playback is not open");
}

TEST(SessionPlayback, LiveInputsFollowTheSessionsState) {
    TempFolder dir;
    write_offset_sine(dir.path / "tone.wav", 48000, 96000);
    ScriptSession s = make_session(tone_project(2.0), dir.path);
    auto plain = prepare_session_graph(s);
    ASSERT_TRUE(plain) << plain.error().message();
    EXPECT_FALSE(plain->live_context || plain->input_capture || plain->recording_tap);
    EXPECT_FALSE(s.live_midi || s.input_capture);  // made only when an input needs them

    s.recording_state.live_track = m::TrackId{1};
    s.recording_state.audio_target = m::TrackId{1};
    s.recording_indicator = RecordingIndicator{m::TrackId{1}, 24000};
    auto live = prepare_session_graph(s);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->live_track, m::TrackId{1});
    EXPECT_EQ(live->live_context, s.live_midi);
    EXPECT_EQ(live->input_capture, s.input_capture);
    ASSERT_EQ(live->tracks[0].sources.size(), 1u);
    EXPECT_EQ(live->tracks[0].sources[0].frames, 24000u);  // cut where the recording began

    s.recording_state.live_track = m::TrackId{9};  // a track that is gone gets no live MIDI
    EXPECT_FALSE(prepare_session_graph(s)->live_context);
}

}  // namespace
}  // namespace daw::script
