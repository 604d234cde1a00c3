/*
 * Feeds audio files to the decoder and compares what comes back: planar float samples, frame
 * counts and warnings, or an error with its exact text. Many tests build a WAV image in memory and
 * pass it through one local helper; others have sox or ffmpeg write a file into a temporary folder
 * first. Cases sit in tables, and a trace names the row that failed. The out-of-memory test
 * depends on order: the media libraries and the input must be in place before memory is capped.
 */
#include "graph/decode.hpp"
#include "graph/decode_detail.hpp"
#include "graph/measure_source.hpp"
#include "graph/media_libraries.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "audio_fixtures.hpp"
#include "testsupport/media_load_failure.hpp"

using namespace daw::graph;
using namespace daw::graph::testing;

namespace {

std::string le_bytes(const void* data, std::size_t size) { return std::string(static_cast<const char*>(data), size); }

// Packs the values back to back in the host's byte order, which is WAV's order on a little-endian
// machine. Callers name T because a plain integer list would deduce int and take sizeof(int) bytes
// a sample.
template <class T>
std::string raw(std::initializer_list<T> values) {
    std::string s;
    for (T v : values) s += le_bytes(&v, sizeof v);
    return s;
}

// No integer type is three bytes wide, so the bytes are cut out by hand, lowest first. -8388608 is
// 0xFF800000 in 32 bits and gives 00 00 80; the top byte is dropped, so values must fit in 24
// bits.
std::string s24(std::initializer_list<std::int32_t> values) {
    std::string s;
    for (std::int32_t v : values) {
        s.push_back(static_cast<char>(v & 0xFF));
        s.push_back(static_cast<char>((v >> 8) & 0xFF));
        s.push_back(static_cast<char>((v >> 16) & 0xFF));
    }
    return s;
}

// With the default rate a 44100 Hz fixture needs no conversion, so its samples can be compared
// exactly.
AudioResult<CachedAudio> decode_wav(const std::string& bytes, std::uint32_t rate = 44100,
                                    std::uint64_t max_bytes = 1ull << 30) {
    return decode_audio_file(max_bytes, bytes, "fixture.wav", rate);
}

}  // namespace

// Integer samples are divided by half their range, so the lowest code gives exactly -1 and the
// highest stays just under 1: 16384 / 32768 = 0.5. Eight-bit PCM is unsigned with its zero at 128,
// so byte 0xFF gives (255 - 128) / 128.
TEST(DecodeWav, SampleFormatsMapFullScaleToOne) {
    struct Case {
        const char* name;
        WavFormat format;
        std::string data;
        std::vector<std::vector<float>> expected;
    };
    // The largest magnitude mu-law can code is 32124 on the 16-bit scale. Its bytes are stored
    // inverted: 0xFF is zero, 0x00 the most negative code, 0x80 the most positive. A-law has no
    // zero; its smallest values are +8 and -8.
    const float mu_max = 32124.0f / 32768.0f;
    // The u8 and law strings state their length, as a literal with a zero byte in it would
    // otherwise end there. Tag 0xFFFE marks an extensible header, where the fifth value gives the
    // real format: 1 for integers, 3 for floats.
    for (const Case& c : std::vector<Case>{
             {"u8", {1, 1, 44100, 8}, std::string("\x00\x80\xFF", 3), {{-1.0f, 0.0f, 127.0f / 128.0f}}},
             {"s16", {1, 1, 44100, 16}, raw<std::int16_t>({-32768, 0, 16384}), {{-1.0f, 0.0f, 0.5f}}},
             {"s24", {1, 1, 44100, 24}, s24({-8388608, 0, 4194304}), {{-1.0f, 0.0f, 0.5f}}},
             {"s32", {1, 1, 44100, 32}, raw<std::int32_t>({std::numeric_limits<std::int32_t>::min(), 0, 1 << 30}),
              {{-1.0f, 0.0f, 0.5f}}},
             {"f32", {3, 1, 44100, 32}, raw<float>({-1.0f, 0.25f, 0.5f}), {{-1.0f, 0.25f, 0.5f}}},
             {"f64", {3, 1, 44100, 64}, raw<double>({-1.0, 0.25, 0.5}), {{-1.0f, 0.25f, 0.5f}}},
             {"mu-law", {7, 1, 44100, 8}, std::string("\xFF\x00\x80", 3), {{0.0f, -mu_max, mu_max}}},
             {"a-law", {6, 1, 44100, 8}, std::string("\xD5\x55", 2), {{8.0f / 32768.0f, -8.0f / 32768.0f}}},
             {"stereo s16", {1, 2, 44100, 16}, raw<std::int16_t>({16384, -16384, 0, 32767}),
              {{0.5f, 0.0f}, {-0.5f, 32767.0f / 32768.0f}}},
             {"extensible s16", {0xFFFE, 2, 44100, 16, 1}, raw<std::int16_t>({16384, -16384}), {{0.5f}, {-0.5f}}},
             {"extensible f32", {0xFFFE, 1, 44100, 32, 3}, raw<float>({0.125f, -0.75f}), {{0.125f, -0.75f}}},
         }) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_wav(wav_bytes(c.format, c.data));
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        // Exact equality works because each expected value is a fraction over a power of two,
        // which a float holds without rounding.
        EXPECT_EQ(decoded->audio->channels, c.expected);
        EXPECT_EQ(decoded->audio->sample_rate, 44100u);
        EXPECT_EQ(decoded->source_frames, c.expected[0].size());
        EXPECT_EQ(decoded->source_sample_rate, 44100u);
        EXPECT_EQ(decoded->last_used, 0u);
    }
}

