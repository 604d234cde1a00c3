// Compressed formats and containers, made with the ffmpeg command at test time.
#include "graph/decode.hpp"
#include "graph/decode_detail.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

#include "audio_fixtures.hpp"
#include "dsp/resample.hpp"

using namespace daw::graph;
using namespace daw::graph::testing;

namespace {

AudioResult<CachedAudio> decode_path(const fs::path& path, std::uint32_t rate) {
    return decode_audio_file(1ull << 30, read_bytes(path), path, rate);
}

// The best correlation over small delays: decoders without gapless information (MPEG layer 2,
// WebM without codec delay) start late by their decoder delay.
double best_correlation(const std::vector<float>& x, double hz, std::uint32_t rate, double sign);

double correlation_with_sine(const std::vector<float>& x, double hz, std::uint32_t rate, std::size_t from, std::size_t to) {
    double dot = 0, xx = 0, ss = 0;
    for (std::size_t i = from; i < to && i < x.size(); ++i) {
        const double s = std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate);
        dot += x[i] * s;
        xx += x[i] * x[i];
        ss += s * s;
    }
    return xx > 0 ? dot / std::sqrt(xx * ss) : 0.0;
}

double best_correlation(const std::vector<float>& x, double hz, std::uint32_t rate, double sign) {
    double best = -1.0;
    for (std::size_t lag = 0; lag < 2400; ++lag) {
        std::vector<float> shifted(x.begin() + static_cast<std::ptrdiff_t>(std::min(lag, x.size())), x.end());
        best = std::max(best, sign * correlation_with_sine(shifted, hz, rate, 10000, 30000));
        if (best > 0.99) break;
    }
    return best;
}

class DecodeFormats : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
        source_ = folder_ / "source.wav";
        write_bytes(source_, sine_wav(44100, 2, 44100, 441.0, 0.5));
    }
    TempFolder folder_;
    fs::path source_;
};

}  // namespace

TEST_F(DecodeFormats, EveryFormatDecodesToTheSourceLength) {
    struct Case {
        const char* file;
        const char* arguments;
        std::uint64_t frames;  // 0: any length within a few blocks of the source
    };
    for (const Case& c : std::vector<Case>{
             {"a.mp3", "-c:a libmp3lame -b:a 192k", 44100},  // gapless: delay and padding trimmed
             {"a.flac", "-c:a flac", 44100},
             {"a.ogg", "-c:a libvorbis", 44100},  // cut to the stream's own length
             {"a.mp2", "-c:a mp2 -b:a 192k", 0},
             {"a.webm", "-c:a libvorbis", 0},
             {"a.mka", "-c:a flac", 44100},
             {"alaw.wav", "-c:a pcm_alaw", 44100},
             {"mulaw.wav", "-c:a pcm_mulaw", 44100},
         }) {
        SCOPED_TRACE(c.file);
        const fs::path target = folder_ / c.file;
        ASSERT_TRUE(encode(source_, target, c.arguments));
        auto decoded = decode_path(target, 44100);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        EXPECT_EQ(decoded->source_sample_rate, 44100u);
        ASSERT_EQ(decoded->audio->channels.size(), 2u);
        if (c.frames) EXPECT_EQ(decoded->source_frames, c.frames);
        else EXPECT_NEAR(static_cast<double>(decoded->source_frames), 44100.0, 2304.0);
        // The content is the sine, with the right channel inverted; where the length is exact
        // it is also in place.
        if (c.frames) {
            EXPECT_GT(correlation_with_sine(decoded->audio->channels[0], 441.0, 44100, 10000, 30000), 0.95);
            EXPECT_LT(correlation_with_sine(decoded->audio->channels[1], 441.0, 44100, 10000, 30000), -0.95);
        } else {
            EXPECT_GT(best_correlation(decoded->audio->channels[0], 441.0, 44100, 1.0), 0.95);
            EXPECT_GT(best_correlation(decoded->audio->channels[1], 441.0, 44100, -1.0), 0.95);
        }
    }
}

