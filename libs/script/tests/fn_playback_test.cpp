// The playback script functions on the null audio host at its fast pace; what the host's output
// played is compared with the offline render of the same project.
#include <gtest/gtest.h>

#include <cmath>

#include "playback_fixture.hpp"
#include "script/script_engine.hpp"
#include "script/session_edits.hpp"
#include "script/session_playback.hpp"
#include "testsupport/script_fixture.hpp"

namespace daw::script {
namespace {

using namespace testing;

constexpr const char* kTimeText =
    "time must be finite, nonnegative and fit in signed 64-bit frames; duration must be positive";
constexpr std::size_t kRamp = 240;  // the declick ramp: 5 ms at 48000 Hz

struct ScriptPlayback {
    explicit ScriptPlayback(m::Project project, bool file = false)
        : audio(file ? std::optional(dir.path / "out.wav") : std::nullopt),
          shared(make_session(std::move(project), dir.path)) {
        write_offset_sine(dir.path / "tone.wav", 48000, 4 * 48000);
    }
    std::string error_of(const std::string& code) {
        auto r = engine->eval(code);
        return r ? std::string("<no error>") : r.error().to_string();
    }
    rhai::Value eval(const std::string& code) {
        auto r = engine->eval(code);
        EXPECT_TRUE(r) << code << ": " << (r ? "" : r.error().to_string());
        return r ? *r : rhai::Value();
    }
    TempFolder dir;
    NullAudioHost audio;
    SharedSession shared;
    std::unique_ptr<rhai::Engine> engine = build_script_engine(shared);
};

TEST(PlaybackFunctions, ArgumentsStatusAndLocators) {
    ScriptPlayback p(two_tracks());
    struct Case {
        const char* code;
        const char* error;
    };
    for (const Case& c : std::vector<Case>{
             {"open_playback(-2, 0)", "device must be -1 (default) or a nonnegative index; buffer must be 0 (default) or 1..65536"},
             {"open_playback(0, 65537)", "device must be -1 (default) or a nonnegative index; buffer must be 0 (default) or 1..65536"},
             {"open_playback(0, -1, 1)", "device must be -1 (default) or a nonnegative index; buffer must be 0 (default) or 1..65536"},
             {"open_playback(0, 0, \"1\")", "expected a number (integer or float), not the text \"1\""},
             {"open_playback(0.0)", kTimeText},
             {"open_playback(-1)", kTimeText},
             {"play()", "playback is not open"},
             {"seek(0)", "playback is not open"},
             {"playback_status()", "playback is not open"},
             {"wait_ms(60001)", "wait must be in 0..=60000 milliseconds"},
             {"wait_for_sync(-1)", "wait must be in 0..=60000 milliseconds"},
             {"set_locators(0, 0)", "invalid project: the left locator must come before the right one"},
             {"set_locators(-1.0, 2.0)", "locators are times from 0 s; the left one is at -1 s"},
         })
        EXPECT_EQ(p.error_of(c.code), c.error) << c.code;
    EXPECT_EQ(p.eval("playback_is_open()").as_bool(), false);
    EXPECT_EQ(p.eval("track_levels().len()").as_int(), 0);
    EXPECT_EQ(p.eval("playback_devices()[0].name").as_string(), "Null audio device");
    EXPECT_EQ(p.eval("playback_devices()[0].sample_rate").as_int(), 48000);

    p.eval("open_playback(-1, 0, 1)");
    EXPECT_EQ(p.error_of("open_playback()"), "playback is already open; close it first");
    EXPECT_EQ(p.eval("playback_status().end_frame").as_int(), 48000);
    EXPECT_EQ(p.eval("playback_status().dirty").as_bool(), false);
    EXPECT_EQ(p.eval("playback_status().requested_generation").as_int(), 0);
    EXPECT_EQ(p.eval("playback_status().device").as_string(), "Null audio device");
    EXPECT_EQ(p.error_of("seek(\"1\")"), "expected a number (integer or float), not the text \"1\"");
    EXPECT_EQ(p.error_of("seek(-0.5)"), kTimeText);
    EXPECT_EQ(p.error_of("seek(1.5)"), "seek is beyond the playback duration");
    EXPECT_EQ(p.error_of("set_loop(0.75, 0.5)"), "loop must satisfy 0 <= start < end <= duration");
    EXPECT_EQ(p.eval("track_levels().keys()").as_array().size(), 2u);

    // The locators change the view alone: the graph stays up to date; an edit makes it stale.
    p.eval("set_locators(0, 1e-9)");
    EXPECT_EQ(p.eval("locators()[1]").as_float(), 1e-9);
    EXPECT_EQ(p.eval("playback_status().dirty").as_bool(), false);
    p.eval("clear_locators()");
    EXPECT_TRUE(p.eval("locators()").is_unit());
    p.eval("set_tempo(100)");
    EXPECT_EQ(p.eval("playback_status().dirty").as_bool(), true);
    EXPECT_EQ(p.eval("sync_playback()").as_int(), 1);
    EXPECT_EQ(p.eval("playback_status().requested_generation").as_int(), 1);
    EXPECT_EQ(p.eval("close_playback()").as_bool(), true);
    EXPECT_EQ(p.eval("close_playback()").as_bool(), false);
}

TEST(PlaybackFunctions, AnOutputWithoutANameOfItsOwnIsTheExternalRenderer) {
    TempFolder dir;
    NullAudioHost audio(std::nullopt, {""});
    SharedSession shared = share_session(make_session(two_tracks(), dir.path));
    auto engine = build_script_engine(shared);
    auto device = engine->eval("open_playback(-1, 0, 1); playback_status().device");
    ASSERT_TRUE(device) << device.error().to_string();
    EXPECT_EQ(device->as_string(), "External renderer");
}

TEST(PlaybackFunctions, WaitForSyncTimesOutWhileTheDeviceIsSilent) {
    ScriptPlayback p(two_tracks());
    p.audio.probe()->stalled = true;
    p.eval("open_playback(1)");
    EXPECT_EQ(p.error_of("set_tempo(90); sync_playback(); wait_for_sync(20)"), "timed out waiting for the graph update");
    p.audio.probe()->stalled = false;
    EXPECT_EQ(p.error_of("wait_for_sync(60000)"), "<no error>");
    EXPECT_EQ(p.eval("playback_status().tempo").as_float(), 90.0);
}

// Stereo frames of an interleaved buffer.
struct Frames {
    const std::vector<float>& samples;
    std::size_t size() const { return samples.size() / 2; }
    float left(std::size_t f) const { return samples[2 * f]; }
    float right(std::size_t f) const { return samples[2 * f + 1]; }
    bool silent(std::size_t f) const { return left(f) == 0.0f && right(f) == 0.0f; }
    std::size_t next_sound(std::size_t from) const {
        while (from < size() && silent(from)) ++from;
        return from;
    }
    std::size_t next_silence(std::size_t from) const {
        while (from < size() && !silent(from)) ++from;
        return from;
    }
};

// Frame `at` of the output is frame `source` of the render; within a ramp only approximately.
::testing::AssertionResult same_frame(const Frames& out, std::size_t at, const Frames& render, std::size_t source,
                                      bool in_ramp) {
    const float tolerance = in_ramp ? 1.0f : 0.0f;
    for (int channel = 0; channel < 2; ++channel) {
        const float got = channel == 0 ? out.left(at) : out.right(at);
        const float want = channel == 0 ? render.left(source) : render.right(source);
        if (std::fabs(got - want) > tolerance || (!in_ramp && got != want))
            return ::testing::AssertionFailure()
                   << "output frame " << at << " (render frame " << source << ", channel " << channel << "): " << got
                   << " against " << want;
    }
    return ::testing::AssertionSuccess();
}

TEST(PlaybackFunctions, PlaysSeeksLoopsAndStopsAsTheRenderSoundsAndTheLoopWrapsExactly) {
    ScriptPlayback p(tone_project(4.0), true);
    // Two seconds to their end; then from 0.5 s into a loop of 1.0 to 1.5 s that wraps at least
    // three times (the seek may count as one pass), stopped; then the render of the same two
    // seconds.
    const std::string script = R"(
        open_playback(2.0);
        play();
        while playback_status().frame < 96000 { wait_ms(1); }
        seek(0.5);
        set_loop(1.0, 1.5);
        play();
        let passes = 0;
        let last = 0;
        while passes < 4 {
            let frame = playback_status().frame;
            if frame < last { passes += 1; }
            last = frame;
            wait_ms(1);
        }
        stop();
        close_playback();
        render_wav("render.wav", 2.0);
    )";
    ASSERT_TRUE(run_script_in_session(p.shared, script));
    const std::vector<float> out_samples = read_float_wav(p.dir.path / "out.wav");
    const std::vector<float> render_samples = read_float_wav(p.dir.path / "render.wav");
    const Frames out{out_samples}, render{render_samples};
    ASSERT_EQ(render.size(), 96000u);

