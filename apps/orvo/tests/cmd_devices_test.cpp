// devices and play, on the null audio host (DAW_AUDIO_HOST=null): no sound device is needed.
#include "cli_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/null_backend.hpp"
#include "graph/wav_writer.hpp"
#include "orvo/commands.hpp"
#include "testsupport/float_wav.hpp"
#include "testsupport/manual_clock.hpp"
#include "testsupport/wait.hpp"

using orvo::test::run_orvo;
using orvo::test::TempDir;

namespace {

// Puts the null host into this process's environment, which the programs started by run_orvo and
// by the shell inherit. The fast pace keeps a test from lasting as long as the audio it plays.
class NullAudio : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("DAW_AUDIO_HOST", "null", 1);
        setenv("DAW_AUDIO_NULL_PACE", "fast", 1);
    }
    // The environment belongs to the whole test process, so the settings are taken away again
    // before another test runs.
    void TearDown() override {
        unsetenv("DAW_AUDIO_HOST");
        unsetenv("DAW_AUDIO_NULL_PACE");
    }
};

// Ends the listing in each case, even when no device was found.
constexpr const char* kFooter = "Without --device, play uses the OS default output. Indices may change after reconnects.\n";
// Already begins with "Transport: ", the same words the console puts before its error texts.
constexpr const char* kUsageLine =
    "Transport: play | pause | stop | seek <seconds> | loop <start> <end> | loop off | tempo <BPM> | status | quit";

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `orvo <args>` in `dir` with standard input from a shell snippet that prints lines; the
// snippet may read out.txt to wait for an answer.
orvo::test::Run run_with_input(const TempDir& dir, const std::string& input_script, const std::string& args) {
    // The cd comes first, so out.txt and err.txt land in `dir` and the input snippet can read
    // out.txt by its bare name. The quotes allow blanks in the paths.
    const std::string command = "cd '" + dir.path.string() + "' && (" + input_script + ") | '" + ORVO_BINARY + "' " +
                                args + " > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    orvo::test::Run run;
    // A pipeline's status is that of its last command, here orvo, not the snippet. -1 means that
    // the shell itself didn't exit normally.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_text(dir / "out.txt");
    run.err = read_text(dir / "err.txt");
    return run;
}