// A file at another rate is converted as it is decoded; the result is the conversion of the
// whole decoded file, for streams that end inside their last packet too.
TEST_F(DecodeFormats, ConvertingWhileDecodingEqualsConvertingTheDecodedFile) {
    write_bytes(source_, sine_wav(44100, 2, 44107, 441.0, 0.5));
    struct Case {
        const char* file;
        const char* arguments;
    };
    for (const Case& c : std::vector<Case>{
             {"a.wav", "-c:a pcm_s16le"},
             {"a.flac", "-c:a flac"},
             {"a.mp3", "-c:a libmp3lame -b:a 192k"},  // no frame count in the header
             {"a.ogg", "-c:a libvorbis"},             // cut to the header's length at the end
             {"adpcm.wav", "-c:a adpcm_ms"},
             {"a.mka", "-c:a flac"},
         }) {
        SCOPED_TRACE(c.file);
        const fs::path target = folder_ / c.file;
        ASSERT_TRUE(encode(source_, target, c.arguments));
        auto own = decode_path(target, 44100);
        ASSERT_TRUE(own.has_value()) << own.error().message();
        for (std::uint32_t rate : {48000u, 22050u}) {
            auto converted = decode_path(target, rate);
            ASSERT_TRUE(converted.has_value()) << converted.error().message();
            auto expected = daw::dsp::resample_audio(own->audio->channels, 44100, rate, UINT64_MAX);
            ASSERT_TRUE(expected.has_value());
            EXPECT_EQ(converted->source_frames, own->source_frames);
            EXPECT_EQ(converted->audio->channels, *expected) << rate;
        }
    }
}

TEST_F(DecodeFormats, MpegLayerOneAndTwoDecode) {
    const fs::path layer2 = folder_ / "layer2.mp3";  // an MPEG layer 2 stream behind an .mp3 name
    ASSERT_TRUE(encode(source_, layer2, "-c:a mp2 -f mp2"));
    auto decoded = decode_path(layer2, 48000);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_EQ(decoded->audio->sample_rate, 48000u);
    EXPECT_GT(best_correlation(decoded->audio->channels[0], 441.0, 48000, 1.0), 0.9);
}

TEST_F(DecodeFormats, MatroskaTakesTheFirstAudioStreamNotTheFirstStream) {
    const fs::path target = folder_ / "video-first.mkv";
    ASSERT_TRUE(ffmpeg(fmt::format("-f lavfi -i testsrc=size=32x32:rate=5:duration=1 -i '{}' -map 0:v -map 1:a "
                                   "-c:v mjpeg -c:a flac '{}'",
                                   source_.string(), target.string())));
    auto decoded = decode_path(target, 44100);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_EQ(decoded->source_frames, 44100u);
}

TEST_F(DecodeFormats, FlacWithWrongChecksumFails) {
    for (const char* arguments : {"-c:a flac", "-c:a flac -sample_fmt s32 -bits_per_raw_sample 24"}) {
        SCOPED_TRACE(arguments);
        const fs::path target = folder_ / "a.flac";
        ASSERT_TRUE(encode(source_, target, arguments));
        std::string bytes = read_bytes(target);
        // "fLaC", the stream-information block header, then the MD5 at offset 18 of the block.
        ASSERT_EQ(bytes.substr(0, 4), "fLaC");
        bytes[8 + 18] = static_cast<char>(bytes[8 + 18] ^ 0x01);
        auto decoded = decode_audio_file(1 << 30, bytes, target, 44100);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().message(), "audio import failed: audio checksum verification failed");
    }
}

// The checksum's thread takes frames in batches and the decoder waits when the queue is full:
// a file ending anywhere against those bounds (a frame, a batch, a full queue, one past) and a
// long run of small frames are summed whole, without a wake-up lost on either side.
TEST_F(DecodeFormats, FlacChecksumsOfEveryFrameCountAgainstTheBatches) {
    constexpr std::size_t kBlock = 64;
    for (const std::size_t frames : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 25u, 33u, 2000u}) {
        SCOPED_TRACE(fmt::format("{} FLAC frames", frames));
        const fs::path wav = folder_ / "short.wav", target = folder_ / "short.flac";
        write_bytes(wav, sine_wav(44100, 2, frames * kBlock, 441.0, 0.5));
        ASSERT_TRUE(encode(wav, target, fmt::format("-c:a flac -frame_size {} -compression_level 0", kBlock)));
        std::string bytes = read_bytes(target);
        const auto decoded = decode_audio_file(1 << 30, bytes, target, 44100);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        EXPECT_EQ(decoded->source_frames, frames * kBlock);
        bytes[8 + 18] = static_cast<char>(bytes[8 + 18] ^ 0x01);
        const auto other = decode_audio_file(1 << 30, bytes, target, 44100);
        ASSERT_FALSE(other.has_value());
        EXPECT_EQ(other.error().message(), "audio import failed: audio checksum verification failed");
    }
}

