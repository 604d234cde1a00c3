#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "tools/audio_input_ops.hpp"
#include "measure/diag_files.hpp"
#include "assist/registrations.hpp"
#include "engine/audio_host.hpp"
#include "engine/null_backend.hpp"
#include "graph/live_input.hpp"
#include "script/clip_ops.hpp"
#include "script/live_midi.hpp"
#include "script/script_engine.hpp"
#include "script/session_edits.hpp"
#include "script/session_playback.hpp"
#include "testsupport/float_wav.hpp"
#include "testsupport/manual_clock.hpp"
#include "testsupport/recording_wait.hpp"
#include "testsupport/script_fixture.hpp"
#include "testsupport/wait.hpp"

namespace {

using namespace daw;
namespace fs = std::filesystem;
namespace m = daw::model;

struct Fixture {
    Fixture() : shared(script::share_session(script::testing::make_session(script::testing::two_tracks(), dir.path))) {}
    script::ScriptSession& session() { return **shared.lock(); }
    std::string error_of(const std::string& code) {
        static std::once_flag installed;
        std::call_once(installed, assist::install_script_functions);
        if (!engine) engine = script::build_script_engine(shared);
        auto r = engine->eval(code);
        return r ? std::string("<no error>") : r.error().to_string();
    }
    // Records on `track` until the writer has written the input's sound, then ends the take.
    script::AppResult<std::optional<m::ClipId>> record(m::TrackId track) {
        script::ScriptSession& s = session();
        EXPECT_TRUE(script::set_live_track_op(s, track));
        if (auto r = tools::record_audio_op(s); !r) return std::unexpected(r.error());
        EXPECT_TRUE(script::play(s));
        const auto preview = s.audio_recorder->preview;
        EXPECT_TRUE(testsupport::eventually([&] { return testsupport::take_holds_input(*preview, 0.25f); }))
            << "the recording never heard the input";
        return tools::record_audio_op(s).has_value() ? script::AppResult<std::optional<m::ClipId>>(std::nullopt)
                                                      : tools::close_audio_input_op(s);
    }
    // A minute of playback (an empty project has no length of its own), the input open and the
    // first track live.
    void ready_to_record() {
        script::ScriptSession& s = session();
        auto playing = script::open_playback(s, {std::nullopt, 48000u * 60u, std::nullopt});
        ASSERT_TRUE(playing) << playing.error().message();
        auto opened = tools::open_audio_input_op(s, "0", 0, 0);
        ASSERT_TRUE(opened) << opened.error().message();
        ASSERT_TRUE(script::set_live_track_op(s, m::TrackId{1}));
    }
    script::testing::TempFolder dir;
    script::SharedSession shared;
    std::unique_ptr<rhai::Engine> engine;
};

TEST(AudioInput, RecordingNamesFollowTheTrack) {
    script::testing::TempFolder dir;
    struct Case {
        std::string track, file;
    };
    for (const Case& c : std::vector<Case>{{"Lead Vox", "Lead Vox 01.wav"},
                                           {"Bass/DI: 1", "Bass_DI_ 1 01.wav"},
                                           {"???", "___ 01.wav"},
                                           {"   ", "Audio 01.wav"}}) {
        auto path = measure::unused_recording_path(dir.path, c.track);
        ASSERT_TRUE(path);
        EXPECT_EQ(path->filename(), c.file) << c.track;
        EXPECT_FALSE(fs::exists(*path)) << "the name is left for the writer";
    }
    std::ofstream(dir.path / "Take 01.wav") << "x";
    std::ofstream(dir.path / "Take 02.wav") << "x";
    EXPECT_EQ(measure::unused_recording_path(dir.path, "Take")->filename(), "Take 03.wav");
}

TEST(AudioInput, ChecksAndSettings) {
    testsupport::SteadyInputHost host({0.25f, -0.5f});
    Fixture f;
    for (const auto& [code, error] : std::vector<std::pair<std::string, std::string>>{
             {"record_audio(true)", "open an audio input to record from first"},
             {"set_record_offset_ms(1000.5)", "the record offset must be within ±1000 ms"},
             {"open_audio_input(0, 0, 1)", "inputs are counted from 1 and one or two are captured"},
             {"open_audio_input(0, 1, 3)", "inputs are counted from 1 and one or two are captured"},
             {"open_audio_input(\"nothing like it\")", "no audio input \"nothing like it\" (inputs: "},
         })
        EXPECT_NE(f.error_of(code).find(error), std::string::npos) << code << ": " << f.error_of(code);
    EXPECT_EQ(f.error_of("set_record_offset_ms(1000.0)"), "<no error>");
    EXPECT_EQ(f.session().record_offset_ms, 1000.0);
    EXPECT_FALSE(tools::set_record_offset_ms(f.session(), std::nan("")));
    EXPECT_EQ(f.error_of("if record_audio(false) != () { throw \"a clip\" }"), "<no error>");

    ASSERT_TRUE(tools::open_audio_input_op(f.session(), "0", 0, 0));
    EXPECT_NE(f.error_of("record_audio(true)").find("choose a live track to record on first"), std::string::npos);
    EXPECT_NE(f.error_of("set_live_track(1); record_audio(true)").find("playback is not open"), std::string::npos);
}

TEST(AudioInput, ACaptureFedFromOutsideIsTheExternalInputUntilAnInputCloses) {
    testsupport::SteadyInputHost host({0.25f, -0.5f});
    Fixture f;
    EXPECT_EQ(f.error_of("if audio_input() != () { throw \"open\" }"), "<no error>");
    f.session().external_input = true;
    EXPECT_EQ(f.error_of("if audio_input() != \"External input\" { throw audio_input() }"), "<no error>");
    // Recording from it needs no device of its own: the next check is the live track.
    EXPECT_NE(f.error_of("record_audio(true)").find("choose a live track to record on first"), std::string::npos);
    EXPECT_EQ(f.error_of("close_audio_input()"), "<no error>");
    EXPECT_FALSE(f.session().external_input);
    EXPECT_EQ(f.error_of("if audio_input() != () { throw \"open\" }"), "<no error>");
    f.session().external_input = true;
    ASSERT_TRUE(tools::open_audio_input_op(f.session(), "0", 0, 0));
    EXPECT_FALSE(f.session().external_input);
}

TEST(AudioInput, ATakeBecomesAClipOnTheLiveTrackAndTheFileGetsItsName) {
    testsupport::SteadyInputHost host({0.25f, -0.5f});
    Fixture f;
    script::ScriptSession& s = f.session();
    // An empty project has no length of its own: a minute to record into.
    auto playing = script::open_playback(s, {std::nullopt, 48000u * 60u, std::nullopt});
    ASSERT_TRUE(playing) << playing.error().message();
    auto opened = tools::open_audio_input_op(s, "0", 0, 0);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_FALSE(tools::record_audio_op(s)) << "no live track yet";

    auto clip = f.record(m::TrackId{1});
    ASSERT_TRUE(clip) << clip.error().message();
    ASSERT_TRUE(*clip);
    const m::Clip* made = script::find_audio_clip(s.project(), **clip);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name, "Lead 01");
    EXPECT_EQ(s.project().tracks[0].clips.size(), 1u);
    const fs::path file = f.dir.path / "Recordings" / "Lead 01.wav";
    const auto samples = testsupport::read_float_wav(file);
    ASSERT_GE(samples.size(), 2u * 256u);
    // Frames the input had not delivered yet read as silence; every other frame is the input's.
    std::size_t heard = 0, foreign = 0;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        heard += samples[i] == 0.25f && samples[i + 1] == -0.5f;
        foreign += !(samples[i] == 0.0f && samples[i + 1] == 0.0f) && !(samples[i] == 0.25f && samples[i + 1] == -0.5f);
    }
    EXPECT_GT(heard, 0u);
    EXPECT_EQ(foreign, 0u);
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(f.dir.path / "Recordings")) entries += e.path() != file;
    EXPECT_EQ(entries, 0u) << "no temporary file is left";
    EXPECT_FALSE(s.audio_recorder);
    EXPECT_TRUE(s.audio_input) << "the input stays open";

    // A mono track writes the left channel alone.
    ASSERT_TRUE(script::stop(s));
    // The stop takes effect at the next callback: a take armed before that would start where the
    // first one ended and then see the playhead jump back to the start.
    ASSERT_TRUE(testsupport::eventually([&] {
        const auto state = script::playback_status(s);
        return state && !state->playing;
    }));
    ASSERT_TRUE(script::session_set_track_mono(s, m::TrackId{2}, true));
    auto mono = f.record(m::TrackId{2});
    ASSERT_TRUE(mono && *mono) << (mono ? "no clip" : mono.error().message());
    const auto left = testsupport::read_float_wav(f.dir.path / "Recordings" / "Bass 01.wav");
    ASSERT_FALSE(left.empty());
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return v == 0.0f || v == 0.25f; }));
    EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](float v) { return v == 0.25f; }));
    EXPECT_TRUE(tools::close_audio_input(s));
    EXPECT_FALSE(s.audio_input);
}

