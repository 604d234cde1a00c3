// Block decoding against decoding the whole file: the same samples, the same errors.
#include "graph/decode_stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>

#include <fmt/format.h>

#include "audio_fixtures.hpp"
#include "graph/audio_import.hpp"

using namespace daw::graph;
using namespace daw::graph::testing;

namespace {

// Every frame of the stream from where it stands, read in blocks of `block` frames.
AudioResult<std::vector<std::vector<float>>> read_rest(AudioStream& stream, std::size_t block) {
    std::vector<std::vector<float>> out(stream.channels());
    std::vector<std::vector<float>> buffers(stream.channels(), std::vector<float>(block));
    std::vector<std::span<float>> spans(buffers.begin(), buffers.end());
    for (;;) {
        auto n = stream.read(spans);
        if (!n) return std::unexpected(n.error());
        for (std::size_t c = 0; c < out.size(); ++c) out[c].insert(out[c].end(), buffers[c].begin(), buffers[c].begin() + *n);
        if (*n < block) {
            // The end is reported once; reading on gives nothing more.
            auto again = stream.read(spans);
            EXPECT_TRUE(again && *again == 0);
            return out;
        }
    }
}

// The file decoded whole at its own rate, as importing does.
AudioResult<CachedAudio> decode_whole(const fs::path& path) {
    auto first = decode_audio_file(1ull << 32, read_bytes(path), path, 44100);
    if (!first || first->source_sample_rate == 44100) return first;
    return decode_audio_file(1ull << 32, read_bytes(path), path, first->source_sample_rate);
}

// The stream's first error (from opening or reading), or its frames.
AudioResult<std::vector<std::vector<float>>> stream_whole(const fs::path& path, std::size_t block) {
    auto stream = AudioStream::open(path);
    if (!stream) return std::unexpected(stream.error());
    return read_rest(*stream, block);
}

std::vector<std::vector<float>> tail(const DecodedAudio& audio, std::uint64_t from) {
    std::vector<std::vector<float>> out;
    for (const auto& channel : audio.channels)
        out.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(from, channel.size())),
                         channel.end());
    return out;
}

class DecodeStream : public ::testing::Test {
protected:
    void SetUp() override {
        source_ = folder_ / "source.wav";
        write_bytes(source_, sine_wav(44100, 2, 44100, 441.0, 0.5));
    }
    // The source in another format; skips the test without the ffmpeg command.
    fs::path encoded(const char* name, const char* arguments) {
        const fs::path target = folder_ / name;
        if (!have_ffmpeg()) return {};
        EXPECT_TRUE(encode(source_, target, arguments)) << name;
        return target;
    }
    TempFolder folder_;
    fs::path source_;
};

}  // namespace

TEST_F(DecodeStream, BlocksJoinToTheWholeDecodeInEveryFormat) {
    const fs::path mono_float = folder_ / "mono-float.wav";
    {
        std::string data;
        for (int i = 0; i < 30001; ++i) {
            const float v = static_cast<float>(std::sin(i * 0.01)) * 0.8f;
            data.append(reinterpret_cast<const char*>(&v), sizeof v);
        }
        write_bytes(mono_float, wav_bytes({3, 1, 48000, 32}, data));
    }
    std::vector<fs::path> files = {source_, mono_float};
    if (have_ffmpeg()) {
        for (const auto& [name, arguments] : std::vector<std::pair<const char*, const char*>>{
                 {"a.flac", "-c:a flac"},
                 {"a.mp3", "-c:a libmp3lame -b:a 128k"},
                 {"a.ogg", "-c:a libvorbis"},
                 {"a.webm", "-c:a libvorbis"},
                 {"adpcm.wav", "-c:a adpcm_ms"},
                 {"alaw.wav", "-c:a pcm_alaw -ar 8000"},
                 {"mono96.flac", "-ac 1 -ar 96000 -c:a flac"},
             })
            files.push_back(encoded(name, arguments));
        // Two Ogg streams one after the other.
        const fs::path chained = folder_ / "chained.ogg";
        write_bytes(chained, read_bytes(encoded("one.ogg", "-c:a libvorbis -q:a 1")) +
                                 read_bytes(encoded("two.ogg", "-c:a libvorbis -q:a 7 -t 0.3")));
        files.push_back(chained);
    }
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        auto whole = decode_whole(file);
        ASSERT_TRUE(whole.has_value()) << whole.error().message();
        for (std::size_t block : {1u, 997u, 1u << 20}) {
            auto stream = AudioStream::open(file);
            ASSERT_TRUE(stream.has_value()) << stream.error().message();
            // Rate and channels are known before the first read.
            EXPECT_EQ(stream->sample_rate(), whole->source_sample_rate);
            EXPECT_EQ(stream->channels(), whole->audio->channels.size());
            EXPECT_EQ(stream->position(), 0u);
            // A length stated up front is the file's (a render checks its sources by it).
            if (const auto header = stream->header_frames()) {
                EXPECT_EQ(*header, whole->source_frames);
            }
            auto frames = read_rest(*stream, block);
            ASSERT_TRUE(frames.has_value()) << frames.error().message();
            EXPECT_EQ(*frames, whole->audio->channels) << block;
            EXPECT_EQ(stream->position(), whole->source_frames);
        }
    }
}

