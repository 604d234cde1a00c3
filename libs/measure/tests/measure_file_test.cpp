// Measuring a plain audio file block by block against importing it whole and measuring that.
#include "measure/measure_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "analysis/loudness.hpp"
#include "graph/audio_import.hpp"
#include "graph/measure_source.hpp"
#include "graph/wav_writer.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;

// The measurement as importing gives it: the file decoded whole at 48 kHz, then again at its
// own rate, and the range cut from that; a file of more channels decoded apart from the cache,
// every channel of it.
std::expected<analysis::Measurement, std::string> measured_whole(const std::filesystem::path& path, double start_sec,
                                                                 std::optional<double> end_sec) {
    graph::AudioCache cache = graph::open_audio_cache();
    auto imported = graph::import_for_measuring(cache, path, 48000);
    if (imported && (imported->source_sample_rate != 48000 || imported->audio->channels.size() > 1))
        imported = graph::import_for_measuring(cache, path, imported->source_sample_rate, graph::ChannelUse::All);
    if (!imported) return std::unexpected(imported.error().message());
    const graph::DecodedAudio& audio = *imported->audio;
    const auto& left = audio.channels[0];
    const auto& right = audio.channels[audio.channels.size() > 1 ? 1 : 0];
    const auto at = [&](double s) { return static_cast<std::uint64_t>(std::max(0.0, std::round(s * audio.sample_rate))); };
    const std::uint64_t start = at(start_sec);
    const std::uint64_t end = std::min<std::uint64_t>(left.size(), end_sec ? at(*end_sec) : left.size());
    if (!std::isfinite(start_sec) || start_sec < 0.0 || start >= end)
        return std::unexpected(fmt::format("{} has nothing in that range", path.string()));
    if (audio.channels.size() > 2) {
        std::vector<std::vector<float>> cut;
        for (const auto& c : audio.channels)
            cut.emplace_back(c.begin() + static_cast<std::ptrdiff_t>(start), c.begin() + static_cast<std::ptrdiff_t>(end));
        return analysis::measure_loudness(cut, measure::loudness_weights(audio.roles), audio.sample_rate);
    }
    return analysis::measure_loudness(std::span(left).subspan(start, end - start),
                                      std::span(right).subspan(start, end - start), audio.sample_rate);
}

// Notes of changing level over noise, different in each channel.
void write_wav(const std::filesystem::path& path, std::uint16_t channels, std::uint32_t rate, double seconds,
               graph::RenderFormat format) {
    auto writer = graph::WavWriter::create(path, ".tmp-", channels, rate, format);
    ASSERT_TRUE(writer.has_value());
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> samples(frames * channels);
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double level = 0.1 + 0.6 * std::fabs(std::sin(0.7 * t));
        for (std::uint16_t c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double hiss = 0.02 * (static_cast<double>(noise >> 8) / (1 << 24) - 0.5);
            samples[i * channels + c] =
                static_cast<float>(level * std::sin(2.0 * std::numbers::pi * (330.0 + 110.0 * c) * t) + hiss);
        }
    }
    ASSERT_TRUE(writer->write_interleaved(samples.data(), frames));
    ASSERT_TRUE(writer->finish());
}

}  // namespace