TEST_F(NullAudio, DevicesListsTheOutputs) {
    auto run = run_orvo({"devices"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, std::string("[0] Null audio device | default 48000 Hz, 2 channels\n") + kFooter);
    auto extra = run_orvo({"devices", "now"});
    // The refusal goes to the error stream alone, and no listing is printed with it.
    EXPECT_EQ(extra.exit_code, 1);
    EXPECT_EQ(extra.out, "");
    EXPECT_EQ(extra.err, "Error: orvo devices: takes nothing after it, not 'now'\n" +
                             orvo::command_usage("devices") + "\n");
}

// DAW_AUDIO_HOST read as meant whatever its case and blanks; a value still not understood is named
// with the values allowed, by `devices` and by `play`, instead of being taken for ALSA.
TEST(DevicesCommand, TheHostSettingIsReadAsMeantOrNamed) {
    orvo::test::TempDir dir;
    ASSERT_EQ(run_orvo({"new", "p.orvo"}, dir.path).exit_code, 0);
    // This test isn't on the NullAudio fixture, because it varies the host itself; so it sets the
    // pace here and clears both variables at the end.
    setenv("DAW_AUDIO_NULL_PACE", "fast", 1);
    for (const char* meant : {"NULL ", " Null\t", "null"}) {
        setenv("DAW_AUDIO_HOST", meant, 1);
        auto run = run_orvo({"devices"});
        EXPECT_EQ(run.exit_code, 0) << meant << run.err;
        EXPECT_TRUE(run.out.starts_with("[0] Null audio device")) << meant << run.out;
    }
    // "nul" is one letter short of a value that is allowed, and is still refused rather than
    // completed.
    for (const std::string bad : {"bogus", "nul"}) {
        setenv("DAW_AUDIO_HOST", bad.c_str(), 1);
        // Both commands must give the same explanation; only the words in front of it differ.
        const std::string refusal = "DAW_AUDIO_HOST is \"" + bad +
                                    "\", which names no audio host; the values are null (plays without a sound device) "
                                    "and alsa (the sound devices, as when it is not set)";
        auto devices = run_orvo({"devices"});
        EXPECT_EQ(devices.exit_code, 1);
        EXPECT_EQ(devices.err, "Error: audio device: " + refusal + "\n");
        auto play = run_orvo({"play", "p.orvo", "--duration", "1"}, dir.path);
        EXPECT_EQ(play.exit_code, 1);
        EXPECT_EQ(play.err, "Error: no default audio output device: " + refusal + "\n");
    }
    unsetenv("DAW_AUDIO_HOST");
    unsetenv("DAW_AUDIO_NULL_PACE");
}

// ALSA's listing opens every PCM it knows, JACK's among them, whose client library prints lines of
// its own when no JACK server runs: none of that may reach the error stream.
TEST(DevicesCommand, TheSoundLibrariesPrintNothing) {
    // The plug-in is looked for at one fixed path, so a system that keeps it elsewhere skips the
    // test.
    if (!std::filesystem::exists("/usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_jack.so"))
        GTEST_SKIP() << "ALSA's JACK plug-in is not installed";
    // Unset means ALSA, so this run goes through the real sound libraries.
    unsetenv("DAW_AUDIO_HOST");
    auto run = run_orvo({"devices"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Only the ending is compared, since the devices listed depend on the machine.
    EXPECT_TRUE(run.out.ends_with(kFooter)) << run.out;
}

TEST(DevicesCommand, UnknownDefaultsAndAnEmptyList) {
    using namespace daw::engine;
    // A host built here exists only in this process, so the command is called directly instead of
    // through run_orvo.
    NullHostSpec spec;
    NullDeviceSpec bare;
    bare.name = "Bare";
    // The device has a range it supports but is given no default configuration, so the listing
    // must say unknown and not take 48000 Hz and 2 channels from the range.
    bare.output_ranges = {ConfigRange{2, 48000, 48000, {}, SampleFormat::F32}};
    spec.devices = {bare};
    set_default_host(std::make_shared<NullHost>(spec));
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(orvo::cmd_devices({"devices"}));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              std::string("[0] Bare | default unknown Hz, unknown channels\n") + kFooter);

    // A host without devices is no error: the command still succeeds and says that it found none.
    set_default_host(std::make_shared<NullHost>(NullHostSpec{}));
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(orvo::cmd_devices({"devices"}));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string("No output devices found\n") + kFooter);
    // Takes the test's host out again, so that later tests in this process don't play on it.
    set_default_host(nullptr);
}

// play in this process on a null host of the test's own, so the test can fail or stall the device.
class PlayInProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // The project is made by the built program; only play runs in this process.
        ASSERT_EQ(run_orvo({"demo", "d.orvo"}, dir.path).exit_code, 0);
        daw::engine::NullHostSpec spec;
        spec.devices.push_back(daw::engine::plain_null_device("Null"));
        // An index into spec.devices: the one device just added.
        spec.default_output = 0;
        host = std::make_shared<daw::engine::NullHost>(spec);
        daw::engine::set_default_host(host);
    }
    void TearDown() override { daw::engine::set_default_host(nullptr); }
    // Runs the command to its end on the calling thread and gives back its result; what it prints
    // is captured and dropped. A test that must act during playback needs a second thread, and one
    // that must not wait in real time passes its own clock.
    orvo::CommandResult play(std::vector<std::string> extra, daw::core::WaitClock& clock = daw::core::steady_wait_clock()) {
        // The command's name stands first, as on the command line, and `extra` follows the
        // project.
        orvo::Args args = {"play", (dir / "d.orvo").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        ::testing::internal::CaptureStdout();
        auto result = orvo::cmd_play_with_clock(args, clock);
        ::testing::internal::GetCapturedStdout();
        return result;
    }
    TempDir dir;
    // The test keeps its own hold on the host, to reach the device's probe while play uses it as
    // the default.
    std::shared_ptr<daw::engine::NullHost> host;
};

