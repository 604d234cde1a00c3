/*
 * Checks analyze-pitch from the outside: the tests put WAV files into a fresh folder, run the
 * program there, and look at its exit code, its text and the files it leaves. Inputs of known
 * pitch let the numbers in pitch.csv and notes.csv be checked after split has cut them into lines
 * and fields. The refusal test instead compares error texts and then makes sure that the folder
 * holds nothing but its inputs.
 */
#include "cli_support.hpp"
#include "orvo/commands.hpp"

#include "graph/wav_writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <set>
#include <sstream>

using orvo::test::run_orvo;
using orvo::test::TempDir;

namespace {

// Half a second of a sine at 48 kHz.
void write_sine(const std::filesystem::path& path, std::uint16_t channels, double hz = 440.0) {
    auto w = daw::graph::WavWriter::create(path, ".tmp-", channels, 48000, daw::graph::RenderFormat::Float32);
    ASSERT_TRUE(w);
    // Interleaved samples for 24000 frames. A failed ASSERT in this helper leaves only the helper;
    // the calling test goes on.
    std::vector<float> s(24000 * channels);
    // The whole-number division i / channels gives the frame, so the channels of one frame get the
    // same value: in stereo, samples 4 and 5 both belong to frame 2.
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * hz * double(i / channels) / 48000.0));
    // The count is in frames, not in floats: a stereo buffer of 48000 floats is also written as
    // 24000.
    ASSERT_TRUE(w->write_interleaved(s.data(), 24000));
    ASSERT_TRUE(w->finish());
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Keeps empty parts, so a CSV row with blank fields still has its full number of columns. Empty
// text gives no parts at all.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    // getline reports nothing after a final separator, so the empty last part is added here:
    // "a,b," gives "a", "b" and "". A file that ends in a line feed therefore has one empty line
    // at the end of its list.
    if (!text.empty() && text.back() == separator) parts.push_back("");
    return parts;
}

// Looks at one level only and lists folders as well as files. The set sorts the names, so the
// order in which the directory gives them doesn't matter.
std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