TEST(AudioInput, AScriptThatStopsAndRecordsAtOnceGetsItsTake) {
    testsupport::SteadyInputHost host({0.25f, -0.5f});
    Fixture f;
    script::ScriptSession& s = f.session();
    ASSERT_NO_FATAL_FAILURE(f.ready_to_record());
    ASSERT_TRUE(script::play(s));
    ASSERT_TRUE(testsupport::eventually([&] {
        const auto state = script::playback_status(s);
        return state && state->playing && state->frame > 0;
    }));

    // The stop is still queued when the take is armed.
    ASSERT_EQ(f.error_of("stop(); record_audio(true); play();"), "<no error>");
    ASSERT_TRUE(s.audio_recorder);
    EXPECT_EQ(s.recording_indicator->start_frame, 0u) << "the take begins where the stop left the playhead";
    const auto preview = s.audio_recorder->preview;
    EXPECT_TRUE(testsupport::eventually([&] { return testsupport::take_holds_input(*preview, 0.25f); }))
        << "the take lost its sound";
    auto clip = tools::close_audio_input_op(s);
    ASSERT_TRUE(clip) << clip.error().message();
    ASSERT_TRUE(*clip);
    EXPECT_NE(script::find_audio_clip(s.project(), **clip), nullptr);
    for (const std::string& warning : s.warnings) EXPECT_EQ(warning.find("gaps"), std::string::npos) << warning;
}