TEST(DecodeWav, RefusesBadFilesWithTheirMessages) {
    // 1000 mono frames take 2000 bytes in the file but 4000 as floats, and the limit counts the
    // floats: 4 * 999 is one sample short. Converted from 8000 to 48000 Hz they become 6000
    // frames, or 24000 bytes, which 4 * 5999 refuses at the later check.
    const std::string thousand = pcm16(std::vector<std::int16_t>(1000, 100));
    std::string au = ".snd";
    // This makes a well-formed AU file, a 24-byte header and two 16-bit samples, so it is refused
    // for its container and not for damage.
    for (std::uint32_t v : {24u, 4u, 3u, 44100u, 1u}) {  // offset, size, 16-bit, rate, channels (big-endian)
        for (int shift = 24; shift >= 0; shift -= 8) au.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
    au += std::string(4, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        std::uint32_t rate;
        std::uint64_t max_bytes;
        AudioError::Kind kind;
        std::string message;  // empty: only the kind is checked
    };
    const auto invalid = AudioError::Kind::Invalid;
    // 1e300 is a finite double that turns into infinity as a float, so a check of the stored
    // values alone would miss it. In the row without a whole frame, one 16-bit sample gives 2
    // bytes where a stereo frame needs 4.
    for (const Case& c : std::vector<Case>{
             {"three channels", wav_bytes({1, 3, 44100, 16}, pcm16({1, 2, 3, 4, 5, 6})), 44100, 1 << 20, invalid,
              "audio import failed: only mono and stereo files are supported; multichannel downmix is not implemented"},
             {"nan", wav_bytes({3, 1, 44100, 32}, raw<float>({0.5f, std::numeric_limits<float>::quiet_NaN()})), 44100,
              1 << 20, invalid, "audio import failed: audio contains NaN or infinity"},
             {"infinite double", wav_bytes({3, 1, 44100, 64}, raw<double>({1e300})), 44100, 1 << 20, invalid,
              "audio import failed: audio contains NaN or infinity"},
             {"no samples", wav_bytes({1, 1, 44100, 16}, ""), 44100, 1 << 20, invalid,
              "audio import failed: file contains no decoded audio"},
             {"no whole frame", wav_bytes({1, 2, 44100, 16}, pcm16({5}), 0xFFFFFFFF), 44100, 1 << 20, invalid,
              "audio import failed: file contains no decoded audio"},
             {"over the byte limit", wav_bytes({1, 1, 44100, 16}, thousand), 44100, 4 * 999, invalid,
              "audio import failed: decoded audio exceeds cache byte limit"},
             {"over the limit once converted", wav_bytes({1, 1, 8000, 16}, thousand), 48000, 4 * 5999, invalid,
              "audio import failed: resampled audio exceeds cache byte limit"},
             {"file rate too low", wav_bytes({1, 1, 4000, 16}, thousand), 44100, 1 << 20, AudioError::Kind::Resample,
              "sample rates must be between 8000 and 384000 Hz"},
             {"requested rate too high", wav_bytes({1, 1, 44100, 16}, thousand), 400000, 1 << 20,
              AudioError::Kind::Resample, "sample rates must be between 8000 and 384000 Hz"},
             {"garbage", std::string(3000, '\x5A'), 44100, 1 << 20, AudioError::Kind::Decode, ""},
             {"empty", "", 44100, 1 << 20, AudioError::Kind::Decode, ""},
             {"container not on the list", au, 44100, 1 << 20, AudioError::Kind::Decode, ""},
         }) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_wav(c.bytes, c.rate, c.max_bytes);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().kind, c.kind) << decoded.error().message();
        if (!c.message.empty()) {
            EXPECT_EQ(decoded.error().message(), c.message);
        }
        EXPECT_FALSE(decoded.error().message().empty());
    }
}