TEST_F(DecodeStream, RefusesWhatTheWholeDecodeRefusesWithItsText) {
    const std::string thousand = pcm16(std::vector<std::int16_t>(1000, 100));
    // A header field broken at byte `at` of the file.
    const auto broken = [&](std::size_t at, char value) {
        std::string file = wav_bytes({1, 1, 44100, 16}, thousand);
        file[at] = value;
        return file;
    };
    std::vector<std::pair<const char*, std::string>> bytes = {
        {"no-channels.wav", broken(22, '\0')},
        {"half-frame-block.wav", broken(32, '\3')},
        {"nan.wav", wav_bytes({3, 1, 44100, 32}, std::string(4000, '\0') + std::string("\x00\x00\xC0\x7F", 4))},
        {"three.wav", wav_bytes({1, 3, 44100, 16}, pcm16({1, 2, 3, 4, 5, 6}))},
        {"empty-data.wav", wav_bytes({1, 1, 44100, 16}, "")},
        {"slow.wav", wav_bytes({1, 1, 4000, 16}, thousand)},
        {"garbage.wav", std::string(3000, '\x5A')},
        {"empty.wav", ""},
    };
    std::vector<fs::path> files;
    for (const auto& [name, content] : bytes) {
        files.push_back(folder_ / name);
        write_bytes(files.back(), content);
    }
    fs::create_directories(folder_ / "folder.wav");
    files.push_back(folder_ / "folder.wav");
    files.push_back(folder_ / "missing.wav");
    if (have_ffmpeg()) {
        const fs::path flac = encoded("sum.flac", "-c:a flac");
        std::string damaged = read_bytes(flac);
        damaged[8 + 18] = static_cast<char>(damaged[8 + 18] ^ 0x01);  // the stored MD5
        write_bytes(flac, damaged);
        files.push_back(flac);
        files.push_back(encoded("surround.flac", "-ac 3 -c:a flac"));
        files.push_back(encoded("aac.mka", "-c:a aac"));
    }
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        AudioCache cache = open_audio_cache();
        // The list import, as import_one_file puts the path in front of the text.
        auto imported = std::move(import_file_list(cache, {ImportRequest{1, file}}, 44100, 1).front());
        ASSERT_FALSE(imported.has_value());
        for (std::size_t block : {1u, 4096u}) {
            auto streamed = stream_whole(file, block);
            ASSERT_FALSE(streamed.has_value());
            EXPECT_EQ(streamed.error().message(), imported.error().message());
            EXPECT_EQ(streamed.error().kind, imported.error().kind);
        }
    }
}