TEST(AudioInput, AJumpOfThePlayheadDuringATakeIsReportedAsGaps) {
    testsupport::SteadyInputHost host({0.25f, -0.5f});
    Fixture f;
    script::ScriptSession& s = f.session();
    ASSERT_NO_FATAL_FAILURE(f.ready_to_record());
    ASSERT_EQ(f.error_of("record_audio(true); play();"), "<no error>");
    const auto preview = s.audio_recorder->preview;
    ASSERT_TRUE(testsupport::eventually([&] { return testsupport::take_holds_input(*preview, 0.25f); }));
    ASSERT_EQ(f.error_of("seek(30.0);"), "<no error>");
    ASSERT_TRUE(testsupport::eventually([&] {
        const auto state = script::playback_status(s);
        return state && state->frame >= 30u * s.project().sample_rate;
    }));
    auto clip = tools::close_audio_input_op(s);
    ASSERT_TRUE(clip) << clip.error().message();
    ASSERT_TRUE(*clip) << "what was recorded before the jump is kept";
    bool reported = false;
    for (const std::string& warning : s.warnings) reported |= warning.find("has gaps where the input stopped delivering") != std::string::npos;
    EXPECT_TRUE(reported);
}

TEST(AudioInput, ATakeIsNotArmedWhileTheAudioSideLeavesCommandsQueued) {
    testsupport::SteadyInputHost host({0.25f, -0.5f});
    const auto probe = std::dynamic_pointer_cast<engine::NullHost>(engine::default_host())->probe(0);
    probe->stalled.store(true);
    Fixture f;
    script::ScriptSession& s = f.session();
    ASSERT_NO_FATAL_FAILURE(f.ready_to_record());
    ASSERT_TRUE(script::stop(s));

    testsupport::ManualClock clock;
    auto refused = tools::record_audio_op(s, clock);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "the audio callback has not taken the queued transport commands within 5 seconds; recording was not "
              "started");
    EXPECT_GE(clock.elapsed(), std::chrono::seconds(5));
    EXPECT_FALSE(s.audio_recorder);
    EXPECT_FALSE(s.recording_indicator);
    EXPECT_FALSE(fs::exists(f.dir.path / "Recordings")) << "nothing was made for the take";

    probe->stalled.store(false);
    auto armed = tools::record_audio_op(s);
    ASSERT_TRUE(armed) << armed.error().message();
    EXPECT_TRUE(tools::close_audio_input_op(s));
}

}  // namespace

namespace {

// Standing before any start, the input is monitored through the live track as soon as both are
// chosen, in either order, whatever the buffer, while the script sleeps.
TEST(AudioInput, TheInputIsHeardStandingBeforeTheFirstStart) {
    for (const char* code : {"open_playback(-1, 64, 5.0); open_audio_input(0); set_live_track(1);",
                             "open_playback(-1, 256, 5.0); set_live_track(1); open_audio_input(0);"}) {
        SCOPED_TRACE(code);
        testsupport::SteadyInputHost host({0.25f, -0.5f});
        const auto probe = std::dynamic_pointer_cast<engine::NullHost>(engine::default_host())->probe(0);
        probe->keep_output(48000 * 2 * 60);
        Fixture f;
        ASSERT_EQ(f.error_of(code), "<no error>");
        EXPECT_TRUE(testsupport::eventually([&] {
            EXPECT_EQ(f.error_of("sleep_ms(5);"), "<no error>");
            const auto out = probe->output();
            for (std::size_t i = 0; i + 1 < out.size(); i += 2)
                if (out[i] == 0.25f && out[i + 1] == -0.5f) return true;
            return false;
        })) << "the input was never heard";
        EXPECT_EQ(f.error_of("close_playback();"), "<no error>");
    }
}

}  // namespace
