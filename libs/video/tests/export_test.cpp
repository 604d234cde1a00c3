#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <span>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include "testsupport/media_load_failure.hpp"
#include "graph/wav_writer.hpp"
#include "testsupport/temp_folder.hpp"
#include "testsupport/wait.hpp"
#include "video/export.hpp"
#include "video/import.hpp"
#include "video/media_writer.hpp"
#include "video/player.hpp"
#include "video/sound_export.hpp"

namespace daw::video {
namespace {

namespace m = daw::model;

void make(const std::filesystem::path& path, const std::string& args) {
    const std::string command = fmt::format("ffmpeg -hide_banner -loglevel error -y {} '{}'", args, path.string());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

m::VideoSource video_source(std::uint64_t id, const std::filesystem::path& path, std::uint32_t w, std::uint32_t h,
                            double rate, double length) {
    m::VideoSource s;
    s.id = m::VideoSourceId{id};
    s.path = path;
    s.width = w;
    s.height = h;
    s.frame_rate = rate;
    s.duration_sec = length;
    return s;
}

m::Project film(const m::VideoSource& source, double length) {
    m::Project p = m::project_new("Film", 48000, 120.0);
    p.video_sources.push_back(source);
    m::Track t = m::track_new(m::TrackId{1}, "Picture");
    t.video = true;
    m::VideoClip c;
    c.id = m::ClipId{7};
    c.name = "shot";
    c.source_id = source.id;
    c.duration_sec = length;
    t.video_clips.push_back(c);
    p.tracks.push_back(t);
    return p;
}

TEST(VideoExport, DefaultSizesRatesAndBitRates) {
    const m::Project none = m::project_new("Empty", 48000, 120.0);
    auto settings = video_export_size(none, false, 0);
    EXPECT_EQ(settings.width, 1920u);
    EXPECT_EQ(settings.height, 1080u);
    EXPECT_EQ(settings.frame_rate, 30.0);
    EXPECT_EQ(settings.video_bit_rate, 7464960u);
    EXPECT_EQ(settings.sound_bit_rate_kbps, 192u);

    settings = video_export_size(film(video_source(1, "/v/uhd.mp4", 3840, 2160, 60000.0 / 1001, 10), 10), true, 1080);
    EXPECT_EQ(settings.width, 1920u);
    EXPECT_EQ(settings.height, 1080u);
    EXPECT_EQ(settings.video_bit_rate, 14915004u);
    EXPECT_EQ(video_export_size(film(video_source(1, "/v/fast.mp4", 1920, 1080, 120, 10), 10), false, 0).frame_rate, 60.0);
    settings = video_export_size(film(video_source(1, "/v/small.mp4", 640, 360, 30, 10), 10), false, 0);
    EXPECT_EQ(std::make_pair(settings.width, settings.height), std::make_pair(640u, 360u));
    EXPECT_EQ(settings.video_bit_rate, 829440u);
    EXPECT_EQ(video_bitrate(10, 10, 30), 500000u);
    EXPECT_EQ(video_bitrate(7680, 4320, 120), 60000000u);
}

TEST(VideoExport, WritesTheComposedPicturesWithTheMix) {
    testsupport::TempFolder dir("video-export");
    make(dir / "shot.mp4", "-f lavfi -i testsrc2=size=320x240:rate=30:duration=1 -c:v libx264 -preset ultrafast");
    {
        auto wav = graph::WavWriter::create(dir / "mix.wav", ".t-", 2, 96000, graph::RenderFormat::Float32);
        ASSERT_TRUE(wav.has_value());
        std::vector<float> tone(2 * 96000);
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.25f * static_cast<float>(std::sin(i * 0.01));
        ASSERT_TRUE(wav->write_interleaved(tone.data(), 96000).has_value());
        ASSERT_TRUE(wav->finish().has_value());
    }
    const m::Project project = film(video_source(1, dir / "shot.mp4", 320, 240, 30, 1.0), 1.0);
    const VideoExportSettings settings = video_export_size(project, false, 0);
    auto done = export_video_file(project, 0.0, 1.0, dir / "mix.wav", dir / "out.mp4", settings, {});
    ASSERT_TRUE(done.has_value()) << done.error().message();
    EXPECT_EQ(run(fmt::format("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                              "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 '{}'",
                              (dir / "out.mp4").string())),
              "h264,320,240,30/1,30");
    EXPECT_EQ(run(fmt::format("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels "
                              "-of csv=p=0 '{}'",
                              (dir / "out.mp4").string())),
              "aac,48000,2");

    // A cancelled export leaves the earlier file; an empty range writes nothing.
    const std::string before = run(fmt::format("sha256sum < '{}'", (dir / "out.mp4").string()));
    auto cancelled = export_video_file(project, 0.0, 1.0, std::nullopt, dir / "out.mp4", settings,
                                       [](double x) { return x < 0.3; });
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().message(), "cancelled");
    EXPECT_EQ(run(fmt::format("sha256sum < '{}'", (dir / "out.mp4").string())), before);
    auto empty = export_video_file(project, 5.0, 5.0, std::nullopt, dir / "none.mp4", settings, {});
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().message(), "the range to export is empty");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 3);
}

