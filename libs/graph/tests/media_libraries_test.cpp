// The media libraries are opened on first use: a load that fails is the error of whatever needed
// them, and a function reached without a load fails as the library documents, never crashes.
#include "graph/media_libraries.hpp"

#include <gtest/gtest.h>

#include <cerrno>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "audio_fixtures.hpp"
#include "graph/audio_cache.hpp"
#include "graph/audio_import.hpp"
#include "graph/decode_stream.hpp"
#include "testsupport/media_load_failure.hpp"

using namespace daw::graph;
using namespace daw::graph::testing;
using daw::testsupport::media_libraries_open;
using daw::testsupport::run_where_media_libraries_cannot_load;
using daw::testsupport::tells_of_failed_load;

namespace {

// Lets a check inside the callback print its reason and hand back the callback's false in one
// return statement.
bool refused(const char* why) {
    std::fprintf(stderr, "%s\n", why);
    return false;
}

TEST(MediaLibraries, AFailedLoadIsTheErrorOfEveryDecodeAndStaysSo) {
    DAW_SKIP_UNDER_ADDRESS_SANITIZER();
    // A load's answer lasts as long as the process, so a failing load can only be shown while the
    // libraries are still closed.
    if (media_libraries_open()) GTEST_SKIP() << "this process opened the media libraries already";
    TempFolder folder;
    const std::string wav = sine_wav(44100, 1, 441);
    write_bytes(folder / "a.wav", wav);
    const std::string outcome = run_where_media_libraries_cannot_load([&] {
        // This first error is kept to the end of the callback, where a second load must give an
        // equal one.
        auto loaded = load_media_libraries();
        if (loaded) return refused("the load succeeded");
        if (!tells_of_failed_load(loaded.error())) return false;
        auto decoded = decode_audio_file(1ull << 30, wav, "a.wav", 44100);
        if (decoded) return refused("the decode succeeded");
        if (decoded.error().kind != AudioError::Kind::Decode) return refused("the decode failed as another kind");
        if (!tells_of_failed_load(decoded.error().message())) return false;
        // The importer puts the path in front, as for any file it cannot read.
        AudioCache cache = open_audio_cache();
        auto imported = import_one_file(cache, 1, folder / "a.wav", 44100);
        // The prefix is checked first and then cut off, so that what follows it is tested alone as
        // the message of the failed load.
        const std::string prefix = (folder / "a.wav").string() + ": ";
        if (imported) return refused("the import succeeded");
        if (!imported.error().message().starts_with(prefix)) return refused(imported.error().message().c_str());
        if (!tells_of_failed_load(imported.error().message().substr(prefix.size()))) return false;
        // A WAV file of plain samples streams without them; any other needs them.
        if (!AudioStream::open(folder / "a.wav")) return refused("the plain WAV stream failed");
        // Format tag 6 is A-law, so the samples need decoding. The content does not matter, since
        // opening the stream must fail already.
        write_bytes(folder / "a-law.wav", wav_bytes({.tag = 6, .channels = 1, .bits = 8}, std::string(441, 'x')));
        auto stream = AudioStream::open(folder / "a-law.wav");
        if (stream) return refused("the stream opened");
        if (!tells_of_failed_load(stream.error().message())) return false;
        // Asking again gives the first answer rather than a second try.
        auto again = load_media_libraries();
        return !again && again.error() == loaded.error();
    });
    // Any outcome other than "held" fails the test, and the comparison prints it.
    EXPECT_EQ(outcome, "held");
}

TEST(MediaLibraries, AFunctionReachedWithoutALoadFailsAsDocumented) {
    if (media_libraries_open()) GTEST_SKIP() << "this process opened the media libraries already";
    EXPECT_EQ(av_malloc(16), nullptr);
    EXPECT_EQ(av_frame_alloc(), nullptr);
    AVFrame* frame = nullptr;
    // These two calls return nothing to check. The test is that freeing a null frame and a null
    // block comes back without a load.
    av_frame_free(&frame);
    av_free(nullptr);
    AVFormatContext* format = nullptr;
    EXPECT_LT(avformat_open_input(&format, "input.wav", nullptr, nullptr), 0);
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // The call reports failure and still fills the buffer, so a caller that ignores the result
    // prints a usable text.
    EXPECT_LT(av_strerror(AVERROR(EIO), text, sizeof text), 0);
    EXPECT_STREQ(text, "the media libraries are not loaded");
    EXPECT_STREQ(avcodec_get_name(AV_CODEC_ID_FLAC), "unknown_codec");
    EXPECT_EQ(avcodec_find_decoder(AV_CODEC_ID_FLAC), nullptr);
    // None of the calls above may open the libraries as a side effect.
    EXPECT_FALSE(media_libraries_open());
}

TEST(MediaLibraries, LoadedOnceTheFunctionsReachTheLibraries) {
    // An assertion that stops the test, because the checks below need the real functions. The
    // libraries stay open afterwards, so the two tests above skip if they run later in the same
    // process.
    ASSERT_TRUE(load_media_libraries().has_value());
    EXPECT_TRUE(media_libraries_open());
    EXPECT_STREQ(avcodec_get_name(AV_CODEC_ID_FLAC), "flac");
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    EXPECT_EQ(av_strerror(AVERROR(ENOENT), text, sizeof text), 0);
    EXPECT_STREQ(text, "No such file or directory");
    // The same call gave null without a load, so a block here shows that the real allocator
    // answered.
    void* block = av_malloc(16);
    EXPECT_NE(block, nullptr);
    av_free(block);
}

}  // namespace
