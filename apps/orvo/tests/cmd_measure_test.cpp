#include "cli_support.hpp"
#include "orvo/commands.hpp"

#include "graph/wav_writer.hpp"
#include "testsupport/audio_fixture.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <numbers>
#include <regex>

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
    const std::string usage(orvo::command_usage("measure"));
    struct Case { std::vector<std::string> args; std::string error; };
    for (const Case& c : std::vector<Case>{
             {{"measure", path, "--start"}, "--start expects a value"},
             {{"measure", path, "--track", "x"}, "--track 'x' is not a number: invalid digit found in string"},
             {{"measure", path, "--end", "x"}, "--end 'x' is not a number: invalid float literal"},
             {{"measure", path, "--shift", "1"}, "--track and --reference need a project"},
             {{"measure", path, "other.wav"}, "orvo measure: one input only, not also 'other.wav'\n" + usage},
             {{"measure"}, "orvo measure: missing <audio|project>\n" + usage},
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
             {{"measure", "p.orvo", "--track", "9"},
              "track 9 not found; the project's tracks: 1 (Lead), 2 (Backing), 3 (Music), 4 (sine)"},
             {{"measure", "p.orvo", "--start", "2", "--end", "1"},
              "a render range needs 0 <= start < end and pre-roll and tail from 0 s"},
             {{"measure", "p.orvo", "other.orvo"},
              "orvo measure: one input only, not also 'other.orvo'\n" + orvo::command_usage("measure")},
             {{"measure", "song.cpr"}, "song.cpr: No such file or directory"},
         }) {
        auto run = run_orvo(c.args, dir.path);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "Error: " + c.error + "\n");
        EXPECT_EQ(run.out, "");
    }
}

namespace {

std::string shell_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// ffmpeg's EBU R128 summary of a file: integrated loudness and true peak.
std::pair<double, double> ffmpeg_loudness(const std::filesystem::path& file) {
    const std::string text = shell_output(fmt::format(
        "ffmpeg -hide_banner -nostats -nostdin -i '{}' -filter_complex ebur128=peak=true -f null - 2>&1", file.string()));
    const std::string summary = text.substr(std::min(text.rfind("Summary:"), text.size()));
    std::smatch i, peak;
    const bool found = std::regex_search(summary, i, std::regex(R"(I:\s+(-?[0-9.]+) LUFS)")) &&
                       std::regex_search(summary, peak, std::regex(R"(Peak:\s+(-?[0-9.]+) dBFS)"));
    EXPECT_TRUE(found) << text;
    if (!found) return {0.0, 0.0};
    return {std::stod(i[1]), std::stod(peak[1])};
}

}  // namespace

TEST(MeasureCommand, LoudnessAgreesWithFfmpegOnEbuSignals) {
    TempDir dir;
    struct Case { const char* name; const char* synth; };
    for (const Case& c : std::vector<Case>{
             {"ebu-1k.wav", "synth 20 sine 1000 gain -23"},  // the EBU R128 reference tone: -23 LUFS
             {"ebu-1k-33.wav", "synth 20 sine 1000 gain -33"},
             {"pink.wav", "synth 20 pinknoise gain -12 tremolo 0.37 60"},
         }) {
        const auto file = dir / c.name;
        // Repeatable noise: a random draw with a steep peak between two samples puts ffmpeg's four
        // points a sample up to 0.7 dB below the peak, which we read whole.
        ASSERT_EQ(std::system(fmt::format("sox -R -n -r 48000 -c 2 -e floating-point -b 32 '{}' {}", file.string(), c.synth)
                                  .c_str()),
                  0);
        auto run = run_orvo({"measure", file.string()});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const auto json = nlohmann::json::parse(run.out);
        const auto [integrated, peak] = ffmpeg_loudness(file);
        EXPECT_NEAR(json["integrated_lufs"].get<double>(), integrated, 0.1) << c.name;
        EXPECT_NEAR(json["true_peak_dbtp"].get<double>(), peak, 0.2) << c.name;
    }
}

TEST(MeasureCommand, ComparesAProjectWithADelayedQuieterReference) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"demo", "p.orvo"}, dir.path).exit_code, 0);
    daw::script::testing::write_noise_bursts(dir / "mix.wav", 12.0);
    ASSERT_EQ(run_orvo({"import", "p.orvo", "mix.wav"}, dir.path).exit_code, 0);
    ASSERT_EQ(std::system(fmt::format("sox '{}' -e floating-point -b 32 '{}' delay 0.5 0.5 gain -6",
                                      (dir / "mix.wav").string(), (dir / "ref.wav").string())
                              .c_str()),
              0);
    auto run = run_orvo({"measure", "p.orvo", "--reference", "ref.wav"}, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, 15), "{\n  \"ab_file\": ");
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["status"], "found");
    EXPECT_NEAR(json["shift"].get<double>(), 0.5, 1.0 / 48000);
    // The gain that matches the reference to the mix is what ffmpeg measures between the files.
    const double ffmpeg_gain = ffmpeg_loudness(dir / "mix.wav").first - ffmpeg_loudness(dir / "ref.wav").first;
    EXPECT_NEAR(json["gain_db"].get<double>(), 6.0, 0.02);
    EXPECT_NEAR(json["gain_db"].get<double>(), ffmpeg_gain, 0.15);
    EXPECT_NEAR(json["difference"]["integrated_lu"].get<double>(), 0.0, 0.01);
    EXPECT_NEAR(json["mix"]["integrated_lufs"].get<double>(), ffmpeg_loudness(dir / "mix.wav").first, 0.1);

    auto manual = run_orvo({"measure", "p.orvo", "--reference", "ref.wav", "--shift", "0.5"}, dir.path);
    ASSERT_EQ(manual.exit_code, 0) << manual.err;
    EXPECT_EQ(nlohmann::json::parse(manual.out)["status"], "manual");
    auto missing = run_orvo({"measure", "p.orvo", "--reference", "none.wav"}, dir.path);
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("none.wav"), std::string::npos) << missing.err;
}