TEST_F(DecodeFormats, CorruptedPacketsBecomeSilenceOrFailTheFile) {
    const fs::path target = folder_ / "a.flac";
    ASSERT_TRUE(encode(source_, target, "-c:a flac -frame_size 4410 -compression_level 0"));
    std::string bytes = read_bytes(target);
    // Damage a few bytes inside the frames near the end of the file: its frame fails its CRC.
    for (std::size_t i = bytes.size() - 400; i < bytes.size() - 390; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    auto decoded = decode_audio_file(1 << 30, bytes, target, 44100);
    ASSERT_FALSE(decoded.has_value());
    // The failed packet became silence, so the MD5 of the samples no longer matches.
    EXPECT_EQ(decoded.error().message(), "audio import failed: audio checksum verification failed");
}

TEST_F(DecodeFormats, MultichannelFilesAreRefused) {
    const fs::path target = folder_ / "surround.flac";
    ASSERT_TRUE(encode(source_, target, "-ac 3 -c:a flac"));
    auto decoded = decode_path(target, 44100);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().message(),
              "audio import failed: only mono and stereo files are supported; multichannel downmix is not implemented");
}

TEST_F(DecodeFormats, FilesWithoutADecodableTrackAreRefused) {
    struct Case {
        const char* file;
        std::string arguments;
        AudioError::Kind kind;
    };
    for (const Case& c : std::vector<Case>{
             // No audio track at all.
             {"video.mkv", "-f lavfi -i testsrc=d=0.2:s=32x32 -c:v ffv1", AudioError::Kind::Invalid},
             // An audio track whose codec no decoder here reads: the decoder cannot be made.
             {"aac.mkv", fmt::format("-i '{}' -c:a aac", source_.string()), AudioError::Kind::Decode},
             {"opus.webm", fmt::format("-i '{}' -c:a libopus", source_.string()), AudioError::Kind::Decode},
         }) {
        SCOPED_TRACE(c.file);
        const fs::path target = folder_ / c.file;
        ASSERT_TRUE(ffmpeg(fmt::format("{} '{}'", c.arguments, target.string())));
        auto decoded = decode_path(target, 44100);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().kind, c.kind) << decoded.error().message();
        if (c.kind == AudioError::Kind::Invalid)
            EXPECT_EQ(decoded.error().message(), "audio import failed: no supported default audio track");
        else
            EXPECT_FALSE(decoded.error().message().empty());
    }
}

// A file of a kind the import does not read is named for its kind, with the kinds that import,
// never with the reader's word for bytes it did not expect.
TEST_F(DecodeFormats, FilesOfOtherKindsSayWhatTheyAreAndWhatImports) {
    const std::string imports = "(audio that imports: WAV, MP3, FLAC, Ogg Vorbis and Matroska/WebM, mono or stereo)";
    struct Case {
        const char* file;
        std::string arguments;  // for the ffmpeg command; empty: the file is written below
        std::string message;
    };
    std::string lying = sine_wav(44100, 2, 4410, 441.0, 0.5);
    lying[16] = '\xff';  // the fmt chunk claims 65,535 bytes
    lying[17] = '\xff';
    for (const Case& c : std::vector<Case>{
             {"a.aiff", fmt::format("-i '{}'", source_.string()), "AIFF audio, which does not import " + imports},
             {"a.w64", fmt::format("-i '{}'", source_.string()), "Wave64 audio, which does not import " + imports},
             {"a.m4a", fmt::format("-i '{}' -c:a aac", source_.string()), "MP4 or M4A media, which does not import " + imports},
             {"a.aac", fmt::format("-i '{}' -c:a aac -f adts", source_.string()), "AAC audio, which does not import " + imports},
             {"lying.wav", "", "WAV audio whose header does not read (a damaged or cut-off file)"},
             {"notes.wav", "", "not audio that imports (WAV, MP3, FLAC, Ogg Vorbis and Matroska/WebM, mono or stereo)"},
         }) {
        SCOPED_TRACE(c.file);
        const fs::path target = folder_ / c.file;
        if (!c.arguments.empty()) {
            ASSERT_TRUE(ffmpeg(fmt::format("{} '{}'", c.arguments, target.string())));
        }
        if (std::string_view(c.file) == "lying.wav") write_bytes(target, lying);
        if (std::string_view(c.file) == "notes.wav") write_bytes(target, "take 3 was the best one\n");
        auto decoded = decode_path(target, 44100);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().message(), "unrecognised audio file: " + c.message);
    }
    const fs::path opus = folder_ / "a.opus";
    ASSERT_TRUE(ffmpeg(fmt::format("-i '{}' -c:a libopus '{}'", source_.string(), opus.string())));
    auto decoded = decode_path(opus, 44100);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().message(), "no decoder for the audio codec opus " + imports);
}

