/*
 * Checks the sound export end to end: float WAV files are written to a temporary folder, exported
 * with various settings, and the results inspected as raw bytes, decoded samples or ffprobe
 * output. The rate table is tested on its own, without files. Each test that touches the disk owns
 * its folder, so output names can repeat between tests. The encoded-format test runs ffprobe
 * through the shell, so that tool has to be on the path.
 */
#include <array>
#include <cstdio>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>

#include "graph/wav_writer.hpp"
#include "testsupport/temp_folder.hpp"
#include "video/sound_export.hpp"

namespace daw::video {
namespace {

// Needs at least one channel, and every channel at least as long as the first, whose length is the
// frame count for all planes. An ASSERT here returns only from this helper, so the calling test
// carries on after a failure.
void write_float_wav(const std::filesystem::path& path, std::uint32_t rate, const std::vector<std::vector<float>>& ch) {
    auto writer = graph::WavWriter::create(path, ".t-", static_cast<std::uint16_t>(ch.size()), rate,
                                           graph::RenderFormat::Float32);
    ASSERT_TRUE(writer.has_value());
    std::vector<const float*> planes;
    for (const auto& c : ch) planes.push_back(c.data());
    ASSERT_TRUE(writer->write_planar(planes.data(), ch[0].size()).has_value());
    ASSERT_TRUE(writer->finish().has_value());
}

// A file that can't be opened gives an empty string, not an error.
std::string bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What ffprobe says of the first stream: "codec rate channels".
std::string probe(const std::filesystem::path& path) {
    const std::string command = fmt::format(
        "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '{}'",
        path.string());
    std::string out;
    // If ffprobe prints nothing, the result stays empty and the caller's comparison fails.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST(SoundExport, RatesEachFormatAllows) {
    struct Case {
        ExportKind kind;
        std::uint32_t asked, expected;
    };
    // A rate above the format's limit drops within its own family: 176400 becomes 88200 for FLAC
    // but 44100 for MP3. Low rates are raised, and WAV keeps 192000.
    for (const Case& c : std::vector<Case>{{ExportKind::M4a, 96000, 48000},
                                           {ExportKind::M4a, 88200, 44100},
                                           {ExportKind::Mp3, 22050, 44100},
                                           {ExportKind::Mp3, 32000, 48000},
                                           {ExportKind::Mp3, 176400, 44100},
                                           {ExportKind::Flac, 96000, 96000},
                                           {ExportKind::Flac, 192000, 96000},
                                           {ExportKind::Flac, 176400, 88200},
                                           {ExportKind::Flac, 8000, 48000},
                                           {ExportKind::Wav, 192000, 192000}})
        EXPECT_EQ(export_sample_rate(c.kind, true, c.asked, 44100), c.expected) << c.asked;
    // With the flag false the asked 8000 is ignored, and the last argument, 96000, is fitted to
    // the format instead.
    EXPECT_EQ(export_sample_rate(ExportKind::M4a, false, 8000, 96000), 48000u);
}

TEST(SoundExport, SixteenBitSamplesClampAndDitherRepeats) {
    testsupport::TempFolder dir("sound-export");
    write_float_wav(dir / "mix.wav", 48000, {{1.0f, -1.0f, -1.5f, 0.5f}});
    SoundExportSettings plain;
    auto done = export_encoded_audio(dir / "mix.wav", dir / "out.wav", plain, {});
    ASSERT_TRUE(done.has_value()) << done.error().message();
    EXPECT_EQ(done->bits, 16);
    const std::string bytes = bytes_of(dir / "out.wav");
    // A 44-byte header, then four mono samples of two bytes each.
    ASSERT_EQ(bytes.size(), 44u + 8u);
    // Joins the low and high byte. The casts to uint8_t stop a negative char from sign-extending
    // over the other byte.
    const auto sample = [&](int i) {
        return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[44 + 2 * i]) |
                                         (static_cast<std::uint8_t>(bytes[45 + 2 * i]) << 8));
    };
    // Full scale is 32767, so -1.0 gives -32767. -1.5 would give -49150.5 and clamps to -32768,
    // while 0.5 gives 16383.5 and rounds to 16384.
    EXPECT_EQ(sample(0), 32767);
    EXPECT_EQ(sample(1), -32767);
    EXPECT_EQ(sample(2), -32768);
    EXPECT_EQ(sample(3), 16384);

    SoundExportSettings dithered;
    dithered.dither = true;
    // Dither noise has to be the same on every run, so two exports of one input match byte for
    // byte.
    ASSERT_TRUE(export_encoded_audio(dir / "mix.wav", dir / "a.wav", dithered, {}).has_value());
    ASSERT_TRUE(export_encoded_audio(dir / "mix.wav", dir / "b.wav", dithered, {}).has_value());
    EXPECT_EQ(bytes_of(dir / "a.wav"), bytes_of(dir / "b.wav"));
}

