// The host program through its protocol, as the client sees it: command line, the serve loop's
// answers, audio through the test CLAP plug-ins and how a crashing or hanging plug-in ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "orvo_plugin_host/host_main.hpp"
#include "orvo_plugin_host/tests/host_process.hpp"
#include "plugin/shared_block.hpp"

namespace daw::host::test {
namespace {

using namespace std::chrono_literals;
namespace requests = plugin::requests;
namespace responses = plugin::responses;

// Samples in a test block. The event positions used below (5, 10, 100, 128) lie inside it, so a
// test can look at samples on both sides of the change.
constexpr std::uint32_t kFrames = 256;
// An upper limit, not a delay: it is passed as the limit for block exchanges and for waiting on a
// host to stop by itself.
constexpr auto kPatience = 60s;

// Builds a Load that agrees with the block: size and name come from the block itself. The failure
// tests start from this valid request and change one thing, so the answer can be traced to that
// change.
plugin::requests::Load load_request(const std::string& id, const plugin::SharedBlock& block,
                                    plugin::PluginFormat format = plugin::PluginFormat::Clap) {
    requests::Load load;
    load.format = format;
    load.path = format == plugin::PluginFormat::Clap ? test_clap_bundle() : test_vst3_bundle();
    load.plugin_id = id;
    load.sample_rate = 48000;
    load.max_frames = block.capacity();
    load.block = block.base_name();
    return load;
}

// Gives the answer as a T, or records a failure and gives an empty T. The reference points into
// the optional passed in. For a temporary from host.ask() it ends with the full expression, so
// tests copy what they keep, as with the saved state; a reference into Served::loaded lasts as
// long as the Served.
template <class T>
const T& as(const std::optional<plugin::Response>& r) {
    // Static, so the returned reference stays valid after a mismatch. ADD_FAILURE does not leave
    // the test, and the caller goes on to read fields of this value.
    static const T empty{};
    if (!r || !std::holds_alternative<T>(*r)) {
        ADD_FAILURE() << "unexpected answer " << (r ? plugin::message_text(*r).value_or("?") : "none");
        return empty;
    }
    return std::get<T>(*r);
}

// A host serving one test plug-in on a fresh block.
struct Served {
    // Declared before the host, so it exists when the host is started and asked to load, and is
    // destroyed after HostProcess has ended the process.
    plugin::SharedBlockPtr block;
    HostProcess host;
    // Handed to each block exchange. It stays true unless a test clears it; the crash tests do so
    // from a second thread once the host has been waited for, hence the atomic.
    std::atomic<bool> alive{true};
    std::optional<plugin::Response> loaded;