// A whistle above the search range voices no frame, and the summary says why.
TEST(AnalyzePitchCommand, SaysWhereTheToneIsAboveTheRange) {
    TempDir dir;
    write_sine(dir / "whistle.wav", 1, 2400.0);
    write_sine(dir / "sine.wav", 1);
    auto run = run_orvo({"analyze-pitch", "whistle.wav", "whistle"}, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // rfind from position 0 can match only at the very start, so this is a prefix check. The 50
    // frames are 24000 samples divided by the hop of 480.
    EXPECT_EQ(run.out.rfind("Pitch analysis whistle: 50 frames, 0 periodic, 0 octave-ambiguous, 0 candidate notes", 0), 0u)
        << run.out;
    EXPECT_TRUE(run.out.ends_with(" frames repeat faster than 1000 Hz, above the search range; they are left unvoiced\n"))
        << run.out;
    // The counterpart: a tone inside the range must not bring up the remark.
    auto inside = run_orvo({"analyze-pitch", "sine.wav", "sine"}, dir.path);
    ASSERT_EQ(inside.exit_code, 0) << inside.err;
    EXPECT_EQ(inside.out.find("above the search range"), std::string::npos) << inside.out;
}

// Follows one analysis through everything it writes: the summary, the folder's contents, both
// tables, the drawing and the readme.
TEST(AnalyzePitchCommand, AnalysesAMonoSineIntoANewFolder) {
    TempDir dir;
    write_sine(dir / "sine.wav", 1);
    auto run = run_orvo({"analyze-pitch", "sine.wav", "result"}, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("Pitch analysis result: 50 frames, ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find(" candidate notes; source offset 0.000000 s, hop 480 samples at 48000 Hz\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"sine.wav", "result"})) << "no temporary folder remains";
    EXPECT_EQ(names_in(dir / "result"), (std::set<std::string>{"pitch.csv", "notes.csv", "pitch.svg", "README.txt"}));

    const auto pitch_lines = split(read_text(dir / "result/pitch.csv"), '\n');
    ASSERT_EQ(pitch_lines.size(), 52u);  // header, 50 frames, nothing after the last line feed
    EXPECT_EQ(pitch_lines[0], "time_sec,center_frame,hz,raw_hz,midi,periodicity,rms_db,voiced,octave_ambiguous");
    EXPECT_EQ(pitch_lines.back(), "");
    int voiced = 0;
    // Skips the header at 0 and the empty entry after the last line feed.
    for (std::size_t i = 1; i + 1 < pitch_lines.size(); ++i) {
        const auto fields = split(pitch_lines[i], ',');
        ASSERT_EQ(fields.size(), 9u) << pitch_lines[i];
        // Frames are one hop apart, counted from zero: row 1 has center 0, row 2 has 480 and row
        // 50 has 23520.
        EXPECT_EQ(fields[1], std::to_string((i - 1) * 480));
        // Field 7 is the voiced flag, 2 is hz and 4 is midi, as in the header checked above. An
        // unvoiced row leaves both pitch fields blank instead of writing a zero.
        if (fields[7] == "1") {
            ++voiced;
            EXPECT_NEAR(std::stod(fields[2]), 440.0, 1.0) << pitch_lines[i];
            // 440 Hz is MIDI note 69. A hundredth of a semitone is one cent, about 0.25 Hz here,
            // so this is a tighter check than the one on hz.
            EXPECT_NEAR(std::stod(fields[4]), 69.0, 0.01) << pitch_lines[i];
        } else {
            EXPECT_EQ(fields[2], "");
            EXPECT_EQ(fields[4], "");
        }
    }
    // Without this count the loop would also pass if no frame at all were voiced.
    EXPECT_GT(voiced, 30);

    const auto note_lines = split(read_text(dir / "result/notes.csv"), '\n');
    // The header, one note, and the empty entry after the last line feed: a steady tone must not
    // be cut into several notes.
    ASSERT_EQ(note_lines.size(), 3u);
    EXPECT_EQ(note_lines[0],
              "index,start_sec,end_sec,start_frame,end_frame,pitch_midi,nearest_note,hz,voiced_frames,"
              "ambiguous_frames,spread_cents,mean_periodicity");
    const auto note = split(note_lines[1], ',');
    ASSERT_EQ(note.size(), 12u) << note_lines[1];
    EXPECT_EQ(note[0], "0");
    EXPECT_NEAR(std::stod(note[5]), 69.0, 0.01);
    // Two digits, the point and four decimals, as in "69.0000", make seven characters.
    EXPECT_EQ(note[5].size(), 7u) << "four decimals";
    EXPECT_EQ(note[6], "A4");
    EXPECT_NEAR(std::stod(note[7]), 440.0, 0.5);
    // Three digits, the point and three decimals, as in "440.000"; the check above keeps the value
    // near enough to 440 for three leading digits.
    EXPECT_EQ(note[7].size(), 7u) << "three decimals";

    const std::string svg = read_text(dir / "result/pitch.svg");
    EXPECT_EQ(svg.rfind("<svg xmlns='http://www.w3.org/2000/svg' width='1200' height='420' viewBox='0 0 1200 420'>", 0),
              0u);
    EXPECT_EQ(svg.find('\n'), std::string::npos);
    EXPECT_NE(svg.find("<path d='M60 340H1170' stroke='#263944'/><text x='4' y='344'>65 Hz</text>"), std::string::npos);
    EXPECT_NE(svg.find("<text x='1170' y='375'>0.50s</text>"), std::string::npos);
    EXPECT_TRUE(svg.ends_with("(median pitch).</text></svg>"));

    const std::string readme = read_text(dir / "result/README.txt");
    EXPECT_NE(readme.find("Source offset 0.000000 s; input 24000 frames at 48000 Hz; hop 480 frames; analysis window "),
              std::string::npos)
        << readme;
    EXPECT_NE(readme.find("F0 search 65..1000 Hz; CMND threshold 0.15; AC filtered RMS gate -60 dBFS."),
              std::string::npos);
    EXPECT_TRUE(readme.ends_with("No project edits, no audio playback.\n"));
    // Together with the ending checked above, a single line feed means that the readme is one
    // line.
    EXPECT_EQ(std::count(readme.begin(), readme.end(), '\n'), 1);
}

