// Clip commands of the arrange view's handles on a real session without the worker thread.
#include <gtest/gtest.h>

#include "gui/handler.hpp"
#include "gui/tests/bridge_fixture.hpp"

namespace daw::gui {
namespace {

using namespace testing;
namespace m = daw::model;

m::Project one_clip() {
    m::Project p = two_tracks();
    m::AudioSource source;
    source.id = m::AudioSourceId{1};
    source.path = "tone.wav";
    source.sample_rate = 48000;
    source.channels = 1;
    source.duration_frames = 48000 * 10;
    p.audio_sources.push_back(source);
    m::Clip clip;
    clip.id = m::ClipId{5};
    clip.name = "tone";
    clip.source_id = source.id;
    clip.duration_sec = 4;
    p.tracks[0].clips.push_back(clip);
    return p;
}

TEST(ClipHandleCommands, FadesAreOneUndoStep) {
    TempFolder folder;
    GuiBackend backend = backend_on(one_clip(), folder.path);
    auto clip = [&] {
        auto guard = backend.session.lock();
        return (*guard)->project().tracks[0].clips[0];
    };
    EXPECT_EQ(run_control_command(backend, cmd::SetClipFades{m::ClipId{5}, 0.5, 1.25}), std::nullopt);
    EXPECT_EQ(clip().fade_in_sec, 0.5);
    EXPECT_EQ(clip().fade_out_sec, 1.25);
    EXPECT_EQ(run_control_command(backend, cmd::Undo{}), std::nullopt);
    EXPECT_EQ(clip().fade_in_sec, 0.0);
    EXPECT_EQ(clip().fade_out_sec, 0.0);
    EXPECT_TRUE(run_control_command(backend, cmd::SetClipFades{m::ClipId{99}, 0.5, 0}).has_value());
}

}  // namespace
}  // namespace daw::gui