TEST_F(DecodeStream, SeekStartsAtTheFrameAndMayGoBack) {
    std::vector<fs::path> files = {source_};
    if (have_ffmpeg()) {
        files.push_back(encoded("a.flac", "-c:a flac"));
        files.push_back(encoded("a.mp3", "-c:a libmp3lame"));
        files.push_back(encoded("adpcm.wav", "-c:a adpcm_ima_wav"));
    }
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        auto whole = decode_whole(file);
        ASSERT_TRUE(whole.has_value()) << whole.error().message();
        const std::uint64_t frames = whole->source_frames;
        auto stream = AudioStream::open(file);
        ASSERT_TRUE(stream.has_value());
        for (std::uint64_t at : {std::uint64_t{12345}, std::uint64_t{0}, frames - 1, std::uint64_t{20000}, frames,
                                 frames + 10, std::uint64_t{1}}) {
            ASSERT_TRUE(stream->seek(at).has_value()) << at;
            EXPECT_EQ(stream->position(), std::min(at, frames));
            auto rest = read_rest(*stream, 4000);
            ASSERT_TRUE(rest.has_value()) << rest.error().message();
            EXPECT_EQ(*rest, tail(*whole->audio, at)) << at;
        }
    }
}

TEST_F(DecodeStream, SeekInDamagedFilesEndsAsTheWholeDecodeDoes) {
    // A data chunk shorter than declared, one that ends inside a frame (the last packet then
    // holds a partial frame, wherever reading starts), one whose only packet is read again
    // after the move (it counts once among the packets that could not be decoded), and one whose
    // byte rate disagrees with its blocks (the media libraries place a jump by that rate, and
    // so not at the frame).
    std::string partial = pcm16(std::vector<std::int16_t>(2 * 3000, 100));
    partial.resize(partial.size() - 3);
    std::string wrong_rate = wav_bytes({1, 2, 44100, 16}, pcm16(std::vector<std::int16_t>(2 * 3000, 100)));
    const std::uint32_t said_rate = 44100 * 4 - 4000;  // bytes a second, at offset 28 of the header
    std::memcpy(wrong_rate.data() + 28, &said_rate, 4);
    const std::vector<std::pair<const char*, std::string>> files = {
        {"short.wav", wav_bytes({1, 1, 44100, 16}, pcm16(std::vector<std::int16_t>(1000, 100)), 2400)},
        {"partial.wav", wav_bytes({1, 2, 44100, 16}, partial)},
        {"partial-short.wav", wav_bytes({1, 2, 44100, 16}, partial, 4 * 4000)},
        {"one-packet.wav", wav_bytes({1, 2, 22050, 16}, partial.substr(0, 1027), 44100)},
        {"wrong-byte-rate.wav", wrong_rate},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const fs::path file = folder_ / name;
        write_bytes(file, bytes);
        auto whole = decode_whole(file);
        for (std::uint64_t at : {0u, 1u, 500u, 1023u, 1025u, 2999u, 5000u}) {
            auto stream = AudioStream::open(file);
            ASSERT_TRUE(stream.has_value());
            auto moved = stream->seek(at);
            auto rest = moved ? read_rest(*stream, 256) : std::unexpected(moved.error());
            ASSERT_EQ(rest.has_value(), whole.has_value()) << at;
            if (whole) EXPECT_EQ(*rest, tail(*whole->audio, at)) << at;
            else EXPECT_EQ(rest.error().message(), whole.error().message()) << at;
        }
    }
}

// FLAC is positioned straight at a frame (its frames decode alike wherever reading starts), so
// a jump far into a long file costs no decoding of what lies before; a read that passed over
// frames cannot check the file's sum, and seek_decoding, which decodes every frame, still does.
TEST_F(DecodeStream, FlacSeeksDirectlyAndTheWholeFileIsStillChecked) {
    if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
    const fs::path file = encoded("a.flac", "-c:a flac");
    auto stream = AudioStream::open(file);
    ASSERT_TRUE(stream.has_value());
    EXPECT_TRUE(stream->seeks_directly());
    EXPECT_TRUE(stream->checks_whole_file());
    ASSERT_TRUE(stream->seek(30000).has_value());
    EXPECT_FALSE(stream->checks_whole_file());

    std::string bytes = read_bytes(file);
    ASSERT_EQ(bytes.substr(0, 4), "fLaC");
    bytes[8 + 18] = static_cast<char>(bytes[8 + 18] ^ 0x01);  // the stream information's MD5
    const fs::path damaged = folder_ / "damaged.flac";
    write_bytes(damaged, bytes);
    auto skipping = AudioStream::open(damaged);
    ASSERT_TRUE(skipping.has_value());
    ASSERT_TRUE(skipping->seek(30000).has_value());
    EXPECT_TRUE(read_rest(*skipping, 4000).has_value());
    auto checking = AudioStream::open(damaged);
    ASSERT_TRUE(checking.has_value());
    // Moved on directly first, so the checking move starts over from the file's start.
    ASSERT_TRUE(checking->seek(30000).has_value());
    ASSERT_TRUE(checking->seek_decoding(44100).has_value());
    EXPECT_TRUE(checking->checks_whole_file());
    std::vector<std::vector<float>> block(checking->channels(), std::vector<float>(16));
    std::vector<std::span<float>> spans(block.begin(), block.end());
    auto end = checking->read(spans);
    ASSERT_FALSE(end.has_value());
    EXPECT_EQ(end.error().message(), "audio import failed: audio checksum verification failed");
}

