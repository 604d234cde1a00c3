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

// The largest script integer, 1e18 and 1e300 are refused at each import, with the limit in
// words and the clip named after its file; just inside the limit the import is placed.
TEST(TimelineLimits, ImportsPastTheTimelineAreRefused) {
    struct Case {
        std::string call;
        std::string error;
    };
    const std::string held = "; the timeline holds 187649984473 s at 48000 Hz";
    std::vector<Case> cases;
    for (const auto& [x, shown] : std::vector<std::pair<std::string, std::string>>{
             {"1e18", "1e+18"}, {"1e300", "1e+300"}, {"9223372036854775807", "9.223372036854776e+18"}}) {
        cases.push_back({"import_clip(1, \"tone.wav\", " + x + ")", "clip \"tone\" would end at " + shown + " s" + held});
        cases.push_back({"import_files([\"tone.wav\"], " + x + ")", "clip \"tone\" would end at " + shown + " s" + held});
        cases.push_back({"import_midi(1, \"riff.mid\", " + x + ")", "clip \"riff\" would end at " + shown + " s" + held});
        cases.push_back({"import_midi_tracks(\"riff.mid\", " + x + ")", "clip \"keys\" would end at " + shown + " s" + held});
    }
    for (const Case& c : cases) {
        assist::testing::EngineFixture f;
        start_with_clips(f);
        ASSERT_EQ(f.error_of("add_midi_note(2, 0.0, 1.0, 60, 1.0); export_midi_clip(2, \"riff.mid\")"), "<no error>");
        const std::size_t steps = f.session().controller.undo_steps();
        const model::Project before = f.session().project();
        EXPECT_EQ(f.error_of(c.call), c.error) << c.call;
        EXPECT_EQ(f.session().controller.undo_steps(), steps) << c.call;
        EXPECT_TRUE(f.session().project() == before) << c.call;
    }
    assist::testing::EngineFixture f;
    start_with_clips(f);
    ASSERT_EQ(f.error_of("add_midi_note(2, 0.0, 1.0, 60, 1.0); export_midi_clip(2, \"riff.mid\")"), "<no error>");
    for (const char* call : {"import_clip(1, \"tone.wav\", 187649984470)", "import_files([\"tone.wav\"], 187649984470)",
                             "import_midi(1, \"riff.mid\", 187649984470)", "import_midi_tracks(\"riff.mid\", 187649984470)"})
        EXPECT_EQ(f.error_of(call), "<no error>") << call;
}

// Times inside a clip, on a mixer lane and of the locators are refused past the timeline, saying
// what would be where and the limit, and change nothing; just inside the limit they are kept.
TEST(TimelineLimits, TimesOfNotesLanesAndLocatorsPastTheTimelineAreRefused) {
    const std::string held = "; the timeline holds 187649984473 s at 48000 Hz";
    struct Form {
        std::string call;  // X stands for the time tried
        std::string what;
        double offset;  // what the shown time adds to X
    };
    const std::vector<Form> forms = {
        {"add_midi_note(2, X, 1.0, 60, 1.0)", "note in clip \"keys\" would end", 1},
        {"add_midi_note(2, 0.0, X, 60, 1.0)", "note in clip \"keys\" would end", 0},
        {"set_midi_notes(2, [#{start: 0.0, duration: 1.0, key: 60, velocity: 1.0}, "
         "#{start: X, duration: 1.0, key: 62, velocity: 1.0}])",
         "note in clip \"keys\" would end", 1},
        {"add_midi_control(2, X, 1, 64)", "controller change in clip \"keys\" would be", 0},
        {"set_midi_controls(2, [#{time: X, controller: 1, value: 64}])", "controller change in clip \"keys\" would be", 0},
        {"add_mixer_point(1, \"volume\", X, 0.5)", "automation point on track \"Lead\" would be", 0},
        {"automate_mixer(1, \"pan\", [[0.0, 0.0], [X, 0.5]])", "automation point on track \"Lead\" would be", 0},
        {"automate_send(1, 3, [[X, -10.0]])", "automation point on track \"Lead\" would be", 0},
        {"add_mixer_point(0, \"volume\", X, 0.5)", "automation point on the master would be", 0},
        {"set_locators(X, X + 1.0)", "the left locator would be", 0},
        {"set_locators(0.0, X)", "the right locator would be", 0},
        {"add_part(\"Far\", X, X + 1.0)", "song part \"Far\" would end", 1},
    };
    const auto with = [](std::string call, const std::string& x) {
        for (std::size_t at; (at = call.find('X')) != std::string::npos;) call.replace(at, 1, x);
        return call;
    };
    assist::testing::EngineFixture f;
    start_with_clips(f);
    ASSERT_EQ(f.error_of("let fx = add_fx_track(\"Echo\"); if fx != 3 { throw fx } set_send(1, fx, 0)"), "<no error>");
    for (const Form& form : forms) {
        for (const auto& [x, shown] : std::vector<std::pair<std::string, std::string>>{
                 {"1e18", "1e+18"}, {"1e300", "1e+300"}, {"9223372036854775807", "9.223372036854776e+18"}}) {
            const std::string call = with(form.call, x);
            const std::size_t steps = f.session().controller.undo_steps();
            const model::Project before = f.session().project();
            EXPECT_EQ(f.error_of(call), form.what + " at " + shown + " s" + held) << call;
            EXPECT_EQ(f.session().controller.undo_steps(), steps) << call;
            EXPECT_TRUE(f.session().project() == before) << call;
        }
        const std::string inside = with(form.call, fmt::format("{}", kLimit - 4));
        EXPECT_EQ(f.error_of(inside), "<no error>") << inside;
    }
}

// A clip of the other kind exists: the error says so rather than that the clip is missing.
TEST(TimelineLimits, AClipOfTheOtherKindIsNamedAsSuch) {
    assist::testing::EngineFixture f;
    start_with_clips(f);
    for (const auto& [call, error] : std::vector<std::pair<std::string, std::string>>{
             {"add_midi_note(1, 0.0, 1.0, 60, 1.0)", "clip 1 is not a MIDI clip"},
             {"midi_clip_info(1)", "clip 1 is not a MIDI clip"},
             {"move_midi_clip(1, 2, 0.0)", "clip 1 is not a MIDI clip"},
             {"follow_level(1, 2)", "clip 2 is not an audio clip"},
             {"follow_level(2, 1)", "clip 2 is not an audio clip"},
             {"follow_pitch(1, 2)", "clip 2 is not an audio clip"},
             {"clip_fades(2)", "clip 2 is not an audio clip"},
             {"add_midi_note(99, 0.0, 1.0, 60, 1.0)", "MIDI clip 99 not found"},
             {"follow_level(1, 99)", "clip 99 not found"},
         })
        EXPECT_EQ(f.error_of(call), error) << call;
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
