// Reading a file in blocks for what importing records of it, against importing it whole.
#include "graph/import_probe.hpp"

#include <fmt/format.h>
#include <fstream>
#include <tuple>
#include <gtest/gtest.h>

#include "audio_fixtures.hpp"
#include "graph/audio_import.hpp"
#include "graph/decode_detail.hpp"

using namespace daw::graph;
using namespace daw::graph::testing;

namespace {

struct Case {
    const char* name;
    std::string bytes;  // written to the file; empty: the file is made with ffmpeg, or is missing
    std::uint32_t rate;
    std::uint64_t max_file_bytes = kDefaultMaxFileBytes;
    std::uint64_t max_decoded_bytes = kDefaultMaxDecodedBytes;
    const char* ffmpeg_arguments = nullptr;  // encodes a 44.1 kHz stereo sine into the file
};

// What reading the file in blocks records of it is what importing it whole gives, or the same error.
void expect_as_whole(AudioCache cache, const fs::path& path, std::uint32_t rate) {
    const auto probed = probe_one_file(cache, path, rate);
    const auto whole = import_one_file(cache, 1, path, rate);
    ASSERT_EQ(probed.has_value(), whole.has_value()) << (whole ? probed.error().message() : whole.error().message());
    if (!whole) {
        EXPECT_EQ(probed.error(), whole.error());
        EXPECT_EQ(probed.error().message(), whole.error().message());
        return;
    }
    EXPECT_EQ(probed->path, whole->path);
    EXPECT_EQ(probed->content_key, whole->content_key);
    EXPECT_EQ(probed->source_frames, whole->source_frames);
    EXPECT_EQ(probed->source_sample_rate, whole->source_sample_rate);
    EXPECT_EQ(probed->channels, whole->channels);
    EXPECT_EQ(probed->frames, whole->audio->frames());
    EXPECT_EQ(probed->sample_rate, whole->audio->sample_rate);
    EXPECT_EQ(probed->warning, whole->warning);
}

}  // namespace

TEST(ImportProbe, GivesWhatTheWholeImportGivesOrItsError) {
    const std::string stereo = sine_wav(48000, 2, 48001, 441.0, 0.5);
    std::string open_ended = sine_wav(44100, 1, 20000);
    open_ended.replace(40, 4, std::string(4, '\0'));  // a data chunk that states no length
    const Case cases[] = {
        {"stereo.wav", stereo, 48000},
        {"mono-converted.wav", sine_wav(44100, 1, 30001, 1000.0, 0.9), 48000},
        {"lowered.wav", stereo, 22050},
        {"open-ended.wav", open_ended, 48000},
        {"three.wav", wav_bytes({1, 3, 48000, 16}, std::string(3 * 2 * 100, '\1')), 48000},
        {"broken.wav", "RIFF\x10\0\0\0WAVEjunk", 48000},
        {"missing.wav", "", 48000},
        {"large.wav", stereo, 48000, 1000},
        {"decoded-limit.wav", stereo, 48000, kDefaultMaxFileBytes, 100000},
        {"resampled-limit.wav", stereo, 96000, kDefaultMaxFileBytes, 4 * 2 * 60000},
        {"rate.wav", stereo, 0},
        {"tone.flac", "", 48000, kDefaultMaxFileBytes, kDefaultMaxDecodedBytes, "-c:a flac"},
        {"tone.ogg", "", 44100, kDefaultMaxFileBytes, kDefaultMaxDecodedBytes, "-c:a libvorbis"},
        {"surround.flac", "", 48000, kDefaultMaxFileBytes, kDefaultMaxDecodedBytes, "-ac 6 -c:a flac"},
        {"surround.ogg", "", 48000, kDefaultMaxFileBytes, kDefaultMaxDecodedBytes, "-ac 6 -c:a libvorbis"},
        {"surround.mka", "", 48000, kDefaultMaxFileBytes, kDefaultMaxDecodedBytes, "-ac 8 -c:a pcm_s24le"},
    };
    TempFolder folder;
    const fs::path source = folder.path / "source.wav";
    write_bytes(source, sine_wav(44100, 2, 44100, 441.0, 0.5));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder.path / c.name;
        if (c.ffmpeg_arguments) {
            if (!have_ffmpeg()) continue;
            ASSERT_TRUE(encode(source, path, c.ffmpeg_arguments));
        } else if (!c.bytes.empty()) {
            write_bytes(path, c.bytes);
        }
        expect_as_whole(new_audio_cache(c.max_file_bytes, c.max_decoded_bytes), path, c.rate);
    }
}