// MP3 and Ogg Vorbis are positioned near the frame and decode only a few packets before it, to
// prime the decoder: MP3's bit reservoir reaches back into earlier packets, most at the lowest
// bit rates, and both codecs overlap each block with the one before. What is read from there on
// is what decoding from the start gives, the stream's trims at its start and end (MP3's encoder
// delay and padding) included, also after a packet that could not be decoded.
TEST_F(DecodeStream, CompressedFilesSeekToTheFramesOfTheWholeDecode) {
    if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
    const fs::path noise = folder_ / "noise.wav";
    ASSERT_TRUE(ffmpeg(fmt::format("-f lavfi -i anoisesrc=d=40:c=pink:r=48000:a=0.4 -ac 2 '{}'", noise.string())));
    const fs::path tone = folder_ / "tone.wav";
    ASSERT_TRUE(ffmpeg(fmt::format("-f lavfi -i sine=f=440:d=40:r=44100 -ac 2 '{}'", tone.string())));
    struct Case {
        const char* name;
        const fs::path* from;
        const char* arguments;
    };
    const std::vector<Case> cases = {
        {"cbr.mp3", &noise, "-c:a libmp3lame -b:a 128k"},
        {"lowest-rate.mp3", &noise, "-c:a libmp3lame -b:a 32k"},
        {"vbr-tone.mp3", &tone, "-c:a libmp3lame -q:a 9"},
        {"lsf-8k.mp3", &noise, "-ar 24000 -c:a libmp3lame -b:a 8k"},
        {"lsf-mono.mp3", &noise, "-ac 1 -ar 22050 -c:a libmp3lame -b:a 8k"},
        {"no-tag.mp3", &noise, "-c:a libmp3lame -b:a 96k -write_xing 0"},
        {"a.ogg", &noise, "-c:a libvorbis -q:a 3"},
        {"tone.ogg", &tone, "-ac 1 -c:a libvorbis -q:a 0"},
    };
    std::vector<fs::path> files;
    for (const Case& c : cases) {
        const fs::path file = folder_ / c.name;
        ASSERT_TRUE(encode(*c.from, file, c.arguments)) << c.name;
        files.push_back(file);
    }
    // A frame in the middle broken: its packet decodes as silence wherever reading starts.
    std::string broken = read_bytes(folder_ / "cbr.mp3");
    for (std::size_t i = broken.size() / 2; i < broken.size() / 2 + 300; ++i) broken[i] = static_cast<char>(broken[i] ^ 0x5A);
    files.push_back(folder_ / "damaged.mp3");
    write_bytes(files.back(), broken);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        auto whole = decode_whole(file);
        ASSERT_TRUE(whole.has_value()) << whole.error().message();
        const std::uint64_t frames = whole->source_frames;
        auto stream = AudioStream::open(file);
        ASSERT_TRUE(stream.has_value());
        EXPECT_TRUE(stream->seeks_directly());
        for (std::uint64_t at : {frames / 2 - 5000, frames / 2 + 1, frames * 3 / 4 + 577, frames - 1000, frames - 1}) {
            ASSERT_TRUE(stream->seek(at).has_value()) << at;
            EXPECT_EQ(stream->position(), at);
            std::vector<std::vector<float>> block(stream->channels(), std::vector<float>(20000));
            const std::vector<std::span<float>> spans(block.begin(), block.end());
            auto read = stream->read(spans);
            ASSERT_TRUE(read.has_value()) << read.error().message();
            ASSERT_EQ(*read, std::min<std::uint64_t>(20000, frames - at));
            for (std::size_t c = 0; c < block.size(); ++c) {
                block[c].resize(*read);
                const auto& channel = whole->audio->channels[c];
                EXPECT_TRUE(std::equal(block[c].begin(), block[c].end(), channel.begin() + static_cast<std::ptrdiff_t>(at)))
                    << at << " channel " << c;
            }
        }
        EXPECT_FALSE(stream->checks_whole_file());
        // Read to its end after a move, the file ends where decoding it whole ends.
        auto again = AudioStream::open(file);
        ASSERT_TRUE(again.has_value());
        ASSERT_TRUE(again->seek(frames - 300000).has_value());
        auto rest = read_rest(*again, 4096);
        ASSERT_TRUE(rest.has_value()) << rest.error().message();
        EXPECT_EQ(*rest, tail(*whole->audio, frames - 300000));
    }
}