TEST_F(PlayInProcess, StreamErrorEndsPlayback) {
    auto probe = host->probe(0);
    // play blocks this thread until it ends, so the failure has to come from another one. Waiting
    // for five callbacks makes sure that the stream runs before it fails.
    std::thread failer([&] {
        // EXPECT lets the thread go on to raise the error even if the wait runs out.
        EXPECT_TRUE(daw::testsupport::eventually([&] { return probe->output_callbacks.load() >= 5; }));
        probe->raise_error("unplugged");
    });
    // 30 s is far more than needed: the error should end playback long before, and the duration
    // bounds the test if it doesn't.
    auto result = play({"--duration", "30"});
    // Joined before the first ASSERT, because leaving the test with a running std::thread would
    // terminate the program.
    failer.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "audio device reported a stream error; reconnect it and reopen playback");
    // Giving up must also close the stream.
    EXPECT_EQ(probe->streams_alive.load(), 0u);
}

TEST_F(PlayInProcess, SilentCallbacksEndPlaybackAfterFiveSeconds) {
    auto probe = host->probe(0);
    // Set before play opens the stream, so the device is silent from the start.
    probe->stalled = true;
    // The five seconds pass on this clock and not in real time.
    daw::testsupport::ManualClock clock;
    auto result = play({"--duration", "30"}, clock);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "audio callback stopped responding for 5 seconds");
    // Given up at the first look past five seconds (the loop looks every 20 ms).
    EXPECT_GT(clock.elapsed(), std::chrono::seconds(5));
    // With a look every 20 ms, the end falls after 5.000 s and no later than 5.020 s.
    EXPECT_LE(clock.elapsed(), std::chrono::seconds(5) + std::chrono::milliseconds(20));
    EXPECT_EQ(probe->streams_alive.load(), 0u);
}

TEST_F(NullAudio, PlayRefusesBadArguments) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // p.orvo is never made, so these refusals must come before the project is opened. The buffer
    // sizes 0 and 65537 stand just outside both ends of the range. The long device number has
    // twenty digits and is larger than 2^64 - 1, so it fails as too large and not as a wrong
    // digit. A byte that isn't UTF-8 is called invalid where an option is expected, but counts as
    // a missing value after --device.
    const std::vector<Case> cases = {
        {{"play"}, "orvo play: missing <project.orvo>\n" + orvo::command_usage("play")},
        {{"play", "--duration", "10", "p.orvo"},
         "orvo play: '--duration' stands before <project.orvo>; give those first, then the options\n" +
             orvo::command_usage("play")},
        {{"play", "p.orvo", "--buffer"}, "option requires a value: --buffer"},
        {{"play", "p.orvo", "--buffer", "0"}, "buffer must be in 1..=65536 frames"},
        {{"play", "p.orvo", "--buffer", "65537"}, "buffer must be in 1..=65536 frames"},
        {{"play", "p.orvo", "--buffer", "-5"}, "--buffer '-5': invalid digit found in string; it must be a whole number from 0"},
        {{"play", "p.orvo", "--buffer", ""}, "--buffer '' is not a number: cannot parse integer from empty string"},
        {{"play", "p.orvo", "--device", "99999999999999999999"},
         "--device '99999999999999999999' is not a number: number too large to fit in target type"},
        {{"play", "p.orvo", "--device", "0", "--device", "0"}, "unknown or duplicate playback option: --device"},
        {{"play", "p.orvo", "--loud", "1"}, "orvo play: unknown or duplicate playback option: --loud\n" + orvo::command_usage("play")},
        {{"play", "p.orvo", "--durration", "1"},
         "orvo play: unknown or duplicate playback option: --durration; did you mean '--duration'?\n" + orvo::command_usage("play")},
        {{"play", "p.orvo", "--duration", "0"}, "duration must be finite and positive"},
        {{"play", "p.orvo", "--duration", "-1"}, "duration must be finite and positive"},
        {{"play", "p.orvo", "--duration", "inf"}, "duration must be finite and positive"},
        {{"play", "p.orvo", "--duration", "abc"}, "--duration 'abc' is not a number: invalid float literal"},
        {{"play", "p.orvo", "--duration", "10s"},
         "--duration '10s' is not a number: invalid float literal; give the number alone, without its unit"},
        {{"play", "p.orvo", "--interactive", "--interactive"}, "duplicate --interactive"},
        {{"play", "p.orvo", "\xff"}, "invalid UTF-8 option"},
        {{"play", "p.orvo", "--device", "\xff"}, "option requires a value: --device"},
    };
    for (const Case& c : cases) {
        auto run = run_orvo(c.args);
        EXPECT_EQ(run.exit_code, 1) << c.message;
        EXPECT_EQ(run.out, "") << c.message;
        EXPECT_EQ(run.err, "Error: " + c.message + "\n");
    }
}