// What sox, ffmpeg and recorders leave when they write to a pipe or are stopped: a data size
// that is a placeholder or larger than the file. The data that is there is read, in whole
// frames, and the decoder says what it did.
TEST(DecodeWav, AnOpenEndedDataChunkIsReadToTheEndOfTheFile) {
    // 2000 bytes of audio, the figure the warnings give as held by the file. The third argument of
    // wav_bytes changes only the data size stated in the header.
    const std::string thousand = pcm16(std::vector<std::int16_t>(1000, 100));
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t frames;
        std::string warning;  // empty: none
    };
    // Sizes of 0 and 0xFFFFFFFF count as no length given; another size past the end of the file is
    // quoted as it stands. Five 16-bit samples are 10 bytes, so two stereo frames are read and 2
    // bytes dropped. A size below what the file holds is obeyed without a warning: 1000 bytes give
    // 500 frames.
    for (const Case& c : std::vector<Case>{
             {"a size larger than the file", wav_bytes({1, 1, 44100, 16}, thousand, 2400), 1000,
              "the WAV header gives 2400 bytes of audio but the file holds 2000; the 1000 whole frames there were read"},
             // sox's guess when it cannot seek back: 2^31 - 4096 bytes.
             {"sox's placeholder", wav_bytes({1, 1, 44100, 16}, thousand, 2147479552), 1000,
              "the WAV header gives 2147479552 bytes of audio but the file holds 2000; the 1000 whole frames there were "
              "read"},
             {"all ones", wav_bytes({1, 1, 44100, 16}, thousand, 0xFFFFFFFF), 1000,
              "the WAV header gives no length for its audio (a data size of 4294967295); the 1000 whole frames up to "
              "the end of the file were read"},
             {"zero", wav_bytes({1, 1, 44100, 16}, thousand, 0), 1000,
              "the WAV header gives no length for its audio (a data size of 0); the 1000 whole frames up to the end "
              "of the file were read"},
             {"cut inside a stereo frame", wav_bytes({1, 2, 44100, 16}, pcm16({1, 2, 3, 4, 5}), 0xFFFFFFFF), 2,
              "the WAV header gives no length for its audio (a data size of 4294967295); the 2 whole frames up to the "
              "end of the file were read"},
             {"a size that fits", wav_bytes({1, 1, 44100, 16}, thousand), 1000, ""},
             {"a size short of the file", wav_bytes({1, 1, 44100, 16}, thousand, 1000), 500, ""},
         }) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_wav(c.bytes);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        EXPECT_EQ(decoded->source_frames, c.frames);
        EXPECT_EQ(decoded->audio->frames(), c.frames);
        EXPECT_EQ(decoded->warning.value_or(""), c.warning);
    }
}