// While it runs, an export takes small pages for memory touched anew (the encoder's huge pages
// cost more to clear than they save); afterwards the process's own setting holds again.
TEST(VideoExport, TakesSmallPagesWhileItRunsAndLeavesTheProcessSettingAsItWas) {
    testsupport::TempFolder dir("video-export-pages");
    make(dir / "shot.mp4", "-f lavfi -i testsrc2=size=64x48:rate=30:duration=1 -c:v libx264 -preset ultrafast");
    const m::Project project = film(video_source(1, dir / "shot.mp4", 64, 48, 30, 1.0), 1.0);
    const VideoExportSettings settings = video_export_size(project, false, 0);
    for (const int before : {0, 1}) {
        SCOPED_TRACE(fmt::format("huge pages off before: {}", before));
        ASSERT_EQ(prctl(PR_SET_THP_DISABLE, before, 0, 0, 0), 0);
        std::vector<int> during;
        auto done = export_video_file(project, 0.0, 1.0, std::nullopt, dir / "out.mp4", settings, [&](double) {
            during.push_back(prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0));
            return true;
        });
        ASSERT_TRUE(done.has_value()) << done.error().message();
        ASSERT_FALSE(during.empty());
        EXPECT_TRUE(std::ranges::all_of(during, [](int off) { return off == 1; }));
        EXPECT_EQ(prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0), before);
    }
    prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
}

