// Compressed formats and containers, made with the ffmpeg command at test time.
#include "graph/decode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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
