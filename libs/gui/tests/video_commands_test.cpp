// The window's video commands on a real session, with videos made by ffmpeg.
#include <gtest/gtest.h>

#include "tools/video_ops.hpp"
#include "gui/handler.hpp"
#include "gui/tests/bridge_fixture.hpp"
#include "testsupport/video_file.hpp"

namespace daw::gui {
namespace {

using namespace testing;
namespace m = daw::model;

// One backend serves the whole test, so the order counts: the cross-fade and the export work on
// the clips that the import left behind.
TEST(VideoCommands, ImportOneAfterAnotherCrossfadeAndExport) {
    TempFolder folder;
    GuiBackend backend = backend_on(two_tracks(), folder.path);
    // Gives std::nullopt on success and the error text on failure. A notice is separate: it lands
    // in backend.notice_text while the command itself still succeeds.
    const auto run = [&](GuiCommand command) { return run_control_command(backend, std::move(command)); };
    const fs::path a = folder.path / "a.mp4", b = folder.path / "b.mp4";
    ASSERT_TRUE(testsupport::make_test_video(a, true) && testsupport::make_test_video(b, false));

    EXPECT_EQ(run(cmd::ImportVideos{std::nullopt, {a}, "Video", -1.0, false}), "a clip starts at 0 s or later");
    EXPECT_EQ(run(cmd::ImportVideos{std::nullopt, {a, b}, "Video", 10.0, false}), std::nullopt);
    // The clips are copied out under the lock and the guard ends with the block, since the
    // commands that follow need the session lock themselves.
    std::vector<m::VideoClip> clips;
    {
        auto guard = backend.session.lock();
        const m::Track& top = (*guard)->project().tracks[0];
        EXPECT_TRUE(top.video);
        clips.assign(top.video_clips.begin(), top.video_clips.end());
    }
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].timeline_start_sec, 10.0);
    // Two files in one import lie end to end: with a first clip of d seconds, the second starts at
    // 10 + d.
    EXPECT_EQ(clips[1].timeline_start_sec, 10.0 + clips[0].duration_sec);

    // The second clip starts where the first ends: no overlap, a notice, no change.
    EXPECT_EQ(run(cmd::CrossfadeVideo{clips[1].id.value}), std::nullopt);
    EXPECT_EQ(backend.notice_text,
              "The clip lies over no other clip: move it onto the end of the one before, then cross-fade.");
    EXPECT_EQ(run(cmd::CrossfadeVideo{999}), "video clip 999 not found");

    // Cleared so that the cross-fade's notice cannot be mistaken for one from the export.
    backend.notice_text.reset();
    const fs::path out = folder.path / "song.mp4";
    const auto picture = [](std::uint32_t width, std::uint32_t height) {
        cmd::VideoExportSettings settings;
        settings.width = width;
        settings.height = height;
        // A low rate keeps the encoding short: half a second at 10 frames a second is about 5
        // frames.
        settings.frame_rate = 10.0;
        return settings;
    };
    EXPECT_EQ(run(cmd::ExportVideo{{10.0, 10.5}, picture(160, 120), out}), std::nullopt);
    EXPECT_EQ(backend.notice_text, "Video saved: " + out.string());
    EXPECT_GT(fs::file_size(out), 0u);
    // The rate of 10 is within the limits, so it is the 8×8 size that gets this refused.
    EXPECT_EQ(run(cmd::ExportVideo{{0.0, 1.0}, picture(8, 8), out}),
              "The video was not exported: a video is at least 16×16 at 1 to 120 frames a second");

    EXPECT_EQ(run(cmd::AddVideoTrack{m::TrackId{1}, "Video 02"}), std::nullopt);
    EXPECT_EQ(run(cmd::AddVideoTrack{m::TrackId{77}, "Video 03"}), "track 77 not found");
    EXPECT_EQ(run(cmd::ConvertVideoSource{99}), "video 99 not found");
}

// A video clip's fade handles send the same command as an audio clip's.
TEST(VideoCommands, FadesOfAVideoClip) {
    TempFolder folder;
    GuiBackend backend = backend_on(two_tracks(), folder.path);
    const fs::path a = folder.path / "a.mp4";
    ASSERT_TRUE(testsupport::make_test_video(a, false));
    ASSERT_EQ(run_control_command(backend, cmd::ImportVideos{std::nullopt, {a}, "Video", 0.0, false}), std::nullopt);
    // Returns a copy and drops the guard on return, so clip().id can be an argument of a command
    // that locks the session again.
    const auto clip = [&] {
        auto guard = backend.session.lock();
        return (*guard)->project().tracks[0].video_clips[0];
    };
    // Two different lengths, so that a mix-up of fade-in and fade-out would show. Both are exact
    // in binary, which lets the checks compare with equality.
    EXPECT_EQ(run_control_command(backend, cmd::SetClipFades{clip().id, 0.25, 0.5}), std::nullopt);
    EXPECT_EQ(clip().fade_in_sec, 0.25);
    EXPECT_EQ(clip().fade_out_sec, 0.5);
}

}  // namespace
}  // namespace daw::gui