// A stream is held to the budget of decoded samples importing gives the file, before it takes
// the memory: a file past it is refused with importing's text, one within it reads whole.
TEST_F(DecodeStream, TheDecodedLengthIsHeldToTheImportBudget) {
    std::vector<fs::path> files = {source_};
    if (have_ffmpeg()) {
        files.push_back(encoded("a.flac", "-c:a flac"));
        files.push_back(encoded("a.ogg", "-c:a libvorbis"));
        files.push_back(encoded("adpcm.wav", "-c:a adpcm_ms"));
    }
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        auto whole = decode_whole(file);
        ASSERT_TRUE(whole.has_value()) << whole.error().message();
        const std::uint64_t bytes = whole->source_frames * whole->audio->channels.size() * 4;
        for (const std::uint64_t budget : {bytes - 4 * whole->audio->channels.size(), bytes}) {
            auto limited = decode_audio_file(budget, read_bytes(file), file, whole->source_sample_rate);
            auto stream = AudioStream::open(file, ChannelUse::MonoOrStereo, budget);
            auto read = stream ? read_rest(*stream, 4096) : std::unexpected(stream.error());
            ASSERT_EQ(read.has_value(), limited.has_value()) << budget;
            if (limited) {
                EXPECT_EQ(*read, whole->audio->channels);
                continue;
            }
            EXPECT_EQ(limited.error().message(), "audio import failed: decoded audio exceeds cache byte limit");
            EXPECT_EQ(read.error().message(), limited.error().message());
        }
    }
}

// Two chained Ogg Vorbis streams, one byte off, so that a packet that fails asks for about 2^32
// frames of silence (found by fuzzing the stream): every reader refuses it at once, as importing
// does, rather than staging gigabytes of zeros to cut them off at the stream's end.
TEST_F(DecodeStream, AFailedPacketAskingForHoursOfSilenceIsRefused) {
    const fs::path file = fs::path(DAW_TEST_DATA_DIR) / "chained_gap_of_hours.ogg";
    AudioCache cache = open_audio_cache();
    auto imported = std::move(import_file_list(cache, {ImportRequest{1, file}}, 44100, 1).front());
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error().message(), "audio import failed: decoded audio exceeds cache byte limit");
    for (const ChannelUse use : {ChannelUse::MonoOrStereo, ChannelUse::FirstTwo}) {
        auto stream = AudioStream::open(file, use);
        auto read = stream ? read_rest(*stream, 4096) : std::unexpected(stream.error());
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().message(), imported.error().message());
    }
}

