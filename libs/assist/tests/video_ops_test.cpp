// Video import, cross-fades and exports on a real session, with videos made by ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unistd.h>

#include "assist/registrations.hpp"
#include "tools/video_ops.hpp"
#include "script/script_engine.hpp"
#include "testsupport/scoped_env.hpp"
#include "testsupport/script_fixture.hpp"
#include "testsupport/video_file.hpp"

namespace {

using namespace daw;
namespace m = daw::model;
namespace fs = std::filesystem;

using testsupport::make_test_video;

// The first audio stream's bit rate in bit/s, as ffprobe reads it; 0 when it cannot.
long audio_bit_rate(const fs::path& path) {
    const std::string command = fmt::format(
        "ffprobe -v error -select_streams a:0 -show_entries stream=bit_rate -of default=nw=1:nk=1 '{}'", path.string());
    long rate = 0;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        if (std::fscanf(p, "%ld", &rate) != 1) rate = 0;
        ::pclose(p);
    }
    return rate;
}

struct Fixture {
    Fixture() {
        shared.emplace(script::share_session(script::testing::make_session(script::testing::two_tracks(), dir.path)));
        static std::once_flag installed;
        std::call_once(installed, assist::install_script_functions);
        engine = script::build_script_engine(*shared);
    }
    script::ScriptSession& session() { return **shared->lock(); }
    const m::Project& project() { return session().project(); }
    std::size_t steps() { return session().controller.undo_steps(); }
    std::string error_of(const std::string& code) {
        auto r = engine->eval(code);
        return r ? std::string("<no error>") : r.error().to_string();
    }
    script::testing::TempFolder dir;
    std::optional<script::SharedSession> shared;
    std::unique_ptr<rhai::Engine> engine;
};

