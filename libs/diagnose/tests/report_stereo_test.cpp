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

}  // namespace
