/*
 * Runs the video import against real media, which each test but the first makes with the ffmpeg
 * command line in a temporary folder of its own. A clip goes through probe_video,
 * import_video_file, extract_sound or MediaReader, and written files are read back with
 * ProxyReader and read_sound_channels instead of being taken on trust. Cut or cancelled imports
 * have to give an error and leave no output behind. The tests share no state, so their order does
 * not matter.
 */
#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>

#include "testsupport/temp_folder.hpp"
#include "video/import.hpp"

namespace daw::video {
namespace {

// Makes a test file with ffmpeg; `args` holds the inputs and options, the output is `path`.
void make(const std::filesystem::path& path, const std::string& args) {
    const std::string command = fmt::format("ffmpeg -hide_banner -loglevel error -y {} '{}'", args, path.string());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Picture and tone get the same length, and -shortest ends the file with the stream that runs out
// first. libx264 with yuv420p takes even sizes only, so `size` needs an even width and height.
std::string picture_and_sound(double seconds, const std::string& size = "320x240", const std::string& rate = "30") {
    return fmt::format(
        "-f lavfi -i testsrc2=size={}:rate={}:duration={} -f lavfi -i sine=frequency=440:sample_rate=48000:duration={} "
        "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest",
        size, rate, seconds, seconds);
}

TEST(VideoFiles, ExtensionsAndRatesAndProxySizes) {
    for (const char* yes : {"a.MP4", "b.Mts", "c.QzVideo", "/x/y.m2ts", "d.3gp"}) EXPECT_TRUE(is_video_file(yes)) << yes;
    for (const char* no : {"a.mp4.bak", "noext", ".mp4", "a.wav"}) EXPECT_FALSE(is_video_file(no)) << no;
    EXPECT_TRUE(is_video_document("c.QzVideo"));
    EXPECT_FALSE(is_video_document("c.mp4"));

    using Rate = std::pair<std::uint32_t, std::uint32_t>;
    // Rates above 60 are divided by a whole number: 240 / 4 and 120 / 2 give 60, but 100 / 2 gives
    // 50, so proxy frames still fall on frames of the source.
    EXPECT_EQ(proxy_frame_rate(120.0), Rate(60, 1));
    EXPECT_EQ(proxy_frame_rate(29.97002997), Rate(30000, 1001));
    EXPECT_EQ(proxy_frame_rate(100.0), Rate(50, 1));
    // An uncommon rate is written in thousandths and left unreduced; the pairs compare exactly, so
    // an equal 25/2 would fail.
    EXPECT_EQ(proxy_frame_rate(12.5), Rate(12500, 1000));
    EXPECT_EQ(proxy_frame_rate(240.0), Rate(60, 1));
    EXPECT_EQ(rational_frame_rate(23.976), Rate(24000, 1001));

    using Size = std::pair<std::uint32_t, std::uint32_t>;
    // The long side comes down to 1280 whichever way the picture stands: 3840x2160 shrinks by 3,
    // 1080x1920 by 1.5. Smaller pictures keep their size, except that 1x1 is raised to 2x2.
    EXPECT_EQ(proxy_picture_size(3840, 2160), Size(1280, 720));
    EXPECT_EQ(proxy_picture_size(640, 480), Size(640, 480));
    EXPECT_EQ(proxy_picture_size(1080, 1920), Size(720, 1280));
    EXPECT_EQ(proxy_picture_size(1, 1), Size(2, 2));
}

TEST(VideoFiles, ImportWritesTheProxyAndTheSoundTrack) {
    testsupport::TempFolder dir("video-import");
    make(dir / "clip.mp4", picture_and_sound(2.0));
    auto probe = probe_video(dir / "clip.mp4");
    ASSERT_TRUE(probe.has_value()) << probe.error().message();
    EXPECT_EQ(probe->width, 320u);
    EXPECT_EQ(probe->height, 240u);
    EXPECT_DOUBLE_EQ(probe->frame_rate, 30.0);
    EXPECT_NEAR(probe->length_sec, 2.0, 0.05);
    EXPECT_TRUE(probe->has_sound);

    std::vector<double> reported;
    // Returning true lets the import go on. The reported values may repeat but must not fall, and
    // the last has to be exactly 1.
    auto imported = import_video_file(dir / "clip.mp4", dir / "clip.qzvideo", dir / "clip.wav", [&](double x) {
        reported.push_back(x);
        return true;
    });
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
    ASSERT_TRUE(imported->proxy && imported->sound);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_EQ(reported.back(), 1.0);

    auto proxy = ProxyReader::open(*imported->proxy);
    ASSERT_TRUE(proxy.has_value());
    EXPECT_EQ(proxy->width(), 320u);
    EXPECT_EQ(proxy->height(), 240u);
    EXPECT_EQ(proxy->rate_numerator(), 30u);
    EXPECT_EQ(proxy->rate_denominator(), 1u);
    EXPECT_EQ(proxy->frame_count(), 60u);
    auto document = probe_video(*imported->proxy);
    ASSERT_TRUE(document.has_value());
    // 60 frames at 30/1 are exactly 2 s, so this needs no tolerance, unlike the source clip with
    // its AAC sound.
    EXPECT_DOUBLE_EQ(document->length_sec, 2.0);
    EXPECT_FALSE(document->has_sound);

    auto sound = read_sound_channels(*imported->sound);
    ASSERT_TRUE(sound.has_value()) << sound.error().message();
    EXPECT_EQ(sound->rate, 48000u);
    ASSERT_EQ(sound->channels.size(), 1u);
    EXPECT_NEAR(sound->channels[0].size() / 48000.0, 2.0, 0.05);
    std::ifstream wav(*imported->sound, std::ios::binary);
    // 22 bytes reach just past the format tag: 12 of RIFF header, 8 of chunk header, then the tag
    // at 20 and 21. The extensible tag 0xFFFE is little-endian, so 0xFE comes first; the cast
    // matters where char is signed.
    char header[22] = {};
    wav.read(header, sizeof header);
    EXPECT_EQ(static_cast<unsigned char>(header[20]), 0xFE);  // extensible: the float WAV of the writer
}

// Follows the reader's counters through a series of times in a clip with a picture every 0.04 s.
// Steps forward, even the 1.36 s from 0.54 to 1.9, are read through without a seek; the steps back
// to 0.4 and 0.1 cost one seek each. The order of the calls matters, as each starts where the last
// one stopped.
TEST(VideoFiles, ReaderReadsForwardWithinItsWindowAndSeeksOutsideIt) {
    testsupport::TempFolder dir("video-reader");
    make(dir / "clip.mp4", picture_and_sound(3.0, "160x120", "25"));
    auto reader = MediaReader::open(dir / "clip.mp4", 80, 60);
    ASSERT_TRUE(reader.has_value()) << reader.error().message();
    auto first = reader->frame_at(0.5);
    ASSERT_TRUE(first.has_value() && *first);
    EXPECT_EQ((*first)->width, 80u);
    const auto reads = reader->frames_read();
    ASSERT_TRUE(reader->frame_at(0.5).has_value());
    EXPECT_EQ(reader->frames_read(), reads);  // the same time again reads nothing
    ASSERT_TRUE(reader->frame_at(0.54).has_value());
    ASSERT_TRUE(reader->frame_at(1.9).has_value());
    EXPECT_EQ(reader->seeks(), 0u);
    ASSERT_TRUE(reader->frame_at(0.4).has_value());
    EXPECT_EQ(reader->seeks(), 1u);
    ASSERT_TRUE(reader->frame_at(1.8).has_value());
    EXPECT_EQ(reader->seeks(), 1u);
    ASSERT_TRUE(reader->frame_at(0.1).has_value());  // backwards
    EXPECT_EQ(reader->seeks(), 2u);
}

TEST(VideoFiles, ProbeCorrectsThePixelAspectAndRefusesFilesWithoutPictures) {
    testsupport::TempFolder dir("video-probe");
    make(dir / "wide.mp4",
         "-f lavfi -i testsrc2=size=144x108:rate=30:duration=0.2 -vf setsar=4/3 -c:v libx264 -preset ultrafast "
         "-pix_fmt yuv420p");
    auto wide = probe_video(dir / "wide.mp4");
    ASSERT_TRUE(wide.has_value()) << wide.error().message();
    // The stored pixels are 4/3 as wide as they are high: 144 * 4 / 3 = 192, with the height kept.
    EXPECT_EQ(wide->width, 192u);
    EXPECT_EQ(wide->height, 108u);
    EXPECT_FALSE(wide->has_sound);

    make(dir / "tone.wav", "-f lavfi -i sine=duration=0.2");
    auto tone = probe_video(dir / "tone.wav");
    ASSERT_FALSE(tone.has_value());
    EXPECT_TRUE(tone.error().message().starts_with((dir / "tone.wav").string() + ": no picture: ")) << tone.error().message();

    // Cover art in a sound file is not a video stream.
    make(dir / "cover.png", "-f lavfi -i testsrc2=size=64x64 -frames:v 1");
    // The PNG becomes a second stream marked as an attached picture, so a probe that took any
    // picture stream would accept this song.
    make(dir / "song.mp3", fmt::format("-f lavfi -i sine=duration=0.3 -i '{}' -map 0 -map 1 -c:a libmp3lame -c:v png "
                                       "-disposition:v attached_pic",
                                       (dir / "cover.png").string()));
    auto song = probe_video(dir / "song.mp3");
    ASSERT_FALSE(song.has_value());
    EXPECT_NE(song.error().message().find(": no picture: "), std::string::npos) << song.error().message();

    std::ofstream(dir / "garbage.mp4", std::ios::binary) << std::string(4096, '\x17');
    auto garbage = probe_video(dir / "garbage.mp4");
    ASSERT_FALSE(garbage.has_value());
    EXPECT_TRUE(garbage.error().message().starts_with((dir / "garbage.mp4").string() + ": cannot open: "));

    make(dir / "whole.mp4", picture_and_sound(1.0));
    std::filesystem::copy_file(dir / "whole.mp4", dir / "cut.mp4");
    // By default ffmpeg writes an MP4's index at the end, so the first third of the file lacks it
    // and the import has to fail without leaving either output.
    std::filesystem::resize_file(dir / "cut.mp4", std::filesystem::file_size(dir / "whole.mp4") / 3);
    auto cut = import_video_file(dir / "cut.mp4", dir / "cut.qzvideo", dir / "cut.wav", {});
    ASSERT_FALSE(cut.has_value());
    EXPECT_FALSE(std::filesystem::exists(dir / "cut.qzvideo"));
    EXPECT_FALSE(std::filesystem::exists(dir / "cut.wav"));
}

TEST(VideoFiles, CancellingAnImportOrImportingWithoutSoundLeavesNoFiles) {
    testsupport::TempFolder dir("video-cancel");
    make(dir / "clip.mp4", picture_and_sound(2.0, "64x48"));
    // Lists everything but the two inputs, so temporary files under other names count as leftovers
    // too.
    const auto leftovers = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path))
            if (entry.path().filename() != "clip.mp4" && entry.path().filename() != "silent.mp4")
                names.push_back(entry.path().filename().string());
        return names;
    };
    // The first progress value of 0.3 or more makes the callback return false, which cancels; the
    // second import is stopped only at 0.95, with more work to undo.
    auto in_proxy = import_video_file(dir / "clip.mp4", dir / "p.qzvideo", dir / "s.wav", [](double x) { return x < 0.3; });
    ASSERT_FALSE(in_proxy.has_value());
    EXPECT_EQ(in_proxy.error().message(), "cancelled");
    EXPECT_TRUE(leftovers().empty());
    auto in_sound = import_video_file(dir / "clip.mp4", dir / "p.qzvideo", dir / "s.wav", [](double x) { return x < 0.95; });
    ASSERT_FALSE(in_sound.has_value());
    EXPECT_TRUE(leftovers().empty());