TEST_F(DecodeFormats, TruncatedFilesFailOrStayConsistent) {
    for (const char* name : {"t.mp3", "t.flac", "t.ogg", "t.webm"}) {
        SCOPED_TRACE(name);
        const fs::path target = folder_ / name;
        ASSERT_TRUE(encode(source_, target, ""));
        std::string bytes = read_bytes(target);
        bytes.resize(bytes.size() * 2 / 3);
        auto decoded = decode_audio_file(1 << 30, bytes, target, 44100);
        if (decoded) {
            // Containers without a frame count give what could be decoded.
            EXPECT_LT(decoded->source_frames, 44100u);
            EXPECT_GT(decoded->source_frames, 0u);
        } else {
            EXPECT_FALSE(decoded.error().message().empty());
        }
    }
}

TEST_F(DecodeFormats, UpToHalfTheFramesMayFailAndBecomeSilence) {
    const fs::path target = folder_ / "ten.flac";
    ASSERT_TRUE(encode(source_, target, "-c:a flac -frame_size 4410 -compression_level 0"));
    // Where each frame starts, from the ffprobe command that comes with ffmpeg.
    const fs::path list = folder_ / "positions.txt";
    ASSERT_EQ(std::system(fmt::format("ffprobe -v error -select_streams a:0 -show_entries packet=pos -of csv=p=0 '{}' > '{}'",
                                      target.string(), list.string())
                              .c_str()),
              0);
    std::vector<std::size_t> starts;
    {
        std::istringstream in(read_bytes(list));
        for (std::size_t pos; in >> pos;) starts.push_back(pos);
    }
    ASSERT_EQ(starts.size(), 10u);
    std::string clean = read_bytes(target);
    std::memset(clean.data() + 8 + 18, 0, 16);  // no MD5: only the packet rule applies
    const auto damaged = [&](std::initializer_list<std::size_t> frames) {
        std::string bytes = clean;
        for (std::size_t f : frames)
            for (std::size_t i = starts[f] + 40; i < starts[f] + 48; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
        return decode_audio_file(1 << 30, bytes, target, 44100);
    };
    {
        // The first frame fails: the header knows rate and channels, so it becomes leading silence.
        auto decoded = damaged({0, 2, 4, 6, 8});
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        EXPECT_EQ(decoded->source_frames, 44100u);
        const auto& left = decoded->audio->channels[0];
        EXPECT_TRUE(std::all_of(left.begin(), left.begin() + 4410, [](float v) { return v == 0.0f; }));
        EXPECT_NE(left[4410 + 100], 0.0f);
    }
    auto failed = damaged({0, 1, 2, 3, 4, 5});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "audio import failed: 6 of 10 audio packets could not be decoded");

    // A file at a rate the resampler refuses whose only packet fails: the failed packets count
    // first, its rate is never looked at.
    const fs::path slow = folder_ / "slow.flac";
    ASSERT_TRUE(encode(source_, slow, "-ar 4000 -c:a flac -frame_size 4096 -compression_level 0"));
    ASSERT_EQ(std::system(fmt::format("ffprobe -v error -select_streams a:0 -show_entries packet=pos -of csv=p=0 '{}' > '{}'",
                                      slow.string(), list.string())
                              .c_str()),
              0);
    const std::size_t start = std::stoul(read_bytes(list));
    std::string one = read_bytes(slow);
    std::memset(one.data() + 8 + 18, 0, 16);
    for (std::size_t i = start + 40; i < start + 48; ++i) one[i] = static_cast<char>(one[i] ^ 0x5A);
    auto lone = decode_audio_file(1 << 30, one, slow, 44100);
    ASSERT_FALSE(lone.has_value());
    EXPECT_EQ(lone.error().message(), "audio import failed: 1 of 1 audio packets could not be decoded");
}

