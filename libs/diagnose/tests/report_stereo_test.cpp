#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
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
              {"all: Pad has one side's polarity inverted in its low end (correlation -1.00): mono would cancel it; "
               "flip one side (set_polarity(1, false, true))",
               "all: the low end (under 150 Hz) has one side's polarity inverted (correlation -1.00): mono would "
               "cancel it; flip one side of the track that carries it (set_polarity(track, false, true))"}},
         }) {
        EXPECT_EQ(mix_warnings(c.synth, c.pan), c.warnings) << c.name;
    }
}

// A low end whose sides differ by a phase: folded to mono it loses little while they lean together
// and cancels as they oppose. Only the opposed ones are called a turned polarity, and those are
// never told to go mono; the merely wide ones still are.
TEST(StereoReport, AnOpposedLowEndIsAPolarityToFlipNeverAMonoFold) {
    const auto has = [](const std::vector<std::string>& warnings, std::string_view text) {
        return std::any_of(warnings.begin(), warnings.end(),
                           [&](const std::string& w) { return w.find(text) != std::string::npos; });
    };
    struct Case {
        int hz;
        double phase_percent;  // of a cycle, the right side against the left
        bool inverted, wide;
    };
    for (const Case& c : std::vector<Case>{{45, 50.0, true, true},
                                           {70, 44.0, true, true},
                                           {110, 38.0, true, true},
                                           {55, 25.0, false, true},
                                           {85, 18.0, false, true},
                                           {65, 2.0, false, false}}) {
        const std::vector<std::string> w =
            mix_warnings(fmt::format("synth 3 sine {} sine {} 0 {} remix 1 2", c.hz, c.hz, c.phase_percent), 0.0f);
        const std::string label = fmt::format("{} Hz, {}% of a cycle", c.hz, c.phase_percent);
        EXPECT_EQ(has(w, "Pad has one side's polarity inverted in its low end"), c.inverted) << label;
        EXPECT_EQ(has(w, "the low end (under 150 Hz) has one side's polarity inverted"), c.inverted) << label;
        EXPECT_EQ(has(w, "set_polarity(1, false, true)"), c.inverted) << label;
        EXPECT_EQ(has(w, "keep it mono under"), c.wide && !c.inverted) << label;
        EXPECT_EQ(has(w, "set_mono_below"), c.wide && !c.inverted) << label;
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
