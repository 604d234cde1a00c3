// Times the timeline cannot hold are refused before anything changes, in words that give the
// limit and name the clip as the user named it; and no number handed to any script function
// leaves the project holding a clip that no render could place, nor an error that shows an
// internal identifier.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "assist/tests/engine_fixture.hpp"
#include "testsupport/audio_fixture.hpp"

namespace {

using namespace daw;

// Track 1 holds audio clip "lead" (ID 1) from a 1 s source (ID 1) and MIDI clip "keys" (ID 2).
void start_with_clips(assist::testing::EngineFixture& f) {
    script::testing::write_test_wav(f.dir.path / "tone.wav", 48000, 48000);
    f.start(script::testing::two_tracks());
    auto made = f.engine->eval(R"(
        let s = import_audio("tone.wav");
        let c = add_clip(1, s, "lead", 0, 1);
        let m = add_midi_clip(1, "keys", 0, 4);
        [s, c, m]
    )");
    ASSERT_TRUE(made.has_value()) << (made ? "" : made.error().message);
    ASSERT_EQ(made->as_array()[0].as_int(), 1);
    ASSERT_EQ(made->as_array()[1].as_int(), 1);
    ASSERT_EQ(made->as_array()[2].as_int(), 2);
}

// The latest end a clip may have at 48 kHz: 2^53 frames.
constexpr double kLimit = 187649984473.0;

TEST(TimelineLimits, TimesPastTheTimelineAreRefusedNamingTheClipAndTheLimit) {
    struct Case {
        const char* call;
        const char* error;
    };
    const std::string held = "; the timeline holds 187649984473 s at 48000 Hz";
    for (const Case& c : std::vector<Case>{
             {"add_clip(1, 1, \"far\", 1e18, 1)", "clip \"far\" would end at 1000000000000000001 s"},
             {"add_clip(1, 1, \"far\", 187649984473, 1, 0)", "clip \"far\" would end at 187649984474 s"},
             {"add_midi_clip(1, 0, 1e300)", "clip \"MIDI\" would end at 1e300 s"},
             {"add_midi_clip(1, \"long\", 1e15, 1)", "clip \"long\" would end at 1000000000000001 s"},
             {"move_clip(1, 2, 1e18)", "clip \"lead\" would end at 1000000000000000001 s"},
             {"trim_clip(1, 1e17, 0, 0.5)", "clip \"lead\" would end at 100000000000000000.5 s"},
             {"size_clip(1, 0, 1e300)", "clip \"lead\" would end at 1e300 s"},
             {"move_midi_clip(2, 2, 1e18)", "clip \"keys\" would end at 1000000000000000004 s"},
             {"resize_midi_clip(2, 1e300)", "clip \"keys\" would end at 1e300 s"},
         }) {
        assist::testing::EngineFixture f;
        start_with_clips(f);
        const std::size_t steps = f.session().controller.undo_steps();
        const model::Project before = f.session().project();
        std::string expected = std::string(c.error) + held;
        // the shortest text of a float past 2^53 is its nearest double's
        std::string error = f.error_of(c.call);
        EXPECT_TRUE(error.starts_with(std::string(c.error).substr(0, std::string(c.error).find(" at ") + 4)) &&
                    error.ends_with(held))
            << c.call << ": " << error << "\nexpected " << expected;
        EXPECT_EQ(f.session().controller.undo_steps(), steps) << c.call;
        EXPECT_TRUE(f.session().project() == before) << c.call;
    }
    // at the limit itself the clip is placed
    assist::testing::EngineFixture f;
    start_with_clips(f);
    EXPECT_EQ(f.error_of(fmt::format("add_clip(1, 1, \"edge\", {}, 1)", kLimit - 1)), "<no error>");
}

// Every end a clip of the project has fits the timeline.
std::vector<std::string> clips_past_the_timeline(const model::Project& p) {
    std::vector<std::string> out;
    for (const model::Track& t : p.tracks) {
        for (const model::Clip& c : t.clips)
            if (!(c.timeline_start_sec + c.duration_sec <= kLimit)) out.push_back(c.name);
        for (const model::MidiClip& c : t.midi_clips)
            if (!(c.timeline_start_sec + c.duration_sec <= kLimit)) out.push_back(c.name);
    }
    return out;
}

// The numbers each numeric argument of every function is tried with, the others standing at
// the fixture's IDs (1 for a track, source or the audio clip, 2 for the MIDI clip) or ordinary values.
TEST(TimelineLimits, NoNumberLeavesAClipPastTheTimelineOrAnInternalIdentifierInAnError) {
    const std::vector<std::string> numbers = {"0", "-1", "(0.0 / 0.0)", "(1.0 / 0.0)", "1e18", "1e300"};
    // the calls that wait on a device or the clock, or run for as long as they are told
    const std::vector<std::string> skipped = {"sleep_ms", "wait_ms", "wait_for_sync", "open_playback", "open_audio_input",
                                              "play", "record", "start_recording", "monitor"};
    const std::regex internal(R"((ClipId|TrackId|InsertId|AudioSourceId|VideoSourceId)\()");
    assist::testing::EngineFixture f;
    start_with_clips(f);
    std::vector<std::string> wrong;
    std::size_t tried = 0;
    for (const auto& [name, kinds] : f.engine->function_forms()) {
        if (std::find(skipped.begin(), skipped.end(), name) != skipped.end()) continue;
        for (std::size_t at = 0; at < kinds.size(); ++at) {
            if (kinds[at] != rhai::Kind::Float && kinds[at] != rhai::Kind::Any) continue;
            for (const std::string& number : numbers) {
                std::vector<std::string> args;
                for (std::size_t i = 0; i < kinds.size(); ++i) {
                    switch (kinds[i]) {
                    case rhai::Kind::Int: args.push_back(i == 0 && name.find("midi") != std::string::npos ? "2" : "1"); break;
                    case rhai::Kind::String: args.push_back("\"x\""); break;
                    case rhai::Kind::Bool: args.push_back("true"); break;
                    case rhai::Kind::Array: args.push_back("[]"); break;
                    case rhai::Kind::Map: args.push_back("#{}"); break;
                    default: args.push_back(i == at ? number : "1"); break;
                    }
                }
                const std::string call = fmt::format("{}({})", name, fmt::join(args, ", "));
                const std::string error = f.error_of(call);
                ++tried;
                if (std::regex_search(error, internal)) wrong.push_back(call + ": " + error);
                if (auto past = clips_past_the_timeline(f.session().project()); !past.empty()) {
                    wrong.push_back(fmt::format("{}: left {}", call, fmt::join(past, ", ")));
                    start_with_clips(f);
                }
            }
        }
    }
    EXPECT_GT(tried, 0u);
    EXPECT_TRUE(wrong.empty()) << fmt::format("{}", fmt::join(wrong, "\n"));
}

}  // namespace