// A file sox wrote to a pipe, as it is on disk.
TEST(DecodeWav, APipedSoxFileIsReadWhole) {
    const TempFolder dir;
    const fs::path file = dir / "piped.wav";
    // Going through cat makes sox's output a pipe, where it cannot seek back to fill in the real
    // length. Half a second at 48000 Hz is 24000 frames of 4 bytes, 96000 bytes in all.
    const std::string command =
        "sox -n -r 48000 -c 2 -b 16 -t wav - synth 0.5 sine 440 2>/dev/null | cat > '" + file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto decoded = decode_audio_file(1ull << 30, read_bytes(file), file, 48000);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_EQ(decoded->source_frames, 24000u);
    ASSERT_EQ(decoded->audio->channels.size(), 2u);
    // The sine is generated at full scale, so a peak near 1 shows that the samples were read and
    // scaled correctly, not only counted.
    float peak = 0.0f;
    for (float v : decoded->audio->channels[0]) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 1.0f, 0.01f);
    EXPECT_EQ(decoded->warning.value_or(""),
              "the WAV header gives 2147479552 bytes of audio but the file holds 96000; the 24000 whole frames there "
              "were read");
}

// Header fields no reader can take audio through are named with what is wrong in them.
TEST(DecodeWav, ABrokenHeaderFieldIsNamed) {
    const std::string data = pcm16({1, 2, 3, 4});
    // Overwrites bytes of a valid file in place. Its length and other fields stay as they were, so
    // only the field under test can cause the refusal.
    const auto with = [&](std::size_t at, std::string bytes) {
        std::string file = wav_bytes({1, 1, 44100, 16}, data);
        file.replace(at, bytes.size(), bytes);
        return file;
    };
    const auto u16 = [](std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    const auto u32 = [&](std::uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); };
    // A RIFF size counts what follows it: "WAVE", the data tag and the data size make 12 bytes,
    // plus the audio. The second file adds 8 bytes of chunk header and 8 of fields (tag, channels,
    // rate), hence 28.
    std::string no_format = "RIFF" + u32(12 + data.size()) + "WAVEdata" + u32(data.size()) + data;
    std::string short_format = "RIFF" + u32(28 + data.size()) + "WAVEfmt " + u32(8) + u16(1) + u16(1) + u32(44100) +
                               "data" + u32(data.size()) + data;
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    // The format chunk's fields start at byte 20: tag, channels, rate, byte rate, block size, bits.
    for (const Case& c : std::vector<Case>{
             {"no channels", with(22, u16(0)), "the WAV header gives 0 channels"},
             {"no rate", with(24, u32(0)), "the WAV header gives a sample rate of 0 Hz"},
             {"a rate past any clock", with(24, u32(0xFFFFFFFF)), "the WAV header gives a sample rate of 4294967295 Hz"},
             {"no bits", with(34, u16(0)), "the WAV header gives 0 bits per sample"},
             {"a block of a frame and a half", with(32, u16(3)),
              "the WAV header's block size of 3 bytes is no whole number of 2-byte frames (1 channel(s) of 16 bits)"},
             {"an unknown format", with(20, u16(0x1234)),
              "no supported default audio track (the WAV header's format 0x1234 with 16 bits per sample)"},
             {"a short format chunk", short_format,
              "the WAV file's format chunk is 8 bytes long, too short for its 16 bytes of fields"},
             {"no format chunk", no_format, "the WAV file has no format chunk before its audio data"},
         }) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_wav(c.bytes);
        ASSERT_FALSE(decoded.has_value());
        // A WAV file with a bad field is Invalid, while bytes that are no audio file at all are
        // Decode, as the refusal test above expects.
        EXPECT_EQ(decoded.error().kind, AudioError::Kind::Invalid);
        EXPECT_EQ(decoded.error().message(), "audio import failed: " + c.message);
    }
}