    // The first two seconds, faded in, then faded out over one ramp at their end.
    const std::size_t first = out.next_sound(0);
    ASSERT_LT(first + 96000 + kRamp, out.size());
    for (std::size_t i = 0; i < 96000; ++i) ASSERT_TRUE(same_frame(out, first + i, render, i, i < kRamp));
    EXPECT_EQ(out.next_silence(first), first + 96000 + kRamp - 1);

    // From 0.5 s to the loop's end at 1.5 s, then the loop from 1.0 s, pass after pass, exactly,
    // each wrap crossfaded over one ramp; the stop ends it anywhere.
    const std::size_t second = out.next_sound(first + 96000 + kRamp);
    const std::size_t end = out.next_silence(second);
    ASSERT_GE(end - second, 48000u + 2 * 24000u);
    for (std::size_t i = 0; i + kRamp < end - second; ++i) {
        const bool before_wrap = i < 48000;
        const std::size_t source = before_wrap ? 24000 + i : 48000 + (i - 48000) % 24000;
        const bool ramp = before_wrap ? i < kRamp : (i - 48000) % 24000 < kRamp;
        ASSERT_TRUE(same_frame(out, second + i, render, source, ramp));
    }
    EXPECT_EQ(out.next_sound(end), out.size());  // nothing after the stop
}

TEST(PlaybackFunctions, CountInAndMetronomeClicksLandOnTheBeats) {
    ScriptPlayback p(two_tracks(), true);
    {
        auto s = p.shared.lock();
        engine::MetronomeSettings clicks;
        clicks.enabled = true;
        ASSERT_TRUE(set_metronome_settings(**s, clicks));
        set_count_in_bars(**s, 1);
        ASSERT_TRUE(open_playback(**s, {std::nullopt, 96000, std::nullopt}));
        ASSERT_TRUE(play_with_count_in(**s));
    }
    ASSERT_TRUE(run_script_in_session(p.shared, R"(
        while playback_status().frame < 96000 { wait_ms(1); }
        close_playback();
    )"));
    const std::vector<float> samples = read_float_wav(p.dir.path / "out.wav");
    const Frames out{samples};
    // One bar of count-in at 120 BPM (four clicks, 24000 frames apart), then the song's own four
    // beats right after it: eight clicks on one grid. A click's first sample is 0 (its sine
    // starts at phase 0), so each sounds from the frame after its beat.
    std::vector<std::size_t> onsets;
    for (std::size_t at = out.next_sound(0); at < out.size(); at = out.next_sound(out.next_silence(at) + 1)) {
        if (!onsets.empty() && at - onsets.back() < 2000) continue;  // a zero inside a click
        onsets.push_back(at);
    }
    ASSERT_EQ(onsets.size(), 8u);
    for (std::size_t k = 1; k < onsets.size(); ++k) EXPECT_EQ(onsets[k] - onsets[0], 24000 * k) << k;
}

}  // namespace
}  // namespace daw::script