// Long compressed files are counted in pieces by several decoders at once: what is recorded of
// them, and every refusal, is what decoding them whole with one decoder gives, at their own rate
// and converted, with a damaged frame in the middle, and for a FLAC whose samples do not sum to
// the checksum it records.
TEST(ImportProbe, LongFilesCountedInPiecesGiveWhatOneDecoderGives) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder folder;
    const fs::path noise = folder.path / "noise.wav";
    ASSERT_TRUE(ffmpeg(fmt::format("-f lavfi -i anoisesrc=d=31:c=pink:r=48000:a=0.4 -ac 2 '{}'", noise.string())));
    const std::pair<const char*, const char*> encodings[] = {
        {"s16.flac", "-c:a flac"},
        {"s24-44.flac", "-ar 44100 -ac 1 -c:a flac -sample_fmt s32"},
        {"a.mp3", "-c:a libmp3lame -b:a 128k"},
        {"b44.mp3", "-ar 44100 -c:a libmp3lame -q:a 6"},
        {"a.ogg", "-c:a libvorbis -q:a 3"},
        {"b44.ogg", "-ar 44100 -ac 1 -c:a libvorbis -q:a 0"},
    };
    std::vector<fs::path> files;
    for (const auto& [name, arguments] : encodings) {
        files.push_back(folder.path / name);
        ASSERT_TRUE(encode(noise, files.back(), arguments)) << name;
    }
    const auto damaged_copy = [&](const char* from, const char* to, std::uint64_t at, std::string_view bytes) {
        fs::copy_file(folder.path / from, folder.path / to);
        std::fstream out(folder.path / to, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(at ? at : fs::file_size(folder.path / to) / 2));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        files.push_back(folder.path / to);
    };
    damaged_copy("s16.flac", "damaged.flac", 0, "\x55\x55\x55\x55");
    damaged_copy("a.mp3", "damaged.mp3", 0, "\x55\x55\x55\x55\x55\x55\x55\x55");
    damaged_copy("a.ogg", "damaged.ogg", 0, "\x55\x55\x55\x55\x55\x55\x55\x55");
    // The checksum is the last 16 bytes of the stream information, which follows the marker and
    // the block's own header.
    damaged_copy("s16.flac", "other-sum.flac", 4 + 4 + 18, "\x01\x02\x03\x04");
    for (const fs::path& file : files)
        for (const std::uint32_t rate : {48000u, 44100u}) {
            SCOPED_TRACE(fmt::format("{} at {} Hz", file.filename().string(), rate));
            expect_as_whole(open_audio_cache(), file, rate);
        }
}