TEST(AnalyzePitchCommand, RangeAndSearchOptionsShapeTheOutput) {
    TempDir dir;
    write_sine(dir / "sine.wav", 1);
    // The parent folder has to be there already; the command makes only the last folder of the
    // path.
    std::filesystem::create_directory(dir / "sub");
    // 0.25 s lands on sample 12000; a start between samples moves to the nearest one.
    auto run = run_orvo({"analyze-pitch", "sine.wav", "sub/range/", "--start", "0.2500104", "--min-hz", "100",
                         "--duration", "0.2"},
                        dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // 0.2 s is 9600 samples, which makes 20 hops of 480. The summary repeats the destination as it
    // was typed, with its closing slash.
    EXPECT_EQ(run.out.rfind("Pitch analysis sub/range/: 20 frames, ", 0), 0u) << run.out;
    // 0.2500104 s is sample 12000.4992, which goes to 12000, and the offset shown is that of the
    // sample used: 0.250000 s.
    EXPECT_NE(run.out.find("source offset 0.250000 s, hop 480 samples"), std::string::npos) << run.out;
    EXPECT_EQ(names_in(dir / "sub"), (std::set<std::string>{"range"}));

    const auto lines = split(read_text(dir / "sub/range/pitch.csv"), '\n');
    ASSERT_GT(lines.size(), 2u);
    // The two columns count from different places: time_sec from the start of the source,
    // center_frame from the start of the chosen range. One hop later they read 0.260000 and 480.
    EXPECT_EQ(lines[1].rfind("0.250000,0,", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("0.260000,480,", 0), 0u) << lines[2];

    const std::string svg = read_text(dir / "sub/range/pitch.svg");
    // The guide lines follow the search range, here 100 to 1000 Hz: 65 lies below it and 1760
    // above it, so neither is drawn.
    for (const char* hz : {">110 Hz<", ">220 Hz<", ">440 Hz<", ">880 Hz<"}) EXPECT_NE(svg.find(hz), std::string::npos);
    for (const char* hz : {">65 Hz<", ">1760 Hz<"}) EXPECT_EQ(svg.find(hz), std::string::npos);
    EXPECT_NE(read_text(dir / "sub/range/README.txt").find("F0 search 100..1000 Hz"), std::string::npos);
}

TEST(AnalyzePitchCommand, RefusalsInOrderLeaveNothingBehind) {
    TempDir dir;
    write_sine(dir / "in.wav", 1);
    write_sine(dir / "stereo.wav", 2);
    std::ofstream(dir / "junk.wav") << "not audio at all";
    const std::string usage(orvo::command_usage("analyze-pitch"));
    const auto exists = [](const std::string& name) {
        return name + ": analysis destination already exists; choose a new folder (it is left as it is)";
    };
    const std::string order = "start must be nonnegative and duration positive";
    // Three cases end here, on a source of 24000 frames: a start of 0.5 s leaves nothing to read,
    // 0.00001 s is 0.48 of a frame, and 0.4 s + 0.2 s runs past the end at 0.5 s.
    const std::string range = "analysis range is outside the source or below one frame";
    // The message names both limits even when one was given: --min-hz 10 alone is reported with
    // the default upper limit of 1000.
    const auto search = [](const char* min, const char* max) {
        return fmt::format("--min-hz {} with --max-hz {} does not fit: --min-hz takes 40 to 1000 Hz, and --max-hz 80 "
                           "to 2000 Hz above it", min, max);
    };
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Several cases hold two faults, and the expected text fixes which is reported first. An
    // existing destination comes before an unknown option, a bad start or duration before a
    // missing source file, and a stereo source before a start beyond its end. Moving a check in
    // the command can therefore fail a case although each message is unchanged.
    for (const Case& c : std::vector<Case>{
             {{"analyze-pitch", "in.wav"}, "orvo analyze-pitch: missing <new-folder>\n" + usage},
             {{"analyze-pitch", "in.wav", "o", "--start"}, "orvo analyze-pitch: option '--start' needs a value\n" + usage},
             {{"analyze-pitch", "in.wav", "in.wav", "--bogus", "1"}, exists("in.wav")},
             {{"analyze-pitch", "in.wav", ".", "--start", "0"}, exists(".")},
             {{"analyze-pitch", "in.wav", "o", "--pitch", "1"}, "orvo analyze-pitch: unknown analyze-pitch option '--pitch'\n" + usage},
             {{"analyze-pitch", "in.wav", "o", "--min", "80"},
              "orvo analyze-pitch: unknown analyze-pitch option '--min'; did you mean '--min-hz'?\n" + usage},
             {{"analyze-pitch", "in.wav", "o", "--start\xff", "1"}, "orvo analyze-pitch: unknown analyze-pitch option '(not text)'\n" + usage},
             {{"analyze-pitch", "--min-hz", "80", "in.wav", "o"},
              "orvo analyze-pitch: '--min-hz' stands before <mono-audio> <new-folder>; give those first, then the options\n" +
                  usage},
             {{"analyze-pitch", "in.wav", "o", "--min-hz", "80", "--min-hz", "80"}, "duplicate analyze-pitch option: --min-hz was specified more than once"},
             {{"analyze-pitch", "in.wav", "o", "--start", "\xff"}, "expected numeric text"},
             {{"analyze-pitch", "in.wav", "o", "--start", "x"}, "--start 'x' is not a number: invalid float literal"},
             {{"analyze-pitch", "in.wav", "o", "--max-hz", ""}, "--max-hz '' is not a number: cannot parse float from empty string"},
             {{"analyze-pitch", "in.wav", "o", "--max-hz", "inf"}, "pitch options must be finite"},
             {{"analyze-pitch", "in.wav", "o", "--duration", "nan"}, "pitch options must be finite"},
             {{"analyze-pitch", "missing.wav", "o", "--start", "-0.1"}, order},
             {{"analyze-pitch", "missing.wav", "o", "--duration", "0"}, order},
             {{"analyze-pitch", "stereo.wav", "o", "--start", "9"},
              "stereo.wav: pitch analysis accepts mono audio only (2 channels); make a mono copy first (its left "
              "channel: sox in.wav mono.wav remix 1)"},
             {{"analyze-pitch", "in.wav", "o", "--start", "0.5"}, range},
             {{"analyze-pitch", "in.wav", "o", "--duration", "0.00001"}, range},
             {{"analyze-pitch", "in.wav", "o", "--start", "0.4", "--duration", "0.2"}, range},
             {{"analyze-pitch", "in.wav", "o", "--min-hz", "10"}, search("10", "1000")},
             {{"analyze-pitch", "in.wav", "o", "--min-hz", "500", "--max-hz", "400"}, search("500", "400")},
         }) {
        auto run = run_orvo(c.args, dir.path);
        EXPECT_EQ(run.exit_code, 1) << c.error;
        EXPECT_EQ(run.err, "Error: " + c.error + "\n") << c.args.back();
        EXPECT_EQ(run.out, "");
    }
    // Inputs that cannot be decoded fail with the import's own text.
    for (const char* input : {"junk.wav", "missing.wav"}) {
        auto run = run_orvo({"analyze-pitch", input, "o"}, dir.path);
        EXPECT_EQ(run.exit_code, 1) << input;
        EXPECT_TRUE(run.err.starts_with("Error: ")) << run.err;
    }
    // A destination whose parent folder does not exist fails when the work folder is made.
    auto nested = run_orvo({"analyze-pitch", "in.wav", "no/such/o"}, dir.path);
    EXPECT_EQ(nested.err, "Error: cannot write no/such/o: No such file or directory\n");
    // After all the refusals only the three inputs remain: neither a result folder nor a temporary
    // one.
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"in.wav", "stereo.wav", "junk.wav"}));
}

