/*
 * Checks the JSON and the errors of the measure command on generated audio files and projects,
 * with ffmpeg as the independent judge of loudness and peaks. Signals come from the WAV writers
 * here, from a shared noise fixture or from sox. The ffmpeg helpers run a shell command, catch its
 * text and pick the figures out of the summary. Later tests cover surround layouts, comparison
 * with a reference and damaged FLAC frames, and these need the outside programs installed.
 */
#include "cli_support.hpp"
#include "orvo/commands.hpp"

#include "graph/wav_writer.hpp"
#include "testsupport/audio_fixture.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <numbers>
#include <regex>
#include <sstream>

using orvo::test::run_orvo;
using orvo::test::TempDir;

namespace {

// A 1 kHz sine at half scale, mono, 44.1 kHz, three seconds.
std::filesystem::path write_sine(const TempDir& dir) {
    auto path = dir / "sine.wav";
    auto w = daw::graph::WavWriter::create(path, ".tmp-", 1, 44100, daw::graph::RenderFormat::Float32);
    // One channel, so the number of samples is also the number of frames passed to the writer.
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
    // The range ends before the file does, so seconds must be 2.0 and not 3.
    auto run = run_orvo({"measure", path.string(), "--end", "2"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["sample_rate"], 44100);
    EXPECT_EQ(json["seconds"], 2.0);
    // A mono file is reported as two equal sides.
    EXPECT_EQ(json["rms_left_db"], json["rms_right_db"]);
    // Half scale is 20 * log10(0.5) = -6.02 dB, and a 1 kHz sine on two equal channels reads its
    // peak level in LUFS.
    EXPECT_NEAR(json["integrated_lufs"].get<double>(), -6.02, 0.1);
    EXPECT_EQ(run.out.substr(0, 4), "{\n  ");
}

TEST(MeasureCommand, ArgumentErrors) {
    TempDir dir;
    auto path = write_sine(dir).string();
    const std::string usage(orvo::command_usage("measure"));
    struct Case { std::vector<std::string> args; std::string error; };
    // The file lasts three seconds, so a start at 5 lies past its end. A lone 0xFF byte is not
    // valid UTF-8, which gets refused before any file is looked for.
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
    // Only the file is needed; the import below names it relative to the folder.
    write_sine(dir);
    auto imported = run_orvo({"import", "p.orvo", "sine.wav"}, dir.path);
    ASSERT_EQ(imported.exit_code, 0) << imported.err;

    // The demo's three tracks hold nothing, so the mix is the imported track (4) alone.
    auto mix = run_orvo({"measure", "p.orvo"}, dir.path);
    ASSERT_EQ(mix.exit_code, 0) << mix.err;
    auto json = nlohmann::json::parse(mix.out);
    // The project's rate counts here, not the 44100 Hz of the source.
    EXPECT_EQ(json["sample_rate"], 48000);
    EXPECT_NEAR(json["seconds"].get<double>(), 3.0, 1e-9);
    // A mono source in the centre plays 3 dB down on each side.
    EXPECT_NEAR(json["integrated_lufs"].get<double>(), -9.02, 0.2);
    EXPECT_EQ(mix.out.substr(0, 4), "{\n  ");
    EXPECT_EQ(mix.out.back(), '\n');

    // A copy under a capital extension has to be recognised as a project as well and give the same
    // output to the byte.
    std::filesystem::copy_file(dir / "p.orvo", dir / "Q.ORVO");
    auto capitals = run_orvo({"measure", "Q.ORVO"}, dir.path);
    ASSERT_EQ(capitals.exit_code, 0) << capitals.err;
    EXPECT_EQ(capitals.out, mix.out);

    // The tone is steady, so one second from its middle has the loudness of the whole, within 0.1.
    auto track = run_orvo({"measure", "p.orvo", "--track", "4", "--start", "1", "--end", "2"}, dir.path);
    ASSERT_EQ(track.exit_code, 0) << track.err;
    auto track_json = nlohmann::json::parse(track.out);
    EXPECT_NEAR(track_json["seconds"].get<double>(), 1.0, 1e-9);
    EXPECT_NEAR(track_json["integrated_lufs"].get<double>(), json["integrated_lufs"].get<double>(), 0.1);

    auto silent = run_orvo({"measure", "p.orvo", "--track", "1"}, dir.path);
    ASSERT_EQ(silent.exit_code, 0) << silent.err;
    // Silence has no finite loudness, and JSON has no way to write infinity, so the value is null
    // while the run still succeeds.
    EXPECT_TRUE(nlohmann::json::parse(silent.out)["integrated_lufs"].is_null());

    struct Case { std::vector<std::string> args; std::string error; };
    // A range that ends before it starts gets the renderer's wording here, unlike the message for
    // audio files.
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

// Returns what the command wrote to standard output, so a caller who wants the error stream must
// redirect it. If the pipe cannot be opened the result is empty, and the exit status is not passed
// on: callers have to judge the text itself.
std::string shell_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// ffmpeg's EBU R128 summary of a file: integrated loudness, sample peak and true peak (minus
// infinity for none). A mono file is taken as two channels alike, as we measure it.
struct FfmpegLoudness {
    // Loudness is in LUFS and both peaks in dBFS.
    double integrated = 0.0, sample_peak = 0.0, true_peak = 0.0;
};

// ffmpeg logs its summary to the error stream, hence the 2>&1 in the command. The last "Summary:"
// is taken, and the figures are cut from it by pattern.
FfmpegLoudness ffmpeg_summary(const std::filesystem::path& file, bool dual_mono = false) {
    const std::string text = shell_output(fmt::format(
        "ffmpeg -hide_banner -nostats -nostdin -i '{}' -filter_complex ebur128=peak=sample+true{} -f null - 2>&1",
        file.string(), dual_mono ? ":dualmono=true" : ""));
    // When the word is missing, rfind gives npos, and substr would throw for it. The min turns
    // that into an empty string, so the patterns fail and the full text is shown instead.
    const std::string summary = text.substr(std::min(text.rfind("Summary:"), text.size()));
    std::smatch i, sample, peak;
    // Both peaks carry the same "Peak:" label. Each search therefore starts at its own heading, or
    // the true peak would read the sample peak's line.
    const std::regex level(R"(Peak:\s+(-?[0-9.]+|-inf) dBFS)");
    const std::string after_sample = summary.substr(std::min(summary.find("Sample peak:"), summary.size()));
    const std::string after_true = summary.substr(std::min(summary.find("True peak:"), summary.size()));
    const bool found = std::regex_search(summary, i, std::regex(R"(I:\s+(-?[0-9.]+) LUFS)")) &&
                       std::regex_search(after_sample, sample, level) && std::regex_search(after_true, peak, level);
    EXPECT_TRUE(found) << text;
    // The function returns a value, so a fatal ASSERT cannot be used; a failure is recorded and
    // zeros are returned.
    if (!found) return {};
    const auto value = [](const std::string& v) { return v == "-inf" ? -INFINITY : std::stod(v); };
    return {std::stod(i[1]), value(sample[1]), value(peak[1])};
}

// Integrated loudness first, true peak second.
std::pair<double, double> ffmpeg_loudness(const std::filesystem::path& file) {
    const FfmpegLoudness f = ffmpeg_summary(file);
    return {f.integrated, f.true_peak};
}

// A float WAV of sines, one for each channel at its level (none for a level under -200 dBFS),
// with WAVE_FORMAT_EXTENSIBLE's speaker mask when `mask` is not 0, else as plain PCM of floats.
void write_layout_wav(const std::filesystem::path& path, std::uint32_t mask, const std::vector<double>& levels) {
    constexpr std::uint32_t rate = 48000;
    const auto channels = static_cast<std::uint16_t>(levels.size());
    // Eight seconds. With eight channels of 4-byte floats that is 12,288,000 bytes, far below what
    // the 32-bit size fields can hold.
    const std::size_t frames = 8 * rate;
    std::string data;
    data.reserve(frames * channels * 4);
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels; ++c) {
            // A level of -20 gives an amplitude of 0.1. An unused channel gets exact zeros, not a
            // very faint sine.
            const double a = levels[c] < -200.0 ? 0.0 : std::pow(10.0, levels[c] / 20.0);
            // Each channel has its own pitch, 220 Hz, 390 Hz, 560 Hz and so on, so no two carry
            // the same signal.
            const float v = static_cast<float>(a * std::sin(2.0 * std::numbers::pi * (220.0 + 170.0 * c) * i / rate));
            data.append(reinterpret_cast<const char*>(&v), 4);
        }
    std::string out;
    // WAV stores numbers with the low byte first; u32 builds on this by sending its lower half
    // before its upper.
    const auto u16 = [&](std::uint32_t v) { out.append({static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}); };
    const auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    // The extensible form adds 24 bytes to the plain 16: a 2-byte size and the 22 bytes it
    // announces.
    const std::uint32_t fmt_bytes = mask ? 40 : 16;
    out += "RIFF";
    // Counts everything after this field: 4 for "WAVE", 8 and the body for the format chunk, 8 and
    // the samples for the data chunk. It has to follow fmt_bytes, or readers would see a wrong
    // end.
    u32(4 + 8 + fmt_bytes + 8 + static_cast<std::uint32_t>(data.size()));
    out += "WAVEfmt ";
    u32(fmt_bytes);
    // 0xFFFE marks the extensible form, whose real sample type comes later in the sub-format; 3
    // says IEEE float directly.
    u16(mask ? 0xFFFE : 3);
    u16(channels);
    u32(rate);
    // Bytes a second: for six channels 48000 * 6 * 4 = 1,152,000. The next field is the size of
    // one frame, 24 in that case.
    u32(rate * channels * 4);
    u16(channels * 4);
    u16(32);
    if (mask) {
        // The size of what follows in this chunk: 2 bytes of valid bits, 4 of mask and 16 of
        // sub-format.
        u16(22);
        u16(32);
        u32(mask);
        u16(3);  // IEEE float, then the rest of the standard sub-format GUID
        // The length must be given, because the text starts with a zero byte and append would
        // otherwise stop there and add nothing.
        out.append("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    out += "data";
    u32(static_cast<std::uint32_t>(data.size()));
    std::ofstream(path, std::ios::binary) << out << data;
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
        // ffmpeg prints one decimal, so up to 0.05 of the tolerance goes to rounding. The peak
        // gets more room, as the two programs estimate values between samples in their own ways.
        EXPECT_NEAR(json["integrated_lufs"].get<double>(), integrated, 0.1) << c.name;
        EXPECT_NEAR(json["true_peak_dbtp"].get<double>(), peak, 0.2) << c.name;
    }
}

// Every channel counts, weighed by where it plays as the loudness standard has it (surrounds +1.5
// dB, the low-frequency channel in the peaks only), whatever the layout and however it is told:
// a speaker mask, the usual layout of a count of channels, or a FLAC file's own.
TEST(MeasureCommand, SurroundFilesAgreeWithFfmpegOnEveryChannel) {
    TempDir dir;
    // Lies under the -200 limit of write_layout_wav, so the channel is written as silence.
    constexpr double off = -400.0;
    struct Case {
        const char* name;
        std::uint32_t mask;  // 0: none
        std::vector<double> levels;
        bool flac;
    };
    // Levels stand in the file's channel order. Most rows give the channels different levels, so a
    // weight put on the wrong one shifts the result. With the LFE at -6 over a left at -33, the
    // peaks must follow the LFE while the loudness ignores it.
    const std::vector<Case> cases = {
        {"5.1 five at -23", 0x3F, {-23, -23, -23, off, -23, -23}, false},
        {"5.1 only the left surround", 0x3F, {off, off, off, off, -20, off}, false},
        {"5.1 LFE over a quiet left", 0x3F, {-33, off, off, -6, off, off}, false},
        {"5.1 side, no mask", 0, {-30, -25, -20, -10, -28, -26}, false},
        {"4.0", 0x107, {-24, -27, -18, -21}, false},
        {"5.0 side", 0x607, {-25, -26, -22, -19, -30}, false},
        {"quad", 0x33, {off, -31, -22, -19}, false},
        {"7.1", 0x63F, {-26, -27, -24, -12, -30, -29, -21, -23}, false},
        {"2.1, no mask", 0, {-20, -22, -8}, false},
        {"6.1, no mask", 0, {-28, -28, -25, -15, -20, -24, -26}, false},
        {"5.1 FLAC", 0x3F, {-21, -24, -27, -9, -19, -30}, true},
        {"7.1 FLAC", 0x63F, {-26, -27, -24, off, -30, -29, -21, -23}, true},
    };
    for (const Case& c : cases) {
        // Adds the layout's name to any failure below, which the checks do not print themselves.
        SCOPED_TRACE(c.name);
        auto file = dir / "layout.wav";
        write_layout_wav(file, c.mask, c.levels);
        if (c.flac) {
            const auto flac = dir / "layout.flac";
            // FLAC holds integers only, so the floats are converted; s32 asks for more depth than
            // 16 bits, which keeps the rounding small beside the tolerances.
            ASSERT_EQ(std::system(fmt::format("ffmpeg -hide_banner -loglevel error -nostdin -y -i '{}' -c:a flac "
                                              "-sample_fmt s32 '{}' >/dev/null 2>&1",
                                              file.string(), flac.string())
                                      .c_str()),
                      0);
            // From here both programs read the FLAC, not the WAV it came from.
            file = flac;
        }
        auto run = run_orvo({"measure", file.string()});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const auto json = nlohmann::json::parse(run.out);
        const FfmpegLoudness peer = ffmpeg_summary(file);
        EXPECT_EQ(json["channels"], c.levels.size());
        // -70 LUFS is the absolute gate of the standard, so a reading there means no block
        // counted; our output says null for that.
        if (peer.integrated <= -70.0) {
            EXPECT_TRUE(json["integrated_lufs"].is_null());
        } else {
            // Fatal on purpose, since reading a double out of a null value would throw.
            ASSERT_TRUE(json["integrated_lufs"].is_number()) << run.out;
            // ffmpeg rounds to 0.1, so its figure can be 0.05 off. That leaves 0.01 for a real
            // difference, far less than a missing 1.5 dB surround weight would cause in most
            // layouts.
            EXPECT_NEAR(json["integrated_lufs"].get<double>(), peer.integrated, 0.06);
        }
        EXPECT_NEAR(json["sample_peak_db"].get<double>(), peer.sample_peak, 0.06);
        EXPECT_NEAR(json["true_peak_dbtp"].get<double>(), peer.true_peak, 0.1);
    }
    // Mono is measured as two channels alike, as ffmpeg's dual mono is, and says no channel count.
    const auto mono = dir / "mono.wav";
    write_layout_wav(mono, 0, {-26});
    auto run = run_orvo({"measure", mono.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_FALSE(json.contains("channels"));
    // The second argument turns on ffmpeg's dual mono; without it a single channel reads about 3
    // LU lower.
    EXPECT_NEAR(json["integrated_lufs"].get<double>(), ffmpeg_summary(mono, true).integrated, 0.06);
}

TEST(MeasureCommand, ComparesAProjectWithADelayedQuieterReference) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"demo", "p.orvo"}, dir.path).exit_code, 0);
    // Irregular bursts give the search something to lock on to; a steady tone would match itself
    // at many shifts.
    daw::script::testing::write_noise_bursts(dir / "mix.wav", 12.0);
    ASSERT_EQ(run_orvo({"import", "p.orvo", "mix.wav"}, dir.path).exit_code, 0);
    // One delay is given for each of the two channels. Float output keeps the quieter copy from
    // being rounded to 16 bits.
    ASSERT_EQ(std::system(fmt::format("sox '{}' -e floating-point -b 32 '{}' delay 0.5 0.5 gain -6",
                                      (dir / "mix.wav").string(), (dir / "ref.wav").string())
                              .c_str()),
              0);
    auto run = run_orvo({"measure", "p.orvo", "--reference", "ref.wav"}, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The key order is part of what is checked: ab_file comes first.
    EXPECT_EQ(run.out.substr(0, 15), "{\n  \"ab_file\": ");
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["status"], "found");
    // The reference starts half a second late, which counts as a positive shift, and it must be
    // found to within one sample at 48000 Hz.
    EXPECT_NEAR(json["shift"].get<double>(), 0.5, 1.0 / 48000);
    // The gain that matches the reference to the mix is what ffmpeg measures between the files.
    const double ffmpeg_gain = ffmpeg_loudness(dir / "mix.wav").first - ffmpeg_loudness(dir / "ref.wav").first;
    // The reference is 6 dB quieter, so it needs +6 to match. This bound is tight because the
    // value is known from the sox command.
    EXPECT_NEAR(json["gain_db"].get<double>(), 6.0, 0.02);
    // Wider, because ffmpeg_gain is the difference of two rounded readings and can be 0.1 off from
    // rounding alone.
    EXPECT_NEAR(json["gain_db"].get<double>(), ffmpeg_gain, 0.15);
    // Near zero although the files differ by 6 dB, so the difference is taken after the gain has
    // been matched.
    EXPECT_NEAR(json["difference"]["integrated_lu"].get<double>(), 0.0, 0.01);
    EXPECT_NEAR(json["mix"]["integrated_lufs"].get<double>(), ffmpeg_loudness(dir / "mix.wav").first, 0.1);

    // The same shift given by hand is reported as manual instead of found.
    auto manual = run_orvo({"measure", "p.orvo", "--reference", "ref.wav", "--shift", "0.5"}, dir.path);
    ASSERT_EQ(manual.exit_code, 0) << manual.err;
    EXPECT_EQ(nlohmann::json::parse(manual.out)["status"], "manual");
    auto missing = run_orvo({"measure", "p.orvo", "--reference", "none.wav"}, dir.path);
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("none.wav"), std::string::npos) << missing.err;
}

