#include "cli_support.hpp"
#include "orvo/commands.hpp"

#include "graph/wav_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <fstream>
#include <string>
#include <vector>

using orvo::test::run_orvo;
using orvo::test::TempDir;

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A project in `dir` with one track playing a stereo float WAV of the given left and right
// samples from frame 0 (48000 Hz, the project's rate).
void project_with_clip(const TempDir& dir, const std::vector<float>& left, const std::vector<float>& right) {
    ASSERT_EQ(run_orvo({"new", "p.orvo"}, dir.path).exit_code, 0);
    auto w = daw::graph::WavWriter::create(dir / "clip.wav", ".tmp-", 2, 48000, daw::graph::RenderFormat::Float32);
    ASSERT_TRUE(w);
    const float* channels[2] = {left.data(), right.data()};
    ASSERT_TRUE(w->write_planar(channels, left.size()));
    ASSERT_TRUE(w->finish());
    auto run = run_orvo({"import", "p.orvo", "clip.wav"}, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
}

std::vector<std::string> folder_names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RenderCommand, RendersTheMixAsFloatByDefault) {
    TempDir dir;
    std::vector<float> left(4800, 0.5f), right(4800, -0.25f);
    project_with_clip(dir, left, right);
    auto run = run_orvo({"render", "p.orvo", "mix.wav"}, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out,
              "Rendered mix.wav: 4800 frames at 48000 Hz (Float32); peaks L=0.500000, R=0.250000; clipped samples: 0\n");
    const std::string bytes = read_all(dir / "mix.wav");
    ASSERT_EQ(bytes.size(), 68u + 4800u * 8u);
    float first[2];
    std::memcpy(first, bytes.data() + 68, 8);
    EXPECT_EQ(first[0], 0.5f);
    EXPECT_EQ(first[1], -0.25f);
    EXPECT_EQ(folder_names(dir.path), (std::vector<std::string>{"clip.wav", "mix.wav", "p.orvo"}));

    // An existing destination is refused and left as it was.
    auto again = run_orvo({"render", "p.orvo", "mix.wav", "--format", "pcm16"}, dir.path);
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.err, "Error: mix.wav: destination already exists; choose another output filename (it is left as it is)\n");
    EXPECT_EQ(read_all(dir / "mix.wav"), bytes);

    // Start 0 with a pre-roll of 2 s: rendering starts at frame 0 and so does the file.
    auto pre = run_orvo({"render", "p.orvo", "pre.wav", "--pre-roll", "2"}, dir.path);
    ASSERT_EQ(pre.exit_code, 0) << pre.err;
    EXPECT_EQ(read_all(dir / "pre.wav"), bytes);

    // A range past the project's end renders the silence there.
    auto tail = run_orvo({"render", "p.orvo", "tail.wav", "0.5", "--start", "0.05"}, dir.path);
    ASSERT_EQ(tail.exit_code, 0) << tail.err;
    EXPECT_EQ(tail.out,
              "Rendered tail.wav: 24000 frames at 48000 Hz (Float32); peaks L=0.500000, R=0.250000; clipped samples: 0\n");
    const std::string tail_bytes = read_all(dir / "tail.wav");
    float after_end[2];
    std::memcpy(after_end, tail_bytes.data() + 68 + 8 * 2400, 8);
    EXPECT_EQ(after_end[0], 0.0f);
}

