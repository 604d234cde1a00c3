// Importing files from the window onto new tracks: a MIDI file becomes one new track per file
// track with its notes, as one undo step.
#include <gtest/gtest.h>

#include "gui/handler.hpp"
#include "gui/tests/bridge_fixture.hpp"

namespace daw::gui {
namespace {

using namespace testing;
namespace m = daw::model;

TEST(ImportCommands, AMidiFileBecomesNewTracksAtTheGivenTime) {
    TempFolder folder;
    GuiBackend backend = backend_on(two_tracks(), folder.path);
    ASSERT_EQ(run_control_command(backend, cmd::RunScript{"let c = add_midi_clip(1, 0.0, 2.0);"
                                                          "add_midi_note(c, 0.5, 0.5, 64, 100);"
                                                          "export_midi(\"song.mid\");"}),
              std::nullopt);
    std::size_t tracks = 0, steps = 0;
    {
        auto guard = backend.session.lock();
        tracks = (*guard)->project().tracks.size();
        steps = (*guard)->controller.undo_steps();
    }
    EXPECT_EQ(run_control_command(backend, cmd::ImportFileAt{folder.path / "song.mid", 4.0}), std::nullopt);
    auto guard = backend.session.lock();
    const m::Project& p = (*guard)->project();
    ASSERT_EQ(p.tracks.size(), tracks + 1);
    const m::Track& added = p.tracks[p.tracks.size() - 1];
    ASSERT_EQ(added.midi_clips.size(), 1u);
    EXPECT_EQ(added.midi_clips[0].timeline_start_sec, 4.0);
    EXPECT_EQ(added.midi_clips[0].notes.size(), 1u);
    EXPECT_EQ((*guard)->controller.undo_steps(), steps + 1);
}

}  // namespace
}  // namespace daw::gui