TEST(MeasureAudioFile, GivesWhatMeasuringTheImportedFileGives) {
    script::testing::TempFolder dir;
    const auto stereo = dir.path / "stereo.wav";  // three blocks at 44.1 kHz
    write_wav(stereo, 2, 44100, 12.5, graph::RenderFormat::Pcm16);
    const auto mono = dir.path / "mono96.wav";
    write_wav(mono, 1, 96000, 3.0, graph::RenderFormat::Float32);
    const auto exact = dir.path / "exact.wav";  // exactly two blocks
    write_wav(exact, 2, 48000, 2.0 * 262144 / 48000, graph::RenderFormat::Pcm24);
    // More channels than two are all measured, over several blocks as well.
    const auto six = dir.path / "six.wav";
    write_wav(six, 6, 44100, 4.0, graph::RenderFormat::Pcm24);
    const auto eight = dir.path / "eight.wav";
    write_wav(eight, 8, 96000, 1.5, graph::RenderFormat::Float32);
    struct Case {
        std::filesystem::path file;
        double start;
        std::optional<double> end;
    };
    std::vector<Case> cases = {
        {stereo, 0.0, std::nullopt}, {stereo, 1.3, 9.7}, {stereo, 6.0, std::nullopt}, {stereo, 0.0, 100.0},
        {mono, 0.5, 2.0},            {exact, 0.0, std::nullopt},  {six, 0.0, std::nullopt},    {six, 1.2, 3.1},
        {eight, 0.0, std::nullopt},
    };
    const auto flac = dir.path / "stereo.flac";
    if (std::system(fmt::format("ffmpeg -hide_banner -loglevel error -nostdin -y -i '{}' -t 7 -c:a flac "
                                "-sample_fmt s32 '{}' >/dev/null 2>&1",
                                stereo.string(), flac.string())
                        .c_str()) == 0)
        cases.push_back({flac, 2.0, 5.0});
    const auto six_flac = dir.path / "six.flac";
    if (std::system(fmt::format("ffmpeg -hide_banner -loglevel error -nostdin -y -i '{}' -c:a flac '{}' >/dev/null 2>&1",
                                six.string(), six_flac.string())
                        .c_str()) == 0)
        cases.push_back({six_flac, 0.0, std::nullopt});
    // Long enough to be decoded in pieces by several decoders at once.
    const auto long_wav = dir.path / "long.wav", long_flac = dir.path / "long.flac", long24 = dir.path / "long24.flac";
    write_wav(long_wav, 2, 48000, 31.0, graph::RenderFormat::Pcm24);
    if (std::system(fmt::format("ffmpeg -hide_banner -loglevel error -nostdin -y -i '{0}' -c:a flac -sample_fmt s16 '{1}' "
                                "-c:a flac -sample_fmt s32 '{2}' >/dev/null 2>&1",
                                long_wav.string(), long_flac.string(), long24.string())
                        .c_str()) == 0) {
        cases.push_back({long_flac, 0.0, std::nullopt});
        cases.push_back({long_flac, 3.7, 29.0});
        cases.push_back({long24, 0.0, std::nullopt});
        cases.push_back({long24, 12.0, std::nullopt});
    }
    // MP3 and Ogg Vorbis are decoded in pieces too, each primed from a little before it: at
    // both rates (Ogg and FLAC at 96 kHz too, FLAC at 44.1 kHz), at a bit rate whose frames reach
    // far back into the ones before, and with a damaged frame in the middle (which the reading
    // with one decoder then measures).
    struct Encoded {
        const char* name;
        const char* arguments;
    };
    for (const Encoded& e : std::vector<Encoded>{{"long.mp3", "-c:a libmp3lame -b:a 128k"},
                                                 {"long44.mp3", "-ar 44100 -c:a libmp3lame -q:a 6"},
                                                 {"low.mp3", "-ar 24000 -c:a libmp3lame -b:a 8k"},
                                                 {"long.ogg", "-c:a libvorbis -q:a 3"},
                                                 {"long44.ogg", "-ar 44100 -ac 1 -c:a libvorbis -q:a 0"},
                                                 {"long96.ogg", "-ar 96000 -c:a libvorbis -q:a 5"},
                                                 {"long44.flac", "-ar 44100 -c:a flac"},
                                                 {"long96.flac", "-ar 96000 -c:a flac -sample_fmt s32"}}) {
        const auto file = dir.path / e.name;
        if (std::system(fmt::format("ffmpeg -hide_banner -loglevel error -nostdin -y -i '{}' {} '{}' >/dev/null 2>&1",
                                    long_wav.string(), e.arguments, file.string())
                            .c_str()) != 0)
            continue;
        cases.push_back({file, 0.0, std::nullopt});
        cases.push_back({file, 9.3, 27.0});
    }
    if (std::filesystem::exists(dir.path / "long.mp3")) {
        std::filesystem::copy_file(dir.path / "long.mp3", dir.path / "damaged.mp3");
        std::fstream damaged(dir.path / "damaged.mp3", std::ios::binary | std::ios::in | std::ios::out);
        damaged.seekp(static_cast<std::streamoff>(std::filesystem::file_size(dir.path / "damaged.mp3") / 2));
        damaged.write("\x55\x55\x55\x55\x55\x55\x55\x55", 8);
        damaged.close();
        cases.push_back({dir.path / "damaged.mp3", 0.0, std::nullopt});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} from {}", c.file.filename().string(), c.start));
        auto expected = measured_whole(c.file, c.start, c.end);
        ASSERT_TRUE(expected.has_value()) << expected.error();
        auto measured = measure::measure_audio_file(c.file, c.start, c.end);
        ASSERT_TRUE(measured.has_value()) << measured.error().message();
        EXPECT_EQ(*measured, *expected);
    }
}