// Streamed, a file of more than two channels is held to the length importing allows a stereo
// file, not to the same bytes spread over all its channels: only a packet of it is held at once.
TEST_F(DecodeStream, AFileOfMoreChannelsMayBeAsLongAsAStereoFile) {
    constexpr std::size_t kFrames = 30000;
    std::vector<fs::path> files;
    for (const std::uint16_t channels : {3, 4, 6, 8}) {
        files.push_back(folder_ / fmt::format("c{}.wav", channels));
        write_bytes(files.back(), sine_wav(48000, channels, kFrames, 441.0, 0.5));
    }
    if (have_ffmpeg()) {
        const fs::path wav = files[2];
        const fs::path flac = folder_ / "c6.flac";
        ASSERT_TRUE(encode(wav, flac, "-c:a flac"));
        files.push_back(flac);
    }
    const std::uint64_t stereo_bytes = kFrames * 2 * 4;
    for (const fs::path& file : files) {
        for (const std::uint64_t budget : {stereo_bytes - 8, stereo_bytes}) {
            SCOPED_TRACE(fmt::format("{}, budget {}", file.filename().string(), budget));
            auto stream = AudioStream::open(file, ChannelUse::All, budget);
            auto read = stream ? read_rest(*stream, 4096) : std::unexpected(stream.error());
            ASSERT_EQ(read.has_value(), budget == stereo_bytes);
            if (!read) {
                EXPECT_EQ(read.error().message(), "audio import failed: decoded audio exceeds cache byte limit");
                continue;
            }
            for (const auto& channel : *read) EXPECT_EQ(channel.size(), kFrames);
        }
    }
}

namespace {

// The largest difference between two decodes of a file, each one vector per channel.
float largest_difference(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
    float most = 0.0f;
    for (std::size_t c = 0; c < std::min(a.size(), b.size()); ++c)
        for (std::size_t i = 0; i < std::min(a[c].size(), b[c].size()); ++i) most = std::max(most, std::fabs(a[c][i] - b[c][i]));
    return most;
}

// The file as sox decodes it: its frames per channel, or nothing when sox does not read it.
std::optional<std::size_t> sox_frames(const fs::path& file, std::size_t channels) {
    const fs::path raw = file.string() + ".sox.f32";
    const std::string command = fmt::format("sox -V1 '{}' -t f32 '{}' 2>/dev/null", file.string(), raw.string());
    if (std::system(command.c_str()) != 0) return std::nullopt;
    const std::size_t bytes = fs::file_size(raw);
    fs::remove(raw);
    return bytes / (4 * channels);
}

// A kind of WAV file, and one of its kind as a writer stopped inside a frame leaves it: `frames`
// frames and half a frame more, whatever the data size says.
struct CutWav {
    const char* name;
    WavFormat format;
    std::size_t frame_bytes;  // as the samples are stored: mu-law and A-law a byte each
    std::uint16_t block = 0;  // the block size the header states, its byte rate to match; 0: a frame
};

std::string cut_wav(const CutWav& kind, std::size_t frames, std::uint32_t declared, std::mt19937& random) {
    // Bytes below 0x40 keep every float finite.
    std::string data(kind.frame_bytes * frames + kind.frame_bytes / 2, '\0');
    for (char& b : data) b = static_cast<char>(random() & 0x3F);
    std::string bytes = wav_bytes(kind.format, data, declared);
    if (kind.block != 0) {
        const std::uint32_t rate = kind.format.rate * kind.block;
        std::memcpy(bytes.data() + 28, &rate, 4);
        std::memcpy(bytes.data() + 32, &kind.block, 2);
    }
    return bytes;
}

}  // namespace