TEST_F(DecodeFormats, FlacChecksumsHoldForEveryBitDepthAndContainer) {
    struct Case {
        const char* file;
        const char* arguments;
    };
    for (const Case& c : std::vector<Case>{
             {"s16.flac", "-c:a flac -sample_fmt s16"},
             {"s24.flac", "-c:a flac -sample_fmt s32 -bits_per_raw_sample 24"},
             {"mono.flac", "-ac 1 -c:a flac"},
             {"ogg-flac.oga", "-c:a flac -f ogg"},
             {"mkv-flac.mka", "-c:a flac -sample_fmt s32 -bits_per_raw_sample 24"},
         }) {
        SCOPED_TRACE(c.file);
        const fs::path target = folder_ / c.file;
        ASSERT_TRUE(encode(source_, target, c.arguments));
        auto decoded = decode_path(target, 44100);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        EXPECT_EQ(decoded->source_frames, 44100u);
        // Lossless: the 16-bit source comes back exactly.
        const std::string wav = read_bytes(source_);
        const auto* pcm = reinterpret_cast<const std::int16_t*>(wav.data() + 44);
        EXPECT_EQ(decoded->audio->channels[0][1000], pcm[decoded->audio->channels.size() == 2 ? 2000 : 1000] / 32768.0f);
    }
}

TEST_F(DecodeFormats, TagsAndCoverPicturesAreIgnored) {
    const fs::path cover = folder_ / "cover.png";
    ASSERT_TRUE(ffmpeg(fmt::format("-f lavfi -i color=red:size=16x16 -frames:v 1 '{}'", cover.string())));
    const fs::path target = folder_ / "tagged.mp3";
    ASSERT_TRUE(ffmpeg(fmt::format("-i '{}' -i '{}' -map 1:v -map 0:a -c:a libmp3lame -c:v png -disposition:v attached_pic "
                                   "-id3v2_version 3 -metadata title=Song -metadata artist=Someone '{}'",
                                   source_.string(), cover.string(), target.string())));
    auto decoded = decode_path(target, 44100);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_EQ(decoded->source_frames, 44100u);
}

namespace {

// Samples of `valid` bits standing at the top of `container`-bit integers, full scale included.
std::string top_aligned(std::size_t count, int valid, int container, std::uint32_t seed) {
    std::mt19937 random(seed);
    const std::int64_t top = (std::int64_t{1} << (valid - 1)) - 1;
    std::uniform_int_distribution<std::int64_t> value(-top - 1, top);
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t v = i == 0 ? -top - 1 : i == 1 ? top : value(random);
        const auto word = static_cast<std::uint64_t>(v) << (container - valid);
        for (int b = 0; b < container / 8; ++b) out.push_back(static_cast<char>((word >> (8 * b)) & 0xFF));
    }
    return out;
}

std::string float_samples(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        const float v = i == 0 ? -1.0f : value(random);
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    return out;
}

}  // namespace

