// Note analysis and dub alignment from the window, on a real session without the worker thread.
#include <gtest/gtest.h>

#include "gui/handler.hpp"
#include "gui/tests/bridge_fixture.hpp"
#include "testsupport/audio_fixture.hpp"

namespace daw::gui {
namespace {

using namespace testing;
namespace m = daw::model;

TEST(AnalysisCommands, NoteAnalysisFillsItsSlotAndStoresNothing) {
    TempFolder folder;
    script::testing::write_test_wav(folder.path / "tone.wav", 48000, 48000 * 4);
    GuiBackend backend = backend_on(tone_clips(48000 * 4, {{0.0, 2.0}, {3.0, 2.0}}), folder.path);
    EXPECT_EQ(run_control_command(backend, cmd::AnalyzeClipNotes{m::ClipId{99}}).has_value(), true);
    EXPECT_FALSE(backend.note_analysis);

    EXPECT_EQ(run_control_command(backend, cmd::AnalyzeClipNotes{m::ClipId{5}}), std::nullopt);
    ASSERT_TRUE(backend.note_analysis);
    ASSERT_TRUE(backend.note_analysis->clip);
    EXPECT_EQ(backend.note_analysis->clip->id, m::ClipId{5});
    EXPECT_FALSE(backend.note_analysis->error) << *backend.note_analysis->error;
    EXPECT_FALSE(backend.note_analysis->clip->pitch_map.notes.empty());
    auto guard = backend.session.lock();
    EXPECT_TRUE((*guard)->project().tracks[0].clips[0].pitch_map.notes.empty());
    EXPECT_EQ((*guard)->controller.undo_steps(), 0u);
}

TEST(AnalysisCommands, RefusedAlignmentsKeepTheEarlierResult) {
    TempFolder folder;
    script::testing::write_test_wav(folder.path / "tone.wav", 48000, 48000 * 4);
    GuiBackend backend = backend_on(tone_clips(48000 * 4, {{0.0, 2.0}, {3.0, 2.0}}), folder.path);
    EXPECT_EQ(run_control_command(backend, cmd::AlignDubs{{}, {m::ClipId{5}}, m::ClipId{5}}),
              "dubs must be distinct clips other than the guide");
    std::vector<m::ClipId> many(65, m::ClipId{6});
    EXPECT_EQ(run_control_command(backend, cmd::AlignDubs{{}, many, m::ClipId{5}}), "at most 64 dubs per batch");
    EXPECT_FALSE(backend.alignment_result);
}

}  // namespace
}  // namespace daw::gui
