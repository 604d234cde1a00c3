/*
 * Runs the transform command on WAV files made on the spot and checks its report, its output file
 * and the exact wording of its refusals. One test compares the written samples with those obtained
 * by calling the import and time/pitch functions directly, so the command and the library must
 * agree bit for bit. Another goes just past the frame limit. Input files have to be finished
 * before the command runs, and every successful run needs a fresh output name because existing
 * files are refused.
 */
#include "cli_support.hpp"
#include "orvo/commands.hpp"

#include "dsp/time_pitch.hpp"
#include "dsp/voice.hpp"
#include "graph/audio_cache.hpp"
#include "graph/audio_import.hpp"
#include "graph/wav_writer.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

using orvo::test::run_orvo;
using orvo::test::TempDir;

namespace {

// Writes half a second (24000 frames at 48000 Hz) of a 440 Hz tone at half of full scale, the same
// in every channel. It checks with EXPECT because the ASSERT macros need a function that returns
// void.
std::filesystem::path write_tone(const TempDir& dir, const char* name, std::uint16_t channels) {
    auto path = dir / name;
    auto w = daw::graph::WavWriter::create(path, ".tmp-", channels, 48000, daw::graph::RenderFormat::Float32);
    std::vector<float> s(24000 * channels);
    // The samples are interleaved, and the whole-number division i / channels turns a sample index
    // into its frame: in stereo, samples 4 and 5 both belong to frame 2 and get the same value.
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * double(i / channels) / 48000.0));
    // The count is in frames, not samples. A stereo buffer holds 48000 floats here but still 24000
    // frames.
    EXPECT_TRUE(w->write_interleaved(s.data(), 24000));
    EXPECT_TRUE(w->finish());
    return path;
}

}  // namespace

