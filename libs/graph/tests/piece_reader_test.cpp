#include "graph/piece_reader.hpp"

#include <fstream>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "audio_fixtures.hpp"
#include "graph/flac_sum.hpp"

using namespace daw::graph;
using namespace daw::graph::testing;

namespace {

// Everything a reader gives from its position on, one vector per channel; nothing when a read failed.
template <class Read>
std::optional<std::vector<std::vector<float>>> read_all(std::size_t channels, Read&& read) {
    std::vector<std::vector<float>> out(channels);
    std::vector<std::vector<float>> block(channels, std::vector<float>(65536));
    const std::vector<std::span<float>> into(block.begin(), block.end());
    for (;;) {
        const std::optional<std::size_t> got = read(into);
        if (!got) return std::nullopt;
        if (*got == 0) return out;
        for (std::size_t c = 0; c < channels; ++c) out[c].insert(out[c].end(), block[c].begin(), block[c].begin() + static_cast<std::ptrdiff_t>(*got));
    }
}

std::optional<std::size_t> plain_read(AudioStream& stream, std::span<const std::span<float>> into) {
    auto got = stream.read(into);
    return got ? std::optional<std::size_t>(*got) : std::nullopt;
}

// The stereo file with `bytes` written over its middle: reading it with one decoder fails (at
// its end, or on its checksum), and so does reading it in pieces.
void expect_damage_fails(const fs::path& file, std::string_view bytes) {
    {
        std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(fs::file_size(file) / 2));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    auto one = AudioStream::open(file);
    ASSERT_TRUE(one.has_value());
    auto pieces = PieceReader::open(file, *one, 0, 4);
    ASSERT_TRUE(pieces);
    EXPECT_FALSE(read_all(2, [&](auto into) { return plain_read(*one, into); }));
    EXPECT_FALSE(read_all(2, [&](auto into) { return pieces->read(into); }));
}

}  // namespace

// MP3 and Ogg Vorbis, whose pieces each start with a few packets that only prime the decoder,
// give in pieces exactly what one decoder gives, up to the end their trims set.
TEST(PieceReader, CompressedFilesGiveWhatOneDecoderGives) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder folder;
    const fs::path noise = folder / "noise.wav";
    ASSERT_TRUE(ffmpeg(fmt::format("-f lavfi -i anoisesrc=d=33:c=pink:r=48000:a=0.4 -ac 2 '{}'", noise.string())));
    for (const auto& [name, arguments] : std::vector<std::pair<const char*, const char*>>{
             {"a.mp3", "-c:a libmp3lame -b:a 96k"}, {"b.mp3", "-ar 44100 -c:a libmp3lame -q:a 8"}, {"a.ogg", "-c:a libvorbis"}}) {
        SCOPED_TRACE(name);
        const fs::path file = folder / name;
        ASSERT_TRUE(encode(noise, file, arguments));
        for (std::uint64_t start : {std::uint64_t{0}, std::uint64_t{300001}}) {
            auto one = AudioStream::open(file);
            ASSERT_TRUE(one.has_value()) << one.error().message();
            auto pieces = PieceReader::open(file, *one, start, 4);
            ASSERT_TRUE(pieces);
            if (start > 0) {
                ASSERT_TRUE(one->seek(start));
            }
            const auto expected = read_all(one->channels(), [&](auto into) { return plain_read(*one, into); });
            const auto got = read_all(one->channels(), [&](auto into) { return pieces->read(into); });
            ASSERT_TRUE(expected);
            ASSERT_TRUE(got);
            EXPECT_TRUE(*got == *expected);
        }
    }
    // An Ogg page lost in the middle: one decoder finds the file too short at its end, and the
    // piece holding the loss, which would read on past it into the next one's frames, fails.
    const fs::path damaged = folder / "damaged.ogg";
    fs::copy_file(folder / "a.ogg", damaged);
    expect_damage_fails(damaged, "\x55\x55\x55\x55\x55\x55\x55\x55");
}