TEST_F(NullAudio, PlaysToTheEndUnderTheWatchdog) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"demo", "d.orvo"}, dir.path).exit_code, 0);
    auto run = run_orvo({"play", "d.orvo", "--duration", "2.5", "--buffer", "480"}, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // 2.5 s at 48000 Hz is 120000 frames, which at 480 frames a buffer is exactly 250 buffers.
    EXPECT_EQ(run.out,
              "Output: Null audio device | 48000 Hz | 2 channels | F32 | buffer 480 frames requested\n"
              "Finished at 2.500 s (120000 frames), clipped samples: 0\n");
    EXPECT_EQ(run.err, "");

    // The host has one device, at index 0, so 1 is the first index that doesn't exist.
    auto beyond = run_orvo({"play", "d.orvo", "--duration", "1", "--device", "1"}, dir.path);
    EXPECT_EQ(beyond.exit_code, 1);
    EXPECT_EQ(beyond.err, "Error: output device index does not exist\n");
    // The demo song is empty: without a duration there is nothing to play.
    auto empty = run_orvo({"play", "d.orvo"}, dir.path);
    // The project loads without trouble; its length of zero becomes the playback duration and is
    // refused.
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_EQ(empty.err, "Error: playback duration must be positive\n");
    auto missing = run_orvo({"play", "none.orvo"}, dir.path);
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "Error: none.orvo: No such file or directory\n");
}

TEST_F(NullAudio, PlaysTheProjectsAudioAsTheRenderDoes) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"new", "p.orvo"}, dir.path).exit_code, 0);
    auto w = daw::graph::WavWriter::create(dir / "tone.wav", ".tmp-", 2, 48000, daw::graph::RenderFormat::Float32);
    ASSERT_TRUE(w);
    // A quarter of a second in stereo.
    std::vector<float> samples(2 * 12000);
    // Values from 0.2 to just under 0.3 are never zero, so the tone can be told from the silence
    // before it, and they don't reach clipping. The ramp changes from sample to sample, so a shift
    // by a single frame would show in the comparison.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.2f + 0.1f * static_cast<float>(i % 97) / 97.0f;
    ASSERT_TRUE(w->write_interleaved(samples.data(), 12000));
    ASSERT_TRUE(w->finish());
    ASSERT_EQ(run_orvo({"import", "p.orvo", "tone.wav"}, dir.path).exit_code, 0);
    // At the device's own pace: the file keeps everything the device played, the silence of the
    // watchdog's last quarter second too, which at the fast pace would run to many megabytes.
    setenv("DAW_AUDIO_NULL_FILE", (dir / "out.wav").c_str(), 1);
    // Overrides what SetUp set; it is set again once the run is over.
    unsetenv("DAW_AUDIO_NULL_PACE");
    auto played = run_orvo({"play", "p.orvo"}, dir.path);
    // TearDown doesn't know this variable, so it has to be cleared here.
    unsetenv("DAW_AUDIO_NULL_FILE");
    setenv("DAW_AUDIO_NULL_PACE", "fast", 1);
    ASSERT_EQ(played.exit_code, 0) << played.err;
    EXPECT_TRUE(played.out.ends_with("Finished at 0.250 s (12000 frames), clipped samples: 0\n")) << played.out;
    ASSERT_EQ(run_orvo({"render", "p.orvo", "mix.wav"}, dir.path).exit_code, 0);

    // After the silence before the play command and the 5 ms fade-in, what the device played is
    // the render, sample for sample.
    const std::vector<float> out = daw::testsupport::read_float_wav(dir / "out.wav");
    const std::vector<float> mix = daw::testsupport::read_float_wav(dir / "mix.wav");
    ASSERT_EQ(mix.size(), 2u * 12000u);
    std::size_t first = 0;
    while (first < out.size() && out[first] == 0.0f) ++first;
    // An even index is the first channel of a frame; an odd one would compare left with right.
    ASSERT_EQ(first % 2, 0u);
    // Makes sure that the whole mix fits behind the silence, so the loop below stays inside `out`.
    ASSERT_GE(out.size(), first + mix.size());
    // 240 frames are 5 ms at 48000 Hz, and two channels make that 480 samples to skip. The
    // comparison is exact, with no tolerance.
    for (std::size_t i = 2 * 240; i < mix.size(); ++i) ASSERT_EQ(out[first + i], mix[i]) << i;
}