// WAV files cut off while being written, or written to a pipe: their data runs to the end of
// the file whatever the header claims. A move to a frame before, at or past the real end reads
// from there what decoding the whole file does, and the whole file reads as ffmpeg and sox read
// it (but for a data size of 0, which sox takes as no audio and ffmpeg, as here, as a placeholder).
TEST_F(DecodeStream, SeekInCutOffFilesGivesTheFramesOfTheWholeDecode) {
    std::mt19937 random(7);
    const std::vector<CutWav> kinds = {
        {"u8", {1, 1, 44100, 8}, 1},
        {"s16", {1, 2, 44100, 16}, 4},
        {"s24", {1, 2, 48000, 24}, 6},
        {"s32", {1, 1, 44100, 32}, 4},
        {"f32", {3, 2, 44100, 32}, 8},
        {"f64", {3, 1, 44100, 64}, 8},
        {"extensible-s24", {0xFFFE, 2, 44100, 24, 1}, 6},
        {"mulaw", {7, 1, 8000, 8}, 1},
        {"alaw", {6, 2, 8000, 8}, 2},
        // A header calling mu-law samples 64 bits wide, in blocks of 8 bytes: the codec reads a
        // byte a sample and a block as 8 frames, where the reader's jump counts it as one.
        {"mulaw-wide-blocks", {7, 1, 44100, 64}, 1, 8},
        {"s16-double-blocks", {1, 1, 44100, 16}, 2, 4},
    };
    struct File {
        std::string name;
        std::size_t channels;
        std::uint64_t claimed;  // a frame the header claims beyond the real end (0: none)
    };
    std::vector<File> files;
    constexpr std::size_t kFrames = 9005;  // no whole number of 8-byte blocks
    for (const CutWav& kind : kinds)
        for (const std::uint32_t declared : {std::uint32_t(kind.frame_bytes * 12000), 0u, 0xFFFFFFFFu}) {
            files.push_back({fmt::format("{}-{:x}.wav", kind.name, declared), kind.format.channels,
                             declared == 0 ? 0 : kFrames + 2000});
            write_bytes(folder_ / files.back().name, cut_wav(kind, kFrames, declared, random));
        }
    // As ffmpeg and sox write to a pipe: the data size a placeholder (all ones, or sox's 2^31 - 4096).
    const std::vector<std::pair<const char*, const char*>> pipes = {
        {"ffmpeg", "ffmpeg -hide_banner -loglevel error -nostdin -i '{}' -c:a {} -f wav -"},
        {"sox", "sox '{}' {} -t wav - 2>/dev/null"},
    };
    const std::vector<std::pair<const char*, const char*>> codecs = {
        {"pcm_mulaw", "-e u-law"},   {"pcm_alaw", "-e a-law"},     {"pcm_u8", "-b 8 -e unsigned"},
        {"pcm_s24le", "-b 24"},      {"pcm_f32le", "-e float -b 32"},
    };
    for (const auto& [program, command] : pipes) {
        if (std::system(fmt::format("command -v {} >/dev/null", program).c_str()) != 0) continue;
        for (const auto& [ffmpeg_codec, sox_encoding] : codecs) {
            files.push_back({fmt::format("{}-piped-{}.wav", program, ffmpeg_codec), 2, 0});
            const std::string written =
                fmt::format(fmt::runtime(command), source_.string(), std::string_view(program) == "sox" ? sox_encoding : ffmpeg_codec);
            ASSERT_EQ(std::system(fmt::format("{} | cat > '{}'", written, (folder_ / files.back().name).string()).c_str()), 0);
        }
    }
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        const fs::path file = folder_ / f.name;
        auto whole = decode_whole(file);
        ASSERT_TRUE(whole.has_value()) << whole.error().message();
        const std::uint64_t frames = whole->source_frames;
        if (have_ffmpeg()) {
            const auto theirs = ffmpeg_decoded(file, f.channels);
            ASSERT_EQ(theirs.size(), f.channels);
            EXPECT_EQ(theirs.front().size(), frames);
            EXPECT_LT(largest_difference(theirs, whole->audio->channels), 1e-6f);
        }
        if (const auto theirs = sox_frames(file, f.channels); theirs && f.name.find("-0.wav") == std::string::npos) {
            EXPECT_EQ(*theirs, frames);
        }
        for (const std::uint64_t at : {std::uint64_t{1000}, frames / 2 + 7, frames - 1, frames, frames + 1, f.claimed}) {
            auto stream = AudioStream::open(file);
            ASSERT_TRUE(stream.has_value()) << stream.error().message();
            // Only where a block holds several frames does the move decode up to the frame.
            EXPECT_EQ(stream->seeks_directly(), f.name.find("-blocks-") == std::string::npos);
            auto moved = stream->seek(at);
            ASSERT_TRUE(moved.has_value()) << at << ": " << moved.error().message();
            EXPECT_EQ(stream->position(), std::min(at, frames)) << at;
            auto rest = read_rest(*stream, 100);
            ASSERT_TRUE(rest.has_value()) << at << ": " << rest.error().message();
            EXPECT_EQ(*rest, tail(*whole->audio, at)) << at;
        }
    }
}
