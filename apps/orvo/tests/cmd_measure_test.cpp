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

TEST(MeasureCommand, MeasuresAProjectAndOneOfItsTracks) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"demo", "p.orvo"}, dir.path).exit_code, 0);
    write_sine(dir);
    auto imported = run_orvo({"import", "p.orvo", "sine.wav"}, dir.path);
    ASSERT_EQ(imported.exit_code, 0) << imported.err;

    // The demo's three tracks hold nothing, so the mix is the imported track (4) alone.
    auto mix = run_orvo({"measure", "p.orvo"}, dir.path);
    ASSERT_EQ(mix.exit_code, 0) << mix.err;
    auto json = nlohmann::json::parse(mix.out);
    EXPECT_EQ(json["sample_rate"], 48000);
    EXPECT_NEAR(json["seconds"].get<double>(), 3.0, 1e-9);
    // A mono source in the centre plays 3 dB down on each side.
    EXPECT_NEAR(json["integrated_lufs"].get<double>(), -9.02, 0.2);
    EXPECT_EQ(mix.out.substr(0, 4), "{\n  ");
    EXPECT_EQ(mix.out.back(), '\n');

    std::filesystem::copy_file(dir / "p.orvo", dir / "Q.ORVO");
    auto capitals = run_orvo({"measure", "Q.ORVO"}, dir.path);
    ASSERT_EQ(capitals.exit_code, 0) << capitals.err;
    EXPECT_EQ(capitals.out, mix.out);

    auto track = run_orvo({"measure", "p.orvo", "--track", "4", "--start", "1", "--end", "2"}, dir.path);
    ASSERT_EQ(track.exit_code, 0) << track.err;
    auto track_json = nlohmann::json::parse(track.out);
    EXPECT_NEAR(track_json["seconds"].get<double>(), 1.0, 1e-9);
    EXPECT_NEAR(track_json["integrated_lufs"].get<double>(), json["integrated_lufs"].get<double>(), 0.1);

    auto silent = run_orvo({"measure", "p.orvo", "--track", "1"}, dir.path);
    ASSERT_EQ(silent.exit_code, 0) << silent.err;
    EXPECT_TRUE(nlohmann::json::parse(silent.out)["integrated_lufs"].is_null());

    struct Case { std::vector<std::string> args; std::string error; };
    for (const Case& c : std::vector<Case>{
             {{"measure", "p.orvo", "--track", "9"}, "track 9 not found"},
             {{"measure", "p.orvo", "--start", "2", "--end", "1"},
              "a render range needs 0 <= start < end and pre-roll and tail from 0 s"},
             {{"measure", "p.orvo", "--reference", "sine.wav"}, "comparing with a reference is not available yet"},
             {{"measure", "p.orvo", "other.orvo"}, std::string(orvo::usage_text())},
             {{"measure", "song.cpr"}, "song.cpr: No such file or directory"},
         }) {
        auto run = run_orvo(c.args, dir.path);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "Error: " + c.error + "\n");
        EXPECT_EQ(run.out, "");
    }
}