TEST_F(NullAudio, InteractiveConsoleEndsAtTheEndOfInput) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"demo", "d.orvo"}, dir.path).exit_code, 0);
    // run_orvo gives the program /dev/null as its input, so the console meets the end of input at
    // once.
    auto run = run_orvo({"play", "d.orvo", "--duration", "1", "--interactive"}, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The text stops after the console's greeting, with no "Finished at" line. Without --buffer
    // the output line names the backend's default.
    EXPECT_EQ(run.out, std::string("Output: Null audio device | 48000 Hz | 2 channels | F32 | buffer backend default\n") +
                           kUsageLine + "\nCommands apply at the next callback. EOF exits playback.\n");
}

TEST_F(NullAudio, InteractiveConsoleCommands) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"demo", "d.orvo"}, dir.path).exit_code, 0);
    // 1.5 s is frame 72000, and at 120 BPM a beat lasts 0.5 s: three beats have passed since beat
    // 1, which gives beat 4.000 of bar 1.
    const std::string paused =
        "playing=false | 1.500 s | frame 72000 | bar 1 beat 4.000 (4/4, 120 BPM) | peaks 0.0000/0.0000 | clipped 0 | "
        "callback 512 frames | fade 0 frames left\n";
    // Commands apply at the next callback: ask for the status until the pause and the seek show,
    // then send the rest.
    const std::string input =
        "printf 'pause\\nseek 1.5\\n'; "
        "i=0; until grep -qF '" + paused.substr(0, paused.size() - 1) + "' out.txt 2>/dev/null || [ $i -ge 3000 ]; do "
        "printf 'status\\n'; sleep 0.02; i=$((i+1)); done; "
        "printf 'seek -1\\nloop 2 1\\ntempo 2000\\ntempo abc\\nSTOP\\nseek\\n\\nquit\\nstatus\\n'";
    // The snippet asks at most 3000 times with 20 ms between, so it gives up after about a minute.
    // The line feed is cut from the text for grep, which would otherwise take an empty second
    // pattern and match any line.
    auto run = run_with_input(dir, input, "play d.orvo --duration 3 --buffer 512 --interactive");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The prefix stands twice, since kUsageLine brings its own.
    const std::string usage_answer = std::string("Transport: ") + kUsageLine + "\n";
    const std::string header = std::string("Output: Null audio device | 48000 Hz | 2 channels | F32 | buffer 512 frames requested\n") +
                               kUsageLine + "\nCommands apply at the next callback. EOF exits playback.\n";
    ASSERT_TRUE(run.out.starts_with(header)) << run.out;
    // The status sent after quit gets no answer, and a paused transport stays on its frame, so the
    // paused line is the last output.
    ASSERT_TRUE(run.out.ends_with(paused)) << run.out;
    // Before it, only status lines taken while the commands were on their way.
    std::istringstream earlier(run.out.substr(header.size(), run.out.size() - header.size() - paused.size()));
    for (std::string line; std::getline(earlier, line);) EXPECT_TRUE(line.starts_with("playing=")) << line;
    // One answer for each bad command, in the order sent: seek -1, loop 2 1, tempo 2000 and tempo
    // abc have their own texts. STOP in capitals, seek without a time and the empty line get the
    // usage, three times in all.
    EXPECT_EQ(run.err, "Transport: time must be finite, nonnegative and fit in project frames\n"
                       "Transport: loop must satisfy 0 <= start < end <= duration\n"
                       "Transport: playback tempo must be finite, > 0 and <= 1000 BPM\n"
                       "Transport: invalid float literal\n" +
                           usage_answer + usage_answer + usage_answer);
}

}  // namespace