TEST(VideoOps, ImportsPlaceSourcesClipsAndSoundTracks) {
    Fixture f;
    const fs::path shot = f.dir.path / "a" / "shot.mp4", again = f.dir.path / "b" / "shot.mp4";
    const fs::path silent = f.dir.path / "silent.mp4";
    ASSERT_TRUE(make_test_video(shot, true) && make_test_video(again, true) && make_test_video(silent, false));

    // Refused before anything is written.
    EXPECT_EQ(f.error_of("import_video(\"a/shot.mp4\", -1.0, false)"), "a clip starts at 0 s or later");
    for (const double at : {std::nan(""), double(INFINITY)})
        EXPECT_EQ(tools::import_video_op(f.session(), shot, std::nullopt, at, false, "Video").error().message(),
                  "a clip starts at 0 s or later");
    EXPECT_FALSE(fs::exists(f.dir.path / "Video"));

    // A new video track at the top, its sound on a track right under it: one undo step.
    auto first = f.engine->eval("import_video(\"a/shot.mp4\", -0.0, false)");
    ASSERT_TRUE(first) << first.error().to_string();
    EXPECT_EQ(f.steps(), 1u);
    const auto& map = first->as_map();
    const m::TrackId video{static_cast<std::uint64_t>(map.at("track").as_int())};
    const m::TrackId sound{static_cast<std::uint64_t>(map.at("sound_track").as_int())};
    ASSERT_GE(f.project().tracks.size(), 4u);
    EXPECT_EQ(f.project().tracks[0].id, video);
    EXPECT_TRUE(f.project().tracks[0].video);
    EXPECT_EQ(f.project().tracks[0].name, "Video");
    EXPECT_EQ(f.project().tracks[1].id, sound);
    EXPECT_EQ(f.project().tracks[1].name, "shot");
    ASSERT_EQ(f.project().tracks[0].video_clips.size(), 1u);
    const m::VideoClip& clip = f.project().tracks[0].video_clips[0];
    EXPECT_EQ(clip.timeline_start_sec, 0.0);
    EXPECT_FALSE(std::signbit(clip.timeline_start_sec));
    EXPECT_NEAR(clip.duration_sec, 1.0, 0.05);
    ASSERT_EQ(f.project().tracks[1].clips.size(), 1u);
    EXPECT_TRUE(fs::exists(f.dir.path / "Video" / "shot.wav"));
    EXPECT_FALSE(fs::exists(f.dir.path / "Video" / "shot.qzvideo"));

    // The same name from another folder, with a proxy, onto the existing video track at 2 s: the
    // names are numbered, the sound lands right under the video track.
    auto second = f.engine->eval(fmt::format("import_video_to({}, \"b/shot.mp4\", 2.0, true)", video.value));
    ASSERT_TRUE(second) << second.error().to_string();
    EXPECT_EQ(f.project().tracks[0].video_clips.size(), 2u);
    EXPECT_TRUE(fs::exists(f.dir.path / "Video" / "shot 2.wav"));
    EXPECT_TRUE(fs::exists(f.dir.path / "Video" / "shot.qzvideo"));
    EXPECT_EQ(f.project().tracks[1].name, "shot");
    EXPECT_EQ(f.project().tracks[1].clips[0].timeline_start_sec, 2.0);

    // The program's own video document comes in as it is: no proxy of it, no sound.
    const std::size_t sources = f.project().video_sources.size();
    auto document = f.engine->eval("import_video(\"Video/shot.qzvideo\", 0.0, true)");
    ASSERT_TRUE(document) << document.error().to_string();
    EXPECT_FALSE(document->as_map().contains("sound_track"));
    ASSERT_EQ(f.project().video_sources.size(), sources + 1);
    EXPECT_EQ(f.project().video_sources.back().path, f.dir.path / "Video" / "shot.qzvideo");
    EXPECT_FALSE(f.project().video_sources.back().proxy);
    EXPECT_NEAR(f.project().tracks[0].video_clips.back().duration_sec, 1.0, 0.05);
    EXPECT_FALSE(fs::exists(f.dir.path / "Video" / "shot 2.qzvideo"));

    // A video without sound adds no sound track and leaves no empty file; onto an audio track it
    // gets a new video track at the top.
    const std::size_t tracks = f.project().tracks.size();
    const m::TrackId audio_track = f.project().tracks.back().id;
    auto quiet = f.engine->eval(fmt::format("import_video_to({}, \"silent.mp4\", 0.0, false)", audio_track.value));
    ASSERT_TRUE(quiet) << quiet.error().to_string();
    EXPECT_EQ(f.project().tracks.size(), tracks + 1);
    EXPECT_TRUE(f.project().tracks[0].video);
    EXPECT_NE(f.project().tracks[0].id, video);
    EXPECT_FALSE(fs::exists(f.dir.path / "Video" / "silent.wav"));
    auto plain = f.engine->eval("import_video(\"silent.mp4\", 0.0, false)");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->as_map().contains("sound_track"));
    EXPECT_EQ(f.error_of("import_video_to(-1, \"silent.mp4\", 0.0, false)"), "IDs cannot be negative");
}

