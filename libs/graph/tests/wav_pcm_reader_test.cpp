// The WAV reader of its own against the media libraries' decoder, driven alike: the same samples
// bit for bit from any start, the same lengths, the same errors, for every file it takes.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <random>

#include "audio_fixtures.hpp"
#include "graph/audio_cache.hpp"
#include "graph/decode_detail.hpp"

using namespace daw::graph;
using namespace daw::graph::testing;

namespace {

// What one pass over a file gave, for comparing two decoders field by field. A pass that fails
// returns early, so frames hold a whole reading only where error is empty.
struct Reading {
    std::string error;
    std::optional<std::uint64_t> header;
    bool seeks = false;
    std::uint32_t rate = 0;
    std::vector<std::vector<float>> frames;
};

using MakeDecoder = std::function<std::unique_ptr<detail::StreamDecoder>()>;

// Opens, decodes to the first audio, moves to `from` as the block stream does (starting anew
// where the move finds no packet or lands past the frame), then decodes to the end keeping the
// frames from `from` on.
Reading read_with(const MakeDecoder& make, std::uint64_t from) {
    Reading r;
    const auto step = [&](auto result) {
        if (!result && r.error.empty()) r.error = result.error().message();
        return result.has_value();
    };
    std::unique_ptr<detail::StreamDecoder> decoder;
    bool more = true;
    // Makes a fresh decoder and decodes until something is staged or the data ends. It may run
    // again after a seek, so `more` is reset too: left false by the first decoder, it would end
    // the pass before the new one had read anything.
    const auto start = [&] {
        decoder = make();
        more = true;
        if (!step(decoder->open())) return false;
        while (decoder->staged().empty() && more) {
            auto next = decoder->decode_packet();
            if (!step(next)) return false;
            more = *next;
        }
        return true;
    };
    if (!start()) return r;
    r.header = decoder->header_frames();
    r.seeks = decoder->can_seek_exact();
    r.rate = decoder->rate();
    if (from > 0 && more && r.seeks) {
        auto moved = decoder->seek_exact(from);
        if (!step(moved)) return r;
        auto next = decoder->decode_packet();
        if (!step(next)) return r;
        more = *next;
        // The restart matters where a seek overshoots: with from at 1500 and the decoder at 2048,
        // frames 1500 to 2047 would be lost. Landing early, at 1024, costs no more than a skip of
        // 476 frames below.
        if ((!more || !decoder->positioned() || decoder->taken() > from) && !start()) return r;
    }
    for (;;) {
        auto& staged = decoder->staged();
        const std::size_t n = decoder->ready();
        // Frames before `from` are dropped packet by packet. With from at 1500 and packets of 1024
        // frames starting at 0, the first skip is 1024, the whole packet; the second is 1500 -
        // 1024 = 476; after that taken() has passed from and the skip is 0.
        const std::uint64_t skip = from > decoder->taken() ? std::min<std::uint64_t>(n, from - decoder->taken()) : 0;
        // Sized even when the whole packet is skipped, so a start past the end still gives an
        // empty list per channel and the channel counts are compared.
        r.frames.resize(staged.size());
        for (std::size_t c = 0; c < staged.size(); ++c)
            r.frames[c].insert(r.frames[c].end(), staged[c].begin() + static_cast<std::ptrdiff_t>(skip),
                               staged[c].begin() + static_cast<std::ptrdiff_t>(n));
        decoder->take(n);
        if (!more) break;
        auto next = decoder->decode_packet();
        if (!step(next)) return r;
        more = *next;
    }
    step(decoder->check_complete());
    return r;
}

std::unique_ptr<detail::ByteSource> file_source(const fs::path& path) {
    auto opened = open_audio_file(path);
    EXPECT_TRUE(opened.has_value());
    return detail::file_bytes(std::move(opened->file), opened->stamp.size);
}

// A fixed seed gives the same bytes on each run. For integer PCM any byte pattern is a valid
// sample.
std::string random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string out(n, '\0');
    for (char& b : out) b = static_cast<char>(random() & 0xFF);
    return out;
}