// Stretch 2 turns 24000 frames into 48000, and the pitch shift leaves that length alone. The
// capital letters in out.WAV check that the extension is accepted in either case.
TEST(TransformCommand, WritesANewMonoFloatFile) {
    TempDir dir;
    write_tone(dir, "in.wav", 1);
    auto run = run_orvo({"transform", "in.wav", "out.WAV", "--stretch", "2", "--semitones", "-3.5"}, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Searching backwards from position 0 can match at the very start and nowhere else, so this is
    // a prefix test. It stops after "peak 0." to leave the remaining digits of the peak open.
    EXPECT_EQ(run.out.rfind("Transformed out.WAV: mono float32, 48000 frames at 48000 Hz; stretch 2, semitones -3.5, "
                            "Spectral; peak 0.",
                            0),
              0u)
        << run.out;
    std::ifstream in(dir / "out.WAV", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Mono float takes 4 bytes a frame, so the file is 192000 bytes of samples plus 68 bytes of
    // header, 192068 in all.
    EXPECT_EQ(bytes.size(), 68u + 48000u * 4u);

    // With no stretch or semitones given, the report must show the defaults 1 and 0. A leading
    // plus sign on the sample rate is accepted.
    auto plain = run_orvo({"transform", "in.wav", "plain.wav", "--algorithm", "voice", "--sample-rate", "+44100"},
                          dir.path);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_NE(plain.out.find("at 44100 Hz; stretch 1, semitones 0, Voice; peak "), std::string::npos) << plain.out;
    // The three entries are in.wav, out.WAV and plain.wav; a leftover temporary would make it
    // four.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 3) << "no temporary file remains";
}

// Several cases are wrong in two ways, and the message shows which check comes first. Stretch 3
// with sample rate 1 reports the stretch range, and a missing input with an existing output
// reports the output.
TEST(TransformCommand, RefusalsInOrder) {
    TempDir dir;
    write_tone(dir, "in.wav", 1);
    write_tone(dir, "stereo.wav", 2);
    // Mistakes in the form of the command line end with the usage text, while bad values and bad
    // files get their message alone.
    const std::string usage(orvo::command_usage("transform"));
    const std::string range = "time ratio must be 0.5..=2 and semitones -12..=12, both finite";
    struct Case { std::vector<std::string> args; std::string error; };
    // The value "nan" parses as a number and is caught by the range check instead, which is why
    // that message says both must be finite. A repeated option is refused even when both values
    // are equal.
    for (const Case& c : std::vector<Case>{
             {{"transform", "in.wav"}, "orvo transform: missing <output.wav>\n" + usage},
             {{"transform", "in.wav", "o.wav", "--stretch"}, "orvo transform: transform options need a flag and value: '--stretch' has no value\n" + usage},
             {{"transform", "in.wav", "o.wav", "--speed", "2"}, "orvo transform: unknown transform option '--speed'\n" + usage},
             {{"transform", "in.wav", "o.wav", "--strech", "2"},
              "orvo transform: unknown transform option '--strech'; did you mean '--stretch'?\n" + usage},
             {{"transform", "in.wav", "o.wav", "1.25"}, "orvo transform: unexpected argument '1.25'\n" + usage},
             {{"transform", "--stretch", "1.25", "in.wav", "o.wav"},
              "orvo transform: '--stretch' stands before <audio-file> <output.wav>; give those first, then the options\n" +
                  usage},
             {{"transform", "in.wav", "o.wav", "--stretch", "1", "--stretch", "1"}, "duplicate transform option: --stretch was specified more than once"},
             {{"transform", "in.wav", "o.wav", "--stretch", "1,25"},
              "--stretch '1,25' is not a number: invalid float literal; decimals take a point: 1.25"},
             {{"transform", "in.wav", "o.wav", "--semitones", "-2st"},
              "--semitones '-2st' is not a number: invalid float literal; give the number alone, without its unit"},
             {{"transform", "in.wav", "o.wav", "--stretch", "\xff"}, "transform values must be valid text"},
             {{"transform", "in.wav", "o.wav", "--stretch", "x"}, "--stretch 'x' is not a number: invalid float literal"},
             {{"transform", "in.wav", "o.wav", "--sample-rate", "-8000"},
              "--sample-rate '-8000': invalid digit found in string; it must be a whole number from 0"},
             {{"transform", "in.wav", "o.wav", "--algorithm", "Voice"}, "algorithm must be spectral or voice, not 'Voice'"},
             {{"transform", "in.wav", "o.wav", "--stretch", "3", "--sample-rate", "1"}, range},
             {{"transform", "in.wav", "o.wav", "--semitones", "nan"}, range},
             {{"transform", "in.wav", "o.wav", "--sample-rate", "400000"}, "sample rate must be 8000..=384000 Hz, not 400000"},
             {{"transform", "in.wav", "o.wave"}, "o.wave: transform output must be .wav"},
             {{"transform", "in.wav", ".wav"}, ".wav: transform output must be .wav"},
             {{"transform", "missing.wav", "in.wav"}, "in.wav: destination already exists; choose another output filename (it is left as it is)"},
             {{"transform", "stereo.wav", "o.wav"},
              "stereo.wav: time/pitch processing currently accepts mono audio only (2 channels); make a mono copy first (its left channel: "
              "sox in.wav mono.wav remix 1)"},
         }) {
        auto run = run_orvo(c.args, dir.path);
        EXPECT_EQ(run.exit_code, 1) << c.error;
        // The whole error output is compared, so any extra line or changed word fails the case.
        EXPECT_EQ(run.err, "Error: " + c.error + "\n");
    }
    // The edges of the ranges are accepted.
    EXPECT_EQ(run_orvo({"transform", "in.wav", "a.wav", "--stretch", "0.5", "--semitones", "12"}, dir.path).exit_code, 0);
    // The accepted run above writes a.wav, so an o.wav here could come only from a refused run.
    EXPECT_FALSE(std::filesystem::exists(dir / "o.wav"));
}

// Covers an unchanged sample rate, a higher one and a lower one, with both algorithms, because the
// command must give the same samples as importing the whole recording and transforming it in
// memory.
TEST(TransformCommand, StreamsTheSamplesTransformingTheImportedRecordingGives) {
    TempDir dir;
    const auto in = dir / "in44.wav";
    {
        auto w = daw::graph::WavWriter::create(in, ".tmp-", 1, 44100, daw::graph::RenderFormat::Float32);
        // At 100003 frames, about 2.3 s, the length is odd, so the last block is a partial one for
        // any even block size.
        std::vector<float> s(100003);
        // A steady tone with a burst of 100 uneven samples every 7000 gives the transform sharp
        // onsets as well as a smooth wave. The sum stays below 0.7, and the pattern is the same on
        // every run.
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = 0.4f * static_cast<float>(std::sin(2 * std::numbers::pi * 330.0 * double(i) / 44100.0)) +
                   (i % 7000 < 100 ? 0.3f * static_cast<float>((i * 7919) % 101) / 101.0f : 0.0f);
        ASSERT_TRUE(w->write_interleaved(s.data(), s.size()));
        ASSERT_TRUE(w->finish());
    }
    struct Case { std::uint32_t rate; double stretch, semitones; std::string algorithm; };
    for (const Case& c : std::vector<Case>{{44100, 1.0, 0.0, "spectral"},
                                           {44100, 0.7, 0.0, "spectral"},
                                           {48000, 1.3, 2.0, "spectral"},
                                           {22050, 2.0, -5.0, "spectral"},
                                           {44100, 0.8, 3.0, "voice"},
                                           {22050, 1.2, -2.0, "voice"}}) {
        const std::string name = fmt::format("out{}-{}-{}-{}.wav", c.rate, c.stretch, c.semitones, c.algorithm);
        // The format "{}" prints a double in the shortest form that reads back as the same value,
        // so the command works with exactly the numbers passed to the library below.
        auto run = run_orvo({"transform", "in44.wav", name, "--stretch", fmt::format("{}", c.stretch), "--semitones",
                             fmt::format("{}", c.semitones), "--sample-rate", std::to_string(c.rate), "--algorithm",
                             c.algorithm},
                            dir.path);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        daw::graph::AudioCache cache = daw::graph::open_audio_cache();
        // The import already converts to the requested rate, so the stretch works on resampled
        // audio, in the same order as the command must.
        const auto source = daw::graph::import_one_file(cache, 1, in, c.rate);
        const auto want = daw::dsp::time_pitch_with_algorithm(
            source.value().audio->channels.at(0), c.rate, {c.stretch, c.semitones, 16777216},
            c.algorithm == "voice" ? daw::model::ClipAlgorithm::Voice : daw::model::ClipAlgorithm::Spectral);
        // The output was written at this rate, so reading it back needs no conversion that could
        // alter the samples.
        const auto got = daw::graph::import_one_file(cache, 2, dir / name, c.rate);
        // Exact equality, without tolerance, covers the length and every sample.
        EXPECT_EQ(got.value().audio->channels.at(0), want.value()) << name;
    }
}

// Past the frame limit the refusal says what the limit is, at the rate asked for, and what to do;
// the output after the stretch counts, so a file under the limit can still be refused.
TEST(TransformCommand, PastTheFrameLimitNamesTheLimitAndWhatToDo) {
    TempDir dir;
    {
        // 105 blocks of 80000 frames make 8400000, well under the limit of 16777216. Stretched by
        // 2 they become 16800000, which is 22784 too many, so the refusal must come from the
        // output length. Writing in blocks keeps just ten seconds of silence in memory.
        auto w = daw::graph::WavWriter::create(dir / "long.wav", ".tmp-", 1, 8000, daw::graph::RenderFormat::Pcm16);
        const std::vector<float> silence(80000, 0.0f);
        for (int i = 0; i < 105; ++i) ASSERT_TRUE(w->write_interleaved(silence.data(), silence.size()));
        ASSERT_TRUE(w->finish());
    }
    auto run = run_orvo({"transform", "long.wav", "o.wav", "--stretch", "2", "--sample-rate", "8000"}, dir.path);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Error: input, output or intermediate audio exceeds the configured frame limit: transform takes at "
                       "most 16777216 frames (2^24, 34 min 57 s at 8000 Hz), the output after the stretch counted as well "
                       "as the input; cut the file into shorter pieces and transform each, or stretch less\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "o.wav"));
}