// The step between samples of one channel must stay at the file's channel count, although two
// channels are kept. With a step of 2, the left channel's second sample would be the third
// channel's 16384, giving 0.5 in place of 0.125.
TEST(DecodeWav, AMeasurementReadsTheFirstTwoOfMoreChannels) {
    // Interleaved and planar (float) samples: the kept channels step over the dropped ones.
    const auto three = wav_bytes({1, 3, 44100, 16}, pcm16({8192, -8192, 16384, 4096, -4096, 16384}));
    auto pcm = detail::decode_file_bytes(1 << 20, three, "fixture.wav", 44100, detail::ChannelUse::FirstTwo);
    ASSERT_TRUE(pcm) << pcm.error().message();
    EXPECT_EQ(pcm->audio->channels, (std::vector<std::vector<float>>{{0.25f, 0.125f}, {-0.25f, -0.125f}}));
    const auto six = wav_bytes({3, 6, 44100, 32}, raw<float>({0.5f, -0.5f, 1.0f, 1.0f, 1.0f, 1.0f}));
    auto floats = detail::decode_file_bytes(1 << 20, six, "fixture.wav", 44100, detail::ChannelUse::FirstTwo);
    ASSERT_TRUE(floats) << floats.error().message();
    EXPECT_EQ(floats->audio->channels, (std::vector<std::vector<float>>{{0.5f}, {-0.5f}}));
    // Importing still takes mono and stereo files only, and says so in a way a measurement can tell.
    auto imported = decode_wav(three);
    ASSERT_FALSE(imported);
    // Both the three-channel refusal and the NaN refusal have kind Invalid, so the kind cannot
    // tell them apart. The predicate has to be true for the first and false for the second.
    EXPECT_TRUE(refused_for_channel_count(imported.error()));
    EXPECT_FALSE(refused_for_channel_count(
        decode_wav(wav_bytes({3, 1, 44100, 32}, raw<float>({0.5f, std::numeric_limits<float>::quiet_NaN()}))).error()));
}

// 2000 samples are 1000 stereo frames, and two channels of 1000 four-byte floats are 8000 bytes. A
// limit of exactly that passes.
TEST(DecodeWav, ByteLimitIsInclusive) {
    const std::string file = wav_bytes({1, 2, 44100, 16}, pcm16(std::vector<std::int16_t>(2000, 7)));
    EXPECT_TRUE(decode_wav(file, 44100, 8000).has_value());
    EXPECT_FALSE(decode_wav(file, 44100, 7999).has_value());
}

TEST(DecodeWav, ConvertsToTheRequestedRateAndKeepsTheFileDescription) {
    // One second of sound, so 44100 frames become 48000. The source fields go on describing the
    // file, while the audio's own rate and length describe the converted result.
    auto decoded = decode_wav(sine_wav(44100, 2, 44100), 48000);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_EQ(decoded->source_frames, 44100u);
    EXPECT_EQ(decoded->source_sample_rate, 44100u);
    EXPECT_EQ(decoded->audio->sample_rate, 48000u);
    ASSERT_EQ(decoded->audio->channels.size(), 2u);
    EXPECT_EQ(decoded->audio->frames(), 48000u);
    EXPECT_EQ(decoded->audio->channels[1].size(), 48000u);
    // The 440 Hz sine keeps its level and phase: compare mid-file against the ideal.
    for (std::size_t i = 20000; i < 20100; ++i)
        EXPECT_NEAR(decoded->audio->channels[0][i], 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * i / 48000.0), 2e-3);
}