    make(dir / "silent.mp4", "-f lavfi -i testsrc2=size=64x48:rate=30:duration=0.5 -c:v libx264 -preset ultrafast");
    // No proxy is asked for and the clip has no sound: that is a success with both results empty,
    // and no empty WAV may appear.
    auto silent = import_video_file(dir / "silent.mp4", std::nullopt, dir / "s.wav", {});
    ASSERT_TRUE(silent.has_value()) << silent.error().message();
    EXPECT_FALSE(silent->sound);
    EXPECT_FALSE(silent->proxy);
    EXPECT_TRUE(leftovers().empty());
}

TEST(VideoFiles, GapsInTheSoundBecomeSilenceUnlessTheyAreShort) {
    testsupport::TempFolder dir("video-gap");
    // The sound's time stamps jump by 0.5 s at 1 s (and by 5 ms in the second file).
    for (auto [name, shift] : {std::pair{"long", 0.5}, std::pair{"short", 0.005}}) {
        // Dividing by TB turns the shift from seconds into timestamp units. Only the stamps move;
        // there are still 2 s of samples.
        make(dir / fmt::format("{}.mkv", name),
             fmt::format("-f lavfi -i testsrc2=size=64x48:rate=10:duration=3 -f lavfi -i sine=sample_rate=48000:duration=2 "
                         "-af \"asetpts='if(gte(T,1),PTS+{}/TB,PTS)'\" -c:v libx264 -preset ultrafast -c:a pcm_f32le",
                         shift));
        auto extracted = extract_sound(dir / fmt::format("{}.mkv", name), dir / fmt::format("{}.wav", name), {});
        ASSERT_TRUE(extracted.has_value()) << extracted.error().message();
        ASSERT_TRUE(*extracted);
        auto sound = read_sound_channels(dir / fmt::format("{}.wav", name));
        ASSERT_TRUE(sound.has_value());
        // For the long gap, 2 s of samples and 0.5 s of silence make 2.5 s. PCM has no codec
        // blocks to pad, so a tolerance of 0.01 s is enough.
        const double seconds = sound->channels[0].size() / 48000.0;
        EXPECT_NEAR(seconds, shift > 0.1 ? 2.5 : 2.0, 0.01) << name;
    }
}

}  // namespace
}  // namespace daw::video