TEST(VideoOps, CrossfadesAndExports) {
    Fixture f;
    const fs::path shot = f.dir.path / "shot.mp4";
    ASSERT_TRUE(make_test_video(shot, true));
    EXPECT_EQ(f.error_of("export_video(\"none.mp4\")"), "nothing to export: no video clips in the range");

    auto track = tools::add_video_track_op(f.session(), "Pictures", std::nullopt);
    ASSERT_TRUE(track);
    EXPECT_EQ(f.project().tracks[0].id, *track);
    const auto a = tools::import_video_op(f.session(), "shot.mp4", *track, 0.0, false, "Video");
    const auto b = tools::import_video_op(f.session(), "shot.mp4", *track, 0.75, false, "Video");
    const auto c = tools::import_video_op(f.session(), "shot.mp4", *track, 5.0, false, "Video");
    ASSERT_TRUE(a && b && c);

    // b starts 0.25 s before a ends: a fade of 0.25 s, b moved above a. c overlaps nothing.
    const std::size_t steps = f.steps();
    auto faded = f.engine->eval(fmt::format("crossfade_video({})", b->clip.value));
    ASSERT_TRUE(faded) << faded.error().to_string();
    EXPECT_TRUE(faded->as_bool());
    auto found = tools::find_video_clip(f.session(), b->clip);
    ASSERT_TRUE(found);
    EXPECT_NEAR(found->second.fade_in_sec, 0.25, 0.05);
    EXPECT_EQ(f.project().tracks[0].video_clips.back().id, b->clip);
    EXPECT_EQ(f.steps(), steps + 1);
    auto none = f.engine->eval(fmt::format("crossfade_video({})", c->clip.value));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->as_bool());
    EXPECT_EQ(f.steps(), steps + 1);
    ASSERT_FALSE(f.session().warnings.empty());
    EXPECT_EQ(f.session().warnings.back(),
              fmt::format("crossfade_video: video clip {} overlaps no earlier clip on its track, so nothing was faded; "
                          "start it before the clip ahead of it ends",
                          c->clip.value));
    EXPECT_EQ(f.error_of("crossfade_video(999)"), "video clip 999 not found");

    // Exports: the range must hold something; the mix export clamps its bit rates and leaves no
    // temporary WAV behind.
    for (const auto& [range, error] : std::vector<std::pair<std::string, std::string>>{
             {"1.0, 1.0", "nothing to export: no video clips in the range"},
             {"2.0, 1.0", "nothing to export: no video clips in the range"},
             {"20.0, 30.0", "nothing to export: no video clips in the range"}})
        EXPECT_EQ(f.error_of("export_video_range(\"x.mp4\", " + range + ")"), error) << range;
    EXPECT_FALSE(fs::exists(f.dir.path / "x.mp4"));
    // The mixes that feed the encoders are made in private folders of their own (0700), gone afterwards.
    const fs::path temp = f.dir.path / "temp";
    fs::create_directories(temp);
    testsupport::ScopedEnv env;
    env.set("TMPDIR", temp.string());
    auto video = f.engine->eval("export_video_range(\"cut.mp4\", 0.0, 1.0)");
    ASSERT_TRUE(video) << video.error().to_string();
    EXPECT_GT(fs::file_size(f.dir.path / "cut.mp4"), 0u);
    auto mp3 = f.engine->eval("export_mix(\"mix.mp3\", #{format: \"mp3\", kbps: 500, end: 1.0})");
    ASSERT_TRUE(mp3) << mp3.error().to_string();
    EXPECT_EQ(mp3->as_map().at("channels").as_int(), 2);
    EXPECT_EQ(audio_bit_rate(f.dir.path / "mix.mp3"), 320000);
    auto aac = f.engine->eval("export_mix(\"mix.m4a\", #{format: \"AAC\", kbps: 10, end: 1.0, mono: true})");
    ASSERT_TRUE(aac) << aac.error().to_string();
    EXPECT_EQ(aac->as_map().at("channels").as_int(), 1);
    EXPECT_NEAR(audio_bit_rate(f.dir.path / "mix.m4a"), 96000, 20000);
    EXPECT_EQ(f.error_of("export_mix(\"mix.ogg\", #{format: \"ogg\"})"), "unknown sound format \"ogg\" (wav, flac, mp3, m4a)");
    EXPECT_TRUE(fs::is_empty(temp));
}

// Whether any sample of a 16-bit WAV is other than zero.
bool wav_has_sound(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const std::size_t data = bytes.find("data");
    if (data == std::string::npos) return false;
    return bytes.find_first_not_of('\0', data + 8) != std::string::npos;
}

TEST(VideoOps, MixExportOptionsPassOverUnknownKeysAndOddFlags) {
    Fixture f;  // two silent tracks: only dither puts anything into a 16-bit file
    auto odd = f.engine->eval("export_mix(\"odd.wav\", #{bits: 16, end: 0.25, mono: 1, dither: \"x\", colour: 1})");
    ASSERT_TRUE(odd) << odd.error().to_string();
    EXPECT_EQ(odd->as_map().at("channels").as_int(), 2);
    EXPECT_EQ(odd->as_map().at("bits").as_int(), 16);
    EXPECT_TRUE(wav_has_sound(f.dir.path / "odd.wav"));
    // Dither alone never reaches full scale: nothing clipped, and no first clipped sample named.
    EXPECT_EQ(odd->as_map().at("clipped").as_int(), 0);
    EXPECT_FALSE(odd->as_map().contains("first_clipped_sec"));
    ASSERT_TRUE(f.engine->eval("export_mix(\"plain.wav\", #{bits: 16, end: 0.25, dither: false})"));
    EXPECT_FALSE(wav_has_sound(f.dir.path / "plain.wav"));
    // Numbers are read before the format is tested.
    EXPECT_EQ(f.error_of("export_mix(\"x.wav\", #{format: \"ogg\", kbps: \"high\"})"),
              "expected a number (integer or float), not the text \"high\"");
}

}  // namespace