TEST(DecodeWav, AdpcmVariantsDecodeCloseToTheirSource) {
    TempFolder folder;
    // The file's rate is also the rate asked for below, so the frame counts come from the codec
    // and not from a conversion.
    write_bytes(folder / "src.wav", sine_wav(22050, 1, 22050, 441.0, 0.5));
    struct Case {
        const char* name;
        std::string command;  // makes folder/<name> from folder/src.wav
        std::uint64_t frames;  // 0: whole blocks, a little above the source length
    };
    const std::string src = (folder / "src.wav").string();
    for (const Case& c : std::vector<Case>{
             {"ffmpeg-ms.wav", "ffmpeg -hide_banner -loglevel error -nostdin -y -i '{src}' -c:a adpcm_ms '{dst}'", 0},
             {"ffmpeg-ima.wav", "ffmpeg -hide_banner -loglevel error -nostdin -y -i '{src}' -c:a adpcm_ima_wav '{dst}'", 0},
             // sox states the exact length in the fact chunk; the padded last block is cut to it.
             {"sox-ms.wav", "sox '{src}' -e ms-adpcm '{dst}'", 22050},
             {"sox-ima.wav", "sox '{src}' -e ima-adpcm '{dst}'", 22050},
         }) {
        SCOPED_TRACE(c.name);
        const auto target = folder / c.name;
        const std::string tool = c.command.substr(0, c.command.find(' '));
        if (std::system((tool + " --version >/dev/null 2>&1").c_str()) != 0) continue;
        std::string command = c.command;
        command.replace(command.find("{src}"), 5, src);
        command.replace(command.find("{dst}"), 5, target.string());
        ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0);
        auto decoded = decode_audio_file(1 << 30, read_bytes(target), target, 22050);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        if (c.frames) {
            EXPECT_EQ(decoded->source_frames, c.frames);
        } else {
            EXPECT_GE(decoded->source_frames, 22050u);
            EXPECT_LT(decoded->source_frames, 22050u + 2048u);
        }
        // ADPCM is coarse; the sine is still clearly there, in phase.
        double dot = 0, xx = 0, ss = 0;
        // Normalised correlation with the ideal sine: a change of level cancels out, while noise
        // or a phase shift pulls the result below 1. At 50 samples a period, the 18000 samples
        // cover 360 whole periods.
        for (std::size_t i = 2000; i < 20000; ++i) {
            const double s = std::sin(2.0 * std::numbers::pi * 441.0 * i / 22050.0);
            dot += decoded->audio->channels[0][i] * s;
            xx += decoded->audio->channels[0][i] * decoded->audio->channels[0][i];
            ss += s * s;
        }
        EXPECT_GT(dot / std::sqrt(xx * ss), 0.98);
    }
}

// An ADPCM file cut off while it was written is read as a cut PCM file is: as far as its whole
// blocks go, with the same warning, the same samples there as the whole file, and no silence
// making up the length its header states.
TEST(DecodeWav, AdpcmCutOffIsReadToItsLastWholeBlockWithAWarning) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    TempFolder folder;
    write_bytes(folder / "src.wav", sine_wav(22050, 2, 22050, 441.0, 0.5));
    struct Case {
        const char* codec;
        const char* layout;
        std::size_t cut;  // bytes taken off the end
    };
    for (const Case& c : std::vector<Case>{{"adpcm_ima_wav", "-ac 1", 777},
                                           {"adpcm_ima_wav", "-ac 2", 5000},
                                           {"adpcm_ms", "-ac 1", 300},
                                           {"adpcm_ms", "-ac 2", 2048}}) {
        SCOPED_TRACE(fmt::format("{} {} {}", c.codec, c.layout, c.cut));
        const fs::path whole = folder / fmt::format("{}.wav", c.codec);
        ASSERT_TRUE(ffmpeg(fmt::format("-i '{}' {} -c:a {} '{}'", (folder / "src.wav").string(), c.layout, c.codec,
                                       whole.string())));
        auto full = decode_audio_file(1 << 30, read_bytes(whole), whole, 22050);
        ASSERT_TRUE(full.has_value()) << full.error().message();
        // The uncut file must bring no warning, or the warning checked further down would not show
        // that the cut caused it.
        EXPECT_FALSE(full->warning.has_value());
        std::string bytes = read_bytes(whole);
        // The callback gives the header reader n bytes from an offset, or fewer where the file
        // ends sooner. The result has two layers, and both must hold something before its fields
        // are read.
        const auto header = read_wav_header(bytes.size(), [&](std::uint64_t at, std::size_t n) { return bytes.substr(at, n); });
        ASSERT_TRUE(header && *header);
        const std::uint64_t block = (*header)->block_align;
        bytes.resize(bytes.size() - c.cut);
        const std::uint64_t present = bytes.size() - (*header)->data_offset;
        const std::uint64_t blocks = present / block;
        // The cut must cost at least part of a block of audio; otherwise the file would count as
        // complete and there would be no warning to test.
        ASSERT_LT(blocks * block, (*header)->declared_bytes);
        auto cut = decode_audio_file(1 << 30, bytes, folder / "cut.wav", 22050);
        ASSERT_TRUE(cut.has_value()) << cut.error().message();
        // Every block decodes to as many frames; the whole file's first ones are the cut file's.
        const std::uint64_t per_block = (full->source_frames + (*header)->declared_bytes / block - 1) /
                                        ((*header)->declared_bytes / block);
        // per_block is the whole file's frames over its blocks, rounded up. If 11 blocks gave
        // 22451 frames, that would be (22451 + 10) / 11 = 2041. A block cut in the middle adds
        // nothing, since blocks was rounded down.
        EXPECT_EQ(cut->source_frames, blocks * per_block);
        for (std::size_t ch = 0; ch < full->audio->channels.size(); ++ch) {
            const auto& all = full->audio->channels[ch];
            // Each ADPCM block begins with its own predictor state, so the blocks before the cut
            // decode to the very same floats. Added silence would show up as a longer vector.
            EXPECT_EQ(cut->audio->channels[ch], std::vector<float>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(cut->source_frames)));
        }
        EXPECT_EQ(cut->warning, fmt::format("the WAV header gives {} bytes of audio but the file holds {}; the {} whole "
                                            "frames there were read",
                                            (*header)->declared_bytes, present, cut->source_frames));
    }
}

