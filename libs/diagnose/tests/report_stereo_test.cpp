#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "diagnose/report_stereo.hpp"
#include "script/session_import.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;

// The mix's own warnings of one track of sox's making, panned as given; the phases are left out.
std::vector<std::string> mix_warnings(const std::string& synth, float pan) {
    script::testing::TempFolder dir;
    const std::filesystem::path wav = dir.path / "pad.wav";
    script::testing::sox(fmt::format("-n -r 48000 -c 2 '{}' {}", wav.string(), synth));
    model::Project p = model::project_new("Song", 48000, 120.0);
    p.tracks.push_back(model::track_new(model::TrackId{1}, "Pad"));
    p.tracks[0].pan = pan;
    script::ScriptSession s = script::testing::make_session(std::move(p), dir.path);
    EXPECT_TRUE(script::import_clip(s, model::TrackId{1}, wav, 0.0));
    auto report = diagnose::build_stereo_report(s, diagnose::StereoOptions{{}, 0.0, false});
    EXPECT_TRUE(report) << report.error().message();
    std::vector<std::string> out;
    if (report)
        for (const std::string& w : report->warnings)
            if (w.find(" is out of phase ") == std::string::npos && w.find(" loses ") == std::string::npos) out.push_back(w);
    return out;
}

// A mix on one side alone leans as far as the figures go; a low end whose channels oppose has its
// side over its mid, which has nothing.
TEST(StereoReport, OneSidedAndOpposedMixesReadAsTheyAre) {
    struct Case {
        const char* name;
        std::string synth;
        float pan;
        std::vector<std::string> warnings;
    };
    for (const Case& c : std::vector<Case>{
             {"hard right", "synth 3 sine 100 remix 1 1", 1.0f,
              // One channel alone has as much side as mid.
              {"all: Pad is mostly low end and wide there (side 0.0 dB under its mid): keep it mono under 150 Hz",
               "all: the mix leans right by 60.0 dB",
               "all: the low end (under 150 Hz) is wide: its side 0.0 dB under its mid (mono it under 120 Hz: "
               "set_mono_below(bus, 120) on the mix bus, S53)"}},
             {"left against minus left", "synth 3 sine 100 remix 1 1v-1", 0.0f,
              {"all: Pad is mostly low end and wide there (side 60.0 dB over its mid): keep it mono under 150 Hz",
               "all: the low end (under 150 Hz) is wide: its side 60.0 dB over its mid (mono it under 120 Hz: "
               "set_mono_below(bus, 120) on the mix bus, S53)"}},
         }) {
        EXPECT_EQ(mix_warnings(c.synth, c.pan), c.warnings) << c.name;
    }
}

// A part where nothing sounds has no image to judge: only the parts that play are called narrow,
// wherever the silence falls and whether the mix is silent throughout.
TEST(StereoReport, SilentPartsAreNotCalledNarrow) {
    struct Case {
        const char* name;
        std::string synth;
        std::vector<double> clip_starts;
        std::vector<model::SongPart> parts;
        std::vector<std::string> narrow;
    };
    // The silent parts keep their 8192-sample windows (85 ms either side of a frame) off the sound.
    for (const Case& c : std::vector<Case>{
             {"silent intro and outro", "synth 3 sine 300 vol 0.3 pad 0 3", {2.0},
              {{"intro", 0.0, 1.9}, {"verse", 2.0, 5.0}, {"outro", 5.1, 8.0}},
              {"verse: only 0% of the instruments' power is off the centre: a narrow mix"}},
             {"silent middle", "synth 2 sine 300 vol 0.3 pad 0 2.2", {0.0, 4.3},
              {{"a", 0.0, 2.0}, {"gap", 2.1, 4.2}, {"b", 4.3, 6.2}},
              {"a: only 0% of the instruments' power is off the centre: a narrow mix",
               "b: only 0% of the instruments' power is off the centre: a narrow mix"}},
             {"silent throughout, no parts", "synth 4 sine 300 vol 0", {0.0}, {}, {}},
             {"silent throughout, two parts", "synth 4 sine 300 vol 0", {0.0}, {{"a", 0.0, 2.0}, {"b", 2.0, 4.0}}, {}},
         }) {
        script::testing::TempFolder dir;
        const std::filesystem::path wav = dir.path / "pad.wav";
        script::testing::sox(fmt::format("-n -r 48000 -c 2 '{}' {}", wav.string(), c.synth));
        model::Project p = model::project_new("Song", 48000, 120.0);
        p.tracks.push_back(model::track_new(model::TrackId{1}, "Pad"));
        p.parts = c.parts;
        script::ScriptSession s = script::testing::make_session(std::move(p), dir.path);
        for (double start : c.clip_starts) ASSERT_TRUE(script::import_clip(s, model::TrackId{1}, wav, start));
        auto report = diagnose::build_stereo_report(s, diagnose::StereoOptions{{}, 0.0, false});
        ASSERT_TRUE(report) << report.error().message();
        std::vector<std::string> narrow;
        for (const std::string& w : report->warnings)
            if (w.find("a narrow mix") != std::string::npos) narrow.push_back(w);
        EXPECT_EQ(narrow, c.narrow) << c.name;
        for (const diagnose::StereoPart& part : report->parts)
            EXPECT_EQ(part.rows.empty(), !part.master) << c.name << ": " << part.name;
    }
}

}  // namespace