// Samples in [-1, 1] as floats or doubles, with `odd` at the given sample indices.
template <class T>
std::string float_bytes(std::size_t samples, std::uint32_t seed, std::vector<std::pair<std::size_t, T>> odd = {}) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<T> value(-1, 1);
    std::vector<T> v(samples);
    for (T& s : v) s = value(random);
    // The index counts samples across channels, not frames: 1201 in a stereo file is frame 600,
    // right channel.
    for (auto [at, s] : odd) v[at] = s;
    std::string out(samples * sizeof(T), '\0');
    std::memcpy(out.data(), v.data(), out.size());
    return out;
}

// Chunks the decoder does not use, before the format and between it and the data.
std::string with_junk(const std::string& wav) {
    const std::size_t data = wav.find("data");
    // The RIFF length here is four question marks, so the case also compares the readers under a
    // length that does not match the file.
    std::string out = "RIFF????WAVE" + chunk("JUNK", std::string(27, 'j'));
    out += wav.substr(12, data - 12) + chunk("LIST", "INFOISFT\x05\0\0\0odd!!") + wav.substr(data);
    return out;
}

// Six channels need FirstTwo: with the default use, the WAV reader leaves such a file to the media
// libraries.
struct Case {
    const char* name;
    std::string bytes;
    ChannelUse use = ChannelUse::MonoOrStereo;
};

constexpr std::size_t kFrames = 20011;  // several packets of either reader, and a part one

std::vector<Case> cases() {
    const WavFormat u8{.tag = 1, .channels = 1, .rate = 44100, .bits = 8};
    const WavFormat s16{.tag = 1, .channels = 2, .rate = 48000, .bits = 16};
    const WavFormat s24{.tag = 1, .channels = 1, .rate = 96000, .bits = 24};
    const WavFormat s24x6{.tag = 1, .channels = 6, .rate = 48000, .bits = 24};
    const WavFormat s32{.tag = 1, .channels = 2, .rate = 44100, .bits = 32};
    const WavFormat f32{.tag = 3, .channels = 2, .rate = 48000, .bits = 32};
    const WavFormat f64{.tag = 3, .channels = 1, .rate = 96000, .bits = 64};
    const WavFormat x16{.tag = 0xFFFE, .channels = 2, .rate = 44100, .bits = 16};
    // Random bytes also fill the eight bits beyond the 24 valid ones, so the readers must agree on
    // what becomes of those.
    const WavFormat x24in32{.tag = 0xFFFE, .channels = 2, .rate = 48000, .bits = 32, .valid_bits = 24};
    const WavFormat xf32x6{.tag = 0xFFFE, .channels = 6, .rate = 48000, .bits = 32, .sub_tag = 3};
    const WavFormat xu8{.tag = 0xFFFE, .channels = 1, .rate = 22050, .bits = 8};
    const auto pcm = [](const WavFormat& f, std::size_t frames, std::uint32_t seed) {
        return random_bytes(frames * f.channels * f.bits / 8, seed);
    };
    const std::string s16_data = pcm(s16, kFrames, 2);
    // 80044 bytes less 3 leaves 80041: 20010 whole frames of 4 bytes and one byte over. The last
    // frame is incomplete whether the header promises all 80044 bytes or just those present.
    const std::string cut = s16_data.substr(0, s16_data.size() - 3);  // ends inside a frame
    // Samples that are no finite float stand at different depths, since a pass that seeks past one
    // may never decode it; the readers must agree on the outcome for each start.
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    return {
        {"u8 mono", wav_bytes(u8, pcm(u8, kFrames, 1))},
        {"s16 stereo", wav_bytes(s16, s16_data)},
        {"s24 mono, 3-byte frames", wav_bytes(s24, pcm(s24, kFrames, 3))},
        {"s24 six channels", wav_bytes(s24x6, pcm(s24x6, kFrames, 4)), ChannelUse::FirstTwo},
        {"s32 stereo", wav_bytes(s32, pcm(s32, kFrames, 5))},
        {"f32 stereo", wav_bytes(f32, float_bytes<float>(2 * kFrames, 6))},
        {"f64 mono", wav_bytes(f64, float_bytes<double>(kFrames, 7))},
        {"extensible s16", wav_bytes(x16, pcm(x16, kFrames, 8))},
        {"extensible 24 bits in 32", wav_bytes(x24in32, pcm(x24in32, kFrames, 9))},
        {"extensible f32 six channels", wav_bytes(xf32x6, float_bytes<float>(6 * kFrames, 10)), ChannelUse::FirstTwo},
        {"extensible u8", wav_bytes(xu8, pcm(xu8, kFrames, 11))},
        {"junk chunks", with_junk(wav_bytes(s24, pcm(s24, kFrames, 12)))},
        {"open-ended, size 0", wav_bytes(s16, s16_data, 0)},
        {"open-ended, size all ones", wav_bytes(s16, s16_data, 0xFFFFFFFF)},
        {"declared beyond the file", wav_bytes(s16, s16_data, 4 * kFrames + 4000)},
        {"declared beyond, cut inside a frame", wav_bytes(s16, cut, 4 * kFrames)},
        {"declared inside a frame", wav_bytes(s16, cut)},
        {"odd size, pad byte and a chunk after", wav_bytes(s24, pcm(s24, 333, 13)) + "\0" + chunk("LIST", "abc")},
        {"no whole frame", wav_bytes(s16, "\1\2\3")},
        {"rate past the most", wav_bytes({.tag = 1, .channels = 1, .rate = 500000, .bits = 16}, pcm(s16, 100, 18))},
        {"no data", wav_bytes(s16, "")},
        {"infinity early", wav_bytes(f32, float_bytes<float>(2 * kFrames, 14, {{200, inf}}))},
        {"infinity late", wav_bytes(f32, float_bytes<float>(2 * kFrames, 15, {{1201, -inf}}))},
        {"double beyond float", wav_bytes(f64, float_bytes<double>(kFrames, 16, {{9000, 1e300}}))},
        {"double not a number", wav_bytes(f64, float_bytes<double>(kFrames, 17, {{3, nan}}))},
    };
}