TEST(SoundExport, MonoNormaliseAndProgressInBlocks) {
    testsupport::TempFolder dir("sound-export");
    // -7 dB is about 0.447. It sits in both channels, so averaging to mono keeps it as the peak,
    // and reaching -1 dB takes a gain of 6 dB.
    const float quiet = static_cast<float>(std::pow(10.0, -7.0 / 20.0));
    std::vector<float> left(20000, 0.0f), right(20000, 0.0f);
    left[10] = quiet;
    right[10] = quiet;
    left[20] = 0.2f;
    write_float_wav(dir / "mix.wav", 48000, {left, right});

    SoundExportSettings settings;
    settings.mono = true;
    settings.normalize = true;
    settings.peak_db = -1.0;
    settings.wav_format = 2;
    std::vector<double> reported;
    auto done = export_encoded_audio(dir / "mix.wav", dir / "mono.wav", settings, [&](double x) {
        reported.push_back(x);
        return true;
    });
    ASSERT_TRUE(done.has_value()) << done.error().message();
    EXPECT_EQ(done->channels, 1);
    EXPECT_NEAR(done->peak_db, -1.0, 1e-5);
    // 20000 frames in blocks of 8192 report 8192/20000, 16384/20000 and then exactly 1.0.
    EXPECT_EQ(reported, (std::vector<double>{0.4096, 0.8192, 1.0}));
    auto back = read_wav_channels(dir / "mono.wav");
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->channels.size(), 1u);
    EXPECT_NEAR(back->channels[0][10], std::pow(10.0, -1.0 / 20.0), 1e-5);
    // 0.2 on the left and silence on the right average to 0.1, which the 6 dB gain lifts to about
    // 0.2.
    EXPECT_NEAR(back->channels[0][20], 0.1 * std::pow(10.0, 6.0 / 20.0), 1e-5);

    // Silence has no peak to scale from, yet the export must still succeed and report minus
    // infinity.
    write_float_wav(dir / "silent.wav", 48000, {std::vector<float>(100, 0.0f)});
    auto silent = export_encoded_audio(dir / "silent.wav", dir / "silent-out.wav", settings, {});
    ASSERT_TRUE(silent.has_value());
    EXPECT_TRUE(std::isinf(silent->peak_db) && silent->peak_db < 0);
}

TEST(SoundExport, EncodedFormatsReadBackAtTheirRates) {
    testsupport::TempFolder dir("sound-export");
    std::vector<float> tone(96000);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * static_cast<float>(std::sin(i * 0.02));
    write_float_wav(dir / "mix.wav", 96000, {tone, tone});
    struct Case {
        ExportKind kind;
        const char* name;
        std::string expected;
    };
    // Only the kind is set, so the 96000 Hz source decides the rate: FLAC keeps it, MP3 and AAC
    // halve it.
    for (const Case& c : std::vector<Case>{{ExportKind::Flac, "mix.flac", "flac,96000,2"},
                                           {ExportKind::Mp3, "mix.mp3", "mp3,48000,2"},
                                           {ExportKind::M4a, "mix.m4a", "aac,48000,2"}}) {
        SoundExportSettings settings;
        settings.kind = c.kind;
        auto done = export_encoded_audio(dir / "mix.wav", dir / c.name, settings, {});
        ASSERT_TRUE(done.has_value()) << c.name << ": " << done.error().message();
        EXPECT_EQ(probe(dir / c.name), c.expected);
    }
    // FLAC is lossless: the 16-bit values come back.
    auto flac = read_wav_channels(dir / "mix.flac");
    ASSERT_TRUE(flac.has_value());
    // Export scales by 32767 but reading divides by 32768, so about 0.45647 is stored as 14957 and
    // returns as about 0.45645.
    EXPECT_NEAR(flac->channels[0][1000], std::round(tone[1000] * 32767.0) / 32768.0, 1e-6);
}

TEST(SoundExport, AFailedOrCancelledExportKeepsTheEarlierFile) {
    testsupport::TempFolder dir("sound-export");
    write_float_wav(dir / "mix.wav", 48000, {std::vector<float>(20000, 0.25f)});
    // Each temporary stream closes at the end of its statement, so the text is on disk before the
    // export starts.
    std::ofstream(dir / "keep.wav") << "earlier";
    std::ofstream(dir / "keep.flac") << "earlier";
    for (auto [kind, name] : {std::pair{ExportKind::Wav, "keep.wav"}, std::pair{ExportKind::Flac, "keep.flac"}}) {
        SoundExportSettings settings;
        settings.kind = kind;
        // Returning false from the callback cancels. Progress below 0.5 is let through, so the
        // export stops partway and not at the first small report.
        auto cancelled = export_encoded_audio(dir / "mix.wav", dir / name, settings, [](double x) { return x < 0.5; });
        ASSERT_FALSE(cancelled.has_value());
        EXPECT_EQ(cancelled.error().message(), "cancelled");
        EXPECT_EQ(bytes_of(dir / name), "earlier");
    }
    auto missing = export_encoded_audio(dir / "nothing.wav", dir / "keep.wav", {}, {});
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().message().starts_with((dir / "nothing.wav").string() + ": "));
    // Just mix.wav, keep.wav and keep.flac may remain; a leftover partial file from a cancelled or
    // failed export would raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 3);
}

}  // namespace
}  // namespace daw::video