// A short stretch of a long source at another rate is decoded over that stretch only, and sounds
// exactly as it does in the render of the whole project.
TEST(RenderCommand, AStretchOfALongSourceSoundsAsInTheWholeRender) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"new", "p.orvo"}, dir.path).exit_code, 0);
    const std::size_t frames = 20 * 44100;
    std::vector<float> left(frames), right(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        left[i] = static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * (200.0 + 20.0 * t) * t));
        right[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 331.0 * t));
    }
    auto w = daw::graph::WavWriter::create(dir / "long.wav", ".tmp-", 2, 44100, daw::graph::RenderFormat::Float32);
    ASSERT_TRUE(w);
    const float* channels[2] = {left.data(), right.data()};
    ASSERT_TRUE(w->write_planar(channels, frames));
    ASSERT_TRUE(w->finish());
    ASSERT_EQ(run_orvo({"import", "p.orvo", "long.wav"}, dir.path).exit_code, 0);

    auto whole = run_orvo({"render", "p.orvo", "whole.wav"}, dir.path);
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    auto part = run_orvo({"render", "p.orvo", "part.wav", "1", "--start", "12.5", "--pre-roll", "0.5"}, dir.path);
    ASSERT_EQ(part.exit_code, 0) << part.err;
    const std::string all = read_all(dir / "whole.wav"), stretch = read_all(dir / "part.wav");
    ASSERT_EQ(stretch.size(), 68u + 48000u * 8u);
    ASSERT_GE(all.size(), 68u + 13u * 48000u * 8u);
    EXPECT_TRUE(stretch.compare(68, std::string::npos, all, 68 + 600000 * 8, 48000 * 8) == 0);
}

TEST(RenderCommand, IntegerFormatsCountClippedSamples) {
    TempDir dir;
    std::vector<float> left = {1.5f, -1.0f, 1.0f, 0.5f}, right = {0.0f, 2.0f, -1.0f, 0.0f};
    project_with_clip(dir, left, right);
    auto run = run_orvo({"render", "p.orvo", "mix.wav", "--format", "pcm16"}, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out,
              "Rendered mix.wav: 4 frames at 48000 Hz (Pcm16); peaks L=1.500000, R=2.000000; clipped samples: 2\n");
    EXPECT_EQ(run.err, "Warning: 2 samples clipped (over full scale), the first at 0.000 s: lower the level or export "
                       "32-bit float\n");
    const std::string bytes = read_all(dir / "mix.wav");
    ASSERT_EQ(bytes.size(), 44u + 16u);
    std::int16_t s[8];
    std::memcpy(s, bytes.data() + 44, 16);
    EXPECT_EQ(s[0], 32767);
    EXPECT_EQ(s[2], -32768);
    EXPECT_EQ(s[3], 32767);
    EXPECT_EQ(s[4], 32767);
    EXPECT_EQ(s[6], 16384);

    auto p24 = run_orvo({"render", "p.orvo", "mix24.wav", "--format", "pcm24"}, dir.path);
    ASSERT_EQ(p24.exit_code, 0) << p24.err;
    const std::string b24 = read_all(dir / "mix24.wav");
    ASSERT_EQ(b24.size(), 68u + 24u);
    auto sample24 = [&](std::size_t index) {
        const auto* p = reinterpret_cast<const unsigned char*>(b24.data() + 68 + 3 * index);
        std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
        return v >= (1 << 23) ? v - (1 << 24) : v;
    };
    EXPECT_EQ(sample24(2), -8388608);
    EXPECT_EQ(sample24(4), 8388607);
}

TEST(RenderCommand, RangeErrors) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"new", "empty.orvo"}, dir.path).exit_code, 0);
    auto empty = run_orvo({"render", "empty.orvo", "x.wav"}, dir.path);
    EXPECT_EQ(empty.err, "Error: export duration must contain at least one frame; the project may be empty\n");
    auto tiny = run_orvo({"render", "empty.orvo", "x.wav", "0.00001"}, dir.path);
    EXPECT_EQ(tiny.err, "Error: duration cannot be represented in audio frames\n");
    // 536870896 frames at 48000 Hz is one frame above the float32 limit: refused before any file.
    auto large = run_orvo({"render", "empty.orvo", "x.wav", "11184.81033333"}, dir.path);
    EXPECT_EQ(large.err, "Error: export exceeds the RIFF WAV 4 GiB size limit; choose a shorter duration\n");
    EXPECT_EQ(folder_names(dir.path), std::vector<std::string>{"empty.orvo"});
}