// Pulse waves of a tenth of a period, as sox makes them, at notes whose period falls between two
// lags of the analysis: every analysed frame is voiced on the note, and one note is found.
TEST(AnalyzePitchCommand, APulseWaveReadsItsNote) {
    TempDir dir;
    struct Case {
        const char* note;
        double hz;
        double midi;
    };
    // At 48000 Hz the periods are about 218.18, 145.62 and 122.45 samples, none of them a whole
    // number of lags.
    for (const Case& c : {Case{"A3", 220.0, 57.0}, Case{"E4", 329.63, 64.0}, Case{"G4", 392.0, 67.0}}) {
        SCOPED_TRACE(c.note);
        const std::string wav = std::string(c.note) + ".wav";
        // The quotes keep a path with blanks in one piece. The final 10 of the synth arguments is
        // the pulse width in percent of the period.
        const std::string sox = "sox -n -r 48000 -c 1 -b 32 -e floating-point '" + (dir / wav).string() + "' synth 1.5 square " +
                                std::to_string(c.hz) + " 0 0 10 vol 0.5";
        // Needs sox on the path; a missing or failing sox gives a nonzero status and ends the test
        // here with the command shown.
        ASSERT_EQ(std::system(sox.c_str()), 0) << sox;
        auto run = run_orvo({"analyze-pitch", wav, c.note}, dir.path);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.out.find(" 0 octave-ambiguous, 1 candidate notes;"), std::string::npos) << run.out;
        const auto notes = split(read_text(dir / c.note / "notes.csv"), '\n');
        ASSERT_EQ(notes.size(), 3u);  // header, the note, nothing after the last line feed
        // Field 5 of a note row is pitch_midi; 0.1 is a tenth of a semitone.
        EXPECT_NEAR(std::stod(split(notes[1], ',')[5]), c.midi, 0.1) << notes[1];
        const auto lines = split(read_text(dir / c.note / "pitch.csv"), '\n');
        for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
            const auto fields = split(lines[i], ',');
            // Field 5 of a pitch row is the periodicity, not the note's pitch as in the other
            // table.
            if (std::stod(fields[5]) == 0.0) continue;  // not analysed
            EXPECT_EQ(fields[7], "1") << lines[i];
            // EXPECT_EQ doesn't leave the loop, and an unvoiced row has an empty midi field, on
            // which stod would throw.
            if (fields[7] == "1") {
                EXPECT_NEAR(std::stod(fields[4]), c.midi, 0.1) << lines[i];
            }
        }
    }
}