// Every picture of a video as ffmpeg decodes it, in the encoder's layout, one after another.
std::vector<std::uint8_t> decoded_yuv(const std::filesystem::path& video, const std::filesystem::path& raw) {
    make(raw, fmt::format("-i '{}' -f rawvideo -pix_fmt yuv420p", video.string()));
    std::ifstream in(raw, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The mean absolute difference of two pictures' bytes.
double mean_difference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    return sum / static_cast<double>(a.size());
}

TEST(VideoExport, ALoneClipKeepsItsDecodedPicturesAndBlendsStillDraw) {
    testsupport::TempFolder dir("video-export-yuv");
    // Lossless, so what the reader hands out can be held against ffmpeg's own decode exactly.
    make(dir / "shot.mp4", "-f lavfi -i testsrc2=size=320x240:rate=30:duration=1 -c:v libx264 -qp 0 -pix_fmt yuv420p");
    const std::vector<std::uint8_t> source = decoded_yuv(dir / "shot.mp4", dir / "shot.yuv");
    constexpr std::size_t kFrame = 320 * 240 * 3 / 2;
    ASSERT_EQ(source.size(), 30 * kFrame);
    const auto frame = [&](const std::vector<std::uint8_t>& all, std::size_t i) {
        return std::span<const std::uint8_t>(all).subspan(i * kFrame, kFrame);
    };

    auto reader = MediaReader::open(dir / "shot.mp4", 320, 240, PictureLayout::Yuv420);
    ASSERT_TRUE(reader.has_value()) << reader.error().message();
    auto yuv = reader->yuv_frame_at(0.5);
    ASSERT_TRUE(yuv.has_value() && *yuv);
    EXPECT_TRUE(std::ranges::equal((*yuv)->planes, frame(source, 15)));
    // The reader reuses the buffers of pictures let go: a picture still held stays as it was
    // while the reader moves on, and a reused buffer carries its new picture whole.
    auto in_order = MediaReader::open(dir / "shot.mp4", 320, 240, PictureLayout::Yuv420);
    ASSERT_TRUE(in_order.has_value());
    std::vector<std::pair<std::size_t, std::shared_ptr<const YuvPicture>>> held;
    for (std::size_t i = 0; i < 30; ++i) {
        auto picture = in_order->yuv_frame_at(static_cast<double>(i) / 30.0);
        ASSERT_TRUE(picture.has_value() && *picture);
        ASSERT_TRUE(std::ranges::equal((*picture)->planes, frame(source, i))) << "picture " << i;
        if (i % 4 == 0) held.emplace_back(i, *picture);
    }
    for (const auto& [i, picture] : held)
        EXPECT_TRUE(std::ranges::equal(picture->planes, frame(source, i))) << "held picture " << i;
    // Drawing needs RGBA: the same picture as a reader that makes RGBA from the start.
    auto rgba_reader = MediaReader::open(dir / "shot.mp4", 320, 240);
    ASSERT_TRUE(rgba_reader.has_value());
    auto drawn = reader->frame_at(0.5);
    auto expected = rgba_reader->frame_at(0.5);
    ASSERT_TRUE(drawn.has_value() && *drawn && expected.has_value() && *expected);
    EXPECT_LT(mean_difference((*drawn)->pixels, (*expected)->pixels), 1.0);
    EXPECT_FALSE(rgba_reader->yuv_frame_at(0.5).has_value());

    // Jumps forward and back between key pictures (every 24th) show what decoding every picture
    // in turn shows, though the pictures passed over that no other refers to are not decoded
    // (B pictures, which a lossless stream has none of).
    make(dir / "jumps.mp4", "-f lavfi -i testsrc2=size=160x120:rate=30:duration=3 -c:v libx264 -g 24 -bf 3 "
                            "-pix_fmt yuv420p");
    const std::vector<std::uint8_t> jumps = decoded_yuv(dir / "jumps.mp4", dir / "jumps.yuv");
    constexpr std::size_t kSmall = 160 * 120 * 3 / 2;
    ASSERT_EQ(jumps.size(), 90 * kSmall);
    auto jumping = MediaReader::open(dir / "jumps.mp4", 160, 120, PictureLayout::Yuv420);
    ASSERT_TRUE(jumping.has_value());
    for (const std::size_t i : {0, 1, 40, 41, 47, 48, 20, 89, 61, 35, 36, 72, 5, 30}) {
        const auto before = jumping->frames_read();
        auto picture = jumping->yuv_frame_at(static_cast<double>(i) / 30.0);
        ASSERT_TRUE(picture.has_value() && *picture) << "picture " << i;
        EXPECT_TRUE(std::ranges::equal((*picture)->planes, std::span(jumps).subspan(i * kSmall, kSmall)))
            << "picture " << i;
        if (i == 40) {
            EXPECT_LT(jumping->frames_read() - before, 30u);  // of the 39 pictures on the way
        }
    }

    // The export of the lone clip, and of the clip fading in (drawn over black in RGBA).
    m::Project project = film(video_source(1, dir / "shot.mp4", 320, 240, 30, 1.0), 1.0);
    const VideoExportSettings settings = video_export_size(project, false, 0);
    ASSERT_TRUE(export_video_file(project, 0.0, 1.0, std::nullopt, dir / "plain.mp4", settings, {}).has_value());
    project.tracks[0].video_clips[0].fade_in_sec = 1.0;
    ASSERT_TRUE(export_video_file(project, 0.0, 1.0, std::nullopt, dir / "fade.mp4", settings, {}).has_value());
    const std::vector<std::uint8_t> plain = decoded_yuv(dir / "plain.mp4", dir / "plain.yuv");
    const std::vector<std::uint8_t> fade = decoded_yuv(dir / "fade.mp4", dir / "fade.yuv");
    ASSERT_EQ(plain.size(), source.size());
    ASSERT_EQ(fade.size(), source.size());
    for (std::size_t i = 0; i < 30; ++i) {
        EXPECT_LT(mean_difference(frame(plain, i), frame(source, i)), 3.0) << "frame " << i;
        // Black is 16 in Y and 128 in U and V; the fade weighs the picture against it.
        const double w = std::floor(i / 30.0 * 256.0) / 256.0;
        std::vector<std::uint8_t> faded(kFrame);
        for (std::size_t k = 0; k < kFrame; ++k) {
            const double black = k < 320 * 240 ? 16.0 : 128.0;
            faded[k] = static_cast<std::uint8_t>(std::lround(black + (frame(source, i)[k] - black) * w));
        }
        EXPECT_LT(mean_difference(frame(fade, i), faded), 4.0) << "frame " << i;
    }
}

TEST(VideoExport, TheWriterEncodesASharedPictureAsItIsAndLetsItGo) {
    testsupport::TempFolder dir("video-export-shared");
    auto writer = MediaWriter::create(dir / "shared.mp4", 64, 48, 30, 1, 2000000, std::nullopt);
    ASSERT_TRUE(writer.has_value()) << writer.error().message();
    auto made = std::make_shared<YuvPicture>(black_yuv_picture(64, 48));
    for (std::size_t k = 0; k < made->luma_size(); ++k) made->planes[k] = static_cast<std::uint8_t>(16 + k % 64 * 3);
    const std::shared_ptr<const YuvPicture> picture = made;
    made.reset();
    const std::vector<std::uint8_t> planes = picture->planes;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(writer->write_frame(picture).has_value());
        // The encoder took what it needed: the picture is neither held on to nor written into.
        EXPECT_EQ(picture.use_count(), 1);
        EXPECT_EQ(picture->planes, planes);
    }
    const auto wrong = std::make_shared<const YuvPicture>(black_yuv_picture(32, 48));
    for (const auto& bad : {wrong, std::shared_ptr<const YuvPicture>{}}) {
        auto refused = writer->write_frame(bad);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message(), "frame size differs from the file's");
    }
    EXPECT_EQ(writer->pictures_written(), 10u);
    ASSERT_TRUE(std::move(*writer).finish().has_value());
    const std::vector<std::uint8_t> decoded = decoded_yuv(dir / "shared.mp4", dir / "shared.yuv");
    ASSERT_EQ(decoded.size(), 10 * planes.size());
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_LT(mean_difference(std::span(decoded).subspan(i * planes.size(), planes.size()), planes), 2.0) << i;
}