    // Starts the host and completes the Load exchange before returning. The answer is stored
    // unchecked; a test that depends on its content reads it through as<responses::Loaded>.
    explicit Served(const std::string& id, plugin::PluginFormat format = plugin::PluginFormat::Clap,
                    std::uint32_t frames = kFrames, Parent parent = Parent::Test)
        : block(*plugin::SharedBlock::create(frames)), host({"serve"}, {}, parent) {
        loaded = host.ask(load_request(id, *block, format));
        // Load passes the block by name, so the names have to last until the host has answered.
        // Unlinking them before ask() would leave the host nothing to open.
        block->unlink_names();
    }
    // Exchanges one block in place: left and right carry the input in and the output back, so a
    // test that compares against its input keeps a copy.
    plugin::BlockOutcome run(std::span<float> left, std::span<float> right, const plugin::BlockInput& input = {}) {
        plugin::BlockInput in = input;
        // An end of 0 stands for the whole span: with_params() and with_notes() leave it unset,
        // and a 256-sample buffer then gives end = 256. Tests that call exchange_block directly
        // set end themselves.
        if (in.end == 0) in.end = static_cast<std::uint32_t>(left.size());
        return plugin::exchange_block(*block, left, right, in, kPatience, alive);
    }
};

// What goes in is a view, so the tests keep the points in a named vector across the exchange. A
// point reads as value, sample, parameter ID: {0.5, 100, 1} sets parameter 1 to 0.5 at sample 100.
plugin::BlockInput with_params(std::span<const graph::ParamEvent> points) {
    plugin::BlockInput in;
    in.params = points;
    return in;
}
plugin::BlockInput with_notes(std::span<const graph::NoteEvent> notes) {
    plugin::BlockInput in;
    in.notes = notes;
    return in;
}

// The test instruments' output for one note, computed here the same way.
std::vector<float> sine_from(std::size_t start, int key, double velocity) {
    // Samples before start stay zero, so the comparison also demands silence ahead of the note.
    std::vector<float> out(kFrames, 0.0f);
    double phase = 0.0;
    for (std::size_t i = start; i < kFrames; ++i) {
        out[i] = static_cast<float>(velocity * std::sin(phase));
        // The phase is summed step by step instead of computed from i, because the tests compare
        // floats exactly and another order of operations could round differently. Key 81 gives 440
        // * 2^(12/12) = 880 Hz, about 0.115 radians a sample at the 48000 Hz that load_request()
        // asks for. The sample at start itself is sin(0) = 0.
        phase += 2.0 * M_PI * 440.0 * std::pow(2.0, (key - 69) / 12.0) / 48000.0;
    }
    return out;
}

// A sine on a slowly rising line, so that output shifted by a sample would not match. Tests use a
// different scale for each channel, which makes swapped channels show as well.
std::vector<float> ramp(std::size_t n, float scale) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = scale * std::sin(0.01f * static_cast<float>(i)) + 0.001f * i;
    return v;
}

// Bad command lines end with code 2, nothing on standard output and exactly the usage text on
// standard error.
TEST(HostProgram, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    // No command, an extra argument to serve, scan with no bundle and with two, and a command in
    // the wrong case.
    for (const Case& c : std::vector<Case>{{{}, 2}, {{"serve", "x"}, 2}, {{"scan"}, 2}, {{"scan", "a", "b"}, 2}, {{"Serve"}, 2}}) {
        HostProcess host(c.args);
        host.close_input();
        EXPECT_FALSE(host.receive_text());
        // Has to come before error_text(): wait_exit() joins the thread that drains standard
        // error, and the text is complete only then.
        const Exit e = host.wait_exit();
        EXPECT_FALSE(e.signalled);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(host.error_text(), kUsage);
    }
}

TEST(HostProgram, ScanWritesOneFrameWithEveryPluginOfTheBundle) {
    HostProcess host({"scan", test_clap_bundle().string()});
    const auto text = host.receive_text();
    ASSERT_TRUE(text);
    // The output ends after the first frame: one scan gives one answer, however many plug-ins the
    // bundle holds.
    EXPECT_FALSE(host.receive_text());
    EXPECT_EQ(host.wait_exit().code, 0);
    const auto scanned = plugin::parse_response(*text);
    ASSERT_TRUE(scanned);
    const auto& list = std::get<responses::Scanned>(*scanned).plugins;
    std::vector<std::string> ids;
    for (const auto& d : list) ids.push_back(d.id);
    // Compared as a list, so the order of the plug-ins counts too.
    EXPECT_EQ(ids, (std::vector<std::string>{"org.orvo.test.gain", "org.orvo.test.sine", "org.orvo.test.crash",
                                             "org.orvo.test.hang"}));
    const std::string gain = "(format:Clap,path:\"" + test_clap_bundle().string() +
                             "\",id:\"org.orvo.test.gain\",name:\"Test Gain\",vendor:\"Orvo Tests\",version:\"1.0.0\","
                             "description:\"multiplies by its gain\",features:[\"audio-effect\",\"stereo\"])";
    // The 9 is the length of "Scanned([". Comparing only up to the end of the first entry pins the
    // exact text form without spelling out the other plug-ins.
    EXPECT_EQ(text->substr(0, 9 + gain.size()), "Scanned([" + gain);
}

// A bundle that cannot be loaded still ends the scan with code 0; the caller learns of the failure
// from the Error frame. The text is compared only up to "dlopen failed: ", because what follows
// comes from the system's loader.
TEST(HostProgram, ScanFailureIsAnswerNotExitCode) {
    HostProcess host({"scan", "/nonexistent/x.clap"});
    const auto answer = host.receive();
    EXPECT_EQ(host.wait_exit().code, 0);
    ASSERT_TRUE(answer && std::holds_alternative<responses::Error>(*answer));
    EXPECT_TRUE(std::get<responses::Error>(*answer).text.starts_with("cannot load /nonexistent/x.clap: dlopen failed: "));
}

// Any other request before Load gets no answer frame: the host writes its reason to standard error
// and ends with code 1. A Load that fails, by contrast, is answered first.
TEST(HostProgram, FirstRequestMustBeLoad) {
    HostProcess host({"serve"});
    host.send(requests::Params{});
    host.close_input();
    EXPECT_FALSE(host.receive_text());
    EXPECT_EQ(host.wait_exit().code, 1);
    EXPECT_EQ(host.error_text(), "orvo-plugin-host: the first request must be Load\n");
}

TEST(HostProgram, LoadFailuresAreAnsweredThenEndTheHost) {
    // Its names are not unlinked in this test, since each host started below opens the same block.
    // With 512 frames, the 1024 in the second case is the one size that disagrees.
    auto block = *plugin::SharedBlock::create(512);
    struct Case {
        std::function<void(requests::Load&)> change;
        std::string text;
    };
    const std::string bundle = test_clap_bundle().string();
    for (const Case& c : std::vector<Case>{
             {[](requests::Load& l) { l.version = 11; }, "protocol 11 is not supported (host speaks 12)"},
             {[](requests::Load& l) { l.max_frames = 1024; }, "shared block size does not match the request"},
             {[](requests::Load& l) { l.block = "/plovatek-plugin-nothing-here"; },
              "shared block: No such file or directory"},
             {[](requests::Load& l) { l.plugin_id = "org.orvo.test.none"; }, bundle + " has no plugin org.orvo.test.none"},
         }) {
        // A new process for each case, because a failed first Load ends the host.
        HostProcess host({"serve"});
        requests::Load load = load_request("org.orvo.test.gain", *block);
        c.change(load);
        EXPECT_EQ(as<responses::Error>(host.ask(load)).text, c.text);
        EXPECT_EQ(host.wait_exit().code, 1);
        // The same text goes to both places: in the Error frame for the client, and on standard
        // error behind the program's name.
        EXPECT_EQ(host.error_text(), "orvo-plugin-host: " + c.text + "\n");
    }
}

TEST(HostProgram, LoadedGainDescribesItself) {
    Served s("org.orvo.test.gain");
    // A reference into s.loaded, which outlives the requests made below.
    const auto& loaded = as<responses::Loaded>(s.loaded).plugin;
    EXPECT_EQ(loaded.descriptor.id, "org.orvo.test.gain");
    EXPECT_EQ(loaded.input_channels, 2u);
    EXPECT_EQ(loaded.output_channels, 2u);
    EXPECT_EQ(loaded.latency, 0u);
    EXPECT_TRUE(loaded.has_editor);
    // ASSERT rather than EXPECT, because the next line takes the first element.
    ASSERT_EQ(loaded.params.size(), 1u);
    const plugin::ParamInfo& gain = loaded.params[0];
    EXPECT_EQ(gain.id, 1u);
    EXPECT_EQ(gain.name, "Gain");
    EXPECT_EQ(gain.module, "main");
    EXPECT_EQ(gain.max, 4.0);
    EXPECT_EQ(gain.value, 1.0);
    EXPECT_EQ(gain.text, "1.00");
    EXPECT_TRUE(gain.automatable);
    EXPECT_FALSE(gain.stepped);
    // Shutdown is answered with Done before the host exits with 0, so a client can tell a finished
    // shutdown from a lost host.
    EXPECT_EQ(as<responses::Done>(s.host.ask(requests::Shutdown{})), responses::Done{});
    EXPECT_EQ(s.host.wait_exit().code, 0);
}

TEST(HostProgram, ParameterRequests) {
    Served s("org.orvo.test.gain");
    // An unknown parameter ID is left out of the list and is not an error: asking for 99 gives an
    // empty list, asking for 1 gives one entry.
    EXPECT_EQ(as<responses::Params>(s.host.ask(requests::ParamsOf{{99}})).params.size(), 0u);
    EXPECT_EQ(as<responses::Params>(s.host.ask(requests::ParamsOf{{1}})).params.size(), 1u);
    EXPECT_EQ(as<responses::Texts>(s.host.ask(requests::ParamTexts{1, {0.5, 2.0}})).texts,
              (std::vector<std::optional<std::string>>{"0.50", "2.00"}));
    // Here an unknown parameter still gives one entry for the value, without text, so texts and
    // values keep matching by position.
    EXPECT_EQ(as<responses::Texts>(s.host.ask(requests::ParamTexts{0xFFFFFFFF, {0.5}})).texts,
              (std::vector<std::optional<std::string>>{std::nullopt}));
    // The limit is inclusive: 8193 values are answered, 8194 get an Error, and the host goes on
    // serving.
    EXPECT_EQ(as<responses::Texts>(s.host.ask(requests::ParamTexts{1, std::vector<double>(8193, 1.0)})).texts.size(), 8193u);
    EXPECT_EQ(as<responses::Error>(s.host.ask(requests::ParamTexts{1, std::vector<double>(8194, 1.0)})).text,
              "at most 8193 values at a time");
    EXPECT_EQ(as<responses::Value>(s.host.ask(requests::ParamFromText{1, "0.25"})).value, 0.25);
    EXPECT_EQ(as<responses::Value>(s.host.ask(requests::ParamFromText{1, "loud"})).value, std::nullopt);
    // Built with an explicit length of 2 so that the zero byte is part of the text; from the plain
    // literal it would be just "1". Text with a zero byte inside gives no value instead of being
    // read up to it.
    EXPECT_EQ(as<responses::Value>(s.host.ask(requests::ParamFromText{1, std::string("1\0", 2)})).value, std::nullopt);
    // Only the first Load ends the host when it fails. A second one is refused and the plug-in
    // stays loaded, as the next request shows.
    EXPECT_EQ(as<responses::Error>(s.host.ask(load_request("org.orvo.test.gain", *s.block))).text,
              "a plugin is already loaded");
    EXPECT_EQ(as<responses::Editor>(s.host.ask(requests::EditorState{})), (responses::Editor{false, 0, 0}));
}

TEST(HostProgram, GainProcessesTheBlockWithParameterPointsAtTheirSample) {
    Served s("org.orvo.test.gain");
    const std::vector<float> in_l = ramp(kFrames, 0.5f), in_r = ramp(kFrames, -0.25f);
    std::vector<float> l = in_l, r = in_r;
    // A single point, so there is nothing to ramp towards: samples 0 to 99 keep the default gain
    // of 1.0 and sample 100 is the first with 0.5.
    const std::vector<graph::ParamEvent> points{{0.5, 100, 1}};
    ASSERT_EQ(s.run(l, r, with_params(points)), plugin::BlockOutcome::Done);
    for (std::size_t i = 0; i < kFrames; ++i) {
        const float gain = i < 100 ? 1.0f : 0.5f;
        ASSERT_EQ(l[i], in_l[i] * gain) << i;
        ASSERT_EQ(r[i], in_r[i] * gain) << i;
    }

    // A change through the ring reaches the plug-in before the next block.
    ASSERT_TRUE(s.block->push_param(1, 3.0));
    // The previous exchange left its output in these buffers, so the input has to be put back
    // before the next one.
    l = in_l;
    r = in_r;
    ASSERT_EQ(s.run(l, r), plugin::BlockOutcome::Done);
    for (std::size_t i = 0; i < kFrames; ++i) ASSERT_EQ(l[i], in_l[i] * 3.0f) << i;
    // The value set through the ring in shared memory also shows in the listing asked for over the
    // pipes.
    EXPECT_EQ(as<responses::Params>(s.host.ask(requests::Params{})).params.at(0).value, 3.0);
}

TEST(HostProgram, RampsBetweenPointsOfOneParameter) {
    Served s("org.orvo.test.gain");
    std::vector<float> l(kFrames, 1.0f), r(kFrames, 1.0f);
    // Two points of one parameter are joined by a ramp, made in steps of 32 samples. From 0.0 at
    // sample 0 to 1.0 at 128, the step starting at 32 has 32/128 = 0.25, the one at 64 has 0.5 and
    // the one at 96 has 0.75. From 128 the last value holds. With an input of ones the output is
    // the gain itself.
    const std::vector<graph::ParamEvent> points{{0.0, 0, 1}, {1.0, 128, 1}};
    ASSERT_EQ(s.run(l, r, with_params(points)), plugin::BlockOutcome::Done);
    for (std::size_t i = 0; i < kFrames; ++i) {
        const float gain = i < 32 ? 0.0f : i < 64 ? 0.25f : i < 96 ? 0.5f : i < 128 ? 0.75f : 1.0f;
        ASSERT_EQ(l[i], gain) << i;
    }
}

TEST(HostProgram, StateSavesAndRestores) {
    Served s("org.orvo.test.gain");
    ASSERT_TRUE(s.block->push_param(1, 0.5));
    std::vector<float> l(kFrames, 1.0f), r(kFrames, 1.0f);
    // The pushed value reaches the plug-in with a block, so one has to run before the state is
    // saved.
    ASSERT_EQ(s.run(l, r), plugin::BlockOutcome::Done);
    const auto saved = as<responses::State>(s.host.ask(requests::SaveState{})).state;
    // The gain plug-in's state is 12 bytes: four characters, then the gain as a double in the
    // machine's byte order.
    std::vector<std::uint8_t> expected{'T', 'G', 'N', '1'};
    const double half = 0.5;
    expected.resize(12);
    std::memcpy(expected.data() + 4, &half, 8);
    EXPECT_EQ(saved, expected);

    std::vector<std::uint8_t> doubled = expected;
    const double two = 2.0;
    std::memcpy(doubled.data() + 4, &two, 8);
    EXPECT_EQ(as<responses::Done>(s.host.ask(requests::LoadState{doubled})), responses::Done{});
    std::fill(l.begin(), l.end(), 1.0f);
    ASSERT_EQ(s.run(l, r), plugin::BlockOutcome::Done);
    EXPECT_EQ(l[0], 2.0f);
    EXPECT_EQ(as<responses::Error>(s.host.ask(requests::LoadState{{1, 2, 3}})).text,
              "loading state failed: Failed to load plugin state");
    // The refused three bytes changed nothing: saving still gives the state with 2.0 that was
    // loaded before them.
    EXPECT_EQ(as<responses::State>(s.host.ask(requests::SaveState{})).state, doubled);
}

TEST(HostProgram, InstrumentPlaysItsNoteFromTheNoteSample) {
    Served s("org.orvo.test.sine");
    const auto& loaded = as<responses::Loaded>(s.loaded).plugin;
    EXPECT_EQ(loaded.input_channels, 0u);
    EXPECT_FALSE(loaded.has_editor);
    // An instrument without state or editor answers these requests with an Error and stays usable;
    // the block below still plays.
    EXPECT_EQ(as<responses::Error>(s.host.ask(requests::SaveState{})).text, "the plugin cannot save its state");
    EXPECT_EQ(as<responses::Error>(s.host.ask(requests::OpenEditor{"x", std::nullopt, false})).text,
              "the plugin has no editor the host can show");
    // Filled with 9 so that samples the plug-in fails to write, or adds to instead of replacing,
    // would show.
    std::vector<float> l(kFrames, 9.0f), r(kFrames, 9.0f);
    // Sample 10, velocity 0.5, key 81: the same numbers go to sine_from() below.
    const std::vector<graph::NoteEvent> notes{{10, 0.5f, 81, 0, 1}};
    ASSERT_EQ(s.run(l, r, with_notes(notes)), plugin::BlockOutcome::Done);
    EXPECT_EQ(l, sine_from(10, 81, 0.5));
    EXPECT_EQ(r, sine_from(10, 81, 0.5));
}

TEST(HostProgram, CrashingPluginEndsOnlyTheHost) {
    Served s("org.orvo.test.crash");
    const std::vector<float> in = ramp(kFrames, 0.5f);
    std::vector<float> l = in, r = in;
    // Without a parameter point this plug-in passes its input through, which shows that it was
    // working before the crash.
    ASSERT_EQ(s.run(l, r), plugin::BlockOutcome::Done);
    EXPECT_EQ(l, in);
    const std::vector<graph::ParamEvent> crash{{1.0, 5, 1}};
    l = in;
    // The host dies inside the block: the client's buffers keep the input.
    s.alive = true;
    // wait_exit() blocks until the host is gone, and meanwhile this thread is inside the exchange,
    // so a second thread has to wait and clear alive. HostProcess keeps its exit state in plain
    // fields; they are read here only after the join.
    std::thread reaper([&] {
        s.host.wait_exit();
        s.alive = false;
    });
    const auto outcome = s.run(l, r, with_params(crash));
    reaper.join();
    EXPECT_NE(outcome, plugin::BlockOutcome::Done);
    EXPECT_EQ(l, in);
    // The reaper has already collected the process, so this returns the stored result and does not
    // wait again.
    const Exit e = s.host.wait_exit();
    EXPECT_TRUE(e.signalled);
    EXPECT_EQ(e.code, SIGSEGV);
    EXPECT_FALSE(s.host.receive_text());
}

TEST(HostProgram, HangingPluginLeavesTheBlockUnansweredUntilKilled) {
    Served s("org.orvo.test.hang");
    std::vector<float> l(kFrames, 1.0f), r(kFrames, 1.0f);
    const std::vector<graph::ParamEvent> hang{{1.0, 0, 1}};
    plugin::BlockInput input = with_params(hang);
    // This input goes straight to exchange_block, past run(), which would have filled in the end.
    input.end = kFrames;
    // The short limit is why run() with its kPatience is not used. Nothing clears alive here, so
    // the outcome comes from the time limit, and the buffers keep their input.
    EXPECT_EQ(plugin::exchange_block(*s.block, l, r, input, 200ms, s.alive), plugin::BlockOutcome::TimedOut);
    EXPECT_EQ(l[0], 1.0f);
    // The plug-in never returns by itself; without the kill, wait_exit() would block for good.
    s.host.kill();
    const Exit e = s.host.wait_exit();
    EXPECT_TRUE(e.signalled);
    EXPECT_EQ(e.code, SIGKILL);
}

TEST(HostProgram, AHungHostEndsWithItsParentOrItsInput) {
    struct Case {
        Parent parent;
        std::string_view said;
    };
    // The two ways a client can disappear: its process dies, or it closes the host's input. The
    // text looked for on standard error tells which of them the host noticed.
    for (const Case& c : {Case{Parent::Own, "the DAW ended"}, Case{Parent::Test, "did not stop after the end of its input"}}) {
        Served s("org.orvo.test.hang", plugin::PluginFormat::Clap, kFrames, c.parent);
        std::vector<float> l(kFrames, 1.0f), r(kFrames, 1.0f);
        const std::vector<graph::ParamEvent> hang{{1.0, 0, 1}};
        plugin::BlockInput input = with_params(hang);
        input.end = kFrames;
        // Gets the plug-in stuck first, so the host has to stop while a block is still unanswered.
        ASSERT_EQ(plugin::exchange_block(*s.block, l, r, input, 200ms, s.alive), plugin::BlockOutcome::TimedOut);
        // A killed parent leaves the host's input open here: only its end can stop the host.
        if (c.parent == Parent::Own) s.host.kill_parent();
        else s.host.close_input();
        // Bounded, so a host that stays alive fails the test instead of stopping the suite;
        // HostProcess then kills it on destruction. In the Parent::Own case waiting works because
        // the orphaned host has become this process's child.
        const std::optional<Exit> e = s.host.wait_exit_within(kPatience);
        ASSERT_TRUE(e) << c.said;
        // Code 1 without a signal means that the host ended itself.
        EXPECT_FALSE(e->signalled);
        EXPECT_EQ(e->code, 1);
        EXPECT_NE(s.host.error_text().find(c.said), std::string::npos) << s.host.error_text();
    }
}

TEST(HostProgram, EndOfInputShutsDownAfterAnsweringWhatCame) {
    Served s("org.orvo.test.gain");
    // Two requests go out with no answer read, then the input closes. What was already written
    // stays readable in the pipe, so the host answers both in order and adds a Done for the end of
    // input, as it would for Shutdown.
    s.host.send(requests::ParamsOf{{1}});
    s.host.send(requests::EditorState{});
    s.host.close_input();
    EXPECT_TRUE(std::holds_alternative<responses::Params>(*s.host.receive()));
    EXPECT_TRUE(std::holds_alternative<responses::Editor>(*s.host.receive()));
    EXPECT_TRUE(std::holds_alternative<responses::Done>(*s.host.receive()));
    EXPECT_FALSE(s.host.receive_text());
    EXPECT_EQ(s.host.wait_exit().code, 0);
}

TEST(HostProgram, OversizedOrBrokenFrameEndsTheConnectionLikeEndOfInput) {
    // A frame is a four-byte length, lowest byte first, then the text. The first input announces
    // 0x10000001 bytes. The second announces 10 and delivers 9. The third is a whole Params
    // request followed by a well-formed frame with an unknown message. The explicit string lengths
    // keep the zero bytes.
    for (const std::string& bytes : {std::string("\x01\x00\x00\x10", 4), std::string("\x0A\x00\x00\x00Params Pa", 13),
                                    std::string("\x06\x00\x00\x00Params", 10) + std::string("\x06\x00\x00\x00Paramz", 10)}) {
        Served s("org.orvo.test.gain");
        s.host.send_bytes(bytes);
        s.host.close_input();
        // Only the last answer is compared: the third input begins with a readable request, which
        // can have an answer of its own ahead of the Done.
        std::vector<plugin::Response> answers;
        while (auto r = s.host.receive()) answers.push_back(*r);
        ASSERT_FALSE(answers.empty());
        EXPECT_TRUE(std::holds_alternative<responses::Done>(answers.back()));
        EXPECT_EQ(s.host.wait_exit().code, 0);
    }
}

// VST3 plug-ins are addressed by class ID, written as 32 upper-case hexadecimal digits;
// HostVst3.LoadFailures shows what happens to other spellings.
const std::string kVstGain = "0A1B2C3D000000014F52565447414E31";
const std::string kVstSine = "0A1B2C3D000000024F52565453494E31";
const std::string kVstCrash = "0A1B2C3D000000034F52565443525348";

TEST(HostVst3, ScanListsAudioModuleClassesWithFeaturesFromSubcategories) {
    HostProcess host({"scan", test_vst3_bundle().string()});
    const auto text = host.receive_text();
    ASSERT_TRUE(text);
    EXPECT_EQ(host.wait_exit().code, 0);
    const auto parsed = plugin::parse_response(*text);
    ASSERT_TRUE(parsed);
    const auto& list = std::get<responses::Scanned>(*parsed).plugins;
    // Checked with ASSERT because the second entry is read next.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1].id, kVstSine);
    // The features are lower-case words, and an effect listed as "Fx" also gets "audio-effect",
    // the word the CLAP gain uses.
    EXPECT_EQ(list[1].features, (std::vector<std::string>{"instrument", "synth"}));
    const std::string gain = "(format:Vst3,path:\"" + test_vst3_bundle().string() + "\",id:\"" + kVstGain +
                             "\",name:\"Test Gain\",vendor:\"Orvo Tests\",version:\"1.0.0\",description:\"Fx\","
                             "features:[\"fx\",\"audio-effect\"])";
    EXPECT_EQ(text->substr(0, 9 + gain.size()), "Scanned([" + gain);
}

TEST(HostVst3, LoadFailures) {
    auto block = *plugin::SharedBlock::create(kFrames);
    const std::string bundle = test_vst3_bundle().string();
    struct Case {
        std::string id;
        std::filesystem::path path;
        std::string text;
    };
    // Still a well-formed ID, so it passes the format check and fails only at the lookup: IDs are
    // compared with their case.
    std::string lower = kVstGain;
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // One digit short, then the right length with a G that is no hexadecimal digit, then the
    // lower-case ID, then a bundle path that does not exist.
    for (const Case& c : std::vector<Case>{
             {kVstGain.substr(1), test_vst3_bundle(), "not a VST3 class ID"},
             {kVstGain.substr(0, 31) + "G", test_vst3_bundle(), "not a VST3 class ID"},
             {lower, test_vst3_bundle(), bundle + " has no plugin " + lower},
             {kVstGain, "/nonexistent/x.vst3", "/nonexistent/x.vst3 has no binary for this system"},
         }) {
        HostProcess host({"serve"});
        requests::Load load = load_request(c.id, *block, plugin::PluginFormat::Vst3);
        load.path = c.path;
        EXPECT_EQ(as<responses::Error>(host.ask(load)).text, c.text);
        EXPECT_EQ(host.wait_exit().code, 1);
    }
}

TEST(HostVst3, GainProcessesTheBlockWithParameterPointsAtTheirSample) {
    Served s(kVstGain, plugin::PluginFormat::Vst3);
    const auto& loaded = as<responses::Loaded>(s.loaded).plugin;
    EXPECT_EQ(loaded.input_channels, 2u);
    EXPECT_EQ(loaded.output_channels, 2u);
    EXPECT_TRUE(loaded.has_editor);
    ASSERT_EQ(loaded.params.size(), 1u);
    EXPECT_EQ(loaded.params[0].name, "Gain");
    // VST3 parameter values are normalized to 0..1, and this plug-in's gain is twice the value:
    // 0.5 reads as "1.00 x". The point of 0.25 below therefore halves the signal from sample 100.
    EXPECT_EQ(loaded.params[0].value, 0.5);
    EXPECT_EQ(loaded.params[0].text, "1.00 x");

    const std::vector<float> in_l = ramp(kFrames, 0.5f), in_r = ramp(kFrames, -0.25f);
    std::vector<float> l = in_l, r = in_r;
    const std::vector<graph::ParamEvent> points{{0.25, 100, 1}};
    ASSERT_EQ(s.run(l, r, with_params(points)), plugin::BlockOutcome::Done);
    for (std::size_t i = 0; i < kFrames; ++i) {
        const float gain = i < 100 ? 1.0f : static_cast<float>(2.0 * 0.25);
        ASSERT_EQ(l[i], in_l[i] * gain) << i;
        ASSERT_EQ(r[i], in_r[i] * gain) << i;
    }
    // The value the processor heard reaches the controller for listings and texts.
    EXPECT_EQ(as<responses::Params>(s.host.ask(requests::Params{})).params.at(0).value, 0.25);
    // 0.75 reads as 1.50. 7.0 lies above the normalized range and gets the text of its top, 2.00.
    EXPECT_EQ(as<responses::Texts>(s.host.ask(requests::ParamTexts{1, {0.75, 7.0}})).texts,
              (std::vector<std::optional<std::string>>{"1.50 x", "2.00 x"}));
    // The way back from text: a gain of 1.5 is the normalized value 0.75.
    EXPECT_EQ(as<responses::Value>(s.host.ask(requests::ParamFromText{1, "1.5"})).value, 0.75);
}

TEST(HostVst3, StateTravelsInItsContainer) {
    Served s(kVstGain, plugin::PluginFormat::Vst3);
    ASSERT_TRUE(s.block->push_param(1, 0.75));
    std::vector<float> l(kFrames, 1.0f), r(kFrames, 1.0f);
    ASSERT_EQ(s.run(l, r), plugin::BlockOutcome::Done);
    EXPECT_EQ(l[0], 1.5f);
    const auto saved = as<responses::State>(s.host.ask(requests::SaveState{})).state;
    // The container starts with four characters and the length of the component state, 12, lowest
    // byte first. The state follows: four characters and the value as a double, which makes 20
    // bytes so far.
    std::vector<std::uint8_t> expected{'P', 'V', '3', 'S', 12, 0, 0, 0, 'T', 'G', 'V', '1'};
    const double three_quarters = 0.75;
    expected.resize(20);
    std::memcpy(expected.data() + 12, &three_quarters, 8);
    // One object is component and controller here, so the controller part repeats the state.
    const std::vector<std::uint8_t> part(expected.begin() + 4, expected.end());
    // Appends the controller's length and state, 16 bytes, for 36 in total. They come from a
    // separate copy, because a vector must not be given a range of itself to insert.
    expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(saved, expected);

    std::vector<std::uint8_t> other = expected;
    const double quarter = 0.25;
    // The component's double sits at 4 + 4 + 4 = 12 and the controller's at 20 + 4 + 4 = 28. Both
    // are changed so that the two halves agree.
    std::memcpy(other.data() + 12, &quarter, 8);
    std::memcpy(other.data() + 28, &quarter, 8);
    other.push_back(99);  // bytes after the controller state are ignored
    EXPECT_EQ(as<responses::Done>(s.host.ask(requests::LoadState{other})), responses::Done{});
    std::fill(l.begin(), l.end(), 1.0f);
    ASSERT_EQ(s.run(l, r), plugin::BlockOutcome::Done);
    EXPECT_EQ(l[0], 0.5f);
    // Refused by the container check: data cut off after 11 bytes, wrong opening characters, and a
    // length of 13 with only 8 bytes behind it.
    for (const auto& bad : std::vector<std::vector<std::uint8_t>>{
             std::vector<std::uint8_t>(expected.begin(), expected.begin() + 11),
             {'P', 'V', '3', 'X', 0, 0, 0, 0, 0, 0, 0, 0},
             {'P', 'V', '3', 'S', 13, 0, 0, 0, 'T', 'G', 'V', '1', 0, 0, 0, 0}}) {
        EXPECT_EQ(as<responses::Error>(s.host.ask(requests::LoadState{bad})).text, "not a VST3 state saved by Sonavel");
    }
    // The container is well formed here, with a component state of 4 bytes and a controller state
    // of none, so the refusal comes from the plug-in and has a different text.
    std::vector<std::uint8_t> refused{'P', 'V', '3', 'S', 4, 0, 0, 0, 'n', 'o', 'p', 'e', 0, 0, 0, 0};
    EXPECT_EQ(as<responses::Error>(s.host.ask(requests::LoadState{refused})).text, "the plugin rejected the state");
}

TEST(HostVst3, InstrumentPlaysItsNoteFromTheNoteSample) {
    Served s(kVstSine, plugin::PluginFormat::Vst3);
    EXPECT_EQ(as<responses::Loaded>(s.loaded).plugin.input_channels, 0u);
    std::vector<float> l(kFrames, 9.0f), r(kFrames, 9.0f);
    // The same note as in the CLAP test, compared with the same samples: the format makes no
    // difference to what is heard.
    const std::vector<graph::NoteEvent> notes{{10, 0.5f, 81, 0, 1}};
    ASSERT_EQ(s.run(l, r, with_notes(notes)), plugin::BlockOutcome::Done);
    EXPECT_EQ(l, sine_from(10, 81, 0.5));
    EXPECT_EQ(r, sine_from(10, 81, 0.5));
}

TEST(HostVst3, CrashingPluginEndsOnlyTheHost) {
    Served s(kVstCrash, plugin::PluginFormat::Vst3);
    std::vector<float> l(kFrames, 0.5f), r(kFrames, 0.5f);
    const std::vector<graph::ParamEvent> crash{{1.0, 5, 1}};
    // Waits beside the exchange, as in the CLAP crash test, so that alive can be cleared while
    // run() has not returned.
    std::thread reaper([&] {
        s.host.wait_exit();
        s.alive = false;
    });
    EXPECT_NE(s.run(l, r, with_params(crash)), plugin::BlockOutcome::Done);
    reaper.join();
    // The host died before it answered, so the client's buffer still holds its input.
    EXPECT_EQ(l[0], 0.5f);
    const Exit e = s.host.wait_exit();
    EXPECT_TRUE(e.signalled);
    EXPECT_EQ(e.code, SIGSEGV);
}

}  // namespace
}  // namespace daw::host::test
