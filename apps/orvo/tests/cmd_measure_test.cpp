#include "cli_support.hpp"
#include "orvo/commands.hpp"

#include "graph/wav_writer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <numbers>

using orvo::test::run_orvo;
using orvo::test::TempDir;

namespace {

// A 1 kHz sine at half scale, mono, 44.1 kHz, three seconds.
std::filesystem::path write_sine(const TempDir& dir) {
    auto path = dir / "sine.wav";
    auto w = daw::graph::WavWriter::create(path, ".tmp-", 1, 44100, daw::graph::RenderFormat::Float32);
    std::vector<float> s(44100 * 3);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * double(i) / 44100.0));
    EXPECT_TRUE(w->write_interleaved(s.data(), s.size()));
    EXPECT_TRUE(w->finish());
    return path;
}

}  // namespace

TEST(MeasureCommand, MeasuresAMonoFileAtItsOwnRate) {
    TempDir dir;
    auto path = write_sine(dir);
    auto run = run_orvo({"measure", path.string(), "--end", "2"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["sample_rate"], 44100);
    EXPECT_EQ(json["seconds"], 2.0);
    EXPECT_EQ(json["rms_left_db"], json["rms_right_db"]);
    EXPECT_NEAR(json["integrated_lufs"].get<double>(), -6.02, 0.1);
    EXPECT_EQ(run.out.substr(0, 4), "{\n  ");
}

TEST(MeasureCommand, ArgumentErrors) {
    TempDir dir;
    auto path = write_sine(dir).string();
    const std::string usage(orvo::usage_text());
    struct Case { std::vector<std::string> args; std::string error; };
    for (const Case& c : std::vector<Case>{
             {{"measure", path, "--start"}, "--start expects a value"},
             {{"measure", path, "--track", "x"}, "invalid digit found in string"},
             {{"measure", path, "--end", "x"}, "invalid float literal"},
             {{"measure", path, "--shift", "1"}, "--track and --reference need a project"},
             {{"measure", path, "other.wav"}, usage},
             {{"measure"}, usage},
             {{"measure", path, "--start", "5"}, path + " has nothing in that range"},
             {{"measure", path, "--start", "-1"}, path + " has nothing in that range"},
             {{"measure", "\xff"}, "arguments must be valid text"},
         }) {
        auto run = run_orvo(c.args);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "Error: " + c.error + "\n");
        EXPECT_EQ(run.out, "");
    }
}