TEST(MeasureAudioFile, FailsWithTheTextsOfImporting) {
    script::testing::TempFolder dir;
    const auto three = dir.path / "three.wav";
    write_wav(three, 2, 44100, 3.0, graph::RenderFormat::Pcm16);
    const auto write_bytes = [&](const char* name, std::uint32_t rate, std::uint32_t frames, std::uint32_t declared,
                                 std::uint16_t channels = 1) {
        const auto path = dir.path / name;
        std::vector<std::uint8_t> bytes = graph::wav_header(graph::RenderFormat::Pcm16, channels, rate, declared * 2 * channels);
        bytes.resize(bytes.size() + frames * 2 * channels, 0x10);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    const auto truncated = write_bytes("truncated.wav", 44100, 1000, 1200);
    const auto truncated_six = write_bytes("truncated-six.wav", 44100, 1000, 1200, 6);
    const auto one_frame_six = write_bytes("one-frame-six.wav", 192000, 1, 1, 6);
    const auto one_frame = write_bytes("one-frame.wav", 192000, 1, 1);  // nothing left once converted
    const auto slow = write_bytes("slow.wav", 4000, 1000, 1000);
    std::filesystem::create_directories(dir.path / "folder.wav");
    const auto damage_middle = [](const std::filesystem::path& path, std::string_view bytes) {
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(std::filesystem::file_size(path) / 2));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    struct Case {
        std::filesystem::path file;
        double start;
        std::optional<double> end;
    };
    std::vector<Case> cases{
        {three, 5.0, std::nullopt},
        {three, -1.0, std::nullopt},
        {three, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {three, 1.0, 1.0},
        {three, 2.0, 0.5},
        {truncated, 100.0, std::nullopt},  // a file cut short is read as far as it goes
        {truncated_six, 100.0, std::nullopt},
        {one_frame_six, 0.0, std::nullopt},
        {one_frame, 0.0, std::nullopt},
        {slow, 0.0, std::nullopt},
        {dir.path / "folder.wav", 0.0, std::nullopt},
        {dir.path / "missing.wav", 0.0, std::nullopt},
    };
    // A damaged frame in the middle of a FLAC file of six channels fails the file's checksum, also
    // when the range starts after it.
    const auto six = dir.path / "six.wav", six_flac = dir.path / "six.flac";
    write_wav(six, 6, 44100, 3.0, graph::RenderFormat::Pcm16);
    if (std::system(fmt::format("ffmpeg -hide_banner -loglevel error -nostdin -y -i '{}' -c:a flac '{}' >/dev/null 2>&1",
                                six.string(), six_flac.string())
                        .c_str()) == 0) {
        damage_middle(six_flac, "\x55\x55\x55\x55");
        cases.push_back({six_flac, 0.0, std::nullopt});
        cases.push_back({six_flac, 2.5, std::nullopt});
    }
    // A long stereo FLAC, which is decoded in pieces: a damaged frame, and samples that no
    // longer match the checksum it records, fail as they do read with one decoder.
    const auto long_wav = dir.path / "long.wav", long_flac = dir.path / "long.flac", other_sum = dir.path / "sum.flac";
    write_wav(long_wav, 2, 48000, 31.0, graph::RenderFormat::Pcm16);
    if (std::system(fmt::format("ffmpeg -hide_banner -loglevel error -nostdin -y -i '{0}' -c:a flac '{1}' -c:a flac '{2}' "
                                ">/dev/null 2>&1",
                                long_wav.string(), long_flac.string(), other_sum.string())
                        .c_str()) == 0) {
        damage_middle(long_flac, "\x55\x55\x55\x55");
        std::fstream sum(other_sum, std::ios::binary | std::ios::in | std::ios::out);
        sum.seekp(26);  // the first byte of the checksum in the stream information
        sum.write("\x5a", 1);
        sum.close();
        cases.push_back({long_flac, 0.0, std::nullopt});
        cases.push_back({other_sum, 0.0, std::nullopt});
        // An Ogg Vorbis page lost in the middle leaves the file short of its last page's length,
        // which the piece holding the loss must not make up from the next one's frames.
        const auto ogg = dir.path / "lost-page.ogg";
        if (std::system(fmt::format("ffmpeg -hide_banner -loglevel error -nostdin -y -i '{}' -c:a libvorbis '{}' >/dev/null 2>&1",
                                    long_wav.string(), ogg.string())
                            .c_str()) == 0) {
            damage_middle(ogg, "\x55\x55\x55\x55\x55\x55\x55\x55");
            cases.push_back({ogg, 0.0, std::nullopt});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} from {}", c.file.filename().string(), c.start));
        auto expected = measured_whole(c.file, c.start, c.end);
        ASSERT_FALSE(expected.has_value());
        auto measured = measure::measure_audio_file(c.file, c.start, c.end);
        ASSERT_FALSE(measured.has_value());
        EXPECT_EQ(measured.error().message(), expected.error());
    }
}