// Extensible WAV files keep fewer valid bits than their containers hold, at the containers' top
// (24 in 32, as many recorders write): each sample is the container's integer, as the ffmpeg
// command decodes the containers.
TEST_F(DecodeFormats, ExtensibleWavContainersDecodeAsFfmpegDecodesThem) {
    struct Case {
        const char* name;
        WavFormat format;
        std::string data;
        const char* decoder;  // the ffmpeg decoder of the containers
    };
    const std::size_t n = 9001;
    for (const Case& c : std::vector<Case>{
             {"24 in 32, stereo", {0xFFFE, 2, 48000, 32, 1, 24}, top_aligned(2 * n, 24, 32, 1), "pcm_s32le"},
             {"20 in 32, mono", {0xFFFE, 1, 44100, 32, 1, 20}, top_aligned(n, 20, 32, 2), "pcm_s32le"},
             {"16 in 32, stereo", {0xFFFE, 2, 96000, 32, 1, 16}, top_aligned(2 * n, 16, 32, 3), "pcm_s32le"},
             {"20 in 24, stereo", {0xFFFE, 2, 44100, 24, 1, 20}, top_aligned(2 * n, 20, 24, 4), "pcm_s24le"},
             {"12 in 16, mono", {0xFFFE, 1, 22050, 16, 1, 12}, top_aligned(n, 12, 16, 5), "pcm_s16le"},
             {"float with 24 valid bits", {0xFFFE, 2, 48000, 32, 3, 24}, float_samples(2 * n, 6), "pcm_f32le"},
         }) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder_ / "extensible.wav";
        write_bytes(file, wav_bytes(c.format, c.data));
        auto decoded = decode_path(file, c.format.rate);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        EXPECT_EQ(decoded->source_frames, n);
        EXPECT_EQ(decoded->audio->channels, ffmpeg_decoded(file, c.format.channels, fmt::format("-c:a {}", c.decoder)));
        // Full scale is 1: the first samples are the most negative and the most positive.
        EXPECT_EQ(decoded->audio->channels[0][0], -1.0f);
        if (c.format.sub_tag == 1) {
            const float top = decoded->audio->channels[c.format.channels - 1][2 - c.format.channels];
            EXPECT_EQ(top, 1.0f - std::ldexp(1.0f, 1 - c.format.valid_bits));
        }
    }
}

// A chained Ogg file (streams one after another, as streaming tools and oggz write them) is
// every stream, each as it decodes on its own: as long as its encoder was given, without the
// padding of its last block.
TEST_F(DecodeFormats, ChainedOggVorbisIsEveryStream) {
    struct Link {
        std::string source;  // an ffmpeg input
        const char* codec;
        std::size_t frames;  // of the source
    };
    struct Case {
        const char* name;
        std::size_t channels;
        std::uint32_t rate;
        std::vector<Link> links;
    };
    for (const Case& c : std::vector<Case>{
             {"two mono streams of other qualities",
              1,
              44100,
              {{"sine=f=440:d=1.5:r=44100", "-q:a 0", 66150}, {"sine=f=660:d=2:r=44100", "-q:a 9", 88200}}},
             {"three stereo streams",
              2,
              48000,
              {{"anoisesrc=d=0.7:r=48000:a=0.3,pan=stereo|c0=c0|c1=-0.5*c0", "-q:a 4", 33600},
               {"sine=f=1000:d=1.3:r=48000,pan=stereo|c0=c0|c1=0.25*c0", "-q:a 2", 62400},
               {"sine=f=100:d=0.25:r=48000,pan=stereo|c0=c0|c1=c0", "-q:a 6", 12000}}},
         }) {
        SCOPED_TRACE(c.name);
        std::string chained;
        std::vector<std::vector<float>> expected(c.channels);
        for (std::size_t i = 0; i < c.links.size(); ++i) {
            const fs::path link = folder_ / fmt::format("link{}.ogg", i);
            ASSERT_TRUE(ffmpeg(fmt::format("-f lavfi -i '{}' -c:a libvorbis {} '{}'", c.links[i].source, c.links[i].codec,
                                           link.string())));
            chained += read_bytes(link);
            const auto own = decode_path(link, c.rate);
            ASSERT_TRUE(own.has_value()) << own.error().message();
            ASSERT_EQ(own->source_frames, c.links[i].frames);
            for (std::size_t ch = 0; ch < c.channels; ++ch)
                expected[ch].insert(expected[ch].end(), own->audio->channels[ch].begin(), own->audio->channels[ch].end());
        }
        const fs::path file = folder_ / "chained.ogg";
        write_bytes(file, chained);
        auto decoded = decode_path(file, c.rate);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        EXPECT_EQ(decoded->source_frames, expected[0].size());
        EXPECT_EQ(decoded->audio->channels, expected);
    }

    // Streams at other rates cannot be one source.
    std::string mixed;
    for (const char* rate : {"44100", "48000"}) {
        const fs::path link = folder_ / fmt::format("rate{}.ogg", rate);
        ASSERT_TRUE(ffmpeg(fmt::format("-f lavfi -i sine=d=0.5:r={} -c:a libvorbis '{}'", rate, link.string())));
        mixed += read_bytes(link);
    }
    auto refused = decode_audio_file(1ull << 30, mixed, "mixed.ogg", 44100);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "audio import failed: audio format changes inside the file");
}