// A WAV whose tags fill a 64 MiB LIST chunk before the audio (the file is sparse) imports in
// blocks and whole as the same file without them.
TEST(ImportProbe, ALargeTagChunkIsPassedOver) {
    TempFolder folder;
    const std::string plain = sine_wav(48000, 2, 48000, 441.0, 0.5);
    const std::size_t data = plain.find("data");
    constexpr std::uint32_t kTag = 64u << 20;
    const fs::path tagged = folder.path / "tagged.wav";
    {
        std::string list = "LIST";
        put32(list, kTag + 12);
        list += "INFOICMT";
        put32(list, kTag);
        std::string head = plain.substr(0, data);
        head.replace(4, 4, std::string(4, '\0'));
        std::string riff;
        put32(riff, static_cast<std::uint32_t>(plain.size() - 8 + list.size() + kTag));
        head.replace(4, 4, riff);
        std::ofstream out(tagged, std::ios::binary);
        out << head << list;
        out.seekp(kTag, std::ios::cur);
        out << plain.substr(data);
    }
    ASSERT_GT(fs::file_size(tagged), kTag);
    const fs::path untagged = folder.path / "plain.wav";
    write_bytes(untagged, plain);
    AudioCache cache = open_audio_cache();
    const auto probed = probe_one_file(cache, tagged, 48000);
    ASSERT_TRUE(probed.has_value()) << probed.error().message();
    EXPECT_EQ(probed->source_frames, 48000u);
    EXPECT_EQ(probed->channels, 2u);
    const auto whole = import_one_file(cache, 1, tagged, 48000);
    ASSERT_TRUE(whole.has_value()) << whole.error().message();
    const auto reference = import_one_file(cache, 2, untagged, 48000);
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(whole->audio->channels, reference->audio->channels);
}

// The key of an open file is that of its bytes; a reading stopped (the decoder refused the file)
// reads no more of it and gives no key.
TEST(ImportProbe, TheFileKeyStopsWhenAsked) {
    TempFolder folder;
    const std::string bytes = sine_wav(48000, 2, 3 << 20, 441.0, 0.5);
    const fs::path path = folder.path / "key.wav";
    write_bytes(path, bytes);
    auto opened = open_audio_file(path);
    ASSERT_TRUE(opened.has_value());
    std::atomic<bool> stop{false};
    const auto whole = detail::content_key_of_file(opened->file.get(), stop);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(*whole, content_key_of(bytes));
    stop = true;
    const auto stopped = detail::content_key_of_file(opened->file.get(), stop);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(*stopped, "");
}