// Runs of pictures encoded on several encoders at once come out as the one stream a single
// encoder makes: every picture once, in order, each run from a key picture, and the sound the
// same as beside a single encoder's pictures, written beside them.
TEST(VideoExport, RunsEncodedAtOnceMakeOneStreamOfThePicturesInOrder) {
    testsupport::TempFolder dir("video-export-runs");
    constexpr std::size_t kPictures = 1020;
    // The same pictures with a key picture at each of the runs' even shares, with one only at
    // the start, which the readers of later runs must decode from, and with one a little after
    // each of four runs' shares.
    for (const auto& [name, keys] :
         {std::pair{"shot.mp4", 255}, std::pair{"far.mp4", 1020}, std::pair{"late.mp4", 270}})
        make(dir / name, fmt::format("-f lavfi -i testsrc2=size=96x64:rate=30:duration=34 -c:v libx264 -qp 0 -g {} "
                                     "-sc_threshold 0 -pix_fmt yuv420p", keys));
    // The mix is made when the export asks for it, while the runs already encode.
    int mixes = 0;
    const MixSource mix = [&]() -> VideoResult<std::optional<std::filesystem::path>> {
        const auto path = dir / fmt::format("mix-{}.wav", ++mixes);
        auto wav = graph::WavWriter::create(path, ".t-", 2, 48000, graph::RenderFormat::Float32);
        if (!wav) return std::unexpected(VideoError::message("no mix"));
        std::vector<float> tone(2 * 48000 * 34, 0.1f);
        if (!wav->write_interleaved(tone.data(), 48000 * 34) || !wav->finish())
            return std::unexpected(VideoError::message("no mix"));
        return path;
    };
    const MixSource silent = [] { return VideoResult<std::optional<std::filesystem::path>>(std::nullopt); };
    const std::vector<std::uint8_t> source = decoded_yuv(dir / "shot.mp4", dir / "shot.yuv");
    constexpr std::size_t kFrame = 96 * 64 * 3 / 2;
    ASSERT_EQ(source.size(), kPictures * kFrame);
    const m::Project project = film(video_source(1, dir / "shot.mp4", 96, 64, 30, 34.0), 34.0);
    const VideoExportSettings settings = video_export_size(project, false, 0);
    // Two encoders take one run of 510 each, four one run of 255 each: no run is shorter than it
    // needs to be. A run whose reader first decodes the 510 pictures before it starts a tenth
    // of them later, and the run before it takes them; one whose source has a key picture
    // 15 to 45 pictures after its share starts there, and two encoders' second run at 540.
    struct Case {
        std::size_t encoders;
        const char* source;
        std::vector<std::size_t> runs_from;
    };
    const Case cases[] = {{1, "shot.mp4", {0}},
                          {2, "shot.mp4", {0, 510}},
                          {4, "shot.mp4", {0, 255, 510, 765}},
                          {2, "far.mp4", {0, 561}},
                          {4, "late.mp4", {0, 270, 540, 810}},
                          {2, "late.mp4", {0, 540}}};
    std::string single_sound;
    for (const auto& [encoders, name, runs_from] : cases) {
        SCOPED_TRACE(fmt::format("{} encoders, {}", encoders, name));
        const m::Project shown = film(video_source(1, dir / name, 96, 64, 30, 34.0), 34.0);
        const auto out = dir / fmt::format("out-{}-{}", encoders, name);
        std::vector<double> told;
        const int mixes_before = mixes;
        auto done = detail::export_video_file_on(shown, 0.0, 34.0, mix, out, settings,
                                                 [&](double x) { told.push_back(x); return true; }, encoders);
        ASSERT_TRUE(done.has_value()) << done.error().message();
        EXPECT_EQ(mixes, mixes_before + 1);
        ASSERT_FALSE(told.empty());
        EXPECT_TRUE(std::ranges::is_sorted(told));
        EXPECT_EQ(told.back(), 1.0);
        // Decoding order: time stamps rising by one picture each; a key picture starts each run.
        const std::string packets = run(fmt::format("ffprobe -v error -select_streams v:0 -show_entries "
                                                    "packet=dts,flags -of csv=p=0 '{}'", out.string()));
        std::istringstream lines(packets);
        std::string line;
        std::vector<long> dts;
        std::vector<std::size_t> keys;
        while (std::getline(lines, line)) {
            dts.push_back(std::stol(line.substr(0, line.find(','))));
            if (line.find(",K") != std::string::npos) keys.push_back(dts.size() - 1);
        }
        ASSERT_EQ(dts.size(), kPictures);
        for (std::size_t i = 1; i < dts.size(); ++i) ASSERT_EQ(dts[i] - dts[i - 1], dts[1] - dts[0]) << "packet " << i;
        for (const std::size_t first : runs_from) EXPECT_TRUE(std::ranges::count(keys, first)) << first;
        const std::vector<std::uint8_t> written = decoded_yuv(out, dir / "out.yuv");
        ASSERT_EQ(written.size(), source.size());
        for (std::size_t i = 0; i < kPictures; ++i)
            ASSERT_LT(mean_difference(std::span(written).subspan(i * kFrame, kFrame),
                                      std::span(source).subspan(i * kFrame, kFrame)),
                      4.0)
                << "picture " << i;
        EXPECT_EQ(run(fmt::format("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,duration "
                                  "-of csv=p=0 '{}'", out.string())).substr(0, 8),
                  "aac,34.0");
        // The sound's packets are those beside a single encoder's pictures, and in the file each
        // sits within a second of the pictures around it.
        const std::string sound = run(fmt::format("ffmpeg -v error -i '{}' -map 0:a -c copy -f md5 -", out.string()));
        if (encoders == 1) single_sound = sound;
        EXPECT_EQ(sound, single_sound);
        std::istringstream in_file(run(fmt::format("ffprobe -v error -show_entries packet=codec_type,dts_time,pos "
                                                   "-of csv=p=0 '{}' | sort -t, -k3 -n", out.string())));
        double picture_at = 0.0, farthest = 0.0;
        while (std::getline(in_file, line)) {
            if (line.empty()) continue;  // what a packet's side data prints
            const auto comma = line.find(',');
            const double at = std::stod(line.substr(comma + 1));
            if (line.starts_with("video")) picture_at = at;
            else farthest = std::max(farthest, std::abs(at - picture_at));
        }
        EXPECT_LT(farthest, 1.0);
    }

    // Runs of drawn pictures (the clip fading in over all of it, in RGBA) take each picture once,
    // in its place, however soon their encoders start.
    m::Project fading = project;
    fading.tracks[0].video_clips[0].fade_in_sec = 34.0;
    const auto faded = dir / "faded.mp4";
    ASSERT_TRUE(detail::export_video_file_on(fading, 0.0, 34.0, silent, faded, settings, {}, 2).has_value());
    std::istringstream faded_packets(run(fmt::format("ffprobe -v error -select_streams v:0 -show_entries packet=dts "
                                                     "-of csv=p=0 '{}'", faded.string())));
    std::vector<long> faded_dts;
    for (std::string line; std::getline(faded_packets, line);) faded_dts.push_back(std::stol(line));
    ASSERT_EQ(faded_dts.size(), kPictures);
    for (std::size_t i = 1; i < faded_dts.size(); ++i)
        ASSERT_EQ(faded_dts[i] - faded_dts[i - 1], faded_dts[1] - faded_dts[0]) << "packet " << i;
    const std::vector<std::uint8_t> drawn = decoded_yuv(faded, dir / "faded.yuv");
    ASSERT_EQ(drawn.size(), source.size());
    // Late in the fade the pictures are nearly the source's: a picture out of its place is not.
    for (const std::size_t i : {900u, 1000u, 1019u})
        EXPECT_LT(mean_difference(std::span(drawn).subspan(i * kFrame, kFrame),
                                  std::span(source).subspan(i * kFrame, kFrame)),
                  12.0)
            << "picture " << i;

    // A cancelled export, one whose mix cannot be made while its runs encode, and one whose later
    // clip cannot be read leave no file; the reason is the mix's, or the missing file's from
    // whichever encoder met it.
    auto cancelled = detail::export_video_file_on(project, 0.0, 34.0, silent, dir / "cancelled.mp4", settings,
                                                  [](double x) { return x < 0.5; }, 3);
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().message(), "cancelled");
    const MixSource no_mix = [] { return VideoResult<std::optional<std::filesystem::path>>(
                                      std::unexpected(VideoError::message("the mix failed"))); };
    auto unmixed = detail::export_video_file_on(project, 0.0, 34.0, no_mix, dir / "unmixed.mp4", settings, {}, 2);
    ASSERT_FALSE(unmixed.has_value());
    EXPECT_EQ(unmixed.error().message(), "the mix failed");
    m::Project broken = project;
    broken.video_sources.push_back(video_source(2, dir / "gone.mp4", 96, 64, 30, 10.0));
    m::VideoClip late = broken.tracks[0].video_clips[0];
    late.id = m::ClipId{8};
    late.source_id = m::VideoSourceId{2};
    late.timeline_start_sec = 25.0;
    late.duration_sec = 9.0;
    broken.tracks[0].video_clips[0].duration_sec = 25.0;
    broken.tracks[0].video_clips.push_back(late);
    auto failed = detail::export_video_file_on(broken, 0.0, 34.0, silent, dir / "broken.mp4", settings, {}, 3);
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().message().find("gone.mp4"), std::string::npos) << failed.error().message();
    EXPECT_FALSE(std::filesystem::exists(dir / "cancelled.mp4"));
    EXPECT_FALSE(std::filesystem::exists(dir / "unmixed.mp4"));
    EXPECT_FALSE(std::filesystem::exists(dir / "broken.mp4"));
}

