#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "diagnose/report_harshness.hpp"
#include "script/session_import.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;

// A reference vocal sets the bar for the voices' sibilants only when a voice is in it: a low
// tone has no body and is none; a tone in the body is.
TEST(HarshnessReport, AReferenceVocalWithoutBodyIsNoVoice) {
    struct Case {
        const char* synth;
        double voiced_sec;  // 0: refused
    };
    for (const Case& c : {Case{"synth 10 sine 80", 0.0}, Case{"synth 10 sawtooth 220", 10.0}}) {
        script::testing::TempFolder dir;
        script::testing::sox(fmt::format("-n -r 48000 -c 1 '{}' synth 4 pinknoise vol 0.3", (dir.path / "vox.wav").string()));
        script::testing::sox(fmt::format("-n -r 48000 -c 1 '{}' {} vol 0.5", (dir.path / "ref.wav").string(), c.synth));
        model::Project p = model::project_new("Song", 48000, 120.0);
        p.tracks.push_back(model::track_new(model::TrackId{1}, "Lead Vox"));
        script::ScriptSession s = script::testing::make_session(std::move(p), dir.path);
        ASSERT_TRUE(script::import_clip(s, model::TrackId{1}, dir.path / "vox.wav", 0.0));
        diagnose::HarshnessOptions o;
        o.reference_vocal = "ref.wav";
        auto analysis = diagnose::analyse_harshness(s, o);
        if (c.voiced_sec == 0.0) {
            ASSERT_FALSE(analysis) << c.synth;
            EXPECT_EQ(analysis.error().message(), "ref.wav: hardly any voice in it");
        } else {
            ASSERT_TRUE(analysis) << analysis.error().message();
            ASSERT_TRUE(analysis->reference_vocal);
            EXPECT_NEAR(analysis->reference_vocal->voiced_seconds, c.voiced_sec, 0.05) << c.synth;
        }
    }
}

// A mix that is silent has no sharpness: each part says so and nothing is called sharp, while a
// quiet mix is still measured at the listening level.
TEST(HarshnessReport, ASilentMixIsNotSharp) {
    struct Case {
        const char* synth;
        std::vector<model::SongPart> parts;
        std::string text;  // the start of the report's text
        bool sharp;
    };
    for (const Case& c : std::vector<Case>{
             {"synth 4 pinknoise vol 0", {}, "all: mix silent\n  2–5 kHz: \n", false},
             {"synth 4 pinknoise vol 0", {{"a", 0.0, 2.0}, {"b", 2.0, 4.0}},
              "a: mix silent\n  2–5 kHz: \nb: mix silent\n  2–5 kHz: \n", false},
             // Pink noise, quiet or not, is sharp at the listening level.
             {"synth 4 pinknoise vol 0.001", {}, "all: mix 2.", true},
         }) {
        script::testing::TempFolder dir;
        script::testing::sox(fmt::format("-n -r 48000 -c 1 '{}' {}", (dir.path / "gtr.wav").string(), c.synth));
        model::Project p = model::project_new("Song", 48000, 120.0);
        p.tracks.push_back(model::track_new(model::TrackId{1}, "Guitar"));
        p.parts = c.parts;
        script::ScriptSession s = script::testing::make_session(std::move(p), dir.path);
        ASSERT_TRUE(script::import_clip(s, model::TrackId{1}, dir.path / "gtr.wav", 0.0));
        auto analysis = diagnose::analyse_harshness(s, diagnose::HarshnessOptions{});
        ASSERT_TRUE(analysis) << analysis.error().message();
        const nlohmann::json value = diagnose::harshness_report_value(*analysis);
        const std::string text = value["text"].get<std::string>();
        EXPECT_EQ(text.substr(0, c.text.size()), c.text) << c.synth << "\n" << text;
        EXPECT_EQ(text.find("all: the mix is sharp (") != std::string::npos, c.sharp) << c.synth << "\n" << text;
    }
}

}  // namespace