// A project file written by hand (or by an older build) may hold a clip the timeline cannot;
// the refusal names it as the user does, by its name and its track's.
TEST(RenderCommand, AClipPastTheTimelineIsNamedInTheRefusal) {
    TempDir dir;
    std::vector<float> left(4800, 0.5f), right(4800, -0.25f);
    project_with_clip(dir, left, right);
    std::string text = read_all(dir / "p.orvo");
    const std::string at = "timeline_start_sec: 0.0";
    const auto found = text.find(at);
    ASSERT_NE(found, std::string::npos) << text;
    text.replace(found, at.size(), "timeline_start_sec: 1e18");
    std::ofstream(dir / "p.orvo", std::ios::binary | std::ios::trunc) << text;
    auto run = run_orvo({"render", "p.orvo", "mix.wav"}, dir.path);
    EXPECT_NE(run.exit_code, 0);
    EXPECT_EQ(run.err, "Error: clip \"clip\" on track \"clip\" time cannot be represented in audio frames\n");
    EXPECT_EQ(run.err.find("Id("), std::string::npos);
}

TEST(RenderCommand, ArgumentErrorsComeBeforeTheProjectIsOpened) {
    TempDir dir;
    struct Case {
        std::vector<std::string> options;
        std::string error;
    };
    const std::string usage = "\n" + orvo::command_usage("render");
    const std::vector<Case> cases = {
        {{"--start", "-1"}, "--start expects seconds from 0"},
        {{"--start", "inf"}, "--start expects seconds from 0"},
        {{"--start", "1:30"}, "--start '1:30' is not a number: invalid float literal; give seconds alone: 1:30 is 90"},
        {{"--pre-roll"}, "--pre-roll expects seconds from 0"},
        {{"--pre-roll", "soon"}, "--pre-roll 'soon' is not a number: invalid float literal"},
        {{"--format", "wav"}, "--format expects float32, pcm24 or pcm16, not 'wav'"},
        {{"--format"}, "--format expects float32, pcm24 or pcm16"},
        {{"--format", "pcm16", "--format", "pcm16"}, "--format was specified more than once"},
        {{"--format", "pcm16", "--format"}, "--format was specified more than once"},
        {{"--formt", "pcm24"}, "orvo render: unknown option '--formt'; did you mean '--format'?" + usage},
        {{"--help"}, "orvo render: unknown option '--help'" + usage},
        {{"1", "2"}, "orvo render: unexpected extra render argument '2'; give one length only" + usage},
        {{"1", "x"}, "orvo render: unexpected extra render argument 'x'; give one length only" + usage},
        {{"x"}, "expected a duration in seconds or --format: [seconds] 'x' is not a number: invalid float literal"},
        {{"10s"}, "expected a duration in seconds or --format: [seconds] '10s' is not a number: invalid float literal; give the number alone, without its unit"},
        {{"1,5"}, "expected a duration in seconds or --format: [seconds] '1,5' is not a number: invalid float literal; decimals take a point: 1.5"},
        {{"0"}, "duration must be finite and positive"},
        {{"-1"}, "duration must be finite and positive"},
        {{"inf"}, "duration must be finite and positive"},
        {{"nan"}, "duration must be finite and positive"},
        {{"\xff"}, "render option must be valid text"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", "missing.orvo", "out.wav"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto run = run_orvo(args, dir.path);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "Error: " + c.error + "\n") << c.options.front();
        EXPECT_EQ(run.out, "");
    }
    // -0 is not below 0, and a later --start replaces an earlier one: the project is opened.
    auto run = run_orvo({"render", "missing.orvo", "out.wav", "--start", "5", "--start", "-0"}, dir.path);
    EXPECT_EQ(run.err, "Error: missing.orvo: No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
}

TEST(RenderCommand, NeedsAProjectAndAWavOutput) {
    auto run = run_orvo({"render", "only.orvo"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Error: orvo render: missing <output.wav>\n" + orvo::command_usage("render") + "\n");
    // A WAV file under another format's name would mislead whatever opens it.
    TempDir dir;
    for (const char* name : {"mix.mp3", "mix.FLAC", "mix.m4a"}) {
        auto other = run_orvo({"render", "missing.orvo", name}, dir.path);
        EXPECT_EQ(other.err, "Error: " + std::string(name) + ": render writes WAV only; give the output a .wav name\n");
    }
    EXPECT_EQ(folder_names(dir.path), std::vector<std::string>{});
}

}  // namespace