namespace {

// The CRC of an Ogg page (polynomial 0x04c11db7, not reflected, from zero), its own field zeroed.
std::uint32_t ogg_crc(std::string_view page) {
    std::uint32_t crc = 0;
    for (const char byte : page) {
        crc ^= static_cast<std::uint32_t>(static_cast<unsigned char>(byte)) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// The FLAC's stream information claiming the most total samples its 36 bits hold.
std::string flac_claiming_the_most(std::string bytes) {
    // "fLaC", the block's header, then rate (20 bits), channels (3), bits (5), total samples (36).
    const std::size_t at = 4 + 4 + 13;
    bytes[at] = static_cast<char>((static_cast<unsigned char>(bytes[at]) & 0xF0) | 0x0F);
    for (std::size_t i = 1; i <= 4; ++i) bytes[at + i] = '\xFF';
    return bytes;
}

// The Ogg's last page ending at `granule`, its CRC made again.
std::string ogg_ending_at(std::string bytes, std::uint64_t granule) {
    const std::size_t at = bytes.rfind("OggS");
    const auto segments = static_cast<unsigned char>(bytes[at + 26]);
    std::size_t size = 27 + segments;
    for (std::size_t i = 0; i < segments; ++i) size += static_cast<unsigned char>(bytes[at + 27 + i]);
    for (std::size_t i = 0; i < 8; ++i) bytes[at + 6 + i] = static_cast<char>(granule >> (8 * i));
    for (std::size_t i = 0; i < 4; ++i) bytes[at + 22 + i] = '\0';
    const std::uint32_t crc = ogg_crc(std::string_view(bytes).substr(at, size));
    for (std::size_t i = 0; i < 4; ++i) bytes[at + 22 + i] = static_cast<char>(crc >> (8 * i));
    return bytes;
}

// The MP3's Xing or Info frame counting `frames` frames.
std::string mp3_counting(std::string bytes, std::uint32_t frames) {
    std::size_t at = bytes.find("Xing");
    if (at == std::string::npos) at = bytes.find("Info");
    if (at == std::string::npos || !(bytes[at + 7] & 1)) return {};
    for (std::size_t i = 0; i < 4; ++i) bytes[at + 8 + i] = static_cast<char>(frames >> (8 * (3 - i)));
    return bytes;
}

}  // namespace

// A file past the decoded budget is refused with the text decoding it up to the budget gives,
// whether its header says so (FLAC's total samples, an MP3's frame count, an Ogg's last page, a
// WAV's data size) or only its audio does (an MP3 without a frame count, counted in pieces),
// at the file's rate and converted; a header claiming a length past the budget is refused alike.
TEST(ImportProbe, FilesPastTheDecodedBudgetAreRefusedAsOneDecoderRefusesThem) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder folder;
    const fs::path noise = folder.path / "noise.wav", tone = folder.path / "tone.wav";
    ASSERT_TRUE(ffmpeg(fmt::format("-f lavfi -i anoisesrc=d=31:c=pink:r=48000:a=0.4 -ac 2 '{}'", noise.string())));
    ASSERT_TRUE(ffmpeg(fmt::format("-f lavfi -i sine=f=441:d=3:r=48000 -ac 2 '{}'", tone.string())));
    const auto encoded = [&](const fs::path& from, const char* name, const char* arguments) {
        const fs::path to = folder.path / name;
        return encode(from, to, arguments) ? read_bytes(to) : std::string();
    };
    constexpr std::uint64_t kSmall = 1 << 20;  // 131,072 stereo frames: under 3 s at 48 kHz
    const std::vector<std::tuple<const char*, std::string, std::uint64_t>> cases = {
        {"long.wav", read_bytes(noise), kSmall},
        {"long.flac", encoded(noise, "e.flac", "-c:a flac"), kSmall},
        {"long.mp3", encoded(noise, "e.mp3", "-c:a libmp3lame -b:a 128k"), kSmall},
        {"no-count.mp3", encoded(noise, "f.mp3", "-c:a libmp3lame -b:a 128k -write_xing 0"), kSmall},
        {"long.ogg", encoded(noise, "e.ogg", "-c:a libvorbis -q:a 3"), kSmall},
        {"claims.flac", flac_claiming_the_most(encoded(tone, "t.flac", "-c:a flac")), kDefaultMaxDecodedBytes},
        {"claims.ogg", ogg_ending_at(encoded(tone, "t.ogg", "-c:a libvorbis"), std::uint64_t{1} << 40),
         kDefaultMaxDecodedBytes},
        {"claims.mp3", mp3_counting(encoded(tone, "t.mp3", "-c:a libmp3lame -b:a 128k"), 1000), kSmall},
    };
    for (const auto& [name, bytes, budget] : cases) {
        ASSERT_FALSE(bytes.empty()) << name;
        const fs::path path = folder.path / name;
        write_bytes(path, bytes);
        for (const std::uint32_t rate : {48000u, 44100u}) {
            SCOPED_TRACE(fmt::format("{} at {} Hz", name, rate));
            const AudioCache cache = new_audio_cache(kDefaultMaxFileBytes, budget);
            const auto probed = probe_one_file(cache, path, rate);
            ASSERT_FALSE(probed.has_value());
            EXPECT_EQ(probed.error().text, fmt::format("{}: decoded audio exceeds cache byte limit", path.string()));
            expect_as_whole(cache, path, rate);
        }
    }
    // A frame count no file of its size could hold claims nothing: the file is its audio's length.
    const fs::path small = folder.path / "claims-much.mp3";
    write_bytes(small, mp3_counting(read_bytes(folder.path / "t.mp3"), 0x7FFFFFFF));
    const auto imported = probe_one_file(open_audio_cache(), small, 48000);
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
    EXPECT_GE(imported->source_frames, 144000u);
    EXPECT_LE(imported->source_frames, 126u * 1152u);
}