namespace {

// A FLAC frame that fails its own check is damage, whether or not the file records an MD5 of its
// samples (streaming encoders leave it zero): it plays as silence, and every way into the file
// says so with the frame's time, as ffprobe reads the frame's place.
TEST(MeasureCommand, AFlacFrameFailingItsCheckIsNamedWithItsTime) {
    TempDir dir;
    for (const double seconds : {4.0, 90.0}) {  // a long file is read in pieces by several decoders
        SCOPED_TRACE(seconds);
        const auto good = dir / "good.flac";
        ASSERT_EQ(std::system(fmt::format("sox -n -r 48000 -c 2 -b 16 '{}' synth {} sine 440 vol 0.5", good.string(),
                                          seconds)
                                  .c_str()),
                  0);
        std::string bytes;
        {
            std::ifstream in(good, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        ASSERT_EQ(bytes.substr(0, 4), "fLaC");
        // The MD5 is the last 16 bytes of the stream information: it starts at 4 + 4 + 18 = 26 and
        // ends before 42.
        std::fill(bytes.begin() + 26, bytes.begin() + 42, '\0');  // no MD5 recorded
        // Halfway into the file lies well inside the audio, about 2 s or 45 s in, far from the
        // header.
        const std::size_t flipped = bytes.size() / 2;
        // Stays negative if ffprobe lists nothing usable, and the ASSERT_GT below then stops the
        // test.
        double frame_time = -1.0;
        std::istringstream frames(shell_output(
            fmt::format("ffprobe -v error -show_entries packet=pts_time,pos -of csv=p=0 '{}'", good.string())));
        // Each line reads "time,position" in file order. The time is overwritten as long as the
        // packet starts at or before the altered byte, so the last one kept is the frame that
        // contains it. With packets at 100, 900 and 1700 and the byte at 1000, that is the one at
        // 900.
        for (std::string line; std::getline(frames, line);) {
            const auto comma = line.find(',');
            if (comma != std::string::npos && std::stoull(line.substr(comma + 1)) <= flipped)
                frame_time = std::stod(line.substr(0, comma));
        }
        ASSERT_GT(frame_time, 0.0);
        // The XOR changes exactly one bit, which a CRC is certain to notice; assigning a fixed
        // value could leave the byte as it was.
        bytes[flipped] = static_cast<char>(bytes[flipped] ^ 0x10);
        std::ofstream(dir / "damaged.flac", std::ios::binary) << bytes;
        // The time is written with three decimals, so the ffprobe figure has to agree with the
        // command's to the millisecond.
        const std::string named = fmt::format(
            "audio frames failed their check and play as silence, the first at {:.3f} s (the file is damaged)", frame_time);

        ASSERT_EQ(run_orvo({"new", "p.orvo"}, dir.path).exit_code, 0);
        // The start at 1 s still lies before the damage in both lengths, so the ranged run has to
        // warn as well.
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"measure", "damaged.flac"}, {"measure", "--start", "1", "damaged.flac"}, {"import", "p.orvo", "damaged.flac"}}) {
            auto run = run_orvo(args, dir.path);
            // Damage is a warning, not a failure: the command finishes and the message goes to the
            // error stream.
            EXPECT_EQ(run.exit_code, 0) << args[0] << " " << args[1] << ": " << run.err;
            // One altered bit may spoil one frame only, so the count has to be 1. The total after
            // it depends on the file's length and is left open.
            EXPECT_NE(run.err.find("Warning: damaged.flac: 1 of "), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
        }
        // Past the damage nothing of it is read, and nothing is said.
        auto after = run_orvo({"measure", "--start", fmt::format("{}", frame_time + 1.0), "damaged.flac"}, dir.path);
        EXPECT_EQ(after.exit_code, 0) << after.err;
        EXPECT_EQ(after.err, "");
        // Lets the next length create its own project under the same name.
        std::filesystem::remove(dir / "p.orvo");
    }
}

}  // namespace