namespace {

// The bytes of a file, with every range the decoder read.
class RecordingBytes final : public daw::graph::detail::ByteSource {
public:
    RecordingBytes(std::string bytes, std::vector<std::pair<std::uint64_t, std::uint64_t>>& reads)
        : bytes_(std::move(bytes)), reads_(reads) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::expected<std::size_t, int> read_at(std::uint64_t offset, void* out, std::size_t count) override {
        if (offset >= bytes_.size()) return 0;
        const std::size_t n = std::min<std::size_t>(count, bytes_.size() - offset);
        std::memcpy(out, bytes_.data() + offset, n);
        reads_.emplace_back(offset, offset + n);
        return n;
    }

private:
    std::string bytes_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>>& reads_;
};

}  // namespace

// Tags, cue points and pictures, before the audio or after it and however large, are never read:
// the decoder takes the format, the fact chunk's length and the data, and gives what the ffmpeg
// command gives for the whole file.
TEST_F(DecodeFormats, ChunksTheDecoderDoesNotUseAreNeverRead) {
    const fs::path adpcm = folder_ / "adpcm.wav";  // sox states the length in a fact chunk
    ASSERT_EQ(std::system(fmt::format("sox '{}' -e ms-adpcm '{}' 2>/dev/null", source_.string(), adpcm.string()).c_str()), 0);
    const fs::path floats = folder_ / "float.wav";
    ASSERT_TRUE(encode(source_, floats, "-c:a pcm_f32le -rf64 never"));
    const std::string tag = chunk("INFO", chunk("ICMT", std::string(1 << 20, 'x')) + chunk("INAM", "Song"));
    for (const fs::path& plain : {source_, adpcm, floats}) {
        SCOPED_TRACE(plain.filename().string());
        const std::string bytes = read_bytes(plain);
        const std::size_t data = bytes.find("data");
        ASSERT_NE(data, std::string::npos);
        struct Layout {
            const char* name;
            std::string before;  // chunks before the data chunk
            std::string after;   // chunks after it
        };
        for (const Layout& layout : std::vector<Layout>{
                 {"tags before", chunk("LIST", tag), ""},
                 {"tags after", "", chunk("LIST", tag) + chunk("id3 ", std::string(100001, 'y'))},
                 {"both", chunk("LIST", tag) + chunk("cue ", std::string(28, 'z')), chunk("LIST", tag)},
             }) {
            SCOPED_TRACE(layout.name);
            std::string file = bytes.substr(0, data) + layout.before + bytes.substr(data) + layout.after;
            file.replace(4, 4, std::string(4, '\0'));
            std::string riff;
            put32(riff, static_cast<std::uint32_t>(file.size() - 8));
            file.replace(4, 4, riff);
            const fs::path tagged = folder_ / "tagged.wav";
            write_bytes(tagged, file);

            std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;
            ASSERT_TRUE(daw::graph::detail::load_codecs().has_value());
            daw::graph::detail::Decoder decoder(1ull << 30, std::make_unique<RecordingBytes>(file, reads), tagged);
            auto decoded = decoder.run(44100);
            ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
            auto untagged = decode_path(plain, 44100);
            ASSERT_TRUE(untagged.has_value());
            EXPECT_EQ(decoded->source_frames, untagged->source_frames);
            EXPECT_EQ(decoded->audio->channels, untagged->audio->channels);
            // The ffmpeg command plays ADPCM's padded last block whole; the fact chunk's length
            // ends the audio before it.
            auto expected = ffmpeg_decoded(tagged, 2);
            if (plain == adpcm)
                for (auto& channel : expected) channel.resize(std::min(channel.size(), untagged->audio->frames()));
            EXPECT_EQ(decoded->audio->channels, expected);
            // Of the chunks left out, at most their headers are read.
            const std::uint64_t data_end = data + layout.before.size() + (bytes.size() - data);
            const auto inside = [](std::uint64_t from, std::uint64_t to, std::uint64_t begin, std::uint64_t end) {
                return std::min(to, end) > std::max(from, begin) ? std::min(to, end) - std::max(from, begin) : 0;
            };
            std::uint64_t read_inside = 0;
            for (const auto& [from, to] : reads)
                read_inside += inside(from, to, data, data + layout.before.size()) + inside(from, to, data_end, file.size());
            EXPECT_LE(read_inside, 8u * 4);
        }
    }
}