// A long FLAC decoded in pieces by several decoders gives the samples one decoder gives, from
// the start and from a frame inside a piece, and the checksum the file records sums over them;
// a file whose samples no longer match that checksum sums to another.
TEST(PieceReader, GivesWhatOneDecoderGivesAndSumsToTheRecordedChecksum) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder folder;
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::uint16_t channels;
        const char* codec;
    };
    for (const Case& c : std::vector<Case>{{"s16", 48000, 2, "-c:a flac"}, {"s24", 44100, 1, "-c:a flac -sample_fmt s32"}}) {
        SCOPED_TRACE(c.name);
        const fs::path wav = folder / (std::string(c.name) + ".wav"), flac = folder / (std::string(c.name) + ".flac");
        write_bytes(wav, sine_wav(c.rate, c.channels, c.rate * 33, 331.0));
        ASSERT_TRUE(encode(wav, flac, c.codec));
        for (std::uint64_t start : {std::uint64_t{0}, std::uint64_t{300001}}) {
            auto one = AudioStream::open(flac);
            ASSERT_TRUE(one.has_value()) << one.error().message();
            auto pieces = PieceReader::open(flac, *one, start, 4);
            ASSERT_TRUE(pieces);
            if (start > 0) {
                ASSERT_TRUE(one->seek(start));
            }
            const auto expected = read_all(c.channels, [&](auto into) { return plain_read(*one, into); });
            const auto got = read_all(c.channels, [&](auto into) { return pieces->read(into); });
            ASSERT_TRUE(expected && got);
            EXPECT_EQ(expected->front().size(), c.rate * 33u - start);
            EXPECT_TRUE(*got == *expected);
            if (start > 0) continue;
            const auto record = one->flac_sum();
            ASSERT_TRUE(record);
            auto sum = FlacSum::start(*record);
            ASSERT_TRUE(sum);
            std::vector<std::span<float>> all(got->size());
            for (std::size_t k = 0; k < got->size(); ++k) all[k] = std::span<float>(const_cast<float*>((*got)[k].data()), (*got)[k].size());
            ASSERT_TRUE(sum->add(all, 0, all.front().size()));
            EXPECT_TRUE(sum->matches());
            auto other = FlacSum::start(*record);
            ASSERT_TRUE(other);
            all.front()[12345] = 0.5f;
            ASSERT_TRUE(other->add(all, 0, all.front().size()));
            EXPECT_FALSE(other->matches());
        }
    }
    // A damaged frame fails the piece that holds it, and with it the whole read.
    expect_damage_fails(folder / "s16.flac", "\x55\x55\x55\x55");
    // A short file is not worth it.
    write_bytes(folder / "short.wav", sine_wav(48000, 2, 48000, 331.0));
    ASSERT_TRUE(encode(folder / "short.wav", folder / "short.flac", "-c:a flac"));
    auto short_one = AudioStream::open(folder / "short.flac");
    ASSERT_TRUE(short_one.has_value());
    EXPECT_FALSE(PieceReader::open(folder / "short.flac", *short_one, 0, 4));
}

// Many more pieces than the window holds, with few decoders and with many: each is handed on
// and summed in order whether the reader or the checksum is the slower, as one decoder gives
// them, and a reader dropped half-way stops its threads.
TEST(PieceReader, ManyPiecesPassThroughTheWindowInOrder) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder folder;
    constexpr std::uint32_t kRate = 8000;
    constexpr std::size_t kFrames = std::size_t{40} << 18;  // 40 pieces
    const fs::path wav = folder / "long.wav", flac = folder / "long.flac";
    write_bytes(wav, sine_wav(kRate, 1, kFrames, 331.0));
    ASSERT_TRUE(encode(wav, flac, "-c:a flac"));
    auto one = AudioStream::open(flac);
    ASSERT_TRUE(one.has_value()) << one.error().message();
    const auto expected = read_all(1, [&](auto into) { return plain_read(*one, into); });
    ASSERT_TRUE(expected);
    ASSERT_EQ(expected->front().size(), kFrames);
    const auto record = one->flac_sum();
    ASSERT_TRUE(record);
    for (const std::size_t decoders : {2u, 8u}) {
        SCOPED_TRACE(fmt::format("{} decoders", decoders));
        auto fresh = AudioStream::open(flac);
        ASSERT_TRUE(fresh.has_value());
        auto summed = PieceReader::open(flac, *fresh, 0, decoders, FlacSum::start(*record));
        ASSERT_TRUE(summed);
        std::vector<float> got;
        const auto frames = summed->each_piece([&](std::span<const std::vector<float>> samples) {
            got.insert(got.end(), samples.front().begin(), samples.front().end());
        });
        ASSERT_TRUE(frames);
        EXPECT_EQ(*frames, kFrames);
        EXPECT_TRUE(got == expected->front());
        EXPECT_TRUE(summed->sum_matches());

        // Reads of a few frames each keep the reader far behind the decoders and the checksum.
        auto slow = PieceReader::open(flac, *fresh, 0, decoders, FlacSum::start(*record));
        ASSERT_TRUE(slow);
        std::vector<float> block(997);
        const std::vector<std::span<float>> into{std::span<float>(block)};
        std::size_t read = 0;
        bool same = true;
        for (;;) {
            const auto n = slow->read(into);
            ASSERT_TRUE(n);
            if (*n == 0) break;
            same = same && std::equal(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*n),
                                      expected->front().begin() + static_cast<std::ptrdiff_t>(read));
            read += *n;
        }
        EXPECT_EQ(read, kFrames);
        EXPECT_TRUE(same);
        EXPECT_TRUE(slow->sum_matches());

        auto dropped = PieceReader::open(flac, *fresh, 0, decoders, FlacSum::start(*record));
        ASSERT_TRUE(dropped);
        for (int i = 0; i < 3000; ++i) ASSERT_EQ(dropped->read(into), block.size());
    }
}
