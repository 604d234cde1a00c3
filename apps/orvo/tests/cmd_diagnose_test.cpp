/*
 * Runs the orvo program on small Rhai scripts and checks what it prints, which covers the mixing
 * reports and the commands around them. A test usually synthesises WAV files into a temporary
 * directory, then hands a script to run_script, which saves it there and returns the exit code,
 * standard output and errors. The scripts do most of the judging themselves: they reduce measured
 * figures to booleans and counts and print them, so the C++ side mostly matches text. Files stay
 * in the directory between runs of one test, while the project is built anew by each script, so
 * audio must be written before the script that imports it.
 */
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>

#include "cli_support.hpp"
#include "diagnose_fixture.hpp"
#include "testsupport/scoped_env.hpp"

namespace {

using namespace orvo::test;

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so the whole script is on disk before the program reads it. Binary mode keeps each newline
// a single byte on Windows too.
void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Each call overwrites s.rhai, so a test can run several scripts in one directory. The script and
// the audio are named without a path, both on the command line and inside the scripts, which is
// why dir.path goes along with the run.
Run run_script(const TempDir& dir, const std::string& script) {
    write(dir / "s.rhai", script);
    return run_orvo({"run", "s.rhai"}, dir.path);
}

TEST(AudibilityReport, NamesAVocalBuriedUnderAGuitarAndLeavesACleanMixAlone) {
    TempDir dir;
    // The second argument of voice and guitar is a linear level. 0.01 against 0.5 puts the vocal
    // 34 dB under the guitar (20 * log10(50)), far enough for it to count as buried in the whole
    // song and not only in passages.
    write_stereo_wav(dir / "vocal.wav", mono(6.0, [](double t) { return voice(t, 0.01); }));
    write_stereo_wav(dir / "guitar.wav", mono(6.0, [](double t) { return guitar(t, 0.5); }));
    write_stereo_wav(dir / "vox.wav", mono(6.0, [](double t) { return voice(t, 0.2); }));
    write_stereo_wav(dir / "bass.wav", mono(6.0, [](double t) { return 0.2 * std::sin(2.0 * kPi * 55.0 * t); }));
    // The second report follows the edit: nothing of the first render's analysis is reused.
    auto masked = run_script(dir, "let ids = import_files([\"vocal.wav\", \"guitar.wav\"]).tracks;\n"
                                  "let a = audibility();\nsay(a.text);\n"
                                  "set_mute(ids[1], true);\n"
                                  "say(`after the mute: ${audibility().text.contains(\"buried\")}`);\n");
    // Streaming the error text into the expectation shows the script's own failure message when
    // the exit code is wrong. The other checks stream the printed report for the same reason,
    // since a bare mismatch of find would tell nothing about the text that was there.
    EXPECT_EQ(masked.exit_code, 0) << masked.err;
    EXPECT_NE(masked.out.find("vocal is buried in all"), std::string::npos) << masked.out;
    EXPECT_NE(masked.out.find("mostly under guitar"), std::string::npos) << masked.out;
    // The script searches the second report for the word and prints only the boolean. Searching
    // the output from here would not work, because the first report, printed by the same run, does
    // contain "buried".
    EXPECT_NE(masked.out.find("after the mute: false"), std::string::npos) << masked.out;

    // The two earlier files are still in the directory, but this script imports only the vox and
    // the bass. At equal levels of 0.2 and with the bass at 55 Hz, the list of warnings has to
    // come out empty.
    auto clean = run_script(dir, "import_files([\"vox.wav\", \"bass.wav\"]);\nlet a = audibility();\nsay(a.text);\nsay(`warnings: ${a.warnings.len()}`);\n");
    EXPECT_EQ(clean.exit_code, 0) << clean.err;
    EXPECT_NE(clean.out.find("warnings: 0"), std::string::npos) << clean.out;
}

TEST(VocalRide, WritesOneUndoStepOnTopOfTheOwnVolumeLine) {
    TempDir dir;
    // The vocal's second half is 12 dB quieter under a steady guitar: the ride lifts it there.
    write_stereo_wav(dir / "vocal.wav", mono(8.0, [](double t) { return voice(t, t < 4.0 ? 0.2 : 0.05, false); }));
    write_stereo_wav(dir / "guitar.wav", mono(8.0, [](double t) { return guitar(t, 0.3); }));
    // The first ride is given no options, so it must only report: applied is false and the volume
    // lane has no points. The second writes its line, and the lane must then hold as many points
    // as the line returned. A single undo has to bring the lane back to 0 points, which fails if
    // the ride is recorded as more than one step.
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
    // Matching five printed lines as one string also pins their order. In the second line the four
    // booleans are, in turn: applied, more than two points in the line, a lift above 3 dB
    // somewhere, and a cut below 0 dB somewhere.
    EXPECT_NE(r.out.find("dry false 0\napplied true true true true\nspread true\nlane true\nafter undo 0\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("vocal: ride "), std::string::npos) << r.out;
    // r.text is printed after the undo, yet it still says that the line was written: r is the
    // result of the earlier call and does not follow the project.
    EXPECT_NE(r.out.find(", written to the volume lane"), std::string::npos) << r.out;
}

TEST(AudibilityReport, ChecksOptionsBeforeRendering) {
    TempDir dir;
    // One second of audio is enough here, because the cases below are about calls that get
    // refused. The single imported track has ID 1, so the calls with 1 reach a real track, while 7
    // and 9 name tracks that do not exist.
    write_stereo_wav(dir / "vocal.wav", mono(1.0, [](double t) { return voice(t, 0.1); }));
    struct Case {
        std::string call, message;
    };
    // The temporary vector lives until the loop ends, so the reference to each case stays valid.
    // Every case pairs a call with a part of the message it must give; a changed option list or
    // wording in the program has to be changed here as well, as with the full list of names after
    // "unknown option level".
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
        // The import goes first so that a case with a valid track fails for its option and not for
        // an empty project. Each case gets a run of its own because the first error ends a script.
        auto r = run_script(dir, "import_files([\"vocal.wav\"]);\n" + c.call + ";\n");
        EXPECT_EQ(r.exit_code, 1) << c.call;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.call << ": " << r.err;
    }
}

}  // namespace

namespace {

// Reads the file byte for byte, so two snapshots compare equal only if they are identical.
// istreambuf_iterator takes the raw characters and, unlike istream_iterator, skips no white space.
// A file that cannot be opened gives an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(StereoReport, NamesAMonoIncompatiblePairAndLinesUpAFlippedMicrophoneAsOneUndoStep) {
    TempDir dir;
    // A guitar whose right channel is the left one upside down: it vanishes in mono.
    Stereo wide = mono(6.0, [](double t) { return guitar(t, 0.3); });
    // Negating the right channel makes left plus right exactly zero at each sample. That gives the
    // two extremes the checks below expect: a correlation of -1.00 and a mono fold in which
    // nothing is left.
    for (float& v : wide.right) v = -v;
    write_stereo_wav(dir / "wide.wav", wide);
    auto bad = run_script(dir, "import_files([\"wide.wav\"]);\nlet r = stereo_report();\nsay(r.text);\n");
    EXPECT_EQ(bad.exit_code, 0) << bad.err;
    EXPECT_NE(bad.out.find("all: wide is out of phase between its channels in the mid"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("folded to mono"), std::string::npos) << bad.out;
    // What cancels is shown as all of it lost, within the figures' 60 dB, never the logarithm's floor.
    EXPECT_NE(bad.out.find("(correlation -1.00, 60.0 dB lost in mono)"), std::string::npos) << bad.out;
    // The one capture group holds the figure between "side" and "dB", with an optional minus sign.
    // The regex is a named object because the iterators below keep a pointer to it, and a
    // temporary would be gone by the first step.
    const std::regex side(R"(side +(-?[0-9.]+) dB)");
    // Walks through every side level in the printed report, and a default-constructed iterator
    // marks the end. The limit applies to the absolute value, so a level far below zero is caught
    // as well as one far above it; a logarithm of nothing would otherwise show up as a figure of
    // hundreds of dB.
    for (auto it = std::sregex_iterator(bad.out.begin(), bad.out.end(), side); it != std::sregex_iterator(); ++it)
        EXPECT_LE(std::abs(std::stod((*it)[1].str())), 60.0) << it->str();

    // Two microphones of one kick in a folder, the second upside down.
    auto kick = [](double t) {
        // The time since the last strike, from 0 up to 0.5 s. At the end of that span the envelope
        // below has fallen to exp(-6), about 0.0025, and the sine is at a whole number of cycles
        // (60 * 0.5 = 30), so one strike passes into the next without a jump.
        const double p = std::fmod(t, 0.5);
        return 0.5 * std::exp(-p * 12.0) * std::sin(2.0 * kPi * 60.0 * p);
    };
    write_stereo_wav(dir / "top.wav", mono(6.0, kick));
    // The minus sign turns the waveform upside down, and the factor 0.8 makes the second
    // microphone quieter. A plain difference in level leaves the correlation at -1, so the pair
    // must still be recognised as the same signal inverted.
    write_stereo_wav(dir / "bottom.wav", mono(6.0, [&](double t) { return -0.8 * kick(t); }));
    // The order of the steps matters. The folder is set up before the first snapshot, so that
    // before.json and applied.json differ only by what the report applied. The single undo sits
    // between applied.json and after.json, so after.json shows what one step takes back.
    auto flipped = run_script(dir,
                              "let ids = import_files([\"top.wav\", \"bottom.wav\"]).tracks;\n"
                              "let kit = add_folder_track(\"Kick\");\n"
                              "set_track_folder(ids[0], kit);\nset_track_folder(ids[1], kit);\n"
                              "save_snapshot(\"before.json\");\n"
                              "let r = stereo_report(#{apply: true});\n"
                              "save_snapshot(\"applied.json\");\n"
                              "say(r.text);\n"
                              "say(`pairs ${r.phases[0].pairs.len()} flip ${r.phases[0].pairs[0].flip}`);\n"
                              "undo();\n"
                              "save_snapshot(\"after.json\");\n");
    EXPECT_EQ(flipped.exit_code, 0) << flipped.err;
    EXPECT_NE(flipped.out.find("Kick: bottom against top: upside down"), std::string::npos) << flipped.out;
    // The finding describes bottom relative to top, but the flip is made on top. Turning either
    // one over lines the pair up, so the two lines do not contradict each other; this check pins
    // which of the two is chosen.
    EXPECT_NE(flipped.out.find("applied:\n  top: polarity flipped"), std::string::npos) << flipped.out;
    EXPECT_NE(flipped.out.find("pairs 1 flip true"), std::string::npos) << flipped.out;
    // The snapshots must differ first, or the equality below would prove nothing: a report that
    // applied no change would also leave before and after alike.
    EXPECT_NE(read_file(dir / "before.json"), read_file(dir / "applied.json"));
    EXPECT_EQ(read_file(dir / "before.json"), read_file(dir / "after.json"));
}

TEST(StereoReport, LeavesAWellSpreadMixWithoutWarnings) {
    TempDir dir;
    write_stereo_wav(dir / "gtr_l.wav", mono(6.0, [](double t) { return guitar(t, 0.2); }));
    // The right guitar reads the same function 1% faster and from 0.3 s in: at t = 6 it is at
    // 6.36. That puts it about 17 cents higher and out of step with the left one, so the two are
    // different signals and do not cancel when panned apart to -0.7 and 0.7 and summed to mono.
    write_stereo_wav(dir / "gtr_r.wav", mono(6.0, [](double t) { return guitar(t * 1.01 + 0.3, 0.2); }));
    write_stereo_wav(dir / "vox.wav", mono(6.0, [](double t) { return voice(t, 0.2); }));
    auto r = run_script(dir,
                        "let ids = import_files([\"gtr_l.wav\", \"gtr_r.wav\", \"vox.wav\"]).tracks;\n"
                        "set_pan(ids[0], -0.7);\nset_pan(ids[1], 0.7);\n"
                        "let r = stereo_report();\nsay(r.text);\nsay(`warnings ${r.warnings.len()}`);\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("warnings 0"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// Bright phrases of 1.5 s (harmonics of 220 Hz to 14 kHz) with 0.8 s pauses, over a floor of
// `hiss` (white noise) and `hum` (50 Hz with two harmonics).
double phrases(double t, double hum, double hiss, Noise& noise) {
    double v = 0.0;
    // The position within one cycle of 1.5 s sound and 0.8 s pause. In a 9 s file the phrases
    // start at 0, 2.3, 4.6 and 6.9 s, which leaves three full pauses and the last 0.6 s in which
    // only the floor is heard.
    const double at = std::fmod(t, 2.3);
    if (at < 1.5) {
        // A linear fade of 50 ms at both ends of the phrase, as the smallest of the rise, the fall
        // and 1. At 0.025 s into the phrase it is 0.5, from 0.05 to 1.45 s it is 1. Without it
        // each phrase would begin and end with a click, in a signal meant for measuring noise.
        const double fade = std::min({1.0, at / 0.05, (1.5 - at) / 0.05});
        // Adds 63 harmonics, since 63 * 220 is 13860 Hz and the next one, 14080 Hz, is over the
        // limit. Each is divided by its number, so the voice gets duller upwards while still
        // reaching into the range where hiss is heard.
        for (int h = 1; h * 220.0 < 14000.0; ++h) v += 0.2 * fade * std::sin(2.0 * kPi * 220.0 * h * t) / h;
    }
    // Hum and hiss lie outside the branch above, so they run through the phrases as well as the
    // pauses, as the noise of a real recording does. The harmonics at 100 and 150 Hz have a half
    // and a third of the level at 50 Hz.
    for (int h = 1; h <= 3; ++h) v += hum / h * std::sin(2.0 * kPi * 50.0 * h * t);
    return v + hiss * noise();
}

TEST(NoiseReport, NamesHumAndHissUnderAVocalAndNothingOnACleanOne) {
    TempDir dir;
    Noise noise;
    // The lambdas take the generator by reference, so both files draw on the one object. The noisy
    // vocal has hum at 0.01 and hiss at 0.002; the clean one has no hum and a hundredth of the
    // hiss, which is 40 dB less.
    write_stereo_wav(dir / "vox.wav", mono(9.0, [&](double t) { return phrases(t, 0.01, 0.002, noise); }));
    write_stereo_wav(dir / "clean_vox.wav", mono(9.0, [&](double t) { return phrases(t, 0.0, 0.00002, noise); }));
    auto r = run_script(dir, "import_files([\"vox.wav\"]);\nlet r = noise_report();\nsay(r.text);\n"
                             "say(`hum ${r.tracks[0].hum.hz}`);\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("vox (vocal): floor "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(notch 50 Hz and harmonics)"), std::string::npos) << r.out;
    // The frequency is read from the result map as well as from the text above, so the number a
    // script would use for a notch is checked apart from the wording.
    EXPECT_NE(r.out.find("hum 50.0"), std::string::npos) << r.out;

    auto clean = run_script(dir, "import_files([\"clean_vox.wav\"]);\nlet r = noise_report();\nsay(r.text);\n"
                                 "say(`advice ${r.tracks[0].advice.len()}`);\n");
    EXPECT_EQ(clean.exit_code, 0) << clean.err;
    EXPECT_NE(clean.out.find("advice 0"), std::string::npos) << clean.out;

    // Two vocals are also measured together through their buses; with stack off they are not.
    auto stack = run_script(dir, "import_files([\"vox.wav\", \"clean_vox.wav\"]);\n"
                                 "say(`${noise_report().tracks.len()}`);\nsay(`${noise_report(#{stack: false}).tracks.len()}`);\n"
                                 "say(noise_report().tracks[2].name);\n");
    EXPECT_EQ(stack.exit_code, 0) << stack.err;
    // The three lines belong together: two tracks and the stack make 3 entries, stack: false
    // leaves 2, and index 2 shows that the stack comes after the single tracks in the list.
    EXPECT_NE(stack.out.find("3\n2\nvocal stack (2 tracks through their buses, no sends)\n"), std::string::npos)
        << stack.out;
}

}  // namespace

namespace {

TEST(ChainReport, ShowsTheOverCompressedBusAndAPlainTrackWithoutReduction) {
    TempDir dir;
    // Drums with a wide swing between hits and bodies, sent to a bus that squashes them.
    write_stereo_wav(dir / "drums.wav", mono(4.0, [](double t) {
                         // The time since the last of two hits a second. Right on a hit the level
                         // is 0.05 + 0.6 = 0.65, and between hits it falls back to the 0.05 body.
                         // That is a swing of about 22 dB for the bus compressor to work on.
                         const double p = std::fmod(t, 0.5);
                         return (0.05 + 0.6 * std::exp(-p * 30.0)) * std::sin(2.0 * kPi * 180.0 * t);
                     }));
    // The track is reported while its own compressor has not been set, and a reduction no deeper
    // than 0.5 dB counts as none. The compressor is then set on the bus only, so the deep
    // reduction has to appear in the bus's chain. ID 0 asks for the master, which here has just
    // the input stage.
    auto r = run_script(dir,
                        "let ids = import_files([\"drums.wav\"]).tracks;\n"
                        "let bus = add_group_track(\"Drums Bus\");\nset_output(ids[0], bus);\n"
                        "let plain = chain_report(ids[0]);\n"
                        "say(`${plain.len()} ${plain[0].stage} ${plain[1].stage} ${plain[2].stage}`);\n"
                        "say(`named ${plain[0].name} ${plain[1].name} ${plain[2].name}`);\n"
                        "say(`plain ${plain[2].reduction.deepest_db > -0.5}`);\n"
                        "set_compressor(bus, -40, 20, 1, 50, 0);\n"
                        "let squashed = chain_report(bus, #{end: 4.0});\n"
                        "say(`squashed ${squashed[2].reduction.source} ${squashed[2].reduction.deepest_db < -15.0} ${squashed[2].change.min_db < -15.0}`);\n"
                        "let m = chain_report(0);\n"
                        "say(`master ${m.len()} ${m[0].stage} ${m[0].name} ${m[0].change == ()}`);\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The last value on the master line is a comparison with (), the empty value in Rhai. The
    // input is the first stage, so there is nothing before it to measure a change against, and its
    // change has to be empty rather than zero.
    EXPECT_NE(r.out.find("3 input eq compressor\nnamed input EQ compressor\nplain true\nsquashed compressor true true\n"
                         "master 1 input input true\n"),
              std::string::npos)
        << r.out;
    // Track is a valid option for audibility, but here the track is the first argument, so giving
    // it as an option has to be refused with a message that says where it belongs. The two runs
    // below tell an ID that does not exist from one that cannot exist.
    auto bad = run_script(dir, "import_files([\"drums.wav\"]);\nchain_report(1, #{track: 1});\n");
    EXPECT_NE(bad.err.find("chain_report takes its track as the first argument"), std::string::npos) << bad.err;
    auto missing = run_script(dir, "chain_report(5);\n");
    EXPECT_NE(missing.err.find("track 5 not found"), std::string::npos) << missing.err;
    auto negative = run_script(dir, "chain_report(-1);\n");
    EXPECT_NE(negative.err.find("IDs cannot be negative"), std::string::npos) << negative.err;
}

// A plug-in insert is a stage of its own, and what it does is estimated from the levels around it.
TEST(ChainReport, EstimatesWhatAPluginInsertDoes) {
    TempDir dir, home;
    daw::testsupport::ScopedEnv env;
    // All four variables have to be set before run_script starts the program. Pointing HOME and
    // LOCALAPPDATA at a temporary directory keeps the user's own settings and data out of the run,
    // and CLAP_PATH adds the directory with the test plug-in to the places searched for CLAP
    // plug-ins.
    env.set("HOME", home.path.string());
    env.set("LOCALAPPDATA", (home.path / "local").string());
    env.set("CLAP_PATH", (std::filesystem::path(TEST_PLUGIN_DIR) / "clap").string());
    env.set("ORVO_PLUGIN_HOST", PLUGIN_HOST_BINARY);
    write_stereo_wav(dir / "pad.wav", mono(4.0, [](double t) { return 0.2 * std::sin(2.0 * kPi * 220.0 * t); }));
    // The loop prints each stage with two tests: whether it is the insert just added and whether
    // its change is empty. After that the stage is looked up by its insert ID and not by its
    // position, so stages added in front of it would not disturb the average.
    auto r = run_script(dir,
                        "let ids = import_files([\"pad.wav\"]).tracks;\n"
                        "let gain = add_plugin(ids[0], \"org.orvo.test.gain\");\n"
                        "set_plugin_param(gain, \"Gain\", 0.5);\n"
                        "let c = chain_report(ids[0]);\n"
                        "for s in c { say(`${s.stage} ${s.name} ${s.insert == gain} ${s.change == ()}`); }\n"
                        "let s = c.filter(|s| s.insert == gain)[0];\n"
                        "say(`average ${s.change.average_db}`);\n");
    // This is an assertion and not an expectation, because after a failed script there would be no
    // average in the output to parse.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("input input false true\neq EQ false false\ncompressor compressor false false\n"
                         "insert Test Gain true false\n"),
              std::string::npos)
        << r.out;
    // The 8 below is the length of "average ", so the number starts right after it, and stod stops
    // at the line end. Without the assertion a missing word would go unnoticed at first: npos + 8
    // wraps round to 7, and the parse would start somewhere in the first line.
    const auto average = r.out.find("average ");
    ASSERT_NE(average, std::string::npos) << r.out;
    EXPECT_NEAR(std::stod(r.out.substr(average + 8)), -6.02, 0.05) << r.out;  // a gain of 0.5
}

}  // namespace

namespace {

TEST(HarshnessReport, NamesTheTrackWithAHarshResonanceAndLeavesAWarmMixAlone) {
    TempDir dir;
    Noise noise;
    // A guitar ringing hard at 3.15 kHz over its partials, next to a bass and a warm pad.
    write_stereo_wav(dir / "gtr.wav", mono(6.0, [&](double t) {
                         // The tone at 0.4 is eight times the guitar's level of 0.05, about 18 dB
                         // above it, so the resonance and not the instrument's own partials must
                         // be what the report names.
                         return guitar(t, 0.05) + 0.4 * std::sin(2.0 * kPi * 3150.0 * t) + 0.05 * noise();
                     }));
    write_stereo_wav(dir / "bass.wav", mono(6.0, [](double t) { return 0.3 * std::sin(2.0 * kPi * 55.0 * t); }));
    write_stereo_wav(dir / "pad.wav", mono(6.0, [](double t) {
                         return 0.1 * (std::sin(2.0 * kPi * 220.0 * t) + std::sin(2.0 * kPi * 330.0 * t));
                     }));
    auto harsh = run_script(dir, "import_files([\"gtr.wav\", \"bass.wav\", \"pad.wav\"]);\n"
                                 "let r = harshness_report();\nsay(r.text);\n");
    EXPECT_EQ(harsh.exit_code, 0) << harsh.err;
    EXPECT_NE(harsh.out.find("all: the mix is sharp"), std::string::npos) << harsh.out;
    EXPECT_NE(harsh.out.find("all: gtr carries"), std::string::npos) << harsh.out;
    // The tone lies at 3150 Hz, and the report writes frequencies in kHz with one decimal, so it
    // appears as 3.2 kHz here and in the advice below.
    EXPECT_NE(harsh.out.find("owns most at 3.2 kHz"), std::string::npos) << harsh.out;
    EXPECT_NE(harsh.out.find("  → gtr harsh in all: - (a dynamic cut at 3.2 kHz"), std::string::npos) << harsh.out;

    // The same bass and pad without the guitar must raise neither a warning nor advice, which
    // shows that the findings above come from the guitar and not from its neighbours.
    auto warm = run_script(dir, "import_files([\"bass.wav\", \"pad.wav\"]);\n"
                                "let r = harshness_report();\nsay(`warnings ${r.warnings.len()} advice ${r.advice.len()}`);\n");
    EXPECT_EQ(warm.exit_code, 0) << warm.err;
    EXPECT_NE(warm.out.find("warnings 0 advice 0"), std::string::npos) << warm.out;
    // Nothing is imported in this run, and still the message is about the type of the option: it
    // is checked before the program finds that there is nothing to measure.
    auto bad = run_script(dir, "harshness_report(#{reference: 1});\n");
    EXPECT_NE(bad.err.find("reference is a path"), std::string::npos) << bad.err;
}

// A sung buzz at 150 Hz; `sibilants` adds a hiss around 6 kHz for 80 ms every half second and
// `plosives` three 40 Hz thumps.
double buzz_voice(double t, bool sibilants, bool plosives) {
    double v = 0.0;
    for (int h = 1; h <= 10; ++h) v += 0.1 * std::sin(2.0 * kPi * 150.0 * h * t) / h;
    // The bursts lie from 0.2 to 0.28 s in each half second, which makes 12 in a file of 6 s. The
    // five tones average 6000 Hz, and this is where the report's "centred at 6." comes from.
    if (sibilants && std::fmod(t, 0.5) >= 0.2 && std::fmod(t, 0.5) < 0.28)
        for (double f : {5200.0, 5600.0, 6000.0, 6400.0, 6800.0}) v += 0.1 * std::sin(2.0 * kPi * f * t);
    // Each thump lasts 60 ms and starts its sine at zero, because the phase counts from the thump
    // itself. All three fall 0.05 s into a half second, well before the sibilant window at 0.2 s,
    // so a burst is never both kinds at once.
    for (double at : {1.05, 2.55, 4.05})
        if (plosives && t >= at && t < at + 0.06) v += 0.3 * std::sin(2.0 * kPi * 40.0 * (t - at));
    return v;
}

TEST(HarshnessReport, NamesTheVoiceWithLoudSibilantsAndPlosivesAndFindsVoicesThroughTheirBus) {
    TempDir dir;
    write_stereo_wav(dir / "Lead Vox.wav", mono(6.0, [](double t) { return buzz_voice(t, true, true); }));
    write_stereo_wav(dir / "Take.wav", mono(6.0, [](double t) { return buzz_voice(t, false, false); }));
    // The name "Take" says nothing about a voice, so its track can be recognised only through the
    // bus it goes to, and the count of two voices depends on that. At least 8 of the 12 sibilants
    // must count as loud, which leaves room for the detector to miss a few, while the three
    // plosives have to be counted exactly.
    auto r = run_script(dir,
                        "let ids = import_files([\"Lead Vox.wav\", \"Take.wav\"]).tracks;\n"
                        "set_output(ids[1], add_group_track(\"BV bus\"));\n"
                        "let r = harshness_report();\nsay(r.text);\n"
                        "let v = r.voices[0];\n"
                        "say(`voices ${r.voices.len()} loud ${v.loud_sibilants >= 8} ${v.loud_plosives} "
                        "${v.sibilants_per_min > 0.0} ${r.voices[1].sibilants.len()} ${r.reference_vocal}`);\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The expected pieces stop just before a measured figure or within it, as in "centred at 6."
    // and "from 4.", so small shifts in the analysis do not break them. The blank before the last
    // line end is there because reference_vocal is empty without that option and prints as
    // nothing.
    for (const char* expected : {
             "\nLead Vox: vowels ",
             "Lead Vox: its louder sibilants are +",
             "dB against its vowels (",
             " at or over -3 dB, ",
             "a minute of singing), centred at 6.",
             "Lead Vox: 3 plosives (bursts under 60 Hz at or over -6 dB against the vowels)",
             "  → Lead Vox sibilants: - (Pro-DS single vocal, wide band from 4.",
             "  → Lead Vox plosives: - (De-plosive before the compressor, or a high-pass at 80–100 Hz",
             "Take: vowels ",
             "s; sibilants 0 (louder ones -); plosives 0\n",
             "voices 2 loud true 3 true 0 \n",
         })
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
    // Take has neither sibilants nor plosives, so no finding may follow its line of figures.
    // "Take: its" is how a finding about sibilants would begin, as it does for Lead Vox above.
    EXPECT_EQ(r.out.find("Take: its"), std::string::npos) << r.out;

    // Held against a reference vocal as sibilant as itself, the voice has nothing to tame.
    write_stereo_wav(dir / "ref.wav", mono(6.0, [](double t) { return buzz_voice(t, true, false); }));
    // Two seconds of silence, used only by the first error case below: a reference without any
    // voice in it gives no level to compare with and has to be refused.
    write_stereo_wav(dir / "quiet.wav", mono(2.0, [](double) { return 0.0; }));
    auto held = run_script(dir,
                           "import_files([\"Lead Vox.wav\"]);\n"
                           "let r = harshness_report(#{reference_vocal: \"ref.wav\", dry: true});\nsay(r.text);\n"
                           "say(`reference ${r.reference_vocal.sibilants >= 8} ${r.reference_vocal.plosives}`);\n");
    EXPECT_EQ(held.exit_code, 0) << held.err;
    EXPECT_NE(held.out.find("reference vocal: vowels "), std::string::npos) << held.out;
    EXPECT_NE(held.out.find("reference true 0\n"), std::string::npos) << held.out;
    // The reference has the same bursts, so the difference that made them too loud is gone and the
    // sentence about them must be missing. The plosives do not occur in the reference, and the
    // next check makes sure that they are still reported.
    EXPECT_EQ(held.out.find("sibilants are"), std::string::npos) << held.out;
    EXPECT_NE(held.out.find("Lead Vox: 3 plosives"), std::string::npos) << held.out;
    struct Case {
        std::string options, message;
    };
    for (const Case& c : std::vector<Case>{{"#{reference_vocal: \"quiet.wav\"}", "quiet.wav: hardly any voice in it"},
                                           {"#{reference_vocal: 3}", "reference_vocal is a path"},
                                           {"#{dry: 1}", "dry is true or false"}}) {
        auto bad = run_script(dir, "import_files([\"Lead Vox.wav\"]);\nharshness_report(" + c.options + ");\n");
        EXPECT_NE(bad.err.find(c.message), std::string::npos) << c.options << ": " << bad.err;
    }
}

TEST(NoteDetails, MeasuresEachDetectedNoteOfASungClip) {
    TempDir dir;
    // A3 sung 23 cents sharp, a pause, then E4 in tune.
    const Stereo sung = mono(2.1, [](double t) {
        // Silence before each note gives the detector clear onsets, so the file holds two notes:
        // one from 0.2 to 1.0 s and one from 1.3 s to the end at 2.1 s, 0.8 s each.
        if (t < 0.2 || (t >= 1.0 && t < 1.3)) return 0.0;
        // A3 is 220 Hz, and 1200 * log2(223 / 220) is about 23.4 cents, inside the window of 20 to
        // 27 that the script tests. E4 is 329.63 Hz, so the second note has to land within 5 cents
        // of its semitone.
        const double hz = t < 1.0 ? 223.0 : 329.63;
        double v = 0.0;
        for (int h = 1; h <= 4; ++h) v += 0.2 * std::sin(2.0 * kPi * hz * h * t) / h;
        return v;
    });
    // The writer gets a pointer to each channel, so the list with one pointer makes a mono file.
    // The samples belong to sung, which therefore has to be a named object that outlives the call.
    write_float_wav(dir / "sung.wav", {&sung.left});
    auto r = run_script(dir,
                        "let c = clip_ids(import_files([\"sung.wav\"]).tracks[0])[0];\n"
                        "let d = note_details(c);\n"
                        "say(`notes ${d.len()} ${d[0].keys()}`);\n"
                        "for n in d { say(`${n.index} ${n.frames > 40} ${n.voiced_share > 0.9} ${n.octave_away_share} "
                        "${n.off_semitone_cents > 20.0 && n.off_semitone_cents < 27.0} "
                        "${n.off_semitone_cents > -5.0 && n.off_semitone_cents < 5.0} ${n.spread_cents < 5.0}`); }\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The keys of a Rhai map come out in alphabetical order, so a key added to the note details
    // has to be put into this list at its sorted place and not at the end.
    EXPECT_NE(r.out.find("notes 2 [\"confidence\", \"drift_cents\", \"end\", \"frames\", \"index\", \"measured_midi\", "
                         "\"octave_ambiguous_share\", \"octave_away_share\", \"off_semitone_after_cents\", "
                         "\"off_semitone_cents\", \"pitch_midi\", \"range_cents\", \"shift_cents\", \"spread_cents\", "
                         "\"start\", \"voiced_share\"]\n"),
              std::string::npos)
        << r.out;
    // The fourth and fifth booleans are the two pitch windows: the sharp A3 gives true false and
    // the E4 in tune gives false true. The octave share is compared as an exact 0.0, so not a
    // single frame may be taken for the wrong octave.
    EXPECT_NE(r.out.find("\n0 true true 0.0 true false true\n1 true true 0.0 false true true\n"), std::string::npos)
        << r.out;
    for (const auto& [call, message] : std::vector<std::pair<std::string, std::string>>{
             {"note_details(-1)", "IDs cannot be negative"}, {"note_details(99)", "clip 99 not found"}}) {
        auto bad = run_script(dir, call + ";\n");
        EXPECT_NE(bad.err.find(message), std::string::npos) << call << ": " << bad.err;
    }
}

TEST(DuckingReport, NamesTheBusCompressorPumpingTheBassOnEveryKick) {
    TempDir dir;
    write_stereo_wav(dir / "kick.wav", mono(6.0, kick));
    write_stereo_wav(dir / "bass.wav", mono(6.0, [](double t) { return 0.15 * std::sin(2.0 * kPi * 110.0 * t); }));
    // A pad that its player pulls down by 6 dB after each kick: heard, but no stage's doing.
    write_stereo_wav(dir / "pad.wav", mono(6.0, [](double t) {
                         // Where after_kick gives 1, the factor is 10^(-6 / 20), about 0.5, and
                         // where it gives 0 the pad is at full level. The dip is already in the
                         // recording, so it has to be measured as a dip without being blamed on
                         // any stage.
                         return 0.1 * std::pow(10.0, -6.0 * after_kick(t) / 20.0) * std::sin(2.0 * kPi * 440.0 * t);
                     }));
    // The kick and the bass go through the same bus, so its compressor, driven by the kick, also
    // pulls down the bass. The pad stays outside it. For each row the script prints the dip that
    // is heard next to the part caused by processing, and the checks tell the two cases apart by
    // this.
    auto fighting = run_script(dir,
                               "let ids = import_files([\"kick.wav\", \"bass.wav\", \"pad.wav\"]).tracks;\n"
                               "let bus = add_group_track(\"Drums Bus\");\n"
                               "set_output(ids[0], bus);\nset_output(ids[1], bus);\n"
                               "set_compressor(bus, -30.0, 10.0, 1.0, 150.0, 0.0);\n"
                               "let d = ducking_report(ids[0]);\nsay(d.text);\n"
                               "for row in d.dips { say(`${row.name}: ${row.dip_db} ${row.caused_db} ${row.by} ${row.complete}`); }\n"
                               "let s = d.stages[0];\n"
                               "say(`stage ${s.chain} ${s.kind} ${s.pump} ${s.insert} ${s.track == bus} ${d.hits}`);\n");
    ASSERT_EQ(fighting.exit_code, 0) << fighting.err;
    EXPECT_NE(fighting.out.find("after the 12 hits of track 1:\npumping stages (gain after the hits):\n  Drums Bus / compressor: -"),
              std::string::npos)
        << fighting.out;
    EXPECT_NE(fighting.out.find("ducked output       by proc   heard  by\n"), std::string::npos) << fighting.out;
    EXPECT_NE(fighting.out.find("\nbass: "), std::string::npos) << fighting.out;
    // The bass itself does not dip; the bus compressor pulls it down after it.
    EXPECT_NE(fighting.out.find(" [\"Drums Bus / compressor\"] true\npad: "), std::string::npos) << fighting.out;
    // The two blanks in a row are not a slip: s.insert stands between them and prints as nothing,
    // because the stage is the bus's own compressor and not an insert. The 12 hits match two kicks
    // a second over 6 s.
    EXPECT_NE(fighting.out.find("stage Drums Bus compressor true  true 12"), std::string::npos) << fighting.out;
    // The search text ends with the minus sign, so only a negative dip is found. The 6 below is
    // the length of "\npad: ", one less than the search text, so that the sign is parsed along
    // with the number.
    const auto pad = fighting.out.find("\npad: -");
    ASSERT_NE(pad, std::string::npos) << fighting.out;
    EXPECT_NEAR(std::stod(fighting.out.substr(pad + 6)), -6.0, 1.0) << fighting.out;

    // Overwrites the ducked pad with a steady one of the same pitch. With no compressor set
    // either, nothing is left in the project that could dip after a kick.
    write_stereo_wav(dir / "pad.wav", mono(6.0, [](double t) { return 0.1 * std::sin(2.0 * kPi * 440.0 * t); }));
    auto clean = run_script(dir,
                            "let ids = import_files([\"kick.wav\", \"bass.wav\", \"pad.wav\"]).tracks;\n"
                            "let d = ducking_report(ids[0], #{probe: 0});\nsay(d.text);\n"
                            "say(`deep ${d.dips.filter(|r| r.dip_db <= -1.0).len()} of ${d.dips.len()}`);\n");
    ASSERT_EQ(clean.exit_code, 0) << clean.err;
    // The count of two rows shows that the bass and the pad were both measured and found flat,
    // since zero deep dips out of an empty list would look just as good. The kick that triggers
    // the report has no row.
    EXPECT_NE(clean.out.find("after the 12 hits of track 1:\nno stage pumps by 1 dB or more\ndeep 0 of 2\n"),
              std::string::npos)
        << clean.out;
}

// The chains are probed side by side, each render with plug-in hosts of its own (the keys'
// instrument); on one thread or on many the report is the same and names every pumping stage.
TEST(DuckingReport, ProbesSeveralChainsAlikeOnOneThreadAndOnMany) {
    TempDir dir;
    write_stereo_wav(dir / "kick.wav", mono(6.0, kick));
    write_stereo_wav(dir / "bass.wav", mono(6.0, [](double t) { return 0.15 * std::sin(2.0 * kPi * 110.0 * t); }));
    write_stereo_wav(dir / "pad.wav", mono(6.0, [](double t) { return 0.1 * std::sin(2.0 * kPi * 440.0 * t); }));
    // Two chains pump here, the bus and the fx track fed by sends, so there is more than one to
    // probe. The render cache is switched off so that the second report cannot simply reuse the
    // renders of the first. Both results are turned into text and compared whole, which covers the
    // fields that the printed report leaves out.
    auto r = run_script(dir,
                        "let ids = import_files([\"kick.wav\", \"bass.wav\", \"pad.wav\"]).tracks;\n"
                        "let bus = add_group_track(\"Drums Bus\");\n"
                        "set_output(ids[0], bus);\nset_output(ids[1], bus);\n"
                        "set_compressor(bus, -30.0, 10.0, 1.0, 150.0, 0.0);\n"
                        "let room = add_fx_track(\"Room\");\n"
                        "set_send(ids[0], room, 0.0);\nset_send(ids[2], room, 0.0);\n"
                        "set_compressor(room, -40.0, 10.0, 1.0, 150.0, 0.0);\n"
                        "let keys = add_track(\"Keys\");\nset_instrument(keys, \"builtin:synth\");\n"
                        "let c = add_midi_clip(keys, 0.5, 4.0);\n"
                        "for i in 0..8 { add_midi_note(c, i * 0.5, 0.4, 60, 0.3); }\n"
                        "set_render_cache(false);\n"
                        "let one = ducking_report(ids[0], #{threads: 1});\nlet many = ducking_report(ids[0]);\n"
                        "say(`same ${`${one}` == `${many}`}`);\nsay(many.text);\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("same true\n"), std::string::npos) << r.out;
    for (const char* stage : {"  Drums Bus / compressor: -", "  Room / compressor: -"})
        EXPECT_NE(r.out.find(stage), std::string::npos) << stage << "\n" << r.out;
}

TEST(DuckingReport, ChecksOptionsBeforeTheTrack) {
    TempDir dir;
    write_stereo_wav(dir / "kick.wav", mono(2.0, kick));
    struct Case {
        std::string call, message;
    };
    // The first case is wrong twice, in its ID and in its option, and the message has to be about
    // the option, which proves the order of the checks. 2.0 is refused for probe although it is a
    // whole number, because a count has to be an integer. A start at 1.9 leaves only the last 0.1
    // s of the file, without a single hit.
    for (const Case& c : std::vector<Case>{
             {"ducking_report(-1, #{probe: -1})", "probe is how many chains to listen along (0: none)"},
             {"ducking_report(1, #{probe: 2.0})", "probe is how many chains to listen along (0: none)"},
             {"ducking_report(1, #{rise: \"6\"})", "rise is a number"},
             {"ducking_report(1, #{track: 1})", "ducking_report takes its track or clip as the first argument"},
             {"ducking_report(-1)", "IDs cannot be negative"},
             {"ducking_report(9)", "track 9 not found"},
             {"ducking_report(1, #{start: 1.9})", "track 1 has 0 hits in the range; it needs a few clear attacks"},
         }) {
        auto r = run_script(dir, "import_files([\"kick.wav\"]);\n" + c.call + ";\n");
        EXPECT_EQ(r.exit_code, 1) << c.call;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.call << ": " << r.err;
    }
}

TEST(SmearReport, NamesTheEchoFillingTheGapsOfARhythmicPart) {
    TempDir dir;
    // Four noise strikes a second, each dying away in a few tens of milliseconds.
    Noise noise;
    write_stereo_wav(dir / "drums.wav", mono(6.0, [&](double t) {
                         // Strikes come every 0.25 s and decay with a time constant of 30 ms.
                         // After 100 ms a strike is down by about 29 dB, so an echo of 100 ms
                         // lands in a gap that is nearly empty, where it stands out clearly.
                         const double since = std::fmod(t, 0.25);
                         return 0.5 * noise() * std::exp(-since / 0.03);
                     }));
    auto smeared = run_script(dir,
                              "let ids = import_files([\"drums.wav\"]).tracks;\n"
                              "let echo = add_fx_track(\"Echo\");\nset_track_delay_ms(echo, 100);\n"
                              "set_send(ids[0], echo, 0.0);\n"
                              "let s = smear_report();\nsay(s.text);\nlet t = s.tracks[0];\n"
                              "say(`${s.tracks.len()} ${t.rhythmic} ${t.lost_db > 6.0} ${t.sends} ${t.wet_db > -10.0}`);\n");
    ASSERT_EQ(smeared.exit_code, 0) << smeared.err;
    EXPECT_NE(smeared.out.find("drums (rhythmic): "), std::string::npos) << smeared.out;
    EXPECT_NE(smeared.out.find("\nwarnings:\n  drums: tails take "), std::string::npos) << smeared.out;
    // The end of the report and the line the script prints next are matched as one string, so the
    // advice has to be the last thing in the text. The sends appear as Rhai prints an array
    // holding one map.
    EXPECT_NE(smeared.out.find(" (send to Echo (+0 dB)): lower them, shorten the decay, add pre-delay or duck the return "
                               "with the part\n1 true true [#{\"bus\": \"Echo\", \"db\": 0.0}] true\n"),
              std::string::npos)
        << smeared.out;

    // Without returns nothing smears, but the part's hits still show it rhythmic at its rate.
    auto clean = run_script(dir, "import_files([\"drums.wav\"]);\nlet s = smear_report();\nsay(s.text);\n"
                                 "say(`${s.tracks[0].rhythmic} ${s.tracks[0].hits_per_sec.round()}`);\n");
    ASSERT_EQ(clean.exit_code, 0) << clean.err;
    // The rate is rounded in the script to the 4 strikes a second that the file was built with. It
    // has to be found without any returns, because it comes from the part itself and not from its
    // tails.
    EXPECT_NE(clean.out.find("drums: no tails on its way\ntrue 4.0\n"), std::string::npos) << clean.out;
    EXPECT_EQ(clean.out.find("warnings:"), std::string::npos) << clean.out;

    struct Case {
        std::string call, message;
    };
    for (const Case& c : std::vector<Case>{
             {"smear_report(#{smear_limit_db: \"6\"})", "smear_limit_db is a number of dB"},
             {"smear_report(#{tracks: [9]})", "track 9 not found"},
             {"smear_report(#{depth: 1})", "unknown option depth"},
         }) {
        auto r = run_script(dir, "import_files([\"drums.wav\"]);\n" + c.call + ";\n");
        EXPECT_EQ(r.exit_code, 1) << c.call;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.call << ": " << r.err;
    }
    // No clip has been imported in this run, so the report must stop with a message instead of
    // returning an empty list.
    auto empty = run_script(dir, "smear_report();\n");
    EXPECT_NE(empty.err.find("no tracks with clips"), std::string::npos) << empty.err;
}

// Strikes every quarter second from 0.15 s, each a fast-decaying 2 kHz burst.
double strikes(double t) {
    // Adding 0.1 moves the first strike to 0.15 s, where t + 0.1 reaches 0.25. Up to 5.9 s that
    // makes 24 strikes in a file of 6 s. The file does not begin in silence but 0.1 s into a
    // decay, at about 0.036 of the full level.
    const double since = std::fmod(t + 0.1, 0.25);
    return 0.5 * std::sin(2.0 * kPi * 2000.0 * t) * std::exp(-since / 0.03);
}

TEST(HitCompare, NamesAttacksBuriedAgainstAPunchyReferenceAndMatchesTheSameMix) {
    TempDir dir;
    write_stereo_wav(dir / "kit.wav", mono(6.0, strikes));
    write_stereo_wav(dir / "pad.wav", mono(6.0, [](double t) { return guitar(t, 0.5); }));
    // The reference has the same strikes over a guitar at 0.02 instead of 0.5, which is 28 dB less
    // to cover them. Same.wav is the exact sum of the two tracks, so it must match the project's
    // own mix within 0.5 dB.
    write_stereo_wav(dir / "punchy.wav", mono(6.0, [&](double t) { return strikes(t) + guitar(t, 0.02); }));
    write_stereo_wav(dir / "same.wav", mono(6.0, [&](double t) { return strikes(t) + guitar(t, 0.5); }));
    // The shift is given as 0.0 because the files start together; the strikes repeat every 0.25 s,
    // so an alignment found by listening could fit at several offsets. The difference is mix minus
    // reference, hence negative for buried attacks. Band 0 covers the full range and band 7 is the
    // highest, called air.
    auto r = run_script(dir,
                        "let ids = import_files([\"kit.wav\", \"pad.wav\"]).tracks;\n"
                        "let h = hit_compare(ids[0], \"punchy.wav\", #{shift: 0.0});\nsay(h.text);\n"
                        "say(`buried ${h.bands[0].difference_db < -6.0} ${h.reference_hit_share} ${h.hits == h.hit_times.len()}`);\n"
                        "let same = hit_compare(ids[0], \"same.wav\", #{shift: 0.0});\n"
                        "say(`same ${same.bands[0].difference_db.abs() < 0.5} ${same.bands.len()} ${same.bands[7].band}`);\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("track 1: 24 hits; attack over the moment before (dB), median:\n"
                         "band          mix    ref   diff  share\nfull       "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nreference: at +0.000 s, rises at 100% of the hits\nburied true 1.0 true\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("same true 8 air\n"), std::string::npos) << r.out;

    auto bad = run_script(dir, "import_files([\"kit.wav\"]);\nhit_compare(1, \"kit.wav\", #{probe: 1});\n");
    EXPECT_NE(bad.err.find("unknown option probe"), std::string::npos) << bad.err;
    bad = run_script(dir, "import_files([\"kit.wav\"]);\nhit_compare(-1, \"kit.wav\");\n");
    EXPECT_NE(bad.err.find("IDs cannot be negative"), std::string::npos) << bad.err;
}

// The mix and the trigger's hits are measured once for several reports; an edit between two
// reports is heard by the second.
TEST(HitCompare, HearsTheProjectAsEditedSinceTheLastReport) {
    TempDir dir;
    write_stereo_wav(dir / "kit.wav", mono(6.0, strikes));
    write_stereo_wav(dir / "pad.wav", mono(6.0, [](double t) { return guitar(t, 0.5); }));
    write_stereo_wav(dir / "same.wav", mono(6.0, [&](double t) { return strikes(t) + guitar(t, 0.5); }));
    // Each report follows an edit that must change its figures. Turning the pad down by 20 dB
    // uncovers the strikes in the mix while same.wav stays as it was, so the difference rises from
    // about 0 to over 3 dB. Moving the kit's clip must then change the hit times, which would stay
    // at 0.15 if the trigger's earlier hits were reused.
    auto r = run_script(dir,
                        "let ids = import_files([\"kit.wav\", \"pad.wav\"]).tracks;\n"
                        "let a = hit_compare(ids[0], \"same.wav\", #{shift: 0.0});\n"
                        "set_gain(ids[1], -20.0);\n"
                        "let b = hit_compare(ids[0], \"same.wav\", #{shift: 0.0});\n"
                        "move_clip(clip_ids(ids[0])[0], ids[0], 0.1);\n"
                        "let c = hit_compare(ids[0], \"same.wav\", #{shift: 0.0});\n"
                        "say(`same ${a.bands[0].difference_db.abs() < 0.5} pad down ${b.bands[0].difference_db > 3.0} "
                        "hits ${a.hit_times[0]} then ${c.hit_times[0]} ${c.hit_times[1]}`);\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The clip moved 0.1 s later: its strikes with it, and its first sample rises from silence.
    EXPECT_NE(r.out.find("same true pad down true hits 0.15 then 0.1 0.25\n"), std::string::npos) << r.out;
}

TEST(PartPresence, HearsTheKeysInTheirOwnMixAndMissesThemInAReferenceWithoutThem) {
    TempDir dir;
    write_stereo_wav(dir / "pad.wav", mono(6.0, [](double t) { return guitar(t, 0.1); }));
    // The scripts below go on using the variables c and t, so this part has to come first. The
    // clip starts at 1.0 s and has eight notes half a second apart, going through keys 60, 64 and
    // 68. The pad was imported before, so the new track and the new clip both have ID 2.
    const std::string setup =
        "let g = import_files([\"pad.wav\"]).tracks;\nlet t = add_track(\"Keys\");\n"
        "set_instrument(t, \"builtin:synth\");\nlet c = add_midi_clip(t, 1.0, 4.0);\n"
        "for i in 0..8 { add_midi_note(c, i * 0.5, 0.4, 60 + (i % 3) * 4, 0.8); }\n";
    // With.wav is rendered from this very project before it serves as a reference, so the keys are
    // certain to be in it. Pad.wav is the same mix without them. The last call gives a start of 0,
    // before the clip begins, and must neither lose the notes nor move them.
    auto r = run_script(dir, setup +
                                 "render_wav(\"with.wav\");\n"
                                 "say(part_presence(c, \"with.wav\", #{shift: 0.0}).text);\n"
                                 "let p = part_presence(c, \"pad.wav\", #{shift: 0.0});\nsay(p.text);\n"
                                 "say(`${p.clip} ${p.track} ${p.notes.len()} ${p.notes[0].start} ${p.notes[0].key} "
                                 "${p.parts[0].presence < 0.3}`);\n"
                                 "let whole = part_presence(c, \"with.wav\", #{start: 0, shift: 0.0});\n"
                                 "say(`whole ${whole.parts[0].verdict} ${whole.notes[0].start}`);\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("clip 2 (8 notes) in the reference:\nall              8/8   notes decided   1.00  present\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("clip 2 (8 notes) in the reference:\nall              8/8   notes decided   "), std::string::npos);
    // Note times are given on the project's timeline and not from the start of the clip: the first
    // note is at 0 within the clip and is reported at 1.0, both with the default range and with
    // the start set to 0.
    EXPECT_NE(r.out.find("  absent\n2 2 8 1.0 60 true\nwhole present 1.0\n"), std::string::npos) << r.out;

    struct Case {
        std::string call, message;
    };
    // The c inside these calls is the clip made by the setup. The last range ends at 0.5 s, before
    // the clip starts at 1.0 s, so the clip exists but has nothing in the range, which needs
    // another message than a missing clip.
    for (const Case& c : std::vector<Case>{
             {"part_presence(c, \"pad.wav\", #{tracks: [1]})", "part_presence takes its track or clip as the first argument"},
             {"part_presence(-1, \"pad.wav\")", "IDs cannot be negative"},
             {"part_presence(99, \"pad.wav\")", "MIDI clip 99 not found"},
             {"part_presence(c, \"pad.wav\", #{start: 0, end: 0.5})", "clip 2 has no notes in the range"},
         }) {
        auto e = run_script(dir, setup + c.call + ";\n");
        EXPECT_EQ(e.exit_code, 1) << c.call;
        EXPECT_NE(e.err.find(c.message), std::string::npos) << c.call << ": " << e.err;
    }
}

TEST(HumanizeMidi, MovesTheNotesAsOneUndoStepAndChecksItsOptionsFirst) {
    TempDir dir;
    const std::string setup =
        "let t = add_track(\"Keys\");\nlet c = add_midi_clip(t, 0.0, 2.0);\n"
        "add_midi_note(c, 0.5, 0.2, 60, 0.5);\nadd_midi_note(c, 1.0, 0.2, 62, 0.5);\n";
    // C4 is key 60, so of the two notes, 60 and 62, only the first may be touched: the count is 1
    // and the second note has to be equal in all its fields. The list read before the change is
    // also what the state after the single undo is compared with.
    auto r = run_script(dir, setup +
                                 "let before = midi_notes(c);\n"
                                 "let n = humanize_midi(c, #{timing_ms: 20, velocity: 0.2, seed: 5, keys: [\"C4\"], other: 1});\n"
                                 "let after = midi_notes(c);\n"
                                 "say(`${n} ${after[0] != before[0]} ${after[1] == before[1]}`);\n"
                                 "undo();\nsay(`${midi_notes(c) == before}`);\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("1 true true\ntrue\n"), std::string::npos) << r.out;

    struct Case {
        std::string call, message;
    };
    // The limits are shown in the message, and 150 ms is over the highest timing of 100. An ID
    // that cannot be valid and one that is merely not there give different messages, as the first
    // and the last case show.
    for (const Case& c : std::vector<Case>{
             {"humanize_midi(-1, #{})", "clip ID must be positive"},
             {"humanize_midi(c, #{timing_ms: 150})", "timing_ms is 0..100 and velocity 0..1"},
             {"humanize_midi(c, #{timing_ms: \"x\"})", "expected a number (integer or float), not the text \"x\""},
             {"humanize_midi(c, #{keys: 60})", "keys is an array of notes"},
             {"humanize_midi(99, #{})", "MIDI clip 99 not found"},
         }) {
        auto e = run_script(dir, setup + c.call + ";\n");
        EXPECT_EQ(e.exit_code, 1) << c.call;
        EXPECT_NE(e.err.find(c.message), std::string::npos) << c.call << ": " << e.err;
    }
}

TEST(DrumMap, NamesEachKeyOfTheKitAndTheKeysThatRepeatAnother) {
    TempDir dir;
    // The range takes in both ends, so 35 to 41 makes 7 keys. Keys can be given as numbers or as
    // note names, with C2 being 36. The velocity of 100 is read on the MIDI scale of 1 to 127,
    // while values up to 1 are read as a fraction.
    auto r = run_script(dir,
                        "let m = drum_map(\"builtin:drums\", #{from: 35, to: 41});\nsay(m.text);\n"
                        "say(`${m.kinds.kick} ${m.keys[1].same_as} ${m.keys[0].gm} ${m.keys.len()}`);\n"
                        "let one = drum_map(\"builtin:drums\", #{from: \"C2\", to: \"C2\", velocity: 100});\n"
                        "say(`one ${one.keys[0].key}`);\n"
                        "say(drum_map(\"builtin:drums\", #{from: 0, to: 2}).text);\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Searching backwards from position 0 can match only at position 0, so this tests that the
    // output starts with the text. The key numbers are padded to three places, hence the leading
    // blank.
    EXPECT_EQ(r.out.rfind(" 35 B1   kick       ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\n 36 C2   kick       = 35 (B1)  [GM: bass drum]\n"), std::string::npos) << r.out;
    // Only 35 is listed under the kick kind, although 36 has a kick row too, because 36 is marked
    // as a repeat of 35. Keys without a sound get no rows of their own and are only counted, so
    // the range from 0 to 2 prints nothing but its total.
    EXPECT_NE(r.out.find("\n0 silent keys\n[35] 35 acoustic bass drum 7\none 36\n3 silent keys\n"), std::string::npos)
        << r.out;

    struct Case {
        std::string call, message;
    };
    for (const Case& c : std::vector<Case>{
             {"drum_map(\"builtin:drums\", #{from: 40, to: 36})", "from is above to"},
             {"drum_map(\"builtin:drums\", #{velocity: 0})", "hold is 0..60 s, tail 0..60 s and velocity 0..1 (or 1..127)"},
             {"drum_map(1.5)", "a track ID or an instrument name"},
             {"drum_map(-1)", "track ID must be positive"},
         }) {
        auto e = run_script(dir, c.call + ";\n");
        EXPECT_EQ(e.exit_code, 1) << c.call;
        EXPECT_NE(e.err.find(c.message), std::string::npos) << c.call << ": " << e.err;
    }
}

// The reports analyse tracks side by side; on one thread or on many they say the same.
TEST(MixReports, SayTheSameOnOneThreadAsOnMany) {
    TempDir dir;
    Noise noise;
    write_stereo_wav(dir / "vocal.wav", mono(6.0, [&](double t) { return voice(t, 0.05) + 0.002 * noise(); }));
    write_stereo_wav(dir / "guitar.wav", mono(6.0, [](double t) { return guitar(t, 0.3); }));
    write_stereo_wav(dir / "kick.wav", mono(6.0, kick));
    // A Rhai function does not see the variables of the script around it, so the track and the
    // clip are passed in. Assigning o to r copies the map, so shift is added only for the two
    // reports that compare with a reference file. The cache is off so that the second round does
    // its own rendering.
    auto r = run_script(
        dir,
        "let ids = import_files([\"vocal.wav\", \"guitar.wav\", \"kick.wav\"]).tracks;\n"
        "set_compressor(ids[1], -30.0, 4.0, 10.0, 100.0, 0.0);\n"
        "let echo = add_fx_track(\"Echo\");\nset_track_delay_ms(echo, 100);\nset_send(ids[0], echo, -6.0);\n"
        "let keys = add_track(\"Keys\");\nset_instrument(keys, \"builtin:synth\");\n"
        "let c = add_midi_clip(keys, 1.0, 4.0);\n"
        "for i in 0..8 { add_midi_note(c, i * 0.5, 0.4, 60 + (i % 3) * 4, 0.8); }\n"
        "set_render_cache(false);\n"
        "fn all(o, kick, clip) {\n"
        "  let r = o;\n  r.shift = 0.0;\n"
        "  [audibility(o), noise_report(o), harshness_report(o), ducking_report(kick, o), smear_report(o),\n"
        "   hit_compare(kick, \"guitar.wav\", r), part_presence(clip, \"guitar.wav\", r)]\n"
        "}\n"
        "let one = all(#{threads: 1}, ids[2], c);\nlet many = all(#{}, ids[2], c);\n"
        "for i in 0..one.len() { say(`${i}: ${`${one[i]}` == `${many[i]}`}`); }\n"
        "for report in one { say(report.text); }\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("0: true\n1: true\n2: true\n3: true\n4: true\n5: true\n6: true\n"), std::string::npos)
        << r.out;
    // Two reports that both found nothing would also be equal, so these pieces make sure that the
    // reports had something to say. The clip has ID 4 because the three imported files took the
    // IDs before it.
    for (const char* said : {"vocal (vocal): floor", "after the 12 hits of track 3", "vocal (rhythmic)",
                             "track 3: 12 hits", "clip 4 (8 notes)"})
        EXPECT_NE(r.out.find(said), std::string::npos) << said << "\n" << r.out;
}

}  // namespace

namespace {

// Each report's map carries the keys its Part writes, and so does the first entry of each of its
// lists; values rounded to a number of decimals hold no more.
TEST(MixReports, CarryTheKeysAndRoundingsTheirPartsWrite) {
    // The project below is built to fill the lists of the reports, because the script can show the
    // keys of an entry only if there is one. The guitar and the kick share a compressed bus for
    // the dips and stages, the vocal has a send to an echo, and the keys give notes to look for.
    TempDir dir;
    write_stereo_wav(dir / "vocal.wav", mono(6.0, [](double t) { return voice(t, 0.05); }));
    write_stereo_wav(dir / "guitar.wav", mono(6.0, [](double t) { return guitar(t, 0.3); }));
    write_stereo_wav(dir / "kick.wav", mono(6.0, kick));
    // Show prints the keys of a map and goes down into nested maps and into the first entry of a
    // list of maps, building names such as audibility.tracks.parts. Held tells whether a value has
    // at most n decimals: with n = 2, 3.14 becomes 314 and passes, while 3.141 becomes 314.1 and
    // fails. An empty value passes. The second boolean on the last line is needed because all is
    // true for an empty list.
    auto r = run_script(
        dir,
        "let ids = import_files([\"vocal.wav\", \"guitar.wav\", \"kick.wav\"]).tracks;\n"
        "let bus = add_group_track(\"Drums Bus\");\nset_output(ids[2], bus);\nset_output(ids[1], bus);\n"
        "set_compressor(bus, -30.0, 10.0, 1.0, 150.0, 0.0);\n"
        "let echo = add_fx_track(\"Echo\");\nset_track_delay_ms(echo, 100);\nset_send(ids[0], echo, -6.0);\n"
        "let keys = add_track(\"Keys\");\nset_instrument(keys, \"builtin:synth\");\n"
        "let c = add_midi_clip(keys, 1.0, 4.0);\n"
        "for i in 0..8 { add_midi_note(c, i * 0.5, 0.4, 60 + (i % 3) * 4, 0.8); }\n"
        "fn show(name, m) {\n"
        "  say(`${name}: ${m.keys()}`);\n"
        "  for k in m.keys() { let v = m[k];\n"
        "    if type_of(v) == \"array\" && v.len() > 0 && type_of(v[0]) == \"map\" { show(`${name}.${k}`, v[0]); }\n"
        "    else if type_of(v) == \"map\" { show(`${name}.${k}`, v); } }\n"
        "}\n"
        "fn held(x, n) { let s = 10.0 ** n; x == () || ((x * s).round() - x * s).abs() < 1e-6 }\n"
        "show(\"audibility\", audibility());\n"
        "show(\"vocal_ride\", vocal_ride(ids[0]));\n"
        "show(\"stereo_report\", stereo_report());\n"
        "show(\"noise_report\", noise_report());\n"
        "show(\"chain_report\", chain_report(bus)[2]);\n"
        "let d = ducking_report(ids[2]);\nshow(\"ducking_report\", d);\n"
        "show(\"smear_report\", smear_report());\n"
        "let h = hit_compare(ids[2], \"kick.wav\", #{shift: 0.0});\nshow(\"hit_compare\", h);\n"
        "show(\"part_presence\", part_presence(c, \"guitar.wav\", #{shift: 0.0}));\n"
        "show(\"harshness_report\", harshness_report(#{reference: \"guitar.wav\"}));\n"
        "let rounded = d.dips.all(|x| held(x.dip_db, 2) && held(x.caused_db, 2) && held(x.consistency, 3)"
        " && held(x.recovery_ms, 0)) && d.stages.all(|x| held(x.depth_db, 2) && held(x.recovery_ms, 0))"
        " && h.hit_times.all(|x| held(x, 3));\n"
        "say(`rounded ${rounded} ${d.dips.len() > 0 && d.stages.len() > 0}`);\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The raw string is matched as one block, so line breaks and blanks in it count and its lines
    // must not be indented. Keys are in alphabetical order within each map. A field that is empty
    // in this project gets no line of its own, as with the pairs of stereo_report.phases, so
    // filling it in the setup above would add lines here.
    EXPECT_NE(r.out.find(R"(audibility: ["listen_db", "text", "tracks", "warnings"]
audibility.tracks: ["class", "goal", "kind", "members", "name", "parts", "track", "within"]
audibility.tracks.parts: ["as_if_db", "end", "heard_hz", "kept", "masked_hz", "maskers", "on_top", "part", "raise_db", "sounding_sec", "start"]
audibility.tracks.parts.maskers: ["name", "share"]
vocal_ride: ["amount", "applied", "line", "max_db", "min_db", "name", "parts", "range_db", "spread_after_db", "spread_before_db", "text", "track"]
vocal_ride.parts: ["kept_after", "kept_before", "mean_db", "part"]
stereo_report: ["applied", "parts", "phases", "text", "warnings"]
stereo_report.parts: ["instruments", "low_end", "master", "off_centre", "part", "regions"]
stereo_report.parts.instruments: ["all", "high", "kind", "low", "name", "share_db", "wet_db"]
stereo_report.parts.instruments.all: ["correlation", "mono_db", "pan", "side_db"]
stereo_report.parts.instruments.high: ["correlation", "mono_db", "pan", "side_db"]
stereo_report.parts.instruments.low: ["correlation", "mono_db", "pan", "side_db"]
stereo_report.parts.low_end: ["correlation", "mono_db", "pan", "side_db"]
stereo_report.parts.master: ["correlation", "mono_db", "pan", "side_db"]
stereo_report.parts.regions: ["correlation", "mono_db", "pan", "region", "side_db"]
stereo_report.phases: ["hub", "instrument", "pairs", "unrelated", "window"]
noise_report: ["text", "tracks"]
noise_report.tracks: ["advice", "bandwidth_hz", "breath_db", "breaths", "click_times", "clicks_per_min", "clipped_runs", "digital_silence", "floor_db", "floor_kind", "hum", "name", "pause_depth_db", "phrase_db", "phrase_sec", "snr_db", "tail_ms", "track", "vocal"]
noise_report.tracks.advice: ["how", "plugins", "problem"]
chain_report: ["change", "insert", "latency", "name", "peak_db", "reduction", "rms_db", "stage"]
chain_report.change: ["average_db", "curve", "max_db", "min_db", "peak_reduction_average_db", "peak_reduction_max_db"]
chain_report.reduction: ["average_db", "curve", "deepest_db", "makeup_db", "source"]
ducking_report: ["dips", "hits", "stages", "text", "track"]
ducking_report.dips: ["by", "carries_trigger", "caused_db", "complete", "consistency", "dip_db", "hits", "name", "recovery_ms", "track"]
ducking_report.stages: ["chain", "depth_db", "hits", "insert", "kind", "name", "pump", "recovery_ms", "sidechain_from_trigger", "track"]
smear_report: ["text", "tracks"]
smear_report.tracks: ["band", "depth_dry_db", "depth_heard_db", "fill_db", "gaps", "hits_per_sec", "lost_db", "name", "plugins", "rhythmic", "sends", "track", "warning", "wet_band", "wet_db"]
smear_report.tracks.sends: ["bus", "db"]
hit_compare: ["alignment", "bands", "hit_times", "hits", "reference_hit_share", "text", "track"]
hit_compare.alignment: ["anchors", "confidence", "shift", "spread_ms", "status"]
hit_compare.bands: ["band", "difference_db", "high_hz", "low_hz", "mix_db", "reference_db", "track_share_db"]
part_presence: ["alignment", "clip", "notes", "parts", "text", "track"]
part_presence.alignment: ["anchors", "confidence", "shift", "spread_ms", "status"]
part_presence.notes: ["key", "presence", "reference_db", "start", "with_db", "without_db"]
part_presence.parts: ["decided", "name", "notes", "presence", "verdict"]
harshness_report: ["advice", "parts", "reference_vocal", "shift", "text", "voices", "warnings"]
harshness_report.parts: ["mix", "part", "reference", "tracks"]
harshness_report.parts.mix: ["frames", "harsh_hz", "harsh_share", "sharpness", "sharpness_p90", "sone"]
harshness_report.parts.reference: ["frames", "harsh_hz", "harsh_share", "sharpness", "sharpness_p90", "sone"]
harshness_report.parts.tracks: ["harsh_share", "name", "own", "share", "track", "vocal"]
harshness_report.parts.tracks.own: ["frames", "harsh_hz", "harsh_share", "sharpness", "sharpness_p90", "sone"]
harshness_report.voices: ["loud_plosives", "loud_sibilants", "name", "plosives", "sibilant_db", "sibilant_hz", "sibilants", "sibilants_per_min", "track", "voiced_sec", "vowel_db"]
rounded true true
)"),
              std::string::npos)
        << r.out;
}

}  // namespace
