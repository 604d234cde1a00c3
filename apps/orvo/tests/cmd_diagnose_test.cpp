#include <fstream>
#include <gtest/gtest.h>

#include "cli_support.hpp"
#include "diagnose_fixture.hpp"

namespace {

using namespace orvo::test;

void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

Run run_script(const TempDir& dir, const std::string& script) {
    write(dir / "s.rhai", script);
    return run_orvo({"run", "s.rhai"}, dir.path);
}

TEST(AudibilityReport, NamesAVocalBuriedUnderAGuitarAndLeavesACleanMixAlone) {
    TempDir dir;
    write_stereo_wav(dir / "vocal.wav", mono(6.0, [](double t) { return voice(t, 0.01); }));
    write_stereo_wav(dir / "guitar.wav", mono(6.0, [](double t) { return guitar(t, 0.5); }));
    write_stereo_wav(dir / "vox.wav", mono(6.0, [](double t) { return voice(t, 0.2); }));
    write_stereo_wav(dir / "bass.wav", mono(6.0, [](double t) { return 0.2 * std::sin(2.0 * kPi * 55.0 * t); }));
    auto masked = run_script(dir, "import_files([\"vocal.wav\", \"guitar.wav\"]);\nlet a = audibility();\nsay(a.text);\n");
    EXPECT_EQ(masked.exit_code, 0) << masked.err;
    EXPECT_NE(masked.out.find("vocal is buried in all"), std::string::npos) << masked.out;
    EXPECT_NE(masked.out.find("mostly under guitar"), std::string::npos) << masked.out;

    auto clean = run_script(dir, "import_files([\"vox.wav\", \"bass.wav\"]);\nlet a = audibility();\nsay(a.text);\nsay(`warnings: ${a.warnings.len()}`);\n");
    EXPECT_EQ(clean.exit_code, 0) << clean.err;
    EXPECT_NE(clean.out.find("warnings: 0"), std::string::npos) << clean.out;
}

TEST(VocalRide, WritesOneUndoStepOnTopOfTheOwnVolumeLine) {
    TempDir dir;
    // The vocal's second half is 12 dB quieter under a steady guitar: the ride lifts it there.
    write_stereo_wav(dir / "vocal.wav", mono(8.0, [](double t) { return voice(t, t < 4.0 ? 0.2 : 0.05, false); }));
    write_stereo_wav(dir / "guitar.wav", mono(8.0, [](double t) { return guitar(t, 0.3); }));
    auto r = run_script(dir,
                        "let ids = import_files([\"vocal.wav\", \"guitar.wav\"]).tracks;\n"
                        "let dry = vocal_ride(ids[0]);\n"
                        "say(`dry ${dry.applied} ${mixer_automation(ids[0], \"volume\").len()}`);\n"
                        "let r = vocal_ride(ids[0], #{apply: true, range_db: 12, amount: 1});\n"
                        "say(`applied ${r.applied} ${r.line.len() > 2} ${r.max_db > 3.0} ${r.min_db < 0.0}`);\n"
                        "say(`spread ${r.spread_after_db < r.spread_before_db}`);\n"
                        "say(`lane ${mixer_automation(ids[0], \"volume\").len() == r.line.len()}`);\n"
                        "undo();\n"
                        "say(`after undo ${mixer_automation(ids[0], \"volume\").len()}`);\n"
                        "say(r.text);\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("dry false 0\napplied true true true true\nspread true\nlane true\nafter undo 0\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("vocal: ride "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", written to the volume lane"), std::string::npos) << r.out;
}

TEST(AudibilityReport, ChecksOptionsBeforeRendering) {
    TempDir dir;
    write_stereo_wav(dir / "vocal.wav", mono(1.0, [](double t) { return voice(t, 0.1); }));
    struct Case {
        std::string call, message;
    };
    for (const Case& c : std::vector<Case>{
             {"vocal_ride(-1)", "track is a track ID"},
             {"vocal_ride(1, #{amount: \"x\"})", "amount is a number"},
             {"vocal_ride(1, #{apply: 1})", "apply is true or false"},
             {"vocal_ride(1, #{amount: 2})", "amount is from 0 to 1"},
             {"vocal_ride(1, #{range_db: 30})", "range_db is 0..24 dB and smooth a number of seconds"},
             {"vocal_ride(7)", "track 7 is neither a track with clips nor a group bus of an instrument"},
             {"audibility(#{detail: 1})", "detail is true or false"},
             {"audibility(#{track: 9})",
              "track 9 is neither a track with clips nor an instrument (a group bus or folder its tracks go through)"},
             {"audibility(#{level: 1})",
              "unknown option level (start, end, pre_roll, tail, format, threads, track, master, goal, listen_db, detail)"},
         }) {
        auto r = run_script(dir, "import_files([\"vocal.wav\"]);\n" + c.call + ";\n");
        EXPECT_EQ(r.exit_code, 1) << c.call;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.call << ": " << r.err;
    }
}

}  // namespace