TEST(ContentKey, IsSha256OfTheWholeFile) {
    // The key is the hash's name followed by the digest in lower-case hex. hash_audio_file gives
    // the raw digest, so its first byte equals the first hex pair of the key.
    EXPECT_EQ(content_key_of("abc"), "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(content_key_of(""), "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hash_audio_file("abc")[0], 0xba);
}

TEST(AudioFromChannels, AcceptsOnlyOneOrTwoEqualFiniteChannels) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::uint32_t rate;
        std::vector<std::vector<float>> channels;
    };
    // Each row breaks one rule: a zero rate, three channels, a channel without samples, no
    // channels, unequal lengths, NaN, infinity. The infinity sits in the second channel, so
    // looking at the first alone would not do.
    for (const Case& c : std::vector<Case>{
             {0, {{0.1f}}},
             {48000, {{0.1f}, {0.2f}, {0.3f}}},
             {48000, {{}}},
             {48000, {}},
             {48000, {{0.1f, 0.2f}, {0.3f}}},
             {48000, {{0.1f, nan}}},
             {48000, {{0.1f}, {std::numeric_limits<float>::infinity()}}},
         }) {
        auto made = audio_from_channels(c.rate, c.channels);
        ASSERT_FALSE(made.has_value());
        EXPECT_EQ(made.error().message(),
                  "audio import failed: audio needs one or two equally long channels of finite samples");
    }
    auto made = audio_from_channels(48000, {{0.1f, 0.2f}, {0.3f, 0.4f}});
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ((*made)->frames(), 2u);
    EXPECT_EQ((*made)->sample_rate, 48000u);
    EXPECT_EQ((*made)->channels[1], (std::vector<float>{0.3f, 0.4f}));
}

// Out of memory while decoding is an import error, not a crash. Runs in a child process whose
// address space is capped just above what it already uses.
TEST(DecodeWav, RunningOutOfMemoryIsAnError) {
    // AddressSanitizer reserves a vast range of addresses for its shadow memory, which does not go
    // together with a cap on address space.
    DAW_SKIP_UNDER_ADDRESS_SANITIZER();
    // 24 MB of 8-bit samples decode to 96 MB of floats. The media libraries are open before the
    // cap, so that it is the decode that runs out (a load that fails has its own test).
    ASSERT_TRUE(load_media_libraries().has_value());
    // Built before the cap, so it takes nothing from the 48 MB allowed to the decode, which needs
    // twice that.
    const std::string file = wav_bytes({1, 1, 44100, 8}, std::string(24u << 20, '\x90'));
    const std::string outcome = daw::testsupport::run_under_address_cap(rlim_t{48} << 20, [&] {
        // The 4 GiB limit is far above the 96 MB needed, so the byte limit cannot be what refuses
        // the file.
        auto decoded = decode_audio_file(1ull << 32, file, "big.wav", 44100);
        if (decoded) return false;
        // Two answers count as a clean failure: the out-of-memory text or an error of kind Decode.
        // A successful decode fails the test, as memory then never ran out.
        return decoded.error().message() == "audio import failed: not enough memory to decode the file" ||
               decoded.error().kind == AudioError::Kind::Decode;
    });
    EXPECT_EQ(outcome, "held") << "the decoder did not fail cleanly";
}
