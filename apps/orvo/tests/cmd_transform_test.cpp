#include "cli_support.hpp"
#include "orvo/commands.hpp"

#include "graph/wav_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

using orvo::test::run_orvo;
using orvo::test::TempDir;

namespace {

std::filesystem::path write_tone(const TempDir& dir, const char* name, std::uint16_t channels) {
    auto path = dir / name;
    auto w = daw::graph::WavWriter::create(path, ".tmp-", channels, 48000, daw::graph::RenderFormat::Float32);
    std::vector<float> s(24000 * channels);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * double(i / channels) / 48000.0));
    EXPECT_TRUE(w->write_interleaved(s.data(), 24000));
    EXPECT_TRUE(w->finish());
    return path;
}

}  // namespace

TEST(TransformCommand, WritesANewMonoFloatFile) {
    TempDir dir;
    write_tone(dir, "in.wav", 1);
    auto run = run_orvo({"transform", "in.wav", "out.WAV", "--stretch", "2", "--semitones", "-3.5"}, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Transformed out.WAV: mono float32, 48000 frames at 48000 Hz; stretch 2, semitones -3.5, "
                            "Spectral; peak 0.",
                            0),
              0u)
        << run.out;
    std::ifstream in(dir / "out.WAV", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.size(), 68u + 48000u * 4u);

    auto plain = run_orvo({"transform", "in.wav", "plain.wav", "--algorithm", "voice", "--sample-rate", "+44100"},
                          dir.path);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_NE(plain.out.find("at 44100 Hz; stretch 1, semitones 0, Voice; peak "), std::string::npos) << plain.out;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 3) << "no temporary file remains";
}

TEST(TransformCommand, RefusalsInOrder) {
    TempDir dir;
    write_tone(dir, "in.wav", 1);
    write_tone(dir, "stereo.wav", 2);
    const std::string usage(orvo::usage_text());
    const std::string range = "time ratio must be 0.5..=2 and semitones -12..=12, both finite";
    struct Case { std::vector<std::string> args; std::string error; };
    for (const Case& c : std::vector<Case>{
             {{"transform", "in.wav"}, usage},
             {{"transform", "in.wav", "o.wav", "--stretch"}, "transform options need a flag and value"},
             {{"transform", "in.wav", "o.wav", "--speed", "2"}, "unknown transform option"},
             {{"transform", "in.wav", "o.wav", "--stretch", "1", "--stretch", "1"}, "duplicate transform option"},
             {{"transform", "in.wav", "o.wav", "--stretch", "\xff"}, "transform values must be valid text"},
             {{"transform", "in.wav", "o.wav", "--stretch", "x"}, "invalid float literal"},
             {{"transform", "in.wav", "o.wav", "--sample-rate", "-8000"}, "invalid digit found in string"},
             {{"transform", "in.wav", "o.wav", "--algorithm", "Voice"}, "algorithm must be spectral or voice"},
             {{"transform", "in.wav", "o.wav", "--stretch", "3", "--sample-rate", "1"}, range},
             {{"transform", "in.wav", "o.wav", "--semitones", "nan"}, range},
             {{"transform", "in.wav", "o.wav", "--sample-rate", "400000"}, "sample rate must be 8000..=384000 Hz"},
             {{"transform", "in.wav", "o.wave"}, "transform output must be .wav"},
             {{"transform", "in.wav", ".wav"}, "transform output must be .wav"},
             {{"transform", "missing.wav", "in.wav"}, "destination already exists; choose another output filename"},
             {{"transform", "stereo.wav", "o.wav"}, "time/pitch processing currently accepts mono audio only"},
         }) {
        auto run = run_orvo(c.args, dir.path);
        EXPECT_EQ(run.exit_code, 1) << c.error;
        EXPECT_EQ(run.err, "Error: " + c.error + "\n");
    }
    // The edges of the ranges are accepted.
    EXPECT_EQ(run_orvo({"transform", "in.wav", "a.wav", "--stretch", "0.5", "--semitones", "12"}, dir.path).exit_code, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "o.wav"));
}