// Each run's first key picture names its encoder's settings: the runs whose encoders name
// every setting kept for noise.
std::size_t runs_coded_for_noise(const std::filesystem::path& video) {
    std::ifstream file(video, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::size_t runs = std::string::npos;
    for (const std::string_view setting : {"trellis=0", "mixed_ref=0", "analyse=0x3:0x110"}) {
        std::size_t found = 0;
        for (auto at = bytes.find(setting); at != std::string::npos; at = bytes.find(setting, at + 1)) ++found;
        runs = std::min(runs, found);
    }
    return runs;
}

TEST(VideoExport, RunsOfNoisyPicturesAreCodedForNoiseAndKeepEveryPicture) {
    testsupport::TempFolder dir("video-export-noisy");
    constexpr std::size_t kPictures = 300, kFrame = 320 * 180 * 3 / 2;
    const MixSource silent = [] { return VideoResult<std::optional<std::filesystem::path>>(std::nullopt); };

    for (const auto& [name, noise, noisy] :
         {std::tuple{"noisy.mp4", ",noise=alls=20:allf=t", true}, std::tuple{"clean.mp4", "", false}}) {
        SCOPED_TRACE(name);
        make(dir / name, fmt::format("-f lavfi -i testsrc2=size=320x180:rate=30:duration=10{} -c:v libx264 -crf 16 "
                                     "-g 150 -sc_threshold 0 -pix_fmt yuv420p",
                                     noise));
        const m::Project shown = film(video_source(1, dir / name, 320, 180, 30, 10.0), 10.0);
        const auto out = dir / fmt::format("out-{}", name);
        double shown_done = 0.0;
        const Progress progress = [&](double done) {
            EXPECT_GE(done, shown_done);
            shown_done = done;
            return true;
        };
        auto done =
            detail::export_video_file_on(shown, 0.0, 10.0, silent, out, video_export_size(shown, false, 0), progress, 2);
        ASSERT_TRUE(done.has_value()) << done.error().message();
        // Both runs' encoders, opened anew once the trial found noise, take the pictures held
        // for them in their places, and count each once.
        EXPECT_EQ(runs_coded_for_noise(out), noisy ? 2u : 0u);
        EXPECT_LE(shown_done, 1.0);
        const std::vector<std::uint8_t> source = decoded_yuv(dir / name, dir / "source.yuv");
        const std::vector<std::uint8_t> written = decoded_yuv(out, dir / "out.yuv");
        ASSERT_EQ(source.size(), kPictures * kFrame);
        ASSERT_EQ(written.size(), source.size());
        for (std::size_t i = 0; i < kPictures; ++i)
            ASSERT_LT(mean_difference(std::span(written).subspan(i * kFrame, kFrame),
                                      std::span(source).subspan(i * kFrame, kFrame)),
                      noisy ? 10.0 : 3.0)
                << "picture " << i;
    }
}

TEST(VideoPlayerThread, ServesTheNewestRequestAndReportsMissingSources) {
    testsupport::TempFolder dir("video-player");
    make(dir / "shot.mp4", "-f lavfi -i color=c=white:size=64x48:rate=25:duration=1 -c:v libx264 -preset ultrafast");
    std::atomic<int> served{0};
    auto player = VideoPlayer::start([&] { ++served; });
    ASSERT_TRUE(player.has_value());
    const m::VideoSource good = video_source(1, dir / "shot.mp4", 64, 48, 25, 1.0);
    const m::VideoSource gone = video_source(2, dir / "gone.mp4", 64, 48, 25, 1.0);
    const std::vector<VideoRequestLayer> layers = {{good, 1, 0.5, 1.0f}, {gone, 2, 0.5, 0.5f}};
    player->request(64, 48, layers);
    player->request(64, 48, layers);  // equal: dropped before it reaches the thread
    player->request(64, 48, {{good, 1, 0.51, 1.0f}, {gone, 2, 0.51, 0.5f}});  // the same frame once snapped
    ASSERT_TRUE(testsupport::eventually([&] { return player->latest() != nullptr; }));
    const auto result = player->latest();
    EXPECT_EQ(player->requests_taken(), 1u);
    EXPECT_EQ(result->serial, 1u);
    ASSERT_TRUE(result->error.has_value());
    EXPECT_EQ(*result->error, (dir / "gone.mp4").string() + ": the file is missing");
    EXPECT_GT(result->picture.pixels[0], 200);  // the white source was drawn

    player->request(32, 24, layers);
    ASSERT_TRUE(testsupport::eventually([&] { return player->latest()->serial == 2; }));
    EXPECT_EQ(player->latest()->picture.width, 32u);
}

TEST(VideoPlayerThread, ThumbnailSizes) {
    testsupport::TempFolder dir("video-thumbs");
    make(dir / "wide.mp4", "-f lavfi -i testsrc2=size=192x108:rate=10:duration=0.3 -c:v libx264 -preset ultrafast");
    ThumbnailCache cache;
    const m::VideoSource source = video_source(1, dir / "wide.mp4", 1920, 1080, 10, 0.3);
    for (auto [height, width] : {std::pair{72u, 128u}, std::pair{360u, 640u}}) {
        auto picture = video_window_picture(cache, source, 0.1, height);
        ASSERT_TRUE(picture.has_value()) << picture.error().message();
        EXPECT_EQ(picture->width, width);
        EXPECT_EQ(picture->height, height);
    }
    m::VideoSource strip = source;
    strip.width = 100000;
    strip.height = 10;
    auto wide = video_window_picture(cache, strip, 0.1, 72);
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(wide->width, 4096u);
}

bool refused(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return false;
}

// The failure's text, once the path of the file it was about (when one comes first) is taken off.
bool failed_to_load(const VideoError& error) {
    std::string text = error.message();
    if (const auto at = text.find(": " + testsupport::kLoadFailure); at != std::string::npos) text.erase(0, at + 2);
    return testsupport::tells_of_failed_load(text);
}

// A media library load that fails reaches the user of every video operation as its error, and
// leaves no file behind.
TEST(VideoMediaLibraries, AFailedLoadIsTheErrorOfImportPlaybackAndExport) {
    DAW_SKIP_UNDER_ADDRESS_SANITIZER();
    if (testsupport::media_libraries_open()) GTEST_SKIP() << "this process opened the media libraries already";
    testsupport::TempFolder dir("video-unloaded");
    const auto clip = dir / "shot.mp4";
    make(clip, "-f lavfi -i color=c=white:size=64x48:rate=25:duration=1 -c:v libx264 -preset ultrafast");
    {
        auto wav = graph::WavWriter::create(dir / "mix.wav", ".t-", 2, 48000, graph::RenderFormat::Float32);
        ASSERT_TRUE(wav.has_value());
        const std::vector<float> quiet(2 * 4800, 0.1f);
        ASSERT_TRUE(wav->write_interleaved(quiet.data(), 4800).has_value());
        ASSERT_TRUE(wav->finish().has_value());
    }
    const m::VideoSource source = video_source(1, clip, 64, 48, 25, 1.0);
    const m::Project project = film(source, 1.0);

    const std::string outcome = testsupport::run_where_media_libraries_cannot_load([&] {
        auto probed = probe_video(clip);
        if (probed) return refused("the probe succeeded");
        if (!failed_to_load(probed.error())) return false;
        auto imported = import_video_file(clip, dir / "shot.qzvideo", dir / "shot.wav", {});
        if (imported) return refused("the import succeeded");
        if (!failed_to_load(imported.error())) return false;
        auto opened = open_video_source(source, 64, 48);
        if (opened) return refused("the source opened");
        if (!failed_to_load(opened.error())) return false;

        auto player = VideoPlayer::start({});
        if (!player) return refused(player.error().message());
        player->request(64, 48, {{source, 7, 0.5, 1.0f}});
        if (!testsupport::eventually([&] { return player->latest() != nullptr; })) return refused("the player never served");
        const auto served = player->latest();
        if (!served->error) return refused("the player showed the clip");
        if (!failed_to_load(VideoError::message(*served->error))) return false;

        VideoExportSettings settings;
        settings.width = 64;
        settings.height = 48;
        auto exported = export_video_file(project, 0.0, 1.0, dir / "mix.wav", dir / "out.mp4", settings, {});
        if (exported) return refused("the video export succeeded");
        if (!failed_to_load(exported.error())) return false;
        SoundExportSettings sound;
        sound.kind = ExportKind::Flac;
        auto encoded = export_encoded_audio(dir / "mix.wav", dir / "out.flac", sound, {});
        if (encoded) return refused("the sound export succeeded");
        if (!failed_to_load(encoded.error())) return false;
        return true;
    });
    EXPECT_EQ(outcome, "held");
    for (const char* left : {"shot.qzvideo", "shot.wav", "out.mp4", "out.flac"})
        EXPECT_FALSE(std::filesystem::exists(dir / left)) << left;
}

}  // namespace
}  // namespace daw::video