// Compares bytes, not values: == would call 0.0 and -0.0 equal and a NaN different from itself.
// Empty channels skip memcmp, because an empty vector's data() may be null.
bool same_bits(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t c = 0; c < a.size(); ++c)
        if (a[c].size() != b[c].size() ||
            (!a[c].empty() && std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)) != 0))
            return false;
    return true;
}

// GoogleTest builds the fixture anew for each test, so the folder is not shared between tests.
// Within a test, write() reuses one name, so a case must be read before the next is written.
class WavPcmReader : public ::testing::Test {
protected:
    fs::path write(const std::string& bytes) {
        const fs::path path = folder_ / "case.wav";
        write_bytes(path, bytes);
        return path;
    }
    TempFolder folder_;
};

// Drives both readers through the same read_with steps from each start. The starts cover the first
// frames, the inside, the last frame (20010) and a point past the end (20016); for a short case,
// such as the one of 333 frames, 700 is already past the end.
TEST_F(WavPcmReader, ReadsAsTheMediaLibrariesDoFromAnyStart) {
    ASSERT_TRUE(detail::load_codecs().has_value());
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const fs::path path = write(c.bytes);
        for (const std::uint64_t from : std::initializer_list<std::uint64_t>{0, 1, 700, 1500, kFrames / 2, kFrames - 1, kFrames + 5}) {
            SCOPED_TRACE(from);
            // Both makers open the file anew on each call, because read_with may call them twice
            // in one pass.
            const MakeDecoder library = [&] {
                return std::make_unique<detail::Decoder>(std::numeric_limits<std::uint64_t>::max(), file_source(path),
                                                         path, c.use);
            };
            // A null decoder means the file was declined, which fails the test for these cases.
            // The library's decoder then stands in, so that read_with is not handed a null
            // pointer.
            const MakeDecoder own = [&]() -> std::unique_ptr<detail::StreamDecoder> {
                auto source = file_source(path);
                auto plain = detail::plain_wav_decoder(source, c.use, kDefaultMaxDecodedBytes);
                if (plain && *plain) return std::move(*plain);
                ADD_FAILURE() << "left to the media libraries";
                return library();
            };
            const Reading mine = read_with(own, from);
            const Reading theirs = read_with(library, from);
            EXPECT_EQ(mine.error, theirs.error);
            EXPECT_EQ(mine.header, theirs.header);
            EXPECT_EQ(mine.seeks, theirs.seeks);
            EXPECT_EQ(mine.rate, theirs.rate);
            // After a refusal the words must match, but the frames are not compared: the two may
            // have decoded different amounts by then.
            if (theirs.error.empty()) {
                EXPECT_TRUE(same_bits(mine.frames, theirs.frames));
            }
        }
    }
}

// plain_wav_decoder answers in three ways: a decoder, a null pointer for a file it declines, or an
// error. Declining counts as success and must leave the source with the caller, who still needs it
// for the other decoder.
TEST_F(WavPcmReader, LeavesWhatItIsNotSureOfToTheMediaLibraries) {
    const WavFormat s16{.tag = 1, .channels = 2, .rate = 48000, .bits = 16};
    const std::string data = random_bytes(4000, 20);
    // The format chunk's fields stand from byte 20: byte rate at 28, block align at 32.
    std::string two_frame_blocks = wav_bytes(s16, data);
    // A stereo 16-bit frame is 2 * 2 = 4 bytes, so a block of 8 holds two. The byte rate is raised
    // to match, 48000 * 8 = 384000, which leaves the block size as the one thing unusual.
    two_frame_blocks[32] = 8;
    two_frame_blocks.replace(28, 4, std::string("\x00\xDC\x05\x00", 4));  // 48000 blocks of 8 bytes a second
    std::string byte_rate = wav_bytes(s16, data);
    // 48000 frames of 4 bytes make 192000 bytes a second; this turns it into 192001.
    byte_rate[28] ^= 1;
    std::string guid = wav_bytes({.tag = 0xFFFE, .channels = 2, .bits = 16}, data);
    guid[50] ^= 1;  // in the sub-format GUID after its format tag
    // The length is given because the literal starts with zero bytes, where a plain C string would
    // end.
    std::string burst = wav_bytes(s16, std::string("\0\0\x72\xF8\x1F\x4E", 6) + data);
    const std::vector<Case> left = {
        {"blocks of two frames", two_frame_blocks},
        {"byte rate not the blocks'", byte_rate},
        {"another sub-format GUID", guid},
        {"S/PDIF sync words", burst},
        {"12 valid bits", wav_bytes({.tag = 0xFFFE, .channels = 2, .bits = 16, .valid_bits = 12}, data)},
        {"A-law", wav_bytes({.tag = 6, .channels = 1, .bits = 8}, data)},
        {"six channels as mono or stereo", wav_bytes({.tag = 1, .channels = 6, .bits = 16}, random_bytes(1200, 21))},
        {"not a WAV file", "fLaC" + data},
    };
    for (const Case& c : left) {
        SCOPED_TRACE(c.name);
        auto source = file_source(write(c.bytes));
        auto own = detail::plain_wav_decoder(source, c.use, kDefaultMaxDecodedBytes);
        ASSERT_TRUE(own.has_value());
        EXPECT_EQ(*own, nullptr);
        EXPECT_NE(source, nullptr);
    }
    // A header no reader can read is refused in the same words either way.
    std::string fact_first = wav_bytes(s16, data);
    // Renaming the chunk keeps its bytes in place but hides the format, so a reader meets the
    // audio data first. That is an error, not a null decoder.
    fact_first.replace(fact_first.find("fmt "), 4, "xxxx");
    auto source = file_source(write(fact_first));
    auto own = detail::plain_wav_decoder(source, ChannelUse::MonoOrStereo, kDefaultMaxDecodedBytes);
    ASSERT_FALSE(own.has_value());
    EXPECT_EQ(own.error().message(), "audio import failed: the WAV file has no format chunk before its audio data");
}

}  // namespace
